#pragma once

#include "base/Money.h"

#include <optional>

// A fee record's amounts as the sale computation reads them; empty fields count as zero.
struct FeeRecord
{
    Money BasicFee;
    double PercentFee = 0;
    Money MinFee;
    double PercentDiscount = 0;
    Money Discount;
    Money Charges;
    Money PerOrderCharge;
    double PercentTax = 0;
};

// The three amounts stored with a registration or an upgrade.
struct SaleAmounts
{
    Money NetIncome;
    Money FeeAmount;
    Money TaxAmount;
};

namespace SaleAmountsCalculator {

// The amounts stored with a sale: every step in double precision in the written order, only the
// three results rounded to money. No fee record, or a price not above zero, gives price x quantity.
SaleAmounts compute(Money price, int quantity, const std::optional<FeeRecord>& fee);

// The fees window's test calculation: the same steps, each result rounded to money as soon as it
// is formed; it always applies the fee record, even to a price of zero.
SaleAmounts testCalculation(Money price, int quantity, const FeeRecord& fee);

// A list price in the reference currency converted into a currency with the given rate.
Money convertListPrice(Money listPrice, double convertRate);

} // namespace SaleAmountsCalculator
