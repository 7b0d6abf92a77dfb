/*
 * Brings parser and rules files into the two store tables in two ways. importFiles() lets the
 * table engine read the files directly and identifies the new records by comparing the highest key
 * before and after, then links the new rules to their parser. replaceRules() parses the file
 * itself first and swaps the rules of one existing parser inside a transaction. Both add the end
 * marker to Token and UntilFound before storing them.
 */
#include "mailin/ParserImporter.h"

#include "mailin/ParserFile.h"
#include "store/EndMarker.h"
#include "store/StoreError.h"
#include "store/StoreTransaction.h"
#include "store/meDBISAMTable.h"

#include <QDir>
#include <QFileInfo>
#include <limits>
#include <memory>

namespace {

// The highest value of the cursor's auto-increment key (its primary index), 0 for an empty table.
int highestKey(TmeDBISAMTable& cursor, const QString& field)
{
    // The last record holds the highest key only while the cursor is ordered by that key and no
    // range is set.
    cursor.last();
    return cursor.eof() && cursor.bof() ? 0 : cursor.fieldByName(field).asInteger();
}

} // namespace

namespace ParserImporter {

// A file that fails is noted in the report and the loop goes on with the next one, so one bad file
// does not stop the others.
ParserImportReport importFiles(StoreDatabase& database, const QStringList& parserFilePaths)
{
    const QString parserNumField = QStringLiteral("ParserNum");
    const QString parserItemField = QStringLiteral("ParserItem");
    const QStringList endMarkedFields{QStringLiteral("Token"), QStringLiteral("UntilFound")};
    const auto parsers = TmeDBISAMTable::openCursor(database, QStringLiteral("EMailParsers.DAT"),
                                                    QStringLiteral("EMailParserTableIndex1"));
    const auto rules = TmeDBISAMTable::openCursor(database, QStringLiteral("EMailParserItems.DAT"),
                                                  QStringLiteral("EMailParserItemsTableIndex1"));

    ParserImportReport report;
    for (const QString& path : parserFilePaths) {
        const QString fullPath = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        // Taken before the import, because the new parsers can only be told apart by their higher
        // numbers. With 4 before and 7 after, parsers 5 to 7 are new and the rules go to 7.
        const int lastParserBefore = highestKey(*parsers, parserNumField);
        try {
            parsers->importTable(path, QChar(0xFE), ParserFile::parserFields());
        } catch (const KeyViolation&) {
            report.messages << QStringLiteral("duplicate Parser, can't import %1").arg(fullPath);
            continue;
        } catch (const StoreError& e) {
            report.passedOver << e.message();
            continue;
        }
        const int newParser = highestKey(*parsers, parserNumField);
        if (newParser == lastParserBefore) {
            // A file without records: its rules must not go to a parser that was there before.
            report.passedOver << QStringLiteral("%1 holds no parser").arg(fullPath);
            continue;
        }
        // Each number is looked up first, so a gap in the numbering is not reported as a parser.
        for (int n = lastParserBefore + 1; n <= newParser; ++n)
            if (parsers->findKey({n}))
                report.parserNums << n;

        const QString rulesPath = ParserFile::rulesFileFor(path);
        // A parser without a rules file stays in parserNums but does not count in imported.
        if (!QFileInfo::exists(rulesPath))
            continue;
        const int lastRuleBefore = highestKey(*rules, parserItemField);
        bool read = true;
        try {
            rules->importTable(rulesPath, QChar(0xFE), ParserFile::ruleFields());
        } catch (const StoreError& e) {
            report.passedOver << e.message();
            read = false;
        }
        // The rules just read: after the previous last rule, still without parser. An unreadable file
        // leaves the parser without rules, so the part read before the failure goes again.
        rules->setRange({lastRuleBefore + 1}, {std::numeric_limits<int>::max()});
        rules->first();
        while (!rules->eof()) {
            // A rule that already has a parser is not one of those just read and is left as it is.
            if (!rules->fieldByName(parserNumField).isNull()) {
                rules->next();
            } else if (read) {
                rules->edit();
                rules->fieldByName(parserNumField).setAsInteger(newParser);
                // A file written without the end marker keeps its trailing blanks only with it.
                for (const QString& field : endMarkedFields) {
                    TField text = rules->fieldByName(field);
                    const QString stored = text.asString();
                    // Written back only if the marker changed something, so text that needs none
                    // stays untouched.
                    if (const QString marked = withEndMarker(stored); marked != stored)
                        text.setAsString(marked);
                }
                rules->post();
                rules->next();
            } else {
                // There is no next() here: deleting brings up the following record, and a further
                // step would skip it.
                rules->deleteRecord();
            }
        }
        // Must be lifted before the next file, since highestKey() has to see the whole table.
        rules->cancelRange();
        if (read)
            ++report.imported;
    }
    return report;
}

RulesReplaced replaceRules(StoreDatabase& database, int parserNum, const QString& rulesFilePath)
{
    // Read before anything is deleted: a malformed file must not cost the parser its rules.
    const QList<ParserRule> read = ParserFile::readRules(rulesFilePath);

    const auto parsers = TmeDBISAMTable::openCursor(database, QStringLiteral("EMailParsers.DAT"),
                                                    QStringLiteral("EMailParserTableIndex1"));
    // Checked before the transaction begins. The cursor then stays on this parser, and the
    // HasItems update at the end depends on that position.
    if (!parsers->findKey({parserNum}))
        throw StoreError(StoreErrorCode::NotFound, QStringLiteral("Parser %1 not found").arg(parserNum));
    // Opened on the ParserNum index, so that a range with equal bounds covers exactly the rules of
    // this parser.
    const auto rules =
        TmeDBISAMTable::openCursor(database, QStringLiteral("EMailParserItems.DAT"), QStringLiteral("ParserNum"));

    RulesReplaced result;
    StoreTransaction transaction(database);
    rules->setRange({parserNum}, {parserNum});
    // Counted while the range is set, so it covers this parser's rules and not the whole table.
    result.before = rules->recordCount();
    rules->first();
    while (!rules->eof())
        rules->deleteRecord();
    rules->cancelRange();
    for (const ParserRule& rule : read) {
        // ParserItem is not set, which leaves the numbering to the table. Inserting in file order
        // matters because rules run by ascending ParserItem.
        rules->insert();
        rules->setValue(QStringLiteral("ParserNum"), parserNum);
        rules->setValue(QStringLiteral("Positioning"), rule.Positioning);
        rules->setValue(QStringLiteral("DataRules"), rule.DataRules);
        rules->setValue(QStringLiteral("Row"), rule.Row);
        rules->setValue(QStringLiteral("Col"), rule.Col);
        rules->setValue(QStringLiteral("Match"), rule.Match);
        rules->setValue(QStringLiteral("Token"), withEndMarker(rule.Token));
        rules->setValue(QStringLiteral("UntilFound"), withEndMarker(rule.UntilFound));
        rules->setValue(QStringLiteral("CopyChars"), rule.CopyChars);
        rules->setValue(QStringLiteral("DataItem"), rule.DataItem);
        rules->setValue(QStringLiteral("DataItemTable"), rule.DataItemTable);
        rules->setValue(QStringLiteral("ForwardCopy"), rule.ForwardCopy);
        rules->setValue(QStringLiteral("MatchCaseSensitive"), rule.MatchCaseSensitive);
        rules->setValue(QStringLiteral("MatchWholeWords"), rule.MatchWholeWords);
        rules->setValue(QStringLiteral("UntilFoundCaseSensitive"), rule.UntilFoundCaseSensitive);
        rules->setValue(QStringLiteral("UntilFoundWholeWords"), rule.UntilFoundWholeWords);
        rules->post();
    }
    result.after = int(read.size());
    parsers->edit();
    parsers->setValue(QStringLiteral("HasItems"), result.after);
    parsers->post();
    // Comes after the HasItems update so that the rules and their count take effect together.
    transaction.commit();
    return result;
}

} // namespace ParserImporter
