/*
 * Lets the user write one message and sends it to one address or to a list of recipients, or
 * stores it in a queue when no log-in is possible. The constructor builds the widgets, fills the
 * drop-downs and prefills the boxes by mode; compose then runs the dialog and reports the result.
 * The current record of the shared SMTP table is the sending account: choosing an account moves
 * that record, and the From box, the signature and the send all read it. SendExecute checks the
 * boxes, locks them and hands over to run, whose error lines decide whether the window closes.
 */
#include "replies/gui/SendEMailForm.h"

#include "base/InternetConnection.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "datamodule/MailStoring.h"
#include "mailout/MailErrors.h"
#include "replies/OutgoingMail.h"
#include "replies/gui/EMailNotesForm.h"
#include "replies/gui/GetSendEmailListForm.h"
#include "replies/gui/SmtpAccountOffer.h"
#include "replies/gui/SpellCheckDialog.h"
#include "shell/AboutForm.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "shell/RichTextEditor.h"
#include "store/StoreError.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Used for an empty To box and for an empty From box alike; the focus that refuse sets tells the
// user which one is meant.
const QString MissingAddress =
    u"No Send To Email Address is Present\nenclose address like: \"Your Name\" <you@example.com>"_s;

// A drop-down that asks before it opens: the question may decline (nothing to show) after offering to add.
class AskingComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // True lets the list open, false keeps it closed. Left empty, the box opens like a plain
    // drop-down.
    std::function<bool()> beforeOpening;

    void showPopup() override
    {
        // showPopup is virtual, so a click, the keyboard and the Ctrl+F shortcut all pass through
        // this question.
        if (beforeOpening && !beforeOpening())
            return;
        QComboBox::showPopup();
    }
};

// Two columns in the drop-down list, the first one shown in the box.
AskingComboBox* twoColumnBox(const QString& first, const QString& second, QWidget* parent)
{
    // The model and the view are children of the box and go away with it.
    auto* box = new AskingComboBox(parent);
    auto* model = new QStandardItemModel(0, 2, box);
    model->setHorizontalHeaderLabels({first, second});
    auto* view = new QTreeView(box);
    view->setRootIsDecorated(false);
    view->setAllColumnsShowFocus(true);
    view->header()->setStretchLastSection(true);
    box->setModel(model);
    box->setView(view);
    // Column 0 also decides what itemText returns. accountChosen and noteChosen look records up by
    // that text, so it has to stay the description.
    box->setModelColumn(0);
    // The width follows the minimum contents length instead of the longest row, so a long
    // description does not squeeze the line box beside it.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

// Takes only a box made by twoColumnBox: the cast is unchecked and relies on the model set there.
void setRows(QComboBox* box, const QList<QPair<QString, QString>>& rows)
{
    auto* model = static_cast<QStandardItemModel*>(box->model());
    model->removeRows(0, model->rowCount());
    for (const auto& [first, second] : rows)
        model->appendRow({new QStandardItem(first), new QStandardItem(second)});
    // A combo box selects its first row by itself when rows enter an empty model. Resetting to -1
    // leaves it blank, so it does not suggest a choice that was not made.
    box->setCurrentIndex(-1);
}

// Builds the form that splitAddressText takes apart again on sending. Both values go into a single
// arg call, so a name that happens to contain "%2" is kept literally instead of being replaced by
// the address.
QString addressText(const QString& name, const QString& address)
{
    return u"\"%1\" <%2>"_s.arg(name, address);
}

} // namespace

// Copies the texts out of the record, so the cursor may move on while the reply is being written.
// The values stand in the order of Original's fields.
TSendEMailForm::Original TSendEMailForm::originalFrom(TmeDBISAMTable& mails)
{
    return {mails.value(u"Sender"_s).toString(), mails.value(u"SenderAddress"_s).toString(),
            mails.value(u"Subject"_s).toString(), mails.value(u"Body"_s).toString()};
}

// With the delimiter ">" the body "Hi\r\nBye" becomes "Original Message", ">Hi", ">Bye". An empty
// body still gives one line holding just the delimiter, because splitting an empty text yields one
// empty piece.
QString TSendEMailForm::quotedText(const QString& body, const QString& delimiter)
{
    QString plain = body;
    if (MailStoring::isFormattedText(body)) {
        QTextDocument document;
        document.setHtml(body);
        plain = document.toPlainText();
    }
    // The pair must be replaced before the single "\r". The other way round "\r\n" would turn into
    // two line ends and put an empty quoted line after each real one.
    plain.replace(u"\r\n"_s, u"\n"_s);
    plain.replace(u'\r', u'\n');
    QStringList lines{u"Original Message"_s};
    for (const QString& line : plain.split(u'\n'))
        lines << delimiter + line;
    return lines.join(u'\n');
}

TSendEMailForm::TSendEMailForm(TDataModule1& dm, Mode mode, const Original& original, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_mode(mode)
{
    setObjectName(u"TSendEMailForm"_s);
    setWindowTitle(u"Send EMail"_s);
    setModal(true);
    // The order matters: the widget pointers have no initial value until buildLayout has run, and
    // the shortcuts, the fills and showAccount all use them.
    buildLayout();
    buildShortcuts();
    fillAccounts();
    fillNotes();
    showAccount();

    // A reply and a support message start with their address filled in, so the recipient list is
    // offered for a new mail only.
    m_pick->setVisible(mode == Mode::NewMail);
    // "Pic&k" builds the list in the mailing-list window; "S&pell" checks the text with the program folder's
    // dictionaries (tests put handlers of their own in place of both).
    m_pickHandler = [this](QStringList* lines, QString* summary) {
        TGetSendEmailListForm list(m_dm, this);
        // Returning before the two results are written lets PickExecute keep the list chosen
        // earlier.
        if (list.exec() != QDialog::Accepted)
            return false;
        *lines = list.recipientLines();
        *summary = list.summary();
        return true;
    };
    m_spellHandler = [this](QTextEdit* text) {
        SpellCheckDialog::check(text, QFileInfo(m_dm.settings().fileName()).absolutePath(), this);
    };
    TmeDBISAMTable& smtp = *m_dm.SMTPTable;
    if (mode == Mode::Reply) {
        m_to->setText(addressText(original.sender, original.senderAddress));
        m_subject->setText(u"Re: "_s + original.subject);
        // Without an account the account's defaults apply: quote, behind ">".
        const bool account = !smtp.isEmpty();
        // With an account whose CopyOrigOnReply is off, the text stays empty. setPlainText keeps
        // characters such as "<" in the quoted lines as text instead of reading them as markup.
        if (!account || smtp.value(u"CopyOrigOnReply"_s).toBool())
            m_editor->textEdit()->setPlainText(
                quotedText(original.body, account ? smtp.value(u"ReplyDelimeter"_s).toString() : u">"_s));
    } else if (mode == Mode::Support) {
        m_to->setText(addressText(u"Quorvane Technical Support"_s, m_dm.settings().supportAddress));
        m_subject->setText(u"Quorvane %1 Technical Support"_s.arg(AboutForm::versionText()));
    }
    // The prefilled text is the starting point: Undo must not take the quote away.
    m_editor->textEdit()->document()->clearUndoRedoStacks();
    m_editor->textEdit()->moveCursor(QTextCursor::Start);
    // The edit signals report changes only, so the first state of cut, copy and paste has to be
    // set here.
    updateEditActions();
    resize(640, 560);
}

TSendEMailForm::~TSendEMailForm() = default;

// The result comes from succeeded and not from exec, and is read while the form still exists; it
// is destroyed on return.
bool TSendEMailForm::compose(TDataModule1& dm, Mode mode, const Original& original, QWidget* parent)
{
    TSendEMailForm form(dm, mode, original, parent);
    form.exec();
    return form.succeeded();
}

void TSendEMailForm::connectContactUs(QAction* contactUs, TDataModule1& dm)
{
    if (!contactUs)
        return;
    // The action is also the context object, so the connection ends with it. The data module is
    // captured by reference and must outlive the action.
    QObject::connect(contactUs, &QAction::triggered, contactUs, [&dm] {
        // Asked on each click, because the action is enabled once and stays so, while the form
        // reads tables as soon as it is constructed.
        if (dm.isOpen())
            compose(dm, Mode::Support, {}, QApplication::activeWindow());
    });
    contactUs->setEnabled(true);
}

// Creates the widgets and connects them. The edit actions are made before the text signals are
// connected, since updateEditActions uses them without a check.
void TSendEMailForm::buildLayout()
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // Each box row: a line box with a drop-down or button beside it, under a label whose shortcut reaches the box.
    const auto boxRow = [this, form](const QString& caption, const QString& name, QWidget* beside) {
        auto* box = new QLineEdit(this);
        box->setObjectName(name);
        auto* row = new QHBoxLayout;
        row->addWidget(box, 1);
        row->addWidget(beside);
        auto* label = new QLabel(caption, this);
        label->setBuddy(box);
        form->addRow(label, row);
        // Tab reaches the box before the widget beside it, which was made first.
        setTabOrder(box, beside);
        return box;
    };
    m_pick = new QPushButton(u"Pic&k"_s, this);
    m_pick->setObjectName(u"PickButton"_s);
    m_to = boxRow(u"&To:"_s, u"ToBox"_s, m_pick);

    auto* accounts = twoColumnBox(u"Description"_s, u"Address"_s, this);
    // Set through the local pointer, as the member is a plain QComboBox and does not know this
    // hook.
    accounts->beforeOpening = [this] { return askToAddAccount(); };
    m_accounts = accounts;
    m_accounts->setObjectName(u"AccountBox"_s);
    m_from = boxRow(u"&From:"_s, u"FromBox"_s, m_accounts);

    auto* notes = twoColumnBox(u"Description"_s, u"Subject"_s, this);
    notes->beforeOpening = [this] { return askToAddNote(); };
    m_notes = notes;
    m_notes->setObjectName(u"NoteBox"_s);
    m_subject = boxRow(u"S&ubject:"_s, u"SubjectBox"_s, m_notes);

    m_attachButton = new QPushButton(u"..."_s, this);
    m_attachButton->setObjectName(u"AttachButton"_s);
    m_attachButton->setToolTip(u"Pick Attachments (Ctrl+T)"_s);
    m_attach = boxRow(u"&Attach:"_s, u"AttachBox"_s, m_attachButton);

    // The editor's bar gets the clipboard actions before its undo and redo, and help at its end.
    m_editor = new RichTextEditor(this);
    QToolBar* bar = m_editor->toolBar();
    QTextEdit* text = m_editor->textEdit();
    // Each row holds the address of a member pointer, so the loop below stores the new action
    // straight into m_cut, m_copy or m_paste.
    const struct
    {
        QAction** action;
        QString caption;
        void (QTextEdit::*slot)();
    } clipboardActions[] = {
        {&m_cut, u"Cut"_s, &QTextEdit::cut},
        {&m_copy, u"Copy"_s, &QTextEdit::copy},
        {&m_paste, u"Paste"_s, &QTextEdit::paste},
    };
    // Inserting each action before this same one keeps the order of the table: Cut, Copy, Paste,
    // then the separator and undo.
    QAction* firstUndo = m_editor->undoAction();
    for (const auto& [action, caption, slot] : clipboardActions) {
        *action = new QAction(caption, bar);
        bar->insertAction(firstUndo, *action);
        connect(*action, &QAction::triggered, text, slot);
    }
    bar->insertSeparator(firstUndo);
    m_help = bar->addAction(u"Help"_s);
    connect(m_help, &QAction::triggered, this, [this] { HelpWindow::showTopic(this, u"TSendEMailForm"_s); });
    connect(text, &QTextEdit::copyAvailable, this, [this] { updateEditActions(); });
    connect(text, &QTextEdit::selectionChanged, this, [this] { updateEditActions(); });
    // Whether Paste is possible can change without any edit here, for instance when another
    // program fills the clipboard.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updateEditActions(); });
    layout->addWidget(m_editor, 1);

    m_signature = new QTextBrowser(this);
    m_signature->setObjectName(u"SignaturePreview"_s);
    m_signature->setMaximumHeight(80);
    layout->addWidget(m_signature);

    // The progress panel: the gauge during a run, the error lines after one.
    m_progressPage = new QWidget(this);
    auto* gaugeRow = new QHBoxLayout(m_progressPage);
    gaugeRow->setContentsMargins(0, 0, 0, 0);
    m_abort = new QPushButton(u"Abort"_s, m_progressPage);
    m_abort->setObjectName(u"AbortButton"_s);
    m_abort->setToolTip(u"Abort Process"_s);
    m_status = new QLabel(u"Initializing"_s, m_progressPage);
    m_gauge = new QProgressBar(m_progressPage);
    gaugeRow->addWidget(m_abort);
    gaugeRow->addWidget(m_status);
    gaugeRow->addWidget(m_gauge, 1);
    m_progressPage->hide();
    layout->addWidget(m_progressPage);
    m_errors = new QListWidget(this);
    m_errors->setObjectName(u"ErrorList"_s);
    m_errors->setMaximumHeight(100);
    m_errors->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* closeErrors = new QAction(u"Close"_s, m_errors);
    connect(closeErrors, &QAction::triggered, m_errors, &QWidget::hide);
    m_errors->addAction(closeErrors);
    m_errors->hide();
    layout->addWidget(m_errors);

    auto* buttons = new QHBoxLayout;
    m_send = new QPushButton(u"&Send"_s, this);
    m_send->setObjectName(u"SendButton"_s);
    m_spell = new QPushButton(u"S&pell"_s, this);
    m_spell->setObjectName(u"SpellButton"_s);
    buttons->addStretch(1);
    buttons->addWidget(m_send);
    buttons->addWidget(m_spell);
    layout->addLayout(buttons);
    // Enter in a box must not send.
    m_send->setAutoDefault(false);
    m_spell->setAutoDefault(false);

    connect(m_send, &QPushButton::clicked, this, &TSendEMailForm::SendExecute);
    connect(m_spell, &QPushButton::clicked, this, &TSendEMailForm::SpellExecute);
    connect(m_pick, &QPushButton::clicked, this, &TSendEMailForm::PickExecute);
    connect(m_attachButton, &QPushButton::clicked, this, &TSendEMailForm::AttachExecute);
    connect(m_abort, &QPushButton::clicked, this, &TSendEMailForm::AbortExecute);
    // activated reports a choice made by the user. The setCurrentIndex(-1) in setRows does not
    // raise it, so refilling a list does not select an account or a note.
    connect(m_accounts, &QComboBox::activated, this, &TSendEMailForm::accountChosen);
    connect(m_notes, &QComboBox::activated, this, &TSendEMailForm::noteChosen);
    // textEdited is raised by typing and not by setText. Otherwise setSendToList, and toEdited
    // putting the summary back, would ask the question again.
    connect(m_to, &QLineEdit::textEdited, this, &TSendEMailForm::toEdited);
    for (QPushButton* b : {m_pick, m_attachButton})
        b->setAutoDefault(false);
    // Each call places the second widget directly after the first, so Tab runs To, From, Subject,
    // Attach and then the text before it comes to the widgets beside the boxes.
    setTabOrder(m_to, m_from);
    setTabOrder(m_from, m_subject);
    setTabOrder(m_subject, m_attach);
    setTabOrder(m_attach, text);
}

void TSendEMailForm::buildShortcuts()
{
    const auto add = [this](const QKeySequence& keys, auto handler) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        // The keys work while the focus is in this window or one of its child widgets, whichever
        // box that is.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // In the text box the editor takes Ctrl+B, Ctrl+I and Ctrl+U itself; elsewhere they format the selection of
    // the text too, so the notes drop-down has no Ctrl+U of its own.
    add(QKeySequence(Qt::CTRL | Qt::Key_B), [this] { m_editor->boldAction()->trigger(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_I), [this] { m_editor->italicAction()->trigger(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_U), [this] { m_editor->underlineAction()->trigger(); });
    add(QKeySequence(Qt::ALT | Qt::Key_Backspace), [this] { m_editor->textEdit()->undo(); });
    add(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace), [this] { m_editor->textEdit()->redo(); });
    // Opening goes through showPopup of the asking box, so with no accounts this key leads to the
    // offer to add one.
    add(QKeySequence(Qt::CTRL | Qt::Key_F), [this] {
        m_accounts->setFocus();
        m_accounts->showPopup();
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { AttachExecute(); });
}

// Reads through a cursor of its own: walking the shared SMTP table would change which account is
// the sending one.
void TSendEMailForm::fillAccounts()
{
    QList<QPair<QString, QString>> rows;
    auto smtp = TmeDBISAMTable::openCursor(m_dm.database(), u"SMTP.DAT"_s);
    for (smtp->first(); !smtp->eof(); smtp->next())
        rows.append({smtp->value(u"Description"_s).toString(), smtp->value(u"Address"_s).toString()});
    setRows(m_accounts, rows);
}

void TSendEMailForm::fillNotes()
{
    QList<QPair<QString, QString>> rows;
    // Opened on Description like the cursor in noteChosen, which finds the chosen row by that
    // value.
    auto notes = TmeDBISAMTable::openCursor(m_dm.database(), u"EMailNotes.DAT"_s, u"Description"_s);
    for (notes->first(); !notes->eof(); notes->next())
        rows.append({notes->value(u"Description"_s).toString(), notes->value(u"Subject"_s).toString()});
    setRows(m_notes, rows);
}

// Gives the current account's signature as HTML, or an empty text when there is no account, no
// signature number or no record with that number.
QString TSendEMailForm::signatureText() const
{
    TmeDBISAMTable& smtp = *m_dm.SMTPTable;
    if (smtp.isEmpty())
        return {};
    // A null number reads as 0 and so counts as no signature.
    const int sigNum = smtp.value(u"SigNum"_s).toInt();
    if (sigNum < 1)
        return {};
    auto signatures = TmeDBISAMTable::openCursor(m_dm.database(), u"Signatures.DAT"_s, u"SignatureTableIndex1"_s);
    return signatures->findKey({sigNum}) ? signatures->value(u"Signature"_s).toString() : QString();
}

// Brings the From box and the preview in line with the current SMTP record; it has to be called
// after each move of that record.
void TSendEMailForm::showAccount()
{
    TmeDBISAMTable& smtp = *m_dm.SMTPTable;
    if (smtp.isEmpty()) {
        m_from->clear();
        m_signature->hide();
        return;
    }
    m_from->setText(addressText(smtp.value(u"Name"_s).toString(), smtp.value(u"Address"_s).toString()));
    const QString signature = signatureText();
    m_signature->setHtml(signature);
    // More than display: run adds the signature only while this preview is not hidden.
    m_signature->setVisible(!signature.isEmpty());
}

void TSendEMailForm::accountChosen(int index)
{
    if (index < 0)
        return;
    const QString description = m_accounts->itemText(index);
    TmeDBISAMTable& smtp = *m_dm.SMTPTable;
    // The table is not moved off a record that is in edit; the choice is then ignored and the From
    // box stays as it was.
    if (smtp.isEditing())
        return;
    // Moves the shared table itself, since signatureText, SendExecute and run all take the account
    // from its current record.
    for (smtp.first(); !smtp.eof(); smtp.next())
        if (smtp.value(u"Description"_s).toString() == description)
            break;
    showAccount();
    m_subject->setFocus();
}

// Replaces the subject and the whole text with those of the note, then puts the current account's
// signature below.
void TSendEMailForm::noteChosen(int index)
{
    if (index < 0)
        return;
    auto notes = TmeDBISAMTable::openCursor(m_dm.database(), u"EMailNotes.DAT"_s, u"Description"_s);
    // The list may be older than the table. If the note is no longer found, the subject and the
    // text stay untouched.
    if (!notes->findKey({m_notes->itemText(index)}))
        return;
    m_subject->setText(notes->value(u"Subject"_s).toString());
    QTextEdit* text = m_editor->textEdit();
    text->setHtml(notes->value(u"Text"_s).toString());
    const QString signature = signatureText();
    if (!signature.isEmpty()) {
        QTextCursor end(text->document());
        end.movePosition(QTextCursor::End);
        // The first block ends the note's last paragraph and the second leaves one empty line
        // before the signature.
        end.insertBlock();
        end.insertBlock();
        end.insertHtml(signature);
    }
    text->moveCursor(QTextCursor::Start);
    m_attach->setFocus();
}

// Returns false even after an account was added: the list stays closed for this click, and the new
// account already shows in the From box. The next opening finds a row and returns true at once.
bool TSendEMailForm::askToAddAccount()
{
    if (m_accounts->count() > 0)
        return true;
    if (SmtpAccountOffer::ask(m_dm, this)) {
        fillAccounts();
        showAccount();
    }
    return false;
}

bool TSendEMailForm::askToAddNote()
{
    if (m_notes->count() > 0)
        return true;
    if (MessageBox::question(this, u"No Email Notes, Do you want to Add One Now?"_s) == QMessageBox::Yes) {
        TEMailNotesForm::addModally(m_dm, this);
        // Refilled whatever happened in the notes window; if nothing was added, the list is simply
        // empty again and the next click asks once more.
        fillNotes();
    }
    return false;
}

// While a list is set, the To box is only its label and run ignores what is typed there. Yes drops
// the list, and the edited text becomes the one recipient; otherwise the summary is put back over
// the edit.
void TSendEMailForm::toEdited()
{
    if (m_sendToList.isEmpty())
        return;
    if (MessageBox::question(this, u"Delete Selecte Send to List?"_s) == QMessageBox::Yes) {
        m_sendToList.clear();
        m_sendToSummary.clear();
    } else {
        m_to->setText(m_sendToSummary);
    }
}

// An empty list makes run fall back to the text of the To box.
void TSendEMailForm::setSendToList(const QStringList& lines, const QString& summary)
{
    m_sendToList = lines;
    m_sendToSummary = summary;
    m_to->setText(summary);
}

void TSendEMailForm::setPickHandler(std::function<bool(QStringList*, QString*)> handler)
{
    m_pickHandler = std::move(handler);
}

void TSendEMailForm::setSpellHandler(std::function<void(QTextEdit*)> handler)
{
    m_spellHandler = std::move(handler);
}

void TSendEMailForm::PickExecute()
{
    if (!m_pickHandler)
        return;
    QStringList lines;
    QString summary;
    if (m_pickHandler(&lines, &summary))
        setSendToList(lines, summary);
}

void TSendEMailForm::SpellExecute()
{
    if (m_spellHandler)
        m_spellHandler(m_editor->textEdit());
}

void TSendEMailForm::AttachExecute()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, u"Attach"_s);
    if (files.isEmpty())
        return;
    QStringList paths;
    for (const QString& file : files)
        paths << QFileInfo(file).absoluteFilePath();
    // Replaces what the box held before, and joins with the ";" at which SendExecute splits, as in
    // "C:/a.txt;C:/b.txt".
    m_attach->setText(paths.join(u';'));
}

// Only raises a flag, which run tests before each recipient. Pressed while the third message is
// going out, it lets that one finish and the fourth is not started.
void TSendEMailForm::AbortExecute()
{
    m_aborted = true;
    m_abort->setText(u"Aborting..."_s);
    m_abort->setEnabled(false);
}

void TSendEMailForm::updateEditActions()
{
    QTextEdit* text = m_editor->textEdit();
    const bool selection = text->textCursor().hasSelection();
    const bool editable = !text->isReadOnly();
    // Cut and paste change the text and need it editable; copy needs just a selection and so also
    // works on read-only text.
    m_cut->setEnabled(editable && selection);
    m_copy->setEnabled(selection);
    m_paste->setEnabled(editable && text->canPaste());
}

// The focus is set after the message is closed, since closing it gives the focus back to the
// widget that had it before. Being void, the call can be returned directly by SendExecute.
void TSendEMailForm::refuse(const QString& text, QWidget* focus)
{
    MessageBox::warning(this, text);
    focus->setFocus();
}

void TSendEMailForm::addError(const QString& line)
{
    m_errors->addItem(line);
    // Showing the list is what marks the run as failed for SendExecute, not only the line in it.
    m_errors->show();
}

// The checks run in a fixed order and the first failure ends the attempt with the focus on the box
// concerned. Nothing is locked, sent or queued before all have passed.
void TSendEMailForm::SendExecute()
{
    if (m_running || !m_send->isEnabled())
        return;
    // A picked list stands in for the To box, whose summary need not contain an address.
    if (m_sendToList.isEmpty() && OutgoingMail::splitAddressText(m_to->text()).address.isEmpty())
        return refuse(MissingAddress, m_to);
    const OutgoingMail::AddressText from = OutgoingMail::splitAddressText(m_from->text());
    if (from.address.isEmpty())
        return refuse(MissingAddress, m_from);
    TmeDBISAMTable& smtp = *m_dm.SMTPTable;
    if (smtp.isEmpty() || smtp.value(u"Server"_s).toString().trimmed().isEmpty())
        return refuse(u"No SMTP Outgoing Email Server has been defined"_s, m_from);
    QStringList attachments;
    // "a.txt; ;b.txt" gives two paths: the piece made of a blank is trimmed to nothing and
    // skipped. One missing file stops the send before any recipient gets the message.
    for (const QString& piece : m_attach->text().split(u';', Qt::SkipEmptyParts)) {
        const QString path = piece.trimmed();
        if (path.isEmpty())
            continue;
        if (!QFileInfo(path).isFile())
            return refuse(u"Attachment %1 not found"_s.arg(path), m_attach);
        attachments << path;
    }

    // Set before run starts, because reject and closeEvent rely on it to keep the window open
    // while events are handled inside the run.
    m_running = true;
    m_aborted = false;
    setInputLocked(true);
    try {
        run(attachments);
    } catch (...) {
        m_running = false;
        setInputLocked(false);
        throw;
    }
    m_running = false;
    setInputLocked(false);
    m_progressPage->hide();
    // run hides the list at its start and addError shows it, so a list still hidden means no
    // error. Otherwise the window stays open with the lines and the text, ready for another try.
    if (m_errors->isHidden()) {
        m_succeeded = true;
        accept();
    }
}

void TSendEMailForm::setInputLocked(bool locked)
{
    // The transport runs the event loop while it waits for the server: what the boxes hold when "&Send" was
    // pressed goes to every recipient, and no window (list, spell check, accounts, notes) opens inside a run.
    for (QWidget* w : std::initializer_list<QWidget*>{m_send, m_spell, m_pick, m_attachButton, m_accounts, m_notes})
        w->setEnabled(!locked);
    // Read-only instead of disabled, so their text can still be selected and copied during the
    // run.
    for (QLineEdit* box : {m_to, m_from, m_subject, m_attach})
        box->setReadOnly(locked);
    m_editor->setReadOnly(locked);
}

void TSendEMailForm::run(const QStringList& attachments)
{
    const OutgoingMail::AddressText from = OutgoingMail::splitAddressText(m_from->text());
    const QString subject = m_subject->text();
    // A single address becomes a list of one, so both cases share the loop and the gauge has at
    // least one step.
    const QStringList recipients = m_sendToList.isEmpty() ? QStringList{m_to->text()} : m_sendToList;
    const QString account = m_dm.SMTPTable->value(u"Description"_s).toString();
    const QString richText =
        OutgoingMail::withSignature(m_editor->html(), m_signature->isHidden() ? QString() : signatureText());

    m_gauge->setRange(0, int(recipients.size()));
    m_gauge->setValue(0);
    m_status->setText(u"Initializing"_s);
    m_abort->setText(u"Abort"_s);
    m_abort->setEnabled(true);
    m_errors->clear();
    m_errors->hide();
    m_progressPage->show();

    OutgoingMail mail(m_dm);
    // Offline, queuing keeps its start value; after a log-in it turns false, and after a refused
    // one it stays true. A refusal that brings an error text also adds a line, so the window
    // remains open although the messages were queued.
    bool loggedIn = false;
    bool queuing = true;
    bool queuedAny = false;
    try {
        if (InternetConnection::isConnected()) {
            m_status->setText(u"Logging into Server"_s);
            QString error;
            loggedIn = mail.logIn(account, &error);
            if (!error.isEmpty())
                addError(error);
            queuing = !loggedIn;
        }
        m_status->setText(queuing ? u"OffLine, Saving Emails to Queue"_s : u"Sending Emails"_s);
        for (const QString& recipient : recipients) {
            if (m_aborted)
                break;
            // Counted before the message is handled: with three recipients the gauge shows 1, 2, 3
            // and is full while the last one is still under way.
            m_gauge->setValue(m_gauge->value() + 1);
            const OutgoingMail::AddressText to = OutgoingMail::splitAddressText(recipient);
            const OutgoingMessage message{.accountDescription = account,
                                          .senderName = from.name,
                                          .senderAddress = from.address,
                                          .subject = subject,
                                          .toName = to.name,
                                          .toAddress = to.address,
                                          .richText = richText,
                                          .attachments = attachments};
            if (queuing) {
                // A failure to store one message is noted and the next recipient follows. An
                // exception from sendLoggedIn is caught outside the loop instead and ends the run
                // for the remaining recipients.
                try {
                    mail.queue(message);
                    queuedAny = true;
                } catch (const StoreError& e) {
                    addError(e.message());
                }
            } else {
                mail.sendLoggedIn(message, OutgoingMail::Path::Compose);
            }
        }
        // Told once after the loop, also when the queuing was aborted or failed for some
        // recipients, as long as one message was stored.
        if (queuedAny)
            MessageBox::information(this, u"You are Offline, Email(s) Queued for future send from Email Screen."_s);
    } catch (const EMailError& e) {
        addError(e.text());
    } catch (const StoreError& e) {
        addError(e.message());
    } catch (const std::exception& e) {
        addError(QString::fromLocal8Bit(e.what()));
    }
    // Placed after the handlers, so the session is closed after a finished, an aborted and a
    // failed loop alike. A failing log-out adds an error line of its own.
    if (loggedIn) {
        try {
            mail.logOut();
        } catch (const EMailError& e) {
            addError(e.text());
        }
    }
}

void TSendEMailForm::reject()
{
    // A run ends by itself or by "Abort"; the window stays until then.
    if (m_running)
        return;
    QDialog::reject();
}

void TSendEMailForm::closeEvent(QCloseEvent* event)
{
    // The window's close button arrives here and Esc in reject. Both need the test, because run is
    // still using the widgets further down the call stack.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
