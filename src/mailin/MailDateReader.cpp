#include "mailin/MailDateReader.h"

#include <algorithm>
#include <array>

namespace {

// The date text with 1-based positions; a position outside the text holds no character.
class DateText
{
public:
    explicit DateText(const QString& text) : m_text(text) {}

    qsizetype length() const { return m_text.size(); }
    QChar at(qsizetype i) const { return i >= 1 && i <= m_text.size() ? m_text[i - 1] : QChar(); }
    bool isBlank(qsizetype i) const { return at(i) == u' '; }
    bool isDigit(qsizetype i) const { return at(i) >= u'0' && at(i) <= u'9'; }
    bool isColon(qsizetype i) const { return at(i) == u':'; }
    // Characters from..to, both included, clipped to the text.
    QString range(qsizetype from, qsizetype to) const
    {
        from = std::max<qsizetype>(from, 1);
        to = std::min(to, m_text.size());
        return from <= to ? m_text.mid(from - 1, to - from + 1) : QString();
    }
    QString from(qsizetype i) const { return range(i, m_text.size()); }
    // 1-based position of the first occurrence, 0 when none.
    qsizetype indexOf(QStringView needle, qsizetype fromPosition = 1, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        return m_text.indexOf(needle, fromPosition - 1, cs) + 1;
    }
    qsizetype lastIndexOf(QChar c, qsizetype beforePosition) const
    {
        for (qsizetype i = beforePosition - 1; i >= 1; --i) {
            if (at(i) == c)
                return i;
        }
        return 0;
    }

private:
    const QString& m_text;
};

// A part of the date: its characters with blanks trimmed, read as an integer.
std::optional<int> number(const QString& part)
{
    bool ok = false;
    const int value = part.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// One- and two-digit years as RFC 5322 reads them: 00-49 are 2000-2049, 50-99 are 1950-1999.
std::optional<int> year(const QString& part)
{
    const QString digits = part.trimmed();
    const std::optional<int> value = number(digits);
    if (!value)
        return std::nullopt;
    const bool shortYear =
        digits.size() <= 2 && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (shortYear)
        return *value < 50 ? 2000 + *value : 1900 + *value;
    return value;
}

struct Clock
{
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A time part of one or two digits starting at start: one digit when a ":" follows the first.
struct Field
{
    QString text;
    qsizetype last; // position of the field's last character
};

Field timeField(const DateText& s, qsizetype start)
{
    const qsizetype last = s.isColon(start + 1) ? start : start + 1;
    return {s.range(start, last), last};
}

// The minute starting at minuteStart and the second after it. A time without seconds reads 0 seconds.
std::optional<Clock> minuteAndSecond(const DateText& s, int hour, qsizetype minuteStart)
{
    const Field minute = timeField(s, minuteStart);
    Clock clock{hour, 0, 0};
    const std::optional<int> m = number(minute.text);
    if (!m)
        return std::nullopt;
    clock.minute = *m;
    if (s.isColon(minute.last + 1)) {
        const std::optional<int> sec = number(timeField(s, minute.last + 2).text);
        if (!sec)
            return std::nullopt;
        clock.second = *sec;
    }
    return clock;
}

std::optional<Clock> monthNameTime(const DateText& s, qsizetype t)
{
    // Nothing after the date: midnight.
    if (s.from(t).trimmed().isEmpty())
        return Clock{};
    const Field hour = timeField(s, t);
    const std::optional<int> h = number(hour.text);
    if (!h)
        return std::nullopt;
    return minuteAndSecond(s, *h, hour.last + 2);
}

// The time of a slash form: the hour before the first ":", the minute after it, the second after the next
// ":" past the minute wherever that stands ("10:11 :12" has 12 seconds). No further ":", or one that ends
// the text, means no seconds.
std::optional<Clock> slashTime(const DateText& s)
{
    const qsizetype c = s.indexOf(u":");
    if (c == 0)
        return Clock{};
    const QString hourText = s.isBlank(c - 2) ? s.range(c - 1, c - 1) : s.range(c - 2, c - 1);
    const std::optional<int> h = number(hourText);
    if (!h)
        return std::nullopt;
    const Field minute = timeField(s, c + 1);
    const std::optional<int> m = number(minute.text);
    if (!m)
        return std::nullopt;
    Clock clock{*h, *m, 0};
    const qsizetype secondColon = s.indexOf(u":", minute.last + 1);
    if (secondColon > 0 && secondColon < s.length()) {
        const std::optional<int> sec = number(timeField(s, secondColon + 1).text);
        if (!sec)
            return std::nullopt;
        clock.second = *sec;
    }
    return clock;
}

std::optional<QDateTime> combine(std::optional<int> y, std::optional<int> m, std::optional<int> d,
                                 std::optional<Clock> clock)
{
    if (!y || !m || !d || !clock || *y < 1)
        return std::nullopt;
    const QDate date(*y, *m, *d);
    const QTime time(clock->hour, clock->minute, clock->second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // A year of many digits makes a valid date that no date and time can hold.
    const QDateTime when(date, time, Qt::UTC);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

std::optional<QDateTime> readMonthName(const DateText& s, int month, qsizetype p)
{
    const qsizetype n = s.length();
    if (s.isColon(p + 9) && number(s.range(n - 3, n)) && !s.isDigit(p - 2)) {
        // "Mon DD HH:MM:SS YYYY"
        const QString day = s.isBlank(p + 5) ? s.range(p + 4, p + 4) : s.range(p + 4, p + 5);
        return combine(year(s.range(n - 3, n)), month, number(day), monthNameTime(s, p + 7));
    }
    // "DD Mon YYYY HH:MM:SS"
    QString yearText;
    qsizetype t = 0;
    if (s.isBlank(p + 6)) {
        yearText = s.range(p + 4, p + 5);
        t = p + 7;
    } else {
        yearText = s.range(p + 4, p + 7);
        t = p + 9;
    }
    const QString day = s.isBlank(p - 3) ? s.range(p - 2, p - 2) : s.range(p - 3, p - 2);
    return combine(year(yearText), month, number(day), monthNameTime(s, t));
}

std::optional<QDateTime> readSlashForm(const DateText& s, qsizetype q)
{
    // The word around the first "/": from the last blank before it (included) to the character
    // before the next blank, or to the end of the text.
    const qsizetype blankBefore = s.lastIndexOf(u' ', q);
    const qsizetype wordStart = blankBefore > 0 ? blankBefore : 1;
    const qsizetype blankAfter = s.indexOf(u" ", q + 1);
    const qsizetype wordEnd = blankAfter > 0 ? blankAfter - 1 : s.length();
    const QString word = s.range(wordStart, wordEnd);
    const DateText w(word);

    const qsizetype d = q - wordStart;
    const qsizetype l = d == 1 ? word.size() - 5 : word.size() - 6;
    std::optional<int> y;
    QString month;
    QString day;
    if (d == 4 && l == 4) { // yyyy/mm/dd
        y = year(w.range(1, 4));
        month = s.range(6, 7);
        day = s.range(9, 10);
    } else if (d == 2 && l == 4) { // mm/dd/yyyy
        y = year(w.range(7, 10));
        month = s.range(1, 2);
        day = s.range(4, 5);
    } else if (d == 1 && l == 4) { // m/dd/yyyy
        y = year(w.range(6, 9));
        month = s.range(1, 1);
        day = s.range(3, 4);
    } else if (d == 1 && l == 2) { // m/dd/yy
        y = year(w.range(6, 7));
        month = s.range(1, 1);
        day = s.range(3, 4);
    } else {
        y = year(w.range(7, 7 + l - 1));
        month = s.range(6, 7);
        day = s.range(9, 10);
    }
    return combine(y, number(month), number(day), slashTime(s));
}

} // namespace

namespace MailDateReader {

std::optional<QDateTime> read(const QString& text)
{
    static const std::array<const char16_t*, 12> months = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                                           u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};
    const DateText s(text);
    for (std::size_t i = 0; i < months.size(); ++i) {
        const qsizetype p = s.indexOf(QStringView(months[i]), 1, Qt::CaseInsensitive);
        if (p > 0)
            return readMonthName(s, static_cast<int>(i) + 1, p);
    }
    const qsizetype q = s.indexOf(u"/");
    if (q > 0)
        return readSlashForm(s, q);
    return std::nullopt;
}

} // namespace MailDateReader
