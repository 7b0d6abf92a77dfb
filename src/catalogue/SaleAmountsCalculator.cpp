/*
 * Turns a price, a quantity and a fee record into net income, fee and tax. Both calculations run
 * in the same order: discount, charges, order charge, tax, fee, net. compute keeps full precision
 * until its results, while testCalculation rounds at each step, so the two can differ slightly.
 */
#include "catalogue/SaleAmountsCalculator.h"

namespace {

double discountPerUnit(double price, const FeeRecord& fee)
{
    // A flat discount wins over a percent discount.
    if (fee.Discount.toDouble() > 0)
        return fee.Discount.toDouble();
    const double percent = price * fee.PercentDiscount / 100;
    return percent > 0 ? percent : 0;
}

double rounded(double value)
{
    return Money::fromDouble(value).toDouble();
}

} // namespace

namespace SaleAmountsCalculator {

// For price 100, quantity 2, 10% discount, charges 5, order charge 3, tax 20%, fee 5% and basic
// fee 1: the subtotal is 2 * 95 + 3 = 193, tax 38.60, gross 231.60, fee 12.58 and net 180.42.
SaleAmounts compute(Money price, int quantity, const std::optional<FeeRecord>& fee)
{
    const double p = price.toDouble();
    if (!(p > 0) || !fee)
        return {Money::fromDouble(p * quantity), Money(), Money()};

    const FeeRecord& f = *fee;
    const double d = discountPerUnit(p, f);
    const double subtotal = quantity * (f.Charges.toDouble() + (p - d)) + f.PerOrderCharge.toDouble();
    const double tax = f.PercentTax > 0 ? subtotal * f.PercentTax / 100 : 0;
    const double gross = subtotal + tax;
    double feeAmount = gross * f.PercentFee / 100 + f.BasicFee.toDouble();
    if (f.MinFee.toDouble() > 0 && feeAmount < f.MinFee.toDouble())
        feeAmount = f.MinFee.toDouble();
    // Tax is added to the gross, so the percent fee is charged on it too, and is taken off again
    // here. A net below zero becomes zero, but the fee keeps its full amount.
    double net = gross - feeAmount - tax;
    if (net < 0)
        net = 0;
    return {Money::fromDouble(net), Money::fromDouble(feeAmount), Money::fromDouble(tax)};
}

SaleAmounts testCalculation(Money price, int quantity, const FeeRecord& f)
{
    const double p = price.toDouble();
    const double d = rounded(discountPerUnit(p, f));
    // The rounded unit price is multiplied by the quantity, so its rounding difference grows with
    // the quantity.
    const double unit = rounded(f.Charges.toDouble() + (p - d));
    const double amount = rounded(unit * quantity);
    const double subtotal = rounded(amount + f.PerOrderCharge.toDouble());
    const double tax = f.PercentTax > 0 ? rounded(subtotal * f.PercentTax / 100) : 0;
    const double gross = rounded(subtotal + tax);
    const double percentPart = rounded(gross * f.PercentFee / 100);
    double feeAmount = rounded(f.BasicFee.toDouble() + percentPart);
    if (f.MinFee.toDouble() > 0 && feeAmount < f.MinFee.toDouble())
        feeAmount = f.MinFee.toDouble();
    double net = rounded(gross - feeAmount - tax);
    if (net < 0)
        net = 0;
    return {Money::fromDouble(net), Money::fromDouble(feeAmount), Money::fromDouble(tax)};
}

Money convertListPrice(Money listPrice, double convertRate)
{
    return Money::fromDouble(listPrice.toDouble() * convertRate);
}

} // namespace SaleAmountsCalculator
