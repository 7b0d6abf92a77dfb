/*
 * Checks that Money keeps an amount as a 64-bit count of ten-thousandths, rounds to that unit and
 * throws MoneyRangeError instead of wrapping around. A double is rounded by its binary value and a
 * text by its decimal digits, so the same written amount can end one unit apart. The largest test
 * sends its texts through fromPlainText, readTypedAmount and a table field's setText and expects
 * the three to agree. It has to open and prepare a store before it opens the cursors.
 */
#include "base/Money.h"
#include "base/DisplayFormats.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"
#include "support/TempFolder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Smallest = std::numeric_limits<std::int64_t>::min();
// The bounds are the 64-bit limits divided by 10000. The error text puts the refused amount in
// front of this.
const QString RangeText =
    QStringLiteral(" is outside the money range of -922337203685477.5808 to 922337203685477.5807");

// A double is rounded by its exact binary value, not by the shortest text that reads it back: 0.00015 lies
// a little below the tie and 0.00025 a little above it. Exact binary ties (1.03125) go to the even digit.
TEST(Money, FromDoubleRoundsTheExactBinaryValueTiesToEven)
{
    struct Case
    {
        const char* label;
        double value;
        std::int64_t units;
    };
    // 1.03125 is 10312.5 units, an exact tie, and goes to the even 10312; 1.09375 is 10937.5 and
    // goes to 10938. Near the limit doubles lie 0.125 apart, so 922337203685477.5 is the last one
    // that fits.
    const Case cases[] = {
        {"zero", 0.0, 0},
        {"one", 1.0, 10000},
        {"0.00005 is just above the tie", 0.00005, 1},
        {"0.00015 is just below the tie", 0.00015, 1},
        {"0.00025 is just above the tie", 0.00025, 3},
        {"-0.00015", -0.00015, -1},
        {"1234.5", 1234.5, 12345000},
        {"-12.34565 is just above the tie", -12.34565, -123456},
        {"99.99995 is just below the tie", 99.99995, 999999},
        {"exact tie to an even digit", 1.03125, 10312},
        {"exact tie from an odd digit", 1.09375, 10938},
        {"negative exact tie", -1.03125, -10312},
        {"19.99 x 12.5 / 100 lies below 2.49875", 19.99 * 12.5 / 100, 24987},
        {"2623.05 x 91.7 / 100 lies above 2405.33685", 2623.05 * 91.7 / 100, 24053369},
        {"far below half a unit", 1e-300, 0},
        {"largest double below the limit", 922337203685477.5, 9223372036854775000},
        {"smallest double above the limit", -922337203685477.5, -9223372036854775000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Money::fromDouble(c.value).units(), c.units);
    }
}

TEST(Money, LeavingTheRangeThrowsANamedError)
{
    struct Case
    {
        const char* label;
        double value;
        const char* message;
    };
    // The amount in the message has neither decimals nor an exponent, so 922337203685477.625
    // appears as 922337203685478.
    const Case cases[] = {
        {"next double above the limit", 922337203685477.625, "922337203685478"},
        {"next double below the limit", -922337203685477.625, "-922337203685478"},
        {"a net of 900000000000 x 100000", 900000000000.0 * 100000, "90000000000000000"},
        {"infinity", std::numeric_limits<double>::infinity(), "infinity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // EXPECT_THROW can't look at the message, hence the try block; ADD_FAILURE is reached if
        // nothing was thrown.
        try {
            Money::fromDouble(c.value);
            ADD_FAILURE() << "no error";
        } catch (const MoneyRangeError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message) + RangeText);
        }
    }
    EXPECT_THROW(Money::fromDouble(std::nan("")), MoneyRangeError);

    // Sums and differences that would wrap around.
    EXPECT_THROW(Money::fromUnits(Largest) + Money::fromUnits(1), MoneyRangeError);
    EXPECT_THROW(Money::fromUnits(Smallest) - Money::fromUnits(1), MoneyRangeError);
    // The smallest value has no positive counterpart: its magnitude is one unit more than the
    // largest.
    EXPECT_THROW(-Money::fromUnits(Smallest), MoneyRangeError);
    Money m = Money::fromUnits(Largest - 1);
    m += Money::fromUnits(1);
    EXPECT_EQ(m.units(), Largest);
    // A refused addition must leave m as it was, so the range has to be checked before the result
    // is stored.
    EXPECT_THROW(m += Money::fromUnits(1), MoneyRangeError);
    EXPECT_EQ(m.units(), Largest);
    // The limits themselves are valid amounts; only the step beyond them throws.
    EXPECT_EQ((Money::fromUnits(Smallest + 1) - Money::fromUnits(1)).units(), Smallest);
}

// One table through every way a typed or imported text becomes money: the plain reader, the typed-amount
// reader of the windows and a money field's setText on a cursor over a real store, read back after the post;
// beside it the double nearest to the text through fromDouble, which rounds that double's binary value
// (0.00025 lies above the tie, 0.00035 below it; the largest amounts are no doubles at all).
struct TextCase
{
    const char* text;
    const char* stored; // plain text of the amount; "" not a number; "range" outside the range
    const char* binary; // the same for the double nearest to the text, through fromDouble
};

// 0.00025 is 2.5 units and the tie goes to the even 2, giving 0.0002, while its double lies higher
// and gives 0.0003. Digits far behind still count: 2.49865 ties down to 2.4986, but a single 1
// many places later lifts it to 2.4987. The range is judged after rounding, so
// 922337203685477.58074 still fits.
const TextCase TextCases[] = {
    {"0.00025", "0.0002", "0.0003"},
    {"0.00035", "0.0004", "0.0003"},
    {"0.000251", "0.0003", "0.0003"},
    {"-0.00025", "-0.0002", "-0.0003"},
    {"-0.00035", "-0.0004", "-0.0003"},
    {"0.00015", "0.0002", "0.0001"},
    {"0.000249999", "0.0002", "0.0002"},
    {"0.00004999", "0.0000", "0.0000"},
    {"2.49875", "2.4988", "2.4987"},
    {"2.49865", "2.4986", "2.4987"},
    {"2.498650000000000000000001", "2.4987", "2.4987"},
    {"12.5", "12.5000", "12.5000"},
    {"1234567.8910", "1234567.8910", "1234567.8910"},
    {"-0.0001", "-0.0001", "-0.0001"},
    {"+7", "7.0000", "7.0000"},
    {"000000000000000000000000000001.5", "1.5000", "1.5000"},
    {"922337203685477.5807", "922337203685477.5807", "range"},
    {"-922337203685477.5808", "-922337203685477.5808", "range"},
    {"922337203685477.58074", "922337203685477.5807", "range"},
    {"922337203685477.5808", "range", "range"},
    {"-922337203685477.5809", "range", "range"},
    {"922337203685477.58075", "range", "range"}, // the tie rounds up to the odd 5808
    {"99999999999999999999999", "range", "range"},
    {"12a", "", ""},
    {"-", "", ""},
    {".", "", ""},
    {"1.2.3", "", ""},
};

// For a text the message quotes what was typed, unlike fromDouble's, which writes out the number.
QString rangeMessage(const char* text)
{
    return QString::fromUtf8(text) + RangeText;
}

TEST(Money, EveryTextPathRoundsByTheDigitsAndRefusesTheOutOfRange)
{
    TempFolder folder;
    StoreDatabase db;
    db.open(folder.dataFolder());
    Schema::prepareStore(db);
    const auto fees = TmeDBISAMTable::openCursor(db, QStringLiteral("Fees.DAT"), QStringLiteral("Description"));
    // A second cursor, so that the value compared comes from the posted record and not from the
    // cursor that wrote it.
    const auto check = TmeDBISAMTable::openCursor(db, QStringLiteral("Fees.DAT"), QStringLiteral("Description"));
    const DisplayFormats formats{QLocale(QStringLiteral("en_US"))};

    int row = 0;
    for (const TextCase& c : TextCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QString expected = QString::fromUtf8(c.stored);
        const bool outOfRange = expected == u"range";

        Money plain;
        // The two failures stay apart for a caller: an amount out of range throws, while a text
        // that is no number returns false.
        if (outOfRange) {
            try {
                Money::fromPlainText(text, &plain);
                ADD_FAILURE() << "fromPlainText: no error";
            } catch (const MoneyRangeError& e) {
                EXPECT_EQ(e.message(), rangeMessage(c.text));
            }
            EXPECT_THROW(formats.readTypedAmount(text), MoneyRangeError);
        } else if (expected.isEmpty()) {
            EXPECT_FALSE(Money::fromPlainText(text, &plain));
            EXPECT_EQ(formats.readTypedAmount(text), std::nullopt);
        } else {
            ASSERT_TRUE(Money::fromPlainText(text, &plain));
            EXPECT_EQ(plain.toPlainText(), expected);
            const std::optional<Money> typed = formats.readTypedAmount(text);
            ASSERT_TRUE(typed.has_value());
            EXPECT_EQ(typed->toPlainText(), expected);
        }

        const QString binary = QString::fromUtf8(c.binary);
        if (binary == u"range") {
            EXPECT_THROW(Money::fromDouble(text.toDouble()), MoneyRangeError);
        } else if (!binary.isEmpty()) {
            EXPECT_EQ(Money::fromDouble(text.toDouble()).toPlainText(), binary);
        }

        // Numbered so that findKey can't hit the record of an earlier row; refused rows use up a
        // number too.
        const QString description = QStringLiteral("Fee %1").arg(++row);
        fees->insert();
        fees->fieldByName(QStringLiteral("Description")).setText(description);
        if (outOfRange) {
            EXPECT_THROW(fees->fieldByName(QStringLiteral("BasicFee")).setText(text), MoneyRangeError);
            // Drops the half-filled record, so that the next row's insert starts anew.
            fees->cancel();
            continue;
        }
        fees->fieldByName(QStringLiteral("BasicFee")).setText(text);
        ASSERT_TRUE(fees->post());
        ASSERT_TRUE(check->findKey({description}));
        const TField stored = check->fieldByName(QStringLiteral("BasicFee"));
        // Text that is no number leaves the field null, not zero, and the post still succeeds.
        if (expected.isEmpty())
            EXPECT_TRUE(stored.isNull()) << stored.asMoney().toPlainText().toStdString();
        else
            EXPECT_EQ(stored.asMoney().toPlainText(), expected);
    }
}

TEST(Money, PlainTextRoundTrip)
{
    // toPlainText writes four decimals even for zero, so the texts must have that form to come
    // back equal.
    const char* texts[] = {
        "0.0000", "12.5000", "-0.0001", "1234567.8910", "922337203685477.5807", "-922337203685477.5808"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        Money m;
        ASSERT_TRUE(Money::fromPlainText(QString::fromLatin1(t), &m));
        EXPECT_EQ(m.toPlainText(), QString::fromLatin1(t));
    }
    Money m;
    EXPECT_FALSE(Money::fromPlainText(QStringLiteral(""), &m));
}

} // namespace
