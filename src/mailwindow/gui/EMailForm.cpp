/*
 * Runs the mail window: a grid over one mailbox of the data module's mail cursor, the current
 * mail's text and attachments beneath it, and the actions on the selected mails. A cursor move
 * reaches currentMailChanged, which shows the mail and starts the timer that later clears its
 * "New" flag. Choosing a mailbox or a sort order ends in applyLimit, which sets the cursor's
 * range. Delete, merge and move first turn the selection into record ids, then walk the cursor by
 * id with controls disabled and refresh table and grid model afterwards. While a fetch runs,
 * m_fetch is set, which makes idle() false and keeps the window open.
 */
#include "mailwindow/gui/EMailForm.h"

#include "base/DisplayFormats.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "datamodule/MailFetch.h"
#include "datamodule/MailStoring.h"
#include "mailin/ParseEngine.h"
#include "mailin/ParserMatcher.h"
#include "mailin/ParserTables.h"
#include "mailwindow/OrderReview.h"
#include "mailwindow/gui/GetBugOrRequestForm.h"
#include "replies/gui/QueuedEmailsForm.h"
#include "replies/gui/SendEMailForm.h"
#include "shell/ChildWindow.h"
#include "shell/ImageButton.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"
#include "shell/RecordPrinter.h"
#include "shell/ToolIcons.h"
#include "store/StoreError.h"
#include "store/StoreTransaction.h"

#include <QStandardPaths>
#include <QProcess>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {
// Handed to RecordPrinter::print by PrintEMailExecute; it belongs to no single window, so a path
// set once holds for all of them.
QString s_printPath;

// Positions in the sort box, in the order the constructor hands to setSortOrders.
// showSearchControl compares the box's current index with them, so both lists have to change
// together.
enum SortItem
{
    ByDate,
    ByDateDescending,
    BySubject,
    ByNew
};

// Returns -1 when no mailbox has this description; showMailBox takes a negative number as "not
// found".
int mailBoxNumber(TDataModule1& dm, const QString& description)
{
    auto boxes = TmeDBISAMTable::openCursor(dm.database(), u"MailBoxes.DAT"_s, u"MailBoxTableIndex1"_s);
    return boxes->findKey({description}) ? boxes->value(u"MailBoxNum"_s).toInt() : -1;
}

// The date, "New" and attachment columns take their widest text (the date and time as the locale writes them,
// so that no date is cut); the subject takes the room left, the mark column none of it.
void fitMailColumns(QTableView* grid, const DisplayFormats& formats)
{
    // These are model column indexes, so they must follow the column order the constructor gives
    // to setGridColumns.
    enum
    {
        DateColumn,
        SenderColumn,
        SubjectColumn,
        NewColumn,
        MarkColumn
    };
    // Header and cells can have different fonts, so each text is measured with the metrics of the
    // place it appears in.
    const QFontMetrics cells = grid->fontMetrics();
    const QFontMetrics captions = grid->horizontalHeader()->fontMetrics();
    // A cell's text sits inside a margin at either side, plus the grid line.
    const int cellMargin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 2;
    // The width is the larger of the caption plus 16 pixels and the widest text plus the cell
    // margin. With a focus margin of 2 the cell margin is 2 * (2 + 1) + 2 = 8, so a caption of 30
    // and a text of 90 give max(46, 98) = 98.
    const auto fit = [&](int column, const QStringList& texts) {
        int widest = captions.horizontalAdvance(grid->model()->headerData(column, Qt::Horizontal).toString()) + 16;
        for (const QString& text : texts)
            widest = std::max(widest, cells.horizontalAdvance(text) + cellMargin);
        grid->setColumnWidth(column, widest);
    };
    // Two-digit months, days and hours, before and after noon: the widest texts the format gives.
    QStringList dates;
    // In a 12-hour format both times read 10:58 and differ only in the marker for morning or
    // afternoon, so measuring both covers the wider marker.
    for (const QTime& time : {QTime(10, 58), QTime(22, 58)})
        dates << formats.mailDateTimeText(QDateTime(QDate(2000, 12, 28), time));
    fit(DateColumn, dates);
    fit(NewColumn, {u"Yes"_s});
    fit(MarkColumn, {u"@"_s});
    QHeaderView* header = grid->horizontalHeader();
    // With the last section stretching, the mark column would take spare width that is meant for
    // the subject.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(SubjectColumn, QHeaderView::Stretch);
}

// Reads the table anew at each call, in index order, so the menus built from it list the mailboxes
// as they are at that moment.
QList<QPair<QString, int>> mailBoxes(TDataModule1& dm)
{
    QList<QPair<QString, int>> all;
    auto boxes = TmeDBISAMTable::openCursor(dm.database(), u"MailBoxes.DAT"_s, u"MailBoxTableIndex1"_s);
    for (boxes->first(); !boxes->eof(); boxes->next())
        all.append({boxes->value(u"Description"_s).toString(), boxes->value(u"MailBoxNum"_s).toInt()});
    return all;
}
} // namespace

// The window works on dm.EMailsTable itself, so the range and text rules set here act on a cursor
// that outlives the window; closeEvent takes them off again.
TEMailForm::TEMailForm(TDataModule1& dm, QWidget* parent) : TableForm(u"TEMailForm"_s, dm, *dm.EMailsTable, parent)
{
    setMultiSelect(true);
    // The rule changes the displayed text only; currentMailChanged still reads the flag as a
    // boolean through value().
    m_table.setGetTextRule(u"New"_s,
                           [](TmeDBISAMTable&, const QVariant& v) { return v.toBool() ? u"Yes"_s : QString(); });
    // The mark column shows that a mail has attachments, not their names.
    m_table.setGetTextRule(u"Attachments"_s, [](TmeDBISAMTable&, const QVariant& v) {
        return v.toString().trimmed().isEmpty() ? QString() : u"@"_s;
    });
    setGridColumns({{u"Date"_s, u"Date"_s, 16},
                    {u"Sender"_s, u"Sender"_s, 20},
                    {u"Subject"_s, u"Subject"_s, 30},
                    {u"New"_s, u"New"_s, 4},
                    {u"Attachments"_s, u"@"_s, 3}});
    // Must follow setGridColumns, because the captions are measured from the model's header data.
    fitMailColumns(grid(), dm.formats());
    setDesignedSize(QSize(640, 520));

    // The mail window neither adds nor edits records: the frame's record actions leave the window.
    removeDeleteAction();
    // Shift+Up and Shift+Down move between mails; their buttons (and the letter of "&Prior", which is
    // "&Print"'s here) are not the mail window's.
    for (QAction* a : {DataSetPrior(), DataSetNext()}) {
        // Keeps the first shortcut and drops the others. value(0) gives an empty key sequence when
        // there is none, so an action without shortcuts passes through here too.
        a->setShortcuts({a->shortcuts().value(0)});
        for (ImageButton* b : buttons())
            if (b->defaultAction() == a)
                b->hide();
    }
    // A tool button keeps its default action after the window has dropped it, so the button has to
    // be hidden as well.
    for (QAction* a : {AddAction(), EditAction(), SaveChange(), CancelChange(), ExportAction(), ViewRecord()}) {
        removeAction(a);
        for (ImageButton* b : buttons())
            if (b->defaultAction() == a)
                b->hide();
    }

    // The grid above the mail's text and attachments, in a splitter of its own that F12 folds.
    auto* split = new QSplitter(Qt::Vertical, this);
    gridSplitter()->insertWidget(0, split);
    // Adding the grid to this splitter reparents it, which takes it out of the container that held
    // it before.
    split->addWidget(grid());
    auto* lower = new QSplitter(Qt::Horizontal, split);
    m_body = new QTextBrowser(lower);
    m_body->setObjectName(u"MailText"_s);
    m_body->setReadOnly(true);
    // A click on a link then neither replaces the mail in the browser nor opens anything outside;
    // the widget just emits its signal.
    m_body->setOpenLinks(false);
    m_attachments = new QListWidget(lower);
    m_attachments->setObjectName(u"Attachments"_s);
    m_attachments->setToolTip(u"Double Click to View/Run"_s);
    m_attachments->hide();
    // Mouse events of an item view arrive at its viewport, not at the list itself. eventFilter
    // compares against this viewport to turn a double click into openAttachment.
    m_attachments->viewport()->installEventFilter(this);
    lower->setStretchFactor(0, 3);
    lower->setStretchFactor(1, 1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    setSnapSplitter(split);

    // The progress area: the gauge page during a fetch, the error page after one.
    m_progressArea = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(m_progressArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_progressPages = new QStackedWidget(m_progressArea);
    m_gaugePage = new QWidget(m_progressPages);
    auto* gaugeLayout = new QHBoxLayout(m_gaugePage);
    m_active = new QLabel(u"Active = None"_s, m_gaugePage);
    m_status = new QLabel(u"Initializing"_s, m_gaugePage);
    m_gauge = new QProgressBar(m_gaugePage);
    m_abort = new QPushButton(u"Abort"_s, m_gaugePage);
    m_abort->setObjectName(u"AbortButton"_s);
    m_abort->setToolTip(u"Abort Process"_s);
    gaugeLayout->addWidget(m_active);
    gaugeLayout->addWidget(m_status);
    gaugeLayout->addWidget(m_gauge, 1);
    gaugeLayout->addWidget(m_abort);
    m_errors = new QListWidget(m_progressPages);
    m_errors->setObjectName(u"ErrorList"_s);
    // Under this policy a right click lists the widget's own actions, so adding the "Close" action
    // is all the error list needs for its menu.
    m_errors->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* closeErrors = new QAction(u"Close"_s, m_errors);
    connect(closeErrors, &QAction::triggered, this, [this] { m_progressArea->hide(); });
    m_errors->addAction(closeErrors);
    m_progressPages->addWidget(m_gaugePage);
    m_progressPages->addWidget(m_errors);
    areaLayout->addWidget(m_progressPages);
    m_progressArea->setMaximumHeight(120);
    m_progressArea->hide();
    gridSplitter()->addWidget(m_progressArea);
    // m_fetch is null outside a fetch, so a late click does nothing. The gauge page stays until
    // run() returns in GetEMailExecute; the next fetch restores the caption and enables the button
    // again.
    connect(m_abort, &QPushButton::clicked, this, [this] {
        if (!m_fetch)
            return;
        m_fetch->abort();
        m_abort->setText(u"Aborting..."_s);
        m_abort->setEnabled(false);
    });

    // The search control that fits the order: a date for the date orders, "No"/"Yes" for "New", text else.
    m_searchStack = new QStackedWidget(this);
    m_subjectSearch = new QLineEdit(m_searchStack);
    m_subjectSearch->setObjectName(u"SubjectSearch"_s);
    m_dateSearch = new QDateEdit(m_searchStack);
    m_dateSearch->setObjectName(u"DateSearch"_s);
    m_dateSearch->setCalendarPopup(true);
    m_dateSearch->setDisplayFormat(dm.formats().shortDateFormat());
    m_dateSearch->setDate(QDate::currentDate());
    m_newSearch = new QComboBox(m_searchStack);
    m_newSearch->setObjectName(u"NewSearch"_s);
    m_newSearch->addItems({u"No"_s, u"Yes"_s});
    m_searchStack->addWidget(m_subjectSearch);
    m_searchStack->addWidget(m_dateSearch);
    m_searchStack->addWidget(m_newSearch);
    // Looks for the row that holds the frame's search box and puts the stack at its index. indexOf
    // gives -1 for a row without the box, so such rows are passed over.
    for (QHBoxLayout* row : findChildren<QHBoxLayout*>())
        if (const int at = row->indexOf(searchBox()); at >= 0) {
            row->insertWidget(at, m_searchStack, 1);
            break;
        }
    useOwnSearchControl();
    // textEdited reports typing only, so the clear() in sortChanged does not start a search that
    // would move the cursor.
    connect(m_subjectSearch, &QLineEdit::textEdited, this,
            [this](const QString& text) { guard([&] { searchFor(text); }); });
    // The key is midnight of the chosen day, the earliest moment a mail of that day can carry.
    connect(m_dateSearch, &QDateEdit::userDateChanged, this,
            [this](QDate date) { guard([&] { searchFor(QDateTime(date, QTime(0, 0))); }); });
    // Item 0 is "No" and item 1 is "Yes", so the comparison turns the index into the boolean that
    // the "New" order is searched by.
    connect(m_newSearch, &QComboBox::activated, this, [this](int item) { guard([&] { searchFor(item == 1); }); });

    setSortOrders({{u"Date"_s, u"Date"_s},
                   {u"Date (Descending)"_s, u"DateDesc"_s},
                   {u"Subject"_s, u"Subject"_s},
                   {u"New"_s, u"New"_s}},
                  ByDate);
    // activated reports the user's choice only. An order set by code does not get to sortChanged,
    // so RestoreFormSettings updates the search control and the range itself.
    connect(sortBox(), &QComboBox::activated, this, [this] { guard([this] { sortChanged(); }); });

    // G: the mail cursor browses and no fetch runs.
    const auto g = [this] { return idle(); };
    const auto mails = [this] { return hasMails(); };
    const auto icon = [](const char* name) { return ToolIcons::forAction(QLatin1String(name)); };
    int at = 0;
    m_get = addWindowAction(
        u"GetEMail"_s, u"&Get"_s, icon("Get"), [this] { GetEMailExecute(); }, g, at++);
    m_merge = addWindowAction(
        u"MergeEMail"_s, u"&Merge"_s, icon("Merge"), [this] { MergeEMailExecute(); }, mails, at++);
    m_print = addWindowAction(
        u"PrintEMail"_s, u"&Print"_s, icon("Print"), [this] { PrintEMailExecute(); }, mails, at++);
    m_deleteMail = addWindowAction(
        u"DeleteEMail"_s, u"&Delete"_s, icon("Delete"), [this] { DeleteEMailExecute(); }, mails, at++);
    // The Ctrl key goes to the front because menus show an action's first shortcut; the ones it
    // already has stay valid behind it.
    m_deleteMail->setShortcuts(QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Delete)} +
                               m_deleteMail->shortcuts());
    // A mail written here (the "Out" mailbox) is not answered.
    const auto answerable = [this] { return hasMails() && m_table.value(u"MailBox"_s).toInt() > 1; };
    m_reply = addWindowAction(
        u"ReplyEMail"_s, u"&Reply"_s, icon("Reply"),
        [this] {
            // The loop moves the cursor from mail to mail, so the current id is kept and returned
            // to at the end. One mail is answered without a question; for two or more, any answer
            // but Yes leaves before the first reply.
            const qint64 current = m_table.currentRecordId();
            const QList<qint64> ids = takeSelection();
            if (ids.size() > 1 && MessageBox::question(this, u"Reply to Selected Emails?"_s) != QMessageBox::Yes)
                return;
            for (qint64 id : ids)
                if (m_table.gotoBookmark(id))
                    TSendEMailForm::compose(m_dm, TSendEMailForm::Mode::Reply, TSendEMailForm::originalFrom(m_table),
                                            this);
            m_table.gotoBookmark(current);
        },
        answerable, at++);
    m_send = addWindowAction(
        u"SendEMail"_s, u"&Send"_s, icon("Send"),
        [this] { TSendEMailForm::compose(m_dm, TSendEMailForm::Mode::NewMail, {}, this); }, g, at++);
    m_queue = addWindowAction(
        u"QueueSend"_s, u"&Queue"_s, icon("Queue"), [this] { TQueuedEmailsForm::execute(m_dm, this); },
        [this] { return idle() && !m_dm.EmailsToSendTable->isEmpty(); }, at++);
    m_mailBox = addWindowAction(
        u"MailBox"_s, u"Mail&Box"_s, icon("MailBox"), [this] { MailBoxExecute(); }, g, at++);
    m_selectAll = addWindowAction(
        u"SelectAll"_s, u"Select &All"_s, icon("SelectAll"), [this] { SelectAllExecute(); }, mails, at++);
    m_selectAll->setShortcuts(QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_A)} + m_selectAll->shortcuts());
    m_unselectAll = addWindowAction(
        u"UnSelectAll"_s, u"&UnSelect All"_s, icon("UnSelectAll"), [this] { UnSelectAllExecute(); }, mails, at++);
    m_unselectAll->setShortcuts(QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_U)} + m_unselectAll->shortcuts());
    // The search control goes with "&Delete".
    connect(m_deleteMail, &QAction::enabledChanged, m_searchStack, &QWidget::setEnabled);
    // "MailBox" of the grid's pop-up menu.
    m_move = new QAction(u"MailBox"_s, this);
    m_move->setObjectName(u"MoveMailBox"_s);
    grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(m_move);
        // For a scroll area the signal's position is in viewport coordinates, so it is mapped
        // through the viewport. The mailbox menu then opens at the same point as the first menu.
        const QPoint global = grid()->viewport()->mapToGlobal(pos);
        if (menu.exec(global) == m_move)
            guard([&] { moveMenu(global); });
    });

    // A mail has to stay current for five seconds before it counts as read; currentMailChanged
    // starts the wait afresh for each new mail it shows.
    m_markRead = new QTimer(this);
    m_markRead->setSingleShot(true);
    m_markRead->setInterval(5000);
    connect(m_markRead, &QTimer::timeout, this, [this] { guard([this] { markRead(); }); });
    m_autoCheck = new QTimer(this);
    connect(m_autoCheck, &QTimer::timeout, this, [this] { guard([this] { automaticCheck(); }); });
    // The signal reports later changes only, so the interval in force is read from the settings
    // right after. Without a main window that setting is the one source.
    if (TMainForm* main = TMainForm::instance())
        connect(main, &TMainForm::autoCheckIntervalChanged, this, &TEMailForm::setAutoCheckInterval);
    setAutoCheckInterval(m_dm.settings().autoGetEmailTime);

    // Connected before the first mailbox is shown, so cursor moves during setup can already arrive
    // here. m_shown is still false then, which keeps the mark-read timer from starting.
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, &TEMailForm::currentMailChanged);
    connect(grid()->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TEMailForm::updateTitle);
    connect(&m_table, &TmeDBISAMTable::dataSetChanged, this, &TEMailForm::updateTitle);

    // The remembered mailbox may no longer exist. showMailBox then returns false without having
    // changed anything, and "In" takes its place.
    const QString remembered = m_dm.settings().ini().readString(u"TEMailForm"_s, u"MailBox"_s, u"In"_s);
    if (!showMailBox(remembered))
        showMailBox(u"In"_s);
    finishSetup();
    inspector()->hide();
    showSearchControl();
    showMail();
}

TEMailForm::~TEMailForm() = default;

void TEMailForm::registerWindowKind(TDataModule1& dm)
{
    // The factory keeps a reference to the data module, which therefore has to outlive the
    // registration.
    ChildWindows::registerWindowKind(u"TEMailForm"_s, [&dm] { return new TEMailForm(dm); });
}

void TEMailForm::setPrintPathForTests(const QString& path)
{
    s_printPath = path;
}

void TEMailForm::setMarkReadDelay(int ms)
{
    m_markRead->setInterval(ms);
}

// Sets how many milliseconds count as a minute and restarts the timer with it: at a length of 10,
// an interval of 5 minutes fires every 50 ms.
void TEMailForm::setMinuteLength(int ms)
{
    m_minuteLength = ms;
    setAutoCheckInterval(m_autoMinutes);
}

// Zero or a negative number turns the automatic check off. Starting a timer that already runs
// begins its interval again, so a changed setting counts from now.
void TEMailForm::setAutoCheckInterval(int minutes)
{
    m_autoMinutes = std::max(0, minutes);
    if (m_autoMinutes > 0)
        m_autoCheck->start(m_autoMinutes * m_minuteLength);
    else
        m_autoCheck->stop();
}

// m_fetch points to a local of GetEMailExecute and is set until its run() has returned. Events
// handled in between, such as a timer or a shortcut, therefore find the window busy.
bool TEMailForm::idle() const
{
    return !m_fetch && browsing();
}

bool TEMailForm::hasMails() const
{
    return idle() && m_table.recordCount() > 0;
}

int TEMailForm::selectedCount() const
{
    return int(grid()->selectionModel()->selectedRows().size());
}

void TEMailForm::updateTitle()
{
    // While delete, merge or move walks the cursor, the counts are in flux; those methods call
    // this again once controls are enabled.
    if (!m_table.active() || m_table.controlsDisabled())
        return;
    setWindowTitle(
        u"[%1] %2 Emails - %3 Selected"_s.arg(m_mailBoxName).arg(m_table.recordCount()).arg(selectedCount()));
}

// ---- Mailboxes, order and search ----

bool TEMailForm::showMailBox(const QString& description)
{
    const int number = mailBoxNumber(m_dm, description);
    if (number < 0)
        return false;
    auto boxes = TmeDBISAMTable::openCursor(m_dm.database(), u"MailBoxes.DAT"_s, u"MailBoxTableIndex1"_s);
    boxes->findKey({description});
    // Taken from the table instead of the argument, so the title and the saved setting carry the
    // spelling that is stored.
    m_mailBoxName = boxes->value(u"Description"_s).toString();
    m_mailBoxNum = number;
    // The selection is held by row, and after the range changes the same rows would be other
    // mails.
    grid()->clearSelection();
    applyLimit();
    return true;
}

void TEMailForm::applyLimit()
{
    if (!m_table.active())
        return;
    // Both ends are the same partial key, so every mail with these two leading values is in range,
    // whatever its date or subject. For mailbox 2 that is (false, 2) to (false, 2); a mail flagged
    // Deleted falls outside it. The index of each sort order has to begin with these two fields.
    m_table.setRange({false, m_mailBoxNum}, {false, m_mailBoxNum});
    m_table.first();
    if (gridModel())
        gridModel()->sync();
    updateTitle();
}

// Rows mean other mails under a new order, so the selection goes. The range is set once more
// because it is expressed in the key of the order in use.
void TEMailForm::sortChanged()
{
    m_subjectSearch->clear();
    grid()->clearSelection();
    showSearchControl();
    applyLimit();
}

void TEMailForm::showSearchControl()
{
    switch (sortBox()->currentIndex()) {
    case ByDate:
    case ByDateDescending:
        m_searchStack->setCurrentWidget(m_dateSearch);
        break;
    case ByNew:
        m_searchStack->setCurrentWidget(m_newSearch);
        break;
    default:
        m_searchStack->setCurrentWidget(m_subjectSearch);
    }
    // The label's mnemonic should focus the control that is visible. Its buddy may be the frame's
    // box or whichever control was up before, so all of them are tested.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy() == searchBox() || label->buddy() == m_subjectSearch || label->buddy() == m_dateSearch ||
            label->buddy() == m_newSearch)
            label->setBuddy(m_searchStack->currentWidget());
}

// The key's type has to fit the current order: text, a date with time, or a boolean. Typing "Inv"
// in mailbox 2 searches for (false, 2, "Inv"), with the same two leading values as the range.
// Emptied text goes back to the first mail.
void TEMailForm::searchFor(const QVariant& key)
{
    if (!idle())
        return;
    if (key.typeId() == QMetaType::QString && key.toString().isEmpty())
        m_table.first();
    else
        m_table.findNearest({false, m_mailBoxNum, key});
}

void TEMailForm::MailBoxExecute()
{
    QMenu menu(this);
    for (const auto& [description, number] : mailBoxes(m_dm)) {
        QAction* a = menu.addAction(description);
        // showMailBox looks mailboxes up by description, and taking it from the data keeps that
        // lookup independent of the caption.
        a->setData(description);
        a->setCheckable(true);
        a->setChecked(number == m_mailBoxNum);
    }
    // The left edge at half height serves when no button carries the action; otherwise the menu
    // drops from the button's lower edge.
    QPoint at = mapToGlobal(QPoint(0, height() / 2));
    for (ImageButton* b : buttons())
        if (b->defaultAction() == m_mailBox)
            at = b->mapToGlobal(QPoint(0, b->height()));
    // A dismissed menu returns null and leaves the mailbox as it is.
    if (QAction* chosen = menu.exec(at))
        showMailBox(chosen->data().toString());
}

// The base class goes first, so that the search control and the range are set from the order in
// place afterwards.
void TEMailForm::RestoreFormSettings(const IniFile& ini)
{
    TableForm::RestoreFormSettings(ini);
    showSearchControl();
    applyLimit();
}

// ---- The current mail ----

void TEMailForm::currentMailChanged()
{
    if (!m_table.active() || m_table.controlsDisabled())
        return;
    const qint64 id = m_table.isEmpty() ? -1 : m_table.currentRecordId();
    if (id == m_shownId)
        return;
    m_shownId = id;
    showMail();
    // Stopped in every case: time spent on the previous mail must not count for this one, and a
    // mail already read needs no timer.
    m_markRead->stop();
    if (id >= 0 && m_shown && m_table.value(u"New"_s).toBool())
        m_markRead->start();
}

void TEMailForm::markRead()
{
    // With controls disabled the cursor can move without currentMailChanged taking note. Comparing
    // the ids makes sure that only the mail on display is marked.
    if (!idle() || m_table.isEmpty() || m_table.currentRecordId() != m_shownId)
        return;
    const qint64 id = m_table.currentRecordId();
    m_table.edit();
    m_table.setValue(u"New"_s, false);
    // A refused save has to be cancelled, or the cursor would stay in edit mode and idle() would
    // keep the actions off.
    if (!m_dm.savePost(m_table)) {
        m_table.cancel();
        return;
    }
    // Under the "New" order the mail moves; stay on it.
    m_table.gotoBookmark(id);
}

void TEMailForm::showMail()
{
    // Cleared before the empty check, so an empty mailbox does not go on showing the text of the
    // last mail.
    m_body->clear();
    m_attachments->clear();
    m_attachments->hide();
    if (!m_table.active() || m_table.isEmpty())
        return;
    const QString body = m_table.value(u"Body"_s).toString();
    // Plain mails go through setPlainText, so that angle brackets in them appear as written
    // instead of being taken for tags.
    if (MailStoring::isFormattedText(body))
        m_body->setHtml(body);
    else
        m_body->setPlainText(body);
    // The field holds one name per line. "a.pdf", an empty line and "b.txt" give two entries, and
    // trimming drops a carriage return at a line's end.
    const QStringList files = m_table.value(u"Attachments"_s).toString().split(u'\n', Qt::SkipEmptyParts);
    for (const QString& f : files)
        m_attachments->addItem(f.trimmed());
    m_attachments->setVisible(!files.isEmpty());
}

void TEMailForm::openAttachment(const QString& line)
{
    // Only a bare name inside the attachment folder is opened, and with the viewer for its type: a stored
    // line never reaches another folder nor runs as a program.
    const QString name = line.trimmed();
    // "../a.txt" is refused because its file name is just "a.txt". ".." equals its own file name,
    // and a backslash is not a separator on every platform, so these two need tests of their own.
    if (name.isEmpty() || name != QFileInfo(name).fileName() || name == u".."_s || name.contains(u'\\'))
        return;
    // The folder lies beside the settings file, so it moves along with that file.
    const QDir folder(QDir(QFileInfo(m_dm.settings().fileName()).absolutePath()).filePath(u"Attachments"_s));
    const QFileInfo file(folder.filePath(name));
    // This also turns away a lone ".", which passes the name test but is a folder.
    if (!file.isFile() || file.isExecutable())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

void TEMailForm::showEvent(QShowEvent* event)
{
    TableForm::showEvent(event);
    // Runs at the first show only. -2 gets past the "same mail" test in currentMailChanged, which
    // can now start the mark-read timer because m_shown is set.
    if (!m_shown) {
        m_shown = true;
        m_shownId = -2;
        currentMailChanged();
    }
}

bool TEMailForm::eventFilter(QObject* watched, QEvent* event)
{
    // Shift+Space: the current mail becomes the whole selection.
    if (watched == grid() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must equal Shift exactly; with Ctrl held as well, the key goes on to the
        // base class.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::ShiftModifier) {
            grid()->clearSelection();
            if (const int row = gridModel()->currentRow(); row >= 0)
                grid()->selectionModel()->select(gridModel()->index(row, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
            return true;
        }
    }
    // Returning true consumes the event, so the views' own double-click handling does not run
    // after it.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_attachments->viewport()) {
            if (QListWidgetItem* item = m_attachments->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()))
                openAttachment(item->text());
            return true;
        }
        // Mails are neither added nor edited here.
        if (watched == grid()->viewport())
            return true;
    }
    return TableForm::eventFilter(watched, event);
}

// ---- Selection ----

QList<qint64> TEMailForm::takeSelection()
{
    QList<int> rows;
    for (const QModelIndex& index : grid()->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    const int current = gridModel()->currentRow();
    if (rows.isEmpty() && current >= 0) {
        rows << current;
        grid()->selectionModel()->select(gridModel()->index(current, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QList<qint64> ids;
    for (int row : rows)
        ids << m_table.recordIdAt(row);
    return ids;
}

// Falls back to the last mail when the id is negative or its record can no longer be reached.
void TEMailForm::standOn(qint64 recordId)
{
    if (recordId < 0 || !m_table.gotoBookmark(recordId))
        m_table.last();
}

void TEMailForm::SelectAllExecute()
{
    grid()->selectAll();
}

void TEMailForm::UnSelectAllExecute()
{
    grid()->clearSelection();
}

// ---- Delete, print, move ----

void TEMailForm::DeleteEMailExecute()
{
    if (!hasMails())
        return;
    const QList<qint64> ids = takeSelection();
    if (ids.isEmpty())
        return;
    QString question = u"Delete Selected Records?"_s;
    if (ids.size() == 1) {
        // A single selected mail need not be the current one. The cursor goes there to read the
        // subject, and the search for the next mail below then starts from that row.
        m_table.gotoBookmark(ids.first());
        question = u"Delete %1?"_s.arg(m_table.value(u"Subject"_s).toString());
    }
    if (MessageBox::question(this, question) != QMessageBox::Yes)
        return;

    // Where to stand afterwards: the first mail after the current one that is not selected.
    qint64 after = -1;
    const int current = gridModel()->currentRow();
    for (int row = std::max(current, 0) + 1; row < gridModel()->rowCount(); ++row)
        if (!ids.contains(m_table.recordIdAt(row))) {
            after = m_table.recordIdAt(row);
            break;
        }

    auto accounts = TmeDBISAMTable::openCursor(m_dm.database(), u"Pop3.DAT"_s, u"Pop3TableIndex1"_s);
    // Gives the account's DeleteFromServer value, or -1 when no account has this number.
    const auto policyOf = [&](int popNum) {
        for (accounts->first(); !accounts->eof(); accounts->next())
            if (accounts->value(u"PopNum"_s).toInt() == popNum)
                return accounts->value(u"DeleteFromServer"_s).toInt();
        return -1;
    };
    // Keeps the grid and the mail text from following each step of the loop.
    m_table.disableControls();
    {
        // One transaction spans the whole batch, and commit is reached only after the last mail. A
        // StoreError from a single post is handled inside the loop and does not end it.
        StoreTransaction transaction(m_dm.database());
        try {
            for (qint64 id : ids) {
                if (!m_table.gotoBookmark(id))
                    continue;
                // The mail's own account decides: its server copy is gone already under "After Retrieved";
                // an account no longer there keeps no bookkeeping.
                const int policy = policyOf(m_table.value(u"PopNum"_s).toInt());
                // A mail in mailbox 2 is removed under policy 1 or -1 and otherwise keeps its
                // record, flagged Deleted. In mailbox 1 it is removed whatever the policy is.
                if (m_table.value(u"MailBox"_s).toInt() == 1 || policy == 1 || policy < 0) {
                    m_table.deleteRecord();
                    continue;
                }
                m_table.edit();
                m_table.setValue(u"Deleted"_s, true);
                m_dm.allowPost(m_table);
                bool posted = false;
                try {
                    posted = m_table.post();
                } catch (const StoreError&) {
                    posted = false;
                }
                if (!posted) {
                    // A tombstone of this message is kept already.
                    m_table.cancel();
                    m_table.deleteRecord();
                }
            }
            transaction.commit();
        } catch (...) {
            // Without this an error would leave the grid frozen; the exception then goes on to the
            // caller.
            m_table.enableControls();
            applyLimit();
            throw;
        }
    }
    m_table.enableControls();
    // The order counts: the table is read again, the model follows it, and only then does a row
    // number from the model fit the cursor. The old selection is dropped because its rows have
    // moved, and the mail now current becomes the selection.
    m_table.refresh();
    gridModel()->sync();
    standOn(after);
    grid()->clearSelection();
    if (!m_table.isEmpty() && gridModel()->currentRow() >= 0)
        grid()->selectionModel()->select(gridModel()->index(gridModel()->currentRow(), 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    updateTitle();
}

namespace {
// A local static, created at first use and shared by all windows of this class; hooks stay in
// force until setMergeHooks replaces them.
TEMailForm::MergeHooks& mergeHooks()
{
    static TEMailForm::MergeHooks hooks;
    return hooks;
}
} // namespace

void TEMailForm::setMergeHooks(MergeHooks hooks)
{
    mergeHooks() = std::move(hooks);
}

// Takes each selected mail through a review and flags those that were committed. A parser matching
// sender and subject turns the text into an order for review; a mail without one goes to the
// bug-or-request dialog. Mails whose review is not committed stay in the mailbox.
void TEMailForm::MergeEMailExecute()
{
    if (!hasMails())
        return;
    const QList<qint64> ids = takeSelection();
    if (ids.isEmpty())
        return;
    const QList<ParserDefinition> parsers = ParserTables::readParsers(m_dm.database());
    const OrderReview review(m_dm);
    // Committed mails are collected here and flagged after the last review, so the mailbox does
    // not change while reviews are still to come.
    QList<qint64> remembered;
    // The grid stays as it is while the reviews come and go.
    m_table.disableControls();
    for (qint64 id : ids) {
        if (!m_table.gotoBookmark(id))
            continue;
        const ParserDefinition* parser = ParserMatcher::match(parsers, m_table.value(u"SenderAddress"_s).toString(),
                                                              m_table.value(u"Subject"_s).toString());
        bool committed = false;
        if (!parser) {
            // A hook, when set, takes the place of the dialog; the result decides in the same way
            // whether the mail is flagged.
            committed = mergeHooks().bugOrRequest ? mergeHooks().bugOrRequest(this, m_table)
                                                  : TGetBugOrRequestForm::merge(this, m_dm, m_table);
        } else {
            const QList<ParserRule> rules = ParserTables::readRules(m_dm.database(), parser->ParserNum);
            if (rules.isEmpty()) {
                MessageBox::information(this, u"No Rules defined for \"%1\" Parser"_s.arg(parser->Description));
                // The mail is skipped, not remembered, so it is still there once the parser has
                // rules.
                continue;
            }
            // The rules and the review get the same converted text, not the stored body, which may
            // be formatted.
            const QString text = MailStoring::engineText(m_table.value(u"Body"_s).toString());
            MergedOrder order = review.fromParsed(ParseEngine::runRules(BodyText(text), rules),
                                                  m_table.value(u"Date"_s).toDateTime(), text);
            // These three values tie the order to the mail it came from: its message id, its
            // account and its unique id.
            order.messageId = m_table.value(u"MessageID"_s).toString();
            order.popNum = m_table.value(u"PopNum"_s).toInt();
            order.uniqueId = m_table.value(u"UniqueID"_s).toString();
            committed = TViewMergedEMailForm::review(this, m_dm, order, mergeHooks().reply);
        }
        if (committed)
            remembered << id;
    }
    // Last remembered first; a mail that cannot become a tombstone stays and the others go on.
    for (auto it = remembered.crbegin(); it != remembered.crend(); ++it) {
        if (!m_table.gotoBookmark(*it))
            continue;
        try {
            m_table.edit();
            m_table.setValue(u"Deleted"_s, true);
            m_dm.allowPost(m_table);
            if (!m_table.post())
                m_dm.saveCancel(m_table);
        } catch (const StoreError&) {
            // The error can come from edit() itself, in which case there is no edit to cancel.
            if (m_table.isEditing())
                m_dm.saveCancel(m_table);
        }
    }
    m_table.enableControls();
    m_table.refresh();
    gridModel()->sync();
    // Returns to the first mail of the batch, or to the last in the mailbox if that one can no
    // longer be reached.
    if (!ids.isEmpty())
        standOn(ids.first());
    updateTitle();
}

void TEMailForm::PrintEMailExecute()
{
    if (!hasMails())
        return;
    const qint64 current = m_table.currentRecordId();
    const QList<qint64> ids = takeSelection();
    // Builds the page for one id by moving the cursor there; a mail that cannot be reached gives
    // no page.
    const auto page = [this](qint64 id) -> std::optional<RecordPrinter::Page> {
        if (!m_table.gotoBookmark(id))
            return std::nullopt;
        const QString body = m_table.value(u"Body"_s).toString();
        // The four values go into a single arg call, so a "%2" within a subject is printed as it
        // stands. Chained calls would replace it with the next value.
        return RecordPrinter::Page{
            u"Date: %1\nFrom: %2 <%3>\nSubject: %4\n\n"_s.arg(
                m_table.fieldByName(u"Date"_s).displayText(), m_table.value(u"Sender"_s).toString(),
                m_table.value(u"SenderAddress"_s).toString(), m_table.value(u"Subject"_s).toString()),
            body, MailStoring::isFormattedText(body)};
    };
    if (RecordPrinter::print(this, ids, s_printPath, page))
        m_table.gotoBookmark(current);
}

void TEMailForm::moveMenu(const QPoint& globalPos)
{
    if (!hasMails())
        return;
    QMenu menu(this);
    for (const auto& [description, number] : mailBoxes(m_dm))
        menu.addAction(description)->setData(number);
    if (QAction* chosen = menu.exec(globalPos))
        moveSelectedTo(chosen->data().toInt());
}

void TEMailForm::moveSelectedTo(int mailBoxNum)
{
    const qint64 current = m_table.currentRecordId();
    const QList<qint64> ids = takeSelection();
    if (ids.isEmpty())
        return;
    // A single mail moves without a question.
    if (ids.size() > 1 && MessageBox::question(this, u"Move Selected Records to new MailBox?"_s) != QMessageBox::Yes)
        return;
    m_table.disableControls();
    for (qint64 id : ids) {
        // A mail already in the target mailbox is left alone, which saves a pointless write.
        if (!m_table.gotoBookmark(id) || m_table.value(u"MailBox"_s).toInt() == mailBoxNum)
            continue;
        m_table.edit();
        m_table.setValue(u"MailBox"_s, mailBoxNum);
        // Each mail is saved on its own, with no transaction around the loop. One that fails is
        // cancelled and stays where it was, while the others still move.
        try {
            if (!m_dm.savePost(m_table))
                m_table.cancel();
        } catch (const StoreError&) {
            m_table.cancel();
        }
    }
    m_table.enableControls();
    m_table.refresh();
    gridModel()->sync();
    grid()->clearSelection();
    // The current mail may have been among those moved out of the range; the window then starts
    // from the first mail.
    if (!m_table.gotoBookmark(current))
        m_table.first();
    updateTitle();
}

// ---- Fetch ----

void TEMailForm::GetEMailExecute(bool automatic)
{
    if (!idle())
        return;
    MailFetch fetch(m_dm);
    if (m_clock)
        fetch.setClock(m_clock);
    // Set before updateActions, so the actions that depend on idle() are found disabled for the
    // length of the fetch.
    m_fetch = &fetch;
    updateActions();
    ExitForm()->setEnabled(false);
    sortBox()->setEnabled(false);
    m_markRead->stop();
    const qint64 current = m_table.currentRecordId();
    m_table.disableControls();
    m_active->setText(u"Active = None"_s);
    m_status->setText(u"Initializing"_s);
    // A range of 0 to 0 makes the bar show a busy indicator until the fetch reports its maximum.
    m_gauge->setRange(0, 0);
    m_gauge->setValue(0);
    m_abort->setText(u"Abort"_s);
    m_abort->setEnabled(true);
    m_errors->clear();
    m_progressPages->setCurrentWidget(m_gaugePage);
    m_progressArea->show();

    // fetch is a local object, so these connections end with it when the method returns.
    connect(&fetch, &MailFetch::activeLabelChanged, m_active, &QLabel::setText);
    connect(&fetch, &MailFetch::statusLabelChanged, m_status, &QLabel::setText);
    // The bar counts in int, so larger totals are capped: 3,000,000,000 becomes 2,147,483,647.
    connect(&fetch, &MailFetch::progressMaximumChanged, this,
            [this](qint64 maximum) { m_gauge->setRange(0, int(std::min<qint64>(maximum, INT_MAX))); });
    // A progress bar ignores a value beyond its maximum, so an overshoot is cut to the maximum and
    // the bar fills up.
    connect(&fetch, &MailFetch::progressChanged, this,
            [this](qint64 value) { m_gauge->setValue(int(std::min<qint64>(value, m_gauge->maximum()))); });
    connect(&fetch, &MailFetch::errorLine, this, [this](const QString& line) { m_errors->addItem(line); });

    MailFetch::Result result;
    // The window can be destroyed while run() is at work; the pointer then turns null, and the
    // method returns without touching a member.
    QPointer<TEMailForm> self(this);
    QString failure;
    try {
        result = fetch.run();
    } catch (const StoreError& e) {
        // Kept as text so that the cleanup below still runs; it joins the error list afterwards.
        failure = e.message();
    }
    if (!self)
        return;

    // The restore runs in every case.
    m_fetch = nullptr;
    m_table.enableControls();
    m_table.refresh();
    applyLimit();
    if (current >= 0)
        m_table.gotoBookmark(current);
    if (!failure.isEmpty())
        m_errors->addItem(failure);
    const bool errors = m_errors->count() > 0;
    if (errors)
        m_progressPages->setCurrentWidget(m_errors);
    // The area stays open only to show errors; after a fetch without any it disappears.
    m_progressArea->setVisible(errors);
    // Forces the mail to be shown again even if the same one is current, which also restarts the
    // mark-read timer stopped above.
    m_shownId = -2;
    currentMailChanged();
    updateActions();
    updateTitle();

    if (result.outcome == MailFetch::Outcome::NoAccounts || result.outcome == MailFetch::Outcome::NoConnection) {
        if (!automatic)
            MessageBox::information(this, result.message);
        // fetchFinished is not emitted in these two cases, because no account was fetched.
        return;
    }
    // Adds up the mails over the accounts: 3 from one and 0 from another report 3.
    int stored = 0;
    for (const MailFetch::AccountReport& account : std::as_const(result.accounts))
        stored += account.stored;
    emit fetchFinished(stored);
    if (automatic && stored > 0)
        notifyNewMail();
}

void TEMailForm::automaticCheck()
{
    // Does nothing while "&Get" could not run, nor inside a question, dialog or menu of the window.
    if (!idle() || isHidden() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    GetEMailExecute(true);
}

namespace {
// The new-mail sound: the chosen wave file through the desktop's sound player, handed the file as its only
// argument (no shell); the system's beep when no file is chosen, the file is gone or no player is installed.
void playAlertSound(const QString& file)
{
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        // Tried in this order until one starts. A detached process is not waited for, so the
        // window stays responsive while the sound plays.
        for (const QString& player : {u"pw-play"_s, u"paplay"_s, u"aplay"_s}) {
            const QString program = QStandardPaths::findExecutable(player);
            if (!program.isEmpty() && QProcess::startDetached(program, {QFileInfo(file).absoluteFilePath()}))
                return;
        }
    }
    QApplication::beep();
}
} // namespace

// The three notices depend on separate settings. The message box comes last because exec() holds
// the method until the user closes it.
void TEMailForm::notifyNewMail()
{
    const Settings& settings = m_dm.settings();
    if (settings.autoPlaySound)
        playAlertSound(settings.autoAltPlaySound);
    if (settings.autoRestoreMin)
        if (TMainForm* main = TMainForm::instance(); main && main->isMinimized())
            main->setWindowState((main->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (settings.autoShowAlert) {
        if (MessageBox::testMode()) {
            MessageBox::information(this, u"You have Email"_s);
        } else {
            // Built by hand with no standard button, so the added "&Ok" is the only one.
            QMessageBox box(QMessageBox::Information, u"Notification"_s, u"You have Email"_s, QMessageBox::NoButton,
                            this);
            box.addButton(u"&Ok"_s, QMessageBox::AcceptRole);
            box.exec();
        }
    }
}

// ---- Closing ----

bool TEMailForm::canClose()
{
    if (m_fetch)
        return false;
    return TableForm::canClose();
}

void TEMailForm::closeEvent(QCloseEvent* event)
{
    if (m_fetch) {
        event->ignore();
        return;
    }
    TableForm::closeEvent(event);
    // The base class may refuse to close; timers, range and text rules then have to stay as they
    // are.
    if (event->isAccepted()) {
        m_autoCheck->stop();
        m_markRead->stop();
        // The constructor reads this name back and opens the next mail window on the same mailbox.
        m_dm.settings().ini().writeString(u"TEMailForm"_s, u"MailBox"_s, m_mailBoxName);
        // The cursor is the data module's: other users see every mail again.
        if (m_table.active()) {
            m_table.cancelRange();
            // Empty rules replace the two set in the constructor, so "Yes" and "@" no longer stand
            // in for the stored values on this cursor.
            m_table.setGetTextRule(u"New"_s, {});
            m_table.setGetTextRule(u"Attachments"_s, {});
        }
    }
}
