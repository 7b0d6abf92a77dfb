/*
 * Exercises restructuring, index repair and delimited-text import on a real store file, checking
 * the results through newly opened cursors. The small Notes table serves the first two tests,
 * while the import tests run on tables made by Schema::prepareStore(). The repair test goes below
 * the store's own interface: it closes the database, alters bytes of an index page in the file and
 * opens it again. Cursors from the fixture refer to its one database, so they have to be dropped
 * before that database is closed.
 */
#include "StoreFixture.h"

#include "store/DelimitedText.h"
#include "store/Schema.h"
#include "store/SqliteStatement.h"

#include <QFile>

namespace {
using namespace IndexOption;

// Title holds 5 characters, just enough for "three", so a longer title shows whether widening
// worked. Its index is unique and folds case, which makes "two" and "TWO" the same key.
TableDef notesTable()
{
    TableDef def;
    def.fileName = QStringLiteral("Notes.DAT");
    def.fields = {{QStringLiteral("NoteNum"), FieldType::AutoInc, 0, {}},
                  {QStringLiteral("Title"), FieldType::String, 5, {}},
                  {QStringLiteral("Body"), FieldType::Memo, 0, {}}};
    def.indexes = {{QStringLiteral("Primary"), {QStringLiteral("NoteNum")}, Primary | Unique},
                   {QStringLiteral("Title"), {QStringLiteral("Title")}, Unique | CaseInsensitive}};
    return def;
}

// The ASSERT returns from this helper alone; the calling test carries on after a failed open. The
// QFile destructor closes the file on return, so the bytes are on hand when the import opens the
// same path.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

using MaintenanceTest = StoreFixture;
} // namespace

TEST_F(MaintenanceTest, RestructureKeepsRecordsFillsNewDefaultsAndWidens)
{
    TmeDBISAMTable& notes = create(notesTable());
    // The records get the numbers 1, 2 and 3. With 1 deleted below, the restructure has to keep 2
    // and 3 as they are and go on counting at 4.
    for (const char* t : {"one", "two", "three"})
        add(notes, {{QStringLiteral("Title"), QLatin1String(t)}, {QStringLiteral("Body"), QStringLiteral("b")}});
    notes.first();
    notes.deleteRecord(); // number 1 is gone for good
    notes.close();

    TableDef wider = notesTable();
    // Position 1 is Title. Pages goes in between Title and Body, so a copy by position instead of
    // by name would carry the "b" of Body into Pages, where 7 is expected.
    wider.fields[1].size = 50;
    wider.fields.insert(2, FieldDef{QStringLiteral("Pages"), FieldType::Integer, 0, 7});
    // Without a default the old records have nothing to take for Seen, and the check below expects
    // them to read as empty text, not as False.
    wider.fields.append(FieldDef{QStringLiteral("Seen"), FieldType::Boolean, 0, {}});
    TmeDBISAMTable alter;
    alter.setDatabase(&db);
    alter.setDefinition(wider);
    alter.NewUserMinorVersion = 5;
    alter.alterTable();

    EXPECT_EQ(db.minorVersion(QStringLiteral("Notes.DAT")), 5);
    TmeDBISAMTable& after = cursor(QStringLiteral("Notes.DAT"));
    EXPECT_EQ(after.fieldDef(2).name, QStringLiteral("Pages"));
    EXPECT_EQ(column(after, QStringLiteral("Title")), (QStringList{QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(column(after, QStringLiteral("Pages")), (QStringList{QStringLiteral("7"), QStringLiteral("7")}));
    EXPECT_EQ(column(after, QStringLiteral("Seen")), (QStringList{QString(), QString()}));
    EXPECT_EQ(column(after, QStringLiteral("NoteNum")), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    // These 19 characters fit the new size of 50 but not the old size of 5, so a title read back
    // whole proves that the limit itself moved.
    add(after, {{QStringLiteral("Title"), QStringLiteral("a much longer title")}});
    EXPECT_EQ(after.value(QStringLiteral("Title")).toString(), QStringLiteral("a much longer title"));
    EXPECT_EQ(after.value(QStringLiteral("NoteNum")).toInt(), 4);
    EXPECT_EQ(after.value(QStringLiteral("Pages")).toInt(), 7) << "the default also fills new records";
    EXPECT_THROW(add(after, {{QStringLiteral("Title"), QStringLiteral("TWO")}}), KeyViolation) << "indexes rebuilt";
}

// Two halves: the tables of a newly prepared store must be reported sound, then an index entry is
// spoiled on disk to see that it is found, rebuilt and sound on the next run.
TEST_F(MaintenanceTest, RepairReportsSoundTablesAndRebuildsADamagedIndex)
{
    Schema::prepareStore(db);
    for (const Schema::TableSpec& spec : Schema::tables()) {
        QList<int> percents;
        const RepairReport report =
            db.repairTable(spec.def.fileName, [&](int percent, const QString& text) {
                percents << percent;
                EXPECT_FALSE(text.isEmpty());
            });
        EXPECT_TRUE(report.sound) << spec.def.fileName.toStdString();
        // last() needs a non-empty list, so this also relies on the progress callback having run
        // at least once for the table.
        EXPECT_EQ(percents.last(), 100);
    }

    TmeDBISAMTable& notes = create(notesTable());
    // Four short titles keep the index on one page, so its root page is also the leaf that holds
    // the entries.
    for (const char* t : {"ant", "bee", "cat", "dog"})
        add(notes, {{QStringLiteral("Title"), QLatin1String(t)}});
    qint64 rootPage = 0;
    {
        // The page number has to be read while the connection is open. The index is named after
        // the SQL table, a "$" and the index, and the block ends the statement before the database
        // is closed.
        SqliteStatement st(db.connection(), QStringLiteral("SELECT rootpage FROM sqlite_schema WHERE name = 'Notes$Title'"));
        ASSERT_TRUE(st.step());
        rootPage = st.int64(0);
    }
    cursors.clear();
    db.close(); // checkpoints the journal into the file

    // Point the first entry of the index's only page at a record that does not exist.
    QFile file(db.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // SQLite counts pages from 1: page 1 starts at offset 0 and page 5 at 4 * 4096 = 16384. The
    // 4096 must match the page size the store uses.
    const qint64 pageStart = (rootPage - 1) * 4096;
    file.seek(pageStart);
    QByteArray page = file.read(4096);
    // The offsets below hold for a leaf page. Cells of an interior index page begin with a
    // four-byte child page number, so the arithmetic would hit the wrong bytes there.
    ASSERT_EQ(quint8(page[0]), 0x0A) << "a leaf index page";
    // On a leaf page the cell pointers follow the 8-byte header, two bytes each with the high byte
    // first: 0x0F 0xF0 means offset 4080. The first pointer belongs to the smallest key.
    const int cell = (quint8(page[8]) << 8) | quint8(page[9]);
    // The cell starts with the payload length as a varint. Below 0x80 it takes one byte, so a
    // payload of 7 fills cell + 1 to cell + 7 and its last byte is at cell + payload.
    const int payload = quint8(page[cell]);
    ASSERT_LT(payload, 0x80);
    const int rowidByte = cell + payload; // the last byte of the record is the record id
    page[rowidByte] = char(quint8(page[rowidByte]) + 40);
    // Reading moved the file position one page on; without seeking back the changed page would
    // overwrite its neighbour.
    file.seek(pageStart);
    file.write(page);
    file.close();

    db.open(folder.dataFolder());
    QStringList texts;
    const RepairReport damaged =
        db.repairTable(QStringLiteral("Notes.DAT"), [&](int, const QString& text) { texts << text; });
    EXPECT_FALSE(damaged.sound);
    EXPECT_TRUE(damaged.repaired);
    EXPECT_FALSE(damaged.problems.isEmpty());
    EXPECT_GE(texts.size(), 3);
    // A second run must find nothing left to mend, which shows that the first one changed the file
    // and did not merely report.
    EXPECT_TRUE(db.repairTable(QStringLiteral("Notes.DAT")).sound);
    TmeDBISAMTable& after = cursor(QStringLiteral("Notes.DAT"), QStringLiteral("Title"));
    EXPECT_EQ(column(after, QStringLiteral("Title")),
              (QStringList{QStringLiteral("ant"), QStringLiteral("bee"), QStringLiteral("cat"), QStringLiteral("dog")}));
}

// The first half feeds hand-written bytes to the importer, the second a file made by
// DelimitedText::write(). Columns are matched by the names in the header, so ParserNum, which the
// header does not name, stays null.
TEST_F(MaintenanceTest, ImportReadsTheDelimitedFormat)
{
    Schema::prepareStore(db);
    const char sep = char(0xFE);
    QByteArray file;
    file += QByteArray("Positioning") + sep + "Token" + sep + "UntilFound" + sep + "MatchCaseSensitive" + sep +
            "ForwardCopy" + sep + "Unknown" + sep + "DataItem" + sep + "Row\r\n";
    // The bytes are single-byte text as in Windows-1252: 0x80 must arrive as the euro sign, 0xE9
    // as é and 0xFF as U+00FF. The line ends right after a separator, so Row is empty and must
    // become null, not 0.
    file += QByteArray("1") + sep + "Price: \xFF" + sep + "\x80 caf\xE9" + sep + "True" + sep + "F" + sep + "zz" + sep +
            "Price" + sep + "\r\n";
    // Inside quotes the separator is plain text and a doubled quote stands for one, so the Token
    // arrives as a, U+00FE, a quote and b.
    file += QByteArray("3") + sep + "\"a\xFE\"\"b\"" + sep + "" + sep + "0" + sep + "1" + sep + "" + sep + "LastName" +
            sep + "-2\r\n";
    const QString path = folder.file(QStringLiteral("Shop.PIT"));
    writeBytes(path, file);

    TmeDBISAMTable& items = cursor(QStringLiteral("EMailParserItems.DAT"));
    EXPECT_EQ(items.importTable(path), 2);
    ASSERT_EQ(items.recordCount(), 2);
    items.first();
    EXPECT_EQ(items.value(QStringLiteral("Positioning")).toInt(), 1);
    EXPECT_EQ(items.value(QStringLiteral("Token")).toString(), QStringLiteral("Price: ") + QChar(0x00FF));
    EXPECT_EQ(items.value(QStringLiteral("UntilFound")).toString(), QString::fromUtf8("€ café"));
    EXPECT_TRUE(items.value(QStringLiteral("MatchCaseSensitive")).toBool());
    EXPECT_FALSE(items.value(QStringLiteral("ForwardCopy")).toBool());
    EXPECT_TRUE(items.fieldByName(QStringLiteral("Row")).isNull());
    EXPECT_TRUE(items.fieldByName(QStringLiteral("ParserNum")).isNull());
    items.next();
    EXPECT_EQ(items.value(QStringLiteral("Token")).toString(), QString::fromUtf8("a\u00FE\"b"));
    EXPECT_TRUE(items.fieldByName(QStringLiteral("UntilFound")).isNull());
    EXPECT_EQ(items.value(QStringLiteral("Row")).toInt(), -2);

    // What the writer writes, the reader reads.
    const QStringList names{QStringLiteral("Description"), QStringLiteral("Subject"), QStringLiteral("PartialMatch"),
                            QStringLiteral("HasItems"), QStringLiteral("FromEmail")};
    // The rows carry what is easily lost on the way: characters outside Latin-1, a line break
    // inside a value and an empty last value. "shop" repeats "Shop" but for case, which the
    // Description index refuses.
    const QList<QStringList> parsers{
        {QStringLiteral("Shop"), QString::fromUtf8("Order – “new”"), QStringLiteral("True"), QStringLiteral("2"), QString()},
        {QStringLiteral("Store"), QStringLiteral("line\r\nbreak"), QStringLiteral("False"), QStringLiteral("0"),
         QStringLiteral("a@b.c")},
        {QStringLiteral("shop"), QStringLiteral("dup"), QStringLiteral("False"), QStringLiteral("0"), QString()}};
    const QString emp = folder.file(QStringLiteral("Shop.EMP"));
    writeBytes(emp, DelimitedText::write(names, parsers));
    TmeDBISAMTable& list = cursor(QStringLiteral("EMailParsers.DAT"));
    // A try block instead of EXPECT_THROW, because the exception's index name is checked as well.
    try {
        list.importTable(emp);
        FAIL() << "the third parser repeats the first one's description";
    } catch (const KeyViolation& e) {
        EXPECT_EQ(e.indexName(), QStringLiteral("Description"));
    }
    ASSERT_EQ(list.recordCount(), 2) << "records before the duplicate are kept";
    list.first();
    EXPECT_EQ(list.value(QStringLiteral("Subject")).toString(), QString::fromUtf8("Order – “new”"));
    EXPECT_TRUE(list.value(QStringLiteral("PartialMatch")).toBool());
    EXPECT_EQ(list.value(QStringLiteral("HasItems")).toInt(), 2);
    EXPECT_EQ(list.value(QStringLiteral("ParserNum")).toInt(), 1);
    list.next();
    EXPECT_EQ(list.value(QStringLiteral("Subject")).toString(), QStringLiteral("line\r\nbreak"));
}

TEST_F(MaintenanceTest, MalformedDelimitedTextNamesTheFileAndLine)
{
    Schema::prepareStore(db);
    const char sep = char(0xFE);
    struct Case
    {
        QByteArray bytes;
        const char* where;
    };
    const Case cases[] = {
        {QByteArray("Row") + sep + "Col\r\n1" + sep + "2\r\nx" + sep + "3\r\n", "line 3"},
        {QByteArray("Row\r\n1\r\n2") + sep + "3" + sep + "4\r\n", "line 3"},
        {QByteArray("Token\r\n\"open\r\n"), "line 2"},
        {QByteArray(""), "line 1"},
    };
    // One cursor serves all the cases, so a failed import must leave it fit for the next one.
    TmeDBISAMTable& items = cursor(QStringLiteral("EMailParserItems.DAT"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const QString path = folder.file(QStringLiteral("Bad.PIT"));
        // Opening with WriteOnly truncates, so nothing of a longer earlier case remains behind a
        // shorter one.
        writeBytes(path, c.bytes);
        try {
            items.importTable(path);
            FAIL() << "accepted";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), StoreErrorCode::Import);
            EXPECT_TRUE(e.message().contains(QStringLiteral("Bad.PIT"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.where))) << e.message().toStdString();
        }
    }
    EXPECT_THROW(items.importTable(folder.file(QStringLiteral("Missing.PIT"))), StoreError);
}
