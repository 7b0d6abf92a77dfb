#pragma once

#include "store/TableDefinition.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <list>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A prepared SQLite statement that binds and reads field values in their storage forms.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;

    bool isValid() const { return m_stmt != nullptr; }
    void prepare(sqlite3* db, const QString& sql);
    void finalize();

    // Parameters count from 1.
    void bindField(int param, FieldType type, const QVariant& value);
    void bindInt64(int param, qint64 value);
    void bindText(int param, const QString& value);
    void bindNull(int param);
    void bindVariant(int param, const QVariant& value);

    // True while a row is there; throws StoreError on failure.
    bool step();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;
    QVariant field(int column, FieldType type) const;

    sqlite3_stmt* handle() const { return m_stmt; }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    QByteArray m_cacheKey; // the text it was made from, on a connection that keeps a cache
};

// The prepared statements a connection keeps for reuse. While one is registered for a connection, a statement
// made again with the same text there takes an idle one instead of compiling it anew, and a statement that is done
// goes back (reset, its parameters cleared) instead of being finalized. Only registered connections are served;
// the cache must go before its connection is closed, and it finalizes the statements it holds.
class StatementCache
{
public:
    explicit StatementCache(sqlite3* db, int limit = 256);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    static StatementCache* of(sqlite3* db);
    // An idle statement of that text, or null.
    sqlite3_stmt* take(const QByteArray& sql);
    // Keeps a statement of this connection; the least recently used beyond the limit is finalized.
    void give(sqlite3_stmt* statement, const QByteArray& sql);
    int idleCount() const { return int(m_idle.size()); }

private:
    struct Entry
    {
        QByteArray sql;
        sqlite3_stmt* statement;
    };
    sqlite3* m_db;
    int m_limit;
    std::list<Entry> m_idle; // most recently given first
    QHash<QByteArray, std::vector<std::list<Entry>::iterator>> m_bySql;
};

// Throws the StoreError (or KeyViolation) for an SQLite result code.
[[noreturn]] void throwSqliteError(sqlite3* db, int rc, const QString& context);
QString quoteIdentifier(const QString& name);
