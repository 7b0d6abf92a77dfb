/*
 * Checks the rules for saving, renaming and deleting users directly on the data module's tables,
 * without a window. A test fills the main user cursor, calls UserRules and then looks at both the
 * cursor and the stored record, because a refused save must leave the typed record open while an
 * accepted one must reach the store. Renames and deletes also touch sales and product IDs, so
 * those tests build sales first and watch that other users keep theirs. Two tests let the store
 * fail at one write after another and compare snapshots, and one opens a user table in a narrower
 * layout to see it widened.
 */
#include "SalesFixture.h"

#include "customers/UserRules.h"
#include "store/Schema.h"

using Kind = SaleRules::Kind;

namespace {
struct AddressCase
{
    const char* country;
    const char* zip;
    const char* phone;
    // Names the one field the save reports. When zip and phone are both wrong it is Zip, as that
    // is checked first.
    const char* refusedAt; // nullptr: saved
};
} // namespace

using UserRulesTest = SalesFixture;

// The rows spell out the forms. A U.S.A. zip is five digits, optionally with a dash and four more;
// a phone extension needs a blank before the x and has at most four digits. A Canadian zip
// alternates letters and digits without a blank, and its phone is free. Other country names,
// including near misses such as "usa", have no form, and an empty zip or phone is accepted.
TEST_F(UserRulesTest, AddressFormsDecideWhetherAUserIsSaved)
{
    const AddressCase cases[] = {
        {"U.S.A.", "12345", "(555) 123-4567", nullptr},
        {"U.S.A.", "12345-6789", "555-123-4567", nullptr},
        {"U.S.A.", "", "555 123-4567 x1", nullptr},
        {"U.S.A.", "12345", "(555) 123-4567 x1234", nullptr},
        {"U.S.A.", "12345", "", nullptr},
        {"U.S.A.", "1234", "", "Zip"},
        {"U.S.A.", "123456", "", "Zip"},
        {"U.S.A.", "12345-678", "", "Zip"},
        {"U.S.A.", "1234a", "", "Zip"},
        {"U.S.A.", "12345", "123-4567", "Phone"},
        {"U.S.A.", "12345", "(555)123-4567", "Phone"},
        {"U.S.A.", "12345", "555-123-4567 x12345", "Phone"},
        {"U.S.A.", "12345", "555-123-4567x12", "Phone"},
        {"U.S.A.", "1234", "nonsense", "Zip"},
        {"Canada", "K1A0B1", "anything at all", nullptr},
        {"Canada", "k1a0b1", "", nullptr},
        {"Canada", "K1A 0B1", "", "Zip"},
        {"Canada", "1K1A0B", "", "Zip"},
        {"Canada", "K1A0B", "", "Zip"},
        {"Germany", "1234", "0049 30 1234", nullptr},
        {"U.S.A", "1234", "123", nullptr}, // not the exact name: no form
        {"usa", "1", "2", nullptr},
    };
    TmeDBISAMTable& users = *dm->UserTable;
    int n = 0;
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " / " + c.zip + " / " + c.phone);
        const QString country = QLatin1String(c.country);
        // zipFits judges the zip alone, so a row refused at Phone must still pass here. The null
        // test has to come first because strcmp may not be given a null pointer.
        EXPECT_EQ(UserRules::zipFits(country, QLatin1String(c.zip)), !c.refusedAt || strcmp(c.refusedAt, "Zip") != 0);
        users.insert();
        put(users, {{"LastName", QStringLiteral("Addr%1").arg(++n)},
                    {"Country", country},
                    {"Zip", QLatin1String(c.zip)},
                    {"Phone", QLatin1String(c.phone)}});
        const auto failure = UserRules::save(*dm, users);
        if (c.refusedAt) {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->field, QLatin1String(c.refusedAt));
            EXPECT_EQ(failure->message, QStringLiteral("This field is required"));
            // The refused record is neither posted nor dropped. The next step relies on that when
            // it changes the country of the same insert.
            EXPECT_EQ(users.state(), TableState::Insert);
            // Another country takes the same texts as they are.
            users.setValue(QStringLiteral("Country"), QStringLiteral("Germany"));
            // check returns an empty result when the texts fit, and it does not save anything.
            EXPECT_FALSE(UserRules::check(users));
            // Ends the open insert so that the next row can start its own.
            dm->saveCancel(users);
        } else {
            ASSERT_FALSE(failure) << failure->message.toStdString();
            const int userNum = users.value(QStringLiteral("UserNum")).toInt();
            const QString zip = valueOf("Users.DAT", "UserTableIndex1", userNum, "Zip").toString();
            // A Canadian zip is stored in upper case whatever was typed, so k1a0b1 comes back as
            // K1A0B1. For the other countries the text must come back unchanged.
            EXPECT_EQ(zip, country == QLatin1String("Canada") ? QString::fromLatin1(c.zip).toUpper()
                                                              : QString::fromLatin1(c.zip));
            EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", userNum, "Phone").toString(), QLatin1String(c.phone));
        }
    }
    // A saved German address checked again under the U.S.A. form.
    users.insert();
    put(users, {{"LastName", QStringLiteral("Moved")},
                {"Country", QStringLiteral("Germany")},
                {"Zip", QStringLiteral("1234")}});
    // check reads what the cursor holds at the moment, so one open insert can be judged under two
    // countries: 1234 passes for Germany and fails at Zip for the U.S.A.
    EXPECT_FALSE(UserRules::check(users));
    users.setValue(QStringLiteral("Country"), QStringLiteral("U.S.A."));
    ASSERT_TRUE(UserRules::check(users));
    EXPECT_EQ(UserRules::check(users)->field, QStringLiteral("Zip"));
    dm->saveCancel(users);
    // zipText adjusts letter case and does not judge the form: "ab" is no U.S.A. zip and is still
    // handed back as it is.
    EXPECT_EQ(UserRules::zipText(QStringLiteral("Canada"), QStringLiteral("k1a0b1")), QStringLiteral("K1A0B1"));
    EXPECT_EQ(UserRules::zipText(QStringLiteral("U.S.A."), QStringLiteral("ab")), QStringLiteral("ab"));
}

// The zip "1" would be refused under the U.S.A. form as well, so getting LastName back proves the
// order of the checks.
TEST_F(UserRulesTest, LastNameIsRequiredFirst)
{
    TmeDBISAMTable& users = *dm->UserTable;
    users.insert();
    put(users, {{"Zip", QStringLiteral("1")}, {"Country", QStringLiteral("U.S.A.")}});
    const auto failure = UserRules::save(*dm, users);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field, QStringLiteral("LastName"));
    // The refused insert must not have reached the store.
    EXPECT_EQ(countOf("Users.DAT"), 0);
    dm->saveCancel(users);
}

// The phone has 20 characters, exactly the widened size, and the address has 37 + 19 + 4 = 60.
// Neither would fit the sizes of 12 and 30 that the next test gives its older table.
TEST_F(UserRulesTest, WidenedFieldsKeepALongPhoneAndAddress)
{
    const QString address = QStringLiteral("a.very.long.mailbox.name.for.testing@") + QString(19, QLatin1Char('x')) +
                            QStringLiteral(".com");
    // Guards the length worked out above; a shorter address could pass without proving anything
    // about the wider field.
    ASSERT_EQ(address.size(), 60);
    TmeDBISAMTable& users = *dm->UserTable;
    users.insert();
    put(users,
        {{"LastName", QStringLiteral("Wide")}, {"Phone", QStringLiteral("(555) 123-4567 x1234")}, {"EMail", address}});
    ASSERT_FALSE(UserRules::save(*dm, users));
    const int userNum = users.value(QStringLiteral("UserNum")).toInt();
    EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", userNum, "Phone").toString(),
              QStringLiteral("(555) 123-4567 x1234"));
    EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", userNum, "EMail").toString(), address);
}

// Puts a user table with the narrow fields in place of the current one, lets the data module open
// the store and checks that the fields are wide and that numbers, texts and flags came through.
TEST_F(UserRulesTest, OlderUsersTableIsWidenedWithEveryUserKept)
{
    // The data module has to let go of the store before a second StoreDatabase opens the same
    // folder and replaces the table.
    dm->closeStore();
    {
        StoreDatabase store;
        store.open(folder.dataFolder());
        store.deleteTable(QStringLiteral("Users.DAT"));
        // Starting from the current definition keeps the other fields identical, so the two sizes
        // are the whole difference in the field list.
        TableDef old = Schema::definition(QStringLiteral("Users.DAT"));
        old.fields[old.fieldIndex(QStringLiteral("Phone"))].size = 12;
        old.fields[old.fieldIndex(QStringLiteral("EMail"))].size = 30;
        TmeDBISAMTable t;
        t.setDatabase(&store);
        t.setDefinition(old);
        // Marks the table as older than the version 2 that is expected once the data module has
        // opened it.
        t.NewUserMinorVersion = 1;
        t.createTable();
        t.open();
        for (int i = 1; i <= 3; ++i) {
            t.insert();
            t.setValue(QStringLiteral("LastName"), QStringLiteral("Old%1").arg(i));
            t.setValue(QStringLiteral("Phone"), QStringLiteral("555-123-456%1").arg(i));
            t.setValue(QStringLiteral("EMail"), QStringLiteral("user%1@example.com").arg(i));
            // Just the second user is marked, so a flag that slipped to a neighbouring record
            // would be noticed.
            t.setValue(QStringLiteral("Fraud"), i == 2);
            ASSERT_TRUE(t.post());
        }
        // The cursor is on the last user here, whose phone 555-123-4563 fills the old size
        // exactly. Nothing was cut off before the widening.
        EXPECT_EQ(t.value(QStringLiteral("Phone")).toString().size(), 12);
        // The table is closed first; the end of the block then destroys the cursor and after it
        // the store, before the data module opens the folder again.
        t.close();
    }
    // This is the one call between the old table and the checks, so the widening has to happen
    // inside it.
    dm->openStore();
    EXPECT_EQ(dm->database().minorVersion(QStringLiteral("Users.DAT")), 2);
    const TableDef stored = dm->database().storedDefinition(QStringLiteral("Users.DAT"));
    EXPECT_EQ(stored.field(QStringLiteral("Phone"))->size, 20);
    EXPECT_EQ(stored.field(QStringLiteral("EMail"))->size, 254);
    auto users =
        TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Users.DAT"), QStringLiteral("UserTableIndex1"));
    ASSERT_EQ(users->recordCount(), 3);
    int i = 1;
    // Read by UserNum, the users must come back as 1, 2 and 3, each with the texts it was stored
    // with. The count above rules out extra records.
    for (users->first(); !users->eof(); users->next(), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(users->value(QStringLiteral("UserNum")).toInt(), i);
        EXPECT_EQ(users->value(QStringLiteral("LastName")).toString(), QStringLiteral("Old%1").arg(i));
        EXPECT_EQ(users->value(QStringLiteral("Phone")).toString(), QStringLiteral("555-123-456%1").arg(i));
        EXPECT_EQ(users->value(QStringLiteral("EMail")).toString(), QStringLiteral("user%1@example.com").arg(i));
        EXPECT_EQ(users->value(QStringLiteral("Fraud")).toBool(), i == 2);
    }
}

// Saving a new user derives the flag from the address, while saving an edited one leaves the flag
// alone. The click and change rules can clear the flag when the address is empty or blank, but
// they do not set it.
TEST_F(UserRulesTest, ValidEmailOnInsertAndTheFlagRules)
{
    enum class Step
    {
        Save,
        FlagClicked,
        EmailChanged
    };
    const struct
    {
        const char* label;
        bool inserted;
        const char* email;
        bool validBefore;
        Step step;
        bool validAfter;
    } cases[] = {
        {"new user with an address", true, "ann@example.com", false, Step::Save, true},
        {"new user without one", true, "", true, Step::Save, false},
        {"new user with blanks only", true, "   ", true, Step::Save, false},
        {"edited user keeps what was left", false, "", true, Step::Save, true},
        {"edited user unticked keeps it", false, "ann@example.com", false, Step::Save, false},
        {"flag clicked without address", false, "", true, Step::FlagClicked, false},
        {"flag clicked with address", false, "ann@example.com", true, Step::FlagClicked, true},
        {"address emptied", false, "  ", true, Step::EmailChanged, false},
        {"address changed to another", false, "bob@example.com", true, Step::EmailChanged, true},
    };
    TmeDBISAMTable& users = *dm->UserTable;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.inserted) {
            users.insert();
            users.setValue(QStringLiteral("LastName"), QStringLiteral("Flag"));
        } else {
            // The user is stored first and then opened for editing, so that save meets an edit and
            // not an insert.
            addRecord(users, {{"LastName", QStringLiteral("Flag")}});
            users.edit();
        }
        // In the insert rows the flag starts as the opposite of the expected result, so a save
        // that left it alone would be caught.
        put(users, {{"EMail", QLatin1String(c.email)}, {"ValidEmail", c.validBefore}});
        switch (c.step) {
        case Step::Save:
            ASSERT_FALSE(UserRules::save(*dm, users));
            EXPECT_EQ(
                valueOf("Users.DAT", "UserTableIndex1", users.value(QStringLiteral("UserNum")).toInt(), "ValidEmail")
                    .toBool(),
                c.validAfter);
            break;
        case Step::FlagClicked:
            // The result tells whether the call cleared the flag. A ticked flag without an address
            // gives true; a ticked flag with an address gives false.
            EXPECT_EQ(UserRules::flagClicked(users), c.validBefore && !c.validAfter);
            break;
        case Step::EmailChanged:
            EXPECT_EQ(UserRules::emailChanged(users), c.validBefore && !c.validAfter);
            break;
        }
        EXPECT_EQ(users.value(QStringLiteral("ValidEmail")).toBool(), c.validAfter);
        // A successful save has already ended the edit, but the other two steps leave the record
        // open.
        if (users.isEditing())
            dm->saveCancel(users);
    }
}

// Registrations carry a copy of the last name in UserName, so a rename has to rewrite this user's
// copies and leave those of a namesake alone. The second case changes letter case only, which a
// comparison that ignores case would take for no change.
TEST_F(UserRulesTest, RenameCarriesTheNameIntoThatUsersRegistrationsOnly)
{
    const struct
    {
        const char* from;
        const char* to;
    } cases[] = {{"Smith", "Smyth"}, {"smith", "Smith"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const int renamed = addUser(QLatin1String(c.from), QStringLiteral("Ann"));
        const int other = addUser(QLatin1String(c.from), QStringLiteral("Bob"));
        QList<int> own, others;
        // The products alternate as P1, P2, P1, so the name has to be carried across products.
        for (int i = 0; i < 3; ++i)
            own << saveNewRegistration(renamed, i % 2 ? QStringLiteral("P2") : QStringLiteral("P1"), 0, false);
        for (int i = 0; i < 2; ++i)
            others << saveNewRegistration(other, QStringLiteral("P1"), 0, false);
        // The registrations window stands on the other user's sale.
        ASSERT_TRUE(dm->RegistrationTable->findKey({others[1]}));

        TmeDBISAMTable& users = *dm->UserTable;
        // Both users share the last name, so the first name is part of the search, and the number
        // is compared to be sure the right one is edited.
        ASSERT_TRUE(users.findKey({QLatin1String(c.from), QStringLiteral("Ann")}));
        ASSERT_EQ(users.value(QStringLiteral("UserNum")).toInt(), renamed);
        users.edit();
        users.setValue(QStringLiteral("LastName"), QLatin1String(c.to));
        ASSERT_FALSE(UserRules::save(*dm, users));
        for (int reg : own)
            EXPECT_EQ(valueOf("Registrations.DAT", "RegistrationTableIndex1", reg, "UserName").toString(),
                      QLatin1String(c.to));
        for (int reg : others)
            EXPECT_EQ(valueOf("Registrations.DAT", "RegistrationTableIndex1", reg, "UserName").toString(),
                      QLatin1String(c.from))
                << "another user of the same name keeps it";
        // The rename must not move the registrations cursor off the sale another window is
        // showing.
        EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("RegNum")).toInt(), others[1]);
        EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("UserName")).toString(), QLatin1String(c.from));
        // Clean up for the next case.
        for (int reg : own + others)
            ASSERT_TRUE(rules.deleteRegistration(reg));
    }
}

namespace {
// A user with two registrations of P1, each with its own ID; the first has an upgrade with its own ID.
struct DeletedUser
{
    int user = 0;
    QList<int> regs;
    int upgrade = 0;
    // The first two belong to the registrations in the order of regs, the third to the upgrade.
    QList<int> ids;
};
} // namespace

// Shared by the tests that need a user whose sales hold product IDs, for deleting as well as for a
// rename that fails half way.
class UserDeleteTest : public SalesFixture
{
protected:
    DeletedUser build(const QString& lastName)
    {
        DeletedUser d;
        d.user = add("Users.DAT", {{"LastName", lastName}, {"FirstName", QStringLiteral("Jane")}});
        // The ID texts contain the last name, Doe1-0 to Doe1-2 for Doe1, so repeated builds in one
        // test do not add the same text twice.
        for (int i = 0; i < 3; ++i)
            d.ids << addId(QStringLiteral("P1"), QStringLiteral("%1-%2").arg(lastName).arg(i));
        // The sales are saved with the fraud mark, so the later checks that an ID's mark is gone
        // have something to look for.
        d.regs << saveNewRegistration(d.user, QStringLiteral("P1"), d.ids[0], true);
        d.regs << saveNewRegistration(d.user, QStringLiteral("P1"), d.ids[1], true);
        d.upgrade = saveNewUpgrade(d.regs[0], d.ids[2], true);
        return d;
    }
};

// The IDs to be freed are in use, so the first filter hides them from the cursor of the IDs
// window. They must be released under each choice, with the filter left as it was. The keeper and
// its sale show that nothing else is taken along.
TEST_F(UserDeleteTest, DeletingAUserTakesTheSalesAndFreesTheirIds)
{
    const int keeper = addUser(QStringLiteral("Keeper"));
    const int keptId = addId(QStringLiteral("P1"), QStringLiteral("KEPT"));
    const int keptReg = saveNewRegistration(keeper, QStringLiteral("P1"), keptId, true);
    const struct
    {
        const char* filter; // the IDs window's choice
        const char* expression;
    } filters[] = {{"&Free", "UserNum = NULL"}, {"&All", ""}, {"&Used", "UserNum <> NULL"}};
    int n = 0;
    for (const auto& f : filters) {
        SCOPED_TRACE(f.filter);
        const DeletedUser d = build(QStringLiteral("Doe%1").arg(++n));
        dm->ProductIDTable->setFilter(QLatin1String(f.expression));
        // An empty expression switches filtering off; its first character is the terminating zero.
        dm->ProductIDTable->setFiltered(*f.expression != 0);
        // The question counts registrations, not sales: the upgrade is deleted too but is not part
        // of the 2.
        EXPECT_EQ(UserRules::deleteQuestion(QStringLiteral("Jane"), QStringLiteral("Doe%1").arg(n),
                                            UserRules::registrationCount(*dm, d.user)),
                  QStringLiteral("Delete Jane Doe%1?\rThis will Delete 2 Registration Record(s)!").arg(n));
        ASSERT_TRUE(UserRules::deleteUser(*dm, d.user));
        // An invalid value from the lookup is read as "no such record".
        EXPECT_FALSE(valueOf("Users.DAT", "UserTableIndex1", d.user, "UserNum").isValid());
        for (int reg : d.regs)
            EXPECT_FALSE(valueOf("Registrations.DAT", "RegistrationTableIndex1", reg, "RegNum").isValid());
        EXPECT_FALSE(valueOf("Upgrades.DAT", "UpgradeTableIndex1", d.upgrade, "UpgradeNum").isValid());
        for (int id : d.ids) {
            EXPECT_TRUE(idUser(id).isNull()) << id;
            EXPECT_FALSE(idFraud(id)) << id;
        }
        EXPECT_EQ(dm->ProductIDTable->filter(), QLatin1String(f.expression)) << "the window's choice stays";
        EXPECT_EQ(idUser(keptId).toInt(), keeper);
        EXPECT_TRUE(valueOf("Registrations.DAT", "RegistrationTableIndex1", keptReg, "RegNum").isValid());
    }
    // Without registrations the second line of the question is left out.
    EXPECT_EQ(UserRules::deleteQuestion(QStringLiteral("Al"), QStringLiteral("Bo"), 0),
              QStringLiteral("Delete Al Bo?"));
    // An unknown user number is answered with false, not with an exception.
    EXPECT_FALSE(UserRules::deleteUser(*dm, 9999));
}

TEST_F(UserDeleteTest, RefusedWhileASaleOrAnIdIsEdited)
{
    const DeletedUser d = build(QStringLiteral("Busy"));
    EXPECT_FALSE(UserRules::deleteBlocked(*dm));
    for (TmeDBISAMTable* t : {dm->RegistrationTable, dm->UpgradeTable, dm->ProductIDTable}) {
        SCOPED_TRACE(t->tableName().toStdString());
        // The first registration is the one with an upgrade, so the upgrade cursor has a record to
        // edit once this one is current.
        ASSERT_TRUE(dm->RegistrationTable->findKey({d.regs[0]}));
        // Without a filter, the records built above cannot be hidden from the cursor when it
        // starts its edit.
        t->setFiltered(false);
        t->edit();
        EXPECT_TRUE(UserRules::deleteBlocked(*dm));
        // Each pass must leave its table free again, otherwise the next one would be blocked by
        // this table and prove nothing about its own.
        dm->saveCancel(*t);
    }
    EXPECT_EQ(UserRules::EditingText, QStringLiteral("Please Save or Cancel your changes first"));
}

// Lets the first write fail, then the second, and so on until the delete goes through. After each
// failure the whole store must look as it did before, so the delete has to take effect as a whole
// or not at all.
TEST_F(UserDeleteTest, AStoreErrorAtAnyWriteOfTheDeleteChangesNothing)
{
    const DeletedUser d = build(QStringLiteral("Fail"));
    const std::string before = snapshot();
    int failAt = 1;
    for (;; ++failAt) {
        SCOPED_TRACE("store error at write " + std::to_string(failAt));
        // Keeps the loop from running on if the delete should fail in each pass.
        ASSERT_LE(failAt, 20) << "never went through";
        int writes = 0;
        // The hook sees the statements sent to the store, and throwing from it stands in for a
        // failing engine. Only data writes are counted, so failAt is the number of the write that
        // breaks.
        dm->database().setStatementHook([&](const QString& sql, bool) {
            if (isDataWrite(sql) && ++writes == failAt)
                throw StoreError(StoreErrorCode::Engine, QStringLiteral("disk full"));
        });
        bool failed = false;
        // deleteUser lets the store's error through to its caller, unlike save, which returns it
        // as a failure.
        try {
            UserRules::deleteUser(*dm, d.user);
        } catch (const StoreError& error) {
            failed = true;
            EXPECT_EQ(error.message(), QStringLiteral("disk full"));
        }
        // The hook refers to a counter that lives for this pass only, so it is removed before the
        // pass ends and before the snapshot is read.
        dm->database().setStatementHook({});
        if (!failed)
            break;
        EXPECT_EQ(snapshot(), before);
    }
    // Three sales deleted, three IDs released, the user deleted.
    EXPECT_EQ(failAt, 8);
    // The loop ends after a pass with no error: 3 + 3 + 1 = 7 writes succeed, and failAt has
    // reached 8.
    EXPECT_FALSE(valueOf("Users.DAT", "UserTableIndex1", d.user, "UserNum").isValid());
}

// Uses the same scheme for a rename. Here the store's error comes back as the failure of save, and
// the record must stay open with the typed name so that the user can try again.
TEST_F(UserDeleteTest, AStoreErrorAtAnyWriteOfARenameLeavesTheUserAsTyped)
{
    const DeletedUser d = build(QStringLiteral("Nom"));
    TmeDBISAMTable& users = *dm->UserTable;
    const std::string before = snapshot();
    int failAt = 1;
    for (;; ++failAt) {
        SCOPED_TRACE("store error at write " + std::to_string(failAt));
        ASSERT_LE(failAt, 20) << "never went through";
        // The old name is found again in each pass because the failed save changed nothing in the
        // store and the edit was cancelled.
        ASSERT_TRUE(users.findKey({QStringLiteral("Nom"), QStringLiteral("Jane")}));
        users.edit();
        users.setValue(QStringLiteral("LastName"), QStringLiteral("Name"));
        int writes = 0;
        dm->database().setStatementHook([&](const QString& sql, bool) {
            if (isDataWrite(sql) && ++writes == failAt)
                throw StoreError(StoreErrorCode::Engine, QStringLiteral("disk full"));
        });
        const auto failure = UserRules::save(*dm, users);
        dm->database().setStatementHook({});
        if (!failure)
            break;
        EXPECT_EQ(failure->message, QStringLiteral("disk full"));
        EXPECT_EQ(snapshot(), before);
        // The store is back to the old name while the cursor still holds the new one, on the same
        // user.
        EXPECT_EQ(users.state(), TableState::Edit);
        EXPECT_EQ(users.value(QStringLiteral("LastName")).toString(), QStringLiteral("Name"));
        EXPECT_EQ(users.value(QStringLiteral("UserNum")).toInt(), d.user);
        dm->saveCancel(users);
    }
    // Three writes go through, so the fourth pass is the first without an error. The upgrade needs
    // no write of its own.
    EXPECT_EQ(failAt, 4) << "the user and two registrations";
    for (int reg : d.regs)
        EXPECT_EQ(valueOf("Registrations.DAT", "RegistrationTableIndex1", reg, "UserName").toString(),
                  QStringLiteral("Name"));
}
