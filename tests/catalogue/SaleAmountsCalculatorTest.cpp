/*
 * Runs SaleAmountsCalculator over tables of prices, quantities and fee records and compares net,
 * fee and tax as text with four decimals. compute gives the stored amounts and testCalculation a
 * second set; where a row expects both, the same input goes to both, since the two can round
 * differently. Further tests cover results outside the money range and the conversion of a list
 * price.
 */
#include "catalogue/SaleAmountsCalculator.h"

#include <gtest/gtest.h>

namespace {

// A text that does not parse is reported with its wording, but the test goes on with the Money as
// it then stands.
Money money(const char* text)
{
    Money m;
    EXPECT_TRUE(Money::fromPlainText(QString::fromUtf8(text), &m)) << text;
    return m;
}

// Joining the three amounts lets one comparison check them all, and a failure shows the whole
// result.
std::string amounts(const SaleAmounts& a)
{
    return QStringLiteral("net %1 fee %2 tax %3")
        .arg(a.NetIncome.toPlainText(), a.FeeAmount.toPlainText(), a.TaxAmount.toPlainText())
        .toStdString();
}

FeeRecord percentFee(double percent)
{
    FeeRecord f;
    f.PercentFee = percent;
    return f;
}

struct AmountsCase
{
    const char* label;
    // A row with std::nullopt here must leave test null, because the loop dereferences fee before
    // calling the test calculation.
    std::optional<FeeRecord> fee;
    const char* price;
    int quantity;
    const char* stored;
    const char* test; // nullptr: the test calculation is not checked for this row
};

std::vector<AmountsCase> amountsCases()
{
    // 10 x 2 = 20, so the fee would be 0.50 + 5% of 20 = 1.50; the minimum lifts it to 2 and
    // leaves a net of 18.
    FeeRecord minimum;
    minimum.BasicFee = money("0.50");
    minimum.PercentFee = 5;
    minimum.MinFee = money("2");

    // The tax is 20 on 100 and the fee 10% of 120 = 12. The net is 100 - 12 = 88: it bears the fee
    // but does not include the tax.
    FeeRecord taxed;
    taxed.PercentTax = 20;
    taxed.PercentFee = 10;

    // Each unit costs 50 - 5 + 1 = 46; three make 138, and the per-order charge of 5 is added once
    // for 143.
    FeeRecord charges;
    charges.PercentDiscount = 10;
    charges.Charges = money("1");
    charges.PerOrderCharge = money("5");

    FeeRecord large;
    large.BasicFee = money("30");

    // With both discounts set, only the flat one counts: 10 - 2 = 8, where the percentage would
    // have given 5.
    FeeRecord both;
    both.Discount = money("2");
    both.PercentDiscount = 50;

    FeeRecord basic;
    basic.BasicFee = money("0.50");

    // The stored computation keeps the unrounded discount 3.3299667; the test rounds it to 3.33 at once.
    FeeRecord thirds;
    thirds.PercentDiscount = 33.333;

    // 59.97 bears 4.347825 tax; the fee is 2.9% of 64.317825 plus 0.30 once for the order, about
    // 2.1652.
    FeeRecord card;
    card.PercentFee = 2.9;
    card.BasicFee = money("0.30");
    card.PercentTax = 7.25;

    return {
        {"percent fee", percentFee(10), "20", 1, "net 18.0000 fee 2.0000 tax 0.0000",
         "net 18.0000 fee 2.0000 tax 0.0000"},
        {"minimum fee", minimum, "10", 2, "net 18.0000 fee 2.0000 tax 0.0000", "net 18.0000 fee 2.0000 tax 0.0000"},
        {"fee on the amount with tax", taxed, "100", 1, "net 88.0000 fee 12.0000 tax 20.0000",
         "net 88.0000 fee 12.0000 tax 20.0000"},
        {"charges per unit, per-order charge once", charges, "50", 3, "net 143.0000 fee 0.0000 tax 0.0000",
         "net 143.0000 fee 0.0000 tax 0.0000"},
        {"net never below zero", large, "20", 1, "net 0.0000 fee 30.0000 tax 0.0000",
         "net 0.0000 fee 30.0000 tax 0.0000"},
        {"flat discount wins", both, "10", 1, "net 8.0000 fee 0.0000 tax 0.0000", "net 8.0000 fee 0.0000 tax 0.0000"},
        {"no fee record", std::nullopt, "19.99", 3, "net 59.9700 fee 0.0000 tax 0.0000", nullptr},
        {"price zero: no fee in the stored amounts, the basic fee in the test", basic, "0", 4,
         "net 0.0000 fee 0.0000 tax 0.0000", "net 0.0000 fee 0.5000 tax 0.0000"},
        {"negative price: price times quantity", basic, "-5", 2, "net -10.0000 fee 0.0000 tax 0.0000", nullptr},
        {"stored rounds only the results", thirds, "9.99", 7, "net 46.6202 fee 0.0000 tax 0.0000",
         "net 46.6200 fee 0.0000 tax 0.0000"},
        {"card fees with tax", card, "19.99", 3, "net 57.8048 fee 2.1652 tax 4.3478",
         "net 57.8048 fee 2.1652 tax 4.3478"},
    };
}

TEST(SaleAmountsCalculator, StoredAndTestCalculation)
{
    for (const AmountsCase& c : amountsCases()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(amounts(SaleAmountsCalculator::compute(money(c.price), c.quantity, c.fee)), c.stored);
        if (c.test) {
            EXPECT_EQ(amounts(SaleAmountsCalculator::testCalculation(money(c.price), c.quantity, *c.fee)), c.test);
        }
    }
}

TEST(SaleAmountsCalculator, RoundsTheExactBinaryValueOfEachResult)
{
    // Both computations round a double by its exact binary value, ties to even. 19.99 x 12.5 / 100 lies
    // just below 2.49875, 2623.05 x 91.7 / 100 just above 2405.33685. The stored computation forms the
    // net from the unrounded fee, the test calculation from the fee already rounded.
    struct Case
    {
        const char* price;
        double percentFee;
        const char* stored;
        const char* test;
    };
    // In the first row the stored net is 19.99 less just under 2.49875, which rounds to 17.4912;
    // the test takes off 2.4987 and gets 17.4913.
    const Case cases[] = {
        {"19.99", 12.5, "net 17.4912 fee 2.4987 tax 0.0000", "net 17.4913 fee 2.4987 tax 0.0000"},
        {"2623.05", 91.7, "net 217.7132 fee 2405.3369 tax 0.0000", "net 217.7131 fee 2405.3369 tax 0.0000"},
        // The fee 0.0003 x 50 / 100 lies just below 0.00015 (it read 0.0002 when the double's shortest text
        // was rounded instead).
        {"0.0003", 50, "net 0.0001 fee 0.0001 tax 0.0000", "net 0.0002 fee 0.0001 tax 0.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        const FeeRecord fee = percentFee(c.percentFee);
        EXPECT_EQ(amounts(SaleAmountsCalculator::compute(money(c.price), 1, fee)), c.stored);
        EXPECT_EQ(amounts(SaleAmountsCalculator::testCalculation(money(c.price), 1, fee)), c.test);
    }
}

TEST(SaleAmountsCalculator, ResultsOutsideTheMoneyRangeThrow)
{
    // 900000000000 x 100000 is 9 x 10^16, past the largest Money of about 9.22 x 10^14. The last
    // check, with quantity 1000, stays just inside at 9 x 10^14, so a large price alone must not
    // throw.
    EXPECT_THROW(SaleAmountsCalculator::compute(money("900000000000"), 100000, std::nullopt), MoneyRangeError);
    EXPECT_THROW(SaleAmountsCalculator::testCalculation(money("900000000000"), 100000, percentFee(10)),
                 MoneyRangeError);
    EXPECT_THROW(SaleAmountsCalculator::convertListPrice(money("900000000000"), 1e6), MoneyRangeError);
    EXPECT_EQ(amounts(SaleAmountsCalculator::compute(money("900000000000"), 1000, std::nullopt)),
              "net 900000000000000.0000 fee 0.0000 tax 0.0000");
}

// The result is price times rate at four decimals: 19.99 x 1.3 gives 25.9870. A rate of zero is
// accepted and gives zero.
TEST(SaleAmountsCalculator, ConvertsAListPrice)
{
    struct Case
    {
        const char* price;
        double rate;
        const char* expected;
    };
    // 1.0003 x 0.5 is the double just below 0.50015 (it read 0.5002 when the shortest text was rounded).
    const Case cases[] = {
        {"100", 0.9, "90.0000"},   {"19.99", 1.3, "25.9870"}, {"1.0001", 0.5, "0.5000"},
        {"1.0003", 0.5, "0.5001"}, {"10", 0, "0.0000"},       {"33.33", 1.0 / 3, "11.1100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        EXPECT_EQ(SaleAmountsCalculator::convertListPrice(money(c.price), c.rate).toPlainText(),
                  QString::fromUtf8(c.expected));
    }
}

} // namespace
