#pragma once

#include "customers/SalesFixture.h"

#include "mailin/DataItemCatalogue.h"
#include "mailwindow/DuplicateOrder.h"
#include "mailwindow/OrderCommit.h"
#include "mailwindow/OrderReview.h"

// The sales fixture with what a reviewed order needs: both products at version 7, priced 40 (upgrades 15),
// P1 taking typed (key-generated) IDs and P2 numbering its own; and orders built as the review builds them.
class OrderFixture : public SalesFixture
{
protected:
    OrderFixture() : review(*dm), committer(*dm)
    {
        for (const QString& product : {QStringLiteral("P1"), QStringLiteral("P2")}) {
            setProductValue(product, "VersionNum", 7);
            setProductValue(product, "Price", QVariant::fromValue(money(40)));
            setProductValue(product, "UpgradePrice", QVariant::fromValue(money(15)));
        }
    }

    static Money money(int whole) { return Money::fromUnits(std::int64_t(whole) * Money::Scale); }

    // A parsed mail without a product: the buyer's boxes filled.
    MergedOrder parsedOrder()
    {
        MergedOrder o = review.defaults();
        o.LastName = QStringLiteral("Smith");
        o.FirstName = QStringLiteral("Jo");
        o.EMail = QStringLiteral("jo@example.com");
        o.Country = QStringLiteral("U.S.A.");
        o.dateBought = QDate(2025, 5, 6);
        o.mailText = QStringLiteral("Order 1\rName: Jo Smith");
        return o;
    }

    // A new buyer's order for the product, as a user would leave the review after choosing it.
    MergedOrder order(const QString& product = QStringLiteral("P2"))
    {
        MergedOrder o = parsedOrder();
        o.productId = product;
        EXPECT_TRUE(review.productChosen(o));
        review.recalculate(o);
        return o;
    }

    // The same for an existing buyer: "Is a new User" unticked and the user chosen.
    MergedOrder knownBuyerOrder(int userNum, bool upgrade, const QString& product = QStringLiteral("P2"))
    {
        MergedOrder o = order(product);
        if (upgrade) {
            o.isUpgrade = true;
            review.saleKindClicked(o);
        } else {
            o.isNewUser = false;
            o.newUserClicked();
        }
        o.userId = QString::number(userNum);
        return o;
    }

    // The order as it came from a stored mail with these names.
    static MergedOrder fromMail(MergedOrder o, const QString& messageId, int popNum, const QString& uniqueId)
    {
        o.messageId = messageId;
        o.popNum = popNum;
        o.uniqueId = uniqueId;
        return o;
    }

    int addRegistration(int userNum, const QString& product, const QVariant& idNum = {})
    {
        return add("Registrations.DAT", {{"UserNum", userNum},
                                         {"ProductID", product},
                                         {"DateBought", QDate(2024, 1, 1)},
                                         {"NumUpgrades", 0},
                                         {"ProductIDNum", idNum},
                                         {"ProductIndex", productIndexOf(product)},
                                         {"UserName", QStringLiteral("Stored")}});
    }

    // A customer with stored data an update may keep or overwrite.
    int addFullUser()
    {
        return add("Users.DAT", {{"LastName", QStringLiteral("Stored")},
                                 {"FirstName", QStringLiteral("Old")},
                                 {"Phone", QStringLiteral("555-1234")},
                                 {"City", QStringLiteral("Oldtown")},
                                 {"EMail", QStringLiteral("old@example.com")},
                                 {"ValidEmail", false},
                                 {"Fraud", false}});
    }

    // A parser for the shop's order mails (subject "Order", from the sender), each rule a token on its own line
    // and the data item the text after it fills.
    struct ParserRule
    {
        const char* token;
        DataItemGroup group;
        const char* item;
    };
    int addParser(const QString& description, const QString& sender, std::initializer_list<ParserRule> rules)
    {
        const int parser = add("EMailParsers.DAT", {{"Description", description},
                                                    {"Subject", QStringLiteral("Order")},
                                                    {"PartialMatch", true},
                                                    {"FromEmail", sender},
                                                    {"HasItems", int(rules.size())}});
        for (const auto& r : rules)
            add("EMailParserItems.DAT", {{"ParserNum", parser},
                                         {"Positioning", 1},
                                         {"DataRules", 2},
                                         {"Match", 1},
                                         {"Token", QLatin1String(r.token)},
                                         {"DataItem", QLatin1String(r.item)},
                                         {"DataItemTable", int(r.group)},
                                         {"MatchCaseSensitive", true},
                                         {"MatchWholeWords", false}});
        return parser;
    }

    OrderReview review;
    OrderCommit committer;
};
