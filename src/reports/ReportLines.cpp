/*
 * Writes the CSV header and then each line's csv values, stopping at the first refused row.
 */
#include "reports/ReportLines.h"

#include "base/CsvWriter.h"

bool ReportLines::writeCsv(QIODevice& device) const
{
    CsvWriter writer(device);
    if (!writer.writeRow(csvHeader))
        return false;
    for (const ReportLine& line : lines)
        if (!writer.writeRow(line.csv))
            return false;
    return true;
}
