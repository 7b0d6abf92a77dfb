/*
 * Checks how DisplayFormats turns money and dates into text and reads typed text back, and how a
 * caption loses its accelerator mark. The money tests share a fixture fixed to en_US, so the
 * dollar is active until a test calls setActiveCurrency. That call changes the symbols used for
 * writing, completing and reading, until restoreLocaleCurrency brings the locale's own back. The
 * date tests build a DisplayFormats for each locale they need, because order, separator and month
 * names come from it.
 */
#include "base/DisplayFormats.h"

#include <gtest/gtest.h>

namespace {
const CurrencySymbols dollar{QStringLiteral("$"), QStringLiteral("."), QStringLiteral(",")};
// The letters after the comma and the point have to be dropped: once the euro is active, its
// decimal symbol must be "," and amounts come out as 1.234,50 with no x or y.
const CurrencySymbols euro{QStringLiteral("€"), QStringLiteral(",x"), QStringLiteral(".y")};
const CurrencySymbols pound{QStringLiteral("£"), QStringLiteral("."), QStringLiteral(",")};
const CurrencySymbols franc{QStringLiteral("CHF"), QStringLiteral("."), QStringLiteral("'")};

Money money(double value)
{
    return Money::fromDouble(value);
}
// The tables hold narrow strings, so € and £ must be decoded as UTF-8; Latin-1 would make a
// character of each byte.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// en_US formats with the dollar, the euro, the pound and the franc in the currency list.
class DisplayFormatsTest : public ::testing::Test
{
protected:
    // Runs after the member below has been built from its locale. The list lets the reading tests
    // recognise symbols other than the active dollar's.
    DisplayFormatsTest() { formats.setCurrencyList({pound, euro, dollar, franc}); }
    DisplayFormats formats{QLocale(QStringLiteral("en_US"))};
};
} // namespace

TEST_F(DisplayFormatsTest, MoneyText)
{
    // Rounding to two decimals starts from an amount that Money already holds to four, so 999.995
    // is an exact tie and goes up to 1,000.00. The minus stands before a leading symbol and
    // vanishes when the amount rounds to zero: -0.0049 gives $0.00. An empty grouping symbol
    // leaves the digits together, as in 123456,00 kr.
    const struct
    {
        double amount;
        CurrencySymbols currency;
        DisplayFormats::Placement placement;
        // False leaves out the symbol but keeps the blank of the two blank placements, so 12 in
        // euro gives " 12,00" or "12,00 ".
        bool withSymbol;
        const char* expected;
    } cases[] = {
        {0, dollar, DisplayFormats::SymbolFirst, false, "0.00"},
        {1234567.891, dollar, DisplayFormats::SymbolFirst, false, "1,234,567.89"},
        {1234567.891, euro, DisplayFormats::SymbolBlankLast, true, "1.234.567,89 €"},
        {1234567.891, dollar, DisplayFormats::SymbolFirst, true, "$1,234,567.89"},
        {999.995, dollar, DisplayFormats::SymbolFirst, false, "1,000.00"}, // ties away from zero
        {0.005, dollar, DisplayFormats::SymbolFirst, false, "0.01"},
        {-0.005, dollar, DisplayFormats::SymbolFirst, false, "-0.01"},
        {-0.0049, dollar, DisplayFormats::SymbolFirst, true, "$0.00"},
        {-1234.5, dollar, DisplayFormats::SymbolFirst, true, "-$1,234.50"},
        {-1234.5, dollar, DisplayFormats::SymbolLast, true, "-1,234.50$"},
        {-1234.5, euro, DisplayFormats::SymbolBlankFirst, true, "-€ 1.234,50"},
        {-1234.5, euro, DisplayFormats::SymbolBlankLast, true, "-1.234,50 €"},
        {12, euro, DisplayFormats::SymbolBlankFirst, false, " 12,00"},
        {12, euro, DisplayFormats::SymbolBlankLast, false, "12,00 "},
        {123456, CurrencySymbols{QStringLiteral("kr"), QStringLiteral(","), QString()}, DisplayFormats::SymbolBlankLast,
         true, "123456,00 kr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(DisplayFormats::moneyText(money(c.amount), c.currency, c.placement, c.withSymbol), text(c.expected));
    }
}

TEST_F(DisplayFormatsTest, ActiveAndGivenCurrency)
{
    EXPECT_EQ(formats.placement(), DisplayFormats::SymbolFirst);
    EXPECT_EQ(formats.moneyText(money(1234.5), true), QStringLiteral("$1,234.50"));
    // A sale in euro shows in euro symbols while the dollar stays active.
    EXPECT_EQ(formats.moneyText(money(1234.5), euro), QStringLiteral("1.234,50"));
    EXPECT_EQ(formats.moneyText(money(1234.5)), QStringLiteral("1,234.50"));

    // The symbols change but the placement stays that of en_US, hence €1.234,50 with the symbol in
    // front and no blank.
    formats.setActiveCurrency(euro);
    EXPECT_EQ(formats.activeCurrency().decimalSymbol, QStringLiteral(","));
    EXPECT_EQ(formats.moneyText(money(1234.5), true), text("€1.234,50"));
    // The mask form follows the character, not its role: a comma gives ";," here as decimal symbol
    // and below as grouping symbol, while a point stays bare in both.
    EXPECT_EQ(formats.decimalMaskForm(), QStringLiteral(";,"));
    EXPECT_EQ(formats.groupingMaskForm(), QStringLiteral("."));
    formats.restoreLocaleCurrency();
    EXPECT_EQ(formats.activeCurrency(), dollar);
    EXPECT_EQ(formats.decimalMaskForm(), QStringLiteral("."));
    EXPECT_EQ(formats.groupingMaskForm(), QStringLiteral(";,"));

    // No currency list is set here, so the euro and its symbols come from the locale alone.
    const DisplayFormats german(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(german.placement(), DisplayFormats::SymbolBlankLast);
    EXPECT_EQ(german.moneyText(money(-1234.5), true), text("-1.234,50 €"));
}

TEST_F(DisplayFormatsTest, CurrencyListIsSortedAndKeepsTheFirstEntryOfASymbol)
{
    // Replaces the fixture's list, so the franc is gone. Five entries go in and three remain: the
    // second "$" loses to the first, and the default-built entry is dropped.
    formats.setCurrencyList({euro, dollar,
                             CurrencySymbols{QStringLiteral("$"), QStringLiteral(","), QStringLiteral(".")},
                             CurrencySymbols{}, pound});
    // ASSERT, because the indexes below would run past the end of a shorter list.
    ASSERT_EQ(formats.currencyList().size(), 3);
    EXPECT_EQ(formats.currencyList()[0], dollar);
    EXPECT_EQ(formats.currencyList()[1].symbol, pound.symbol);
    EXPECT_EQ(formats.currencyList()[2].symbol, euro.symbol);
}

TEST_F(DisplayFormatsTest, CompletingATypedAmount)
{
    // Missing decimals are filled up to two places, while longer ones stay unrounded, as 12.345
    // does. Empty text and text that is no number, such as 1.2.3, come back unchanged.
    const struct
    {
        const char* typed;
        const char* completed;
    } cases[] = {{"12", "12.00"},      {"12.5", "12.50"}, {"12.50", "12.50"}, {"12.", "12.00"},
                 {"12.345", "12.345"}, {"", ""},          {"1.2.3", "1.2.3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(formats.completeTypedAmount(text(c.typed)), text(c.completed));
    }
    // The decimal symbol to look for, or to add, is now the euro's.
    formats.setActiveCurrency(euro);
    EXPECT_EQ(formats.completeTypedAmount(QStringLiteral("12,5")), QStringLiteral("12,50"));
    EXPECT_EQ(formats.completeTypedAmount(QStringLiteral("12")), QStringLiteral("12,00"));
}

TEST_F(DisplayFormatsTest, ReadingATypedAmountBack)
{
    // A symbol from the currency list is recognised even if that currency isn't active, and it
    // decides which grouping symbol goes: CHF1'234.50 loses its apostrophe and reads as 1234.5.
    // Blanks at the ends and after the symbol don't matter, and a minus may stand before the
    // symbol.
    const struct
    {
        const char* typed;
        std::optional<double> amount;
    } cases[] = {
        {"$1,234.50", 1234.5},   {" $ 1,234.50 ", 1234.5},
        {"-$1,234.50", -1234.5}, {"1,234.50", 1234.5}, // the program's own money text, no symbol
        {"CHF1'234.50", 1234.5}, {"£12", 12},
        {"12.5", 12.5},          {"$1,234.50$", std::nullopt}, // only the first symbol goes
        {"abc", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<Money> read = formats.readTypedAmount(text(c.typed));
        // Stops the test if the two disagree, so that *read below is not taken from an empty
        // optional.
        ASSERT_EQ(read.has_value(), c.amount.has_value());
        if (c.amount) {
            EXPECT_EQ(*read, money(*c.amount));
        }
    }
    // Removes the symbol, the blank and the euro's grouping point but leaves the decimal comma as
    // typed, even though the dollar is active.
    EXPECT_EQ(formats.stripTypedAmount(text("€ 1.234,50")), QStringLiteral("1234,50"));

    formats.setActiveCurrency(euro);
    EXPECT_EQ(formats.readTypedAmount(QStringLiteral("1.234,5")), money(1234.5));
    EXPECT_EQ(formats.readTypedAmount(text("1.234,50 €")), money(1234.5));
    EXPECT_EQ(formats.readTypedAmount(QStringLiteral("1234.5")), money(12345));    // '.' groups in euro
    // Taking the point as the euro's grouping would turn this text into 1.2345, so it has to be
    // refused instead.
    EXPECT_EQ(formats.readTypedAmount(QStringLiteral("$1,234.50")), std::nullopt); // the dollar's ',' is no decimal
}

TEST(DateFormats, ShortAndLongFormatsFollowTheLocale)
{
    const struct
    {
        const char* locale;
        const char* shortFormat;
    } cases[] = {{"en_US", "MM/dd/yyyy"}, {"en_GB", "dd/MM/yyyy"}, {"de_DE", "dd.MM.yyyy"}, {"nl_NL", "dd-MM-yyyy"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(DisplayFormats::shortDateFormatFor(locale), QString::fromLatin1(c.shortFormat));
        // In Qt formats ddd and dddd stand for the weekday name, and this rules out both. Cutting
        // the weekday can leave its comma or blank behind at either end, which the next two checks
        // would catch.
        const QString longFormat = DisplayFormats::longDateFormatFor(locale);
        EXPECT_FALSE(longFormat.contains(QStringLiteral("ddd"))) << longFormat.toStdString();
        EXPECT_FALSE(longFormat.front().isPunct() || longFormat.front().isSpace()) << longFormat.toStdString();
        EXPECT_FALSE(longFormat.back().isPunct() || longFormat.back().isSpace()) << longFormat.toStdString();
    }
    const DisplayFormats us(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(us.shortDateText(QDate(2024, 3, 7)), QStringLiteral("03/07/2024"));
    EXPECT_EQ(us.longDateText(QDate(2024, 3, 7)), QStringLiteral("March 7, 2024"));
    const DisplayFormats german(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(german.shortDateText(QDate(2024, 3, 7)), QStringLiteral("07.03.2024"));
    EXPECT_EQ(german.longDateText(QDate(2024, 3, 7)), QStringLiteral("7. März 2024"));
}

TEST(DateFormats, MailDateTimeIsMonthFirstWithTheLocalesSeparatorAndShortTime)
{
    const struct
    {
        const char* locale;
        const char* format;
        const char* text;
    } cases[] = {{"en_US", "MM/dd/yyyy h:mm AP", "09/15/2026 2:05 PM"},
                 {"de_DE", "MM.dd.yyyy HH:mm", "09.15.2026 14:05"},
                 {"en_GB", "MM/dd/yyyy HH:mm", "09/15/2026 14:05"},
                 {"nl_NL", "MM-dd-yyyy HH:mm", "09-15-2026 14:05"}};
    // The 59 seconds show that the time is cut to the minute, not rounded up to 14:06.
    const QDateTime when(QDate(2026, 9, 15), QTime(14, 5, 59));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const DisplayFormats formats(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(formats.mailDateTimeFormat(), QString::fromLatin1(c.format));
        EXPECT_EQ(formats.mailDateTimeText(when), QString::fromLatin1(c.text));
        EXPECT_EQ(formats.mailDateTimeText(QDateTime()), QString());
    }
}

TEST(DateFormats, ReadingAShortDateBack)
{
    // Days and months may have one digit, and 2026-09-15 is taken under both locales. Under en_US,
    // 9/15/26 and 15/09/2026 are refused: the year needs four digits, and day and month are not
    // swapped to make a date fit.
    const struct
    {
        const char* locale;
        const char* text;
        QDate expected; // invalid: not a date
    } cases[] = {
        {"en_US", "09/15/2026", QDate(2026, 9, 15)}, {"en_US", "9/5/2026", QDate(2026, 9, 5)},
        {"en_US", " 12/31/1999 ", QDate(1999, 12, 31)}, {"en_US", "2026-09-15", QDate(2026, 9, 15)},
        {"en_US", "15/09/2026", QDate()},            {"en_US", "9/15/26", QDate()},
        {"en_US", "", QDate()},                      {"en_US", "soon", QDate()},
        {"de_DE", "15.09.2026", QDate(2026, 9, 15)}, {"de_DE", "5.9.2026", QDate(2026, 9, 5)},
        {"de_DE", "09/15/2026", QDate()},            {"de_DE", "2026-09-15", QDate(2026, 9, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
        const DisplayFormats formats(QLocale(QString::fromLatin1(c.locale)));
        const QDate read = formats.readShortDate(QString::fromLatin1(c.text));
        EXPECT_EQ(read.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(read, c.expected);
            // What shortDateText writes must be readable again in the same locale.
            EXPECT_EQ(formats.readShortDate(formats.shortDateText(c.expected)), c.expected) << "its own text";
        }
    }
}

TEST(DateFormats, DateRangePhrase)
{
    const DisplayFormats us(QLocale(QStringLiteral("en_US")));
    const QDate from(2024, 1, 5);
    const QDate to(2024, 2, 29);
    // Passed in to make the phrase without dates predictable; it doesn't show when either end of
    // the range is given.
    const QDate today(2024, 6, 30);
    EXPECT_EQ(us.dateRangePhrase(from, to, today), QStringLiteral("from January 5, 2024 to February 29, 2024"));
    EXPECT_EQ(us.dateRangePhrase(from, QDate(), today), QStringLiteral("since January 5, 2024"));
    EXPECT_EQ(us.dateRangePhrase(QDate(), to, today), QStringLiteral("up to February 29, 2024"));
    EXPECT_EQ(us.dateRangePhrase(QDate(), QDate(), today), QStringLiteral("as of June 30, 2024"));
    // Without the third argument the current date is used.
    EXPECT_TRUE(us.dateRangePhrase(QDate(), QDate()).endsWith(us.longDateText(QDate::currentDate())));
}

TEST(Captions, WithoutAccelerator)
{
    // An & directly before a letter goes, while one followed by a blank is ordinary text and
    // stays.
    EXPECT_EQ(captionWithoutAccelerator(QStringLiteral("&Save...")), QStringLiteral("Save..."));
    EXPECT_EQ(captionWithoutAccelerator(QStringLiteral("Desk&Top & More")), QStringLiteral("DeskTop & More"));
    EXPECT_EQ(captionWithoutAccelerator(QStringLiteral("Work")), QStringLiteral("Work"));
}
