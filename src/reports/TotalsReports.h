#pragma once

#include "reports/DateRange.h"
#include "reports/ReportLines.h"

#include <QDate>
#include <QString>

class DisplayFormats;
class StoreDatabase;

// What every totals report is built from. The reports read the store through statements of their own, so no
// window's cursor moves.
struct ReportRequest
{
    DateRange range;
    QString company;
    int defaultCurrency = 0;
    QDate today = QDate::currentDate();
};

// The three totals reports as lines. Amounts are never converted: each figure is added up in its sale's own
// currency and printed in that currency's symbols; a currency number that names no record keeps a bucket of
// its own, printed as "Currency #n" with plain decimals.
namespace TotalsReports {
QString productRegistrationsName();
QString fraudulentRegistrationsName();
QString taxAndFeesName();
inline const QString NoFeesMessage = QStringLiteral("No Fees or Taxes for the selected date period");

ReportLines productRegistrations(StoreDatabase& database, const DisplayFormats& formats, const ReportRequest& request);
ReportLines fraudulentRegistrations(StoreDatabase& database, const DisplayFormats& formats,
                                    const ReportRequest& request);
ReportLines taxAndFees(StoreDatabase& database, const DisplayFormats& formats, const ReportRequest& request);
} // namespace TotalsReports
