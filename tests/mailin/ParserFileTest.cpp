/*
 * Checks reading and writing of parser and rules files, by a full round trip and against bytes put
 * together by hand. The round trip writes two parsers and two rules, reads them back and compares
 * them field by field, then looks at the raw bytes to pin the encoding. The other tests go through
 * writeBytes, which lets them hold column orders, spellings and errors that do not come from the
 * writer. Each test has its own TempFolder, so no file is left over from another test.
 */
#include "mailin/ParserFile.h"
#include "support/TempFolder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The byte between two fields of a line. It is a QByteArray so that the + chains below join bytes;
// two plain string literals could not be added.
const QByteArray Sep("\xFE");

// ASSERT_TRUE leaves this helper only, so after a failed open the calling test still goes on.
// WriteOnly truncates, which lets a loop rewrite one path, and the destructor of f flushes and
// closes the file before the caller reads it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

ParserRule rule(int positioning, int dataRules, const QString& token, const QString& item, int group)
{
    ParserRule r;
    r.Positioning = positioning;
    r.DataRules = dataRules;
    r.Token = token;
    r.DataItem = item;
    r.DataItemTable = group;
    return r;
}

} // namespace

TEST(ParserFile, RoundTripKeepsEveryField)
{
    TempFolder folder;
    ParserDefinition a;
    a.Description = QStringLiteral("Shop \"best\" \u00e9");
    a.Subject = QStringLiteral("Order\xFE?"); // a separator byte inside a text is quoted
    a.PartialMatch = true;
    a.HasItems = 3;
    a.FromEmail = QStringLiteral("sales@shop.example");
    ParserDefinition b;
    b.Description = QStringLiteral("Other");
    const QList<ParserDefinition> parsers{a, b};

    // r1 mixes a negative number, a five-digit count, a character outside Latin-1 and booleans of
    // both values, so a swapped column or a lost sign shows up in the comparison.
    ParserRule r1 = rule(4, 1, withEndMarker(QStringLiteral("Name: ")), QStringLiteral("LastName"), 0);
    r1.Row = -2;
    r1.Col = 7;
    r1.Match = 3;
    r1.UntilFound = QStringLiteral("\u20ac end");
    r1.CopyChars = 99999;
    r1.ForwardCopy = false;
    r1.MatchCaseSensitive = false;
    r1.MatchWholeWords = true;
    r1.UntilFoundCaseSensitive = false;
    r1.UntilFoundWholeWords = true;
    const ParserRule r2 = rule(0, 7, QString(), QStringLiteral("City, State Zip"), 0);
    const QList<ParserRule> rules{r1, r2};

    ParserFile::writeParsers(folder.file(QStringLiteral("Shop.EMP")), parsers);
    ParserFile::writeRules(folder.file(QStringLiteral("Shop.PIT")), rules);
    const QList<ParserDefinition> readParsers = ParserFile::readParsers(folder.file(QStringLiteral("Shop.EMP")));
    const QList<ParserRule> readRules = ParserFile::readRules(folder.file(QStringLiteral("Shop.PIT")));

    // The size is asserted before the loop because an index past the end of the list would break
    // the run instead of failing the test.
    ASSERT_EQ(readParsers.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readParsers[i].Description, parsers[i].Description);
        EXPECT_EQ(readParsers[i].Subject, parsers[i].Subject);
        EXPECT_EQ(readParsers[i].PartialMatch, parsers[i].PartialMatch);
        EXPECT_EQ(readParsers[i].HasItems, parsers[i].HasItems);
        EXPECT_EQ(readParsers[i].FromEmail, parsers[i].FromEmail);
    }
    ASSERT_EQ(readRules.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ParserRule& got = readRules[i];
        const ParserRule& want = rules[i];
        EXPECT_EQ(got.Positioning, want.Positioning);
        EXPECT_EQ(got.DataRules, want.DataRules);
        EXPECT_EQ(got.Row, want.Row);
        EXPECT_EQ(got.Col, want.Col);
        EXPECT_EQ(got.Match, want.Match);
        EXPECT_EQ(got.Token, want.Token);
        EXPECT_EQ(got.UntilFound, want.UntilFound);
        EXPECT_EQ(got.CopyChars, want.CopyChars);
        EXPECT_EQ(got.DataItem, want.DataItem);
        EXPECT_EQ(got.DataItemTable, want.DataItemTable);
        EXPECT_EQ(got.ForwardCopy, want.ForwardCopy);
        EXPECT_EQ(got.MatchCaseSensitive, want.MatchCaseSensitive);
        EXPECT_EQ(got.MatchWholeWords, want.MatchWholeWords);
        EXPECT_EQ(got.UntilFoundCaseSensitive, want.UntilFoundCaseSensitive);
        EXPECT_EQ(got.UntilFoundWholeWords, want.UntilFoundWholeWords);
    }
    // The file is 8-bit text: the end marker is the byte 0xFF, the euro sign 0x80.
    QFile pit(folder.file(QStringLiteral("Shop.PIT")));
    ASSERT_TRUE(pit.open(QIODevice::ReadOnly));
    const QByteArray bytes = pit.readAll();
    EXPECT_TRUE(bytes.contains(QByteArray("Name: \xFF")));
    // The space after \x80 ends the hex escape; an e directly behind it would be taken as another
    // hex digit.
    EXPECT_TRUE(bytes.contains(QByteArray("\x80 end")));
}

TEST(ParserFile, ReadsWhatAnEngineExportWrites)
{
    TempFolder folder;
    // Columns in another order, an unknown column, quoted texts, LF line ends, booleans spelled three ways,
    // empty values, a blank last line.
    const QByteArray rules = "DataItem" + Sep + "Extra" + Sep + "ForwardCopy" + Sep + "MatchWholeWords" + Sep +
                             "Positioning" + Sep + "Token" + Sep + "DataRules" + Sep + "MatchCaseSensitive\n" +
                             "\"FirstName\"" + Sep + "x" + Sep + "F" + Sep + "1" + Sep + "5" + Sep +
                             "\"Name \"\"quoted\"\"\"" + Sep + "0" + Sep + "false\n" + "Zip" + Sep + Sep + "True" +
                             Sep + "0" + Sep + Sep + Sep + Sep + "T\n\n";
    // The second record splits into Zip, empty, True, 0, empty, empty, empty, T. Under the header
    // that gives ForwardCopy true, MatchWholeWords false, MatchCaseSensitive true and empty values
    // for Extra, Positioning, Token and DataRules.
    writeBytes(folder.file(QStringLiteral("x.PIT")), rules);
    const QList<ParserRule> read = ParserFile::readRules(folder.file(QStringLiteral("x.PIT")));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].DataItem, QStringLiteral("FirstName"));
    EXPECT_FALSE(read[0].ForwardCopy);
    EXPECT_TRUE(read[0].MatchWholeWords);
    EXPECT_EQ(read[0].Positioning, 5);
    EXPECT_EQ(read[0].Token, QStringLiteral("Name \"quoted\""));
    EXPECT_FALSE(read[0].MatchCaseSensitive);
    // Empty values and missing columns are empty fields: 0, false, empty text.
    EXPECT_EQ(read[1].Positioning, 0);
    // CopyChars has no column in this file, while Positioning has one with an empty value; both
    // must read as 0.
    EXPECT_EQ(read[1].CopyChars, 0);
    EXPECT_TRUE(read[1].ForwardCopy);
    EXPECT_TRUE(read[1].MatchCaseSensitive);
    EXPECT_FALSE(read[1].UntilFoundCaseSensitive);
    EXPECT_TRUE(read[1].Token.isEmpty());
}

TEST(ParserFile, RefusesMalformedFilesNamingFileAndLine)
{
    struct Case
    {
        const char* label;
        QByteArray bytes;
        const char* expected; // part of the message after the file name
    };
    const QByteArray head = "Description" + Sep + "Subject" + Sep + "PartialMatch" + Sep + "HasItems\r\n";
    // The last two cases fail before any record is reached: one has the columns of a rules file,
    // the other has no header line.
    const Case cases[] = {
        {"boolean", head + "A" + Sep + "S" + Sep + "yes please" + Sep + "1\r\n",
         ", line 2: 'yes please' is not a boolean"},
        {"number", head + "A" + Sep + "S" + Sep + "T" + Sep + "1\r\nB" + Sep + "S" + Sep + "T" + Sep + "two\r\n",
         ", line 3: 'two' is not a whole number"},
        {"too many fields", head + "A" + Sep + "S" + Sep + "T" + Sep + "1" + Sep + "extra\r\n", ", line 2:"},
        {"open quote", head + "\"A" + Sep + "S\r\n", ", line 2:"},
        {"text after a quote", head + "\"A\"x" + Sep + "S\r\n", ", line 2:"},
        {"not a parser file", "Token" + Sep + "DataItem\r\nA" + Sep + "B\r\n", ", line 1: not a parser file"},
        {"empty file", "", ", line 1"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = folder.file(QStringLiteral("bad.EMP"));
        writeBytes(path, c.bytes);
        // A try block is used instead of EXPECT_THROW because the message is examined too;
        // ADD_FAILURE is reached only when nothing was thrown.
        try {
            ParserFile::readParsers(path);
            ADD_FAILURE() << "no error";
        } catch (const ParserFileError& e) {
            EXPECT_TRUE(e.message().startsWith(path)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
        }
    }
    // A file that does not exist raises the same exception type as a malformed one, so one handler
    // covers both.
    EXPECT_THROW(ParserFile::readRules(folder.file(QStringLiteral("missing.PIT"))), ParserFileError);
}

TEST(ParserFile, RulesFileSitsBesideTheParserFileInAnyCase)
{
    TempFolder folder;
    writeBytes(folder.file(QStringLiteral("shop.pit")), "Token\r\n");
    // The existing file is found under its own lower-case spelling. For Other.EMP there is no
    // rules file, yet a path with the extension PIT comes back, so a returned path does not prove
    // that the file exists.
    EXPECT_EQ(ParserFile::rulesFileFor(folder.file(QStringLiteral("shop.emp"))),
              folder.file(QStringLiteral("shop.pit")));
    EXPECT_EQ(ParserFile::rulesFileFor(folder.file(QStringLiteral("Other.EMP"))),
              folder.file(QStringLiteral("Other.PIT")));
}
