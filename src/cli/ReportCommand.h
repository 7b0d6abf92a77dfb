#pragma once

#include <QByteArray>
#include <QStringList>

// quorvane-cli report totals|fraud|taxfees [--from DATE] [--to DATE] (--pdf FILE | --csv FILE): a totals report
// of the program folder's store, written as the printed pages or as one CSV row per report line.
namespace ReportCommand {
// Needs a QGuiApplication for the PDF. Returns the JSON line to print; throws CommandError on bad input.
QByteArray run(const QStringList& arguments);
} // namespace ReportCommand
