/*
 * Drives SaleRules through saving, editing, pricing and deleting registrations and upgrades, then
 * reads the tables back to see that IDs, fraud marks, upgrade counts and cursors agree with the
 * sale. Sales are typed into the fixture's shared RegistrationTable and UpgradeTable, so a record
 * left in insert or edit state has to be cancelled before the next case uses that table.
 * SaleRules::save returns a failure, so a false result means the sale was saved. An upgrade
 * belongs to the registration on which RegistrationTable stands, which is why the registration is
 * looked up before an upgrade is inserted or an inherited ID is asked for. The last two tests
 * break a save at each of its data writes, first with a thrown store error and then by killing the
 * process, and compare snapshots of the store.
 */
#include "SalesFixture.h"

#include "support/ChildProcess.h"

#include <csignal>

using Kind = SaleRules::Kind;

namespace {
// Turns plain text into an amount for the expected values. A text that doesn't parse is reported
// with the text itself, but the test goes on with whatever m then holds.
Money money(const char* text)
{
    Money m;
    EXPECT_TRUE(Money::fromPlainText(QLatin1String(text), &m)) << text;
    return m;
}

const char* kindName(Kind kind)
{
    return kind == Kind::Registration ? "registration" : "upgrade";
}
} // namespace

using SaleRulesTest = SalesFixture;

// Each failing case leaves one required field blank or zero, and the failure has to name that
// field. A user number of 0 counts as missing, just like a null one.
TEST_F(SaleRulesTest, ChecksInOrder)
{
    // DateBought is blanked explicitly because a new record already has a date: the complete
    // registration passes although its values name none.
    const struct
    {
        const char* label;
        Kind kind;
        Values values;
        const char* field; // nullptr: passes
    } cases[] = {
        {"registration without user", Kind::Registration, {{"ProductID", QStringLiteral("P1")}}, "UserNum"},
        {"user 0", Kind::Registration, {{"UserNum", 0}, {"ProductID", QStringLiteral("P1")}}, "UserNum"},
        {"no product", Kind::Registration, {{"UserNum", 3}}, "ProductID"},
        {"no date",
         Kind::Registration,
         {{"UserNum", 3}, {"ProductID", QStringLiteral("P1")}, {"DateBought", QVariant()}},
         "DateBought"},
        {"complete registration", Kind::Registration, {{"UserNum", 3}, {"ProductID", QStringLiteral("P1")}}, nullptr},
        {"upgrade without date", Kind::Upgrade, {{"DateBought", QVariant()}}, "DateBought"},
        {"upgrade needs no user or product", Kind::Upgrade, {{"UserNum", QVariant()}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TmeDBISAMTable& sale = c.kind == Kind::Registration ? *dm->RegistrationTable : *dm->UpgradeTable;
        sale.insert();
        put(sale, c.values);
        const auto failure = SaleRules::check(c.kind, sale);
        if (c.field) {
            // Has to be an ASSERT, since the next lines dereference failure.
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->field, QLatin1String(c.field));
            EXPECT_EQ(failure->message, QStringLiteral("This field is required"));
            // The same record is then given to save, which has to refuse it as well and leave it
            // in insert state, so that the user could go on typing.
            EXPECT_TRUE(rules.save(c.kind, sale)) << "the save stops at the check";
            EXPECT_EQ(sale.state(), TableState::Insert);
        } else {
            EXPECT_FALSE(failure) << failure->message.toStdString();
        }
        // Nothing was posted in either branch, so the record is still being inserted and is
        // dropped here before the next case inserts into the same table.
        dm->saveCancel(sale);
    }
}

// Runs all 24 combinations of 2 kinds, new or edited, 3 ways to give an ID, and fraud on or off.
// Each combination has its own user and IDs, numbered by caseNum, so the rows that earlier
// combinations leave in the store can't satisfy or spoil its checks.
TEST_F(SaleRulesTest, SavingFollowsTheIdAndTheFraudMark)
{
    // Chosen picks an ID that is already in the store, Entered types a text that the save has to
    // add as a new ID, and None saves the sale without one.
    enum class Id
    {
        Chosen,
        Entered,
        None
    };
    int caseNum = 0;
    for (Kind kind : {Kind::Registration, Kind::Upgrade})
        for (bool edited : {false, true})
            for (Id id : {Id::Chosen, Id::Entered, Id::None})
                for (bool fraud : {false, true}) {
                    ++caseNum;
                    SCOPED_TRACE(std::string(kindName(kind)) + (edited ? " edited" : " new") +
                                 (id == Id::Chosen    ? ", ID chosen"
                                  : id == Id::Entered ? ", ID entered"
                                                      : ", no ID") +
                                 (fraud ? ", fraud" : ""));
                    const int user = addUser(QStringLiteral("Buyer%1").arg(caseNum));
                    const int chosen = addId(QStringLiteral("P1"), QStringLiteral("CH%1").arg(caseNum));
                    const int old = addId(QStringLiteral("P1"), QStringLiteral("OLD%1").arg(caseNum));
                    const QString entered = QStringLiteral("ENT%1").arg(caseNum);
                    // 0 means that no existing ID is picked. At most one of wantedId and typed is
                    // filled, and for Id::None neither is.
                    const int wantedId = id == Id::Chosen ? chosen : 0;
                    const QString typed = id == Id::Entered ? entered : QString();
                    int regId = 0;
                    int reg = 0;
                    int number = 0;
                    if (kind == Kind::Registration) {
                        if (edited) {
                            // An edited sale starts with the old ID and the opposite fraud mark,
                            // so the edit has to change both. With fraud false, the user is first
                            // marked by the initial save, and the edit must take that mark away
                            // again.
                            reg = number = saveNewRegistration(user, QStringLiteral("P1"), old, !fraud);
                            ASSERT_FALSE(editSale(kind, number, wantedId, fraud, typed));
                        } else {
                            reg = number = saveNewRegistration(user, QStringLiteral("P1"), wantedId, fraud, typed);
                        }
                    } else {
                        // The registration under an upgrade gets an ID of its own and no fraud
                        // mark. The user's mark checked below can therefore come only from the
                        // upgrade, and a change of the upgrade's ID must not touch regId.
                        regId = addId(QStringLiteral("P1"), QStringLiteral("REG%1").arg(caseNum));
                        reg = saveNewRegistration(user, QStringLiteral("P1"), regId, false);
                        if (edited) {
                            number = saveNewUpgrade(reg, old, !fraud);
                            ASSERT_FALSE(editSale(kind, number, wantedId, fraud, typed));
                        } else {
                            number = saveNewUpgrade(reg, wantedId, fraud, typed);
                        }
                        // One upgrade in both branches: saving a new one counts it in the
                        // registration, and editing it must not count it again.
                        EXPECT_EQ(numUpgrades(reg), 1);
                        EXPECT_EQ(idUser(regId).toInt(), user) << "the registration's own ID stays assigned";
                    }
                    // Stops here if no sale was saved, because the lookups below use number as
                    // their key.
                    ASSERT_GT(number, 0);
                    const char* file = kind == Kind::Registration ? "Registrations.DAT" : "Upgrades.DAT";
                    const char* index = kind == Kind::Registration ? "RegistrationTableIndex1" : "UpgradeTableIndex1";
                    const int saved = valueOf(file, index, number, "ProductIDNum").toInt();
                    // A sale without an ID holds null or 0 in ProductIDNum, and toInt() reads both
                    // as 0.
                    if (id == Id::None) {
                        EXPECT_EQ(saved, 0);
                    } else {
                        EXPECT_GT(saved, 0);
                        if (id == Id::Chosen) {
                            EXPECT_EQ(saved, chosen);
                        }
                        // The assignment is stored on the ID's own row, so the sale's number alone
                        // isn't enough: that row must also name the user and carry the sale's
                        // fraud mark.
                        EXPECT_EQ(idUser(saved).toInt(), user);
                        EXPECT_EQ(idFraud(saved), fraud);
                    }
                    if (id == Id::Entered) {
                        auto ids = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("ProductIDs.DAT"),
                                                              QStringLiteral("ProductIDsTableIndex1"));
                        // Finds the ID by product and typed text, then compares its number with
                        // the sale's. This shows that the entered text became a row and that the
                        // sale points to that very row.
                        ASSERT_TRUE(ids->findKey({QStringLiteral("P1"), entered}));
                        EXPECT_EQ(ids->value(QStringLiteral("ProductIDNum")).toInt(), saved);
                    }
                    if (id != Id::Chosen) {
                        EXPECT_TRUE(idUser(chosen).isNull()) << "an ID not chosen stays unused";
                    }
                    if (edited) {
                        // The old ID had been saved with the opposite mark, so with fraud false it
                        // was marked before the edit. Releasing it has to clear the mark as well
                        // as the user.
                        EXPECT_TRUE(idUser(old).isNull()) << "the replaced ID is released";
                        EXPECT_FALSE(idFraud(old));
                    }
                    EXPECT_EQ(userFraud(user), fraud);
                    if (kind == Kind::Registration) {
                        EXPECT_EQ(valueOf(file, index, number, "UserName").toString(),
                                  QStringLiteral("Buyer%1").arg(caseNum));
                        EXPECT_EQ(valueOf(file, index, number, "ProductName").toString(), QStringLiteral("Product P1"));
                    }
                    // Checked for both kinds, while the user and product names above are read only
                    // from the registration.
                    EXPECT_EQ(valueOf(file, index, number, "ProductIndex").toInt(),
                              productIndexOf(QStringLiteral("P1")));
                    EXPECT_FALSE(dm->RegistrationTable->isEditing());
                    EXPECT_FALSE(dm->UpgradeTable->isEditing());
                }
}

// An ID is released only when the last sale carrying it lets go, be it by an edit or by a
// deletion. A registration and its upgrade can share one ID, so changing one of them must first
// take the other into account.
TEST_F(SaleRulesTest, AnIdStillCarriedByAnotherSaleIsKept)
{
    // Each case builds a registration with ID A (and maybe an upgrade), makes one change, and says whether
    // A is still assigned afterwards.
    const struct
    {
        const char* label;
        bool upgradeInheritsA;
        std::function<void(int reg, int upgrade, int b)> change;
        bool aKept;
    } cases[] = {
        {"registration changed A to B while its upgrade keeps A", true,
         [this](int reg, int, int b) { EXPECT_FALSE(editSale(Kind::Registration, reg, b, false)); }, true},
        {"upgrade that inherited A changed to B", true,
         [this](int, int upgrade, int b) { EXPECT_FALSE(editSale(Kind::Upgrade, upgrade, b, false)); }, true},
        {"upgrade deleted while its registration carries A", true,
         [this](int, int upgrade, int) { EXPECT_TRUE(rules.deleteUpgrade(upgrade)); }, true},
        {"registration changed A to B, no upgrade", false,
         [this](int reg, int, int b) { EXPECT_FALSE(editSale(Kind::Registration, reg, b, false)); }, false},
        {"registration changed A to B, then its upgrade too", true,
         [this](int reg, int upgrade, int b) {
             // After this edit the upgrade still carries A, as in the first case, and only the
             // next edit removes the last carrier. That second edit also picks B when B is already
             // assigned through the registration, which has to be accepted.
             EXPECT_FALSE(editSale(Kind::Registration, reg, b, false));
             EXPECT_FALSE(editSale(Kind::Upgrade, upgrade, b, false));
         },
         false},
        {"registration deleted with the upgrade that inherited A", true,
         [this](int reg, int, int) { EXPECT_TRUE(rules.deleteRegistration(reg)); }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++n;
        const int user = addUser(QStringLiteral("Keeper%1").arg(n));
        const int a = addId(QStringLiteral("P1"), QStringLiteral("A%1").arg(n));
        const int b = addId(QStringLiteral("P1"), QStringLiteral("B%1").arg(n));
        const int reg = saveNewRegistration(user, QStringLiteral("P1"), a, false);
        // An upgrade is saved in every case. Without inheritance it gets 0, that is no ID, which
        // leaves the registration as the only carrier of A.
        const int upgrade = saveNewUpgrade(reg, c.upgradeInheritsA ? a : 0, false);
        c.change(reg, upgrade, b);
        if (c.aKept) {
            EXPECT_EQ(idUser(a).toInt(), user) << "A is still carried and stays assigned";
        } else {
            EXPECT_TRUE(idUser(a).isNull()) << "A is carried by nobody and goes back to the pool";
            EXPECT_FALSE(idFraud(a));
        }
    }
}

// The duplicate is found regardless of case: DUP-1 is in the store and dup-1 is typed. The refused
// save must leave the typed record open for correction and add neither an ID nor a registration
// nor a fraud mark on the user.
TEST_F(SaleRulesTest, ADuplicateEnteredIdRefusesTheSaveAndLeavesNoIdBehind)
{
    addId(QStringLiteral("P1"), QStringLiteral("DUP-1"));
    const int user = addUser(QStringLiteral("Dupont"));
    // Taken after DUP-1 is added, so the refused save must leave exactly this count and the one
    // that succeeds must raise it by one.
    const int idsBefore = countOf("ProductIDs.DAT");
    TmeDBISAMTable& reg = *dm->RegistrationTable;
    reg.insert();
    put(reg, {{"UserNum", user}, {"ProductID", QStringLiteral("P1")}, {"Fraud", true}});
    ASSERT_EQ(rules.idRow(reg), SaleRules::IdRow::Entry);
    const auto failure = rules.save(Kind::Registration, reg, QStringLiteral("dup-1"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QStringLiteral("Duplicate Registration # for this product"));
    EXPECT_EQ(reg.state(), TableState::Insert);
    EXPECT_EQ(reg.value(QStringLiteral("UserNum")).toInt(), user);
    EXPECT_TRUE(reg.value(QStringLiteral("Fraud")).toBool());
    // The sale must not hold the number of an ID that was never kept, or a later save would take
    // it for a chosen one.
    EXPECT_EQ(reg.fieldByName(QStringLiteral("ProductIDNum")).asInteger(), 0);
    EXPECT_EQ(countOf("ProductIDs.DAT"), idsBefore);
    EXPECT_EQ(countOf("Registrations.DAT"), 0);
    EXPECT_FALSE(userFraud(user));
    // Another text saves.
    EXPECT_FALSE(rules.save(Kind::Registration, reg, QStringLiteral("DUP-2")));
    EXPECT_EQ(countOf("ProductIDs.DAT"), idsBefore + 1);
    EXPECT_TRUE(userFraud(user));
}

// An ID number on the sale decides first: 2/7 gives Choice although 2/0 gives EntryWithGenerator.
// Without a number, the product's KeyGenerator decides, with 0 giving Entry, 1 giving Choice, and
// 2 and 3 giving EntryWithGenerator.
TEST_F(SaleRulesTest, WhichIdRowASaleShows)
{
    const struct
    {
        int keyGenerator;
        int idNum;
        SaleRules::IdRow row;
    } cases[] = {{0, 0, SaleRules::IdRow::Entry},
                 {1, 0, SaleRules::IdRow::Choice},
                 {2, 0, SaleRules::IdRow::EntryWithGenerator},
                 {3, 0, SaleRules::IdRow::EntryWithGenerator},
                 {0, 7, SaleRules::IdRow::Choice},
                 {2, 7, SaleRules::IdRow::Choice}};
    TmeDBISAMTable& reg = *dm->RegistrationTable;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.keyGenerator) + "/" + std::to_string(c.idNum));
        setProductValue(QStringLiteral("P2"), "KeyGenerator", c.keyGenerator);
        reg.insert();
        // An idNum of 0 is put as null, so these cases cover a sale whose ID field is blank.
        put(reg, {{"ProductID", QStringLiteral("P2")}, {"ProductIDNum", c.idNum > 0 ? QVariant(c.idNum) : QVariant()}});
        EXPECT_EQ(rules.idRow(reg), c.row);
        dm->saveCancel(reg);
    }
}

// Traces a price through conversion and fee. For a registration at rate 0.9, 100 becomes 90, the
// 10 percent fee is 9 and the net is 81. For an upgrade, 40 becomes 36, with a fee of 3.6 and a
// net of 32.4.
TEST_F(SaleRulesTest, PricesConvertIntoTheSaleCurrencyAndAmountsFollow)
{
    setProductValue(QStringLiteral("P1"), "Price", QVariant::fromValue(money("100")));
    setProductValue(QStringLiteral("P1"), "UpgradePrice", QVariant::fromValue(money("40")));
    setProductValue(QStringLiteral("P1"), "VersionNum", 12);
    const int rate09 = add("Currency.DAT", {{"Name", QStringLiteral("Test")}, {"ConvertRate", 0.9}});
    // This currency has no ConvertRate. Its case expects the price to stay at 100, so a missing
    // rate must not turn the price into zero.
    const int noRate = add("Currency.DAT", {{"Name", QStringLiteral("Unrated")}});
    const int fee = add("Fees.DAT", {{"Description", QStringLiteral("Shop")}, {"PercentFee", 10.0}});
    const struct
    {
        Kind kind;
        int currency;
        const char *price, *net, *fee;
    } cases[] = {
        {Kind::Registration, rate09, "90", "81", "9"},
        {Kind::Registration, 1, "100", "90", "10"},
        {Kind::Registration, noRate, "100", "90", "10"},
        {Kind::Upgrade, rate09, "36", "32.4", "3.6"},
        {Kind::Upgrade, 1, "40", "36", "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " in currency " + std::to_string(c.currency));
        TmeDBISAMTable& sale = c.kind == Kind::Registration ? *dm->RegistrationTable : *dm->UpgradeTable;
        sale.insert();
        // The currency and the fee have to be in the record before the rules run, since the
        // amounts are worked out from them. The ID number 5 is there only so that its clearing by
        // productChosen can be seen.
        put(sale,
            {{"ProductID", QStringLiteral("P1")}, {"FeeNum", fee}, {"Currency", c.currency}, {"ProductIDNum", 5}});
        if (c.kind == Kind::Registration) {
            // Choosing a product fills price and versions in one go and drops the ID, which
            // belonged to the product chosen before. The upgrade branch reaches its price through
            // the currency instead.
            rules.productChosen(sale);
            EXPECT_EQ(sale.value(QStringLiteral("VersionBoughtNum")).toInt(), 12);
            EXPECT_EQ(sale.value(QStringLiteral("CurrVersionNum")).toInt(), 12);
            EXPECT_EQ(sale.fieldByName(QStringLiteral("ProductIDNum")).asInteger(), 0) << "a new product clears the ID";
        } else {
            rules.currencyChosen(c.kind, sale);
        }
        EXPECT_EQ(sale.fieldByName(QStringLiteral("Price")).asMoney(), money(c.price));
        EXPECT_EQ(sale.fieldByName(QStringLiteral("NetIncome")).asMoney(), money(c.net));
        EXPECT_EQ(sale.fieldByName(QStringLiteral("FeeAmount")).asMoney(), money(c.fee));
        EXPECT_EQ(sale.fieldByName(QStringLiteral("TaxAmount")).asMoney(), money("0"));
        // A quantity of 3 recalculated.
        sale.setValue(QStringLiteral("Quantity"), 3);
        // Setting the field alone isn't relied on to update the amounts; recalculate does that. At
        // rate 0.9 the registration's net goes from 81 to 243.
        rules.recalculate(sale);
        EXPECT_EQ(sale.fieldByName(QStringLiteral("NetIncome")).asMoney(),
                  Money::fromDouble(money(c.net).toDouble() * 3));
        dm->saveCancel(sale);
    }
}

// The inherited ID is that of the registration's latest upgrade, or the registration's own while
// it has no upgrade. With newUpgradeRegIDBlank on, it is 0.
TEST_F(SaleRulesTest, ANewUpgradeInheritsTheLatestIdWhenTheSettingIsOff)
{
    const int user = addUser(QStringLiteral("Heir"));
    const int a = addId(QStringLiteral("P1"), QStringLiteral("INH-A"));
    const int u = addId(QStringLiteral("P1"), QStringLiteral("INH-U"));
    const int reg = saveNewRegistration(user, QStringLiteral("P1"), a, false);
    // The order matters: the loop ends with false, so the setting stays off and the upgrades saved
    // below do inherit.
    for (bool blank : {true, false}) {
        SCOPED_TRACE(blank ? "blank" : "inherited");
        settings.newUpgradeRegIDBlank = blank;
        ASSERT_TRUE(dm->RegistrationTable->findKey({reg}));
        EXPECT_EQ(rules.inheritedIdNum(), blank ? 0 : a);
    }
    // The new upgrade starts with the registration's ID, and the next with the last upgrade's.
    const int first = saveNewUpgrade(reg, -1, false);
    // The -1 passed to saveNewUpgrade leaves the ID as the new record started with it, unlike 0,
    // which asks for no ID. That is how the inherited number gets into the store here.
    EXPECT_EQ(valueOf("Upgrades.DAT", "UpgradeTableIndex1", first, "ProductIDNum").toInt(), a);
    // Gives the first upgrade an ID different from the registration's, so that the next check can
    // tell the latest upgrade's ID from the registration's.
    EXPECT_FALSE(editSale(Kind::Upgrade, first, u, false));
    ASSERT_TRUE(dm->RegistrationTable->findKey({reg}));
    EXPECT_EQ(rules.inheritedIdNum(), u);
    const int second = saveNewUpgrade(reg, -1, false);
    EXPECT_NE(second, first) << "the saved upgrade stays current";
    EXPECT_EQ(valueOf("Upgrades.DAT", "UpgradeTableIndex1", second, "ProductIDNum").toInt(), u);
    EXPECT_EQ(numUpgrades(reg), 2);
    // The registration still carries A, so the upgrade's move to another ID must not have released
    // it.
    EXPECT_EQ(idUser(a).toInt(), user);
}

// All sales here are saved as fraudulent, so a release has to clear a real mark along with the
// user. The second user's sale must come through untouched and also serves as the place where the
// main cursor stands.
TEST_F(SaleRulesTest, DeletingSalesReleasesTheirIdsAndPutsTheCursorsBack)
{
    const int user = addUser(QStringLiteral("Gone"));
    const int keepUser = addUser(QStringLiteral("Stays"));
    QList<int> ids;
    for (int i = 0; i < 3; ++i)
        ids << addId(QStringLiteral("P1"), QStringLiteral("DEL%1").arg(i));
    const int keepId = addId(QStringLiteral("P1"), QStringLiteral("KEEP"));
    const int keep = saveNewRegistration(keepUser, QStringLiteral("P1"), keepId, true);
    const int reg = saveNewRegistration(user, QStringLiteral("P1"), ids[0], true);
    const int up1 = saveNewUpgrade(reg, ids[1], true);
    saveNewUpgrade(reg, ids[2], true);
    EXPECT_EQ(numUpgrades(reg), 2);

    EXPECT_EQ(SaleRules::upgradeDeleteQuestion(reg),
              QStringLiteral("Delete This Upgrade Record for Reg # %1?").arg(reg));
    ASSERT_TRUE(rules.deleteUpgrade(up1));
    // The count kept in the registration has to follow the deletion, and the ID of the upgrade
    // that remains must not be affected.
    EXPECT_EQ(numUpgrades(reg), 1);
    EXPECT_TRUE(idUser(ids[1]).isNull());
    EXPECT_FALSE(idFraud(ids[1]));

    // The main cursors stand elsewhere, in another order, with a range: all of it is kept.
    TmeDBISAMTable& regs = *dm->RegistrationTable;
    regs.setIndexName(QStringLiteral("UserName"));
    regs.setRange({QStringLiteral("Stays")}, {QStringLiteral("Stays")});
    ASSERT_EQ(regs.value(QStringLiteral("RegNum")).toInt(), keep);
    // KEEP is assigned and the filter shows unused IDs, so the filter is off during the lookup.
    // Once it is back on, first() lands on the only unused ID, the one released by deleting up1.
    dm->ProductIDTable->setFiltered(false);
    ASSERT_TRUE(dm->ProductIDTable->findKey({QStringLiteral("P1"), QStringLiteral("KEEP")}));
    dm->ProductIDTable->setFiltered(true);
    dm->ProductIDTable->first();
    const int idShown = dm->ProductIDTable->value(QStringLiteral("ProductIDNum")).toInt();

    // The second line of the question appears only when there are upgrades to lose: the count is 1
    // here, and the question for keep below has no such line.
    EXPECT_EQ(SaleRules::registrationDeleteQuestion(reg, rules.upgradeCount(reg)),
              QStringLiteral("Delete Reg # %1?\rThis will Delete 1 Upgrade Record(s)!").arg(reg));
    EXPECT_EQ(SaleRules::registrationDeleteQuestion(keep, 0), QStringLiteral("Delete Reg # %1?").arg(keep));
    ASSERT_TRUE(rules.deleteRegistration(reg));
    for (int id : ids) {
        EXPECT_TRUE(idUser(id).isNull());
        EXPECT_FALSE(idFraud(id));
    }
    // The remaining upgrade goes with its registration, and its ID is released in the same call.
    EXPECT_EQ(countOf("Upgrades.DAT"), 0);
    EXPECT_EQ(countOf("Registrations.DAT"), 1);
    EXPECT_EQ(idUser(keepId).toInt(), keepUser);
    EXPECT_EQ(regs.indexName(), QStringLiteral("UserName"));
    EXPECT_TRUE(regs.rangeActive());
    EXPECT_EQ(regs.value(QStringLiteral("RegNum")).toInt(), keep);
    EXPECT_TRUE(dm->ProductIDTable->filtered());
    // Three IDs now pass the filter where one did before, yet the cursor must still stand on the
    // row shown earlier.
    EXPECT_EQ(dm->ProductIDTable->value(QStringLiteral("ProductIDNum")).toInt(), idShown);
    EXPECT_EQ(dm->ProductIDTable->recordCount(), 3) << "the released IDs show among the unused";
    // Both records are gone by now, and deleting a number that isn't found returns false.
    EXPECT_FALSE(rules.deleteRegistration(reg));
    EXPECT_FALSE(rules.deleteUpgrade(up1));

    // Refused while an upgrade or an ID is edited.
    EXPECT_FALSE(rules.deleteBlocked());
    // An open edit of an ID row is enough to block deletions, even though no sale is being edited.
    dm->ProductIDTable->edit();
    EXPECT_TRUE(rules.deleteBlocked());
    dm->saveCancel(*dm->ProductIDTable);
}

namespace {
// The sale being saved in the all-or-nothing tests: an edit that replaces ID A by a newly entered one and
// marks the sale fraudulent (a new ID, the sale, the assignment, A's release and the user's mark), or a new
// registration with an entered ID and fraud.
struct SaveRun
{
    const char* label;
    Kind kind;
    bool edit;
    int writes; // of the save that goes through
    // Differs between the runs because the ID of each successful save stays in the store, and
    // typing it again would be refused as a duplicate.
    const char* entered;
};
// The new ID, the sale, its assignment and the user's mark; an edit also releases A, a new upgrade counts itself
// in its registration.
const SaveRun saveRuns[] = {{"edited registration", Kind::Registration, true, 5, "ATOM-1"},
                            {"new registration", Kind::Registration, false, 4, "ATOM-2"},
                            {"new upgrade", Kind::Upgrade, false, 5, "ATOM-3"}};
} // namespace

// Each run repeats the same save with the error one write later, until the save gets through. The
// edited registration has 5 writes, so attempts 1 to 5 must fail without a trace and attempt 6
// finds no write left to break.
TEST_F(SaleRulesTest, AStoreErrorAtAnyWriteOfASaveLeavesEveryTableAsBeforeAndTheRecordAsTyped)
{
    const int user = addUser(QStringLiteral("Atom"));
    const int a = addId(QStringLiteral("P1"), QStringLiteral("ATOM-A"));
    const int reg = saveNewRegistration(user, QStringLiteral("P1"), a, false);
    saveNewUpgrade(reg, addId(QStringLiteral("P1"), QStringLiteral("ATOM-U")), false);
    for (const SaveRun& run : saveRuns) {
        SCOPED_TRACE(run.label);
        TmeDBISAMTable& sale = run.kind == Kind::Registration ? *dm->RegistrationTable : *dm->UpgradeTable;
        int failAt = 1;
        for (;; ++failAt) {
            SCOPED_TRACE("store error at write " + std::to_string(failAt));
            // Bounds the endless loop: a save that still fails once the error lies beyond its last
            // expected write ends the test.
            ASSERT_LE(failAt, run.writes + 1) << "the save never went through";
            // Taken before the record is opened. The comparison after the failure happens while
            // the record is still being edited, so it covers what is stored and not what is typed.
            const std::string before = snapshot();
            if (run.edit) {
                ASSERT_TRUE(sale.findKey({reg}));
                sale.edit();
            } else if (run.kind == Kind::Upgrade) {
                // The new upgrade takes its registration, and with it the user number checked
                // below, from the row on which RegistrationTable stands.
                ASSERT_TRUE(dm->RegistrationTable->findKey({reg}));
                sale.insert();
            } else {
                sale.insert();
                put(sale, {{"UserNum", user}, {"ProductID", QStringLiteral("P1")}});
            }
            // Blanks the ID so that the entered text is used: the edit thereby gives up A, and a
            // new upgrade gives up any ID it inherited. Quantity 7 is there to show that typed
            // values outlive the failure.
            put(sale, {{"ProductIDNum", QVariant()}, {"Fraud", true}, {"Quantity", 7}});
            int writes = 0;
            dm->database().setStatementHook([&](const QString& sql, bool) {
                // isDataWrite is tested first, so other statements don't advance the counter and
                // failAt counts data writes alone.
                if (isDataWrite(sql) && ++writes == failAt)
                    throw StoreError(StoreErrorCode::Engine, QStringLiteral("disk full"));
            });
            const auto failure = rules.save(run.kind, sale, QLatin1String(run.entered));
            // The hook refers to writes, which ends with this pass of the loop, so it has to be
            // removed before then. It also must not count or break the statements of the checks
            // that follow.
            dm->database().setStatementHook({});
            if (!failure)
                break;
            EXPECT_EQ(failure->message, QStringLiteral("disk full"));
            // An error at a later write comes after earlier ones have run, such as the new ID's,
            // so equality here means that those were rolled back too.
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(sale.state(), run.edit ? TableState::Edit : TableState::Insert);
            EXPECT_TRUE(sale.value(QStringLiteral("Fraud")).toBool());
            EXPECT_EQ(sale.value(QStringLiteral("Quantity")).toInt(), 7);
            EXPECT_EQ(sale.value(QStringLiteral("UserNum")).toInt(), user);
            EXPECT_EQ(sale.fieldByName(QStringLiteral("ProductIDNum")).asInteger(), 0)
                << "no number of the rolled-back ID";
            if (run.edit) {
                EXPECT_EQ(sale.value(QStringLiteral("RegNum")).toInt(), reg);
            }
            // The failed record is still open and has to be dropped before the next attempt starts
            // from the stored data.
            dm->saveCancel(sale);
        }
        // Also catches a save with fewer writes than listed, which the bound inside the loop would
        // let pass.
        EXPECT_EQ(failAt, run.writes + 1);
        // The table still stands on the record just saved, so its ID number can be read without a
        // lookup.
        const int saved = sale.value(QStringLiteral("ProductIDNum")).toInt();
        EXPECT_EQ(idUser(saved).toInt(), user);
        EXPECT_TRUE(idFraud(saved));
        EXPECT_TRUE(userFraud(user));
        if (run.kind == Kind::Upgrade) {
            EXPECT_EQ(numUpgrades(reg), 2);
        }
        if (run.edit) {
            EXPECT_TRUE(idUser(a).isNull());
            // A back on the registration, for the runs that follow.
            ASSERT_TRUE(sale.findKey({reg}));
            // This save frees the entered ID and clears the fraud mark of the sale, so the later
            // runs start again from a registration that carries A.
            sale.edit();
            sale.setValue(QStringLiteral("ProductIDNum"), a);
            sale.setValue(QStringLiteral("Fraud"), false);
            ASSERT_FALSE(rules.save(run.kind, sale));
        }
    }
}

// The test runs itself in a child process, which opens the parent's store, makes the save and is
// killed at a given write. SIGKILL can't be caught, so no destructor or rollback code runs in the
// child, and the store has to be whole again from what is on disk.
TEST_F(SaleRulesTest, AProcessKilledDuringASaveLeavesEveryTableAsBefore)
{
    // Only the child has this role. It has to return before the parent's part, or it would start
    // children of its own.
    if (ChildProcess::role() == QLatin1String("saver")) {
        const QString folderPath = ChildProcess::value(QStringLiteral("folder"));
        const int killAt = ChildProcess::value(QStringLiteral("killAt")).toInt();
        const int reg = ChildProcess::value(QStringLiteral("reg")).toInt();
        Settings childSettings(folderPath + QStringLiteral("/quorvane.INI"), folderPath + QStringLiteral("/Data/"));
        childSettings.load();
        TDataModule1 child(childSettings, formats, folderPath);
        child.openStore();
        int writes = 0;
        child.database().setStatementHook([&](const QString& sql, bool) {
            // Counts data writes as in the test above, but ends the process at the chosen one
            // instead of throwing.
            if (isDataWrite(sql) && ++writes == killAt)
                std::raise(SIGKILL);
        });
        ASSERT_TRUE(child.RegistrationTable->findKey({reg}));
        child.RegistrationTable->edit();
        child.RegistrationTable->setValue(QStringLiteral("ProductIDNum"), QVariant());
        child.RegistrationTable->setValue(QStringLiteral("Fraud"), true);
        SaleRules(child).save(Kind::Registration, *child.RegistrationTable, QStringLiteral("KILL-NEW"));
        // Reached only if the process outlived the save, for example because the save made fewer
        // writes than killAt.
        ADD_FAILURE() << "the save ended after " << writes << " writes without being killed";
        return;
    }
    const int user = addUser(QStringLiteral("Killed"));
    const int a = addId(QStringLiteral("P1"), QStringLiteral("KILL-A"));
    const int reg = saveNewRegistration(user, QStringLiteral("P1"), a, false);
    const std::string before = snapshot();
    // The snapshot needs an open store, so the parent closes it afterwards. Each child then works
    // on the files alone, and the parent reads them afresh when it reopens them.
    dm->closeStore();
    // The child makes the same kind of save as the edited registration in saveRuns, which has 5
    // data writes, so each of them is hit once.
    for (int killAt = 1; killAt <= 5; ++killAt) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt));
        const auto outcome =
            ChildProcess::runCurrentTest(QStringLiteral("saver"), {{QStringLiteral("folder"), folder.path()},
                                                                   {QStringLiteral("killAt"), QString::number(killAt)},
                                                                   {QStringLiteral("reg"), QString::number(reg)}});
        ASSERT_TRUE(outcome.finished);
        // Tells a kill from an ordinary exit. Without this check, a child that ended before saving
        // anything would also leave the snapshot unchanged.
        EXPECT_TRUE(outcome.killed) << outcome.output.toStdString();
        dm->openStore();
        EXPECT_EQ(snapshot(), before);
        dm->closeStore();
    }
    // Unkilled, the same save goes through.
    dm->openStore();
    // KILL-NEW is accepted as a new ID here, which it would not be if one of the killed saves had
    // left it behind. The change in the snapshot shows that the comparison above can notice such a
    // save.
    EXPECT_FALSE(editSale(Kind::Registration, reg, 0, true, QStringLiteral("KILL-NEW")));
    EXPECT_NE(snapshot(), before);
    EXPECT_TRUE(idUser(a).isNull());
    EXPECT_TRUE(userFraud(user));
}
