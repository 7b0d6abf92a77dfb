/*
 * Runs one page of the tracker, for bugs or for requests depending on m_request: the grid, the
 * search, sort and filter controls above it, and the inspector, text panes and attachment list
 * below. The product and sort choices set the table's range and index, and the filter controls its
 * filter. Signals of the table lead to loadPanes, which shows the current record; typing goes the
 * other way through paneEdited, and m_loadingPanes keeps the two from setting each other off.
 * Selections are carried as record ids, because row numbers change with sort and filter.
 */
#include "bugs/gui/BugPage.h"

#include "base/DisplayFormats.h"
#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "bugs/AttachmentLine.h"
#include "bugs/BugPrintout.h"
#include "bugs/gui/BugForm.h"
#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIntValidator>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// The folder for PDF printouts, empty until setPrintFolderForTests() sets one. While it is empty,
// PrintExecute() uses the default printer or asks for a folder. It is shared by both pages.
QString& printFolder()
{
    static QString folder;
    return folder;
}

// The function that opens an attachment, one for the whole program. It starts as the desktop's own
// way of opening a file and can be exchanged through setAttachmentOpener().
TBugPage::Opener& opener()
{
    static TBugPage::Opener open = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return open;
}

// In the order of the entries in the sort box, so that the position of the chosen entry picks the
// index. Positions 0 and 1 sort by issue number, 2 and 3 by priority; chooseSort() relies on this
// split.
const QStringList SortIndexes{u"IssueNum"_s, u"IssueNumDesc"_s, u"Priority"_s, u"PriorityDesc"_s};
// The position in this list is one less than the stored priority: "Low" is 0 here and 1 in the
// table.
const QStringList Priorities{u"Low"_s, u"Medium"_s, u"High"_s};

// The pictures of the page's own buttons (the frame's set has none for them), drawn like the frame's.
QIcon pageIcon(const QString& kind)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x37, 0x47, 0x4f);
    p.setPen(QPen(ink, 1.6));
    if (kind == "Filter"_L1) {
        p.setBrush(QColor(0x42, 0x85, 0xf4));
        p.drawPolygon(QPolygonF{QPointF(3, 4), QPointF(21, 4), QPointF(14, 12), QPointF(14, 20), QPointF(10, 18),
                                QPointF(10, 12)});
    } else if (kind == "Print"_L1) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7));
        p.setBrush(QColor(0x90, 0xa4, 0xae));
        p.drawRoundedRect(QRectF(3, 9, 18, 8), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 14, 10, 7));
    } else {
        // Any other kind is drawn as a list of three boxes with a line beside each, filled for
        // "SelectAll" and white otherwise.
        const bool all = kind == "SelectAll"_L1;
        for (int i = 0; i < 3; ++i) {
            // The boxes start at 4, 10.5 and 17; the last one ends at 22, inside the 24 pixels.
            const qreal y = 4 + i * 6.5;
            p.setBrush(all ? QColor(0x43, 0xa0, 0x47) : QColor(Qt::white));
            p.drawRect(QRectF(3, y, 5, 5));
            p.drawLine(QPointF(11, y + 2.5), QPointF(21, y + 2.5));
        }
    }
    return QIcon(pixmap);
}

// Opens one category list. The lists of a tracker share one table, and the range on type leaves
// the entries of one of them: the constructor asks for 1 as statuses, 2 as types and 3 as
// operating systems. Each call returns a cursor of its own, so that the lists can be held open
// side by side.
std::unique_ptr<TmeDBISAMTable> categoryList(TDataModule1& dm, bool request, int type)
{
    auto list = TmeDBISAMTable::openCursor(dm.database(),
                                           request ? u"RequestTrackCustom.DAT"_s : u"BugTrackCustom.DAT"_s, u"Index"_s);
    list->setRange({type}, {type});
    return list;
}

QString plainText(const QString& stored)
{
    if (!Qt::mightBeRichText(stored))
        return stored;
    QTextDocument document;
    document.setHtml(stored);
    return document.toPlainText();
}

// Splits the stored text into names, one to a line. Turning "\r" into "\n" makes an empty line out
// of each "\r\n", but blank lines are dropped anyway: "a\r\n\r\nb" gives "a" and "b".
QStringList attachmentLines(const QString& stored)
{
    QStringList lines;
    for (const QString& line : QString(stored).replace(u'\r', u'\n').split(u'\n'))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}
} // namespace

TBugPage::TBugPage(TBugForm& form, TDataModule1& dm, bool request, QWidget* parent)
    : TableForm(u"TBugForm"_s, dm, request ? *dm.RequestsTable : *dm.BugTable, parent), m_form(form), m_request(request)
{
    // A page lives inside the tracker window, which owns it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(request ? u"RequestPage"_s : u"BugPage"_s);
    setHelpTopic(u"TBugForm"_s);
    const QString thing = request ? u"Request"_s : u"Bug"_s;
    setActionNames(u"Add"_s + thing, u"Edit"_s + thing, u"Delete"_s + thing);
    SaveChange()->setObjectName(u"Save%1Changes"_s.arg(thing));
    CancelChange()->setObjectName(u"Cancel%1Changes"_s.arg(thing));
    // Without a product a new record would belong to none, so adding waits until setProduct()
    // brings an index above 0.
    setAddCondition([this] { return m_productIndex > 0; });
    setMultiSelect(true);

    // These cursors have to be open before rows() and buildHeader() run: the inspector rows keep
    // plain pointers to them, and the filter boxes are filled from them. The page owns them for as
    // long as it lives.
    m_statuses = categoryList(dm, request, 1);
    m_types = categoryList(dm, request, 2);
    if (!request)
        m_systems = categoryList(dm, request, 3);
    m_versions = TmeDBISAMTable::openCursor(dm.database(), u"Versions.DAT"_s, u"VersionsTableIndex1"_s);
    // No product is chosen yet, so the versions are limited to product 0; setProduct() moves the
    // range.
    m_versions->setRange({0}, {0});
    m_users = TmeDBISAMTable::openCursor(dm.database(), u"Users.DAT"_s, u"NameIndex"_s);

    if (request)
        setGridColumns({{u"IssueNum"_s, u"Request #"_s, 8},
                        {u"Priority"_s, u"Priority"_s, 8},
                        {u"Status"_s, u"Status"_s, 10},
                        {u"ImplementedVersion"_s, u"Implement Version"_s, 10},
                        {u"DateClosed"_s, u"Implement Date"_s, 10},
                        {u"Description"_s, u"Description"_s, 51}});
    else
        setGridColumns({{u"IssueNum"_s, u"Bug #"_s, 8},
                        {u"Priority"_s, u"Priority"_s, 8},
                        {u"Status"_s, u"Status"_s, 10},
                        {u"AffectedVersion"_s, u"Bug Version"_s, 9},
                        {u"FixedVersion"_s, u"Fix Version"_s, 9},
                        {u"DateClosed"_s, u"Fix Date"_s, 10},
                        {u"Description"_s, u"Description"_s, 49}});
    // A column is at least as wide as its caption and, where its texts are known beforehand (dates in the short
    // format, the priorities, the status entries), as the widest of them, so that none is cut.
    QStringList statuses;
    for (int row = 0; row < m_statuses->recordCount(); ++row)
        statuses << m_statuses->valueAt(row, m_statuses->fieldIndex(u"Description"_s)).toString();
    // The sample date has two digits for both day and month, so that it is about as wide as a
    // short date gets.
    const QHash<QString, QStringList> knownTexts{{u"DateClosed"_s, {dm.formats().shortDateText(QDate(2000, 12, 28))}},
                                                 {u"Priority"_s, {u"Low"_s, u"Medium"_s, u"High"_s}},
                                                 {u"Status"_s, statuses}};
    // A cell's text sits inside a margin at either side, plus the grid line.
    const int cellMargin = 2 * (grid()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid()) + 1) + 2;
    for (int i = 0; i < gridModel()->columnCount(); ++i) {
        const QString caption = gridModel()->headerData(i, Qt::Horizontal).toString();
        // The caption's width plus 16 pixels of room is the starting point; the known texts and
        // the width from the column definition can only make the column wider.
        int needed = grid()->horizontalHeader()->fontMetrics().horizontalAdvance(caption) + 16;
        for (const QString& text : knownTexts.value(gridModel()->columns().at(i).field))
            needed = std::max(needed, grid()->fontMetrics().horizontalAdvance(text) + cellMargin);
        grid()->setColumnWidth(i, std::max(grid()->columnWidth(i), needed));
    }
    inspector()->addRows(rows());

    // Each goes right after "&Cancel": added last to first, they read Filter, Print, Select All, UnSelect All.
    m_unselectAll = addWindowAction(request ? u"UnSelectAllRequests"_s : u"UnSelectAllBugs"_s, u"&UnSelect All"_s,
                                    pageIcon(u"UnSelectAll"_s), [this] { grid()->clearSelection(); });
    m_selectAll = addWindowAction(request ? u"SelectAllRequests"_s : u"SelectAllBugs"_s, u"Select &All"_s,
                                  pageIcon(u"SelectAll"_s), [this] { grid()->selectAll(); });
    m_printAction = addWindowAction(
        u"Print"_s + thing, u"&Print"_s, pageIcon(u"Print"_s), [this] { PrintExecute(); },
        [this] { return canEdit(); });
    m_filterAction = addWindowAction(
        u"Filter%1Table"_s.arg(request ? u"Request"_s : u"Bug"_s), u"&Filter"_s, pageIcon(u"Filter"_s),
        [this] { FilterExecute(); }, [this] { return AddAction()->isEnabled(); });
    m_selectAll->setShortcuts(m_selectAll->shortcuts() << QKeySequence(Qt::CTRL | Qt::Key_A));
    m_unselectAll->setShortcuts(m_unselectAll->shortcuts() << QKeySequence(Qt::CTRL | Qt::Key_U));
    // The shortcuts are remembered after the additions above, so that setShownPage() can take them
    // away and give them back complete.
    for (QAction* a : {DataSetNext(), DataSetPrior(), m_selectAll, m_unselectAll})
        m_pageShortcuts.insert(a, a->shortcuts());

    buildHeader();
    buildPanes();
    setSnapSplitter(gridSplitter());
    // All four signals end in loadPanes(), and one action may raise several of them. That costs
    // little, because a pane whose text is already right is not set again.
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, [this] { loadPanes(); });
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, [this] { loadPanes(); });
    connect(&m_table, &TmeDBISAMTable::dataSetChanged, this, [this] { loadPanes(); });
    connect(&m_table, &TmeDBISAMTable::recordsChanged, this, [this] { loadPanes(); });
    finishSetup();
    // Sorts by issue number, descending, until restoreLayout() brings a saved choice. It sets the
    // sort and search boxes, so it has to follow buildHeader().
    chooseSort(1);
    loadPanes();
}

TBugPage::~TBugPage() = default;

// Both pages store their settings in the same section; the prefix keeps them apart, as in
// "BugSort" and "RequestSort".
QString TBugPage::keyPrefix() const
{
    return m_request ? u"Request"_s : u"Bug"_s;
}

// Describes the fields that the inspector shows. A lookup row stores the key of the chosen list
// entry in the field and shows the given columns of that entry in its place.
QList<InspectorRowDef> TBugPage::rows()
{
    const auto lookup = [](const QString& caption, const QString& field, TmeDBISAMTable* list, const QString& key,
                           const QStringList& columns) {
        return InspectorRowDef{.caption = caption,
                               .field = field,
                               .kind = EditorKind::Lookup,
                               .lookupTable = list,
                               .lookupKeyField = key,
                               .lookupColumns = columns};
    };
    const auto category = [&](const QString& caption, const QString& field, TmeDBISAMTable* list) {
        return lookup(caption, field, list, u"IndexNum"_s, {u"Description"_s});
    };
    const auto version = [&](const QString& caption, const QString& field) {
        return lookup(caption, field, m_versions.get(), u"VersionNum"_s, {u"Version"_s});
    };
    QList<InspectorRowDef> rows;
    // The items pair each name with the stored value, 1 to 3, and not with its position in the
    // list.
    rows << InspectorRowDef{.caption = u"Priority"_s,
                            .field = u"Priority"_s,
                            .kind = EditorKind::FixedList,
                            .items = {{Priorities[0], 1}, {Priorities[1], 2}, {Priorities[2], 3}}};
    rows << category(u"Status"_s, u"Status"_s, m_statuses.get());
    if (m_request) {
        rows << category(u"Request Type"_s, u"RequestType"_s, m_types.get());
    } else {
        rows << category(u"Problem Type"_s, u"ProblemType"_s, m_types.get());
        rows << category(u"Operating System"_s, u"OS"_s, m_systems.get());
    }
    rows << InspectorRowDef{.caption = u"Date Logged"_s, .field = u"DateOpened"_s, .kind = EditorKind::Date};
    rows << InspectorRowDef{.caption = u"Date Closed"_s, .field = u"DateClosed"_s, .kind = EditorKind::Date};
    if (m_request) {
        rows << version(u"Implemented Version"_s, u"ImplementedVersion"_s);
    } else {
        rows << version(u"Bug Version"_s, u"AffectedVersion"_s);
        rows << version(u"Fixed Version"_s, u"FixedVersion"_s);
    }
    rows << InspectorRowDef{.caption = u"Description"_s, .field = u"Description"_s};
    rows << lookup(m_request ? u"Requested by Customer"_s : u"Reported by Customer"_s, u"UserNum"_s, m_users.get(),
                   u"UserNum"_s, {u"LastName"_s, u"FirstName"_s});
    // The name and address of a reporter who is no customer. The printout uses them only when
    // UserNum is not above 0.
    rows << InspectorRowDef{.caption = u"Non-Customer Name"_s, .field = u"UserName"_s, .subRow = true};
    rows << InspectorRowDef{.caption = u"Non-Customer Email"_s, .field = u"Email"_s, .subRow = true};
    return rows;
}

void TBugPage::buildHeader()
{
    auto* header = new QWidget(this);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    m_doNotShow = new QCheckBox(m_request ? u"Do Not Show Implemented Items"_s : u"Do Not Show Fixed Items"_s, header);
    m_doNotShow->setObjectName(u"DoNotShow"_s);
    m_searchLabel = new QLabel(u"Sea&rch"_s, header);
    m_issueBox = new QLineEdit(header);
    m_issueBox->setObjectName(u"IssueSearch"_s);
    // Nine digits at most, so a complete entry fits into an int and searchIssue() can convert it
    // without overflow.
    m_issueBox->setValidator(new QIntValidator(0, 999999999, m_issueBox));
    m_priorityBox = new QComboBox(header);
    m_priorityBox->setObjectName(u"PrioritySearch"_s);
    m_priorityBox->addItems(Priorities);
    // No entry is preselected, so the box does not claim a search that has not been made.
    m_priorityBox->setCurrentIndex(-1);
    m_priorityBox->hide();
    auto* sortLabel = new QLabel(u"S&ort"_s, header);
    m_sortList = new QComboBox(header);
    m_sortList->setObjectName(u"SortList"_s);
    m_sortList->addItems({u"Issue #"_s, u"Issue # (Descending)"_s, u"Priority"_s, u"Priority (Descending)"_s});
    sortLabel->setBuddy(m_sortList);
    m_searchLabel->setBuddy(m_issueBox);
    bar->addWidget(m_doNotShow);
    bar->addSpacing(12);
    bar->addWidget(m_searchLabel);
    bar->addWidget(m_issueBox, 1);
    bar->addWidget(m_priorityBox, 1);
    bar->addSpacing(8);
    bar->addWidget(sortLabel);
    bar->addWidget(m_sortList);
    layout->addLayout(bar);

    m_filterPanel = new QGroupBox(u"Filter"_s, header);
    m_filterPanel->setObjectName(u"FilterPanel"_s);
    auto* grid = new QGridLayout(m_filterPanel);
    QStringList captions{u"Priority"_s, u"Status"_s, u"Type"_s};
    if (!m_request)
        captions << u"OS"_s;
    // Two pairs of check box and value go into each grid row: i = 0 lands in row 0, columns 0 and
    // 1, and i = 3 in row 1, columns 2 and 3. Only the value columns stretch.
    for (int i = 0; i < captions.size(); ++i) {
        auto* check = new QCheckBox(captions[i], m_filterPanel);
        auto* value = new QComboBox(m_filterPanel);
        check->setObjectName(captions[i] + u"FilterAllow"_s);
        value->setObjectName(captions[i] + u"Filter"_s);
        grid->addWidget(check, i / 2, (i % 2) * 2);
        grid->addWidget(value, i / 2, (i % 2) * 2 + 1);
        grid->setColumnStretch((i % 2) * 2 + 1, 1);
        // The position in these two lists is the link between the methods: 0 is the priority, 1
        // the status, 2 the type and, on the bugs page only, 3 the operating system.
        // filterValues() and both settings methods count on this order.
        m_filterChecks << check;
        m_filterValues << value;
    }
    m_filterValues[0]->addItems(Priorities);
    fillFilterValues();
    m_filterPanel->hide();
    layout->addWidget(m_filterPanel);
    insertHeaderWidget(header);

    // textEdited, activated and clicked are raised by the user's own input only. So chooseSort()
    // can clear the search boxes and restoreFilterSettings() can set the check box without
    // starting a search or a filter.
    connect(m_issueBox, &QLineEdit::textEdited, this,
            [this](const QString& text) { guard([&] { searchIssue(text); }); });
    connect(m_priorityBox, &QComboBox::activated, this, [this](int item) { guard([&] { searchPriority(item); }); });
    connect(m_sortList, &QComboBox::activated, this, [this](int item) { guard([&] { chooseSort(item); }); });
    connect(m_doNotShow, &QCheckBox::clicked, this, [this] {
        guard([this] {
            // While the filter panel is open the box waits with the panel's other choices; they
            // take effect together when the panel is closed by FilterExecute().
            if (m_filterPanel->isHidden())
                applyFilter();
        });
    });
}

// Fills the status, type and system boxes with the category texts and keeps each entry's IndexNum
// as item data, which is what the filter compares with. Box 0 holds the priorities and is filled
// by the caller, hence the i + 1.
void TBugPage::fillFilterValues()
{
    QList<TmeDBISAMTable*> lists{m_statuses.get(), m_types.get()};
    if (!m_request)
        lists << m_systems.get();
    for (int i = 0; i < lists.size(); ++i) {
        QComboBox* box = m_filterValues[i + 1];
        TmeDBISAMTable& list = *lists[i];
        const int keyField = list.fieldIndex(u"IndexNum"_s);
        const int textField = list.fieldIndex(u"Description"_s);
        for (int row = 0; row < list.recordCount(); ++row)
            box->addItem(list.valueAt(row, textField).toString(), list.valueAt(row, keyField));
    }
}

void TBugPage::buildPanes()
{
    // Under the grid: the inspector at the left, the report's text and the notes side by side at the right,
    // the attachment list under them.
    m_leftSplitter = new QSplitter(Qt::Horizontal, gridSplitter());
    m_leftSplitter->setObjectName(u"LeftSplitter"_s);
    m_leftSplitter->addWidget(inspector());
    auto* panes = new QWidget(m_leftSplitter);
    auto* panesLayout = new QVBoxLayout(panes);
    panesLayout->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QSplitter(Qt::Horizontal, panes);
    const auto pane = [&](const QString& caption, const QString& name) {
        auto* box = new QWidget(texts);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(caption, box);
        auto* edit = new QPlainTextEdit(box);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        // The key presses reach eventFilter() before the pane does, which lets a read-only pane
        // start an edit.
        edit->installEventFilter(this);
        boxLayout->addWidget(label);
        boxLayout->addWidget(edit, 1);
        texts->addWidget(box);
        return edit;
    };
    m_textPane = pane(m_request ? u"Enhancement Request"_s : u"Bug Report"_s, u"TextPane"_s);
    m_notesPane = pane(u"Notes"_s, u"NotesPane"_s);
    panesLayout->addWidget(texts, 1);
    m_attachments = new QListWidget(panes);
    m_attachments->setObjectName(u"Attachments"_s);
    m_attachments->setToolTip(u"Double Click to View/Run"_s);
    m_attachments->hide();
    panesLayout->addWidget(m_attachments);
    m_leftSplitter->addWidget(panes);
    // The inspector gets room for its captions and values.
    inspector()->setMinimumWidth(300);
    m_leftSplitter->setStretchFactor(0, 2);
    m_leftSplitter->setStretchFactor(1, 3);
    m_leftSplitter->setCollapsible(0, true);
    gridSplitter()->addWidget(m_leftSplitter);
    // The list gets three fifths of the height, also of the room the window gains, until a saved layout says
    // otherwise: the panes' own size hints would leave it a row or two in a small window.
    const int gridAt = gridSplitter()->indexOf(grid());
    const int panesAt = gridSplitter()->indexOf(m_leftSplitter);
    gridSplitter()->setStretchFactor(gridAt, 3);
    gridSplitter()->setStretchFactor(panesAt, 2);
    // setSizes() spreads the room there is in proportion, so 600 and 400 stand for a ratio: in a
    // height of 500 the grid gets about 300.
    QList<int> sizes(gridSplitter()->count(), 0);
    sizes[gridAt] = 600;
    sizes[panesAt] = 400;
    gridSplitter()->setSizes(sizes);

    // textChanged also comes when loadPanes() sets the text; paneEdited() tells the two apart by
    // m_loadingPanes.
    connect(m_textPane, &QPlainTextEdit::textChanged, this, [this] { paneEdited(m_textPane, u"Text"_s); });
    connect(m_notesPane, &QPlainTextEdit::textChanged, this, [this] { paneEdited(m_notesPane, u"Notes"_s); });
    connect(m_attachments, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { guard([&] { openAttachment(item->text()); }); });
}

// Shows the current record in the panes and the attachment list, and makes the panes writable only
// during an edit. It may be called at any time and as often as needed: it does nothing with a
// closed table or while a pane is being loaded or stored.
void TBugPage::loadPanes()
{
    if (m_loadingPanes || !m_table.active())
        return;
    const bool editingNow = m_table.isEditing();
    m_textPane->setReadOnly(!editingNow);
    m_notesPane->setReadOnly(!editingNow);
    // A record being added counts even when the table has no rows yet. Without any record the
    // panes are emptied, so that nothing of the previous record stays visible.
    const bool hasRecord = editingNow || m_table.recordCount() > 0;
    const QString text = hasRecord ? plainText(m_table.value(u"Text"_s).toString()) : QString();
    const QString notes = hasRecord ? m_table.value(u"Notes"_s).toString() : QString();
    const QStringList files = hasRecord ? attachmentLines(m_table.value(u"Attachments"_s).toString()) : QStringList();
    m_loadingPanes = true;
    // Setting the text would move the cursor to the start and drop the undo history, so it is done
    // only when the text differs.
    if (m_textPane->toPlainText() != text)
        m_textPane->setPlainText(text);
    if (m_notesPane->toPlainText() != notes)
        m_notesPane->setPlainText(notes);
    m_attachments->clear();
    m_attachments->addItems(files);
    if (!files.isEmpty()) {
        // As tall as its names, five at most (it scrolls beyond): the report's text keeps the rest.
        const int rows = std::min(int(files.size()), MaxAttachmentRows);
        // Row heights plus the frame above and below: three names of 16 pixels with a frame of 1
        // give 3 * 16 + 2 = 50.
        m_attachments->setFixedHeight(rows * m_attachments->sizeHintForRow(0) + 2 * m_attachments->frameWidth());
    }
    m_attachments->setVisible(!files.isEmpty());
    m_loadingPanes = false;
}

// Stores what was typed into a pane in the record being edited. An emptied pane is stored as null
// and not as an empty text.
void TBugPage::paneEdited(QPlainTextEdit* pane, const QString& field)
{
    if (m_loadingPanes || !m_table.active() || !m_table.isEditing())
        return;
    const QString text = pane->toPlainText();
    // Storing the value can raise table signals that lead back to loadPanes(). The flag holds it
    // off, so the pane is not reloaded while the user types in it.
    m_loadingPanes = true;
    guard([&] { m_table.setValue(field, text.isEmpty() ? QVariant() : QVariant(text)); });
    m_loadingPanes = false;
}

bool TBugPage::eventFilter(QObject* watched, QEvent* event)
{
    // Typing into a pane of a browsed record starts the edit, when editing is allowed; otherwise the key is
    // eaten.
    if ((watched == m_textPane || watched == m_notesPane) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys that would alter the text: those that produce a character, the two delete keys and
        // paste. Arrow keys produce none, so moving about in a browsed record does not start an
        // edit.
        const bool changes = !key->text().isEmpty() || key->key() == Qt::Key_Backspace ||
                             key->key() == Qt::Key_Delete || key->matches(QKeySequence::Paste);
        // Other combinations with Ctrl, such as copy, are let through without an edit; paste is
        // the exception, because it changes the text.
        const bool move = key->modifiers() & Qt::ControlModifier && !key->matches(QKeySequence::Paste);
        if (changes && !move && m_table.active() && !m_table.isEditing()) {
            guard([this] {
                if (autoEditAllowed())
                    EditExecute();
            });
            if (!m_table.isEditing())
                return true;
            auto* pane = static_cast<QPlainTextEdit*>(watched);
            // The pane must accept input now, because this same key goes on to it below and
            // becomes the first change of the edit.
            pane->setReadOnly(false);
        }
    }
    return TableForm::eventFilter(watched, event);
}

void TBugPage::recordShown()
{
    loadPanes();
    m_form.refreshTitle();
}

std::optional<QString> TBugPage::deleteQuestion()
{
    // An open edit on either page stops the deletion, not only one in this page's table. Without a
    // question as result the caller has nothing to ask.
    if (m_dm.BugTable->isEditing() || m_dm.RequestsTable->isEditing()) {
        MessageBox::warning(this, u"Please Save or Cancel your changes first"_s);
        return std::nullopt;
    }
    return u"Delete Issue #%1 Record?"_s.arg(m_table.value(u"IssueNum"_s).toInt());
}

// ---- Product, sort and search ----

void TBugPage::setProduct(int productIndex)
{
    m_productIndex = productIndex;
    // A table being edited keeps its range, since moving it would leave the record. The new index
    // is remembered all the same, and chooseSort() uses it the next time it sets the range.
    if (m_table.active() && !m_table.isEditing()) {
        m_table.setRange({productIndex}, {productIndex});
        m_table.first();
    }
    m_versions->setRange({productIndex}, {productIndex});
    // Only the rows that look up versions depend on the product; the category and customer lists
    // are the same for every product.
    for (const auto& row : inspector()->rows())
        if (row->def().lookupTable == m_versions.get())
            row->refillLookup();
    if (gridModel())
        gridModel()->sync();
    loadPanes();
}

void TBugPage::chooseSort(int item)
{
    // Also guards against a position from the settings file that the list does not have.
    if (item < 0 || item >= SortIndexes.size() || !m_table.active() || m_table.isEditing())
        return;
    m_sortList->setCurrentIndex(item);
    m_issueBox->clear();
    m_priorityBox->setCurrentIndex(-1);
    const bool byPriority = item >= 2;
    // One search box is visible at a time, the one that matches the sort, because a search goes by
    // the key of the current index. The label's shortcut moves along with it.
    m_issueBox->setVisible(!byPriority);
    m_priorityBox->setVisible(byPriority);
    m_searchLabel->setBuddy(byPriority ? static_cast<QWidget*>(m_priorityBox) : m_issueBox);
    m_table.setIndexName(SortIndexes[item]);
    // The range is set again under the new index. Product is the leading part of the key, so one
    // value limits the table to the product.
    m_table.setRange({m_productIndex}, {m_productIndex});
    m_table.first();
    if (gridModel())
        gridModel()->sync();
}

void TBugPage::searchIssue(const QString& text)
{
    if (!m_table.active() || m_table.isEditing())
        return;
    // An emptied box is no number and goes back to the first record. With product 5 and the text
    // "120" the key searched for is 5, 120.
    bool ok = false;
    const int issue = text.toInt(&ok);
    if (!ok)
        m_table.first();
    else
        m_table.findNearest({m_productIndex, issue});
}

void TBugPage::searchPriority(int item)
{
    if (!m_table.active() || m_table.isEditing() || item < 0)
        return;
    // Position 2, "High", is searched for as the stored priority 3.
    m_table.findNearest({m_productIndex, item + 1});
}

// ---- Filter ----

BugFilter TBugPage::filterValues() const
{
    // Collects the state of the controls, whether or not it has been applied yet. A box without a
    // chosen entry gives 0, for the priority through the max() and for the others because an
    // invalid QVariant converts to 0.
    BugFilter f;
    f.request = m_request;
    f.hideClosed = m_doNotShow->isChecked();
    f.priorityAllow = m_filterChecks[0]->isChecked();
    f.priorityPosition = std::max(0, m_filterValues[0]->currentIndex());
    f.statusAllow = m_filterChecks[1]->isChecked();
    f.status = m_filterValues[1]->currentData().toInt();
    f.typeAllow = m_filterChecks[2]->isChecked();
    f.type = m_filterValues[2]->currentData().toInt();
    if (!m_request) {
        f.osAllow = m_filterChecks[3]->isChecked();
        f.os = m_filterValues[3]->currentData().toInt();
    }
    return f;
}

void TBugPage::FilterExecute()
{
    // The same action opens and closes the panel. The first call only shows it; the second hides
    // it and applies what was chosen meanwhile.
    if (m_filterPanel->isHidden()) {
        m_filterPanel->show();
        return;
    }
    m_filterPanel->hide();
    applyFilter();
}

void TBugPage::applyFilter()
{
    if (!m_table.active() || m_table.isEditing())
        return;
    // Taken before the filter changes: afterwards the same row numbers stand for other records.
    const QList<qint64> selected = selectedIds();
    const QString text = filterValues().text();
    m_table.setFilter(text);
    // With an empty expression filtering is switched off as well, which also removes "(Filtered)"
    // from the window's title.
    m_table.setFiltered(!text.isEmpty());
    if (gridModel())
        gridModel()->sync();
    // Rows the filter hides leave the selection; the rest stay selected.
    selectIds(selected);
    loadPanes();
    m_form.refreshTitle();
}

// Gives the data module's table back without filter and range. The form calls it when closing, and
// the controls keep their choices.
void TBugPage::removeFilter()
{
    if (!m_table.active())
        return;
    m_table.setFiltered(false);
    m_table.setFilter(QString());
    m_table.cancelRange();
}

QList<qint64> TBugPage::selectedIds() const
{
    QList<qint64> ids;
    if (!m_table.active())
        return ids;
    const QModelIndexList rows = grid()->selectionModel()->selectedRows();
    for (const QModelIndex& index : rows)
        ids << m_table.recordIdAt(index.row());
    return ids;
}

// Selects the rows of those records that are still in the table and lets the others go. The rows
// are gathered first and selected in one step. Each range spans all columns, because
// selectedRows(), which selectedIds() reads, counts only rows selected in full.
void TBugPage::selectIds(const QList<qint64>& ids)
{
    QItemSelectionModel* selection = grid()->selectionModel();
    selection->clearSelection();
    if (ids.isEmpty())
        return;
    QItemSelection kept;
    for (int row = 0; row < m_table.recordCount(); ++row)
        if (ids.contains(m_table.recordIdAt(row)))
            kept.select(gridModel()->index(row, 0), gridModel()->index(row, gridModel()->columnCount() - 1));
    selection->select(kept, QItemSelectionModel::Select);
}

// ---- Shortcuts ----

void TBugPage::setShownPage(bool shown)
{
    // Both pages carry the same shortcuts in one window, and Qt triggers neither action when a key
    // is ambiguous. So the hidden page gives its own up until it is shown again.
    for (auto it = m_pageShortcuts.constBegin(); it != m_pageShortcuts.constEnd(); ++it)
        it.key()->setShortcuts(shown ? it.value() : QList<QKeySequence>());
}

// ---- Settings ----

void TBugPage::restoreFilterSettings(const IniFile& ini)
{
    // Sets the controls only; the caller applies the filter afterwards.
    const QString section = u"TBugForm"_s;
    const QString p = keyPrefix();
    const Settings& s = m_dm.settings();
    m_doNotShow->setChecked(ini.readBool(section, m_request ? u"NoShowImplemented"_s : u"NoShowFixed"_s, false));
    const QStringList kinds = m_request ? QStringList{u"Priority"_s, u"Status"_s, u"Type"_s}
                                        : QStringList{u"Priority"_s, u"Status"_s, u"Type"_s, u"OS"_s};
    // In the order of kinds, one default for each. The 2 is a list position, "High"; the others
    // are category numbers from the program's settings.
    const QList<int> defaults =
        m_request ? QList<int>{2, s.requestStatus, s.requestType} : QList<int>{2, s.bugStatus, s.bugType, s.bugOS};
    for (int i = 0; i < kinds.size(); ++i) {
        m_filterChecks[i]->setChecked(ini.readBool(section, p + kinds[i] + u"FilterAllow"_s, false));
        const int value = int(ini.readInteger(section, p + kinds[i] + u"Filter"_s, defaults[i]));
        // The priority is stored as a list position, and one outside 0..2 falls back to 2. The
        // other values are category numbers, and a number that is no longer in its list leaves the
        // box without an entry.
        if (i == 0)
            m_filterValues[0]->setCurrentIndex(value >= 0 && value < 3 ? value : 2);
        else
            m_filterValues[i]->setCurrentIndex(m_filterValues[i]->findData(value));
    }
}

void TBugPage::saveFilterSettings(IniFile& ini) const
{
    const QString section = u"TBugForm"_s;
    const QString p = keyPrefix();
    ini.writeBool(section, m_request ? u"NoShowImplemented"_s : u"NoShowFixed"_s, m_doNotShow->isChecked());
    const QStringList kinds = m_request ? QStringList{u"Priority"_s, u"Status"_s, u"Type"_s}
                                        : QStringList{u"Priority"_s, u"Status"_s, u"Type"_s, u"OS"_s};
    for (int i = 0; i < kinds.size(); ++i) {
        ini.writeBool(section, p + kinds[i] + u"FilterAllow"_s, m_filterChecks[i]->isChecked());
        // A status, type or system box without an entry writes nothing, so the number stored
        // earlier stays in the file.
        if (i == 0)
            ini.writeInteger(section, p + u"PriorityFilter"_s, std::max(0, m_filterValues[0]->currentIndex()));
        else if (m_filterValues[i]->currentIndex() >= 0)
            ini.writeInteger(section, p + kinds[i] + u"Filter"_s, m_filterValues[i]->currentData().toInt());
    }
}

void TBugPage::restoreLayout(const IniFile& ini, const QString& section)
{
    const QString p = keyPrefix();
    chooseSort(int(ini.readInteger(section, p + u"Sort"_s, 1)));
    for (const auto& [splitter, key] :
         {std::pair{gridSplitter(), p + u"Splitter"_s}, std::pair{m_leftSplitter, p + u"SplitterLeft"_s}}) {
        QList<int> sizes = splitter->sizes();
        const int pos = int(ini.readInteger(section, key + u"Pos"_s, 0));
        const bool snapped = ini.readBool(section, key + u"Snapped"_s, false);
        // Without a usable saved position the splitter keeps the sizes it was built with. A
        // snapped one goes on, since its first part is meant to have size 0.
        if (sizes.size() < 2 || (pos <= 0 && !snapped))
            continue;
        // The saved position is kept within the two parts' joint room, which grows if it is too
        // small. With 300 and 200 a position of 350 gives 350 and 150, while 600 gives 600 and 1,
        // so the second part never gets 0 or less.
        const int space = std::max(sizes[0] + sizes[1], pos + 1);
        sizes[0] = snapped ? 0 : pos;
        sizes[1] = space - sizes[0];
        splitter->setSizes(sizes);
    }
}

void TBugPage::saveLayout(IniFile& ini, const QString& section) const
{
    const QString p = keyPrefix();
    ini.writeInteger(section, p + u"Sort"_s, m_sortList->currentIndex());
    for (const auto& [splitter, key] :
         {std::pair{gridSplitter(), p + u"Splitter"_s}, std::pair{m_leftSplitter, p + u"SplitterLeft"_s}}) {
        const QList<int> sizes = splitter->sizes();
        // Snapped means that the first part is closed while the second has room. Two zeros, as
        // before the first layout, do not count. When snapped the position is not written, so the
        // last open one stays in the file.
        const bool snapped = sizes.size() >= 2 && sizes[0] == 0 && sizes[1] > 0;
        ini.writeBool(section, key + u"Snapped"_s, snapped);
        if (!snapped && !sizes.isEmpty())
            ini.writeInteger(section, key + u"Pos"_s, sizes[0]);
    }
}

// ---- Printing ----

QList<qint64> TBugPage::printTargets()
{
    QList<qint64> ids = selectedIds();
    // With nothing selected the current record is printed, and its row is selected too, so the
    // grid shows what goes out. An empty table gives an empty list.
    if (ids.isEmpty() && m_table.active() && m_table.recordCount() > 0) {
        ids << m_table.currentRecordId();
        const int row = gridModel()->currentRow();
        if (row >= 0)
            grid()->selectionModel()->select(gridModel()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return ids;
}

void TBugPage::PrintExecute()
{
    if (!canEdit())
        return;
    const QList<qint64> ids = printTargets();
    if (ids.isEmpty())
        return;
    if (ids.size() > 1 && MessageBox::question(this, u"Print Selected Records?"_s) != QMessageBox::Yes)
        return;
    QString folder = printFolder();
    // The printer is only looked for when no folder is set. A folder, set or chosen, sends the
    // records to PDF files; if it stays empty, printTo() prints on the default printer.
    if (folder.isEmpty() && QPrinterInfo::defaultPrinter().isNull()) {
        // Without a printer each record can still go to a PDF file of its own.
        if (MessageBox::question(this, u"No printer is installed. Save each record as a PDF file in a folder "
                                       u"instead?"_s) != QMessageBox::Yes)
            return;
        folder = QFileDialog::getExistingDirectory(this, u"Save the Printouts In"_s, QDir::homePath());
        if (folder.isEmpty())
            return;
    }
    printTo(folder, ids);
}

void TBugPage::printTo(const QString& folder, const QList<qint64>& ids)
{
    const TmeDBISAMTable::Bookmark current = m_table.getBookmark();
    const QString product = m_form.productText();
    const QString kind = m_request ? u"Request"_s : u"Bug"_s;
    // The grid stays still while each record is made current in turn; the current record comes back after.
    m_table.disableControls();
    // The destructor puts things back however the loop ends, even by an exception. The old record
    // is restored before the controls come alive, so they do not show the last one printed.
    struct Thaw
    {
        TmeDBISAMTable& table;
        TmeDBISAMTable::Bookmark current;
        ~Thaw()
        {
            table.gotoBookmark(current);
            table.enableControls();
        }
    } thaw{m_table, current};
    for (qint64 id : ids) {
        // A record that can't be reached any more is left out, and the rest are still printed.
        if (!m_table.gotoBookmark(id))
            continue;
        const BugPrintRecord record = BugPrintout::fromCurrent(m_dm, m_table, m_request, product);
        const QString title = u"%1 %2"_s.arg(kind).arg(record.issueNum);
        if (!folder.isEmpty()) {
            // The file is named by kind and issue number, such as "Bug 12.pdf"; printing the same
            // record again into the folder replaces it.
            const QString path = QDir(folder).filePath(title + u".pdf"_s);
            QPdfWriter writer(path);
            writer.setTitle(title);
            writer.setCreator(u"Quorvane"_s);
            BugPrintout::paint(writer, record);
        } else {
            // One print job per record.
            QPrinter printer(QPrinterInfo::defaultPrinter());
            printer.setDocName(title);
            BugPrintout::paint(printer, record);
        }
    }
}

void TBugPage::setPrintFolderForTests(const QString& folder)
{
    printFolder() = folder;
}

// ---- Attachments ----

void TBugPage::openAttachment(const QString& line)
{
    // The text comes from the record, so it is opened only once resolve() has turned it into the
    // path of an existing file directly in the Attachments folder. Anything else gives an empty
    // path and ends in the warning.
    const QString path = AttachmentLine::resolve(ProgramFolder::attachmentsFolder(), line);
    if (path.isEmpty()) {
        MessageBox::warning(this, u"\"%1\" is not a file in the Attachments folder."_s.arg(line));
        return;
    }
    opener()(QUrl::fromLocalFile(path));
}

void TBugPage::setAttachmentOpener(Opener open)
{
    // An empty function brings the desktop's way of opening back, so that a test can undo its
    // replacement.
    opener() = open ? std::move(open) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}
