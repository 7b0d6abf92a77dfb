#pragma once

#include "base/Money.h"

#include <QChar>
#include <QString>
#include <optional>

class TDataModule1;
class TmeDBISAMTable;

// The rules of fee records that hold whichever window runs them: the checks before a fee is stored,
// deleting a fee with the rewrite of the sales that used it, and the test price under a new currency.
namespace FeeRules {

// A failed check: the field to focus (empty when none) and the message.
struct Failure
{
    QString field;
    QString message;
};

// The fee checks in order on the fee cursor's current record; the first failure, or nothing.
std::optional<Failure> checkFee(TmeDBISAMTable& fee);

// True while a registration or an upgrade is being edited or inserted: a fee cannot be deleted then.
bool salesEditing(TDataModule1& dm);

struct SaleCounts
{
    int registrations = 0;
    int upgrades = 0;
};
// The registrations and upgrades that name the fee.
SaleCounts salesOfFee(TDataModule1& dm, int feeIdNum);
// "Delete %s?" with the description, then a line for the registrations and one for the upgrades, each
// when it has any.
QString deleteQuestion(const QString& description, const SaleCounts& counts);
// In one transaction: every registration and upgrade naming the fee loses FeeNum and gets NetIncome =
// Price x Quantity (FeeAmount and TaxAmount keep their values); then the fee record goes. The fee lookup
// copy is refreshed. False when there is no such fee.
bool deleteFee(TDataModule1& dm, int feeIdNum);

// Price x Quantity as money (exact; MoneyRangeError outside the range).
Money priceTimesQuantity(Money price, int quantity);

// The test price under a new currency: its last non-digit becomes the decimal symbol, any earlier
// non-digit the grouping symbol.
QString rewriteTestPrice(const QString& price, QChar decimalSymbol, QChar groupingSymbol);

} // namespace FeeRules
