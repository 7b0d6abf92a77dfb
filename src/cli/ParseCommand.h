#pragma once

#include <QByteArray>
#include <QStringList>

// quorvane-cli parse: runs a parser over one mail and prints the delivered values as JSON.
namespace ParseCommand {
// True when the command needs a QGuiApplication (an HTML mail is turned into text).
bool needsGui(const QStringList& arguments);
// The JSON line to print; throws CommandError on bad input.
QByteArray run(const QStringList& arguments);
} // namespace ParseCommand
