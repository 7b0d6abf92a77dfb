/*
 * Checks, saves and deletes sales, both registrations and upgrades, and keeps the ID pool, the
 * buyer's fraud mark and the registration's upgrade count in step with them. The sale being typed
 * stays in the caller's cursor, while related tables are reached through cursors opened here. save
 * and the two public deletes write inside one StoreTransaction and call refreshAfterWrite only
 * once it is committed. productChosen and currencyChosen work earlier, on the record still in
 * edit, and share recalculate with save.
 */
#include "customers/SaleRules.h"

#include "catalogue/IdPool.h"
#include "catalogue/SaleAmountsCalculator.h"
#include "customers/EditedRecord.h"
#include "datamodule/DataMod.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"
#include "store/StoreTransaction.h"
#include "store/meDBISAMTable.h"

#include <array>

namespace {
const QString Registrations = QStringLiteral("Registrations.DAT");
const QString Upgrades = QStringLiteral("Upgrades.DAT");

std::unique_ptr<TmeDBISAMTable> cursor(TDataModule1& dm, const QString& fileName, const QString& index)
{
    return TmeDBISAMTable::openCursor(dm.database(), fileName, index);
}

// A cursor over the records of one key only: a look-up that does not read a large table's whole list.
std::unique_ptr<TmeDBISAMTable> keyCursor(TDataModule1& dm, const QString& fileName, const QString& index,
                                          const QVariant& key)
{
    return TmeDBISAMTable::openCursor(dm.database(), fileName, index, {key});
}

// While alive, the windows over the cursors that a save or a delete of a sale changes hear nothing; each of them
// hears once when it ends.
class HeldControls
{
public:
    // The table pointers are read once, here, so the destructor enables exactly the cursors that
    // were disabled. refreshAfterWrite walks the same list in this order, registrations before
    // upgrades.
    explicit HeldControls(TDataModule1& dm)
        : m_cursors{dm.RegistrationTable, dm.UpgradeTable,          dm.UserTable,         dm.UserLookupTable,
                    dm.ProductIDTable,    dm.ProductIDSLookupTable, dm.ProdIDSLookupTable}
    {
        for (TmeDBISAMTable* t : m_cursors)
            t->disableControls();
    }
    ~HeldControls()
    {
        for (TmeDBISAMTable* t : m_cursors)
            t->enableControls();
    }
    // A copy would enable the controls a second time when it ended, so copying is ruled out.
    HeldControls(const HeldControls&) = delete;
    HeldControls& operator=(const HeldControls&) = delete;
    const std::array<TmeDBISAMTable*, 7>& cursors() const { return m_cursors; }

private:
    std::array<TmeDBISAMTable*, 7> m_cursors;
};

// A null number becomes 0, which the ID handling below reads as "no ID".
int numberOf(const QVariant& value)
{
    return value.isNull() ? 0 : value.toInt();
}

// The record numbers of a table's records whose index key is the value.
QList<int> numbersWith(TDataModule1& dm, const QString& fileName, const QString& index, const QVariant& key,
                       const QString& numberField)
{
    // The numbers are gathered into a list before anything is done with them, so a caller can
    // delete those records without walking a cursor whose rows disappear.
    auto t = keyCursor(dm, fileName, index, key);
    QList<int> numbers;
    for (t->first(); !t->eof(); t->next())
        numbers << t->fieldByName(numberField).asInteger();
    return numbers;
}

// A cursor in edit or insert is passed over, so a record being typed is not disturbed by the
// refresh.
void refreshIfBrowsing(TmeDBISAMTable* t)
{
    if (t->active() && t->state() == TableState::Browse)
        t->refresh();
}

// A failed save with the cursor put back as typed.
struct SaveRefused
{
    SaleRules::Failure failure;
};
} // namespace

SaleRules::SaleRules(TDataModule1& dm) : m_dm(dm) {}

SaleRules::~SaleRules() = default;

// Opened at first use and again if the cursor was closed. The cursor is shared: idRow and save
// both move it with findKey, so a caller reads its values straight after its own search.
TmeDBISAMTable& SaleRules::products()
{
    if (!m_products || !m_products->active())
        m_products = cursor(m_dm, QStringLiteral("Products.DAT"), QStringLiteral("ProductTableIndex1"));
    return *m_products;
}

// Stops at the first field that fails and names it. An upgrade needs only the purchase date; a
// registration needs its buyer and product as well.
std::optional<SaleRules::Failure> SaleRules::check(Kind kind, TmeDBISAMTable& sale)
{
    if (kind == Kind::Registration) {
        if (sale.fieldByName(QStringLiteral("UserNum")).asInteger() <= 0)
            return Failure{QStringLiteral("UserNum"), requiredText()};
        if (sale.fieldByName(QStringLiteral("ProductID")).asString().isEmpty())
            return Failure{QStringLiteral("ProductID"), requiredText()};
    }
    if (sale.fieldByName(QStringLiteral("DateBought")).isNull())
        return Failure{QStringLiteral("DateBought"), requiredText()};
    return std::nullopt;
}

// An ID already on the sale outranks the product's generator. Without one, generator 1 gives
// Choice, 2 and 3 give EntryWithGenerator, and anything else gives Entry, including a missing or
// unknown product, which counts as 0.
SaleRules::IdRow SaleRules::idRow(TmeDBISAMTable& sale)
{
    if (sale.fieldByName(QStringLiteral("ProductIDNum")).asInteger() > 0)
        return IdRow::Choice;
    TmeDBISAMTable& products = this->products();
    const QString product = sale.fieldByName(QStringLiteral("ProductID")).asString();
    const int generator = !product.isEmpty() && products.findKey({product})
                              ? products.fieldByName(QStringLiteral("KeyGenerator")).asInteger()
                              : 0;
    if (generator == 1)
        return IdRow::Choice;
    return generator == 2 || generator == 3 ? IdRow::EntryWithGenerator : IdRow::Entry;
}

// Called by save inside its transaction, so the new ID is undone with the sale if a later step
// fails. An error here cancels the insert and is passed on for the caller to word.
int SaleRules::createId(const QString& productNum, const QString& registrationId)
{
    auto ids = cursor(m_dm, QStringLiteral("ProductIDs.DAT"), QStringLiteral("ProdIDS"));
    ids->insert();
    try {
        ids->setValue(QStringLiteral("ProductNum"), productNum);
        ids->setValue(QStringLiteral("RegistrationID"), registrationId);
        ids->setValue(QStringLiteral("Fraud"), false);
        ids->post();
    } catch (...) {
        ids->cancel();
        throw;
    }
    // The number is read after the post, from the record just stored.
    return ids->fieldByName(QStringLiteral("ProductIDNum")).asInteger();
}

// Differs from storeErrorText only in the wording for a duplicate key, which here means the
// registration ID itself is taken.
QString SaleRules::idErrorText(const std::exception& error)
{
    if (dynamic_cast<const KeyViolation*>(&error))
        return duplicateIdText();
    if (const auto* storeError = dynamic_cast<const StoreError*>(&error))
        return storeError->message();
    return QString::fromUtf8(error.what());
}

QString SaleRules::storeErrorText(const std::exception& error)
{
    if (dynamic_cast<const KeyViolation*>(&error))
        return QStringLiteral("Duplicate Record");
    if (const auto* storeError = dynamic_cast<const StoreError*>(&error))
        return storeError->message();
    return QString::fromUtf8(error.what());
}

bool SaleRules::idCarriedElsewhere(int productIdNum, int exceptRegNum, int exceptUpgradeNum)
{
    // One step down each table's ProductIDNum index; record numbers start at 1, so 0 excepts none.
    sqlite3* db = m_dm.database().connection();
    // The statement runs on the database that holds the open transaction, so posts and deletes not
    // yet committed already count.
    const auto carried = [&](const QString& sql, int except) {
        SqliteStatement st(db, sql);
        st.bindInt64(1, productIdNum);
        st.bindInt64(2, except);
        return st.step();
    };
    static const QString registrations =
        QStringLiteral("SELECT 1 FROM \"Registrations\" WHERE ProductIDNum = ?1 AND \"RegNum\" <> ?2 LIMIT 1");
    static const QString upgrades =
        QStringLiteral("SELECT 1 FROM \"Upgrades\" WHERE ProductIDNum = ?1 AND \"UpgradeNum\" <> ?2 LIMIT 1");
    return carried(registrations, exceptRegNum) || carried(upgrades, exceptUpgradeNum);
}

// Call it after the sale that held the ID is deleted; before that, the search would find that sale
// and keep the ID. False means there was no ID or another sale still carries it.
bool SaleRules::releaseUnlessCarried(int productIdNum)
{
    if (productIdNum <= 0 || idCarriedElsewhere(productIdNum, 0, 0))
        return false;
    return IdPool(m_dm).release(productIdNum);
}

// Returns nothing on success, and also when the cursor is not in edit or insert. The order is:
// create a typed ID, fill in the copied fields, post the sale, then update the count, the pool and
// the buyer. A failure returns the field at fault, or an empty name when no single field is to
// blame.
std::optional<SaleRules::Failure> SaleRules::save(Kind kind, TmeDBISAMTable& sale, const QString& enteredId)
{
    if (!sale.isEditing())
        return std::nullopt;
    if (auto failure = check(kind, sale))
        return failure;
    // The windows hear of each cursor once, when the save and the refresh after it are done, not at every step.
    const HeldControls held(m_dm);
    const bool upgrade = kind == Kind::Upgrade;
    // Taken before the first setValue below, so a failed save also gets its old ProductIDNum back
    // instead of the number of an ID that was undone.
    const EditedRecord typed(sale);
    const bool edited = !typed.inserting();
    // The stored number is needed, not the one in the cursor, because the user may already have
    // chosen another ID. A new sale has no old ID, hence 0.
    const int oldIdNum = edited ? numberOf(typed.storedValue(QStringLiteral("ProductIDNum"))) : 0;
    // Typed text counts only when the sale has no ID yet and its product takes entry; with
    // generator 1 it is ignored.
    const bool useEntry = sale.fieldByName(QStringLiteral("ProductIDNum")).asInteger() <= 0 &&
                          !enteredId.trimmed().isEmpty() && idRow(sale) != IdRow::Choice;
    try {
        StoreTransaction transaction(m_dm.database());
        if (useEntry) {
            try {
                const int idNum = createId(sale.fieldByName(QStringLiteral("ProductID")).asString(), enteredId);
                sale.setValue(QStringLiteral("ProductIDNum"), idNum);
            } catch (const std::exception& error) {
                throw SaveRefused{Failure{QStringLiteral("ProductIDNum"), idErrorText(error)}};
            }
        }
        const int regNum = numberOf(sale.value(QStringLiteral("RegNum")));
        int userNum = sale.fieldByName(QStringLiteral("UserNum")).asInteger();
        // An upgrade's registration: the upgrade follows its product index and its buyer.
        std::unique_ptr<TmeDBISAMTable> registrations;
        if (upgrade) {
            registrations = keyCursor(m_dm, Registrations, QStringLiteral("RegistrationTableIndex1"), regNum);
            // If the registration is not found, the upgrade keeps its own product index and the
            // buyer number read from the sale.
            if (registrations->findKey({regNum})) {
                sale.setValue(QStringLiteral("ProductIndex"), registrations->value(QStringLiteral("ProductIndex")));
                userNum = registrations->fieldByName(QStringLiteral("UserNum")).asInteger();
            }
        }
        // The buyer: the registration takes its name, and both take the sale's fraud mark below.
        auto users = keyCursor(m_dm, QStringLiteral("Users.DAT"), QStringLiteral("UserTableIndex1"), userNum);
        // Name and index are copied afresh at each save, so they follow changes in Users and
        // Products. A buyer or product that is not found empties them.
        if (!upgrade) {
            sale.setValue(QStringLiteral("UserName"),
                          users->findKey({userNum}) ? users->value(QStringLiteral("LastName")) : QVariant());
            const QString product = sale.fieldByName(QStringLiteral("ProductID")).asString();
            TmeDBISAMTable& products = this->products();
            const bool found = !product.isEmpty() && products.findKey({product});
            sale.setValue(QStringLiteral("ProductName"),
                          found ? products.value(QStringLiteral("ProductName")) : QVariant());
            sale.setValue(QStringLiteral("ProductIndex"),
                          found ? products.value(QStringLiteral("ProductIndex")) : QVariant());
        }
        // A sale whose amounts were never worked out nor typed (a new upgrade starts with only a price)
        // would count nothing as income: they are worked out from its price now.
        if (sale.fieldByName(QStringLiteral("NetIncome")).isNull() &&
            sale.fieldByName(QStringLiteral("FeeAmount")).isNull() &&
            sale.fieldByName(QStringLiteral("TaxAmount")).isNull())
            recalculate(sale);
        const int idNum = sale.fieldByName(QStringLiteral("ProductIDNum")).asInteger();
        const bool fraud = sale.fieldByName(QStringLiteral("Fraud")).asBoolean();
        // An empty failure is thrown: neither a field nor a text is passed to the caller.
        if (!m_dm.savePost(sale) || sale.isEditing())
            throw SaveRefused{Failure{}};
        // Only a new upgrade raises the count; editing one leaves it alone. deleteUpgrade takes
        // the 1 off again.
        if (upgrade && !edited && registrations->findKey({regNum})) {
            registrations->edit();
            registrations->setValue(QStringLiteral("NumUpgrades"),
                                    registrations->fieldByName(QStringLiteral("NumUpgrades")).asInteger() + 1);
            registrations->post();
        }
        // The ID lookup copies are refreshed with the other cursors after the commit.
        IdPool pool(m_dm);
        pool.leaveLookupsToCaller();
        // Runs after the post, so the search for other carriers no longer finds this sale under
        // its old ID. With stored ID 12 and new ID 15, 15 is assigned to the buyer, and 12 is
        // released unless another registration or upgrade still carries it.
        if (idNum > 0)
            pool.assign(idNum, userNum, fraud);
        if (edited && oldIdNum > 0 && oldIdNum != idNum && !idCarriedElsewhere(oldIdNum, 0, 0))
            pool.release(oldIdNum);
        // The mark is written either way, so saving a sale without fraud clears it on the buyer.
        if (users->findKey({userNum})) {
            users->edit();
            users->setValue(QStringLiteral("Fraud"), fraud);
            users->post();
        }
        transaction.commit();
    } catch (const SaveRefused& refused) {
        typed.putBack(m_dm);
        return refused.failure;
    } catch (const std::exception& error) {
        typed.putBack(m_dm);
        return Failure{QString(), storeErrorText(error)};
    }
    refreshAfterWrite();
    return std::nullopt;
}

void SaleRules::refreshAfterWrite()
{
    // Refreshing the registrations sends the upgrades to their first record: the current upgrade is kept.
    TmeDBISAMTable& upgrades = *m_dm.UpgradeTable;
    const bool keepUpgrade = upgrades.active() && upgrades.state() == TableState::Browse;
    // -1 stands for "no upgrade to return to", as when the cursor is closed or in edit.
    const TmeDBISAMTable::Bookmark upgrade = keepUpgrade ? upgrades.getBookmark() : -1;
    // The windows hear of each cursor once, when all of them are up to date, not at every step in between.
    const HeldControls held(m_dm);
    for (TmeDBISAMTable* t : held.cursors())
        refreshIfBrowsing(t);
    // After deleteUpgrade the remembered record may be gone; the move then finds nothing, and its
    // result is not used.
    if (keepUpgrade && upgrade >= 0 && upgrades.getBookmark() != upgrade)
        upgrades.gotoBookmark(upgrade);
}

// A delete can change both the ID and the upgrade records, and refreshAfterWrite would skip either
// cursor while it is being edited.
bool SaleRules::deleteBlocked() const
{
    return m_dm.ProductIDTable->isEditing() || m_dm.UpgradeTable->isEditing();
}

// For registration 41 with 2 upgrades the text is "Delete Reg # 41?" and, after a carriage return,
// "This will Delete 2 Upgrade Record(s)!". With no upgrades the second part is left out.
QString SaleRules::registrationDeleteQuestion(int regNum, int upgrades)
{
    QString text = QStringLiteral("Delete %1?").arg(QStringLiteral("Reg # %1").arg(regNum));
    if (upgrades > 0)
        text += QStringLiteral("\rThis will Delete %1 Upgrade Record(s)!").arg(upgrades);
    return text;
}

QString SaleRules::upgradeDeleteQuestion(int regNum)
{
    return QStringLiteral("Delete %1?").arg(QStringLiteral("This Upgrade Record for Reg # %1").arg(regNum));
}

// Counts the records in Upgrades themselves, not the NumUpgrades field kept on the registration.
int SaleRules::upgradeCount(int regNum)
{
    return int(numbersWith(m_dm, Upgrades, QStringLiteral("RegNum"), regNum, QStringLiteral("UpgradeNum")).size());
}

// Opens no transaction of its own; the caller must hold one, so that upgrades, registration and
// IDs go together or not at all. NumUpgrades is not lowered on the way, since its record is
// deleted last.
void SaleRules::deleteRegistrationRecords(int regNum)
{
    auto registrations = keyCursor(m_dm, Registrations, QStringLiteral("RegistrationTableIndex1"), regNum);
    if (!registrations->findKey({regNum}))
        return;
    for (int upgradeNum : numbersWith(m_dm, Upgrades, QStringLiteral("RegNum"), regNum, QStringLiteral("UpgradeNum"))) {
        auto upgrades = keyCursor(m_dm, Upgrades, QStringLiteral("UpgradeTableIndex1"), upgradeNum);
        if (!upgrades->findKey({upgradeNum}))
            continue;
        // Read before the delete, while the cursor still stands on the record.
        const int idNum = upgrades->fieldByName(QStringLiteral("ProductIDNum")).asInteger();
        upgrades->deleteRecord();
        // An ID the upgrade inherited stays with the registration until the registration goes too.
        releaseUnlessCarried(idNum);
    }
    if (!registrations->findKey({regNum}))
        return;
    const int idNum = registrations->fieldByName(QStringLiteral("ProductIDNum")).asInteger();
    registrations->deleteRecord();
    // If an upgrade shared ID 12 with the registration, the loop above left 12 alone because the
    // registration still carried it. This call is the one that frees it.
    releaseUnlessCarried(idNum);
}

// False means no such registration, with nothing written and no transaction opened.
bool SaleRules::deleteRegistration(int regNum)
{
    if (!keyCursor(m_dm, Registrations, QStringLiteral("RegistrationTableIndex1"), regNum)->findKey({regNum}))
        return false;
    {
        StoreTransaction transaction(m_dm.database());
        deleteRegistrationRecords(regNum);
        transaction.commit();
    }
    refreshAfterWrite();
    return true;
}

bool SaleRules::deleteUpgrade(int upgradeNum)
{
    auto upgrades = keyCursor(m_dm, Upgrades, QStringLiteral("UpgradeTableIndex1"), upgradeNum);
    if (!upgrades->findKey({upgradeNum}))
        return false;
    {
        StoreTransaction transaction(m_dm.database());
        // Both numbers are needed after the record is gone: one to free the ID, the other to find
        // the registration whose count drops by 1.
        const int idNum = upgrades->fieldByName(QStringLiteral("ProductIDNum")).asInteger();
        const int regNum = upgrades->fieldByName(QStringLiteral("RegNum")).asInteger();
        upgrades->deleteRecord();
        releaseUnlessCarried(idNum);
        auto registrations = keyCursor(m_dm, Registrations, QStringLiteral("RegistrationTableIndex1"), regNum);
        if (registrations->findKey({regNum})) {
            registrations->edit();
            registrations->setValue(QStringLiteral("NumUpgrades"),
                                    registrations->fieldByName(QStringLiteral("NumUpgrades")).asInteger() - 1);
            registrations->post();
        }
        transaction.commit();
    }
    refreshAfterWrite();
    return true;
}

// The ID a new upgrade starts with: 0 for none when the setting asks for a blank one, otherwise
// that of the latest registration.
int SaleRules::inheritedIdNum()
{
    return m_dm.settings().newUpgradeRegIDBlank ? 0 : m_dm.latestRegistrationIdNum();
}

// An unknown product gives an empty Money, while an unknown currency gives the list price
// unconverted. It opens its own cursors, so the shared one from products() does not move.
Money SaleRules::convertedPrice(const QString& productNum, int currencyNum, Kind kind)
{
    auto products = cursor(m_dm, QStringLiteral("Products.DAT"), QStringLiteral("ProductTableIndex1"));
    if (productNum.isEmpty() || !products->findKey({productNum}))
        return Money();
    const Money listPrice =
        products->fieldByName(kind == Kind::Upgrade ? QStringLiteral("UpgradePrice") : QStringLiteral("Price"))
            .asMoney();
    auto currencies = cursor(m_dm, QStringLiteral("Currency.DAT"), QStringLiteral("CurrencyTableIndex1"));
    if (!currencies->findKey({currencyNum}))
        return listPrice;
    const double rate = currencies->fieldByName(QStringLiteral("ConvertRate")).asFloat();
    // An empty or zero rate would price every sale at nothing.
    return rate > 0 ? SaleAmountsCalculator::convertListPrice(listPrice, rate) : listPrice;
}

// The price is set before recalculate, which reads it from the sale. An unknown product leaves
// both versions null.
void SaleRules::productChosen(TmeDBISAMTable& sale)
{
    const QString product = sale.fieldByName(QStringLiteral("ProductID")).asString();
    auto products = cursor(m_dm, QStringLiteral("Products.DAT"), QStringLiteral("ProductTableIndex1"));
    const bool found = !product.isEmpty() && products->findKey({product});
    const QVariant version = found ? products->value(QStringLiteral("VersionNum")) : QVariant();
    sale.setValue(QStringLiteral("VersionBoughtNum"), version);
    sale.setValue(QStringLiteral("CurrVersionNum"), version);
    sale.fieldByName(QStringLiteral("Price"))
        .setAsMoney(
            convertedPrice(product, sale.fieldByName(QStringLiteral("Currency")).asInteger(), Kind::Registration));
    recalculate(sale);
    // The ID belonged to the product chosen before, so it is dropped, and idRow then goes by the
    // new product's generator.
    sale.setValue(QStringLiteral("ProductIDNum"), QVariant());
}

// The price is taken from the product's list price again, so a price typed by hand is replaced.
void SaleRules::currencyChosen(Kind kind, TmeDBISAMTable& sale)
{
    sale.fieldByName(QStringLiteral("Price"))
        .setAsMoney(convertedPrice(sale.fieldByName(QStringLiteral("ProductID")).asString(),
                                   sale.fieldByName(QStringLiteral("Currency")).asInteger(), kind));
    recalculate(sale);
}

// Overwrites all three amounts from price, quantity and fee. A sale without a fee number and one
// whose fee record is missing are both computed with no fee.
void SaleRules::recalculate(TmeDBISAMTable& sale)
{
    const TField feeNum = sale.fieldByName(QStringLiteral("FeeNum"));
    const std::optional<FeeRecord> fee = feeNum.isNull() ? std::nullopt : feeRecord(feeNum.asInteger());
    const SaleAmounts amounts =
        SaleAmountsCalculator::compute(sale.fieldByName(QStringLiteral("Price")).asMoney(),
                                       sale.fieldByName(QStringLiteral("Quantity")).asInteger(), fee);
    sale.fieldByName(QStringLiteral("NetIncome")).setAsMoney(amounts.NetIncome);
    sale.fieldByName(QStringLiteral("FeeAmount")).setAsMoney(amounts.FeeAmount);
    sale.fieldByName(QStringLiteral("TaxAmount")).setAsMoney(amounts.TaxAmount);
}

std::optional<FeeRecord> SaleRules::feeRecord(int feeNum)
{
    auto fees = cursor(m_dm, QStringLiteral("Fees.DAT"), QStringLiteral("FeesTableIndex1"));
    if (!fees->findKey({feeNum}))
        return std::nullopt;
    auto money = [&](const char* name) { return fees->fieldByName(QLatin1String(name)).asMoney(); };
    auto real = [&](const char* name) { return fees->fieldByName(QLatin1String(name)).asFloat(); };
    // The values are passed by position, so their order here has to match FeeRecord's.
    return FeeRecord{money("BasicFee"), real("PercentFee"), money("MinFee"),         real("PercentDiscount"),
                     money("Discount"), money("Charges"),   money("PerOrderCharge"), real("PercentTax")};
}
