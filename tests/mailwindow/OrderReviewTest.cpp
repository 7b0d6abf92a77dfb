/*
 * Checks, without any widgets, how an order under review is filled from a parsed mail, how its
 * option flags drive one another, how its price follows the choices made, and how money texts are
 * read. Each test walks a table of cases: a row builds a new order, applies deliveries or clicks
 * in the listed sequence, and compares the outcome with the row's expectation. The orders come
 * from the fixture's review object, and the expected amounts rest on the fixture's prices of 40
 * and 15 and its version 7. Rows share the database but not the order, so a row can be added or
 * moved without affecting the others.
 */
#include "OrderFixture.h"

#include "mailin/ParsedValues.h"

#include <functional>

namespace {
// One value as the mail parser would hand it over: the table group and field name that address it,
// and the raw text.
struct Delivery
{
    DataItemGroup group;
    const char* name;
    QString value;
};

constexpr auto Users = DataItemGroup::Users;
constexpr auto Sales = DataItemGroup::Registrations;
constexpr auto Ids = DataItemGroup::RegistrationIds;
} // namespace

using OrderReviewTest = OrderFixture;

// Covers what fromParsed adds once the deliveries are in: defaults for what the mail left out, the
// product's name, versions and price, and the record number of a delivered ID.
TEST_F(OrderReviewTest, StepsAfterTheRules)
{
    const int id = addId(QStringLiteral("P2"), QStringLiteral("XYZ-1"));
    // The IDs window shows only one user's IDs: the review looks past that.
    dm->ProductIDTable->setFilter(QStringLiteral("UserNum = 99"));
    dm->ProductIDTable->setFiltered(true);
    // Proves that the filter really hides the ID just added; otherwise the cases expecting idNum
    // would pass even if the lookup respected the filter.
    ASSERT_EQ(dm->ProductIDTable->recordCount(), 0);
    const QDateTime mailDate(QDate(2025, 1, 2), QTime(10, 30));
    // Day and month are both below 13 and differ, so a reader that swapped them would give 3 April
    // instead of 4 March and fail.
    const QDate bought(2024, 3, 4);

    struct Expected
    {
        QString productId;
        QString productName;
        // Stands for both version fields: true expects 7 in each, the fixture's VersionNum, and
        // false expects both to be empty.
        bool versions = false;
        int quantity = 1;
        QDate date;
        QString country = QStringLiteral("U.S.A.");
        QString registrationId;
        // Stays empty when the ID text matches no stored ID of the order's product; the text
        // itself is still expected in registrationId.
        std::optional<int> idNum;
        QString price;
        QString netIncome;
    };
    // The result when the mail delivers nothing usable. The purchase date then falls back to the
    // day of the mail, without its time.
    Expected none;
    none.date = mailDate.date();
    // Builds on the defaults with what a recognised P2 brings in. With quantity 1 and no fee, the
    // net income equals the price of 40.00.
    Expected product = none;
    product.productId = QStringLiteral("P2");
    product.productName = QStringLiteral("Product P2");
    product.versions = true;
    product.price = QStringLiteral("40.00");
    product.netIncome = QStringLiteral("40.00");
    // Takes the expectation by value, so a row changes its own copy and the shared none and
    // product stay as they are for later rows.
    auto with = [](Expected e, const std::function<void(Expected&)>& change) {
        change(e);
        return e;
    };
    const struct
    {
        const char* label;
        QList<Delivery> parsed;
        Expected expected;
    } cases[] = {
        {"nothing delivered", {}, none},
        {"a country is kept",
         {{Users, "Country", QStringLiteral("Canada")}},
         with(none, [](Expected& e) { e.country = QStringLiteral("Canada"); })},
        {"a blank country takes the default", {{Users, "Country", QStringLiteral("  ")}}, none},
        {"a date in the short format",
         {{Sales, "DateBought", dm->formats().shortDateText(bought)}},
         with(none, [&](Expected& e) { e.date = bought; })},
        {"a text that is no date", {{Sales, "DateBought", QStringLiteral("31/31/2024")}}, none},
        {"quantity 3", {{Sales, "Quantity", QStringLiteral("3")}}, with(none, [](Expected& e) { e.quantity = 3; })},
        {"quantity 'two'",
         {{Sales, "Quantity", QStringLiteral("two")}},
         with(none, [](Expected& e) { e.quantity = 0; })},
        {"a product number", {{Sales, "ProductID", QStringLiteral("P2")}}, product},
        {"a product number in the wrong letter case",
         {{Sales, "ProductID", QStringLiteral("p2")}},
         with(none, [](Expected& e) { e.productId = QStringLiteral("p2"); })},
        {"an ID in another letter case",
         {{Sales, "ProductID", QStringLiteral("P2")}, {Ids, "RegistrationID", QStringLiteral("xyz-1")}},
         with(product,
              [&](Expected& e) {
                  // The search ignores letter case and finds the stored XYZ-1, but the order keeps
                  // the text as the mail wrote it.
                  e.registrationId = QStringLiteral("xyz-1");
                  e.idNum = id;
              })},
        {"an ID delivered before its product",
         {{Ids, "RegistrationID", QStringLiteral("XYZ-1")}, {Sales, "ProductID", QStringLiteral("P2")}},
         with(product,
              [&](Expected& e) {
                  // An ID can only be matched within a product, so the lookup must wait until all
                  // deliveries are in, whatever their sequence.
                  e.registrationId = QStringLiteral("XYZ-1");
                  e.idNum = id;
              })},
        {"an ID of another product",
         {{Sales, "ProductID", QStringLiteral("P1")}, {Ids, "RegistrationID", QStringLiteral("XYZ-1")}},
         with(product,
              [](Expected& e) {
                  // P1 has the same price and version as P2, so the product expectation is reused.
                  // idNum stays empty because XYZ-1 belongs to P2.
                  e.productId = QStringLiteral("P1");
                  e.productName = QStringLiteral("Product P1");
                  e.registrationId = QStringLiteral("XYZ-1");
              })},
        {"a parsed price wins over the product's",
         {{Sales, "Price", QStringLiteral("$19.95")}, {Sales, "ProductID", QStringLiteral("P2")}},
         with(product,
              [](Expected& e) {
                  // The parsed price keeps its text, currency sign included, while the net income
                  // is calculated from it and written as a plain 19.95.
                  e.price = QStringLiteral("$19.95");
                  e.netIncome = QStringLiteral("19.95");
              })},
        {"the items offered without effect",
         {{Sales, "EMail", QStringLiteral("a@b.c")},
          {Sales, "CurrVersion", QStringLiteral("9")},
          {Sales, "VersionBought", QStringLiteral("9")},
          {Sales, "FeeAmount", QStringLiteral("3")},
          {Sales, "TaxAmount", QStringLiteral("4")},
          {Ids, "InstallPassword", QStringLiteral("pw")}},
         none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new collection for each row, so a value delivered in one case cannot fill a gap in the
        // next.
        ParsedValues values;
        for (const Delivery& d : c.parsed)
            values.deliver({d.group, QLatin1String(d.name)}, d.value);
        const MergedOrder o = review.fromParsed(values, mailDate, QStringLiteral("the mail"));
        const Expected& e = c.expected;
        EXPECT_EQ(o.productId, e.productId);
        EXPECT_EQ(o.productName, e.productName);
        EXPECT_EQ(o.versionBoughtNum, e.versions ? std::optional<int>(7) : std::nullopt);
        EXPECT_EQ(o.currVersionNum, e.versions ? std::optional<int>(7) : std::nullopt);
        EXPECT_EQ(o.quantity, e.quantity);
        EXPECT_EQ(o.dateBought, e.date);
        EXPECT_EQ(o.Country, e.country);
        EXPECT_EQ(o.registrationId, e.registrationId);
        EXPECT_EQ(o.regIdRecNum, e.idNum);
        EXPECT_EQ(o.price, e.price);
        EXPECT_EQ(o.netIncome, e.netIncome);
        EXPECT_EQ(o.mailText, QStringLiteral("the mail"));
        EXPECT_EQ(o.currencyNum, std::optional<int>(settings.defaultCurrency));
        // No row touches these options, so they must hold their defaults whatever was delivered: a
        // new buyer, a full sale, a reply to write and the mail to delete.
        EXPECT_TRUE(o.deleteEmail && o.generateReply && o.isNewUser);
        EXPECT_FALSE(o.isUpgrade || o.updateUserInfo || o.userIdEnabled());
    }
    // The buyer's texts arrive untrimmed.
    ParsedValues values;
    values.deliver({Users, QStringLiteral("LastName")}, QStringLiteral(" Smith "));
    values.deliver({Users, QStringLiteral("EMail")}, QStringLiteral("jo@example.com"));
    const MergedOrder o = review.fromParsed(values, mailDate, {});
    EXPECT_EQ(o.LastName, QStringLiteral(" Smith "));
    EXPECT_EQ(o.EMail, QStringLiteral("jo@example.com"));
}

// Pins how a click on one option changes the ticks, visibility and enabling of the others,
// including ticks that stay behind in hidden boxes.
TEST_F(OrderReviewTest, OptionClicksLeaveTheDependentBoxesAsTheRulesSay)
{
    enum Click
    {
        Upgrade,
        NewUser,
        Reply,
        Delete,
        Update,
        NonBlank
    };
    struct State
    {
        // The rows fill these flags by position, so their order must match the initialisers below
        // and the list that builds got; a swap would still compile.
        bool newUser, newUserEnabled, userId, update, updateShown, nonBlank, nonBlankShown, overwrite, overwriteShown,
            regIdShown;
        bool operator==(const State&) const = default;
    };
    const State start{true, true, false, false, false, false, false, false, false, false};
    // Back to a new buyer: the hidden "Non Blank Fields Only" keeps the tick the update option gave it.
    const State reset{true, true, false, false, false, true, false, false, false, false};
    // Unticking the new buyer enables the user choice and ticks both the update option and its
    // non-blank restriction. Overwriting blanks appears only once that restriction is unticked.
    const State known{false, true, true, true, true, true, true, false, false, false};
    // Differs from a known buyer in two flags: the new-buyer box is disabled, as an upgrade needs
    // an existing customer, and the registration choice is shown.
    const State upgrade{false, false, true, true, true, true, true, false, false, true};
    const struct
    {
        const char* label;
        QList<Click> clicks;
        State expected;
    } cases[] = {
        {"no click", {}, start},
        {"upgrade", {Upgrade}, upgrade},
        {"upgrade and back", {Upgrade, Upgrade}, reset},
        {"buyer not new", {NewUser}, known},
        {"buyer not new, then the reply box re-ticks the new buyer", {NewUser, Reply}, reset},
        {"buyer not new, then the delete box re-ticks the new buyer", {NewUser, Delete}, reset},
        {"non blank only unticked",
         {NewUser, NonBlank},
         {false, true, true, true, true, false, true, true, true, false}},
        {"non blank only unticked and ticked", {NewUser, NonBlank, NonBlank}, known},
        {"update unticked", {NewUser, Update}, {false, true, true, false, true, true, false, false, false, false}},
        {"update unticked after non blank only",
         {NewUser, NonBlank, Update},
         {false, true, true, false, true, true, false, false, false, false}},
        {"update ticked again", {NewUser, Update, Update}, known},
        {"upgrade keeps the sub-options on a reply click",
         {Upgrade, NonBlank, Reply},
         {false, false, true, true, true, false, true, true, true, true}},
        {"upgrade over a known buyer, then back", {NewUser, Upgrade, Upgrade}, reset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MergedOrder o = review.defaults();
        for (Click click : c.clicks) {
            switch (click) {
            // Each case flips the flag first and then calls the handler, as a checkbox does,
            // because the handler works from the new value.
            case Upgrade:
                o.isUpgrade = !o.isUpgrade;
                o.saleKindClicked();
                break;
            // Reply and delete share the sale-kind handler with the upgrade box. That is why,
            // without an upgrade, clicking either one sets the buyer back to new.
            case Reply:
                o.generateReply = !o.generateReply;
                o.saleKindClicked();
                break;
            case Delete:
                o.deleteEmail = !o.deleteEmail;
                o.saleKindClicked();
                break;
            case NewUser:
                o.isNewUser = !o.isNewUser;
                o.newUserClicked();
                break;
            case Update:
                o.updateUserInfo = !o.updateUserInfo;
                o.updateUserInfoClicked();
                break;
            case NonBlank:
                o.nonBlankOnly = !o.nonBlankOnly;
                o.nonBlankOnlyClicked();
                break;
            }
        }
        const State got{
            o.isNewUser,    o.newUserEnabled(),    o.userIdEnabled(), o.updateUserInfo,        o.updateUserInfoShown(),
            o.nonBlankOnly, o.nonBlankOnlyShown(), o.overwriteBlank,  o.overwriteBlankShown(), o.regIdChoiceShown()};
        EXPECT_TRUE(got == c.expected);
    }
}

// The price must depend only on the final choices, not on their sequence: 40 x 0.9 gives 36.00,
// and the upgrade price 15 x 0.9 gives 13.50. Without a product the text stays empty rather than
// 0.00.
TEST_F(OrderReviewTest, PriceFollowsSaleKindCurrencyAndProductInEitherOrder)
{
    const int rate09 = add("Currency.DAT", {{"ConvertRate", 0.9},
                                            {"Name", QStringLiteral("Point Nine")},
                                            {"Symbol", QStringLiteral("P9")},
                                            {"DecimalSymbol", QStringLiteral(".")},
                                            {"GroupingSymbol", QStringLiteral(",")}});
    enum Step
    {
        ChooseProduct,
        ToggleUpgrade,
        ChooseCurrency
    };
    const struct
    {
        const char* label;
        QList<Step> steps;
        const char* price;
    } cases[] = {
        {"product", {ChooseProduct}, "40.00"},
        {"product, upgrade", {ChooseProduct, ToggleUpgrade}, "15.00"},
        {"product, upgrade, back", {ChooseProduct, ToggleUpgrade, ToggleUpgrade}, "40.00"},
        {"product, currency", {ChooseProduct, ChooseCurrency}, "36.00"},
        {"currency, product", {ChooseCurrency, ChooseProduct}, "36.00"},
        {"product, upgrade, currency", {ChooseProduct, ToggleUpgrade, ChooseCurrency}, "13.50"},
        {"currency, upgrade, product", {ChooseCurrency, ToggleUpgrade, ChooseProduct}, "13.50"},
        {"upgrade without product", {ToggleUpgrade}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MergedOrder o = review.defaults();
        for (Step step : c.steps) {
            if (step == ChooseProduct) {
                // productChosen works from the number already in the order, so it has to be set
                // before the call.
                o.productId = QStringLiteral("P2");
                ASSERT_TRUE(review.productChosen(o));
            } else if (step == ToggleUpgrade) {
                o.isUpgrade = !o.isUpgrade;
                // Goes through the review rather than the order's own handler, because the price
                // has to be chosen anew as well.
                review.saleKindClicked(o);
            } else {
                review.currencyChosen(o, rate09);
            }
        }
        EXPECT_EQ(o.price, QLatin1String(c.price));
    }
    // Choosing a product clears the ID and fee choices; the amounts follow the fee.
    const int fee = add("Fees.DAT", {{"Description", QStringLiteral("Ten percent")}, {"PercentFee", 10.0}});
    MergedOrder o = order();
    // Any number will do here; it only has to be present so that its clearing can be seen further
    // down.
    o.regIdRecNum = 3;
    o.registrationId = QStringLiteral("X");
    o.feeNum = fee;
    o.quantity = 2;
    // Setting the fields changes no amounts by itself. Here 2 x 40 makes 80, ten percent of it is
    // the fee of 8.00, and 72.00 remains.
    review.recalculate(o);
    EXPECT_EQ(o.fees, QStringLiteral("8.00"));
    EXPECT_EQ(o.netIncome, QStringLiteral("72.00"));
    // Choosing the same product again is enough to drop the earlier choices; the product number
    // need not change.
    ASSERT_TRUE(review.productChosen(o));
    EXPECT_FALSE(o.regIdRecNum || o.feeNum);
    EXPECT_TRUE(o.registrationId.isEmpty());
}

TEST_F(OrderReviewTest, MoneyTexts)
{
    const int euro = 5;
    const struct
    {
        const char* text;
        int currency;
        // Empty means the text must be refused. In currency 1 the comma only groups thousands, so
        // 447,00 is rejected instead of being read as 44700; 1.23 fails in the same way where the
        // point is the grouping sign.
        std::optional<std::int64_t> units;
    } cases[] = {
        {"$1,234.50", 1, 12345000},         {"1,234.50", 1, 12345000},    {" 19.95 ", 1, 199500},
        {"12,345,678.00", 1, 123456780000}, {"1.234,50", euro, 12345000}, {"\u20AC1.234,50", euro, 12345000},
        {"447,00", 1, std::nullopt},        {"1,23.00", 1, std::nullopt}, {"1,234.5,0", 1, std::nullopt},
        {",234.00", 1, std::nullopt},       {"1.23", euro, std::nullopt}, {"1,234.50", euro, std::nullopt},
        {"abc", 1, std::nullopt},           {"", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MergedOrder o = review.defaults();
        o.currencyNum = c.currency;
        // The literals with the euro sign are UTF-8 bytes, so they need this conversion; reading
        // them as Latin-1 would break the sign into several characters.
        const auto read = review.readMoney(o, QString::fromUtf8(c.text));
        // Must stop the test on a mismatch: the comparison below reads c.units, which is only
        // known to hold a value once both sides agree.
        ASSERT_EQ(read.has_value(), c.units.has_value());
        if (read) {
            EXPECT_EQ(read->units(), *c.units);
        }
    }
}
