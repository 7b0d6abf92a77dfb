/*
 * Checks the fee rules straight against the tables, without a window. The fixture tests fill
 * records through dm and then ask FeeRules for the first failed check, the text of the delete
 * question, or the delete itself, which is judged by reading the sales back. The last two tests
 * touch no table and check the price arithmetic and the rewriting of a typed price. The tables are
 * shared through dm, so a test that starts an insert also ends it.
 */
#include "PoolFixture.h"

#include "catalogue/FeeRules.h"

namespace {
// A text that does not parse marks the test as failed and names the text, but the test runs on:
// the ASSERT_ macros cannot be used in a function that returns a value.
Money money(const char* text)
{
    Money m;
    EXPECT_TRUE(Money::fromPlainText(QLatin1String(text), &m)) << text;
    return m;
}

struct CheckCase
{
    const char* label;
    Values values;
    const char* field; // nullptr: the record passes
    const char* message;
};
} // namespace

using FeeRulesTest = PoolFixture;

TEST_F(FeeRulesTest, ChecksInOrderGiveTheFirstFailure)
{
    // The order under test is description, then at least one amount, then the discounts. The
    // second case breaks the first and the third rule at once and must report the first. Zero is
    // treated in two ways: a PercentTax of 0.0 is enough to count as an entered amount, yet a flat
    // Discount of 0 beside a PercentDiscount of 10 is no clash.
    const CheckCase cases[] = {
        {"no description", {{"PercentFee", 5.0}}, "Description", "This field is required"},
        {"no description wins over both discounts",
         {{"PercentDiscount", 10.0}, {"Discount", QVariant::fromValue(money("2"))}},
         "Description",
         "This field is required"},
        {"no amount",
         {{"Description", QStringLiteral("Shop")}},
         "",
         "At least 1 of these Money Fields must be entered"},
        {"both discounts",
         {{"Description", QStringLiteral("Shop")},
          {"PercentDiscount", 10.0},
          {"Discount", QVariant::fromValue(money("2"))}},
         "Discount",
         "Both Percent and Flat Discount can not be entered"},
        {"a zero counts as entered", {{"Description", QStringLiteral("Shop")}, {"PercentTax", 0.0}}, nullptr, nullptr},
        {"a zero flat discount beside a percent one",
         {{"Description", QStringLiteral("Shop")},
          {"PercentDiscount", 10.0},
          {"Discount", QVariant::fromValue(money("0"))}},
         nullptr,
         nullptr},
        {"one money field",
         {{"Description", QStringLiteral("Shop")}, {"PerOrderCharge", QVariant::fromValue(money("1.5"))}},
         nullptr,
         nullptr},
    };
    TmeDBISAMTable& fees = *dm->FeesTable;
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a new record, so no value of an earlier case can satisfy a check.
        fees.insert();
        for (const auto& [name, value] : c.values)
            fees.setValue(QLatin1String(name), value);
        // The record is checked while it is still being inserted, so the rules must read the
        // unsaved field values.
        const auto failure = FeeRules::checkFee(fees);
        if (c.field) {
            // Has to be an ASSERT, because the next lines dereference the result.
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->field, QLatin1String(c.field));
            EXPECT_EQ(failure->message, QLatin1String(c.message));
        } else {
            // The streamed text is evaluated only when the expectation fails, which is when
            // failure holds a value, so an empty result is not dereferenced.
            EXPECT_FALSE(failure) << failure->message.toStdString();
        }
        // Ends this insert before the next case starts its own.
        dm->saveCancel(fees);
    }
}

TEST_F(FeeRulesTest, DeleteQuestionLines)
{
    const struct
    {
        // Filled by position, registrations first and upgrades second. A count of zero drops its
        // line: {0, 1} gives the question and the upgrade line alone.
        FeeRules::SaleCounts counts;
        const char* text;
    } cases[] = {
        {{0, 0}, "Delete Shop?"},
        {{2, 0}, "Delete Shop?\rThis will alter 2 Registration Record Net Price(s)!"},
        {{0, 1}, "Delete Shop?\rThis will alter 1 Upgrade Record Net Price(s)!"},
        {{2, 1},
         "Delete Shop?\rThis will alter 2 Registration Record Net Price(s)!\rThis will alter 1 Upgrade Record Net "
         "Price(s)!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeeRules::deleteQuestion(QStringLiteral("Shop"), c.counts), QLatin1String(c.text));
}

TEST_F(FeeRulesTest, DeletingAFeeRewritesTheNetOfItsSales)
{
    const int fee = add("Fees.DAT", {{"Description", QStringLiteral("Shop")}, {"PercentFee", 8.0}});
    const int kept =
        add("Fees.DAT", {{"Description", QStringLiteral("Other")}, {"BasicFee", QVariant::fromValue(money("1"))}});
    // The net, fee and tax amounts are markers that do not follow from price and quantity, so a
    // field that was rewritten can be told from one left alone.
    auto sale = [&](const char* table, int feeNum, const char* price, int quantity) {
        return add(table, {{"FeeNum", feeNum},
                           {"Price", QVariant::fromValue(money(price))},
                           {"Quantity", quantity},
                           {"NetIncome", QVariant::fromValue(money("1.11"))},
                           {"FeeAmount", QVariant::fromValue(money("2.22"))},
                           {"TaxAmount", QVariant::fromValue(money("3.33"))}});
    };
    // Two registrations and one upgrade use the fee to be deleted; one sale in each table uses the
    // other fee and must come through unchanged.
    const int r1 = sale("Registrations.DAT", fee, "19.99", 3);
    const int r2 = sale("Registrations.DAT", fee, "0.3333", 7);
    const int r3 = sale("Registrations.DAT", kept, "50", 1);
    const int u1 = sale("Upgrades.DAT", fee, "5.5", 2);
    const int u2 = sale("Upgrades.DAT", kept, "9", 1);

    EXPECT_FALSE(FeeRules::salesEditing(*dm));
    const FeeRules::SaleCounts counts = FeeRules::salesOfFee(*dm, fee);
    EXPECT_EQ(counts.registrations, 2);
    EXPECT_EQ(counts.upgrades, 1);
    EXPECT_EQ(FeeRules::deleteQuestion(QStringLiteral("Shop"), counts),
              QStringLiteral("Delete Shop?\rThis will alter 2 Registration Record Net Price(s)!\rThis will alter 1 "
                             "Upgrade Record Net Price(s)!"));
    ASSERT_TRUE(FeeRules::deleteFee(*dm, fee));

    const struct
    {
        const char* table;
        const char* index;
        int number;
        bool rewritten;
        // Price times quantity for the rewritten sales: 19.99 x 3 = 59.97, 0.3333 x 7 = 2.3331 and
        // 5.5 x 2 = 11. The others keep the marker 1.11.
        const char* net;
    } after[] = {
        {"Registrations.DAT", "RegistrationTableIndex1", r1, true, "59.97"},
        {"Registrations.DAT", "RegistrationTableIndex1", r2, true, "2.3331"},
        {"Registrations.DAT", "RegistrationTableIndex1", r3, false, "1.11"},
        {"Upgrades.DAT", "UpgradeTableIndex1", u1, true, "11"},
        {"Upgrades.DAT", "UpgradeTableIndex1", u2, false, "1.11"},
    };
    for (const auto& a : after) {
        SCOPED_TRACE(std::string(a.table) + " " + std::to_string(a.number));
        // A rewritten sale loses its link to the fee, so FeeNum is null exactly where rewritten is
        // true.
        EXPECT_EQ(valueOf(a.table, a.index, a.number, "FeeNum").isNull(), a.rewritten);
        EXPECT_EQ(valueOf(a.table, a.index, a.number, "NetIncome").value<Money>(), money(a.net));
        // The delete changes the net alone; the old fee and tax amounts stay, even on rewritten
        // sales.
        EXPECT_EQ(valueOf(a.table, a.index, a.number, "FeeAmount").value<Money>(), money("2.22"));
        EXPECT_EQ(valueOf(a.table, a.index, a.number, "TaxAmount").value<Money>(), money("3.33"));
    }
    EXPECT_FALSE(valueOf("Fees.DAT", "FeesTableIndex1", fee, "FeeIDNum").isValid());
    EXPECT_TRUE(valueOf("Fees.DAT", "FeesTableIndex1", kept, "FeeIDNum").isValid());
    EXPECT_EQ(dm->FeesLookupTable->recordCount(), 1);
    // The record is already gone, so a second delete of the same number reports false.
    EXPECT_FALSE(FeeRules::deleteFee(*dm, fee));

    dm->UpgradeTable->insert();
    EXPECT_TRUE(FeeRules::salesEditing(*dm)) << "an upgrade being edited refuses the delete";
    dm->saveCancel(*dm->UpgradeTable);
}

TEST(FeeRules, PriceTimesQuantityIsExact)
{
    // All four decimals must survive: 0.0001 x 99999 is 9.9999, with no rounding on the way.
    EXPECT_EQ(FeeRules::priceTimesQuantity(money("0.0001"), 99999), money("9.9999"));
    EXPECT_EQ(FeeRules::priceTimesQuantity(money("19.99"), 0), Money());
    // The price itself still parses as Money; the product, a hundred times as large, does not fit
    // and must throw instead of giving a wrong amount.
    EXPECT_THROW(FeeRules::priceTimesQuantity(money("900000000000000"), 100), MoneyRangeError);
}

TEST(FeeRules, TestPriceUnderANewCurrency)
{
    const struct
    {
        const char* price;
        // These are the new symbols. The old ones are not passed in, so they have to be found from
        // the text: in "1,234.56" the last symbol, the point, is the decimal one and the comma
        // groups. A space groups too, as in "1 234 567.00", and a decimal symbol with nothing
        // after it is kept, so "19." becomes "19,".
        char decimal;
        char grouping;
        const char* expected;
    } cases[] = {
        {"19.99", ',', '.', "19,99"},
        {"19,99", '.', ',', "19.99"},
        {"1,234.56", ',', '.', "1.234,56"},
        {"1.234,56", '.', ',', "1,234.56"},
        {"1 234 567.00", ',', '.', "1.234.567,00"},
        {"19", ',', '.', "19"},
        {"", ',', '.', ""},
        {"19.", ',', ' ', "19,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.price);
        EXPECT_EQ(FeeRules::rewriteTestPrice(QLatin1String(c.price), QLatin1Char(c.decimal), QLatin1Char(c.grouping)),
                  QLatin1String(c.expected));
    }
}
