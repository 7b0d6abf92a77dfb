/*
 * Starts the command-line program with the caller's environment plus four overrides, waits up to
 * two minutes, then turns its exit code, JSON output and error text into a CliOutcome.
 */
#include "ReportCli.h"

#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

CliOutcome runCli(const QStringList& arguments, const QString& home, const QString& locale)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_HOME"), home);
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUORVANE_CLI), arguments);
    CliOutcome outcome;
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << "quorvane-cli did not finish";
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    // A crash gives -1, the value a timeout or failed start also leaves, so it can't match an
    // expected 0, 1 or 2.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    outcome.err = process.readAllStandardError();
    return outcome;
}
