/*
 * Holds the checks and changes behind fee records. Deleting a fee first detaches the registrations
 * and upgrades that use it, then removes the fee, all in one transaction. The sales are reached
 * through separate cursors, so the data module's own tables are not moved. Whether a sale is being
 * edited is a separate question that deletion does not ask itself.
 */
#include "catalogue/FeeRules.h"

#include "datamodule/DataMod.h"
#include "store/StoreTransaction.h"
#include "store/meDBISAMTable.h"

#include <limits>

namespace {
const QString Registrations = QStringLiteral("Registrations.DAT");
const QString Upgrades = QStringLiteral("Upgrades.DAT");

// The sales of a fee, on a cursor of its own limited to the fee.
std::unique_ptr<TmeDBISAMTable> salesCursor(TDataModule1& dm, const QString& fileName, int feeIdNum)
{
    auto sales = TmeDBISAMTable::openCursor(dm.database(), fileName, QStringLiteral("FeeNum"));
    sales->setRange({feeIdNum}, {feeIdNum});
    return sales;
}

// Needs a cursor limited to one fee. An overflowing price throws out of the loop, and the caller
// then never reaches its commit.
void rewriteSales(TmeDBISAMTable& sales)
{
    // Each rewritten sale leaves the fee's range, so the first record is always the next one.
    for (sales.first(); !sales.eof(); sales.first()) {
        sales.edit();
        const Money price = sales.fieldByName(QStringLiteral("Price")).asMoney();
        const int quantity = sales.fieldByName(QStringLiteral("Quantity")).asInteger();
        // Clearing this field is what moves the sale out of the range; without it the loop would
        // meet the same record again and never end.
        sales.setValue(QStringLiteral("FeeNum"), QVariant());
        sales.fieldByName(QStringLiteral("NetIncome")).setAsMoney(FeeRules::priceTimesQuantity(price, quantity));
        sales.post();
    }
}
} // namespace

namespace FeeRules {

std::optional<Failure> checkFee(TmeDBISAMTable& fee)
{
    if (fee.fieldByName(QStringLiteral("Description")).asString().isEmpty())
        return Failure{QStringLiteral("Description"), QStringLiteral("This field is required")};
    // Only null counts as not entered, so a typed 0 in one of these fields is enough.
    bool anyAmount = false;
    for (const char* name :
         {"BasicFee", "PercentFee", "MinFee", "PercentDiscount", "Discount", "Charges", "PerOrderCharge", "PercentTax"})
        anyAmount = anyAmount || !fee.fieldByName(QLatin1String(name)).isNull();
    if (!anyAmount)
        return Failure{QString(), QStringLiteral("At least 1 of these Money Fields must be entered")};
    // Both must be above zero to clash; a flat discount of 0 beside 10 percent passes.
    if (fee.fieldByName(QStringLiteral("PercentDiscount")).asFloat() > 0 &&
        fee.fieldByName(QStringLiteral("Discount")).asMoney() > Money())
        return Failure{QStringLiteral("Discount"), QStringLiteral("Both Percent and Flat Discount can not be entered")};
    return std::nullopt;
}

bool salesEditing(TDataModule1& dm)
{
    return dm.RegistrationTable->isEditing() || dm.UpgradeTable->isEditing();
}

SaleCounts salesOfFee(TDataModule1& dm, int feeIdNum)
{
    return {salesCursor(dm, Registrations, feeIdNum)->recordCount(),
            salesCursor(dm, Upgrades, feeIdNum)->recordCount()};
}

QString deleteQuestion(const QString& description, const SaleCounts& counts)
{
    QString text = QStringLiteral("Delete %1?").arg(description);
    if (counts.registrations > 0)
        text += QStringLiteral("\rThis will alter %1 Registration Record Net Price(s)!").arg(counts.registrations);
    if (counts.upgrades > 0)
        text += QStringLiteral("\rThis will alter %1 Upgrade Record Net Price(s)!").arg(counts.upgrades);
    return text;
}

bool deleteFee(TDataModule1& dm, int feeIdNum)
{
    auto fees =
        TmeDBISAMTable::openCursor(dm.database(), QStringLiteral("Fees.DAT"), QStringLiteral("FeesTableIndex1"));
    // Looked up before the transaction, so an unknown fee leaves the sales untouched.
    if (!fees->findKey({feeIdNum}))
        return false;
    {
        StoreTransaction transaction(dm.database());
        rewriteSales(*salesCursor(dm, Registrations, feeIdNum));
        rewriteSales(*salesCursor(dm, Upgrades, feeIdNum));
        fees->deleteRecord();
        transaction.commit();
    }
    // Runs after the block has closed the transaction, so the lookup copy reads the committed
    // state.
    dm.FeesLookupTable->refresh();
    return true;
}

Money priceTimesQuantity(Money price, int quantity)
{
    // Whole units are multiplied by a whole number, so nothing is rounded: 12.50 x 3 is exactly
    // 37.50. The built-in reports 64-bit overflow instead of wrapping.
    std::int64_t units = 0;
    if (__builtin_mul_overflow(price.units(), std::int64_t(quantity), &units))
        throw MoneyRangeError::outside(QStringLiteral("%1 x %2").arg(price.toPlainText()).arg(quantity));
    return Money::fromUnits(units);
}

QString rewriteTestPrice(const QString& price, QChar decimalSymbol, QChar groupingSymbol)
{
    QString text = price;
    // The walk goes from the right, so the first non-digit met is the last in the text. With a
    // decimal comma and a grouping point, "1,234.56" becomes "1.234,56"; a lone separator is taken
    // as the decimal one.
    bool last = true;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i].isDigit())
            continue;
        text[i] = last ? decimalSymbol : groupingSymbol;
        last = false;
    }
    return text;
}

} // namespace FeeRules
