#pragma once

#include <QByteArray>
#include <QStringList>

// quorvane-cli amounts --price P --quantity Q [fee options] [--test]: the sale amounts as JSON.
namespace AmountsCommand {
// The JSON line to print; throws CommandError on bad input.
QByteArray run(const QStringList& arguments);
} // namespace AmountsCommand
