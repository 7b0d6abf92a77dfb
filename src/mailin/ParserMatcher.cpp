/*
 * Picks a parser in two stages: the sender address narrows the list to candidates, then the
 * subject decides among them in a fixed order. The result points into the caller's list and is
 * valid only as long as that list is unchanged.
 */
#include "mailin/ParserMatcher.h"

#include <algorithm>

namespace ParserMatcher {

bool subjectMatches(const ParserDefinition& parser, const QString& subject)
{
    // An empty Subject never matches partially, since every text contains the empty string and
    // such a parser would take every mail. In a full comparison it matches an empty subject.
    if (parser.PartialMatch)
        return !parser.Subject.isEmpty() && subject.toUpper().contains(parser.Subject.toUpper());
    return subject.compare(parser.Subject, Qt::CaseInsensitive) == 0;
}

const ParserDefinition* match(const QList<ParserDefinition>& parsers, const QString& senderAddress,
                              const QString& subject)
{
    QList<const ParserDefinition*> candidates;
    bool anyWithoutSender = false;
    for (const ParserDefinition& parser : parsers) {
        if (parser.FromEmail.compare(senderAddress, Qt::CaseInsensitive) == 0)
            candidates.append(&parser);
        anyWithoutSender = anyWithoutSender || parser.FromEmail.isEmpty();
    }
    if (candidates.isEmpty()) {
        if (!anyWithoutSender)
            return nullptr;
        for (const ParserDefinition& parser : parsers)
            candidates.append(&parser);
    }
    // Among parsers naming the same sender only ParserNum decides: 3 is tried before 8.
    std::sort(candidates.begin(), candidates.end(), [](const ParserDefinition* a, const ParserDefinition* b) {
        const int order = a->FromEmail.compare(b->FromEmail, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a->ParserNum < b->ParserNum;
    });
    for (const ParserDefinition* parser : candidates) {
        if (subjectMatches(*parser, subject))
            return parser;
    }
    return nullptr;
}

} // namespace ParserMatcher
