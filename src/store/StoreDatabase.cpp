#include "store/StoreDatabase.h"

#include "store/SqliteStatement.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {
QHash<sqlite3*, StoreDatabase::StatementHook>& statementHooks()
{
    static QHash<sqlite3*, StoreDatabase::StatementHook> hooks;
    return hooks;
}

QString savepointName(int depth)
{
    return QStringLiteral("level%1").arg(depth);
}
} // namespace

namespace {
const QString metadataTable = QStringLiteral("_QuorvaneTables");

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

void StoreDatabase::open(const QString& directory)
{
    close();
    m_directory = directory;
}

void StoreDatabase::close()
{
    if (!m_db)
        return;
    while (m_depth > 0)
        rollback();
    statementHooks().remove(m_db);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // Every cursor must re-read what it shows after the store comes back.
    for (auto it = m_counters.begin(); it != m_counters.end(); ++it)
        ++it.value();
}

QString StoreDatabase::filePath() const
{
    return QDir(m_directory).filePath(storeFileName());
}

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
    const int flags = SQLITE_OPEN_READWRITE | (createFolder ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(filePath().toUtf8().constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw StoreError(StoreErrorCode::NotFound, QStringLiteral("Cannot open %1: %2").arg(filePath(), message));
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    try {
        exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // A committed post survives a power cut.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA cache_size=-65536"));
        exec(QStringLiteral("PRAGMA temp_store=MEMORY"));
        ensureMetadata();
        if (m_hook)
            statementHooks().insert(m_db, m_hook);
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
    return m_db;
}

void StoreDatabase::exec(const QString& sql)
{
    sqlite3* db = connection();
    runStatementHook(db, sql, true);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        sqlite3_free(error);
        throwSqliteError(db, rc, QStringLiteral("Store error"));
    }
}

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
    if (!m_db && !QFileInfo::exists(filePath()))
        return false;
    SqliteStatement st(connection(), QStringLiteral("SELECT 1 FROM %1 WHERE TableName = ?").arg(quoteIdentifier(metadataTable)));
    st.bindText(1, fileName);
    return st.step();
}

QString StoreDatabase::createTableSql(const TableDef& def, const QString& sqlName) const
{
    QStringList columns;
    if (def.autoIncField() < 0)
        columns << quoteIdentifier(hiddenRecordIdColumn()) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const FieldDef& f : def.fields) {
        if (f.type == FieldType::AutoInc)
            columns << quoteIdentifier(f.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        else
            columns << quoteIdentifier(f.name) + QLatin1Char(' ') + sqlColumnType(f.type);
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quoteIdentifier(sqlName), columns.join(QStringLiteral(", ")));
}

QStringList StoreDatabase::createIndexSql(const TableDef& def) const
{
    QStringList statements;
    const QString sqlName = def.sqlName();
    const int autoInc = def.autoIncField();
    for (const IndexDef& idx : def.indexes) {
        // An index on the auto-increment field alone is the table's own record order.
        if (autoInc >= 0 && idx.fields.size() == 1 && idx.fields[0].compare(def.fields[autoInc].name, Qt::CaseInsensitive) == 0)
            continue;
        QStringList parts;
        for (const QString& field : idx.fields) {
            QString part = quoteIdentifier(field);
            const FieldDef* f = def.field(field);
            if (idx.isCaseInsensitive() && f && (f->type == FieldType::String || f->type == FieldType::Memo))
                part += QStringLiteral(" COLLATE NOCASE");
            if (idx.isDescending())
                part += QStringLiteral(" DESC");
            parts << part;
        }
        statements << QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                          .arg(idx.isUnique() ? QStringLiteral("UNIQUE ") : QString(),
                               quoteIdentifier(sqlName + QLatin1Char('$') + idx.name), quoteIdentifier(sqlName),
                               parts.join(QStringLiteral(", ")));
    }
    return statements;
}

void StoreDatabase::writeMetadata(const TableDef& def, const TableStamps& stamps)
{
    SqliteStatement st(connection(), QStringLiteral("INSERT OR REPLACE INTO %1 (TableName, Definition, UserMajorVersion, "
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
    connection(true);
    if (tableExists(def.fileName))
        throw StoreError(StoreErrorCode::Engine, QStringLiteral("The table '%1' already exists").arg(def.fileName));
    const bool ownTransaction = m_depth == 0;
    if (ownTransaction)
        exec(QStringLiteral("SAVEPOINT create_table"));
    try {
        exec(createTableSql(def, def.sqlName()));
        for (const QString& sql : createIndexSql(def))
            exec(sql);
        writeMetadata(def, stamps);
        if (ownTransaction)
            exec(QStringLiteral("RELEASE create_table"));
    } catch (...) {
        if (ownTransaction) {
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
    SqliteStatement st(connection(), QStringLiteral("DELETE FROM %1 WHERE TableName = ?").arg(quoteIdentifier(metadataTable)));
    st.bindText(1, fileName);
    st.step();
    noteChange(sqlNameOf(fileName));
}

TableDef StoreDatabase::storedDefinition(const QString& fileName)
{
    if (!QFileInfo::exists(filePath()) && !m_db)
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    SqliteStatement st(connection(), QStringLiteral("SELECT Definition FROM %1 WHERE TableName = ?").arg(quoteIdentifier(metadataTable)));
    st.bindText(1, fileName);
    if (!st.step())
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    return TableDef::fromJson(st.text(0).toUtf8());
}

TableStamps StoreDatabase::stamps(const QString& fileName)
{
    if (!QFileInfo::exists(filePath()) && !m_db)
        throw StoreError(StoreErrorCode::NotFound, notFoundMessage(fileName));
    SqliteStatement st(connection(), QStringLiteral("SELECT UserMajorVersion, UserMinorVersion, BlobBlockSize, Encrypted, "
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

void StoreDatabase::dropIndexes(const QString& sqlName)
{
    QStringList names;
    {
        SqliteStatement st(connection(), QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ? "
                                                        "AND sql IS NOT NULL"));
        st.bindText(1, sqlName);
        while (st.step())
            names << st.text(0);
    }
    for (const QString& name : names)
        exec(QStringLiteral("DROP INDEX %1").arg(quoteIdentifier(name)));
}

void StoreDatabase::restructure(const TableDef& newDef, const TableStamps& stamps)
{
    const TableDef oldDef = storedDefinition(newDef.fileName);
    const QString sqlName = newDef.sqlName();
    const QString oldName = QStringLiteral("_restructure_") + sqlName;
    const QString oldId = recordIdColumn(oldDef);
    const QString newId = recordIdColumn(newDef);

    exec(QStringLiteral("SAVEPOINT restructure"));
    try {
        qint64 sequence = 0;
        {
            SqliteStatement st(connection(), QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
            st.bindText(1, sqlName);
            if (st.step())
                sequence = st.int64(0);
        }
        dropIndexes(sqlName);
        exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoteIdentifier(sqlName), quoteIdentifier(oldName)));
        exec(createTableSql(newDef, sqlName));

        QStringList targets{quoteIdentifier(newId)};
        QStringList sources{quoteIdentifier(oldId)};
        QList<QPair<FieldType, QVariant>> defaults;
        for (const FieldDef& f : newDef.fields) {
            if (f.name == newId)
                continue;
            targets << quoteIdentifier(f.name);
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
        copy.finalize();
        exec(QStringLiteral("DROP TABLE %1").arg(quoteIdentifier(oldName)));
        {
            // Auto-increment numbers are never given twice, also across a restructure.
            SqliteStatement st(connection(), QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
            st.bindInt64(1, sequence);
            st.bindText(2, sqlName);
            st.step();
            SqliteStatement clean(connection(), QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"));
            clean.bindText(1, oldName);
            clean.step();
        }
        for (const QString& sql : createIndexSql(newDef))
            exec(sql);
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
    auto check = [&]() {
        QStringList problems;
        try {
            SqliteStatement st(connection(), QStringLiteral("PRAGMA integrity_check(%1)").arg(quoteIdentifier(sqlName)));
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
        exec(QStringLiteral("REINDEX %1").arg(quoteIdentifier(sqlName)));
    } catch (const StoreError& e) {
        result.problems << e.message();
    }
    report(80, QStringLiteral("Verifying %1 again").arg(fileName));
    result.repaired = check().isEmpty();
    noteChange(sqlName);
    report(100, result.repaired ? QStringLiteral("%1 repaired").arg(fileName)
                                : QStringLiteral("%1 could not be repaired").arg(fileName));
    return result;
}


void runStatementHook(sqlite3* db, const QString& sql, bool writes)
{
    const auto& hooks = statementHooks();
    const auto it = hooks.constFind(db);
    if (it != hooks.constEnd() && *it)
        (*it)(sql, writes);
}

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

void StoreDatabase::startTransaction()
{
    if (m_depth == 0)
        exec(QStringLiteral("BEGIN IMMEDIATE"));
    else
        exec(QStringLiteral("SAVEPOINT ") + savepointName(m_depth));
    ++m_depth;
}

void StoreDatabase::commit()
{
    if (m_depth == 0)
        return;
    if (m_depth == 1)
        exec(QStringLiteral("COMMIT"));
    else
        exec(QStringLiteral("RELEASE ") + savepointName(m_depth - 1));
    --m_depth;
}

void StoreDatabase::rollback()
{
    if (m_depth == 0)
        return;
    --m_depth;
    // A rollback runs without the statement hook: undoing must never be refused.
    const QString level = savepointName(m_depth);
    const QByteArray sql = m_depth == 0
                               ? QByteArrayLiteral("ROLLBACK")
                               : (QStringLiteral("ROLLBACK TO ") + level + QStringLiteral("; RELEASE ") + level).toUtf8();
    char* error = nullptr;
    sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &error);
    sqlite3_free(error);
    // What the cursors show may have been undone.
    for (auto it = m_counters.begin(); it != m_counters.end(); ++it)
        ++it.value();
}

void StoreDatabase::noteChange(const QString& sqlName)
{
    ++m_counters[sqlName.toLower()];
}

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
