// The registrations window over 1,000,000 registrations and 200,000 users, each figure beside raw SQLite doing
// the same reads or writes on the same file in the same run.
// Usage: customers_bench [registrations=1000000] [users=200000] [runs=3]
// Prints the median, minimum and maximum of each figure over the runs, with the goal beside it.

#include "SalesStore.h"
#include "base/DisplayFormats.h"
#include "base/Settings.h"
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
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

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
    if (f.ours.empty())
        return;
    const auto [mn, mx] = std::minmax_element(f.ours.begin(), f.ours.end());
    std::printf("%-36s ours median %8.2f ms (min %8.2f, max %8.2f)", what, median(f.ours), *mn, *mx);
    if (!f.raw.empty()) {
        const auto [rmn, rmx] = std::minmax_element(f.raw.begin(), f.raw.end());
        std::printf("  raw median %8.2f ms (min %8.2f, max %8.2f)  ratio %6.2f", median(f.raw), *rmn, *rmx,
                    median(f.ours) / median(f.raw));
    }
    std::printf("  goal %s\n", goal);
}

template <typename F> double timeRaw(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return ms(t);
}

void run(sqlite3* db, const QString& sql, const QVariantList& binds = {})
{
    SqliteStatement st(db, sql);
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    while (st.step()) {
    }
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int registrations = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int users = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

    QTemporaryDir home;
    qputenv("QUORVANE_KEY_FILE", QDir(home.path()).filePath(QStringLiteral("vault.key")).toUtf8());
    Settings settings(QDir(home.path()).filePath(QStringLiteral("quorvane.INI")),
                      QDir(home.path()).filePath(QStringLiteral("Data")));
    DisplayFormats formats(QLocale(QLocale::English, QLocale::UnitedStates));
    settings.load();
    settings.chooseDefaultCurrency(formats.locale());
    settings.autoOpenDataInsp = false;
    MessageBox::setTestMode(true);

    {
        TDataModule1 dm(settings, formats, home.path());
        dm.openStore();
        QElapsedTimer t;
        t.start();
        fillSalesStore(dm.database(), registrations, users);
        std::printf("filled %d registrations, %d users in %.1f s\n", registrations, users, ms(t) / 1000);
    }

    Figure storeOpen, open, order, pick, upgrades, userList, userTyping, save;
    for (int r = 0; r < runs; ++r) {
        TDataModule1 dm(settings, formats, home.path());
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

        sqlite3* raw = nullptr;
        const QByteArray file = dm.database().filePath().toUtf8();
        open.raw.push_back(timeRaw([&] {
            sqlite3_open_v2(file.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
            CaseFolding::registerOn(raw);
            run(raw, QStringLiteral("SELECT RegNum, NumUpgrades, UserName, ProductName, DateBought, "
                                    "EMail IS NOT NULL FROM Registrations ORDER BY RegNum LIMIT 40"));
        }));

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
        t.restart();
        QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
        save.ours.push_back(ms(t));
        if (reg.isEditing()) {
            std::fprintf(stderr, "the save did not go through: %s\n", qPrintable(MessageBox::lastText()));
            return 1;
        }
        const int rawId = newId + 1;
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
    report("  of which the data module's open", storeOpen, "-");
    report("open, default order", open, "frame limit (<= 300 ms)");
    report("order to Date (Descending)", order, "frame limit (ratio <= 3)");
    report("pick a date", pick, "<= 50 ms");
    report("open a registration's upgrades", upgrades, "<= 50 ms");
    report("open the User list", userList, "<= 50 ms");
    report("type three letters in it", userTyping, "<= 50 ms");
    report("save (new ID, fraud, one transaction)", save, "ratio <= 2");
    return 0;
}
