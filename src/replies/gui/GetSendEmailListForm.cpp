/*
 * Builds a list of e-mail recipients from users picked by hand, all users, or users matched by
 * product and version. Clicks in the grids, boxes and version list update the picks and cursors
 * and then ask for a computation, which is queued so that several signals from one click lead to
 * one run. CalcExecute turns the current choices into a MailingList request, and showList keeps
 * the resulting lines for the caller. While m_updating is set, the handlers treat selection
 * changes as the window's own work and start no computation. Rows count from 0 and record numbers
 * from 1, so each move of a cursor from a grid adds one.
 */
#include "replies/gui/GetSendEmailListForm.h"

#include "datamodule/DataMod.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "shell/TableFormColours.h"
#include "shell/TableGridModel.h"
#include "shell/WaitCursor.h"
#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// The position in this array is the mode number: it is also the index into m_modes and the id of
// the button in its group. Keep the order in step with the MailingList mode constants.
const QString ModeCaptions[5] = {u"P&ick Users"_s, u"&All Users"_s, u"Users based on &Product"_s,
                                 u"Users based on Product and &Curr Version"_s,
                                 u"Users based on Product and Version &Bought"_s};

const QString NeedSelection = u"You need to select a Record"_s;
const QString NothingMatches = u"No Records Match Criteria"_s;

// These two modes work on one product, the one under the products cursor, and need at least one
// version selected in the list below the grid.
bool versionsMode(int mode)
{
    return mode == MailingList::ByCurrVersion || mode == MailingList::ByVersionBought;
}

// The grid is created without a parent; the constructor's layouts adopt it later. Editing is off
// and whole rows are selected, which lets the handlers treat a row as one record.
QTableView* makeGrid(const QString& name)
{
    auto* grid = new QTableView;
    grid->setObjectName(name);
    grid->setAccessibleName(name);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    grid->verticalHeader()->setFixedWidth(16);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// Store errors are shown here; none may cross the signal that started the work.
template <typename F> void guarded(QWidget* parent, F&& work)
{
    try {
        // Declared inside the try block, so it is destroyed before the handler runs and the
        // warning is not shown under it.
        WaitCursor wait;
        work();
    } catch (const StoreError& error) {
        MessageBox::warning(parent, error.message());
    }
}

} // namespace

// The order matters here: cursors first, then the models that read them, then the signal
// connections, and last the starting rows. Nothing is computed yet; showEvent does that once the
// window is visible.
TGetSendEmailListForm::TGetSendEmailListForm(TDataModule1& dm, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_list(dm.database())
{
    setObjectName(u"TGetSendEmailListForm"_s);
    setWindowTitle(u"Send To"_s);
    setModal(true);

    // The users list in the users window's order, filtered while this window is open; both lists start on the
    // records the program's own cursors stand on.
    m_users = TmeDBISAMTable::openCursor(dm.database(), dm.UserTable->tableName(), dm.UserTable->indexName());
    m_products = TmeDBISAMTable::openCursor(dm.database(), dm.ProductTable->tableName(), dm.ProductTable->indexName());
    // Two false flags match the two boxes, which start unchecked. FilterChange sets the filter
    // again from the boxes.
    m_users->setFilter(MailingList::userFilter(false, false));
    m_users->setFiltered(true);
    // A negative bookmark means there is no record to copy; the new cursor then stays where it
    // opened.
    if (dm.UserTable->active() && dm.UserTable->getBookmark() >= 0)
        m_users->gotoBookmark(dm.UserTable->getBookmark());
    if (dm.ProductTable->active() && dm.ProductTable->getBookmark() >= 0)
        m_products->gotoBookmark(dm.ProductTable->getBookmark());
    // The field positions are looked up once, since redAt reads two of them for each row it is
    // asked about while the grid paints.
    m_fraudField = m_users->fieldIndex(u"Fraud"_s);
    m_validEmailField = m_users->fieldIndex(u"ValidEmail"_s);
    m_productNumField = m_products->fieldIndex(u"ProductNum"_s);

    const TableFormColours colours = TableFormColours::fromSettings(dm.settings());

    auto* pick = new QGroupBox(u"Pick"_s);
    auto* pickLayout = new QVBoxLayout(pick);
    auto* modes = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        m_modes[i] = new QRadioButton(ModeCaptions[i]);
        m_modes[i]->setAccessibleName(ModeCaptions[i]);
        // The button's id is its mode number, so idClicked can hand it straight to ModeChange.
        modes->addButton(m_modes[i], i);
        pickLayout->addWidget(m_modes[i]);
    }
    m_modes[m_mode]->setChecked(true);
    m_frauds = new QCheckBox(u"Send to Frauds"_s);
    m_noSolicits = new QCheckBox(u"Send to No Solicits"_s);
    pickLayout->addWidget(m_frauds);
    pickLayout->addWidget(m_noSolicits);
    pickLayout->addStretch();

    m_usersGrid = makeGrid(u"Users"_s);
    m_usersGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_usersModel = new TableGridModel(
        *m_users, {{u"LastName"_s, u"Last Name"_s, 20}, {u"FirstName"_s, u"First Name"_s, 20}}, this);
    m_usersModel->setColours(colours);
    m_usersGrid->setModel(m_usersModel);
    // This has to follow setModel, which gives the view a new selection model; one fetched earlier
    // would no longer be the view's own.
    m_usersModel->setMultiSelection(m_usersGrid->selectionModel());
    // Frauds and users whose address is not valid are red: a red row, or red text on a marked row.
    m_usersModel->setRowStyleHook([this](int row, bool) -> std::optional<TableGridModel::RowStyle> {
        if (!redAt(row))
            return std::nullopt;
        return TableGridModel::RowStyle{QColor(Qt::red), QColor(Qt::black), QColor(), QColor(Qt::red)};
    });

    m_productsGrid = makeGrid(u"Products"_s);
    m_productsModel = new TableGridModel(*m_products, {{u"ProductName"_s, u"Product Name"_s, 30}}, this);
    m_productsModel->setColours(colours);
    m_productsGrid->setModel(m_productsModel);

    m_versionsLabel = new QLabel;
    m_versions = new QListWidget;
    m_versions->setObjectName(u"Versions"_s);
    m_versions->setSelectionMode(QAbstractItemView::MultiSelection);
    m_versionsLabel->setBuddy(m_versions);

    m_result = new QPlainTextEdit;
    m_result->setObjectName(u"List"_s);
    m_result->setReadOnly(true);
    m_result->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_count = new QLabel;

    m_ok = new QPushButton(u"&Ok"_s);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(u"&Cancel"_s);
    m_help = new QPushButton(u"&Help"_s);

    auto* grids = new QVBoxLayout;
    grids->addWidget(m_usersGrid);
    grids->addWidget(m_productsGrid);
    grids->addWidget(m_versionsLabel);
    grids->addWidget(m_versions);
    auto* result = new QVBoxLayout;
    result->addWidget(m_result);
    result->addWidget(m_count);
    auto* top = new QHBoxLayout;
    top->addWidget(pick);
    top->addLayout(grids, 1);
    top->addLayout(result, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // Wide enough for the users grid's names beside the modes and the list.
    resize(940, 460);

    // The actions appear in no menu; adding them to the window is what makes their keys work. The
    // handler pointer is copied into the lambda because it outlives this call.
    const auto addShortcut = [this](const QString& caption, const QKeySequence& key,
                                    void (TGetSendEmailListForm::*handler)()) {
        auto* action = new QAction(caption, this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, handler] { guarded(this, [&] { (this->*handler)(); }); });
        addAction(action);
    };
    addShortcut(u"Select &All"_s, QKeySequence(Qt::CTRL | Qt::Key_A), &TGetSendEmailListForm::SelectAllExecute);
    addShortcut(u"&UnSelect All"_s, QKeySequence(Qt::CTRL | Qt::Key_U), &TGetSendEmailListForm::UnSelectAllExecute);
    addShortcut(u"Select Current Only"_s, QKeySequence(Qt::SHIFT | Qt::Key_Space),
                &TGetSendEmailListForm::SelectNewUnSelectOldExecute);

    // A click on the mode already chosen is ignored, as ModeChange would throw away the user's
    // selections. The signal comes from clicks and not from setChecked, so ModeChange can check a
    // button without calling itself.
    connect(modes, &QButtonGroup::idClicked, this, [this](int id) {
        if (id != m_mode)
            guarded(this, [&] { ModeChange(id); });
    });
    connect(m_frauds, &QCheckBox::toggled, this, [this] { guarded(this, [this] { FilterChange(); }); });
    connect(m_noSolicits, &QCheckBox::toggled, this, [this] { guarded(this, [this] { FilterChange(); }); });
    connect(m_usersGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                selectionChanged(m_usersGrid, m_pickedUsers, selected, deselected);
            });
    // The cursor follows the grid's current row: row 0 is record 1. Moves made by the window
    // itself are skipped through m_updating.
    connect(m_usersGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_updating && current.isValid())
                    guarded(this, [&] { m_users->setRecNo(current.row() + 1); });
            });
    connect(m_productsGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                selectionChanged(m_productsGrid, m_pickedProducts, selected, deselected);
            });
    connect(m_productsGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_updating && current.isValid())
                    guarded(this, [&] { productRowChanged(current.row()); });
            });
    // A model reset empties the view's selection without a selectionChanged signal, so
    // m_pickedUsers still holds the ids needed to restore it.
    connect(m_usersModel, &QAbstractItemModel::modelReset, this, [this] { reselectUsers(); });
    // One click in the version list can raise both of these signals; versionsClicked compares with
    // the last known state to drop one that changed nothing.
    connect(m_versions, &QListWidget::itemSelectionChanged, this, [this] { versionsClicked(); });
    connect(m_versions, &QListWidget::currentRowChanged, this, [this] { versionsClicked(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { guarded(this, [this] { OkExecute(); }); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_help, &QPushButton::clicked, this, [this] { HelpWindow::showTopic(this, u"TGetSendEmailListForm"_s); });

    // The grids start on their cursors' records.
    m_updating = true;
    for (auto [grid, model] : {std::pair{m_usersGrid, m_usersModel}, std::pair{m_productsGrid, m_productsModel}}) {
        const int row = model->currentRow();
        // NoUpdate makes the row current without selecting it, so the pick lists stay empty until
        // ModeChange and CalcExecute run.
        if (row >= 0)
            grid->selectionModel()->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
    }
    m_updating = false;
    showList({});
}

TGetSendEmailListForm::~TGetSendEmailListForm()
{
    // The models read the cursors while the views go: take the views down first.
    delete m_usersGrid;
    delete m_productsGrid;
    // The models are deleted here and not left to the dialog: the cursors are members and are
    // destroyed before the QDialog base deletes its children, so a surviving model would refer to
    // a cursor that is gone.
    delete m_usersModel;
    delete m_productsModel;
}

// Returns null for a number outside 0 to 4.
QAbstractButton* TGetSendEmailListForm::modeButton(int mode) const
{
    return mode >= 0 && mode < 5 ? m_modes[mode] : nullptr;
}

// The caption loses its mnemonic mark and gains the number of lines: mode 0 with three recipients
// gives "Pick Users (3 Records)".
QString TGetSendEmailListForm::summary() const
{
    QString caption = ModeCaptions[m_mode];
    caption.remove(u'&');
    return u"%1 (%2 Records)"_s.arg(caption).arg(m_lines.size());
}

// Show events can come more than once for a window. The first one starts the initial mode;
// repeating that later would clear the user's selections. Waiting for it also means that a
// refusal's message appears over a visible window.
void TGetSendEmailListForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    guarded(this, [this] { ModeChange(m_mode); });
}

// Switches the window to a mode and computes its list at once. The old list and picks go first, so
// nothing chosen in one mode is carried into the next.
void TGetSendEmailListForm::ModeChange(int mode)
{
    m_mode = mode;
    m_modes[mode]->setChecked(true);
    showList({});
    // Clearing the selections below raises selectionChanged; with the flag set it still updates
    // the picks but schedules no computation for the half-switched window.
    m_updating = true;
    m_usersGrid->clearSelection();
    m_productsGrid->clearSelection();
    m_pickedUsers.clear();
    m_pickedProducts.clear();
    m_usersGrid->setVisible(mode == MailingList::PickUsers);
    m_productsGrid->setVisible(mode != MailingList::PickUsers);
    // In the all-users mode the products grid stays visible but disabled, since no product takes
    // part in the request's picks.
    m_productsGrid->setEnabled(mode != MailingList::AllUsers);
    const bool severalProducts = mode == MailingList::ByProduct;
    // Several products may be picked in the by-product mode alone. The version modes take their
    // one product from the cursor, so the model gets no multiple selection to paint there.
    m_productsGrid->setSelectionMode(severalProducts ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
    m_productsModel->setMultiSelection(severalProducts ? m_productsGrid->selectionModel() : nullptr);
    m_versions->setVisible(versionsMode(mode));
    m_versionsLabel->setVisible(versionsMode(mode));
    m_versionsLabel->setText(mode == MailingList::ByVersionBought ? u"Version Bought"_s : u"Current Version"_s);
    m_updating = false;
    fillVersions();
    if (mode == MailingList::PickUsers)
        m_usersGrid->setFocus();
    else if (mode != MailingList::AllUsers)
        m_productsGrid->setFocus();
    // Called directly and not scheduled. It also clears m_calcPending, so a computation still
    // queued from the previous mode does nothing when its turn comes.
    CalcExecute();
}

void TGetSendEmailListForm::FilterChange()
{
    // The model is read again; users the filter now hides leave the selection (reselectUsers).
    m_users->setFilter(MailingList::userFilter(m_frauds->isChecked(), m_noSolicits->isChecked()));
    // Needed in every mode, not just for the users grid: the request carries both boxes as well.
    scheduleCalc();
}

// Restores the selection by record id after the model was read again, because row numbers may have
// shifted. One pass builds a map from id to row, then the picks are looked up in it. Picks without
// a row are dropped and the others keep their order: with 7, 3, 9 picked and 3 now hidden, 7 and 9
// remain.
void TGetSendEmailListForm::reselectUsers()
{
    QHash<qint64, int> rows;
    const int count = m_usersModel->rowCount();
    for (int row = 0; row < count; ++row)
        rows.insert(m_users->recordIdAt(row), row);
    // The old value is put back at the end, since a reset can arrive while another method has the
    // flag set.
    const bool wasUpdating = m_updating;
    m_updating = true;
    QItemSelection selection;
    QList<Picked> kept;
    for (const Picked& user : std::as_const(m_pickedUsers)) {
        const auto it = rows.constFind(user.id);
        if (it == rows.constEnd())
            continue;
        kept << user;
        const QModelIndex index = m_usersModel->index(*it, 0);
        selection.select(index, index);
    }
    // The picks are replaced before the view is selected: that select runs selectionChanged, which
    // then finds each id already listed and adds nothing.
    m_pickedUsers = kept;
    m_usersGrid->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const int current = m_usersModel->currentRow();
    if (current >= 0)
        m_usersGrid->selectionModel()->setCurrentIndex(m_usersModel->index(current, 0), QItemSelectionModel::NoUpdate);
    m_updating = wasUpdating;
}

// Keeps a pick list in step with a grid's selection. Deselected records leave it, new ones join at
// the end, those of one signal in row order: picking row 5 and then adding rows 3 and 2 gives 5,
// 2, 3. The picks are updated even while m_updating is set; only the computation is held back.
void TGetSendEmailListForm::selectionChanged(QTableView* grid, QList<Picked>& picked, const QItemSelection& selected,
                                             const QItemSelection& deselected)
{
    TmeDBISAMTable& table = grid == m_usersGrid ? *m_users : *m_products;
    for (const QModelIndex& index : deselected.indexes()) {
        // A selected row reports one index per column, so looking at column 0 alone counts each
        // row once.
        if (index.column() != 0)
            continue;
        const qint64 id = table.recordIdAt(index.row());
        picked.removeIf([id](const Picked& p) { return p.id == id; });
    }
    QList<int> rows;
    for (const QModelIndex& index : selected.indexes())
        if (index.column() == 0)
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    for (const int row : std::as_const(rows)) {
        const qint64 id = table.recordIdAt(row);
        if (std::any_of(picked.cbegin(), picked.cend(), [id](const Picked& p) { return p.id == id; }))
            continue;
        // The product number is read now because the request names products by it. Users are named
        // by their record id and need no key.
        const QString key = grid == m_productsGrid ? table.valueAt(row, m_productNumField).toString() : QString();
        picked << Picked{id, key};
    }
    if (!m_updating)
        scheduleCalc();
}

void TGetSendEmailListForm::productRowChanged(int row)
{
    // The cursor has to move first, since fillVersions and CalcExecute read the product from it.
    m_products->setRecNo(row + 1);
    if (versionsMode(m_mode))
        fillVersions();
    scheduleCalc();
}

// Lists the versions of the product under the cursor, or nothing in the other modes or without a
// record. It leaves m_updating false whatever it was before, so a caller that needs the flag must
// set it again.
void TGetSendEmailListForm::fillVersions()
{
    m_updating = true;
    m_versions->clear();
    if (versionsMode(m_mode) && m_products->recordCount() > 0 && m_products->recNo() > 0) {
        const qint64 product = m_products->value(u"ProductIndex"_s).toLongLong();
        m_versions->addItems(m_list.versionLabels(product));
        if (m_versions->count() > 0) {
            // The first version is selected so that a computation right after the fill has one to
            // work with.
            m_versions->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        }
    }
    // These values are the starting point for versionsClicked. An empty list gives row -1 and
    // count 0.
    m_versionFocus = m_versions->currentRow();
    m_versionCount = int(m_versions->selectedItems().size());
    m_updating = false;
}

void TGetSendEmailListForm::versionsClicked()
{
    if (m_updating)
        return;
    const int focus = m_versions->currentRow();
    const int count = int(m_versions->selectedItems().size());
    // With neither the current row nor the number of selected versions changed, the list would
    // come out the same.
    if (focus == m_versionFocus && count == m_versionCount)
        return;
    m_versionFocus = focus;
    m_versionCount = count;
    scheduleCalc();
}

// Queues one computation behind the events now being handled. Further calls before it runs are
// absorbed by m_calcPending. If OkExecute or ModeChange computes first, the flag is down by then
// and the queued call does nothing.
void TGetSendEmailListForm::scheduleCalc()
{
    if (m_calcPending)
        return;
    m_calcPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_calcPending)
                guarded(this, [this] { CalcExecute(); });
        },
        Qt::QueuedConnection);
}

void TGetSendEmailListForm::selectRowOnly(QTableView* grid, int row)
{
    auto* model = grid->model();
    // Callers may pass the row of an invalid index, which is -1 when the grid has no current row.
    if (row < 0 || row >= model->rowCount())
        return;
    grid->selectionModel()->select(model->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TGetSendEmailListForm::refuse(QWidget* focus)
{
    // A refused computation leaves no list behind: "&Ok" must not take one made for other choices.
    m_lastRefused = true;
    showList({});
    MessageBox::information(this, NeedSelection);
    focus->setFocus();
}

// Computes the list for the present choices. The checks run in order: fill in a missing pick,
// refuse what is still incomplete, then build the request. Picking by hand with an empty users
// grid is not refused; the request simply names no users.
void TGetSendEmailListForm::CalcExecute()
{
    m_calcPending = false;
    m_updating = true;
    // With nothing picked, the current row is taken, or row 0 when there is none, as max(0, -1) is
    // 0. The select reaches m_pickedUsers through selectionChanged before this call returns.
    if (m_mode == MailingList::PickUsers && m_pickedUsers.isEmpty() && m_usersModel->rowCount() > 0)
        selectRowOnly(m_usersGrid, std::max(0, m_usersModel->currentRow()));
    if (m_mode == MailingList::ByProduct && m_pickedProducts.isEmpty() && m_productsModel->rowCount() > 0)
        selectRowOnly(m_productsGrid, std::max(0, m_productsModel->currentRow()));
    m_updating = false;

    if (m_mode == MailingList::ByProduct && m_pickedProducts.isEmpty())
        return refuse(m_productsGrid);
    // The version modes look at the rows and not at m_pickedProducts, because their product comes
    // from the cursor.
    if (versionsMode(m_mode) && m_productsModel->rowCount() == 0)
        return refuse(m_productsGrid);
    if (versionsMode(m_mode) && m_versions->selectedItems().isEmpty())
        return refuse(m_versions);

    MailingList::Request request;
    request.mode = m_mode;
    request.sendToFrauds = m_frauds->isChecked();
    request.sendToNoSolicits = m_noSolicits->isChecked();
    request.userOrder = m_users->indexName();
    for (const Picked& user : std::as_const(m_pickedUsers))
        request.users << user.id;
    for (const Picked& product : std::as_const(m_pickedProducts))
        request.products << product.key;
    if (versionsMode(m_mode)) {
        request.product = m_products->value(u"ProductNum"_s).toString();
        // Going through the items by position puts the versions into the request in list order,
        // whatever order they were clicked in.
        for (int i = 0; i < m_versions->count(); ++i)
            if (m_versions->item(i)->isSelected())
                request.versions << m_versions->item(i)->text();
    }
    m_lastRefused = false;
    showList(m_list.build(request));
}

// The one place that sets m_lines, so the text, the count and what recipientLines returns always
// agree.
void TGetSendEmailListForm::showList(const QStringList& lines)
{
    m_lines = lines;
    m_result->setPlainText(lines.join(u'\n'));
    m_count->setText(u"%1 Selected"_s.arg(lines.size()));
}

// A change whose computation is still queued is computed first, so the window closes with the list
// for what is on screen. An empty list keeps the window open, and a refusal has already shown its
// own message.
void TGetSendEmailListForm::OkExecute()
{
    if (m_calcPending)
        CalcExecute();
    if (!m_lines.isEmpty()) {
        accept();
        return;
    }
    if (!m_lastRefused)
        MessageBox::information(this, NothingMatches);
}

// Null in the all-users mode, where the three selection shortcuts therefore do nothing.
QTableView* TGetSendEmailListForm::visibleGrid() const
{
    if (m_mode == MailingList::PickUsers)
        return m_usersGrid;
    return m_mode == MailingList::AllUsers ? nullptr : m_productsGrid;
}

void TGetSendEmailListForm::SelectAllExecute()
{
    if (QTableView* grid = visibleGrid())
        grid->selectAll();
}

// In the pick-users and by-product modes the computation this schedules selects the current row
// again, so a grid with rows does not stay without a selection.
void TGetSendEmailListForm::UnSelectAllExecute()
{
    if (QTableView* grid = visibleGrid())
        grid->clearSelection();
}

void TGetSendEmailListForm::SelectNewUnSelectOldExecute()
{
    if (QTableView* grid = visibleGrid())
        selectRowOnly(grid, grid->currentIndex().row());
}

// True for a fraud or for a user whose ValidEmail is false, so one flag is enough to turn the row
// red.
bool TGetSendEmailListForm::redAt(int row) const
{
    try {
        return m_users->valueAt(row, m_fraudField).toBool() || !m_users->valueAt(row, m_validEmailField).toBool();
    } catch (const StoreError&) {
        return false; // painting must not throw; the next repaint reads it again
    }
}
