/*
 * Turns a command line template into the argument list for a key generator and starts it. build
 * splits the template first and then passes each piece through fillPlaceholders, which asks a
 * FieldLookup for the values. Both lookups check names against the Users definition, so they
 * accept the same names whether values come from a record or from edit boxes. start does not look
 * at the path itself, so checkGenerator has to be called before it for the user to get the
 * message.
 */
#include "mailout/KeyGenCommandLine.h"

#include "store/Schema.h"
#include "store/meDBISAMTable.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// The Users field of that name as the table spells it, or none.
std::optional<QString> usersFieldName(const QString& name)
{
    // Fetched on the first call and kept for the rest of the run.
    static const TableDef users = Schema::definition(QStringLiteral("Users.DAT"));
    if (const FieldDef* field = users.field(name))
        return field->name;
    return std::nullopt;
}

// quoted is set when quotes occur anywhere in the argument; build needs it to tell a deliberate
// empty argument from one that became empty.
struct Argument
{
    QString text;
    bool quoted = false;
};

QList<Argument> split(const QString& commandLine)
{
    QList<Argument> arguments;
    Argument current;
    bool inArgument = false;
    bool inQuotes = false;
    // Quotes may start or end inside an argument: a "b c"d "" gives a, then b cd, then an empty
    // quoted argument. A quote left open runs to the end of the text.
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine[i];
        if (inQuotes) {
            if (c != u'"')
                current.text += c;
            else if (i + 1 < commandLine.size() && commandLine[i + 1] == u'"')
                current.text += commandLine[++i];
            else
                inQuotes = false;
        } else if (c == u'"') {
            inQuotes = true;
            // Set at the quote itself, so that "" counts as an argument although no character
            // follows.
            inArgument = true;
            current.quoted = true;
        } else if (c.isSpace()) {
            // Further blanks in a row find no argument open and add nothing.
            if (inArgument)
                arguments << current;
            current = Argument();
            inArgument = false;
        } else {
            current.text += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments << current;
    return arguments;
}

} // namespace

namespace KeyGenCommandLine {

QStringList splitArguments(const QString& commandLine)
{
    QStringList texts;
    for (const Argument& a : split(commandLine))
        texts << a.text;
    return texts;
}

QString fillPlaceholders(const QString& argument, const FieldLookup& lookup)
{
    QString text = argument;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'[', from);
        if (open < 0)
            return text;
        const qsizetype close = text.indexOf(u']', from);
        if (close < 0) {
            // Only the bracket goes, so "x[y" becomes "xy", and the search resumes at the
            // character that moved into its place.
            text.remove(open, 1);
            from = open;
            continue;
        }
        // A "]" before the "[" leaves an empty name, which no field has.
        const QString name = close > open ? text.mid(open + 1, close - open - 1) : QString();
        const std::optional<QString> value = close > open ? lookup(name) : std::nullopt;
        // Only a missing value is an error; an empty one just removes the placeholder.
        if (!value)
            throw KeyGenCommandLineError(QStringLiteral("Command Line invalid - Field [%1] not found").arg(name));
        text.replace(open, close - open + 1, *value);
        // With "x[1]" for A, "[A]-[B]" becomes "x[1]-[B]" and the search resumes at 4, so the
        // inserted brackets stay as text.
        from = open + value->size();
    }
}

QStringList build(const QString& commandLine, const FieldLookup& lookup)
{
    QStringList arguments;
    for (const Argument& a : split(commandLine)) {
        const QString filled = fillPlaceholders(a.text, lookup);
        // With an empty first name, -n [FirstName] gives one argument, while -n "[FirstName]"
        // gives two.
        if (!filled.isEmpty() || a.quoted)
            arguments << filled;
    }
    return arguments;
}

QString displayText(const QStringList& arguments)
{
    QStringList parts;
    for (const QString& a : arguments) {
        // An empty argument needs quotes too, or it would vanish between blanks. The text say "hi"
        // becomes "say ""hi""", which split reads back unchanged.
        bool plain = !a.isEmpty();
        for (QChar c : a)
            plain = plain && !c.isSpace() && c != u'"';
        if (plain)
            parts << a;
        else
            parts << QLatin1Char('"') + QString(a).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                         QLatin1Char('"');
    }
    return parts.join(QLatin1Char(' '));
}

void checkGenerator(const QString& generatorPath)
{
    if (generatorPath.isEmpty() || !QFileInfo(generatorPath).isFile())
        throw KeyGenCommandLineError(QStringLiteral("Custom Key Generator not found: ") + generatorPath);
}

bool start(const QString& generatorPath, const QStringList& arguments)
{
    // The result tells only whether the process was launched, not whether it produced a key.
    return QProcess::startDetached(generatorPath, arguments);
}

FieldLookup usersRecord(TmeDBISAMTable& users)
{
    // Holds a reference, so the cursor must outlive the lookup, and each call reads the record
    // that is current at that moment.
    return [&users](const QString& name) -> std::optional<QString> {
        const std::optional<QString> field = usersFieldName(name);
        if (!field)
            return std::nullopt;
        return users.fieldByName(*field).asString();
    };
}

FieldLookup reviewBoxes(const QHash<QString, QString>& textsByField)
{
    // Holds its own copy of the texts, so later changes to the boxes do not reach it.
    return [textsByField](const QString& name) -> std::optional<QString> {
        const std::optional<QString> field = usersFieldName(name);
        if (!field)
            return std::nullopt;
        // Keys may differ from the table's spelling in letter case, which a direct hash lookup
        // would miss.
        for (auto it = textsByField.begin(); it != textsByField.end(); ++it)
            if (it.key().compare(*field, Qt::CaseInsensitive) == 0)
                return it.value();
        // Returning no value here would make fillPlaceholders report an existing field as not
        // found.
        return QString();
    };
}

} // namespace KeyGenCommandLine
