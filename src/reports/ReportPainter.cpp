/*
 * Turns a report's lines into pages: measures the page, splits the lines by the text rows each
 * needs, then draws them. paint() runs pages() first, because the page number is drawn only when
 * there is more than one page, and paintPage() then walks the same line indexes. Layout and
 * drawing share metricsFor() and rowsOf(), so a height or width changed on one side only would
 * push lines past the bottom edge.
 */
#include "reports/ReportPainter.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>

struct ReportPainter::Metrics
{
    QRectF area; // the printable area in the painter's coordinates
    double lineHeight = 0;
    double titleHeight = 0;
    double headerHeight = 0;              // company, range, name and column captions
    QList<QPair<double, double>> columns; // x and width of each column
    double gap = 0;
};

// The report is kept by reference, not copied: it must outlive the painter and must not change
// between pages() and painting, because the pages hold indexes into its lines.
ReportPainter::ReportPainter(const ReportLines& report) : m_report(report)
{
    m_bodyFont = QFont(QStringLiteral("Arial"));
    m_bodyFont.setPointSizeF(10);
    m_boldFont = m_bodyFont;
    m_boldFont.setBold(true);
    m_titleFont = m_boldFont;
    m_titleFont.setPointSizeF(13);
}

void ReportPainter::preparePage(QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0.5, 0.5, 0.5, 0.5),
                                     QPageLayout::Inch));
}

ReportPainter::Metrics ReportPainter::metricsFor(QPagedPaintDevice& device) const
{
    Metrics m;
    const QRect paint = device.pageLayout().paintRectPixels(device.logicalDpiX());
    m.area = QRectF(0, 0, paint.width(), paint.height());
    const QFontMetricsF body(m_bodyFont, &device);
    const QFontMetricsF title(m_titleFont, &device);
    m.lineHeight = body.lineSpacing() * 1.2;
    m.titleHeight = title.lineSpacing() * 1.2;
    // Company, range phrase, report name, a blank, the captions and the rule under them.
    m.headerHeight = m.titleHeight * 2 + m.lineHeight * 3 + m.lineHeight * 0.5;
    m.gap = body.horizontalAdvance(QStringLiteral("    "));

    // Widths are shares, not lengths: with 2.8, 1.7, 2, 1.7 and 2 the total is 10.2, so the first
    // column gets 2.8 / 10.2, about 27% of the page. A total of zero gives zero widths instead of
    // a division by zero.
    double total = 0;
    for (const ReportColumn& c : m_report.columns)
        total += c.width;
    double x = 0;
    for (const ReportColumn& c : m_report.columns) {
        const double w = total > 0 ? m.area.width() * c.width / total : 0;
        m.columns.append({x, w});
        x += w;
    }
    return m;
}

namespace {

// Only the first cell holds text: it may use the whole width.
bool firstCellOnly(const ReportLine& line)
{
    // Starts past the first cell, or at the end when there is none, so a line with no cell or just
    // one counts as true.
    return std::all_of(line.cells.cbegin() + std::min<qsizetype>(1, line.cells.size()), line.cells.cend(),
                       [](const QString& cell) { return cell.isEmpty(); });
}

} // namespace

int ReportPainter::rowsOf(const ReportLine& line, const Metrics& m, QPaintDevice& device) const
{
    if (line.style == ReportLine::Message || line.cells.isEmpty() || m.columns.isEmpty() || firstCellOnly(line))
        return 1;
    const QFontMetricsF fm(line.style == ReportLine::Summary ? m_boldFont : m_bodyFont, &device);
    // Must match the room drawCell() leaves in the first column: its width less one gap, and less
    // the two-gap indent of a detail line. Summary lines are measured in bold because they are
    // drawn in bold.
    const double room = m.columns.first().second - m.gap - (line.style == ReportLine::Detail ? m.gap * 2 : 0);
    return fm.horizontalAdvance(line.cells.first()) > room ? 2 : 1;
}

QList<QList<int>> ReportPainter::pages(QPagedPaintDevice& device) const
{
    const Metrics m = metricsFor(device);
    // At least two rows, the most rowsOf() asks for, so a line fits on any fresh page and no page
    // is closed empty. With 40 rows to a page and 39 used, a two-row line moves whole to the next
    // page.
    const int perPage = std::max(2, int((m.area.height() - m.headerHeight) / m.lineHeight));
    QList<QList<int>> pages;
    QList<int> page;
    int rows = 0;
    for (int i = 0; i < m_report.lines.size(); ++i) {
        const int needed = rowsOf(m_report.lines.at(i), m, device);
        if (rows + needed > perPage) {
            pages.append(page);
            page.clear();
            rows = 0;
        }
        page.append(i);
        rows += needed;
    }
    pages.append(page); // an empty report still has its header page
    return pages;
}

int ReportPainter::paint(QPagedPaintDevice& device) const
{
    const QList<QList<int>> laidOut = pages(device);
    const Metrics m = metricsFor(device);
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    for (int i = 0; i < laidOut.size(); ++i) {
        if (i > 0 && !device.newPage())
            return 0;
        paintPage(painter, m, laidOut.at(i), i + 1, int(laidOut.size()));
    }
    painter.end();
    return int(laidOut.size());
}

void ReportPainter::paintPage(QPainter& painter, const Metrics& m, const QList<int>& lines, int pageNumber,
                              int pageCount) const
{
    const double width = m.area.width();
    double y = 0;
    // Each call moves y down by its height, so the calls must run from top to bottom. Text is cut
    // at 70% of the width, which leaves 15% on each side and room for the page number beside the
    // company.
    const auto centred = [&](const QFont& font, const QString& text, double height) {
        painter.setFont(font);
        const QFontMetricsF fm(font, painter.device());
        painter.drawText(QRectF(0, y, width, height), Qt::AlignHCenter | Qt::AlignVCenter,
                         fm.elidedText(text, Qt::ElideRight, width * 0.7));
        y += height;
    };

    if (pageCount > 1) {
        painter.setFont(m_bodyFont);
        painter.drawText(QRectF(0, 0, width, m.titleHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Page %1").arg(pageNumber));
    }
    centred(m_titleFont, m_report.company, m.titleHeight);
    centred(m_bodyFont, m_report.rangePhrase, m.lineHeight);
    centred(m_titleFont, m_report.name, m.titleHeight);
    y += m.lineHeight;

    const auto cellRect = [&](int column, double top) {
        const auto [x, w] = m.columns.at(column);
        return QRectF(x + m.gap / 2, top, w - m.gap, m.lineHeight);
    };
    const auto drawCell = [&](int column, const QString& text, double top, const QFont& font, double indent = 0,
                              bool wholeWidth = false) {
        if (column >= m.columns.size() || text.isEmpty())
            return;
        painter.setFont(font);
        const QFontMetricsF fm(font, painter.device());
        QRectF r = cellRect(column, top);
        if (wholeWidth)
            r.setRight(width - m.gap / 2);
        r.setLeft(r.left() + indent);
        const bool right = m_report.columns.at(column).alignRight;
        painter.drawText(r, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                         fm.elidedText(text, Qt::ElideRight, r.width()));
    };

    for (int c = 0; c < m_report.columns.size(); ++c)
        drawCell(c, m_report.columns.at(c).caption, y, m_boldFont);
    y += m.lineHeight;
    // Half a point thick but at least one pixel: 600 dpi gives about 4.2 pixels, while 96 dpi
    // gives 0.67 and is raised to 1. The pen stays set for the rules above totals.
    const QPen thin(Qt::black, std::max(1.0, painter.device()->logicalDpiY() / 144.0));
    painter.setPen(thin);
    painter.drawLine(QPointF(0, y), QPointF(width, y));
    y += m.lineHeight * 0.5;

    const double indent = m.gap * 2;
    // Starts afresh on each page, so a run of totals that crosses a page break gets a rule again
    // at the top.
    bool previousWasSummary = false;
    for (int index : lines) {
        const ReportLine& line = m_report.lines.at(index);
        switch (line.style) {
        case ReportLine::Message:
            painter.setFont(m_boldFont);
            painter.drawText(QRectF(0, y, width, m.lineHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                             line.cells.value(0));
            break;
        default: {
            // A rule above the first of a run of totals lines.
            if (line.style == ReportLine::Summary && !previousWasSummary)
                painter.drawLine(QPointF(0, y + 1), QPointF(width, y + 1));
            const QFont& font = line.style == ReportLine::Summary ? m_boldFont : m_bodyFont;
            const double firstIndent = line.style == ReportLine::Detail ? indent : 0;
            const int rows = rowsOf(line, m, *painter.device());
            const bool wide = rows == 2 || firstCellOnly(line);
            drawCell(0, line.cells.value(0), y, font, firstIndent, wide);
            // The wide first cell takes this row and the figures the next; with the step after the
            // switch the line uses two rows, as pages() counted.
            if (rows == 2)
                y += m.lineHeight;
            for (int c = 1; c < line.cells.size(); ++c)
                drawCell(c, line.cells.at(c), y, font);
            break;
        }
        }
        previousWasSummary = line.style == ReportLine::Summary;
        y += m.lineHeight;
    }
}
