#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// One column of a report: its caption, its share of the line's width and whether its figures stand right.
struct ReportColumn
{
    QString caption;
    double width = 1;
    bool alignRight = false;
};

// One printed line: a text per column as printed, and the same line as plain values for a CSV row.
struct ReportLine
{
    enum Style
    {
        Plain,
        Detail,  // a line under a product line, indented
        Summary, // a "Total"-like line, printed bold
        Message  // one text across the whole line
    };
    Style style = Plain;
    QStringList cells;
    QStringList csv;
};

// What a report prints, apart from where: the header texts, the columns and the lines. The same lines feed
// the page layout and the CSV file.
struct ReportLines
{
    QString company;
    QString rangePhrase;
    QString name;
    QList<ReportColumn> columns;
    QStringList csvHeader;
    QList<ReportLine> lines;

    // The CSV header and one row per line (RFC 4180); false when the device refused a write.
    bool writeCsv(QIODevice& device) const;
};
