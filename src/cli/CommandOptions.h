#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The options of one command: "--name value" pairs and "--flag" switches, each given at most once.
class CommandOptions
{
public:
    // Throws CommandError (usage) for an unknown option, a missing value or a repeated option.
    CommandOptions(const QStringList& arguments, const QStringList& valueOptions, const QStringList& flags);

    bool has(const QString& name) const { return m_values.contains(name) || m_flags.contains(name); }
    QString value(const QString& name) const { return m_values.value(name); }

private:
    QHash<QString, QString> m_values;
    QSet<QString> m_flags;
};
