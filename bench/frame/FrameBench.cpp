// A table window over a large registrations table, side by side with raw SQLite on the same file.
// Usage: frame_bench [registrations=1000000] [runs=5]
// Prints the median, minimum and maximum of each figure over the runs, with the goal beside it.

#include "BenchFigure.h"
#include "BenchProgram.h"

#include "datamodule/DataMod.h"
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
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <sqlite3.h>

namespace {

// The registrations window's grid and orders, on the frame.
class RegistrationsBenchWindow : public TableForm
{
public:
    // Takes the registration table out of the data module by reference, so the module must outlive
    // the window.
    RegistrationsBenchWindow(TDataModule1& dm)
        : TableForm(QStringLiteral("TRegistrationForm"), dm, *dm.RegistrationTable)
    {
        setGridColumns({{QStringLiteral("RegNum"), QStringLiteral("Reg #"), 8},
                        {QStringLiteral("NumUpgrades"), QStringLiteral("Upgrade"), 7},
                        {QStringLiteral("UserName"), QStringLiteral("Name"), 20},
                        {QStringLiteral("ProductName"), QStringLiteral("Product"), 20},
                        {QStringLiteral("DateBought"), QStringLiteral("Date"), 10},
                        {QStringLiteral("EMail"), QStringLiteral("EMail"), 6}});
        // The positions in this list matter to main: it starts at entry 0, expects one Down key to
        // reach entry 1 (Name) and a second to reach entry 2 (Date).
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

QDate dayOf(int i)
{
    // Neighbouring rows land far apart: row 1 falls 7919 days after the start date, row 2 falls
    // 15838 % 9000 = 6838 days after it. Date order therefore differs from insertion order, which
    // gives the sort real work.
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
    // One transaction spans all the inserts; otherwise SQLite would commit each row by itself,
    // which is far slower.
    db.startTransaction();
    // Prepared once and bound anew for each row. Bind numbers count only the question marks, not
    // the columns, so DateBought is parameter 3 although it is the fifth column.
    SqliteStatement reg(db.connection(),
                        QStringLiteral("INSERT INTO Registrations (UserNum, ProductID, Quantity, Price, DateBought, "
                                       "ProductIDNum, Fraud, NumUpgrades, FeeNum, NetIncome, UserName, ProductName, "
                                       "CurrVersionNum, VersionBoughtNum, ProductIndex, Currency, FeeAmount, TaxAmount) "
                                       "VALUES (?,?,1,199900,?,?,0,0,0,150000,?,?,3,3,?,1,30000,19900)"));
    for (int i = 0; i < registrations; ++i) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        reg.reset();
        // Buyers cycle through 1 to 200000, so a million rows give each buyer five registrations.
        reg.bindInt64(1, i % 200000 + 1);
        // Product ID, product name and product index all come from i % 50 and must stay in step:
        // row 53 gets P3, Product 3 and index 3.
        reg.bindText(2, QStringLiteral("P%1").arg(i % 50));
        reg.bindText(3, dayOf(i).toString(Qt::ISODate));
        reg.bindInt64(4, i + 1);
        // Every tenth row takes an accented name, and i / 10 steps through that list. Row 10
        // becomes ørsted10, while row 11 takes plain entry 11 % 9 = 2 and becomes Jones11.
        const QString base = (i % 10 == 0) ? accented.at((i / 10) % accented.size()) : plain.at(i % plain.size());
        reg.bindText(5, base + QString::number(i % 997));
        reg.bindText(6, QStringLiteral("Product %1").arg(i % 50));
        reg.bindInt64(7, i % 50);
        reg.step();
    }
    db.commit();
    // The raw statement goes around the table classes, so the store is told by name which table
    // changed, once the rows are committed.
    db.noteChange(QStringLiteral("Registrations"));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int registrations = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    BenchProgram program;

    {
        // This module lives only in this block, so it is gone before the first measured run opens
        // the store for itself.
        TDataModule1 dm(program.settings(), program.formats(), program.home());
        dm.openStore();
        QElapsedTimer t;
        t.start();
        fill(dm.database(), registrations);
        std::printf("filled %d registrations in %.1f s\n", registrations, ms(t) / 1000);
    }

    // Each completed run adds one time of ours and one raw time to all four figures.
    BenchFigure open, end, search, sort;
    for (int run = 0; run < runs; ++run) {
        TDataModule1 dm(program.settings(), program.formats(), program.home());
        QElapsedTimer t;
        // The clock starts before the store is opened, so the first figure covers opening,
        // building the window and painting it.
        t.start();
        dm.openStore();
        RegistrationsBenchWindow window(dm);
        window.resize(900, 600);
        PaintCounter paints;
        // Installed before show(), or the first paint could go uncounted.
        window.grid()->viewport()->installEventFilter(&paints);
        window.show();
        waitForPaint(paints, 0);
        open.ours.push_back(ms(t));

        sqlite3* raw = nullptr;
        const QByteArray file = dm.database().filePath().toUtf8();
        // Opening the connection is part of the raw time, as opening the store is part of ours.
        // The connection then stays open for the later raw queries of this run.
        open.raw.push_back(timeRaw([&] {
            sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
            // SQLite keeps custom collations per connection, so this second connection needs its
            // own registration before a query can use them.
            CaseFolding::registerOn(raw);
            SqliteStatement st(raw, QStringLiteral("SELECT RegNum, NumUpgrades, UserName, ProductName, DateBought, "
                                                   "EMail IS NOT NULL FROM Registrations ORDER BY RegNum LIMIT 40"));
            // SQLite produces rows only as they are stepped, so the empty loop is what does the
            // reading.
            while (st.step()) {
            }
        }));

        window.grid()->setFocus();
        // Read before the key press, so a paint that happens while the key is being handled still
        // counts as the awaited one.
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
        // Without this check the search could be timed in the wrong order and still print a
        // plausible figure.
        if (window.sortBox()->currentIndex() != 1) {
            std::fprintf(stderr, "the sort box did not move to the name order\n");
            return 1;
        }
        window.searchBox()->setFocus();
        before = paints.paints;
        // Restarted only now, which keeps the change to the name order out of the search time.
        t.restart();
        QTest::keyClick(window.searchBox(), Qt::Key_T);
        waitForPaint(paints, before);
        search.ours.push_back(ms(t));
        // SQLite can use an index for a comparison or an ordering only when the collations match,
        // so the query names the index's own. The lookup stays outside the timed part.
        const QString nameCollation = indexCollation(raw, QStringLiteral("Registrations$UserName"));
        search.raw.push_back(timeRaw([&] {
            SqliteStatement st(raw, QStringLiteral("SELECT RegNum FROM Registrations WHERE UserName >= ?1 %1 "
                                                   "ORDER BY UserName %1 LIMIT 1")
                                        .arg(nameCollation));
            st.bindText(1, QStringLiteral("t"));
            st.step();
        }));
        // Emptied after the timing, so the search text does not carry over into the sort
        // measurement.
        window.searchBox()->clear();

        // A sort change: the whole order of the table, against SQLite listing the row ids in that order.
        window.sortBox()->setFocus();
        // Delivers pending paints from the cleared box and the focus change before the counter is
        // read; otherwise one of them could pass for the paint of the new order.
        QCoreApplication::processEvents();
        before = paints.paints;
        t.restart();
        QTest::keyClick(window.sortBox(), Qt::Key_Down);
        waitForPaint(paints, before);
        sort.ours.push_back(ms(t));
        // Checks the paint count as well as the index, so a wait that ended without a paint is not
        // reported as a sort time.
        if (window.sortBox()->currentIndex() != 2 || paints.paints == before) {
            std::fprintf(stderr, "the sort change was not shown\n");
            return 1;
        }
        sort.raw.push_back(timeRaw([&] {
            // RegNum breaks ties between equal dates, and every row is stepped, so the raw time
            // covers the whole ordering.
            SqliteStatement st(raw, QStringLiteral("SELECT RegNum FROM Registrations ORDER BY DateBought, RegNum"));
            while (st.step()) {
            }
        }));
        sqlite3_close_v2(raw);
        window.close();
    }

    std::printf("%d registrations, %d runs\n", registrations, runs);
    // The goals are only passed along as text; the exit code is 0 however slow the figures are.
    open.report("open to first paint", "<= 300 ms");
    end.report("Ctrl+End", "<= 50 ms");
    search.report("one search keystroke", "<= 30 ms");
    sort.report("sort change", "ratio <= 3");
    return 0;
}
