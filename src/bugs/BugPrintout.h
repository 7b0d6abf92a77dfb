#pragma once

#include <QList>
#include <QPageLayout>
#include <QPair>
#include <QString>

class QPagedPaintDevice;
class TDataModule1;
class TmeDBISAMTable;

// What one printed bug or request shows, every text already computed.
struct BugPrintRecord
{
    bool request = false;
    QString company;
    QString product;
    int issueNum = 0;
    QString description;
    // The facts table: caption and value, left column and right column.
    QList<QPair<QString, QString>> left;
    QList<QPair<QString, QString>> right;
    QString text;
    QString notes;
};

// The one-record printout of the tracker: "Bug Report" or "Enhancement Request Report" on Letter paper,
// painted on any paged device (a printer or a PDF writer). Bands top to bottom: the page header (company,
// product, report name, issue number; "Page" n at the top left from the second page on), the description,
// the facts, the report's text and, only when there are notes, "Notes:". Long texts run over pages line by
// line. No widgets: the command line and tests paint it too.
class BugPrintout
{
public:
    // Letter, portrait, 0.5 in at top and bottom, 0.2 in at the sides.
    static QPageLayout pageLayout();

    // The printed texts of the current record of a bug or request cursor of the data module.
    static BugPrintRecord fromCurrent(TDataModule1& dm, TmeDBISAMTable& table, bool request, const QString& product);
    // The reporter: a customer as "First Last <mail>" (empty when the user is gone), else the stored name and
    // address as "Name <mail>"; empty when neither name nor address was stored.
    static QString personText(TDataModule1& dm, TmeDBISAMTable& table);

    // Paints the record on the device, whose page layout it sets first. Returns the number of pages.
    static int paint(QPagedPaintDevice& device, const BugPrintRecord& record);
};
