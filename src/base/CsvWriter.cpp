/*
 * Builds each row as one string and hands it to the caller's device in a single write.
 */
#include "base/CsvWriter.h"

#include <QIODevice>

void CsvWriter::writeByteOrderMark()
{
    m_device.write("\xEF\xBB\xBF", 3);
}

QString CsvWriter::field(const QString& text)
{
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r') ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString out = text;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

bool CsvWriter::writeRow(const QStringList& fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u',';
        line += field(fields.at(i));
    }
    line += QStringLiteral("\r\n");
    const QByteArray bytes = line.toUtf8();
    // A partial write counts as a failure too.
    return m_device.write(bytes) == bytes.size();
}
