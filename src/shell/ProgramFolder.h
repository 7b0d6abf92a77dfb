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
// For tests and tools: use this folder from now on (an empty text goes back to the rule above).
void setOverride(const QString& folder);
} // namespace ProgramFolder
