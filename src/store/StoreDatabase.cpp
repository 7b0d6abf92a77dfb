/*
 * Manages one SQLite store file: its connection, the structure of its tables, nested transactions
 * and the bookkeeping that tells cursors when to read again. open() only remembers the folder; the
 * first call that needs the connection opens and prepares the file. Table definitions and stamps
 * live as rows of a metadata table, which decides whether a table exists and must change together
 * with the real table. Change counters, change logs and holders are kept in memory under
 * lower-case names; the counters outlive a close, so a count taken earlier shows that the store
 * has moved on.
 */
#include "store/StoreDatabase.h"

#include "store/CaseFolding.h"
#include "store/RecordOrder.h"
#include "store/SqliteStatement.h"
#include "store/StoreError.h"
#include "store/TableSql.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>

namespace {
// Keyed by connection, so code that has only the sqlite3 pointer can find the hook of the
// StoreDatabase behind it.
QHash<sqlite3*, StoreDatabase::StatementHook>& statementHooks()
{
    static QHash<sqlite3*, StoreDatabase::StatementHook> hooks;
    return hooks;
}

// The number is the depth before the savepoint is opened: the second startTransaction() runs at
// depth 1 and makes "level1", and the commit() or rollback() that ends it works out the same name
// from depth 2 minus 1.
QString savepointName(int depth)
{
    return QStringLiteral("level%1").arg(depth);
}
} // namespace

namespace {
const QString metadataTable = QStringLiteral("_QuorvaneTables");

// Cuts at the last dot only: "Users.dat" gives "Users", and a name without a dot is taken whole.
QString sqlNameOf(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

QString notFoundMessage(const QString& what)
{
    return QStringLiteral("The table or folder '%1' does not exist").arg(what);
}
} // namespace

QString hiddenRecordIdColumn()
{
    return QStringLiteral("_RecordID");
}

QString recordIdColumn(const TableDef& def)
{
    const int autoInc = def.autoIncField();
    return autoInc >= 0 ? def.fields[autoInc].name : hiddenRecordIdColumn();
}

StoreDatabase::StoreDatabase() = default;

StoreDatabase::~StoreDatabase()
{
    close();
}

// Touches nothing on disk, so a missing folder or file shows only when the connection is first
// needed.
void StoreDatabase::open(const QString& directory)
{
    close();
    m_directory = directory;
}

void StoreDatabase::close()
{
    if (!m_db)
        return;
    // Open levels are undone while the connection still exists; rollback() lowers the depth even
    // when SQLite reports an error, so the loop ends.
    while (m_depth > 0)
        rollback();
    // A later connection may get the same address and would otherwise inherit this one's hook.
    statementHooks().remove(m_db);
    // The kept statements go before the cache, because a finished statement is handed back to it;
    // the cache then finalizes what it holds before the connection closes.
    m_savepoints.clear();
    m_releases.clear();
    m_begin.reset();
    m_commit.reset();
    m_statements.reset();
    // With the v2 call, a statement still held elsewhere does not make the close fail: SQLite
    // keeps the connection's memory until that statement is finalized.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // With -1 no version is known, so the next outsideWrites() takes a new starting point instead
    // of counting a change.
    m_dataVersion = -1;
    m_definitions.clear();
    // Every cursor must re-read what it shows after the store comes back.
    for (auto it = m_counters.begin(); it != m_counters.end(); ++it)
        ++it.value();
}

QString StoreDatabase::filePath() const
{
    return QDir(m_directory).filePath(storeFileName());
}

// Returns the open connection or opens one. Without createFolder a missing store file throws
// NotFound, so merely reading never creates an empty store; with it the folder and the file are
// made.
sqlite3* StoreDatabase::connection(bool createFolder)
{
    if (m_db)
        return m_db;
    if (m_directory.isEmpty())
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(QString()));
    const bool fileExists = QFileInfo::exists(filePath());
    if (!fileExists) {
        if (!createFolder)
            throw StoreError(StoreErrorCode::NotFound, notFoundMessage(filePath()));
        if (!QDir().mkpath(m_directory))
            throw StoreError(StoreErrorCode::NotFound, notFoundMessage(m_directory));
    }
    // SQLite's own memory statistics take a global lock on every allocation and are never read here; they can
    // only be switched off before SQLite starts, so a library that started it first leaves them on.
    static const bool memoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(memoryStatisticsOff);
    // A connection belongs to the thread that opened it and is never handed to another, so SQLite need not lock
    // it around every call.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (createFolder ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(filePath().toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close. SQLite usually
        // hands out a connection even when opening failed, and that one has to be closed too.
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw StoreError(StoreErrorCode::NotFound, QStringLiteral("Cannot open %1: %2").arg(filePath(), message));
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    m_statements = std::make_unique<StatementCache>(m_db);
    // m_db is already set here, so the exec() calls below get this connection back from
    // connection() instead of opening it again.
    try {
        // Comes before any other statement, since SQLite cannot use an index whose collation the
        // connection does not know.
        if (!CaseFolding::registerOn(m_db))
            throwSqliteError(m_db, sqlite3_errcode(m_db), QStringLiteral("Cannot register the case folding"));
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // A committed post survives a power cut.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // A negative size counts KiB, so this allows a page cache of 64 MiB.
        exec(QStringLiteral("PRAGMA cache_size=-65536"));
        exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
        // The metadata table has to exist before the indexes are moved: describing a collision
        // reads the definitions from it.
        ensureMetadata();
        moveIndexesToCaseFolding();
        // Registered only now, so the hook does not see the preparing statements above.
        if (m_hook)
            statementHooks().insert(m_db, m_hook);
        outsideWrites(); // the version every later write by another connection is measured against
    } catch (...) {
        m_statements.reset();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
    return m_db;
}

void StoreDatabase::exec(const QString& sql)
{
    sqlite3* db = connection();
    // Statement by statement, so that the hook sees each one and whether it writes.
    const QByteArray utf8 = sql.toUtf8();
    const char* next = utf8.constData();
    const char* end = next + utf8.size();
    while (next < end) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, next, int(end - next), &st, &tail);
        if (rc != SQLITE_OK)
            throwSqliteError(db, rc, QStringLiteral("Store error"));
        next = tail;
        if (!st)
            continue; // blanks or a comment
        // The hook may refuse a statement by throwing; the statement is then finalized without
        // having run.
        try {
            runStatementHook(db, QString::fromUtf8(sqlite3_sql(st)), !sqlite3_stmt_readonly(st));
        } catch (...) {
            sqlite3_finalize(st);
            throw;
        }
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        // rc already holds the result of the step, so the statement can be finalized first and is
        // not leaked by the throw.
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE)
            throwSqliteError(db, rc, QStringLiteral("Store error"));
    }
}

// NOCASE on TableName makes lookups of a table ignore ASCII case, and as the primary key it allows
// one row for a table.
void StoreDatabase::ensureMetadata()
{
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (TableName TEXT PRIMARY KEY COLLATE NOCASE, "
                        "Definition TEXT NOT NULL, UserMajorVersion INTEGER, UserMinorVersion INTEGER, "
                        "BlobBlockSize INTEGER, Encrypted INTEGER, Description TEXT, LanguageID INTEGER, "
                        "SortID INTEGER)")
             .arg(quoteIdentifier(metadataTable)));
}

bool StoreDatabase::tableExists(const QString& fileName)
{
    // Asking about a table in a store that does not exist yet answers false instead of letting
    // connection() throw.
    if (!m_db && !QFileInfo::exists(filePath()))
        return false;
    SqliteStatement st(connection(),
                       QStringLiteral("SELECT 1 FROM %1 WHERE TableName = ?").arg(quoteIdentifier(metadataTable)));
    st.bindText(1, fileName);
    return st.step();
}

// REPLACE lets one statement serve a new table and a restructured one. It writes the whole row, so
// stamps must carry the old values that are meant to stay.
void StoreDatabase::writeMetadata(const TableDef& def, const TableStamps& stamps)
{
    SqliteStatement st(connection(),
                       QStringLiteral("INSERT OR REPLACE INTO %1 (TableName, Definition, UserMajorVersion, "
                                      "UserMinorVersion, BlobBlockSize, Encrypted, Description, "
                                      "LanguageID, SortID) VALUES (?,?,?,?,?,?,?,?,?)")
                           .arg(quoteIdentifier(metadataTable)));
    st.bindText(1, def.fileName);
    st.bindText(2, QString::fromUtf8(def.toJson()));
    st.bindInt64(3, stamps.userMajorVersion);
    st.bindInt64(4, stamps.userMinorVersion);
    st.bindInt64(5, stamps.blobBlockSize);
    st.bindInt64(6, stamps.encrypted ? 1 : 0);
    st.bindText(7, stamps.description);
    st.bindInt64(8, stamps.languageId);
    st.bindInt64(9, stamps.sortId);
    st.step();
}

void StoreDatabase::createTable(const TableDef& def, const TableStamps& stamps)
{
    // Opened with leave to create the store, so a first table can start a new one; the
    // connection() calls that follow reuse it.
    connection(true);
    if (tableExists(def.fileName))
        throw StoreError(StoreErrorCode::Engine, QStringLiteral("The table '%1' already exists").arg(def.fileName));
    // Outside a transaction, SAVEPOINT starts one and its RELEASE commits it, so the table, its
    // indexes and its metadata row appear together. Inside a caller's transaction, undoing a
    // failure is left to the caller's rollback.
    const bool ownTransaction = m_depth == 0;
    if (ownTransaction)
        exec(QStringLiteral("SAVEPOINT create_table"));
    try {
        const TableSql sql(def);
        exec(sql.createTable());
        for (const QString& index : sql.createIndexes())
            exec(index);
        writeMetadata(def, stamps);
        if (ownTransaction)
            exec(QStringLiteral("RELEASE create_table"));
    } catch (...) {
        if (ownTransaction) {
            // ROLLBACK TO undoes the work but leaves the savepoint open; only the RELEASE ends it
            // and the transaction it started.
            exec(QStringLiteral("ROLLBACK TO create_table"));
            exec(QStringLiteral("RELEASE create_table"));
        }
        throw;
    }
    noteChange(def.sqlName());
}

void StoreDatabase::deleteTable(const QString& fileName)
{
    if (!tableExists(fileName))
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    exec(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(sqlNameOf(fileName))));
    // The row has to go as well: tableExists() judges by it alone, so a leftover would stop
    // createTable() from making the table again.
    SqliteStatement st(connection(),
                       QStringLiteral("DELETE FROM %1 WHERE TableName = ?").arg(quoteIdentifier(metadataTable)));
    st.bindText(1, fileName);
    st.step();
    noteChange(sqlNameOf(fileName));
}

// The JSON text is read from the store on each call but parsed only when it differs from the text
// cached with the last result, so a definition changed through another connection is still
// noticed.
TableDef StoreDatabase::storedDefinition(const QString& fileName)
{
    if (!m_db && !QFileInfo::exists(filePath()))
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    SqliteStatement st(
        connection(),
        QStringLiteral("SELECT Definition FROM %1 WHERE TableName = ?").arg(quoteIdentifier(metadataTable)));
    st.bindText(1, fileName);
    if (!st.step())
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    QString text = st.text(0);
    const auto known = m_definitions.constFind(fileName);
    if (known != m_definitions.cend() && known->first == text)
        return known->second;
    TableDef def = TableDef::fromJson(text.toUtf8());
    m_definitions.insert(fileName, {std::move(text), def});
    return def;
}

TableStamps StoreDatabase::stamps(const QString& fileName)
{
    if (!m_db && !QFileInfo::exists(filePath()))
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    SqliteStatement st(connection(),
                       QStringLiteral("SELECT UserMajorVersion, UserMinorVersion, BlobBlockSize, Encrypted, "
                                      "Description, LanguageID, SortID FROM %1 WHERE TableName = ?")
                           .arg(quoteIdentifier(metadataTable)));
    st.bindText(1, fileName);
    if (!st.step())
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    TableStamps s;
    s.userMajorVersion = int(st.int64(0));
    s.userMinorVersion = int(st.int64(1));
    s.blobBlockSize = int(st.int64(2));
    s.encrypted = st.int64(3) != 0;
    s.description = st.text(4);
    s.languageId = int(st.int64(5));
    s.sortId = int(st.int64(6));
    return s;
}

// The names are collected first and the reading statement is closed before the first DROP, since
// SQLite refuses to drop an index while a statement is reading. Indexes with null sql are those
// SQLite made for constraints, which cannot be dropped.
void StoreDatabase::dropIndexes(const QString& sqlName)
{
    QStringList names;
    {
        SqliteStatement st(connection(),
                           QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ? "
                                          "AND sql IS NOT NULL"));
        st.bindText(1, sqlName);
        while (st.step())
            names << st.text(0);
    }
    for (const QString& name : names)
        exec(QStringLiteral("DROP INDEX %1").arg(quoteIdentifier(name)));
}

// Renames the old table aside, creates the new one, copies the rows and drops the old one, all
// within a savepoint, so a failure at any step brings the old table back. A field that is missing
// from newDef is not copied, and its data is lost.
void StoreDatabase::restructure(const TableDef& newDef, const TableStamps& stamps)
{
    const TableDef oldDef = storedDefinition(newDef.fileName);
    const QString sqlName = newDef.sqlName();
    const QString oldName = QStringLiteral("_restructure_") + sqlName;
    const QString oldId = recordIdColumn(oldDef);
    const QString newId = recordIdColumn(newDef);

    exec(QStringLiteral("SAVEPOINT restructure"));
    try {
        // Read before the rename, because SQLite moves the table's sequence row to the new name
        // along with it.
        qint64 sequence = 0;
        {
            SqliteStatement st(connection(), QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
            st.bindText(1, sqlName);
            if (st.step())
                sequence = st.int64(0);
        }
        dropIndexes(sqlName);
        exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoteIdentifier(sqlName), quoteIdentifier(oldName)));
        const TableSql newSql(newDef);
        exec(newSql.createTable());

        // The id pair leads both lists, so records keep their ids even when the id moves between
        // the hidden column and an auto-increment field.
        QStringList targets{quoteIdentifier(newId)};
        QStringList sources{quoteIdentifier(oldId)};
        QList<QPair<FieldType, QVariant>> defaults;
        for (const FieldDef& f : newDef.fields) {
            if (f.name == newId)
                continue;
            targets << quoteIdentifier(f.name);
            // A field the old table lacks becomes a parameter holding its default. With A old and
            // B new, the copy reads "INSERT INTO t (id, A, B) SELECT id, A, ? FROM _restructure_t"
            // with one value to bind.
            if (oldDef.field(f.name)) {
                sources << quoteIdentifier(oldDef.field(f.name)->name);
            } else {
                sources << QStringLiteral("?");
                defaults.append({f.type, f.defaultValue});
            }
        }
        SqliteStatement copy(connection(), QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                                               .arg(quoteIdentifier(sqlName), targets.join(QStringLiteral(", ")),
                                                    sources.join(QStringLiteral(", ")), quoteIdentifier(oldName)));
        for (int i = 0; i < defaults.size(); ++i)
            copy.bindField(i + 1, defaults[i].first, defaults[i].second);
        copy.step();
        // The statement must be done with the old table before that table can be dropped.
        copy.finalize();
        exec(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(oldName)));
        {
            // Auto-increment numbers are never given twice, also across a restructure.
            SqliteStatement st(connection(),
                               QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
            // If the old counter stood at 120 and the highest copied id is 95, the copy leaves the
            // new counter at 95 and max() lifts it to 120, so the next record gets 121.
            st.bindInt64(1, sequence);
            st.bindText(2, sqlName);
            st.step();
            SqliteStatement clean(connection(), QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"));
            clean.bindText(1, oldName);
            clean.step();
        }
        // Built after the copy, over all rows at once; if a new unique index meets duplicates, the
        // failure lands in the catch below and the old table returns.
        for (const QString& index : newSql.createIndexes())
            exec(index);
        writeMetadata(newDef, stamps);
        exec(QStringLiteral("RELEASE restructure"));
    } catch (...) {
        exec(QStringLiteral("ROLLBACK TO restructure"));
        exec(QStringLiteral("RELEASE restructure"));
        throw;
    }
    noteChange(sqlName);
}

RepairReport StoreDatabase::repairTable(const QString& fileName,
                                        const std::function<void(int, const QString&)>& progress)
{
    auto report = [&](int percent, const QString& text) {
        if (progress)
            progress(percent, text);
    };
    if (!tableExists(fileName))
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    const QString sqlName = sqlNameOf(fileName);
    // A sound table yields the single line "ok". A StoreError during the check counts as one more
    // problem, so damage that stops the check still leads on to the rebuild.
    auto check = [&]() {
        QStringList problems;
        try {
            SqliteStatement st(connection(),
                               QStringLiteral("PRAGMA integrity_check(%1)").arg(quoteIdentifier(sqlName)));
            while (st.step()) {
                const QString line = st.text(0);
                if (line != QLatin1String("ok"))
                    problems << line;
            }
        } catch (const StoreError& e) {
            problems << e.message();
        }
        return problems;
    };

    RepairReport result;
    report(0, QStringLiteral("Verifying %1").arg(fileName));
    result.problems = check();
    result.sound = result.problems.isEmpty();
    if (result.sound) {
        report(100, QStringLiteral("%1 is sound").arg(fileName));
        return result;
    }
    report(40, QStringLiteral("Rebuilding the indexes of %1").arg(fileName));
    try {
        // REINDEX builds the indexes again from the table's rows, so it can cure a damaged index
        // but not damaged rows. Its own failure is only noted, because the second check decides
        // the outcome.
        exec(QStringLiteral("REINDEX %1").arg(quoteIdentifier(sqlName)));
    } catch (const StoreError& e) {
        result.problems << e.message();
    }
    report(80, QStringLiteral("Verifying %1 again").arg(fileName));
    // The problems of the first check stay in the report even when the repair worked, and sound
    // stays false.
    result.repaired = check().isEmpty();
    noteChange(sqlName);
    report(100, result.repaired ? QStringLiteral("%1 repaired").arg(fileName)
                                : QStringLiteral("%1 could not be repaired").arg(fileName));
    return result;
}

bool hasStatementHook(sqlite3* db)
{
    const auto& hooks = statementHooks();
    return !hooks.isEmpty() && hooks.contains(db);
}

// Does nothing for a connection without a hook; an exception from the hook passes to the caller,
// which must then not run the statement.
void runStatementHook(sqlite3* db, const QString& sql, bool writes)
{
    const auto& hooks = statementHooks();
    const auto it = hooks.constFind(db);
    if (it != hooks.constEnd() && *it)
        (*it)(sql, writes);
}

// The hook is remembered in m_hook as well, so one set while the store is closed, or before it is
// reopened, takes effect when connection() next opens it.
void StoreDatabase::setStatementHook(StatementHook hook)
{
    m_hook = std::move(hook);
    if (m_db) {
        if (m_hook)
            statementHooks().insert(m_db, m_hook);
        else
            statementHooks().remove(m_db);
    }
}

// The outermost level takes the write lock at once through BEGIN IMMEDIATE, so waiting for another
// writer happens here and not at a later write. The depth rises only after the statement
// succeeded, so a throw leaves it matching SQLite's state.
void StoreDatabase::startTransaction()
{
    if (m_depth == 0)
        runKept(m_begin, QStringLiteral("BEGIN IMMEDIATE"));
    else
        runLevelStatement(m_savepoints, QStringLiteral("SAVEPOINT "), m_depth);
    ++m_depth;
}

// The cache holds one statement for each level; slot 0 stays empty because the outermost level
// uses BEGIN and COMMIT. The text is built only for the first run, and after that runKept()
// ignores the empty string.
void StoreDatabase::runLevelStatement(std::vector<std::unique_ptr<SqliteStatement>>& cache, const QString& verb,
                                      int level)
{
    if (cache.size() <= std::size_t(level))
        cache.resize(std::size_t(level) + 1);
    std::unique_ptr<SqliteStatement>& statement = cache[std::size_t(level)];
    runKept(statement, statement ? QString() : verb + savepointName(level));
}

void StoreDatabase::runKept(std::unique_ptr<SqliteStatement>& kept, const QString& sql)
{
    if (!kept)
        kept = std::make_unique<SqliteStatement>(connection(), sql);
    // The first reset clears a run that threw before reaching the last one; the last keeps the
    // finished statement from staying active on the connection.
    kept->reset();
    kept->step();
    kept->reset();
}

// Only the outermost COMMIT makes the writes final; a RELEASE merges them into the level outside,
// which can still undo them. At depth 3 it releases "level2". When the statement fails the depth
// is unchanged, so rollback() still has a level to undo.
void StoreDatabase::commit()
{
    if (m_depth == 0)
        return;
    if (m_depth == 1)
        runKept(m_commit, QStringLiteral("COMMIT"));
    else
        runLevelStatement(m_releases, QStringLiteral("RELEASE "), m_depth - 1);
    --m_depth;
}

void StoreDatabase::rollback()
{
    if (m_depth == 0)
        return;
    // Lowered first, so the name matches the savepoint to undo: from depth 3 this runs "ROLLBACK
    // TO level2; RELEASE level2", from depth 1 a plain ROLLBACK.
    --m_depth;
    // A rollback runs without the statement hook: undoing must never be refused.
    const QString level = savepointName(m_depth);
    const QByteArray sql =
        m_depth == 0 ? QByteArrayLiteral("ROLLBACK")
                     : (QStringLiteral("ROLLBACK TO ") + level + QStringLiteral("; RELEASE ") + level).toUtf8();
    char* error = nullptr;
    sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &error);
    sqlite3_free(error);
    // What the cursors show may have been undone.
    for (auto it = m_counters.begin(); it != m_counters.end(); ++it)
        ++it.value();
    // A rollback often runs while an exception unwinds: nothing may escape it.
    const auto listeners = m_rollbackListeners;
    // Runs over a copy, so a listener may add or remove listeners, itself included, without
    // upsetting the loop.
    for (const auto& [owner, listener] : listeners) {
        try {
            listener();
        } catch (...) {
        }
    }
}

// An owner has one listener, and adding again replaces it. The owner serves only as a key, so it
// has to remove its listener before anything the listener uses goes away.
void StoreDatabase::addRollbackListener(const void* owner, std::function<void()> listener)
{
    removeRollbackListener(owner);
    m_rollbackListeners.append({owner, std::move(listener)});
}

void StoreDatabase::removeRollbackListener(const void* owner)
{
    m_rollbackListeners.removeIf([owner](const auto& entry) { return entry.first == owner; });
}

void StoreDatabase::rethrowForTable(const TableDef& def, const StoreError& error)
{
    if (!dynamic_cast<const KeyViolation*>(&error))
        throw error;
    // "UNIQUE constraint failed: Users.LastName, Users.FirstName": name the index those fields make.
    QString indexName;
    const qsizetype colon = error.message().indexOf(QLatin1Char(':'));
    QStringList columns;
    if (colon >= 0) {
        for (const QString& part : error.message().mid(colon + 1).split(QLatin1Char(','))) {
            // The part after the last dot is the column, so the message above gives LastName and
            // FirstName.
            const QString column = part.trimmed().section(QLatin1Char('.'), -1);
            if (!column.isEmpty())
                columns << column;
        }
    }
    // The index must have the same fields in the same order; (FirstName, LastName) would not
    // match. If none does, the primary index is named, or nothing when the table has none.
    for (const IndexDef& idx : def.indexes) {
        if (!idx.isUnique() || idx.fields.size() != columns.size())
            continue;
        bool same = true;
        for (int i = 0; same && i < columns.size(); ++i)
            same = idx.fields[i].compare(columns[i], Qt::CaseInsensitive) == 0;
        if (same) {
            indexName = idx.name;
            break;
        }
    }
    if (indexName.isEmpty() && def.primaryIndex())
        indexName = def.primaryIndex()->name;
    throw KeyViolation(
        def.fileName, indexName,
        QStringLiteral("Duplicate key found in the index '%1' of the table '%2'").arg(indexName, def.sqlName()));
}

QString IndexCollision::message() const
{
    return QStringLiteral("The index '%1' of '%2' was kept as it was: \"%3\" and \"%4\" now count as the same key")
        .arg(indexName, tableName, firstValue, secondValue);
}

// Stores written before the store had its own case folding hold indexes built with SQLite's NOCASE,
// which folds ASCII only. Each is built again with the store's collation; a unique one on which two
// records now collide stays as it was (no record is touched) and is reported.
void StoreDatabase::moveIndexesToCaseFolding()
{
    struct OldIndex
    {
        QString name;
        QString table;
        QString sql;
    };
    QList<OldIndex> old;
    {
        // The list is read to its end before any index changes. SQLite's automatic indexes, such
        // as the one behind the metadata table's key, have null sql and so do not match.
        SqliteStatement st(m_db, QStringLiteral("SELECT name, tbl_name, sql FROM sqlite_schema WHERE type = 'index' "
                                                "AND sql LIKE '%NOCASE%'"));
        while (st.step())
            old.append({st.text(0), st.text(1), st.text(2)});
    }
    // An index left as it was still matches on the next opening, so it is tried again then and
    // reported again if the records still collide.
    m_indexCollisions.clear();
    if (old.isEmpty())
        return;
    static const QRegularExpression noCase(QStringLiteral("COLLATE\\s+\"?NOCASE\"?"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QString folded = QStringLiteral("COLLATE ") + CaseFolding::collationName();
    for (OldIndex& index : old) {
        // Only the collation in the stored statement changes, so the index keeps its name, its
        // uniqueness and any condition it has.
        const QString newSql = QString(index.sql).replace(noCase, folded);
        exec(QStringLiteral("SAVEPOINT case_folding"));
        try {
            exec(QStringLiteral("DROP INDEX %1").arg(quoteIdentifier(index.name)));
            exec(newSql);
            exec(QStringLiteral("RELEASE case_folding"));
        } catch (const StoreError& e) {
            // Run without exec(), which could throw an error of its own in place of e. The old
            // index is back before the collision is looked up.
            sqlite3_exec(m_db, "ROLLBACK TO case_folding; RELEASE case_folding", nullptr, nullptr, nullptr);
            if (!dynamic_cast<const KeyViolation*>(&e))
                throw;
            m_indexCollisions.append(findCollision(index.table, index.name));
        }
    }
}

// Looks for the first two records whose keys are equal under the store's folding, to name them in
// the report. If the index is not in the table's definition, or no pair turns up, the values stay
// empty.
IndexCollision StoreDatabase::findCollision(const QString& sqlTable, const QString& sqlIndex)
{
    IndexCollision collision;
    // Takes what follows the first '$': "ProductIDs$Unused" gives "Unused".
    collision.indexName = sqlIndex.section(QLatin1Char('$'), 1);
    collision.tableName = sqlTable;
    TableDef def;
    {
        SqliteStatement st(m_db, QStringLiteral("SELECT Definition FROM %1").arg(quoteIdentifier(metadataTable)));
        while (st.step()) {
            TableDef candidate = TableDef::fromJson(st.text(0).toUtf8());
            if (candidate.sqlName().compare(sqlTable, Qt::CaseInsensitive) == 0) {
                def = candidate;
                break;
            }
        }
    }
    const IndexDef* idx = def.index(collision.indexName);
    if (!idx)
        return collision;
    collision.tableName = def.fileName;
    // In the new order equal keys are neighbours; nulls never collide in a unique index.
    const TableSql sql(def);
    QStringList columns;
    QStringList notNull;
    for (const QString& f : idx->fields) {
        const QString c = quoteIdentifier(def.field(f) ? def.field(f)->name : f);
        columns << c;
        notNull << c + QStringLiteral(" IS NOT NULL");
    }
    SqliteStatement st(m_db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 ORDER BY %5")
                                 .arg(columns.join(QStringLiteral(", ")), sql.idColumn(), sql.table(),
                                      notNull.join(QStringLiteral(" AND ")), sql.orderBy(idx)));
    const RecordOrder order(def, idx);
    const int n = int(idx->fields.size());
    RecordOrder::Key previous;
    QString previousText;
    while (st.step()) {
        RecordOrder::Key key;
        QStringList texts;
        for (int c = 0; c < n; ++c) {
            key.push_back(SortValue::read(st.handle(), c));
            texts << st.text(c);
        }
        const QString text = texts.join(QStringLiteral(", "));
        // Both ids are passed as 0, so the tie-break cannot separate equal keys: in a
        // case-insensitive index "Ärger" and "ärger" give 0 here and are reported, although NOCASE
        // kept them apart.
        if (!previous.empty() && order.compare(previous, 0, key, 0) == 0) {
            collision.firstValue = previousText;
            collision.secondValue = text;
            return collision;
        }
        previous = std::move(key);
        previousText = text;
    }
    return collision;
}

// Notes a change that cannot be tied to single records. With the counter at 7, it goes to 8 and
// the log restarts empty at base 8, so a cursor that last saw 7 is told by changesSince() to read
// its list again.
void StoreDatabase::noteChange(const QString& sqlName)
{
    const QString key = sqlName.toLower();
    const quint64 counter = ++m_counters[key];
    ChangeLog& log = m_changeLogs[key];
    log.base = counter;
    log.ids.clear();
}

namespace {
// The log keeps at least the newest ChangeLogKept changes, enough for a bulk run's batch (at most 9999 records)
// however the batch falls against a trim: a cursor that catches up after every batch never misses a change.
// Older changes are dropped once the log holds ChangeLogLimit; a cursor that missed them reads its list again.
constexpr std::size_t ChangeLogKept = 16384;
constexpr std::size_t ChangeLogLimit = 2 * ChangeLogKept;
} // namespace

void StoreDatabase::noteRecordChange(const QString& sqlName, qint64 id)
{
    const QString key = sqlName.toLower();
    quint64& counter = m_counters[key];
    ChangeLog& log = m_changeLogs[key];
    // Counters also move without a record (a rollback, the store closed): the log then starts again.
    if (log.base + log.ids.size() != counter) {
        log.base = counter;
        log.ids.clear();
    }
    // The counter and the log grow together, so base plus the log's length equals the counter, and
    // entry i is the record whose change took the counter from base + i to base + i + 1.
    ++counter;
    log.ids.push_back(id);
    if (log.ids.size() > ChangeLogLimit) {
        // Trimming at 32769 entries drops 16385, so the costly erase at the front runs once in
        // 16385 changes and not on each one. Moving base by the same number keeps the sum right.
        const std::size_t drop = log.ids.size() - ChangeLogKept;
        log.ids.erase(log.ids.begin(), log.ids.begin() + std::ptrdiff_t(drop));
        log.base += drop;
    }
}

// With base 10, log 5, 8, 5 and counter 13, a caller that last saw 11 gets 8 and 5; a record
// changed twice can appear twice. False means the log cannot tell and the caller has to read
// everything again.
bool StoreDatabase::changesSince(const QString& sqlName, quint64 since, std::vector<qint64>& ids) const
{
    ids.clear();
    const QString key = sqlName.toLower();
    const quint64 counter = m_counters.value(key);
    if (since == counter)
        return true;
    const auto it = m_changeLogs.constFind(key);
    if (it == m_changeLogs.cend())
        return false;
    const ChangeLog& log = *it;
    // Fails for a count from before the log's start and for a log left behind when a rollback or a
    // close moved the counter alone.
    if (since > counter || since < log.base || log.base + log.ids.size() != counter)
        return false;
    ids.assign(log.ids.begin() + std::ptrdiff_t(since - log.base), log.ids.end());
    return true;
}

// SQLite's data_version moves when another connection commits, not for this connection's own
// writes. The result says that something changed since the last call, not how often: versions 3,
// 3, 5 raise it once.
quint64 StoreDatabase::outsideWrites()
{
    if (!m_db)
        return m_outsideWrites;
    SqliteStatement st(m_db, QStringLiteral("PRAGMA data_version"));
    const qint64 version = st.step() ? st.int64(0) : -1;
    if (m_dataVersion >= 0 && version != m_dataVersion)
        ++m_outsideWrites;
    m_dataVersion = version;
    return m_outsideWrites;
}

// An owner may take a table again, or turn its shared hold into an exclusive one while it is the
// only holder. Holds are not counted, so one release() ends them however often the owner acquired
// the table. They bind only users of this StoreDatabase, not other connections to the file.
void StoreDatabase::acquire(const QString& fileName, const void* owner, bool exclusive)
{
    Holders& h = m_holders[fileName.toLower()];
    const bool othersHold = !h.owners.isEmpty() && !(h.owners.size() == 1 && h.owners.contains(owner));
    if ((h.exclusiveOwner && h.exclusiveOwner != owner) || (exclusive && othersHold))
        throw StoreError(StoreErrorCode::InUse, QStringLiteral("The table '%1' is in use").arg(fileName));
    h.owners.insert(owner);
    if (exclusive)
        h.exclusiveOwner = owner;
}

// Releasing a table that is not held does nothing; the entry goes away with its last owner.
void StoreDatabase::release(const QString& fileName, const void* owner)
{
    auto it = m_holders.find(fileName.toLower());
    if (it == m_holders.end())
        return;
    it->owners.remove(owner);
    if (it->exclusiveOwner == owner)
        it->exclusiveOwner = nullptr;
    if (it->owners.isEmpty())
        m_holders.erase(it);
}
