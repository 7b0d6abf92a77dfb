#pragma once

#include "store/TableDefinition.h"

#include <QString>
#include <QVariant>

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
};

// Throws the StoreError (or KeyViolation) for an SQLite result code.
[[noreturn]] void throwSqliteError(sqlite3* db, int rc, const QString& context);
QString quoteIdentifier(const QString& name);
