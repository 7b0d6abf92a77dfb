#include "bugs/AttachmentLine.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

QString AttachmentLine::resolve(const QString& attachmentsFolder, const QString& line)
{
    const QString name = line.trimmed();
    if (name.isEmpty() || name == "."_L1 || name == ".."_L1)
        return {};
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control)
            return {};
    const QDir folder(attachmentsFolder);
    const QFileInfo file(folder.filePath(name));
    // A link could still lead out of the folder: the real path must lie directly in it.
    const QString real = file.canonicalFilePath();
    if (real.isEmpty() || !file.isFile())
        return {};
    if (QFileInfo(real).absolutePath() != QFileInfo(folder.absolutePath()).canonicalFilePath())
        return {};
    return real;
}
