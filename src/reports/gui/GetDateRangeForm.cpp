/*
 * Asks for a report period in a modal dialog and turns two tick boxes and two date boxes into a
 * DateRange. Clicking a kind runs chooseKind, which fills those boxes, and range() reads only the
 * boxes, so they and not m_kind decide the result. Custom ranges are also kept as texts in one
 * settings section: readHistory loads them on construction, historyChosen copies a picked one into
 * the boxes, and accept adds a new one before the dialog closes.
 */
#include "reports/gui/GetDateRangeForm.h"

#include "base/DisplayFormats.h"
#include "base/Settings.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

TGetDateRangeForm::TGetDateRangeForm(Settings& settings, const DisplayFormats& formats, const QDate& today,
                                     QWidget* parent)
    : QDialog(parent), m_settings(settings), m_formats(formats), m_today(today)
{
    setObjectName(QStringLiteral("GetDateRangeForm"));
    setWindowTitle(QStringLiteral("Date Range"));

    auto* kinds = new QGroupBox(QStringLiteral("Select Date Range"), this);
    auto* kindsLayout = new QVBoxLayout(kinds);
    // The buttons share one parent, which makes them mutually exclusive. Each lambda holds its own
    // copy of kind, so it stays valid after the loop.
    for (DateRangeKind kind : DateRange::kinds()) {
        auto* button = new QRadioButton(DateRange::caption(kind), kinds);
        button->setAccessibleName(captionWithoutAccelerator(DateRange::caption(kind)));
        kindsLayout->addWidget(button);
        m_kindButtons.insert(kind, button);
        connect(button, &QRadioButton::clicked, this, [this, kind] { chooseKind(kind); });
    }

    m_panel = new QGroupBox(this);
    auto* panel = new QGridLayout(m_panel);
    m_fromTick = new QCheckBox(QStringLiteral("From"), m_panel);
    m_toTick = new QCheckBox(QStringLiteral("To"), m_panel);
    // With today at 17 May 2024 the earliest date that can be picked is 1 January 2014.
    const QDate earliest(today.year() - 10, 1, 1); // the pop-ups' year list starts ten years back
    // Looping over the addresses of the two members creates both editors with identical settings.
    for (QDateEdit** edit : {&m_fromDate, &m_toDate}) {
        *edit = new QDateEdit(m_panel);
        (*edit)->setCalendarPopup(true);
        (*edit)->setDisplayFormat(formats.shortDateFormat());
        (*edit)->setMinimumDate(earliest);
        (*edit)->setDate(today);
    }
    m_fromDate->setAccessibleName(QStringLiteral("From Date"));
    m_toDate->setAccessibleName(QStringLiteral("To Date"));
    m_history = new QComboBox(m_panel);
    m_history->setAccessibleName(QStringLiteral("Custom History"));
    m_history->setMinimumContentsLength(24);
    panel->addWidget(m_fromTick, 0, 0);
    panel->addWidget(m_fromDate, 0, 1);
    panel->addWidget(m_toTick, 1, 0);
    panel->addWidget(m_toDate, 1, 1);
    panel->addWidget(new QLabel(QStringLiteral("Custom History"), m_panel), 2, 0);
    panel->addWidget(m_history, 2, 1);
    panel->setRowStretch(3, 1);
    // The activated signal comes only from a choice by the user, so filling or resetting the list
    // in code does not overwrite the dates.
    connect(m_history, &QComboBox::activated, this, &TGetDateRangeForm::historyChosen);

    auto* ok = new QPushButton(QStringLiteral("&Ok"), this);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    ok->setDefault(true);
    m_ok = ok;
    m_cancel = cancel;
    connect(ok, &QPushButton::clicked, this, &TGetDateRangeForm::accept);
    connect(cancel, &QPushButton::clicked, this, &TGetDateRangeForm::reject);
    connect(help, &QPushButton::clicked, this, [this] { HelpWindow::showTopic(this, HistorySection); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* top = new QHBoxLayout;
    top->addWidget(kinds);
    top->addWidget(m_panel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    // The history is loaded before the first chooseKind, because updatePanel enables the list
    // according to how many entries it holds.
    readHistory();
    // setChecked does not emit clicked, so the button's lambda does not run and chooseKind has to
    // be called as well to fill the dates.
    m_kindButtons.value(DateRangeKind::CurrentMonth)->setChecked(true);
    chooseKind(DateRangeKind::CurrentMonth);
}

std::optional<DateRange> TGetDateRangeForm::getRange(QWidget* parent, Settings& settings, const DisplayFormats& formats,
                                                     const QDate& today)
{
    TGetDateRangeForm dialog(settings, formats, today, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // After exec the dialog is hidden but not yet destroyed, so its boxes can still be read.
    return dialog.range();
}

DateRange TGetDateRangeForm::range() const
{
    // An end that is not ticked keeps the default of DateRange, whatever date its disabled or
    // unused box still shows.
    DateRange r;
    if (m_fromTick->isChecked())
        r.from = m_fromDate->date();
    if (m_toTick->isChecked())
        r.to = m_toDate->date();
    return r;
}

void TGetDateRangeForm::chooseKind(DateRangeKind kind)
{
    m_kind = kind;
    // Custom skips this block, so the user starts editing from the ticks and dates that the
    // previous kind left behind.
    if (kind != DateRangeKind::Custom) {
        const DateRange r = DateRange::forKind(kind, m_today);
        // All clears both ticks, which makes range() return a range open at both ends; the other
        // computed kinds tick both.
        const bool ticked = kind != DateRangeKind::All;
        m_fromTick->setChecked(ticked);
        m_toTick->setChecked(ticked);
        // Only an end that the computed range has is copied; otherwise the box keeps its earlier
        // date.
        if (r.hasFrom())
            m_fromDate->setDate(r.from);
        if (r.hasTo())
            m_toDate->setDate(r.to);
    }
    updatePanel();
}

void TGetDateRangeForm::updatePanel()
{
    // Disabling the group also disables everything in it, so the history list can be used only for
    // Custom and only when it has entries. The ticks can still be read while disabled.
    m_panel->setEnabled(m_kind == DateRangeKind::Custom);
    m_history->setEnabled(m_history->count() > 0);
}

void TGetDateRangeForm::accept()
{
    // An unticked end is open, so only two ticked dates can be the wrong way round.
    if (range().isReversed()) {
        MessageBox::warning(this, ReversedMessage);
        // Returning without calling the base accept keeps the dialog open, so the dates can be
        // corrected.
        return;
    }
    // Computed kinds are not remembered, and neither is a custom range with both ends open.
    if (m_kind == DateRangeKind::Custom && (m_fromTick->isChecked() || m_toTick->isChecked()))
        storeHistory();
    QDialog::accept();
}

void TGetDateRangeForm::readHistory()
{
    // Keys are the range texts, values their positions in the list.
    QStringList keys = m_settings.ini().keys(HistorySection);
    // Entries are put in order of their stored numbers: texts numbered 2, 0 and 1 are listed as 0,
    // 1, 2. A key without a number counts as 0, and the stable sort leaves equal numbers in the
    // order they were read.
    std::stable_sort(keys.begin(), keys.end(), [this](const QString& a, const QString& b) {
        return m_settings.ini().readInteger(HistorySection, a, 0) < m_settings.ini().readInteger(HistorySection, b, 0);
    });
    m_history->clear();
    m_history->addItems(keys);
    // Adding items to an empty combo box selects the first one, so the selection is cleared to
    // avoid showing a history entry that was not chosen.
    m_history->setCurrentIndex(-1);
}

void TGetDateRangeForm::storeHistory()
{
    const QString text = range().historyText(m_formats);
    // The match is on the whole text and case-sensitive, so a range used again keeps its old
    // position and nothing is written.
    if (text.isEmpty() || m_history->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
        return;
    m_history->addItem(text);
    IniFile& ini = m_settings.ini();
    // The section is erased and rewritten from the list so that the numbers run from 0 without
    // gaps. With three entries already stored, the new one is written last with number 3.
    ini.eraseSection(HistorySection);
    for (int i = 0; i < m_history->count(); ++i)
        ini.writeInteger(HistorySection, m_history->itemText(i), i);
}

void TGetDateRangeForm::historyChosen(int index)
{
    // The text is parsed with the same formats object that storeHistory used to write it.
    const std::optional<DateRange> r = DateRange::fromHistoryText(m_history->itemText(index), m_formats);
    // Both ends are reset first, so an end that is absent from the text does not keep its previous
    // tick or date. A text that cannot be parsed leaves both ends unticked and showing today.
    m_fromTick->setChecked(false);
    m_toTick->setChecked(false);
    m_fromDate->setDate(m_today);
    m_toDate->setDate(m_today);
    if (!r)
        return;
    if (r->hasFrom()) {
        m_fromTick->setChecked(true);
        m_fromDate->setDate(r->from);
    }
    if (r->hasTo()) {
        m_toTick->setChecked(true);
        m_toDate->setDate(r->to);
    }
}
