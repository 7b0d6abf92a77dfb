/*
 * Runs a backup, restore or repair on the program folder's store and sums it up as one JSON
 * object. The folder is locked first, and the settings are loaded before the work because they
 * name the backup folder. Errors from the work and from opening the store afterwards collect in
 * one list, whose first entry becomes the failure.
 */
#include "cli/MaintenanceCommand.h"

#include "base/ProgramFolder.h"
#include "base/ProgramState.h"
#include "cli/CommandError.h"
#include "cli/CommandOptions.h"
#include "cli/InstanceLock.h"
#include "datamodule/DataMod.h"
#include "store/DataTablesWork.h"
#include "store/StoreError.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace MaintenanceCommand {

bool handles(const QString& command)
{
    return command == u"backup"_s || command == u"restore"_s || command == u"repair"_s;
}

Outcome run(const QString& command, const QStringList& arguments)
{
    const CommandOptions options(arguments, {}, {});
    const QString programFolder = ProgramFolder::path();
    const InstanceLock lock(programFolder, u"close it first"_s);

    ProgramState state;
    state.start();
    DataTablesWork work(ProgramFolder::dataFolder(), state.settings().backUpDir);
    // Any command other than backup or restore runs a repair, so the name must have passed handles
    // first.
    DataTablesWork::Outcome outcome = command == u"backup"_s    ? work.backup()
                                      : command == u"restore"_s ? work.restore()
                                                                : work.repair();
    // Like the window, a run that changed the store opens it once, so that its tables are brought up to date.
    if (command != u"backup"_s && !outcome.archiveMissing) {
        // A store error here joins the run's own errors instead of ending the command, so the
        // summary of the work already done is still printed.
        try {
            ProgramFolder::createFolders();
            TDataModule1 dataModule(state.settings(), state.formats(), programFolder);
            dataModule.openStore();
            dataModule.closeStore();
        } catch (const StoreError& e) {
            outcome.errors << e.message();
        }
    }
    const QJsonObject summary{{u"run"_s, command},
                              {u"archive"_s, QDir::toNativeSeparators(work.archivePath())},
                              {u"files"_s, QJsonArray::fromStringList(outcome.entries)},
                              {u"tablesDone"_s, outcome.tablesDone},
                              {u"errors"_s, QJsonArray::fromStringList(outcome.errors)}};
    Outcome result;
    result.output = QJsonDocument(summary).toJson(QJsonDocument::Compact) + '\n';
    if (!outcome.errors.isEmpty())
        result.failure = outcome.errors.first();
    return result;
}

} // namespace MaintenanceCommand
