/*
 * Works out date ranges for reports from a chosen kind and the current day, tests dates against
 * them, and turns them into history text and back. Both ends belong to the range, and an end that
 * is not set leaves that side open. historyText() and fromHistoryText() share the same markers and
 * have to change together.
 */
#include "reports/DateRange.h"

#include "base/DisplayFormats.h"

namespace {

// Texts already written with these markers can no longer be read once one of them changes.
const QString FromPrefix = QStringLiteral("FROM ");
const QString ToPrefix = QStringLiteral("TO ");
const QString Arrow = QStringLiteral(" -> ");

// Takes the length from the month itself: February gives the 29th in 2024 and the 28th in 2023.
QDate lastDayOfMonth(int year, int month)
{
    const QDate first(year, month, 1);
    return QDate(year, month, first.daysInMonth());
}

} // namespace

// An invalid date fails as soon as either end is set, but passes a fully open range.
bool DateRange::contains(const QDate& date) const
{
    if (hasFrom() && (!date.isValid() || date < from))
        return false;
    if (hasTo() && (!date.isValid() || date > to))
        return false;
    return true;
}

// A new kind has to be added here as well as in caption() and forKind().
QList<DateRangeKind> DateRange::kinds()
{
    return {DateRangeKind::All,
            DateRangeKind::CurrentMonth,
            DateRangeKind::CurrentYear,
            DateRangeKind::ThisMonthLastYear,
            DateRangeKind::LastYear,
            DateRangeKind::LastMonth,
            DateRangeKind::LastMonthLastYear,
            DateRangeKind::LastYearThisDate,
            DateRangeKind::Custom};
}

// The letter after "&" is the shortcut; no two captions share one, and "Last Year This Date" has
// none.
QString DateRange::caption(DateRangeKind kind)
{
    switch (kind) {
    case DateRangeKind::All:
        return QStringLiteral("&All");
    case DateRangeKind::CurrentMonth:
        return QStringLiteral("Current &Month");
    case DateRangeKind::CurrentYear:
        return QStringLiteral("Current &Year");
    case DateRangeKind::ThisMonthLastYear:
        return QStringLiteral("&This Month Last Year");
    case DateRangeKind::LastYear:
        return QStringLiteral("&Last Year");
    case DateRangeKind::LastMonth:
        return QStringLiteral("La&st Month");
    case DateRangeKind::LastMonthLastYear:
        return QStringLiteral("Last M&onth Last Year");
    case DateRangeKind::LastYearThisDate:
        return QStringLiteral("Last Year This Date");
    case DateRangeKind::Custom:
        return QStringLiteral("C&ustom");
    }
    return {};
}

// The current month and year end today, not on their last day. All and Custom both give an open
// range, so custom dates have to be filled in elsewhere.
DateRange DateRange::forKind(DateRangeKind kind, const QDate& today)
{
    const int year = today.year();
    const int month = today.month();
    // Counted from the 1st, so the length of the month plays no part and the year rolls over: any
    // day in January 2024 gives 1 December 2023.
    const QDate previousMonth = QDate(year, month, 1).addMonths(-1);
    switch (kind) {
    case DateRangeKind::All:
    case DateRangeKind::Custom:
        return {};
    case DateRangeKind::CurrentMonth:
        return {QDate(year, month, 1), today};
    case DateRangeKind::CurrentYear:
        return {QDate(year, 1, 1), today};
    case DateRangeKind::ThisMonthLastYear:
        return {QDate(year - 1, month, 1), lastDayOfMonth(year - 1, month)};
    case DateRangeKind::LastYear:
        return {QDate(year - 1, 1, 1), QDate(year - 1, 12, 31)};
    case DateRangeKind::LastMonth:
        return {previousMonth, lastDayOfMonth(previousMonth.year(), previousMonth.month())};
    case DateRangeKind::LastMonthLastYear:
        // On 15 January 2024 the previous month is December 2023, so this gives 1 to 31 December
        // 2022.
        return {QDate(previousMonth.year() - 1, previousMonth.month(), 1),
                lastDayOfMonth(previousMonth.year() - 1, previousMonth.month())};
    case DateRangeKind::LastYearThisDate: {
        // 29 February has no twin a year earlier: the range then ends on the last day of that February.
        const int lastDay = std::min(today.day(), QDate(year - 1, month, 1).daysInMonth());
        // Starts at New Year, not at the month: 29 February 2024 gives 1 January to 28 February
        // 2023.
        return {QDate(year - 1, 1, 1), QDate(year - 1, month, lastDay)};
    }
    }
    return {};
}

QString DateRange::historyText(const DisplayFormats& formats) const
{
    if (hasFrom() && hasTo())
        return formats.shortDateText(from) + Arrow + formats.shortDateText(to);
    if (hasFrom())
        return FromPrefix + formats.shortDateText(from);
    if (hasTo())
        return ToPrefix + formats.shortDateText(to);
    // An open range has no text, and fromHistoryText() does not accept an empty one.
    return {};
}

// Gives a range only if each date named in the text can be read with the formats passed in; one
// bad date rejects the whole text.
std::optional<DateRange> DateRange::fromHistoryText(const QString& text, const DisplayFormats& formats)
{
    DateRange range;
    if (text.startsWith(FromPrefix)) {
        range.from = formats.readShortDate(text.mid(FromPrefix.size()).trimmed());
        if (!range.from.isValid())
            return std::nullopt;
    } else if (text.startsWith(ToPrefix)) {
        range.to = formats.readShortDate(text.mid(ToPrefix.size()).trimmed());
        if (!range.to.isValid())
            return std::nullopt;
    } else {
        // Without a prefix both dates are required, one on each side of the first arrow.
        const qsizetype at = text.indexOf(Arrow);
        if (at < 0)
            return std::nullopt;
        range.from = formats.readShortDate(text.left(at).trimmed());
        range.to = formats.readShortDate(text.mid(at + Arrow.size()).trimmed());
        if (!range.from.isValid() || !range.to.isValid())
            return std::nullopt;
    }
    return range;
}
