/*
 * Turns a reviewed order into stored records. check() looks for a missing or unreadable box and
 * writes nothing; commit() runs it first, then writes the buyer, the sale and the duplicate-order
 * record in one StoreTransaction. A step that cannot go on leaves its message in the Result and
 * throws Abort, other failures arrive as exceptions, and both end in the same rollback because
 * status never reached Saved. The buyer is written through limited cursors opened here, while the
 * sale goes through the data module's own cursors, whose positions are remembered.
 */
#include "mailwindow/OrderCommit.h"

#include "customers/SaleRules.h"
#include "customers/UserRules.h"
#include "datamodule/DataMod.h"
#include "mailwindow/DuplicateOrder.h"
#include "mailwindow/OrderReview.h"
#include "store/CursorMemory.h"
#include "store/StoreError.h"
#include "store/StoreTransaction.h"
#include "store/meDBISAMTable.h"

namespace {
using Page = MergedOrder::Page;

// A step that ends the commit with a rollback; its messages are in the result already.
struct Abort
{
};

// The buyer's boxes and the Users fields they fill, in field order.
const struct
{
    const char* field;
    QString MergedOrder::*box;
} BuyerFields[] = {
    {"LastName", &MergedOrder::LastName},
    {"FirstName", &MergedOrder::FirstName},
    {"MI", &MergedOrder::MI},
    {"Address1", &MergedOrder::Address1},
    {"Address2", &MergedOrder::Address2},
    {"City", &MergedOrder::City},
    {"State", &MergedOrder::State},
    {"Zip", &MergedOrder::Zip},
    {"Country", &MergedOrder::Country},
    {"Phone", &MergedOrder::Phone},
    {"EMail", &MergedOrder::EMail},
};

bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}

// An invalid QVariant stands for "none chosen", so a missing fee or ID is handed on as no value
// and not as the number 0.
QVariant numberOrNull(const std::optional<int>& number)
{
    return number ? QVariant(*number) : QVariant();
}
} // namespace

OrderCommit::OrderCommit(TDataModule1& dm) : m_dm(dm) {}

QString OrderCommit::notAmountText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid amount").arg(text);
}

// The first failing check returns, so the order of the tests decides which box gets the focus when
// several are wrong. The only member changed here is netIncome.
std::optional<OrderCommit::Result> OrderCommit::check(MergedOrder& order)
{
    auto stay = [](Page page, const char* box, const QString& message = requiredText()) {
        Result result;
        result.status = Status::StayOpen;
        result.page = page;
        result.box = QLatin1String(box);
        result.messages << message;
        return result;
    };
    if (blank(order.productId))
        return stay(Page::Registrations, "productId");
    if (!order.versionBoughtNum)
        return stay(Page::Registrations, "versionBoughtNum");
    if (!order.currVersionNum)
        return stay(Page::Registrations, "currVersionNum");
    // Names and e-mail are needed for a new record and for an update that writes blanks, since
    // either could store them empty. In an update that skips blanks an empty box leaves the stored
    // value alone, so it is let through.
    const bool newBuyer = !order.isUpgrade && order.isNewUser;
    const bool blanking = order.existingBuyer() && order.updateUserInfo && order.overwriteBlank;
    if (newBuyer || blanking) {
        if (blank(order.LastName))
            return stay(Page::User, "LastName");
        if (blank(order.FirstName))
            return stay(Page::User, "FirstName");
        if (blank(order.EMail))
            return stay(Page::User, "EMail");
    }
    if (order.userIdEnabled()) {
        // The box holds a choice from the users; a number that names nobody is no choice.
        bool number = false;
        const int userNum = order.userId.trimmed().toInt(&number);
        // toInt() returns 0 for an empty or non-numeric text, so its flag is tested before the
        // number is looked up.
        if (!number || TmeDBISAMTable::openCursor(m_dm.database(), QStringLiteral("Users.DAT"),
                                                  QStringLiteral("UserTableIndex1"), {userNum})
                           ->eof())
            return stay(Page::Registrations, "userId");
    }
    // Has to come before the amounts are read: with a price of "25.00" and no net income, "25.00"
    // is what gets checked here and stored later.
    if (order.netIncome.isEmpty())
        order.netIncome = order.price;
    // Read before anything is written, so a mistyped amount keeps the review open on its box.
    const OrderReview review(m_dm);
    const struct
    {
        const char* box;
        const QString& text;
    } amounts[] = {
        {"price", order.price}, {"netIncome", order.netIncome}, {"fees", order.fees}, {"taxes", order.taxes}};
    for (const auto& amount : amounts)
        if (!review.readAmount(order, amount.text))
            return stay(Page::Registrations, amount.box, notAmountText(amount.text));
    return std::nullopt;
}

int OrderCommit::insertUser(const MergedOrder& order)
{
    // Limited to the new customer's address, under which the new record falls: the customers are not read.
    auto users = TmeDBISAMTable::openCursor(m_dm.database(), QStringLiteral("Users.DAT"), QStringLiteral("EmailIndex"),
                                            {order.EMail});
    users->insert();
    // A failing assignment or post would leave the cursor in its insert, so the half-filled record
    // is dropped before the exception goes on to commit(), which rolls back.
    try {
        for (const auto& f : BuyerFields)
            users->setValue(QLatin1String(f.field), order.*f.box);
        users->setValue(QStringLiteral("ValidEmail"), true);
        users->setValue(QStringLiteral("Fraud"), false);
        users->setValue(QStringLiteral("NoSolicit"), false);
        users->post();
    } catch (...) {
        users->cancel();
        throw;
    }
    // UserNum is not among the fields set above; it is read from the posted record, so this cannot
    // move before post().
    return users->fieldByName(QStringLiteral("UserNum")).asInteger();
}

void OrderCommit::updateUser(int userNum, const MergedOrder& order)
{
    auto users = TmeDBISAMTable::openCursor(m_dm.database(), QStringLiteral("Users.DAT"),
                                            QStringLiteral("UserTableIndex1"), {userNum});
    if (users->eof())
        throw StoreError(StoreErrorCode::Engine, QStringLiteral("User # %1 was not found").arg(userNum));
    // Taken before the edit, because after post() the field holds the new name and the comparison
    // at the end needs both.
    const QString lastName = users->fieldByName(QStringLiteral("LastName")).asString();
    // With "Bonn" stored and an empty City box, the city stays unless overwriteBlank is on and
    // nonBlankOnly is off.
    const bool writeBlanks = !order.nonBlankOnly && order.overwriteBlank;
    users->edit();
    try {
        for (const auto& f : BuyerFields) {
            const QString& text = order.*f.box;
            if (!blank(text) || writeBlanks)
                users->setValue(QLatin1String(f.field), text);
        }
        // Any typed address sets the flag, even one equal to the stored address; an empty box
        // leaves the flag as it was.
        if (!blank(order.EMail))
            users->setValue(QStringLiteral("ValidEmail"), true);
        users->post();
    } catch (...) {
        users->cancel();
        throw;
    }
    // The registrations keep a copy of their buyer's last name.
    const QString newLastName = users->fieldByName(QStringLiteral("LastName")).asString();
    // The new name comes from the record and not from the box, since a blank LastName box may have
    // been skipped and then there is nothing to rename. commit() calls this inside its
    // transaction.
    if (newLastName != lastName)
        UserRules::renameInRegistrations(m_dm, userNum, newLastName);
}

OrderCommit::Result OrderCommit::commit(MergedOrder& order, const PickRegistration& pick)
{
    if (auto stay = check(order))
        return *stay;
    TmeDBISAMTable& registrations = *m_dm.RegistrationTable;
    TmeDBISAMTable& upgrades = *m_dm.UpgradeTable;
    // The sale is inserted through the first two of these cursors, so an edit already open there
    // would be disturbed. The test stands before the transaction starts, and the review stays open
    // for another try.
    for (TmeDBISAMTable* t : {&registrations, &upgrades, m_dm.UserTable, m_dm.ProductIDTable}) {
        if (t->isEditing()) {
            Result result;
            result.status = Status::StayOpen;
            result.messages << SaleRules::editingText();
            return result;
        }
    }
    const OrderReview review(m_dm);
    // Every amount was read by the checks above.
    auto amount = [&](const QString& text) { return review.readAmount(order, text).value_or(Money()); };
    const bool upgrade = order.isUpgrade;
    // For a new buyer this box was not checked and the result may be 0; insertUser() supplies the
    // number in that case.
    const int chosenUser = order.userId.trimmed().toInt();

    Result result;
    TmeDBISAMTable* sale = nullptr;
    // The sale is inserted in the main cursors, as the registrations window does; both go back to where they
    // stood. The upgrades follow their registration, so they are put back last.
    CursorMemory upgradeMemory(upgrades);
    // Locals are destroyed in reverse order: the transaction goes first, then this memory, then
    // the one for the upgrades. The order of the three declarations therefore matters.
    CursorMemory registrationMemory(registrations);
    StoreTransaction transaction(m_dm.database());
    try {
        if (upgrade) {
            auto limited = TmeDBISAMTable::openCursor(m_dm.database(), QStringLiteral("Registrations.DAT"),
                                                      QStringLiteral("UserProductID"), {chosenUser, order.productId});
            // An upgrade needs exactly one registration to belong to. None ends the commit, a
            // single one is taken without asking, and with several the user decides.
            const int count = limited->recordCount();
            if (count == 0) {
                result.messages << noRegistrationText();
                result.box = QStringLiteral("userId");
                throw Abort{};
            }
            // An empty pick counts as a cancelled choice, because calling an empty std::function
            // would throw. After a true answer the cursor must stand on the chosen record, as its
            // RegNum is read next.
            if (count > 1 && !(pick && pick(*limited))) {
                result.messages << noPickText();
                throw Abort{};
            }
            result.regNum = limited->fieldByName(QStringLiteral("RegNum")).asInteger();
        }
        int userNum = chosenUser;
        // The buyer is written before the sale because the sale stores the number. A known buyer
        // with updateUserInfo off is not written at all.
        if (!upgrade && order.isNewUser)
            userNum = insertUser(order);
        else if (order.updateUserInfo)
            updateUser(chosenUser, order);
        result.userNum = userNum;

        if (upgrade) {
            // The new upgrade belongs to the registration under the main cursor, whatever the window showed.
            // Each change reads the cursor's whole record list again: only what differs is changed.
            if (registrations.rangeActive())
                registrations.cancelRange();
            if (registrations.filtered())
                registrations.setFiltered(false);
            // No index name is the primary order, RegNum's.
            if (!registrations.indexName().isEmpty() &&
                registrations.indexName() != QLatin1String("RegistrationTableIndex1"))
                registrations.setIndexName(QStringLiteral("RegistrationTableIndex1"));
            // A range or filter left on could hide the registration, and another index would
            // compare the number with a different field, so all three are cleared before this
            // search.
            if (!registrations.findKey({result.regNum}))
                throw StoreError(StoreErrorCode::Engine,
                                 QStringLiteral("Registration # %1 was not found").arg(result.regNum));
        }
        // Stays null until this point, which tells the clean-up after the try block whether an
        // insert can be open.
        sale = upgrade ? &upgrades : &registrations;
        sale->insert();
        sale->setValue(QStringLiteral("UserNum"), userNum);
        sale->setValue(QStringLiteral("ProductID"), order.productId);
        sale->setValue(QStringLiteral("Quantity"), order.quantity);
        sale->setValue(QStringLiteral("VersionBoughtNum"), numberOrNull(order.versionBoughtNum));
        sale->setValue(QStringLiteral("CurrVersionNum"), numberOrNull(order.currVersionNum));
        sale->setValue(QStringLiteral("DateBought"), order.dateBought);
        sale->setValue(QStringLiteral("ProductIDNum"), numberOrNull(order.regIdRecNum));
        sale->setValue(QStringLiteral("Fraud"), false);
        sale->setValue(QStringLiteral("EMail"), order.mailText);
        sale->setValue(QStringLiteral("FeeNum"), numberOrNull(order.feeNum));
        // The amounts are in the review's currency: the sale says so.
        if (order.currencyNum)
            sale->setValue(QStringLiteral("Currency"), *order.currencyNum);
        // An upgrade names the registration found above. A new registration starts with no
        // upgrades, and its own number is read back after saving.
        if (upgrade)
            sale->setValue(QStringLiteral("RegNum"), result.regNum);
        else
            sale->setValue(QStringLiteral("NumUpgrades"), 0);
        // The texts are read by the same rules as in check(), so a blank fee or tax box is stored
        // as 0.
        sale->fieldByName(QStringLiteral("Price")).setAsMoney(amount(order.price));
        sale->fieldByName(QStringLiteral("NetIncome")).setAsMoney(amount(order.netIncome));
        sale->fieldByName(QStringLiteral("FeeAmount")).setAsMoney(amount(order.fees));
        sale->fieldByName(QStringLiteral("TaxAmount")).setAsMoney(amount(order.taxes));

        // A key-generated ID is typed into "Registration ID" and becomes a record of the pool with the sale.
        const QString entered = order.regIdRecHidden && !order.regIdRecNum ? order.registrationId : QString();
        const SaleRules::Kind kind = upgrade ? SaleRules::Kind::Upgrade : SaleRules::Kind::Registration;
        // The typed ID is passed on only if no pool record is chosen; otherwise ProductIDNum
        // already names one. When the refusal concerns that field, the general ID message follows
        // the specific one.
        if (const auto failure = SaleRules(m_dm).save(kind, *sale, entered)) {
            result.messages << failure->message;
            if (failure->field == QLatin1String("ProductIDNum"))
                result.messages << noIdText();
            throw Abort{};
        }
        // These numbers are read from the saved record, as UpgradeNum and a new RegNum were not
        // set above.
        result.productIdNum = sale->fieldByName(QStringLiteral("ProductIDNum")).asInteger();
        if (upgrade)
            result.upgradeNum = sale->fieldByName(QStringLiteral("UpgradeNum")).asInteger();
        else
            result.regNum = sale->fieldByName(QStringLiteral("RegNum")).asInteger();
        // With the sale: a rollback forgets the mail was saved.
        DuplicateOrder(m_dm).record(order, result.regNum, result.upgradeNum);
        transaction.commit();
        // Set only once transaction.commit() has returned, so an exception thrown by it still
        // leads to the rollback below. With deleteEmail off the order is Saved while committed
        // stays false.
        result.status = Status::Saved;
        result.committed = order.deleteEmail;
    } catch (const Abort&) {
    } catch (const std::exception& error) {
        result.messages << SaleRules::storeErrorText(error);
    }
    // Both catch blocks lead here. An insert still open is ended before the rollback, and the
    // numbers gathered so far are zeroed, since a user inserted a moment ago, for example, is gone
    // again.
    if (result.status != Status::Saved) {
        if (sale && sale->isEditing())
            m_dm.saveCancel(*sale);
        transaction.rollback();
        result.userNum = result.regNum = result.upgradeNum = result.productIdNum = 0;
    }
    return result;
}
