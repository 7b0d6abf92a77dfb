/*
 * Turns delimited bytes into table rows and lists of texts back into bytes. The parser splits the
 * raw bytes first and decodes each field afterwards, so delimiters and quotes are compared as
 * single bytes. The import reads the whole file before it touches the table, pairs file columns
 * with fields by name, and runs one prepared INSERT for each record, converting each text to its
 * field's type on the way. Line numbers travel with the records, so a value that fails to convert
 * is reported at the line where its record began.
 */
#include "store/DelimitedText.h"

#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {
// Windows-1252 bytes 0x80..0x9F; 0 where the code page leaves a byte undefined (read as Latin-1).
const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                           0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                           0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Never returns, so a caller may use it where no sensible value is left to give back.
[[noreturn]] void importError(const QString& file, int line, const QString& what)
{
    throw StoreError(StoreErrorCode::Import, QStringLiteral("%1, line %2: %3").arg(file).arg(line).arg(what));
}
} // namespace

namespace DelimitedText {

// Every byte gives exactly one character. 0x80 goes through the table and becomes U+20AC, while
// 0xE9 lies outside the table's range and becomes U+00E9 directly.
QString decodeWindows1252(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        // Where plain char is signed, 0xFE would be negative and the range test and the conversion
        // below would go wrong.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F && high[b - 0x80] != 0)
            text += QChar(high[b - 0x80]);
        else
            text += QChar(char16_t(b));
    }
    return text;
}

// Works on UTF-16 units, so a character outside the basic plane is two units and becomes two
// question marks.
QByteArray encodeWindows1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // In these ranges the code page and Unicode agree. Anything else is looked up backwards in
        // the table: U+20AC is found at index 0 and gives 0x80.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes += char(u);
            continue;
        }
        char out = '?';
        for (int i = 0; i < 32; ++i)
            if (high[i] == u && u != 0)
                out = char(0x80 + i);
        bytes += out;
    }
    return bytes;
}

// A state machine over single bytes. A delimiter closes a field and a line break closes a record,
// except inside quotes, where both are data. The first record kept supplies the field names.
Content parse(const QByteArray& bytes, char delimiter, const QString& file)
{
    Content content;
    QList<QStringList> lines;
    QList<int> lineNumbers;
    QStringList fields;
    QByteArray current;
    bool quoted = false;      // inside a quoted field
    bool wasQuoted = false;   // the current field was quoted
    // True until the current field has received its first byte. Only then can a quote open a
    // quoted field.
    bool fieldStart = true;
    int line = 1;
    // The line where the current record began. It lags behind the line counter when a quoted text
    // spans lines, and it is what the records are reported under.
    int recordLine = 1;
    auto endField = [&] {
        fields << decodeWindows1252(current);
        current.clear();
        wasQuoted = false;
        fieldStart = true;
    };
    auto endRecord = [&] {
        endField();
        // A lone empty field is a blank line and is dropped, which also disposes of the empty
        // record after a final line break. A line holding just a delimiter has two fields and is
        // kept.
        if (!(fields.size() == 1 && fields[0].isEmpty())) {
            lines << fields;
            lineNumbers << recordLine;
        }
        fields.clear();
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            if (c == '"') {
                // A doubled quote adds one quote and skips the second byte, so "a""b" reads as
                // a"b. A single one ends the quoted part.
                if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                    current += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Counting the line feed alone makes a CR LF pair inside a quoted text one line.
                if (c == '\n')
                    ++line;
                current += c;
            }
            continue;
        }
        // A quote later in an unquoted field is ordinary text: 5" stays as it is.
        if (c == '"' && fieldStart) {
            quoted = true;
            wasQuoted = true;
            fieldStart = false;
            continue;
        }
        if (c == delimiter) {
            endField();
            continue;
        }
        // The CR of a pair is skipped and its LF ends the record. A CR on its own ends the record
        // itself.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        if (c == '\n' || c == '\r') {
            endRecord();
            ++line;
            recordLine = line;
            continue;
        }
        // After the closing quote only a delimiter or a line break may follow, so "ab"c is
        // refused.
        if (wasQuoted)
            importError(file, line, QStringLiteral("text after a closing quote"));
        fieldStart = false;
        current += c;
    }
    // Reports the record's first line, because an open quote swallows everything up to the end of
    // the file.
    if (quoted)
        importError(file, recordLine, QStringLiteral("a quoted text is not closed"));
    // Closes a last record that has no line break after it.
    endRecord();

    if (lines.isEmpty())
        importError(file, 1, QStringLiteral("the line of field names is missing"));
    for (const QString& name : lines.first())
        content.fieldNames << name.trimmed();
    // Starts at 1 because entry 0 is the name line. Records shorter than the name line are
    // accepted as they are, so readers of the content must check the size before indexing.
    for (int r = 1; r < lines.size(); ++r) {
        if (lines[r].size() > content.fieldNames.size())
            importError(file, lineNumbers[r],
                        QStringLiteral("%1 fields where the name line has %2").arg(lines[r].size()).arg(content.fieldNames.size()));
        content.records << lines[r];
        content.recordLines << lineNumbers[r];
    }
    return content;
}

Content readFile(const QString& path, char delimiter)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(StoreErrorCode::NotFound, QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    return parse(file.readAll(), delimiter, path);
}

// The name line obeys the same quoting rule as the records. Null and empty texts both come out as
// nothing between the delimiters.
QByteArray write(const QStringList& fieldNames, const QList<QStringList>& records, char delimiter)
{
    auto field = [&](const QString& value) {
        QByteArray bytes = encodeWindows1252(value);
        // Tested after encoding, because the delimiter is a byte and the parser will look for it
        // as one. A value a"b is written as "a""b".
        if (bytes.contains(delimiter) || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r'))
            bytes = '"' + bytes.replace("\"", "\"\"") + '"';
        return bytes;
    };
    QByteArray out;
    auto line = [&](const QStringList& values) {
        for (int i = 0; i < values.size(); ++i) {
            if (i > 0)
                out += delimiter;
            out += field(values[i]);
        }
        out += "\r\n";
    };
    line(fieldNames);
    for (const QStringList& r : records)
        line(r);
    return out;
}

} // namespace DelimitedText

namespace {
// Converts one text to the value bound for its field. An empty text is null for every type, text
// fields included. A text that does not fit the type throws with the file, line and field name.
QVariant parseValue(const FieldDef& f, const QString& raw, const QString& file, int line)
{
    if (raw.isEmpty())
        return QVariant();
    const QString t = raw.trimmed();
    auto bad = [&](const char* kind) {
        importError(file, line, QStringLiteral("'%1' is not %2 for the field %3").arg(raw, QLatin1String(kind), f.name));
    };
    // Text fields take the raw text so that leading and trailing blanks survive; booleans, numbers
    // and dates use the trimmed one.
    switch (f.type) {
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::RichMemo:
        return coerceToField(f, raw);
    case FieldType::Boolean: {
        const QString l = t.toLower();
        if (l == QLatin1String("true") || l == QLatin1String("t") || l == QLatin1String("1") ||
            l == QLatin1String("yes") || l == QLatin1String("y"))
            return true;
        if (l == QLatin1String("false") || l == QLatin1String("f") || l == QLatin1String("0") ||
            l == QLatin1String("no") || l == QLatin1String("n"))
            return false;
        if (t.isEmpty())
            return QVariant();
        bad("a boolean");
        return QVariant();
    }
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Word: {
        if (t.isEmpty())
            return QVariant();
        bool ok = false;
        const int n = t.toInt(&ok);
        if (!ok)
            bad("a whole number");
        return coerceToField(f, n);
    }
    case FieldType::Money: {
        if (t.isEmpty())
            return QVariant();
        Money m;
        if (!Money::fromPlainText(t, &m))
            bad("an amount");
        return QVariant::fromValue(m);
    }
    case FieldType::Float: {
        if (t.isEmpty())
            return QVariant();
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok)
            bad("a number");
        return d;
    }
    case FieldType::Date: {
        // Only the first ten characters count, so a time after the date is ignored.
        const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            bad("a date yyyy-mm-dd");
        return d;
    }
    case FieldType::DateTime: {
        const QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            bad("a date and time");
        // A date without a time means midnight.
        QTime time(0, 0);
        const QString rest = t.mid(10).trimmed().toLower();
        if (!rest.isEmpty()) {
            const bool pm = rest.endsWith(QLatin1String("pm"));
            const bool am = rest.endsWith(QLatin1String("am"));
            QString clock = (pm || am) ? rest.left(rest.size() - 2).trimmed() : rest;
            // Tried with milliseconds first, then without, after any am or pm has been cut off.
            time = QTime::fromString(clock, QStringLiteral("hh:mm:ss.zzz"));
            if (!time.isValid())
                time = QTime::fromString(clock, QStringLiteral("hh:mm:ss"));
            if (!time.isValid())
                bad("a date and time");
            // Twelve-hour clock: 01:30:00 pm becomes 13:30 and 12:05:00 am becomes 00:05, while
            // 12:05:00 pm stays as it is.
            if (pm && time.hour() < 12)
                time = time.addSecs(12 * 3600);
            if (am && time.hour() == 12)
                time = time.addSecs(-12 * 3600);
        }
        return QDateTime(d, time);
    }
    case FieldType::Blob:
        return raw.toLatin1();
    }
    return raw;
}
} // namespace

// Appends the file's records and returns how many were inserted. File columns that match no field
// are ignored, and an empty field list means no restriction.
int TmeDBISAMTable::importTable(const QString& path, QChar delimiter, const QStringList& onlyFields)
{
    requireBrowse("import");
    const QString file = QFileInfo(path).fileName();
    // Read before the savepoint opens, so a file that cannot be opened or split leaves the table
    // untouched.
    const DelimitedText::Content content = DelimitedText::readFile(path, char(delimiter.unicode() & 0xFF));
    // Columns of the file that are fields of this table; auto-increment values are always given anew.
    QList<QPair<int, int>> mapping; // file column -> field
    for (int c = 0; c < content.fieldNames.size(); ++c) {
        const int f = fieldIndex(content.fieldNames[c]);
        if (f < 0 || f >= m_storedFieldCount || m_fields[f].type == FieldType::AutoInc)
            continue;
        if (!onlyFields.isEmpty() && !onlyFields.contains(m_fields[f].name, Qt::CaseInsensitive))
            continue;
        mapping.append({c, f});
    }
    QStringList columns;
    QStringList marks;
    // Columns and placeholders follow the mapping's order, which the binding loop relies on when
    // it binds entry k to parameter k + 1.
    for (const auto& [c, f] : mapping) {
        columns << quoteIdentifier(m_fields[f].name);
        marks << QStringLiteral("?");
    }
    sqlite3* db = m_database->connection();
    // With no usable column, each record still adds a row of default values.
    SqliteStatement st(db, columns.isEmpty()
                               ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(sqlName()))
                               : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(quoteIdentifier(sqlName()), columns.join(QStringLiteral(", ")),
                                          marks.join(QStringLiteral(", "))));
    int count = 0;
    // Inside a caller's transaction the rows simply join it, and the caller decides whether they
    // stay.
    const bool ownTransaction = !m_database->inTransaction();
    if (ownTransaction)
        m_database->exec(QStringLiteral("SAVEPOINT import_table"));
    // Runs after success and failure alike. Releasing the outermost savepoint commits the rows,
    // and the record list is rebuilt to include them.
    auto finish = [&] {
        if (ownTransaction)
            m_database->exec(QStringLiteral("RELEASE import_table"));
        if (count > 0)
            m_database->noteChange(sqlName());
        m_listValid = false;
        ensureList();
    };
    try {
        for (int r = 0; r < content.records.size(); ++r) {
            const QStringList& record = content.records[r];
            st.reset();
            for (int k = 0; k < mapping.size(); ++k) {
                const auto& [c, f] = mapping[k];
                // A record shorter than the name line yields empty text here, which is bound as
                // null.
                const QString raw = c < record.size() ? record[c] : QString();
                st.bindField(k + 1, m_fields[f].type, parseValue(m_fields[f], raw, file, content.recordLines[r]));
            }
            st.step();
            ++count;
        }
    } catch (const StoreError& e) {
        // Records read before the failure stay, as they do when the engine imports row by row.
        st.finalize();
        finish();
        translateAndThrow(e);
    }
    // Finalized first so that the INSERT is no longer active when the savepoint is released.
    st.finalize();
    finish();
    return count;
}
