// A table window over a large registrations table, side by side with raw SQLite on the same file.
// Usage: frame_bench [registrations=1000000] [runs=5]
// Prints the median, minimum and maximum of each figure over the runs, with the goal beside it.

#include "base/DisplayFormats.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"
#include "shell/TableForm.h"
#include "store/CaseFolding.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

// The registrations window's grid and orders, on the frame.
class RegistrationsBenchWindow : public TableForm
{
public:
    RegistrationsBenchWindow(TDataModule1& dm)
        : TableForm(QStringLiteral("TRegistrationForm"), dm, *dm.RegistrationTable)
    {
        setGridColumns({{QStringLiteral("RegNum"), QStringLiteral("Reg #"), 8},
                        {QStringLiteral("NumUpgrades"), QStringLiteral("Upgrade"), 7},
                        {QStringLiteral("UserName"), QStringLiteral("Name"), 20},
                        {QStringLiteral("ProductName"), QStringLiteral("Product"), 20},
                        {QStringLiteral("DateBought"), QStringLiteral("Date"), 10},
                        {QStringLiteral("EMail"), QStringLiteral("EMail"), 6}});
        setSortOrders({{QStringLiteral("Reg #"), QStringLiteral("RegistrationTableIndex1")},
                       {QStringLiteral("Name"), QStringLiteral("UserName")},
                       {QStringLiteral("Date"), QStringLiteral("DateBought")},
                       {QStringLiteral("Product"), QStringLiteral("ProductName")},
                       {QStringLiteral("Date (Descending)"), QStringLiteral("DateBoughtDesc")}},
                      0);
        setTitleFormat(QStringLiteral("%d Registrations"));
        finishSetup();
    }
};

// Counts paint events of a widget, so a figure can stop at the first paint after an input.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Processes events until the counter saw a paint after `before`.
void waitForPaint(PaintCounter& counter, int before)
{
    QElapsedTimer guard;
    guard.start();
    while (counter.paints == before && guard.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Figure
{
    std::vector<double> ours;
    std::vector<double> raw;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(const char* what, const Figure& f, const char* goal)
{
    const auto [mn, mx] = std::minmax_element(f.ours.begin(), f.ours.end());
    std::printf("%-34s ours median %8.2f ms (min %8.2f, max %8.2f)", what, median(f.ours), *mn, *mx);
    if (!f.raw.empty()) {
        const auto [rmn, rmx] = std::minmax_element(f.raw.begin(), f.raw.end());
        std::printf("  raw median %8.2f ms (min %8.2f, max %8.2f)  ratio %5.2f", median(f.raw), *rmn, *rmx,
                    median(f.ours) / median(f.raw));
    }
    std::printf("  goal %s\n", goal);
}

QDate dayOf(int i)
{
    return QDate(2000, 1, 1).addDays((i * 7919) % 9000);
}

// Registrations by raw inserts: a tenth of the buyers' names accented, in mixed case.
void fill(StoreDatabase& db, int registrations)
{
    const QStringList plain = {QStringLiteral("Miller"), QStringLiteral("smith"), QStringLiteral("Jones"),
                               QStringLiteral("brown"), QStringLiteral("Taylor"), QStringLiteral("wilson"),
                               QStringLiteral("Davies"), QStringLiteral("evans"), QStringLiteral("Thomas")};
    const QStringList accented = {QStringLiteral("Ärger"), QStringLiteral("ørsted"), QStringLiteral("Élodie"),
                                  QStringLiteral("çelik"), QStringLiteral("Åström")};
    db.startTransaction();
    SqliteStatement reg(db.connection(),
                        QStringLiteral("INSERT INTO Registrations (UserNum, ProductID, Quantity, Price, DateBought, "
                                       "ProductIDNum, Fraud, NumUpgrades, FeeNum, NetIncome, UserName, ProductName, "
                                       "CurrVersionNum, VersionBoughtNum, ProductIndex, Currency, FeeAmount, TaxAmount) "
                                       "VALUES (?,?,1,199900,?,?,0,0,0,150000,?,?,3,3,?,1,30000,19900)"));
    for (int i = 0; i < registrations; ++i) {
        reg.reset();
        reg.bindInt64(1, i % 200000 + 1);
        reg.bindText(2, QStringLiteral("P%1").arg(i % 50));
        reg.bindText(3, dayOf(i).toString(Qt::ISODate));
        reg.bindInt64(4, i + 1);
        const QString base = (i % 10 == 0) ? accented.at((i / 10) % accented.size()) : plain.at(i % plain.size());
        reg.bindText(5, base + QString::number(i % 997));
        reg.bindText(6, QStringLiteral("Product %1").arg(i % 50));
        reg.bindInt64(7, i % 50);
        reg.step();
    }
    db.commit();
    db.noteChange(QStringLiteral("Registrations"));
}

// The collation the store gave a case-insensitive index, so the raw query can use that index too.
QString indexCollation(sqlite3* db, const QString& indexName)
{
    SqliteStatement st(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"));
    st.bindText(1, indexName);
    if (!st.step())
        return {};
    const auto match = QRegularExpression(QStringLiteral("COLLATE\\s+\"?(\\w+)")).match(st.text(0));
    return match.hasMatch() ? match.captured(1) : QString();
}

template <typename F>
double timeRaw(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return ms(t);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int registrations = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir home;
    qputenv("QUORVANE_KEY_FILE", QDir(home.path()).filePath(QStringLiteral("vault.key")).toUtf8());
    Settings settings(QDir(home.path()).filePath(QStringLiteral("quorvane.INI")),
                      QDir(home.path()).filePath(QStringLiteral("Data")));
    DisplayFormats formats(QLocale(QLocale::English, QLocale::UnitedStates));
    settings.load();
    settings.chooseDefaultCurrency(formats.locale());
    MessageBox::setTestMode(true);

    {
        TDataModule1 dm(settings, formats, home.path());
        dm.openStore();
        QElapsedTimer t;
        t.start();
        fill(dm.database(), registrations);
        std::printf("filled %d registrations in %.1f s\n", registrations, ms(t) / 1000);
    }

    Figure open, end, search, sort;
    for (int run = 0; run < runs; ++run) {
        TDataModule1 dm(settings, formats, home.path());
        QElapsedTimer t;
        t.start();
        dm.openStore();
        RegistrationsBenchWindow window(dm);
        window.resize(900, 600);
        PaintCounter paints;
        window.grid()->viewport()->installEventFilter(&paints);
        window.show();
        waitForPaint(paints, 0);
        open.ours.push_back(ms(t));

        sqlite3* raw = nullptr;
        const QByteArray file = dm.database().filePath().toUtf8();
        open.raw.push_back(timeRaw([&] {
            sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
            CaseFolding::registerOn(raw);
            SqliteStatement st(raw, QStringLiteral("SELECT RegNum, NumUpgrades, UserName, ProductName, DateBought, "
                                                   "EMail IS NOT NULL FROM Registrations ORDER BY RegNum LIMIT 40"));
            while (st.step()) {
            }
        }));

        window.grid()->setFocus();
        int before = paints.paints;
        t.restart();
        QTest::keyClick(window.grid(), Qt::Key_End, Qt::ControlModifier);
        waitForPaint(paints, before);
        end.ours.push_back(ms(t));
        end.raw.push_back(timeRaw([&] {
            SqliteStatement st(raw, QStringLiteral("SELECT RegNum, NumUpgrades, UserName, ProductName, DateBought "
                                                   "FROM Registrations ORDER BY RegNum DESC LIMIT 40"));
            while (st.step()) {
            }
        }));

        // A search keystroke in the name order (chosen with the keyboard, as a user does).
        window.sortBox()->setFocus();
        before = paints.paints;
        QTest::keyClick(window.sortBox(), Qt::Key_Down);
        waitForPaint(paints, before);
        if (window.sortBox()->currentIndex() != 1) {
            std::fprintf(stderr, "the sort box did not move to the name order\n");
            return 1;
        }
        window.searchBox()->setFocus();
        before = paints.paints;
        t.restart();
        QTest::keyClick(window.searchBox(), Qt::Key_T);
        waitForPaint(paints, before);
        search.ours.push_back(ms(t));
        const QString nameCollation = indexCollation(raw, QStringLiteral("Registrations$UserName"));
        search.raw.push_back(timeRaw([&] {
            SqliteStatement st(raw, QStringLiteral("SELECT RegNum FROM Registrations WHERE UserName >= ?1 %1 "
                                                   "ORDER BY UserName %1 LIMIT 1")
                                        .arg(nameCollation.isEmpty() ? QString()
                                                                     : QStringLiteral("COLLATE ") + nameCollation));
            st.bindText(1, QStringLiteral("t"));
            st.step();
        }));
        window.searchBox()->clear();

        // A sort change: the whole order of the table, against SQLite listing the row ids in that order.
        window.sortBox()->setFocus();
        QCoreApplication::processEvents();
        before = paints.paints;
        t.restart();
        QTest::keyClick(window.sortBox(), Qt::Key_Down);
        waitForPaint(paints, before);
        sort.ours.push_back(ms(t));
        if (window.sortBox()->currentIndex() != 2 || paints.paints == before) {
            std::fprintf(stderr, "the sort change was not shown\n");
            return 1;
        }
        sort.raw.push_back(timeRaw([&] {
            SqliteStatement st(raw, QStringLiteral("SELECT RegNum FROM Registrations ORDER BY DateBought, RegNum"));
            while (st.step()) {
            }
        }));
        sqlite3_close_v2(raw);
        window.close();
    }

    std::printf("%d registrations, %d runs\n", registrations, runs);
    report("open to first paint", open, "<= 300 ms");
    report("Ctrl+End", end, "<= 50 ms");
    report("one search keystroke", search, "<= 30 ms");
    report("sort change", sort, "ratio <= 3");
    return 0;
}
