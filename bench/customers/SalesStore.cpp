/*
 * Builds the store that the sales benchmarks measure: one transaction of raw inserts writes users,
 * then products, then registrations with their IDs and upgrades, then a stock of unused IDs.
 * Values are fixed or worked out from the loop counters, with no random source. Rows refer to each
 * other by numbers computed here and not read back, which needs empty tables that number their
 * rows from 1. The data module used for filling goes away when the fill returns, so a benchmark
 * opens the store afresh.
 */
#include "SalesStore.h"

#include "BenchFigure.h"
#include "BenchProgram.h"
#include "datamodule/DataMod.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include <QDate>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

QDate dayOf(int i)
{
    return QDate(2000, 1, 1).addDays((i * 7919) % 9000);
}

const QStringList LastNames = {QStringLiteral("Miller"), QStringLiteral("Smith"),  QStringLiteral("Jones"),
                               QStringLiteral("Brown"),  QStringLiteral("Taylor"), QStringLiteral("Wilson"),
                               QStringLiteral("Davies"), QStringLiteral("Evans"),  QStringLiteral("Thomas")};

} // namespace

// Needs at least one user once there are registrations, since these are dealt out by i % users:
// with 200,000 users, registration 200,001 goes to user 1 again.
void fillSalesStore(StoreDatabase& db, int registrations, int users)
{
    // One transaction for all rows, as SQLite would otherwise commit each insert on its own. The
    // statements live in the inner block and go out of scope before the commit.
    db.startTransaction();
    {
        SqliteStatement u(db.connection(), QStringLiteral("INSERT INTO Users (LastName, FirstName, Country, Fraud) "
                                                          "VALUES (?, ?, 'U.S.A.', 0)"));
        for (int i = 0; i < users; ++i) {
            // SQLite takes no new bindings on a stepped statement until it is reset.
            u.reset();
            u.bindText(1, LastNames.at(i % LastNames.size()) + QString::number(i % 4999));
            u.bindText(2, QStringLiteral("Ann%1").arg(i % 97));
            u.step();
        }
        SqliteStatement p(db.connection(),
                          QStringLiteral("INSERT INTO Products (ProductNum, ProductName, KeyGenerator, Price, "
                                         "UpgradePrice) VALUES (?, ?, 1, 199900, 99900)"));
        for (int i = 0; i < 50; ++i) {
            p.reset();
            p.bindText(1, QStringLiteral("P%1").arg(i));
            p.bindText(2, QStringLiteral("Product %1").arg(i));
            p.step();
        }
        SqliteStatement id(db.connection(), QStringLiteral("INSERT INTO ProductIDs (ProductNum, RegistrationID, "
                                                           "UserNum, ProductIDNum, Fraud) VALUES (?, ?, ?, ?, 0)"));
        // The fixed amounts agree with each other: price 199900 less fee 30000 and tax 19900
        // leaves the net income of 150000.
        SqliteStatement reg(db.connection(),
                            QStringLiteral("INSERT INTO Registrations (UserNum, ProductID, Quantity, Price, "
                                           "DateBought, ProductIDNum, Fraud, NumUpgrades, FeeNum, NetIncome, "
                                           "UserName, ProductName, CurrVersionNum, VersionBoughtNum, ProductIndex, "
                                           "Currency, FeeAmount, TaxAmount) "
                                           "VALUES (?,?,1,199900,?,?,0,?,0,150000,?,?,0,0,?,1,30000,19900)"));
        SqliteStatement up(db.connection(),
                           QStringLiteral("INSERT INTO Upgrades (UserNum, ProductID, Quantity, Price, DateBought, "
                                          "ProductIDNum, Fraud, RegNum, FeeNum, NetIncome, ProductIndex, Currency) "
                                          "VALUES (?,?,1,99900,?,0,0,?,0,99900,?,1)"));
        for (int i = 0; i < registrations; ++i) {
            const int user = i % users + 1;
            const QString product = QStringLiteral("P%1").arg(i % 50);
            id.reset();
            id.bindText(1, product);
            id.bindText(2, QStringLiteral("K-%1").arg(i + 1));
            id.bindInt64(3, user);
            id.bindInt64(4, i + 1);
            id.step();
            reg.reset();
            reg.bindInt64(1, user);
            reg.bindText(2, product);
            reg.bindText(3, dayOf(i).toString(Qt::ISODate));
            reg.bindInt64(4, i + 1);
            // Has to follow the same condition as the upgrade insert below: registrations 1, 11,
            // 21 and so on have one upgrade.
            reg.bindInt64(5, i % 10 == 0 ? 1 : 0);
            reg.bindText(6, LastNames.at(user % LastNames.size()) + QString::number(user % 4999));
            reg.bindText(7, QStringLiteral("Product %1").arg(i % 50));
            reg.bindInt64(8, i % 50 + 1);
            reg.step();
            if (i % 10 == 0) {
                up.reset();
                up.bindInt64(1, user);
                up.bindText(2, product);
                up.bindText(3, dayOf(i + 1).toString(Qt::ISODate));
                up.bindInt64(4, i + 1);
                up.bindInt64(5, i % 50 + 1);
                up.step();
            }
        }
        for (int i = 0; i < 1000; ++i) {
            id.reset();
            id.bindText(1, QStringLiteral("P0"));
            id.bindText(2, QStringLiteral("FREE-%1").arg(i));
            // A reset keeps the bindings in SQLite, so without this line the unused IDs would
            // belong to the last user bound.
            id.bindNull(3);
            // Continues after the assigned IDs: with 1,000,000 registrations the numbers run from
            // 1,000,001 to 1,001,000.
            id.bindInt64(4, registrations + i + 1);
            id.step();
        }
    }
    db.commit();
    // The inserts went straight through the connection, so the change is noted by hand; a further
    // table filled above belongs in this list too.
    for (const char* t : {"Users", "Products", "ProductIDs", "Registrations", "Upgrades"})
        db.noteChange(QLatin1String(t));
}

void fillSalesProgram(BenchProgram& program, int registrations, int users,
                      const std::function<void(TDataModule1&)>& more)
{
    TDataModule1 dm(program.settings(), program.formats(), program.home());
    dm.openStore();
    // Started after the store is open, so the printed time leaves the opening out.
    QElapsedTimer t;
    t.start();
    fillSalesStore(dm.database(), registrations, users);
    // The default is an empty std::function, and calling one throws.
    if (more)
        more(dm);
    std::printf("filled %d registrations, %d users in %.1f s\n", registrations, users, ms(t) / 1000);
}

// Arguments count by position, so runs can be given only along with the other two; with two
// arguments it stays at defaultRuns, which replaces the struct's own default.
SalesBenchSize salesBenchSize(int argc, char** argv, int defaultRuns)
{
    SalesBenchSize size;
    size.runs = defaultRuns;
    if (argc > 1)
        size.registrations = std::atoi(argv[1]);
    if (argc > 2)
        size.users = std::atoi(argv[2]);
    if (argc > 3)
        size.runs = std::atoi(argv[3]);
    return size;
}
