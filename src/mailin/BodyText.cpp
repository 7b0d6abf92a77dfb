#include "mailin/BodyText.h"

#include <cstring>
#include <string>

#include <algorithm>

namespace {

constexpr char16_t CarriageReturn = u'\r';

bool isWordCharacter(QChar c)
{
    return c.isLetter() || c.isDigit();
}

} // namespace

QString foldCharacters(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    QChar* out = folded.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // ASCII folds to lower case; only the rest needs the Unicode tables.
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
        else
            out[i] = text[i].toCaseFolded();
    }
    return folded;
}

BodyText::BodyText(QString text) : m_text(std::move(text))
{
    m_lineStarts.push_back(0);
    // Read through a view: indexing the QString itself would detach it, copying every body.
    const QStringView view(m_text);
    for (qsizetype i = view.indexOf(QChar(CarriageReturn)); i >= 0; i = view.indexOf(QChar(CarriageReturn), i + 1))
        m_lineStarts.push_back(i + 1);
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
// First-character scan, then a compare of the rest: tokens are short, and this needs no search table
// built anew for every call.
qsizetype indexOfFrom(QStringView haystack, QStringView needle, qsizetype from)
{
    const char16_t* data = haystack.utf16();
    const char16_t first = needle.front().unicode();
    const char16_t* rest = needle.utf16() + 1;
    const std::size_t restBytes = std::size_t(needle.size() - 1) * sizeof(char16_t);
    const qsizetype last = haystack.size() - needle.size();
    for (qsizetype i = from; i <= last;) {
        const char16_t* hit = std::char_traits<char16_t>::find(data + i, std::size_t(last - i + 1), first);
        if (!hit)
            return -1;
        i = hit - data;
        if (std::memcmp(hit + 1, rest, restBytes) == 0)
            return i;
        ++i;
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

    QString foldedNeedle;
    QStringView haystack(m_text);
    if (!options.caseSensitive) {
        foldedNeedle = foldCharacters(needle);
        needle = foldedNeedle;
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
