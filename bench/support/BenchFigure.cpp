/*
 * Turns the timings a benchmark collected into one printed line, and helps take them: paint events
 * are counted through an event filter so a wait can end on a redraw, and an index's collation is
 * read from the database schema.
 */
#include "BenchFigure.h"

#include "store/SqliteStatement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives element 2,
    // which is 3.
    return v.empty() ? 0 : v[v.size() / 2];
}

void BenchFigure::report(const char* what, const char* goal) const
{
    if (ours.empty())
        return;
    const auto [mn, mx] = std::minmax_element(ours.begin(), ours.end());
    std::printf("%-40s ours median %8.2f ms (min %8.2f, max %8.2f)", what, median(ours), *mn, *mx);
    if (!raw.empty()) {
        const auto [rmn, rmx] = std::minmax_element(raw.begin(), raw.end());
        std::printf("  raw median %8.2f ms (min %8.2f, max %8.2f)  ratio %6.2f", median(raw), *rmn, *rmx,
                    median(ours) / median(raw));
    }
    std::printf("  goal %s\n", goal);
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        ++paints;
    return QObject::eventFilter(watched, event);
}

bool waitForPaint(PaintCounter& counter, int before, int timeoutMs)
{
    QElapsedTimer guard;
    guard.start();
    // The count must be noted before the input is sent; a paint that came since then ends the wait
    // at once.
    while (counter.paints == before && guard.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return counter.paints != before;
}

QString indexCollation(sqlite3* db, const QString& indexName)
{
    SqliteStatement st(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"));
    st.bindText(1, indexName);
    if (!st.step())
        return {};
    const auto match = QRegularExpression(QStringLiteral("COLLATE\\s+\"?(\\w+)")).match(st.text(0));
    return match.hasMatch() ? QStringLiteral("COLLATE ") + match.captured(1) : QString();
}
