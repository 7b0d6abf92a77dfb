#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

// Writes comma-separated rows as RFC 4180 has them: UTF-8, CRLF line ends, a field quoted when it holds a
// comma, a quote, a line break or leading/trailing blanks, quotes doubled inside.
class CsvWriter
{
public:
    explicit CsvWriter(QIODevice& device) : m_device(device) {}

    // The UTF-8 byte-order mark, so spreadsheet programs read the file as UTF-8.
    void writeByteOrderMark();
    // Returns false when the device refused the write.
    bool writeRow(const QStringList& fields);

    static QString field(const QString& text);

private:
    QIODevice& m_device;
};
