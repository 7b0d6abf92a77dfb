#pragma once

#include "reports/DateRange.h"

#include <QDate>
#include <QDialog>
#include <QHash>
#include <optional>

class DisplayFormats;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QRadioButton;
class Settings;

// The "Date Range" dialog: a range kind, or a custom range with its history kept in the settings file.
class TGetDateRangeForm : public QDialog
{
    Q_OBJECT

public:
    static inline const QString HistorySection = QStringLiteral("TGetDateRangeForm");
    static inline const QString ReversedMessage = QStringLiteral("From Date cannot be after To Date");

    // today: the day the kinds are computed from (injectable for tests).
    TGetDateRangeForm(Settings& settings, const DisplayFormats& formats, const QDate& today, QWidget* parent = nullptr);

    // Shows the dialog modally; the range chosen, or nothing when cancelled.
    static std::optional<DateRange> getRange(QWidget* parent, Settings& settings, const DisplayFormats& formats,
                                             const QDate& today = QDate::currentDate());

    DateRangeKind kind() const { return m_kind; }
    // The range as the dialog stands: an unticked end is open.
    DateRange range() const;

    QRadioButton* kindButton(DateRangeKind kind) const { return m_kindButtons.value(kind); }
    QCheckBox* fromTick() const { return m_fromTick; }
    QCheckBox* toTick() const { return m_toTick; }
    QDateEdit* fromDate() const { return m_fromDate; }
    QDateEdit* toDate() const { return m_toDate; }
    QComboBox* history() const { return m_history; }
    QAbstractButton* okButton() const { return m_ok; }
    QAbstractButton* cancelButton() const { return m_cancel; }

    void accept() override;

private:
    void chooseKind(DateRangeKind kind);
    void readHistory();
    void storeHistory();
    void historyChosen(int index);
    void updatePanel();

    Settings& m_settings;
    const DisplayFormats& m_formats;
    QDate m_today;
    DateRangeKind m_kind = DateRangeKind::CurrentMonth;
    QHash<DateRangeKind, QRadioButton*> m_kindButtons;
    QGroupBox* m_panel = nullptr;
    QCheckBox* m_fromTick = nullptr;
    QCheckBox* m_toTick = nullptr;
    QDateEdit* m_fromDate = nullptr;
    QDateEdit* m_toDate = nullptr;
    QComboBox* m_history = nullptr;
    QAbstractButton* m_ok = nullptr;
    QAbstractButton* m_cancel = nullptr;
};
