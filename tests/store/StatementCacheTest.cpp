/*
 * Checks reuse of prepared statements by connection and SQL text. A SqliteStatement hands its
 * sqlite3_stmt back when it goes out of scope, and the next one with the same text picks it up, so
 * the inner braces decide when a handle is idle. Three tests use the fixture's store; the eviction
 * test opens a bare in-memory connection with its own small cache.
 */
#include "StoreFixture.h"

#include "store/SqliteStatement.h"

#include <sqlite3.h>

namespace {

class StatementCacheTest : public StoreFixture
{
};

TEST_F(StatementCacheTest, AStatementMadeAgainIsTheSameOneWithItsParametersCleared)
{
    sqlite3* c = db.connection(true);
    // Column 0 tells whether the parameter is null and column 1 returns it; parameters count from
    // 1, columns from 0.
    const QString sql = QStringLiteral("SELECT ?1 IS NULL, ?1");
    sqlite3_stmt* first = nullptr;
    {
        SqliteStatement st(c, sql);
        first = st.handle();
        st.bindInt64(1, 42);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.int64(1), 42);
        // Left mid-result: the next user must not find it running.
    }
    {
        SqliteStatement again(c, sql);
        EXPECT_EQ(again.handle(), first);
        ASSERT_TRUE(again.step());
        EXPECT_EQ(again.int64(0), 1) << "a reused statement still carried the last user's parameter";
        // Two statements of one text alive at once are two statements.
        SqliteStatement other(c, sql);
        EXPECT_NE(other.handle(), again.handle());
        other.bindInt64(1, 7);
        ASSERT_TRUE(other.step());
        EXPECT_EQ(other.int64(1), 7);
    }
}

TEST_F(StatementCacheTest, AReusedStatementSeesATableMadeAgainWithOtherFields)
{
    sqlite3* c = db.connection(true);
    db.exec(QStringLiteral("CREATE TABLE t(a)"));
    db.exec(QStringLiteral("INSERT INTO t VALUES(1)"));
    const QString sql = QStringLiteral("SELECT * FROM t");
    {
        SqliteStatement st(c, sql);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.columnCount(), 1);
    }
    db.exec(QStringLiteral("DROP TABLE t"));
    db.exec(QStringLiteral("CREATE TABLE t(a, b)"));
    db.exec(QStringLiteral("INSERT INTO t VALUES(1, 'two')"));
    SqliteStatement st(c, sql);
    ASSERT_TRUE(st.step());
    // Read after step(), since SQLite recompiles a statement for a changed schema only when it is
    // stepped.
    EXPECT_EQ(st.columnCount(), 2);
    EXPECT_EQ(st.text(1), QStringLiteral("two"));
}

TEST_F(StatementCacheTest, TheLeastRecentlyUsedGoesBeyondTheLimit)
{
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &c, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    {
        StatementCache cache(c, 2);
        sqlite3_stmt* made[3] = {};
        const QByteArray texts[3] = {"SELECT 1", "SELECT 2", "SELECT 3"};
        for (int i = 0; i < 3; ++i) {
            SqliteStatement st(c, QString::fromLatin1(texts[i]));
            made[i] = st.handle();
        }
        // Handing back the third statement pushes out "SELECT 1", leaving 2 and 3 idle.
        EXPECT_EQ(cache.idleCount(), 2);
        EXPECT_EQ(cache.take(texts[0]), nullptr);
        sqlite3_stmt* third = cache.take(texts[2]);
        EXPECT_EQ(third, made[2]);
        // take() gives up ownership, so without this the close below would return SQLITE_BUSY.
        sqlite3_finalize(third);
        EXPECT_EQ(cache.take(texts[2]), nullptr);
    }
    // The cache finalized what it held: the connection closes at once.
    EXPECT_EQ(sqlite3_close(c), SQLITE_OK);
}

TEST_F(StatementCacheTest, AStatementOutlivingItsStoreIsFinalizedAndTheStoreOpensAgain)
{
    // On the heap, so that it can be destroyed after close(), while the other statement is already
    // idle by then.
    auto held = std::make_unique<SqliteStatement>(db.connection(true), QStringLiteral("SELECT 5"));
    {
        SqliteStatement idle(db.connection(), QStringLiteral("SELECT 6"));
    }
    db.close();
    held.reset();
    SqliteStatement st(db.connection(), QStringLiteral("SELECT 5"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 5);
}

} // namespace
