/*
 * Works out the program's base folder and derives the paths of its data, logs and settings from
 * it. Nothing is cached except the override, so each path function runs resolve() again and a
 * change made by setOverride() takes effect at the next call.
 */
#include "base/ProgramFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString& overrideFolder()
{
    // A local static is built on first use, so it is ready even during the start-up of other
    // static objects.
    static QString folder;
    return folder;
}

QString resolve()
{
    // The override is returned exactly as given; a relative one is not made absolute, unlike the
    // environment value below.
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    const QString env = qEnvironmentVariable("QUORVANE_HOME");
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
    // The result is ignored: callers receive the path even when the folder could not be made.
    QDir().mkpath(folder);
    return folder;
}

QString dataFolder()
{
    return QDir(path()).filePath(QStringLiteral("Data"));
}
QString attachmentsFolder()
{
    return QDir(path()).filePath(QStringLiteral("Attachments"));
}
QString logsFolder()
{
    return QDir(path()).filePath(QStringLiteral("Logs"));
}
QString parsersFolder()
{
    return QDir(path()).filePath(QStringLiteral("Parsers"));
}
QString settingsFile()
{
    return QDir(path()).filePath(QStringLiteral("quorvane.INI"));
}
QString desktopFile(const QString& desktopName)
{
    return QDir(path()).filePath(desktopName + QStringLiteral(".INI"));
}
QString smtpLogFile()
{
    return QDir(logsFolder()).filePath(QStringLiteral("SMTPEmailLog.txt"));
}
QString pop3LogFile()
{
    return QDir(logsFolder()).filePath(QStringLiteral("POP3EmailLog.txt"));
}

bool createFolders()
{
    // Both folders are attempted before the results are combined, so a failure of the first does
    // not skip the second.
    const bool attachments = QDir().mkpath(attachmentsFolder());
    const bool logs = QDir().mkpath(logsFolder());
    return attachments && logs;
}

void setOverride(const QString& folder)
{
    overrideFolder() = folder;
}

QString instanceKey(const QString& title, const QString& programFolder)
{
    // The folder must exist, because canonicalPath() is empty for a missing one.
    const QByteArray folder = QDir(programFolder).canonicalPath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(12);
    return title + QLatin1Char('-') + QString::fromLatin1(hash);
}
} // namespace ProgramFolder
