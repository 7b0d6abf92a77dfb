#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class DisplayFormats;

// The kinds of the "Select Date Range" list, in its order.
enum class DateRangeKind
{
    All,
    CurrentMonth,
    CurrentYear,
    ThisMonthLastYear,
    LastYear,
    LastMonth,
    LastMonthLastYear,
    LastYearThisDate,
    Custom
};

// Two optional whole-day dates; a null date leaves that end open.
struct DateRange
{
    QDate from;
    QDate to;

    bool hasFrom() const { return from.isValid(); }
    bool hasTo() const { return to.isValid(); }
    // Both ends set and the end before the start.
    bool isReversed() const { return hasFrom() && hasTo() && to < from; }
    bool contains(const QDate& date) const;
    bool operator==(const DateRange&) const = default;

    static QList<DateRangeKind> kinds();
    static QString caption(DateRangeKind kind);
    // The dates of a kind on a given day; "C&ustom" and "&All" are open at both ends.
    static DateRange forKind(DateRangeKind kind, const QDate& today);

    // "FROM d", "TO d" or "d -> d" in the short date format; empty when both ends are open.
    QString historyText(const DisplayFormats& formats) const;
    // The range a history text names; nothing when the text is not of that form.
    static std::optional<DateRange> fromHistoryText(const QString& text, const DisplayFormats& formats);
};
