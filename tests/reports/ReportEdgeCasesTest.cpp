// The reports' rules as a table of small stores with the lines each must print.
#include "ReportStore.h"
#include "ReportText.h"
#include "support/ProgramFixture.h"

#include "reports/TotalsReports.h"

#include <functional>

namespace {

using Lines = QList<QStringList>;
using Build = ReportLines (*)(StoreDatabase&, const DisplayFormats&, const ReportRequest&);

// Amounts are in ten-thousandths of a currency unit, so a net of 10000 prints as $1.00. Currency 1
// is the U.S. dollar, which is also the default currency of each request below.
ReportStore::Sale reg(int num, const char* product, int quantity, qint64 net, const QDate& date, int currency = 1)
{
    ReportStore::Sale s;
    s.num = num;
    s.productId = QString::fromLatin1(product);
    s.quantity = quantity;
    s.net = net;
    s.date = date;
    s.currency = currency;
    return s;
}

// The product is left empty, as an upgrade belongs to the product of the registration named by
// regNum.
ReportStore::Sale upg(int num, int regNum, int quantity, qint64 net, const QDate& date, int currency = 1)
{
    ReportStore::Sale s = reg(num, "", quantity, net, date, currency);
    s.regNum = regNum;
    return s;
}

// Takes the sale by value and returns the changed copy, like the two helpers below, so calls can
// be nested inside a table row. A feeNum of 0 means no fee record.
ReportStore::Sale withFee(ReportStore::Sale s, int feeNum, qint64 fee, qint64 tax)
{
    s.feeNum = feeNum;
    s.fee = fee;
    s.tax = tax;
    return s;
}

ReportStore::Sale fraudulent(ReportStore::Sale s)
{
    s.fraud = true;
    return s;
}

ReportStore::Sale withId(ReportStore::Sale s, int id)
{
    s.idNum = id;
    return s;
}

ReportStore twoProducts()
{
    ReportStore s;
    s.products = {{"A1", "Alpha"}, {"B2", "Beta"}};
    s.fees = {{1, "Service One"}, {2, "Service Two"}};
    return s;
}

// Jan1 and Jan31 are the ends of the range used below; Dec31 and Feb1 lie one day outside it and
// show whether the ends are inclusive.
const QDate Jan1(2026, 1, 1), Jan15(2026, 1, 15), Jan31(2026, 1, 31), Feb1(2026, 2, 1), Dec31(2025, 12, 31);

// One row of the table: a store, the report to build over it and the exact cells wanted, blank
// ones included. Invalid dates ask for the whole period.
struct EdgeCase
{
    const char* name;
    std::function<ReportStore()> store;
    Build build;
    QDate from, to;
    Lines expected;
};

const EdgeCase Cases[] = {
    {"AllCountsEveryHonestSale",
     [] {
         // Without a range both dates count: 2 + 1 = 3 pieces and 100000 + 50000 = 150000, or
         // $15.00. The fraudulent sale of 5 adds nothing.
         ReportStore s = twoProducts();
         s.registrations = {reg(1, "A1", 2, 100000, Dec31), reg(2, "A1", 1, 50000, Feb1),
                            fraudulent(reg(3, "A1", 5, 900000, Jan15))};
         return s;
     },
     &TotalsReports::productRegistrations,
     {},
     {},
     {{"Alpha", "3", "$15.00", "0", "$0.00"},
      {"Beta", "0", "$0.00", "0", "$0.00"},
      {"U.S. Dollar Totals", "3", "$15.00", "0", "$0.00"}}},
    {"ToDateCountedDayAfterNot",
     [] {
         // Both ends of the range are inclusive: Jan31 counts for Alpha and Jan1 for Beta, while
         // the sales one day outside are left out.
         ReportStore s = twoProducts();
         s.registrations = {reg(1, "A1", 1, 10000, Jan31), reg(2, "A1", 4, 40000, Feb1), reg(3, "B2", 1, 10000, Jan1),
                            reg(4, "B2", 1, 10000, Dec31)};
         return s;
     },
     &TotalsReports::productRegistrations,
     Jan1,
     Jan31,
     {{"Alpha", "1", "$1.00", "0", "$0.00"},
      {"Beta", "1", "$1.00", "0", "$0.00"},
      {"U.S. Dollar Totals", "2", "$2.00", "0", "$0.00"}}},
    {"UpgradeInRangeOfRegistrationBefore",
     [] {
         // An upgrade is counted by its own date, though its registration is from 2024. It reaches
         // Beta through registration 1, giving 2 pieces and $2.50; the fraudulent one is skipped.
         ReportStore s = twoProducts();
         s.registrations = {reg(1, "B2", 1, 10000, QDate(2024, 6, 1))};
         s.upgrades = {upg(1, 1, 2, 25000, Jan15), fraudulent(upg(2, 1, 9, 99000, Jan15))};
         return s;
     },
     &TotalsReports::productRegistrations,
     Jan1,
     Jan31,
     {{"Alpha", "0", "$0.00", "0", "$0.00"},
      {"Beta", "0", "$0.00", "2", "$2.50"},
      {"U.S. Dollar Totals", "0", "$0.00", "2", "$2.50"}}},
    {"SoldOnlyInSecondCurrency",
     [] {
         // Alpha keeps its zero line in the default currency and gets a Euro line under it, where
         // 12345678 is 1234.5678 and rounds to 1.234,57. Beta, with no euro sale, gets no such
         // line.
         ReportStore s = twoProducts();
         s.registrations = {reg(1, "A1", 3, 12345678, Jan15, 5)};
         return s;
     },
     &TotalsReports::productRegistrations,
     {},
     {},
     {{"Alpha", "0", "$0.00", "0", "$0.00"},
      {"Euro", "3", QString(QChar(0x20AC)) + "1.234,57", "0", QString(QChar(0x20AC)) + "0,00"},
      {"Beta", "0", "$0.00", "0", "$0.00"},
      {"U.S. Dollar Totals", "0", "$0.00", "0", "$0.00"},
      {"Euro Totals", "3", QString(QChar(0x20AC)) + "1.234,57", "0", QString(QChar(0x20AC)) + "0,00"}}},
    {"CurrencyWithoutRecordKeepsItsOwnBucket",
     [] {
         // An unknown currency isn't merged with the dollars. It is named by its number, and its
         // amounts print without symbol or grouping, as 1234.57.
         ReportStore s = twoProducts();
         s.registrations = {reg(1, "A1", 1, 12345678, Jan15, 42), reg(2, "A1", 1, 10000, Jan15)};
         return s;
     },
     &TotalsReports::productRegistrations,
     {},
     {},
     {{"Alpha", "1", "$1.00", "0", "$0.00"},
      {"Currency #42", "1", "1234.57", "0", "0.00"},
      {"Beta", "0", "$0.00", "0", "$0.00"},
      {"U.S. Dollar Totals", "1", "$1.00", "0", "$0.00"},
      {"Currency #42 Totals", "1", "1234.57", "0", "0.00"}}},
    {"FraudReportTakesIdMarksNotSaleMarks",
     [] {
         // The mark on the ID decides, not the one on the sale, and the sale's date must be in
         // range. ID-UNUSED is marked, but no sale uses it, so it isn't printed.
         ReportStore s = twoProducts();
         s.ids = {{1, "A1", "ID-ONE", true},
                  {2, "A1", "ID-TWO", false},
                  {3, "A1", "ID-THREE", true},
                  {4, "B2", "ID-FOUR", true},
                  {5, "B2", "ID-UNUSED", true}};
         s.registrations = {withId(reg(1, "A1", 1, 100, Jan15), 1),             // honest sale, fraud ID
                            withId(fraudulent(reg(2, "A1", 1, 100, Jan15)), 2), // fraud sale, honest ID
                            withId(reg(3, "A1", 1, 100, Feb1), 3),              // out of range
                            withId(reg(4, "B2", 1, 100, Jan1), 4)};
         return s;
     },
     &TotalsReports::fraudulentRegistrations,
     Jan1,
     Jan31,
     {{"Alpha", "ID-ONE", "01/15/2026"},
      {"Total", "1", ""},
      {"Beta", "ID-FOUR", "01/01/2026"},
      {"Total", "1", ""},
      {"All Totals", "2", ""}}},
    {"FraudIdUsedOnlyByUpgradeShowsUpgradeDate",
     [] {
         // UPG-ID is used by two upgrades but is printed and counted once, with the date of Jan15
         // rather than Jan31. The second ID of the same product leaves the name cell blank.
         ReportStore s = twoProducts();
         s.ids = {{1, "A1", "REG-ID", false}, {2, "A1", "UPG-ID", true}, {3, "A1", "UPG-ID2", true}};
         s.registrations = {withId(reg(1, "A1", 1, 100, Dec31), 1)};
         s.upgrades = {withId(upg(1, 1, 1, 100, Jan15), 2), withId(upg(2, 1, 1, 100, Jan31), 2),
                       withId(upg(3, 1, 1, 100, Jan1), 3)};
         return s;
     },
     &TotalsReports::fraudulentRegistrations,
     {},
     {},
     {{"Alpha", "UPG-ID", "01/15/2026"}, {"", "UPG-ID2", "01/01/2026"}, {"Total", "2", ""}, {"All Totals", "2", ""}}},
    {"SecondFeeRecordPrintedWithoutFirst",
     [] {
         // The count adds up quantities, not sales: 2 from the registration and 3 from its upgrade
         // give 5. Fees are 1500 + 300 = 1800, or $0.18. The pound sale keeps its own line, and
         // Alpha is absent because neither of its sales qualifies.
         ReportStore s = twoProducts();
         s.registrations = {withFee(reg(1, "B2", 2, 100000, Jan15), 2, 1500, 0),
                            withFee(reg(2, "B2", 1, 100000, Jan15, 4), 2, 0, 800),
                            withFee(reg(3, "A1", 1, 100000, Jan15), 0, 5000, 5000), // no fee record: left out
                            withFee(reg(4, "A1", 1, 100000, Jan15), 1, 0, 0)};      // nothing to add
         s.upgrades = {withFee(upg(1, 1, 3, 1000, Jan15), 2, 300, 100)};
         return s;
     },
     &TotalsReports::taxAndFees,
     {},
     {},
     {{"Beta", "", "", "", "", ""},
      {"", "5", "$0.18", "$0.01", "U.S. Dollar", "Service Two"},
      {"", "1", QString(QChar(0x00A3)) + "0.00", QString(QChar(0x00A3)) + "0.08", "English Pound", "Service Two"},
      {"Totals", "5", "$0.18", "$0.01", "U.S. Dollar", ""},
      {"", "1", QString(QChar(0x00A3)) + "0.00", QString(QChar(0x00A3)) + "0.08", "English Pound", ""}}},
    {"NoFeesInPeriod",
     [] {
         // One fee falls outside the range and the other belongs to a fraudulent sale, so the
         // report is a single message line with one cell.
         ReportStore s = twoProducts();
         s.registrations = {withFee(reg(1, "A1", 1, 100000, Feb1), 1, 1500, 300),
                            fraudulent(withFee(reg(2, "A1", 1, 100000, Jan15), 1, 1500, 300))};
         return s;
     },
     &TotalsReports::taxAndFees,
     Jan1,
     Jan31,
     {{"No Fees or Taxes for the selected date period"}}},
};

class ReportEdgeCases : public ProgramFixture, public ::testing::WithParamInterface<int>
{
};

TEST_P(ReportEdgeCases, PrintsTheExpectedLines)
{
    const EdgeCase& c = Cases[GetParam()];
    c.store().writeTo(dm->database());
    ReportRequest request;
    request.range = {c.from, c.to};
    request.company = QStringLiteral("Edge Co");
    request.defaultCurrency = 1;
    // A fixed day keeps the "as of" wording independent of the clock.
    request.today = QDate(2026, 3, 4);
    const ReportLines report = c.build(dm->database(), formats, request);
    Lines cells;
    for (const ReportLine& line : report.lines)
        cells << line.cells;
    EXPECT_EQ(cells, c.expected);
    EXPECT_EQ(report.company, QStringLiteral("Edge Co"));
    // Looks at the start date only, which is enough while each row uses either January or no
    // range; a row with another range needs this line changed.
    const QString phrase = c.from.isValid() ? QStringLiteral("from January 1, 2026 to January 31, 2026")
                                            : QStringLiteral("as of March 4, 2026");
    EXPECT_EQ(report.rangePhrase, phrase);
    // Blank printed cells don't shorten the CSV: message and totals lines must fill each column
    // too.
    for (const ReportLine& line : report.lines)
        EXPECT_EQ(line.csv.size(), report.csvHeader.size()) << "one CSV value per header column";
}

// The count follows the table, so a new row runs by itself. Its name must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReportEdgeCases, ::testing::Range(0, int(std::size(Cases))),
                         [](const auto& info) { return std::string(Cases[info.param].name); });

} // namespace
