/*
 * Runs parser imports from real files into a real store and checks what ends up in the tables and
 * in the report. The fixture opens and prepares a store in a temporary folder, writePair puts a
 * parser file and, if wanted, its rules file on disk, and importFiles or replaceRules takes them
 * in. Results are read back through ParserTables, while ruleCount looks at the rules table as a
 * whole to catch rules that belong to no expected parser. Several checks rely on readParsers
 * returning parsers in the order of their import.
 */
#include "mailin/ParserImporter.h"
#include "mailin/ParserFile.h"
#include "mailin/ParserTables.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"
#include "support/TempFolder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

ParserDefinition parser(const char* description, const char* from = "")
{
    ParserDefinition p;
    p.Description = QString::fromUtf8(description);
    p.Subject = QStringLiteral("Order");
    p.FromEmail = QString::fromUtf8(from);
    p.HasItems = 7; // imported parsers keep the count their file holds
    return p;
}

// The token is stored with its end marker, so a test that compares a token read back has to pass
// the expected text through withEndMarker as well.
ParserRule rule(const char* item, const char* token)
{
    ParserRule r;
    r.DataItem = QString::fromUtf8(item);
    r.Token = withEndMarker(QString::fromUtf8(token));
    return r;
}

// Reduces rules to their data items in list order, so that one comparison checks content, count
// and order together.
QStringList items(const QList<ParserRule>& rules)
{
    QStringList names;
    for (const ParserRule& r : rules)
        names << r.DataItem;
    return names;
}

class ParserImporterTest : public ::testing::Test
{
protected:
    ParserImporterTest()
    {
        // The store must be open before prepareStore can work on it. The test framework builds a
        // new fixture for each test, so no test sees the parsers of another.
        db.open(folder.dataFolder());
        Schema::prepareStore(db);
    }

    // A null rules pointer means that no rules file is written, which is a different case from a
    // file with an empty list. The returned path is that of the parser file alone; the importer
    // finds the rules file beside it by name.
    QString writePair(const QString& name, const QList<ParserDefinition>& parsers, const QList<ParserRule>* rules)
    {
        const QString emp = folder.file(name + QStringLiteral(".EMP"));
        ParserFile::writeParsers(emp, parsers);
        if (rules)
            ParserFile::writeRules(folder.file(name + QStringLiteral(".PIT")), *rules);
        return emp;
    }

    // Counts the rules of the whole table. Reading by parser number would miss rules left under a
    // number that no test asks for.
    int ruleCount()
    {
        TmeDBISAMTable t;
        t.setDatabase(&db);
        t.setTableName(QStringLiteral("EMailParserItems.DAT"));
        t.open();
        return t.recordCount();
    }

    // Members are destroyed in reverse order, so folder has to stand before db: the database goes
    // first, then the folder that holds its files.
    TempFolder folder;
    StoreDatabase db;
};

} // namespace

TEST_F(ParserImporterTest, GivesNewNumbersAndTheRulesToTheParserReadLast)
{
    const QList<ParserRule> shopRules{rule("LastName", "Name: "), rule("City", "City:"), rule("Zip", "Zip:")};
    const QList<ParserRule> otherRules{rule("Phone", "Tel:")};
    const QString shop = writePair(QStringLiteral("Shop"), {parser("First", "a@x"), parser("Shop", "s@x")}, &shopRules);
    const QString other = writePair(QStringLiteral("Other"), {parser("Other")}, &otherRules);

    const ParserImportReport report = ParserImporter::importFiles(db, {shop, other});

    // The count is of files and not of parsers: two files bring three parsers. Shop.EMP holds
    // First and Shop, and its three rules go to Shop, the one read last, while First stays without
    // rules.
    EXPECT_EQ(report.imported, 2);
    EXPECT_TRUE(report.messages.isEmpty());
    EXPECT_TRUE(report.passedOver.isEmpty());
    const QList<ParserDefinition> parsers = ParserTables::readParsers(db);
    ASSERT_EQ(parsers.size(), 3);
    EXPECT_EQ(report.parserNums, (QList<int>{parsers[0].ParserNum, parsers[1].ParserNum, parsers[2].ParserNum}));
    EXPECT_EQ(parsers[1].Description, QStringLiteral("Shop"));
    EXPECT_EQ(parsers[1].FromEmail, QStringLiteral("s@x"));
    // The file said 7 and three rules were imported; the import does not recount.
    EXPECT_EQ(parsers[1].HasItems, 7);
    EXPECT_TRUE(ParserTables::readRules(db, parsers[0].ParserNum).isEmpty());
    const QList<ParserRule> read = ParserTables::readRules(db, parsers[1].ParserNum);
    EXPECT_EQ(items(read), (QStringList{QStringLiteral("LastName"), QStringLiteral("City"), QStringLiteral("Zip")}));
    EXPECT_EQ(read[0].Token, withEndMarker(QStringLiteral("Name: ")));
    EXPECT_EQ(items(ParserTables::readRules(db, parsers[2].ParserNum)), QStringList{QStringLiteral("Phone")});

    // Found by description in any letter case.
    const auto found = ParserTables::findParser(db, QStringLiteral("sHOP"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ParserNum, parsers[1].ParserNum);
    // Letter case is ignored, but a trailing space makes it another description.
    EXPECT_FALSE(ParserTables::findParser(db, QStringLiteral("Shop ")));
}

TEST_F(ParserImporterTest, MissingRulesFileLeavesTheParserUncountedAndADuplicateIsReported)
{
    const QString shop = writePair(QStringLiteral("Shop"), {parser("Shop")}, nullptr);

    ParserImportReport report = ParserImporter::importFiles(db, {shop});
    // The parser is stored although imported stays 0, so the report's count cannot be used as the
    // number of new parsers.
    EXPECT_EQ(report.imported, 0);
    EXPECT_TRUE(report.messages.isEmpty());
    ASSERT_EQ(ParserTables::readParsers(db).size(), 1);

    // Again, and under another letter case: the description exists already. The next file is still read.
    const QList<ParserRule> rules{rule("Zip", "Zip:")};
    const QString upper = writePair(QStringLiteral("Upper"), {parser("SHOP")}, &rules);
    const QString next = writePair(QStringLiteral("Next"), {parser("Next")}, &rules);
    report = ParserImporter::importFiles(db, {shop, upper, next});
    // Both refusals are listed in the order of the files, and SHOP collides with the stored Shop.
    // The loop over the files goes on afterwards, which is why Next is imported.
    EXPECT_EQ(report.messages, (QStringList{QStringLiteral("duplicate Parser, can't import ") + shop,
                                            QStringLiteral("duplicate Parser, can't import ") + upper}));
    EXPECT_EQ(report.imported, 1);
    const QList<ParserDefinition> parsers = ParserTables::readParsers(db);
    ASSERT_EQ(parsers.size(), 2);
    EXPECT_EQ(items(ParserTables::readRules(db, parsers[1].ParserNum)), QStringList{QStringLiteral("Zip")});
    EXPECT_EQ(ruleCount(), 1); // the refused file's rules were not read
}

TEST_F(ParserImporterTest, UnreadableFilesArePassedOverWithoutStrayRules)
{
    const QList<ParserRule> rules{rule("Zip", "Zip:")};
    // An earlier parser with rules, which nothing below may touch.
    const QString first = writePair(QStringLiteral("First"), {parser("First")}, &rules);
    ASSERT_EQ(ParserImporter::importFiles(db, {first}).imported, 1);

    // A rules file whose second rule is malformed: the parser stays, without rules, not counted.
    const QString broken = writePair(QStringLiteral("Broken"), {parser("Broken")}, nullptr);
    QFile pit(folder.file(QStringLiteral("Broken.PIT")));
    ASSERT_TRUE(pit.open(QIODevice::WriteOnly));
    pit.write("DataItem\xFE"
              "Positioning\r\nCity\xFE"
              "1\r\nZip\xFE"
              "one\r\n");
    // The file must be closed here so that the buffered bytes are on disk when the importer opens
    // it; the same holds for g below.
    pit.close();
    // A parser file without records, beside a good rules file.
    const QString empty = writePair(QStringLiteral("Empty"), {}, &rules);
    // A parser file that cannot be read at all.
    const QString garbage = folder.file(QStringLiteral("Garbage.EMP"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("Description\r\n\"open");
    g.close();

    const ParserImportReport report = ParserImporter::importFiles(db, {broken, empty, garbage});
    EXPECT_EQ(report.imported, 0);
    EXPECT_TRUE(report.messages.isEmpty());
    // Broken is listed as passed over even though its parser was stored, so an entry here does not
    // mean that nothing was written.
    ASSERT_EQ(report.passedOver.size(), 3);
    EXPECT_TRUE(report.passedOver[0].contains(QStringLiteral("Broken.PIT, line 3")))
        << report.passedOver[0].toStdString();
    EXPECT_TRUE(report.passedOver[2].contains(QStringLiteral("Garbage.EMP"))) << report.passedOver[2].toStdString();

    const QList<ParserDefinition> parsers = ParserTables::readParsers(db);
    ASSERT_EQ(parsers.size(), 2);
    EXPECT_EQ(parsers[1].Description, QStringLiteral("Broken"));
    EXPECT_TRUE(ParserTables::readRules(db, parsers[1].ParserNum).isEmpty());
    EXPECT_EQ(items(ParserTables::readRules(db, parsers[0].ParserNum)), QStringList{QStringLiteral("Zip")});
    // Still the single rule of First. Neither City, the good rule ahead of the malformed one, nor
    // the Zip rule beside the empty parser file may be in the table.
    EXPECT_EQ(ruleCount(), 1);
}

TEST_F(ParserImporterTest, ReplacingRulesReadsTheWholeFileBeforeTouchingTheOldRules)
{
    const QList<ParserRule> old{rule("LastName", "Name: "), rule("City", "City:")};
    const QList<ParserRule> other{rule("Phone", "Tel:")};
    const QString shop = writePair(QStringLiteral("Shop"), {parser("Shop")}, &old);
    const QString keep = writePair(QStringLiteral("Keep"), {parser("Keep")}, &other);
    ASSERT_EQ(ParserImporter::importFiles(db, {shop, keep}).imported, 2);
    const int shopNum = ParserTables::readParsers(db)[0].ParserNum;

    // The second rule of the file is malformed: nothing changes, and the error names the file and line.
    const QString broken = folder.file(QStringLiteral("Broken.pit"));
    QFile pit(broken);
    ASSERT_TRUE(pit.open(QIODevice::WriteOnly));
    pit.write("DataItem\xFE"
              "Positioning\r\nZip\xFE"
              "1\r\nCountry\xFE"
              "one\r\n");
    pit.close();
    try {
        // Unlike an import, which notes a bad file in its report and goes on, this call throws, so
        // its caller has to catch the error.
        ParserImporter::replaceRules(db, shopNum, broken);
        ADD_FAILURE() << "a malformed rules file was accepted";
    } catch (const ParserFileError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Broken.pit, line 3"))) << e.message().toStdString();
    }
    EXPECT_EQ(items(ParserTables::readRules(db, shopNum)),
              (QStringList{QStringLiteral("LastName"), QStringLiteral("City")}));
    EXPECT_EQ(ParserTables::readParsers(db)[0].HasItems, 7);

    // A good file replaces the rules in its order, counts them and leaves the other parser alone.
    const QList<ParserRule> fresh{rule("Zip", "Zip: "), rule("State", "St:"), rule("EMail", "Mail:")};
    const QString freshPath = folder.file(QStringLiteral("Fresh.PIT"));
    ParserFile::writeRules(freshPath, fresh);
    const ParserImporter::RulesReplaced replaced = ParserImporter::replaceRules(db, shopNum, freshPath);
    EXPECT_EQ(replaced.before, 2);
    EXPECT_EQ(replaced.after, 3);
    const QList<ParserRule> now = ParserTables::readRules(db, shopNum);
    EXPECT_EQ(items(now), (QStringList{QStringLiteral("Zip"), QStringLiteral("State"), QStringLiteral("EMail")}));
    EXPECT_EQ(now[0].Token, withEndMarker(QStringLiteral("Zip: ")));
    // Replacing sets the count to the new number of rules, 3, where an import leaves the 7 from
    // the file.
    EXPECT_EQ(ParserTables::readParsers(db)[0].HasItems, 3);
    EXPECT_EQ(items(ParserTables::readRules(db, ParserTables::readParsers(db)[1].ParserNum)),
              QStringList{QStringLiteral("Phone")});
}
