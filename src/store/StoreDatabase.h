#pragma once

#include "store/StoreError.h"
#include "store/TableDefinition.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class SqliteStatement;
class StatementCache;

struct sqlite3;

// The version stamps and options a table is created or restructured with.
struct TableStamps
{
    int userMajorVersion = 1;
    int userMinorVersion = 0;
    int blobBlockSize = 512;
    bool encrypted = false;
    QString description;
    int languageId = 0;
    int sortId = 0;
};

// A case-insensitive unique index that was left as it was when the store moved to its own case folding:
// two of its records, different under SQLite's NOCASE, are now the same key ("Ärger", "ärger").
struct IndexCollision
{
    QString tableName;  // the table's file name ("Products.DAT")
    QString indexName;  // the index's name in the definition ("ProductName")
    QString firstValue; // the two records' keys, fields joined by ", "
    QString secondValue;
    QString message() const;
};

struct RepairReport
{
    bool sound = true;     // the table was sound before any repair
    bool repaired = false; // an index rebuild made it sound
    QStringList problems;  // what the check found
};

// The store "MarvettRegistration": every table in one SQLite file in the data folder, with a metadata
// table of each table's structure and stamps. Owns the connection, the transaction and the change
// counters that let every cursor over a table notice the others' posts.
class StoreDatabase
{
public:
    static QString storeFileName() { return QStringLiteral("MarvettRegistration.db"); }

    StoreDatabase();
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    // The data folder; the connection opens lazily when a table is first used.
    void open(const QString& directory);
    void close();
    QString directory() const { return m_directory; }
    QString filePath() const;
    bool isConnected() const { return m_db != nullptr; }

    // The connection; with createFolder the data folder and store file are made when missing (a folder that
    // cannot be made raises a not-found error). Without it, a missing store raises a not-found error.
    sqlite3* connection(bool createFolder = false);

    bool tableExists(const QString& fileName);
    void createTable(const TableDef& def, const TableStamps& stamps);
    void deleteTable(const QString& fileName);
    TableDef storedDefinition(const QString& fileName);
    TableStamps stamps(const QString& fileName);
    int minorVersion(const QString& fileName) { return stamps(fileName).userMinorVersion; }
    // Rebuilds the table with a new structure, keeping every record: fields are matched by name, a new
    // field takes its default in every existing record.
    void restructure(const TableDef& newDef, const TableStamps& stamps);
    // Checks the table and its indexes; when they are not sound, rebuilds the indexes and checks again.
    RepairReport repairTable(const QString& fileName,
                             const std::function<void(int percent, const QString& text)>& progress = {});

    // Transactions nest: the outermost level is a transaction of the store, an inner one a savepoint that
    // commits into it or rolls back alone. Every cursor over the store shares them. See StoreTransaction.
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return m_depth > 0; }
    int transactionDepth() const { return m_depth; }

    // Called before each statement's first step (and before every exec); `writes` is false for a statement
    // that only reads. A hook may throw StoreError to make that statement fail (tests inject faults).
    using StatementHook = std::function<void(const QString& sql, bool writes)>;
    void setStatementHook(StatementHook hook);

    // Cursors hear of every rollback (what they show may have been undone). A listener must not throw.
    void addRollbackListener(const void* owner, std::function<void()> listener);
    void removeRollbackListener(const void* owner);

    // Turns an error from writing a table's records into what the program reports: a unique-index
    // violation becomes a KeyViolation naming the table and the index; other errors pass unchanged.
    [[noreturn]] static void rethrowForTable(const TableDef& def, const StoreError& error);

    // The case-insensitive unique indexes that opening the store could not move to the store's own case
    // folding, because two records would collide; each stays as it was until one of them changes.
    QList<IndexCollision> indexCollisions() const { return m_indexCollisions; }

    // The counters know a table by its name in lower case; a name given so costs no copy.
    quint64 changeCounter(const QString& sqlName) const { return m_counters.value(sqlName.toLower()); }
    // A change to a table that cursors cannot follow record by record: each of them reads its list again.
    void noteChange(const QString& sqlName);
    // A change to one record (posted, inserted or deleted). Cursors over large tables follow such changes
    // instead of reading their whole list again.
    void noteRecordChange(const QString& sqlName, qint64 id);
    // The records changed since the table's counter stood at `since`, oldest first (a record may appear more
    // than once); false when a change since then was not a record's or is no longer kept.
    bool changesSince(const QString& sqlName, quint64 since, std::vector<qint64>& ids) const;

    // How many times another connection (another program, a tool on the same file) was seen to have committed
    // since this object was made; asks the store now. Change counters know only this connection's writes.
    quint64 outsideWrites();

    // Exclusive use, within this program: an exclusive holder keeps every other cursor out.
    void acquire(const QString& fileName, const void* owner, bool exclusive);
    void release(const QString& fileName, const void* owner);

    void exec(const QString& sql);

private:
    void ensureMetadata();
    void moveIndexesToCaseFolding();
    IndexCollision findCollision(const QString& sqlTable, const QString& sqlIndex);
    void writeMetadata(const TableDef& def, const TableStamps& stamps);
    void dropIndexes(const QString& sqlName);

    QString m_directory;
    sqlite3* m_db = nullptr;
    int m_depth = 0;
    StatementHook m_hook;
    QHash<QString, quint64> m_counters;
    qint64 m_dataVersion = -1;
    quint64 m_outsideWrites = 0;
    // Per table, the records of the latest changes: ids[k] moved the counter from base + k to base + k + 1.
    struct ChangeLog
    {
        quint64 base = 0;
        std::vector<qint64> ids;
    };
    QHash<QString, ChangeLog> m_changeLogs;
    // The last definition read of each table with the stored text it came from: a cursor opened on a table whose
    // definition has not changed is spared reading the text again.
    QHash<QString, std::pair<QString, TableDef>> m_definitions;
    struct Holders
    {
        QSet<const void*> owners;
        const void* exclusiveOwner = nullptr;
    };
    QHash<QString, Holders> m_holders;
    QList<QPair<const void*, std::function<void()>>> m_rollbackListeners;
    // "SAVEPOINT" and "RELEASE" of each nesting level, prepared once: a run that nests a savepoint around
    // every record would otherwise compile both statements for each one.
    std::vector<std::unique_ptr<SqliteStatement>> m_savepoints;
    // Statements made again and again (each cursor opened for one look-up prepares its own) are compiled once.
    std::unique_ptr<StatementCache> m_statements;
    std::vector<std::unique_ptr<SqliteStatement>> m_releases;
    void runLevelStatement(std::vector<std::unique_ptr<SqliteStatement>>& cache, const QString& verb, int level);
    // "BEGIN IMMEDIATE" and "COMMIT", prepared once for the same reason.
    std::unique_ptr<SqliteStatement> m_begin;
    std::unique_ptr<SqliteStatement> m_commit;
    // Runs a kept statement, preparing it from sql the first time.
    void runKept(std::unique_ptr<SqliteStatement>& kept, const QString& sql);
    QList<IndexCollision> m_indexCollisions;
};

// Runs the statement hook of the store that owns the connection (SqliteStatement calls it).
void runStatementHook(sqlite3* db, const QString& sql, bool writes);
bool hasStatementHook(sqlite3* db);

// The name of the hidden identity column of a table that has no auto-increment field.
QString hiddenRecordIdColumn();
// The column a table's records are identified by (its auto-increment field or the hidden one).
QString recordIdColumn(const TableDef& def);
