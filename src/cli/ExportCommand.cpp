/*
 * Turns one table of the store into CSV. The table and index names are resolved against the schema
 * before the store is opened; then writeRows walks an open cursor and formats each field through
 * csvValue. The same row writer serves standard output and a file, but only the file case gives
 * back a JSON summary. Bad names and refused writes end as CommandError.
 */
#include "cli/ExportCommand.h"

#include "base/CsvWriter.h"
#include "base/Money.h"
#include "base/ProgramFolder.h"
#include "cli/CommandError.h"
#include "cli/CommandOptions.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <charconv>
#include <cmath>

namespace {

// The schema's table for "Users" or "Users.DAT", in any letter case.
const Schema::TableSpec* findTable(const QString& name)
{
    for (const Schema::TableSpec& table : Schema::tables()) {
        const QString file = table.def.fileName;
        if (file.compare(name, Qt::CaseInsensitive) == 0 ||
            QFileInfo(file).completeBaseName().compare(name, Qt::CaseInsensitive) == 0)
            return &table;
    }
    return nullptr;
}

// The shortest text that reads back as the same double, never in exponent form.
QString plainDecimal(double value)
{
    // Infinity and NaN have no decimal digits, so Qt's own words for them are written.
    if (!std::isfinite(value))
        return QString::number(value);
    // Fixed form spells out every place: the largest double takes 309 digits and the smallest 326
    // characters, plus a sign, so the buffer has room for any finite value.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString csvValue(const FieldDef& field, const QVariant& value)
{
    // Tested before the type, because a null would otherwise convert to 0 or False and look like a
    // stored value.
    if (!value.isValid() || value.isNull())
        return QString();
    switch (field.type) {
    case FieldType::Money:
        return value.value<Money>().toPlainText();
    case FieldType::Float:
        return plainDecimal(value.toDouble());
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date:
        return value.toDate().toString(Qt::ISODate);
    case FieldType::DateTime: {
        // Milliseconds appear only when there are some: five past nine gives "09:05:00", a quarter
        // of a second later "09:05:00.250".
        const QDateTime when = value.toDateTime();
        return when.toString(when.time().msec() != 0 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                                     : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    case FieldType::Blob:
        return QString::fromLatin1(value.toByteArray().toBase64());
    default:
        return value.toString();
    }
}

// Writes the header and every row; returns the number of rows, or -1 when the device refused a write.
qsizetype writeRows(TmeDBISAMTable& cursor, QIODevice& device)
{
    CsvWriter writer(device);
    writer.writeByteOrderMark();
    const TableDef def = cursor.definition();
    QStringList names;
    for (const FieldDef& f : def.fields)
        names << f.name;
    if (!writer.writeRow(names))
        return -1;
    // Looked up by name once, before the loop. columns.at(i) is the cursor's position for
    // def.fields.at(i), so both lists must stay in the same order as the header.
    QList<int> columns;
    for (const FieldDef& f : def.fields)
        columns << cursor.fieldIndex(f.name);
    // An empty table gives 0 with just the header written, so callers test for a negative result,
    // not for zero.
    qsizetype rows = 0;
    for (cursor.first(); !cursor.eof(); cursor.next()) {
        QStringList values;
        for (qsizetype i = 0; i < def.fields.size(); ++i)
            values << csvValue(def.fields.at(i), cursor.field(columns.at(i)).value());
        if (!writer.writeRow(values))
            return -1;
        ++rows;
    }
    return rows;
}

} // namespace

namespace ExportCommand {

QByteArray run(const QStringList& arguments, QIODevice& standardOutput)
{
    // The table name has to come first: CommandOptions refuses an argument without leading dashes,
    // so only the rest is passed to it.
    if (arguments.isEmpty() || arguments.first().startsWith(QLatin1String("--")))
        throw CommandError(QStringLiteral("export needs a table name"), CommandError::Usage);
    const QString tableName = arguments.first();
    const CommandOptions options(arguments.mid(1), {QStringLiteral("index"), QStringLiteral("out")}, {});

    const Schema::TableSpec* table = findTable(tableName);
    if (!table)
        throw CommandError(QStringLiteral("no table named '%1'").arg(tableName));
    // Stays empty when no index is asked for and the table has no primary one.
    QString indexName;
    if (options.has(QStringLiteral("index"))) {
        const IndexDef* index = table->def.index(options.value(QStringLiteral("index")));
        if (!index)
            throw CommandError(
                QStringLiteral("table %1 has no index '%2'")
                    .arg(QFileInfo(table->def.fileName).completeBaseName(), options.value(QStringLiteral("index"))));
        indexName = index->name;
    } else if (const IndexDef* primary = table->def.primaryIndex()) {
        indexName = primary->name;
    }

    const QString dataFolder = ProgramFolder::dataFolder();
    if (!QFileInfo::exists(QDir(dataFolder).filePath(StoreDatabase::storeFileName())))
        throw CommandError(QStringLiteral("no store in %1").arg(QDir::toNativeSeparators(dataFolder)));
    StoreDatabase database;
    database.open(dataFolder);
    const auto cursor = TmeDBISAMTable::openCursor(database, table->def.fileName, indexName);

    if (!options.has(QStringLiteral("out"))) {
        if (writeRows(*cursor, standardOutput) < 0)
            throw CommandError(QStringLiteral("cannot write to standard output"));
        // Nothing is returned here, since a JSON line printed after the rows would end up in the
        // CSV itself.
        return {};
    }
    // A failed export leaves no half-written file behind.
    const QString outPath = options.value(QStringLiteral("out"));
    QSaveFile file(outPath);
    if (!file.open(QIODevice::WriteOnly))
        throw CommandError(QStringLiteral("cannot write %1: %2").arg(outPath, file.errorString()));
    const qsizetype rows = writeRows(*cursor, file);
    // The rows go to a temporary file that takes the place of outPath only at commit. Throwing
    // before that discards it, and an earlier file of that name stays as it was.
    if (rows < 0 || !file.commit())
        throw CommandError(QStringLiteral("cannot write %1: %2").arg(outPath, file.errorString()));
    const QJsonObject result{{QStringLiteral("table"), table->def.fileName},
                             {QStringLiteral("index"), indexName},
                             {QStringLiteral("rows"), rows},
                             {QStringLiteral("out"), QDir::toNativeSeparators(QFileInfo(outPath).absoluteFilePath())}};
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

} // namespace ExportCommand
