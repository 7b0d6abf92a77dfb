/*
 * Replaces delimited field names in a document with values from the current database records. The
 * merge walks the document from one start delimiter to the next and asks a MergeFieldValues object
 * for each name; the record-based one looks the name up in table definitions and formats the value
 * by its field type. A known field without a value gives an empty text and the merge goes on,
 * while an unknown name stops it. Replacements made before a stop stay in the document.
 */
#include "mailout/MergeFields.h"

#include "store/Schema.h"
#include "store/meDBISAMTable.h"

#include <QTextCursor>
#include <QTextDocument>

namespace {

// Each definition is built once and kept for the life of the program. The result refers into the
// hash, and a later call that adds a table may move its entries, so finish with a definition
// before asking for another. The static hash has no lock.
const TableDef& tableDefinition(const char* fileName)
{
    static QHash<QString, TableDef> definitions;
    const QString name = QString::fromLatin1(fileName);
    auto it = definitions.find(name);
    if (it == definitions.end())
        it = definitions.insert(name, Schema::definition(name));
    return it.value();
}

// A cursor stands on a record; its eof/bof flags are not used, as they stay set after a post into an
// empty table.
bool hasRecord(const TmeDBISAMTable& cursor)
{
    return cursor.currentRecordId() >= 0;
}

QString fieldText(TmeDBISAMTable* cursor, const FieldDef& field, const RecordMergeFieldValues::Formats& formats)
{
    // No table or no current record reads as an empty field, so the merge does not stop for it.
    if (!cursor || !hasRecord(*cursor))
        return QString();
    return RecordMergeFieldValues::valueText(cursor->fieldByName(field.name).value(), field.type, formats);
}

} // namespace

RecordMergeFieldValues::RecordMergeFieldValues(TmeDBISAMTable& user, TmeDBISAMTable& registration,
                                               TmeDBISAMTable* registrationId, VersionLabel versionLabel,
                                               Formats formats)
    : m_user(user), m_registration(registration), m_registrationId(registrationId),
      m_versionLabel(std::move(versionLabel)), m_formats(std::move(formats))
{}

std::optional<QString> RecordMergeFieldValues::valueText(const QString& fieldName) const
{
    if (const FieldDef* field = tableDefinition("Users.DAT").field(fieldName))
        return fieldText(&m_user, *field, m_formats);
    if (const FieldDef* field = tableDefinition("Registrations.DAT").field(fieldName))
        return fieldText(&m_registration, *field, m_formats);
    // These two names are not read directly: "CurrVersion" takes the number in CurrVersionNum and
    // passes it through the label callback. Without a record, a number or a callback the text is
    // empty.
    for (const char* derived : {"CurrVersion", "VersionBought"}) {
        if (fieldName.compare(QLatin1String(derived), Qt::CaseInsensitive) != 0)
            continue;
        if (!hasRecord(m_registration))
            return QString();
        const TField number = m_registration.fieldByName(QLatin1String(derived) + QStringLiteral("Num"));
        return number.isNull() || !m_versionLabel ? QString() : m_versionLabel(number.asInteger());
    }
    if (const FieldDef* field = tableDefinition("ProductIDs.DAT").field(fieldName))
        return fieldText(m_registrationId, *field, m_formats);
    // None, unlike an empty text, tells merge that the name itself is unknown.
    return std::nullopt;
}

QString RecordMergeFieldValues::valueText(const QVariant& value, FieldType type, const Formats& formats)
{
    if (!value.isValid() || value.isNull())
        return QString();
    auto withDecimalSymbol = [&](QString text) { return text.replace(QLatin1Char('.'), formats.decimalSymbol); };
    switch (type) {
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date:
        return value.toDate().toString(formats.shortDateFormat);
    case FieldType::DateTime:
        // The time of day is dropped.
        return value.toDateTime().date().toString(formats.shortDateFormat);
    case FieldType::Money: {
        // The shortest plain decimal: 19.95, 20, -0.5.
        QString text = value.value<Money>().toPlainText(4);
        // "19.9500" becomes "19.95". "20.0000" loses its zeros down to "20.", and the next step
        // removes the point. The symbol is swapped last because both steps look for ".".
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return withDecimalSymbol(text);
    }
    case FieldType::Float:
        return withDecimalSymbol(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Word:
        return QString::number(value.toLongLong());
    case FieldType::String:
    case FieldType::Memo:
    case FieldType::RichMemo:
    case FieldType::Blob:
        break;
    }
    return value.toString();
}

namespace MergeFields {

MergeOutcome merge(QTextDocument& document, QChar startDelimiter, QChar endDelimiter, const MergeFieldValues& values)
{
    const QString start(startDelimiter);
    const QString end(endDelimiter);
    MergeOutcome outcome;
    QTextCursor found = document.find(start, 0, QTextDocument::FindCaseSensitively);
    if (found.isNull()) {
        outcome.stop = MergeOutcome::Stop::NoTokens;
        outcome.message = QStringLiteral("No Tokens Found");
        return outcome;
    }
    while (!found.isNull()) {
        const int p = found.selectionStart();
        // Searching from p + 1 lets the same character serve as both delimiters. For "<Name>" at
        // position 10, p is 10 and e is 15: the name spans 11 to 15 and the replaced range is 10
        // to 16.
        const QTextCursor closing = document.find(end, p + 1, QTextDocument::FindCaseSensitively);
        if (closing.isNull()) {
            outcome.stop = MergeOutcome::Stop::MissingEnd;
            outcome.message =
                QStringLiteral("Missing an ending \"%1\" to go with this beginning \"%2\"").arg(end, start);
            outcome.caretPosition = p;
            return outcome;
        }
        const int e = closing.selectionStart();
        QTextCursor token(&document);
        token.setPosition(p + 1);
        token.setPosition(e, QTextCursor::KeepAnchor);
        const std::optional<QString> value = values.valueText(token.selectedText());
        if (!value) {
            outcome.stop = MergeOutcome::Stop::TokenNotFound;
            outcome.message = QStringLiteral("This Token not found");
            outcome.caretPosition = p;
            return outcome;
        }
        QTextCursor replace(&document);
        // charFormat describes the character before the cursor, so p + 1 reads the format of the
        // start delimiter itself. It must be read before the insertion removes that character; the
        // value then keeps its font and size, and only the colour changes.
        replace.setPosition(p + 1);
        QTextCharFormat format = replace.charFormat();
        format.setForeground(QColor(Qt::black));
        replace.setPosition(p);
        replace.setPosition(e + 1, QTextCursor::KeepAnchor);
        replace.insertText(*value, format);
        ++outcome.replaced;
        // The old end position is useless once the text has changed length. A value of 4
        // characters put at 10 moves the search on to 14.
        found = document.find(start, p + int(value->size()), QTextDocument::FindCaseSensitively);
    }
    return outcome;
}

} // namespace MergeFields
