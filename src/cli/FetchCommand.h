#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// quorvane-cli fetch: "&Get" without windows, for the store in the program folder. Prints one JSON object per
// account visited (logged in, found, downloaded, stored, deleted from server, error lines), then one for the
// run's end (complete, aborted, ended at log-in, purged count).
namespace FetchCommand {
struct Outcome
{
    // The JSON lines to print.
    QByteArray output;
    // When not empty: the run failed or could not start; printed as one line, and the exit is non-zero.
    QString failure;
};
// Throws CommandError when the program runs on the same folder or the store cannot be opened.
Outcome run(const QStringList& arguments);
} // namespace FetchCommand
