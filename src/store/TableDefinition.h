#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

enum class FieldType {
    AutoInc,  // 32-bit integer given by the store on post
    String,   // text of at most `size` characters
    Integer,  // 32-bit signed
    Word,     // 16-bit unsigned
    Boolean,
    Money,    // fixed point, four decimals (Money)
    Float,
    Date,
    DateTime,
    Memo,     // plain text of any length
    RichMemo, // formatted text of any length
    Blob,
};

struct FieldDef
{
    QString name;
    FieldType type = FieldType::Integer;
    int size = 0;          // characters, for String
    QVariant defaultValue; // filled into new records and, on restructure, into existing ones
};

namespace IndexOption {
constexpr int Primary = 1;
constexpr int Unique = 2;
constexpr int CaseInsensitive = 4;
constexpr int Descending = 8;
} // namespace IndexOption

struct IndexDef
{
    QString name;
    QStringList fields;
    int options = 0;

    bool isPrimary() const { return options & IndexOption::Primary; }
    bool isUnique() const { return options & (IndexOption::Unique | IndexOption::Primary); }
    bool isCaseInsensitive() const { return options & IndexOption::CaseInsensitive; }
    bool isDescending() const { return options & IndexOption::Descending; }
};

// The structure of one table: its file name ("Users.DAT"), ordered fields and indexes.
struct TableDef
{
    QString fileName;
    QList<FieldDef> fields;
    QList<IndexDef> indexes;

    QString sqlName() const;
    int fieldIndex(const QString& name) const; // case-insensitive; -1 when missing
    const FieldDef* field(const QString& name) const;
    const IndexDef* index(const QString& name) const; // case-insensitive
    const IndexDef* primaryIndex() const;
    int autoIncField() const; // -1 when the table has none

    QByteArray toJson() const;
    static TableDef fromJson(const QByteArray& json);
};

QString fieldTypeName(FieldType type);

QString sqlColumnType(FieldType type);
// Converts an assigned value to the field's type (text cut to its size, word clamped). An empty value
// (invalid, null, empty text or bytes, an invalid date or time) is null for every field type, text included.
QVariant coerceToField(const FieldDef& field, const QVariant& value);
bool isEmptyValue(const QVariant& value);
// String, memo and rich memo: the fields a case-insensitive index or filter folds.
bool isTextField(FieldType type);
