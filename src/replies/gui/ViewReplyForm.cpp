/*
 * Lets the user pick a reply template for a sale, fill in its fields and mail or print it.
 * openFor() saves the state of the shared cursors, limits the templates to the product, runs the
 * modal window and lets the guards put the cursors back. Inside the window those cursors are the
 * state: the current record of RegReplysLookupTable is the chosen template, that of SMTPTable the
 * sending account. Merging fills a work copy, and sending and printing take that copy while it is
 * shown, otherwise the template's text.
 */
#include "replies/gui/ViewReplyForm.h"

#include "base/DisplayFormats.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "mailout/MailErrors.h"
#include "mailout/MergeFields.h"
#include "replies/OutgoingMail.h"
#include "replies/gui/SmtpAccountOffer.h"
#include "shell/ChildWindow.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "shell/TableGridModel.h"
#include "shell/WindowPlacement.h"
#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTableView>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
// Serves as object name, settings section and help topic alike.
const QString FormKey = u"TViewReplyForm"_s;
// Values of the template's EMailAttachment field; with other values the mail goes out without
// attachments.
constexpr int StaticAttachment = 1;
constexpr int DynamicAttachment = 2;

QString& printPathForTests()
{
    static QString path;
    return path;
}

// The optional tells "not set" (show the file dialog) from an empty list, which acts like a
// cancelled dialog.
std::optional<QStringList>& pickedFilesForTests()
{
    static std::optional<QStringList> files;
    return files;
}

std::function<void(TViewReplyForm&)>& beforeShowForTests()
{
    static std::function<void(TViewReplyForm&)> step;
    return step;
}

// What the opening changes on one of the data module's cursors, put back when the window is done (also when a
// step throws): its order, filter, key range and current record. Other windows show these cursors, so their
// signals stay on.
class CursorState
{
public:
    // Takes the state as it is now, so a guard has to be made before the first change to its
    // table, and the table has to outlive it.
    explicit CursorState(TmeDBISAMTable& table)
        : m_table(table), m_index(table.indexName()), m_filter(table.filter()), m_filtered(table.filtered()),
          m_hadRange(table.rangeActive()), m_rangeStart(table.rangeStartValues()), m_rangeEnd(table.rangeEndValues()),
          m_bookmark(table.getBookmark())
    {}
    ~CursorState()
    {
        // An exception leaving a destructor would end the program, above all while another one is
        // already on its way to openFor().
        try {
            restore();
        } catch (const std::exception&) {
            // A store failing while it is put back has nothing better to offer than what it shows already.
        }
    }
    CursorState(const CursorState&) = delete;
    CursorState& operator=(const CursorState&) = delete;

private:
    // Puts back only what differs, in an order that matters: pending edit, range, index, range
    // again, filter and, at the end, the record.
    void restore()
    {
        if (!m_table.active())
            return;
        // An edit still open is discarded, not posted.
        if (m_table.isEditing())
            m_table.cancel();
        // Range values belong to the key of the index they were set on, so a range is dropped
        // before the index changes. One that was not there before goes too, such as the product
        // range openFor() sets.
        if (m_table.rangeActive() && (!m_hadRange || m_table.indexName() != m_index))
            m_table.cancelRange();
        if (m_table.indexName() != m_index)
            m_table.setIndexName(m_index);
        // Sets the old range again if it was dropped above or has other values now; by this point
        // its own index is active.
        if (m_hadRange && (!m_table.rangeActive() || m_table.rangeStartValues() != m_rangeStart ||
                           m_table.rangeEndValues() != m_rangeEnd))
            m_table.setRange(m_rangeStart, m_rangeEnd);
        if (m_table.filter() != m_filter)
            m_table.setFilter(m_filter);
        if (m_table.filtered() != m_filtered)
            m_table.setFiltered(m_filtered);
        // Comes last because changing index, range or filter can move the current record. A record
        // that is gone leaves the cursor where it is.
        if (m_table.bookmarkValid(m_bookmark))
            m_table.gotoBookmark(m_bookmark);
    }

    TmeDBISAMTable& m_table;
    QString m_index;
    QString m_filter;
    bool m_filtered;
    bool m_hadRange;
    QVariantList m_rangeStart;
    QVariantList m_rangeEnd;
    TmeDBISAMTable::Bookmark m_bookmark;
};

// Only the first character counts: a setting of "<<" gives '<', an empty one the fallback.
QChar delimiter(const QString& setting, QChar fallback)
{
    return setting.isEmpty() ? fallback : setting.at(0);
}

// The two error types with a text of their own are tried first; for others what() is read in the
// local 8-bit encoding.
QString errorText(const std::exception& error)
{
    if (const auto* mail = dynamic_cast<const EMailError*>(&error))
        return mail->text();
    if (const auto* store = dynamic_cast<const StoreError*>(&error))
        return store->message();
    return QString::fromLocal8Bit(error.what());
}
} // namespace

// True says that the window ran, not that a mail was sent.
bool TViewReplyForm::openFor(TDataModule1& dm, bool upgrade, QWidget* parent)
{
    try {
        // 1. The current SMTP account and the registration-ID table as they are; assigned IDs are found by
        // number, so that table is switched to its ID order without the filter on unused IDs.
        std::optional<CursorState> account;
        // A closed or empty account table has no record to return to, so it gets no guard, and an
        // account added from this window is not undone by one.
        if (dm.SMTPTable->active() && dm.SMTPTable->recordCount() > 0)
            account.emplace(*dm.SMTPTable);
        // The ID order and the lifted filter stay until return, because prepare() looks the sale's
        // ID up in this table.
        CursorState ids(*dm.ProductIDTable);
        dm.ProductIDTable->setIndexName(u"ProdIDS"_s);
        dm.ProductIDTable->setFiltered(false);

        // 2. The templates of the sale's product; the order compares product numbers without regard to case.
        CursorState templates(*dm.RegReplysLookupTable);
        const QString product = dm.RegistrationTable->value(u"ProductID"_s).toString();
        if (dm.RegReplysLookupTable->indexName() != u"ByProdNum"_s)
            dm.RegReplysLookupTable->setIndexName(u"ByProdNum"_s);
        // The same value at both ends leaves just this product's templates. The grid shows this
        // very cursor, so the range is also what limits its rows.
        dm.RegReplysLookupTable->setRange({product}, {product});
        dm.RegReplysLookupTable->first();

        // 3. None: offer to add one in the templates window.
        if (dm.RegReplysLookupTable->isEmpty()) {
            if (MessageBox::question(parent,
                                     u"You need to create a Reply for Product #%1, Do you want to Add One Now?"_s.arg(
                                         product)) == QMessageBox::Yes)
                ChildWindows::open(u"TRegReplysForm"_s, {.startAdding = true});
            return false;
        }

        // 4. Buyer, ID, caption, signature and placement; the window runs; its placement is kept.
        TViewReplyForm window(dm, upgrade, parent);
        // Has to come before the window is shown: it looks up the buyer and the ID that Merge and
        // Send rely on.
        window.prepare();
        window.restorePlacement();
        if (beforeShowForTests())
            beforeShowForTests()(window);
        window.exec();
        // Reached however the window was closed, as the result of exec() is not looked at.
        window.savePlacement();
        return true;
    } catch (const std::exception& error) {
        // 5. The guards above have put everything back by now.
        MessageBox::critical(parent, errorText(error));
        return false;
    }
}

TViewReplyForm::TViewReplyForm(TDataModule1& dm, bool upgrade, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_upgrade(upgrade)
{
    setObjectName(FormKey);
    setWindowTitle(u"Reply"_s);
    setModal(true);
    resize(600, 560);

    // Cursors of the window's own: the lookups below move them, and Merge may set a range on one,
    // without disturbing windows that show the data module's cursors. Each is opened in the order
    // its findKey() calls search by.
    m_user = TmeDBISAMTable::openCursor(dm.database(), u"Users.DAT"_s, u"UserTableIndex1"_s);
    m_versions = TmeDBISAMTable::openCursor(dm.database(), u"Versions.DAT"_s, u"VersionNum"_s);
    m_signatures = TmeDBISAMTable::openCursor(dm.database(), u"Signatures.DAT"_s, u"SignatureTableIndex1"_s);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(u"ReplySplitter"_s);
    // Neither half can be dragged shut.
    m_splitter->setChildrenCollapsible(false);

    m_grid = new QTableView(m_splitter);
    m_grid->setObjectName(u"ReplyGrid"_s);
    m_model = new TableGridModel(*dm.RegReplysLookupTable,
                                 {{u"ReplyNum"_s, u"Reply #"_s, 8},
                                  {u"ProductNum"_s, u"Product #"_s, 10},
                                  {u"Description"_s, u"Description"_s, 30}},
                                 this);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Column widths are given in characters: with a digit 7 pixels wide, a column of 8 gets 8 * 7
    // + 8 = 64. The last one stretches over the rest.
    const int charWidth = m_grid->fontMetrics().horizontalAdvance(u'0');
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grid->setColumnWidth(c, m_model->columns().at(c).widthChars * charWidth + 8);
    // Has to follow setModel(), which gives the grid a new selection model. Rows count from 0 and
    // records from 1, so row 2 is record 3. The cursor moves before templateChosen() reads it, and
    // is left alone if it already stands there.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && current.row() + 1 != m_dm.RegReplysLookupTable->recNo())
                    m_dm.RegReplysLookupTable->setRecNo(current.row() + 1);
                templateChosen();
            });

    auto* texts = new QWidget(m_splitter);
    auto* textsLayout = new QVBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    m_templateText = new QTextEdit(texts);
    m_templateText->setObjectName(u"TemplateText"_s);
    m_templateText->setReadOnly(true);
    m_workCopy = new QTextEdit(texts);
    m_workCopy->setObjectName(u"WorkCopy"_s);
    m_workCopy->hide();
    m_signatureLabel = new QLabel(u"Signature"_s, texts);
    m_signature = new QTextEdit(texts);
    m_signature->setObjectName(u"SignaturePreview"_s);
    m_signature->setReadOnly(true);
    m_signature->setMaximumHeight(90);
    textsLayout->addWidget(m_templateText, 1);
    textsLayout->addWidget(m_workCopy, 1);
    textsLayout->addWidget(m_signatureLabel);
    textsLayout->addWidget(m_signature);
    // Extra height goes to the lower half, the texts.
    m_splitter->setStretchFactor(1, 1);

    auto* buttons = new QHBoxLayout;
    // Buttons join the row in the order of the calls. Each action runs inside guard(), since an
    // exception must not escape into Qt's event handling, and none of them takes Enter by itself.
    const auto button = [this, buttons](const QString& name, const QString& caption, void (TViewReplyForm::*run)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, run] { guard([this, run] { (this->*run)(); }); });
        return b;
    };
    m_merge = button(u"Merge"_s, u"&Merge"_s, &TViewReplyForm::MergeExecute);
    m_send = button(u"Send"_s, u"&Send"_s, &TViewReplyForm::SendExecute);
    m_print = button(u"Print"_s, u"&Print"_s, &TViewReplyForm::PrintExecute);
    m_from = button(u"From"_s, u"&From"_s, &TViewReplyForm::FromExecute);
    buttons->addStretch();
    m_help = button(u"Help"_s, u"&Help"_s, &TViewReplyForm::HelpExecute);
    m_close = button(u"Close"_s, u"C&lose"_s, &TViewReplyForm::CloseExecute);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_splitter, 1);
    layout->addLayout(buttons);
}

TViewReplyForm::~TViewReplyForm() = default;

// In upgrade mode the buyer and the ID come from the upgrade record; MergeExecute() still reads
// the sale's fields from the registration. A sale without an ID number is not searched for, and
// both results are kept because a failed search leaves no record to rely on.
void TViewReplyForm::prepare()
{
    TmeDBISAMTable& sale = m_upgrade ? *m_dm.UpgradeTable : *m_dm.RegistrationTable;
    m_userFound = m_user->findKey({sale.value(u"UserNum"_s)});
    const QVariant idNum = sale.value(u"ProductIDNum"_s);
    m_idFound = !idNum.isNull() && m_dm.ProductIDTable->findKey({idNum});

    m_dm.RegReplysLookupTable->first();
    m_grid->setCurrentIndex(m_model->index(0, 0));
    // Called directly as well, because the grid reports no change if the row was current already
    // or there is no row.
    templateChosen();
    updateCaption();
    updateSignature();
}

void TViewReplyForm::restorePlacement()
{
    const IniFile& ini = m_dm.settings().ini();
    WindowPlacement::restore(this, ini, FormKey, QSize(600, 560));
    const int pos = int(ini.readInteger(FormKey, u"SplitterPos"_s, 0));
    // A position of 0 stands for none stored and keeps the default split. The lower half gets the
    // rest: of 500 pixels, a position of 200 leaves 300, and one of 600 leaves the minimum of 1.
    if (pos > 0)
        m_splitter->setSizes({pos, std::max(1, m_splitter->height() - pos)});
}

void TViewReplyForm::savePlacement()
{
    IniFile& ini = m_dm.settings().ini();
    WindowPlacement::save(this, ini, FormKey);
    // Only the upper half's height is kept; restorePlacement() works out the other.
    ini.writeInteger(FormKey, u"SplitterPos"_s, m_splitter->sizes().value(0));
}

bool TViewReplyForm::workCopyShown() const
{
    // Asks for the copy's own hidden flag: isVisible() would also be false while the window itself
    // is not on screen.
    return !m_workCopy->isHidden();
}

void TViewReplyForm::templateChosen()
{
    // Another template shows its own text: a merge of the previous one would otherwise go out under this
    // template's subject and attachments.
    TmeDBISAMTable& templates = *m_dm.RegReplysLookupTable;
    m_templateText->setHtml(templates.isEmpty() ? QString() : templates.value(u"Text"_s).toString());
    // Hiding the copy makes workCopyShown() false, which turns Send and Print back to the
    // template's text. Anything typed into the copy is lost.
    m_workCopy->hide();
    m_workCopy->clear();
    m_templateText->show();
}

// An account described as "Office" gives "Reply using Office"; with no account, or no description,
// the title is plain "Reply".
void TViewReplyForm::updateCaption()
{
    TmeDBISAMTable& smtp = *m_dm.SMTPTable;
    const QString account = smtp.active() && !smtp.isEmpty() ? smtp.value(u"Description"_s).toString() : QString();
    setWindowTitle(account.isEmpty() ? u"Reply"_s : u"Reply using "_s + account);
}

// Looks up the signature of the current account. No account, a missing or non-positive number and
// an unknown number all give an empty text, which counts as no signature.
QString TViewReplyForm::signatureText()
{
    TmeDBISAMTable& smtp = *m_dm.SMTPTable;
    if (!smtp.active() || smtp.isEmpty())
        return {};
    const int sigNum = smtp.value(u"SigNum"_s).toInt();
    if (sigNum <= 0 || !m_signatures->findKey({sigNum}))
        return {};
    return m_signatures->value(u"Signature"_s).toString();
}

// SendExecute() asks signatureText() again, so this preview and the mail follow the same account.
// Has to be called whenever the current account changes.
void TViewReplyForm::updateSignature()
{
    const QString signature = signatureText();
    m_signature->setHtml(signature);
    m_signature->setVisible(!signature.isEmpty());
    m_signatureLabel->setVisible(!signature.isEmpty());
}

void TViewReplyForm::MergeExecute()
{
    TmeDBISAMTable& templates = *m_dm.RegReplysLookupTable;
    if (templates.isEmpty())
        return;
    // Each merge starts again from the stored template, so a second one replaces what the user
    // typed into the copy.
    m_workCopy->setHtml(templates.value(u"Text"_s).toString());

    const Settings& settings = m_dm.settings();
    RecordMergeFieldValues::Formats formats;
    formats.shortDateFormat = m_dm.formats().shortDateFormat();
    formats.decimalSymbol = delimiter(m_dm.formats().activeCurrency().decimalSymbol, u'.');
    // A sale without a buyer record merges the user's fields from an empty cursor range: empty texts.
    if (!m_userFound)
        m_user->setRange({-1}, {-1});
    // Without a matching ID the table is left out, as its current record would have nothing to do
    // with this sale. Versions are looked up by number when asked for, and an unknown number gives
    // an empty text.
    const RecordMergeFieldValues values(
        *m_user, *m_dm.RegistrationTable, m_idFound ? m_dm.ProductIDTable : nullptr,
        [this](int versionNum) {
            return m_versions->findKey({versionNum}) ? m_versions->value(u"Version"_s).toString() : QString();
        },
        formats);
    // Works in the copy's own document; the template record stays as it is. With the default
    // delimiters, fields are written between "[" and "]".
    const MergeOutcome outcome =
        MergeFields::merge(*m_workCopy->document(), delimiter(settings.replyStartDelimiter, u'['),
                           delimiter(settings.replyEndDelimiter, u']'), values);

    // The views are swapped only after the merge has succeeded: if it throws, the template stays
    // on screen and remains the text to be sent.
    m_templateText->hide();
    m_workCopy->show();
    m_workCopy->setFocus(Qt::OtherFocusReason);
    QTextCursor caret(m_workCopy->document());
    // The character count includes the closing paragraph mark, so the last valid position is one
    // less: "Hello" counts 6 and allows positions up to 5.
    caret.setPosition(std::min(outcome.caretPosition, m_workCopy->document()->characterCount() - 1));
    m_workCopy->setTextCursor(caret);
    if (!outcome.message.isEmpty())
        MessageBox::information(this, outcome.message);
}

// All checks come first and return with a message, before anything is locked or handed over. The
// mail is then put together from the current template, account and buyer, and sent while closing
// is blocked.
void TViewReplyForm::SendExecute()
{
    TmeDBISAMTable& templates = *m_dm.RegReplysLookupTable;
    TmeDBISAMTable& smtp = *m_dm.SMTPTable;
    if (templates.isEmpty())
        return;
    // 1.
    const QString toAddress = m_userFound ? m_user->value(u"EMail"_s).toString().trimmed() : QString();
    // This also stops a sale without a buyer record, so m_user stands on the buyer when the name
    // is read below.
    if (toAddress.isEmpty()) {
        MessageBox::warning(this, u"No Send To Email Address is Present"_s);
        return;
    }
    if (!smtp.active() || smtp.isEmpty() || smtp.value(u"Server"_s).toString().trimmed().isEmpty()) {
        MessageBox::warning(this, u"No SMTP Outgoing Email Server has been defined"_s);
        return;
    }
    // 2.
    OutgoingMessage message;
    message.accountDescription = smtp.value(u"Description"_s).toString();
    message.senderAddress = smtp.value(u"Address"_s).toString();
    message.senderName = smtp.value(u"Name"_s).toString();
    message.subject = templates.value(u"EMailSubject"_s).toString();
    message.toAddress = toAddress;
    message.toName = m_user->value(u"FirstName"_s).toString() + u' ' + m_user->value(u"LastName"_s).toString();
    // 3.
    switch (templates.value(u"EMailAttachment"_s).toInt()) {
    case StaticAttachment: {
        const QString file = templates.value(u"EMailAttachmentFile"_s).toString();
        // An empty path or a folder fails here too; the mail is not sent without its file.
        if (!QFileInfo(file).isFile()) {
            MessageBox::warning(this, u"Attachment %1 not found"_s.arg(file));
            return;
        }
        message.attachments << file;
        break;
    }
    case DynamicAttachment: {
        const QStringList picked =
            pickedFilesForTests() ? *pickedFilesForTests() : QFileDialog::getOpenFileNames(this, u"Attach"_s);
        // Picks that are not existing files are dropped and the mail goes out with the others. If
        // none is left, as after a cancelled dialog, it is not sent.
        for (const QString& file : picked)
            if (QFileInfo(file).isFile())
                message.attachments << file;
        if (message.attachments.isEmpty()) {
            MessageBox::warning(this, u"No attachment was picked"_s);
            return;
        }
        break;
    }
    default:
        break;
    }
    // 4.
    const QString text = workCopyShown() ? m_workCopy->toHtml() : templates.value(u"Text"_s).toString();
    // The signature is added to the mail only, not to the work copy, so sending twice does not
    // stack it up.
    message.richText = OutgoingMail::withSignature(text, signatureText());

    // 5.-8. "C&lose" and closing by the keyboard wait for the send to end.
    m_sending = true;
    // A click handled while the send is running must not start a second one.
    m_send->setEnabled(false);
    m_close->setEnabled(false);
    // Runs on an exception as well; otherwise m_sending would stay set and the window could no
    // longer be closed.
    const auto done = qScopeGuard([this] {
        m_sending = false;
        m_send->setEnabled(true);
        m_close->setEnabled(true);
    });
    OutgoingMail mail(m_dm);
    const OutgoingMail::Result result = mail.send(message, OutgoingMail::Path::Reply);
    // A login error and the queued notice can both appear, one after the other. Other outcomes
    // bring no message here.
    if (!result.loginError.isEmpty())
        MessageBox::critical(this, result.loginError);
    if (result.outcome == OutgoingMail::Outcome::Queued)
        MessageBox::information(this, u"You are Offline, Email(s) Queued for future send from Email Screen."_s);
}

void TViewReplyForm::PrintExecute()
{
    // Prints what the user is looking at, merged or not, without the signature.
    QTextDocument* document = workCopyShown() ? m_workCopy->document() : m_templateText->document();
    QPrinter printer;
    if (!printPathForTests().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printPathForTests());
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    document->print(&printer);
}

void TViewReplyForm::FromExecute()
{
    // Lists the accounts through a separate cursor: moving SMTPTable would change the sending
    // account even if the menu is then dismissed.
    auto accounts = TmeDBISAMTable::openCursor(m_dm.database(), u"SMTP.DAT"_s, u"SMTPTableIndex1"_s);
    QMenu menu(this);
    menu.setObjectName(u"AccountMenu"_s);
    for (accounts->first(); !accounts->eof(); accounts->next()) {
        // The description is the key; as a caption an "&" in it would turn into a shortcut.
        const QString description = accounts->value(u"Description"_s).toString();
        QString caption = description;
        menu.addAction(caption.replace(u'&', u"&&"_s))->setData(description);
    }
    if (menu.isEmpty()) {
        // The list does not open; an account added meanwhile (Customize edits the data module's cursor) is the
        // one the caption and signature show.
        if (SmtpAccountOffer::ask(m_dm, this)) {
            updateCaption();
            updateSignature();
        }
        return;
    }
    const QAction* chosen = menu.exec(m_from->mapToGlobal(QPoint(0, m_from->height())));
    if (!chosen)
        return;
    // Choosing an account means moving the shared cursor to it; caption, signature and Send all
    // read it from there, and openFor() moves it back at the end. The search needs SMTPTable in
    // its description order. An account that is gone leaves the earlier choice in place.
    if (!m_dm.SMTPTable->findKey({chosen->data()}))
        return;
    updateCaption();
    updateSignature();
}

// accept() does not pass through reject(), so a running send has to be checked for here too, by
// way of the button it disables.
void TViewReplyForm::CloseExecute()
{
    if (m_close->isEnabled())
        accept();
}

void TViewReplyForm::HelpExecute()
{
    HelpWindow::showTopic(this, FormKey);
}

void TViewReplyForm::reject()
{
    if (!m_sending)
        QDialog::reject();
}

// After the message the window stays open and the action can be tried again.
void TViewReplyForm::guard(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        MessageBox::critical(this, errorText(error));
    }
}

void TViewReplyForm::setPrintPathForTests(const QString& path)
{
    printPathForTests() = path;
}

// The list stays in force for later sends until clearPickedFilesForTests() brings the file dialog
// back.
void TViewReplyForm::setPickedFilesForTests(const QStringList& paths)
{
    pickedFilesForTests() = paths;
}

void TViewReplyForm::clearPickedFilesForTests()
{
    pickedFilesForTests().reset();
}

// The step is kept for every later opening; an empty function turns it off.
void TViewReplyForm::setBeforeShowForTests(std::function<void(TViewReplyForm&)> step)
{
    beforeShowForTests() = std::move(step);
}
