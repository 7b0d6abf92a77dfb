/*
 * Runs IdPool, and one FeeRules cascade, against a store in a program folder of its own: choosing
 * the next code and password, assigning, releasing, deleting an ID with its sales, and bulk
 * generation. Rows are seeded through cursors, a pool on the same data module acts on them, and
 * the tables are then read back, so return values are not the only evidence. Statement hooks on
 * the database refuse a write, record SQL for its query plan, or kill the process at a chosen
 * write. For the kills this same program is started again, filtered to the child test at the end,
 * while the parent has its store closed.
 */
#include "PoolFixture.h"

#include "catalogue/FeeRules.h"
#include "catalogue/IdPool.h"
#include "store/SqliteStatement.h"
#include "store/StoreError.h"

#include <csignal>

namespace {
struct IdRow
{
    const char* product;
    const char* regId;
    // An empty string is stored as null by addId, so it stands for an ID without a password.
    const char* password;
    int userNum; // 0: unused
};

// The stored IDs of one run and the code and password that must come next for product P1.
struct NextCase
{
    const char* label;
    int passwordRule;
    QList<IdRow> ids; // oldest first
    const char* regId;
    const char* password;
};

class IdPoolTest : public PoolFixture
{
protected:
    // Both products get add rule 1 for code and password from the defaults of addProduct. No IDs
    // are added, so the first one asked for P1 is ABC100 with pw1.
    IdPoolTest()
    {
        addProduct(QStringLiteral("P1"), QStringLiteral("ABC100"), QStringLiteral("pw1"));
        addProduct(QStringLiteral("P2"), QStringLiteral("ZZZ900"), QString());
    }

    // User number 0 becomes an invalid QVariant, which addId stores as a null UserNum with Fraud
    // false. For any other number addId stores the user and sets Fraud to true as well.
    int addRow(const IdRow& row)
    {
        return addId(QLatin1String(row.product), QLatin1String(row.regId), QLatin1String(row.password),
                     row.userNum ? QVariant(row.userNum) : QVariant());
    }

    // The codes of a product's IDs in ProductIDNum order.
    QStringList codesOf(const QString& productNum)
    {
        // The cursor is separate from those of the data module, so their filters do not hide
        // assigned IDs here. A null password reads as empty text and leaves a bare slash, as in
        // "ABC/".
        auto t =
            TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("ProductIDs.DAT"), QStringLiteral("ProdIDS"));
        QStringList codes;
        for (t->first(); !t->eof(); t->next())
            if (t->value(QStringLiteral("ProductNum")).toString() == productNum)
                codes << t->value(QStringLiteral("RegistrationID")).toString() + QLatin1Char('/') +
                             t->value(QStringLiteral("InstallPassword")).toString();
        return codes;
    }
};
} // namespace

TEST_F(IdPoolTest, NextIdAndPasswordFromTheStore)
{
    // Code and password are looked up apart. In the case searched back, the code follows the
    // newest ID (ABC102 gives ABC103), while the password comes from the newest ID that has one
    // (pw7 on ABC100 gives pw8). Once an ID exists but none has a password, the product's first
    // password counts as used, so pw1 gives pw2.
    const NextCase cases[] = {
        {"first ID", 1, {}, "ABC100", "pw1"},
        {"successor", 1, {{"P1", "ABC100", "pw1", 0}}, "ABC101", "pw2"},
        {"password rule 0 gives the first password", 0, {{"P1", "ABC100", "x5", 0}}, "ABC101", "pw1"},
        {"password searched back",
         1,
         {{"P1", "ABC100", "pw7", 0}, {"P1", "ABC101", "", 0}, {"P1", "ABC102", "", 0}},
         "ABC103",
         "pw8"},
        {"without any password the first password follows", 1, {{"P1", "ABC100", "", 0}}, "ABC101", "pw2"},
        {"the newest ID is the highest number, not the highest code",
         1,
         {{"P1", "ABC200", "", 0}, {"P1", "ABC100", "", 0}},
         "ABC101",
         "pw2"},
        {"an assigned newest ID still counts",
         1,
         {{"P1", "ABC100", "", 0}, {"P1", "ABC101", "pw4", 7}},
         "ABC102",
         "pw5"},
        {"another product's IDs are ignored",
         1,
         {{"P1", "ABC100", "pw3", 0}, {"P2", "ZZZ900", "q9", 0}, {"P2", "ZZZ901", "", 0}},
         "ABC101",
         "pw4"},
    };
    for (const NextCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The rows are removed by plain SQL and not through a cursor, so the change is announced
        // with noteChange.
        dm->database().exec(QStringLiteral("DELETE FROM ProductIDs"));
        dm->database().noteChange(QStringLiteral("ProductIDs"));
        // Insertion order sets the auto-increment numbers and thereby which ID is the newest:
        // ABC200 added before ABC100 makes ABC100 the newest, so ABC101 follows.
        for (const IdRow& row : c.ids)
            addRow(row);
        IdPool pool(*dm);
        auto rules = pool.productRules(QStringLiteral("P1"));
        ASSERT_TRUE(rules);
        // The case's rule is set on the rules handed to the lookup, so the product need not be
        // rewritten in the store. The code rule stays 1 throughout.
        rules->PasswordAddRule = c.passwordRule;
        const IdSuccessor::NextId next = pool.nextIdAndPassword(QStringLiteral("P1"), *rules);
        EXPECT_EQ(next.RegistrationID, QLatin1String(c.regId));
        EXPECT_EQ(next.InstallPassword, QLatin1String(c.password));
    }
    // The overload without rules loads them itself, and for an unknown product it gives a result
    // that tests false instead of a blank code.
    EXPECT_FALSE(IdPool(*dm).nextIdAndPassword(QStringLiteral("NOPE")));
}

TEST_F(IdPoolTest, AssignedIdHiddenByTheUnusedFilterStillCounts)
{
    addId(QStringLiteral("P1"), QStringLiteral("ABC100"));
    const int newest = addId(QStringLiteral("P1"), QStringLiteral("ABC101"));
    IdPool pool(*dm);
    // The newer of the two IDs is assigned, so a lookup that saw unused IDs only would take ABC100
    // as the newest and hand out ABC101 a second time.
    ASSERT_TRUE(pool.assign(newest, 42, true));
    EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", newest, "UserNum").toInt(), 42);
    EXPECT_TRUE(valueOf("ProductIDs.DAT", "ProdIDS", newest, "Fraud").toBool());
    // The main cursor shows unused IDs only: the newest is hidden there, yet it counts.
    EXPECT_EQ(dm->ProductIDTable->recordCount(), 1);
    // The lookup cursor still counts both IDs, the assigned one included.
    EXPECT_EQ(dm->ProductIDSLookupTable->recordCount(), 2);
    EXPECT_EQ(pool.nextIdAndPassword(QStringLiteral("P1"))->RegistrationID, QStringLiteral("ABC102"));

    // Release undoes both fields of the assignment: UserNum goes back to null and Fraud to false,
    // which brings the ID back into the main cursor.
    ASSERT_TRUE(pool.release(newest));
    EXPECT_TRUE(valueOf("ProductIDs.DAT", "ProdIDS", newest, "UserNum").isNull());
    EXPECT_FALSE(valueOf("ProductIDs.DAT", "ProdIDS", newest, "Fraud").toBool());
    EXPECT_EQ(dm->ProductIDTable->recordCount(), 2);
    // A number without a record is reported by false, not by an exception.
    EXPECT_FALSE(pool.assign(9999, 1));
    EXPECT_FALSE(pool.release(9999));
}

TEST_F(IdPoolTest, RefusedWriteLeavesThePoolUsable)
{
    const int id = addId(QStringLiteral("P1"), QStringLiteral("ABC100"));
    const int other = addId(QStringLiteral("P1"), QStringLiteral("ABC101"));
    IdPool pool(*dm);
    // The order matters: the assign pass ends with both IDs assigned, which is the state the
    // release pass starts from.
    for (const bool assigning : {true, false}) {
        SCOPED_TRACE(assigning ? "assign" : "release");
        // Only UPDATE statements are refused, so reads still work and the failure hits the moment
        // the changed record is written.
        dm->database().setStatementHook([](const QString& sql, bool write) {
            if (write && sql.trimmed().startsWith(QStringLiteral("UPDATE"), Qt::CaseInsensitive))
                throw StoreError(StoreErrorCode::Engine, QStringLiteral("disk full"));
        });
        EXPECT_THROW(assigning ? pool.assign(id, 7, true) : pool.release(id), StoreError);
        // Without this the write to the other ID would be refused too.
        dm->database().setStatementHook({});
        // The next call on another ID neither writes the refused change after all nor fails.
        ASSERT_TRUE(assigning ? pool.assign(other, 8) : pool.release(other));
        // After the refusal the first ID must be as it was: still null in the assign pass, still
        // assigned in the release pass. The other ID must show the opposite, which is why the two
        // checks compare with assigning and its negation.
        EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", id, "UserNum").isNull(), assigning);
        EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", other, "UserNum").isNull(), !assigning);
        // Repeating the refused change now succeeds, so the failure left nothing behind that
        // blocks this record.
        ASSERT_TRUE(assigning ? pool.assign(id, 7, true) : pool.release(id));
        EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", id, "UserNum").isNull(), !assigning);
    }
}

TEST_F(IdPoolTest, NextIdReadsThroughTheProductIndexOnly)
{
    // Gives the codes ABC100 to ABC149, hence ABC150 as the next one below.
    for (int i = 0; i < 50; ++i)
        addId(QStringLiteral("P1"), QStringLiteral("ABC%1").arg(100 + i));
    QStringList statements;
    dm->database().setStatementHook([&](const QString& sql, bool) {
        if (sql.contains(QStringLiteral("ProductIDs")))
            statements << sql;
    });
    IdPool pool(*dm);
    const auto rules = pool.productRules(QStringLiteral("P1"));
    // Drops what was recorded while the rules were loaded, so only the statements of the next-ID
    // lookup are judged.
    statements.clear();
    EXPECT_EQ(pool.nextIdAndPassword(QStringLiteral("P1"), *rules).RegistrationID, QStringLiteral("ABC150"));
    // The hook appends to the list, so it is removed before the list is walked.
    dm->database().setStatementHook({});
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(statements.isEmpty());
    for (const QString& sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        SqliteStatement plan(dm->database().connection(), QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        plan.bindText(1, QStringLiteral("P1"));
        // Column 3 of SQLite's EXPLAIN QUERY PLAN output holds the readable detail of a step, such
        // as the index it uses.
        QStringList details;
        while (plan.step())
            details << plan.text(3);
        const QString text = details.join(QLatin1Char(';'));
        // The newest ID through the product index; the newest password through the index of IDs that have one,
        // so a product without passwords is not walked back through all its IDs.
        const QString index = sql.contains(QStringLiteral("InstallPassword <> ''"))
                                  ? QLatin1String(Schema::PasswordedIdsIndex)
                                  : QStringLiteral("ProductIDs$ProductNum");
        EXPECT_TRUE(text.contains(index)) << text.toStdString();
        // SQLite names a temporary B-tree when it has to sort rows itself. Its absence means that
        // the index already delivers them in the wanted order.
        EXPECT_FALSE(text.contains(QStringLiteral("TEMP B-TREE"))) << text.toStdString();
    }
}

namespace {
// A sales layout around one ID: who carries it, and the rows that must stay untouched.
struct DeleteCase
{
    const char* label;
    bool assigned;
    bool registrationCarries;
    int upgradesOfRegistration; // upgrades of that registration, each with an ID of its own
    int upgradesCarrying;       // upgrades of another registration that carry the ID
    // %1 takes the ID's number. Lines are parted by a carriage return, and a line whose count is
    // zero is left out.
    const char* question;
};
} // namespace

TEST_F(IdPoolTest, DeletingAnIdTakesItsSales)
{
    const DeleteCase cases[] = {
        {"unused", false, false, 0, 0, "Delete Prod ID # %1?"},
        {"registration without upgrades", true, true, 0, 0,
         "Delete Prod ID # %1?\rThis will Delete 1 Registration Record(s)!"},
        {"registration with upgrades", true, true, 2, 0,
         "Delete Prod ID # %1?\rThis will Delete 1 Registration Record(s)!\rThis will Delete 2 Upgrade Record(s)!"},
        {"upgrades only", true, false, 0, 2, "Delete Prod ID # %1?\rThis will Delete 2 Upgrade Record(s)!"},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The tables are emptied for each case, so the row counts at the end of the loop are
        // absolute.
        for (const char* table : {"ProductIDs", "Registrations", "Upgrades"}) {
            dm->database().exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
            dm->database().noteChange(QLatin1String(table));
        }
        // Rows that have nothing to do with the ID.
        const int otherId = addId(QStringLiteral("P1"), QStringLiteral("OTHER1"), {}, 9);
        // One upgrade more than those that carry the doomed ID: in the last case the count starts
        // at 3, two go with the ID, and 1 remains. The other cases start at 1 and must stay there.
        const int otherReg = add("Registrations.DAT", {{"UserNum", 9},
                                                       {"ProductID", QStringLiteral("P1")},
                                                       {"ProductIDNum", otherId},
                                                       {"NumUpgrades", c.upgradesCarrying + 1}});
        const int otherUpgrade = add("Upgrades.DAT", {{"RegNum", otherReg}, {"ProductIDNum", otherId}});

        const int id = addId(QStringLiteral("P1"), QStringLiteral("ABC100"), {}, c.assigned ? QVariant(5) : QVariant());
        int reg = 0;
        QList<int> ownIds;
        QList<int> upgrades;
        if (c.registrationCarries) {
            reg = add("Registrations.DAT", {{"UserNum", 5},
                                            {"ProductID", QStringLiteral("P1")},
                                            {"ProductIDNum", id},
                                            {"NumUpgrades", c.upgradesOfRegistration}});
            // These upgrades go with their registration, but their own IDs must survive as unused
            // ones. They start out assigned to user 5 so that the release shows.
            for (int u = 0; u < c.upgradesOfRegistration; ++u) {
                ownIds << addId(QStringLiteral("P1"), QStringLiteral("UPG%1").arg(u), {}, 5);
                upgrades << add("Upgrades.DAT", {{"RegNum", reg}, {"ProductIDNum", ownIds.last()}});
            }
        }
        for (int u = 0; u < c.upgradesCarrying; ++u)
            upgrades << add("Upgrades.DAT", {{"RegNum", otherReg}, {"ProductIDNum", id}});

        IdPool pool(*dm);
        // Counted before the deletion, since the question tells the user what is about to go.
        const IdPool::DeleteCounts counts = pool.deleteCounts(id);
        EXPECT_EQ(IdPool::deleteQuestion(id, counts), QString::fromLatin1(c.question).arg(id));
        ASSERT_TRUE(pool.deleteId(id));

        // valueOf gives an invalid value when the record is not found, so this checks that the row
        // is gone and not merely that a field is empty.
        EXPECT_FALSE(valueOf("ProductIDs.DAT", "ProdIDS", id, "ProductIDNum").isValid());
        if (reg) {
            EXPECT_FALSE(valueOf("Registrations.DAT", "RegistrationTableIndex1", reg, "RegNum").isValid());
        }
        for (int upgrade : upgrades)
            EXPECT_FALSE(valueOf("Upgrades.DAT", "UpgradeTableIndex1", upgrade, "UpgradeNum").isValid());
        for (int own : ownIds) {
            EXPECT_TRUE(valueOf("ProductIDs.DAT", "ProdIDS", own, "UserNum").isNull()) << "released";
            EXPECT_FALSE(valueOf("ProductIDs.DAT", "ProdIDS", own, "Fraud").toBool());
        }
        // Untouched: the other ID stays assigned; the other registration loses only the upgrades that went.
        EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", otherId, "UserNum").toInt(), 9);
        EXPECT_EQ(valueOf("Registrations.DAT", "RegistrationTableIndex1", otherReg, "NumUpgrades").toInt(), 1);
        EXPECT_TRUE(valueOf("Upgrades.DAT", "UpgradeTableIndex1", otherUpgrade, "UpgradeNum").isValid());
        // An invalid QVariant is null too, so the loop above cannot tell a released ID from a
        // deleted one. This count can: with two upgrades, the other ID and the two released ones
        // make 3.
        EXPECT_EQ(countOf("ProductIDs.DAT"), 1 + int(ownIds.size()));
        EXPECT_EQ(countOf("Registrations.DAT"), 1);
        EXPECT_EQ(countOf("Upgrades.DAT"), 1);
    }
    EXPECT_FALSE(IdPool(*dm).deleteId(9999));
}

TEST_F(IdPoolTest, BulkGenerationPerProduct)
{
    // The code steps under rule 1 and the password under rule 2, so the two carry differently:
    // K-0999 gives K-1000, while aa9 gives ab0 by moving the letter on.
    addProduct(QStringLiteral("P3"), QStringLiteral("K-0998"), QStringLiteral("aa9"), 1, 2);
    IdPool pool(*dm);
    QStringList started;
    int records = 0;
    IdPool::BulkCallbacks callbacks;
    callbacks.productStarted = [&](const IdPool::BulkRequest& r, int amount) {
        started << r.productNum + QLatin1Char(':') + QString::number(amount);
    };
    callbacks.recordDone = [&](int, int) { ++records; };
    const IdPool::BulkResult result = pool.generateMany({{QStringLiteral("P1"), QStringLiteral("One"), 5},
                                                         {QStringLiteral("P2"), QStringLiteral("Two"), 0},
                                                         {QStringLiteral("P3"), QStringLiteral("Three"), 3}},
                                                        callbacks);
    EXPECT_EQ(result.created, 8);
    // A request for 0 IDs is passed over: P2 is not counted here, and productStarted is not called
    // for it.
    EXPECT_EQ(result.products, 2);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(IdPool::completionMessage(result),
              QStringLiteral("Process Complete, 8 Registration ID(s) Created for 2 Product(s)"));
    EXPECT_EQ(started, (QStringList{QStringLiteral("P1:5"), QStringLiteral("P3:3")}));
    EXPECT_EQ(records, 8);
    EXPECT_EQ(codesOf(QStringLiteral("P1")),
              (QStringList{QStringLiteral("ABC100/pw1"), QStringLiteral("ABC101/pw2"), QStringLiteral("ABC102/pw3"),
                           QStringLiteral("ABC103/pw4"), QStringLiteral("ABC104/pw5")}));
    EXPECT_EQ(codesOf(QStringLiteral("P3")),
              (QStringList{QStringLiteral("K-0998/aa9"), QStringLiteral("K-0999/ab0"), QStringLiteral("K-1000/ab1")}));
    EXPECT_TRUE(codesOf(QStringLiteral("P2")).isEmpty());

    // A second run goes on from the stored IDs.
    const IdPool::BulkResult again = pool.generateMany({{QStringLiteral("P1"), QStringLiteral("One"), 2}});
    EXPECT_EQ(again.created, 2);
    // The first five codes are from the first run. The newest of them, ABC104 with pw5, leads to
    // ABC105 with pw6. This run passes no callbacks, which are optional.
    EXPECT_EQ(codesOf(QStringLiteral("P1")).mid(5),
              (QStringList{QStringLiteral("ABC105/pw6"), QStringLiteral("ABC106/pw7")}));
}

TEST_F(IdPoolTest, BulkRefusedRecordIsListedAndTheRunGoesOn)
{
    // "ABC" has nothing to count under rule 1: the second ID would repeat the first.
    addProduct(QStringLiteral("P4"), QStringLiteral("ABC"), QString());
    IdPool pool(*dm);
    QStringList shown;
    IdPool::BulkCallbacks callbacks;
    callbacks.error = [&](const QString& message) { shown << message; };
    const IdPool::BulkResult result = pool.generateMany(
        {{QStringLiteral("P4"), QStringLiteral("Four"), 3}, {QStringLiteral("P1"), QStringLiteral("One"), 2}},
        callbacks);
    // P4 gets its first ID and is refused the second and third, as both would be ABC again: 1
    // created and 2 errors. P1 adds its 2, which makes 3.
    EXPECT_EQ(result.created, 3);
    // P4 counts as a product although only one of its three IDs was made.
    EXPECT_EQ(result.products, 2);
    ASSERT_EQ(result.errors.size(), 2);
    // The callback receives the same messages, in the same order, as the result collects.
    EXPECT_EQ(shown, result.errors);
    EXPECT_FALSE(result.errors.first().isEmpty());
    EXPECT_EQ(codesOf(QStringLiteral("P4")), QStringList{QStringLiteral("ABC/")});
    EXPECT_EQ(codesOf(QStringLiteral("P1")).size(), 2);
    EXPECT_TRUE(IdPool::completionMessage(result).endsWith(QStringLiteral(" - there were Errors")));
    EXPECT_EQ(IdPool::completionMessage(result),
              QStringLiteral("Process Complete, 3 Registration ID(s) Created for 2 Product(s) - there were Errors"));
    // A refused record must not leave a transaction open, or later writes on this database would
    // be caught in it.
    EXPECT_EQ(dm->database().transactionDepth(), 0);
}

TEST_F(IdPoolTest, AbortKeepsWholeProductsOnly)
{
    IdPool pool(*dm);
    bool abort = false;
    IdPool::BulkCallbacks callbacks;
    // The abort is pressed while the first product's records are made.
    callbacks.recordDone = [&](int done, int) {
        if (done == 2)
            abort = true;
    };
    callbacks.abortRequested = [&] { return abort; };
    addProduct(QStringLiteral("P3"), QStringLiteral("Q1"), QString());
    const IdPool::BulkResult result = pool.generateMany(
        {{QStringLiteral("P1"), QStringLiteral("One"), 4}, {QStringLiteral("P3"), QStringLiteral("Three"), 4}},
        callbacks);
    EXPECT_TRUE(result.aborted);
    // The flag goes up at record 2 of 4, yet P1 is finished with all 4. The abort takes effect
    // between products, so P3 gets none.
    EXPECT_EQ(result.created, 4);
    EXPECT_EQ(codesOf(QStringLiteral("P1")).size(), 4);
    EXPECT_TRUE(codesOf(QStringLiteral("P3")).isEmpty());
}

TEST_F(IdPoolTest, ChildKilledMidCascadeLeavesEveryTableAsBefore)
{
    const int id = addId(QStringLiteral("P1"), QStringLiteral("ABC100"), {}, 5);
    const int reg =
        add("Registrations.DAT",
            {{"UserNum", 5}, {"ProductID", QStringLiteral("P1")}, {"ProductIDNum", id}, {"NumUpgrades", 2}});
    for (int u = 0; u < 2; ++u)
        add("Upgrades.DAT",
            {{"RegNum", reg}, {"ProductIDNum", addId(QStringLiteral("P1"), QStringLiteral("U%1").arg(u), {}, 5)}});
    const int fee = add("Fees.DAT", {{"Description", QStringLiteral("Shop")}, {"PercentFee", 5.0}});
    // These two sales carry the fee but no ID, so they belong to the fee cascade alone.
    for (int r = 0; r < 2; ++r)
        add("Registrations.DAT", {{"ProductID", QStringLiteral("P1")},
                                  {"FeeNum", fee},
                                  {"Quantity", 2},
                                  {"Price", QVariant::fromValue(Money::fromUnits(100000))}});
    // This upgrade belongs to both cascades: it hangs on the registration of the ID and carries
    // the fee. It has no ID of its own, hence three upgrades deleted but only two IDs released.
    add("Upgrades.DAT", {{"RegNum", reg}, {"FeeNum", fee}, {"Quantity", 1}});
    const std::string before = snapshot();

    // The ID cascade writes: two releases, three upgrades, the registration, the ID; the fee cascade: three
    // sales and the fee. Each run dies before one of them.
    const struct
    {
        const char* role;
        int number;
        // The number of data writes the cascade makes, and so the last point to kill at. Set too
        // high, the child would end normally and fail the CrashExit check; set too low, the last
        // writes would go untested.
        int writes;
    } cascades[] = {{"id", id, 7}, {"fee", fee, 4}};
    for (const auto& cascade : cascades) {
        // Killed before write 1, nothing has been changed yet; before write 7 of the ID cascade,
        // six changes are made and all must be undone.
        for (int killAt = 1; killAt <= cascade.writes; ++killAt) {
            SCOPED_TRACE(std::string(cascade.role) + " killed at write " + std::to_string(killAt));
            EXPECT_EQ(runKilledChild(QLatin1String(cascade.role), cascade.number, killAt), QProcess::CrashExit);
            // The parent's store was closed for the child and opened again, so this reads what the
            // dead process left on disk.
            EXPECT_EQ(snapshot(), before);
        }
    }
    // Unkilled, the cascades do change the tables.
    EXPECT_TRUE(IdPool(*dm).deleteId(id));
    // The ID cascade has already taken the shared upgrade, so this one runs on the two remaining
    // sales and the fee.
    EXPECT_TRUE(FeeRules::deleteFee(*dm, fee));
    EXPECT_NE(snapshot(), before);
}

TEST_F(IdPoolTest, ChildKilledMidBulkRunKeepsWholeProductsOnly)
{
    // Three IDs for each of two products; the child dies at the second product's second record.
    EXPECT_EQ(runKilledChild(QStringLiteral("bulk"), 3, 5), QProcess::CrashExit);
    // Here the number 3 is an amount per product, not a record number. Writes 1 to 3 make P1 and
    // write 4 the first ID of P2, which must vanish although it was written before the kill at 5.
    EXPECT_EQ(codesOf(QStringLiteral("P1")).size(), 3);
    EXPECT_TRUE(codesOf(QStringLiteral("P2")).isEmpty());
    // Killed within the first product, nothing is kept.
    EXPECT_EQ(runKilledChild(QStringLiteral("bulk"), 3, 2), QProcess::CrashExit);
    // Still the three of the first child: the one record this child wrote before its second write
    // is gone.
    EXPECT_EQ(codesOf(QStringLiteral("P1")).size(), 3);
    EXPECT_TRUE(codesOf(QStringLiteral("P2")).isEmpty());
}

// The child role of the tests above: runs only when started by them.
TEST(CascadeChild, Run)
{
    // The role and its parameters arrive through environment variables set by runKilledChild. This
    // is a plain test without the fixture, because it must open the parent's folder and not a
    // fresh one.
    const QString role = qEnvironmentVariable("QUORVANE_CASCADE_CHILD");
    if (role.isEmpty())
        GTEST_SKIP() << "started only as a child process";
    const QString folder = qEnvironmentVariable("QUORVANE_CASCADE_FOLDER");
    const int number = qEnvironmentVariableIntValue("QUORVANE_CASCADE_NUMBER");
    // A missing or unreadable number gives 0, which the write count never equals since it is
    // raised before it is compared; such a child would run to the failure at the end.
    const int killAt = qEnvironmentVariableIntValue("QUORVANE_CASCADE_KILL_AT");
    Settings settings(folder + QStringLiteral("/quorvane.INI"), folder + QStringLiteral("/Data/"));
    settings.load();
    DisplayFormats formats(QLocale(QLocale::English, QLocale::UnitedStates));
    TDataModule1 dm(settings, formats, folder);
    dm.openStore();
    int writes = 0;
    // Set after the store is open, so writes made while opening it do not shift the count.
    dm.database().setStatementHook([&](const QString& sql, bool write) {
        const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
        // The increment stands last in the condition, so it is reached for data writes only;
        // statements such as BEGIN or COMMIT do not count. SIGKILL cannot be caught, so no
        // destructor or rollback runs in the dying process, and Qt reports the end as CrashExit.
        if (write &&
            (verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") || verb == QLatin1String("DELETE")) &&
            ++writes == killAt)
            std::raise(SIGKILL);
    });
    // The number is a record to delete for the first two roles and the amount per product for the
    // bulk run.
    if (role == QLatin1String("id"))
        IdPool(dm).deleteId(number);
    else if (role == QLatin1String("fee"))
        FeeRules::deleteFee(dm, number);
    else
        IdPool(dm).generateMany({{QStringLiteral("P1"), QStringLiteral("One"), number},
                                 {QStringLiteral("P2"), QStringLiteral("Two"), number}});
    // Reached only when fewer than killAt data writes were made. The process then exits normally,
    // which the parent sees as well.
    ADD_FAILURE() << "the cascade ended after " << writes << " writes without being killed";
}
