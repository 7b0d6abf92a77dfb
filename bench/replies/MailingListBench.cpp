// The mailing-list window's "&Calc" for one product ("Users based on &Product") on a store of 1,000,000
// registrations and 200,000 users: a click on a product row until the list is shown, the list alone without the
// window, and raw SQLite running the same join on the same file. Then all 50 products at once, without the window.
// Usage: mailinglist_bench [registrations=1000000] [users=200000] [runs=3]
// Prints the median, minimum and maximum of each figure over every recomputation of every run.

#include "BenchFigure.h"
#include "BenchProgram.h"
#include "SalesStore.h"

#include "datamodule/DataMod.h"
#include "replies/MailingList.h"
#include "replies/gui/GetSendEmailListForm.h"
#include "store/CaseFolding.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

struct Figure
{
    std::vector<double> samples;
    void report(const char* what) const
    {
        std::vector<double> v = samples;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return;
        std::printf("%-44s median %9.2f ms  min %9.2f  max %9.2f  (%zu samples)\n", what, v[v.size() / 2], v.front(),
                    v.back(), v.size());
    }
};

// The join the list makes for one product, on a connection of its own; returns the rows read.
int rawJoin(sqlite3* db, const QStringList& products)
{
    const QString fold = CaseFolding::collationName();
    const QByteArray sql = QStringLiteral("SELECT u.FirstName, u.LastName, u.EMail FROM Registrations AS r JOIN Users "
                                          "AS u ON u.UserNum = r.UserNum WHERE r.ProductID = ?1 COLLATE %1 AND "
                                          "u.ValidEmail = 1 AND u.Fraud = 0 AND u.NoSolicit = 0 "
                                          "ORDER BY r.ProductID COLLATE %1, r.RegNum")
                               .arg(fold)
                               .toUtf8();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    int rows = 0;
    for (const QString& product : products) {
        const QByteArray p = product.toUtf8();
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, p.constData(), int(p.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 3; ++c)
                sqlite3_column_text(st, c);
            ++rows;
        }
    }
    sqlite3_finalize(st);
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [registrations, users, runs] = salesBenchSize(argc, argv, 3);

    BenchProgram program;

    // Addresses for everybody; every 50th user a fraud and every 40th wants no mailings, so the filter works.
    fillSalesProgram(program, registrations, users, [](TDataModule1& dm) {
        SqliteStatement st(
            dm.database().connection(),
            QStringLiteral("UPDATE Users SET EMail = 'user' || UserNum || '@example.org', "
                           "ValidEmail = 1, Fraud = (UserNum % 50 = 0), NoSolicit = (UserNum % 40 = 0)"));
        st.step();
        dm.database().noteChange(QStringLiteral("Users"));
    });

    const QStringList allProducts = [] {
        QStringList p;
        for (int i = 0; i < 50; ++i)
            p << QStringLiteral("P%1").arg(i);
        return p;
    }();

    Figure click, core, raw, coreAll, rawAll;
    for (int r = 0; r < runs; ++r) {
        TDataModule1 dm(program.settings(), program.formats(), program.home());
        dm.openStore();
        TGetSendEmailListForm window(dm);
        window.show();
        QCoreApplication::processEvents();
        QTableView* grid = window.productsGrid();

        sqlite3* rawDb = nullptr;
        const QByteArray file = dm.database().filePath().toUtf8();
        sqlite3_open_v2(file.constData(), &rawDb, SQLITE_OPEN_READWRITE, nullptr);
        CaseFolding::registerOn(rawDb);

        MailingList list(dm.database());
        // Five products in turn, each a plain click on its row: one product chosen, the list computed and shown.
        for (int row = 1; row <= 5; ++row) {
            QElapsedTimer t;
            t.start();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(row, 0)).center());
            QCoreApplication::processEvents();
            click.samples.push_back(ms(t));
            const QStringList shown = window.recipientLines();
            if (shown.isEmpty()) {
                std::fprintf(stderr, "the click on row %d computed no list\n", row);
                return 1;
            }

            SqliteStatement num(dm.database().connection(),
                                QStringLiteral("SELECT ProductNum FROM Products WHERE ProductName = ?"));
            num.bindText(1, grid->model()->index(row, 0).data().toString());
            num.step();
            const QString product = num.text(0);
            MailingList::Request request;
            request.products = {product};
            t.restart();
            const QStringList lines = list.build(request);
            core.samples.push_back(ms(t));
            t.restart();
            const int rows = rawJoin(rawDb, {product});
            raw.samples.push_back(ms(t));
            if (lines.size() != rows || lines != shown) {
                std::fprintf(stderr, "%s: window %lld, list %lld, raw join %d lines\n", qPrintable(product),
                             qlonglong(shown.size()), qlonglong(lines.size()), rows);
                return 1;
            }
            if (r == 0 && row == 1)
                std::printf("one product: %d recipients\n", rows);
        }

        MailingList::Request all;
        all.products = allProducts;
        QElapsedTimer t;
        t.start();
        const qsizetype allLines = list.build(all).size();
        coreAll.samples.push_back(ms(t));
        t.restart();
        const int allRows = rawJoin(rawDb, allProducts);
        rawAll.samples.push_back(ms(t));
        if (allLines != allRows) {
            std::fprintf(stderr, "all products: list %lld, raw join %d\n", qlonglong(allLines), allRows);
            return 1;
        }
        if (r == 0)
            std::printf("all products: %d recipients\n", allRows);
        sqlite3_close(rawDb);
    }
    click.report("Calc, one product, click to list shown");
    core.report("Calc, one product, list alone");
    raw.report("raw SQLite join, one product");
    coreAll.report("list alone, all 50 products");
    rawAll.report("raw SQLite join, all 50 products");
    return 0;
}
