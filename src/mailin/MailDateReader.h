#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Reads the date text of a mail header ("Wed, 12 Jan 2005 10:11:12 +0000", "Jan 12 10:11:12 2005",
// "01/12/2005 10:11:12", ...). The time zone is ignored: the result is the wall-clock date and time
// as written, carried in UTC so that no daylight-saving gap can shift it. None when the text is in
// no supported form or names an impossible date or time.
namespace MailDateReader {

std::optional<QDateTime> read(const QString& text);

} // namespace MailDateReader
