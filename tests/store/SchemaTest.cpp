/*
 * Verifies how Schema::prepareStore() brings a store to the current schema: it creates and seeds
 * tables, upgrades the older versions it knows and reports the others. The upgrade tests derive an
 * old definition from the current one by cutting or narrowing fields, create the table with an old
 * minor version, add records and close it before preparing the store. They then look at the
 * report, the stored definition and version, and the surviving records. Several prepare the store
 * a second time to see that nothing is done twice.
 */
#include "StoreFixture.h"

#include "store/CaseFolding.h"
#include "store/Schema.h"
#include "store/SqliteStatement.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {
class SchemaTest : public StoreFixture
{
protected:
    // Index name -> its SQL, as SQLite holds it.
    QMap<QString, QString> sqliteIndexes(const QString& sqlTable)
    {
        QMap<QString, QString> result;
        // Indexes that SQLite makes by itself for a constraint have no SQL text and are left out.
        SqliteStatement st(db.connection(), QStringLiteral("SELECT name, sql FROM sqlite_schema WHERE type = 'index' "
                                                           "AND tbl_name = ? AND sql IS NOT NULL"));
        st.bindText(1, sqlTable);
        while (st.step())
            result.insert(st.text(0), st.text(1));
        return result;
    }

    QStringList sqliteColumns(const QString& sqlTable)
    {
        QStringList names;
        SqliteStatement st(db.connection(), QStringLiteral("SELECT name FROM pragma_table_info(?)"));
        st.bindText(1, sqlTable);
        while (st.step())
            names << st.text(0);
        return names;
    }

    // Reads the whole table in the cursor's default order, one text per record. A null adds an
    // empty part, so a record whose last field is null ends in "|".
    QStringList rows(const QString& file, const QStringList& fields)
    {
        TmeDBISAMTable& t = cursor(file);
        QStringList out;
        for (t.first(); !t.eof(); t.next()) {
            QStringList parts;
            for (const QString& f : fields)
                parts << t.fieldByName(f).asString();
            out << parts.join(QLatin1Char('|'));
        }
        return out;
    }
};

// Only the fields are changed; indexes come from the current definition, so they must not name a
// field beyond the first 12. Sizes are set by position, and a field added ahead of them in the
// schema would shift which ones are narrowed.
TableDef oldProducts()
{
    TableDef def = Schema::definition(QStringLiteral("Products.DAT"));
    def.fields = def.fields.mid(0, 12); // before the key generator fields
    def.fields[2].size = 20;            // RegID
    def.fields[3].size = 20;            // Password
    return def;
}

// Built like oldProducts(): the first 8 fields, with those at positions 4 and 5 narrowed to 20.
// The positions have to follow the schema here as well.
TableDef oldVersions()
{
    TableDef def = Schema::definition(QStringLiteral("Versions.DAT"));
    def.fields = def.fields.mid(0, 8);
    def.fields[4].size = 20;
    def.fields[5].size = 20;
    return def;
}
} // namespace

TEST_F(SchemaTest, EmptyProgramFolderYieldsAllTablesWithTheirFieldsIndexesAndSeeds)
{
    // Checked beforehand, so that finding the folder after the call shows that preparing the store
    // made it.
    ASSERT_FALSE(QFileInfo::exists(folder.dataFolder()));
    const Schema::PrepareReport report = Schema::prepareStore(db);
    EXPECT_TRUE(QFileInfo(folder.dataFolder()).isDir());
    // The number appears again for Schema::tables() below; a table added to the schema changes
    // both.
    EXPECT_EQ(report.created.size(), 22);
    EXPECT_TRUE(report.upgraded.isEmpty());
    EXPECT_TRUE(report.oldVersion.isEmpty());

    ASSERT_EQ(Schema::tables().size(), 22);
    for (const Schema::TableSpec& spec : Schema::tables()) {
        SCOPED_TRACE(spec.def.fileName.toStdString());
        ASSERT_TRUE(db.tableExists(spec.def.fileName));
        EXPECT_EQ(db.stamps(spec.def.fileName).userMajorVersion, 1);
        EXPECT_EQ(db.minorVersion(spec.def.fileName), spec.minorVersion);
        EXPECT_EQ(db.stamps(spec.def.fileName).blobBlockSize, 512);
        // Comparing the JSON covers the entire definition at once, so a difference in a field,
        // size, default or index shows up here.
        EXPECT_EQ(db.storedDefinition(spec.def.fileName).toJson(), spec.def.toJson());

        // The SQLite table holds the fields in order (after the hidden id where there is no auto-increment).
        QStringList expected;
        if (spec.def.autoIncField() < 0)
            expected << hiddenRecordIdColumn();
        for (const FieldDef& f : spec.def.fields)
            expected << f.name;
        EXPECT_EQ(sqliteColumns(spec.def.sqlName()), expected);

        // Every index exists with its options, except one on the auto-increment field alone (the row order).
        const QMap<QString, QString> indexes = sqliteIndexes(spec.def.sqlName());
        for (const IndexDef& idx : spec.def.indexes) {
            // An index Title on a table Notes would be called Notes$Title.
            const QString name = spec.def.sqlName() + QLatin1Char('$') + idx.name;
            const bool isRowOrder = idx.fields.size() == 1 && spec.def.field(idx.fields[0])->type == FieldType::AutoInc;
            if (isRowOrder) {
                EXPECT_FALSE(indexes.contains(name));
                continue;
            }
            ASSERT_TRUE(indexes.contains(name)) << name.toStdString();
            const QString sql = indexes.value(name);
            // The option checks compare two booleans, so they fail as well when the SQL has an
            // option that the definition does not ask for.
            EXPECT_EQ(sql.startsWith(QLatin1String("CREATE UNIQUE")), idx.isUnique()) << sql.toStdString();
            EXPECT_FALSE(sql.contains(QLatin1String("NOCASE"))) << "SQLite's NOCASE folds ASCII only";
            // A collation matters to text alone: a case-insensitive index must name it if at least
            // one of its fields is a String, and must not if all are numbers or dates.
            EXPECT_EQ(sql.contains(QStringLiteral("COLLATE ") + CaseFolding::collationName()), idx.isCaseInsensitive() &&
                      std::any_of(idx.fields.begin(), idx.fields.end(), [&](const QString& f) {
                          return spec.def.field(f)->type == FieldType::String;
                      })) << sql.toStdString();
            EXPECT_EQ(sql.contains(QLatin1String(" DESC")), idx.isDescending()) << sql.toStdString();
        }
    }

    // The numbers show that Out was seeded first, while the cursor's default order puts In before
    // it.
    EXPECT_EQ(rows(QStringLiteral("MailBoxes.DAT"), {QStringLiteral("MailBoxNum"), QStringLiteral("Description"),
                                                     QStringLiteral("Permission")}),
              (QStringList{QStringLiteral("2|In|1"), QStringLiteral("1|Out|1")}));
    const QStringList bugCategories = rows(QStringLiteral("BugTrackCustom.DAT"),
                                           {QStringLiteral("IndexNum"), QStringLiteral("Type"), QStringLiteral("Description")});
    // Numbers run on across the types. Of the fifteen rows, the first of each type and the very
    // last are compared, which also fixes where each type begins.
    ASSERT_EQ(bugCategories.size(), 15);
    EXPECT_EQ(bugCategories[0], QStringLiteral("1|1|Logged"));
    EXPECT_EQ(bugCategories[4], QStringLiteral("5|2|Program"));
    EXPECT_EQ(bugCategories[8], QStringLiteral("9|3|Win95 or greater"));
    EXPECT_EQ(bugCategories[14], QStringLiteral("15|3|Windows XP"));
    const QStringList requestCategories = rows(QStringLiteral("RequestTrackCustom.DAT"),
                                               {QStringLiteral("IndexNum"), QStringLiteral("Type"), QStringLiteral("Description")});
    EXPECT_EQ(requestCategories,
              (QStringList{QStringLiteral("1|1|Logged"), QStringLiteral("2|1|Working"), QStringLiteral("3|1|Testing"),
                           QStringLiteral("4|1|Implemented"), QStringLiteral("5|2|Program"), QStringLiteral("6|2|Setup"),
                           QStringLiteral("7|2|Install"), QStringLiteral("8|2|Documentation")}));
    // The Euro row has comma and point the other way round from the others, and £ and € show that
    // text beyond ASCII gets through the seeding.
    const QStringList currencies =
        rows(QStringLiteral("Currency.DAT"),
             {QStringLiteral("CurrencyNum"), QStringLiteral("Name"), QStringLiteral("Symbol"), QStringLiteral("DecimalSymbol"),
              QStringLiteral("GroupingSymbol"), QStringLiteral("ConvertRate"), QStringLiteral("Permission")});
    EXPECT_EQ(currencies, (QStringList{QStringLiteral("1|U.S. Dollar|$|.|,|1|1"), QStringLiteral("2|Canadian Dollar|$|.|,|1|1"),
                                       QStringLiteral("3|Australian Dollar|$|.|,|1|1"),
                                       QString::fromUtf8("4|English Pound|£|.|,|1|1"),
                                       QString::fromUtf8("5|Euro|€|,|.|1|1")}));
    for (const char* empty : {"Users.DAT", "Products.DAT", "Registrations.DAT", "EMails.DAT", "Bugs.DAT"})
        EXPECT_EQ(cursor(QLatin1String(empty)).recordCount(), 0) << empty;
}

TEST_F(SchemaTest, SecondPreparationChangesNothingAndSeedsOnlyEmptyTables)
{
    Schema::prepareStore(db);
    const Schema::PrepareReport again = Schema::prepareStore(db);
    EXPECT_TRUE(again.created.isEmpty());
    EXPECT_TRUE(again.seeded.isEmpty());
    EXPECT_TRUE(again.upgraded.isEmpty());
    EXPECT_EQ(cursor(QStringLiteral("Currency.DAT")).recordCount(), 5);

    {
        TmeDBISAMTable& currency = cursor(QStringLiteral("Currency.DAT"));
        // The last record in the default order is the Euro with number 5. Four rows remain, so the
        // table is not empty and must not be seeded again.
        currency.last();
        currency.deleteRecord();
    }
    Schema::prepareStore(db);
    EXPECT_EQ(cursor(QStringLiteral("Currency.DAT")).recordCount(), 4) << "one deleted currency does not come back";

    {
        TmeDBISAMTable& currency = cursor(QStringLiteral("Currency.DAT"));
        // Relies on deleteRecord() leaving the cursor on one of the remaining records, so that the
        // loop empties the table.
        while (!currency.isEmpty())
            currency.deleteRecord();
    }
    const Schema::PrepareReport reseeded = Schema::prepareStore(db);
    // Currency alone is reported, although tables such as Users are empty too: they have no seed
    // rows.
    EXPECT_EQ(reseeded.seeded, QStringList{QStringLiteral("Currency.DAT")});
    TmeDBISAMTable& currency = cursor(QStringLiteral("Currency.DAT"));
    EXPECT_EQ(currency.recordCount(), 5);
    currency.first();
    // Numbers 1 to 5 were used by the first seeding, so the five new rows start at 6 even though
    // the table was empty.
    EXPECT_EQ(currency.value(QStringLiteral("CurrencyNum")).toInt(), 6) << "numbers are never given twice";
}

TEST_F(SchemaTest, FailingSeedRowIsCancelledAndSeedingGoesOn)
{
    TableDef def = Schema::definition(QStringLiteral("MailBoxes.DAT"));
    // The table is created directly, without prepareStore(), so it is still empty and the hook can
    // be set before any seed row is posted.
    TmeDBISAMTable& boxes = create(def, 1);
    // A per-record gate refusing the first row: it is cancelled, the second still posts.
    int posts = 0;
    // The counter is raised before the comparison: the first post sees 1 > 1 and is refused, the
    // second sees 2 > 1 and goes through.
    boxes.BeforePost = [&](TmeDBISAMTable&) { return ++posts > 1; };
    // Seeding still counts as done when one row was refused.
    EXPECT_TRUE(Schema::seedTable(boxes));
    // The hook refers to the local counter, while the table object belongs to the fixture and
    // outlives this function, so it is taken off here.
    boxes.BeforePost = nullptr;
    // A refused row that was left pending would keep the table in its editing state.
    EXPECT_FALSE(boxes.isEditing());
    EXPECT_EQ(column(boxes, QStringLiteral("Description")), QStringList{QStringLiteral("In")});
}

TEST_F(SchemaTest, ProductsAtMinorTwoAreBroughtUpToDateWithEveryProductKept)
{
    // Starts from the short, narrow definition stamped with minor version 2, the state that the
    // upgrade to 3 expects.
    TmeDBISAMTable& old = create(oldProducts(), 2);
    for (int i = 1; i <= 3; ++i)
        add(old, {{QStringLiteral("ProductNum"), QStringLiteral("P%1").arg(i)},
                  {QStringLiteral("ProductName"), QStringLiteral("Product %1").arg(i)},
                  {QStringLiteral("RegID"), QStringLiteral("ID-%1").arg(i)},
                  {QStringLiteral("Price"), 10.5 * i}});
    old.close();

    Schema::PrepareReport report = Schema::prepareStore(db);
    EXPECT_EQ(report.upgraded, QStringList{QStringLiteral("Products.DAT")});
    EXPECT_EQ(db.minorVersion(QStringLiteral("Products.DAT")), 3);
    // The definition must end up without a default for KeyGenerator, yet check() finds 1 in the
    // old products. The value therefore has to be stored in the rows during the upgrade and not
    // supplied by the table afterwards.
    EXPECT_EQ(db.storedDefinition(QStringLiteral("Products.DAT")).toJson(),
              Schema::definition(QStringLiteral("Products.DAT")).toJson())
        << "widened, fields in place, no default left on KeyGenerator";

    // Runs once after the upgrade and once after the second preparation, so it has to leave the
    // table as it found it. A failed ASSERT inside returns from the lambda, not from the test.
    auto check = [&] {
        // The order of this index must list the products as they were added, because the loop
        // derives the expected name, RegID, price and index from its own counter.
        TmeDBISAMTable& products = cursor(QStringLiteral("Products.DAT"), QStringLiteral("ProductTableIndex1"));
        ASSERT_EQ(products.recordCount(), 3);
        int i = 1;
        for (products.first(); !products.eof(); products.next(), ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(products.value(QStringLiteral("ProductName")).toString(), QStringLiteral("Product %1").arg(i));
            EXPECT_EQ(products.value(QStringLiteral("RegID")).toString(), QStringLiteral("ID-%1").arg(i));
            // Both sides are Money, so the expected price, 31.5 for the third product, goes
            // through the same conversion and no floating-point remainder can disturb the
            // comparison.
            EXPECT_EQ(products.fieldByName(QStringLiteral("Price")).asMoney(), Money::fromDouble(10.5 * i));
            EXPECT_EQ(products.value(QStringLiteral("ProductIndex")).toInt(), i);
            EXPECT_EQ(products.value(QStringLiteral("KeyGenerator")).toInt(), 1);
            // Apart from KeyGenerator, these added fields have no value to give to old products
            // and must stay null.
            for (const char* f : {"GeneratorPath", "CommandLine", "ArmadilloVersion", "Project", "Certificate",
                                  "ExpireInKey", "CopiesInKey", "OtherInfo"})
                EXPECT_TRUE(products.fieldByName(QLatin1String(f)).isNull()) << f;
        }
        // A new product no longer gets KeyGenerator from the table (the default was removed).
        add(products, {{QStringLiteral("ProductNum"), QStringLiteral("N%1").arg(products.recordCount())},
                       {QStringLiteral("ProductName"), QStringLiteral("New %1").arg(products.recordCount())}});
        // After add() the cursor stands on the new product, so this looks at that record and the
        // next line deletes it, leaving three for the second run.
        EXPECT_TRUE(products.fieldByName(QStringLiteral("KeyGenerator")).isNull());
        products.deleteRecord();
        products.close();
    };
    check();
    const Schema::PrepareReport second = Schema::prepareStore(db);
    EXPECT_TRUE(second.upgraded.isEmpty());
    EXPECT_TRUE(second.oldVersion.isEmpty());
    check();
}

TEST_F(SchemaTest, VersionsUpgradeOnlyFromMinorOne)
{
    for (int minor : {1, 2, 3}) {
        SCOPED_TRACE(minor);
        // Each minor version gets a folder and a store of its own instead of the fixture's. The
        // store is declared after the folder and so is destroyed before it.
        TempFolder other;
        StoreDatabase store;
        store.open(other.dataFolder());
        {
            // The block ends the life of this table object before the store is prepared and its
            // table possibly rebuilt.
            TmeDBISAMTable t;
            t.setDatabase(&store);
            // Minor 1 gets the short definition. Minor 2 has the current fields and differs from 3
            // in the stamp alone, so what happens to it depends on the version number.
            t.setDefinition(minor == 1 ? oldVersions() : Schema::definition(QStringLiteral("Versions.DAT")));
            t.NewUserMinorVersion = minor;
            t.createTable();
            t.open();
            t.insert();
            t.setValue(QStringLiteral("ProductIndex"), 7);
            t.setValue(QStringLiteral("Version"), QStringLiteral("2.0"));
            t.setValue(QStringLiteral("RegID"), QStringLiteral("R-20"));
            ASSERT_TRUE(t.post());
        }
        const Schema::PrepareReport report = Schema::prepareStore(store);
        TmeDBISAMTable versions;
        versions.setDatabase(&store);
        versions.setTableName(QStringLiteral("Versions.DAT"));
        versions.open();
        ASSERT_EQ(versions.recordCount(), 1);
        EXPECT_EQ(versions.value(QStringLiteral("RegID")).toString(), QStringLiteral("R-20"));
        if (minor == 1) {
            // The upgrade goes from 1 straight to 3, and the old record receives 1 for
            // KeyGenerator.
            EXPECT_EQ(store.minorVersion(QStringLiteral("Versions.DAT")), 3);
            EXPECT_EQ(versions.value(QStringLiteral("KeyGenerator")).toInt(), 1);
            EXPECT_EQ(store.storedDefinition(QStringLiteral("Versions.DAT")).toJson(),
                      Schema::definition(QStringLiteral("Versions.DAT")).toJson());
            EXPECT_EQ(report.upgraded, QStringList{QStringLiteral("Versions.DAT")});
        } else {
            EXPECT_EQ(store.minorVersion(QStringLiteral("Versions.DAT")), minor) << "left alone";
            EXPECT_TRUE(report.upgraded.isEmpty());
            // Minor 3 is current and gives no report; minor 2 appears once under oldVersion and
            // keeps its number.
            EXPECT_EQ(report.oldVersion.size(), minor == 2 ? 1 : 0) << "an unexpected version is reported, not converted";
        }
    }
}

TEST_F(SchemaTest, ProductIdsAtMinorOneAreWidenedAndOtherOldVersionsReported)
{
    TableDef ids = Schema::definition(QStringLiteral("ProductIDs.DAT"));
    // Positions 1 and 2 are expected to be the two fields whose size is checked by name below,
    // widened from 20 to 250.
    ids.fields[1].size = 20;
    ids.fields[2].size = 20;
    TmeDBISAMTable& t = create(ids, 1);
    add(t, {{QStringLiteral("ProductNum"), QStringLiteral("P1")}, {QStringLiteral("RegistrationID"), QStringLiteral("AAA")}});
    t.close();
    TableDef users = Schema::definition(QStringLiteral("Users.DAT"));
    // Minor 0 with the current fields: the stamp by itself must get the table reported.
    create(users, 0).close(); // an older Users than any upgrade knows

    const Schema::PrepareReport report = Schema::prepareStore(db);
    EXPECT_EQ(report.upgraded, QStringList{QStringLiteral("ProductIDs.DAT")});
    EXPECT_EQ(db.minorVersion(QStringLiteral("ProductIDs.DAT")), 2);
    EXPECT_EQ(db.storedDefinition(QStringLiteral("ProductIDs.DAT")).field(QStringLiteral("RegistrationID"))->size, 250);
    EXPECT_EQ(db.storedDefinition(QStringLiteral("ProductIDs.DAT")).field(QStringLiteral("InstallPassword"))->size, 250);
    TmeDBISAMTable& after = cursor(QStringLiteral("ProductIDs.DAT"));
    EXPECT_EQ(after.recordCount(), 1);
    after.edit();
    after.setValue(QStringLiteral("RegistrationID"), QString(300, QLatin1Char('x')));
    // A text that is too long is cut when it is set, here from 300 to 250 characters, without an
    // exception. cancel() then drops the edit, so the stored record keeps its value.
    EXPECT_EQ(after.value(QStringLiteral("RegistrationID")).toString().size(), 250);
    after.cancel();

    EXPECT_EQ(db.minorVersion(QStringLiteral("Users.DAT")), 0);
    ASSERT_EQ(report.oldVersion.size(), 1);
    // Just the beginning of the entry is checked, so the wording after the file name is free to
    // change.
    EXPECT_TRUE(report.oldVersion[0].startsWith(QLatin1String("Users.DAT")));
}

TEST_F(SchemaTest, MailAccountsGainSecurityZeroFromEitherOlderVersion)
{
    for (const char* file : {"Pop3.DAT", "SMTP.DAT"}) {
        for (int oldMinor : {0, 1}) {
            SCOPED_TRACE(std::string(file) + " at minor " + std::to_string(oldMinor));
            const QString name = QLatin1String(file);
            // The first preparation creates all tables, SMTP.DAT included, so every later pass has
            // to remove the current table before it can set up the old one.
            if (db.tableExists(name))
                db.deleteTable(name);
            TableDef old = Schema::definition(name);
            // Both old versions are without Security; minor 0 also has the narrower Password. The
            // lookups go by name because the two tables need not have their fields at the same
            // positions.
            old.fields.removeAt(old.fieldIndex(QStringLiteral("Security")));
            if (oldMinor == 0)
                old.fields[old.fieldIndex(QStringLiteral("Password"))].size = 20;
            TmeDBISAMTable& t = create(old, oldMinor);
            add(t, {{QStringLiteral("Description"), QStringLiteral("Main")}, {QStringLiteral("Server"), QStringLiteral("mail.example.com")}});
            t.close();

            const Schema::PrepareReport report = Schema::prepareStore(db);
            EXPECT_TRUE(report.upgraded.contains(name));
            EXPECT_EQ(db.minorVersion(name), 2);
            TmeDBISAMTable& after = cursor(name);
            ASSERT_EQ(after.recordCount(), 1);
            after.first();
            EXPECT_EQ(after.value(QStringLiteral("Server")).toString(), QStringLiteral("mail.example.com"));
            // Compared as a QVariant, since toInt() would turn an empty variant into 0 as well and
            // hide a value that was never filled in.
            EXPECT_EQ(after.value(QStringLiteral("Security")), QVariant(0));
            after.close();
        }
    }
}

// The mail store gains MessageID, and its key names the account and compares exactly; every mail is kept.
TEST_F(SchemaTest, MailsAtMinorTwoKeepEveryRecordUnderTheAccountKey)
{
    TableDef old = Schema::definition(QStringLiteral("EMails.DAT"));
    old.fields.removeAt(old.fieldIndex(QStringLiteral("MessageID")));
    // Puts back the old key: two fields, without the account number, and folding case. The rest of
    // the index stays as the current schema has it.
    old.indexes[0].fields = {QStringLiteral("Deleted"), QStringLiteral("UniqueID")};
    old.indexes[0].options |= IndexOption::CaseInsensitive;
    TmeDBISAMTable& t = create(old, 2);
    // Subject repeats the ID, which is enough to make a complete record for these checks.
    const auto mail = [](bool deleted, const char* id, int popNum) {
        return QList<QPair<QString, QVariant>>{{QStringLiteral("Deleted"), deleted},
                                               {QStringLiteral("UniqueID"), QLatin1String(id)},
                                               {QStringLiteral("PopNum"), popNum},
                                               {QStringLiteral("Subject"), QLatin1String(id)}};
    };
    // The three mails are distinct under the old key too: the first two differ in Deleted, the
    // third in its ID.
    add(t, mail(false, "AbC", 1));
    add(t, mail(true, "AbC", 1));
    add(t, mail(false, "x", 2));
    t.close();

    const Schema::PrepareReport report = Schema::prepareStore(db);
    EXPECT_TRUE(report.upgraded.contains(QStringLiteral("EMails.DAT")));
    EXPECT_EQ(db.minorVersion(QStringLiteral("EMails.DAT")), 3);
    EXPECT_EQ(db.storedDefinition(QStringLiteral("EMails.DAT")).toJson(),
              Schema::definition(QStringLiteral("EMails.DAT")).toJson());
    // Undeleted mails come first, then the order follows the account number. MessageID is new and
    // empty for old mails, hence the "|" at the end of each text.
    EXPECT_EQ(
        rows(QStringLiteral("EMails.DAT"), {QStringLiteral("Deleted"), QStringLiteral("PopNum"),
                                            QStringLiteral("UniqueID"), QStringLiteral("MessageID")}),
        QStringList({QStringLiteral("False|1|AbC|"), QStringLiteral("False|2|x|"), QStringLiteral("True|1|AbC|")}));

    TmeDBISAMTable& after = cursor(QStringLiteral("EMails.DAT"), QStringLiteral("EMailsTableIndex1"));
    // The old key would have refused both of these: "abc" folds to the same text as "AbC", and the
    // same ID was already there with Deleted false, whatever the account.
    add(after, mail(false, "abc", 1)); // another letter case is another ID
    add(after, mail(false, "AbC", 2)); // the same ID from another account
    after.insert();
    // The fields are set by hand instead of through add(), so that the exception is pinned to
    // post() and not to an earlier step.
    for (const auto& [name, value] : mail(false, "AbC", 1))
        after.setValue(name, value);
    EXPECT_THROW(after.post(), KeyViolation);
    // Drops the refused insert before counting: three upgraded mails and the two added above make
    // 5.
    after.cancel();
    EXPECT_EQ(after.recordCount(), 5);
    after.close();
    EXPECT_TRUE(Schema::prepareStore(db).upgraded.isEmpty());
}
