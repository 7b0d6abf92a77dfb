#pragma once

#include "base/Money.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

// The symbols of one currency as a Currency record holds them. Only the first character of the decimal
// and grouping symbols is used; an empty grouping symbol means no grouping.
struct CurrencySymbols
{
    QString symbol;
    QString decimalSymbol;
    QString groupingSymbol;
    bool operator==(const CurrencySymbols&) const = default;
};

// How amounts and dates are shown and read back: the locale's own currency symbols and symbol placement,
// the active currency (an object of the program, never a change to the process locale), the currency list
// and the date formats. The locale is QLocale::system() unless one is given.
class DisplayFormats
{
public:
    // Symbol placement: 0 symbol then number, 1 number then symbol, 2 symbol, blank, number,
    // 3 number, blank, symbol.
    enum Placement
    {
        SymbolFirst = 0,
        SymbolLast = 1,
        SymbolBlankFirst = 2,
        SymbolBlankLast = 3
    };

    explicit DisplayFormats(const QLocale& locale = QLocale::system());

    // Takes a new locale: its currency symbols become both the locale's and the active ones.
    void setLocale(const QLocale& locale);
    const QLocale& locale() const { return m_locale; }

    // Dates. Short: day, month, four-digit year with the locale's separator (month first when the locale's
    // short format begins with M). Long: the locale's long format without its weekday. Qt format strings.
    const QString& shortDateFormat() const { return m_shortDateFormat; }
    const QString& longDateFormat() const { return m_longDateFormat; }
    static QString shortDateFormatFor(const QLocale& locale);
    static QString longDateFormatFor(const QLocale& locale);
    QString shortDateText(const QDate& date) const;
    QString longDateText(const QDate& date) const;
    // A date typed or shown in the short format (one-digit day and month allowed) or as ISO text
    // (yyyy-MM-dd); an invalid date for anything else.
    QDate readShortDate(const QString& text) const;
    // The separator of the locale's short date format ("/" when it has none).
    static QString dateSeparatorFor(const QLocale& locale);
    // A mail's date and time: month, day and four-digit year, month first whatever the locale, with the
    // locale's date separator, then a blank and the locale's short time.
    const QString& mailDateTimeFormat() const { return m_mailDateTimeFormat; }
    static QString mailDateTimeFormatFor(const QLocale& locale);
    QString mailDateTimeText(const QDateTime& dateTime) const;
    // "from %s to %s", "since %s", "up to %s", or "as of %s" with today; a null date is open.
    QString dateRangePhrase(const QDate& from, const QDate& to, const QDate& today = QDate::currentDate()) const;

    // Currency symbols as found in the locale, and the active ones.
    const CurrencySymbols& localeCurrency() const { return m_localeCurrency; }
    const CurrencySymbols& activeCurrency() const { return m_activeCurrency; }
    Placement placement() const { return m_placement; }
    static Placement placementFor(const QLocale& locale);
    // The symbol, the first character of the decimal symbol and of the grouping symbol become active.
    void setActiveCurrency(const CurrencySymbols& currency);
    void restoreLocaleCurrency();

    // The currency list: sorted by symbol, the first entry of a symbol kept, empty symbols left out.
    void setCurrencyList(const QList<CurrencySymbols>& currencies);
    const QList<CurrencySymbols>& currencyList() const { return m_currencyList; }

    // "###,##0.00" with the active symbols, rounded to two decimals with ties away from zero; a negative
    // amount starts with its minus sign, an amount that rounds to 0.00 has none. Without the symbol the
    // blank of placements 2 and 3 stays.
    QString moneyText(Money amount, bool withSymbol = false) const;
    // The same in a given currency's symbols; the active currency is not touched.
    QString moneyText(Money amount, const CurrencySymbols& currency, bool withSymbol = false) const;
    static QString moneyText(Money amount, const CurrencySymbols& currency, Placement placement, bool withSymbol);

    // Two decimals after the first active decimal symbol ("12" -> "12.00", "12.5" -> "12.50"); an empty text
    // and one with more than two decimals are left as they are.
    QString completeTypedAmount(const QString& text) const;
    // Blanks removed, the first currency symbol of the list found in the text removed once, then that
    // currency's grouping symbol everywhere (the active one's when no symbol occurs).
    QString stripTypedAmount(const QString& text) const;
    // stripTypedAmount, then the number read with the active decimal symbol; nothing when it is no number.
    std::optional<Money> readTypedAmount(const QString& text) const;

    // Input-mask forms of the active separators: ";," for a comma, otherwise the character itself.
    QString decimalMaskForm() const;
    QString groupingMaskForm() const;

private:
    QLocale m_locale;
    QString m_shortDateFormat;
    QString m_longDateFormat;
    QString m_mailDateTimeFormat;
    CurrencySymbols m_localeCurrency;
    CurrencySymbols m_activeCurrency;
    Placement m_placement = SymbolFirst;
    QList<CurrencySymbols> m_currencyList;
};

// A caption with its first "&" removed.
QString captionWithoutAccelerator(const QString& caption);
