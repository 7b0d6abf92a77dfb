#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The table engine's delimited text format: 8-bit Windows-1252 text, a line of field names, then one
// line per record; fields separated by one byte (0xFE by default); a field may be quoted with '"'
// (a doubled quote inside stands for one); dates "yyyy-mm-dd", times "hh:mm:ss.zzz ampm", '.' as the
// decimal separator.
namespace DelimitedText {

constexpr char DefaultDelimiter = char(0xFE);

QString decodeWindows1252(const QByteArray& bytes);
// Characters Windows-1252 cannot hold become '?'.
QByteArray encodeWindows1252(const QString& text);

struct Content
{
    QStringList fieldNames;
    QList<QStringList> records;
    QList<int> recordLines; // 1-based line of each record in the file
};

// Splits the file's bytes; throws StoreError (code Import) naming the file and line when a quote is
// left open or a record has more fields than the name line.
Content parse(const QByteArray& bytes, char delimiter, const QString& fileNameForMessages);
Content readFile(const QString& path, char delimiter = DefaultDelimiter);
// Writes a name line and the records; texts holding the delimiter, a quote or a line break are quoted.
QByteArray write(const QStringList& fieldNames, const QList<QStringList>& records, char delimiter = DefaultDelimiter);

} // namespace DelimitedText
