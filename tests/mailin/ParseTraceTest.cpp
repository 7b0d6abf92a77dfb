/*
 * Checks that tracing a rule tells why it was skipped or which characters it copied, and that
 * tracing leaves the values as they are in a plain run. Each table row becomes a rule that goes
 * once through traceRule and once through runRule, and both must deliver alike. The last test
 * joins the rules of all rows into one parser and compares traceRules with runRules over several
 * texts.
 */
#include "mailin/ParseEngine.h"

#include <QStringList>
#include <gtest/gtest.h>

using ParseEngine::SkipReason;

namespace {

// Four lines:
//   0 "Ref: AB-12 (rush) end"  positions  0..20, break 21
//   1 "Name: John Smith"       positions 22..37, break 38
//   2 "Qty: 3 Qty: 4"          positions 39..51, break 52
//   3 "Total 19.95 USD"        positions 53..67
const QString Body = QStringLiteral("Ref: AB-12 (rush) end\rName: John Smith\rQty: 3 Qty: 4\rTotal 19.95 USD");

struct TraceCase
{
    // Also becomes the test's name, so it must still be unique once blanks and punctuation are
    // replaced by underscores.
    const char* name;
    int positioning;
    int row;
    int col;
    int match;
    const char* token;
    int dataRule;
    bool forward;
    int chars;
    const char* until;
    const char* item;
    // The rows also fix an order of checks. An unknown positioning or data rule is reported with
    // token positions of -1 although "Name: " is in the text, while an unknown data item is
    // reported with the token already located at 22..28.
    SkipReason reason;
    const char* values; // "Item=value|..." delivered by the rule
    // Positions in the whole text, with each end one past the last character: the token "Name: "
    // is 22..28, six characters. -1 stands for a part that was not reached or does not apply, such
    // as the token of a line and column rule.
    qsizetype tokenStart, tokenEnd, copyStart, copyEnd;
};

// The table is fixed at 0, so the row with an unknown data item rests on the item's name alone.
// The case and whole-word options are not part of a row and keep their defaults.
ParserRule ruleOf(const TraceCase& c)
{
    ParserRule rule;
    rule.Positioning = c.positioning;
    rule.Row = c.row;
    rule.Col = c.col;
    rule.Match = c.match;
    rule.Token = QString::fromUtf8(c.token);
    rule.DataRules = c.dataRule;
    rule.ForwardCopy = c.forward;
    rule.CopyChars = c.chars;
    rule.UntilFound = QString::fromUtf8(c.until);
    rule.DataItem = QString::fromUtf8(c.item);
    rule.DataItemTable = 0;
    return rule;
}

// Takes the entries instead of a ParsedValues because it serves both the delivered list of one
// trace and the entries of a whole run.
QString render(const QList<ParsedValues::Entry>& entries)
{
    QStringList parts;
    for (const ParsedValues::Entry& entry : entries)
        parts << entry.item.name + u'=' + entry.value;
    return parts.join(u'|');
}

// clang-format off
const TraceCase Cases[] = {
    // name                 pos row col m  token      rule fwd  n  until item        reason                           values                         tok       copy
    {"token, end of line",    1, 0, 0, 1, "Name: ",   2, true, 1, "",   "LastName", SkipReason::None,                 "LastName=John Smith",          22, 28,  28, 38},
    {"line and col",          0, 2, 7, 1, "",         2, true, 1, "",   "LastName", SkipReason::None,                 "LastName=John Smith",          -1, -1,  28, 38},
    {"line past the end",     0, 9, 1, 1, "",         2, true, 1, "",   "LastName", SkipReason::LineOutOfRange,       "",                             -1, -1,  -1, -1},
    {"column on the break",   0, 2, 17,1, "",         2, true, 1, "",   "LastName", SkipReason::None,                 "LastName=",                    -1, -1,  38, 38},
    {"column past the break", 0, 2, 18,1, "",         2, true, 1, "",   "LastName", SkipReason::ColumnOutOfRange,     "",                             -1, -1,  -1, -1},
    {"token missing",         1, 0, 0, 1, "Zip",      2, true, 1, "",   "LastName", SkipReason::TokenNotFound,        "",                             -1, -1,  -1, -1},
    {"too few occurrences",   1, 0, 0, 3, "Qty:",     2, true, 1, "",   "LastName", SkipReason::TooFewMatches,        "",                             -1, -1,  -1, -1},
    {"second occurrence",     1, 0, 0, 2, "Qty:",     0, true, 2, "",   "LastName", SkipReason::None,                 "LastName= 4",                  46, 50,  50, 52},
    {"back before token",     1, 0, 0, 1, "Total",    0, false,5, "",   "LastName", SkipReason::None,                 "LastName=y: 4\r",              53, 58,  48, 53},
    {"line offset past end",  4, 1, 0, 1, "Total",    2, true, 1, "",   "LastName", SkipReason::LineOffsetOutOfRange, "",                             53, 58,  -1, -1},
    {"column offset off line",4, 0, 30,1, "Ref:",     2, true, 1, "",   "LastName", SkipReason::ColumnOffsetOffLine,  "",                              0,  4,  -1, -1},
    {"until found",           1, 0, 0, 1, "(",        1, true, 1, ")",  "LastName", SkipReason::None,                 "LastName=rush",                11, 12,  12, 16},
    {"until missing",         1, 0, 0, 1, "(",        1, true, 1, "#",  "LastName", SkipReason::UntilNotFound,        "",                             11, 12,  -1, -1},
    {"until back missing",    1, 0, 0, 1, "Ref",      1, false,1, "#",  "LastName", SkipReason::UntilNotFound,        "",                              0,  3,  -1, -1},
    {"until back",            1, 0, 0, 1, "USD",      1, false,1, "l ", "LastName", SkipReason::None,                 "LastName=19.95 ",              65, 68,  59, 65},
    {"begin of line",         1, 0, 0, 1, "Smith",    3, true, 1, "",   "LastName", SkipReason::None,                 "LastName=Name: John ",         33, 38,  22, 33},
    {"nothing before token",  1, 0, 0, 1, "Ref:",     3, true, 1, "",   "LastName", SkipReason::NothingBeforeToken,   "",                              0,  4,  -1, -1},
    {"unknown data item",     1, 0, 0, 1, "Name: ",   2, true, 1, "",   "Nobody",   SkipReason::UnknownDataItem,      "",                             22, 28,  28, 38},
    {"unknown positioning",   9, 0, 0, 1, "Name: ",   2, true, 1, "",   "LastName", SkipReason::UnknownPositioning,   "",                             -1, -1,  -1, -1},
    {"unknown data rule",     1, 0, 0, 1, "Name: ",   8, true, 1, "",   "LastName", SkipReason::UnknownDataRule,      "",                             -1, -1,  -1, -1},
    {"address line",          0, 4, 7, 1, "",         7, true, 1, "",   "City, State Zip", SkipReason::None,          "City=19.95|State=USD|Zip=",    -1, -1,  59, 68},
};
// clang-format on

class ParseTraceTest : public ::testing::TestWithParam<TraceCase>
{
};

TEST_P(ParseTraceTest, ReasonValuesAndPositions)
{
    const TraceCase& c = GetParam();
    const BodyText body(Body);
    const ParserRule rule = ruleOf(c);
    ParsedValues traced;
    // traced collects the values as a plain run would, while trace.delivered lists what this one
    // rule delivered.
    const ParseEngine::RuleTrace trace = ParseEngine::traceRule(body, rule, traced);
    EXPECT_EQ(trace.reason, c.reason);
    EXPECT_EQ(render(trace.delivered), QString::fromUtf8(c.values));
    EXPECT_EQ(trace.skipped(), c.reason != SkipReason::None);
    EXPECT_EQ(trace.tokenStart, c.tokenStart);
    EXPECT_EQ(trace.tokenEnd, c.tokenEnd);
    // Copy positions are compared only for a rule that delivered. Token positions are compared for
    // skipped ones too, since a rule can find its token and fail later, as with a missing until
    // text.
    if (trace.reason == SkipReason::None) {
        EXPECT_EQ(trace.copyStart, c.copyStart);
        EXPECT_EQ(trace.copyEnd, c.copyEnd);
        // A single value is exactly the marked characters.
        if (trace.delivered.size() == 1) {
            // An address rule splits one marked range into several values, 59..68 for "19.95 USD",
            // so no single value would equal it.
            EXPECT_EQ(Body.mid(trace.copyStart, trace.copyEnd - trace.copyStart), trace.delivered[0].value);
        }
    }

    // The plain run delivers the same, and reports a skip the same way.
    ParsedValues plain;
    // runRule returns true when the rule delivered, the opposite of skipped().
    EXPECT_EQ(ParseEngine::runRule(body, rule, plain), !trace.skipped());
    EXPECT_EQ(render(plain.entries()), render(traced.entries()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseTraceTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TraceCase>& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "token, end of line" becomes "token__end_of_line". The cast
                             // matters because isalnum is undefined for a negative char.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ParseTraceRunTest, WholeParserGivesThePlainRunsValues)
{
    // All the rules of the table as one parser over several texts: later deliveries replace earlier ones in both.
    QList<ParserRule> rules;
    for (const TraceCase& c : Cases)
        rules << ruleOf(c);
    // Besides Body there is a text whose tokens differ in case, one where "(" has no ")" after it
    // and "Ref:" is alone on its line, and an empty one.
    const QStringList texts{
        Body,
        QStringLiteral("name: jane doe\rQTY: 1\rtotal 5 usd"),
        QStringLiteral("(open\rRef:\rSmith"),
        QString(),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const BodyText body(text);
        ParsedValues traced;
        const QList<ParseEngine::RuleTrace> traces = ParseEngine::traceRules(body, rules, &traced);
        // The loop below uses one index for traces, rules and Cases, so there must be one trace
        // per rule, skipped ones included; a mismatch ends the test here.
        ASSERT_EQ(traces.size(), rules.size());
        EXPECT_EQ(render(traced.entries()), render(ParseEngine::runRules(body, rules).entries()));
        for (qsizetype i = 0; i < traces.size(); ++i) {
            // Fresh for each rule: whether a rule is skipped must not depend on what the rules
            // before it delivered.
            ParsedValues one;
            EXPECT_EQ(ParseEngine::runRule(body, rules[i], one), !traces[i].skipped()) << Cases[i].name;
        }
    }
}

} // namespace
