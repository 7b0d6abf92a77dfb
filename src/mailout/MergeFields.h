#pragma once

#include "store/TableDefinition.h"

#include <QChar>
#include <QString>
#include <functional>
#include <optional>

class QTextDocument;
class TmeDBISAMTable;

// The value texts of merge fields.
class MergeFieldValues
{
public:
    virtual ~MergeFieldValues() = default;
    // The text that replaces the field, or none when neither Users, Registrations nor ProductIDs has a
    // field of that name (any letter case).
    virtual std::optional<QString> valueText(const QString& fieldName) const = 0;
};

// Merge field values from the buyer's Users record, the Registrations record and its ProductIDs record, the
// first table with a field of the name supplying it (so `EMail` is always the buyer's address).
class RecordMergeFieldValues : public MergeFieldValues
{
public:
    struct Formats
    {
        QString shortDateFormat = QStringLiteral("dd/MM/yyyy"); // Qt date format
        QChar decimalSymbol = QLatin1Char('.');
    };
    // The version label of a `Versions.VersionNum`, for `CurrVersion` and `VersionBought`.
    using VersionLabel = std::function<QString(int versionNum)>;

    // registrationId may be null when the sale has no registration ID: its fields read empty.
    RecordMergeFieldValues(TmeDBISAMTable& user, TmeDBISAMTable& registration, TmeDBISAMTable* registrationId,
                           VersionLabel versionLabel, Formats formats);

    std::optional<QString> valueText(const QString& fieldName) const override;

    // A field's value as merge text: text as stored, dates in the short date format, money and numbers as
    // plain decimals with the decimal symbol, "True"/"False"; an empty field gives an empty text.
    static QString valueText(const QVariant& value, FieldType type, const Formats& formats);

private:
    TmeDBISAMTable& m_user;
    TmeDBISAMTable& m_registration;
    TmeDBISAMTable* m_registrationId;
    VersionLabel m_versionLabel;
    Formats m_formats;
};

// How a merge ended.
struct MergeOutcome
{
    enum class Stop
    {
        Complete,      // every field replaced
        NoTokens,      // "No Tokens Found"
        MissingEnd,    // a start delimiter without an end delimiter after it
        TokenNotFound, // "This Token not found"
    };
    Stop stop = Stop::Complete;
    QString message;       // what the window shows; empty after a complete merge
    int caretPosition = 0; // where the window puts the caret: the stopping start delimiter, or 0
    int replaced = 0;      // fields replaced (a stopped merge keeps them)
};

// Replaces the merge fields of a reply text (a start delimiter, a field name, an end delimiter) with their
// values, in black. The search goes on after each inserted value, so a value holding a delimiter or its
// own field is never examined again.
namespace MergeFields {

MergeOutcome merge(QTextDocument& document, QChar startDelimiter, QChar endDelimiter, const MergeFieldValues& values);

} // namespace MergeFields
