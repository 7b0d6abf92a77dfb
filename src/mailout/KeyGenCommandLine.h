#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

class TmeDBISAMTable;

// A custom key generator's command line that cannot be used; the message is the one the user sees.
class KeyGenCommandLineError : public std::runtime_error
{
public:
    explicit KeyGenCommandLineError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The command line a product's custom key generator is started with. It is split into arguments before
// any buyer's value is put in, placeholders ("[FirstName]", a Users field between brackets) are filled
// inside each argument, and the program is started with the argument list, never through a shell: a
// buyer's name can neither add nor change an argument.
namespace KeyGenCommandLine {

// The value of a Users field for a placeholder's name (any letter case), or none when Users has no such
// field.
using FieldLookup = std::function<std::optional<QString>(const QString& fieldName)>;

// Arguments separated by blanks; double quotes group blanks into one argument and are removed; inside
// quotes two double quotes stand for one.
QStringList splitArguments(const QString& commandLine);

// Fills the placeholders of one argument from the left. A "[" without a later "]" is dropped; the text
// between a "[" and the first "]" after the search start names the field (empty when that "]" comes
// first). The search goes on after the inserted value, which is never examined again. Throws
// KeyGenCommandLineError "Command Line invalid - Field [%s] not found" for a name Users does not have.
QString fillPlaceholders(const QString& argument, const FieldLookup& lookup);

// Splits, then fills every argument. An argument written without quotes that ends up empty is left
// out, as it would vanish between blanks; a quoted one stays as an empty argument.
QStringList build(const QString& commandLine, const FieldLookup& lookup);

// The arguments as one text for the confirmation prompt, quoted so that splitArguments gives them back.
QString displayText(const QStringList& arguments);

// Throws KeyGenCommandLineError "Custom Key Generator not found: <path>" when no file is there.
void checkGenerator(const QString& generatorPath);

// Starts the generator with the arguments, without waiting and without a shell. False when it could not
// be started.
bool start(const QString& generatorPath, const QStringList& arguments);

// Placeholder values from a Users cursor's current record.
FieldLookup usersRecord(TmeDBISAMTable& users);
// Placeholder values from the review window's edit boxes, by Users field name; a Users field without a
// box reads empty.
FieldLookup reviewBoxes(const QHash<QString, QString>& textsByField);

} // namespace KeyGenCommandLine
