// The registrations window over 1,000,000 registrations and 200,000 users, each figure beside raw SQLite doing
// the same reads or writes on the same file in the same run.
// Usage: customers_bench [registrations=1000000] [users=200000] [runs=3]
// Prints the median, minimum and maximum of each figure over the runs, with the goal beside it.

#include "BenchFigure.h"
#include "BenchProgram.h"
#include "SalesStore.h"

#include "customers/gui/RegistrationForm.h"
#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"
#include "store/CaseFolding.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// The first sync after a while without one takes longer than one right after another. Had the raw save simply
// followed the program's, it alone would have been spared that: each timed save, ours and raw, comes right after
// a sync of a small file of its own in the store's folder.
void syncScratch(const QString& folder)
{
    QFile scratch(folder + QStringLiteral("/bench-scratch"));
    if (!scratch.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    scratch.write(QByteArray(4096, '\0'));
    scratch.flush();
    ::fdatasync(scratch.handle());
}

// Prepares the statement anew at every call, so the raw figures include preparing as well as
// reading. Entry i of binds goes to parameter i + 1, as SQLite numbers its parameters from 1.
void run(sqlite3* db, const QString& sql, const QVariantList& binds = {})
{
    SqliteStatement st(db, sql);
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    // SQLite works out a row when it is stepped to, so the loop runs to the end of the result and
    // drops the rows; stopping early would leave the rest of the read untimed.
    while (st.step()) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto [registrations, users, runs] = salesBenchSize(argc, argv, 3);

    BenchProgram program;
    program.settings().autoOpenDataInsp = false;

    fillSalesProgram(program, registrations, users);

    BenchFigure storeOpen, open, order, pick, upgrades, userList, userTyping, save;
    const QByteArray file = [&] {
        TDataModule1 dm(program.settings(), program.formats(), program.home());
        dm.openStore();
        return dm.database().filePath().toUtf8();
    }();
    // The first write after the store opens starts its write-ahead log again (a new header, written and synced), and
    // a connection's first sync also syncs the folder. Whichever timed save came first would pay for that: each
    // connection writes once before anything is timed (raw before the program opens, so that the program does not
    // take it for another's write). The two writes cancel out.
    const QString flip =
        QStringLiteral("UPDATE Users SET Fraud = 1 - Fraud WHERE UserNum = (SELECT MIN(UserNum) FROM Users)");

    for (int r = 0; r < runs; ++r) {
        TDataModule1 dm(program.settings(), program.formats(), program.home());
        sqlite3* raw = nullptr;
        open.raw.push_back(timeRaw([&] {
            sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
            CaseFolding::registerOn(raw);
            run(raw, QStringLiteral("SELECT RegNum, NumUpgrades, UserName, ProductName, DateBought, "
                                    "EMail IS NOT NULL FROM Registrations ORDER BY RegNum LIMIT 40"));
        }));
        run(raw, flip);

        QElapsedTimer t;
        t.start();
        dm.openStore();
        storeOpen.ours.push_back(ms(t));
        TRegistrationForm window(dm);
        window.resize(900, 700);
        PaintCounter paints;
        window.grid()->viewport()->installEventFilter(&paints);
        window.show();
        waitForPaint(paints, 0);
        open.ours.push_back(ms(t));
        run(dm.database().connection(), flip);

        // "Date (Descending)", the last item of the sort box, chosen with the keyboard; the last step is timed.
        QComboBox* sort = window.sortBox();
        sort->setFocus();
        while (sort->currentIndex() < sort->count() - 2) {
            const int before = paints.paints;
            QTest::keyClick(sort, Qt::Key_Down);
            waitForPaint(paints, before);
        }
        int before = paints.paints;
        t.restart();
        QTest::keyClick(sort, Qt::Key_Down);
        waitForPaint(paints, before);
        order.ours.push_back(ms(t));
        order.raw.push_back(timeRaw([&] {
            run(raw, QStringLiteral("SELECT RegNum FROM Registrations ORDER BY DateBought DESC, RegNum DESC"));
        }));

        // A date picked: the day typed into the picker; the keystroke that completes it is timed.
        QDateEdit* picker = window.searchDate();
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        picker->setFocus();
        picker->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(picker, QStringLiteral("2010"));
        picker->setSelectedSection(QDateTimeEdit::MonthSection);
        QTest::keyClicks(picker, QStringLiteral("06"));
        picker->setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClick(picker, Qt::Key_1);
        QCoreApplication::processEvents();
        before = paints.paints;
        t.restart();
        QTest::keyClick(picker, Qt::Key_5);
        waitForPaint(paints, before);
        pick.ours.push_back(ms(t));
        pick.raw.push_back(timeRaw([&] {
            run(raw,
                QStringLiteral("SELECT RegNum, NumUpgrades, UserName, ProductName, DateBought FROM Registrations "
                               "WHERE DateBought <= ?1 ORDER BY DateBought DESC, RegNum DESC LIMIT 40"),
                {QStringLiteral("2010-06-15")});
        }));

        // A registration's upgrades: the first registration (RegNum 1 has one) through its expand button.
        dm.RegistrationTable->setIndexName(QStringLiteral("RegistrationTableIndex1"));
        dm.RegistrationTable->first();
        QCoreApplication::processEvents();
        QTableView* grid = window.grid();
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        const int side = std::max(8, cell.height() - 4);
        PaintCounter detailPaints;
        window.detailGrid()->viewport()->installEventFilter(&detailPaints);
        t.restart();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          QPoint(cell.right() - side / 2 - 1, cell.top() + cell.height() / 2));
        waitForPaint(detailPaints, 0);
        upgrades.ours.push_back(ms(t));
        if (!window.detailOpen() || window.detailModel()->rowCount() != 1) {
            std::fprintf(stderr, "the upgrades grid did not open on one upgrade\n");
            return 1;
        }
        upgrades.raw.push_back(timeRaw([&] {
            run(raw, QStringLiteral("SELECT UpgradeNum, CurrVersionNum, ProductIDNum, DateBought, EMail IS NOT NULL "
                                    "FROM Upgrades WHERE RegNum = 1 ORDER BY UpgradeNum"));
        }));
        window.closeDetail();

        // The "User" list of an edited registration, opened by a click, then three letters typed into it.
        QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
        auto* userBox = static_cast<QComboBox*>(window.inspector()->rowForField(QStringLiteral("UserNum"))->editor());
        PaintCounter listPaints;
        userBox->view()->viewport()->installEventFilter(&listPaints);
        t.restart();
        QTest::mouseClick(userBox, Qt::LeftButton);
        waitForPaint(listPaints, 0);
        userList.ours.push_back(ms(t));
        userList.raw.push_back(timeRaw([&] {
            run(raw, QStringLiteral("SELECT LastName, FirstName, UserNum FROM Users ORDER BY LastName %1, FirstName, "
                                    "MI LIMIT 30")
                         .arg(indexCollation(raw, QStringLiteral("Users$NameIndex"))));
        }));
        before = listPaints.paints;
        t.restart();
        QTest::keyClicks(userBox->view(), QStringLiteral("smi"));
        waitForPaint(listPaints, before);
        userTyping.ours.push_back(ms(t));
        const QString nameCollation = indexCollation(raw, QStringLiteral("Users$NameIndex"));
        userTyping.raw.push_back(timeRaw([&] {
            for (const char* prefix : {"s", "sm", "smi"})
                run(raw,
                    QStringLiteral("SELECT UserNum FROM Users WHERE LastName >= ?1 %1 ORDER BY LastName "
                                   "%1 LIMIT 1")
                        .arg(nameCollation),
                    {QLatin1String(prefix)});
        }));
        QTest::keyClick(userBox->view(), Qt::Key_Escape);

        // A save of the edited registration with another ID (an unused one of P0) and the fraud mark: the sale,
        // the new ID assigned, the old one released, the user marked; one transaction.
        TmeDBISAMTable& reg = *dm.RegistrationTable;
        const int regNum = reg.value(QStringLiteral("RegNum")).toInt();
        const int oldId = reg.value(QStringLiteral("ProductIDNum")).toInt();
        const int userNum = reg.value(QStringLiteral("UserNum")).toInt();
        const int newId = registrations + 1 + r * 2;
        reg.setValue(QStringLiteral("ProductIDNum"), newId);
        reg.setValue(QStringLiteral("Fraud"), true);
        syncScratch(QFileInfo(QString::fromUtf8(file)).absolutePath());
        t.restart();
        QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
        save.ours.push_back(ms(t));
        if (reg.isEditing()) {
            std::fprintf(stderr, "the save did not go through: %s\n", qPrintable(MessageBox::lastText()));
            return 1;
        }
        const int rawId = newId + 1;
        syncScratch(QFileInfo(QString::fromUtf8(file)).absolutePath());
        save.raw.push_back(timeRaw([&] {
            run(raw, QStringLiteral("BEGIN"));
            run(raw, QStringLiteral("SELECT LastName FROM Users WHERE UserNum = ?1"), {userNum});
            run(raw, QStringLiteral("SELECT ProductName, ProductIndex FROM Products WHERE ProductNum = 'P0'"));
            run(raw,
                QStringLiteral("UPDATE Registrations SET ProductIDNum = ?1, Fraud = 0, UserName = UserName, "
                               "ProductName = ProductName, ProductIndex = ProductIndex WHERE RegNum = ?2"),
                {rawId, regNum});
            run(raw, QStringLiteral("UPDATE ProductIDs SET UserNum = ?1, Fraud = 0 WHERE ProductIDNum = ?2"),
                {userNum, rawId});
            run(raw, QStringLiteral("SELECT 1 FROM Registrations WHERE ProductIDNum = ?1 AND RegNum <> ?2 LIMIT 1"),
                {newId, regNum});
            run(raw, QStringLiteral("SELECT 1 FROM Upgrades WHERE ProductIDNum = ?1 LIMIT 1"), {newId});
            run(raw, QStringLiteral("UPDATE ProductIDs SET UserNum = NULL, Fraud = 0 WHERE ProductIDNum = ?1"),
                {newId});
            run(raw, QStringLiteral("UPDATE Users SET Fraud = 0 WHERE UserNum = ?1"), {userNum});
            run(raw, QStringLiteral("COMMIT"));
        }));
        if (!dm.ProdIDSLookupTable->active() || oldId == newId) {
            std::fprintf(stderr, "the sale kept its ID\n");
            return 1;
        }
        sqlite3_close_v2(raw);
        window.close();
    }

    std::printf("%d registrations, %d users, %d runs\n", registrations, users, runs);
    storeOpen.report("  of which the data module's open", "-");
    open.report("open, default order", "frame limit (<= 300 ms)");
    order.report("order to Date (Descending)", "frame limit (ratio <= 3)");
    pick.report("pick a date", "<= 50 ms");
    upgrades.report("open a registration's upgrades", "<= 50 ms");
    userList.report("open the User list", "<= 50 ms");
    userTyping.report("type three letters in it", "<= 50 ms");
    save.report("save (new ID, fraud, one transaction)", "ratio <= 2");
    return 0;
}
