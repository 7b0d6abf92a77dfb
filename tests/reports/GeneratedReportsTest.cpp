// Each report over a generated store, through quorvane-cli (PDF and CSV) and through the preview's printer,
// compared with totals the test adds up itself.
#include "ReportCli.h"
#include "ReportStore.h"
#include "ReportText.h"
#include "support/ProgramFixture.h"

#include "reports/gui/GetDateRangeForm.h"
#include "reports/gui/TotalsReportForm.h"

#include <QApplication>
#include <QFile>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// writeStore saves this name in the settings and ReportText::read is given it again for the
// printed PDF, so both sides of the comparison depend on this one value.
const QString Company = QStringLiteral("Quorvane Test Company");

// One locale the command is run under. The formats and the symbol placement are the test's own
// statement of how that locale prints, so the expected lines are built without asking the program.
struct LocaleCase
{
    // Serves twice: as part of the test name and as the name QLocale is built from for month
    // names. The encoding suffix belongs only in the next field, which goes to the process
    // environment.
    const char* label;
    const char* locale;
    MoneyStyle::Placement placement;
    const char* shortFormat;
    const char* longFormat;
    int homeCurrency;
};

const LocaleCase Locales[] = {
    {"en_US", "en_US.UTF-8", MoneyStyle::SymbolFirst, "MM/dd/yyyy", "MMMM d, yyyy", 1},
    // A decimal comma and a symbol after the amount.
    {"de_DE", "de_DE.UTF-8", MoneyStyle::SymbolBlankLast, "dd.MM.yyyy", "d. MMMM yyyy", 5},
};

struct RangeCase
{
    const char* label;
    // An invalid QDate leaves that end open: the matching --from or --to option is then not
    // passed, and phraseFor picks a different wording.
    QDate from, to;
};

const RangeCase Ranges[] = {{"January", QDate(2026, 1, 1), QDate(2026, 1, 31)},
                            {"All", QDate(), QDate()},
                            {"Since", QDate(2026, 1, 31), QDate()}};

struct ReportKind
{
    // Used as the command's argument, as the stem of the output file names and as the key
    // expectCsvAgrees branches on. A value that function doesn't know is checked by the taxfees
    // rules.
    const char* cli;
    QString name;
    QStringList captions;
    // Holds a pointer to a const member function, so it is called with the ExpectedReports object
    // as its argument: kind.expected(expected).
    std::function<QList<QStringList>(const ExpectedReports&)> expected;
};

// The order matters: PreviewPrinterPrintsTheSameLines pairs these entries with its three forms by
// index, and LongReportNumbersItsPages takes the first one as the totals report.
QList<ReportKind> reportKinds()
{
    return {{"totals",
             QStringLiteral("Total Product Registrations"),
             {"Product Name", "# Registered", "Reg Income", "# Upgraded", "Upg Income"},
             &ExpectedReports::totals},
            {"fraud",
             QStringLiteral("Fraudulent Registrations"),
             {"Product Name", "Registration #", "Date Bought"},
             &ExpectedReports::fraud},
            {"taxfees",
             QStringLiteral("Total Tax and Fees on Product Registrations"),
             {"Product", "# Transactions", "Fees", "Taxes", "Currency", "Fee Description"},
             &ExpectedReports::taxFees}};
}

// Builds the range wording expected in the PDF from whichever ends are valid. January gives "from
// January 1, 2026 to January 31, 2026" in en_US and "from 1. Januar 2026 to 31. Januar 2026" in
// de_DE: the month names follow the locale, the connecting words stay English.
QString phraseFor(const QLocale& locale, const char* longFormat, const QDate& from, const QDate& to)
{
    const auto d = [&](const QDate& date) { return locale.toString(date, QString::fromLatin1(longFormat)); };
    if (from.isValid() && to.isValid())
        return QStringLiteral("from %1 to %2").arg(d(from), d(to));
    if (from.isValid())
        return QStringLiteral("since %1").arg(d(from));
    if (to.isValid())
        return QStringLiteral("up to %1").arg(d(to));
    return QStringLiteral("as of %1").arg(d(QDate::currentDate()));
}

// Digits of a printed figure, as a count or as cents.
// Lines as "cell | cell" texts, so a difference reads plainly.
std::vector<std::string> shown(const QList<QStringList>& lines)
{
    std::vector<std::string> out;
    for (const QStringList& line : lines)
        out.push_back(line.join(QStringLiteral(" | ")).toStdString());
    return out;
}

// Drops symbols, blanks and separators, so "$1,234.57" and "1.234,57 €" both become 123457 and the
// comparison doesn't depend on the locale. An amount comes out in cents only because it is printed
// with two decimals. A text without digits gives 0.
qint64 digitsOf(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
    // The sign counts only as the very first character, as in "-$5.00", which gives -500.
    return (text.startsWith(u'-') ? -1 : 1) * digits.toLongLong();
}

// A CSV amount ("1234.5678") in cents, rounded half away from zero as printed.
qint64 centsOf(const QString& plain)
{
    // The sign is taken off first and put back at the end, so the rounding below works on a
    // magnitude and goes away from zero on both sides.
    const bool negative = plain.startsWith(u'-');
    const QStringList parts = plain.mid(negative ? 1 : 0).split(u'.');
    // Works in ten-thousandths with integers only. The fraction is padded on the right, so "12.5"
    // becomes 120000 + 5000 = 125000; without the padding the 5 would count as 0.0005. A missing
    // fraction is padded to "0000".
    const qint64 units = parts.value(0).toLongLong() * 10000 + parts.value(1).leftJustified(4, u'0').toLongLong();
    // Adding half a cent before the division rounds: 12345678 + 50 = 12345728, divided by 100 is
    // 123457, or 1234.57.
    return (negative ? -1 : 1) * ((units + 50) / 100);
}

// Every CSV row tells what its PDF line shows.
void expectCsvAgrees(const char* kind, const QList<QStringList>& csv, const QList<QStringList>& pdf,
                     const char* shortFormat)
{
    // The loop reads csv[i + 1] for each PDF line, so the sizes must match before it starts. A
    // failed ASSERT leaves only this helper; the calling test goes on with its next report.
    ASSERT_EQ(csv.size(), pdf.size() + 1) << "one CSV row per printed line, after the header";
    for (int i = 0; i < pdf.size(); ++i) {
        SCOPED_TRACE(
            QStringLiteral("line %1: %2 / %3").arg(i).arg(csv[i + 1].join(u'|'), pdf[i].join(u'|')).toStdString());
        const QStringList& row = csv[i + 1];
        const QStringList& cells = pdf[i];
        if (QByteArray(kind) == "totals") {
            ASSERT_EQ(row.size(), 7);
            ASSERT_EQ(cells.size(), 5);
            // The first CSV column tells the kind of row, and the PDF's single label cell is
            // rebuilt from it: the product name, the currency name, or the currency name followed
            // by "Totals", such as "Euro Totals".
            const QString label = row[0] == u"product"    ? row[1]
                                  : row[0] == u"currency" ? row[2]
                                                          : row[2] + QStringLiteral(" Totals");
            EXPECT_EQ(cells[0], label);
            // Counts are compared as they stand, while the CSV amounts go through centsOf because
            // they can carry more decimals than the PDF prints.
            EXPECT_EQ(digitsOf(cells[1]), row[3].toLongLong());
            EXPECT_EQ(digitsOf(cells[2]), centsOf(row[4]));
            EXPECT_EQ(digitsOf(cells[3]), row[5].toLongLong());
            EXPECT_EQ(digitsOf(cells[4]), centsOf(row[6]));
        } else if (QByteArray(kind) == "fraud") {
            ASSERT_EQ(row.size(), 5);
            if (row[0] == u"id") {
                ASSERT_GE(cells.size(), 2);
                // The registration number and the date are counted from the end, because a line
                // may come without a product name and then has two cells instead of three.
                EXPECT_EQ(cells[cells.size() - 2], row[2]);
                // The CSV keeps the date in ISO form whatever the locale, so it is reformatted to
                // the printed pattern: 2026-01-31 is compared as 31.01.2026 in de_DE.
                EXPECT_EQ(cells.last(), QDate::fromString(row[3], Qt::ISODate).toString(QLatin1String(shortFormat)));
                if (cells.size() == 3) {
                    EXPECT_EQ(cells[0], row[1]);
                }
            } else {
                EXPECT_EQ(cells, (QStringList{row[0] == u"total" ? "Total" : "All Totals", row[4]}));
            }
        } else {
            ASSERT_EQ(row.size(), 7);
            // These rows carry text only. They must be dealt with before the size check below,
            // which their single cell would fail.
            if (row[0] == u"product" || row[0] == u"message") {
                EXPECT_EQ(cells, QStringList{row[1]});
                continue;
            }
            ASSERT_GE(cells.size(), 4);
            // The first totals line starts with "Totals".
            const int at = row[0] == u"total" && cells.size() == 5 ? 1 : 0;
            if (at == 1) {
                EXPECT_EQ(cells[0], QStringLiteral("Totals"));
            }
            // From here on, at skips the leading "Totals" cell, so the same offsets fit fee lines,
            // the first totals line and the totals lines after it.
            EXPECT_EQ(digitsOf(cells[at]), row[2].toLongLong());
            EXPECT_EQ(digitsOf(cells[at + 1]), centsOf(row[3]));
            EXPECT_EQ(digitsOf(cells[at + 2]), centsOf(row[4]));
            EXPECT_EQ(cells[at + 3], row[5]);
            if (row[0] == u"fee") {
                // value() gives an empty string when the line has no fifth cell, so a fee without
                // a description matches an empty CSV column instead of reading past the end.
                EXPECT_EQ(cells.value(at + 4), row[6]);
            }
        }
    }
}

// Adds to the program fixture the step these tests share: filling the store and the settings that
// the reports are then made from.
class GeneratedReports : public ProgramFixture
{
protected:
    // Needs dm to be open, so it has to come before any dm.reset(). The company and the home
    // currency go into the saved settings, where a separately started command can find them.
    void writeStore(const ReportStore& store, int homeCurrency)
    {
        store.writeTo(dm->database());
        settings.company = Company;
        settings.defaultCurrency = homeCurrency;
        ASSERT_TRUE(settings.save());
    }
};

// The parameter is a pair of indexes, first into Locales and then into Ranges.
class GeneratedReportsCli : public GeneratedReports, public ::testing::WithParamInterface<std::tuple<int, int>>
{
};

TEST_P(GeneratedReportsCli, PdfAndCsvShowTheTestsOwnTotals)
{
    const LocaleCase& lc = Locales[std::get<0>(GetParam())];
    const RangeCase& rc = Ranges[std::get<1>(GetParam())];
    // The first argument depends on the locale index alone, so the three ranges of one locale are
    // generated from the same arguments and differ only in the period asked for.
    const ReportStore store = ReportStore::generate(20261213u + std::get<0>(GetParam()), 40, 700);
    writeStore(store, lc.homeCurrency);
    dm.reset(); // the program is closed while the command runs

    const ExpectedReports expected{store,   {lc.placement}, lc.homeCurrency,
                                   rc.from, rc.to,          QString::fromLatin1(lc.shortFormat)};
    // The same two dates go into the expected lines, the expected wording and the command's
    // options, so a change to one of these has to be made to all three.
    const QString phrase = phraseFor(QLocale(QString::fromLatin1(lc.label)), lc.longFormat, rc.from, rc.to);
    for (const ReportKind& kind : reportKinds()) {
        SCOPED_TRACE(kind.cli);
        QStringList range;
        if (rc.from.isValid())
            range << QStringLiteral("--from") << rc.from.toString(Qt::ISODate);
        if (rc.to.isValid())
            range << QStringLiteral("--to") << rc.to.toString(Qt::ISODate);
        const QString pdf = folder.file(QStringLiteral("%1.pdf").arg(QLatin1String(kind.cli)));
        const QString csv = folder.file(QStringLiteral("%1.csv").arg(QLatin1String(kind.cli)));
        // The command runs twice for each report, once per output format, because it refuses --csv
        // and --pdf together, as CliRefusesBadInput checks.
        const CliOutcome printed = runCli(QStringList{"report", kind.cli} + range + QStringList{"--pdf", pdf},
                                          folder.path(), QString::fromLatin1(lc.locale));
        ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
        const CliOutcome listed = runCli(QStringList{"report", kind.cli} + range + QStringList{"--csv", csv},
                                         folder.path(), QString::fromLatin1(lc.locale));
        ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();

        const ReportText text = ReportText::read(pdf, Company, phrase, kind.name, kind.captions);
        // The page count comes from the command's JSON output and is checked against what is found
        // in the PDF: one heading per page, and the page numbers below.
        const int pages = printed.json.value(QStringLiteral("pages")).toInt();
        EXPECT_EQ(shown(text.lines), shown(kind.expected(expected)));
        EXPECT_EQ(text.headerCount, pages) << "company, range, name and captions on every page";
        QStringList wantedPages;
        // A report of one page carries no page number, so the wanted list stays empty; three pages
        // give "Page 1" to "Page 3".
        for (int p = 1; pages > 1 && p <= pages; ++p)
            wantedPages << QStringLiteral("Page %1").arg(p);
        EXPECT_EQ(text.pageNumbers, wantedPages);
        // The PDF lines were compared with the expected ones just above, so this ties the CSV to
        // the same totals without a second expected table.
        expectCsvAgrees(kind.cli, readCsv(csv), text.lines, lc.shortFormat);
    }
}

// The upper bounds are exclusive and written as literals, giving 2 x 3 = 6 tests. A new entry in
// Locales or Ranges isn't run until its bound is raised.
INSTANTIATE_TEST_SUITE_P(LocalesAndRanges, GeneratedReportsCli,
                         ::testing::Combine(::testing::Range(0, 2), ::testing::Range(0, 3)), [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, which the labels must respect. The first pair becomes
                             // "en_US_January".
                             return std::string(Locales[std::get<0>(info.param)].label) + "_" +
                                    Ranges[std::get<1>(info.param)].label;
                         });

// A report is several pages long: the page numbers appear, and the totals still add up.
TEST_F(GeneratedReports, LongReportNumbersItsPages)
{
    const ReportStore store = ReportStore::generate(7u, 120, 1500);
    writeStore(store, 1);
    dm.reset();
    const QString pdf = folder.file(QStringLiteral("long.pdf"));
    const CliOutcome printed = runCli({"report", "totals", "--pdf", pdf}, folder.path(), QStringLiteral("en_US.UTF-8"));
    ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    const int pages = printed.json.value(QStringLiteral("pages")).toInt();
    // With one page no numbers would be printed, so the checks below need a store large enough to
    // fill at least three pages.
    ASSERT_GT(pages, 2);
    const ReportKind kind = reportKinds().first();
    const ReportText text = ReportText::read(
        pdf, Company, phraseFor(QLocale(QLocale::English, QLocale::UnitedStates), "MMMM d, yyyy", {}, {}), kind.name,
        kind.captions);
    const ExpectedReports expected{store, {MoneyStyle::SymbolFirst}, 1, {}, {}, QStringLiteral("MM/dd/yyyy")};
    EXPECT_EQ(shown(text.lines), shown(expected.totals()));
    EXPECT_EQ(text.headerCount, pages);
    EXPECT_EQ(text.pageNumbers.size(), pages);
    EXPECT_EQ(text.pageNumbers.last(), QStringLiteral("Page %1").arg(pages));
}

// The preview's printer path: the date dialog answered by clicks, the report printed to PDF, the same lines as
// the test's own totals; the registrations window's cursor stays where it was.
TEST_F(GeneratedReports, PreviewPrinterPrintsTheSameLines)
{
    // Here dm stays open, as the forms run inside the test process and read through it.
    const ReportStore store = ReportStore::generate(99u, 12, 200);
    writeStore(store, 1);
    // An index is chosen and the cursor moved off the first record, so a report that switched the
    // index or walked the table without putting it back would show in the last two checks.
    dm->RegistrationTable->setIndexName(QStringLiteral("DateBought"));
    dm->RegistrationTable->first();
    dm->RegistrationTable->moveBy(5);
    const QVariant currentBefore = dm->RegistrationTable->value(QStringLiteral("RegNum"));

    const ExpectedReports expected{store, {MoneyStyle::SymbolFirst}, 1, {}, {}, QStringLiteral("MM/dd/yyyy")};
    const QString phrase = phraseFor(QLocale(QLocale::English, QLocale::UnitedStates), "MMMM d, yyyy", {}, {});
    // Same order as reportKinds(): totals, fraud, tax and fees. The loop uses one index for both
    // lists.
    const std::function<bool(QWidget*, TDataModule1&)> runs[] = {&TTotProdRegForm::Execute, &TTotFraudForm::Execute,
                                                                 &TTotTaxFeeForm::Execute};
    const QList<ReportKind> kinds = reportKinds();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kinds[i].cli);
        const QString pdf = folder.file(QStringLiteral("preview-%1.pdf").arg(i));
        // The path is static state that outlives this test, which is why it is cleared again after
        // the loop.
        TotalsReportForm::setPdfPathForTests(pdf);
        bool answered = false;
        // Queued before Execute is called, because Execute doesn't return until the dialog is
        // answered. The timer fires inside the dialog's own event loop, when the dialog is the
        // active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TGetDateRangeForm*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // A radio button takes clicks on its mark and caption only.
            QRadioButton* all = dialog->kindButton(DateRangeKind::All);
            QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(6, all->height() / 2));
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
            answered = true;
        });
        EXPECT_TRUE(runs[i](nullptr, *dm));
        // Shows that the clicks were really made; Execute returning true wouldn't prove that the
        // dialog had appeared.
        EXPECT_TRUE(answered);
        const ReportText text = ReportText::read(pdf, Company, phrase, kinds[i].name, kinds[i].captions);
        EXPECT_EQ(shown(text.lines), shown(kinds[i].expected(expected)));
    }
    TotalsReportForm::setPdfPathForTests({});
    EXPECT_EQ(dm->RegistrationTable->indexName(), QStringLiteral("DateBought"));
    EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("RegNum")), currentBefore);
}

} // namespace

namespace {

// A product name of the full 50 characters is printed whole on every report, its figures on the row below.
TEST_F(GeneratedReports, LongProductNamesArePrintedWhole)
{
    ReportStore store = ReportStore::generate(3u, 5, 120);
    const QString longName = QStringLiteral("Professional Edition With A Really Long Name 2026X");
    // Guards the literal: a shorter name after an edit would no longer test the full width.
    ASSERT_EQ(longName.size(), 50);
    store.products[0].name = longName;
    // Marks each ID of the renamed product as fraud and keeps the marks already there, so that the
    // long name also has lines in the fraud report. Both changes must be made before the store is
    // written.
    for (ReportStore::Id& id : store.ids)
        id.fraud = id.fraud || id.productNum == store.products[0].num;
    writeStore(store, 1);
    dm.reset();
    for (const char* kind : {"totals", "fraud", "taxfees"}) {
        SCOPED_TRACE(kind);
        const QString pdf = folder.file(QStringLiteral("long-%1.pdf").arg(QLatin1String(kind)));
        const CliOutcome printed = runCli({"report", kind, "--pdf", pdf}, folder.path(), QStringLiteral("en_US.UTF-8"));
        ASSERT_EQ(printed.exitCode, 0) << printed.err.toStdString();
        // Only the raw text is used here, so no range wording, report name or captions are passed.
        const ReportText text = ReportText::read(pdf, Company, {}, {}, {});
        EXPECT_TRUE(text.raw.contains(longName)) << text.raw.toStdString();
        // 0x2026 is the code of the ellipsis character and has nothing to do with the 2026 inside
        // the name.
        EXPECT_FALSE(text.raw.contains(QChar(0x2026))) << "nothing cut short";
    }
}

} // namespace

namespace {

// Bad input is refused with an exit code and writes nothing.
TEST_F(GeneratedReports, CliRefusesBadInput)
{
    dm.reset();
    const QString out = folder.file(QStringLiteral("refused.csv"));
    // Exit code 2 stands for a command line of the wrong shape: no report, an unknown one, no
    // output or two outputs. Exit code 1 stands for a value that can't be used: month 13, a date
    // not in ISO form, or a start after the end.
    const struct
    {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{"report"}, 2},
        {{"report", "weekly", "--csv", out}, 2},
        {{"report", "totals"}, 2},
        {{"report", "totals", "--csv", out, "--pdf", out + ".pdf"}, 2},
        {{"report", "totals", "--from", "2026-13-01", "--csv", out}, 1},
        {{"report", "totals", "--from", "1/2/2026", "--csv", out}, 1},
        {{"report", "fraud", "--from", "2026-02-01", "--to", "2026-01-31", "--csv", out}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliOutcome outcome = runCli(c.arguments, folder.path(), QStringLiteral("en_US.UTF-8"));
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.isEmpty());
        // All cases name the same file, so one written by an earlier case would make the later
        // ones fail too.
        EXPECT_FALSE(QFile::exists(out));
    }
    // A folder without a store.
    TempFolder empty;
    // Only the home folder is the empty one; the output path still lies in the fixture's folder,
    // so the missing store is the reason for the refusal.
    const CliOutcome outcome = runCli({"report", "totals", "--csv", out}, empty.path(), QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.contains("no store")) << outcome.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
