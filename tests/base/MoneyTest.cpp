#include "base/Money.h"

#include <gtest/gtest.h>

TEST(Money, FromDoubleRoundsTiesToEvenAtTheFourthDecimal)
{
    struct Case
    {
        double value;
        std::int64_t units;
    };
    const Case cases[] = {
        {0.0, 0},       {1.0, 10000},       {0.00005, 0},         {0.00015, 2},        {0.00025, 2},
        {-0.00015, -2}, {1234.5, 12345000}, {-12.34565, -123456}, {99.99995, 1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Money::fromDouble(c.value).units(), c.units);
    }
}

TEST(Money, PlainTextRoundTrip)
{
    const char* texts[] = {"0.0000", "12.5000", "-0.0001", "1234567.8910"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        Money m;
        ASSERT_TRUE(Money::fromPlainText(QString::fromLatin1(t), &m));
        EXPECT_EQ(m.toPlainText(), QString::fromLatin1(t));
    }
    Money m;
    EXPECT_FALSE(Money::fromPlainText(QStringLiteral("12a"), &m));
    EXPECT_FALSE(Money::fromPlainText(QStringLiteral(""), &m));
    EXPECT_FALSE(Money::fromPlainText(QStringLiteral("-"), &m));
}
