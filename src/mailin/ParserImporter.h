#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class StoreDatabase;

// What an import of parser files did.
struct ParserImportReport
{
    // Parsers imported together with their rules file.
    int imported = 0;
    // The messages the parsers window shows, one per refused file ("duplicate Parser, can't import ...").
    QStringList messages;
    // Failures the import goes on after without showing them: unreadable parser or rules files.
    QStringList passedOver;
    // `ParserNum` of every parser added, in the order the files were read.
    QList<int> parserNums;
};

// Reads parser files and their rules files into EMailParsers and EMailParserItems, file by file: the parser
// records get new numbers; when the rules file beside a parser file (same name, extension ".PIT") exists, its
// rules are read and given the number of the parser read last, and that parser counts as imported.
namespace ParserImporter {

ParserImportReport importFiles(StoreDatabase& database, const QStringList& parserFilePaths);

// How many rules a parser had and has after replaceRules.
struct RulesReplaced
{
    int before = 0;
    int after = 0;
};

// Replaces every rule of the parser by the rules of a rules file and sets its `HasItems` to their number.
// The whole file is read and checked first: a file that cannot be read throws ParserFileError (naming the
// file and line) and leaves the old rules. The writes run in one transaction.
RulesReplaced replaceRules(StoreDatabase& database, int parserNum, const QString& rulesFilePath);

} // namespace ParserImporter
