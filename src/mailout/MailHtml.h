#pragma once

#include <QString>

// HTML mail turned into the program's stored formatted text (Qt rich text) or plain text. Nothing the
// HTML refers to is loaded: no remote address and no local file.
namespace MailHtml {
QString toFormattedText(const QString& html);
QString toPlainText(const QString& html);
} // namespace MailHtml
