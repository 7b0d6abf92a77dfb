#pragma once

#include "mailin/ParserDefinition.h"

#include <QList>
#include <QString>

// Chooses the parser for a mail by its sender address and subject.
namespace ParserMatcher {

// The parser for a mail from senderAddress with subject, or nullptr. The parsers that name the
// sender are the candidates; only when none does and some parser names no sender are all parsers
// candidates. Candidates are tried in order of `FromEmail` (empty first, letter case ignored, equal
// ones by `ParserNum`), and the first whose subject test passes is taken.
const ParserDefinition* match(const QList<ParserDefinition>& parsers, const QString& senderAddress,
                              const QString& subject);

// The subject test of one parser.
bool subjectMatches(const ParserDefinition& parser, const QString& subject);

} // namespace ParserMatcher
