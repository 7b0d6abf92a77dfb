/*
 * Copies records of the parser and rule tables into plain structs, so that callers can work on
 * values without holding a cursor. The two record functions read the place where the given cursor
 * stands and do not move it. The other functions open a cursor of their own, bring it to the
 * wanted records by index, key or range, and pass it to the record functions. Nothing is written
 * to the store here.
 */
#include "mailin/ParserTables.h"

#include "store/meDBISAMTable.h"

#include <algorithm>
#include <memory>

namespace ParserTables {

ParserDefinition parserFromRecord(TmeDBISAMTable& parsers)
{
    ParserDefinition p;
    p.ParserNum = parsers.fieldByName(QStringLiteral("ParserNum")).asInteger();
    p.Description = parsers.fieldByName(QStringLiteral("Description")).asString();
    p.Subject = parsers.fieldByName(QStringLiteral("Subject")).asString();
    p.PartialMatch = parsers.fieldByName(QStringLiteral("PartialMatch")).asBoolean();
    p.FromEmail = parsers.fieldByName(QStringLiteral("FromEmail")).asString();
    p.HasItems = parsers.fieldByName(QStringLiteral("HasItems")).asInteger();
    return p;
}

ParserRule ruleFromRecord(TmeDBISAMTable& rules)
{
    // The three readers differ only in the type they return. A new field of a rule has to be read
    // below as well as declared in ParserRule, or it keeps the struct's default.
    auto integer = [&](const char* name) { return rules.fieldByName(QString::fromLatin1(name)).asInteger(); };
    auto boolean = [&](const char* name) { return rules.fieldByName(QString::fromLatin1(name)).asBoolean(); };
    auto text = [&](const char* name) { return rules.fieldByName(QString::fromLatin1(name)).asString(); };
    ParserRule r;
    r.ParserItem = integer("ParserItem");
    r.ParserNum = integer("ParserNum");
    r.Positioning = integer("Positioning");
    r.DataRules = integer("DataRules");
    r.Row = integer("Row");
    r.Col = integer("Col");
    r.Match = integer("Match");
    r.Token = text("Token");
    r.UntilFound = text("UntilFound");
    r.CopyChars = integer("CopyChars");
    r.DataItem = text("DataItem");
    r.DataItemTable = integer("DataItemTable");
    r.ForwardCopy = boolean("ForwardCopy");
    r.MatchCaseSensitive = boolean("MatchCaseSensitive");
    r.MatchWholeWords = boolean("MatchWholeWords");
    r.UntilFoundCaseSensitive = boolean("UntilFoundCaseSensitive");
    r.UntilFoundWholeWords = boolean("UntilFoundWholeWords");
    return r;
}

QList<ParserDefinition> readParsers(StoreDatabase& database)
{
    // The index named here gives the order of the result, as the loop does not sort. An empty
    // table is at eof() right after first() and gives an empty list.
    const auto cursor = TmeDBISAMTable::openCursor(database, QStringLiteral("EMailParsers.DAT"),
                                                   QStringLiteral("EMailParserTableIndex1"));
    QList<ParserDefinition> parsers;
    for (cursor->first(); !cursor->eof(); cursor->next())
        parsers << parserFromRecord(*cursor);
    return parsers;
}

std::optional<ParserDefinition> findParser(StoreDatabase& database, const QString& description)
{
    // The Description index folds case as the store's collation does, beyond ASCII ("Ärger" finds "ärger"),
    // exactly as it refuses a second parser of that name.
    const auto cursor =
        TmeDBISAMTable::openCursor(database, QStringLiteral("EMailParsers.DAT"), QStringLiteral("Description"));
    if (!cursor->findKey({description}))
        return std::nullopt;
    return parserFromRecord(*cursor);
}

QList<ParserRule> readRules(StoreDatabase& database, int parserNum)
{
    const auto cursor =
        TmeDBISAMTable::openCursor(database, QStringLiteral("EMailParserItems.DAT"), QStringLiteral("ParserNum"));
    // Equal lower and upper bounds leave just this parser's records in view, so the loop needs no
    // test of ParserNum.
    cursor->setRange({parserNum}, {parserNum});
    QList<ParserRule> rules;
    for (cursor->first(); !cursor->eof(); cursor->next())
        rules << ruleFromRecord(*cursor);
    // The index orders by ParserNum, so the run order is made here: items 12, 7, 9 come out as 7,
    // 9, 12.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const ParserRule& a, const ParserRule& b) { return a.ParserItem < b.ParserItem; });
    return rules;
}

} // namespace ParserTables
