#pragma once

#include <QMap>
#include <QString>

// Runs the current test again in a child process (this test executable, filtered to the running test),
// for tests of what a process that dies part-way leaves behind. The child takes the branch of its role:
//
//     if (ChildProcess::role() == u"writer") {          // in the child
//         ... open the store, install a hook that raise(SIGKILL)s at write n ...
//         return;                                        // never reached when the kill came
//     }
//     const auto outcome = ChildProcess::runCurrentTest(u"writer"_s, {{u"n"_s, QString::number(n)}});
//     EXPECT_TRUE(outcome.killed) << outcome.output;    // in the parent
//
// Values reach the child through the environment (ChildProcess::value in the child).
namespace ChildProcess {
// The role this process was started in; empty in the parent.
QString role();
// A value the parent handed over; empty when none.
QString value(const QString& name);

struct Outcome
{
    bool finished = false; // ended within the time allowed
    bool killed = false;   // ended by a signal
    int exitCode = 0;
    QString output;        // standard output and error, for failure messages
};
// Starts the child and waits until it ends (or timeoutMs passes).
Outcome runCurrentTest(const QString& role, const QMap<QString, QString>& values = {}, int timeoutMs = 120000);
} // namespace ChildProcess
