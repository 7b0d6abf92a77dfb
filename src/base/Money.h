#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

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
    // Rounds to four decimals, ties to the even last digit.
    static Money fromDouble(double value);
    // Reads "-1234.5678" style text ('.' decimal separator, no grouping); false when it is not a number.
    static bool fromPlainText(const QString& text, Money* out);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return static_cast<double>(m_units) / Scale; }
    // Plain decimal text with four decimals, e.g. "-12.5000".
    QString toPlainText(int decimals = 4) const;

    constexpr Money operator+(Money o) const { return fromUnits(m_units + o.m_units); }
    constexpr Money operator-(Money o) const { return fromUnits(m_units - o.m_units); }
    constexpr Money operator-() const { return fromUnits(-m_units); }
    Money& operator+=(Money o)
    {
        m_units += o.m_units;
        return *this;
    }
    Money& operator-=(Money o)
    {
        m_units -= o.m_units;
        return *this;
    }
    constexpr auto operator<=>(const Money&) const = default;

private:
    std::int64_t m_units = 0;
};

Q_DECLARE_METATYPE(Money)
