#pragma once

#include "mailin/BodyText.h"
#include "mailin/ParsedValues.h"
#include "mailin/ParserDefinition.h"

#include <QList>

// Runs parser rules over a mail body. Each rule finds an anchor in the text, copies a value from
// there and delivers it to its data item; a rule that cannot find what it needs is skipped
// silently and the next rule runs. The engine keeps no state between runs.
namespace ParseEngine {

// Runs one rule, delivering into values. Returns false when the rule was skipped (or delivered to
// no known data item).
bool runRule(const BodyText& body, const ParserRule& rule, ParsedValues& values);

// Runs the rules in the order given; later deliveries to an item replace earlier ones.
ParsedValues runRules(const BodyText& body, const QList<ParserRule>& rules);

// Why a rule delivered nothing.
enum class SkipReason
{
    None, // delivered
    UnknownPositioning,
    UnknownDataRule,
    LineOutOfRange,       // "Line and Col": no such line
    ColumnOutOfRange,     // "Line and Col": the column lies past the line's break
    TokenNotFound,        // not even one occurrence
    TooFewMatches,        // fewer occurrences than `Match`
    LineOffsetOutOfRange, // a line offset leads before the first or past the last line
    ColumnOffsetOffLine,  // a column offset left the line (or the text)
    UntilNotFound,        // no until-found text in the copy direction
    NothingBeforeToken,   // "Until Begin of Line": the token starts its line
    UnknownDataItem,      // the value has nowhere to go
};

// What one rule did, for showing it: positions count from 0 over the text; a span's end is not included;
// -1 where the rule did not get that far.
struct RuleTrace
{
    int ParserItem = 0;
    SkipReason reason = SkipReason::None;
    qsizetype tokenStart = -1;
    qsizetype tokenEnd = -1;
    qsizetype anchor = -1;
    qsizetype copyStart = -1; // the copied characters (an address rule: its whole block)
    qsizetype copyEnd = -1;
    QList<ParsedValues::Entry> delivered;

    bool skipped() const { return delivered.isEmpty(); }
};

// A traced run of one rule: delivers into values as runRule() does and tells how.
RuleTrace traceRule(const BodyText& body, const ParserRule& rule, ParsedValues& values);
// A traced run of all rules; values (when given) receives what runRules() gives.
QList<RuleTrace> traceRules(const BodyText& body, const QList<ParserRule>& rules, ParsedValues* values = nullptr);
QString skipReasonText(SkipReason reason);

// The rules of one parser in the order they run (ascending `ParserItem`).
QList<ParserRule> rulesOf(int parserNum, const QList<ParserRule>& allRules);

} // namespace ParseEngine
