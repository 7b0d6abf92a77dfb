/*
 * Starts this test executable again, filtered to the running test, and hands the role and values
 * over in environment variables. The child reads them back through the same naming scheme. The
 * parent blocks until the child ends, then collects its exit state and output.
 */
#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {
QString variable(const QString& name)
{
    // Upper-casing makes names case-insensitive: "n" and "N" both become QUORVANE_CHILD_N.
    return QStringLiteral("QUORVANE_CHILD_") + name.toUpper();
}
} // namespace

namespace ChildProcess {

QString role()
{
    return qEnvironmentVariable("QUORVANE_CHILD_ROLE");
}

QString value(const QString& name)
{
    return qEnvironmentVariable(variable(name).toUtf8().constData());
}

Outcome runCurrentTest(const QString& role, const QMap<QString, QString>& values, int timeoutMs)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_CHILD_ROLE"), role);
    // Inserted after the role, so a value named "role" would replace it.
    for (auto it = values.begin(); it != values.end(); ++it)
        environment.insert(variable(it.key()), it.value());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    Outcome outcome;
    // A failed start returns the defaults: finished and killed false, output empty.
    if (!child.waitForStarted(timeoutMs))
        return outcome;
    outcome.finished = child.waitForFinished(timeoutMs);
    if (!outcome.finished) {
        child.kill();
        child.waitForFinished();
    }
    // Also true after the timeout kill above, so read it together with finished.
    outcome.killed = child.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = child.exitCode();
    outcome.output = QString::fromLocal8Bit(child.readAll());
    return outcome;
}

} // namespace ChildProcess
