/*
 * Runs parser rules over small mail bodies and compares the delivered item values as one rendered
 * text. A rule first finds an anchor, by line and column or by an occurrence of a token; its data
 * rule then decides which text around the anchor is copied and to which items. A rule that fails
 * at either step is skipped and delivers nothing. The grid combines positionings with data rules,
 * and the other tests cover edge cases of single rules, item lookup, rule order and address
 * blocks.
 */
#include "mailin/ParseEngine.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

QString qs(const char16_t* s)
{
    return QString::fromUtf16(s);
}

// "Name=value|Name=value" in delivery order; the empty text when nothing was delivered.
QString render(const ParsedValues& values)
{
    // An empty value still shows as "LastName=", which keeps it apart from a skipped rule, whose
    // text is empty.
    QStringList parts;
    for (const ParsedValues::Entry& entry : values.entries())
        parts << entry.item.name + u'=' + entry.value;
    return parts.join(u'|');
}

// Delivers to LastName in table 0, an item that exists, so a skip comes from the part under test.
// Fields not set here keep their ParserRule defaults, and many expected texts rest on these: first
// occurrence, forward copy, case-sensitive search, parts of words allowed.
ParserRule tokenRule(const char16_t* token, int positioning, int dataRule)
{
    ParserRule rule;
    rule.Token = qs(token);
    rule.Positioning = positioning;
    rule.DataRules = dataRule;
    rule.DataItem = QStringLiteral("LastName");
    rule.DataItemTable = 0;
    return rule;
}

// Positioning 0 counts rows and columns from 1, so row 3, column 7 of OrderBody is position 25 + 6
// = 31, the J of John. It needs no token, whereas positioning 1 skips a rule with an empty one.
ParserRule lineAndColRule(int row, int col, int dataRule)
{
    ParserRule rule = tokenRule(u"", 0, dataRule);
    rule.Row = row;
    rule.Col = col;
    return rule;
}

// Uses a fresh ParsedValues, so no value of an earlier rule can stand in for a skipped one. The
// result of runRule is dropped, since a skip shows as the empty text.
QString runOne(const QString& text, const ParserRule& rule)
{
    const BodyText body(text);
    ParsedValues values;
    ParseEngine::runRule(body, rule, values);
    return render(values);
}

// Four lines:
//   0 "Ref: AB-12 (rush) end"  positions  0..20, break 21
//   1 "Name: John Smith"       positions 22..37, break 38
//   2 "Qty: 3 Qty: 4"          positions 39..51, break 52
//   3 "Total 19.95 USD"        positions 53..67
const char16_t* const GridBody = u"Ref: AB-12 (rush) end\rName: John Smith\rQty: 3 Qty: 4\rTotal 19.95 USD";

// One combination of positioning and data rule on GridBody. The token, match number, until text
// and character count are the same for all rows and are set in the test.
struct GridCase
{
    int positioning;
    // With positioning 0 a line number counted from 1; with 4 to 6 the number of lines to move
    // from the token's line.
    int row;
    // With positioning 0 a column counted from 1, with 4 to 6 an offset. In the rows of
    // positioning 4 a nonzero offset counts from the column just after the token: that is 50 - 39
    // = 11, so -1/+2 gives 22 + 11 + 2 = 35. With offset 0 the rows of 4 and 6 expect the start of
    // the chosen line instead: 4 with +1/0 gives 53.
    int col;
    // 0 copies a number of characters, 1 copies up to the until text, 2 to the end of the line and
    // 3 from the line's beginning. 4 and 5 read an address block over several lines; 6 and 7 read
    // a single line of city, state, zip and, for 6, country.
    int dataRule;
    // Varied for data rules 0 and 1 only. Going back from a line and column includes the anchor
    // character, ": J" for 26..28, while going back from Match # stops before the token, " 3 " for
    // 43..45.
    bool forward;
    const char16_t* expected; // nullptr: the rule is skipped
};

// Token "Qty:" (Match 2, token start 46, just after it 50), until-found ":", 3 characters.
// Anchors: Line and Col row 2 col 7 -> 28 ('J'); "Match #" -> 50; begin of line -> 39; end of line -> 52;
// line/col offset -1/+2 -> 35 ('i' of "Smith"); begin line offset +1/-1 -> 52 (runs back onto line 2);
// end line offset -2/0 -> 0.
const GridCase GridCases[] = {
    // Line and Col
    {0, 2, 7, 0, true, u"LastName=Joh"},
    {0, 2, 7, 0, false, u"LastName=: J"},
    {0, 2, 7, 1, true, u"LastName=John Smith\rQty"},
    {0, 2, 7, 1, false, u"LastName= J"},
    {0, 2, 7, 2, true, u"LastName=John Smith"},
    {0, 2, 7, 3, true, u"LastName=Name: J"},
    // Address lines are read from the anchor's column (6) on.
    {0, 2, 7, 4, true, u"Address1=John Smith|City=|State=Qty: |Zip=19.95 USD|Country="},
    {0, 2, 7, 5, true, u"Address1=John Smith|City=|State=Qty: |Zip=4|Country=19.95 USD"},
    {0, 2, 7, 6, true, u"City=John|State=Smith|Zip=|Country="},
    {0, 2, 7, 7, true, u"City=John|State=Smith|Zip="},
    // Match #
    {1, 0, 0, 0, true, u"LastName= 4\r"},
    {1, 0, 0, 0, false, u"LastName= 3 "},
    {1, 0, 0, 1, true, nullptr},
    {1, 0, 0, 1, false, u"LastName="}, // the last ":" is the token's own
    {1, 0, 0, 2, true, u"LastName= 4"},
    {1, 0, 0, 3, true, u"LastName=Qty: 3 "},
    {1, 0, 0, 6, true, u"City=|State=|Zip=4|Country="},
    {1, 0, 0, 7, true, u"City=|State=|Zip=4"},
    // Match # - Begin of Line
    {2, 0, 0, 0, true, u"LastName=Qty"},
    {2, 0, 0, 0, false, u"LastName=Qty"}, // the direction has no effect
    {2, 0, 0, 1, true, u"LastName=Qty"},
    {2, 0, 0, 1, false, u"LastName= John Smith\r"},
    {2, 0, 0, 2, true, u"LastName=Qty: 3 Qty: 4"},
    {2, 0, 0, 3, true, u"LastName=Qty: 3 "},
    {2, 0, 0, 4, true, u"Address1=Qty: 3 Qty: 4|City=Total|State=|Zip=|Country="},
    {2, 0, 0, 5, true, u"Address1=Qty: 3 Qty: 4|City=Total|State=|Zip=19.95 USD|Country="},
    {2, 0, 0, 7, true, u"City=Qty:|State=|Zip=3 Qty: 4"},
    // Match # - End of Line
    {3, 0, 0, 0, true, u"LastName=\rTo"},
    {3, 0, 0, 0, false, u"LastName=\rTo"},
    {3, 0, 0, 1, true, nullptr},
    {3, 0, 0, 1, false, u"LastName= 4"},
    {3, 0, 0, 2, true, u"LastName="},
    {3, 0, 0, 3, true, u"LastName=Qty: 3 "},
    {3, 0, 0, 7, true, u"City=|State=|Zip="},
    // Match # - Line/Col Offset
    {4, -1, 2, 0, true, u"LastName=ith"},
    {4, -1, 2, 0, false, u"LastName=Smi"},
    {4, -1, 2, 1, true, u"LastName=ith\rQty"},
    {4, -1, 2, 1, false, u"LastName= John Sm"},
    {4, -1, 2, 2, true, u"LastName=ith"},
    {4, -1, 2, 3, true, nullptr}, // the token's line is another
    {4, -1, 2, 7, true, u"City=ith|State=|Zip="},
    {4, 0, 3, 2, true, nullptr},      // column runs past the end of line 2
    {4, 0, 2, 2, true, u"LastName="}, // onto the line break: still on the line
    {4, 0, -12, 2, true, nullptr},    // column runs before the line's start
    {4, 0, -11, 2, true, u"LastName=Qty: 3 Qty: 4"},
    {4, 2, 0, 2, true, nullptr},  // past the last line
    {4, -3, 0, 2, true, nullptr}, // before the first line
    {4, 1, 0, 2, true, u"LastName=Total 19.95 USD"},
    {4, -2, 0, 0, true, u"LastName=Ref"},
    // Match # - Begin Line/Line Col Offset
    {5, 1, -1, 0, true, u"LastName=\rTo"},
    {5, 1, -1, 0, false, u"LastName= 4\r"},
    {5, 1, -1, 1, true, nullptr},
    {5, 1, -1, 1, false, u"LastName= 4"},
    {5, 1, -1, 2, true, u"LastName="},
    {5, 1, -1, 3, true, u"LastName=Qty: 3 "},
    {5, 0, -39, 2, true, u"LastName=Ref: AB-12 (rush) end"}, // runs onto line 0 and is accepted
    {5, 0, -40, 2, true, nullptr},                           // runs off the text
    {5, 0, 30, 2, true, nullptr},
    {5, 0, 29, 2, true, u"LastName="}, // the end of the text
    // Match # - End Line/Line Col Offset
    {6, -2, 0, 0, true, u"LastName=Ref"},
    {6, -2, 0, 0, false, u"LastName=R"}, // fewer than 3 characters before: the shorter text
    {6, -2, 0, 1, true, u"LastName=Ref"},
    {6, -2, 0, 1, false, nullptr},
    {6, -2, 0, 2, true, u"LastName=Ref: AB-12 (rush) end"},
    {6, -2, 0, 3, true, nullptr},
    {6, -2, 0, 6, true, u"City=Ref:|State=AB|Zip=-12|Country=(rush) end"},
    {6, -2, 0, 7, true, u"City=Ref:|State=AB|Zip=-12 (rush) end"},
    {6, -2, 0, 4, true,
     u"Address1=Ref: AB-12 (rush) end|City=Name:|State=John Smith|Zip=Qty: 3 Qty: 4|Country=Total 19.95 USD"},
    {6, -2, 0, 5, true,
     u"Address1=Ref: AB-12 (rush) end|Address2=Name: John Smith|City=Qty:|State=|Zip=3 Qty: 4|Country=Total 19.95 USD"},
    {6, 0, 2, 2, true, u"LastName=otal 19.95 USD"}, // from the end of line 2 onto line 3
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GridCase. The rows have no names; a failed one is recognised by this text.
void PrintTo(const GridCase& c, std::ostream* os)
{
    *os << "positioning " << c.positioning << " row " << c.row << " col " << c.col << " data rule " << c.dataRule
        << (c.forward ? " forward" : " back");
}

class ParseEngineGrid : public testing::TestWithParam<GridCase>
{
};

TEST_P(ParseEngineGrid, LocatesAndCopies)
{
    const GridCase& c = GetParam();
    ParserRule rule = tokenRule(u"Qty:", c.positioning, c.dataRule);
    // The second "Qty:" has text before it on its own line, which lets data rule 3 deliver "Qty: 3
    // ". The first one starts its line, and with nothing before the token that rule is skipped.
    rule.Match = 2;
    rule.Row = c.row;
    rule.Col = c.col;
    rule.ForwardCopy = c.forward;
    rule.CopyChars = 3;
    rule.UntilFound = QStringLiteral(":");
    EXPECT_EQ(runOne(qs(GridBody), rule), c.expected ? qs(c.expected) : QString());
}

// Registers each row as a test of its own, so one failing combination does not hide the others.
INSTANTIATE_TEST_SUITE_P(PositioningsByDataRules, ParseEngineGrid, testing::ValuesIn(GridCases));

// Six lines:
//   0 "Order 1234"          0..9,  break 10
//   1 "Qty: 1 Qty: 2"      11..23, break 24
//   2 "Name: John Smith"   25..40, break 41
//   3 "Price: 19.95 USD"   42..57, break 58
//   4 "Sum Total (paid)"   59..74, break 75
//   5 "Note (open"         76..85
const char16_t* const OrderBody =
    u"Order 1234\rQty: 1 Qty: 2\rName: John Smith\rPrice: 19.95 USD\rSum Total (paid)\rNote (open";

// Takes the rule by value and returns the changed copy, so calls can be nested. The innermost
// change is applied first, and an outer one may overwrite it.
template <typename Change> ParserRule with(ParserRule rule, Change change)
{
    change(rule);
    return rule;
}

struct RuleCase
{
    const char* label;
    ParserRule rule;
    // The bare value: the test puts "LastName=" in front, so a row here has to deliver to that
    // item and to no other.
    const char16_t* expected; // nullptr: skipped
};

TEST(ParseEngine, SingleRulesOverAnOrderMail)
{
    // These helpers return a function that runs after the helper has ended, so the number is
    // captured by value; a captured reference would dangle by then.
    const auto back = [](int n) {
        return [n](ParserRule& r) {
            r.ForwardCopy = false;
            r.CopyChars = n;
        };
    };
    // Sets only the count and leaves the direction at its default, unlike back, which sets both.
    const auto forward = [](int n) { return [n](ParserRule& r) { r.CopyChars = n; }; };
    const auto match = [](int m) { return [m](ParserRule& r) { r.Match = m; }; };
    // Captures a bare pointer, which holds because the callers pass string literals. It sets the
    // direction too, so each until row states it.
    const auto until = [](const char16_t* u, bool fwd) {
        return [u, fwd](ParserRule& r) {
            r.UntilFound = QString::fromUtf16(u);
            r.ForwardCopy = fwd;
        };
    };
    // A closing U+00FF in a token or until text is a marker and is not searched for: "Name: " with
    // the marker ends at 31 and delivers "John Smith". A text that is only the marker counts as
    // empty and skips the rule. Searching back takes the nearest until text before the anchor:
    // from "USD" at 55 the last ": " ends at 49, so 49..54 gives "19.95 ".
    const RuleCase cases[] = {
        {"line and col to end of line", lineAndColRule(3, 7, 2), u"John Smith"},
        {"column on the line break", lineAndColRule(3, 17, 2), u""},
        {"column past the line break", lineAndColRule(3, 18, 2), nullptr},
        {"last line", lineAndColRule(6, 1, 2), u"Note (open"},
        {"row past the last line", lineAndColRule(7, 1, 2), nullptr},
        {"row 0", lineAndColRule(0, 1, 2), nullptr},
        {"col 0", lineAndColRule(1, 0, 2), nullptr},
        {"negative row", lineAndColRule(-1, 3, 2), nullptr},
        {"until begin of line, line and col", lineAndColRule(3, 7, 3), u"Name: J"},
        {"token with end marker", tokenRule(u"Name: \u00FF", 1, 2), u"John Smith"},
        {"back before a marked token", with(tokenRule(u"Name: \u00FF", 1, 0), back(3)), u" 2\r"},
        {"second occurrence", with(with(tokenRule(u"Qty:", 1, 0), forward(3)), match(2)), u" 2\r"},
        {"match past the occurrences", with(with(tokenRule(u"Qty:", 1, 0), forward(3)), match(3)), nullptr},
        {"back never copies the token", with(tokenRule(u"Total", 1, 0), back(5)), u"\rSum "},
        {"back through the anchor character", with(lineAndColRule(5, 9, 0), back(5)), u"Total"},
        {"back more than the text holds", with(lineAndColRule(1, 3, 0), back(5)), u"Ord"},
        {"back more than precedes the token", with(tokenRule(u"der", 1, 0), back(5)), u"Or"},
        {"until found forward", with(tokenRule(u"(", 1, 1), until(u")", true)), u"paid"},
        {"until found forward, none follows", with(with(tokenRule(u"(", 1, 1), until(u")", true)), match(2)), nullptr},
        {"until found back, line and col", with(lineAndColRule(4, 12, 1), until(u": \u00FF", false)), u"19.95"},
        {"until found back, match #", with(tokenRule(u"USD", 1, 1), until(u": \u00FF", false)), u"19.95 "},
        {"until found back, none before", with(tokenRule(u"Order", 1, 1), until(u"Qty", false)), nullptr},
        {"empty until found", with(tokenRule(u"(", 1, 1), until(u"", true)), nullptr},
        {"until found that is only the marker", with(tokenRule(u"(", 1, 1), until(u"\u00FF", true)), nullptr},
        {"case-insensitive token", with(tokenRule(u"name:", 1, 2), [](ParserRule& r) { r.MatchCaseSensitive = false; }),
         u" John Smith"},
        {"case-sensitive token", tokenRule(u"name:", 1, 2), nullptr},
        {"whole words refuse part of a word",
         with(tokenRule(u"Tot", 1, 2), [](ParserRule& r) { r.MatchWholeWords = true; }), nullptr},
        {"part of a word without whole words", tokenRule(u"Tot", 1, 2), u"al (paid)"},
        {"until found uses the token's options",
         with(with(tokenRule(u"Name:", 1, 1), until(u"SMITH", true)),
              [](ParserRule& r) { r.MatchCaseSensitive = false; }),
         u" John "},
        {"until found ignores its own options",
         with(with(tokenRule(u"Name:", 1, 1), until(u"SMITH", true)),
              [](ParserRule& r) { r.UntilFoundCaseSensitive = false; }),
         nullptr},
        {"empty token", tokenRule(u"", 1, 2), nullptr},
        {"token that is only the marker", tokenRule(u"\u00FF", 1, 2), nullptr},
        {"until begin of line", tokenRule(u"John", 1, 3), u"Name: "},
        {"until begin of line, token starts its line", tokenRule(u"Name", 1, 3), nullptr},
        {"until begin of line, token starts the text", tokenRule(u"Order", 1, 3), nullptr},
        {"unknown positioning", tokenRule(u"Name", 7, 2), nullptr},
        {"unknown data rule", tokenRule(u"Name", 1, 8), nullptr},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty expected value becomes "LastName=" and so still demands a delivery; only
        // nullptr asks for a skip.
        const QString expected = c.expected ? QStringLiteral("LastName=") + QString::fromUtf16(c.expected) : QString();
        EXPECT_EQ(runOne(qs(OrderBody), c.rule), expected);
    }
}

TEST(ParseEngine, OccurrencesMayOverlap)
{
    // "aa" stands at 0, 1 and 2 in "aaaab" when occurrences may overlap. The third ends at 4 and
    // leaves "b"; without overlap there would be just two, and the rule would be skipped.
    ParserRule rule = with(tokenRule(u"aa", 1, 0), [](ParserRule& r) { r.Match = 3; });
    EXPECT_EQ(runOne(qs(u"aaaab"), rule), qs(u"LastName=b"));
    rule.Match = 4;
    EXPECT_EQ(runOne(qs(u"aaaab"), rule), QString());
}

TEST(ParseEngine, DataItemsAreLookedUpInTheCatalogue)
{
    struct Case
    {
        int table;
        const char16_t* item;
        const char16_t* expected;
    };
    // The table number picks the group in which the item is looked up. The lookup ignores case,
    // and the delivered name has the catalogue's spelling, as "lastname" giving "LastName" shows.
    // An item that is not found makes the rule deliver nothing.
    const Case cases[] = {
        {0, u"lastname", u"LastName=John Smith"},
        {1, u"PRICE", u"Price=John Smith"},
        {2, u"RegistrationID", u"RegistrationID=John Smith"},
        {0, u"Price", u""},    // not an item of the users group
        {3, u"LastName", u""}, // no such group
        {-1, u"LastName", u""},
        {0, u"Bogus", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.item).toStdString());
        ParserRule rule = lineAndColRule(3, 7, 2);
        rule.DataItemTable = c.table;
        rule.DataItem = QString::fromUtf16(c.item);
        EXPECT_EQ(runOne(qs(OrderBody), rule), qs(c.expected));
    }
    // Address rules ignore their data item.
    ParserRule address = lineAndColRule(1, 1, 7);
    address.DataItem = QStringLiteral("City, State Zip");
    address.DataItemTable = 9;
    EXPECT_EQ(runOne(qs(u"Springfield, IL 62701"), address), qs(u"City=Springfield|State=IL |Zip=62701"));
}

TEST(ParseEngine, LaterRulesReplaceEarlierValuesAndSkippedRulesKeepThem)
{
    const BodyText body(qs(OrderBody));
    ParserRule first = lineAndColRule(3, 7, 2); // "John Smith"
    // The second "(" is the one in "Note (open", where no ")" follows, so this rule is skipped and
    // the earlier LastName stays.
    ParserRule skipped = with(tokenRule(u"(", 1, 1), [](ParserRule& r) {
        r.Match = 2;
        r.UntilFound = QStringLiteral(")");
    });
    ParserRule other = with(tokenRule(u"Order ", 1, 2), [](ParserRule& r) { r.DataItem = QStringLiteral("Phone"); });
    ParsedValues values = ParseEngine::runRules(body, {first, skipped, other});
    EXPECT_EQ(render(values), qs(u"LastName=John Smith|Phone=1234"));

    ParserRule later = tokenRule(u"Sum ", 1, 2); // "Total (paid)"
    values = ParseEngine::runRules(body, {first, other, later});
    // The new LastName takes the place of the old one: it is rendered first although it was
    // delivered after Phone.
    EXPECT_EQ(render(values), qs(u"LastName=Total (paid)|Phone=1234"));
}

TEST(ParseEngine, RulesOfAParserRunInCreationOrder)
{
    ParserRule a = tokenRule(u"a", 1, 2);
    a.ParserNum = 2;
    a.ParserItem = 9;
    ParserRule b = a;
    b.ParserItem = 3;
    ParserRule c = a;
    c.ParserNum = 1;
    c.ParserItem = 1;
    // The list holds the items 9, 1 and 3 in that order. The rule with ParserNum 1 has to drop
    // out, and the other two have to come back sorted by ParserItem, not in list order.
    const QList<ParserRule> rules = ParseEngine::rulesOf(2, {a, c, b});
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].ParserItem, 3);
    EXPECT_EQ(rules[1].ParserItem, 9);
}

TEST(ParseEngine, FullAddressBlocks)
{
    struct Case
    {
        const char* label;
        int dataRule;
        const char16_t* body;
        const char16_t* expected;
    };
    // Type 1 has city and state on one line and zip and country on the next two; type 2 has the
    // zip on the line of city and state. Address2 is delivered when a fifth line with text follows
    // for type 1, or when there is a fourth line for type 2. So text right after a four-line block
    // of type 1 shifts the parts: "Springfield, IL" becomes Address2 and "62701" the city.
    const Case cases[] = {
        {"type 1, five lines", 4, u"1 Main St\rApt 2\rSpringfield, IL\r62701\rUSA",
         u"Address1=1 Main St|Address2=Apt 2|City=Springfield|State=IL|Zip=62701|Country=USA"},
        {"type 1, four lines and a blank line", 4, u"1 Main St\rSpringfield, IL\r62701\rUSA\r  \rThanks",
         u"Address1=1 Main St|City=Springfield|State=IL|Zip=62701|Country=USA"},
        {"type 1, four lines followed by text", 4, u"1 Main St\rSpringfield, IL\r62701\rUSA\rThanks",
         u"Address1=1 Main St|Address2=Springfield, IL|City=62701|State=|Zip=USA|Country=Thanks"},
        {"type 1 at the end of the text", 4, u"1 Main St\rSpringfield, IL",
         u"Address1=1 Main St|City=Springfield|State=IL|Zip=|Country="},
        {"type 2, four lines", 5, u"1 Main St\rApt 2\rSpringfield, IL 62701\rUSA",
         u"Address1=1 Main St|Address2=Apt 2|City=Springfield|State=IL |Zip=62701|Country=USA"},
        {"type 2, three lines", 5, u"1 Main St\rSpringfield, IL 62701\rUSA",
         u"Address1=1 Main St|City=Springfield|State=IL |Zip=62701|Country=USA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(runOne(qs(c.body), lineAndColRule(1, 1, c.dataRule)), qs(c.expected));
    }
}

TEST(ParseEngine, AddressLinesAreReadFromTheAnchorColumn)
{
    const QString body = qs(u"Ship To: 1 Main St\r         Apt 2\r         Springfield, IL\r         62701\r"
                            u"         USA");
    // The token ends 9 characters into its line, so the later lines are read from their character
    // 9 on, just past the blanks that indent them.
    EXPECT_EQ(runOne(body, tokenRule(u"To: \u00FF", 1, 4)),
              qs(u"Address1=1 Main St|Address2=Apt 2|City=Springfield|State=IL|Zip=62701|Country=USA"));
}

} // namespace
