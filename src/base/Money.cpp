#include "base/Money.h"

#include <charconv>
#include <cmath>
#include <string_view>

Money Money::fromDouble(double value)
{
    if (!std::isfinite(value))
        return Money();
    // Round the number as it reads in decimal (its shortest round-trip text), so that 0.00015 is the
    // tie it looks like and goes to 0.0002, not to the binary value just below it.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return fromUnits(static_cast<std::int64_t>(std::nearbyint(value * Scale)));
    const std::string_view text(buffer, result.ptr - buffer);
    const bool negative = !text.empty() && text.front() == '-';
    const std::size_t start = negative ? 1 : 0;
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(start, (dot == std::string_view::npos ? text.size() : dot) - start);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    std::int64_t units = 0;
    for (char c : whole)
        units = units * 10 + (c - '0');
    for (std::size_t i = 0; i < 4; ++i)
        units = units * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    if (frac.size() > 4) {
        const int next = frac[4] - '0';
        const bool restNonZero = frac.substr(5).find_first_not_of('0') != std::string_view::npos;
        if (next > 5 || (next == 5 && (restNonZero || units % 2 != 0)))
            ++units;
    }
    return fromUnits(negative ? -units : units);
}

bool Money::fromPlainText(const QString& text, Money* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    int i = 0;
    bool negative = false;
    if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
        negative = t[0] == QLatin1Char('-');
        ++i;
    }
    std::int64_t whole = 0;
    std::int64_t frac = 0;
    int fracDigits = 0;
    bool anyDigit = false;
    bool roundUp = false;
    for (; i < t.size() && t[i].isDigit(); ++i) {
        whole = whole * 10 + t[i].digitValue();
        anyDigit = true;
        if (whole > INT64_MAX / Scale / 10)
            return false;
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        for (; i < t.size() && t[i].isDigit(); ++i) {
            anyDigit = true;
            if (fracDigits < 4) {
                frac = frac * 10 + t[i].digitValue();
                ++fracDigits;
            } else if (fracDigits == 4) {
                roundUp = t[i].digitValue() >= 5;
                ++fracDigits;
            }
        }
    }
    if (!anyDigit || i != t.size())
        return false;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    std::int64_t units = whole * Scale + frac + (roundUp ? 1 : 0);
    *out = fromUnits(negative ? -units : units);
    return true;
}

QString Money::toPlainText(int decimals) const
{
    std::int64_t units = m_units;
    const bool negative = units < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::uint64_t divisor = 1;
    for (int d = decimals; d < 4; ++d)
        divisor *= 10;
    if (divisor > 1) // round half away from zero to the wanted decimals
        magnitude = (magnitude + divisor / 2) / divisor;
    std::uint64_t pow = 1;
    for (int d = 0; d < std::min(decimals, 4); ++d)
        pow *= 10;
    const std::uint64_t whole = magnitude / pow;
    const std::uint64_t frac = magnitude % pow;
    QString text = QString::number(whole);
    if (decimals > 0)
        text += QLatin1Char('.') + QString::number(frac).rightJustified(std::min(decimals, 4), QLatin1Char('0'));
    if (negative && magnitude != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}
