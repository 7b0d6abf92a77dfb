/*
 * Drives TmeDBISAMTable cursors over a database file and checks which records they list, in which
 * order, and where they stand afterwards. Most tests start from six people records that
 * CursorTest::SetUp writes, and move the cursor "people" while further cursors from cursor() write
 * to or watch the same table. Expected results are lists of names or Num values read with
 * column(), often compared with a cursor opened afresh, so both order and content are checked.
 * Later tests cover cursors that have not read their list yet, writes from a second SQLite
 * connection, and the change log that lets one cursor catch up with another. The expected names,
 * counts and positions depend on the six records and their order of insertion, so a change in
 * SetUp reaches nearly the whole suite.
 */
#include "StoreFixture.h"

#include "store/CaseFolding.h"
#include "store/Schema.h"

#include <QRandomGenerator>
#include <functional>
#include <sqlite3.h>

namespace {
using namespace IndexOption;

// Builds the definition afresh on each call, so that SetUp and the OpenUp test can create the same
// table in different stores without sharing state.
TableDef peopleTable()
{
    TableDef def;
    def.fileName = QStringLiteral("People.DAT");
    // Name holds at most 10 characters, which the test of assigned values relies on when it sets a
    // longer text. The other fields are given size 0.
    def.fields = {
        {QStringLiteral("Num"), FieldType::AutoInc, 0, {}},   {QStringLiteral("Name"), FieldType::String, 10, {}},
        {QStringLiteral("Group"), FieldType::Integer, 0, {}}, {QStringLiteral("Born"), FieldType::Date, 0, {}},
        {QStringLiteral("Owner"), FieldType::Integer, 0, {}}, {QStringLiteral("Active"), FieldType::Boolean, 0, {}},
        {QStringLiteral("Amount"), FieldType::Money, 0, {}}};
    // Name carries three indexes on purpose: NameCI and NameCS differ only in case handling, and
    // NameUnique refuses a second name that differs only in case. Because of NameUnique, a test
    // that adds records must give each a name of its own. GroupName has two fields, so that ranges
    // and look-ups can be tried with a partial key.
    def.indexes = {{QStringLiteral("Primary"), {QStringLiteral("Num")}, Primary | Unique},
                   {QStringLiteral("NameCI"), {QStringLiteral("Name")}, CaseInsensitive},
                   {QStringLiteral("NameCS"), {QStringLiteral("Name")}, 0},
                   {QStringLiteral("NameUnique"), {QStringLiteral("Name")}, Unique | CaseInsensitive},
                   {QStringLiteral("BornDesc"), {QStringLiteral("Born")}, Descending},
                   {QStringLiteral("GroupName"), {QStringLiteral("Group"), QStringLiteral("Name")}, CaseInsensitive},
                   {QStringLiteral("Owner"), {QStringLiteral("Owner")}, 0}};
    return def;
}

// Holds the six-record table that its tests share as a starting point. SetUp runs before each
// test, so a test may delete or rename records without putting them back.
class CursorTest : public StoreFixture
{
protected:
    // Creates the table and adds the rows in array order, which fixes Num: bravo is 1, Alpha 2,
    // delta 3, Charlie 4, echo 5 and foxtrot 6. Tests use these numbers directly, for example as
    // the bookmark 4 for Charlie.
    void SetUp() override
    {
        TmeDBISAMTable& t = create(peopleTable());
        // Num 1..6
        const struct
        {
            const char* name;
            int group;
            const char* born;
            // Owner and Amount are not among the row's values and so stay null, which the filter
            // "Owner = NULL" counts on when it expects all six names.
            bool active;
        } rows[] = {{"bravo", 2, "1990-05-01", true}, {"Alpha", 1, "1985-01-01", false},
                    {"delta", 1, "2001-12-31", true}, {"Charlie", 2, "1970-07-07", true},
                    {"echo", 3, "1999-09-09", false}, {"foxtrot", 1, "1980-03-03", true}};
        // Names mix upper and lower case, so that a case-sensitive order differs from a
        // case-insensitive one; groups repeat, so that a group range holds several records.
        for (const auto& r : rows)
            add(t, {{QStringLiteral("Name"), QLatin1String(r.name)},
                    {QStringLiteral("Group"), r.group},
                    {QStringLiteral("Born"), QDate::fromString(QLatin1String(r.born), Qt::ISODate)},
                    {QStringLiteral("Active"), r.active}});
        people = &t;
    }

    // Set by SetUp to the table it creates. No index is chosen there, so a test that needs name
    // order or a look-up by name has to call setIndexName first.
    TmeDBISAMTable* people = nullptr;
};
} // namespace

// Lists the table once forwards and once backwards under each index and compares both with the
// same expected names.
TEST_F(CursorTest, EveryIndexKindOrdersItsRecords)
{
    struct Case
    {
        const char* index;
        QStringList names;
    };
    // The cases differ where the index kinds do. NameCS puts "Charlie" before "bravo" since
    // capitals sort before small letters, while NameCI puts it after. BornDesc runs from delta
    // (2001) down to Charlie (1970). GroupName sorts by group first, so Alpha, delta and foxtrot
    // of group 1 lead, in name order.
    const Case cases[] = {
        {"", {"bravo", "Alpha", "delta", "Charlie", "echo", "foxtrot"}},
        {"Primary", {"bravo", "Alpha", "delta", "Charlie", "echo", "foxtrot"}},
        {"NameCI", {"Alpha", "bravo", "Charlie", "delta", "echo", "foxtrot"}},
        {"NameCS", {"Alpha", "Charlie", "bravo", "delta", "echo", "foxtrot"}},
        {"BornDesc", {"delta", "echo", "bravo", "Alpha", "foxtrot", "Charlie"}},
        {"GroupName", {"Alpha", "delta", "foxtrot", "bravo", "Charlie", "echo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        people->setIndexName(QLatin1String(c.index));
        EXPECT_EQ(column(*people, QStringLiteral("Name")), c.names);
        // Walking backwards gives the reverse order.
        QStringList backwards;
        // bof() must turn true only when prior() tries to pass the first record, not on reaching
        // it; otherwise the first name would be absent from the backward list. Prepending turns
        // the backward walk into forward order for the comparison.
        for (people->last(); !people->bof(); people->prior())
            backwards.prepend(people->value(QStringLiteral("Name")).toString());
        EXPECT_EQ(backwards, c.names);
    }
}

// Finds a record under one order and switches to another: the cursor must keep the record and work
// out its new position.
TEST_F(CursorTest, ChangingTheIndexKeepsTheCurrentRecord)
{
    people->setIndexName(QStringLiteral("NameCI"));
    ASSERT_TRUE(people->findKey({QStringLiteral("DELTA")}));
    people->setIndexName(QStringLiteral("BornDesc"));
    EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("delta"));
    // delta is fourth in NameCI but has the latest birth date, so it is first in the descending
    // date order.
    EXPECT_EQ(people->recNo(), 1);
}

// Sets one range after another without lifting the one before, so each setRange must replace the
// earlier limits instead of narrowing them.
TEST_F(CursorTest, KeyRangeLimitsRecordsAndCountUntilLifted)
{
    people->setIndexName(QStringLiteral("GroupName"));
    struct Case
    {
        QVariantList start, end;
        QStringList names;
    };
    // A key shorter than the index covers every record that matches its fields, so {1} to {1} is
    // the whole of group 1. With names added, "b" to "E" compares without case: of Alpha, delta
    // and foxtrot only delta lies between them. By character code "E" would come before "b" and
    // the range would be empty. Groups 4 to 9 do not occur, which gives an empty list and a count
    // of 0.
    const Case cases[] = {
        {{1}, {1}, {"Alpha", "delta", "foxtrot"}},
        {{2}, {3}, {"bravo", "Charlie", "echo"}},
        {{1, QStringLiteral("b")}, {1, QStringLiteral("E")}, {"delta"}},
        {{4}, {9}, {}},
    };
    for (const Case& c : cases) {
        people->setRange(c.start, c.end);
        EXPECT_TRUE(people->rangeActive());
        EXPECT_EQ(column(*people, QStringLiteral("Name")), c.names);
        EXPECT_EQ(people->recordCount(), c.names.size());
    }
    people->cancelRange();
    EXPECT_FALSE(people->rangeActive());
    EXPECT_EQ(people->recordCount(), 6);
}

TEST_F(CursorTest, AKeyLookUpFollowsEveryChangeOfItsLimits)
{
    // The same look-ups asked again after each change of order, range or filter: none may be answered from what
    // the cursor worked out under the limits before.
    people->setIndexName(QStringLiteral("GroupName"));
    // The names are given in small letters, so finding "Alpha" also depends on the index comparing
    // without case. Alpha is inactive in group 1 and bravo is active in group 2, so each range or
    // filter below can let one through and keep the other out.
    const QVariantList alphaKey{1, QStringLiteral("alpha")}, bravoKey{2, QStringLiteral("bravo")};
    // One change of limits, with what the two look-ups must answer after it.
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool alpha, bravo;
    };
    // The steps build on each other and must stay in this order. The range of groups 1 to 2 is
    // still set while the two Active filters run, and "filter off" leaves it in place until "range
    // lifted". "active ones" replaces only the expression, as filtering was switched on a step
    // earlier.
    const Step steps[] = {
        {"no limits", [] {}, true, true},
        {"group 1", [&] { people->setRange({1}, {1}); }, true, false},
        {"group 2", [&] { people->setRange({2}, {2}); }, false, true},
        {"group 2 given as text", [&] { people->setRange({QStringLiteral("2")}, {QStringLiteral("2")}); }, false, true},
        {"groups 1 to 2", [&] { people->setRange({1}, {2}); }, true, true},
        {"inactive ones",
         [&] {
             people->setFilter(QStringLiteral("Active = False"));
             people->setFiltered(true);
         },
         true, false},
        {"active ones", [&] { people->setFilter(QStringLiteral("Active = True")); }, false, true},
        {"filter off", [&] { people->setFiltered(false); }, true, true},
        {"range lifted", [&] { people->cancelRange(); }, true, true},
        {"name 'bravo' only",
         [&] {
             people->setFilter(QStringLiteral("Name = 'bravo'"));
             people->setFiltered(true);
         },
         false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(people->findKey(alphaKey), step.alpha);
        EXPECT_EQ(people->findKey(bravoKey), step.bravo);
        // The key is looked up once more before the name is read, so a repeated look-up under
        // unchanged limits has to land on the same record.
        if (step.bravo && people->findKey(bravoKey)) {
            EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("bravo"));
        }
    }
    // Another order, and fewer key fields than it has.
    people->setFiltered(false);
    people->setIndexName(QStringLiteral("NameCI"));
    EXPECT_TRUE(people->findKey({QStringLiteral("ECHO")}));
    EXPECT_EQ(people->value(QStringLiteral("Group")).toInt(), 3);
    people->setIndexName(QStringLiteral("GroupName"));
    // A key of one field on the two-field index matches on the group alone; group 3 holds only
    // echo.
    EXPECT_TRUE(people->findKey({3}));
    EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("echo"));
    // The key's first value is matched with Group, the first field of the index. "echo" is a name
    // and not a group number, so nothing is found even though such a record exists.
    EXPECT_FALSE(people->findKey({QStringLiteral("echo")}));

    // A key that is the range itself, or part of it: the first record the range and the filter let through, with
    // the list unread and read, and after another cursor's write.
    const auto name = [&] { return people->value(QStringLiteral("Name")).toString(); };
    // The second pass counts the records first, which makes the cursor read its list, so the same
    // look-ups are answered once without a list and once with one.
    for (const bool readList : {false, true}) {
        SCOPED_TRACE(readList ? "list read" : "list unread");
        // The first pass ends with its filter on. It has to go before the range is set, or the
        // count of 2 and the look-ups for bravo would fail in the second pass.
        people->setFiltered(false);
        people->setRange({2}, {2});
        if (readList) {
            ASSERT_EQ(people->recordCount(), 2);
        }
        EXPECT_TRUE(people->findKey({2}));
        EXPECT_EQ(name(), "bravo");
        EXPECT_TRUE(people->findKey({QStringLiteral("2")})) << "the same key once given the field's type";
        EXPECT_EQ(name(), "bravo");
        // An empty key asks for no field value, so it matches the first record within the limits.
        EXPECT_TRUE(people->findKey({}));
        EXPECT_EQ(name(), "bravo");
        // Group 1 has records, but they lie outside the range of group 2 and must not be found.
        EXPECT_FALSE(people->findKey({1}));
        people->setFilter(QStringLiteral("Name <> 'bravo'"));
        people->setFiltered(true);
        // bravo is the first record of the range but the filter rejects it, so the look-up has to
        // go on to Charlie, the other record in group 2.
        EXPECT_TRUE(people->findKey({2}));
        EXPECT_EQ(name(), "Charlie");
    }
    people->setFiltered(false);
    people->setRange({3}, {3});
    EXPECT_TRUE(people->findKey({3}));
    EXPECT_EQ(name(), "echo");
    TmeDBISAMTable& other = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    ASSERT_TRUE(other.findKey({QStringLiteral("echo")}));
    // The same look-up succeeded just before. The deletion goes through another cursor, so an
    // answer kept from that look-up would now be wrong.
    other.deleteRecord();
    EXPECT_FALSE(people->findKey({3})) << "the range's record was deleted meanwhile";
}

// Runs each expression on the records in Num order, then does the same with a filter function in
// place of text.
TEST_F(CursorTest, FilterExpressionsAndPerRecordFilter)
{
    struct Case
    {
        const char* filter;
        QStringList names;
    };
    // Text compares with case by default, so 'alpha' finds nothing. NOT takes only the comparison
    // that follows it: born from 1990 on are bravo, delta and echo, and echo drops out as group 3.
    // Keywords are accepted in small and capital letters, and the blanks around "=" are optional.
    const Case cases[] = {
        {"Owner = NULL", {"bravo", "Alpha", "delta", "Charlie", "echo", "foxtrot"}},
        {"Group = 1 AND Active = True", {"delta", "foxtrot"}},
        {"(Active = False) or (Group=3)", {"Alpha", "echo"}},
        {"Born >= '1990-01-01' AND NOT Group = 3", {"bravo", "delta"}},
        {"Name = 'alpha'", {}},
        {"Name <> NULL and Group > 1", {"bravo", "Charlie", "echo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        people->setFilter(QLatin1String(c.filter));
        people->setFiltered(true);
        EXPECT_EQ(column(*people, QStringLiteral("Name")), c.names);
        // The count is checked beside the list because it must obey the filter too.
        EXPECT_EQ(people->recordCount(), c.names.size());
    }
    // The option alone changes the result: the same expression found nothing in the table of cases
    // above.
    people->setFilterOptionCaseInsensitive(true);
    people->setFilter(QStringLiteral("Name = 'alpha'"));
    EXPECT_EQ(column(*people, QStringLiteral("Name")), QStringList{QStringLiteral("Alpha")});
    people->setFiltered(false);
    EXPECT_EQ(people->recordCount(), 6);

    // The function takes effect although setFiltered(false) was called just before, so it does not
    // depend on that switch. Names of exactly five characters pass: bravo, Alpha and delta, but
    // not echo with four or Charlie with seven.
    people->setOnFilterRecord([](TmeDBISAMTable& t) { return t.value(QStringLiteral("Name")).toString().size() == 5; });
    EXPECT_EQ(column(*people, QStringLiteral("Name")),
              (QStringList{QStringLiteral("bravo"), QStringLiteral("Alpha"), QStringLiteral("delta")}));
    // Passing null removes the function, after which the count is back at six.
    people->setOnFilterRecord(nullptr);
    EXPECT_EQ(people->recordCount(), 6);
}

// Feeds the filter text that is malformed or would mean something as SQL, and expects each to be
// refused with BadFilter before any record is read through it.
TEST_F(CursorTest, FiltersNeverBecomeSql)
{
    // The texts fail for different reasons: a comparison that does not start with a field,
    // something left over after a complete expression, an unknown field, text for an integer
    // field, an open quote, and brackets missing on either side.
    const char* bad[] = {"Name = 'x' OR 1=1 --",
                         "Name = 'x'; DROP TABLE People",
                         "Nosuchfield = 1",
                         "Group = 'abc'",
                         "Name = 'unterminated",
                         "(Group = 1",
                         "Group = 1)"};
    for (const char* f : bad) {
        SCOPED_TRACE(f);
        // Both calls stand inside the try, so the test accepts the refusal whether it comes when
        // the text is set or when filtering is switched on.
        try {
            people->setFilter(QLatin1String(f));
            people->setFiltered(true);
            FAIL() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), StoreErrorCode::BadFilter);
        }
        // Filtering is turned off and the text cleared after each refusal, so the next case starts
        // without the rejected expression.
        people->setFiltered(false);
        people->setFilter(QString());
    }
    // A quote inside a value is a character of the value.
    add(*people, {{QStringLiteral("Name"), QStringLiteral("o'neil")}});
    // Inside a quoted value two quotes stand for one, so this compares with o'neil.
    people->setFilter(QStringLiteral("Name = 'o''neil'"));
    people->setFiltered(true);
    EXPECT_EQ(column(*people, QStringLiteral("Name")), QStringList{QStringLiteral("o'neil")});
    // A new cursor without a filter counts the six original records and the added one, which also
    // shows that the DROP TABLE text did nothing to the table.
    EXPECT_EQ(cursor(QStringLiteral("People.DAT")).recordCount(), 7);
}

// One cursor filters on an unset UserNum while a second assigns and releases IDs. The filtered
// cursor has to keep up with those posts although it makes none itself.
TEST_F(CursorTest, NullFilterNeverShowsAnAssignedIdAlsoAfterPostsElsewhere)
{
    Schema::prepareStore(db);
    TmeDBISAMTable& ids = cursor(QStringLiteral("ProductIDs.DAT"));
    ids.setFilter(QStringLiteral("UserNum = NULL"));
    ids.setFiltered(true);
    TmeDBISAMTable& other = cursor(QStringLiteral("ProductIDs.DAT"), QStringLiteral("ProdIDS"));
    // Odd numbers get no user and even ones get 10 + i, so ID1 and ID3 are free while ID2 and ID4
    // belong to users 12 and 14.
    for (int i = 1; i <= 4; ++i)
        add(other, {{QStringLiteral("ProductNum"), QStringLiteral("P")},
                    {QStringLiteral("RegistrationID"), QStringLiteral("ID%1").arg(i)},
                    {QStringLiteral("UserNum"), i % 2 ? QVariant() : QVariant(10 + i)}});
    EXPECT_EQ(column(ids, QStringLiteral("RegistrationID")),
              (QStringList{QStringLiteral("ID1"), QStringLiteral("ID3")}));

    // Assign ID3 through the other cursor; the filtered one no longer shows it.
    ASSERT_TRUE(other.findKey({3}));
    other.edit();
    other.setValue(QStringLiteral("UserNum"), 99);
    ASSERT_TRUE(other.post());
    EXPECT_EQ(column(ids, QStringLiteral("RegistrationID")), QStringList{QStringLiteral("ID1")});
    EXPECT_EQ(ids.recordCount(), 1);

    // Assign the one it shows, while it stands on it: after refresh the cursor is empty.
    ids.first();
    ASSERT_TRUE(other.findKey({1}));
    other.edit();
    other.setValue(QStringLiteral("UserNum"), 98);
    ASSERT_TRUE(other.post());
    ids.refresh();
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_TRUE(ids.eof());
    // With no record to stand on, a field can still be read and gives null.
    EXPECT_TRUE(ids.fieldByName(QStringLiteral("UserNum")).isNull());

    // Releasing an ID brings it back.
    other.edit();
    other.setValue(QStringLiteral("UserNum"), QVariant());
    ASSERT_TRUE(other.post());
    EXPECT_EQ(column(ids, QStringLiteral("RegistrationID")), QStringList{QStringLiteral("ID1")});
}

// findKey needs a full match and stays put on a miss, while findNearest moves to the first record
// at or after the key in index order, or to the last record when the key lies beyond the end.
TEST_F(CursorTest, FindExactAndNearest)
{
    people->setIndexName(QStringLiteral("NameCI"));
    struct Case
    {
        const char* key;
        bool exact;
        const char* nearest;
    };
    // "c" is only the beginning of "Charlie" and so no exact match, yet Charlie is the first name
    // not before it. "Cz" sorts after Charlie and lands on delta. "zulu" lies past the end and
    // gives foxtrot, the last record.
    const Case cases[] = {{"CHARLIE", true, "Charlie"},
                          {"c", false, "Charlie"},
                          {"Cz", false, "delta"},
                          {"a", false, "Alpha"},
                          {"zulu", false, "foxtrot"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case starts from Alpha, so a failed findKey that moved the cursor would be noticed.
        people->first();
        EXPECT_EQ(people->findKey({QLatin1String(c.key)}), c.exact);
        if (!c.exact) {
            EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("Alpha"))
                << "a miss does not move";
        }
        people->findNearest({QLatin1String(c.key)});
        EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QLatin1String(c.nearest));
    }
    people->setIndexName(QStringLiteral("BornDesc"));
    // The dates run 2001, 1999, 1990 and so on downwards. The first that does not come before 1995
    // in this order is 1990-05-01, which is bravo's.
    people->findNearest({QDate(1995, 1, 1)});
    EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("bravo"))
        << "nearest in a descending index is the next lower key";
}

// A bookmark names a record, not a position: it still leads to delta after records before it were
// added and deleted, and it stops being valid once delta itself is gone.
TEST_F(CursorTest, BookmarksSurvivePostsElsewhere)
{
    people->setIndexName(QStringLiteral("NameCI"));
    ASSERT_TRUE(people->findKey({QStringLiteral("delta")}));
    const auto mark = people->getBookmark();
    TmeDBISAMTable& other = cursor(QStringLiteral("People.DAT"));
    add(other, {{QStringLiteral("Name"), QStringLiteral("aaron")}});
    // This cursor was opened without an index and walks by Num, so its first record is bravo,
    // number 1, and not the first by name.
    other.first();
    other.deleteRecord(); // bravo
    people->first();
    ASSERT_TRUE(people->bookmarkValid(mark));
    ASSERT_TRUE(people->gotoBookmark(mark));
    EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("delta"));
    EXPECT_EQ(people->recNo(), 4) << "aaron, Alpha, Charlie, delta";

    // The key is delta's own Num, read from the cursor that has just returned to it, so the
    // bookmarked record is the one deleted.
    ASSERT_TRUE(other.findKey({people->value(QStringLiteral("Num"))}));
    other.deleteRecord();
    EXPECT_FALSE(people->bookmarkValid(mark));
    EXPECT_FALSE(people->gotoBookmark(mark));
}

// Links a detail cursor on Owner to the master's Num and walks the master: at each step the detail
// must list just the records of that person, without being told to refresh.
TEST_F(CursorTest, DetailFollowsItsMaster)
{
    TableDef things;
    things.fileName = QStringLiteral("Things.DAT");
    things.fields = {{QStringLiteral("ThingNum"), FieldType::AutoInc, 0, {}},
                     {QStringLiteral("Owner"), FieldType::Integer, 0, {}},
                     {QStringLiteral("What"), FieldType::String, 20, {}}};
    things.indexes = {{QStringLiteral("Primary"), {QStringLiteral("ThingNum")}, Primary | Unique},
                      {QStringLiteral("Owner"), {QStringLiteral("Owner")}, 0}};
    TmeDBISAMTable& writer = create(things);
    // The owners are deliberately out of order, so the detail has to gather "hat" and "pen" for
    // person 1 from the first and third records.
    for (auto [owner, what] : {std::pair{1, "hat"}, {3, "cup"}, {1, "pen"}, {2, "key"}})
        add(writer, {{QStringLiteral("Owner"), owner}, {QStringLiteral("What"), QLatin1String(what)}});

    TmeDBISAMTable& detail = cursor(QStringLiteral("Things.DAT"), QStringLiteral("Owner"));
    detail.setMasterSource(people, {QStringLiteral("Num")});
    // One list per master record in Num order. The last three people own nothing, so the detail
    // has to become empty instead of keeping the previous person's records.
    const QList<QStringList> expected{{"hat", "pen"}, {"key"}, {"cup"}, {}, {}, {}};
    int i = 0;
    for (people->first(); !people->eof(); people->next(), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(column(detail, QStringLiteral("What")), expected[i]);
        EXPECT_EQ(detail.recordCount(), expected[i].size());
    }
    // A new detail record takes the master's key; a post on the master keeps the detail in step.
    people->first();
    people->next();
    // No Owner is given here. The master stands on Num 2, so the new record has to take 2 from the
    // link, or it would not be listed below.
    add(detail, {{QStringLiteral("What"), QStringLiteral("map")}});
    EXPECT_EQ(detail.value(QStringLiteral("Owner")).toInt(), 2);
    EXPECT_EQ(column(detail, QStringLiteral("What")), (QStringList{QStringLiteral("key"), QStringLiteral("map")}));
    people->prior();
    EXPECT_EQ(detail.recordCount(), 2);
    // Persons 1 and 2 both have two records by now, so the count alone could not tell whether the
    // detail moved back; the name "hat" can.
    EXPECT_EQ(detail.value(QStringLiteral("What")).toString(), QStringLiteral("hat"));
}

// Numbers continue from the highest ever given, not from the highest still in the table.
TEST_F(CursorTest, AutoIncrementNeverReusesNumbersAndAcceptsExplicitOnes)
{
    people->last();
    EXPECT_EQ(people->value(QStringLiteral("Num")).toInt(), 6);
    people->deleteRecord();
    people->last();
    people->deleteRecord();
    // Numbers 6 and 5 have been deleted and 4 is the highest left, yet the new record gets 7.
    add(*people, {{QStringLiteral("Name"), QStringLiteral("golf")}});
    EXPECT_EQ(people->value(QStringLiteral("Num")).toInt(), 7);
    // A number given by hand is kept and moves the counter on, so the next automatic one is 51 and
    // not 8.
    add(*people, {{QStringLiteral("Num"), 50}, {QStringLiteral("Name"), QStringLiteral("hotel")}});
    EXPECT_EQ(people->value(QStringLiteral("Num")).toInt(), 50);
    add(*people, {{QStringLiteral("Name"), QStringLiteral("india")}});
    EXPECT_EQ(people->value(QStringLiteral("Num")).toInt(), 51);
}

// A value is converted as it is assigned, so what is read back before the post already equals what
// the file returns after it.
TEST_F(CursorTest, AssignedValuesTakeTheFieldsType)
{
    people->insert();
    people->setValue(QStringLiteral("Name"), QStringLiteral("abcdefghijklmnop"));
    EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("abcdefghij")) << "cut to its size";
    people->setValue(QStringLiteral("Amount"), 12.34565);
    // units() counts ten-thousandths. 12.34565 would be 123456.5 of them, and 123456 is what
    // remains.
    EXPECT_EQ(people->fieldByName(QStringLiteral("Amount")).asMoney().units(), 123456);
    ASSERT_TRUE(people->post());
    // Refreshing makes the cursor read its record again, so the checks below are about stored
    // values and not about the edit buffer.
    people->refresh();
    EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("abcdefghij"));
    EXPECT_EQ(people->fieldByName(QStringLiteral("Amount")).asMoney().units(), 123456);
    EXPECT_TRUE(people->fieldByName(QStringLiteral("Born")).isNull());
    EXPECT_THROW(people->setValue(QStringLiteral("Name"), QStringLiteral("x")), StoreError) << "browsing";
    EXPECT_THROW(people->fieldByName(QStringLiteral("Nope")), StoreError);
}

// Posts a duplicate name and checks which error comes out, and that the user's input survives it
// so that it can be corrected and posted again.
TEST_F(CursorTest, KeyViolationIsToldApartAndLeavesTheRecordInEdit)
{
    people->setIndexName(QStringLiteral("NameCI"));
    people->first();
    people->edit();
    // The first record by name is Alpha. "CHARLIE" differs from the existing Charlie only in case,
    // which is enough for the unique index to refuse it.
    people->setValue(QStringLiteral("Name"), QStringLiteral("CHARLIE"));
    try {
        people->post();
        FAIL() << "posted a duplicate";
    } catch (const KeyViolation& e) {
        EXPECT_EQ(e.code(), StoreErrorCode::KeyViolation);
        // The error names the index that was violated, not NameCI, the order the cursor is using.
        EXPECT_EQ(e.indexName(), QStringLiteral("NameUnique"));
        EXPECT_EQ(e.tableName(), QStringLiteral("People.DAT"));
    }
    EXPECT_EQ(people->state(), TableState::Edit);
    EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("CHARLIE"));
    // The cursor is still in edit, so the correction needs no new call to edit().
    people->setValue(QStringLiteral("Name"), QStringLiteral("Alfa"));
    EXPECT_TRUE(people->post());

    // Other errors are not key violations.
    try {
        people->setIndexName(QStringLiteral("NoSuchIndex"));
        FAIL();
    } catch (const KeyViolation&) {
        FAIL() << "not a key violation";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), StoreErrorCode::FieldNotFound);
    }
}

// The hooks before a post and before a cancel can refuse. A refusal must keep the record, the
// typed value and the state, and stop every move that would have needed the post or the cancel
// first.
TEST_F(CursorTest, RefusedPostOrCancelLeavesTheRecordInEditAndBlocksMoves)
{
    bool allowPost = false;
    bool allowCancel = false;
    // std::exchange hands out the permission and takes it back in the same call, so setting the
    // flag allows exactly one post or cancel.
    people->BeforePost = [&](TmeDBISAMTable&) { return std::exchange(allowPost, false); };
    people->BeforeCancel = [&](TmeDBISAMTable&) { return std::exchange(allowCancel, false); };
    people->first();
    people->edit();
    people->setValue(QStringLiteral("Name"), QStringLiteral("typed"));
    EXPECT_FALSE(people->post());
    EXPECT_FALSE(people->cancel());
    people->next(); // an implicit post, refused
    people->last();
    EXPECT_EQ(people->state(), TableState::Edit);
    EXPECT_EQ(people->recNo(), 1);
    EXPECT_EQ(people->value(QStringLiteral("Name")).toString(), QStringLiteral("typed"));
    EXPECT_TRUE(people->modified());
    // A cursor opened now reads the stored record and still finds "bravo", so the refused posts
    // wrote nothing.
    EXPECT_EQ(cursor(QStringLiteral("People.DAT")).value(QStringLiteral("Name")).toString(), QStringLiteral("bravo"));

    allowPost = true;
    EXPECT_TRUE(people->post());
    // The flag is false again only because the hook ran and used it, which shows that post()
    // asked.
    EXPECT_FALSE(allowPost);
    EXPECT_EQ(people->state(), TableState::Browse);
    EXPECT_EQ(cursor(QStringLiteral("People.DAT")).value(QStringLiteral("Name")).toString(), QStringLiteral("typed"));

    // An unmodified insert is cancelled by a move, when cancelling is allowed.
    people->insert();
    EXPECT_FALSE(people->modified());
    // Nothing was typed, so the move tries to cancel instead of posting. The hook refuses and the
    // cursor stays in the insert.
    people->next();
    EXPECT_EQ(people->state(), TableState::Insert);
    allowCancel = true;
    people->next();
    EXPECT_EQ(people->state(), TableState::Browse);
    // The count is still six: the abandoned insert left no record behind.
    EXPECT_EQ(people->recordCount(), 6);
}

// Records each hook's call in a log and compares the whole order at the end, while also reading a
// calculated field and a display rule.
TEST_F(CursorTest, HooksRunInOrderAndCalculatedFieldsFollowTheRecord)
{
    TmeDBISAMTable t;
    t.setDatabase(&db);
    t.setTableName(QStringLiteral("People.DAT"));
    // The calculated field and the hooks are set up before open(), so that they are in place when
    // the first record is read.
    t.addCalculatedField(QStringLiteral("Shout"), FieldType::String, 20);
    QStringList log;
    t.AfterInsert = [&](TmeDBISAMTable& c) {
        log << QStringLiteral("afterInsert");
        // This value is set while the insert is still being prepared. It must reach the stored
        // record, yet leave modified() false, or an untouched insert would be posted by a move
        // instead of cancelled.
        c.setValue(QStringLiteral("Group"), 9);
    };
    t.BeforePost = [&](TmeDBISAMTable&) {
        log << QStringLiteral("beforePost");
        return true;
    };
    t.AfterPost = [&](TmeDBISAMTable&) { log << QStringLiteral("afterPost"); };
    t.BeforeScroll = [&](TmeDBISAMTable&) { log << QStringLiteral("beforeScroll"); };
    t.AfterScroll = [&](TmeDBISAMTable&) { log << QStringLiteral("afterScroll"); };
    // Shout follows the record without being stored: it is worked out from Name, also for rows
    // that are only looked at through valueAt().
    t.OnCalcFields = [](TmeDBISAMTable& c) {
        c.setValue(QStringLiteral("Shout"), c.value(QStringLiteral("Name")).toString().toUpper());
    };
    // The rule changes only the shown text. Reading the value still gives the number, as the check
    // for 9 after the post proves.
    t.setGetTextRule(QStringLiteral("Group"), [](TmeDBISAMTable&, const QVariant& v) {
        return v.toInt() > 1 ? QStringLiteral("many") : QStringLiteral("one");
    });
    t.open();
    // Whatever opening the table logged is dropped, so the expected list starts with the first
    // move below.
    log.clear();
    EXPECT_EQ(t.value(QStringLiteral("Shout")).toString(), QStringLiteral("BRAVO"));
    EXPECT_EQ(t.fieldByName(QStringLiteral("Group")).displayText(), QStringLiteral("many"));
    t.next();
    EXPECT_EQ(t.value(QStringLiteral("Shout")).toString(), QStringLiteral("ALPHA"));
    // Rows count from 0 here, while recNo() counts from 1: Charlie is the fourth record and row 3.
    EXPECT_EQ(t.displayTextAt(3, t.fieldIndex(QStringLiteral("Group"))), QStringLiteral("many")) << "Charlie, group 2";
    EXPECT_EQ(t.valueAt(2, t.fieldIndex(QStringLiteral("Shout"))).toString(), QStringLiteral("DELTA"));
    EXPECT_EQ(t.value(QStringLiteral("Shout")).toString(), QStringLiteral("ALPHA")) << "reading rows does not move";
    t.insert();
    EXPECT_FALSE(t.modified()) << "values set by the insert hook do not count as changes";
    t.setValue(QStringLiteral("Name"), QStringLiteral("zed"));
    ASSERT_TRUE(t.post());
    EXPECT_EQ(t.value(QStringLiteral("Group")).toInt(), 9);
    // The first pair comes from next(). The insert then puts afterInsert between its two scroll
    // calls, and the post adds the last two. Reading other rows and the texts adds nothing, since
    // the cursor did not move.
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("beforeScroll"), QStringLiteral("afterScroll"),
                           QStringLiteral("beforeScroll"), QStringLiteral("afterInsert"), QStringLiteral("afterScroll"),
                           QStringLiteral("beforePost"), QStringLiteral("afterPost")}));
}

// Walks the table and adds a record with the controls disabled. Every signal has to be held back,
// and enabling sends one of each kind however many changes there were.
TEST_F(CursorTest, SignalsAreHeldWhileControlsAreDisabled)
{
    int current = 0;
    int dataSet = 0;
    QObject::connect(people, &TmeDBISAMTable::currentChanged, [&] { ++current; });
    QObject::connect(people, &TmeDBISAMTable::dataSetChanged, [&] { ++dataSet; });
    people->disableControls();
    // The empty body is intended: only the moves matter, each of which would otherwise signal a
    // change of record.
    for (people->first(); !people->eof(); people->next()) {
    }
    add(*people, {{QStringLiteral("Name"), QStringLiteral("x")}});
    EXPECT_EQ(current + dataSet, 0);
    people->enableControls();
    EXPECT_EQ(current, 1);
    EXPECT_EQ(dataSet, 1);
}

// While the controls are disabled, the state at the start is compared with the state at the end: a
// signal is due only if they differ. The cases cover both starting states and check the order of
// the signals.
TEST_F(CursorTest, AChangeOfStateWhileControlsAreDisabledIsToldOnceWhenItLasts)
{
    // An ASSERT leaves only the function it stands in, here the lambda, so the calling case would
    // carry on after a failure.
    const auto post = [](TmeDBISAMTable& t) {
        t.setValue(QStringLiteral("Name"), QStringLiteral("posted"));
        ASSERT_TRUE(t.post());
    };
    const struct
    {
        const char* name;
        bool editFirst; // the edit begins before the controls are disabled
        std::function<void(TmeDBISAMTable&)> steps;
        int stateSignals;
        // Editing and posting from browse ends in browse, and posting and editing again ends in
        // edit, so both expect 0 signals. The other four cases end in a state they did not start
        // in and expect one.
        TableState after;
    } cases[] = {
        {"browse: edit and post", false,
         [&](TmeDBISAMTable& t) {
             t.edit();
             post(t);
         },
         0, TableState::Browse},
        {"browse: edit left open", false, [](TmeDBISAMTable& t) { t.edit(); }, 1, TableState::Edit},
        {"browse: insert", false, [](TmeDBISAMTable& t) { t.insert(); }, 1, TableState::Insert},
        {"edit: post", true, post, 1, TableState::Browse},
        {"edit: cancel", true, [](TmeDBISAMTable& t) { t.cancel(); }, 1, TableState::Browse},
        {"edit: post and edit again", true,
         [&](TmeDBISAMTable& t) {
             post(t);
             t.edit();
         },
         0, TableState::Edit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        people->first();
        if (c.editFirst)
            people->edit();
        int state = 0;
        int current = 0;
        // Holds how many record signals had arrived when the state signal came. The -1 stands for
        // no state signal at all; 0 means the state was told first.
        int currentAtState = -1;
        bool followsAtState = false;
        const auto onState = QObject::connect(people, &TmeDBISAMTable::stateChanged, [&] {
            ++state;
            currentAtState = current;
            // currentChangeFollows() is asked inside the handler because its answer counts only
            // during the state signal. After enableControls() it must be false again.
            followsAtState = people->currentChangeFollows();
        });
        const auto onCurrent = QObject::connect(people, &TmeDBISAMTable::currentChanged, [&] { ++current; });
        people->disableControls();
        c.steps(*people);
        EXPECT_EQ(state, 0) << "nothing is told while disabled";
        people->enableControls();
        EXPECT_EQ(state, c.stateSignals);
        EXPECT_EQ(people->state(), c.after);
        EXPECT_FALSE(people->currentChangeFollows());
        if (state > 0) {
            EXPECT_EQ(currentAtState, 0) << "the state is told before the record";
            EXPECT_EQ(followsAtState, current > 0) << "it says whether a change of record follows";
        }
        // The handlers refer to counters that end with this pass of the loop, so they are
        // disconnected before the next pass moves the cursor again.
        QObject::disconnect(onState);
        QObject::disconnect(onCurrent);
        // An edit left open would make first() in the next case try to post it.
        if (people->isEditing())
            people->cancel();
    }
}

// Exclusive use is tested from both sides: it cannot be had while another cursor is open, and once
// held it keeps others out until it is closed.
TEST_F(CursorTest, ExclusiveUseKeepsOtherCursorsOut)
{
    TmeDBISAMTable exclusive;
    exclusive.setDatabase(&db);
    exclusive.setTableName(QStringLiteral("People.DAT"));
    exclusive.Exclusive = true;
    EXPECT_THROW(exclusive.open(), StoreError) << "the fixture's cursor holds it";
    // The fixture's table is closed and its list of cursors emptied, so that nothing else has the
    // table open when the exclusive cursor tries again.
    people->close();
    cursors.clear();
    exclusive.open();
    TmeDBISAMTable second;
    second.setDatabase(&db);
    second.setTableName(QStringLiteral("People.DAT"));
    try {
        second.open();
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), StoreErrorCode::InUse);
    }
    exclusive.close();
    // The cursor that was refused can be opened again without being set up anew.
    second.open();
    EXPECT_EQ(second.recordCount(), 6);
}

// OpenUp() opens the table and, if AutoCreate allows it, makes the missing folder and table first.
TEST_F(CursorTest, OpenUpCreatesTheDataFolderOrReportsNotFound)
{
    TempFolder other;
    StoreDatabase store;
    // Opening the store on a folder that does not exist is not an error yet; it shows only when a
    // table is opened there.
    store.open(other.file(QStringLiteral("Deeper/Data")));
    TmeDBISAMTable t;
    t.setDatabase(&store);
    t.setDefinition(peopleTable());
    t.AutoCreate = false;
    EXPECT_THROW(t.OpenUp(), StoreError);
    t.AutoCreate = true;
    // The version is set before OpenUp() creates the table and is read back from the new table
    // below.
    t.NewUserMinorVersion = 4;
    t.OpenUp();
    EXPECT_TRUE(t.active());
    EXPECT_EQ(t.userMinorVersion(), 4);
    EXPECT_TRUE(t.isEmpty());
    // An empty table is at both ends at once. From the insert on, neither end applies, as the
    // cursor then stands on a record, even one not yet posted.
    EXPECT_TRUE(t.eof() && t.bof());
    // Standing on a posted record is neither end of the table.
    t.insert();
    EXPECT_FALSE(t.eof() || t.bof());
    t.setValue(QStringLiteral("Name"), QStringLiteral("first"));
    ASSERT_TRUE(t.post());
    EXPECT_FALSE(t.eof() || t.bof());
    t.insert();
    // Cancelling has to bring the cursor back to the record posted before, not to the empty state.
    t.cancel();
    EXPECT_FALSE(t.eof() || t.bof());

    // A data folder that cannot be made (a file is in the way) is a not-found error.
    QFile blocker(other.file(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StoreDatabase blocked;
    blocked.open(other.file(QStringLiteral("blocker/Data")));
    TmeDBISAMTable b;
    b.setDatabase(&blocked);
    b.setDefinition(peopleTable());
    b.AutoCreate = true;
    try {
        b.OpenUp();
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), StoreErrorCode::NotFound);
    }
}

// Blanks before the end marker have to survive storing and reading: a text must not be trimmed or
// shortened on the way.
TEST_F(CursorTest, TrailingBlankTokenWithEndMarkerComesBackUnchanged)
{
    Schema::prepareStore(db);
    TmeDBISAMTable& items = cursor(QStringLiteral("EMailParserItems.DAT"));
    const QString token = QStringLiteral("Name: ") + QChar(0x00FF);
    // This value is nothing but blanks and the marker U+00FF, so trimming on either side would
    // show.
    const QString until = QStringLiteral("   ") + QChar(0x00FF);
    add(items,
        {{QStringLiteral("ParserNum"), 1}, {QStringLiteral("Token"), token}, {QStringLiteral("UntilFound"), until}});
    TmeDBISAMTable& again = cursor(QStringLiteral("EMailParserItems.DAT"));
    EXPECT_EQ(again.value(QStringLiteral("Token")).toString(), token);
    EXPECT_EQ(again.value(QStringLiteral("UntilFound")).toString(), until);
}

// A transaction belongs to the database, not to a cursor: changes from two cursors are undone or
// kept together, and both cursors must list the result.
TEST_F(CursorTest, TransactionSpansCursorsAndRollbackIsSeenByAll)
{
    TmeDBISAMTable& other = cursor(QStringLiteral("People.DAT"));
    db.startTransaction();
    add(*people, {{QStringLiteral("Name"), QStringLiteral("temp")}});
    other.first();
    other.deleteRecord();
    // Seven records after the insert, less the deleted one, makes 6. That is also the count after
    // the rollback, so the name of the first record is checked as well to show that bravo is back.
    EXPECT_EQ(other.recordCount(), 6);
    db.rollback();
    EXPECT_EQ(people->recordCount(), 6);
    EXPECT_EQ(other.recordCount(), 6);
    EXPECT_EQ(column(other, QStringLiteral("Name")).first(), QStringLiteral("bravo"));
    db.startTransaction();
    add(*people, {{QStringLiteral("Name"), QStringLiteral("kept")}});
    db.commit();
    // The insert came from the other cursor. After the commit this one counts it without a
    // refresh.
    EXPECT_EQ(other.recordCount(), 7);
}

// Qt 6 does not call QString() or QDate() null; the store does: an empty value is null for every field
// type, text included, in the record, in the file and to the "= NULL" filter.
TEST_F(StoreFixture, EveryEmptyFormIsNullInEveryFieldType)
{
    TableDef def;
    def.fileName = QStringLiteral("Kinds.DAT");
    // Each field is named for its kind, and the names take their turn in the filter and in the SQL
    // query below.
    const QList<QPair<QString, FieldType>> kinds{
        {QStringLiteral("Text"), FieldType::String},  {QStringLiteral("Whole"), FieldType::Integer},
        {QStringLiteral("Small"), FieldType::Word},   {QStringLiteral("Flag"), FieldType::Boolean},
        {QStringLiteral("Amount"), FieldType::Money}, {QStringLiteral("Ratio"), FieldType::Float},
        {QStringLiteral("Day"), FieldType::Date},     {QStringLiteral("Moment"), FieldType::DateTime},
        {QStringLiteral("Note"), FieldType::Memo},    {QStringLiteral("Rich"), FieldType::RichMemo},
        {QStringLiteral("Bytes"), FieldType::Blob}};
    def.fields << FieldDef{QStringLiteral("Num"), FieldType::AutoInc, 0, {}};
    for (const auto& [name, type] : kinds)
        def.fields << FieldDef{name, type, type == FieldType::String ? 20 : 0, {}};
    TmeDBISAMTable& t = create(def);

    // Eight ways to say "nothing" are tried on 11 types, also where the type of the empty value
    // does not match the field, such as an empty date for an integer.
    const QList<QPair<const char*, QVariant>> forms{{"invalid", QVariant()},
                                                    {"QString()", QVariant(QString())},
                                                    {"empty text", QVariant(QStringLiteral(""))},
                                                    {"QDate()", QVariant(QDate())},
                                                    {"QDateTime()", QVariant(QDateTime())},
                                                    {"QTime()", QVariant(QTime())},
                                                    {"QByteArray()", QVariant(QByteArray())},
                                                    {"typed null", QVariant(QMetaType::fromType<int>())}};
    for (const auto& [name, type] : kinds) {
        for (const auto& [formName, form] : forms) {
            SCOPED_TRACE(name.toStdString() + " given " + formName);
            // Every combination adds a record of its own, 88 in all, with just the one field
            // assigned.
            t.insert();
            t.setValue(name, form);
            EXPECT_TRUE(t.fieldByName(name).isNull());
            ASSERT_TRUE(t.post());
            const qint64 id = t.currentRecordId();
            // Asks SQLite itself, past the cursor. An empty text stored as text would give 0 here
            // although the cursor might show it as null.
            SqliteStatement st(db.connection(),
                               QStringLiteral("SELECT %1 IS NULL FROM Kinds WHERE Num = ?").arg(quoteIdentifier(name)));
            st.bindInt64(1, id);
            ASSERT_TRUE(st.step());
            EXPECT_EQ(st.int64(0), 1) << "stored as null";

            TmeDBISAMTable& filtered = cursor(QStringLiteral("Kinds.DAT"));
            // The earlier records have nulls in these fields as well, so the condition on Num is
            // needed to narrow the count to the record just posted.
            filtered.setFilter(QStringLiteral("(%1 = NULL) AND (Num = %2)").arg(name).arg(id));
            filtered.setFiltered(true);
            EXPECT_EQ(filtered.recordCount(), 1);
        }
    }
    // Typed empty text is null too.
    t.insert();
    // setText() is another way in than setValue(), the one for typed input, and must give the same
    // null.
    t.fieldByName(QStringLiteral("Text")).setText(QString());
    EXPECT_TRUE(t.fieldByName(QStringLiteral("Text")).isNull());
    t.cancel();
}

TEST_F(StoreFixture, ClosedBugWithoutADateIsFoundByTheNullFilter)
{
    Schema::prepareStore(db);
    TmeDBISAMTable& bugs = cursor(QStringLiteral("Bugs.DAT"));
    // The date is passed as an empty QDate and not left out, so it has to become null on its way
    // into the file for the filter to find it.
    add(bugs, {{QStringLiteral("Description"), QStringLiteral("open")}, {QStringLiteral("DateClosed"), QDate()}});
    add(bugs, {{QStringLiteral("Description"), QStringLiteral("closed")},
               {QStringLiteral("DateClosed"), QDate(2026, 9, 15)}});
    TmeDBISAMTable& open = cursor(QStringLiteral("Bugs.DAT"));
    open.setFilter(QStringLiteral("DateClosed = NULL"));
    open.setFiltered(true);
    EXPECT_EQ(column(open, QStringLiteral("Description")), QStringList{QStringLiteral("open")});
}

TEST_F(CursorTest, ListsFollowOtherCursorsChangesAsIfReadAgain)
{
    // Cursors in several orders, one limited by a range and one by a filter, watch two other cursors insert,
    // change and delete at random (groups and dates from a few values, so that many sort values tie), sometimes
    // inside a transaction that is rolled back. After every change each watcher must list exactly what a cursor opened
    // afresh lists, and still stand on its record while that record is listed.
    struct Watch
    {
        const char* index;
        QVariantList start, end;
        const char* filter;
    };
    // The watchers differ in order and limits, so one write may move a record in one list, leave
    // it in place in another and take it out of a third. Groups run from 1 to 3, so the range 1 to
    // 2 loses and gains records as groups change.
    const Watch watches[] = {{"Primary", {}, {}, nullptr},
                             {"NameCI", {}, {}, nullptr},
                             {"BornDesc", {}, {}, nullptr},
                             {"GroupName", {1}, {2}, nullptr},
                             {"NameCS", {}, {}, "Active = True"}};
    // Used for the watchers and for the fresh cursors alike, so both sides of the comparison have
    // the same limits.
    const auto setUp = [](TmeDBISAMTable& t, const Watch& w) {
        if (!w.start.isEmpty())
            t.setRange(w.start, w.end);
        if (w.filter) {
            t.setFilter(QLatin1String(w.filter));
            t.setFiltered(true);
        }
    };
    std::vector<TmeDBISAMTable*> watchers;
    for (const Watch& w : watches) {
        TmeDBISAMTable& t = cursor(QStringLiteral("People.DAT"), QLatin1String(w.index));
        setUp(t, w);
        watchers.push_back(&t);
    }
    TmeDBISAMTable* writers[] = {people, &cursor(QStringLiteral("People.DAT"), QStringLiteral("BornDesc"))};

    // A fixed seed repeats the same sequence in each run, so a failing step can be reproduced by
    // its number.
    QRandomGenerator rng(20261213);
    const auto randomName = [&rng] {
        static const char* const names[] = {"ann", "Ann", "bob", "BOB", "cy", "dee", "Eve", "eve"};
        return QLatin1String(names[rng.bounded(8)]);
    };
    int serial = 0; // the unique name index: each write gets a name of its own, in mixed case
    const auto fill = [&](TmeDBISAMTable& t) {
        ++serial;
        // The serial keeps names apart even without case: "ann1" and "Ann2" differ by the number,
        // though "ann" and "Ann" alone would violate the unique index.
        t.setValue(QStringLiteral("Name"), randomName() + QString::number(serial));
        // The upper bound is not included, so this gives 1, 2 or 3. The birth dates come from five
        // values, which makes ties frequent in BornDesc.
        t.setValue(QStringLiteral("Group"), int(rng.bounded(1, 4)));
        t.setValue(QStringLiteral("Born"), QDate(1980, 1, 1).addDays(rng.bounded(5) * 365));
        t.setValue(QStringLiteral("Active"), rng.bounded(2) == 1);
    };
    for (int step = 0; step < 240; ++step) {
        SCOPED_TRACE(step);
        // Each watcher stands somewhere before the change.
        std::vector<qint64> before;
        for (TmeDBISAMTable* w : watchers) {
            // Counting makes the watcher read its list before the change, so afterwards it has to
            // bring that list up to date.
            const int count = w->recordCount();
            if (count > 0)
                w->setRecNo(int(rng.bounded(count)) + 1);
            // Num identifies the record the watcher stands on; -1 marks an empty list, for which
            // nothing is checked later.
            before.push_back(w->isEmpty() ? -1 : w->fieldByName(QStringLiteral("Num")).asInteger());
        }
        TmeDBISAMTable& writer = *writers[rng.bounded(2)];
        // Steps 19, 39, 59 and so on run in a transaction that is undone. Step 59 also adds a
        // whole run of records (59 % 7 is 3), all of which must vanish again from the watchers.
        const bool rolledBack = step % 20 == 19;
        if (rolledBack)
            db.startTransaction();
        // 0 inserts, 1 changes and 2 deletes. An empty table leaves only the insert, as there is
        // nothing to change or delete.
        int op = writer.isEmpty() ? 0 : int(rng.bounded(3));
        if (step % 7 == 3)
            op = 3; // a run of new records, as a bulk run makes them
        else if (step % 11 == 5 && people->recordCount() >= 40)
            op = 4; // every other one of the newest 40 records changed
        if (op == 3) {
            // Between 16 and 40 records, as the upper bound 41 is not included.
            for (int k = int(rng.bounded(16, 41)); k > 0; --k) {
                writer.insert();
                fill(writer);
                ASSERT_TRUE(writer.post());
            }
        } else if (op == 4) {
            // The cursor "people" walks by Num, which fill() does not touch, so the changed record
            // stays where it is and two steps back reach the next but one. Twenty changes two
            // apart span 39 records, hence the demand for at least 40.
            people->last();
            for (int k = 0; k < 20; ++k) {
                people->edit();
                fill(*people);
                ASSERT_TRUE(people->post());
                people->prior();
                people->prior();
            }
        } else if (op == 0) {
            writer.insert();
            fill(writer);
            ASSERT_TRUE(writer.post());
        } else {
            writer.setRecNo(int(rng.bounded(writer.recordCount())) + 1);
            if (op == 1) {
                writer.edit();
                fill(writer);
                ASSERT_TRUE(writer.post());
            } else {
                writer.deleteRecord();
            }
        }
        if (rolledBack)
            db.rollback();

        for (size_t i = 0; i < watchers.size(); ++i) {
            SCOPED_TRACE(watches[i].index);
            TmeDBISAMTable fresh;
            fresh.setDatabase(&db);
            fresh.setTableName(QStringLiteral("People.DAT"));
            fresh.setIndexName(QLatin1String(watches[i].index));
            fresh.open();
            setUp(fresh, watches[i]);
            // Num is compared and not Name, so records with equal sort values must also come in
            // the same order as in a fresh list.
            const QStringList expected = column(fresh, QStringLiteral("Num"));
            TmeDBISAMTable& w = *watchers[i];
            // In two steps out of three the watcher is only asked for its count and has to notice
            // the changes by itself.
            if (step % 3 == 0)
                w.refresh(); // follows the same changes
            ASSERT_EQ(w.recordCount(), expected.size());
            // This must come before the column() call below, which walks the list and moves the
            // cursor. A record that was deleted or has left the limits is not in the fresh list,
            // and then nothing is demanded.
            if (before[i] >= 0 && expected.contains(QString::number(before[i]))) {
                EXPECT_EQ(w.fieldByName(QStringLiteral("Num")).asInteger(), before[i]) << "stays on its record";
            }
            ASSERT_EQ(column(w, QStringLiteral("Num")), expected);
        }
    }
}

TEST_F(CursorTest, ARunOfNewRecordsIsTakenInInOrderByAnotherCursor)
{
    // A bulk run is taken in record by record: most go to the end of the list, each after the one before it, and
    // some between records already there. Names zz01, zz03, zz02, ... alternate between going to the end and
    // going just before the last one taken in; "b.." names go among the first records.
    TmeDBISAMTable& byName = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    TmeDBISAMTable& byBirth = cursor(QStringLiteral("People.DAT"), QStringLiteral("BornDesc"));
    ASSERT_EQ(byName.recordCount(), 6); // both lists are read before the run
    ASSERT_EQ(byBirth.recordCount(), 6);
    for (int k = 0; k < 24; ++k) {
        people->insert();
        // Even k give k + 1 and odd k give k - 1, so the names start ZZ01, ZZ00, ZZ03, ZZ02, then
        // b4 for k = 4, and no number repeats. b4 sorts between Alpha and bravo.
        const int n = k % 2 == 0 ? k + 1 : k - 1;
        people->setValue(QStringLiteral("Name"), k % 5 == 4 ? QStringLiteral("b%1").arg(k)
                                                            : QStringLiteral("ZZ%1").arg(n, 2, 10, QLatin1Char('0')));
        // Even k go back from 2030 and odd k forward, so in the descending order new records land
        // in turn behind the earlier new ones and at the very front. All are later than delta's
        // 2001.
        people->setValue(QStringLiteral("Born"), QDate(2030, 1, 1).addDays(k % 2 == 0 ? -k : k));
        ASSERT_TRUE(people->post());
    }
    for (TmeDBISAMTable* watcher : {&byName, &byBirth}) {
        SCOPED_TRACE(watcher->indexName().toStdString());
        TmeDBISAMTable fresh;
        fresh.setDatabase(&db);
        // The fresh cursor reads everything after the run, so it gives the order that the
        // step-by-step list has to match.
        fresh.setTableName(QStringLiteral("People.DAT"));
        fresh.setIndexName(watcher->indexName());
        fresh.open();
        EXPECT_EQ(column(*watcher, QStringLiteral("Num")), column(fresh, QStringLiteral("Num")));
    }
}

TEST_F(CursorTest, RefreshReadsWhatAnotherConnectionWrote)
{
    // Changes made through this program are followed record by record; a refresh must still see a write made
    // by another connection to the same file, which no change counter of ours knows about.
    people->setIndexName(QStringLiteral("NameCI"));
    people->first();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.filePath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // SQLite keeps custom collations and functions with the connection and not in the file, so the
    // second connection needs the case folding registered before it writes names.
    CaseFolding::registerOn(other);
    char* error = nullptr;
    const int rc = sqlite3_exec(other,
                                "INSERT INTO People (Name, \"Group\", Active) VALUES ('aardvark', 1, 1);"
                                "UPDATE People SET Name = 'zulu' WHERE Name = 'bravo';"
                                "DELETE FROM People WHERE Name = 'echo';",
                                nullptr, nullptr, &error);
    // Message and connection are released before the result is checked, because a failing ASSERT
    // would leave the function and skip them.
    sqlite3_free(error);
    sqlite3_close_v2(other);
    ASSERT_EQ(rc, SQLITE_OK);
    people->refresh();
    // aardvark is new at the front, bravo has moved to the end as zulu, and echo is gone. The
    // order is also right without case, as Alpha stands before Charlie and delta.
    EXPECT_EQ(column(*people, QStringLiteral("Name")),
              (QStringList{QStringLiteral("aardvark"), QStringLiteral("Alpha"), QStringLiteral("Charlie"),
                           QStringLiteral("delta"), QStringLiteral("foxtrot"), QStringLiteral("zulu")}));
}

TEST_F(CursorTest, ARefreshBeforeTheListIsReadRereadsOnlyAfterAWrite)
{
    // A cursor that has not read its list yet (a large table's window before anything counts it) tells its
    // windows the list changed only when something was written; its record is read again in any case.
    TmeDBISAMTable& t = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    int lists = 0;
    QObject::connect(&t, &TmeDBISAMTable::dataSetChanged, [&lists] { ++lists; });
    const qint64 first = t.currentRecordId();
    const auto name = [&t] { return t.value(QStringLiteral("Name")).toString(); };
    t.refresh();
    t.refresh();
    // Whether the first refresh signals depends on what the cursor already knew, so up to one
    // signal is accepted and the exact counts start from here.
    EXPECT_LE(lists, 1) << "the first refresh may reread, the second finds nothing written";
    const int before = lists;
    t.refresh();
    EXPECT_EQ(lists, before);
    // Asking for the record's number is allowed here, but a count is not: it would read the list
    // and end the condition under test. That is why recordCount() comes last.
    EXPECT_EQ(t.currentRecordId(), first);

    // Written through another cursor of this program: read again.
    people->setIndexName(QStringLiteral("NameCI"));
    ASSERT_TRUE(people->findKey({QStringLiteral("Alpha")}));
    people->edit();
    // "Able" still sorts before bravo, so the record stays first and the watching cursor keeps
    // standing on it while its name changes.
    people->setValue(QStringLiteral("Name"), QStringLiteral("Able"));
    ASSERT_TRUE(people->post());
    t.refresh();
    EXPECT_EQ(lists, before + 1);
    EXPECT_EQ(name(), QStringLiteral("Able"));

    // Written by another connection: read again.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.filePath().toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    CaseFolding::registerOn(other);
    const int rc =
        sqlite3_exec(other, "UPDATE People SET Name = 'Abel' WHERE Name = 'Able'", nullptr, nullptr, nullptr);
    sqlite3_close_v2(other);
    ASSERT_EQ(rc, SQLITE_OK);
    t.refresh();
    EXPECT_EQ(lists, before + 2);
    EXPECT_EQ(name(), QStringLiteral("Abel"));
    // The outside write has been taken in by the refresh before; without a new write there must be
    // no further signal.
    t.refresh();
    EXPECT_EQ(lists, before + 2);
    EXPECT_EQ(t.recordCount(), 6);
}

// A cursor stands on records before it has read its list (opening, first(), key look-ups, bookmarks); once a
// position is needed it must agree with a cursor that read everything, whatever was written meanwhile.
TEST_F(CursorTest, CursorsStandOnRecordsBeforeReadingTheirList)
{
    const auto name = [](TmeDBISAMTable& t) { return t.value(QStringLiteral("Name")).toString(); };
    const auto num = [](TmeDBISAMTable& t) { return t.value(QStringLiteral("Num")).toInt(); };

    TmeDBISAMTable& byName = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    EXPECT_EQ(name(byName), QStringLiteral("Alpha"));
    ASSERT_TRUE(byName.findKey({QStringLiteral("DELTA")}));
    // The cursor reached delta by key alone; asking for its number forces the position to be
    // worked out.
    EXPECT_EQ(byName.recNo(), 4) << "Alpha, bravo, Charlie, delta";
    byName.next();
    EXPECT_EQ(name(byName), QStringLiteral("echo"));

    // Records written by another cursor before the list is read are where their keys place them.
    TmeDBISAMTable& writer = cursor(QStringLiteral("People.DAT"));
    // Opened before the two inserts but not asked for any position until after them, so its list
    // has to include both when it is read.
    TmeDBISAMTable& late = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    add(writer, {{QStringLiteral("Name"), QStringLiteral("aaron")}});
    add(writer, {{QStringLiteral("Name"), QStringLiteral("dora")}});
    ASSERT_TRUE(late.findKey({QStringLiteral("echo")}));
    late.prior();
    EXPECT_EQ(name(late), QStringLiteral("dora"));
    EXPECT_EQ(late.recNo(), 6) << "aaron, Alpha, bravo, Charlie, delta, dora";
    const int echo = [&] {
        late.findKey({QStringLiteral("echo")});
        return num(late);
    }();

    // A bookmark taken elsewhere, on a cursor that only stands on its first record.
    TmeDBISAMTable& marks = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    EXPECT_EQ(name(marks), QStringLiteral("aaron"));
    // The Num value serves as the bookmark here: a record's number is all that is needed,
    // whichever cursor it came from.
    EXPECT_TRUE(marks.bookmarkValid(echo));
    ASSERT_TRUE(marks.gotoBookmark(echo));
    EXPECT_EQ(name(marks), QStringLiteral("echo"));
    EXPECT_EQ(marks.recNo(), 7);
    EXPECT_FALSE(marks.bookmarkValid(9999));
    EXPECT_FALSE(marks.gotoBookmark(9999));
    EXPECT_EQ(name(marks), QStringLiteral("echo")) << "a missing bookmark does not move";

    // A range limits what an unread list finds, its first record and its emptiness.
    TmeDBISAMTable& groups = cursor(QStringLiteral("People.DAT"), QStringLiteral("GroupName"));
    groups.setRange({3}, {3});
    EXPECT_EQ(name(groups), QStringLiteral("echo"));
    EXPECT_FALSE(groups.findKey({1, QStringLiteral("Alpha")}));
    EXPECT_FALSE(groups.isEmpty());
    // No record has group 7, so the cursor must report emptiness and the end of the table even
    // though it has not read a list.
    groups.setRange({7}, {7});
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_TRUE(groups.eof());

    // Its own record deleted elsewhere, a refreshed cursor stands on the first record.
    TmeDBISAMTable& stale = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    // The writing cursor was opened without an index, so its key is Num; the record deleted is
    // aaron, on which the other cursor stands.
    ASSERT_TRUE(writer.findKey({num(stale)}));
    writer.deleteRecord(); // aaron
    stale.refresh();
    EXPECT_EQ(name(stale), QStringLiteral("Alpha"));
    EXPECT_EQ(stale.recNo(), 1);
    EXPECT_EQ(stale.recordCount(), 7);

    // A record found inside a transaction is gone after its rollback.
    TmeDBISAMTable& rolled = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    db.startTransaction();
    add(writer, {{QStringLiteral("Name"), QStringLiteral("aaa")}});
    ASSERT_TRUE(rolled.findKey({QStringLiteral("aaa")}));
    db.rollback();
    // The cursor had found "aaa" by key and must not go on showing it. It falls back to the first
    // record that exists, and the full list below has seven names.
    EXPECT_EQ(name(rolled), QStringLiteral("Alpha"));
    EXPECT_EQ(column(rolled, QStringLiteral("Name")),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("bravo"), QStringLiteral("Charlie"),
                           QStringLiteral("delta"), QStringLiteral("dora"), QStringLiteral("echo"),
                           QStringLiteral("foxtrot")}));

    // Edits and inserts through a cursor that has not read its list stand on the posted record; the list, once
    // read, has them in their places.
    TmeDBISAMTable& editor = cursor(QStringLiteral("People.DAT"), QStringLiteral("NameCI"));
    ASSERT_TRUE(editor.findKey({QStringLiteral("bravo")}));
    editor.edit();
    editor.setValue(QStringLiteral("Name"), QStringLiteral("zed"));
    ASSERT_TRUE(editor.post());
    add(editor, {{QStringLiteral("Name"), QStringLiteral("beth")}});
    EXPECT_EQ(name(editor), QStringLiteral("beth"));
    EXPECT_EQ(editor.recNo(), 2) << "Alpha, beth, Charlie, delta, dora, echo, foxtrot, zed";
    // Seven records plus beth. Renaming bravo to zed changed a place, not the number.
    EXPECT_EQ(editor.recordCount(), 8);
    editor.last();
    EXPECT_EQ(name(editor), QStringLiteral("zed"));

    // A record posted outside the range leaves the cursor on the range's first record; a cancelled insert puts
    // the record back.
    TmeDBISAMTable& ranged = cursor(QStringLiteral("People.DAT"), QStringLiteral("GroupName"));
    ranged.setRange({1}, {1});
    ASSERT_TRUE(ranged.findKey({1, QStringLiteral("delta")}));
    ranged.insert();
    ASSERT_TRUE(ranged.cancel());
    EXPECT_EQ(name(ranged), QStringLiteral("delta"));
    // The record goes to group 2 and so is not listed in the range of group 1. The cursor cannot
    // stand on it and takes Alpha, the first of the range.
    add(ranged, {{QStringLiteral("Name"), QStringLiteral("gus")}, {QStringLiteral("Group"), 2}});
    EXPECT_EQ(name(ranged), QStringLiteral("Alpha"));
    EXPECT_EQ(column(ranged, QStringLiteral("Name")),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("delta"), QStringLiteral("foxtrot")}));
}

// The change log keeps every change of a bulk run's batch (at most 9999 records) for a cursor that catches up
// after each batch, wherever the batches fall against the log's trimming; a cursor left behind further than the
// log reaches is told so and reads its list again.
TEST_F(StoreFixture, ChangeLogKeepsEachBatchForACursorThatCatchesUpAfterIt)
{
    const QString table = QStringLiteral("productids");
    std::vector<qint64> ids;
    // The starting value is read and not assumed, so the counter may stand anywhere when the test
    // begins.
    const quint64 start = db.changeCounter(table);
    quint64 seen = start;
    qint64 next = 1;
    // Twelve batches of 9999 make 119,988 changes, enough for the log to drop old entries several
    // batches behind the reader. Only the log is used; the numbers need not belong to existing
    // records.
    for (int batch = 0; batch < 12; ++batch) {
        for (int i = 0; i < 9999; ++i)
            db.noteRecordChange(table, next++);
        // changesSince() fills ids with the records changed after the given counter value, oldest
        // first, and returns false when the log no longer reaches back that far. After the first
        // batch that is 1 to 9999.
        ASSERT_TRUE(db.changesSince(table, seen, ids)) << "batch " << batch;
        ASSERT_EQ(ids.size(), 9999u) << "batch " << batch;
        EXPECT_EQ(ids.front(), next - 9999);
        EXPECT_EQ(ids.back(), next - 1);
        // The counter is taken after each batch, so the next call asks only for what is new, as a
        // cursor does that has caught up.
        seen = db.changeCounter(table);
    }
    EXPECT_FALSE(db.changesSince(table, start, ids)) << "the first batches are no longer kept";
}

// Tells two signals apart: recordsChanged when a post leaves the record at its place,
// dataSetChanged when the record moves or leaves. Both the writing cursor and a follower must
// choose the right one.
TEST_F(CursorTest, AChangeThatLeavesTheRecordInPlaceKeepsTheList)
{
    struct Case
    {
        const char* what;
        const char* index;
        int group; // the range on the index's first field, 0 for none
        const char* record;
        const char* field;
        QVariant value;
        bool moves;
        QStringList after;
    };
    // Two cases need care. "chuck" changes the key, but still lies between bravo and delta, so
    // nothing moves. With Alpha's date, bravo ties with it, and in the descending index the higher
    // Num comes first on a tie, so Alpha (2) passes bravo (1).
    const Case cases[] = {
        {"a field outside the key",
         "NameCI",
         0,
         "Charlie",
         "Group",
         3,
         false,
         {"Alpha", "bravo", "Charlie", "delta", "echo", "foxtrot"}},
        {"a key that stays between its neighbours",
         "NameCI",
         0,
         "Charlie",
         "Name",
         QStringLiteral("chuck"),
         false,
         {"Alpha", "bravo", "chuck", "delta", "echo", "foxtrot"}},
        {"a key that moves it to the end",
         "NameCI",
         0,
         "Charlie",
         "Name",
         QStringLiteral("zulu"),
         true,
         {"Alpha", "bravo", "delta", "echo", "foxtrot", "zulu"}},
        {"the key of its right neighbour, which has the higher record number",
         "BornDesc",
         0,
         "bravo",
         "Born",
         QDate(1985, 1, 1),
         true,
         {"delta", "echo", "Alpha", "bravo", "foxtrot", "Charlie"}},
        {"a record that leaves the range", "GroupName", 1, "delta", "Group", 2, true, {"Alpha", "foxtrot"}},
    };
    // The follower stands elsewhere, or on the changed record itself (found at its own position).
    for (const bool standing : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (standing ? ", follower on it" : ""));
            TmeDBISAMTable& writer = cursor(QStringLiteral("People.DAT"), QLatin1String(c.index));
            TmeDBISAMTable& follower = cursor(QStringLiteral("People.DAT"), QLatin1String(c.index));
            for (TmeDBISAMTable* t : {&writer, &follower})
                if (c.group)
                    t->setRange({c.group}, {c.group});
            // Reading the column makes the follower read its list. Without a list there would be
            // nothing to keep and the signal counts below would mean something else.
            column(follower, QStringLiteral("Name")); // both lists are read
            // The writer walks to the record instead of using a key, since the cases use indexes
            // on different fields.
            for (writer.first(); !writer.eof() && writer.value(QStringLiteral("Name")) != QLatin1String(c.record);)
                writer.next();
            ASSERT_FALSE(writer.eof());
            const qint64 record = writer.currentRecordId();
            const QVariant old = writer.value(QLatin1String(c.field));
            if (standing) {
                ASSERT_TRUE(follower.gotoBookmark(record));
            }
            int lists = 0;
            int records = 0;
            // The counters are connected only after both cursors are in place, and one pair serves
            // both, so the expected total is 2 of one signal and 0 of the other.
            for (TmeDBISAMTable* t : {&writer, &follower}) {
                QObject::connect(t, &TmeDBISAMTable::dataSetChanged, [&lists] { ++lists; });
                QObject::connect(t, &TmeDBISAMTable::recordsChanged, [&records] { ++records; });
            }
            writer.edit();
            writer.setValue(QLatin1String(c.field), c.value);
            ASSERT_TRUE(writer.post());
            // The writer learns of the change from its own post; the follower takes it in here and
            // gives its signal.
            follower.refresh();
            // Not checked for a move, as the record may have left the follower's range, where the
            // cursor could not stay on it.
            if (standing && !c.moves) {
                EXPECT_EQ(follower.currentRecordId(), record);
            }
            EXPECT_EQ(lists, c.moves ? 2 : 0);
            EXPECT_EQ(records, c.moves ? 0 : 2);
            EXPECT_EQ(column(writer, QStringLiteral("Name")), c.after);
            EXPECT_EQ(column(follower, QStringLiteral("Name")), c.after);
            // Put back for the next case.
            writer.cancelRange();
            ASSERT_TRUE(writer.gotoBookmark(record));
            writer.edit();
            writer.setValue(QLatin1String(c.field), old);
            ASSERT_TRUE(writer.post());
        }
}

TEST_F(CursorTest, AnEditWritesOnlyWhatItChanged)
{
    // Two cursors edit the same record; each keeps the other's change.
    TmeDBISAMTable& other = cursor(QStringLiteral("People.DAT"));
    // Record 4 is Charlie: group 2, born 1970-07-07.
    ASSERT_TRUE(people->gotoBookmark(4));
    ASSERT_TRUE(other.gotoBookmark(4));
    people->edit();
    people->setValue(QStringLiteral("Name"), QStringLiteral("Carl"));
    other.edit();
    other.setValue(QStringLiteral("Group"), 7);
    ASSERT_TRUE(other.post());
    // This edit began while Group was still 2. If the post wrote every field, it would put that 2
    // back over the 7 posted in between.
    ASSERT_TRUE(people->post());
    TmeDBISAMTable& reader = cursor(QStringLiteral("People.DAT"));
    ASSERT_TRUE(reader.gotoBookmark(4));
    EXPECT_EQ(reader.value(QStringLiteral("Name")).toString(), QStringLiteral("Carl"));
    EXPECT_EQ(reader.value(QStringLiteral("Group")).toInt(), 7) << "the other cursor's change was overwritten";

    // A value set back to what it was, and an edit that changes nothing, still post.
    people->edit();
    people->setValue(QStringLiteral("Born"), QDate(2000, 1, 1));
    // The value returns to what is stored, so there may be nothing left to write, and post() still
    // has to succeed and end the edit.
    people->setValue(QStringLiteral("Born"), QDate(1970, 7, 7));
    ASSERT_TRUE(people->post());
    people->edit();
    ASSERT_TRUE(people->post());
    // Clearing a field is a change.
    people->edit();
    // Null must count as a changed value and be written, not be taken for a field that was left
    // alone.
    people->setValue(QStringLiteral("Born"), QVariant());
    ASSERT_TRUE(people->post());
    reader.refresh();
    EXPECT_TRUE(reader.fieldByName(QStringLiteral("Born")).isNull());
    // The name is checked again to show that the later posts changed nothing beyond the birth
    // date.
    EXPECT_EQ(reader.value(QStringLiteral("Name")).toString(), QStringLiteral("Carl"));
}
