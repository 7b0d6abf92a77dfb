#include "mailin/BodyText.h"

#include <QVarLengthArray>

#include <cstring>
#include <string>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

constexpr char16_t CarriageReturn = u'\r';

bool isWordCharacter(QChar c)
{
    return c.isLetter() || c.isDigit();
}

} // namespace

namespace {

// Folds count units from in to out, each on its own. ASCII folds to lower case; only the rest needs
// the Unicode tables.
void foldInto(const char16_t* in, char16_t* out, qsizetype count)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time while they are all ASCII.
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i beforeA = _mm_set1_epi16(u'A' - 1);
    const __m128i afterZ = _mm_set1_epi16(u'Z' + 1);
    const __m128i caseBit = _mm_set1_epi16(u'a' - u'A');
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, nonAscii), zero)) != 0xFFFF) {
            for (qsizetype k = i; k < i + 8; ++k) {
                const char16_t c = in[k];
                out[k] = c < 0x80 ? (c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c)
                                  : QChar(c).toCaseFolded().unicode();
            }
            continue;
        }
        // All below 0x80, so the signed compares order them correctly.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(units, beforeA), _mm_cmplt_epi16(units, afterZ));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi16(units, _mm_and_si128(upper, caseBit)));
    }
#endif
    for (; i < count; ++i) {
        const char16_t c = in[i];
        out[i] = c < 0x80 ? (c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c)
                          : QChar(c).toCaseFolded().unicode();
    }
}

} // namespace

QString foldCharacters(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    foldInto(text.utf16(), reinterpret_cast<char16_t*>(folded.data()), text.size());
    return folded;
}

BodyText::BodyText(QString text) : m_text(std::move(text))
{
    // Read through a view: indexing the QString itself would detach it, copying every body.
    const QStringView view(m_text);
    const char16_t* data = view.utf16();
    const qsizetype size = view.size();
    m_lineStarts.reserve(static_cast<std::size_t>(size / 32 + 2));
    m_lineStarts.push_back(0);
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time; most hold no break.
    const __m128i breaks = _mm_set1_epi16(static_cast<short>(CarriageReturn));
    for (; i + 8 <= size; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, breaks)));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            m_lineStarts.push_back(i + bit / 2 + 1);
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == CarriageReturn)
            m_lineStarts.push_back(i + 1);
    }
}

QStringView BodyText::line(qsizetype index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    const qsizetype start = lineStart(index);
    const qsizetype end = index + 1 < lineCount() ? lineStart(index + 1) - 1 : m_text.size();
    return QStringView(m_text).mid(start, end - start);
}

qsizetype BodyText::lineOf(qsizetype position) const
{
    // The last line whose start is at or before the position; a break at p ends the line before p + 1.
    const auto next = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    if (next == m_lineStarts.begin())
        return 0;
    return static_cast<qsizetype>(next - m_lineStarts.begin()) - 1;
}

QString BodyText::copy(qsizetype position, qsizetype n) const
{
    if (n <= 0 || position >= m_text.size())
        return {};
    if (position < 0) {
        n += position;
        position = 0;
        if (n <= 0)
            return {};
    }
    return m_text.mid(position, std::min(n, m_text.size() - position));
}

const QString& BodyText::foldedText() const
{
    if (!m_foldedReady) {
        m_folded = foldCharacters(m_text);
        m_foldedReady = true;
    }
    return m_folded;
}

bool BodyText::isWordCharacterAt(qsizetype position) const
{
    return position >= 0 && position < m_text.size() && isWordCharacter(m_text[position]);
}

namespace {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
const bool hasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// Sixteen positions at a time from i on, while sixteen more positions fit before last. Returns the
// first position where the needle occurs, or -1 with i left where the wide steps stopped.
__attribute__((target("avx2"))) qsizetype scanAvx2(const char16_t* data, qsizetype last, char16_t first,
                                                   char16_t lastUnit, qsizetype n, const char16_t* middle,
                                                   std::size_t middleBytes, qsizetype& i)
{
    const __m256i firsts = _mm256_set1_epi16(static_cast<short>(first));
    const __m256i lasts = _mm256_set1_epi16(static_cast<short>(lastUnit));
    for (; i + 16 <= last + 1; i += 16) {
        const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + n - 1));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi16(heads, firsts), _mm256_cmpeq_epi16(tails, lasts))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            const qsizetype q = i + bit / 2;
            if (std::memcmp(data + q + 1, middle, middleBytes) == 0)
                return q;
            mask &= ~(3u << bit);
        }
    }
    return -1;
}
#endif

// Scans for places where the needle's first and last units both fit, then compares the rest: tokens
// are short, and this needs no search table built anew for every call.
qsizetype indexOfFrom(QStringView haystack, QStringView needle, qsizetype from)
{
    const char16_t* data = haystack.utf16();
    const qsizetype n = needle.size();
    const qsizetype last = haystack.size() - n; // the last position where the needle fits
    if (from > last)
        return -1;
    if (n == 1)
        return haystack.indexOf(needle.front(), from);
    const char16_t first = needle.front().unicode();
    const char16_t lastUnit = needle.back().unicode();
    const char16_t* middle = needle.utf16() + 1;
    const std::size_t middleBytes = std::size_t(n - 2) * sizeof(char16_t);
    qsizetype i = from;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (hasAvx2) {
        const qsizetype q = scanAvx2(data, last, first, lastUnit, n, middle, middleBytes, i);
        if (q >= 0)
            return q;
    }
#endif
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(static_cast<short>(first));
    const __m128i lasts = _mm_set1_epi16(static_cast<short>(lastUnit));
    // Both loads stay inside the haystack: i + 7 <= last, so i + n - 1 + 7 <= size - 1.
    for (; i + 8 <= last + 1; i += 8) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(heads, firsts), _mm_cmpeq_epi16(tails, lasts))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            const qsizetype q = i + bit / 2;
            if (std::memcmp(data + q + 1, middle, middleBytes) == 0)
                return q;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i <= last; ++i) {
        if (data[i] == first && data[i + n - 1] == lastUnit && std::memcmp(data + i + 1, middle, middleBytes) == 0)
            return i;
    }
    return -1;
}
} // namespace

qsizetype BodyText::find(QStringView needle, qsizetype start, qsizetype span, SearchOptions options) const
{
    if (needle.isEmpty() || span <= 0)
        return NotFound;
    if (start < 0) {
        span += start;
        start = 0;
    }
    const qsizetype end = std::min(m_text.size(), start + span); // one past the last usable position
    if (end - start < needle.size())
        return NotFound;

    QVarLengthArray<char16_t, 64> foldedNeedle;
    QStringView haystack(m_text);
    if (!options.caseSensitive) {
        foldedNeedle.resize(needle.size());
        foldInto(needle.utf16(), foldedNeedle.data(), needle.size());
        needle = QStringView(foldedNeedle.constData(), foldedNeedle.size());
        haystack = foldedText();
    }
    const QStringView window = haystack.first(end);
    qsizetype from = start;
    while (from + needle.size() <= end) {
        const qsizetype q = indexOfFrom(window, needle, from);
        if (q < 0)
            return NotFound;
        if (!options.wholeWords || (!isWordCharacterAt(q - 1) && !isWordCharacterAt(q + needle.size())))
            return q;
        from = q + 1;
    }
    return NotFound;
}

qsizetype BodyText::findFrom(QStringView needle, qsizetype start, SearchOptions options) const
{
    return find(needle, start, m_text.size() - start, options);
}
