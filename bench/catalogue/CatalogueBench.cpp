// Making registration IDs in bulk with the IDs window open behind, side by side with raw SQLite inserts of
// the same rows on the same store file, in the same transactions (one per batch) and synchronous setting.
// Usage: catalogue_bench [ids=100000] [runs=3]
// For a product with and without a first password, prints the time of the bulk dialog's "&Ok" (in batches
// of at most 9999, as its boxes allow) against the raw inserts, and the last batch's time against the first.

#include "BenchFigure.h"
#include "BenchProgram.h"

#include "catalogue/IdPool.h"
#include "catalogue/gui/GenMultProdIDForm.h"
#include "catalogue/gui/RegIDForm.h"
#include "datamodule/DataMod.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int BatchLimit = 9999;

struct Run
{
    std::vector<double> batches; // milliseconds per batch
    std::vector<int> sizes;
    double total() const
    {
        double sum = 0;
        for (double b : batches)
            sum += b;
        return sum;
    }
    // The last full batch: a short remainder at the end does not count.
    double lastFull() const
    {
        size_t last = batches.size() - 1;
        if (last > 0 && sizes[last] < sizes[0])
            --last;
        return batches[last];
    }
    double growth() const { return batches.empty() ? 0 : lastFull() / batches.front(); }
};

QList<int> batchesOf(int ids)
{
    QList<int> sizes;
    for (int left = ids; left > 0; left -= BatchLimit)
        sizes << std::min(left, BatchLimit);
    return sizes;
}

void clearIds(TDataModule1& dm)
{
    dm.database().exec(QStringLiteral("DELETE FROM ProductIDs"));
    dm.database().noteChange(QStringLiteral("ProductIDs"));
    dm.ProductIDTable->refresh();
    // Every timed series starts from the same store state: the delete's pages are written back now rather than
    // by whichever batch's commit happens to reach the checkpoint size.
    dm.database().exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
}

// Through the dialog, one opening per batch, the IDs window behind it repainting in between.
Run throughDialog(TDataModule1& dm, TRegIDForm& window, int ids)
{
    Run run;
    for (int amount : batchesOf(ids)) {
        TGenMultProdIDForm dialog(dm, &window);
        dialog.show();
        dialog.productRows().first().amount->setValue(amount);
        // A user clicks "&Ok" on a dialog already on the screen: showing it (and the window behind it turning
        // inactive and repainting) is not part of the run.
        if (!QTest::qWaitForWindowExposed(&dialog))
            std::printf("the dialog was not shown\n");
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        dialog.OkActionExecute();
        run.batches.push_back(ms(t));
        run.sizes.push_back(amount);
        dialog.close();
        QApplication::processEvents();
    }
    return run;
}

// The same rows with raw inserts: one transaction per batch and, as the dialog does, a savepoint per row
// (or, for reference, without).
Run rawInserts(TDataModule1& dm, const std::vector<std::pair<QString, QString>>& rows, bool savepoints)
{
    Run run;
    StoreDatabase& db = dm.database();
    SqliteStatement insert(
        db.connection(), QStringLiteral("INSERT INTO ProductIDs (ProductNum, RegistrationID, InstallPassword, UserNum, "
                                        "Fraud) VALUES ('P1', ?, ?, NULL, 0)"));
    SqliteStatement savepoint(db.connection(), QStringLiteral("SAVEPOINT row"));
    SqliteStatement release(db.connection(), QStringLiteral("RELEASE row"));
    size_t next = 0;
    for (int amount : batchesOf(int(rows.size()))) {
        QElapsedTimer t;
        t.start();
        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (int i = 0; i < amount; ++i, ++next) {
            if (savepoints)
                savepoint.step(), savepoint.reset();
            insert.reset();
            insert.bindText(1, rows[next].first);
            if (rows[next].second.isEmpty())
                insert.bindNull(2);
            else
                insert.bindText(2, rows[next].second);
            insert.step();
            if (savepoints)
                release.step(), release.reset();
        }
        db.exec(QStringLiteral("COMMIT"));
        run.batches.push_back(ms(t));
        run.sizes.push_back(amount);
    }
    db.noteChange(QStringLiteral("ProductIDs"));
    return run;
}

std::vector<std::pair<QString, QString>> storedRows(TDataModule1& dm)
{
    std::vector<std::pair<QString, QString>> rows;
    SqliteStatement st(dm.database().connection(),
                       QStringLiteral("SELECT RegistrationID, InstallPassword FROM ProductIDs ORDER BY ProductIDNum"));
    while (st.step())
        rows.emplace_back(st.text(0), st.text(1));
    return rows;
}

void setFirstPassword(TDataModule1& dm, const QString& password)
{
    auto products =
        TmeDBISAMTable::openCursor(dm.database(), QStringLiteral("Products.DAT"), QStringLiteral("ProductTableIndex1"));
    products->findKey({QStringLiteral("P1")});
    products->edit();
    products->setValue(QStringLiteral("Password"), password.isEmpty() ? QVariant() : QVariant(password));
    products->post();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ids = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    BenchProgram program;

    TDataModule1 dm(program.settings(), program.formats(), program.home());
    dm.openStore();
    {
        auto products = TmeDBISAMTable::openCursor(dm.database(), QStringLiteral("Products.DAT"));
        products->insert();
        products->setValue(QStringLiteral("ProductNum"), QStringLiteral("P1"));
        products->setValue(QStringLiteral("ProductName"), QStringLiteral("Bench product"));
        products->setValue(QStringLiteral("KeyGenerator"), 1);
        products->setValue(QStringLiteral("RegID"), QStringLiteral("QV-0000000"));
        products->setValue(QStringLiteral("RegIDAddRule"), 1);
        products->setValue(QStringLiteral("PasswordAddRule"), 2);
        products->post();
    }
    dm.ProductLookupTable->refresh();

    TRegIDForm window(dm);
    window.resize(640, 620);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::printf("the IDs window was not shown\n");

    std::printf("%d IDs for one product, batches of at most %d, IDs window open behind; median of %d runs\n", ids,
                BatchLimit, runs);
    bool met = true;
    for (const QString& password : {QStringLiteral("pw0000"), QString()}) {
        setFirstPassword(dm, password);
        std::vector<double> ours, raw, plain, growth, rawGrowth;
        for (int r = 0; r < runs; ++r) {
            clearIds(dm);
            const Run dialog = throughDialog(dm, window, ids);
            if (r == 0) {
                // What each batch pays once before its first record: the newest ID and password of the product.
                QElapsedTimer t;
                t.start();
                IdPool(dm).newestOf(QStringLiteral("P1"));
                std::printf("  next ID and password looked up with %d IDs stored: %.1f ms\n", ids, ms(t));
            }
            const auto rows = storedRows(dm);
            if (int(rows.size()) != ids)
                std::printf("  the dialog made %d IDs instead of %d\n", int(rows.size()), ids);
            clearIds(dm);
            const Run withSavepoints = rawInserts(dm, rows, true);
            clearIds(dm);
            const Run without = rawInserts(dm, rows, false);
            ours.push_back(dialog.total());
            raw.push_back(withSavepoints.total());
            plain.push_back(without.total());
            growth.push_back(dialog.growth());
            if (r == 0) {
                std::printf("  batches of the first run (ms, dialog / raw):");
                for (size_t b = 0; b < dialog.batches.size(); ++b)
                    std::printf(" %.0f/%.0f", dialog.batches[b], without.batches[b]);
                std::printf("\n");
            }
            rawGrowth.push_back(without.growth());
        }
        const double ratio = median(ours) / median(plain);
        met = met && ratio <= 1.5 && median(growth) <= 1.2;
        std::printf("%s first password:\n", password.isEmpty() ? "without" : "with");
        std::printf("  dialog %9.1f ms  raw inserts, same transactions %9.1f ms  ratio %5.2f  (goal <= 1.5)\n",
                    median(ours), median(plain), ratio);
        std::printf("  spread: dialog %.1f-%.1f ms, raw %.1f-%.1f ms\n", *std::min_element(ours.begin(), ours.end()),
                    *std::max_element(ours.begin(), ours.end()), *std::min_element(plain.begin(), plain.end()),
                    *std::max_element(plain.begin(), plain.end()));
        std::printf("  (raw with a savepoint per row %9.1f ms)\n", median(raw));
        std::printf("  dialog last full batch / first batch %5.2f (spread %.2f-%.2f, goal <= 1.2); raw %5.2f\n",
                    median(growth), *std::min_element(growth.begin(), growth.end()),
                    *std::max_element(growth.begin(), growth.end()), median(rawGrowth));
        QApplication::processEvents();
    }
    std::printf("%s\n", met ? "goals met" : "goals not met");
    return 0;
}
