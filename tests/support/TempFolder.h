#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh program folder for one test, removed afterwards.
class TempFolder
{
public:
    TempFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    QString dataFolder() const;

private:
    QTemporaryDir m_dir;
};
