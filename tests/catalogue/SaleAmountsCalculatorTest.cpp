#include "catalogue/SaleAmountsCalculator.h"

#include <gtest/gtest.h>

namespace {

Money money(const char* text)
{
    Money m;
    EXPECT_TRUE(Money::fromPlainText(QString::fromUtf8(text), &m)) << text;
    return m;
}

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
    std::optional<FeeRecord> fee;
    const char* price;
    int quantity;
    const char* stored;
    const char* test; // nullptr: the test calculation is not checked for this row
};

std::vector<AmountsCase> amountsCases()
{
    FeeRecord minimum;
    minimum.BasicFee = money("0.50");
    minimum.PercentFee = 5;
    minimum.MinFee = money("2");

    FeeRecord taxed;
    taxed.PercentTax = 20;
    taxed.PercentFee = 10;

    FeeRecord charges;
    charges.PercentDiscount = 10;
    charges.Charges = money("1");
    charges.PerOrderCharge = money("5");

    FeeRecord large;
    large.BasicFee = money("30");

    FeeRecord both;
    both.Discount = money("2");
    both.PercentDiscount = 50;

    FeeRecord basic;
    basic.BasicFee = money("0.50");

    // The stored computation keeps the unrounded discount 3.3299667; the test rounds it to 3.33 at once.
    FeeRecord thirds;
    thirds.PercentDiscount = 33.333;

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

TEST(SaleAmountsCalculator, TestCalculationRoundsEveryStep)
{
    // The fee 0.00015 is a tie: the test rounds it to 0.0002 before the net is formed, the stored
    // computation forms the net from the unrounded fee.
    FeeRecord half = percentFee(50);
    EXPECT_EQ(amounts(SaleAmountsCalculator::testCalculation(money("0.0003"), 1, half)),
              "net 0.0001 fee 0.0002 tax 0.0000"); // fee 0.00015 -> 0.0002, net 0.0003 - 0.0002
    EXPECT_EQ(amounts(SaleAmountsCalculator::compute(money("0.0003"), 1, half)),
              "net 0.0002 fee 0.0002 tax 0.0000"); // net 0.00015 -> 0.0002
}

TEST(SaleAmountsCalculator, ConvertsAListPrice)
{
    struct Case
    {
        const char* price;
        double rate;
        const char* expected;
    };
    const Case cases[] = {
        {"100", 0.9, "90.0000"},   {"19.99", 1.3, "25.9870"}, {"1.0001", 0.5, "0.5000"},
        {"1.0003", 0.5, "0.5002"}, {"10", 0, "0.0000"},       {"33.33", 1.0 / 3, "11.1100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.price);
        EXPECT_EQ(SaleAmountsCalculator::convertListPrice(money(c.price), c.rate).toPlainText(),
                  QString::fromUtf8(c.expected));
    }
}

} // namespace
