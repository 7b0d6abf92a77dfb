// A reviewed order mail saved into a store of 1,000,000 registrations and 200,000 users: a new customer with an
// unused ID, and an upgrade that updates its customer, each through OrderCommit beside raw SQLite doing the same
// reads and writes on the same file with the same durability, in the same run; the duplicate-order check alone;
// and the review window opened with its "User ID" list dropped down.
// Usage: mailin_bench [registrations=1000000] [users=200000] [runs=5]
// Prints the median, minimum and maximum of each figure over the runs, with the goal beside it.

#include "BenchFigure.h"
#include "BenchProgram.h"
#include "SalesStore.h"

#include "datamodule/DataMod.h"
#include "mailwindow/DuplicateOrder.h"
#include "mailwindow/OrderCommit.h"
#include "mailwindow/OrderReview.h"
#include "mailwindow/gui/ViewMergedEMailForm.h"
#include "shell/MessageBox.h"
#include "store/CaseFolding.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

// Runs one statement to its end; the first column of the first row, when there is one.
QVariant run(sqlite3* db, const QString& sql, const QVariantList& binds = {})
{
    SqliteStatement st(db, sql);
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    QVariant first;
    if (st.step()) {
        first = st.int64(0);
        while (st.step()) {
        }
    }
    return first;
}

void fail(const char* what, const OrderCommit::Result& result)
{
    std::fprintf(stderr, "%s was not saved: %s\n", what, qPrintable(result.messages.join(QStringLiteral("; "))));
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [registrations, users, runs] = salesBenchSize(argc, argv, 5);
    if (registrations < 1000 || users < 1000 || runs < 1) {
        std::fprintf(stderr, "usage: mailin_bench [registrations>=1000] [users>=1000] [runs>=1]\n");
        return 2;
    }

    BenchProgram program;
    program.settings().autoOpenDataInsp = false;

    // What a reviewed order needs beyond the shared store: every buyer reachable by a mail address, and products
    // at a version.
    fillSalesProgram(program, registrations, users, [](TDataModule1& dm) {
        sqlite3* db = dm.database().connection();
        run(db, QStringLiteral("UPDATE Users SET EMail = 'buyer' || UserNum || '@example.com'"));
        run(db, QStringLiteral("UPDATE Products SET VersionNum = 1, Version = '1.0'"));
        dm.database().noteChange(QStringLiteral("Users"));
        dm.database().noteChange(QStringLiteral("Products"));
    });

    TDataModule1 dm(program.settings(), program.formats(), program.home());
    dm.openStore();
    const OrderReview review(dm);
    sqlite3* raw = nullptr;
    const QByteArray file = dm.database().filePath().toUtf8();
    sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    CaseFolding::registerOn(raw);
    // The store's own durability: a committed write survives a power cut.
    run(raw, QStringLiteral("PRAGMA journal_mode=WAL"));
    run(raw, QStringLiteral("PRAGMA synchronous=FULL"));
    const QString today = QDate::currentDate().toString(Qt::ISODate);

    BenchFigure newCustomer, upgrade, duplicate, userList, reviewOpen, userDrop;
    // The unused IDs of P0 follow the assigned ones; ours take even ones, raw SQLite odd ones.
    const int firstFreeId = registrations + 1;
    for (int r = 0; r < runs; ++r) {
        // A new customer's order of P0 with an unused ID, from a mail of its own.
        MergedOrder order = review.defaults();
        order.LastName = QStringLiteral("Newbuyer%1").arg(r);
        order.FirstName = QStringLiteral("Ann");
        order.EMail = QStringLiteral("new%1@example.com").arg(r);
        order.Country = QStringLiteral("U.S.A.");
        order.dateBought = QDate::currentDate();
        order.productId = QStringLiteral("P0");
        review.productChosen(order);
        order.regIdRecNum = firstFreeId + 2 * r;
        order.messageId = QStringLiteral("<order-%1@shop.example>").arg(r);
        order.popNum = 1;
        order.uniqueId = QStringLiteral("uid-%1").arg(r);
        OrderCommit::Result result;
        newCustomer.ours.push_back(timeRaw([&] { result = OrderCommit(dm).commit(order); }));
        if (result.status != OrderCommit::Status::Saved)
            fail("the new customer's order", result);
        const int rawId = firstFreeId + 2 * r + 1;
        newCustomer.raw.push_back(timeRaw([&] {
            run(raw, QStringLiteral("BEGIN"));
            run(raw,
                QStringLiteral("SELECT ProductIndex, VersionNum, KeyGenerator FROM Products WHERE ProductNum = 'P0'"));
            run(raw, QStringLiteral("SELECT UserNum FROM ProductIDs WHERE ProductIDNum = ?1"), {rawId});
            const qint64 user =
                run(raw,
                    QStringLiteral("INSERT INTO Users (LastName, FirstName, Country, EMail, Fraud, ValidEmail, "
                                   "NoSolicit) VALUES ('Rawbuyer', 'Ann', 'U.S.A.', ?1, 0, 1, 0) RETURNING UserNum"),
                    {QStringLiteral("raw%1@example.com").arg(r)})
                    .toLongLong();
            const qint64 reg = run(raw,
                                   QStringLiteral("INSERT INTO Registrations (UserNum, ProductID, Quantity, Price, "
                                                  "DateBought, ProductIDNum, Fraud, EMail, NumUpgrades, NetIncome, "
                                                  "UserName, ProductName, CurrVersionNum, VersionBoughtNum, "
                                                  "ProductIndex, Currency, FeeAmount, TaxAmount) VALUES (?1, 'P0', 1, "
                                                  "199900, ?2, ?3, 0, '', 0, 199900, 'Rawbuyer', 'Product 0', 1, 1, 1, "
                                                  "1, 0, 0) RETURNING RegNum"),
                                   {user, today, rawId})
                                   .toLongLong();
            run(raw, QStringLiteral("UPDATE ProductIDs SET UserNum = ?1, Fraud = 0 WHERE ProductIDNum = ?2"),
                {user, rawId});
            run(raw,
                QStringLiteral("INSERT INTO CommittedMails (MessageID, PopNum, UniqueID, Committed, RegNum) "
                               "VALUES (?1, 1, ?2, ?3, ?4)"),
                {QStringLiteral("<raw-%1@shop.example>").arg(r), QStringLiteral("raw-uid-%1").arg(r), today, reg});
            run(raw, QStringLiteral("COMMIT"));
        }));

        // An upgrade by a known customer whose stored data the order updates: the customer's registrations of
        // the product looked up, one picked, the customer updated, the upgrade inserted and counted.
        const int userNum = 1000 + r;
        const QString product = QStringLiteral("P%1").arg((userNum - 1) % 50);
        MergedOrder up = review.defaults();
        up.productId = product;
        review.productChosen(up);
        up.isUpgrade = true;
        review.saleKindClicked(up);
        up.userId = QString::number(userNum);
        up.updateUserInfo = true;
        up.updateUserInfoClicked();
        up.City = QStringLiteral("Newtown");
        up.Phone = QStringLiteral("555-0100");
        up.EMail = QStringLiteral("buyer%1@example.com").arg(userNum);
        up.dateBought = QDate::currentDate();
        up.messageId = QStringLiteral("<upgrade-%1@shop.example>").arg(r);
        up.popNum = 1;
        up.uniqueId = QStringLiteral("up-uid-%1").arg(r);
        const auto pickFirst = [](TmeDBISAMTable&) { return true; };
        upgrade.ours.push_back(timeRaw([&] { result = OrderCommit(dm).commit(up, pickFirst); }));
        if (result.status != OrderCommit::Status::Saved)
            fail("the upgrade", result);
        const int rawUser = 2000 + r;
        const QString rawProduct = QStringLiteral("P%1").arg((rawUser - 1) % 50);
        upgrade.raw.push_back(timeRaw([&] {
            run(raw, QStringLiteral("BEGIN"));
            run(raw,
                QStringLiteral("SELECT ProductIndex, VersionNum, UpgradePrice FROM Products WHERE ProductNum = ?1"),
                {rawProduct});
            run(raw, QStringLiteral("SELECT UserNum FROM Users WHERE UserNum = ?1"), {rawUser});
            const qint64 reg = run(raw,
                                   QStringLiteral("SELECT RegNum FROM Registrations WHERE UserNum = ?1 AND ProductID = "
                                                  "?2 ORDER BY RegNum"),
                                   {rawUser, rawProduct})
                                   .toLongLong();
            run(raw, QStringLiteral("SELECT LastName FROM Users WHERE UserNum = ?1"), {rawUser});
            run(raw,
                QStringLiteral("UPDATE Users SET City = 'Newtown', Phone = '555-0100', EMail = ?2, ValidEmail = 1 "
                               "WHERE UserNum = ?1"),
                {rawUser, QStringLiteral("buyer%1@example.com").arg(rawUser)});
            const qint64 upgradeNum =
                run(raw,
                    QStringLiteral("INSERT INTO Upgrades (UserNum, ProductID, Quantity, Price, DateBought, Fraud, "
                                   "EMail, RegNum, NetIncome, CurrVersionNum, VersionBoughtNum, ProductIndex, "
                                   "Currency, FeeAmount, TaxAmount) VALUES (?1, ?2, 1, 99900, ?3, 0, '', ?4, 99900, "
                                   "1, 1, 1, 1, 0, 0) RETURNING UpgradeNum"),
                    {rawUser, rawProduct, today, reg})
                    .toLongLong();
            run(raw, QStringLiteral("UPDATE Registrations SET NumUpgrades = NumUpgrades + 1 WHERE RegNum = ?1"), {reg});
            run(raw,
                QStringLiteral("INSERT INTO CommittedMails (MessageID, PopNum, UniqueID, Committed, RegNum, "
                               "UpgradeNum) VALUES (?1, 1, ?2, ?3, ?4, ?5)"),
                {QStringLiteral("<raw-up-%1@shop.example>").arg(r), QStringLiteral("raw-up-uid-%1").arg(r), today, reg,
                 upgradeNum});
            run(raw, QStringLiteral("COMMIT"));
        }));

        // The duplicate check alone, of the upgrade's mail again: both mail signs and the same sale on the day.
        MergedOrder again = up;
        again.isUpgrade = false;
        again.dateBought = QDate(2000, 1, 1).addDays(((userNum - 1) * 7919) % 9000);
        QList<DuplicateOrder::Sign> signs;
        duplicate.ours.push_back(timeRaw([&] { signs = DuplicateOrder(dm).signs(again); }));
        if (signs.size() < 2) {
            std::fprintf(stderr, "the duplicate check missed the saved mail\n");
            return 1;
        }
        duplicate.raw.push_back(timeRaw([&] {
            run(raw, QStringLiteral("SELECT 1 FROM CommittedMails WHERE MessageID = ?1 LIMIT 1"), {again.messageId});
            run(raw, QStringLiteral("SELECT 1 FROM CommittedMails WHERE PopNum = 1 AND UniqueID = ?1 LIMIT 1"),
                {again.uniqueId});
            run(raw,
                QStringLiteral("SELECT 1 FROM Users u JOIN Registrations r ON r.UserNum = u.UserNum WHERE u.EMail = "
                               "?1 COLLATE %1 AND r.ProductID = ?2 COLLATE %1 AND r.DateBought = ?3 LIMIT 1")
                    .arg(CaseFolding::collationName()),
                {again.EMail, again.productId, again.dateBought.toString(Qt::ISODate)});
        }));

        // The review of an upgrade opened and its "User ID" list dropped down by a click: from the window's
        // making to the list painted.
        QElapsedTimer t;
        t.start();
        TViewMergedEMailForm window(dm, up);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            std::fprintf(stderr, "the review did not show\n");
            return 1;
        }
        reviewOpen.ours.push_back(ms(t));
        ReviewList* list = window.userList();
        window.pages()->setCurrentIndex(1);
        PaintCounter listPaints;
        list->view()->viewport()->installEventFilter(&listPaints);
        QElapsedTimer drop;
        drop.start();
        QTest::mouseClick(list, Qt::LeftButton);
        if (!waitForPaint(listPaints, 0, 60000)) {
            std::fprintf(stderr, "the User ID list did not drop down\n");
            return 1;
        }
        userDrop.ours.push_back(ms(drop));
        userList.ours.push_back(ms(t));
        if (list->count() < users) {
            std::fprintf(stderr, "the User ID list holds %d users\n", list->count());
            return 1;
        }
        userList.raw.push_back(timeRaw([&] {
            run(raw, QStringLiteral("SELECT UserNum, LastName, FirstName FROM Users ORDER BY UserNum LIMIT 30"));
        }));
        list->hidePopup();
        window.reject();
    }
    sqlite3_close_v2(raw);

    std::printf("%d registrations, %d users, %d runs (shared machine: figures vary with the other work on it)\n",
                registrations, users, runs);
    newCustomer.report("commit: new customer with an unused ID", "ratio <= 3");
    upgrade.report("commit: upgrade with a customer update", "ratio <= 3");
    duplicate.report("duplicate-order check alone", "<= 5 ms");
    userList.report("review opened, User ID dropped down", "<= 300 ms");
    reviewOpen.report("  of which the review shown", "-");
    userDrop.report("  of which the list dropped down", "-");
    return 0;
}
