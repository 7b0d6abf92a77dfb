#pragma once

#include <QLockFile>
#include <QString>

// The lock file the program holds while it runs on a program folder (the same name as its single-instance
// lock): commands that change the store take it too, so the command and the program never work on one
// store at once.
QString instanceLockFile(const QString& programFolder);

// That lock, held for one command's run and released when the object goes. Throws a CommandError "Quorvane is
// running on FOLDER; <advice>" when the program or another command holds it.
class InstanceLock
{
public:
    InstanceLock(const QString& programFolder, const QString& advice);

private:
    QLockFile m_lock;
};
