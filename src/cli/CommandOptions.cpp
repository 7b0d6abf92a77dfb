/*
 * Sorts a command's arguments into named values and switches in one pass from left to right,
 * throwing a usage CommandError at the first argument that does not fit.
 */
#include "cli/CommandOptions.h"

#include "cli/CommandError.h"

CommandOptions::CommandOptions(const QStringList& arguments, const QStringList& valueOptions, const QStringList& flags)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!argument.startsWith(QLatin1String("--")))
            throw CommandError(QStringLiteral("unexpected argument '%1'").arg(argument), CommandError::Usage);
        const QString name = argument.mid(2);
        if (has(name))
            throw CommandError(QStringLiteral("option %1 given twice").arg(argument), CommandError::Usage);
        if (flags.contains(name)) {
            m_flags.insert(name);
        } else if (valueOptions.contains(name)) {
            if (i + 1 >= arguments.size())
                throw CommandError(QStringLiteral("option %1 needs a value").arg(argument), CommandError::Usage);
            // The next argument is taken as it stands, even with leading dashes: in "--out
            // --index" the text "--index" becomes the value of out, and the loop then moves past
            // it.
            m_values.insert(name, arguments[++i]);
        } else {
            throw CommandError(QStringLiteral("unknown option %1").arg(argument), CommandError::Usage);
        }
    }
}
