#pragma once

#include "reports/ReportLines.h"
#include "reports/TotalsReports.h"

#include <QPrintPreviewDialog>

class QPrinter;
class TDataModule1;
class TMainForm;

// The preview of one totals report: the lines are built once from the store's own statements, then laid out
// for whatever the preview prints on (screen, printer, PDF).
class TotalsReportForm : public QPrintPreviewDialog
{
    Q_OBJECT

public:
    using Builder = ReportLines (*)(StoreDatabase&, const DisplayFormats&, const ReportRequest&);
    static inline const QString EditingMessage = QStringLiteral("Please Save or Cancel your changes first");

    // Refused while a registration or an upgrade is edited or inserted; then the date range, the lines and
    // the preview. False when refused or cancelled.
    static bool run(QWidget* parent, TDataModule1& dataModule, Builder build);
    // The main window's three report actions start the reports.
    static void connectActions(TMainForm& mainForm, TDataModule1& dataModule);

    // Tests: instead of the preview, the report goes to this PDF through a printer, as the preview's PDF
    // export writes it (an empty path shows the preview again).
    static void setPdfPathForTests(const QString& path);

    const ReportLines& lines() const { return m_lines; }

protected:
    TotalsReportForm(ReportLines lines, QPrinter* printer, QWidget* parent);

private:
    static void paintOn(const ReportLines& lines, QPrinter& printer);

    ReportLines m_lines;
};

// "Total Product Registrations".
class TTotProdRegForm
{
public:
    static bool Execute(QWidget* parent, TDataModule1& dataModule);
};

// "Fraudulent Registrations".
class TTotFraudForm
{
public:
    static bool Execute(QWidget* parent, TDataModule1& dataModule);
};

// "Total Tax and Fees on Product Registrations".
class TTotTaxFeeForm
{
public:
    static bool Execute(QWidget* parent, TDataModule1& dataModule);
};
