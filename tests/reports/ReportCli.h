#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

struct CliOutcome
{
    int exitCode = -1;
    QJsonObject json;
    QByteArray err;
};

// Runs the built quorvane-cli on a program folder under a locale ("de_DE.UTF-8").
CliOutcome runCli(const QStringList& arguments, const QString& home, const QString& locale);
