/*
 * Calculates the net income, fee and tax of a sale from command-line options and returns them as
 * compact JSON. Price and quantity are required, and the fee options fill a FeeRecord in which
 * those not given stay zero. The record goes to the test calculation or to the normal one, which
 * receives no record at all when no fee option was given.
 */
#include "cli/AmountsCommand.h"

#include "catalogue/SaleAmountsCalculator.h"
#include "cli/CommandError.h"
#include "cli/CommandOptions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>

namespace {

// These two lists serve twice: they tell the parser which options take a value, and run() which
// ones count as a fee. A new fee option has to be added here and also read into the FeeRecord.
const QStringList MoneyFeeOptions = {QStringLiteral("basic-fee"), QStringLiteral("min-fee"), QStringLiteral("discount"),
                                     QStringLiteral("charges"), QStringLiteral("per-order-charge")};
const QStringList PercentFeeOptions = {QStringLiteral("percent-fee"), QStringLiteral("percent-discount"),
                                       QStringLiteral("percent-tax")};

// A missing option gives the default Money. Text that is no amount and an amount out of range both
// become an error naming the option.
Money moneyOption(const CommandOptions& options, const QString& name)
{
    if (!options.has(name))
        return Money();
    Money m;
    try {
        if (!Money::fromPlainText(options.value(name).trimmed(), &m))
            throw CommandError(QStringLiteral("--%1: '%2' is not an amount").arg(name, options.value(name)));
    } catch (const MoneyRangeError& e) {
        throw CommandError(QStringLiteral("--%1: %2").arg(name, e.message()));
    }
    return m;
}

double percentOption(const CommandOptions& options, const QString& name)
{
    if (!options.has(name))
        return 0;
    bool ok = false;
    // The C locale makes the decimal sign a point on every system, so "7.5" reads the same
    // everywhere.
    const double d = QLocale::c().toDouble(options.value(name).trimmed(), &ok);
    // The parser accepts words such as "inf" and "nan" as numbers, hence the extra test for a
    // finite value.
    if (!ok || !std::isfinite(d))
        throw CommandError(QStringLiteral("--%1: '%2' is not a number").arg(name, options.value(name)));
    return d;
}

} // namespace

namespace AmountsCommand {

QByteArray run(const QStringList& arguments)
{
    QStringList valueOptions = {QStringLiteral("price"), QStringLiteral("quantity")};
    valueOptions << MoneyFeeOptions << PercentFeeOptions;
    const CommandOptions options(arguments, valueOptions, {QStringLiteral("test")});

    for (const char* required : {"price", "quantity"})
        if (!options.has(QLatin1String(required)))
            throw CommandError(QStringLiteral("amounts needs --%1").arg(QLatin1String(required)), CommandError::Usage);
    const Money price = moneyOption(options, QStringLiteral("price"));
    bool ok = false;
    // Only whole numbers that fit an int pass: "3" is taken, "2.5" is refused.
    const int quantity = options.value(QStringLiteral("quantity")).trimmed().toInt(&ok);
    if (!ok)
        throw CommandError(
            QStringLiteral("--quantity: '%1' is not a whole number").arg(options.value(QStringLiteral("quantity"))));

    // Counts options given, not their values: "--basic-fee 0" still makes the normal calculation
    // work on a fee record, where leaving it out passes none.
    bool anyFee = false;
    for (const QString& name : MoneyFeeOptions + PercentFeeOptions)
        anyFee = anyFee || options.has(name);
    FeeRecord fee;
    fee.BasicFee = moneyOption(options, QStringLiteral("basic-fee"));
    fee.PercentFee = percentOption(options, QStringLiteral("percent-fee"));
    fee.MinFee = moneyOption(options, QStringLiteral("min-fee"));
    fee.Discount = moneyOption(options, QStringLiteral("discount"));
    fee.PercentDiscount = percentOption(options, QStringLiteral("percent-discount"));
    fee.Charges = moneyOption(options, QStringLiteral("charges"));
    fee.PerOrderCharge = moneyOption(options, QStringLiteral("per-order-charge"));
    fee.PercentTax = percentOption(options, QStringLiteral("percent-tax"));

    // The test calculation always works on a fee record (all zero when no fee option is given).
    const SaleAmounts amounts =
        options.has(QStringLiteral("test"))
            ? SaleAmountsCalculator::testCalculation(price, quantity, fee)
            : SaleAmountsCalculator::compute(price, quantity, anyFee ? std::optional<FeeRecord>(fee) : std::nullopt);
    // Amounts are written as plain text rather than JSON numbers, which keeps them from being
    // rounded as floating point.
    const QJsonObject result{{QStringLiteral("net"), amounts.NetIncome.toPlainText()},
                             {QStringLiteral("fee"), amounts.FeeAmount.toPlainText()},
                             {QStringLiteral("tax"), amounts.TaxAmount.toPlainText()}};
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

} // namespace AmountsCommand
