/*
 * Backs up a data folder into one zip archive, restores it from there, and repairs the store table
 * by table. A backup holds the store still, writes a temporary archive, reads it back and then
 * renames it over the old one. A restore goes the other way: it checks names, extracts into a work
 * folder beside the data folder, tests the extracted store, and swaps the files in one by one with
 * a way back. Errors and finished tables are gathered in an Outcome and passed to the listener's
 * callbacks as they happen. The order of the steps matters throughout: the present archive or data
 * files are replaced after their successors have been written, synced and checked.
 */
#include "store/DataTablesWork.h"

#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

const QString InUseOpen = u"cannot open file, may be in use"_s;
const QString InUseCreate = u"cannot create file, may be in use"_s;
constexpr qint64 ChunkSize = 1 << 20;

QString storeFile()
{
    return StoreDatabase::storeFileName();
}

// The store's journals: they belong to a store that is open, never to an archive or a swap.
bool isStoreJournal(const QString& name)
{
    // The whole name must match, so another file that merely ends in "-wal" is still backed up.
    for (const char16_t* suffix : {u"-wal", u"-shm", u"-journal"})
        if (name == storeFile() + QString::fromUtf16(suffix))
            return true;
    return false;
}

bool isArchiveName(const QString& name)
{
    return name.endsWith(u".zip"_s, Qt::CaseInsensitive);
}

// An entry name that can only land inside the folder it is extracted into: no folder part, no drive, no
// "." or "..", no control characters.
bool isBareName(const QString& name)
{
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            return false;
    return true;
}

QString zipErrorText(int code)
{
    // Used when an open or a close fails and leaves just a code. The message belongs to the
    // zip_error_t, so it is copied into a QString before zip_error_fini releases it.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString zipErrorText(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// Flushes a file's contents, or with directory set a folder's entries, to the disk. A rename is an
// entry in its folder, so it needs the folder synced as well as the file. O_DIRECTORY makes the
// open fail when the path is something else.
bool syncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// POSIX rename replaces an existing target in one step, so a reader finds either the old file or
// the new one. QFile::rename would refuse when the target exists.
bool renameOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Owns an open archive and discards it on any early return, which drops unsaved changes. After a
// successful zip_close the library has freed the handle, so the caller must set it to null or the
// destructor would free it twice.
struct ZipArchive
{
    zip_t* handle = nullptr;
    ~ZipArchive()
    {
        if (handle)
            zip_discard(handle);
    }
    // Opens an archive; empty, or the library's message.
    QString open(const QString& path, int flags)
    {
        int code = 0;
        handle = zip_open(QFile::encodeName(path).constData(), flags, &code);
        return handle ? QString() : zipErrorText(code);
    }
};

// The store checkpointed and held still: with its journal emptied into the main file and a read transaction
// open, no other connection can move anything into the main file until the hold ends.
class StoreHold
{
public:
    ~StoreHold()
    {
        // SQLite can hand back a handle even from a failed open, so this tests the handle and not
        // whether take() succeeded. Without an open transaction the COMMIT merely fails, and its
        // result is ignored.
        if (m_db) {
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(m_db);
        }
    }
    // False when another connection keeps the journal from being emptied.
    bool take(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return false;
        // Locks held briefly by other connections are waited out for up to half a second before
        // the calls below report busy.
        sqlite3_busy_timeout(m_db, 500);
        // A first read makes the connection see the store's journal mode; a checkpoint before it finds no journal.
        const int read = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        if (read == SQLITE_BUSY || read == SQLITE_LOCKED)
            return false;
        const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            return false;
        // A file that is not a store at all has no journal to empty: it is archived as it is.
        if (rc == SQLITE_OK) {
            // A plain BEGIN takes no lock yet; the read on the next line is what starts the read
            // transaction.
            sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        }
        return true;
    }

private:
    sqlite3* m_db = nullptr;
};

// Empties the journal of a closed store into its file; false when another connection holds it open.
bool checkpointClosedStore(const QString& dataFolder)
{
    const QString path = QDir(dataFolder).filePath(storeFile());
    // SQLite removes the -wal file when the last connection closes in order, so without one there
    // is nothing to empty.
    if (!QFile::exists(path + u"-wal"_s))
        return true;
    {
        // The inner block closes the hold before the file is looked for again. If ours was the
        // last connection, closing it removed the -wal; if the file is still there, someone else
        // has the store open and the answer is false.
        StoreHold hold;
        if (!hold.take(path))
            return false;
    }
    return !QFile::exists(path + u"-wal"_s);
}

// Problems the store's own integrity check finds in the store of a folder; empty when sound.
QStringList integrityProblems(const QString& folder)
{
    QStringList problems;
    StoreDatabase db;
    db.open(folder);
    try {
        // The check yields the single row "ok" for a sound store and one row per problem
        // otherwise. The statement's scope ends with the try block, so it is gone before
        // db.close().
        SqliteStatement check(db.connection(), u"PRAGMA integrity_check"_s);
        while (check.step())
            if (const QString line = check.text(0); line != u"ok"_s)
                problems << line;
    } catch (const StoreError& e) {
        problems << e.message();
    }
    db.close();
    return problems;
}

// Reads every entry of an archive to its end, so the library checks each one's CRC; the first failure as an
// error line, else empty.
QString readBack(zip_t* archive, const std::function<void(zip_int64_t index, zip_file_t* file)>& perEntry = {})
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<char> buffer(ChunkSize);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file)
            return name + u' ' + zipErrorText(archive);
        // A callback takes over the reading, and with it the duty to read to the end and to keep
        // its own errors: the CRC is compared when the last byte has been read, and nothing here
        // sees what the callback's reads returned.
        if (perEntry) {
            perEntry(i, file);
        } else {
            zip_int64_t n;
            while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
            }
            // A negative count is a read or CRC failure. The message is taken before zip_fclose,
            // which frees the file it belongs to.
            if (n < 0) {
                const QString line = name + u' ' + QString::fromUtf8(zip_file_strerror(file));
                zip_fclose(file);
                return line;
            }
        }
        if (const int code = zip_fclose(file); code != 0)
            return name + u' ' + zipErrorText(code);
    }
    return {};
}

void progressCallback(zip_t*, double done, void* state)
{
    (*static_cast<std::function<void(double)>*>(state))(done);
}

} // namespace

// The captions run parallel to tableFileNames(): index 15 is "Emails" here and "EMails.DAT" there.
// A table added to one list must be added at the same place in the other.
const QStringList& DataTablesWork::tableCaptions()
{
    static const QStringList captions = {u"Users"_s,
                                         u"Products"_s,
                                         u"Product IDs"_s,
                                         u"Registrations"_s,
                                         u"Upgrades"_s,
                                         u"Fees"_s,
                                         u"Registration Replys"_s,
                                         u"Email Parser Items"_s,
                                         u"Email Parsers"_s,
                                         u"Email Notes"_s,
                                         u"SMTP"_s,
                                         u"POP3"_s,
                                         u"Signatures"_s,
                                         u"Emails to Send"_s,
                                         u"Mailboxes"_s,
                                         u"Emails"_s,
                                         u"Bug Tracking"_s,
                                         u"Bug Categories"_s,
                                         u"Request Tracking"_s,
                                         u"Request Categories"_s,
                                         u"Currencies"_s,
                                         u"Versions"_s};
    return captions;
}

// The position in this list is the table number given to tick() and so to the listener's
// tableDone; reordering it changes which table is reported.
const QStringList& DataTablesWork::tableFileNames()
{
    static const QStringList files = {u"Users.DAT"_s,
                                      u"Products.DAT"_s,
                                      u"ProductIDs.DAT"_s,
                                      u"Registrations.DAT"_s,
                                      u"Upgrades.DAT"_s,
                                      u"Fees.DAT"_s,
                                      u"RegistrationReplys.DAT"_s,
                                      u"EMailParserItems.DAT"_s,
                                      u"EMailParsers.DAT"_s,
                                      u"EMailNotes.DAT"_s,
                                      u"SMTP.DAT"_s,
                                      u"Pop3.DAT"_s,
                                      u"Signatures.DAT"_s,
                                      u"EmailsToSend.DAT"_s,
                                      u"MailBoxes.DAT"_s,
                                      u"EMails.DAT"_s,
                                      u"Bugs.DAT"_s,
                                      u"BugTrackCustom.DAT"_s,
                                      u"Requests.DAT"_s,
                                      u"RequestTrackCustom.DAT"_s,
                                      u"Currency.DAT"_s,
                                      u"Versions.DAT"_s};
    return files;
}

// The same 22 files as in tableFileNames() in another sequence, so a position here is not a table
// number. A file missing from this list would never be repaired.
const QStringList& DataTablesWork::repairOrder()
{
    static const QStringList order = {u"Users.DAT"_s,
                                      u"Products.DAT"_s,
                                      u"ProductIDs.DAT"_s,
                                      u"Registrations.DAT"_s,
                                      u"Upgrades.DAT"_s,
                                      u"Fees.DAT"_s,
                                      u"RegistrationReplys.DAT"_s,
                                      u"EMails.DAT"_s,
                                      u"EMailParserItems.DAT"_s,
                                      u"EMailParsers.DAT"_s,
                                      u"EMailNotes.DAT"_s,
                                      u"EmailsToSend.DAT"_s,
                                      u"SMTP.DAT"_s,
                                      u"Pop3.DAT"_s,
                                      u"Signatures.DAT"_s,
                                      u"MailBoxes.DAT"_s,
                                      u"Bugs.DAT"_s,
                                      u"BugTrackCustom.DAT"_s,
                                      u"Requests.DAT"_s,
                                      u"RequestTrackCustom.DAT"_s,
                                      u"Currency.DAT"_s,
                                      u"Versions.DAT"_s};
    return order;
}

QString DataTablesWork::damageLine(const QString& fileName)
{
    return fileName + u" damage or corruption present in the table."_s;
}

// An empty backup folder means the archive lies in the data folder itself. Both paths are made
// absolute at once, so a later change of the working directory does not move them.
DataTablesWork::DataTablesWork(const QString& dataFolder, const QString& backupFolder)
    : m_dataFolder(QDir(dataFolder).absolutePath()),
      m_backupFolder(QDir(backupFolder.isEmpty() ? dataFolder : backupFolder).absolutePath())
{}

QString DataTablesWork::archivePath() const
{
    return QDir(m_backupFolder).filePath(archiveName());
}

void DataTablesWork::listError(Outcome& outcome, const QString& line)
{
    outcome.errors << line;
    if (m_listener.error)
        m_listener.error(line);
}

void DataTablesWork::tick(Outcome& outcome, int table)
{
    ++outcome.tablesDone;
    if (m_listener.tableDone)
        m_listener.tableDone(table);
}

// A backup or restore that went through: every file it carried is listed, and its tables ticked. The store file
// carries every table; a file named like a table carries that one.
void DataTablesWork::finish(Outcome& outcome, const QStringList& storedNames)
{
    if (m_listener.archiveProgress)
        m_listener.archiveProgress(100);
    for (const QString& name : storedNames) {
        outcome.entries << name;
        // The store alone ticks all 22 tables, whatever else was carried.
        if (name == storeFile()) {
            for (int i = 0; i < tableFileNames().size(); ++i)
                tick(outcome, i);
        } else if (const int table = tableFileNames().indexOf(name); table >= 0) {
            tick(outcome, table);
        }
    }
}

void DataTablesWork::step(const QString& name)
{
    if (m_listener.step)
        m_listener.step(name);
}

// Works in the order hold, write, read back, sync, rename. Up to the rename the earlier archive is
// untouched, which is why a failure can report it as kept.
DataTablesWork::Outcome DataTablesWork::backup()
{
    Outcome outcome;
    const QString target = archivePath();
    // Decided before anything is written, so it tells what stood there when the backup began.
    const QString kept = QFile::exists(target) ? u"the earlier archive is kept"_s : u"no archive was written"_s;
    const auto fail = [&](const QString& line) {
        listError(outcome, line);
        listError(outcome, archiveName() + u" not replaced: "_s + kept);
        return outcome;
    };

    QDir data(m_dataFolder);
    QStringList names;
    // Hidden files are included; subfolders and symbolic links are not. Sorting by name gives the
    // entries a fixed order.
    for (const QFileInfo& info : data.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        if (!isArchiveName(info.fileName()) && !isStoreJournal(info.fileName()))
            names << info.fileName();
    }
    if (names.isEmpty())
        return fail(QDir::toNativeSeparators(m_dataFolder) + u" holds no files to back up"_s);

    // Declared at function level so that it outlives the archive block: libzip reads the source
    // files during zip_close, and the store must not change until then.
    StoreHold hold;
    if (names.contains(storeFile()) && !hold.take(data.filePath(storeFile())))
        return fail(storeFile() + u' ' + InUseOpen);

    if (!QDir().mkpath(m_backupFolder))
        return fail(archiveName() + u' ' + InUseCreate);
    // Named "*.zip", so that a backup folder that is the data folder never archives it either.
    const QString temporary =
        QDir(m_backupFolder).filePath(u".Data-%1.zip"_s.arg(QRandomGenerator::global()->generate64(), 0, 36));
    // Deletes the temporary archive on every way out. After a successful rename nothing is left
    // under that name and the removal does nothing.
    struct RemoveTemporary
    {
        QString path;
        ~RemoveTemporary() { QFile::remove(path); }
    } removeTemporary{temporary};

    {
        ZipArchive archive;
        // ZIP_EXCL makes the open fail if the temporary name is already taken, instead of adding
        // to a file that is not ours.
        if (const QString error = archive.open(temporary, ZIP_CREATE | ZIP_EXCL); !error.isEmpty())
            return fail(archiveName() + u' ' + error);
        for (const QString& name : std::as_const(names)) {
            zip_source_t* source =
                zip_source_file(archive.handle, QFile::encodeName(data.filePath(name)).constData(), 0, -1);
            if (!source)
                return fail(name + u' ' + zipErrorText(archive.handle));
            const zip_int64_t index = zip_file_add(archive.handle, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // A successful zip_file_add hands the source to the archive; after a failed one it
                // is still ours to free.
                zip_source_free(source);
                return fail(name + u' ' + zipErrorText(archive.handle));
            }
            zip_set_file_compression(archive.handle, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
        }
        // Writing counts for the first 90 percent, so done = 0.5 reports 45; finish() sends the
        // 100 once the archive has been checked and renamed. The function is passed by address and
        // must live until zip_close returns.
        std::function<void(double)> progress = [this](double done) {
            if (m_listener.archiveProgress)
                m_listener.archiveProgress(int(done * 90));
        };
        zip_register_progress_callback_with_state(archive.handle, 0.01, progressCallback, nullptr, &progress);
        // Compression and writing happen here, so an unreadable data file may show up as late as
        // this. On failure the handle remains valid, for the message and for the discard.
        if (zip_close(archive.handle) != 0)
            return fail(archiveName() + u' ' + zipErrorText(archive.handle));
        archive.handle = nullptr;
    }

    // Read the new archive back before it takes the old one's place.
    {
        ZipArchive check;
        if (const QString error = check.open(temporary, ZIP_RDONLY | ZIP_CHECKCONS); !error.isEmpty())
            return fail(archiveName() + u' ' + error);
        if (zip_get_num_entries(check.handle, 0) != names.size())
            return fail(archiveName() + u" does not hold every file"_s);
        if (const QString error = readBack(check.handle); !error.isEmpty())
            return fail(error);
    }
    // The contents are synced before the rename; otherwise a power cut could leave the archive's
    // real name on a file that was not fully written.
    if (!syncPath(temporary, false) || !renameOver(temporary, target))
        return fail(archiveName() + u' ' + InUseCreate);
    // The new archive is already in place, so a failure here is not reported as a failed backup.
    syncPath(m_backupFolder, true);
    finish(outcome, names);
    return outcome;
}

// Everything up to the swap happens in a work folder beside the data folder, so a bad archive, a
// damaged entry or an unsound store ends the run before a data file is replaced.
DataTablesWork::Outcome DataTablesWork::restore()
{
    Outcome outcome;
    const QString source = archivePath();
    if (!QFile::exists(source)) {
        outcome.archiveMissing = true;
        listError(outcome, archiveName() + u" not found"_s);
        return outcome;
    }
    const auto fail = [&](const QStringList& lines) {
        for (const QString& line : lines)
            listError(outcome, line);
        listError(outcome, archiveName() + u" not restored: the data folder is unchanged"_s);
        outcome.entries.clear();
        return outcome;
    };

    ZipArchive archive;
    if (const QString error = archive.open(source, ZIP_RDONLY | ZIP_CHECKCONS); !error.isEmpty())
        return fail({archiveName() + u' ' + error});

    // Every name is checked before anything is written.
    const zip_int64_t count = zip_get_num_entries(archive.handle, 0);
    QStringList refused;
    QStringList names; // by entry index; empty for an entry that is skipped
    QSet<QString> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive.handle, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        // Refusals are collected over the whole archive, so the user sees them all at once.
        if (!isBareName(name))
            refused << name + u" refused: not a bare file name"_s;
        else if (seen.contains(name))
            refused << name + u" refused: more than one entry of this name"_s;
        seen.insert(name);
        // One element is added per entry, even a skipped one, because the extraction below looks
        // names up by entry index.
        names << (isArchiveName(name) ? QString() : name);
    }
    if (!refused.isEmpty())
        return fail(refused);
    // A restore without the store would leave the old store beside files from another time.
    if (!seen.contains(storeFile()))
        return fail({storeFile() + u" not found in "_s + archiveName()});

    // Leftovers of a restore that was stopped part-way go first.
    const QFileInfo dataInfo(m_dataFolder);
    QDir parent = dataInfo.absoluteDir();
    const QString tempPrefix = u"."_s + dataInfo.fileName() + u"-restore-"_s;
    // Matches the six characters that QTemporaryDir puts in place of XXXXXX. For a data folder
    // named Data, ".Data-restore-a1B2c3" is removed while ".Data-restore-old-copy" stays.
    static const QRegularExpression leftover(u"^[A-Za-z0-9]{6}$"_s);
    for (const QString& name :
         parent.entryList({tempPrefix + u"*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        if (leftover.match(name.mid(tempPrefix.size())).hasMatch())
            QDir(parent.filePath(name)).removeRecursively();

    if (!QDir().mkpath(m_dataFolder))
        return fail({QDir::toNativeSeparators(m_dataFolder) + u' ' + InUseCreate});
    // The work folder sits next to the data folder because links and renames cannot cross file
    // systems. QTemporaryDir deletes it with its contents on return, including the old files kept
    // for the way back.
    QTemporaryDir work(parent.filePath(tempPrefix + u"XXXXXX"_s));
    QDir workDir(work.path());
    if (!work.isValid() || !workDir.mkdir(u"new"_s) || !workDir.mkdir(u"old"_s))
        return fail({archiveName() + u' ' + InUseCreate});
    const QDir fresh(workDir.filePath(u"new"_s));
    const QDir old(workDir.filePath(u"old"_s));

    // Extract: every entry read to its end, so a damaged one is found before anything is swapped.
    std::vector<char> buffer(ChunkSize);
    QString writeError;
    const QString readError = readBack(archive.handle, [&](zip_int64_t index, zip_file_t* file) {
        const QString name = names.at(int(index));
        // After a write error the remaining entries are still opened and closed, but nothing more
        // is extracted.
        if (name.isEmpty() || !writeError.isEmpty())
            return;
        QFile out(fresh.filePath(name));
        if (!out.open(QIODevice::WriteOnly)) {
            writeError = name + u' ' + InUseCreate;
            return;
        }
        zip_int64_t n;
        bool first = true;
        while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
            if (out.write(buffer.data(), n) != n) {
                writeError = name + u' ' + InUseCreate;
                return;
            }
            // Reported once per file, after its first chunk has been written; an empty file
            // reports no step.
            if (std::exchange(first, false))
                step(u"extract "_s + name);
        }
        if (n < 0) {
            writeError = name + u' ' + QString::fromUtf8(zip_file_strerror(file));
            return;
        }
        // flush() moves Qt's buffer to the system and fsync the system's to the disk. Both come
        // before the swap, so a renamed file does not turn up empty after a power cut.
        if (!out.flush() || ::fsync(out.handle()) != 0)
            writeError = name + u' ' + InUseCreate;
    });
    // The callback's message wins when both are set, as it names the failure that came first.
    if (!readError.isEmpty() || !writeError.isEmpty())
        return fail({writeError.isEmpty() ? readError : writeError});

    // The extracted store must be sound; opening it also takes in a journal the archive carried.
    if (const QStringList problems = integrityProblems(fresh.path()); !problems.isEmpty())
        return fail({storeFile() + u" failed the integrity check: "_s + problems.first()});
    QStringList swap;
    for (const QString& name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        // Journals the archive carried can go now, since the integrity check has opened the store
        // with them. Until then they may hold data that the main file lacks.
        if (isStoreJournal(name))
            QFile::remove(fresh.filePath(name));
        else if (name != storeFile())
            swap << name;
    }
    // Opening the store for the check may also have made journals that no archive entry names.
    for (const char16_t* suffix : {u"-wal", u"-shm", u"-journal"})
        QFile::remove(fresh.filePath(storeFile() + QString::fromUtf16(suffix)));
    swap << storeFile(); // last: the other files are never newer than the store they came with

    // The old store's journal must be empty before the file under it is replaced.
    if (!checkpointClosedStore(m_dataFolder))
        return fail({storeFile() + u' ' + InUseOpen});
    const QDir data(m_dataFolder);
    // The -wal needs no removal: the check above returns true only when none is there.
    for (const char16_t* suffix : {u"-shm", u"-journal"})
        QFile::remove(data.filePath(storeFile() + QString::fromUtf16(suffix)));

    // Swap: each old file is kept (a second link) before the new one is renamed over it, so a run stopped at
    // any point leaves each file whole, old or new; a failed rename puts every old file back.
    struct Moved
    {
        QString name;
        bool hadOld;
    };
    QList<Moved> moved;
    for (const QString& name : std::as_const(swap)) {
        const QString target = data.filePath(name);
        const bool hadOld = QFile::exists(target);
        // A link keeps the old contents reachable after the rename takes their name, without
        // copying them. Where the file system has no hard links, the copy stands in.
        bool ok =
            !hadOld ||
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(old.filePath(name)).constData()) == 0 ||
            QFile::copy(target, old.filePath(name));
        if (ok) {
            step(u"swap "_s + name);
            ok = renameOver(fresh.filePath(name), target);
        }
        if (!ok) {
            // The file that failed is not in moved, because its target was never replaced. Those
            // before it go back in reverse order; one that had no predecessor is deleted, so the
            // folder gets back its earlier set of names.
            for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
                if (it->hadOld)
                    renameOver(old.filePath(it->name), data.filePath(it->name));
                else
                    QFile::remove(data.filePath(it->name));
            }
            syncPath(m_dataFolder, true);
            return fail({name + u' ' + InUseCreate});
        }
        moved << Moved{name, hadOld};
    }
    syncPath(m_dataFolder, true);
    step(u"swapped"_s);
    finish(outcome, swap);
    return outcome;
}

DataTablesWork::Outcome DataTablesWork::repair()
{
    Outcome outcome;
    StoreDatabase db;
    db.open(m_dataFolder);
    for (const QString& fileName : repairOrder()) {
        // Starts the progress display afresh for each table.
        if (m_listener.repairProgress)
            m_listener.repairProgress(0, QString());
        bool sound = false;
        try {
            // An exception leaves sound false, so the table is listed as damaged and the run goes
            // on.
            sound = db.repairTable(fileName, m_listener.repairProgress).sound;
        } catch (const StoreError&) {
            // Not found sound; the next table follows.
        }
        if (sound)
            tick(outcome, int(tableFileNames().indexOf(fileName)));
        else
            listError(outcome, damageLine(fileName));
    }
    db.close();
    return outcome;
}
