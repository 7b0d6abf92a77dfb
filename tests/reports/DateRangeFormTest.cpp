// The date range dialog driven by clicks and keys: the kinds on given days, reversed dates, the custom history.
#include "ReportText.h"
#include "support/ProgramFixture.h"

#include "base/IniFile.h"
#include "reports/gui/GetDateRangeForm.h"
#include "shell/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QTest>

namespace {

// Check boxes and radio buttons take clicks on their mark and caption only.
void clickMark(QAbstractButton* button)
{
    // Without a position QTest::mouseClick hits the centre of the widget, which can lie past the
    // end of a short caption when the layout stretches the button. Six pixels in from the left
    // edge and half way down lands on the mark itself.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The text has to follow the section order the editor displays; the callers type month, day, year
// with the slashes, so "03/20/2026" becomes 20 March 2026. The function checks nothing itself, so
// a test that depends on the typed value compares date() afterwards.
void typeDate(QDateEdit* edit, const QString& text)
{
    edit->setFocus();
    // From the first section on, each section typed over in turn.
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, text);
}

class DateRangeForm : public ProgramFixture
{
protected:
    // Test mode is switched on before a test body can open a dialog, so that a refusal can be read
    // back through lastText() and shownTexts().
    DateRangeForm() { MessageBox::setTestMode(true); }
    ~DateRangeForm() override
    {
        // The recorded texts and the mode belong to MessageBox, not to the fixture, and would
        // otherwise carry over into the next test in the same process.
        MessageBox::clearShown();
        MessageBox::setTestMode(false);
    }
};

struct KindCase
{
    QDate today;
    DateRangeKind kind;
    // A row has both dates or neither. The test relies on this, since a valid from makes it
    // compare both date editors.
    QDate from, to; // null: the tick is cleared
};

// The days are picked for month ends, leap years and year boundaries. From 10 January 2026, last
// month is December 2025 and the same month a year earlier is December 2024. From 29 February
// 2024, the same date last year falls back to 28 February 2023. Current Month and Current Year end
// on the given day, not at the end of the period.
const KindCase Kinds[] = {
    {QDate(2026, 3, 15), DateRangeKind::All, {}, {}},
    {QDate(2026, 3, 15), DateRangeKind::CurrentMonth, QDate(2026, 3, 1), QDate(2026, 3, 15)},
    {QDate(2026, 3, 15), DateRangeKind::CurrentYear, QDate(2026, 1, 1), QDate(2026, 3, 15)},
    {QDate(2026, 3, 15), DateRangeKind::ThisMonthLastYear, QDate(2025, 3, 1), QDate(2025, 3, 31)},
    {QDate(2025, 2, 10), DateRangeKind::ThisMonthLastYear, QDate(2024, 2, 1), QDate(2024, 2, 29)},
    {QDate(2024, 2, 29), DateRangeKind::ThisMonthLastYear, QDate(2023, 2, 1), QDate(2023, 2, 28)},
    {QDate(2026, 3, 15), DateRangeKind::LastYear, QDate(2025, 1, 1), QDate(2025, 12, 31)},
    {QDate(2026, 1, 10), DateRangeKind::LastMonth, QDate(2025, 12, 1), QDate(2025, 12, 31)},
    {QDate(2024, 3, 5), DateRangeKind::LastMonth, QDate(2024, 2, 1), QDate(2024, 2, 29)},
    {QDate(2026, 1, 10), DateRangeKind::LastMonthLastYear, QDate(2024, 12, 1), QDate(2024, 12, 31)},
    {QDate(2025, 3, 5), DateRangeKind::LastMonthLastYear, QDate(2024, 2, 1), QDate(2024, 2, 29)},
    {QDate(2026, 3, 15), DateRangeKind::LastYearThisDate, QDate(2025, 1, 1), QDate(2025, 3, 15)},
    {QDate(2024, 2, 29), DateRangeKind::LastYearThisDate, QDate(2023, 1, 1), QDate(2023, 2, 28)},
};

TEST_F(DateRangeForm, EachKindSetsTicksAndDates)
{
    for (const KindCase& c : Kinds) {
        SCOPED_TRACE(
            QStringLiteral("%1 on %2").arg(DateRange::caption(c.kind), c.today.toString(Qt::ISODate)).toStdString());
        // The day is passed in, so the expected dates do not depend on the clock. Each row gets a
        // new dialog on the same settings.
        TGetDateRangeForm dialog(settings, formats, c.today);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // This holds for later rows too, although the row before accepted another kind with the
        // same settings: the chosen kind is not carried over.
        EXPECT_TRUE(dialog.kindButton(DateRangeKind::CurrentMonth)->isChecked()) << "opens on Current Month";
        clickMark(dialog.kindButton(c.kind));
        EXPECT_EQ(dialog.kind(), c.kind);
        EXPECT_EQ(dialog.fromTick()->isChecked(), c.from.isValid());
        EXPECT_EQ(dialog.toTick()->isChecked(), c.to.isValid());
        // For All both ends are open, so whatever dates the editors still show are not compared.
        if (c.from.isValid()) {
            EXPECT_EQ(dialog.fromDate()->date(), c.from);
            EXPECT_EQ(dialog.toDate()->date(), c.to);
        }
        EXPECT_FALSE(dialog.fromTick()->isEnabled()) << "the panel is for Custom only";
        clickMark(dialog.okButton());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // An end whose tick is cleared comes back as a null date, so All yields a range of two
        // null dates.
        EXPECT_EQ(dialog.range(), (DateRange{c.from, c.to}));
    }
}

TEST_F(DateRangeForm, ReversedDatesAreRefusedOnlyWhenBothEndsAreTicked)
{
    TGetDateRangeForm dialog(settings, formats, QDate(2026, 3, 15));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    clickMark(dialog.kindButton(DateRangeKind::Custom));
    ASSERT_TRUE(dialog.fromTick()->isEnabled());
    // Typing 20 March passes the To date of 15 March that Current Month left behind. The order of
    // the two dates matters only when Ok is pressed, and the asserts below make sure neither
    // editor adjusted the other.
    typeDate(dialog.fromDate(), QStringLiteral("03/20/2026"));
    typeDate(dialog.toDate(), QStringLiteral("03/10/2026"));
    ASSERT_EQ(dialog.fromDate()->date(), QDate(2026, 3, 20));
    ASSERT_EQ(dialog.toDate()->date(), QDate(2026, 3, 10));
    ASSERT_TRUE(dialog.fromTick()->isChecked() && dialog.toTick()->isChecked()); // kept from Current Month

    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("From Date cannot be after To Date"));
    // A refusal leaves the dialog open for correction and writes nothing to the history.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(settings.ini().keys(TGetDateRangeForm::HistorySection).isEmpty());

    // With the end open the earlier To date does not matter.
    MessageBox::clearShown();
    clickMark(dialog.toTick());
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The To editor was left at 10 March, but with its tick cleared the range carries a null date
    // instead.
    EXPECT_EQ(dialog.range(), (DateRange{QDate(2026, 3, 20), QDate()}));
}

TEST_F(DateRangeForm, CustomHistoryIsStoredOnceAndRestoredWhenChosen)
{
    const struct
    {
        bool from, to;
        // The text under which the range is stored. It names only the ticked ends, so the ticks
        // can be recovered from it as well as the dates.
        QString key;
    } entries[] = {{true, true, QStringLiteral("03/05/2026 -> 03/25/2026")},
                   {true, false, QStringLiteral("FROM 03/05/2026")},
                   {false, true, QStringLiteral("TO 03/25/2026")}};

    // Each range chosen twice: the list keeps one entry of each, in the order they were added.
    for (int round = 0; round < 2; ++round) {
        for (const auto& e : entries) {
            SCOPED_TRACE(e.key.toStdString());
            TGetDateRangeForm dialog(settings, formats, QDate(2026, 3, 20));
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            clickMark(dialog.kindButton(DateRangeKind::Custom));
            // Both dates are typed while both ticks are still set from Current Month; the ticks an
            // entry does not want are cleared only afterwards.
            typeDate(dialog.fromDate(), QStringLiteral("03/05/2026"));
            typeDate(dialog.toDate(), QStringLiteral("03/25/2026"));
            if (!e.from)
                clickMark(dialog.fromTick());
            if (!e.to)
                clickMark(dialog.toTick());
            QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
            ASSERT_EQ(dialog.result(), QDialog::Accepted);
        }
    }
    // Six accepted dialogs leave three keys, because the second round finds its ranges already
    // stored.
    const QStringList keys = settings.ini().keys(TGetDateRangeForm::HistorySection);
    ASSERT_EQ(keys, (QStringList{entries[0].key, entries[1].key, entries[2].key}));

    // The keys survive the settings file.
    ASSERT_TRUE(settings.ini().save());
    // A second IniFile reads the saved file, so the comparison does not rest on what the first one
    // holds in memory.
    IniFile reread(settings.fileName());
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.keys(TGetDateRangeForm::HistorySection), keys);
    // Each key's value is its zero-based place in the list. The default of -1 matches no place, so
    // a missing or unreadable value fails.
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(reread.readInteger(TGetDateRangeForm::HistorySection, keys[i], -1), i);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(entries[i].key.toStdString());
        TGetDateRangeForm dialog(settings, formats, QDate(2026, 3, 20));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        clickMark(dialog.kindButton(DateRangeKind::Custom));
        ASSERT_TRUE(dialog.history()->isEnabled());
        ASSERT_EQ(dialog.history()->count(), 3);
        // Current Month left both ticks set on 1 to 20 March; the entry sets them again from its text.
        dialog.history()->setFocus();
        // The list opens with nothing selected, so the first Down reaches entry 0 and entry i
        // takes i + 1 presses; the third entry needs three.
        for (int step = 0; step <= i; ++step)
            QTest::keyClick(dialog.history(), Qt::Key_Down);
        ASSERT_EQ(dialog.history()->currentIndex(), i);
        EXPECT_EQ(dialog.fromTick()->isChecked(), entries[i].from);
        EXPECT_EQ(dialog.toTick()->isChecked(), entries[i].to);
        if (entries[i].from) {
            EXPECT_EQ(dialog.fromDate()->date(), QDate(2026, 3, 5));
        }
        if (entries[i].to) {
            EXPECT_EQ(dialog.toDate()->date(), QDate(2026, 3, 25));
        }
    }
}

TEST_F(DateRangeForm, HistoryListIsDisabledWhenEmpty)
{
    TGetDateRangeForm dialog(settings, formats, QDate(2026, 4, 2));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    clickMark(dialog.kindButton(DateRangeKind::Custom));
    EXPECT_TRUE(dialog.fromTick()->isEnabled());
    // Choosing Custom enables the ticks, but the history list also needs at least one stored
    // entry.
    EXPECT_FALSE(dialog.history()->isEnabled());
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// "&Ok" and "Last M&onth Last Year" share Alt+O: each press moves the focus to the other of the two and
// neither acts on it; Space then presses the focused one and Enter always takes "&Ok".
TEST_F(DateRangeForm, SharedAltOMovesFocusAndEnterTakesOk)
{
    const QDate today(2026, 3, 15);
    const DateRange currentMonth{QDate(2026, 3, 1), QDate(2026, 3, 15)};
    const DateRange lastMonthLastYear{QDate(2025, 2, 1), QDate(2025, 2, 28)};
    const struct
    {
        const char* name;
        bool focusOk; // Alt+O until "&Ok" has the focus, else until the range kind has it
        bool space;   // Space before closing
        Qt::Key close;
        // What range() must return after closing: the Current Month the dialog opened on, unless
        // Space chose the other kind.
        DateRange expected;
    } cases[] = {
        {"Space chooses the kind, Return closes", false, true, Qt::Key_Return, lastMonthLastYear},
        {"the focused kind alone is not chosen", false, false, Qt::Key_Enter, currentMonth},
        {"Space presses Ok", true, false, Qt::Key_Space, currentMonth},
        {"Return on Ok", true, false, Qt::Key_Return, currentMonth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGetDateRangeForm dialog(settings, formats, today);
        dialog.show();
        // Shortcuts and QApplication::focusWidget() depend on the window being active, so being
        // exposed is not enough here.
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QAbstractButton* kind = dialog.kindButton(DateRangeKind::LastMonthLastYear);
        // Sends the key to the focused widget, or to the dialog when nothing has focus yet, and
        // returns whichever widget holds the focus afterwards.
        const auto pressAltO = [&dialog] {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
            QTest::keyClick(target, Qt::Key_O, Qt::AltModifier);
            return QApplication::focusWidget();
        };

        // Four presses visit both buttons in turn and change nothing else.
        QList<QWidget*> visited;
        for (int i = 0; i < 4; ++i)
            visited.append(pressAltO());
        EXPECT_TRUE(visited.contains(dialog.okButton()));
        EXPECT_TRUE(visited.contains(kind));
        // Together with the two checks above, this shows that the focus moves on every press and
        // reaches both buttons.
        for (int i = 1; i < visited.size(); ++i)
            EXPECT_NE(visited[i], visited[i - 1]) << "press " << i;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.kind(), DateRangeKind::CurrentMonth);

        QAbstractButton* wanted = c.focusOk ? dialog.okButton() : kind;
        // The two buttons alternate, so if the last of the four presses ended on the wrong one, a
        // single further press reaches the other.
        if (QApplication::focusWidget() != wanted)
            pressAltO();
        ASSERT_EQ(QApplication::focusWidget(), wanted);
        // Space on the range kind selects it without closing the dialog, so the closing key still
        // has a window to act on.
        if (c.space)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), c.close);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.range(), c.expected);
    }
}

} // namespace
