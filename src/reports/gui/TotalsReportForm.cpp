/*
 * Carries a totals report from the menu action to the preview. The actions and the three Execute
 * functions all lead to run(), differing only in the builder they pass. run() checks for
 * unfinished edits, asks for the range, builds the lines and hands them to the preview, which owns
 * them from then on. Repainting uses those stored lines and does not query the database again.
 */
#include "reports/gui/TotalsReportForm.h"

#include "datamodule/DataMod.h"
#include "reports/ReportPainter.h"
#include "reports/gui/GetDateRangeForm.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"
#include "shell/WaitCursor.h"
#include "store/StoreError.h"

#include <QAction>
#include <QPrinter>
#include <memory>

namespace {

// Shared by all runs: once set, every later report goes to this path until an empty one is set.
QString g_pdfPathForTests;

} // namespace

TotalsReportForm::TotalsReportForm(ReportLines lines, QPrinter* printer, QWidget* parent)
    : QPrintPreviewDialog(printer, parent), m_lines(std::move(lines))
{
    setObjectName(QStringLiteral("TotalsReportForm"));
    // The title is read from the member, since the lines parameter has already been moved from.
    setWindowTitle(m_lines.name);
    // The preview emits this whenever it needs the pages drawn, so painting may happen several
    // times and must not change m_lines.
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) { paintOn(m_lines, *target); });
}

void TotalsReportForm::paintOn(const ReportLines& lines, QPrinter& printer)
{
    // The preview and the test PDF both pass through here, so they get the same page preparation
    // and layout.
    ReportPainter::preparePage(printer);
    ReportPainter(lines).paint(printer);
}

void TotalsReportForm::setPdfPathForTests(const QString& path)
{
    g_pdfPathForTests = path;
}

bool TotalsReportForm::run(QWidget* parent, TDataModule1& dataModule, Builder build)
{
    // Checked before the date dialog opens, so a refused user is not asked for a range first.
    if (dataModule.RegistrationTable->isEditing() || dataModule.UpgradeTable->isEditing()) {
        MessageBox::warning(parent, EditingMessage);
        return false;
    }
    const std::optional<DateRange> range =
        TGetDateRangeForm::getRange(parent, dataModule.settings(), dataModule.formats());
    if (!range)
        return false;

    ReportRequest request;
    request.range = *range;
    request.company = dataModule.settings().company;
    request.defaultCurrency = dataModule.settings().defaultCurrency;
    ReportLines lines;
    try {
        // The wait object lives inside the try block, so it is destroyed before a handler opens
        // its message box. A failed build ends here with false and no preview.
        WaitCursor wait;
        lines = build(dataModule.database(), dataModule.formats(), request);
    } catch (const StoreError& e) {
        MessageBox::critical(parent, e.message());
        return false;
    } catch (const MoneyRangeError& e) {
        MessageBox::critical(parent, e.message());
        return false;
    }

    QPrinter printer(QPrinter::HighResolution);
    ReportPainter::preparePage(printer);
    if (!g_pdfPathForTests.isEmpty()) {
        // The format is set explicitly, so a path without a .pdf ending still produces a PDF.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(g_pdfPathForTests);
        paintOn(lines, printer);
        return true;
    }
    // The preview keeps a pointer to printer; being declared later, it is destroyed first.
    TotalsReportForm preview(std::move(lines), &printer, parent);
    preview.exec();
    // The result of exec is not used: true means the report was shown, not that it was printed.
    return true;
}

void TotalsReportForm::connectActions(TMainForm& mainForm, TDataModule1& dataModule)
{
    const struct
    {
        const char* action;
        Builder build;
    } reports[] = {{"TotalProdRegRepAction", &TotalsReports::productRegistrations},
                   {"RptFraudAction", &TotalsReports::fraudulentRegistrations},
                   {"TotalTaxFeeRepAction", &TotalsReports::taxAndFees}};
    for (const auto& report : reports) {
        QAction* action = mainForm.action(QString::fromLatin1(report.action));
        if (!action)
            continue;
        action->setEnabled(true);
        // The pointer is copied because the reports array is gone by the time the action is
        // triggered.
        const Builder build = report.build;
        // Using mainForm as context ends the connection with the window, while dataModule is held
        // by reference and must outlive it. Each call adds a connection, so calling connectActions
        // twice would run a report twice per click.
        QObject::connect(action, &QAction::triggered, &mainForm,
                         [&mainForm, &dataModule, build] { run(&mainForm, dataModule, build); });
    }
}

// Like the two functions below, returns false when refused, cancelled or stopped by a build error.
bool TTotProdRegForm::Execute(QWidget* parent, TDataModule1& dataModule)
{
    return TotalsReportForm::run(parent, dataModule, &TotalsReports::productRegistrations);
}

bool TTotFraudForm::Execute(QWidget* parent, TDataModule1& dataModule)
{
    return TotalsReportForm::run(parent, dataModule, &TotalsReports::fraudulentRegistrations);
}

bool TTotTaxFeeForm::Execute(QWidget* parent, TDataModule1& dataModule)
{
    return TotalsReportForm::run(parent, dataModule, &TotalsReports::taxAndFees);
}
