#pragma once

#include <QString>
#include <stdexcept>

// Error codes of the table store, kept in the ranges the program's messages and tests rely on.
namespace StoreErrorCode {
constexpr int NotFound = 11010;        // table or data folder missing
constexpr int InUse = 11013;           // table held exclusively by another cursor
constexpr int NotOpen = 8708;          // operation on a closed cursor
constexpr int NotEditing = 8709;       // field assigned while browsing
constexpr int KeyViolation = 9729;     // duplicate key in a unique index
constexpr int FieldNotFound = 8710;    // unknown field or index name
constexpr int BadFilter = 11949;       // filter expression could not be read
constexpr int Engine = 11000;          // any other SQLite failure
constexpr int Import = 11950;          // delimited text could not be read
constexpr int Corrupt = 8961;          // damaged table or index
} // namespace StoreErrorCode

// A failure of the table store: a code and a message for the user.
class StoreError : public std::runtime_error
{
public:
    StoreError(int code, const QString& message)
        : std::runtime_error(message.toStdString()), m_code(code), m_message(message)
    {
    }
    int code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    int m_code;
    QString m_message;
};

// A post that would give a unique index a second record with the same key.
class KeyViolation : public StoreError
{
public:
    KeyViolation(const QString& tableName, const QString& indexName, const QString& message)
        : StoreError(StoreErrorCode::KeyViolation, message), m_tableName(tableName), m_indexName(indexName)
    {
    }
    const QString& tableName() const { return m_tableName; }
    const QString& indexName() const { return m_indexName; }

private:
    QString m_tableName;
    QString m_indexName;
};
