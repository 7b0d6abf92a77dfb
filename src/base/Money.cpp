/*
 * Converts between doubles, decimal text and the 64-bit unit count, and adds and subtracts with an
 * overflow check. fromDouble() and fromPlainText() both reduce their input to ASCII digits and
 * hand them to roundDigits(), so they share one rounding rule (ties to even) and one range check.
 * toPlainText() works on the integer units and rounds ties away from zero instead.
 */
#include "base/Money.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t LargestMagnitude = std::numeric_limits<std::int64_t>::max();

// Appends one decimal digit: 12 and 5 give 125. After a false return the magnitude has wrapped and
// must not be used.
bool timesTenPlus(std::uint64_t& magnitude, int digit)
{
    return !__builtin_mul_overflow(magnitude, 10u, &magnitude) &&
           !__builtin_add_overflow(magnitude, static_cast<std::uint64_t>(digit), &magnitude);
}

// A decimal number given by its ASCII digits, rounded to four decimals with ties to the even last digit.
// shown is what the range error names.
Money roundDigits(bool negative, std::string_view whole, std::string_view fraction, const QString& shown)
{
    std::uint64_t magnitude = 0;
    bool fits = true;
    for (char c : whole)
        fits = fits && timesTenPlus(magnitude, c - '0');
    // Exactly four decimals are taken and missing ones count as 0, so "12.5" becomes 125000 units.
    for (std::size_t i = 0; i < 4; ++i)
        fits = fits && timesTenPlus(magnitude, i < fraction.size() ? fraction[i] - '0' : 0);
    // The fifth decimal decides. "0.00025" is a tie with 2 units, already even, and stays 2;
    // "0.00035" goes from 3 to 4; "0.000251" is above the tie and becomes 3.
    if (fits && fraction.size() > 4) {
        const int next = fraction[4] - '0';
        const bool restNonZero = fraction.substr(5).find_first_not_of('0') != std::string_view::npos;
        if (next > 5 || (next == 5 && (restNonZero || magnitude % 2 != 0)))
            fits = !__builtin_add_overflow(magnitude, 1u, &magnitude);
    }
    // The negative side reaches one unit further than the positive.
    if (!fits || magnitude > LargestMagnitude + (negative ? 1 : 0))
        throw MoneyRangeError::outside(shown);
    // The negation is done unsigned, because the magnitude of the lowest amount, 2^63, does not
    // fit a signed 64-bit integer.
    if (negative)
        return Money::fromUnits(static_cast<std::int64_t>(0 - magnitude));
    return Money::fromUnits(static_cast<std::int64_t>(magnitude));
}

} // namespace

MoneyRangeError MoneyRangeError::outside(const QString& valueText)
{
    return MoneyRangeError(QStringLiteral("%1 is outside the money range of %2 to %3")
                               .arg(valueText, Money::fromUnits(std::numeric_limits<std::int64_t>::min()).toPlainText(),
                                    Money::fromUnits(std::numeric_limits<std::int64_t>::max()).toPlainText()));
}

// The built-ins report overflow instead of running into undefined signed arithmetic. Unary minus
// comes here as 0 - units, so negating the lowest amount throws: its positive counterpart does not
// exist.
std::int64_t Money::checkedSum(std::int64_t a, std::int64_t b, bool subtract)
{
    std::int64_t result = 0;
    const bool overflow = subtract ? __builtin_sub_overflow(a, b, &result) : __builtin_add_overflow(a, b, &result);
    if (overflow)
        throw MoneyRangeError::outside(QStringLiteral("%1 %2 %3")
                                           .arg(fromUnits(a).toPlainText(),
                                                subtract ? QStringLiteral("-") : QStringLiteral("+"),
                                                fromUnits(b).toPlainText()));
    return result;
}

Money Money::fromDouble(double value)
{
    if (std::isnan(value))
        throw MoneyRangeError(QStringLiteral("a computed amount is not a number"));
    if (std::isinf(value))
        throw MoneyRangeError::outside(value < 0 ? QStringLiteral("-infinity") : QStringLiteral("infinity"));
    // Far below half a unit: no digit to round, and no long expansion to write out.
    if (std::fabs(value) < 1e-5)
        return Money();
    // A double is an integer times a power of two, so this many decimals write out its exact value: it is
    // rounded as it is, not as its shortest text reads.
    int exponent = 0;
    // frexp gives value = m * 2^exponent with m from 0.5 up to 1, and m has 53 binary digits. 2.5
    // has exponent 2, so 51 decimals are enough to write it exactly.
    std::frexp(value, &exponent);
    const int decimals = std::max(0, std::numeric_limits<double>::digits - exponent);
    // Large enough for both ends: the largest double has 309 whole digits and no decimals, and the
    // smallest value let through needs 69 decimals.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        throw MoneyRangeError::outside(QString::number(value, 'g', 17));
    const std::string_view text(buffer, result.ptr - buffer);
    const bool negative = text.front() == '-';
    const std::size_t start = negative ? 1 : 0;
    // With 0 decimals no point is written; the whole text is then the integer part and the
    // fraction is empty.
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(start, (dot == std::string_view::npos ? text.size() : dot) - start);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    return roundDigits(negative, whole, fraction, QString::number(value, 'f', 0));
}

bool Money::fromPlainText(const QString& text, Money* out)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (!t.isEmpty() && (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+'))) {
        negative = t[0] == QLatin1Char('-');
        ++i;
    }
    std::string whole;
    std::string fraction;
    // isDigit() also accepts digits of other scripts; digitValue() turns them into the ASCII
    // digits that roundDigits() relies on.
    for (; i < t.size() && t[i].isDigit(); ++i)
        whole += static_cast<char>('0' + t[i].digitValue());
    if (i < t.size() && t[i] == QLatin1Char('.'))
        for (++i; i < t.size() && t[i].isDigit(); ++i)
            fraction += static_cast<char>('0' + t[i].digitValue());
    // One side of the point may be empty, so "5." and ".5" are read but "." is not. Leftover
    // characters, as in "1,000", refuse the text. *out is not written in either case.
    if ((whole.empty() && fraction.empty()) || i != t.size())
        return false;
    *out = roundDigits(negative, whole, fraction, t);
    return true;
}

QString Money::toPlainText(int decimals) const
{
    std::int64_t units = m_units;
    const bool negative = units < 0;
    // Converted to unsigned before negating, so the lowest amount also gets its magnitude.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::uint64_t divisor = 1;
    // For two decimals the divisor is 100: 12.3450 is 123450 units, and (123450 + 50) / 100 gives
    // 1235, shown as 12.35.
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
    // The padding keeps leading zeros of the fraction: 5 hundredths must read ".05", not ".5".
    // More than four decimals are shown as four.
    if (decimals > 0)
        text += QLatin1Char('.') + QString::number(frac).rightJustified(std::min(decimals, 4), QLatin1Char('0'));
    // Tests the rounded magnitude, so -0.0040 at two decimals reads "0.00" without a sign.
    if (negative && magnitude != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}
