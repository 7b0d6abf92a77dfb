/*
 * Turns the two outputs of a report, PDF and CSV, into lists of cells that a test can compare. The
 * PDF goes through the external pdftotext program, and its lines are sorted into headers, page
 * numbers and body; the CSV is parsed one character at a time. A failure to read is recorded as a
 * test failure and gives an empty result, so the caller carries on.
 */
#include "ReportText.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

ReportText ReportText::read(const QString& pdfPath, const QString& company, const QString& phrase, const QString& name,
                            const QStringList& captions)
{
    ReportText text;
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << pdfPath.toStdString();
        return text;
    }
    text.raw = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // A single blank stays inside a cell: "Product 01 Suite   3" splits into "Product 01 Suite"
    // and "3".
    const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    const QRegularExpression page(QStringLiteral("^Page \\d+$"));
    bool companySeen = false, phraseSeen = false, nameSeen = false;
    for (const QString& rawLine : text.raw.split(QLatin1Char('\n'))) {
        QStringList cells = rawLine.trimmed().split(gap, Qt::SkipEmptyParts);
        // The page number is taken off first, so a header text on the same line still compares
        // equal.
        if (!cells.isEmpty() && page.match(cells.last()).hasMatch())
            text.pageNumbers << cells.takeLast();
        if (cells.isEmpty())
            continue;
        if (cells == QStringList{company})
            companySeen = true;
        else if (cells == QStringList{phrase})
            phraseSeen = true;
        else if (cells == QStringList{name})
            nameSeen = true;
        else if (cells == captions) {
            // The captions end a page header. It counts only if the other three texts came since
            // the last captions.
            if (companySeen && phraseSeen && nameSeen)
                ++text.headerCount;
            companySeen = phraseSeen = nameSeen = false;
        } else
            text.lines << cells;
    }
    return text;
}

QList<QStringList> readCsv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    const QString data = QString::fromUtf8(file.readAll());
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const QChar c = data[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote, so "a ""b""" reads as a
            // "b".
            if (c == u'"' && i + 1 < data.size() && data[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"')
            quoted = true;
        else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\r')
            continue;
        else if (c == u'\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else
            field += c;
    }
    // Keeps a last row without a line break; a file that ends in one adds no empty row.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}
