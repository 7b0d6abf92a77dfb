/*
 * Keeps a table's structure in memory, turns it into compact JSON and back, and converts assigned
 * values to the type of the field they go into. toJson() and fromJson() must mirror each other:
 * both go through the same type-name table and the same pair of value converters for defaults.
 * Look-ups by name return an index or a pointer into the definition's own lists. Value conversion
 * runs in two stages: coerceToField() settles what counts as empty, and coerceNonEmpty() handles
 * the rest by field type.
 */
#include "store/TableDefinition.h"

#include "base/Money.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
QVariant coerceNonEmpty(const FieldDef& field, const QVariant& value);

// The position of a name is the numeric value of its FieldType, so "autoinc" is 0 and "blob" is
// 11. Adding or moving an enumerator means changing this list in step. A changed text would no
// longer match definitions already written as JSON.
const char* const typeNames[] = {"autoinc", "string", "integer", "word",     "boolean", "money",
                                 "float",   "date",   "datetime", "memo",   "richmemo", "blob"};

// Matches exactly, case included. An unknown name gives String instead of an error.
FieldType typeFromName(const QString& name)
{
    for (int i = 0; i < int(std::size(typeNames)); ++i)
        if (name == QLatin1String(typeNames[i]))
            return static_cast<FieldType>(i);
    return FieldType::String;
}

QJsonValue variantToJson(FieldType type, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue();
    switch (type) {
    case FieldType::Boolean:
        return v.toBool();
    case FieldType::Float:
        return v.toDouble();
    // Money travels as the text of its whole units, because a JSON number is read as a double and
    // loses exactness beyond 2^53.
    case FieldType::Money:
        return QString::number(v.value<Money>().units());
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        return v.toInt();
    default:
        return v.toString();
    }
}

// The reverse of variantToJson(). A missing "default" key arrives here as undefined and gives an
// invalid QVariant, which means the field has no default.
QVariant jsonToVariant(FieldType type, const QJsonValue& j)
{
    if (j.isNull() || j.isUndefined())
        return QVariant();
    switch (type) {
    case FieldType::Boolean:
        return j.toBool();
    case FieldType::Float:
        return j.toDouble();
    case FieldType::Money:
        return QVariant::fromValue(Money::fromUnits(j.toString().toLongLong()));
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
        return j.toInt();
    // QVariant writes a date as ISO text, with milliseconds for a date and time, so these two
    // cases must read the same forms.
    case FieldType::Date:
        return QDate::fromString(j.toString(), Qt::ISODate);
    case FieldType::DateTime:
        return QDateTime::fromString(j.toString(), Qt::ISODateWithMs);
    default:
        return j.toString();
    }
}
} // namespace

QString fieldTypeName(FieldType type)
{
    return QLatin1String(typeNames[static_cast<int>(type)]);
}

// Types not named here, the dates among them, are stored as TEXT.
QString sqlColumnType(FieldType type)
{
    switch (type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::Boolean:
    case FieldType::Money:
        return QStringLiteral("INTEGER");
    case FieldType::Float:
        return QStringLiteral("REAL");
    case FieldType::Blob:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("TEXT");
    }
}

QString TableDef::sqlName() const
{
    // Cuts at the last dot only: "Users.DAT" gives "Users", and "a.b.DAT" gives "a.b".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

int TableDef::fieldIndex(const QString& name) const
{
    // The exact spelling first, as the cursor's own look-up does; names differ in more than their case.
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return i;
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The pointer leads into the fields list, so it must not be kept across a change to that list.
const FieldDef* TableDef::field(const QString& name) const
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &fields[i];
}

const IndexDef* TableDef::index(const QString& name) const
{
    for (const IndexDef& idx : indexes)
        if (idx.name == name)
            return &idx;
    for (const IndexDef& idx : indexes)
        if (idx.name.compare(name, Qt::CaseInsensitive) == 0)
            return &idx;
    return nullptr;
}

const IndexDef* TableDef::primaryIndex() const
{
    for (const IndexDef& idx : indexes)
        if (idx.isPrimary())
            return &idx;
    return nullptr;
}

// The result decides how TableSql::createTable() numbers records: with -1 it adds a hidden id
// column.
int TableDef::autoIncField() const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].type == FieldType::AutoInc)
            return i;
    return -1;
}

QByteArray TableDef::toJson() const
{
    QJsonArray fieldArray;
    for (const FieldDef& f : fields) {
        QJsonObject o{{QStringLiteral("name"), f.name},
                      {QStringLiteral("type"), fieldTypeName(f.type)},
                      {QStringLiteral("size"), f.size}};
        // The key is left out when there is no default, which fromJson() reads back as no default.
        if (f.defaultValue.isValid() && !f.defaultValue.isNull())
            o.insert(QStringLiteral("default"), variantToJson(f.type, f.defaultValue));
        fieldArray.append(o);
    }
    QJsonArray indexArray;
    for (const IndexDef& idx : indexes)
        indexArray.append(QJsonObject{{QStringLiteral("name"), idx.name},
                                      {QStringLiteral("fields"), QJsonArray::fromStringList(idx.fields)},
                                      {QStringLiteral("options"), idx.options}});
    const QJsonObject root{{QStringLiteral("file"), fileName},
                           {QStringLiteral("fields"), fieldArray},
                           {QStringLiteral("indexes"), indexArray}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Text that is not a JSON object raises no error: it gives a definition with an empty file name,
// no fields and no indexes.
TableDef TableDef::fromJson(const QByteArray& json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    TableDef def;
    def.fileName = root.value(QStringLiteral("file")).toString();
    for (const QJsonValue& v : root.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject o = v.toObject();
        FieldDef f;
        f.name = o.value(QStringLiteral("name")).toString();
        f.type = typeFromName(o.value(QStringLiteral("type")).toString());
        f.size = o.value(QStringLiteral("size")).toInt();
        // The type must be known before this call, since it decides how the default is read.
        f.defaultValue = jsonToVariant(f.type, o.value(QStringLiteral("default")));
        def.fields.append(f);
    }
    for (const QJsonValue& v : root.value(QStringLiteral("indexes")).toArray()) {
        const QJsonObject o = v.toObject();
        IndexDef idx;
        idx.name = o.value(QStringLiteral("name")).toString();
        for (const QJsonValue& f : o.value(QStringLiteral("fields")).toArray())
            idx.fields.append(f.toString());
        idx.options = o.value(QStringLiteral("options")).toInt();
        def.indexes.append(idx);
    }
    return def;
}

bool isEmptyValue(const QVariant& value)
{
    // Qt 6 calls a QVariant null only when it holds nothing: QString() and QDate() are "not null" there.
    if (!value.isValid() || value.isNull())
        return true;
    // Zero and false are values, not emptiness: numbers, booleans and Money fall to the default
    // case.
    switch (value.userType()) {
    case QMetaType::QString:
        return value.toString().isEmpty();
    case QMetaType::QByteArray:
        return value.toByteArray().isEmpty();
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    case QMetaType::QTime:
        return !value.toTime().isValid();
    default:
        return false;
    }
}

bool isTextField(FieldType type)
{
    return type == FieldType::String || type == FieldType::Memo || type == FieldType::RichMemo;
}

// Emptiness is tested before and after the conversion, so the text "abc" assigned to a date field
// ends as null and not as an invalid QDate.
QVariant coerceToField(const FieldDef& field, const QVariant& value)
{
    if (isEmptyValue(value))
        return QVariant();
    const QVariant coerced = coerceNonEmpty(field, value);
    // A text that reads as no date (or an empty cut) is no value either.
    return isEmptyValue(coerced) ? QVariant() : coerced;
}

namespace {
QVariant coerceNonEmpty(const FieldDef& field, const QVariant& value)
{
    switch (field.type) {
    case FieldType::String: {
        QString s = value.toString();
        // The size is counted in UTF-16 units, as QString does. A size of 0 means no limit.
        if (field.size > 0 && s.size() > field.size)
            s.truncate(field.size);
        return s;
    }
    case FieldType::Memo:
    case FieldType::RichMemo:
        return value.toString();
    case FieldType::AutoInc:
    case FieldType::Integer:
        // The division drops the fraction: an amount of 7.90 becomes 7.
        if (value.userType() == qMetaTypeId<Money>())
            return int(value.value<Money>().units() / Money::Scale);
        return value.toInt();
    case FieldType::Word:
        // Out-of-range numbers stop at the nearest end: 70000 becomes 65535 and -5 becomes 0.
        return std::clamp(value.toInt(), 0, 65535);
    case FieldType::Boolean:
        return value.toBool();
    case FieldType::Money:
        if (value.userType() == qMetaTypeId<Money>())
            return value;
        if (value.userType() == QMetaType::QString) {
            Money m;
            // Text that cannot be read as an amount becomes null, not zero.
            if (!Money::fromPlainText(value.toString(), &m))
                return QVariant();
            return QVariant::fromValue(m);
        }
        return QVariant::fromValue(Money::fromDouble(value.toDouble()));
    case FieldType::Float:
        if (value.userType() == qMetaTypeId<Money>())
            return value.value<Money>().toDouble();
        return value.toDouble();
    case FieldType::Date:
        if (value.userType() == QMetaType::QDateTime)
            return value.toDateTime().date();
        if (value.userType() == QMetaType::QString)
            return QDate::fromString(value.toString(), Qt::ISODate);
        return value.toDate();
    case FieldType::DateTime:
        // A date alone becomes midnight at the start of that day.
        if (value.userType() == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0));
        if (value.userType() == QMetaType::QString)
            return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return value.toDateTime();
    case FieldType::Blob:
        return value.toByteArray();
    }
    return value;
}
} // namespace
