/*
 * Drives the sale, user, ID and fee rules through up to 300 weighted steps and compares the stored
 * tables with each other after each one. The test draws a step kind, step picks a record from a
 * fresh reading of the files and changes it through the rules, and checkInvariants reads the files
 * again. Both read through rows, so choices and checks rest on stored data. Every random choice
 * comes from one generator, so a seed repeats its walk. The one expectation kept in memory is
 * m_lastFraud, which has to be updated together with each saved sale.
 */
#include "SalesFixture.h"

#include "catalogue/FeeRules.h"
#include "catalogue/IdPool.h"
#include "customers/UserRules.h"

#include <QMap>
#include <QSet>
#include <iostream>
#include <random>

using Kind = SaleRules::Kind;

namespace {
// One record copied out by field name, so it stays usable after the cursor has moved on or is
// gone.
struct Row
{
    QHash<QString, QVariant> values;
    // A null or absent field reads as 0, which the walk takes as "none" throughout: a sale with a
    // null FeeNum gives 0 and its fee check is skipped.
    int number(const char* field) const
    {
        const QVariant v = values.value(QLatin1String(field));
        return v.isNull() ? 0 : v.toInt();
    }
};
} // namespace

// A seeded random run of adds, edits, ID changes, fraud marks and deletes of users, registrations, upgrades,
// IDs and fees through the rules, checking after each step what must always hold.
class InvariantWalkTest : public SalesFixture
{
protected:
    // Reads the file through a cursor of its own, apart from the data module's tables and their
    // positions. Two records with the same number would collapse into one entry.
    QMap<int, Row> rows(const char* fileName, const char* numberField)
    {
        QMap<int, Row> all;
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName));
        for (t->first(); !t->eof(); t->next()) {
            Row row;
            for (int i = 0; i < t->fieldCount(); ++i)
                row.values.insert(t->field(i).fieldName(), t->field(i).value());
            all.insert(row.number(numberField), row);
        }
        return all;
    }

    // Gives a random key, or 0 for an empty map, which callers treat as nothing to work on. The
    // early return is needed because a distribution from 0 to -1 is undefined. QMap's sorted keys
    // make the same draw land on the same record in a repeated walk.
    template <typename Map> int pick(const Map& map)
    {
        if (map.isEmpty())
            return 0;
        auto it = map.begin();
        std::advance(it, std::uniform_int_distribution<int>(0, int(map.size()) - 1)(random));
        return it.key();
    }
    // Draws 0 to 99, so coin(30) is true for 0 to 29, three times in ten.
    bool coin(int percent = 50) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }

    // An unused ID of the product, 0 when there is none.
    int unusedId(const QString& product)
    {
        QMap<int, Row> unused;
        for (const auto& [num, row] : rows("ProductIDs.DAT", "ProductIDNum").asKeyValueRange())
            if (row.values.value(QStringLiteral("UserNum")).isNull() &&
                row.values.value(QStringLiteral("ProductNum")).toString() == product)
                unused.insert(num, row);
        return pick(unused);
    }

    // The ID of a sale being saved: an unused one chosen, a new one entered, or none.
    void chooseId(TmeDBISAMTable& sale, QString& entered)
    {
        const QString product = sale.value(QStringLiteral("ProductID")).toString();
        const int roll = std::uniform_int_distribution<int>(0, 2)(random);
        // Clearing first lets an edited sale lose its ID: a roll of 2, or a roll of 0 with no
        // unused ID left, saves it without one.
        sale.setValue(QStringLiteral("ProductIDNum"), QVariant());
        if (roll == 0) {
            if (const int id = unusedId(product))
                sale.setValue(QStringLiteral("ProductIDNum"), id);
        } else if (roll == 1 && rules.idRow(sale) != SaleRules::IdRow::Choice) {
            // The running number keeps entered texts distinct for the whole walk, and the E keeps
            // them apart from the G texts of step 9, so a save is not refused over a duplicate.
            // With m_entered at 7 the text is E8.
            entered = QStringLiteral("E%1").arg(++m_entered);
        }
    }

    // Finishes a sale that step has left in insert or edit. A refused save is a fatal failure and
    // returns before m_lastFraud changes, so the expectation follows successful saves only.
    void saveSale(Kind kind, TmeDBISAMTable& sale, const QString& entered)
    {
        const auto fees = rows("Fees.DAT", "FeeIDNum");
        const int fee = coin() ? pick(fees) : 0;
        sale.setValue(QStringLiteral("FeeNum"), fee ? QVariant(fee) : QVariant());
        rules.recalculate(sale);
        const bool fraud = coin(30);
        sale.setValue(QStringLiteral("Fraud"), fraud);
        int user = sale.value(QStringLiteral("UserNum")).toInt();
        // An upgrade's mark is expected on the user of its registration, found through RegNum, not
        // on the upgrade's own UserNum.
        if (kind == Kind::Upgrade)
            user = valueOf("Registrations.DAT", "RegistrationTableIndex1", sale.value(QStringLiteral("RegNum")).toInt(),
                           "UserNum")
                       .toInt();
        const auto failure = rules.save(kind, sale, entered);
        ASSERT_FALSE(failure) << failure->message.toStdString();
        m_lastFraud[user] = fraud;
    }

    // The number matches the position in the test's weights. A kind that finds no record returns
    // without a change, and the invariants are checked all the same.
    void step(int kind)
    {
        const auto users = rows("Users.DAT", "UserNum");
        const auto regs = rows("Registrations.DAT", "RegNum");
        const auto upgrades = rows("Upgrades.DAT", "UpgradeNum");
        QString entered;
        switch (kind) {
        case 0: { // a user
            TmeDBISAMTable& t = *dm->UserTable;
            t.insert();
            // Five names are shared by all users: with five users stored, the sixth is Walker0
            // again, so equal last names occur.
            put(t,
                {{"LastName", QStringLiteral("Walker%1").arg(users.size() % 5)}, {"EMail", QStringLiteral("w@x.org")}});
            ASSERT_FALSE(UserRules::save(*dm, t));
            m_lastFraud[t.value(QStringLiteral("UserNum")).toInt()] = false;
            break;
        }
        case 1: { // a rename
            TmeDBISAMTable& t = *dm->UserTable;
            const int user = pick(users);
            if (!user)
                return;
            t.setIndexName(QStringLiteral("UserTableIndex1"));
            ASSERT_TRUE(t.findKey({user}));
            t.edit();
            t.setValue(QStringLiteral("LastName"),
                       QStringLiteral("Walker%1").arg(std::uniform_int_distribution<int>(0, 4)(random)));
            ASSERT_FALSE(UserRules::save(*dm, t));
            break;
        }
        case 2: { // a registration
            const int user = pick(users);
            if (!user)
                return;
            TmeDBISAMTable& t = *dm->RegistrationTable;
            t.insert();
            put(t, {{"UserNum", user}, {"ProductID", coin() ? QStringLiteral("P1") : QStringLiteral("P2")}});
            rules.productChosen(t);
            chooseId(t, entered);
            saveSale(Kind::Registration, t, entered);
            break;
        }
        case 3: { // a registration edited: its ID and mark
            const int reg = pick(regs);
            if (!reg)
                return;
            TmeDBISAMTable& t = *dm->RegistrationTable;
            ASSERT_TRUE(t.findKey({reg}));
            t.edit();
            // In three of ten edits the ID stays, so saving a sale that keeps its ID is covered
            // too.
            if (coin(70))
                chooseId(t, entered);
            saveSale(Kind::Registration, t, entered);
            break;
        }
        case 4: { // an upgrade, inheriting or not
            const int reg = pick(regs);
            if (!reg)
                return;
            settings.newUpgradeRegIDBlank = coin();
            // The registration must be current before the insert: RegNum is not set here, yet
            // saveSale reads it from the new upgrade.
            ASSERT_TRUE(dm->RegistrationTable->findKey({reg}));
            TmeDBISAMTable& t = *dm->UpgradeTable;
            t.insert();
            if (settings.newUpgradeRegIDBlank)
                chooseId(t, entered);
            saveSale(Kind::Upgrade, t, entered);
            break;
        }
        case 5: { // an upgrade edited
            const int upgrade = pick(upgrades);
            if (!upgrade)
                return;
            ASSERT_TRUE(dm->RegistrationTable->findKey({upgrades[upgrade].number("RegNum")}));
            TmeDBISAMTable& t = *dm->UpgradeTable;
            for (t.first(); !t.eof() && t.value(QStringLiteral("UpgradeNum")).toInt() != upgrade;)
                t.next();
            ASSERT_FALSE(t.eof());
            t.edit();
            if (coin(70))
                chooseId(t, entered);
            saveSale(Kind::Upgrade, t, entered);
            break;
        }
        case 6:
            if (const int reg = pick(regs)) {
                ASSERT_TRUE(rules.deleteRegistration(reg));
            }
            break;
        case 7:
            if (const int upgrade = pick(upgrades)) {
                ASSERT_TRUE(rules.deleteUpgrade(upgrade));
            }
            break;
        case 8:
            // User deletes are kept rare: weight 1 of 53 and then three in ten, fewer than two
            // expected in 300 steps.
            if (const int user = coin(30) ? pick(users) : 0) {
                ASSERT_TRUE(UserRules::deleteUser(*dm, user));
            }
            break;
        case 9:
            addId(coin() ? QStringLiteral("P1") : QStringLiteral("P2"), QStringLiteral("G%1").arg(++m_entered));
            break;
        case 10:
            if (const int id = coin(40) ? pick(rows("ProductIDs.DAT", "ProductIDNum")) : 0) {
                ASSERT_TRUE(IdPool(*dm).deleteId(id));
            }
            break;
        case 11:
            add("Fees.DAT", {{"Description", QStringLiteral("Fee %1").arg(++m_entered)}, {"PercentFee", 5.0}});
            break;
        case 12:
            if (const int fee = coin(40) ? pick(rows("Fees.DAT", "FeeIDNum")) : 0) {
                ASSERT_TRUE(FeeRules::deleteFee(*dm, fee));
            }
            break;
        }
    }

    void checkInvariants()
    {
        const auto users = rows("Users.DAT", "UserNum");
        const auto regs = rows("Registrations.DAT", "RegNum");
        const auto upgrades = rows("Upgrades.DAT", "UpgradeNum");
        const auto ids = rows("ProductIDs.DAT", "ProductIDNum");
        const auto fees = rows("Fees.DAT", "FeeIDNum");
        QMap<int, int> upgradeCounts;
        for (const Row& u : upgrades)
            ++upgradeCounts[u.number("RegNum")];
        // The user is passed in because an upgrade's ID has to belong to the registration's user.
        // A failed ASSERT leaves just this lambda, before the missing ID's row is read.
        auto checkSale = [&](const char* what, int number, const Row& sale, int user) {
            SCOPED_TRACE(std::string(what) + " " + std::to_string(number));
            EXPECT_TRUE(users.contains(sale.number("UserNum"))) << "points at a missing user";
            if (const int fee = sale.number("FeeNum")) {
                EXPECT_TRUE(fees.contains(fee)) << "points at a missing fee";
            }
            if (const int id = sale.number("ProductIDNum")) {
                ASSERT_TRUE(ids.contains(id)) << "points at a missing ID " << id;
                EXPECT_EQ(ids[id].number("UserNum"), user) << "ID " << id << " not assigned to the sale's user";
                EXPECT_EQ(ids[id].values.value(QStringLiteral("ProductNum")).toString(),
                          sale.values.value(QStringLiteral("ProductID")).toString());
            }
        };
        for (const auto& [num, reg] : regs.asKeyValueRange()) {
            EXPECT_EQ(reg.number("NumUpgrades"), upgradeCounts.value(num)) << "registration " << num;
            checkSale("registration", num, reg, reg.number("UserNum"));
        }
        for (const auto& [num, upgrade] : upgrades.asKeyValueRange()) {
            ASSERT_TRUE(regs.contains(upgrade.number("RegNum"))) << "upgrade " << num << " without registration";
            checkSale("upgrade", num, upgrade, regs[upgrade.number("RegNum")].number("UserNum"));
        }
        // Deleting a sale does not touch m_lastFraud, so the user's mark has to outlive the sale
        // that set it. A user without a saved sale is expected unmarked.
        for (const auto& [num, user] : users.asKeyValueRange())
            EXPECT_EQ(user.values.value(QStringLiteral("Fraud")).toBool(), m_lastFraud.value(num))
                << "user " << num << " does not carry the mark of their last saved sale";
    }

    std::mt19937 random;
    QHash<int, bool> m_lastFraud;
    int m_entered = 0;
};

TEST_F(InvariantWalkTest, RandomSalesKeepTheBookkeepingSound)
{
    const unsigned seed = qEnvironmentVariableIsSet("QUORVANE_WALK_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("QUORVANE_WALK_SEED"))
                              : std::random_device()();
    std::cout << "walk seed " << seed << " (QUORVANE_WALK_SEED repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    random.seed(seed);
    setProductValue(QStringLiteral("P2"), "KeyGenerator", 1);
    // Weights: more sales than deletes, so the tables grow to a few dozen records.
    const int weights[] = {6, 2, 10, 8, 7, 5, 2, 2, 1, 6, 2, 1, 1};
    // The weights add up to 53, so a new registration (kind 2, weight 10) comes up about 57 times
    // in 300 steps.
    std::discrete_distribution<int> kinds(std::begin(weights), std::end(weights));
    for (int i = 0; i < 300; ++i) {
        const int kind = kinds(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(i) + ", kind " + std::to_string(kind));
        ASSERT_NO_FATAL_FAILURE(step(kind));
        ASSERT_FALSE(dm->anyTableEditing());
        checkInvariants();
        // Stopping at the first broken step keeps the trace on the step that caused it, instead of
        // repeating the same damage for the rest of the walk.
        if (HasFailure())
            break;
    }
    // Guards against a walk that passes because it left no registrations to check.
    EXPECT_GT(countOf("Registrations.DAT"), 0);
}
