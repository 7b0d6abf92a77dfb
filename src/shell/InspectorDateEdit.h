#pragma once

#include <QDate>
#include <QWidget>
#include <optional>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

// The date editor of an inspector row: the date typed in the short date format (month or day first as the
// format puts it, the year in four digits, any separator), an empty box for no date, and a button that
// drops down a calendar on the shown date, or on today when there is none.
class InspectorDateEdit : public QWidget
{
    Q_OBJECT

public:
    explicit InspectorDateEdit(QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* calendarButton() const { return m_button; }
    // The drop-down calendar; nullptr until it is first opened.
    QCalendarWidget* calendar() const { return m_calendar; }

    // The short date format (a Qt format) the box shows and reads.
    void setFormat(const QString& format) { m_format = format; }
    const QString& format() const { return m_format; }
    // Shows a date; a null date shows an empty box.
    void setDate(const QDate& date);
    // The typed date: a null date for an empty box, nothing while the text is not a date.
    std::optional<QDate> typedDate() const;
    static std::optional<QDate> readDate(const QString& text, const QString& format);

    void showCalendar();

signals:
    // A date was chosen in the calendar.
    void datePicked(const QDate& date);

private:
    QLineEdit* m_edit;
    QToolButton* m_button;
    QCalendarWidget* m_calendar = nullptr;
    QString m_format = QStringLiteral("MM/dd/yyyy");
};
