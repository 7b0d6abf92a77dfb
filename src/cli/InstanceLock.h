#pragma once

#include <QString>

// The lock file the program holds while it runs on a program folder (the same name as its single-instance
// lock): commands that change the store take it too, so the command and the program never work on one
// store at once.
QString instanceLockFile(const QString& programFolder);
