#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <vector>

struct sqlite3;

// Milliseconds since the timer started.
double ms(const QElapsedTimer& t);
double median(std::vector<double> v);

// One measured step over the runs: the program's times and raw SQLite's doing the same work.
struct BenchFigure
{
    std::vector<double> ours;
    std::vector<double> raw;

    // One line: median, minimum and maximum of ours and of raw, their ratio and the goal. Nothing when nothing
    // was measured.
    void report(const char* what, const char* goal) const;
};

// The time of one call, in milliseconds.
template <typename F> double timeRaw(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return ms(t);
}

// Counts paint events of a widget, so a figure can stop at the first paint after an input.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Processes events until the counter saw a paint after `before` (ten seconds unless told); whether it did.
bool waitForPaint(PaintCounter& counter, int before, int timeoutMs = 10000);

// The "COLLATE name" the store gave a case-insensitive index, so a raw query can use that index too; empty for
// an index without one.
QString indexCollation(sqlite3* db, const QString& indexName);
