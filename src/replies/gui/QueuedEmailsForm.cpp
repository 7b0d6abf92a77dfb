/*
 * Shows the messages waiting in the e-mail queue and lets the user read, print, delete or send
 * them. The grid and the queue cursor follow each other, and the text pane shows the cursor's
 * message. Selected messages are kept as record ids in the order they were selected, which lets
 * the selection survive a model reset and sets the order of a selected-only run. Sending works
 * inside one loop that pumps events, so m_running locks the actions that would disturb the queue,
 * and the abort button just leaves a flag for the loop to find.
 */
#include "replies/gui/QueuedEmailsForm.h"

#include "base/InternetConnection.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "mailout/MailErrors.h"
#include "mailout/TmsSMTPClient.h"
#include "replies/OutgoingMail.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "shell/RecordPrinter.h"
#include "shell/TableGridModel.h"
#include "store/StoreError.h"
#include "store/StoreTransaction.h"
#include "store/meDBISAMTable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// The help page lives in this library's own resource file; a static library needs it registered by name.
static void loadQueueHelp()
{
    // The static initialiser runs once however many windows are opened. Q_INIT_RESOURCE cannot be
    // used inside a namespace, so this function has to stay outside the unnamed one below.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(queue_help);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace {
// Shared by all windows of the program: setPrintPathForTests sets it and PrintExecute hands it to
// the printer.
QString s_printPath;

// The model paints selected and current rows in the settings' colours; the style's highlight would cover them.
class QueueGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Just the option used for painting loses the flag; the view's selection is untouched.
        if (index.data(TableGridModel::MarkedRole).toBool())
            option->state &= ~QStyle::State_Selected;
    }
};

// Splits the stored attachment text into one path per line. Blank lines are dropped and outer
// spaces trimmed, including a carriage return: " a.txt\r\n\n b.pdf" gives a.txt and b.pdf.
QStringList attachmentLines(const QString& attached)
{
    QStringList files;
    for (const QString& line : attached.split(u'\n', Qt::SkipEmptyParts)) {
        const QString path = line.trimmed();
        if (!path.isEmpty())
            files << path;
    }
    return files;
}

void logOutQuietly(OutgoingMail& mail)
{
    // A connection that broke on its own is gone already: nothing to tell the user.
    try {
        // Mail errors alone are swallowed; any other exception goes on to the caller.
        mail.logOut();
    } catch (const EMailError&) {
    }
}
} // namespace

// Opens a cursor of its own on the queue table, builds the widgets and connects them. Signals are
// connected after the model is in the view, because setModel replaces the selection model they
// come from.
TQueuedEmailsForm::TQueuedEmailsForm(TDataModule1& dm, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_queue(TmeDBISAMTable::openCursor(dm.database(), u"EmailsToSend.DAT"_s))
{
    loadQueueHelp();
    setObjectName(u"TQueuedEmailsForm"_s);
    setModal(true);
    resize(640, 520);

    auto* caption = new QLabel(u"Queued Emails Ready to be Sent"_s, this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);

    // Messages are listed, and sent, in the order they were queued.
    m_model = new TableGridModel(
        *m_queue, {{u"ToName"_s, u"To"_s, 20}, {u"ToAddress"_s, u"Address"_s, 25}, {u"Subject"_s, u"Subject"_s, 30}},
        this);
    m_model->setColours(TableFormColours::fromSettings(dm.settings()));
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_grid = new QTableView(m_splitter);
    m_grid->setObjectName(u"Grid"_s);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new QueueGridDelegate(m_grid));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->setFixedWidth(16);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    const int charWidth = m_grid->fontMetrics().averageCharWidth();
    // The width is the column's characters times the average character, plus 12 pixels: 20
    // characters at 7 pixels give 152. The last column stretches over the rest.
    for (int i = 0; i < m_model->columns().size(); ++i)
        m_grid->setColumnWidth(i, m_model->columns()[i].widthChars * charWidth + 12);
    m_model->setMultiSelection(m_grid->selectionModel());
    // Needed for Shift+Space, which the grid would otherwise handle itself; see eventFilter.
    m_grid->installEventFilter(this);
    m_text = new QTextBrowser(m_splitter);
    m_text->setObjectName(u"MailText"_s);
    m_text->setReadOnly(true);
    // A click on a link in a message must not make the pane navigate away from that message.
    m_text->setOpenLinks(false);
    m_splitter->addWidget(m_grid);
    m_splitter->addWidget(m_text);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);

    m_selectedOnly = new QCheckBox(u"Send Selected &Only"_s, this);
    m_selectedOnly->setObjectName(u"SendSelectedOnly"_s);

    // The progress panel: the run's account, step and gauge, and the error page beside it.
    m_panel = new QWidget(this);
    m_panel->setObjectName(u"ProgressPanel"_s);
    auto* panelLayout = new QHBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    m_progressPage = new QWidget(m_panel);
    m_progressPage->setObjectName(u"ProgressPage"_s);
    auto* progressLayout = new QVBoxLayout(m_progressPage);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_active = new QLabel(u"Active = None"_s, m_progressPage);
    m_active->setObjectName(u"Active"_s);
    m_status = new QLabel(u"Initializing"_s, m_progressPage);
    m_status->setObjectName(u"Status"_s);
    m_progress = new QProgressBar(m_progressPage);
    m_abort = new QPushButton(u"Abort"_s, m_progressPage);
    m_abort->setObjectName(u"Abort"_s);
    m_abort->setToolTip(u"Abort Process"_s);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // this one.
    m_abort->setAutoDefault(false);
    m_abort->setEnabled(false);
    auto* gaugeRow = new QHBoxLayout;
    gaugeRow->addWidget(m_progress, 1);
    gaugeRow->addWidget(m_abort);
    progressLayout->addWidget(m_active);
    progressLayout->addWidget(m_status);
    progressLayout->addLayout(gaugeRow);
    m_errors = new QListWidget(m_panel);
    m_errors->setObjectName(u"Errors"_s);
    m_errors->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_errors, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        QAction* close = menu.addAction(u"Close"_s);
        // exec returns null when the menu is dismissed, so nothing is closed then. During a run
        // the panel stays for the progress page; afterwards the errors were all it showed, so it
        // goes with them.
        if (menu.exec(m_errors->viewport()->mapToGlobal(pos)) == close) {
            m_errors->hide();
            if (!m_running)
                m_panel->hide();
        }
    });
    panelLayout->addWidget(m_progressPage, 1);
    panelLayout->addWidget(m_errors, 1);
    m_errors->hide();
    m_panel->hide();

    // Auto-default is off for these buttons as well, so that Enter in the grid does not start a
    // send or a delete.
    const auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_send = button(u"&Send"_s, "Send");
    m_print = button(u"&Print"_s, "Print");
    m_delete = button(u"&Delete"_s, "Delete");
    m_help = button(u"&Help"_s, "Help");
    m_close = button(u"C&lose"_s, "Close");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_send, m_print, m_delete, m_help, m_close})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(m_selectedOnly);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addLayout(buttons);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_panel);

    connect(m_send, &QPushButton::clicked, this, &TQueuedEmailsForm::SendExecute);
    connect(m_print, &QPushButton::clicked, this, &TQueuedEmailsForm::PrintExecute);
    connect(m_delete, &QPushButton::clicked, this, &TQueuedEmailsForm::DeleteExecute);
    connect(m_help, &QPushButton::clicked, this, [this] { HelpWindow::showTopic(this, u"TQueuedEmailsForm"_s); });
    connect(m_close, &QPushButton::clicked, this, &TQueuedEmailsForm::reject);
    // This sets a flag and nothing more. The loop in sendRun reads it before each message, so a
    // message already being sent is finished first.
    connect(m_abort, &QPushButton::clicked, this, [this] {
        m_abortRequested = true;
        m_status->setText(u"Aborting..."_s);
        m_abort->setEnabled(false);
    });

    const auto shortcut = [this](const QKeySequence& keys, void (TQueuedEmailsForm::*slot)()) {
        auto* a = new QAction(this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_A), &TQueuedEmailsForm::SelectAllExecute);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_U), &TQueuedEmailsForm::UnSelectAllExecute);
    shortcut(QKeySequence(Qt::Key_F12), &TQueuedEmailsForm::SnapSplitterExecute);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_Space), &TQueuedEmailsForm::SelectNewUnSelectOldExecute);

    // Grid and cursor are connected both ways. gridCurrentChanged and cursorMoved each act only if
    // the other side stands on a different row, which keeps them from calling each other without
    // end.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridCurrentChanged(current.row()); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TQueuedEmailsForm::selectionChanged);
    // A change of the record list resets the model, which drops the view's selection: put it back.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TQueuedEmailsForm::reselect);
    connect(m_queue.get(), &TmeDBISAMTable::currentChanged, this, &TQueuedEmailsForm::cursorMoved);

    m_queue->first();
    // Called directly so that the current row and the text are set whether or not first() reported
    // a move.
    cursorMoved();
    updateTitle();
    updateButtons();
}

TQueuedEmailsForm::~TQueuedEmailsForm()
{
    // The grid and its model read the cursor, which goes before the widgets would.
    delete m_grid;
    // A deleted child removes itself from its parent, so the dialog does not delete the grid or
    // the model a second time.
    delete m_model;
}

// The window lives on the stack for the length of the modal call, so its cursor is closed when
// this returns.
void TQueuedEmailsForm::execute(TDataModule1& dm, QWidget* parent)
{
    TQueuedEmailsForm form(dm, parent);
    form.exec();
}

void TQueuedEmailsForm::setPrintPathForTests(const QString& path)
{
    s_printPath = path;
}

// An inactive cursor counts as an empty queue, so callers need no check of their own.
int TQueuedEmailsForm::queuedCount() const
{
    return m_queue->active() ? m_queue->recordCount() : 0;
}

// Escape, the title bar's close button and the Close button all end here, as QDialog turns a close
// request into reject.
void TQueuedEmailsForm::reject()
{
    // The run is left by its own end or the abort button, never by closing the window under it.
    if (m_running)
        return;
    QDialog::reject();
}

// ---- Grid, selection, text ----

void TQueuedEmailsForm::updateTitle()
{
    // With 12 messages queued and 3 of them selected the title reads "12 Emails - 3 Selected".
    setWindowTitle(u"%1 Emails - %2 Selected"_s.arg(queuedCount()).arg(m_selected.size()));
}

// Reads m_running, so it must be called again after each change of that flag. Help stays available
// during a run.
void TQueuedEmailsForm::updateButtons()
{
    const bool any = queuedCount() > 0 && !m_running;
    m_send->setEnabled(any);
    m_print->setEnabled(any);
    m_delete->setEnabled(any);
    m_close->setEnabled(!m_running);
}

void TQueuedEmailsForm::showCurrentText()
{
    // With no messages there is no record to read the text from.
    if (queuedCount() == 0) {
        m_text->clear();
        return;
    }
    m_text->setHtml(m_queue->value(u"Text"_s).toString());
}

// Row 4 is record 5. A row of -1, as after a model reset, is ignored, and so is the row the cursor
// already stands on.
void TQueuedEmailsForm::gridCurrentChanged(int row)
{
    if (row >= 0 && row < queuedCount() && row != m_model->currentRow())
        m_queue->setRecNo(row + 1);
}

// Brings the grid to the cursor's row and shows its text. NoUpdate leaves the selection as it is.
// The current column is kept, or column 0 is used when there is no current cell and the column is
// -1.
void TQueuedEmailsForm::cursorMoved()
{
    const int row = m_model->currentRow();
    if (row >= 0 && m_grid->currentIndex().row() != row)
        m_grid->selectionModel()->setCurrentIndex(m_model->index(row, std::max(0, m_grid->currentIndex().column())),
                                                  QItemSelectionModel::NoUpdate);
    showCurrentText();
}

// Searches row by row and returns -1 for a message that is no longer in the list. The result holds
// until the list changes, so look it up again after a delete or refresh.
int TQueuedEmailsForm::rowOf(qint64 id)
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (m_queue->recordIdAt(row) == id)
            return row;
    return -1;
}

// Updates m_selected from the grid's rows. Example: with ids 9, 4 selected before and 2, 4, 7 now,
// 9 leaves, 4 stays in front, and 2 and 7 follow, giving 4, 2, 7.
void TQueuedEmailsForm::selectionChanged()
{
    // While reselect restores the view, m_selected is already right, and rebuilding it from here
    // is not wanted.
    if (m_reselecting)
        return;
    QList<qint64> now;
    QList<int> rows;
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        now << m_queue->recordIdAt(row);
    // The order of selection is kept: rows no longer selected leave it, newly selected ones join at its end.
    m_selected.removeIf([&](qint64 id) { return !now.contains(id); });
    for (qint64 id : now)
        if (!m_selected.contains(id))
            m_selected << id;
    updateTitle();
}

// Finds each remembered message's new row and selects it again from the first to the last column.
// Messages that are gone drop out and the others keep their order of selection. The current row is
// lost in a reset too, so cursorMoved follows.
void TQueuedEmailsForm::reselect()
{
    m_reselecting = true;
    QList<qint64> kept;
    QItemSelection selection;
    for (qint64 id : m_selected) {
        const int row = rowOf(id);
        if (row < 0)
            continue;
        kept << id;
        selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    }
    m_selected = kept;
    m_grid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_reselecting = false;
    cursorMoved();
    updateTitle();
    updateButtons();
}

void TQueuedEmailsForm::selectRow(int row, bool on)
{
    if (row < 0)
        return;
    m_grid->selectionModel()->select(m_model->index(row, 0),
                                     (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                         QItemSelectionModel::Rows);
}

// Returns the ids to work on in row order, unlike m_selected, which is in order of selection. With
// nothing selected the current row is selected first, and selectionChanged puts it into m_selected
// before the select returns. The result is empty if there is no current row either.
QList<qint64> TQueuedEmailsForm::takeSelection()
{
    if (m_selected.isEmpty())
        selectRow(m_model->currentRow(), true);
    QList<int> rows;
    for (qint64 id : m_selected)
        if (const int row = rowOf(id); row >= 0)
            rows << row;
    std::sort(rows.begin(), rows.end());
    QList<qint64> ids;
    for (int row : rows)
        ids << m_queue->recordIdAt(row);
    return ids;
}

void TQueuedEmailsForm::SelectAllExecute()
{
    // Shortcuts still arrive during a run, because the loop pumps events, so each of these
    // handlers checks for itself.
    if (!m_running)
        m_grid->selectAll();
}

void TQueuedEmailsForm::UnSelectAllExecute()
{
    if (!m_running)
        m_grid->clearSelection();
}

void TQueuedEmailsForm::SelectNewUnSelectOldExecute()
{
    if (m_running)
        return;
    // Clearing first makes the current message the single one selected, and the first in the order
    // of selection.
    m_grid->clearSelection();
    selectRow(m_model->currentRow(), true);
}

// Folds the text pane away or opens it again. Sizes of 200 and 180 become 380 and 0, and the next
// call brings back 200 and 180. If no sizes were remembered the space is halved, with an odd pixel
// going to the text: 381 gives 190 and 191.
void TQueuedEmailsForm::SnapSplitterExecute()
{
    QList<int> sizes = m_splitter->sizes();
    if (sizes.value(1) > 0) {
        m_unfoldedSizes = sizes;
        const int total = sizes.value(0) + sizes.value(1);
        m_splitter->setSizes({total, 0});
    } else {
        const int total = sizes.value(0) + sizes.value(1);
        m_splitter->setSizes(m_unfoldedSizes.size() == 2 ? m_unfoldedSizes : QList<int>{total / 2, total - total / 2});
    }
}

bool TQueuedEmailsForm::eventFilter(QObject* watched, QEvent* event)
{
    // The grid would take Shift+Space for a range; here it is the select-new key.
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::ShiftModifier) {
            SelectNewUnSelectOldExecute();
            // Returning true stops the key here, so the grid never sees it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Delete, print ----

void TQueuedEmailsForm::DeleteExecute()
{
    // Asks, deletes the selected messages in one transaction, then chooses the message to stand
    // on. That choice is made before the delete, while the rows around the current one still
    // exist.
    if (m_running || queuedCount() == 0)
        return;
    const QList<qint64> ids = takeSelection();
    if (ids.isEmpty())
        return;
    QString question = u"Delete Selected Records?"_s;
    if (ids.size() == 1) {
        const int row = rowOf(ids.first());
        question = u"Delete %1?"_s.arg(m_queue->valueAt(row, m_queue->fieldIndex(u"Subject"_s)).toString());
    }
    if (MessageBox::question(this, question) != QMessageBox::Yes)
        return;

    // Where to stand afterwards: the first message after the current one that is not selected.
    qint64 after = -1;
    // The search starts below the current row: standing on row 2 with rows 2 and 3 selected, it
    // settles on row 4. If there is none, after stays -1 and the last message is taken further
    // down.
    for (int row = std::max(m_model->currentRow(), 0) + 1; row < m_model->rowCount(); ++row)
        if (!ids.contains(m_queue->recordIdAt(row))) {
            after = m_queue->recordIdAt(row);
            break;
        }

    // Cleared before the refresh, so that reselect does not go looking for messages that were just
    // deleted.
    m_selected.clear();
    // Both ways out, the error path and the normal one, have to call enableControls again to match
    // this.
    m_queue->disableControls();
    try {
        StoreTransaction transaction(m_dm.database());
        // An id that can no longer be found is skipped, and the rest are still deleted.
        for (qint64 id : ids)
            if (m_queue->gotoBookmark(id))
                m_queue->deleteRecord();
        transaction.commit();
    } catch (const StoreError& e) {
        m_queue->enableControls();
        m_queue->refresh();
        MessageBox::warning(this, e.message());
        return;
    }
    m_queue->enableControls();
    m_queue->refresh();
    if (after < 0 || !m_queue->gotoBookmark(after))
        m_queue->last();
    m_grid->clearSelection();
    cursorMoved();
    updateTitle();
    updateButtons();
}

void TQueuedEmailsForm::PrintExecute()
{
    if (m_running || queuedCount() == 0)
        return;
    // Remembered because the page function below moves the cursor to each message it prints.
    const qint64 current = m_queue->currentRecordId();
    const QList<qint64> ids = takeSelection();
    // One message a page: who it goes to and its subject, then its text.
    const auto page = [this](qint64 id) -> std::optional<RecordPrinter::Page> {
        if (!m_queue->gotoBookmark(id))
            return std::nullopt;
        // All values go into one arg call, which fills the places in a single pass, so a percent
        // sign in a name or subject is not taken for a place of its own.
        return RecordPrinter::Page{u"To: %1 <%2>\nSubject: %3\n\n"_s.arg(m_queue->value(u"ToName"_s).toString(),
                                                                         m_queue->value(u"ToAddress"_s).toString(),
                                                                         m_queue->value(u"Subject"_s).toString()),
                                   m_queue->value(u"Text"_s).toString()};
    };
    if (RecordPrinter::print(this, ids, s_printPath, page))
        m_queue->gotoBookmark(current);
}

// ---- Send ----

void TQueuedEmailsForm::addError(const QString& line)
{
    m_errors->addItem(line);
    // The list stays visible after this, and sendRun uses that at its end to decide whether the
    // panel remains.
    m_errors->show();
}

// Checks what a run needs, then wraps sendRun with the running flag and the bookmark of the user's
// account. sendRun deals with store and mail errors itself, so the lines after it restore both.
void TQueuedEmailsForm::SendExecute()
{
    if (m_running)
        return;
    if (!InternetConnection::isConnected()) {
        MessageBox::warning(this, u"Please Log onto your Internet Provider before attempting this process"_s);
        return;
    }
    const bool selectedOnly = m_selectedOnly->isChecked();
    if (selectedOnly && m_selected.isEmpty()) {
        MessageBox::warning(this, u"You need to select a Record"_s);
        return;
    }
    if (queuedCount() == 0) {
        MessageBox::warning(this, u"No Records Match Criteria"_s);
        return;
    }
    // The run makes each message's account the current one; the user's own choice is put back afterwards.
    TmeDBISAMTable& accounts = *m_dm.SMTPTable;
    const qint64 userAccount = accounts.currentRecordId();
    // Set before updateButtons, which reads it, and before the loop starts to pump events.
    m_running = true;
    m_abortRequested = false;
    updateButtons();
    sendRun(selectedOnly);
    m_running = false;
    accounts.gotoBookmark(userAccount);
    updateButtons();
}

// Sends the queue, or the selected part of it, one message at a time. A message that went out is
// deleted from the queue; one that failed stays. A failed send moves on to the next message, while
// a missing account, a failed login or a store error ends the run.
void TQueuedEmailsForm::sendRun(bool selectedOnly)
{
    m_abort->setEnabled(true);
    m_active->setText(u"Active = None"_s);
    m_status->setText(u"Initializing"_s);
    m_errors->clear();
    m_errors->hide();
    m_progressPage->show();
    m_panel->show();
    // Selected rows go from the last selected to the first.
    QList<qint64> toVisit;
    // A copy, because m_selected loses each message as it is sent. With 4, 2, 7 selected the run
    // visits 7, 2, 4.
    if (selectedOnly)
        for (auto it = m_selected.crbegin(); it != m_selected.crend(); ++it)
            toVisit << *it;
    m_progress->setRange(0, int(selectedOnly ? toVisit.size() : queuedCount()));
    m_progress->setValue(0);

    OutgoingMail mail(m_dm);
    TmeDBISAMTable& accounts = *m_dm.SMTPTable;
    QString account;
    bool loggedIn = false;
    int row = 0;
    qsizetype next = 0;
    // Any other failure (the store, the transport) goes to the error page and ends the run.
    try {
        while (true) {
            // Lets the window repaint and a click on Abort arrive; the flag is read straight
            // afterwards.
            QApplication::processEvents();
            if (m_abortRequested)
                break;
            // The next message: a sent one leaves the queue, so the row after it moves up.
            qint64 id = -1;
            if (selectedOnly) {
                if (next >= toVisit.size())
                    break;
                id = toVisit[next++];
            } else {
                // Row moves on only past messages that stay. With A, B, C queued, A is sent and
                // deleted, so B is now row 0; if B fails, row becomes 1 and C is next.
                if (row >= queuedCount())
                    break;
                id = m_queue->recordIdAt(row);
            }
            // A message that has disappeared meanwhile is passed over without an error.
            if (!m_queue->gotoBookmark(id)) {
                if (!selectedOnly)
                    ++row;
                continue;
            }
            const QString description = m_queue->value(u"SMTPDescription"_s).toString();
            // The search also moves the accounts cursor to this message's account, which is why
            // SendExecute saves the user's own.
            if (!accounts.findKey({description})) {
                addError(description + u" SMTP Record not found, can't send this email"_s);
                break;
            }
            OutgoingMessage message{.accountDescription = description,
                                    .senderName = m_queue->value(u"SenderName"_s).toString(),
                                    .senderAddress = m_queue->value(u"SenderAddress"_s).toString(),
                                    .subject = m_queue->value(u"Subject"_s).toString(),
                                    .toName = m_queue->value(u"ToName"_s).toString(),
                                    .toAddress = m_queue->value(u"ToAddress"_s).toString(),
                                    // Queued with its signature already.
                                    .richText = m_queue->value(u"Text"_s).toString(),
                                    .attachments = {}};
            m_status->setText(u"Sending "_s + message.subject);
            for (const QString& path : attachmentLines(m_queue->value(u"Attached"_s).toString())) {
                QFile file(path);
                // Opened just to see that it can be read; the path is what goes into the message.
                // A file that fails is reported and left out, and the message goes on with the
                // others.
                if (!file.open(QIODevice::ReadOnly)) {
                    MessageBox::warning(this, u"%1: %2"_s.arg(path, file.errorString()));
                    continue;
                }
                message.attachments << path;
            }

            // Messages in a row with the same account share one session. Another description ends
            // the open session before a new login.
            if (!loggedIn || description != account) {
                m_active->setText(u"Active = "_s + description);
                m_status->setText(u"Logging into Server"_s);
                QApplication::processEvents();
                if (loggedIn)
                    logOutQuietly(mail);
                // Lowered before logIn: if that throws, the flag stays false and the end of the
                // run does not log out of a session that never began.
                loggedIn = false;
                account = description;
                QString error;
                try {
                    // A login can fail by returning false with a text or by throwing. Both leave
                    // loggedIn false and are reported in one place below, with a general text if
                    // the error is empty.
                    loggedIn = mail.logIn(description, &error);
                } catch (const EMailError& e) {
                    error = OutgoingMail::loginErrorText(description, e);
                }
                if (!loggedIn) {
                    addError(error.isEmpty()
                                 ? u"%1 => %2"_s.arg(
                                       description,
                                       u"Please Log onto your Internet Provider before attempting this process"_s)
                                 : error);
                    break;
                }
                m_status->setText(u"Sending "_s + message.subject);
            }

            try {
                // This inner handler keeps one message's mail error from reaching the outer one,
                // which would end the whole run. The gauge still advances, so it counts messages
                // tried and not messages sent.
                mail.sendLoggedIn(message, OutgoingMail::Path::Queue);
            } catch (const EMailError& e) {
                MessageBox::warning(this, e.text());
                m_progress->setValue(m_progress->value() + 1);
                if (!selectedOnly)
                    ++row;
                continue;
            }
            m_progress->setValue(m_progress->value() + 1);
            m_selected.removeAll(id);
            // deleteRecord works on the current record, so the cursor is put on the sent message
            // again before it is called.
            if (m_queue->gotoBookmark(id))
                m_queue->deleteRecord();
        }
    } catch (const StoreError& e) {
        addError(e.message());
    } catch (const EMailError& e) {
        addError(e.text());
    }
    updateTitle();
    // Reached by each way out of the loop: done, aborted or failed. An open session is logged out;
    // without one, just the transcript is written.
    if (loggedIn)
        logOutQuietly(mail);
    else
        m_dm.SendClient.writeTranscript();
    m_abort->setEnabled(false);
    m_progressPage->hide();
    // isHidden tells whether the list itself was hidden, whatever its parents' state. If an error
    // was added the panel stays, showing the list alone, until the user closes it from its menu or
    // starts another run.
    if (m_errors->isHidden())
        m_panel->hide();
}
