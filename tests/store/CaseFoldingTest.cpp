/*
 * Checks that case is ignored and accents are not, from the bare comparison up to the store's
 * indexes. CaseFolding::compare is first held against a plain fold-then-compare function, on fixed
 * pairs and on random texts. The store tests then run the same rule through key look-ups, ranges,
 * filters, posts and imports on cursors. Two tests need the database closed at a set moment: one
 * puts NOCASE indexes in place and lets the next opening convert them, the other writes through a
 * bare SQLite connection that does not know the collation.
 */
#include "StoreFixture.h"

#include "mailin/ParserTables.h"
#include "store/CaseFolding.h"
#include "store/DelimitedText.h"
#include "store/Schema.h"
#include "store/SqliteStatement.h"

#include <QFile>
#include <random>
#include <sqlite3.h>

namespace {
// Reduces a comparison result to -1, 0 or 1, so that results can be compared for equality and
// negated whatever their size.
int sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The rule itself, written plainly: fold the whole text, then compare code points.
int reference(const QString& a, const QString& b)
{
    // Code points are needed here, not UTF-16 units. U+1F600 is stored as the pair D83D DE00,
    // which would sort below U+FFFD by units, although 1F600 is the larger code point.
    const QList<uint> x = a.toCaseFolded().toUcs4();
    const QList<uint> y = b.toCaseFolded().toUcs4();
    // The algorithm tells only "less", so it is asked both ways: less one way gives -1, less the
    // other way gives 1, and neither means equal.
    return sign(std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())
                    ? -1
                    : (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end()) ? 1 : 0));
}

// The literals are UTF-8. Read as Latin-1 they would turn "ä" into two characters.
QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

TEST(CaseFolding, FoldsCaseOnlyAndOrdersByCodePoint)
{
    // The expected value is the sign of comparing a with b. For "straße" and "STRASSE" the first
    // four letters agree once folded, then ß (U+00DF) meets s (U+0073), hence 1.
    const struct
    {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Ärger", "ärger", 0},      {"ÄRGER", "ärger", 0},   {"Ärger", "Arger", 1},   {"arger", "Ärger", -1},
        {"abc", "ABC", 0},          {"a", "B", -1},          {"", "a", -1},           {"", "", 0},
        {"K", "\u212A", 0} /* Kelvin sign */,                {"Σίσυφος", "σίσυφος", 0}, {"ς", "Σ", 0},
        {"straße", "STRASSE", 1} /* simple folding: ß stays */, {"\u1E9E", "ß", 0},
        {"éclair", "Eclair", 1},   {"z", "é", -1},          {"\U0001F600", "\uFFFD", 1} /* above the BMP */,
        {"ab", "abc", -1},          {"abÄ", "ABä", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(CaseFolding::compare(u(c.a), u(c.b))), c.expected);
        // The swapped call must give the opposite sign. SQLite relies on this symmetry in a
        // collation, and an index built without it could not be searched reliably.
        EXPECT_EQ(sign(CaseFolding::compare(u(c.b), u(c.a))), -c.expected);
        // Holds the plain rule to the same table, since the random part below takes its answers
        // from it.
        EXPECT_EQ(reference(u(c.a), u(c.b)), c.expected);
    }

    // Random texts from a pool of ASCII, Latin, Greek and astral characters agree with the plain rule.
    const QString pool = u("aAbBzZ ~_%0ÄäÖößẞÉéΣσςİiıK\u212A\U0001F600\uFF21");
    const QList<uint> chars = pool.toUcs4();
    // A fixed seed makes a failing pair come up again on the next run.
    std::mt19937 random(20261213);
    auto text = [&] {
        // Lengths run from 0 to 5, so empty texts and texts that are the start of another both
        // turn up.
        QList<uint> t(random() % 6);
        for (uint& c : t)
            c = chars[random() % chars.size()];
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(t.constData()), t.size());
    };
    for (int i = 0; i < 20000; ++i) {
        const QString a = text();
        // Two random texts seldom match, so one time in four b is a in upper case. That pair need
        // not be equal: ß becomes SS, and the plain rule still decides.
        const QString b = random() % 4 == 0 ? a.toUpper() : text();
        ASSERT_EQ(sign(CaseFolding::compare(a, b)), reference(a, b)) << a.toStdString() << " / " << b.toStdString();
    }
}

class CaseFoldingStoreTest : public StoreFixture
{
protected:
    // Gives each test the store's own tables and indexes, among them Products, Users and
    // EMailParsers.
    void SetUp() override { Schema::prepareStore(db); }

    void addProduct(TmeDBISAMTable& products, const QString& num, const QString& name)
    {
        add(products, {{QStringLiteral("ProductNum"), num}, {QStringLiteral("ProductName"), name}});
    }
};

// Finds, ranges, filters and LIKE fold case as the indexes do; the unique index refuses a record that
// differs from another by case only, through a post and through an import.
TEST_F(CaseFoldingStoreTest, AccentedTextIsSearchedAndRefusedWithoutRegardToCase)
{
    TmeDBISAMTable& products = cursor(QStringLiteral("Products.DAT"), QStringLiteral("ProductName"));
    addProduct(products, QStringLiteral("P1"), u("Ärger"));
    addProduct(products, QStringLiteral("P2"), u("Arger"));
    addProduct(products, QStringLiteral("P3"), u("Öl"));

    // A cursor of its own for searching, so that its ranges and filters leave the cursor that
    // writes alone.
    TmeDBISAMTable& search = cursor(QStringLiteral("Products.DAT"), QStringLiteral("ProductName"));
    EXPECT_TRUE(search.findKey({u("ärger")}));
    EXPECT_EQ(search.value(QStringLiteral("ProductNum")).toString(), QStringLiteral("P1"));
    EXPECT_TRUE(search.findKey({u("ÄRGER")}));
    EXPECT_EQ(search.value(QStringLiteral("ProductNum")).toString(), QStringLiteral("P1"));
    search.findNearest({u("ä")});
    EXPECT_EQ(search.value(QStringLiteral("ProductNum")).toString(), QStringLiteral("P1"))
        << "the first name at or after \"ä\" (Arger comes before it, \"a\" < \"ä\")";
    // Both limits fold to the same key, "ärger". The range therefore holds P1 and leaves out Arger
    // below it and Öl above it.
    search.setRange({u("äRGER")}, {u("ärger")});
    EXPECT_EQ(column(search, QStringLiteral("ProductNum")), QStringList{QStringLiteral("P1")});
    search.cancelRange();
    // By code point a (U+0061) comes before ä (U+00E4), and ä before ö (U+00F6). A language-aware
    // order could place them differently.
    EXPECT_EQ(column(search, QStringLiteral("ProductName")), (QStringList{u("Arger"), u("Ärger"), u("Öl")}));

    // Without the option even LIKE respects case, so 'är%' finds nothing. In the last filter Arger
    // equals 'arger' and is left out, while Ärger and Öl lie above it.
    const struct
    {
        const char* filter;
        bool caseInsensitive;
        QStringList expected;
    } filters[] = {
        {"ProductName = 'ärger'", true, {QStringLiteral("P1")}},
        {"ProductName = 'ärger'", false, {}},
        {"ProductName LIKE 'är%'", true, {QStringLiteral("P1")}},
        {"ProductName LIKE 'är%'", false, {}},
        {"ProductName LIKE 'Är_er'", false, {QStringLiteral("P1")}},
        {"ProductName LIKE 'ar%'", false, {}},
        {"ProductName LIKE '%L'", true, {QStringLiteral("P3")}},
        {"ProductName > 'arger'", true, {QStringLiteral("P1"), QStringLiteral("P3")}},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(std::string(f.filter) + (f.caseInsensitive ? " (case-insensitive)" : ""));
        search.setFilterOptionCaseInsensitive(f.caseInsensitive);
        search.setFilter(QString::fromUtf8(f.filter));
        search.setFiltered(true);
        QStringList nums = column(search, QStringLiteral("ProductNum"));
        // Sorted because the cursor delivers the records in name order, while the expected lists
        // are written by product number.
        nums.sort();
        EXPECT_EQ(nums, f.expected);
    }
    search.setFiltered(false);

    products.insert();
    products.setValue(QStringLiteral("ProductNum"), QStringLiteral("P4"));
    products.setValue(QStringLiteral("ProductName"), u("ärger"));
    // Caught by hand rather than with EXPECT_THROW, because the index and table named in the
    // exception are checked too.
    try {
        products.post();
        FAIL() << "a name differing by case only was stored";
    } catch (const KeyViolation& e) {
        EXPECT_EQ(e.indexName(), QStringLiteral("ProductName"));
        EXPECT_EQ(e.tableName(), QStringLiteral("Products.DAT"));
    }
    // A refused post leaves the new record open. It has to be cancelled before the count shows
    // that just the three stored products remain.
    EXPECT_EQ(products.state(), TableState::Insert);
    products.cancel();
    EXPECT_EQ(products.recordCount(), 3);

    // A parser list imported with a description differing by case only is refused alike, and the parsers
    // are found by description without regard to case.
    TmeDBISAMTable& parsers = cursor(QStringLiteral("EMailParsers.DAT"));
    add(parsers, {{QStringLiteral("Description"), u("Ärger Shop")}});
    const QString emp = folder.file(QStringLiteral("Parsers.EMP"));
    QFile file(emp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(DelimitedText::write({QStringLiteral("Description")}, {{u("ärger shop")}}));
    // Closing writes out what QFile still buffers, so the import below reads a complete file.
    file.close();
    EXPECT_THROW(parsers.importTable(emp), KeyViolation);
    EXPECT_EQ(parsers.recordCount(), 1);
    const auto found = ParserTables::findParser(db, u("ÄRGER SHOP"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Description, u("Ärger Shop"));
    // The accent still counts: "Arger Shop" is a different description.
    EXPECT_FALSE(ParserTables::findParser(db, u("Arger Shop")).has_value());
}

// A store written while the indexes used SQLite's NOCASE: opening moves every such index to the store's
// folding, keeps a unique one on which two records now collide as it was and reports it; no record is lost.
TEST_F(CaseFoldingStoreTest, OldStoreWithNoCaseIndexesIsMovedAndCollisionsReported)
{
    // Kept in a variable because the index's stored statement is compared with it word for word
    // after the conversion.
    const QString noCaseUnique = QStringLiteral("CREATE UNIQUE INDEX \"Products$ProductName\" ON \"Products\" "
                                                "(\"ProductName\" COLLATE NOCASE)");
    // NOCASE folds just the letters A to Z, so Ärger and ärger are different keys to it. The index
    // must be swapped before the rows go in, or the store's own unique index would refuse the
    // second one.
    db.exec(QStringLiteral("DROP INDEX \"Products$ProductName\""));
    db.exec(noCaseUnique);
    // This index is not unique, so Öztürk and öztürk may share a key and nothing stands in the way
    // of moving it.
    db.exec(QStringLiteral("DROP INDEX \"Users$NameIndex\""));
    db.exec(QStringLiteral("CREATE INDEX \"Users$NameIndex\" ON \"Users\" (\"LastName\" COLLATE NOCASE, "
                           "\"FirstName\" COLLATE NOCASE, \"MI\" COLLATE NOCASE)"));
    db.exec(QString::fromUtf8("INSERT INTO Products (ProductNum, ProductName) VALUES ('P1', 'Ärger'), "
                              "('P2', 'ärger'), ('P3', 'Arger')"));
    db.exec(QString::fromUtf8("INSERT INTO Users (LastName, FirstName) VALUES ('Öztürk', 'Ada'), ('öztürk', 'ada')"));
    // The conversion belongs to opening a store, so the connection with the old indexes must go
    // first.
    db.close();

    // Reads the statement SQLite keeps for an index. An unknown name gives an empty text, which
    // makes the contains() checks fail. The connection is asked for on each call, so the helper
    // works across closing and opening.
    auto indexSql = [&](const QString& name) {
        SqliteStatement st(db.connection(), QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = ?"));
        st.bindText(1, name);
        return st.step() ? st.text(0) : QString();
    };
    // The table name is put into the text because SQL parameters can stand for values but not for
    // names.
    auto count = [&](const QString& table) {
        SqliteStatement st(db.connection(), QStringLiteral("SELECT count(*) FROM %1").arg(table));
        st.step();
        return st.int64(0);
    };

    StoreDatabase reopened;
    reopened.open(folder.dataFolder());
    reopened.connection();
    const QList<IndexCollision> collisions = reopened.indexCollisions();
    // One collision is expected: P1 and P2 fold alike, P3 has no accent, and the equal names in
    // Users are allowed.
    ASSERT_EQ(collisions.size(), 1);
    EXPECT_EQ(collisions[0].tableName, QStringLiteral("Products.DAT"));
    EXPECT_EQ(collisions[0].indexName, QStringLiteral("ProductName"));
    EXPECT_EQ(collisions[0].firstValue, u("Ärger"));
    EXPECT_EQ(collisions[0].secondValue, u("ärger"));
    EXPECT_TRUE(collisions[0].message().contains(u("\"Ärger\" and \"ärger\""))) << collisions[0].message().toStdString();
    reopened.close();

    // Asking the closed database for its connection opens the store again, now for the checks.
    db.connection();
    EXPECT_EQ(count(QStringLiteral("Products")), 3) << "no record lost";
    EXPECT_EQ(count(QStringLiteral("Users")), 2);
    EXPECT_EQ(indexSql(QStringLiteral("Products$ProductName")), noCaseUnique) << "kept as it was";
    EXPECT_TRUE(indexSql(QStringLiteral("Users$NameIndex")).contains(CaseFolding::collationName()));
    EXPECT_FALSE(indexSql(QStringLiteral("Users$NameIndex")).contains(QLatin1String("NOCASE")));
    // The test did not touch these two indexes, so they show the collation that prepareStore
    // gives.
    for (const QString& other : {QStringLiteral("Products$ProductTableIndex1"), QStringLiteral("EMailParsers$Description")})
        EXPECT_TRUE(indexSql(other).contains(CaseFolding::collationName())) << other.toStdString();

    // Once the user tells the two apart, the next opening moves that index too.
    TmeDBISAMTable& products = cursor(QStringLiteral("Products.DAT"), QStringLiteral("ProductTableIndex1"));
    ASSERT_TRUE(products.findKey({QStringLiteral("P2")}));
    products.edit();
    products.setValue(QStringLiteral("ProductName"), u("ärger 2"));
    ASSERT_TRUE(products.post());
    // The cursors are let go before the database under them is closed.
    cursors.clear();
    db.close();
    db.connection();
    EXPECT_TRUE(db.indexCollisions().isEmpty());
    // "ärger" and "ärger 2" are different keys, so the unique index can now be built with the
    // folding.
    EXPECT_TRUE(indexSql(QStringLiteral("Products$ProductName")).contains(CaseFolding::collationName()));
    EXPECT_EQ(count(QStringLiteral("Products")), 3);
    // The check answers with the single row "ok" when the indexes agree with their tables.
    SqliteStatement check(db.connection(), QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), QStringLiteral("ok"));
}

// A program that lacks the collation refuses to write through an index built with it rather than
// damage the index.
TEST_F(CaseFoldingStoreTest, AProgramWithoutTheCollationCannotWriteTheIndexes)
{
    // Releases the store, so that a lock held by this program cannot be the reason for the refusal
    // below.
    db.close();
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.filePath().toUtf8().constData(), &plain, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // SQLite needs the collation to place the new key in the name index. It looks it up while
    // preparing the statement and fails there, before a row is written.
    const int rc = sqlite3_exec(plain, "INSERT INTO Products (ProductNum, ProductName) VALUES ('P9', 'x')", nullptr,
                                nullptr, nullptr);
    EXPECT_NE(rc, SQLITE_OK);
    // The message belongs to the connection, so it is read before the handle is closed.
    EXPECT_TRUE(QString::fromUtf8(sqlite3_errmsg(plain)).contains(QLatin1String("collation"))) << sqlite3_errmsg(plain);
    sqlite3_close_v2(plain);
}
