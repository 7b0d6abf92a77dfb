#pragma once

#include <QString>
#include <QStringView>

struct sqlite3;

// Case-insensitive comparison for the store: each code point through Unicode simple case folding
// (QChar::toCaseFolded, the same as QString::toCaseFolded), then compared by code point. Only case
// differs between equal texts: "Ärger" = "ärger", but "Ärger" != "Arger".
//
// SQLite's own NOCASE folds ASCII letters only; this collation is registered under its own name on every
// connection, so a program without it refuses an index built with it instead of silently misreading it.
namespace CaseFolding {
// The collation's name in SQL ("... COLLATE <name>").
QString collationName();
// The SQL function a filter's LIKE becomes: quorvane_like(pattern, text, folded). '%' is any run of
// characters, '_' one character; with folded set, case is ignored as in the collation.
QString likeFunctionName();

// Negative, zero or positive, like strcmp; a and b are UTF-8.
int compareUtf8(const char* a, qsizetype aSize, const char* b, qsizetype bSize);
int compare(QStringView a, QStringView b);

// Registers the collation and the LIKE function on a connection; false when SQLite refused.
bool registerOn(sqlite3* db);
} // namespace CaseFolding
