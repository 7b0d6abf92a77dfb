#include "cli/InstanceLock.h"

#include "base/ProgramFolder.h"
#include "cli/CommandError.h"

#include <QDir>

using namespace Qt::StringLiterals;

QString instanceLockFile(const QString& programFolder)
{
    return QDir::temp().filePath(ProgramFolder::instanceKey(u"Quorvane"_s, programFolder) + u".lock"_s);
}

InstanceLock::InstanceLock(const QString& programFolder, const QString& advice)
    : m_lock(instanceLockFile(programFolder))
{
    // Never given up for its age: only a holder that has ended loses it.
    m_lock.setStaleLockTime(0);
    if (!m_lock.tryLock(0))
        throw CommandError(u"Quorvane is running on %1; %2"_s.arg(QDir::toNativeSeparators(programFolder), advice));
}
