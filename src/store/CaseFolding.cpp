/*
 * Gives SQLite a case-insensitive text order and a LIKE that folds case in the same way.
 * registerOn() hands both to a connection: the collation then reaches compareUtf8() through
 * collate(), which walks two byte strings side by side, while like() converts its arguments to
 * UCS-4 and runs one matcher with or without folding. Nothing is kept between calls, so a result
 * depends on the arguments alone, which an index relies on.
 */
#include "store/CaseFolding.h"

#include <QChar>
#include <QList>
#include <sqlite3.h>

namespace {
// Reads one code point of UTF-8 text and advances. A malformed byte reads as itself (0x80..0xFF), which
// keeps the order total for any bytes.
char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char lead = *p;
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++p;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++p;
        return lead;
    }
    // A sequence needs extra + 1 bytes, the lead included. With a lead of 0xE2 (extra = 2) and two
    // bytes left, 2 <= 2 holds, so the lead is returned alone and the loop below never reads past
    // end.
    if (end - p <= extra) {
        ++p;
        return lead;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            // Just the lead is consumed, so the byte that broke the sequence is read again as a
            // lead of its own: a plain letter after a cut-off sequence is not swallowed.
            ++p;
            return lead;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra + 1;
    return cp;
}

inline unsigned char foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

int collate(void*, int aSize, const void* a, int bSize, const void* b)
{
    return CaseFolding::compareUtf8(static_cast<const char*>(a), aSize, static_cast<const char*>(b), bSize);
}

// '%' and '_' over code points; a '%' remembers where to resume when a later part fails to match.
template <typename Fold>
bool likeMatch(const char32_t* p, const char32_t* pEnd, const char32_t* s, const char32_t* sEnd, Fold fold)
{
    const char32_t* starP = nullptr;
    const char32_t* starS = nullptr;
    while (s < sEnd) {
        if (p < pEnd && *p == U'%') {
            starP = ++p;
            starS = s;
        } else if (p < pEnd && (*p == U'_' || fold(*p) == fold(*s))) {
            ++p;
            ++s;
        } else if (starP) {
            // Let the last '%' take one more character and retry the pattern after it. For %ab
            // against aab, 'b' fails at the second 'a', starS moves from 0 to 1, and ab then
            // matches there. An earlier '%' needs no retry.
            p = starP;
            s = ++starS;
        } else {
            return false;
        }
    }
    // The text is used up: a rest made of '%' matches the empty run, anything else fails.
    while (p < pEnd && *p == U'%')
        ++p;
    return p == pEnd;
}

void like(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // A null pattern or text gives null, as SQL's own LIKE does, so a WHERE clause drops such a
    // row even under NOT.
    if (argc != 3 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    auto text = [](sqlite3_value* v) {
        // The text is fetched before its size: this call may convert the value to UTF-8, and the
        // byte count must be that of the converted text.
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QString::fromUtf8(data, sqlite3_value_bytes(v)).toUcs4();
    };
    const QList<uint> pattern = text(argv[0]);
    const QList<uint> value = text(argv[1]);
    const bool folded = sqlite3_value_int(argv[2]) != 0;
    const auto* p = reinterpret_cast<const char32_t*>(pattern.constData());
    const auto* s = reinterpret_cast<const char32_t*>(value.constData());
    const bool match = folded ? likeMatch(p, p + pattern.size(), s, s + value.size(),
                                          [](char32_t c) { return QChar::toCaseFolded(c); })
                              : likeMatch(p, p + pattern.size(), s, s + value.size(), [](char32_t c) { return c; });
    sqlite3_result_int(context, match ? 1 : 0);
}
} // namespace

namespace CaseFolding {

QString collationName()
{
    return QStringLiteral("QUORVANE_CASEFOLD");
}

QString likeFunctionName()
{
    return QStringLiteral("quorvane_like");
}

int compareUtf8(const char* a, qsizetype aSize, const char* b, qsizetype bSize)
{
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    const auto* pEnd = p + aSize;
    const auto* qEnd = q + bSize;
    // ASCII on both sides needs no decoding; other code points fold through Qt's tables.
    while (p < pEnd && q < qEnd) {
        if (*p < 0x80 && *q < 0x80) {
            const unsigned char x = foldAscii(*p++);
            const unsigned char y = foldAscii(*q++);
            if (x != y)
                return x < y ? -1 : 1;
            continue;
        }
        const char32_t x = QChar::toCaseFolded(nextCodePoint(p, pEnd));
        const char32_t y = QChar::toCaseFolded(nextCodePoint(q, qEnd));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One side is a prefix of the other here, and the longer one sorts after it: "ab" < "abc".
    if (p < pEnd)
        return 1;
    return q < qEnd ? -1 : 0;
}

int compare(QStringView a, QStringView b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return compareUtf8(x.constData(), x.size(), y.constData(), y.size());
}

bool registerOn(sqlite3* db)
{
    return sqlite3_create_collation_v2(db, collationName().toUtf8().constData(), SQLITE_UTF8, nullptr, collate,
                                       nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, likeFunctionName().toUtf8().constData(), 3,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, like, nullptr,
                                      nullptr, nullptr) == SQLITE_OK;
}

} // namespace CaseFolding
