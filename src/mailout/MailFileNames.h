#pragma once

#include <QString>

// File names that come from mail are outside input: before anything is written they are cut to a bare
// name that cannot leave the target folder or hide itself.
namespace MailFileNames {
// The bare, safe form of name: no folder part (after the last "/" or "\"), no control or format
// characters, none of <>:"|?*, no leading or trailing dots or blanks (so never "." or ".."), at most 200
// characters with the extension kept; "attachment" when nothing is left.
QString safeFileName(const QString& name);
// name when no such file exists in folder, else base + n + ext for the smallest free n from 1 up.
QString uniqueFileName(const QString& folder, const QString& name);
} // namespace MailFileNames
