/*
 * Creates a uniquely named folder, aborting on failure; the data path is composed, not created.
 */
#include "TempFolder.h"

#include <QDir>

TempFolder::TempFolder() : m_dir(QDir::tempPath() + QStringLiteral("/quorvane-test-XXXXXX"))
{
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
}

QString TempFolder::dataFolder() const
{
    return m_dir.filePath(QStringLiteral("Data"));
}
