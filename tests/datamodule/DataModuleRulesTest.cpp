/*
 * Drives the data module against a store on disk and compares what a table shows with what is
 * kept. Values go in through fields or an imported parser file and are posted; they are then read
 * back as display text and, where the stored form matters, through a second cursor. The tests open
 * the module first, except the one for colours, which builds its own on a folder of its choice.
 * Within a test the cases share one module, so records, current rows and the locale carry over
 * from case to case.
 */
#include "DataModuleFixture.h"

#include "mailin/ParserFile.h"
#include "mailin/ParserImporter.h"
#include "mailin/ParserTables.h"
#include "store/EndMarker.h"
#include "store/Schema.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <set>

using namespace Qt::StringLiterals;

namespace {
using Member = TmeDBISAMTable* const TDataModule1::*;

// The stored value of a field of the record with the given id, read on a cursor of its own.
QVariant storedValue(StoreDatabase& db, const QString& file, const QString& idField, qint64 id, const QString& field)
{
    // A cursor of its own leaves the tested table on its record, which callers go on to edit, and
    // reads what was posted instead of the edit buffer.
    const auto cursor = TmeDBISAMTable::openCursor(db, file);
    for (cursor->first(); !cursor->eof(); cursor->next())
        if (cursor->value(idField).toLongLong() == id)
            return cursor->value(field);
    // ADD_FAILURE is used because the ASSERT macros cannot return from a function with a result.
    // The null returned next would otherwise pass for an empty date.
    ADD_FAILURE() << "no record " << id << " in " << file.toStdString();
    return {};
}

// A failed ASSERT leaves only this helper; the calling test goes on, marked as failed. The file is
// opened without text mode, so line ends are written exactly as given, and it is closed on return,
// before the caller reads it.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Restores the current folder when a test changed it.
struct CurrentFolderGuard
{
    // Taken at construction, so the guard has to be declared before the folder is changed.
    const QString saved = QDir::currentPath();
    // Runs on an early return from a failed ASSERT as well, so later tests start in the usual
    // folder.
    ~CurrentFolderGuard() { QDir::setCurrent(saved); }
};
} // namespace

// Dates of every table in the short date format of the locale; a mail's date month first with its time.
TEST_F(DataModuleTest, DatesAreShownInTheShortFormatOfTheLocale)
{
    open();
    const QDate day(2026, 9, 15);
    // The 30 seconds are there to be dropped: the expected texts end at the minute.
    const QDateTime mailTime(day, QTime(14, 5, 30));
    struct Case
    {
        const char* label;
        // A pointer to member, so the cases name a table without holding one; it is resolved on
        // the open module with (*dm).*table.
        Member table;
        const char* field;
        QVariant value;
        const char* enUS;
        const char* deDE;
    };
    // Day and month swap with the locale for plain dates: 2 January 2026 is 01/02/2026 or
    // 02.01.2026. The mail date keeps the month first in both, so 4 March gives 03.04.2026 in
    // German, where only the separator and the 24 hour clock change. A null date shows as empty
    // text.
    const Case cases[] = {
        {"version released", &TDataModule1::VersionsTable, "ReleaseDate", day, "09/15/2026", "15.09.2026"},
        {"product released", &TDataModule1::ProductTable, "ReleaseDate", day, "09/15/2026", "15.09.2026"},
        {"registration bought", &TDataModule1::RegistrationTable, "DateBought", QDate(2026, 1, 2), "01/02/2026",
         "02.01.2026"},
        {"upgrade bought", &TDataModule1::UpgradeTable, "DateBought", day, "09/15/2026", "15.09.2026"},
        {"bug opened", &TDataModule1::BugTable, "DateOpened", day, "09/15/2026", "15.09.2026"},
        {"bug closed", &TDataModule1::BugTable, "DateClosed", QDate(1999, 12, 31), "12/31/1999", "31.12.1999"},
        {"bug not closed", &TDataModule1::BugTable, "DateClosed", QVariant(), "", ""},
        {"request opened", &TDataModule1::RequestsTable, "DateOpened", day, "09/15/2026", "15.09.2026"},
        {"request closed", &TDataModule1::RequestsTable, "DateClosed", day, "09/15/2026", "15.09.2026"},
        {"mail on server", &TDataModule1::EMailsTable, "OnServerAsOf", day, "09/15/2026", "15.09.2026"},
        {"mail date", &TDataModule1::EMailsTable, "Date", mailTime, "09/15/2026 2:05 PM", "09.15.2026 14:05"},
        {"mail date morning", &TDataModule1::EMailsTable, "Date", QDateTime(QDate(2026, 3, 4), QTime(9, 7)),
         "03/04/2026 9:07 AM", "03.04.2026 09:07"},
        {"mail without date", &TDataModule1::EMailsTable, "Date", QVariant(), "", ""},
        {"new mail", &TDataModule1::EMailsTable, "New", true, "Yes", "Yes"},
        {"read mail", &TDataModule1::EMailsTable, "New", false, "", ""},
    };

    // Every date field of the store is in the table above.
    std::set<std::pair<QString, QString>> covered;
    // Tables are matched by file name, so tableName() has to equal the fileName of the schema.
    for (const Case& c : cases)
        covered.insert({((*dm).*c.table)->tableName(), QLatin1String(c.field)});
    for (const Schema::TableSpec& table : Schema::tables()) {
        for (const FieldDef& f : table.def.fields) {
            if (f.type == FieldType::Date || f.type == FieldType::DateTime) {
                // A date field added to the schema without a case above fails here; EXPECT lets
                // one run list all that are missing.
                EXPECT_TRUE(covered.count({table.def.fileName, f.name}))
                    << table.def.fileName.toStdString() << "." << f.name.toStdString();
            }
        }
    }

    // Each case is a record of its own, followed by another so that the grid path shows a row that is
    // not the current record.
    struct Stored
    {
        // Points into the cases array, which therefore has to outlive the list.
        const Case* c;
        qint64 id;
    };
    QList<Stored> stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TmeDBISAMTable& t = *((*dm).*c.table);
        t.insert();
        t.setValue(QLatin1String(c.field), c.value);
        // Products also get a number and a name. One record is stored before this case, so they
        // are P1 and Tool 1.
        if (&t == dm->ProductTable)
            put(t, {{"ProductNum", QStringLiteral("P%1").arg(stored.size())},
                    {"ProductName", QStringLiteral("Tool %1").arg(stored.size())}});
        ASSERT_TRUE(dm->savePost(t));
        stored.append({&c, t.currentRecordId()});
    }
    // Upgrades follow the current registration: theirs stays current while the upgrades are added.
    dm->RegistrationTable->first();
    // Registrations come after upgrades, since inserting a registration makes the new one current
    // and the extra upgrade would then belong to it. Afterwards each table has at least two
    // records to move between, which the row changes below rely on.
    for (TmeDBISAMTable* t : {dm->VersionsTable, dm->ProductTable, dm->UpgradeTable, dm->RegistrationTable,
                              dm->BugTable, dm->RequestsTable, dm->EMailsTable}) {
        t->insert();
        if (t == dm->ProductTable)
            put(*t, {{"ProductNum", "Last"}, {"ProductName", "Last"}});
        ASSERT_TRUE(dm->savePost(*t));
    }

    for (const char* localeName : {"en_US", "de_DE"}) {
        // The locale changes while the tables are open and filled, so the same stored records have
        // to show differently without being reopened.
        formats.setLocale(QLocale(QString::fromLatin1(localeName)));
        const bool us = QLatin1String(localeName) == QLatin1String("en_US");
        for (const Stored& s : stored) {
            SCOPED_TRACE(std::string(localeName) + " " + s.c->label);
            TmeDBISAMTable& t = *((*dm).*s.c->table);
            // The extra registration, or the registration case, may be current by now. Going back
            // to the first one brings its upgrades into the table again; without it the row search
            // could miss the record.
            if (&t == dm->UpgradeTable)
                dm->RegistrationTable->first();
            const QString expected = QString::fromUtf8(us ? s.c->enUS : s.c->deDE);
            const int field = t.fieldIndex(QLatin1String(s.c->field));
            int row = -1;
            // The row is looked up by id because the table's order need not be the order of
            // insertion.
            for (int r = 0; r < t.recordCount(); ++r)
                if (t.recordIdAt(r) == s.id)
                    row = r;
            ASSERT_GE(row, 0);
            // Rows count from 0 and record numbers from 1. Row 0 moves the table to record 2, and
            // a later row, say 3, moves it to record 1, so the current record is another one in
            // both cases.
            t.setRecNo(row == 0 ? 2 : 1);
            ASSERT_NE(t.currentRecordId(), s.id);
            EXPECT_EQ(t.displayTextAt(row, field), expected) << "a grid row";
            t.setRecNo(row + 1);
            ASSERT_EQ(t.currentRecordId(), s.id);
            EXPECT_EQ(t.fieldByName(QLatin1String(s.c->field)).displayText(), expected) << "the current record";
        }
    }

    // Lookup copies show their dates the same way.
    formats.setLocale(QLocale(QStringLiteral("de_DE")));
    // The lookup copy is a table of its own and is refreshed to take in the versions added since
    // it was opened. The key is the id of the first stored case, so a version has to stay first in
    // the list.
    dm->VersionLookupTable->refresh();
    ASSERT_TRUE(dm->VersionLookupTable->findKey({stored.first().id}));
    EXPECT_EQ(dm->VersionLookupTable->fieldByName(QStringLiteral("ReleaseDate")).displayText(),
              QStringLiteral("15.09.2026"));
}

// A date typed in the short format of the locale (or as ISO text) is stored as that date; empty is none.
TEST_F(DataModuleTest, TypedDatesAreReadInTheShortFormatOfTheLocale)
{
    open();
    struct Case
    {
        const char* locale;
        const char* typed;
        QDate stored; // invalid: no date
    };
    // Leading zeros are optional, and the same day is typed in opposite orders: 1/2/2026 and
    // 2.1.2026 both mean 2 January. ISO text is accepted beside the short format.
    const Case cases[] = {
        {"en_US", "09/15/2026", QDate(2026, 9, 15)}, {"en_US", "1/2/2026", QDate(2026, 1, 2)},
        {"en_US", "2026-09-15", QDate(2026, 9, 15)}, {"en_US", "", QDate()},
        {"de_DE", "15.09.2026", QDate(2026, 9, 15)}, {"de_DE", "2.1.2026", QDate(2026, 1, 2)},
        {"de_DE", "", QDate()},
    };
    TmeDBISAMTable& bugs = *dm->BugTable;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " '" + c.typed + "'");
        formats.setLocale(QLocale(QString::fromLatin1(c.locale)));
        bugs.insert();
        bugs.setValue(QStringLiteral("Description"), QStringLiteral("b"));
        // The same field object is used again after the post and the next edit, so it has to
        // follow the table's current record.
        TField closed = bugs.fieldByName(QStringLiteral("DateClosed"));
        closed.setText(QString::fromLatin1(c.typed));
        ASSERT_TRUE(dm->savePost(bugs));
        const QVariant kept = storedValue(dm->database(), QStringLiteral("Bugs.DAT"), QStringLiteral("IssueNum"),
                                          bugs.currentRecordId(), QStringLiteral("DateClosed"));
        EXPECT_EQ(kept.toDate(), c.stored);
        // No date may be kept as null or as an invalid date; either counts as empty.
        EXPECT_EQ(kept.isNull() || !kept.toDate().isValid(), !c.stored.isValid());
        // What is shown reads back as the same date.
        bugs.edit();
        closed.setText(closed.displayText());
        EXPECT_EQ(closed.asDate(), c.stored);
        // Drops the repeated edit, so the next case inserts into a table that is not being edited.
        ASSERT_TRUE(dm->saveCancel(bugs));
    }
}

// A token or stop text ending in a blank gets the end marker when typed, once; shown and searched without it.
TEST_F(DataModuleTest, TypedTokensEndingInABlankAreStoredWithTheEndMarker)
{
    open();
    // Rules belong to a parser, so one is added before them.
    addRecord(*dm->EMailParserTable, {{"Description", "Shop"}, {"Subject", "Order"}});
    const QString marker{QChar(EndMarker)};
    struct Case
    {
        const char* field;
        QString typed;
        QString stored;
        QString shown;
    };
    // The first two cases gain a marker, one of them being nothing but blanks. The next two do not
    // end in a blank and stay as typed. The last two already carry the marker and must not get a
    // second.
    const Case cases[] = {
        {"Token", u"Name: "_s, u"Name: "_s + marker, u"Name: "_s},
        {"UntilFound", u"   "_s, u"   "_s + marker, u"   "_s},
        {"Token", u"Name:"_s, u"Name:"_s, u"Name:"_s},
        {"UntilFound", u"end"_s, u"end"_s, u"end"_s},
        {"Token", u"Name: "_s + marker, u"Name: "_s + marker, u"Name: "_s},
        {"UntilFound", u"Zip "_s + marker, u"Zip "_s + marker, u"Zip "_s},
    };
    TmeDBISAMTable& rules = *dm->EMailParserItemsTable;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.typed.toStdString() + "'");
        const QString field = QLatin1String(c.field);
        rules.insert();
        rules.setValue(QStringLiteral("DataItem"), QStringLiteral("LastName"));
        // setText is the way typed input takes. The marker is added there and not on posting, as
        // the check of the unposted record shows.
        rules.fieldByName(field).setText(c.typed);
        EXPECT_EQ(rules.value(field).toString(), c.stored) << "in the record being edited";
        ASSERT_TRUE(rules.post());
        const QVariant kept = storedValue(dm->database(), QStringLiteral("EMailParserItems.DAT"),
                                          QStringLiteral("ParserItem"), rules.currentRecordId(), field);
        EXPECT_EQ(kept.toString(), c.stored) << "as stored";
        EXPECT_EQ(rules.fieldByName(field).displayText(), c.shown);
        EXPECT_EQ(withoutEndMarker(kept.toString()), c.shown) << "the text searched for";
    }
}

// Parser files written without the end marker: the import adds it, once.
TEST_F(DataModuleTest, ImportedTokensEndingInABlankGetTheEndMarker)
{
    open();
    const QString marker{QChar(EndMarker)};
    struct Case
    {
        QString token;
        QString untilFound;
        QString storedToken;
        QString storedUntil;
    };
    // The last case has an empty token, which stays empty: only text that ends in a blank gets a
    // marker.
    const QList<Case> cases{
        {u"Name: "_s, u" "_s, u"Name: "_s + marker, u" "_s + marker},
        {u"City:"_s, u"end"_s, u"City:"_s, u"end"_s},
        {u"Zip "_s + marker, u"Tel:  "_s + marker, u"Zip "_s + marker, u"Tel:  "_s + marker},
        {QString(), u"x "_s, QString(), u"x "_s + marker},
    };
    ParserDefinition parser;
    parser.Description = QStringLiteral("Shop");
    parser.Subject = QStringLiteral("Order");
    QList<ParserRule> fileRules;
    for (const Case& c : cases) {
        ParserRule r;
        r.DataItem = QStringLiteral("LastName");
        r.Token = c.token;
        r.UntilFound = c.untilFound;
        fileRules << r;
    }
    // Only this file is handed to the importer; the rules are found in the file beside it with the
    // same base name, so the two names have to match.
    const QString emp = folder.file(QStringLiteral("Shop.EMP"));
    ParserFile::writeParsers(emp, {parser});
    ParserFile::writeRules(folder.file(QStringLiteral("Shop.PIT")), fileRules);
    // The file itself holds the texts without marker where the case has none.
    ASSERT_EQ(ParserFile::readRules(folder.file(QStringLiteral("Shop.PIT")))[0].Token, QStringLiteral("Name: "));

    const ParserImportReport report = ParserImporter::importFiles(dm->database(), {emp});
    ASSERT_EQ(report.imported, 1);
    ASSERT_EQ(report.parserNums.size(), 1);
    const QList<ParserRule> read = ParserTables::readRules(dm->database(), report.parserNums.first());
    // Stops before the loop, which indexes both lists in step and relies on the rules keeping
    // their file order.
    ASSERT_EQ(read.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].Token, cases[i].storedToken);
        EXPECT_EQ(read[i].UntilFound, cases[i].storedUntil);
    }
    // Shown through the data module without the marker.
    dm->EMailParserItemsTable->setRange({report.parserNums.first()}, {report.parserNums.first()});
    // Both ends of the range are the imported parser's number, which leaves just its four rules.
    ASSERT_EQ(dm->EMailParserItemsTable->recordCount(), int(cases.size()));
    dm->EMailParserItemsTable->first();
    EXPECT_EQ(dm->EMailParserItemsTable->fieldByName(QStringLiteral("Token")).displayText(), QStringLiteral("Name: "));
    EXPECT_EQ(dm->EMailParserItemsTable->fieldByName(QStringLiteral("UntilFound")).displayText(), QStringLiteral(" "));
}

// The unused IDs offered for a sale are those of the registration's product, whichever way it changed.
TEST_F(DataModuleTest, UnusedIdsOfferedFollowTheRegistrationsProduct)
{
    open();
    // A null user marks an ID as unused; A-used starts with user 7 and must not be offered at
    // first.
    auto addId = [this](const char* product, const char* id, QVariant user = {}) {
        addRecord(*dm->ProductIDTable, {{"ProductNum", product}, {"RegistrationID", id}, {"UserNum", user}});
    };
    addId("A", "A-1");
    addId("A", "A-2");
    addId("A", "A-used", 7);
    addId("B", "B-1");
    addId("B", "B-2");
    addId("B", "B-3");
    addId("C", "C-1");

    TmeDBISAMTable& registrations = *dm->RegistrationTable;
    TmeDBISAMTable& offered = *dm->ProdIDSLookupTable;
    // Reads the offered IDs afresh after each step and sorts them, so the comparison does not
    // depend on the table's order. Only the lookup's own cursor moves.
    auto offeredIds = [&] {
        QStringList ids;
        for (offered.first(); !offered.eof(); offered.next())
            ids << offered.value(QStringLiteral("RegistrationID")).toString();
        ids.sort();
        return ids;
    };
    // Changes the pool through the module's own table. The loop stops on the wanted ID, and
    // reaching the end means it does not exist.
    auto assignTo = [&](const char* id, int user) {
        TmeDBISAMTable& pool = *dm->ProductIDTable;
        for (pool.first(); !pool.eof(); pool.next())
            if (pool.value(QStringLiteral("RegistrationID")).toString() == QLatin1String(id))
                break;
        ASSERT_FALSE(pool.eof());
        pool.edit();
        pool.setValue(QStringLiteral("UserNum"), user);
        ASSERT_TRUE(dm->savePost(pool));
    };
    const QStringList ofA{u"A-1"_s, u"A-2"_s};
    const QStringList ofB{u"B-1"_s, u"B-2"_s, u"B-3"_s};

    EXPECT_TRUE(offeredIds().isEmpty()) << "no registration yet";
    struct Step
    {
        const char* label;
        std::function<void()> action;
        QStringList expected;
    };
    // The steps build on each other and cannot be reordered. The first registration goes from A to
    // B, back to A on cancel, then to "b"; the second holds A and the third D. Product C has an ID
    // but no registration, so C-1 must not appear in a result.
    const Step steps[] = {
        {"a new registration has no product", [&] { registrations.insert(); }, {}},
        {"its product typed", [&] { registrations.setValue(QStringLiteral("ProductID"), QStringLiteral("A")); }, ofA},
        {"posted", [&] { ASSERT_TRUE(dm->savePost(registrations)); }, ofA},
        {"changed in place",
         [&] {
             // Left unposted on purpose: the offer has to follow the value in the edit buffer, and
             // the next step cancels this edit.
             registrations.edit();
             registrations.setValue(QStringLiteral("ProductID"), QStringLiteral("B"));
         },
         ofB},
        {"the change cancelled", [&] { ASSERT_TRUE(dm->saveCancel(registrations)); }, ofA},
        {"changed in another letter case and posted",
         [&] {
             // A lower case "b" still finds the IDs stored under B, so products are matched
             // without regard to letter case.
             registrations.edit();
             registrations.setValue(QStringLiteral("ProductID"), QStringLiteral("b"));
             ASSERT_TRUE(dm->savePost(registrations));
         },
         ofB},
        {"a second registration of A",
         [&] {
             addRecord(registrations, {{"ProductID", "A"}});
         },
         ofA},
        {"scrolled to the first", [&] { registrations.first(); }, ofB},
        {"scrolled to the next", [&] { registrations.next(); }, ofA},
        {"an ID of A assigned elsewhere", [&] { assignTo("A-1", 9); }, {u"A-2"_s}},
        {"an ID of A added elsewhere", [&] { addId("A", "A-3"); }, {u"A-2"_s, u"A-3"_s}},
        {"an ID of A released elsewhere",
         [&] {
             // This change goes through a separate cursor, past the module's own table, and the
             // offer still has to show it. Clearing the user makes A-used free again.
             const auto pool = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("ProductIDs.DAT"));
             for (pool->first(); !pool->eof(); pool->next())
                 if (pool->value(QStringLiteral("RegistrationID")).toString() == QLatin1String("A-used"))
                     break;
             ASSERT_FALSE(pool->eof());
             pool->edit();
             pool->setValue(QStringLiteral("UserNum"), QVariant());
             ASSERT_TRUE(pool->post());
         },
         {u"A-2"_s, u"A-3"_s, u"A-used"_s}},
        {"a registration of a product without IDs",
         [&] {
             // D has no IDs, so the offer has to be empty and not fall back to those of the
             // registration before.
             addRecord(registrations, {{"ProductID", "D"}});
         },
         {}},
        {"scrolled back to the registration of A", [&] { registrations.prior(); }, {u"A-2"_s, u"A-3"_s, u"A-used"_s}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.action();
        EXPECT_EQ(offeredIds(), step.expected);
    }
}

// "Colors.txt" is read from the program folder, never from the folder the program was started in.
TEST_F(DataModuleTest, CustomColoursComeFromTheProgramFolder)
{
    TempFolder elsewhere;
    writeText(elsewhere.file(QStringLiteral("Colors.txt")), "clBlue\n");
    // Declared after the folder it leaves, so it is destroyed first and the current folder is
    // restored before that one goes.
    CurrentFolderGuard guard;
    // A relative path would now find the file with clBlue, which neither case expects.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    struct Case
    {
        const char* label;
        const char* programFile; // null: no file in the program folder
        QStringList expected;
    };
    // Blank lines are skipped, blanks around an entry are trimmed, and the last line counts
    // without a line end. Four lines thus give three colours. With no file the list is empty.
    const Case cases[] = {
        {"a file in the program folder",
         "clRed\r\n\r\n  $0000FF00  \nclYellow",
         {u"clRed"_s, u"$0000FF00"_s, u"clYellow"_s}},
        {"none in the program folder", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder program;
        if (c.programFile)
            writeText(program.file(QStringLiteral("Colors.txt")), c.programFile);
        // Built by hand because the program folder differs per case.
        dm = std::make_unique<TDataModule1>(settings, formats, program.path());
        dm->openStore();
        EXPECT_EQ(dm->customColors(), c.expected);
        // The module is a member of the fixture and would outlive the folder of this pass, so it
        // is released first.
        dm.reset();
    }
}
