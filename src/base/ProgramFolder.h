#pragma once

#include <QString>

// Where the program keeps its data: QUORVANE_HOME when set, else the executable's folder when it is
// writable, else the per-user data folder.
namespace ProgramFolder {
QString path();
QString dataFolder();
QString attachmentsFolder();
QString logsFolder();
QString parsersFolder();
QString settingsFile();
QString desktopFile(const QString& desktopName);
QString smtpLogFile();
QString pop3LogFile();
// Creates the Attachments and Logs folders when missing; false when one cannot be created.
bool createFolders();
// The name of the lock and socket that keep one running copy per program folder: the title and a short hash
// of the folder's canonical path, so one folder reached by two paths has one name.
QString instanceKey(const QString& title, const QString& programFolder);
// For tests and tools: use this folder from now on (an empty text goes back to the rule above).
void setOverride(const QString& folder);
} // namespace ProgramFolder
