// The three totals reports over 1,000,000 sales (registrations and upgrades, four currencies, five fee records,
// 1 % fraud), for "All" and for one year: the report lines and the PDF, each beside the sqlite3 shell running
// the same GROUP BY on the same file in the same run.
// Usage: reports_bench [sales=1000000] [runs=3]
// Prints the median, minimum and maximum of each figure over the runs, with the goal beside it.

#include "base/DisplayFormats.h"
#include "reports/ReportPainter.h"
#include "reports/TotalsReports.h"
#include "store/Schema.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Nanoseconds divided by 1e6, so parts of a millisecond are kept: 2,500,000 ns give 2.5.
double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Times in milliseconds for one table cell, one entry per run. With no runs the three methods
// return 0 instead of reading from an empty vector.
struct Figure
{
    std::vector<double> runs;
    double median() const
    {
        std::vector<double> v = runs;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const { return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end()); }
    double max() const { return runs.empty() ? 0 : *std::max_element(runs.begin(), runs.end()); }
};

// Writes all test data in one transaction through statements that are prepared once and reused,
// since a commit per row would make a million sales very slow.
void fill(StoreDatabase& db, int sales)
{
    // The seed fixes the generator's output, but the standard leaves the algorithm of
    // uniform_int_distribution to the library, so the rows repeat only with the same standard
    // library.
    std::mt19937 rng(42);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int products = 20;
    const int registrations = sales * 7 / 10;
    // Taken as the remainder, so that both parts always add up to the sales asked for: 15 sales
    // give 10 registrations and 5 upgrades.
    const int upgrades = sales - registrations;
    // Currency 6 is the row inserted just below, before any sale refers to it.
    const int currencies[] = {1, 4, 5, 6};
    const QDate first(2020, 1, 1);

    db.startTransaction();
    sqlite3* c = db.connection();
    // The four quotes are SQL for a text of one apostrophe, the grouping symbol of this currency.
    SqliteStatement(c, QStringLiteral("INSERT INTO Currency (CurrencyNum, Name, Symbol, DecimalSymbol, "
                                      "GroupingSymbol) VALUES (6, 'Swiss Franc', 'CHF', '.', '''')"))
        .step();
    for (int f = 1; f <= 5; ++f)
        SqliteStatement(c, QStringLiteral("INSERT INTO Fees (FeeIDNum, Description) VALUES (%1, 'Fee %1')").arg(f))
            .step();
    // The number is padded to two digits, P01 to P20. The registrations below build their product
    // with the same padding; without it the names would not match these rows.
    for (int p = 1; p <= products; ++p)
        SqliteStatement(c, QStringLiteral("INSERT INTO Products (ProductNum, ProductName) VALUES ('P%1', "
                                          "'Product %1')")
                               .arg(p, 2, 10, QLatin1Char('0')))
            .step();

    SqliteStatement id(c, QStringLiteral("INSERT INTO ProductIDs (ProductIDNum, ProductNum, RegistrationID, Fraud) "
                                         "VALUES (?, ?, ?, ?)"));
    // Nine columns shared by both sales tables. Each INSERT puts two columns of its own in front,
    // so these are parameters 3 to 11 in both, and bindSale() can serve either statement. A change
    // of order here must be made in its bindings too.
    const QString saleColumns = QStringLiteral("Quantity, NetIncome, FeeAmount, TaxAmount, FeeNum, Currency, Fraud, "
                                               "DateBought, ProductIDNum");
    SqliteStatement reg(c, QStringLiteral("INSERT INTO Registrations (RegNum, ProductID, %1) VALUES "
                                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               .arg(saleColumns));
    SqliteStatement upg(c, QStringLiteral("INSERT INTO Upgrades (UpgradeNum, RegNum, %1) VALUES "
                                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               .arg(saleColumns));
    // Binds parameters 3 to 11, then steps and resets. The caller must have bound 1 and 2 before
    // the call, because the row is written inside it. Returns the fraud flag so that the caller
    // can give the matching ProductIDs row the same one.
    const auto bindSale = [&](SqliteStatement& st, int idNum) {
        const bool fraud = pick(1, 100) == 1;
        st.bindInt64(3, pick(1, 3));
        st.bindInt64(4, qint64(pick(1000, 300000)) * 100);
        st.bindInt64(5, qint64(pick(0, 5000)) * 100);
        // Fee and tax may both come out as 0; the tax and fees report's SQL leaves such sales out.
        st.bindInt64(6, qint64(pick(0, 3000)) * 100);
        st.bindInt64(7, pick(1, 5));
        st.bindInt64(8, currencies[pick(0, 3)]);
        st.bindInt64(9, fraud ? 1 : 0);
        // The offset runs from 0 to 2555 days, so the dates go from 2020-01-01 to 2026-12-30 and
        // the year 2025 holds about a seventh of the sales.
        st.bindText(10, first.addDays(pick(0, 7 * 365)).toString(Qt::ISODate));
        st.bindInt64(11, idNum);
        st.step();
        st.reset();
        return fraud;
    };
    for (int r = 1; r <= registrations; ++r) {
        const QString product = QStringLiteral("P%1").arg(pick(1, products), 2, 10, QLatin1Char('0'));
        reg.bindInt64(1, r);
        reg.bindText(2, product);
        // The registration's own number is also its ProductIDNum, so each ProductIDs row written
        // below belongs to exactly one registration and takes over its fraud flag.
        const bool fraud = bindSale(reg, r);
        id.bindInt64(1, r);
        id.bindText(2, product);
        id.bindText(3, QStringLiteral("%1-%2").arg(product).arg(r));
        id.bindInt64(4, fraud ? 1 : 0);
        id.step();
        id.reset();
    }
    for (int u = 1; u <= upgrades; ++u) {
        upg.bindInt64(1, u);
        // The registration and the product ID are drawn independently, so a registration can have
        // no upgrade or several. The returned flag is not used here: an upgrade's fraud leaves
        // ProductIDs as it is.
        upg.bindInt64(2, pick(1, registrations));
        bindSale(upg, pick(1, registrations));
    }
    db.commit();
}

// The same GROUP BY statements in the sqlite3 shell (its output discarded), wall time of the whole process.
double shellRun(const QString& file, const QString& sql)
{
    QProcess shell;
    // Sends the rows to the null device, so this process does not have to read and hold them.
    // Error output stays on its own channel for the message below.
    shell.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    // Started before the process, so launching the shell and opening the file count as well. On a
    // small store that weighs more than the query.
    t.start();
    shell.start(QStringLiteral("sqlite3"), {file, sql});
    // -1 waits without a limit; the default would give up after 30 seconds.
    shell.waitForFinished(-1);
    const double elapsed = ms(t);
    if (shell.exitCode() != 0)
        std::fprintf(stderr, "sqlite3 failed: %s\n", shell.readAllStandardError().constData());
    return elapsed;
}

// Begins with " AND", so it must follow a condition already in the WHERE clause. Comparing as text
// works because dates in the form yyyy-MM-dd sort like the days they name. Without a year it is
// empty and the statement covers every date.
QString rangeSql(const QString& column, bool year)
{
    return year ? QStringLiteral(" AND %1 >= '2025-01-01' AND %1 <= '2025-12-31'").arg(column) : QString();
}

// The number is the index of main's build and names arrays, so all three must keep the same order.
QString shellSql(int report, bool year)
{
    const QString r = rangeSql(QStringLiteral("DateBought"), year);
    const QString u = rangeSql(QStringLiteral("u.DateBought"), year);
    // The totals and the fee report need two statements each: an upgrade has no product of its own
    // and finds it through the RegNum of its registration. coalesce() counts a sale without a
    // fraud flag as not fraudulent.
    switch (report) {
    case 0:
        return QStringLiteral("SELECT ProductID, Currency, SUM(Quantity), SUM(NetIncome) FROM Registrations "
                              "WHERE coalesce(Fraud, 0) = 0%1 GROUP BY ProductID, Currency; "
                              "SELECT r.ProductID, u.Currency, SUM(u.Quantity), SUM(u.NetIncome) FROM Upgrades u "
                              "JOIN Registrations r ON r.RegNum = u.RegNum WHERE coalesce(u.Fraud, 0) = 0%2 "
                              "GROUP BY r.ProductID, u.Currency;")
            .arg(r, u);
    case 1:
        // The date is that of the first registration with this product ID, or of the first upgrade
        // if there is none. SQLite allows the alias d in WHERE. A product ID with no sale has a
        // NULL date, so it is listed for "All" but never for a year.
        return QStringLiteral(
                   "SELECT i.ProductNum, i.RegistrationID, coalesce("
                   "(SELECT r.DateBought FROM Registrations r WHERE r.ProductIDNum = i.ProductIDNum ORDER BY r.RegNum "
                   "LIMIT 1), (SELECT u.DateBought FROM Upgrades u WHERE u.ProductIDNum = i.ProductIDNum ORDER BY "
                   "u.UpgradeNum LIMIT 1)) AS d FROM ProductIDs i WHERE coalesce(i.Fraud, 0) <> 0%1 "
                   "ORDER BY i.ProductNum, i.ProductIDNum;")
            .arg(year ? QStringLiteral(" AND d >= '2025-01-01' AND d <= '2025-12-31'") : QString());
    default:
        return QStringLiteral("SELECT ProductID, FeeNum, Currency, SUM(Quantity), SUM(FeeAmount), SUM(TaxAmount) "
                              "FROM Registrations WHERE coalesce(Fraud, 0) = 0 AND FeeNum >= 1 AND (FeeAmount > 0 OR "
                              "TaxAmount > 0)%1 GROUP BY ProductID, FeeNum, Currency; "
                              "SELECT r.ProductID, u.FeeNum, u.Currency, SUM(u.Quantity), SUM(u.FeeAmount), "
                              "SUM(u.TaxAmount) FROM Upgrades u JOIN Registrations r ON r.RegNum = u.RegNum WHERE "
                              "coalesce(u.Fraud, 0) = 0 AND u.FeeNum >= 1 AND (u.FeeAmount > 0 OR u.TaxAmount > 0)%2 "
                              "GROUP BY r.ProductID, u.FeeNum, u.Currency;")
            .arg(r, u);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is built, so this must be set
    // before; the bench then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int sales = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

    QTemporaryDir folder;
    StoreDatabase db;
    db.open(folder.path());
    db.connection(true);
    QElapsedTimer t;
    t.start();
    Schema::prepareStore(db);
    fill(db, sales);
    // Moves the content of a write-ahead log into the database file and empties the log, so the
    // first report does not have to read through it. Counted in the time printed for writing the
    // store.
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::printf("store of %d sales written in %.0f ms\n", sales, ms(t));

    DisplayFormats formats(QLocale(QLocale::English, QLocale::UnitedStates));
    // Same order as names and as the cases in shellSql(); a different order would compare a report
    // with the wrong SQL.
    ReportLines (*const build[])(StoreDatabase&, const DisplayFormats&, const ReportRequest&) = {
        &TotalsReports::productRegistrations, &TotalsReports::fraudulentRegistrations, &TotalsReports::taxAndFees};
    const char* names[] = {"totals", "fraud", "taxfees"};

    std::printf("%-8s %-5s %6s | %-26s | %-26s | %-26s | %s\n", "report", "range", "lines", "lines ms med [min-max]",
                "PDF ms med [min-max]", "sqlite3 shell ms med [min-max]", "lines/shell (goal <= 3)");
    for (int report = 0; report < 3; ++report) {
        for (bool year : {false, true}) {
            Figure lines, pdf, shell;
            qsizetype lineCount = 0;
            // Report lines, PDF and shell take turns within each run, so a slow spell of the
            // machine does not fall on one of them alone.
            for (int run = 0; run < runs; ++run) {
                ReportRequest request;
                request.company = QStringLiteral("Bench");
                request.defaultCurrency = 1;
                if (year)
                    request.range = {QDate(2025, 1, 1), QDate(2025, 12, 31)};
                // Covers the queries and the building of the lines. The PDF below paints the lines
                // built here, so its time holds no database work.
                t.restart();
                const ReportLines built = build[report](db, formats, request);
                lines.runs.push_back(ms(t));
                lineCount = built.lines.size();

                t.restart();
                {
                    // The braces destroy the writer before the time is read, so closing the file
                    // is counted. Each run overwrites the same file.
                    QPdfWriter writer(folder.filePath(QStringLiteral("report.pdf")));
                    writer.setResolution(300);
                    ReportPainter::preparePage(writer);
                    ReportPainter(built).paint(writer);
                }
                pdf.runs.push_back(ms(t));

                shell.runs.push_back(shellRun(db.filePath(), shellSql(report, year)));
            }
            // The last column divides the medians of lines and shell: 600 ms against 250 ms gives
            // 2.40, within the goal. The PDF is not part of it.
            std::printf("%-8s %-5s %6lld | %8.1f [%7.1f-%7.1f] | %8.1f [%7.1f-%7.1f] | %8.1f [%7.1f-%7.1f] | %.2f\n",
                        names[report], year ? "2025" : "All", static_cast<long long>(lineCount), lines.median(),
                        lines.min(), lines.max(), pdf.median(), pdf.min(), pdf.max(), shell.median(), shell.min(),
                        shell.max(), lines.median() / shell.median());
        }
    }
    return 0;
}
