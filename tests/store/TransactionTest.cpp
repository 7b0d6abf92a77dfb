#include "StoreFixture.h"

#include "store/SqliteStatement.h"
#include "store/StoreTransaction.h"
#include "support/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <functional>

namespace {
using namespace IndexOption;

TableDef ordersTable()
{
    TableDef def;
    def.fileName = QStringLiteral("Orders.DAT");
    def.fields = {{QStringLiteral("OrderNum"), FieldType::AutoInc, 0, {}},
                  {QStringLiteral("Customer"), FieldType::String, 30, {}},
                  {QStringLiteral("Total"), FieldType::Integer, 0, {}}};
    def.indexes = {{QStringLiteral("Primary"), {QStringLiteral("OrderNum")}, Primary | Unique},
                   {QStringLiteral("Customer"), {QStringLiteral("Customer")}, Unique | CaseInsensitive}};
    return def;
}

TableDef linesTable()
{
    TableDef def;
    def.fileName = QStringLiteral("Lines.DAT");
    def.fields = {{QStringLiteral("LineNum"), FieldType::AutoInc, 0, {}},
                  {QStringLiteral("OrderNum"), FieldType::Integer, 0, {}},
                  {QStringLiteral("Item"), FieldType::String, 30, {}}};
    def.indexes = {{QStringLiteral("Primary"), {QStringLiteral("LineNum")}, Primary | Unique},
                   {QStringLiteral("ByOrder"), {QStringLiteral("OrderNum"), QStringLiteral("Item")}, CaseInsensitive}};
    return def;
}

// Every record of a table, in record order, as text.
QStringList dump(StoreDatabase& db, const QString& table)
{
    QStringList rows;
    SqliteStatement st(db.connection(), QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
    while (st.step()) {
        QStringList values;
        for (int c = 0; c < st.columnCount(); ++c)
            values << (st.isNull(c) ? QStringLiteral("<null>") : st.text(c));
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

class TransactionTest : public StoreFixture
{
protected:
    void SetUp() override
    {
        if (ChildProcess::role() == QLatin1String("writer")) {
            // The parent prepared the store; the child only works on it.
            db.open(ChildProcess::value(QStringLiteral("store")));
            return;
        }
        TmeDBISAMTable& orders = create(ordersTable());
        TmeDBISAMTable& lines = create(linesTable());
        for (int o = 1; o <= 3; ++o) {
            add(orders, {{QStringLiteral("Customer"), QStringLiteral("Customer %1").arg(o)},
                         {QStringLiteral("Total"), o * 10}});
            for (int l = 1; l <= 2; ++l)
                add(lines, {{QStringLiteral("OrderNum"), o}, {QStringLiteral("Item"), QStringLiteral("Item %1.%2").arg(o).arg(l)}});
        }
        cursors.clear();
    }

    QMap<QString, QStringList> dumpAll()
    {
        return {{QStringLiteral("Orders"), dump(db, QStringLiteral("Orders"))},
                {QStringLiteral("Lines"), dump(db, QStringLiteral("Lines"))}};
    }

    // A change over both tables through cursors of its own: a new order with two lines, the first order
    // deleted with its lines (a cascade), the second order's total changed.
    void multiTableChange()
    {
        auto orders = TmeDBISAMTable::openCursor(db, QStringLiteral("Orders.DAT"));
        auto lines = TmeDBISAMTable::openCursor(db, QStringLiteral("Lines.DAT"), QStringLiteral("ByOrder"));
        orders->insert();
        orders->setValue(QStringLiteral("Customer"), QStringLiteral("New customer"));
        orders->setValue(QStringLiteral("Total"), 5);
        orders->post();
        const int newOrder = orders->value(QStringLiteral("OrderNum")).toInt();
        for (const QString& item : {QStringLiteral("New A"), QStringLiteral("New B")}) {
            lines->insert();
            lines->setValue(QStringLiteral("OrderNum"), newOrder);
            lines->setValue(QStringLiteral("Item"), item);
            lines->post();
        }
        lines->setRange({1}, {1});
        while (!lines->isEmpty()) {
            lines->first();
            lines->deleteRecord();
        }
        orders->first();
        orders->deleteRecord();
        orders->first();
        orders->edit();
        orders->setValue(QStringLiteral("Total"), 99);
        orders->post();
    }

    // How many writing statements the change makes (counted in a transaction that is then rolled back).
    int countWrites()
    {
        int writes = 0;
        db.setStatementHook([&](const QString&, bool w) { writes += w ? 1 : 0; });
        {
            StoreTransaction unit(db);
            multiTableChange();
        }
        db.setStatementHook({});
        return writes;
    }
};
} // namespace

TEST_F(TransactionTest, NestedUnitRollsBackAloneAndTheOuterOneUndoesAll)
{
    const struct
    {
        const char* what;
        bool innerCommits;
        bool outerCommits;
        QStringList added;
    } cases[] = {
        {"inner rolled back, outer committed", false, true, {QStringLiteral("A"), QStringLiteral("C")}},
        {"both committed", true, true, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
        {"inner committed, outer rolled back", true, false, {}},
    };
    TmeDBISAMTable& orders = cursor(QStringLiteral("Orders.DAT"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = dump(db, QStringLiteral("Orders"));
        {
            StoreTransaction outer(db);
            add(orders, {{QStringLiteral("Customer"), QStringLiteral("A")}});
            {
                StoreTransaction inner(db);
                EXPECT_EQ(db.transactionDepth(), 2);
                add(orders, {{QStringLiteral("Customer"), QStringLiteral("B")}});
                if (c.innerCommits)
                    inner.commit();
            }
            EXPECT_EQ(db.transactionDepth(), 1);
            add(orders, {{QStringLiteral("Customer"), QStringLiteral("C")}});
            if (c.outerCommits)
                outer.commit();
        }
        EXPECT_FALSE(db.inTransaction());
        QStringList customers;
        for (orders.first(); !orders.eof(); orders.next())
            if (orders.value(QStringLiteral("OrderNum")).toInt() > 3)
                customers << orders.value(QStringLiteral("Customer")).toString();
        EXPECT_EQ(customers, c.added);
        // Clean up for the next case.
        StoreTransaction cleanup(db);
        db.exec(QStringLiteral("DELETE FROM Orders WHERE OrderNum > 3"));
        cleanup.commit();
        db.noteChange(QStringLiteral("Orders"));
        EXPECT_EQ(dump(db, QStringLiteral("Orders")), before);
    }
}

// A failure at any write of a multi-table change undoes all of it; every cursor over the tables shows the
// store as it was, and a cursor in insert or edit keeps what was typed.
TEST_F(TransactionTest, FailureAtAnyWriteUndoesEverythingAndCursorsFollow)
{
    const int writes = countWrites();
    ASSERT_GE(writes, 8);
    const QMap<QString, QStringList> before = dumpAll();

    TmeDBISAMTable& browsingOrders = cursor(QStringLiteral("Orders.DAT"), QStringLiteral("Customer"));
    TmeDBISAMTable& browsingLines = cursor(QStringLiteral("Lines.DAT"), QStringLiteral("ByOrder"));
    TmeDBISAMTable& typing = cursor(QStringLiteral("Lines.DAT"));
    typing.insert();
    typing.setValue(QStringLiteral("Item"), QStringLiteral("typed, not saved"));
    TmeDBISAMTable& editing = cursor(QStringLiteral("Orders.DAT"));
    editing.last();
    editing.edit();
    editing.setValue(QStringLiteral("Customer"), QStringLiteral("typed over"));

    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE("failing write " + std::to_string(n));
        browsingOrders.last();
        browsingLines.last();
        int count = 0;
        db.setStatementHook([&](const QString&, bool w) {
            if (w && ++count == n)
                throw StoreError(StoreErrorCode::Engine, QStringLiteral("injected at write %1").arg(n));
        });
        try {
            StoreTransaction unit(db);
            multiTableChange();
            unit.commit();
            FAIL() << "the change went through";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("injected"))) << e.message().toStdString();
        }
        db.setStatementHook({});
        EXPECT_FALSE(db.inTransaction());
        EXPECT_EQ(dumpAll(), before);

        // The browsing cursors show the store as before without being asked to refresh.
        EXPECT_EQ(browsingOrders.recordCount(), 3);
        EXPECT_EQ(browsingLines.recordCount(), 6);
        EXPECT_EQ(column(browsingOrders, QStringLiteral("Customer")),
                  (QStringList{QStringLiteral("Customer 1"), QStringLiteral("Customer 2"), QStringLiteral("Customer 3")}));
        EXPECT_EQ(browsingLines.value(QStringLiteral("Item")).toString(), QStringLiteral("Item 3.2")) << "where it was";
        EXPECT_EQ(typing.state(), TableState::Insert);
        EXPECT_EQ(typing.value(QStringLiteral("Item")).toString(), QStringLiteral("typed, not saved"));
        EXPECT_EQ(editing.state(), TableState::Edit);
        EXPECT_EQ(editing.value(QStringLiteral("Customer")).toString(), QStringLiteral("typed over"));
    }
    // The records in edit can still be saved afterwards.
    ASSERT_TRUE(typing.post());
    ASSERT_TRUE(editing.post());
    EXPECT_EQ(dump(db, QStringLiteral("Lines")).size(), 7);
}

// A cursor that shows a record posted inside a transaction that is then rolled back shows the record as
// it is again, at once (its current record is read again, not only its list).
TEST_F(TransactionTest, RolledBackPostIsNoLongerShownByItsOwnCursor)
{
    TmeDBISAMTable& orders = cursor(QStringLiteral("Orders.DAT"));
    {
        StoreTransaction unit(db);
        orders.edit();
        orders.setValue(QStringLiteral("Total"), 1234);
        ASSERT_TRUE(orders.post());
        EXPECT_EQ(orders.value(QStringLiteral("Total")).toInt(), 1234);
    }
    EXPECT_EQ(orders.value(QStringLiteral("Total")).toInt(), 10);

    // An edit of a record whose insert was rolled back is refused, not reported saved.
    {
        StoreTransaction unit(db);
        add(orders, {{QStringLiteral("Customer"), QStringLiteral("Gone")}});
        orders.edit();
    }
    EXPECT_EQ(orders.state(), TableState::Edit);
    orders.setValue(QStringLiteral("Total"), 1);
    EXPECT_THROW(orders.post(), StoreError);
    orders.cancel();
    EXPECT_EQ(orders.recordCount(), 3);
}

// A process killed at any point of a multi-table transaction (at its first, a middle or its last write,
// or just before it commits) leaves a sound store with every table as before.
TEST_F(TransactionTest, KilledProcessChangesNothing)
{
    if (ChildProcess::role() == QLatin1String("writer")) {
        const int n = ChildProcess::value(QStringLiteral("n")).toInt();
        int count = 0;
        db.setStatementHook([&](const QString& sql, bool w) {
            if ((n > 0 && w && ++count == n) || (n == 0 && sql == QLatin1String("COMMIT")))
                std::raise(SIGKILL);
        });
        StoreTransaction unit(db);
        multiTableChange();
        unit.commit();
        return; // only when the kill never came: the parent sees a normal exit
    }

    const int writes = countWrites();
    const QMap<QString, QStringList> before = dumpAll();
    const QString dataFolder = folder.dataFolder();
    const struct
    {
        const char* what;
        int n; // 0: at the COMMIT
    } cases[] = {{"first write", 1}, {"middle write", writes / 2}, {"last write", writes}, {"before commit", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.close();
        // The child works on a copy of this test's store.
        TempFolder childFolder;
        ASSERT_TRUE(QDir().mkpath(childFolder.dataFolder()));
        ASSERT_TRUE(QFile::copy(db.filePath(), QDir(childFolder.dataFolder()).filePath(StoreDatabase::storeFileName())));
        const ChildProcess::Outcome outcome = ChildProcess::runCurrentTest(
            QStringLiteral("writer"), {{QStringLiteral("n"), QString::number(c.n)},
                                       {QStringLiteral("store"), childFolder.dataFolder()}});
        ASSERT_TRUE(outcome.finished) << outcome.output.toStdString();
        EXPECT_TRUE(outcome.killed) << "the child was not killed: " << outcome.output.toStdString();

        StoreDatabase reopened;
        reopened.open(childFolder.dataFolder());
        SqliteStatement check(reopened.connection(), QStringLiteral("PRAGMA integrity_check"));
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), QStringLiteral("ok"));
        check.finalize();
        EXPECT_EQ(dump(reopened, QStringLiteral("Orders")), before.value(QStringLiteral("Orders")));
        EXPECT_EQ(dump(reopened, QStringLiteral("Lines")), before.value(QStringLiteral("Lines")));
    }
}
