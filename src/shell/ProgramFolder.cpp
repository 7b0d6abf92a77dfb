/*
 * Works out the program's root folder afresh on each call, so an override or a changed environment
 * variable applies from the next call on. The root is created when it is asked for; the four
 * subfolders are only names joined to it, and code that writes into one has to create it first.
 */
#include "shell/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString& overrideFolder()
{
    // Built on the first call, so it is ready however early setOverride or path is called.
    static QString folder;
    return folder;
}

QString resolve()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    const QString env = qEnvironmentVariable("QUORVANE_HOME");
    // A relative value is taken from the working directory of the moment.
    if (!env.isEmpty())
        return QDir(env).absolutePath();
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty() && QFileInfo(exeDir).isWritable())
        return exeDir;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
} // namespace

namespace ProgramFolder {
QString path()
{
    const QString folder = resolve();
    QDir().mkpath(folder);
    return folder;
}

QString dataFolder() { return QDir(path()).filePath(QStringLiteral("Data")); }
QString attachmentsFolder() { return QDir(path()).filePath(QStringLiteral("Attachments")); }
QString logsFolder() { return QDir(path()).filePath(QStringLiteral("Logs")); }
QString parsersFolder() { return QDir(path()).filePath(QStringLiteral("Parsers")); }

void setOverride(const QString& folder) { overrideFolder() = folder; }
} // namespace ProgramFolder
