/*
 * Derives date formats, currency symbols and the symbol's placement from a locale, then uses them
 * to write dates and amounts and to read typed ones back. Setting the locale fills all of these
 * together. The active currency starts as the locale's and can be exchanged and restored without
 * touching dates or placement. Typed amounts go through stripping of blanks, currency symbol and
 * grouping before they are converted, and that step also looks at the currency list.
 */
#include "base/DisplayFormats.h"

#include <algorithm>

namespace {
QString firstChar(const QString& text)
{
    return text.left(1);
}

CurrencySymbols normalised(const CurrencySymbols& c)
{
    // The currency symbol stays whole, but each separator is cut to its first character; an empty
    // one stays empty, and the code using it has to allow for that.
    return {c.symbol, firstChar(c.decimalSymbol), firstChar(c.groupingSymbol)};
}

QString maskForm(const QString& separator)
{
    return separator == QLatin1String(",") ? QStringLiteral(";,") : separator;
}

bool isBlank(QChar c)
{
    return c.isSpace();
}
} // namespace

DisplayFormats::DisplayFormats(const QLocale& locale)
{
    setLocale(locale);
}

void DisplayFormats::setLocale(const QLocale& locale)
{
    m_locale = locale;
    m_shortDateFormat = shortDateFormatFor(locale);
    m_longDateFormat = longDateFormatFor(locale);
    m_mailDateTimeFormat = mailDateTimeFormatFor(locale);
    m_localeCurrency =
        normalised({locale.currencySymbol(QLocale::CurrencySymbol), locale.decimalPoint(), locale.groupSeparator()});
    // A new locale drops whatever currency was active before. The locale's own symbols are kept
    // apart so that restoreLocaleCurrency() can return to them.
    m_activeCurrency = m_localeCurrency;
    m_placement = placementFor(locale);
}

QString DisplayFormats::dateSeparatorFor(const QLocale& locale)
{
    // The apostrophe is passed over because it quotes literal text in a Qt date format. "M/d/yy"
    // gives "/", and a format of letters alone falls back to "/".
    for (QChar c : locale.dateFormat(QLocale::ShortFormat))
        if (!c.isLetter() && c != QLatin1Char('\''))
            return QString(c);
    return QStringLiteral("/");
}

QString DisplayFormats::shortDateFormatFor(const QLocale& locale)
{
    const QString localeFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString separator = dateSeparatorFor(locale);
    // Only a format that begins with the month puts it first; all others, "yyyy-MM-dd" included,
    // get the day first, here "dd-MM-yyyy".
    const bool monthFirst = localeFormat.startsWith(QLatin1Char('M'), Qt::CaseInsensitive);
    const QString day = QStringLiteral("dd");
    const QString month = QStringLiteral("MM");
    return (monthFirst ? month : day) + separator + (monthFirst ? day : month) + separator + QStringLiteral("yyyy");
}

QString DisplayFormats::longDateFormatFor(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    const QString weekday = QStringLiteral("dddd");
    const qsizetype at = format.indexOf(weekday);
    if (at < 0)
        return format;
    if (at == 0) {
        // The weekday, the character after it and a following blank: "dddd, MMMM d, yyyy" -> "MMMM d, yyyy".
        format.remove(0, weekday.size());
        if (!format.isEmpty() && !format[0].isLetter())
            format.remove(0, 1);
        if (format.startsWith(QLatin1Char(' ')))
            format.remove(0, 1);
    } else {
        // A weekday elsewhere goes with the punctuation and blanks before it ("d MMMM yyyy, dddd").
        qsizetype start = at;
        // In "d MMMM yyyy, dddd" the weekday is at 13 and the walk back stops at 11, after the
        // year, so six characters go. Stopping at an apostrophe keeps the closing quote of a
        // literal, without which the rest of the format would be read wrongly.
        while (start > 0 && !format[start - 1].isLetter() && format[start - 1] != QLatin1Char('\''))
            --start;
        format.remove(start, at + weekday.size() - start);
    }
    return format.trimmed();
}

QString DisplayFormats::shortDateText(const QDate& date) const
{
    return m_locale.toString(date, m_shortDateFormat);
}

QString DisplayFormats::longDateText(const QDate& date) const
{
    return m_locale.toString(date, m_longDateFormat);
}

QDate DisplayFormats::readShortDate(const QString& text) const
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDate();
    // "dd" and "MM" also read one digit; "yyyy" needs all four.
    QString lenient = m_shortDateFormat;
    lenient.replace(QStringLiteral("dd"), QStringLiteral("d")).replace(QStringLiteral("MM"), QStringLiteral("M"));
    const QDate date = QDate::fromString(t, lenient);
    // Text that doesn't fit the locale's order gets a second try as an ISO date such as
    // 2024-03-05. If that fails as well the result is an invalid date, the same as for empty text.
    return date.isValid() ? date : QDate::fromString(t, Qt::ISODate);
}

QString DisplayFormats::mailDateTimeFormatFor(const QLocale& locale)
{
    const QString separator = dateSeparatorFor(locale);
    // The month comes first here whatever the locale's order; only the separator and the time part
    // follow the locale.
    return QStringLiteral("MM") + separator + QStringLiteral("dd") + separator + QStringLiteral("yyyy ") +
           locale.timeFormat(QLocale::ShortFormat);
}

QString DisplayFormats::mailDateTimeText(const QDateTime& dateTime) const
{
    return dateTime.isValid() ? m_locale.toString(dateTime, m_mailDateTimeFormat) : QString();
}

QString DisplayFormats::dateRangePhrase(const QDate& from, const QDate& to, const QDate& today) const
{
    // The open-ended cases below rely on this test coming first. The current day is used only when
    // neither end is valid.
    if (from.isValid() && to.isValid())
        return QStringLiteral("from %1 to %2").arg(longDateText(from), longDateText(to));
    if (from.isValid())
        return QStringLiteral("since %1").arg(longDateText(from));
    if (to.isValid())
        return QStringLiteral("up to %1").arg(longDateText(to));
    return QStringLiteral("as of %1").arg(longDateText(today));
}

DisplayFormats::Placement DisplayFormats::placementFor(const QLocale& locale)
{
    const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    const QString sample = locale.toCurrencyString(1.0);
    // The placement is read off a formatted sample. "$1.00" has the symbol at 0 and the first
    // digit at 1 with no blank between, so SymbolFirst; "1,00 €" has a blank before the symbol at
    // 5, so SymbolBlankLast. A locale without a symbol, or a sample that lacks it, counts as
    // SymbolFirst.
    const qsizetype at = symbol.isEmpty() ? -1 : sample.indexOf(symbol);
    if (at < 0)
        return SymbolFirst;
    const qsizetype firstDigit =
        std::find_if(sample.begin(), sample.end(), [](QChar c) { return c.isDigit(); }) - sample.begin();
    if (at < firstDigit) {
        const qsizetype after = at + symbol.size();
        return after < sample.size() && isBlank(sample[after]) ? SymbolBlankFirst : SymbolFirst;
    }
    return at > 0 && isBlank(sample[at - 1]) ? SymbolBlankLast : SymbolLast;
}

void DisplayFormats::setActiveCurrency(const CurrencySymbols& currency)
{
    m_activeCurrency = normalised(currency);
}

void DisplayFormats::restoreLocaleCurrency()
{
    m_activeCurrency = m_localeCurrency;
}

void DisplayFormats::setCurrencyList(const QList<CurrencySymbols>& currencies)
{
    m_currencyList.clear();
    for (const CurrencySymbols& c : currencies) {
        if (c.symbol.isEmpty())
            continue;
        // Symbols that differ only in case are one currency, and the first one given wins. Entries
        // are stored as they came, with separators not yet cut to one character.
        const bool present = std::any_of(m_currencyList.cbegin(), m_currencyList.cend(), [&](const CurrencySymbols& e) {
            return e.symbol.compare(c.symbol, Qt::CaseInsensitive) == 0;
        });
        if (!present)
            m_currencyList.append(c);
    }
    std::stable_sort(m_currencyList.begin(), m_currencyList.end(),
                     [](const CurrencySymbols& a, const CurrencySymbols& b) {
                         return a.symbol.compare(b.symbol, Qt::CaseInsensitive) < 0;
                     });
}

QString DisplayFormats::moneyText(Money amount, bool withSymbol) const
{
    return moneyText(amount, m_activeCurrency, m_placement, withSymbol);
}

QString DisplayFormats::moneyText(Money amount, const CurrencySymbols& currency, bool withSymbol) const
{
    // Another currency changes the symbol and separators, but the placement stays the locale's.
    return moneyText(amount, currency, m_placement, withSymbol);
}

QString DisplayFormats::moneyText(Money amount, const CurrencySymbols& currency, Placement placement, bool withSymbol)
{
    const CurrencySymbols symbols = normalised(currency);
    QString plain = amount.toPlainText(2); // rounded half away from zero, no minus sign for 0.00
    const bool negative = plain.startsWith(QLatin1Char('-'));
    // The sign is taken off so that grouping counts digits only, and goes back at the very front,
    // before the symbol: -$1,234.50.
    if (negative)
        plain.remove(0, 1);
    const qsizetype dot = plain.indexOf(QLatin1Char('.'));
    const QString whole = plain.left(dot);
    QString number;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A separator goes in wherever a multiple of three digits is left: 1234567 has seven, so
        // before the digits at 1 and 4, giving 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            number += symbols.groupingSymbol;
        number += whole[i];
    }
    number += (symbols.decimalSymbol.isEmpty() ? QStringLiteral(".") : symbols.decimalSymbol) + plain.mid(dot + 1);

    const QString symbol = withSymbol ? symbols.symbol : QString();
    const QString blank = QStringLiteral(" ");
    QString text;
    switch (placement) {
    case SymbolFirst:
        text = symbol + number;
        break;
    case SymbolLast:
        text = number + symbol;
        break;
    case SymbolBlankFirst:
        text = symbol + blank + number;
        break;
    case SymbolBlankLast:
        text = number + blank + symbol;
        break;
    }
    return negative ? QLatin1Char('-') + text : text;
}

QString DisplayFormats::completeTypedAmount(const QString& text) const
{
    if (text.isEmpty())
        return text;
    const QString decimal =
        m_activeCurrency.decimalSymbol.isEmpty() ? QStringLiteral(".") : m_activeCurrency.decimalSymbol;
    const qsizetype at = text.indexOf(decimal);
    if (at < 0)
        return text + decimal + QStringLiteral("00");
    // "12.5" has 4 - 2 - 1 = 1 decimal and gets one zero; "12." has none and gets two. Longer
    // fractions are left as typed, not rounded.
    const qsizetype decimals = text.size() - at - decimal.size();
    return decimals >= 2 ? text : text + QString(2 - decimals, QLatin1Char('0'));
}

QString DisplayFormats::stripTypedAmount(const QString& text) const
{
    QString result;
    for (QChar c : text)
        if (!isBlank(c))
            result += c;
    // The active currency's grouping applies unless a listed symbol is found in the text; then
    // that currency's grouping takes its place. The search ends at the first listed symbol found,
    // and one occurrence of it is removed.
    QString grouping = m_activeCurrency.groupingSymbol;
    for (const CurrencySymbols& c : m_currencyList) {
        const qsizetype at = result.indexOf(c.symbol);
        if (at >= 0) {
            result.remove(at, c.symbol.size());
            grouping = firstChar(c.groupingSymbol);
            break;
        }
    }
    if (!grouping.isEmpty())
        result.remove(grouping);
    return result;
}

std::optional<Money> DisplayFormats::readTypedAmount(const QString& text) const
{
    QString plain = stripTypedAmount(text);
    const QString decimal = m_activeCurrency.decimalSymbol;
    if (!decimal.isEmpty() && decimal != QLatin1String(".")) {
        // Grouping is already gone, so a point still here is not a separator of this amount. With
        // a decimal comma and blank grouping "1.5" is refused, while with point grouping
        // "1.234,50" arrives as "1234,50" and becomes "1234.50".
        if (plain.contains(QLatin1Char('.')))
            return std::nullopt;
        plain.replace(decimal, QStringLiteral("."));
    }
    Money value;
    if (!Money::fromPlainText(plain, &value))
        return std::nullopt;
    return value;
}

QString DisplayFormats::decimalMaskForm() const
{
    return maskForm(m_activeCurrency.decimalSymbol);
}

QString DisplayFormats::groupingMaskForm() const
{
    return maskForm(m_activeCurrency.groupingSymbol);
}

QString captionWithoutAccelerator(const QString& caption)
{
    QString text = caption;
    // Only the first ampersand goes, so "&Save" becomes "Save" and a doubled one, as in "Save &&
    // Close", leaves a single "&".
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at >= 0)
        text.remove(at, 1);
    return text;
}
