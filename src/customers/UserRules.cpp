/*
 * Keeps the rules for user records: it checks address texts against their country's form, stores a
 * user, and deletes one with everything sold to them. The functions hold no state of their own;
 * they work on the caller's cursor or on temporary ones opened for a single call. A save
 * normalises the zip, checks the record, posts it and then carries a changed last name into the
 * user's registrations, inside one transaction. A delete hands each registration to SaleRules and
 * removes the user last. In both, the data module's shared cursors are refreshed only after the
 * commit.
 */
#include "customers/UserRules.h"

#include "customers/EditedRecord.h"
#include "customers/SaleRules.h"
#include "datamodule/DataMod.h"
#include "store/StoreTransaction.h"
#include "store/meDBISAMTable.h"

#include <QRegularExpression>

namespace {
bool matches(const QString& pattern, const QString& text)
{
    // Anchoring makes the whole text match; otherwise "123456" would pass as a five-digit zip
    // because "12345" is found inside it.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.match(text).hasMatch();
}

std::unique_ptr<TmeDBISAMTable> cursor(TDataModule1& dm, const QString& fileName, const QString& index)
{
    return TmeDBISAMTable::openCursor(dm.database(), fileName, index);
}

// The user's registrations on their UserNum; one field of the composite index is the whole key here.
std::unique_ptr<TmeDBISAMTable> registrationsOf(TDataModule1& dm, int userNum)
{
    auto registrations = cursor(dm, QStringLiteral("Registrations.DAT"), QStringLiteral("UserProductID"));
    registrations->setRange({userNum}, {userNum});
    return registrations;
}

// Skips closed tables and cursors in edit or insert, so a refresh never touches a record someone
// is still typing.
void refreshIfBrowsing(TmeDBISAMTable* t)
{
    if (t->active() && t->state() == TableState::Browse)
        t->refresh();
}
} // namespace

namespace UserRules {

bool zipFits(const QString& country, const QString& zip)
{
    if (zip.isEmpty())
        return true;
    if (country == Usa)
        return matches(QStringLiteral("[0-9]{5}(-[0-9]{4})?"), zip);
    // Lower case is accepted, so "k1a0b6" fits, but "K1A 0B6" does not: the pattern has no place
    // for a space.
    if (country == Canada)
        return matches(QStringLiteral("[A-Z][0-9][A-Z][0-9][A-Z][0-9]"), zip.toUpper());
    return true;
}

bool phoneFits(const QString& country, const QString& phone)
{
    if (phone.isEmpty() || country != Usa)
        return true;
    // The space after the closing parenthesis is required: "(555) 123-4567 x12" fits,
    // "(555)123-4567" does not.
    return matches(QStringLiteral("(\\([0-9]{3}\\) |[0-9]{3}[- ])[0-9]{3}-[0-9]{4}( x[0-9]{1,4})?"), phone);
}

QString zipText(const QString& country, const QString& zip)
{
    return country == Canada ? zip.toUpper() : zip;
}

std::optional<Failure> check(TmeDBISAMTable& user)
{
    const QString country = user.fieldByName(QStringLiteral("Country")).asString();
    if (user.fieldByName(QStringLiteral("LastName")).asString().isEmpty())
        return Failure{QStringLiteral("LastName"), RequiredText};
    if (!zipFits(country, user.fieldByName(QStringLiteral("Zip")).asString()))
        return Failure{QStringLiteral("Zip"), RequiredText};
    if (!phoneFits(country, user.fieldByName(QStringLiteral("Phone")).asString()))
        return Failure{QStringLiteral("Phone"), RequiredText};
    return std::nullopt;
}

bool flagClicked(TmeDBISAMTable& user)
{
    if (!user.fieldByName(QStringLiteral("EMail")).asString().isEmpty())
        return false;
    // Read before clearing, so the result tells the window whether its check box is out of date
    // and must be reloaded.
    const bool wasSet = user.fieldByName(QStringLiteral("ValidEmail")).asBoolean();
    user.setValue(QStringLiteral("ValidEmail"), false);
    return wasSet;
}

bool emailChanged(TmeDBISAMTable& user)
{
    if (!user.fieldByName(QStringLiteral("EMail")).asString().trimmed().isEmpty())
        return false;
    const bool wasSet = user.fieldByName(QStringLiteral("ValidEmail")).asBoolean();
    user.setValue(QStringLiteral("ValidEmail"), false);
    return wasSet;
}

int renameInRegistrations(TDataModule1& dm, int userNum, const QString& lastName)
{
    auto registrations = registrationsOf(dm, userNum);
    int renamed = 0;
    // Each rewritten record stays in the user's range, so the walk moves on itself.
    for (registrations->first(); !registrations->eof(); registrations->next()) {
        // Names already equal are skipped, which avoids needless writes and keeps them out of the
        // count.
        if (registrations->fieldByName(QStringLiteral("UserName")).asString() == lastName)
            continue;
        registrations->edit();
        registrations->setValue(QStringLiteral("UserName"), lastName);
        registrations->post();
        ++renamed;
    }
    return renamed;
}

std::optional<Failure> save(TDataModule1& dm, TmeDBISAMTable& user)
{
    // With nothing being edited there is nothing to store, and the caller sees this as success.
    if (!user.isEditing())
        return std::nullopt;
    const QString country = user.fieldByName(QStringLiteral("Country")).asString();
    const QString zip = user.fieldByName(QStringLiteral("Zip")).asString();
    // The check alone would let a lower-case Canadian zip through, since zipFits upper-cases only
    // its own copy; "k1a0b6" must become "K1A0B6" in the record here.
    if (zipText(country, zip) != zip)
        user.setValue(QStringLiteral("Zip"), zipText(country, zip));
    if (auto failure = check(user))
        return failure;
    // Taken before the post because the old last name and whether this was an insert are both
    // needed after it.
    const EditedRecord typed(user);
    const QString oldLastName = typed.storedValue(QStringLiteral("LastName")).toString();
    try {
        StoreTransaction transaction(dm.database());
        if (typed.inserting())
            user.setValue(QStringLiteral("ValidEmail"),
                          !user.fieldByName(QStringLiteral("EMail")).asString().trimmed().isEmpty());
        const QString lastName = user.fieldByName(QStringLiteral("LastName")).asString();
        const int userNum = user.fieldByName(QStringLiteral("UserNum")).asInteger();
        // The empty Failure still means the save failed; the users window then stays open for
        // editing without showing a message of its own.
        if (!dm.savePost(user) || user.isEditing()) {
            typed.putBack(dm);
            return Failure{};
        }
        // A new user is left out, as only an edit can leave an older name in registrations.
        if (!typed.inserting() && lastName != oldLastName)
            renameInRegistrations(dm, userNum, lastName);
        transaction.commit();
    } catch (const std::exception& error) {
        // The transaction object is already destroyed when this runs, so the typed values return
        // after the transaction has ended.
        typed.putBack(dm);
        return Failure{QString(), SaleRules::storeErrorText(error)};
    }
    refreshIfBrowsing(dm.UserLookupTable);
    refreshIfBrowsing(dm.RegistrationTable);
    return std::nullopt;
}

bool deleteBlocked(TDataModule1& dm)
{
    return dm.RegistrationTable->isEditing() || dm.ProductIDTable->isEditing() || dm.UpgradeTable->isEditing();
}

int registrationCount(TDataModule1& dm, int userNum)
{
    return registrationsOf(dm, userNum)->recordCount();
}

QString deleteQuestion(const QString& firstName, const QString& lastName, int registrations)
{
    QString text = QStringLiteral("Delete %1?").arg(firstName + QLatin1Char(' ') + lastName);
    // The count is filled into its own text before joining, so a "%1" within a name stays as it
    // is.
    if (registrations > 0)
        text += QStringLiteral("\rThis will Delete %1 Registration Record(s)!").arg(registrations);
    return text;
}

bool deleteUser(TDataModule1& dm, int userNum)
{
    auto users = cursor(dm, QStringLiteral("Users.DAT"), QStringLiteral("UserTableIndex1"));
    if (!users->findKey({userNum}))
        return false;
    {
        StoreTransaction transaction(dm.database());
        SaleRules sales(dm);
        // The numbers are collected first because deleting while walking would remove records from
        // the very range being walked.
        QList<int> regNums;
        auto registrations = registrationsOf(dm, userNum);
        for (registrations->first(); !registrations->eof(); registrations->next())
            regNums << registrations->fieldByName(QStringLiteral("RegNum")).asInteger();
        for (int regNum : regNums)
            sales.deleteRegistrationRecords(regNum);
        // Looked up again because the first search ran before the transaction; a user gone by now
        // is simply skipped.
        if (users->findKey({userNum}))
            users->deleteRecord();
        transaction.commit();
    }
    for (TmeDBISAMTable* t : {dm.RegistrationTable, dm.UpgradeTable, dm.UserTable, dm.UserLookupTable,
                              dm.ProductIDTable, dm.ProductIDSLookupTable, dm.ProdIDSLookupTable})
        refreshIfBrowsing(t);
    return true;
}

} // namespace UserRules
