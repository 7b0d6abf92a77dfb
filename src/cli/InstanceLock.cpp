#include "cli/InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>

using namespace Qt::StringLiterals;

QString instanceLockFile(const QString& programFolder)
{
    const QByteArray folder = QDir(programFolder).canonicalPath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(12);
    return QDir::temp().filePath(u"Quorvane-"_s + QString::fromLatin1(hash) + u".lock"_s);
}
