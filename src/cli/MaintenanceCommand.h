#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// quorvane-cli backup | restore | repair: the maintenance runs of the program's Data menu on the program
// folder's store, refused while the program runs on that folder. Prints one JSON object: the run, the archive,
// the files archived or restored, the tables done and the error lines.
namespace MaintenanceCommand {
struct Outcome
{
    QByteArray output;
    // When not empty: the run listed errors (the first one); the exit is non-zero.
    QString failure;
};
bool handles(const QString& command);
// Throws CommandError when the program runs on the same folder or an option is given.
Outcome run(const QString& command, const QStringList& arguments);
} // namespace MaintenanceCommand
