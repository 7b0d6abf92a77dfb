#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <ostream>

// What a report PDF says, read back with `pdftotext -layout`: the header texts of each page and the body
// lines as the cells that stand apart (two or more blanks between them).
struct ReportText
{
    QList<QStringList> lines; // body lines, in order, over all pages
    QStringList pageNumbers;  // "Page n" texts, in order
    int headerCount = 0;      // pages whose company, range phrase, name and captions were all found
    QString raw;

    // Reads the PDF; a line equal to a header text (or the captions) is taken as a header.
    static ReportText read(const QString& pdfPath, const QString& company, const QString& phrase, const QString& name,
                           const QStringList& captions);
};

// The rows of an RFC 4180 CSV file.
QList<QStringList> readCsv(const QString& path);

// Test failures show a line as its cells joined by " | ".
inline void PrintTo(const QStringList& cells, std::ostream* out)
{
    *out << '[' << cells.join(QStringLiteral(" | ")).toStdString() << ']';
}
