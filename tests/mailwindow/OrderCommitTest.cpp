/*
 * Commits merged orders through OrderCommit into the fixture's store and reads the tables back. A
 * test builds an order with order() or knownBuyerOrder(), changes its boxes as the review would,
 * commits it, and compares the result's status, messages and record numbers with the stored rows.
 * Where a commit must leave nothing behind, snapshot() is taken before it and compared afterwards.
 * Later tests use the store's statement hook to throw, or to kill a child process, at a chosen
 * write. The final one saves orders and checks which of them DuplicateOrder recognises.
 */
#include "OrderFixture.h"

#include "support/ChildProcess.h"

#include "store/StoreError.h"

#include <csignal>
#include <functional>

using Status = OrderCommit::Status;
using Page = MergedOrder::Page;

namespace {
// Builds the value a money column is compared with. A unit is a ten-thousandth: the tests below
// expect 12345000 for a typed 1.234,50 and 120000 for 12,00.
QVariant moneyValue(std::int64_t units)
{
    return QVariant::fromValue(Money::fromUnits(units));
}
} // namespace

// Adds readers for a single stored field. Each names the table's index on its record number, so
// the numbers in a commit's result can be passed straight in.
class OrderCommitTest : public OrderFixture
{
protected:
    QVariant userField(int userNum, const char* field)
    {
        return valueOf("Users.DAT", "UserTableIndex1", userNum, field);
    }
    QVariant regField(int regNum, const char* field)
    {
        return valueOf("Registrations.DAT", "RegistrationTableIndex1", regNum, field);
    }
    QVariant upgradeField(int upgradeNum, const char* field)
    {
        return valueOf("Upgrades.DAT", "UpgradeTableIndex1", upgradeNum, field);
    }
};

TEST_F(OrderCommitTest, FailedChecksKeepTheReviewOpenAndWriteNothing)
{
    const int user = addFullUser();
    // One snapshot serves all cases. None of them may write, so a row left behind by one case
    // would also fail the cases after it.
    const std::string before = snapshot();
    // Each change spoils one thing in an order that would otherwise pass. The page and box tell
    // where the review has to send the user, and an empty message stands for the usual "This field
    // is required".
    const struct
    {
        const char* label;
        std::function<void(MergedOrder&)> change;
        Page page;
        const char* box;
        QString message;
    } cases[] = {
        {"no product",
         [](MergedOrder& o) { o.productId = QStringLiteral("  "); },
         Page::Registrations,
         "productId",
         {}},
        {"no version bought",
         [](MergedOrder& o) { o.versionBoughtNum.reset(); },
         Page::Registrations,
         "versionBoughtNum",
         {}},
        {"no current version",
         [](MergedOrder& o) { o.currVersionNum.reset(); },
         Page::Registrations,
         "currVersionNum",
         {}},
        {"new buyer without last name",
         [](MergedOrder& o) { o.LastName = QStringLiteral(" "); },
         Page::User,
         "LastName",
         {}},
        {"new buyer without first name", [](MergedOrder& o) { o.FirstName.clear(); }, Page::User, "FirstName", {}},
        {"new buyer without e-mail", [](MergedOrder& o) { o.EMail.clear(); }, Page::User, "EMail", {}},
        {"blanking a known buyer needs the names",
         [&](MergedOrder& o) {
             // Setting the flag does not run its click handler, so every change of a flag here is
             // followed by the matching call, as a click in the review would do.
             o.isNewUser = false;
             o.newUserClicked();
             o.userId = QString::number(user);
             // With this flag off, blank boxes overwrite stored values. A known buyer's name could
             // then be wiped out, which is why the names are required here just as for a new
             // buyer.
             o.nonBlankOnly = false;
             o.nonBlankOnlyClicked();
             // Cleared last, so that nothing the handlers do can fill the box again.
             o.FirstName.clear();
         },
         Page::User,
         "FirstName",
         {}},
        {"known buyer without user",
         [](MergedOrder& o) {
             // The missing user is reported on the Registrations page, not on the User page,
             // because the userId box is reported there.
             o.isNewUser = false;
             o.newUserClicked();
         },
         Page::Registrations,
         "userId",
         {}},
        {"upgrade naming no user",
         [](MergedOrder& o) {
             o.isUpgrade = true;
             o.saleKindClicked();
             // A number that finds no user is treated like an empty box: same page, same box and
             // same message.
             o.userId = QStringLiteral("999");
         },
         Page::Registrations,
         "userId",
         {}},
        {"'447,00' with a comma for grouping", [](MergedOrder& o) { o.price = QStringLiteral("447,00"); },
         Page::Registrations, "price", QStringLiteral("'447,00' is not a valid amount")},
        {"'abc' as fees", [](MergedOrder& o) { o.fees = QStringLiteral("abc"); }, Page::Registrations, "fees",
         QStringLiteral("'abc' is not a valid amount")},
        {"'1.234,50' in dollars", [](MergedOrder& o) { o.taxes = QStringLiteral("1.234,50"); }, Page::Registrations,
         "taxes", QStringLiteral("'1.234,50' is not a valid amount")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh order for each case, so the changes do not add up and each failure has a single
        // cause.
        MergedOrder o = order();
        c.change(o);
        const OrderCommit::Result result = committer.commit(o);
        EXPECT_EQ(result.status, Status::StayOpen);
        EXPECT_EQ(result.page, c.page);
        EXPECT_EQ(result.box, QLatin1String(c.box));
        // The whole list is compared, so a failed check has to give exactly one message.
        EXPECT_EQ(result.messages,
                  QStringList{c.message.isEmpty() ? QStringLiteral("This field is required") : c.message});
        EXPECT_FALSE(result.committed);
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(OrderCommitTest, NewBuyerAndRegistration)
{
    // Amounts in this currency are read with a dot for grouping and a comma for decimals. The text
    // 1.234,50 therefore passes here and becomes 1234.50, while the same text is refused in
    // dollars in the test above.
    const int euro = 5;
    for (bool deleteEmail : {true, false}) {
        SCOPED_TRACE(deleteEmail ? "delete box ticked" : "delete box unticked");
        // Counted anew in each round. Both rounds commit a buyer with the same name and address as
        // a new user, and each must add one row; the commit does not join them.
        const int users = countOf("Users.DAT");
        MergedOrder o = order();
        o.deleteEmail = deleteEmail;
        // A last name of blanks alone is refused, but one with other characters is stored as
        // typed, so the trailing space has to turn up in the user and in the registration's
        // UserName.
        o.LastName = QStringLiteral("Smith ");
        o.Phone = QStringLiteral("bad phone"); // the masks never block
        o.currencyNum = euro;
        o.price = QStringLiteral("1.234,50");
        o.netIncome.clear(); // takes the price
        o.fees = QStringLiteral("12,00");
        // No text at all is a valid amount and is stored as zero money, as the TaxAmount check
        // below shows.
        o.taxes = QString();
        o.quantity = 2;
        const OrderCommit::Result result = committer.commit(o);
        ASSERT_EQ(result.status, Status::Saved) << result.messages.join(u'\n').toStdString();
        // The committed flag follows the delete box, not the saving: both rounds end as Saved, but
        // only the one with the box ticked reports committed.
        EXPECT_EQ(result.committed, deleteEmail);
        EXPECT_EQ(countOf("Users.DAT"), users + 1);
        const int user = result.userNum;
        EXPECT_EQ(userField(user, "LastName").toString(), QStringLiteral("Smith "));
        EXPECT_EQ(userField(user, "FirstName").toString(), QStringLiteral("Jo"));
        EXPECT_EQ(userField(user, "Phone").toString(), QStringLiteral("bad phone"));
        EXPECT_EQ(userField(user, "EMail").toString(), QStringLiteral("jo@example.com"));
        EXPECT_TRUE(userField(user, "ValidEmail").toBool());
        EXPECT_FALSE(userField(user, "Fraud").toBool());
        const int reg = result.regNum;
        EXPECT_EQ(regField(reg, "UserNum").toInt(), user);
        EXPECT_EQ(regField(reg, "ProductID").toString(), QStringLiteral("P2"));
        EXPECT_EQ(regField(reg, "ProductName").toString(), QStringLiteral("Product P2"));
        EXPECT_EQ(regField(reg, "ProductIndex").toInt(), productIndexOf(QStringLiteral("P2")));
        EXPECT_EQ(regField(reg, "UserName").toString(), QStringLiteral("Smith "));
        EXPECT_EQ(regField(reg, "NumUpgrades").toInt(), 0);
        EXPECT_EQ(regField(reg, "Quantity").toInt(), 2);
        EXPECT_EQ(regField(reg, "VersionBoughtNum").toInt(), 7);
        EXPECT_EQ(regField(reg, "CurrVersionNum").toInt(), 7);
        EXPECT_EQ(regField(reg, "DateBought").toDate(), QDate(2025, 5, 6));
        // In a registration the EMail column holds the text of the order mail; in Users the column
        // of the same name holds the address.
        EXPECT_EQ(regField(reg, "EMail").toString(), o.mailText);
        EXPECT_EQ(regField(reg, "Currency").toInt(), euro);
        EXPECT_EQ(regField(reg, "Price"), moneyValue(12345000));
        EXPECT_EQ(regField(reg, "NetIncome"), moneyValue(12345000));
        EXPECT_EQ(regField(reg, "FeeAmount"), moneyValue(120000));
        EXPECT_EQ(regField(reg, "TaxAmount"), moneyValue(0));
        EXPECT_FALSE(regField(reg, "Fraud").toBool());
        // The order brings no registration ID, so the column stays null.
        EXPECT_TRUE(regField(reg, "ProductIDNum").isNull());
    }
    EXPECT_EQ(countOf("Upgrades.DAT"), 0);
}

TEST_F(OrderCommitTest, KnownBuyerUpdateRule)
{
    // The three outcomes for a box: without update even a filled box is ignored; with update a
    // filled box replaces the stored value and a blank one keeps it; with overwrite a blank box
    // empties the field. The stored columns give what addFullUser() wrote, or what the boxes put
    // in its place.
    const struct
    {
        const char* label;
        bool update;
        bool overwrite;
        QString phone;
        QString email;
        const char* lastName;
        const char* storedPhone;
        const char* storedEmail;
        // True just where a new address was written. Without one the stored false remains, even
        // when other fields of the buyer are updated.
        bool validEmail;
    } cases[] = {
        {"no update",
         false,
         false,
         {},
         QStringLiteral("new@example.com"),
         "Stored",
         "555-1234",
         "old@example.com",
         false},
        {"non blank only: a blank phone stays",
         true,
         false,
         {},
         QStringLiteral("new@example.com"),
         "Smith",
         "555-1234",
         "new@example.com",
         true},
        {"a typed phone is written untrimmed",
         true,
         false,
         QStringLiteral(" 555-9999"),
         {},
         "Smith",
         " 555-9999",
         "old@example.com",
         false},
        {"overwrite with blanks",
         true,
         true,
         {},
         QStringLiteral("new@example.com"),
         "Smith",
         "",
         "new@example.com",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int user = addFullUser();
        // A registration made before the commit, for another product, shows whether a changed last
        // name reaches the copies in the buyer's existing registrations.
        const int older = addRegistration(user, QStringLiteral("P1"));
        MergedOrder o = knownBuyerOrder(user, false);
        o.updateUserInfo = c.update;
        o.updateUserInfoClicked();
        if (c.overwrite) {
            // Only switched off when the case asks for it; otherwise the order keeps the rule that
            // blank boxes change nothing.
            o.nonBlankOnly = false;
            o.nonBlankOnlyClicked();
        }
        // The boxes are filled after the click handlers, so the values under test are the ones
        // committed, whatever the handlers placed there.
        o.Phone = c.phone;
        o.EMail = c.email;
        // Blank in every case, so City shows the rule by itself: Oldtown survives unless blanks
        // may overwrite.
        o.City.clear();
        const OrderCommit::Result result = committer.commit(o);
        ASSERT_EQ(result.status, Status::Saved) << result.messages.join(u'\n').toStdString();
        EXPECT_EQ(result.userNum, user);
        EXPECT_EQ(userField(user, "LastName").toString(), QLatin1String(c.lastName));
        EXPECT_EQ(userField(user, "Phone").toString(), QLatin1String(c.storedPhone));
        EXPECT_EQ(userField(user, "EMail").toString(), QLatin1String(c.storedEmail));
        EXPECT_EQ(userField(user, "City").toString(), c.overwrite ? QString() : QStringLiteral("Oldtown"));
        EXPECT_EQ(userField(user, "ValidEmail").toBool(), c.validEmail);
        // The new registration carries the stored last name, and so do the buyer's older ones.
        EXPECT_EQ(regField(result.regNum, "UserName").toString(), QLatin1String(c.lastName));
        EXPECT_EQ(regField(older, "UserName").toString(), QLatin1String(c.update ? c.lastName : "Stored"));
        EXPECT_EQ(regField(result.regNum, "UserNum").toInt(), user);
    }
}

TEST_F(OrderCommitTest, UpgradeFindsTheRegistrationItUpgrades)
{
    // A null message marks a case that must succeed. The pick is a position in regs and also the
    // row chosen in the callback; with a single registration the callback is not called and pick 0
    // just names the expected record.
    const struct
    {
        const char* label;
        int registrations;
        int pick; // row picked, -1 cancels
        const char* message;
    } cases[] = {
        {"none", 0, 0, "User ID/Product ID combination doesn't have Registration to Upgrade."},
        {"one", 1, 0, nullptr},
        {"two, the second picked", 2, 1, nullptr},
        {"two, cancelled", 2, -1, "You must select the Registration Record this upgrades"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int user = addFullUser();
        const int other = addFullUser();
        // Neither of these two may be counted or upgraded: one matches only the product and the
        // other only the buyer, while the search needs both.
        addRegistration(other, QStringLiteral("P2")); // another buyer's
        addRegistration(user, QStringLiteral("P1"));  // another product
        QList<int> regs;
        for (int i = 0; i < c.registrations; ++i)
            regs << addRegistration(user, QStringLiteral("P2"));
        // Taken after the set-up rows are added, so the comparison covers the commit alone.
        const std::string before = snapshot();
        MergedOrder o = knownBuyerOrder(user, true);
        // In dollars the currency sign and the grouping comma are accepted, giving 1234.50 or
        // 12345000 units, the same sum that 1.234,50 gives in the other currency.
        o.price = QStringLiteral("$1,234.50");
        int asked = 0;
        // The callback plays the user choosing a registration. It gets a table limited to the
        // candidates, leaves it standing on the chosen row and returns true; false cancels the
        // commit.
        const OrderCommit::Result result = committer.commit(o, [&](TmeDBISAMTable& limited) {
            ++asked;
            EXPECT_EQ(limited.recordCount(), c.registrations);
            if (c.pick < 0)
                return false;
            limited.first();
            // Moves from the first row, so pick 0 stays there and pick 1 lands on the second. That
            // row must be regs[1], which needs the candidates to come in the order they were
            // added.
            limited.moveBy(c.pick);
            return true;
        });
        // The question is asked once and only for two or more candidates. None is an error
        // straight away, and a single one is taken without asking.
        EXPECT_EQ(asked, c.registrations > 1 ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(result.status, Status::Failed);
            EXPECT_EQ(result.messages, QStringList{QLatin1String(c.message)});
            EXPECT_FALSE(result.committed);
            // An upgrade that finds no registration must not leave the customer's update behind
            // either.
            EXPECT_EQ(snapshot(), before);
            continue;
        }
        ASSERT_EQ(result.status, Status::Saved) << result.messages.join(u'\n').toStdString();
        // With one candidate pick is 0, which names the sole registration; with two, pick 1 names
        // the second.
        const int upgraded = regs[c.pick];
        EXPECT_EQ(result.regNum, upgraded);
        // The counter goes up on the chosen registration alone; the other candidate keeps 0.
        for (int reg : regs)
            EXPECT_EQ(numUpgrades(reg), reg == upgraded ? 1 : 0);
        const int upgrade = result.upgradeNum;
        EXPECT_EQ(upgradeField(upgrade, "RegNum").toInt(), upgraded);
        EXPECT_EQ(upgradeField(upgrade, "UserNum").toInt(), user);
        EXPECT_EQ(upgradeField(upgrade, "ProductID").toString(), QStringLiteral("P2"));
        EXPECT_EQ(upgradeField(upgrade, "Price"), moneyValue(12345000));
        EXPECT_EQ(upgradeField(upgrade, "ProductIndex").toInt(), productIndexOf(QStringLiteral("P2")));
        EXPECT_EQ(upgradeField(upgrade, "EMail").toString(), o.mailText);
        // The customer's data was updated with the review's non-blank boxes.
        EXPECT_EQ(userField(user, "LastName").toString(), QStringLiteral("Smith"));
        EXPECT_EQ(userField(user, "Phone").toString(), QStringLiteral("555-1234"));
    }
}

TEST_F(OrderCommitTest, RegistrationIds)
{
    // This ID has no user yet. What stands in the way of the generated key is only that P1 already
    // has the same text.
    const int taken = addId(QStringLiteral("P1"), QStringLiteral("ABC-123"));
    const int unused = addId(QStringLiteral("P2"), QStringLiteral("XYZ-9"));
    // The ID comes either as typed text from a key generator or as the number of an existing
    // record. Keys are compared without regard to letter case: abc-123 is refused because P1 holds
    // ABC-123. That failure gives two messages, the cause first.
    const struct
    {
        const char* label;
        bool upgrade;
        QString product;
        QString typed; // a key-generated ID
        int chosen;    // "Reg ID Rec #"
        QStringList messages;
    } cases[] = {
        {"an unused ID chosen", false, QStringLiteral("P2"), {}, unused, {}},
        {"a generated key", false, QStringLiteral("P1"), QStringLiteral("GEN-1"), 0, {}},
        {"a generated key for an upgrade", true, QStringLiteral("P1"), QStringLiteral("GEN-2"), 0, {}},
        {"a generated key the product has",
         false,
         QStringLiteral("P1"),
         QStringLiteral("abc-123"),
         0,
         {QStringLiteral("Duplicate Registration # for this product"),
          QStringLiteral("Could not create Registration ID")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int user = addFullUser();
        // The upgrade case needs this registration to find something to upgrade. The other cases
        // make a new buyer through order() and are not affected by it.
        addRegistration(user, c.product);
        MergedOrder o = c.upgrade ? knownBuyerOrder(user, true, c.product) : order(c.product);
        // The hidden record box tells the commit to take the typed key and not a chosen record, so
        // it has to agree with which of the two is filled.
        o.regIdRecHidden = !c.typed.isEmpty();
        o.registrationId = c.typed;
        // With 0 the order keeps the record number it was built with.
        if (c.chosen)
            o.regIdRecNum = c.chosen;
        const std::string before = snapshot();
        const OrderCommit::Result result = committer.commit(o);
        if (!c.messages.isEmpty()) {
            EXPECT_EQ(result.status, Status::Failed);
            EXPECT_EQ(result.messages, c.messages);
            EXPECT_EQ(snapshot(), before);
            // The refused key must not have handed the existing ID to the buyer.
            EXPECT_TRUE(idUser(taken).isNull());
            continue;
        }
        ASSERT_EQ(result.status, Status::Saved) << result.messages.join(u'\n').toStdString();
        const int idNum = result.productIdNum;
        // A number above 0 means the sale carries an ID; the lookups below need a real record.
        ASSERT_GT(idNum, 0);
        if (c.chosen)
            EXPECT_EQ(idNum, c.chosen);
        else
            EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", idNum, "RegistrationID").toString(), c.typed);
        EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", idNum, "ProductNum").toString(), c.product);
        EXPECT_EQ(idUser(idNum).toInt(), result.userNum);
        // The ID's number is kept with what was sold: in the upgrade record for an upgrade,
        // otherwise in the new registration.
        const QVariant stored =
            c.upgrade ? upgradeField(result.upgradeNum, "ProductIDNum") : regField(result.regNum, "ProductIDNum");
        EXPECT_EQ(stored.toInt(), idNum);
    }
}

TEST_F(OrderCommitTest, CursorsStandWhereTheyStoodAndAnOpenEditIsNotDisturbed)
{
    const int user = addFullUser();
    const int first = addRegistration(user, QStringLiteral("P2"));
    const int second = addRegistration(user, QStringLiteral("P1"));
    TmeDBISAMTable& regs = *dm->RegistrationTable;
    // The shared table is put on another index and on a known row, so a commit that leaves its own
    // index or position behind is noticed.
    regs.setIndexName(QStringLiteral("ProductID"));
    regs.refresh();
    ASSERT_TRUE(regs.findKey({QStringLiteral("P1")}));
    ASSERT_EQ(regs.value(QStringLiteral("RegNum")).toInt(), second);
    for (bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "upgrade" : "registration");
        // The buyer has a single registration for P1, so the upgrade finds it without a pick; this
        // commit is given no callback to ask with.
        MergedOrder o = upgrade ? knownBuyerOrder(user, true, QStringLiteral("P1")) : knownBuyerOrder(user, false);
        const OrderCommit::Result result = committer.commit(o);
        ASSERT_EQ(result.status, Status::Saved) << result.messages.join(u'\n').toStdString();
        EXPECT_EQ(regs.indexName(), QStringLiteral("ProductID"));
        EXPECT_EQ(regs.value(QStringLiteral("RegNum")).toInt(), second);
        EXPECT_EQ(regs.state(), TableState::Browse);
        // Equal counts show that the shared table sees the new row and that no range or filter
        // from the search was left on it.
        EXPECT_EQ(regs.recordCount(), countOf("Registrations.DAT"));
    }
    EXPECT_EQ(numUpgrades(second), 1);
    EXPECT_EQ(numUpgrades(first), 0);

    // An edit open in a shared table makes the commit refuse at once. The order itself is valid,
    // so the message can only come from the edit, which must still be open afterwards.
    dm->UserTable->first();
    dm->UserTable->edit();
    const std::string before = snapshot();
    MergedOrder o = order();
    const OrderCommit::Result refused = committer.commit(o);
    EXPECT_EQ(refused.status, Status::StayOpen);
    EXPECT_EQ(refused.messages, QStringList{QStringLiteral("Please Save or Cancel your changes first")});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(dm->UserTable->state(), TableState::Edit);
    // Ends the edit begun above, so the table does not stay in Edit state once the test is over.
    dm->saveCancel(*dm->UserTable);
}

// A store error on each write in turn, for a new buyer with a generated key and for an upgrade that updates
// its customer (renaming the copies in the registrations): every table and every open cursor as before.
TEST_F(OrderCommitTest, AStoreErrorAtAnyWriteLeavesEverythingAsBefore)
{
    const int user = addFullUser();
    const int reg = addRegistration(user, QStringLiteral("P1"));
    // A second registration of the same buyer gives the rename another copy of the name to write,
    // and so another place to fail.
    addRegistration(user, QStringLiteral("P2"));
    // An order is built anew on each call, so a failed attempt cannot pass changes on to the next
    // one, and mailSaved can ask about the same mail afterwards.
    const struct
    {
        const char* label;
        std::function<MergedOrder()> make;
    } paths[] = {
        {"new buyer, generated key",
         [&] {
             MergedOrder o = order(QStringLiteral("P1"));
             o.regIdRecHidden = true;
             o.registrationId = QStringLiteral("GEN-X");
             return fromMail(o, QStringLiteral("<new@shop>"), 1, QStringLiteral("uid-new"));
         }},
        {"upgrade with customer update",
         [&] {
             return fromMail(knownBuyerOrder(user, true, QStringLiteral("P1")), QStringLiteral("<up@shop>"), 1,
                             QStringLiteral("uid-up"));
         }},
    };
    // Asks DuplicateOrder whether the store knows this mail. Both the Message-ID and the account
    // with its server ID must be recognised, so a half-remembered mail does not count as saved.
    auto mailSaved = [&](const MergedOrder& o) {
        const QList<DuplicateOrder::Sign> signs = DuplicateOrder(*dm).signs(o);
        return signs.contains(DuplicateOrder::Sign::SameMessageId) &&
               signs.contains(DuplicateOrder::Sign::SameServerMail);
    };
    TmeDBISAMTable& regs = *dm->RegistrationTable;
    TmeDBISAMTable& users = *dm->UserLookupTable;
    for (const auto& path : paths) {
        SCOPED_TRACE(path.label);
        // The shared cursors get a known row and count here; every failed attempt below has to
        // leave them on it.
        ASSERT_TRUE(regs.findKey({reg}));
        users.last();
        const std::string before = snapshot();
        const int regCount = regs.recordCount();
        const int userCount = users.recordCount();
        const int userAt = users.value(QStringLiteral("UserNum")).toInt();
        const int savedMails = countOf("CommittedMails.DAT");
        int failAt = 1;
        // Each round lets one more write through before the failure. If a commit makes n data
        // writes, rounds 1 to n fail and round n + 1 is never interrupted, so it is saved and ends
        // the loop.
        for (;; ++failAt) {
            SCOPED_TRACE("failing write " + std::to_string(failAt));
            int writes = 0;
            dm->database().setStatementHook([&](const QString& sql, bool) {
                // Only data writes are counted, and only the one numbered failAt throws. Later
                // statements run normally, so the store can undo what was already written.
                if (isDataWrite(sql) && ++writes == failAt)
                    throw StoreError(StoreErrorCode::Engine, QStringLiteral("disk full"));
            });
            MergedOrder o = path.make();
            const OrderCommit::Result result = committer.commit(o);
            // Removed before the checks, whose own statements should not be counted. The hook also
            // refers to writes, which ends with this round.
            dm->database().setStatementHook({});
            if (result.status == Status::Saved)
                break;
            EXPECT_EQ(result.status, Status::Failed);
            // value(0) gives an empty string for an empty list, so a missing message fails the
            // check and does not crash.
            EXPECT_EQ(result.messages.value(0), QStringLiteral("disk full"));
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(regs.recordCount(), regCount);
            EXPECT_EQ(regs.value(QStringLiteral("RegNum")).toInt(), reg);
            EXPECT_EQ(regs.value(QStringLiteral("NumUpgrades")).toInt(), 0);
            EXPECT_EQ(users.recordCount(), userCount);
            EXPECT_EQ(users.value(QStringLiteral("UserNum")).toInt(), userAt);
            EXPECT_FALSE(regs.isEditing() || dm->UpgradeTable->isEditing());
            // The mail is not remembered as saved: a later merge of it is not taken for a duplicate.
            EXPECT_EQ(countOf("CommittedMails.DAT"), savedMails);
            EXPECT_FALSE(mailSaved(path.make()));
            // Without a limit, a commit that failed for another reason would keep this loop
            // running for ever.
            ASSERT_LT(failAt, 50) << "the commit never went through";
        }
        // The loop ends one past the last write, so more than 3 means at least three data writes
        // on the path.
        EXPECT_GT(failAt, 3) << "each path writes several records";
        EXPECT_NE(snapshot(), before);
        EXPECT_EQ(countOf("CommittedMails.DAT"), savedMails + 1);
        EXPECT_TRUE(mailSaved(path.make()));
    }
}

TEST_F(OrderCommitTest, AProcessKilledDuringACommitLeavesEveryTableAsBefore)
{
    // This test runs in two processes. The parent starts it again in the role of committer, and
    // that child takes this branch, commits in the parent's folder and is killed there.
    if (ChildProcess::role() == QLatin1String("committer")) {
        const QString folderPath = ChildProcess::value(QStringLiteral("folder"));
        const int killAt = ChildProcess::value(QStringLiteral("killAt")).toInt();
        Settings childSettings(folderPath + QStringLiteral("/quorvane.INI"), folderPath + QStringLiteral("/Data/"));
        childSettings.load();
        TDataModule1 child(childSettings, formats, folderPath);
        child.openStore();
        int writes = 0;
        child.database().setStatementHook([&](const QString& sql, bool) {
            // SIGKILL cannot be caught, so no destructor and no rollback runs in the child. What
            // it had written must be undone from what lies on disk.
            if (isDataWrite(sql) && ++writes == killAt)
                std::raise(SIGKILL);
        });
        OrderReview childReview(child);
        MergedOrder o = childReview.defaults();
        o.LastName = QStringLiteral("Killed");
        o.FirstName = QStringLiteral("K");
        o.EMail = QStringLiteral("k@example.com");
        o.dateBought = QDate(2025, 1, 1);
        o.productId = QStringLiteral("P1");
        // Called once productId is set, as it works on the product named in the order.
        childReview.productChosen(o);
        o.regIdRecHidden = true;
        o.registrationId = QStringLiteral("KILL-1");
        OrderCommit(child).commit(o);
        // Reached only if the commit made fewer than killAt writes, in which case nothing was
        // tested.
        ADD_FAILURE() << "the commit ended after " << writes << " writes without being killed";
        return;
    }
    const std::string before = snapshot();
    // The parent lets go of the store before the child opens the same folder.
    dm->closeStore();
    // The child's order brings a new buyer and a generated key and must make at least four data
    // writes, or the last round would not be killed.
    for (int killAt = 1; killAt <= 4; ++killAt) {
        SCOPED_TRACE("killed at write " + std::to_string(killAt));
        const auto outcome = ChildProcess::runCurrentTest(
            QStringLiteral("committer"),
            {{QStringLiteral("folder"), folder.path()}, {QStringLiteral("killAt"), QString::number(killAt)}});
        ASSERT_TRUE(outcome.finished);
        EXPECT_TRUE(outcome.killed) << outcome.output.toStdString();
        // Opening the store again is the step after which a half-done commit must have vanished;
        // the snapshot is read only then.
        dm->openStore();
        EXPECT_EQ(snapshot(), before);
        dm->closeStore();
    }
    // Gives the fixture its store back open, as the test found it.
    dm->openStore();
}

// The signs of an order saved before, against two saved order mails (one without a Message-ID) and a
// registration entered by hand.
TEST_F(OrderCommitTest, DuplicateOrderSigns)
{
    using Sign = DuplicateOrder::Sign;
    MergedOrder first = fromMail(order(), QStringLiteral("<m1@shop>"), 1, QStringLiteral("u1"));
    ASSERT_EQ(committer.commit(first).status, Status::Saved);
    MergedOrder second = order(QStringLiteral("P1"));
    second.EMail = QStringLiteral("second@example.com");
    second.regIdRecHidden = true;
    second.registrationId = QStringLiteral("GEN-2");
    // Saved without a Message-ID, so that an incoming order which has none either could wrongly
    // match it.
    second = fromMail(second, QString(), 1, QStringLiteral("u2"));
    ASSERT_EQ(committer.commit(second).status, Status::Saved);
    const int byHand = addUser(QStringLiteral("Hand"));
    {
        // The cursor lives in its own block and is closed again before the registration is added.
        auto users =
            TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Users.DAT"), QStringLiteral("UserTableIndex1"));
        ASSERT_TRUE(users->findKey({byHand}));
        users->edit();
        users->setValue(QStringLiteral("EMail"), QStringLiteral("hand@example.com"));
        users->post();
    }
    addRegistration(byHand, QStringLiteral("P1")); // bought 1/1/2024

    const QDate firstDay(2025, 5, 6);
    const struct
    {
        const char* label;
        QString messageId;
        int popNum;
        QString uniqueId;
        QString email;
        QString product;
        QDate day;
        // The order of the signs matters, as the lists are compared whole: message, server mail,
        // sale.
        QList<Sign> expected;
    } cases[] = {
        {"a new order",
         QStringLiteral("<m9@shop>"),
         1,
         QStringLiteral("u9"),
         QStringLiteral("new@example.com"),
         QStringLiteral("P2"),
         firstDay,
         {}},
        {"the same Message-ID from another account",
         QStringLiteral("<m1@shop>"),
         2,
         QStringLiteral("other"),
         QStringLiteral("new@example.com"),
         QStringLiteral("P2"),
         firstDay,
         {Sign::SameMessageId}},
        {"the same account and server ID",
         QString(),
         1,
         QStringLiteral("u1"),
         QStringLiteral("new@example.com"),
         QStringLiteral("P2"),
         firstDay,
         {Sign::SameServerMail}},
        {"the server ID of another account",
         QString(),
         2,
         QStringLiteral("u1"),
         QStringLiteral("new@example.com"),
         QStringLiteral("P2"),
         firstDay,
         {}},
        {"the server ID in another letter case",
         QString(),
         1,
         QStringLiteral("U1"),
         QStringLiteral("new@example.com"),
         QStringLiteral("P2"),
         firstDay,
         {}},
        {"no Message-ID, like the second saved mail",
         QString(),
         1,
         QStringLiteral("u8"),
         QStringLiteral("new@example.com"),
         QStringLiteral("P2"),
         firstDay,
         {}},
        {"the buyer's address in another case, same product and day",
         QString(),
         0,
         QString(),
         QStringLiteral(" JO@Example.COM "),
         QStringLiteral("P2"),
         firstDay,
         {Sign::SameSale}},
        {"the buyer's address, another day",
         QString(),
         0,
         QString(),
         QStringLiteral("jo@example.com"),
         QStringLiteral("P2"),
         firstDay.addDays(1),
         {}},
        {"the buyer's address, another product",
         QString(),
         0,
         QString(),
         QStringLiteral("jo@example.com"),
         QStringLiteral("P1"),
         firstDay,
         {}},
        {"a registration entered by hand",
         QString(),
         0,
         QString(),
         QStringLiteral("hand@example.com"),
         QStringLiteral("P1"),
         QDate(2024, 1, 1),
         {Sign::SameSale}},
        {"every sign at once",
         QStringLiteral("<m1@shop>"),
         1,
         QStringLiteral("u1"),
         QStringLiteral("jo@example.com"),
         QStringLiteral("P2"),
         firstDay,
         {Sign::SameMessageId, Sign::SameServerMail, Sign::SameSale}},
    };
    const DuplicateOrder duplicates(*dm);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts from the review's defaults, so only the values set here can bring about a sign.
        MergedOrder o = fromMail(review.defaults(), c.messageId, c.popNum, c.uniqueId);
        o.EMail = c.email;
        o.productId = c.product;
        o.dateBought = c.day;
        EXPECT_EQ(duplicates.signs(o), c.expected);
        // A warning text must be there exactly when there is at least one sign.
        EXPECT_EQ(duplicates.warning(o).isEmpty(), c.expected.isEmpty());
    }
}
