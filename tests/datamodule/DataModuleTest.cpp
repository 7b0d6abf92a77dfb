/*
 * Exercises the data module against a store in a folder on disk: the first opening, the guard on
 * posts and cancels, the values of new records, display texts, passwords and linked tables. A test
 * usually fills in the settings, opens the store and then works through the module's table
 * cursors. Gated tables refuse post and cancel until the module permits them, so the tests leave
 * an unsaved record there through saveCancel, while other tables can be posted or cancelled
 * directly. Cursors also depend on each other: the current registration or parser decides which
 * upgrades or rules are visible, so the order of adding and moving matters.
 */
#include "DataModuleFixture.h"

#include "base/PasswordVault.h"
#include "store/Schema.h"
#include "store/StoreError.h"

namespace {
// Names a table by pointer to member rather than by address, so a row is tied to no particular
// data module; the test applies it to its own instance with (*dm).*c.table. The field is one that
// can hold a short text, because the test writes "v0", "v1" and "typed" into it.
struct GatedCase
{
    const char* label;
    TmeDBISAMTable* const TDataModule1::*table;
    const char* field;
};
} // namespace

TEST_F(DataModuleTest, OpeningAnEmptyProgramFolderMakesFoldersTablesAndSeeds)
{
    open();
    for (const char* f : {"Data", "Attachments", "Logs"})
        EXPECT_TRUE(QDir(folder.path()).exists(QLatin1String(f))) << f;
    for (const Schema::TableSpec& spec : Schema::tables())
        EXPECT_TRUE(dm->database().tableExists(spec.def.fileName)) << spec.def.fileName.toStdString();
    // Seeded rows and listed currencies are different counts: the five currency records come out
    // as three entries in the formats, because the list holds the dollar just once.
    EXPECT_EQ(dm->CurrencyTable->recordCount(), 5);
    EXPECT_EQ(dm->MailBoxTable->recordCount(), 2);
    EXPECT_EQ(formats.currencyList().size(), 3) << "the dollar once, the pound, the euro";
    EXPECT_EQ(formats.activeCurrency().symbol, QStringLiteral("$"));
    EXPECT_FALSE(dm->anyTableEditing());
    // An inserted but unsaved record is enough to count as editing. It is dropped again through
    // saveCancel, so the closing further down starts with no pending record.
    dm->UserTable->insert();
    EXPECT_TRUE(dm->anyTableEditing());
    dm->saveCancel(*dm->UserTable);
    using D = TDataModule1;
    // Pointers to members let the same list be walked twice, once with the store open and once
    // after closeStore. The table objects outlive the closing, which is why tableName can still be
    // asked of an inactive table.
    TmeDBISAMTable* const D::*const cursors[] = {
        &D::UserTable, &D::ProductTable, &D::VersionsTable, &D::ProductIDTable, &D::RegistrationTable,
        &D::UpgradeTable, &D::FeesTable, &D::CurrencyTable, &D::RegReplysTable, &D::EMailParserTable,
        &D::EMailParserItemsTable, &D::EMailsTable, &D::MailBoxTable, &D::Pop3Table, &D::SMTPTable,
        &D::SignatureTable, &D::EMailNotesTable, &D::EmailsToSendTable, &D::BugTable, &D::RequestsTable,
        &D::BugTrackCustomTable, &D::RequestTrackCustomTable, &D::UserLookupTable, &D::ProductLookupTable,
        &D::ProductIDSLookupTable, &D::ProdIDSLookupTable, &D::FeesLookupTable, &D::RegReplysLookupTable,
        &D::EMailParserLookupTable, &D::VersionLookupTable};
    for (auto member : cursors)
        EXPECT_TRUE(((*dm).*member)->active()) << ((*dm).*member)->tableName().toStdString();
    dm->closeStore();
    for (auto member : cursors)
        EXPECT_FALSE(((*dm).*member)->active()) << ((*dm).*member)->tableName().toStdString();
    // Reopening in the same folder finds the tables already there. The count staying at 5 rather
    // than growing to 10 shows that seeding depends on the store's content and not on the opening
    // itself.
    dm->openStore();
    EXPECT_EQ(dm->CurrencyTable->recordCount(), 5) << "a second opening seeds nothing";
}

TEST_F(DataModuleTest, GatesRefuseUnarmedPostsAndCancelsOfTheTwelveTables)
{
    open();
    const GatedCase cases[] = {
        {"Users", &TDataModule1::UserTable, "LastName"},
        {"Products", &TDataModule1::ProductTable, "ProductName"},
        {"Versions", &TDataModule1::VersionsTable, "Version"},
        {"ProductIDs", &TDataModule1::ProductIDTable, "RegistrationID"},
        {"Registrations", &TDataModule1::RegistrationTable, "ProductID"},
        {"Upgrades", &TDataModule1::UpgradeTable, "ProductID"},
        {"Fees", &TDataModule1::FeesTable, "Description"},
        {"RegistrationReplys", &TDataModule1::RegReplysTable, "Description"},
        {"EMailParsers", &TDataModule1::EMailParserTable, "Description"},
        {"EMailNotes", &TDataModule1::EMailNotesTable, "Description"},
        {"Bugs", &TDataModule1::BugTable, "Description"},
        {"Requests", &TDataModule1::RequestsTable, "Description"},
    };
    for (const GatedCase& c : cases) {
        SCOPED_TRACE(c.label);
        TmeDBISAMTable& t = *((*dm).*c.table);
        const QString field = QLatin1String(c.field);
        ASSERT_TRUE(dm->isGated(t));
        // The second pass matters: the first one ends with a permitted post, so the refusal of the
        // next record proves that a permission covers one post and does not linger on the table.
        for (int i = 0; i < 2; ++i) {
            t.insert();
            t.setValue(field, QStringLiteral("v%1").arg(i));
            // Products are given a number of their own as well, P0 and then P1, so the two records
            // differ in ProductNum and not just in the name.
            if (t.tableName() == QLatin1String("Products.DAT"))
                t.setValue(QStringLiteral("ProductNum"), QStringLiteral("P%1").arg(i));
            EXPECT_FALSE(t.post()) << "an unarmed post is refused";
            EXPECT_FALSE(t.cancel()) << "an unarmed cancel is refused";
            // A refusal must cost the user nothing: the table stays in insert state and the typed
            // value is still in the record, so the same post succeeds once allowPost has been
            // called.
            EXPECT_EQ(t.state(), TableState::Insert);
            EXPECT_EQ(t.value(field).toString(), QStringLiteral("v%1").arg(i));
            dm->allowPost(t);
            EXPECT_TRUE(dm->postAllowed(t));
            EXPECT_TRUE(t.post());
            EXPECT_FALSE(dm->postAllowed(t)) << "cleared by the post";
            EXPECT_EQ(t.state(), TableState::Browse);
        }
        ASSERT_EQ(t.recordCount(), 2);
        // Both moves are attempted with an unsaved change. On an ungated path a move could save or
        // leave the record; here recNo stays 1 and the text stays as typed, so neither next nor
        // last has left the record.
        t.first();
        t.edit();
        t.setValue(field, QStringLiteral("typed"));
        t.next();
        t.last();
        EXPECT_EQ(t.state(), TableState::Edit) << "moving is no way out of edit";
        EXPECT_EQ(t.recNo(), 1);
        EXPECT_EQ(t.value(field).toString(), QStringLiteral("typed"));
        // saveCancel gets out of the edit although no cancel was permitted beforehand, and leaves
        // no cancel permission behind. The value is only checked for not being "typed", so the
        // test does not depend on whether v0 or v1 is the first record.
        EXPECT_TRUE(dm->saveCancel(t));
        EXPECT_FALSE(dm->cancelAllowed(t));
        EXPECT_NE(t.value(field).toString(), QStringLiteral("typed"));
        EXPECT_FALSE(dm->isScrolling(t));
    }
    EXPECT_FALSE(dm->isGated(*dm->CurrencyTable));
}

TEST_F(DataModuleTest, NewRecordsStartWithTheirValues)
{
    // These values are set before the opening and all differ from one another, so a default taken
    // from the wrong setting, such as the bug type landing in the status, shows up as a mismatch.
    settings.defaultCountry = QStringLiteral("Iceland");
    settings.bugStatus = 2;
    settings.bugType = 6;
    settings.bugOS = 10;
    settings.requestStatus = 3;
    settings.requestType = 7;
    open();
    // The first number becomes the ProductIndex of new bugs and of new requests, the second the
    // AffectedVersion of new bugs. Requests are expected to take just the product.
    dm->setBugWindowProduct(4, 9);
    const QDate today = QDate::currentDate();
    struct Case
    {
        TmeDBISAMTable* table;
        QList<QPair<const char*, QVariant>> expected;
    };
    const Case cases[] = {
        {dm->UserTable, {{"Country", "Iceland"}, {"ValidEmail", false}, {"NoSolicit", false}}},
        {dm->ProductTable,
         {{"RegIDAddRule", 1}, {"PasswordAddRule", 1}, {"Price", "0.00"}, {"UpgradePrice", "0.00"}, {"KeyGenerator", 1}}},
        {dm->RegistrationTable,
         {{"Quantity", 1}, {"DateBought", today}, {"Fraud", false}, {"NumUpgrades", 0}, {"Currency", 1}}},
        {dm->RegReplysTable, {{"EMailAttachment", 0}}},
        {dm->EMailParserTable, {{"PartialMatch", false}, {"HasItems", 0}}},
        {dm->EMailParserItemsTable,
         {{"DataRules", 2}, {"Positioning", 1}, {"Row", 0}, {"Col", 0}, {"Match", 1}, {"CopyChars", 1},
          {"ForwardCopy", true}, {"MatchCaseSensitive", true}, {"MatchWholeWords", false},
          {"UntilFoundCaseSensitive", true}, {"UntilFoundWholeWords", false}}},
        {dm->EMailsTable, {{"Deleted", false}, {"New", true}}},
        {dm->SMTPTable, {{"Port", 25}, {"CopyOrigOnReply", true}, {"ReplyDelimeter", ">"}}},
        {dm->Pop3Table, {{"Port", 110}, {"DeleteFromServer", 0}}},
        {dm->BugTable,
         {{"ProductIndex", 4}, {"AffectedVersion", 9}, {"Priority", 1}, {"Status", 2}, {"ProblemType", 6}, {"OS", 10},
          {"DateOpened", today}}},
        {dm->RequestsTable,
         {{"ProductIndex", 4}, {"Priority", 1}, {"Status", 3}, {"RequestType", 7}, {"DateOpened", today}}},
        {dm->MailBoxTable, {{"Permission", 2}}},
        {dm->CurrencyTable, {{"Permission", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table->tableName().toStdString());
        c.table->insert();
        // Defaults are filled in during the insert but must not count as changes, otherwise a
        // record the user never touched would look as if it needed saving.
        EXPECT_FALSE(c.table->modified());
        for (const auto& [name, value] : c.expected) {
            const TField f = c.table->fieldByName(QLatin1String(name));
            // Money has no plain text form to compare with a string, so it is written out with two
            // decimals first: a zero price becomes "0.00". Strings for other field types, such as
            // the country, are compared as they are.
            if (value.userType() == QMetaType::QString && f.dataType() == FieldType::Money)
                EXPECT_EQ(f.asMoney().toPlainText(2), value.toString()) << name;
            else
                EXPECT_EQ(f.value(), value) << name;
        }
        dm->saveCancel(*c.table);
    }

    // A new parser rule belongs to the current parser; with the defaults off (copies, imports) nothing is set.
    addRecord(*dm->EMailParserTable, {{"Description", "Shop"}, {"Subject", "Order"}});
    dm->EMailParserItemsTable->insert();
    EXPECT_EQ(dm->EMailParserItemsTable->value(QStringLiteral("ParserNum")),
              dm->EMailParserTable->value(QStringLiteral("ParserNum")));
    dm->EMailParserItemsTable->cancel();
    // The switch works per table and stays off for later inserts. It is not turned back on, since
    // Google Test gives the next test a new fixture object.
    dm->setInsertDefaults(*dm->UserTable, false);
    dm->UserTable->insert();
    EXPECT_TRUE(dm->UserTable->fieldByName(QStringLiteral("Country")).isNull());
    dm->saveCancel(*dm->UserTable);
}

TEST_F(DataModuleTest, NewUpgradeTakesTheRegistrationsProductVersionPriceAndLatestId)
{
    for (bool blank : {false, true}) {
        SCOPED_TRACE(blank);
        TempFolder other;
        settings.newUpgradeRegIDBlank = blank;
        // Each round gets its own folder and data module, because the setting is changed between
        // rounds and records of the first must not be found in the second.
        dm = std::make_unique<TDataModule1>(settings, formats, other.path());
        dm->openStore();
        addRecord(*dm->ProductTable, {{"ProductNum", "P1"}, {"ProductName", "Tool"}, {"VersionNum", 5},
                                      {"UpgradePrice", 12.5}});
        // The registration writes the product as "p1" while the product is stored as "P1". The
        // upgrade still finds version 5 and price 12.5, so the lookup ignores case, and the
        // upgrade keeps the registration's spelling.
        addRecord(*dm->RegistrationTable, {{"ProductID", "p1"}, {"UserNum", 3}, {"ProductIDNum", 77}});
        dm->UpgradeTable->insert();
        TmeDBISAMTable& up = *dm->UpgradeTable;
        EXPECT_EQ(up.value(QStringLiteral("RegNum")), dm->RegistrationTable->value(QStringLiteral("RegNum")));
        EXPECT_EQ(up.value(QStringLiteral("UserNum")).toInt(), 3);
        EXPECT_EQ(up.value(QStringLiteral("ProductID")).toString(), QStringLiteral("p1"));
        EXPECT_EQ(up.value(QStringLiteral("CurrVersionNum")).toInt(), 5);
        EXPECT_EQ(up.value(QStringLiteral("VersionBoughtNum")).toInt(), 5);
        EXPECT_EQ(up.fieldByName(QStringLiteral("Price")).asMoney(), Money::fromDouble(12.5));
        EXPECT_EQ(up.value(QStringLiteral("Currency")).toInt(), 1);
        // With no upgrade saved yet, the latest ID is the registration's own 77. The setting
        // suppresses only this field; the version, price and currency are filled in either way.
        if (blank)
            EXPECT_TRUE(up.fieldByName(QStringLiteral("ProductIDNum")).isNull());
        else
            EXPECT_EQ(up.value(QStringLiteral("ProductIDNum")).toInt(), 77);
        dm->saveCancel(up);

        // The product deleted: no versions and no price.
        dm->ProductTable->deleteRecord();
        // The deletion went through ProductTable, so the lookup cursor is refreshed before the
        // next insert searches for the product. Not finding it leaves the fields null, which
        // differs from a version or price of 0.
        dm->ProductLookupTable->refresh();
        up.insert();
        EXPECT_TRUE(up.fieldByName(QStringLiteral("CurrVersionNum")).isNull());
        EXPECT_TRUE(up.fieldByName(QStringLiteral("VersionBoughtNum")).isNull());
        EXPECT_TRUE(up.fieldByName(QStringLiteral("Price")).isNull());
        dm->saveCancel(up);
        // The module is destroyed before the folder object, which goes out of scope at the end of
        // the round, so no table is still open on files in that folder.
        dm.reset();
    }
}

TEST_F(DataModuleTest, LatestRegistrationIdNumberWithNoneOneAndThreeUpgrades)
{
    open();
    addRecord(*dm->RegistrationTable, {{"ProductID", "P1"}, {"ProductIDNum", 40}});
    EXPECT_EQ(dm->latestRegistrationIdNum(), 40);
    TmeDBISAMTable& up = *dm->UpgradeTable;
    addRecord(up, {{"ProductIDNum", 41}});
    EXPECT_EQ(dm->latestRegistrationIdNum(), 41);
    addRecord(up, {{"ProductIDNum", 43}});
    // The numbers are added as 41, 43, 42 on purpose: the highest would be 43 and the one on the
    // current record 41, so an answer of 42 can only come from the upgrade added last.
    addRecord(up, {{"ProductIDNum", 42}});
    up.first();
    const int onUpgrade = up.value(QStringLiteral("UpgradeNum")).toInt();
    EXPECT_EQ(dm->latestRegistrationIdNum(), 42) << "the upgrade added last";
    EXPECT_EQ(up.value(QStringLiteral("UpgradeNum")).toInt(), onUpgrade) << "the cursor is back where it was";
    EXPECT_EQ(up.recordCount(), 3);
    // A second registration has no upgrades.
    addRecord(*dm->RegistrationTable, {{"ProductID", "P1"}, {"ProductIDNum", 50}});
    // The three upgrades are still stored, but the new registration is now the current one and the
    // upgrade cursor shows only its own. The search therefore falls back to the registration's
    // number, 50.
    EXPECT_EQ(up.recordCount(), 0);
    EXPECT_EQ(dm->latestRegistrationIdNum(), 50);
}

TEST_F(DataModuleTest, FieldsAreShownByTheirRules)
{
    open();
    auto text = [](TmeDBISAMTable& t, const char* f) { return t.fieldByName(QLatin1String(f)).displayText(); };
    // Money in the record's own currency, the active one elsewhere.
    addRecord(*dm->RegistrationTable, {{"Currency", 5}, {"Price", 1234.5}, {"NetIncome", -1234567.891}});
    EXPECT_EQ(text(*dm->RegistrationTable, "Price"), QStringLiteral("1.234,50"));
    EXPECT_EQ(text(*dm->RegistrationTable, "NetIncome"), QStringLiteral("-1.234.567,89"));
    EXPECT_EQ(text(*dm->RegistrationTable, "FeeAmount"), QString());
    EXPECT_EQ(text(*dm->RegistrationTable, "EMail"), QString());
    EXPECT_EQ(text(*dm->RegistrationTable, "NumUpgrades"), QStringLiteral("No"));
    addRecord(*dm->ProductTable, {{"ProductNum", "P1"}, {"ProductName", "Tool"}, {"Price", 1234.5}});
    EXPECT_EQ(text(*dm->ProductTable, "Price"), QStringLiteral("1,234.50"));
    EXPECT_EQ(text(*dm->RegistrationTable, "Price"), QStringLiteral("1.234,50")) << "the active currency is untouched";
    // The display follows the values in the record being edited: the text and the count change
    // before anything is saved. The mail's content is never shown, only "..." when there is some,
    // and any upgrade count above 0 tested here reads "Yes".
    dm->RegistrationTable->edit();
    put(*dm->RegistrationTable, {{"EMail", "<p>order</p>"}, {"NumUpgrades", 2}});
    EXPECT_EQ(text(*dm->RegistrationTable, "EMail"), QStringLiteral("..."));
    EXPECT_EQ(text(*dm->RegistrationTable, "NumUpgrades"), QStringLiteral("Yes"));
    dm->saveCancel(*dm->RegistrationTable);

    // Percentages drop needless digits, including a leading zero, so 0.25 reads ".25%" while 5 has
    // no decimals. The basic fee is money and keeps both, giving "0.50". A fee that was never set
    // shows as empty, not as zero.
    addRecord(*dm->FeesTable, {{"Description", "Shop"}, {"PercentFee", 5}, {"PercentDiscount", 12.5},
                               {"PercentTax", 0.25}, {"BasicFee", 0.5}});
    EXPECT_EQ(text(*dm->FeesTable, "PercentFee"), QStringLiteral("5%"));
    EXPECT_EQ(text(*dm->FeesTable, "PercentDiscount"), QStringLiteral("12.5%"));
    EXPECT_EQ(text(*dm->FeesTable, "PercentTax"), QStringLiteral(".25%"));
    EXPECT_EQ(text(*dm->FeesTable, "BasicFee"), QStringLiteral("0.50"));
    EXPECT_EQ(text(*dm->FeesTable, "MinFee"), QString());

    addRecord(*dm->EMailParserTable, {{"Description", "Shop"}, {"Subject", "x"}});
    EXPECT_EQ(text(*dm->EMailParserTable, "HasItems"), QStringLiteral("Empty"));
    dm->EMailParserItemsTable->insert();
    // The token is stored with a closing U+00FF character that the display leaves out, while the
    // blank before it is kept. Code that needs the stored form must read the value and not the
    // display text.
    put(*dm->EMailParserItemsTable, {{"Token", QStringLiteral("Name: ") + QChar(0x00FF)}, {"UntilFound", "end"}});
    EXPECT_EQ(text(*dm->EMailParserItemsTable, "Token"), QStringLiteral("Name: "));
    EXPECT_EQ(text(*dm->EMailParserItemsTable, "UntilFound"), QStringLiteral("end"));
    dm->EMailParserItemsTable->cancel();

    // Priorities, categories and versions; what is not found shows as empty.
    addRecord(*dm->VersionsTable, {{"ProductIndex", 1}, {"Version", "2.5"}});
    const int version = dm->VersionsTable->value(QStringLiteral("VersionNum")).toInt();
    // The version's number is assigned when it is saved, so it is read back for use in the bugs,
    // and the lookup cursor is refreshed to include the new record.
    dm->VersionLookupTable->refresh();
    const QStringList priorities{QString(), QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"), QString()};
    // Runs one step past each end of the known priorities: 1 to 3 have a label, 0 and 4 show as
    // empty. The loop leaves the bug with priority 4 and status 1 current, and the checks after it
    // read that one.
    for (int p = 0; p <= 4; ++p) {
        addRecord(*dm->BugTable, {{"Description", "b"}, {"Priority", p}, {"Status", p == 0 ? 0 : 1},
                                  {"OS", 9}, {"AffectedVersion", version}, {"FixedVersion", 0}});
        EXPECT_EQ(text(*dm->BugTable, "Priority"), priorities[p]) << p;
        EXPECT_EQ(text(*dm->BugTable, "Status"), p == 0 ? QString() : QStringLiteral("Logged"));
    }
    EXPECT_EQ(text(*dm->BugTable, "OS"), QStringLiteral("Win95 or greater"));
    EXPECT_EQ(text(*dm->BugTable, "ProblemType"), QStringLiteral("Program")) << "the BugType setting's default";
    EXPECT_EQ(text(*dm->BugTable, "AffectedVersion"), QStringLiteral("2.5"));
    EXPECT_EQ(text(*dm->BugTable, "FixedVersion"), QString());
    // The key 1, 1 finds the category behind status 1, shown as "Logged" until now. The bug itself
    // is neither saved nor reloaded after the two deletions, so labels are looked up when shown
    // and not kept with the bug.
    dm->BugTrackCustomTable->findKey({1, 1});
    dm->BugTrackCustomTable->deleteRecord();
    dm->VersionsTable->deleteRecord();
    EXPECT_EQ(text(*dm->BugTable, "Status"), QString()) << "a deleted category shows empty";
    EXPECT_EQ(text(*dm->BugTable, "AffectedVersion"), QString()) << "a deleted version shows empty";
    addRecord(*dm->RequestsTable, {{"Description", "r"}, {"Status", 4}, {"RequestType", 5}, {"Priority", 2}});
    EXPECT_EQ(text(*dm->RequestsTable, "Status"), QStringLiteral("Implemented"));
    EXPECT_EQ(text(*dm->RequestsTable, "RequestType"), QStringLiteral("Program"));
    EXPECT_EQ(text(*dm->RequestsTable, "Priority"), QStringLiteral("Medium"));
}

TEST_F(DataModuleTest, MailPasswordsKeepTheirCaseAndAreStoredEncrypted)
{
    open();
    const QString password = QStringLiteral("MiXeD-Case-Pa55");
    for (TmeDBISAMTable* accounts : {dm->Pop3Table, dm->SMTPTable}) {
        SCOPED_TRACE(accounts->tableName().toStdString());
        accounts->insert();
        accounts->setValue(QStringLiteral("Description"), QStringLiteral("Main"));
        // setText takes the readable password, as a user would type it, and the post turns it into
        // the encrypted form. After that value gives the stored text and displayText the readable
        // one.
        accounts->fieldByName(QStringLiteral("Password")).setText(password);
        ASSERT_TRUE(accounts->post());
        accounts->refresh();
        const QString stored = accounts->value(QStringLiteral("Password")).toString();
        EXPECT_NE(stored, password);
        // Ignoring case also rules out a stored copy that merely had its letters changed to upper
        // or lower case.
        EXPECT_FALSE(stored.contains(password, Qt::CaseInsensitive));
        EXPECT_TRUE(PasswordVault::isEncrypted(stored));
        EXPECT_EQ(accounts->fieldByName(QStringLiteral("Password")).displayText(), password);
    }

    // A value the old scrambling wrote is read, and stored encrypted at the next save.
    const QString legacy = PasswordVault::legacyScramble(QStringLiteral("secret"), QStringLiteral("Tubrefa"));
    TmeDBISAMTable& pop = *dm->Pop3Table;
    pop.edit();
    // setValue puts the scrambled text into the record as it is, in place of a readable password.
    // It can be shown at once, but only the post replaces it with the encrypted form.
    pop.setValue(QStringLiteral("Password"), legacy);
    EXPECT_EQ(pop.fieldByName(QStringLiteral("Password")).displayText(), QStringLiteral("secret"));
    ASSERT_TRUE(pop.post());
    const QString upgraded = pop.value(QStringLiteral("Password")).toString();
    EXPECT_TRUE(PasswordVault::isEncrypted(upgraded));
    EXPECT_EQ(dm->clearPassword(upgraded), QStringLiteral("secret"));

    // Changed while the store is open, so the key is taken from the settings at the time of the
    // call. Three blanks count as no key, and reading a scrambled value then throws instead of
    // returning unusable text.
    settings.securityKey = QStringLiteral("   ");
    try {
        dm->clearPassword(legacy);
        FAIL() << "a blank key read a scrambled value";
    } catch (const PasswordVaultError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Security Encryption Key String Cannot be Blank"));
    }
}

TEST_F(DataModuleTest, MailAccountTablesAtMinorZeroAreWidenedWithTheirRecords)
{
    {
        // Builds the two tables without the data module, so nothing upgrades them yet. The inner
        // scope closes this database before open() works on the same files.
        StoreDatabase db;
        db.open(QDir(folder.path()).filePath(QStringLiteral("Data")));
        for (const char* file : {"Pop3.DAT", "SMTP.DAT"}) {
            TableDef def = Schema::definition(QLatin1String(file));
            // Takes today's definition and narrows the password to 40, with minor version 0. Both
            // must be set before createTable, which writes them to disk; the opening later has to
            // bring them to 250 and 2.
            def.fields[def.fieldIndex(QStringLiteral("Password"))].size = 40;
            TmeDBISAMTable t;
            t.setDatabase(&db);
            t.setDefinition(def);
            t.NewUserMinorVersion = 0;
            t.createTable();
            t.open();
            t.insert();
            t.setValue(QStringLiteral("Description"), QStringLiteral("Old account"));
            t.setValue(QStringLiteral("Password"), PasswordVault::legacyScramble(QStringLiteral("pw"), QStringLiteral("Tubrefa")));
            ASSERT_TRUE(t.post());
        }
    }
    open();
    for (TmeDBISAMTable* t : {dm->Pop3Table, dm->SMTPTable}) {
        SCOPED_TRACE(t->tableName().toStdString());
        EXPECT_EQ(dm->database().minorVersion(t->tableName()), 2);
        EXPECT_EQ(dm->database().storedDefinition(t->tableName()).field(QStringLiteral("Password"))->size, 250);
        // The record above was written without a Security value, so the 0 comes from the widening
        // and not from copied data.
        EXPECT_EQ(t->value(QStringLiteral("Security")), QVariant(0)) << "an old account requires TLS";
        ASSERT_EQ(t->recordCount(), 1);
        EXPECT_EQ(t->value(QStringLiteral("Description")).toString(), QStringLiteral("Old account"));
        EXPECT_EQ(t->fieldByName(QStringLiteral("Password")).displayText(), QStringLiteral("pw"));
    }
}

TEST_F(DataModuleTest, ParserRulesFollowTheirParserAndParsersWithoutSenderAreCounted)
{
    open();
    addRecord(*dm->EMailParserTable, {{"Description", "A"}, {"Subject", "s"}, {"FromEmail", "a@shop.com"}});
    addRecord(*dm->EMailParserTable, {{"Description", "B"}, {"Subject", "s"}});
    addRecord(*dm->EMailParserTable, {{"Description", "C"}, {"Subject", "s"}});
    // The parsers were added through another cursor, so the lookup copy is refreshed before the
    // recount. Only A has a sender, which leaves B and C.
    dm->EMailParserLookupTable->refresh();
    dm->recountParsersWithoutSender();
    EXPECT_EQ(dm->parsersWithoutSender(), 2);

    TmeDBISAMTable& parsers = *dm->EMailParserTable;
    TmeDBISAMTable& rules = *dm->EMailParserItemsTable;
    for (parsers.first(); !parsers.eof(); parsers.next()) {
        // Gives each parser as many rules as its position, 1, 2 and 3, so a count taken under the
        // wrong parser cannot match by chance. ParserNum is not set here; the insert takes it from
        // the current parser.
        const int count = parsers.recNo();
        for (int i = 0; i < count; ++i) {
            rules.insert();
            rules.setValue(QStringLiteral("DataItem"), QStringLiteral("%1-%2").arg(parsers.value(QStringLiteral("Description")).toString()).arg(i));
            ASSERT_TRUE(rules.post());
        }
    }
    for (parsers.first(); !parsers.eof(); parsers.next()) {
        EXPECT_EQ(rules.recordCount(), parsers.recNo());
        EXPECT_TRUE(rules.value(QStringLiteral("DataItem")).toString().startsWith(parsers.value(QStringLiteral("Description")).toString()));
    }
    // Moving the parser copy limits the rules too.
    ASSERT_TRUE(dm->EMailParserLookupTable->findKey({QStringLiteral("a@shop.com")}));
    // The walk above ended past the last parser, whose three rules were showing. A single rule now
    // means the list has switched to A through the lookup cursor alone.
    EXPECT_EQ(rules.recordCount(), 1);

    // A parser just saved gets its number without moving: its first rule is among its rules at once.
    addRecord(parsers, {{"Description", "D"}, {"Subject", "s"}});
    // Zero shows that the list has left A, chosen through the lookup cursor, for the new parser.
    EXPECT_EQ(rules.recordCount(), 0);
    rules.insert();
    rules.setValue(QStringLiteral("DataItem"), QStringLiteral("D-0"));
    ASSERT_TRUE(rules.post());
    EXPECT_EQ(rules.recordCount(), 1);
    EXPECT_EQ(rules.value(QStringLiteral("DataItem")).toString(), QStringLiteral("D-0"));
    EXPECT_EQ(rules.value(QStringLiteral("ParserNum")), parsers.value(QStringLiteral("ParserNum")));
}
