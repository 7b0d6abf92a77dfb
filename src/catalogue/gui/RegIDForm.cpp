/*
 * Shows the registration IDs cursor as a list with an inspector, where an ID is added, edited,
 * numbered, given a generated key or deleted. The product's KeyGenerator kind steers the
 * inspector: kind 1 takes its next ID and password from the pool, and other kinds get a key from
 * the key generator. Choosing a product clears the old code, refills it for kind 1 and reloads the
 * rows, because which code row shows depends on the record. The all, free or used filter works on
 * the main cursor itself, and look-ups of the kind go through a separate products cursor.
 */
#include "catalogue/gui/RegIDForm.h"

#include "base/Settings.h"
#include "catalogue/FeeRules.h"
#include "catalogue/IdPool.h"
#include "catalogue/gui/GenMultProdIDForm.h"
#include "datamodule/DataMod.h"
#include "mailout/gui/KeyGenerator.h"
#include "shell/ImageButton.h"
#include "shell/MessageBox.h"
#include "shell/WaitCursor.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QTableView>

using namespace Qt::Literals::StringLiterals;

namespace {
// The same text names the window kind in the registry and the settings section that holds the
// filter, so changing it loses the stored choice.
const QString FormKey = QStringLiteral("TRegIDForm");
const QString Required = QStringLiteral("This field is required");

} // namespace

// The steps build on each other: rows exist before their editors are fetched, and the menu is
// filled before applyFilter ticks it. The private products cursor is opened on the index that
// keyGeneratorOf searches by product number.
TRegIDForm::TRegIDForm(TDataModule1& dm, QWidget* parent)
    : TableForm(FormKey, dm, *dm.ProductIDTable, parent), m_pool(std::make_unique<IdPool>(dm)),
      m_products(TmeDBISAMTable::openCursor(dm.database(), u"Products.DAT"_s, u"ProductTableIndex1"_s))
{
    setActionNames(u"AddProdID"_s, u"EditProdID"_s, u"DeleteProdID"_s);
    setGridColumns({{u"ProductNum"_s, u"Product #"_s, 10},
                    {u"InstallPassword"_s, u"Password"_s, 16},
                    {u"ProductIDNum"_s, u"Reg ID #"_s, 8},
                    {u"RegistrationID"_s, u"Registration ID"_s, 30},
                    {u"UserNum"_s, u"User #"_s, 8}});
    setSortOrders({{u"Reg ID #"_s, u"ProdIDS"_s},
                   {u"Product #"_s, u"ProductIDsTableIndex1"_s},
                   {u"Registration ID"_s, u"RegistrationID"_s},
                   {u"Password"_s, u"InstallPassword"_s}},
                  1);
    setDesignedSize(QSize(600, 520));

    // Two rows edit the same RegistrationID field under opposite conditions, so one of them shows
    // at a time. They differ in caption and in what the ellipsis does: take the next pooled ID, or
    // run the key generator.
    const auto registrationIdShown = [this](TmeDBISAMTable& t) { return showsRegistrationId(t); };
    inspector()->addRows({
        {.caption = u"Product #"_s,
         .field = u"ProductNum"_s,
         .kind = EditorKind::Lookup,
         .required = true,
         .lookupTable = dm.ProductLookupTable,
         .lookupKeyField = u"ProductNum"_s,
         .lookupColumns = {u"ProductName"_s, u"ProductNum"_s}},
        {.caption = u"User #"_s,
         .field = u"UserNum"_s,
         .kind = EditorKind::Lookup,
         .lookupTable = dm.UserLookupTable,
         .lookupKeyField = u"UserNum"_s,
         .lookupColumns = {u"LastName"_s, u"FirstName"_s, u"UserNum"_s}},
        {.caption = u"Registration ID"_s,
         .field = u"RegistrationID"_s,
         .required = true,
         .ellipsis = [this] { guard([this] { GenerateIDExecute(); }); },
         .shownWhen = registrationIdShown},
        {.caption = u"Registration #"_s,
         .field = u"RegistrationID"_s,
         .required = true,
         .ellipsis = [this] { guard([this] { GenerateKeyExecute(); }); },
         .shownWhen = [registrationIdShown](TmeDBISAMTable& t) { return !registrationIdShown(t); }},
        {.caption = u"Password"_s, .field = u"InstallPassword"_s},
    });
    // The editors can be fetched only after addRows has made them. From here on eventFilter
    // recognises them by these pointers.
    m_productList = inspector()->row(u"Product #"_s)->editor();
    m_userList = inspector()->row(u"User #"_s)->editor();
    m_productList->installEventFilter(this);
    m_userList->installEventFilter(this);
    // The field name is compared without regard to case. Only a change of product touches the code
    // and password.
    connect(inspector(), &DetailInspector::fieldEdited, this, [this](const QString& field) {
        if (field.compare(u"ProductNum"_s, Qt::CaseInsensitive) == 0)
            guard([this] { productChosen(); });
    });

    // Fraud rows: red with black text; the current one keeps the active-row colour with red text.
    gridModel()->setRowStyleHook([this](int row, bool) -> std::optional<TableGridModel::RowStyle> {
        if (!fraudRow(row))
            return std::nullopt;
        return TableGridModel::RowStyle{QColor(Qt::red), QColor(Qt::black), QColor(), QColor(Qt::red)};
    });

    m_filterMenu = new QMenu(this);
    auto* choices = new QActionGroup(m_filterMenu);
    const QPair<QString, Filter> items[] = {{u"&All"_s, AllIds}, {u"&Free"_s, FreeIds}, {u"&Used"_s, UsedIds}};
    for (const auto& [caption, filter] : items) {
        QAction* choice = m_filterMenu->addAction(caption);
        choice->setCheckable(true);
        // applyFilter reads this number back to decide which entry is ticked.
        choice->setData(int(filter));
        choices->addAction(choice);
        connect(choice, &QAction::triggered, this,
                [this, filter] { guard([this, filter] { setFilterChoice(filter); }); });
    }

    // Enabled under the same condition that setFilterChoice checks, since a filter change in
    // mid-edit could move the cursor off the record.
    m_filterTable = addWindowAction(
        u"FilterTable"_s, u"&Filter"_s, QIcon(), [this] { FilterTableExecute(); }, [this] { return browsing(); });
    // A code already present disables the action, so the button does not replace an existing ID;
    // the row's ellipsis has no such condition.
    m_generateId = addWindowAction(
        u"GenerateID"_s, u"&Gen ID"_s, QIcon(), [this] { GenerateIDExecute(); },
        [this] { return editing() && !m_table.value(u"ProductNum"_s).toString().isEmpty() && codeEmpty(); });
    m_generateMulti = addWindowAction(
        u"GenerateMulti"_s, u"&Mult"_s, QIcon(), [this] { GenerateMultiExecute(); },
        [this] {
            return browsing() && m_dm.ProductLookupTable->active() && m_dm.ProductLookupTable->recordCount() > 0;
        });

    // A stored number outside 0 to 2 falls back to all IDs. A 7 in the file, for example, becomes
    // AllIds, which keeps the index into the three title endings in applyFilter within bounds.
    const qint64 stored = m_dm.settings().ini().readInteger(FormKey, u"Filter"_s, AllIds);
    m_filter = stored >= AllIds && stored <= UsedIds ? Filter(stored) : AllIds;
    applyFilter();
    finishSetup();
}

// Defined here because the header only forward-declares IdPool, and unique_ptr needs the complete
// type to delete it.
TRegIDForm::~TRegIDForm() = default;

// The factory keeps a reference to the data module, which therefore has to outlive every later
// opening of the window.
void TRegIDForm::registerWindowKind(TDataModule1& dm)
{
    ChildWindows::registerWindowKind(FormKey, [&dm] { return new TRegIDForm(dm); });
}

// Does nothing while a record is being edited. Otherwise the filter is applied first and then
// written and saved at once, so the next window opens with it.
void TRegIDForm::setFilterChoice(Filter filter)
{
    if (!browsing())
        return;
    m_filter = filter;
    applyFilter();
    Settings& settings = m_dm.settings();
    settings.ini().writeInteger(FormKey, u"Filter"_s, int(filter));
    settings.save();
}

// Brings cursor, menu ticks, title and inspector in line with m_filter. It serves both the
// constructor, with the stored choice, and setFilterChoice.
void TRegIDForm::applyFilter()
{
    const Filter filter = m_filter;
    if (filter == AllIds) {
        m_table.setFiltered(false);
    } else {
        // An ID is free when it has no user, so the test is on UserNum alone. The filter text is
        // set before filtering is switched on.
        m_table.setFilter(filter == FreeIds ? u"UserNum = NULL"_s : u"UserNum <> NULL"_s);
        m_table.setFiltered(true);
    }
    for (QAction* choice : m_filterMenu->actions())
        choice->setChecked(choice->data().toInt() == int(filter));
    // Indexed by the Filter value, so the order must match the enum. FreeIds (1), for example,
    // gives "%d Product Registration ID's => Showing Free Only", while AllIds adds nothing, not
    // even the space.
    static const QString endings[] = {QString(), u"=> Showing Free Only"_s, u"=> Showing Used Only"_s};
    const QString ending = endings[filter];
    setTitleFormat(u"%d Product Registration ID's"_s + (ending.isEmpty() ? QString() : u" "_s + ending));
    inspector()->reload();
}

// Falls back to the grid's top left corner when the action has no visible button. The call returns
// while the menu is still open; the choice arrives later through the entries' triggered signals.
void TRegIDForm::FilterTableExecute()
{
    // The menu opens under the action's button.
    QPoint at = grid()->mapToGlobal(QPoint(0, 0));
    for (ImageButton* button : buttons())
        if (button->defaultAction() == m_filterTable && button->isVisible())
            at = button->mapToGlobal(QPoint(0, button->height()));
    m_filterMenu->popup(at);
}

// Moves only the private products cursor, so it can be called while rows are being shown or edited
// without disturbing the product list.
int TRegIDForm::keyGeneratorOf(const QString& productNum)
{
    if (productNum.isEmpty() || !m_products->findKey({productNum}))
        return -1;
    return m_products->fieldByName(u"KeyGenerator"_s).asInteger();
}

// A record that has a code shows "Registration ID" whatever its product's kind. Without a code the
// kind decides: 1 shows "Registration ID", while any other kind, or no product (-1), shows
// "Registration #".
bool TRegIDForm::showsRegistrationId(TmeDBISAMTable& table)
{
    // The code the ID had when its edit began decides, so a key typed by hand keeps its row while typed.
    const QVariant code = table.isEditing() && recordBefore().isValid() ? recordBefore().value(u"RegistrationID"_s)
                                                                        : table.value(u"RegistrationID"_s);
    if (!code.toString().isEmpty())
        return true;
    return keyGeneratorOf(table.value(u"ProductNum"_s).toString()) == 1;
}

bool TRegIDForm::codeEmpty()
{
    return m_table.value(u"RegistrationID"_s).toString().isEmpty();
}

// Runs after the Product # field was edited. The old code and password belong to the previous
// product, so both are cleared before anything new is filled in.
void TRegIDForm::productChosen()
{
    if (!editing())
        return;
    m_table.setValue(u"RegistrationID"_s, QVariant());
    m_table.setValue(u"InstallPassword"_s, QVariant());
    const QString productNum = m_table.value(u"ProductNum"_s).toString();
    // When the pool has no next ID the code stays empty, and checkRecord then refuses the save
    // until one is entered. Other kinds wait for the user to ask for a key.
    if (keyGeneratorOf(productNum) == 1)
        if (const auto next = m_pool->nextIdAndPassword(productNum)) {
            m_table.setValue(u"RegistrationID"_s, next->RegistrationID);
            m_table.setValue(u"InstallPassword"_s, next->InstallPassword);
        }
    // The new product may call for the other code row, so the row conditions have to be evaluated
    // again.
    inspector()->reload();
}

// The ellipsis can call this while the record is only browsed, so it starts the edit itself.
void TRegIDForm::GenerateIDExecute()
{
    const QString productNum = m_table.value(u"ProductNum"_s).toString();
    if (productNum.isEmpty()) {
        MessageBox::warning(this, u"You must select a Product first"_s);
        return;
    }
    if (!editing())
        EditExecute();
    // Starting the edit may not succeed; without this second check the values would be set on a
    // record that is not being edited.
    if (!editing())
        return;
    if (const auto next = m_pool->nextIdAndPassword(productNum)) {
        m_table.setValue(u"RegistrationID"_s, next->RegistrationID);
        m_table.setValue(u"InstallPassword"_s, next->InstallPassword);
    }
    inspector()->reload();
    // Tests the field rather than the pool's answer, so the warning appears only when the record
    // is left without a code.
    if (codeEmpty())
        MessageBox::warning(this, u"You cannot generate an ID until you put a value in this product's Reg ID Field"_s);
}

// Checks product, then user, then that the code is empty, and stops at the first that fails. A
// user number of 0 counts as no user.
void TRegIDForm::GenerateKeyExecute()
{
    const QString productNum = m_table.value(u"ProductNum"_s).toString();
    if (productNum.isEmpty()) {
        MessageBox::warning(this, u"You must select a Product first"_s);
        return;
    }
    const QVariant user = m_table.value(u"UserNum"_s);
    if (user.isNull() || user.toInt() == 0) {
        MessageBox::warning(this, u"You must select a User first"_s);
        return;
    }
    if (!codeEmpty()) {
        MessageBox::warning(this, u"To generate new key, field must be empty"_s);
        return;
    }
    const QString key =
        KeyGenerator::generate(this, m_dm, productNum, KeyGenBuyer{.userNum = user.toInt(), .reviewBox = {}});
    // The key is made before the edit starts, so an empty result leaves a browsed record browsed.
    if (key.isEmpty())
        return;
    if (!editing())
        EditExecute();
    if (!editing())
        return;
    m_table.setValue(u"RegistrationID"_s, key);
    inspector()->reload();
}

void TRegIDForm::GenerateMultiExecute()
{
    {
        // The inner block destroys the dialog before the table is read again. The refresh follows
        // whatever way the dialog was closed.
        TGenMultProdIDForm dialog(m_dm, this);
        dialog.exec();
    }
    m_table.refresh();
    refreshTitle();
}

// Reports the first missing field, product before code. Both code rows share RegistrationID, so
// one check covers them; the password may stay empty.
std::optional<CheckFailure> TRegIDForm::checkRecord()
{
    if (m_table.value(u"ProductNum"_s).toString().isEmpty())
        return CheckFailure{u"ProductNum"_s, Required};
    if (codeEmpty())
        return CheckFailure{u"RegistrationID"_s, Required};
    return std::nullopt;
}

bool TRegIDForm::saveRecord(const RecordValues& before)
{
    if (!TableForm::saveRecord(before))
        return false;
    // Other lists read the IDs through these two look-up cursors, which are refreshed only after
    // the record has really been saved.
    m_dm.ProductIDSLookupTable->refresh();
    m_dm.ProdIDSLookupTable->refresh();
    return true;
}

// Pending sales edits are refused here because deleteRecord later refreshes the sales cursors. The
// empty result means there is no question to ask.
std::optional<QString> TRegIDForm::deleteQuestion()
{
    if (FeeRules::salesEditing(m_dm)) {
        MessageBox::warning(this, u"Please Save or Cancel your changes first"_s);
        return std::nullopt;
    }
    const int id = m_table.value(u"ProductIDNum"_s).toInt();
    IdPool::DeleteCounts counts;
    {
        // The block limits the wait cursor to the counting, so it is gone before the question is
        // shown.
        WaitCursor wait;
        counts = m_pool->deleteCounts(id);
    }
    return IdPool::deleteQuestion(id, counts);
}

void TRegIDForm::deleteRecord()
{
    // Read before the cascade, since the current record is the one about to disappear.
    const int id = m_table.value(u"ProductIDNum"_s).toInt();
    deleteThroughCascade([&] { m_pool->deleteId(id); });
    // The registrations' and upgrades' own cursors keep their order, range and record; only their lists change.
    for (TmeDBISAMTable* sales : {m_dm.RegistrationTable, m_dm.UpgradeTable})
        if (sales->active())
            sales->refresh();
}

// Reads the given row instead of the current record. A table without a Fraud field has no fraud
// rows.
bool TRegIDForm::fraudRow(int row)
{
    const int fraud = m_table.fieldIndex(u"Fraud"_s);
    return fraud >= 0 && m_table.valueAt(row, fraud).toBool();
}

// A list that is not open counts as empty. The answer to the question does not alter the result:
// after Yes the products or users window opens, and the drop-down still stays closed.
bool TRegIDForm::refuseEmptyList(QObject* editor)
{
    const bool isProducts = editor == m_productList;
    InspectorRow* row = inspector()->row(isProducts ? u"Product #"_s : u"User #"_s);
    TmeDBISAMTable* list = row->def().lookupTable;
    // Only a differing count triggers the refill: a box with 12 entries over a list of 13 records
    // is filled again, then the inspector is reloaded to show the record's value.
    if (list->active() && list->recordCount() > 0) {
        // The list was filled when the window opened: records added since then join it now.
        if (auto* box = qobject_cast<QComboBox*>(row->editor()); box && box->count() != list->recordCount()) {
            row->refillLookup();
            inspector()->reload();
        }
        return false;
    }
    const QString question =
        isProducts ? u"No Products, Do you want to Add One Now?"_s : u"No Users, Do you want to Add One Now?"_s;
    if (MessageBox::question(this, question) == QMessageBox::Yes)
        ChildWindows::open(isProducts ? u"TProductsForm"_s : u"TUsersForm"_s);
    return true;
}

// Catches what opens a drop-down before the combo box sees it: a mouse press, F4, or Alt with Up
// or Down. Returning true swallows the event, so an empty list never drops down; everything else
// goes to the base class.
bool TRegIDForm::eventFilter(QObject* watched, QEvent* event)
{
    // The frame filters its own widgets' events before the rows exist.
    const bool listEditor = watched && (watched == m_productList || watched == m_userList);
    if (listEditor) {
        bool opens = event->type() == QEvent::MouseButtonPress;
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            opens = key->key() == Qt::Key_F4 ||
                    ((key->modifiers() & Qt::AltModifier) && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up));
        }
        if (opens) {
            bool refused = false;
            guard([&] { refused = refuseEmptyList(watched); });
            if (refused)
                return true;
        }
    }
    return TableForm::eventFilter(watched, event);
}
