#pragma once

#include <QByteArray>
#include <QStringList>

class QIODevice;

// quorvane-cli export TABLE [--index NAME] [--out FILE]: a table's stored values as CSV (RFC 4180, UTF-8
// with a byte-order mark, a header row of field names), rows in the index's order (the primary index when
// none is named). Dates and times in ISO form, numbers and money as plain decimals, null as an empty field,
// blobs in base64, passwords as stored (encrypted).
namespace ExportCommand {
// Writes the CSV to FILE, or to standardOutput without --out. Returns the JSON line to print after a
// file was written, nothing otherwise; throws CommandError on bad input.
QByteArray run(const QStringList& arguments, QIODevice& standardOutput);
} // namespace ExportCommand
