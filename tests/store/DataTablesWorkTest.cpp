// Backup, restore and repair of a real store folder, checked from outside with Info-ZIP's zip and unzip.
#include "store/DataTablesWork.h"
#include "store/Schema.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <list>
#include <sqlite3.h>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// Asked of the store class, so expected listings and messages follow its file name. The kill steps
// at the end of the file spell a name out as plain text and don't follow it.
const QString Store = StoreDatabase::storeFileName();
const QString NotRestored = u"Data.zip not restored: the data folder is unchanged"_s;

// A failed ASSERT here leaves only this helper, not the test that called it; gtest allows ASSERT
// only in functions that return void.
void addUsers(StoreDatabase& db, const QStringList& lastNames)
{
    auto users = TmeDBISAMTable::openCursor(db, u"Users.DAT"_s);
    for (const QString& name : lastNames) {
        users->insert();
        users->setValue(u"LastName"_s, name);
        ASSERT_TRUE(users->post());
    }
}

// A store with the full schema and one user per name, written in that order.
void writeStore(const QString& dataFolder, const QStringList& lastNames)
{
    // The schema has to be in place before addUsers opens its cursor on Users.DAT. That cursor is
    // gone again when addUsers returns, so close() runs with no cursor left on the connection.
    StoreDatabase db;
    db.open(dataFolder);
    Schema::prepareStore(db);
    addUsers(db, lastNames);
    db.close();
}

// Walks the table through UserTableIndex1, so names come in the order of that index rather than
// the order of writing. The tests write their names alphabetically and expect them back that way.
QStringList lastNames(const QString& dataFolder)
{
    StoreDatabase db;
    db.open(dataFolder);
    auto users = TmeDBISAMTable::openCursor(db, u"Users.DAT"_s, u"UserTableIndex1"_s);
    QStringList names;
    for (users->first(); !users->eof(); users->next())
        names << users->fieldByName(u"LastName"_s).asString();
    // The cursor was opened on db, so it is let go while the connection is still open.
    users.reset();
    db.close();
    return names;
}

// A file that can't be opened gives an empty array, the same as an empty file. A caller that needs
// real content has to check for that, as the bad archive test does with its store.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so earlier content is replaced. The bytes are on disk when the helper
// returns, because the destructor of QFile closes the file.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file of a folder (hidden ones too) with a digest of its bytes.
QMap<QString, QByteArray> folderState(const QString& folder)
{
    // Two states compare equal only if the same names hold the same bytes: an added, missing or
    // altered file shows up. The map sorts by name, so the order of the folder listing plays no
    // part. Sub-folders are not looked at.
    QMap<QString, QByteArray> state;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        state.insert(info.fileName(),
                     QCryptographicHash::hash(readAll(info.filePath()), QCryptographicHash::Sha256).toHex());
    return state;
}

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

// Runs a tool to its end and returns its exit code with both output channels merged. The code
// stays -1 if the tool can't start, takes longer than 120 seconds or crashes, so a check against 0
// fails in each case.
ToolRun runTool(const QString& program, const QStringList& arguments, const QString& workingFolder = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(program, arguments);
    ToolRun run;
    if (!p.waitForFinished(120000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        // Killed and then waited for, so that the QProcess is not destroyed while its program
        // still runs.
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromLocal8Bit(p.readAll());
    return run;
}

// An archive with exactly these entries, names as given (libzip writes what it is told).
void writeArchive(const QString& path, const QList<QPair<QString, QByteArray>>& entries, bool compress = true)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    // libzip doesn't copy the buffers and reads them only in zip_close, so the bytes are kept
    // alive here until then. The last argument 0 of zip_source_buffer tells it not to free them.
    std::list<QByteArray> kept;
    for (const auto& [name, bytes] : entries) {
        kept.push_back(bytes);
        zip_source_t* source = zip_source_buffer(archive, kept.back().constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        // A stored entry keeps its bytes readable inside the archive; the CRC case relies on that
        // to find a name and alter it.
        zip_set_file_compression(archive, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    // The archive is written only here; until this call nothing of the new entries is on disk.
    ASSERT_EQ(zip_close(archive), 0);
}

// The listener holds a reference to the list, so the list has to outlive the work it is set on.
// The tests declare it first for that reason.
DataTablesWork::Listener ticking(QList<int>& ticked)
{
    DataTablesWork::Listener listener;
    listener.tableDone = [&ticked](int table) { ticked << table; };
    return listener;
}

// The work folders start with a dot and are skipped without QDir::Hidden. They are looked for in
// the folder given, not below it; the tests pass the root of the temporary folder.
QStringList restoreLeftovers(const QString& programFolder)
{
    return QDir(programFolder).entryList({u".Data-restore-*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

class DataTablesWorkTest : public ::testing::Test
{
protected:
    // The archive of a store holding these users, as the backup writes it, in its own folder.
    QByteArray archiveOf(const QStringList& names)
    {
        // Emptied first, so a second call can't add its users to the store of the first. The
        // folder stays afterwards, and the bad archive test reads the store file from it.
        const QString source = folder.file(u"Source"_s);
        QDir(source).removeRecursively();
        writeStore(source, names);
        EXPECT_TRUE(DataTablesWork(source, source).backup().ok());
        return readAll(QDir(source).filePath(u"Data.zip"_s));
    }

    // Declared before data and backups, whose initializers call it; members are built in the order
    // of declaration.
    TempFolder folder;
    const QString data = folder.dataFolder();
    const QString backups = folder.file(u"Backups"_s);
};

} // namespace

TEST_F(DataTablesWorkTest, BackupIsACheckedArchiveOfTheStoreWithItsLastPostAndNothingElse)
{
    writeStore(data, {u"Ames"_s});
    // A connection still open with its last post only in the journal, an earlier archive and another zip file
    // in the data folder, which is also the backup folder.
    StoreDatabase open;
    // Stays open until the backup is done, because closing the last connection would move the
    // journal into the store file and remove it.
    open.open(data);
    addUsers(open, {u"Baker"_s});
    // Proves the starting point: a missing journal also has size 0, and without one the test would
    // say nothing about the last post.
    ASSERT_GT(QFileInfo(QDir(data).filePath(Store + u"-wal"_s)).size(), 0);
    // Not a zip at all, so unzip -t can pass later only if the backup replaced this file.
    writeAll(QDir(data).filePath(u"Data.zip"_s), "an earlier archive");
    // The upper-case extension checks that zip files are left out whatever the case of their
    // ending.
    writeAll(QDir(data).filePath(u"Other.ZIP"_s), "not archived");
    writeAll(QDir(data).filePath(u"Colors.txt"_s), "clRed\n");

    QList<int> ticked;
    DataTablesWork work(data, data);
    work.setListener(ticking(ticked));
    const DataTablesWork::Outcome outcome = work.backup();
    open.close();

    EXPECT_TRUE(outcome.ok()) << outcome.errors.join(u'\n').toStdString();
    EXPECT_EQ(ticked.size(), 22);
    EXPECT_EQ(outcome.tablesDone, 22);
    const QString archive = QDir(data).filePath(u"Data.zip"_s);
    const ToolRun test = runTool(u"unzip"_s, {u"-t"_s, archive});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
    // -Z1 prints bare entry names, one to a line. They are sorted because the order inside the
    // archive is not what is tested.
    const ToolRun list = runTool(u"unzip"_s, {u"-Z1"_s, archive});
    QStringList entries = list.output.split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    EXPECT_EQ(entries, (QStringList{u"Colors.txt"_s, Store}));

    const QString unpacked = folder.file(u"Unpacked"_s);
    ASSERT_EQ(runTool(u"unzip"_s, {u"-q"_s, archive, u"-d"_s, unpacked}).exitCode, 0);
    // Baker was only in the journal, so finding both names shows that the archived store file took
    // in the journal's content.
    EXPECT_EQ(lastNames(unpacked), (QStringList{u"Ames"_s, u"Baker"_s}));
    EXPECT_TRUE(QDir(data).entryList({u".Data-*.zip"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(DataTablesWorkTest, BackupThatCannotHoldTheStoreStillKeepsTheEarlierArchive)
{
    writeStore(data, {u"Ames"_s});
    ASSERT_TRUE(DataTablesWork(data, backups).backup().ok());
    const QByteArray earlier = readAll(QDir(backups).filePath(u"Data.zip"_s));

    // Another connection reads while the journal holds a later post: the journal cannot be emptied.
    StoreDatabase writer;
    writer.open(data);
    addUsers(writer, {u"Baker"_s});
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(QDir(data).filePath(Store)).constData(), &reader), SQLITE_OK);
    // BEGIN alone takes no lock in SQLite. The SELECT starts the read snapshot, and the open
    // transaction holds it until COMMIT, which keeps the journal from being reset.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr), SQLITE_OK);

    const DataTablesWork::Outcome outcome = DataTablesWork(data, backups).backup();
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    writer.close();

    // The cause comes first, then what it means for the archive.
    EXPECT_EQ(outcome.errors, (QStringList{Store + u" cannot open file, may be in use"_s,
                                           u"Data.zip not replaced: the earlier archive is kept"_s}));
    EXPECT_EQ(outcome.tablesDone, 0);
    EXPECT_EQ(readAll(QDir(backups).filePath(u"Data.zip"_s)), earlier);
    // The failed attempt may leave no partial archive beside the earlier one, hidden or not.
    EXPECT_EQ(QDir(backups).entryList(QDir::Files | QDir::Hidden), QStringList{u"Data.zip"_s});
}

TEST_F(DataTablesWorkTest, ArchiveMadeByZipRestoresOverTheOldStore)
{
    writeStore(data, {u"Ames"_s});
    const QString source = folder.file(u"Source"_s);
    writeStore(source, {u"Cole"_s, u"Dunn"_s});
    writeAll(QDir(source).filePath(u"Colors.txt"_s), "clBlue\n");
    QDir().mkpath(backups);
    // Run inside the source folder so that the entries get bare names; zip would store the folders
    // of a longer path, and the restore refuses such names.
    const ToolRun zip =
        runTool(u"zip"_s, {u"-q"_s, u"-6"_s, QDir(backups).filePath(u"Data.zip"_s), Store, u"Colors.txt"_s}, source);
    ASSERT_EQ(zip.exitCode, 0) << zip.output.toStdString();

    QList<int> ticked;
    DataTablesWork work(data, backups);
    work.setListener(ticking(ticked));
    const DataTablesWork::Outcome outcome = work.restore();

    EXPECT_TRUE(outcome.ok()) << outcome.errors.join(u'\n').toStdString();
    EXPECT_EQ(ticked.size(), 22);
    // Ames is gone: the restore replaces the store and doesn't merge the two.
    EXPECT_EQ(lastNames(data), (QStringList{u"Cole"_s, u"Dunn"_s}));
    EXPECT_EQ(readAll(QDir(data).filePath(u"Colors.txt"_s)), "clBlue\n");
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden), (QStringList{u"Colors.txt"_s, Store}));
    EXPECT_TRUE(restoreLeftovers(folder.path()).isEmpty());
}

TEST_F(DataTablesWorkTest, BadArchivesChangeNothingAndSayWhy)
{
    const QByteArray good = archiveOf({u"Cole"_s});
    // Has to follow archiveOf, which writes the Source folder this reads from.
    const QByteArray store = [&] { return readAll(QDir(folder.file(u"Source"_s)).filePath(Store)); }();
    ASSERT_FALSE(store.isEmpty());

    struct Case
    {
        const char* what;
        std::function<void(const QString& archive)> make;
        QString firstLine; // the error page's first line starts with it
        // Left empty where the start of the line is enough, as every string contains the empty
        // one.
        QString contains;
    };
    // Each case builds one archive. Cutting the file in half loses the central directory, which a
    // zip keeps at its end. The refused names stand after the store in some cases and before it in
    // another, so a sound store entry must not hide them.
    const QList<Case> cases = {
        {"missing", [](const QString&) {}, u"Data.zip not found"_s, {}},
        {"truncated", [&](const QString& a) { writeAll(a, good.left(good.size() / 2)); }, u"Data.zip "_s, {}},
        {"CRC damage",
         [&](const QString& a) {
             writeArchive(a, {{Store, store}}, false);
             QByteArray bytes = readAll(a);
             // Stored uncompressed, the name can be found as plain text. Changing one letter keeps
             // all lengths and offsets, so the archive still opens and only the entry's CRC
             // disagrees.
             const qsizetype at = bytes.indexOf("Cole");
             ASSERT_GT(at, 0);
             bytes[at] = 'K';
             writeAll(a, bytes);
         },
         Store + u' ', u"CRC"_s},
        {"parent folder",
         [&](const QString& a) {
             writeArchive(a, {{Store, store}, {u"../x"_s, "x"}});
         },
         u"../x refused: not a bare file name"_s,
         {}},
        {"sub-folder",
         [&](const QString& a) {
             writeArchive(a, {{u"sub/x"_s, "x"}, {Store, store}});
         },
         u"sub/x refused: not a bare file name"_s,
         {}},
        {"absolute",
         [&](const QString& a) {
             writeArchive(a, {{Store, store}, {u"/abs"_s, "x"}});
         },
         u"/abs refused: not a bare file name"_s,
         {}},
        {"no store",
         [&](const QString& a) {
             writeArchive(a, {{u"Colors.txt"_s, "clRed"}});
         },
         Store + u" not found in Data.zip"_s,
         {}},
        {"not a store",
         [&](const QString& a) {
             // The entry itself is sound and passes its CRC, but the bytes have no SQLite header,
             // so the refusal has to come from the integrity check.
             writeArchive(a, {{Store, QByteArray(8192, 'z')}});
         },
         Store + u" failed the integrity check: "_s,
         {}},
    };
    writeStore(data, {u"Ames"_s});
    writeAll(QDir(data).filePath(u"Colors.txt"_s), "clGreen\n");
    const auto before = folderState(data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so that no archive of the case before is found; the
        // missing case depends on it.
        QDir(backups).removeRecursively();
        QDir().mkpath(backups);
        const QString archive = QDir(backups).filePath(u"Data.zip"_s);
        c.make(archive);

        QList<int> ticked;
        DataTablesWork work(data, backups);
        work.setListener(ticking(ticked));
        const DataTablesWork::Outcome outcome = work.restore();

        ASSERT_FALSE(outcome.errors.isEmpty());
        EXPECT_TRUE(outcome.errors.first().startsWith(c.firstLine)) << outcome.errors.first().toStdString();
        EXPECT_TRUE(outcome.errors.first().contains(c.contains)) << outcome.errors.first().toStdString();
        if (QString::fromLatin1(c.what) != u"missing"_s) {
            EXPECT_EQ(outcome.errors.last(), NotRestored);
        }
        EXPECT_EQ(outcome.archiveMissing, QString::fromLatin1(c.what) == u"missing"_s);
        EXPECT_TRUE(ticked.isEmpty());
        EXPECT_EQ(folderState(data), before);
        EXPECT_TRUE(restoreLeftovers(folder.path()).isEmpty());
        // This is where ../x would land if it were unpacked from a folder directly under the
        // temporary root.
        EXPECT_FALSE(QFile::exists(folder.file(u"x"_s)));
    }
    EXPECT_EQ(lastNames(data), QStringList{u"Ames"_s});
}

// A restore killed part-way leaves the old store or the new one, whole, and the next restore clears its traces.
class RestoreKillTest : public DataTablesWorkTest, public ::testing::WithParamInterface<std::pair<const char*, bool>>
{
};

TEST_P(RestoreKillTest, LeavesTheOldStoreOrTheNew)
{
    const auto [stopAt, newStore] = GetParam();
    // The same test body runs in two processes. The child takes this branch and gets the parent's
    // folders as values, since it builds a fixture of its own.
    if (ChildProcess::role() == u"restorer") {
        DataTablesWork work(ChildProcess::value(u"data"_s), ChildProcess::value(u"backups"_s));
        DataTablesWork::Listener listener;
        // SIGKILL can't be caught, so no destructor or cleanup runs. If no step has the name in
        // stopAt, the restore simply finishes, and the parent's check for a killed child fails.
        listener.step = [&](const QString& step) {
            if (step == QString::fromLatin1(stopAt))
                std::raise(SIGKILL);
        };
        work.setListener(listener);
        work.restore();
        return;
    }
    const QByteArray archive = archiveOf({u"Cole"_s});
    QDir().mkpath(backups);
    writeAll(QDir(backups).filePath(u"Data.zip"_s), archive);
    writeStore(data, {u"Ames"_s, u"Baker"_s});

    const auto outcome = ChildProcess::runCurrentTest(u"restorer"_s, {{u"data"_s, data}, {u"backups"_s, backups}});
    ASSERT_TRUE(outcome.killed) << outcome.output.toStdString();

    // Whatever the stop, the data folder holds the store alone, with no half-written file beside
    // it.
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList{Store});
    EXPECT_EQ(lastNames(data), newStore ? QStringList{u"Cole"_s} : (QStringList{u"Ames"_s, u"Baker"_s}));
    {
        // The block ends the statement and then the connection before the next restore has to
        // replace this file.
        StoreDatabase db;
        db.open(data);
        SqliteStatement check(db.connection(), u"PRAGMA integrity_check"_s);
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), u"ok"_s);
    }
    // Without leftovers here, the last check would prove nothing about clearing them.
    ASSERT_FALSE(restoreLeftovers(folder.path()).isEmpty()) << "the killed run left its work folder";
    EXPECT_TRUE(DataTablesWork(data, backups).restore().ok());
    EXPECT_EQ(lastNames(data), QStringList{u"Cole"_s});
    EXPECT_TRUE(restoreLeftovers(folder.path()).isEmpty());
}

// Step to stop at, and whether the new store is expected then: the first two stops must leave Ames
// and Baker, the last one Cole.
INSTANTIATE_TEST_SUITE_P(Steps, RestoreKillTest,
                         ::testing::Values(std::pair{"extract MarvettRegistration.db", false},
                                           std::pair{"swap MarvettRegistration.db", false},
                                           std::pair{"swapped", true}));

TEST_F(DataTablesWorkTest, RepairListsADamagedIndexAndTicksTheSoundTables)
{
    writeStore(data, {u"Ames"_s, u"Baker"_s, u"Cole"_s});
    qint64 rootPage = 0;
    {
        StoreDatabase db;
        db.open(data);
        SqliteStatement st(db.connection(), u"SELECT rootpage FROM sqlite_schema WHERE name = 'Users$NameIndex'"_s);
        ASSERT_TRUE(st.step());
        rootPage = st.int64(0);
    }
    // Point the first entry of the index's only page at a record that does not exist.
    QFile file(QDir(data).filePath(Store));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // SQLite numbers pages from 1, so with pages of 4096 bytes page 5 starts at byte 16384.
    const qint64 pageStart = (rootPage - 1) * 4096;
    file.seek(pageStart);
    QByteArray page = file.read(4096);
    ASSERT_EQ(quint8(page[0]), 0x0A) << "a leaf index page";
    // A leaf page has a header of 8 bytes, followed by the cell offsets as two bytes each, high
    // byte first, counted from the start of the page. Bytes 0x0F 0xF0 give 4080.
    const int cell = (quint8(page[8]) << 8) | quint8(page[9]);
    const int payload = quint8(page[cell]);
    // Below 0x80 the length takes a single byte, which the next line relies on. The payload starts
    // right after it, so cell + payload is its last byte: with a length of 12, cell + 12.
    ASSERT_LT(payload, 0x80);
    page[cell + payload] = char(quint8(page[cell + payload]) + 40);
    file.seek(pageStart);
    file.write(page);
    // Closing flushes the changed page before the repair opens the store.
    file.close();

    QList<int> ticked;
    QList<int> percents;
    DataTablesWork work(data, data);
    DataTablesWork::Listener listener = ticking(ticked);
    listener.repairProgress = [&](int percent, const QString&) { percents << percent; };
    work.setListener(listener);
    const DataTablesWork::Outcome damaged = work.repair();
    EXPECT_EQ(damaged.errors, QStringList{u"Users.DAT damage or corruption present in the table."_s});
    // Users.DAT is table 0 and gets no tick, which leaves 21 of the 22.
    EXPECT_EQ(ticked.size(), 21);
    EXPECT_FALSE(ticked.contains(0));
    EXPECT_EQ(percents.count(0), 2 * 22) << "the bar starts at 0 for each table";

    // A second run finds nothing to report, so the first one mended the index as well as listing
    // it. The names read afterwards show that no user was lost.
    const DataTablesWork::Outcome again = DataTablesWork(data, data).repair();
    EXPECT_TRUE(again.ok()) << again.errors.join(u'\n').toStdString();
    EXPECT_EQ(again.tablesDone, 22);
    EXPECT_EQ(lastNames(data), (QStringList{u"Ames"_s, u"Baker"_s, u"Cole"_s}));
}
