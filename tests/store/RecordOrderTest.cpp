/*
 * Checks that the record order kept in memory agrees with what SQLite's ORDER BY gives for the
 * same index. A fixture fills one table with 400 random records full of ties and nulls; the first
 * test sorts and places their ids through RecordOrder and compares with SQLite's list. The second
 * makes random inserts, edits and deletes through a cursor and compares its list with that of a
 * newly opened cursor. The random sources are seeded, so a failing sequence can be run again.
 */
#include "StoreFixture.h"

#include "store/CaseFolding.h"
#include "store/RecordOrder.h"
#include "store/SqliteStatement.h"

#include <algorithm>
#include <random>

namespace {
using namespace IndexOption;

// The indexes cover folded and exact text, both directions, one and two fields, and numbers and
// dates. Options of 0 mean ascending, exact and not unique.
TableDef mixedTable()
{
    TableDef def;
    def.fileName = QStringLiteral("Mixed.DAT");
    def.fields = {{QStringLiteral("Id"), FieldType::AutoInc, 0, {}},
                  {QStringLiteral("Name"), FieldType::String, 30, {}},
                  {QStringLiteral("Code"), FieldType::String, 10, {}},
                  {QStringLiteral("Num"), FieldType::Integer, 0, {}},
                  {QStringLiteral("Ratio"), FieldType::Float, 0, {}},
                  {QStringLiteral("Day"), FieldType::Date, 0, {}}};
    def.indexes = {{QStringLiteral("Primary"), {QStringLiteral("Id")}, Primary | Unique},
                   {QStringLiteral("NameCI"), {QStringLiteral("Name")}, CaseInsensitive},
                   {QStringLiteral("NameCIDesc"), {QStringLiteral("Name")}, CaseInsensitive | Descending},
                   {QStringLiteral("NameCS"), {QStringLiteral("Name")}, 0},
                   {QStringLiteral("CodeName"), {QStringLiteral("Code"), QStringLiteral("Name")}, CaseInsensitive},
                   {QStringLiteral("NumNameDesc"), {QStringLiteral("Num"), QStringLiteral("Name")},
                    CaseInsensitive | Descending},
                   {QStringLiteral("RatioDay"), {QStringLiteral("Ratio"), QStringLiteral("Day")}, 0},
                   {QStringLiteral("IdDesc"), {QStringLiteral("Id")}, Descending}};
    return def;
}

// Each index with the ORDER BY that SQLite must agree with, written out by hand.
struct OrderCase
{
    const char* index;
    const char* orderBy; // "%1" is the collation's name
};
// Id closes every clause, since SQLite may return rows with equal keys in any order. It follows
// the direction of the index: with two records of equal name, NameCI lists the lower Id first and
// NameCIDesc the higher.
const OrderCase orderCases[] = {
    {"NameCI", "Name COLLATE %1, Id"},
    {"NameCIDesc", "Name COLLATE %1 DESC, Id DESC"},
    {"NameCS", "Name, Id"},
    {"CodeName", "Code COLLATE %1, Name COLLATE %1, Id"},
    {"NumNameDesc", "Num DESC, Name COLLATE %1 DESC, Id DESC"},
    {"RatioDay", "Ratio, Day, Id"},
    {"IdDesc", "Id DESC"},
};

// Texts that tell folding apart: case pairs beyond ASCII, look-alikes that must not fold together, astral
// characters, duplicates and nulls.
class RandomRecords
{
public:
    explicit RandomRecords(unsigned seed) : m_random(seed) {}

    QVariant name()
    {
        // U+1F600 and U+FF21 tell apart two ways of comparing. In UTF-16 units the first starts
        // with 0xD83D and sorts below 0xFF21; by code point, and so in UTF-8 bytes, it sorts
        // above.
        static const char* const pool[] = {"Ärger", "ärger", "ÄRGER", "Arger", "arger", "Zebra", "zebra", "éclair",
                                           "Eclair", "straße", "STRASSE", "ẞ", "Σίσυφος", "σίσυφος", "K", "\u212A",
                                           "k", "İstanbul", "istanbul", "\U0001F600a", "\uFF21", "abc", "ABC",
                                           "Ab", "aB", "a b", "a_b", "Öl", "ol"};
        // The three picks beyond the pool are special. With 29 texts, 0 to 28 take a text, 29
        // gives null, and 30 and 31 give a number from 0 to 49 as text.
        const unsigned pick = m_random() % (std::size(pool) + 3);
        if (pick >= std::size(pool))
            return pick == std::size(pool) ? QVariant() : QVariant(QString::number(m_random() % 50));
        return QString::fromUtf8(pool[pick]);
    }
    QVariant code()
    {
        // So few codes make many records equal in the first field of CodeName, which leaves the
        // decision to Name and then to Id.
        static const char* const pool[] = {"x", "X", "ä", "Ä", "b"};
        const unsigned pick = m_random() % (std::size(pool) + 1);
        return pick == std::size(pool) ? QVariant() : QVariant(QString::fromUtf8(pool[pick]));
    }
    // One in five is null, the others run from -3 to 3. The cast has to come before the
    // subtraction, because unsigned arithmetic would wrap below zero.
    QVariant number() { return m_random() % 5 == 0 ? QVariant() : QVariant(int(m_random() % 7) - 3); }
    // Quarters from 0 to 2 are exact in binary, so rounding cannot blur which ratios are equal.
    QVariant ratio() { return m_random() % 5 == 0 ? QVariant() : QVariant(double(m_random() % 9) / 4.0); }
    QVariant day() { return m_random() % 4 == 0 ? QVariant() : QVariant(QDate(2020, 1, 1).addDays(m_random() % 5)); }
    // Gives 0 to n - 1; n must not be 0, as the remainder would be undefined.
    unsigned below(unsigned n) { return m_random() % n; }

    // Sets all fields but Id and does not post. Every value draws from the same generator, so
    // changing the order of these lines changes all the data that follows.
    void fill(TmeDBISAMTable& t)
    {
        t.setValue(QStringLiteral("Name"), name());
        t.setValue(QStringLiteral("Code"), code());
        t.setValue(QStringLiteral("Num"), number());
        t.setValue(QStringLiteral("Ratio"), ratio());
        t.setValue(QStringLiteral("Day"), day());
    }

private:
    std::mt19937 m_random;
};

class RecordOrderTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        // Kept as a member because the first test builds its RecordOrder from the same definition.
        def = mixedTable();
        TmeDBISAMTable& t = create(def);
        RandomRecords random(7);
        // One transaction around the 400 posts spares a commit for each of them.
        db.startTransaction();
        for (int i = 0; i < 400; ++i) {
            t.insert();
            random.fill(t);
            ASSERT_TRUE(t.post());
        }
        db.commit();
    }

    std::vector<qint64> sqliteOrder(const char* orderBy)
    {
        std::vector<qint64> ids;
        // The inner arg() puts the collation into the clause first, replacing both "%1" of
        // CodeName at once. Clauses without "%1" pass through unchanged, though Qt prints a
        // warning for them.
        SqliteStatement st(db.connection(), QStringLiteral("SELECT Id FROM Mixed ORDER BY %1")
                                                .arg(QString::fromLatin1(orderBy).arg(CaseFolding::collationName())));
        while (st.step())
            ids.push_back(st.int64(0));
        return ids;
    }

    static std::vector<qint64> cursorList(TmeDBISAMTable& t)
    {
        std::vector<qint64> ids;
        // recordIdAt() counts rows from 0, while recNo() and setRecNo() count from 1.
        for (int row = 0; row < t.recordCount(); ++row)
            ids.push_back(t.recordIdAt(row));
        return ids;
    }

    TableDef def;
};
} // namespace

TEST_F(RecordOrderTest, SortsLikeSqliteOrderByWithTheCollation)
{
    for (const OrderCase& c : orderCases) {
        SCOPED_TRACE(c.index);
        const std::vector<qint64> expected = sqliteOrder(c.orderBy);
        ASSERT_EQ(expected.size(), 400u);
        RecordOrder order(def, def.index(QLatin1String(c.index)));

        // A full sort by keys.
        std::map<qint64, RecordOrder::Key> keys;
        // Keys are read once beforehand, so the many comparisons of the sort need no database
        // access.
        for (qint64 id : expected)
            keys[id] = order.keyOf(db.connection(), id);
        std::vector<qint64> sorted = expected;
        // The ids come already ordered from SQLite; without shuffling, a comparison that did
        // nothing could still pass.
        std::shuffle(sorted.begin(), sorted.end(), std::mt19937(11));
        // The ids go in along with the keys to settle ties. std::sort needs a strict order, and
        // distinct ids make it a total one.
        std::sort(sorted.begin(), sorted.end(),
                  [&](qint64 a, qint64 b) { return order.compare(keys[a], a, keys[b], b) < 0; });
        EXPECT_EQ(sorted, expected);

        // One record at a time, as a cursor places its posts.
        std::vector<qint64> placed;
        std::vector<qint64> shuffled = expected;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(13));
        // insertionPoint() is given a list that is in order so far, starting with an empty one,
        // and inserting at its answer keeps it so. One wrong position would therefore upset the
        // later ones too.
        for (qint64 id : shuffled)
            placed.insert(placed.begin() + std::ptrdiff_t(order.insertionPoint(db.connection(), placed, id)), id);
        EXPECT_EQ(placed, expected);
    }
}

// The list a cursor keeps up to date by itself after each insert, edit and delete is the one it would
// read afresh, under every order, with and without a filter.
TEST_F(RecordOrderTest, CursorListAfterSinglePostsEqualsAFullRebuild)
{
    // The database is shared by all the passes, so each index starts from the records the passes
    // before it left behind.
    for (const OrderCase& c : orderCases) {
        for (const bool filtered : {false, true}) {
            SCOPED_TRACE(std::string(c.index) + (filtered ? " filtered" : ""));
            TmeDBISAMTable& t = cursor(QStringLiteral("Mixed.DAT"), QLatin1String(c.index));
            if (filtered) {
                // Nulls, 0 and negative numbers fail this filter, so an edit can push a record out
                // of the list and an insert may never enter it.
                t.setFilter(QStringLiteral("Num > 0"));
                t.setFiltered(true);
            }
            // std::hash is left to the implementation, so another standard library may run other
            // steps. Adding the flag gives the filtered pass its own sequence.
            RandomRecords random(std::hash<std::string>{}(c.index) + filtered);
            for (int step = 0; step < 60; ++step) {
                // 0 deletes, 1 edits, 2 and 3 insert. An empty list also leads to an insert, which
                // keeps below() from being called with 0.
                const unsigned what = random.below(4);
                if (what == 0 && t.recordCount() > 0) {
                    t.setRecNo(int(random.below(unsigned(t.recordCount()))) + 1);
                    t.deleteRecord();
                } else if (what == 1 && t.recordCount() > 0) {
                    t.setRecNo(int(random.below(unsigned(t.recordCount()))) + 1);
                    t.edit();
                    random.fill(t);
                    ASSERT_TRUE(t.post());
                } else {
                    t.insert();
                    random.fill(t);
                    // A random Num passes the filter in about 4/5 * 3/7, or 34 percent, of cases.
                    // Setting it to 2 in half of the inserts gives the filtered list enough
                    // records to work on.
                    if (filtered && random.below(2) == 0)
                        t.setValue(QStringLiteral("Num"), 2);
                    ASSERT_TRUE(t.post());
                }
                // Compares after steps 9, 19 and so on up to 59, six times per pass, against a
                // cursor that reads its list from the start.
                if (step % 10 == 9) {
                    TmeDBISAMTable& fresh = cursor(QStringLiteral("Mixed.DAT"), QLatin1String(c.index));
                    if (filtered) {
                        fresh.setFilter(QStringLiteral("Num > 0"));
                        fresh.setFiltered(true);
                    }
                    ASSERT_EQ(cursorList(t), cursorList(fresh)) << "after step " << step;
                    // A post can leave the cursor without a current record, for instance when the
                    // filter excludes it; a negative id is skipped here. Otherwise the 1-based
                    // recNo() must point at the very record the cursor says it is on.
                    if (t.currentRecordId() >= 0) {
                        EXPECT_EQ(t.recordIdAt(t.recNo() - 1), t.currentRecordId());
                    }
                }
            }
        }
    }
}
