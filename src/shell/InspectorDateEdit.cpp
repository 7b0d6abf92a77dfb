/*
 * Turns typed text into a date by building a regular expression from the format string, and pairs
 * the text box with a calendar created on demand. The box's text is the only copy of the date:
 * setDate writes it, typedDate parses it afresh on each call, and a pick in the calendar goes
 * through setDate before datePicked is emitted. Set the format before the date, since a new format
 * does not rewrite text already shown.
 */
#include "shell/InspectorDateEdit.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

InspectorDateEdit::InspectorDateEdit(QWidget* parent) : QWidget(parent)
{
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("CalendarButton"));
    m_button->setArrowType(Qt::DownArrow);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setToolTip(QStringLiteral("Calendar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    connect(m_button, &QToolButton::clicked, this, &InspectorDateEdit::showCalendar);
}

void InspectorDateEdit::setDate(const QDate& date)
{
    m_edit->setText(date.isValid() ? date.toString(m_format) : QString());
}

std::optional<QDate> InspectorDateEdit::typedDate() const
{
    return readDate(m_edit->text(), m_format);
}

std::optional<QDate> InspectorDateEdit::readDate(const QString& text, const QString& format)
{
    const QString typed = text.trimmed();
    // An empty box gives a null date inside the optional, which callers must tell apart from
    // nullopt, the answer for unreadable text.
    if (typed.isEmpty())
        return QDate();
    // The order of day, month and year is the format's; the separators may be any one character that is
    // not a digit, so "3/15/2026", "03-15-2026" and "03.15.2026" read alike.
    struct Part
    {
        qsizetype at;
        char what;
    };
    Part parts[] = {{format.indexOf(QLatin1Char('d')), 'd'},
                    {format.indexOf(QLatin1Char('M')), 'M'},
                    {format.indexOf(QLatin1Char('y')), 'y'}};
    for (const Part& p : parts)
        if (p.at < 0)
            return std::nullopt;
    // Sorting by position makes capture group i + 1 belong to parts[i]. With "MM/dd/yyyy" the
    // positions are M 0, d 3, y 6, so "3/15/2026" yields month 3, day 15, year 2026.
    std::sort(std::begin(parts), std::end(parts), [](const Part& a, const Part& b) { return a.at < b.at; });
    QString pattern = QStringLiteral("^");
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            pattern += QStringLiteral("[^\\d\\s]");
        pattern += parts[i].what == 'y' ? QStringLiteral("(\\d{4})") : QStringLiteral("(\\d{1,2})");
    }
    pattern += QLatin1Char('$');
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(typed);
    if (!match.hasMatch())
        return std::nullopt;
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const int n = match.captured(i + 1).toInt();
        (parts[i].what == 'd' ? day : parts[i].what == 'M' ? month : year) = n;
    }
    // The pattern checks only digit counts; QDate rejects impossible days such as 2/30/2026.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

void InspectorDateEdit::showCalendar()
{
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        // As a popup the calendar is a window of its own despite its parent, so it is placed in
        // global coordinates below.
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setGridVisible(true);
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        auto chosen = [this](const QDate& date) {
            m_calendar->hide();
            setDate(date);
            emit datePicked(date);
        };
        connect(m_calendar, &QCalendarWidget::clicked, this, chosen);
        connect(m_calendar, &QCalendarWidget::activated, this, chosen);
    }
    const std::optional<QDate> typed = typedDate();
    // Empty and unreadable text both fall back to today.
    const QDate shown = typed && typed->isValid() ? *typed : QDate::currentDate();
    m_calendar->setSelectedDate(shown);
    m_calendar->setCurrentPage(shown.year(), shown.month());
    m_calendar->adjustSize();
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}
