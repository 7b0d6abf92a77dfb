#pragma once

#include "reports/ReportLines.h"

#include <QFont>
#include <QList>

class QPagedPaintDevice;
class QPainter;

// Lays a report's lines out on Letter pages and paints them on any paged device (a PDF writer, a printer, a
// preview). Every page carries the company, the date range phrase, the report's name and the column
// captions; "Page" n is added only when the report takes more than one page.
class ReportPainter
{
public:
    explicit ReportPainter(const ReportLines& report);

    // Letter, half-inch margins: what the reports are laid out for.
    static void preparePage(QPagedPaintDevice& device);
    // The lines of each page on that device (lay out and count before anything is drawn).
    QList<QList<int>> pages(QPagedPaintDevice& device) const;
    // Paints every page; returns the page count, or 0 when the device could not be painted on.
    int paint(QPagedPaintDevice& device) const;

private:
    struct Metrics;
    Metrics metricsFor(QPagedPaintDevice& device) const;
    // A first cell too wide for its column gets a row of its own above the figures, so nothing is cut.
    int rowsOf(const ReportLine& line, const Metrics& m, QPaintDevice& device) const;
    void paintPage(QPainter& painter, const Metrics& m, const QList<int>& lines, int pageNumber, int pageCount) const;

    const ReportLines& m_report;
    QFont m_bodyFont;
    QFont m_boldFont;
    QFont m_titleFont;
};
