/*
 * Shows the registrations in a grid with the upgrades of the current one below, and edits either
 * kind through an inspector. Most methods serve both kinds: kind() and sale() tell which one is
 * being worked on, while the product and the user are read from the registration. An edited field
 * goes to SaleRules, which fills the dependent fields, and the inspector is then reloaded. Saving
 * passes the cursor to the same rules, together with a registration ID typed into a row that has
 * no field. Each inspector has its own display formats, which follow the currency of the sale it
 * shows.
 */
#include "customers/gui/RegistrationForm.h"

#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "mailout/gui/KeyGenerator.h"
#include "replies/gui/ViewReplyForm.h"
#include "shell/ChildWindow.h"
#include "shell/MessageBox.h"
#include "shell/RichTextEditor.h"
#include "shell/ToolIcons.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Null and text that is no number both give 0, which the callers treat as "none chosen".
int numberOf(const QVariant& value)
{
    return value.isNull() ? 0 : value.toInt();
}

// The entry rows carry no field: what is typed is the text of a new registration ID.
bool entryShown(SaleRules& rules, TmeDBISAMTable& sale, SaleRules::IdRow row)
{
    // The rules name one row for a sale, so at most one of the three "Registration #" rows is
    // shown; with the table closed, none is.
    return sale.active() && rules.idRow(sale) == row;
}
} // namespace

TRegistrationForm::TRegistrationForm(TDataModule1& dm, QWidget* parent)
    : TableForm(u"TRegistrationForm"_s, dm, *dm.RegistrationTable, parent), m_rules(dm)
{
    setActionNames(u"AddRegistration"_s, u"EditRegistration"_s, u"DeleteRegistration"_s);
    SaveChange()->setObjectName(u"SaveChanges"_s);
    CancelChange()->setObjectName(u"CancelChanges"_s);
    setDesignedSize(QSize(640, 620));

    // The lists of the "User" and "Product" rows are in name order, so typed letters find a name.
    if (m_dm.UserLookupTable->active())
        m_dm.UserLookupTable->setIndexName(u"NameIndex"_s);
    // These two cursors belong to the window: versionListOpening sets a range on one and
    // followSaleCurrency moves the other, and neither may disturb a table that other windows
    // share.
    m_versions = TmeDBISAMTable::openCursor(m_dm.database(), u"Versions.DAT"_s, u"VersionsTableIndex1"_s);
    m_currencies = TmeDBISAMTable::openCursor(m_dm.database(), u"Currency.DAT"_s, u"CurrencyTableIndex1"_s);

    setGridColumns({{u"RegNum"_s, u"Reg #"_s, 7},
                    {u"NumUpgrades"_s, u"Upgrade"_s, 8},
                    {u"UserName"_s, u"Name"_s, 16},
                    {u"ProductName"_s, u"Product"_s, 18},
                    {u"DateBought"_s, u"Date"_s, 12},
                    {u"EMail"_s, u"EMail"_s, 6}});
    setSortOrders({{u"Reg #"_s, u"RegistrationTableIndex1"_s},
                   {u"Name"_s, u"UserName"_s},
                   {u"Date"_s, u"DateBought"_s},
                   {u"Product"_s, u"ProductName"_s},
                   {u"Date (Descending)"_s, u"DateBoughtDesc"_s}},
                  0);
    setDateOrders({u"DateBought"_s, u"DateBoughtDesc"_s});
    setDetail(*m_dm.UpgradeTable,
              {{u"CurrVersion"_s, u"Curr Version"_s, 12},
               {u"ProductIDNum"_s, u"Registration #"_s, 20},
               {u"DateBought"_s, u"Date Bought"_s, 11},
               {u"EMail"_s, u"EMail"_s, 6}},
              1, 0);
    // The upgrades grid names each sale's ID by its text (the rule outlives the window: it holds no window).
    m_dm.UpgradeTable->setGetTextRule(u"ProductIDNum"_s,
                                      [&dm = m_dm](TmeDBISAMTable&, const QVariant& v) { return idText(dm, v); });

    // The rows must exist before the loops below, which look them up by field and by caption.
    inspector()->addRows(saleRows(false));
    detailInspector()->addRows(saleRows(true));
    for (DetailInspector* insp : {inspector(), detailInspector()}) {
        const bool upgrade = insp == detailInspector();
        followSaleCurrency(upgrade);
        // The inspector keeps a pointer, so followSaleCurrency must go on changing these members
        // in place. The flag serves as index: 0 for registrations, 1 for upgrades.
        insp->setFormats(&m_saleFormats[upgrade]);
        // The next record may be in another currency, so the formats are worked out again on each
        // signal.
        connect(upgrade ? m_dm.UpgradeTable : &m_table, &TmeDBISAMTable::currentChanged, this,
                [this, upgrade] { followSaleCurrency(upgrade); });
        connect(insp, &DetailInspector::fieldEdited, this,
                [this](const QString& field) { guard([&] { fieldEdited(field); }); });
        // The price is recalculated when its editor loses the focus, which eventFilter watches
        // for.
        if (QLineEdit* price = insp->rowForField(u"Price"_s)->lineEdit())
            price->installEventFilter(this);
    }
    // Three rows of each inspector share the caption "Registration #", so they are told apart by
    // their definition: the lookup is the choice, the one with an ellipsis is the generator, and
    // what is left is the plain entry. A further row with this caption would overwrite one of
    // these pointers.
    for (const auto& [insp, choice, entry, generator] :
         {std::tuple{inspector(), &m_regChoice, &m_regEntry, &m_regGenerator},
          std::tuple{detailInspector(), &m_upgradeChoice, &m_upgradeEntry, &m_upgradeGenerator}})
        for (const auto& r : insp->rows()) {
            if (r->def().caption != u"Registration #"_s)
                continue;
            if (r->def().kind == EditorKind::Lookup)
                *choice = r.get();
            else if (r->def().ellipsis)
                *generator = r.get();
            else
                *entry = r.get();
        }
    // Delete or Backspace on an upgrade's choice clears it.
    m_upgradeChoice->editor()->installEventFilter(this);
    // The registrations grid shrinks when the upgrades or an inspector open under it.
    grid()->viewport()->installEventFilter(this);

    gridModel()->setRowStyleHook([this](int row, bool current) { return fraudStyle(m_table, row, current, false); });
    detailModel()->setRowStyleHook(
        [this](int row, bool current) { return fraudStyle(*m_dm.UpgradeTable, row, current, true); });

    m_emailData = addWindowAction(
        u"EMailData"_s, u"E&Mail"_s, ToolIcons::forWindowKind(u"TEMailForm"_s), [this] { EMailDataExecute(); },
        [this] {
            // A registration under edit may open the mail even when it is empty, since that is how
            // a first mail gets in. Otherwise there has to be a mail to show.
            if (m_table.active() && m_table.isEditing())
                return true;
            TmeDBISAMTable& t = activeTable();
            return browsing() && t.active() && t.recordCount() > 0 && !t.value(u"EMail"_s).toString().isEmpty();
        });
    // The reply for the current registration, or for the current upgrade while the upgrades grid is open.
    m_buildReply = addWindowAction(
        u"BuildReply"_s, u"Repl&y"_s, ToolIcons::forWindowKind(u"TRegReplysForm"_s),
        [this] { TViewReplyForm::openFor(m_dm, detailOpen(), this); }, [this] { return canEdit(); });

    setTitleFormat(u"%d Registrations"_s);
    finishSetup();
}

TRegistrationForm::~TRegistrationForm() = default;

void TRegistrationForm::registerWindowKind(TDataModule1& dm)
{
    // The factory holds the data module by reference, so the module must live for as long as
    // windows of this kind can be opened.
    ChildWindows::registerWindowKind(u"TRegistrationForm"_s, [&dm] { return new TRegistrationForm(dm); });
}

// Builds the rows for both inspectors. An upgrade gets no "User" and "Product" rows, as it takes
// both from its registration. Many of the hooks capture this window, so the definitions must not
// be used after it is gone.
QList<InspectorRowDef> TRegistrationForm::saleRows(bool upgrade)
{
    TDataModule1& dm = m_dm;
    const auto money = [](const QString& caption, const QString& field) {
        return InspectorRowDef{.caption = caption, .field = field, .kind = EditorKind::Money};
    };
    QList<InspectorRowDef> rows;
    if (!upgrade) {
        rows << InspectorRowDef{.caption = u"User"_s,
                                .field = u"UserNum"_s,
                                .kind = EditorKind::Lookup,
                                .required = true,
                                .lookupTable = dm.UserLookupTable,
                                .lookupKeyField = u"UserNum"_s,
                                .lookupColumns = {u"LastName"_s, u"FirstName"_s, u"UserNum"_s},
                                .listOpening = [this] {
                                    return listHasRecords(*m_dm.UserLookupTable,
                                                          u"No Users, Do you want to Add One Now?"_s, u"TUsersForm"_s);
                                }};
        rows << InspectorRowDef{.caption = u"Product"_s,
                                .field = u"ProductID"_s,
                                .kind = EditorKind::Lookup,
                                .required = true,
                                .lookupTable = dm.ProductLookupTable,
                                .lookupKeyField = u"ProductNum"_s,
                                .lookupColumns = {u"ProductName"_s, u"ProductNum"_s},
                                .listOpening = [this] {
                                    return listHasRecords(*m_dm.ProductLookupTable,
                                                          u"No Products, Do you want to Add One Now?"_s,
                                                          u"TProductsForm"_s);
                                }};
    }
    rows << InspectorRowDef{.caption = u"Currency"_s,
                            .field = u"Currency"_s,
                            .kind = EditorKind::Lookup,
                            .lookupTable = dm.CurrencyTable,
                            .lookupKeyField = u"CurrencyNum"_s,
                            .lookupColumns = {u"Name"_s, u"Symbol"_s}};
    rows << InspectorRowDef{.caption = u"Fees"_s,
                            .field = u"FeeNum"_s,
                            .kind = EditorKind::Lookup,
                            .lookupTable = dm.FeesLookupTable,
                            .lookupKeyField = u"FeeIDNum"_s,
                            .lookupColumns = {u"Description"_s, u"FeeIDNum"_s},
                            .listOpening = [this] {
                                return listHasRecords(*m_dm.FeesLookupTable, u"No Fees, Do you want to Add One Now?"_s,
                                                      u"TFeesForm"_s);
                            }};
    rows << InspectorRowDef{
        .caption = u"Registration #"_s,
        .field = u"ProductIDNum"_s,
        .kind = EditorKind::Lookup,
        .lookupTable = dm.ProdIDSLookupTable,
        .lookupKeyField = u"ProductIDNum"_s,
        .lookupColumns = {u"RegistrationID"_s, u"ProductIDNum"_s},
        .shownWhen = [this](TmeDBISAMTable& t) { return entryShown(m_rules, t, SaleRules::IdRow::Choice); },
        .listOpening = [this] { return idListOpening(); },
        // An assigned ID is never among the unused ones offered: its text is shown all the same.
        .unlistedText = [this](TmeDBISAMTable& t) { return idText(m_dm, t.value(u"ProductIDNum"_s)); }};
    // This row and the next have no field. That is how saveRecord finds them, and why their text
    // has to be cleared by emptyEntryRows.
    rows << InspectorRowDef{.caption = u"Registration #"_s, .typedLimit = 250, .shownWhen = [this](TmeDBISAMTable& t) {
                                return entryShown(m_rules, t, SaleRules::IdRow::Entry);
                            }};
    rows << InspectorRowDef{
        .caption = u"Registration #"_s,
        .typedLimit = 250,
        .ellipsis = [this] { guard([this] { keyGeneratorClicked(); }); },
        .shownWhen =
            [this](TmeDBISAMTable& t) { return entryShown(m_rules, t, SaleRules::IdRow::EntryWithGenerator); }};
    rows << InspectorRowDef{.caption = u"Quantity"_s,
                            .field = u"Quantity"_s,
                            .kind = EditorKind::Spin,
                            .minimum = 1,
                            .maximum = upgrade ? 99 : 99999};
    rows << money(u"Price"_s, u"Price"_s) << money(u"Net Income"_s, u"NetIncome"_s)
         << money(u"Fee Amount"_s, u"FeeAmount"_s) << money(u"Tax Amount"_s, u"TaxAmount"_s);
    // The sale stores the version's number, while its text comes from a second field of the same
    // record. That text is needed when the version is not in the list, for example while
    // m_versions is still limited to another product. The field name is captured by value because
    // the loop's tuple does not outlive the loop.
    for (const auto& [caption, field, calc] :
         {std::tuple{u"Version Bought"_s, u"VersionBoughtNum"_s, u"VersionBought"_s},
          std::tuple{u"Curr Version"_s, u"CurrVersionNum"_s, u"CurrVersion"_s}})
        rows << InspectorRowDef{.caption = caption,
                                .field = field,
                                .kind = EditorKind::Lookup,
                                .lookupTable = m_versions.get(),
                                .lookupKeyField = u"VersionNum"_s,
                                .lookupColumns = {u"Version"_s},
                                .listOpening = [this] { return versionListOpening(); },
                                .unlistedText = [calc](TmeDBISAMTable& t) { return t.value(calc).toString(); }};
    rows << InspectorRowDef{
        .caption = u"Date Bought"_s, .field = u"DateBought"_s, .kind = EditorKind::Date, .required = !upgrade};
    // The field holds a whole HTML text, so the row only tells whether there is one; the ellipsis
    // opens it in the dialog.
    rows << InspectorRowDef{
        .caption = u"EMail"_s,
        .field = u"EMail"_s,
        .readOnly = true,
        .ellipsis = [this] { guard([this] { EMailDataExecute(); }); },
        .shownText =
            [](TmeDBISAMTable& t) { return t.value(u"EMail"_s).toString().isEmpty() ? u"Empty"_s : u"Yes"_s; }};
    rows << InspectorRowDef{.caption = u"Fraud"_s, .field = u"Fraud"_s, .kind = EditorKind::Check};
    return rows;
}

// ---- Lists ----

bool TRegistrationForm::productChosenFirst()
{
    // Read from the registration even when an upgrade is edited, because the upgrade has no
    // product row of its own.
    if (!m_table.value(u"ProductID"_s).toString().isEmpty())
        return true;
    MessageBox::warning(this, u"You must select a Product first"_s);
    return false;
}

// A closed table passes as if it had records, so no question is asked about it. After a "Yes" the
// result is still false: the other window has only just been opened, and the list is as empty as
// before.
bool TRegistrationForm::listHasRecords(TmeDBISAMTable& table, const QString& question, const QString& windowKey)
{
    if (!table.active() || table.recordCount() > 0)
        return true;
    if (MessageBox::question(this, question) == QMessageBox::Yes)
        ChildWindows::open(windowKey);
    return false;
}

bool TRegistrationForm::idListOpening()
{
    if (!productChosenFirst())
        return false;
    TmeDBISAMTable& ids = *m_dm.ProdIDSLookupTable;
    // An empty list is a reason to ask only when the sale has no ID either. A sale with
    // ProductIDNum 12 gets true here with no unused ID left, since its own ID is shown through
    // unlistedText.
    if (ids.active() && ids.recordCount() == 0 && numberOf(sale().value(u"ProductIDNum"_s)) <= 0) {
        if (MessageBox::question(this,
                                 u"No Un-Used Registration #'s for this Product, Do you want to Add One Now?"_s) ==
            QMessageBox::Yes)
            ChildWindows::open(u"TRegIDForm"_s);
        return false;
    }
    return true;
}

bool TRegistrationForm::versionListOpening()
{
    if (!productChosenFirst())
        return false;
    // Only the versions of the sale's product are offered.
    auto products = TmeDBISAMTable::openCursor(m_dm.database(), u"Products.DAT"_s);
    // The versions are keyed by the product's ProductIndex and not by the ProductID in the sale,
    // so the product is looked up first. A product that is not found gives no list.
    if (!products->findKey({m_table.value(u"ProductID"_s)}))
        return false;
    const QVariant index = products->value(u"ProductIndex"_s);
    // The same value at both ends leaves just this product's versions. The range stays on the
    // cursor, which both inspectors use, until the next opening sets another.
    m_versions->setRange({index}, {index});
    return true;
}

QString TRegistrationForm::idText(TDataModule1& dm, const QVariant& productIdNum)
{
    // Null, zero and negative numbers mean that there is no ID, and the store is not asked.
    if (numberOf(productIdNum) <= 0)
        return QString();
    // One keyed read: a cursor of its own would first list every ID of every product.
    SqliteStatement read(dm.database().connection(), u"SELECT RegistrationID FROM \"%1\" WHERE ProductIDNum = ?1"_s.arg(
                                                         dm.ProdIDSLookupTable->definition().sqlName()));
    read.bindVariant(1, numberOf(productIdNum));
    // A number without a record gives the same empty text as no ID at all.
    return read.step() ? read.text(0) : QString();
}

// Puts a generated key into the entry row of the open kind. A product, a user and an empty row are
// required first, so that a typed ID is not overwritten.
void TRegistrationForm::keyGeneratorClicked()
{
    if (!productChosenFirst())
        return;
    const int userNum = numberOf(m_table.value(u"UserNum"_s));
    if (userNum <= 0) {
        MessageBox::warning(this, u"You must select a User first"_s);
        return;
    }
    InspectorRow* entry = detailOpen() ? m_upgradeGenerator : m_regGenerator;
    if (!entry->lineEdit()->text().isEmpty()) {
        MessageBox::warning(this, u"To generate new key, field must be empty"_s);
        return;
    }
    const QString key =
        KeyGenerator::generate(this, m_dm, m_table.value(u"ProductID"_s).toString(), KeyGenBuyer{userNum, {}});
    if (key.isEmpty())
        return;
    // The edit starts only once there is a key: leaving the generator without one does not put a
    // browsed record into edit.
    if (!sale().isEditing())
        EditExecute();
    // The text lives in the editor alone until saveRecord hands it to the rules.
    entry->lineEdit()->setText(key);
}

// ---- Filling while editing ----

void TRegistrationForm::fieldEdited(const QString& field)
{
    TmeDBISAMTable& t = sale();
    if (!t.isEditing())
        return;
    // An ID typed so far was meant for the earlier product, so the entry rows are emptied as well.
    if (field == u"ProductID"_s && kind() == SaleRules::Kind::Registration) {
        m_rules.productChosen(t);
        emptyEntryRows();
    } else if (field == u"Currency"_s) {
        m_rules.currencyChosen(kind(), t);
    } else if (field == u"FeeNum"_s || (field == u"Quantity"_s && kind() == SaleRules::Kind::Registration)) {
        // The fee counts for both kinds, but a changed quantity leads to a recalculation only for
        // a registration.
        m_rules.recalculate(t);
    } else if (field == u"Price"_s) {
        // Only noted here: a recalculation with its reload at this point could replace the text
        // while it is being typed. priceLeft does the work when the editor is left.
        m_priceChanged = true;
        return;
    } else {
        return;
    }
    activeInspector()->reload();
}

void TRegistrationForm::priceLeft()
{
    // Passing through the price without changing it recalculates nothing. The mark is cleared
    // before the work, so a further loss of focus does not repeat it.
    if (!m_priceChanged || !sale().isEditing())
        return;
    m_priceChanged = false;
    m_rules.recalculate(sale());
    activeInspector()->reload();
}

// No field stands behind these texts, so an ID typed for one record could otherwise still be there
// for the next. Both inspectors are cleared, whichever is open.
void TRegistrationForm::emptyEntryRows()
{
    for (InspectorRow* r : {m_regEntry, m_regGenerator, m_upgradeEntry, m_upgradeGenerator})
        if (r && r->lineEdit())
            r->lineEdit()->clear();
}

void TRegistrationForm::followSaleCurrency(bool upgrade)
{
    // The sale's money is shown in its currency's symbols (the store's display rule); reading the typed text
    // with the active currency's would take a euro sale's "90,00" for 9000 under the dollar.
    TmeDBISAMTable& sale = upgrade ? *m_dm.UpgradeTable : m_table;
    // The program's active currency is the fallback: it stays in force when the table is closed,
    // the sale has no currency, or its number is not found.
    CurrencySymbols symbols = m_dm.formats().activeCurrency();
    const int currency = sale.active() ? numberOf(sale.value(u"Currency"_s)) : 0;
    if (currency > 0 && m_currencies && m_currencies->findKey({currency}))
        symbols = {m_currencies->value(u"Symbol"_s).toString(), m_currencies->value(u"DecimalSymbol"_s).toString(),
                   m_currencies->value(u"GroupingSymbol"_s).toString()};
    // A copy of the program's formats (locale, dates, currency list) with the sale's currency in force.
    DisplayFormats& formats = m_saleFormats[upgrade ? 1 : 0];
    // The copy must come first, as it would otherwise overwrite the sale's symbols with the
    // program's.
    formats = m_dm.formats();
    formats.setActiveCurrency(symbols);
}

InspectorRow* TRegistrationForm::idEntryRow(bool upgrade) const
{
    InspectorRow* generator = upgrade ? m_upgradeGenerator : m_regGenerator;
    // The generator row has precedence while it is shown; in all other cases the plain entry row
    // is returned, even if that one is hidden.
    return generator && generator->isShown() ? generator : (upgrade ? m_upgradeEntry : m_regEntry);
}

bool TRegistrationForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid()->viewport() && event->type() == QEvent::Resize)
        // Once the rows are laid out again: the registration whose upgrades or record are shown stays in sight.
        QTimer::singleShot(0, this, [this] {
            // The timer fires later, when the rows may have changed, so the current row is checked
            // again against the model.
            const int row = gridModel()->currentRow();
            if (row >= 0 && row < gridModel()->rowCount())
                grid()->scrollTo(gridModel()->index(row, 0));
        });
    // The event is not consumed: it goes on to the base class below, and the editor still learns
    // that it has lost the focus.
    if (event->type() == QEvent::FocusOut)
        for (DetailInspector* insp : {inspector(), detailInspector()})
            if (watched == insp->rowForField(u"Price"_s)->lineEdit())
                guard([this] { priceLeft(); });
    if (m_upgradeChoice && watched == m_upgradeChoice->editor() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            guard([this] {
                TmeDBISAMTable& upgrade = *m_dm.UpgradeTable;
                // A browsed upgrade is put into edit first. That may not succeed, so the state is
                // tested again before the field is written.
                if (!upgrade.isEditing())
                    EditExecute();
                if (!upgrade.isEditing())
                    return;
                // The choice cleared: no ID, and the entry row is shown again.
                upgrade.setValue(u"ProductIDNum"_s, 0);
                detailInspector()->reload();
            });
            // The key is used up even when no edit could be started, so the editor itself never
            // acts on it.
            return true;
        }
    }
    return TableForm::eventFilter(watched, event);
}

// ---- Hooks ----

std::optional<CheckFailure> TRegistrationForm::checkRecord()
{
    if (auto failure = SaleRules::check(kind(), sale()))
        return CheckFailure{failure->field, failure->message};
    return std::nullopt;
}

// The record values passed in are not needed, since the rules read the cursor. Only the typed
// registration ID has to be collected: it stands in the one shown row that has a line editor but
// no field. If the choice row is shown instead, the text handed on is empty.
bool TRegistrationForm::saveRecord(const RecordValues&)
{
    QString entered;
    for (const auto& r : activeInspector()->rows())
        if (r->field().isEmpty() && r->isShown() && r->lineEdit())
            entered = r->lineEdit()->text().trimmed();
    const std::optional<SaleRules::Failure> failure = m_rules.save(kind(), sale(), entered);
    if (!failure)
        return true;
    MessageBox::warning(this, failure->message);
    return false;
}

// No text means that nothing is to be asked, because the warning has already given the reason. For
// an upgrade the question names the number of its registration, and for a registration it takes in
// how many upgrades go with it.
std::optional<QString> TRegistrationForm::deleteQuestion()
{
    if (m_rules.deleteBlocked()) {
        MessageBox::warning(this, SaleRules::editingText());
        return std::nullopt;
    }
    const int regNum = numberOf(m_table.value(u"RegNum"_s));
    if (kind() == SaleRules::Kind::Upgrade)
        return SaleRules::upgradeDeleteQuestion(regNum);
    return SaleRules::registrationDeleteQuestion(regNum, m_rules.upgradeCount(regNum));
}

// Each kind is deleted by its own key, read from the current record of its own table.
void TRegistrationForm::deleteRecord()
{
    if (kind() == SaleRules::Kind::Upgrade)
        m_rules.deleteUpgrade(numberOf(m_dm.UpgradeTable->value(u"UpgradeNum"_s)));
    else
        m_rules.deleteRegistration(numberOf(m_table.value(u"RegNum"_s)));
}

// A price changed in the record shown before must not cause a recalculation in this one, so the
// mark is dropped together with the typed IDs.
void TRegistrationForm::recordShown()
{
    m_priceChanged = false;
    emptyEntryRows();
    // A new record's starting values are set without a signal; after a save, a cancel or a delete the
    // inspector has already followed its cursor.
    if (activeTable().isEditing())
        activeInspector()->reload();
}

bool TRegistrationForm::cellDoubleClicked(QTableView* grid, const QModelIndex& index)
{
    const auto* model = qobject_cast<const TableGridModel*>(grid->model());
    // The column is checked against the list before it is used as an index. Anything but the EMail
    // column is reported as not handled.
    if (!model || index.column() >= model->columns().size() || model->columns()[index.column()].field != u"EMail"_s)
        return false;
    // The dialog reads the mail from the cursor and not from the clicked cell, so the cursor must
    // reach that row first.
    if (index.row() != model->currentRow())
        moveToRow(index.row());
    EMailDataExecute();
    return true;
}

// ---- The order e-mail ----

void TRegistrationForm::EMailDataExecute()
{
    TmeDBISAMTable& t = sale();
    // An empty table has no mail to show, unless its first record is just being entered.
    if (!t.active() || (t.recordCount() == 0 && !t.isEditing()))
        return;
    // Only a registration under edit takes a changed mail.
    const bool editable = kind() == SaleRules::Kind::Registration && m_table.isEditing();
    // One mail dialog per window: an earlier one is discarded, and what was typed in it is not
    // taken over.
    if (m_mailDialog)
        m_mailDialog->deleteLater();
    m_mailDialog = new QDialog(this);
    m_mailDialog->setObjectName(u"EMailDialog"_s);
    m_mailDialog->setWindowTitle(u"EMail"_s);
    m_mailEditor = new RichTextEditor(m_mailDialog);
    m_mailEditor->setHtml(t.value(u"EMail"_s).toString());
    m_mailEditor->setReadOnly(!editable);
    auto* buttons = new QDialogButtonBox(
        editable ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Close, m_mailDialog);
    connect(buttons, &QDialogButtonBox::accepted, m_mailDialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, m_mailDialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(m_mailDialog);
    layout->addWidget(m_mailEditor, 1);
    layout->addWidget(buttons);
    if (editable)
        connect(m_mailDialog, &QDialog::accepted, this, [this] {
            guard([this] {
                // The dialog does not block the window, so the edit may have been saved or
                // cancelled before OK is pressed. The text is then dropped, as the cursor no
                // longer takes values.
                if (!m_table.isEditing() || !m_mailEditor)
                    return;
                // An emptied text clears the field.
                const QString html = m_mailEditor->html();
                m_table.setValue(u"EMail"_s, html.isEmpty() ? QVariant() : QVariant(html));
                inspector()->reload();
            });
        });
    m_mailDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_mailDialog->resize(560, 440);
    // Returns at once; the text reaches the record later, through the accepted signal.
    m_mailDialog->show();
}

// ---- Colours ----

std::optional<TableGridModel::RowStyle> TRegistrationForm::fraudStyle(TmeDBISAMTable& table, int row, bool current,
                                                                      bool upgrade) const
{
    if (!table.active())
        return std::nullopt;
    const int field = table.fieldIndex(u"Fraud"_s);
    // The current row under edit is read from the cursor, so a Fraud box just ticked or cleared
    // takes effect before the post. Other rows are read by their row number.
    const bool fraud =
        current && table.isEditing() ? table.value(u"Fraud"_s).toBool() : table.valueAt(row, field).toBool();
    if (!fraud)
        return std::nullopt;
    if (!current)
        return TableGridModel::RowStyle{QColor(Qt::red), QColor(Qt::black), QColor(), QColor(Qt::black)};
    // The current row keeps the active colour of its own grid, so it can still be told from the
    // other fraud rows.
    const QColor active = upgrade ? QColor(Qt::darkBlue) : gridModel()->colours().activeRow;
    return TableGridModel::RowStyle{QColor(), QColor(Qt::red), active, QColor(Qt::red)};
}
