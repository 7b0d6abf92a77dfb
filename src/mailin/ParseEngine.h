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

// The rules of one parser in the order they run (ascending `ParserItem`).
QList<ParserRule> rulesOf(int parserNum, const QList<ParserRule>& allRules);

} // namespace ParseEngine
