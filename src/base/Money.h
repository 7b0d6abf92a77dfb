#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <stdexcept>

// An amount that a signed 64-bit count of ten-thousandths cannot hold (or a computed amount that is no
// number at all). Raised instead of wrapping around, so a sum never turns negative unnoticed.
class MoneyRangeError : public std::range_error
{
public:
    explicit MoneyRangeError(const QString& message) : std::range_error(message.toStdString()), m_message(message) {}
    // "<value> is outside the money range of -922337203685477.5808 to 922337203685477.5807"
    static MoneyRangeError outside(const QString& valueText);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A fixed-point amount: a signed 64-bit count of ten-thousandths (four decimal places).
class Money
{
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t units)
    {
        Money m;
        m.m_units = units;
        return m;
    }
    // The double's exact binary value rounded to four decimals, ties to the even last digit (so 19.99 x 12.5
    // / 100, a little below 2.49875, gives 2.4987). Throws MoneyRangeError outside the range or for NaN.
    static Money fromDouble(double value);
    // Reads "-1234.5678" style text ('.' decimal separator, no grouping), rounded by its digits to four
    // decimals, ties to even ("0.00025" -> 0.0002); false when it is not a number. Throws MoneyRangeError
    // for a number outside the range.
    static bool fromPlainText(const QString& text, Money* out);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return static_cast<double>(m_units) / Scale; }
    // Plain decimal text with four decimals, e.g. "-12.5000".
    QString toPlainText(int decimals = 4) const;

    // Arithmetic throws MoneyRangeError rather than leave the range.
    Money operator+(Money o) const { return fromUnits(checkedSum(m_units, o.m_units, false)); }
    Money operator-(Money o) const { return fromUnits(checkedSum(m_units, o.m_units, true)); }
    Money operator-() const { return fromUnits(checkedSum(0, m_units, true)); }
    Money& operator+=(Money o) { return *this = *this + o; }
    Money& operator-=(Money o) { return *this = *this - o; }
    constexpr auto operator<=>(const Money&) const = default;

private:
    static std::int64_t checkedSum(std::int64_t a, std::int64_t b, bool subtract);

    std::int64_t m_units = 0;
};

Q_DECLARE_METATYPE(Money)
