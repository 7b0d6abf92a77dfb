#pragma once

#include "mailin/ParserDefinition.h"

#include <QList>
#include <QString>
#include <optional>

class StoreDatabase;
class TmeDBISAMTable;

// Reads parsers and rules from the EMailParsers and EMailParserItems tables into the plain structs the
// parse engine and the matcher work on. The functions over a database use cursors of their own, so no
// window's cursor moves.
namespace ParserTables {

// The current record of a cursor over EMailParsers or EMailParserItems. Empty fields read as 0 or false.
ParserDefinition parserFromRecord(TmeDBISAMTable& parsers);
ParserRule ruleFromRecord(TmeDBISAMTable& rules);

// Every parser, in `ParserNum` order.
QList<ParserDefinition> readParsers(StoreDatabase& database);
// The parser whose `Description` equals description without regard to case.
std::optional<ParserDefinition> findParser(StoreDatabase& database, const QString& description);
// The rules of one parser in the order they run (ascending `ParserItem`).
QList<ParserRule> readRules(StoreDatabase& database, int parserNum);

} // namespace ParserTables
