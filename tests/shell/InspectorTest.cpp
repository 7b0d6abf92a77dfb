/*
 * Drives the editors of a table window's inspector with simulated keys, clicks and wheel notches,
 * and checks what reaches the table and the store. A typical test adds a record, builds a
 * RowsWindow with just the rows it needs, opens the inspector, types, then saves or cancels. The
 * table state is the thread through it: Browse until the user changes something, Edit from the
 * first change, Browse again once that is saved or cancelled. Saved values are read back through a
 * second cursor. Two tests use the real product forms to check lists and layout.
 */
#include "FrameFixture.h"

#include "base/PasswordVault.h"
#include "catalogue/gui/KeyGeneratorRows.h"
#include "catalogue/gui/ProductsForm.h"
#include "catalogue/gui/VersionsForm.h"
#include "shell/ChildWindow.h"
#include "shell/InspectorDateEdit.h"
#include "shell/TableForm.h"
#include "store/EndMarker.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace Qt::Literals::StringLiterals;

namespace {
// A window on the frame over any table with the rows a test declares; over the parser rules, say:
//     RowsWindow w(*dm, *dm->EMailParserItemsTable, {{.caption = u"Token"_s, .field = u"Token"_s}});
class RowsWindow : public TableForm
{
public:
    // The first row also supplies the single grid column, so rows must hold at least one entry;
    // first() on an empty list is undefined. Columns and rows are in place before finishSetup() is
    // called.
    RowsWindow(TDataModule1& dm, TmeDBISAMTable& table, const QList<InspectorRowDef>& rows)
        : TableForm(u"TRowsForm"_s, dm, table)
    {
        setGridColumns({{rows.first().field, rows.first().caption, 20}});
        inspector()->addRows(rows);
        finishSetup();
    }

    // Rows are looked up by caption, not by field, so captions must differ within a window while
    // fields may repeat: the wheel test below gives ten rows the same ProductName field and tells
    // them apart as Name 0 to Name 9.
    QLineEdit* line(const QString& caption) const { return inspector()->row(caption)->lineEdit(); }
    QWidget* editor(const QString& caption) const { return inspector()->row(caption)->editor(); }
};

// A notch of the mouse wheel over the middle of a widget, delivered as the window system delivers it: to
// the innermost widget there, passed on to its parents while they ignore it.
void wheelOver(QWidget* widget, int angle)
{
    const QPoint centre = widget->rect().center();
    QWidget* target = widget->childAt(centre);
    if (!target)
        target = widget;
    const QPointF at = target->mapFrom(widget, centre);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The spontaneous mark makes the event count as coming from the window system, on which
    // QApplication bases giving focus and handing an ignored wheel event up to the parents.
    // sendEvent() would clear the mark, so notify() is called directly.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

// hasFocus() needs an active window, so tests that check focus go through here first. The result
// is false if activation doesn't come within the test library's time limit.
bool shownAndActive(QWidget& w, QSize size)
{
    w.resize(size);
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// The default locale, the window area and the registry of window kinds are process-wide, so this
// fixture puts them back; one test's choice would otherwise reach the next.
class InspectorTest : public FrameFixture
{
protected:
    ~InspectorTest() override
    {
        QLocale::setDefault(m_localeBefore);
        // This also runs after an ASSERT has left a test early. The area may then still point at a
        // QMdiArea that lived on the test's stack and is already gone, so it has to be reset here
        // and not only at the end of the test.
        ChildWindows::setArea(nullptr);
        ChildWindows::clearRegistry();
    }

    void useLocale(const QLocale& locale)
    {
        // The default is set first because QLocale() copies it; the other way round, formats would
        // take over the previous locale.
        QLocale::setDefault(locale);
        formats.setLocale(QLocale());
    }

    // What the store holds, read through a cursor of its own.
    QVariant stored(const QString& file, const QString& index, const QVariantList& key, const QString& field)
    {
        auto cursor = TmeDBISAMTable::openCursor(dm->database(), file, index);
        if (!cursor->findKey(key))
            return u"(no record)"_s;
        return cursor->value(field);
    }

    // Default construction copies the default locale as it is once the base fixtures have been
    // built and before the test body runs.
    QLocale m_localeBefore;
};
} // namespace

// Whatever the field held before, nothing, an encrypted password or one scrambled the old way, the
// editor offers the clear text behind asterisks and a save leaves the new one encrypted.
TEST_F(InspectorTest, APasswordTypedIntoAMailAccountIsStoredEncryptedAsTyped)
{
    settings.securityKey = u"Key7"_s;
    const QString typed40 = QString(40, u'x');
    struct Case
    {
        const char* label;
        QString before;      // as stored
        QString shownBefore; // in the editor (as asterisks)
        QString typed;
        QString after; // the stored value decrypted
    };
    // The last case types 45 characters, 40 times x and then yyyyy. The row's limit of 40 makes
    // the editor drop the five extra ones, so 40 times x is what must come back after decrypting.
    const Case cases[] = {
        {"no password yet", QString(), QString(), u"Secret1"_s, u"Secret1"_s},
        {"an encrypted password", dm->storedPassword(u"Old1"_s), u"Old1"_s, u"Secret1"_s, u"Secret1"_s},
        {"a password of the old scrambling", PasswordVault::legacyScramble(u"old1"_s, u"Key7"_s), u"old1"_s,
         u"Secret1"_s, u"Secret1"_s},
        {"typed beyond 40 characters", QString(), QString(), typed40 + u"yyyyy"_s, typed40},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString account = u"Account %1"_s.arg(++n);
        addRecord(*dm->Pop3Table, {{"Description", account}, {"Password", c.before}});
        ASSERT_TRUE(dm->Pop3Table->findKey({account}));
        RowsWindow w(*dm, *dm->Pop3Table,
                     {{.caption = u"Description"_s, .field = u"Description"_s},
                      {.caption = u"Password"_s, .field = u"Password"_s, .password = true, .typedLimit = 40}});
        w.openInspector();
        QLineEdit* edit = w.line(u"Password"_s);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << "asterisks";
        EXPECT_EQ(edit->maxLength(), 40);
        EXPECT_EQ(edit->text(), c.shownBefore);

        // Selecting everything lets the typed text replace the old password instead of being added
        // to it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(dm->Pop3Table->state(), TableState::Browse) << "selecting starts no edit";
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(dm->Pop3Table->state(), TableState::Edit) << "typing starts the edit";
        w.SaveChangeExecute();
        ASSERT_EQ(dm->Pop3Table->state(), TableState::Browse) << MessageBox::lastText().toStdString();

        const QString held = stored(u"Pop3.DAT"_s, QString(), {account}, u"Password"_s).toString();
        EXPECT_TRUE(PasswordVault::isEncrypted(held)) << held.toStdString();
        EXPECT_FALSE(held.contains(c.after)) << "never in clear";
        EXPECT_EQ(dm->clearPassword(held), c.after);
        EXPECT_EQ(edit->text(), c.after) << "the editor shows the saved record";
    }
}

// A notch meant for scrolling must not change a value it happens to pass over. Three rows, each
// with and without focus and with a notch down and up, make twelve passes.
TEST_F(InspectorTest, TheWheelOverAListOrNumberRowOfABrowsedRecordOnlyScrolls)
{
    addRecord(*dm->ProductTable, {{"ProductNum", "P1"},
                                  {"ProductName", "Widget"},
                                  {"KeyGenerator", 1},
                                  {"RegIDAddRule", 2},
                                  {"CopiesInKey", 5}});
    QList<InspectorRowDef> rows{
        {.caption = u"Key Generator"_s,
         .field = u"KeyGenerator"_s,
         .kind = EditorKind::FixedList,
         .items = KeyGeneratorRows::kinds()},
        {.caption = u"Reg ID Calc"_s,
         .field = u"RegIDAddRule"_s,
         .kind = EditorKind::FixedList,
         .items = KeyGeneratorRows::regIdRules()},
        {.caption = u"Copies in Key"_s, .field = u"CopiesInKey"_s, .kind = EditorKind::Spin},
    };
    for (int i = 0; i < 10; ++i) // enough rows below for the inspector to scroll
        rows << InspectorRowDef{.caption = u"Name %1"_s.arg(i), .field = u"ProductName"_s};
    RowsWindow w(*dm, *dm->ProductTable, rows);
    w.openInspector();
    ASSERT_TRUE(shownAndActive(w, QSize(420, 300)));
    QScrollBar* scroll = w.inspector()->verticalScrollBar();
    // Without a scroll range the check for scrolling further down would be skipped by its own
    // condition, and the test would pass without showing that the notch scrolls.
    ASSERT_GT(scroll->maximum(), 0);

    struct Case
    {
        const char* caption;
        const char* field;
        QVariant value;
    };
    const Case cases[] = {
        {"Key Generator", "KeyGenerator", 1}, {"Reg ID Calc", "RegIDAddRule", 2}, {"Copies in Key", "CopiesInKey", 5}};
    for (const Case& c : cases) {
        for (const bool focused : {false, true}) {
            for (const int angle : {-120, 120}) {
                SCOPED_TRACE(
                    QStringLiteral("%1, focused %2, angle %3").arg(c.caption).arg(focused).arg(angle).toStdString());
                QWidget* editor = w.editor(QString::fromLatin1(c.caption));
                w.inspector()->ensureWidgetVisible(editor);
                // A focused list or spin box would normally step with the wheel, so this is the
                // harder case. Otherwise the grid holds the focus, and the later check can tell
                // whether the wheel moved it.
                if (focused)
                    editor->setFocus();
                else
                    w.grid()->setFocus();
                // Read only now, because ensureWidgetVisible() and setFocus() may scroll by
                // themselves and would be mistaken for the notch.
                const int scrolledBefore = scroll->value();
                wheelOver(editor, angle);
                EXPECT_EQ(dm->ProductTable->state(), TableState::Browse);
                EXPECT_EQ(dm->ProductTable->value(QLatin1String(c.field)), c.value);
                EXPECT_FALSE(dm->ProductTable->modified());
                if (auto* box = qobject_cast<QComboBox*>(editor)) {
                    EXPECT_EQ(box->currentData(), c.value);
                } else {
                    EXPECT_EQ(qobject_cast<QSpinBox*>(editor)->value(), c.value.toInt());
                }
                if (!focused) {
                    EXPECT_FALSE(editor->hasFocus()) << "the wheel gives no focus";
                }
                // A negative angle is a notch down, which raises the scroll value, but only while
                // there is room below. Nothing is demanded of a notch up, since the inspector may
                // already be at the top.
                if (angle < 0 && scrolledBefore < scroll->maximum()) {
                    EXPECT_GT(scroll->value(), scrolledBefore) << "the notch scrolled the inspector";
                }
            }
        }
    }

    // While editing, the row the user is in takes the wheel as ever.
    w.EditExecute();
    ASSERT_EQ(dm->ProductTable->state(), TableState::Edit);
    auto* spin = qobject_cast<QSpinBox*>(w.editor(u"Copies in Key"_s));
    w.inspector()->ensureWidgetVisible(spin);
    spin->setFocus();
    ASSERT_TRUE(spin->hasFocus());
    // One notch up is one step, so 5 becomes 6 in the record before any save. On the list below, a
    // notch down moves to the next item, from kind 1 to kind 2.
    wheelOver(spin, 120);
    EXPECT_EQ(dm->ProductTable->value(u"CopiesInKey"_s).toInt(), 6);
    auto* kind = qobject_cast<QComboBox*>(w.editor(u"Key Generator"_s));
    w.inspector()->ensureWidgetVisible(kind);
    kind->setFocus();
    wheelOver(kind, -120);
    EXPECT_EQ(dm->ProductTable->value(u"KeyGenerator"_s).toInt(), 2);
    w.CancelChangeExecute();
}

// Each case starts from 2 January 2020, so three outcomes can be told apart: a new date, a refused
// entry that left the old date, and an emptied box. Leaving the box already rewrites the text in
// full form, before the save.
TEST_F(InspectorTest, DatesAreTypedInTheShortFormatOfTheLocaleAndAnEmptyBoxIsNoDate)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QDate before(2020, 1, 2);
    struct Case
    {
        const char* label;
        QLocale locale;
        QString typed;
        QDate stored; // null: no date
        QString shown;
    };
    // Under the German locale 03/15/2026 reads as day 3 of month 15, which doesn't exist, so
    // 2020-01-02 stays and is shown as 02.01.2020, while 15/3/2026 is taken in spite of its
    // slashes and shown with dots. Under the US one 3/5/2026 becomes 03/05/2026. A two-digit year
    // is refused rather than put into a century.
    const Case cases[] = {
        {"month first", us, u"03/15/2026"_s, {2026, 3, 15}, u"03/15/2026"_s},
        {"without leading zeros", us, u"3/5/2026"_s, {2026, 3, 5}, u"03/05/2026"_s},
        {"day first", de, u"15.03.2026"_s, {2026, 3, 15}, u"15.03.2026"_s},
        {"day first, another separator", de, u"15/3/2026"_s, {2026, 3, 15}, u"15.03.2026"_s},
        {"month first under a day-first locale", de, u"03/15/2026"_s, before, u"02.01.2020"_s},
        {"no such day", us, u"02/30/2026"_s, before, u"01/02/2020"_s},
        {"a two-digit year", us, u"03/15/26"_s, before, u"01/02/2020"_s},
        {"empty", us, QString(), QDate(), QString()},
        {"empty, day first", de, QString(), QDate(), QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        useLocale(c.locale);
        const QString num = u"P%1"_s.arg(++n);
        addRecord(*dm->ProductTable, {{"ProductNum", num}, {"ProductName", num}, {"ReleaseDate", before}});
        ASSERT_TRUE(dm->ProductTable->findKey({num}));
        RowsWindow w(*dm, *dm->ProductTable,
                     {{.caption = u"Product Name"_s, .field = u"ProductName"_s},
                      {.caption = u"Release Date"_s, .field = u"ReleaseDate"_s, .kind = EditorKind::Date},
                      {.caption = u"Version"_s, .field = u"Version"_s}});
        w.openInspector();
        ASSERT_TRUE(shownAndActive(w, QSize(420, 300)));
        QLineEdit* date = w.line(u"Release Date"_s);
        date->setFocus();
        ASSERT_TRUE(date->hasFocus());
        QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
        // keyClicks() with an empty text sends no key at all, so the selected date has to be
        // removed with Backspace.
        if (c.typed.isEmpty())
            QTest::keyClick(date, Qt::Key_Backspace);
        else
            QTest::keyClicks(date, c.typed);
        EXPECT_EQ(dm->ProductTable->state(), TableState::Edit);
        QTest::keyClick(date, Qt::Key_Tab);
        EXPECT_FALSE(date->hasFocus()) << "Tab leaves the box";
        EXPECT_EQ(date->text(), c.shown);
        w.SaveChangeExecute();
        ASSERT_EQ(dm->ProductTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        const QVariant held = stored(u"Products.DAT"_s, QString(), {num}, u"ReleaseDate"_s);
        if (c.stored.isNull()) {
            EXPECT_TRUE(held.isNull() || !held.toDate().isValid()) << held.toString().toStdString();
        } else {
            EXPECT_EQ(held.toDate(), c.stored);
        }
    }
}

TEST_F(InspectorTest, TheCalendarOpensOnTheShownDateOrTodayAndAPickStartsTheEdit)
{
    const QDate today = QDate::currentDate();
    struct Case
    {
        const char* label;
        QVariant date;
        QDate opensOn;
    };
    const Case cases[] = {{"no date", QVariant(), today}, {"a date", QDate(2020, 1, 2), QDate(2020, 1, 2)}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString num = u"P%1"_s.arg(++n);
        addRecord(*dm->ProductTable, {{"ProductNum", num}, {"ProductName", num}, {"ReleaseDate", c.date}});
        ASSERT_TRUE(dm->ProductTable->findKey({num}));
        RowsWindow w(*dm, *dm->ProductTable,
                     {{.caption = u"Product Name"_s, .field = u"ProductName"_s},
                      {.caption = u"Release Date"_s, .field = u"ReleaseDate"_s, .kind = EditorKind::Date}});
        w.openInspector();
        ASSERT_TRUE(shownAndActive(w, QSize(420, 300)));
        auto* edit = qobject_cast<InspectorDateEdit*>(w.editor(u"Release Date"_s));
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit->calendarButton(), Qt::LeftButton);
        QCalendarWidget* calendar = edit->calendar();
        ASSERT_NE(calendar, nullptr);
        EXPECT_TRUE(calendar->isVisible());
        EXPECT_EQ(calendar->selectedDate(), c.opensOn);
        EXPECT_EQ(calendar->yearShown(), c.opensOn.year());
        EXPECT_EQ(calendar->monthShown(), c.opensOn.month());
        EXPECT_EQ(dm->ProductTable->state(), TableState::Browse) << "opening it changes nothing";

        // Enter picks the selected day: the record goes into edit and takes it.
        auto* days = calendar->findChild<QTableView*>();
        // QCalendarWidget shows its days in a table view inside it, and that view takes the keys,
        // so Return is sent there and not to the calendar.
        ASSERT_NE(days, nullptr);
        QTest::keyClick(days, Qt::Key_Return);
        EXPECT_FALSE(calendar->isVisible());
        // Picking counts as an edit even when nothing differs: in the second case the picked day
        // is the stored 2020-01-02 and the record still goes into Edit.
        EXPECT_EQ(dm->ProductTable->state(), TableState::Edit);
        EXPECT_EQ(dm->ProductTable->value(u"ReleaseDate"_s).toDate(), c.opensOn);
        w.CancelChangeExecute();
    }
}

// No Ctrl+A comes first here: the first key alone must replace the formatted 1,234.50. Each case
// is cancelled, so the next one meets the same stored price in Browse.
TEST_F(InspectorTest, TypingOverAPriceOfABrowsedRecordStartsTheEditWithTheTextStripped)
{
    addRecord(*dm->ProductTable, {{"ProductNum", "P1"}, {"ProductName", "Widget"}, {"Price", 1234.5}});
    RowsWindow w(*dm, *dm->ProductTable,
                 {{.caption = u"Product Name"_s, .field = u"ProductName"_s},
                  {.caption = u"Price"_s,
                   .field = u"Price"_s,
                   .kind = EditorKind::Money,
                   .moneyLimits = true,
                   .symbolCaption = true}});
    w.openInspector();
    EXPECT_EQ(w.inspector()->row(u"Price"_s)->captionLabel()->text(), "Price $");
    QLineEdit* price = w.line(u"Price"_s);
    struct Case
    {
        const char* typed;
        qint64 units; // of the typed amount
        const char* shownWhileTyping;
    };
    // An amount is counted in ten-thousandths, so 5 is 50000 units. Keys beyond the limits are
    // dropped: of 123456 only 1234 remains, 12340000 units, and of 12.345 only 12.34, 123400
    // units.
    const Case cases[] = {
        {"5", 50000, "5"},
        {"99.9", 999000, "99.9"},
        {"123456", 12340000, "1234"}, // four integer digits at most
        {"12.345", 123400, "12.34"},  // two decimals at most
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(dm->ProductTable->state(), TableState::Browse);
        EXPECT_EQ(price->text(), "1,234.50");
        QTest::keyClicks(price, QString::fromLatin1(c.typed));
        EXPECT_EQ(dm->ProductTable->state(), TableState::Edit) << "the first key started the edit";
        EXPECT_EQ(price->text(), c.shownWhileTyping);
        EXPECT_EQ(dm->ProductTable->value(u"Price"_s).value<Money>().units(), c.units);
        w.CancelChangeExecute();
    }
}

// A token ending in a blank is stored with the end marker behind it, and one that doesn't is
// stored as typed. The editor takes the marker off again, so the text looks the same after the
// save.
TEST_F(InspectorTest, ATokenTypedWithATrailingBlankKeepsItsBlank)
{
    addRecord(*dm->EMailParserTable, {{"Description", "Shop"}});
    const QString marker{QChar(EndMarker)};
    struct Case
    {
        const char* typed;
        QString stored;
    };
    const Case cases[] = {{"Name: ", u"Name: "_s + marker}, {"Name:", u"Name:"_s}, {"  ", u"  "_s + marker}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        addRecord(*dm->EMailParserItemsTable, {{"ParserNum", 1}, {"Token", "old"}});
        // Taken while the table still stands on the new record. Each case adds one more with the
        // same parser and old token, and this number finds the right one again.
        const QVariant item = dm->EMailParserItemsTable->value(u"ParserItem"_s);
        RowsWindow w(*dm, *dm->EMailParserItemsTable,
                     {{.caption = u"Token"_s, .field = u"Token"_s}, {.caption = u"Until"_s, .field = u"UntilFound"_s}});
        w.openInspector();
        QLineEdit* token = w.line(u"Token"_s);
        QTest::keyClick(token, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(token, QString::fromLatin1(c.typed));
        ASSERT_EQ(dm->EMailParserItemsTable->state(), TableState::Edit);
        w.SaveChangeExecute();
        ASSERT_EQ(dm->EMailParserItemsTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        EXPECT_EQ(stored(u"EMailParserItems.DAT"_s, QString(), {item}, u"Token"_s).toString(), c.stored);
        EXPECT_EQ(token->text(), QString::fromLatin1(c.typed)) << "shown as typed, without the marker";
    }
}

TEST_F(InspectorTest, AmountsTypedIntoAMoneyRowAreReadInTheActiveCurrency)
{
    addRecord(*dm->FeesTable, {{"Description", "Card"}, {"BasicFee", 7}});
    RowsWindow w(*dm, *dm->FeesTable,
                 {{.caption = u"Description"_s, .field = u"Description"_s},
                  {.caption = u"Basic Fee"_s, .field = u"BasicFee"_s, .kind = EditorKind::Money}});
    w.openInspector();
    QLineEdit* fee = w.line(u"Basic Fee"_s);
    struct Case
    {
        const char* typed;
        std::optional<qint64> units; // nothing: no amount
    };
    // One unit is 0.0001, and an exact half goes to the even neighbour: 0.00025 is 2.5 units and
    // gives 2, 0.00035 is 3.5 and gives 4, while 0.000251 is past the half and gives 3. An emptied
    // box stores no amount, which is not the same as 0.
    const Case cases[] = {
        {"0.00025", 2},  {"0.00035", 4},     {"0.000251", 3}, {"1,234.5", 12345000},
        {"$12", 120000}, {"", std::nullopt}, {"abc", 70000}, // unreadable: the amount stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::keyClick(fee, Qt::Key_A, Qt::ControlModifier);
        if (*c.typed)
            QTest::keyClicks(fee, QString::fromLatin1(c.typed));
        else
            QTest::keyClick(fee, Qt::Key_Backspace);
        ASSERT_EQ(dm->FeesTable->state(), TableState::Edit);
        w.SaveChangeExecute();
        ASSERT_EQ(dm->FeesTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        const QVariant held = stored(u"Fees.DAT"_s, QString(), {1}, u"BasicFee"_s);
        if (c.units) {
            EXPECT_EQ(held.value<Money>().units(), *c.units);
        } else {
            EXPECT_TRUE(held.isNull()) << held.toString().toStdString();
        }
        // Back to 7 for the next case.
        dm->FeesTable->edit();
        // The unreadable case depends on this: it expects 70000 units, but the case before it
        // leaves no amount at all. The value is set on the table directly, past the editor.
        dm->FeesTable->setValue(u"BasicFee"_s, QVariant::fromValue(Money::fromUnits(70000)));
        ASSERT_TRUE(dm->savePost(*dm->FeesTable));
    }
}

// A record can hold a 0 that has no item in either list. The box then has to stay blank, and a
// later save must not turn the 0 into one of the items.
TEST_F(InspectorTest, RegIdCalcAndArmadilloVersionOfferOnlyTheirItems)
{
    TProductsForm w(*dm);
    addRecord(*dm->ProductTable, {{"ProductNum", "P1"}, {"ProductName", "Rule 0"}, {"RegIDAddRule", 0}});
    addRecord(*dm->ProductTable,
              {{"ProductNum", "P2"}, {"ProductName", "Kind 3"}, {"KeyGenerator", 3}, {"ArmadilloVersion", 3}});
    addRecord(
        *dm->ProductTable,
        {{"ProductNum", "P3"}, {"ProductName", "Kind 3, no version"}, {"KeyGenerator", 3}, {"ArmadilloVersion", 0}});
    auto items = [](QWidget* editor) {
        QStringList texts;
        auto* box = qobject_cast<QComboBox*>(editor);
        for (int i = 0; box && i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    QWidget* rule = w.inspector()->row(u"Reg ID Calc"_s)->editor();
    QWidget* version = w.inspector()->row(u"Armadillo Version"_s)->editor();
    EXPECT_EQ(items(rule), QStringList({u"Inc Last Used, No Case Rollover"_s, u"Inc Last Used, Lower Case Rollover"_s,
                                        u"Inc Last Used, Upper Case Rollover"_s}));
    EXPECT_EQ(items(version), QStringList({u"3"_s}));

    struct Case
    {
        const char* name;
        QWidget* editor;
        QString shown;
    };
    const Case cases[] = {
        {"Rule 0", rule, QString()}, {"Kind 3", version, u"3"_s}, {"Kind 3, no version", version, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dm->ProductTable->setIndexName(u"ProductName"_s);
        ASSERT_TRUE(dm->ProductTable->findKey({QString::fromLatin1(c.name)}));
        EXPECT_EQ(qobject_cast<QComboBox*>(c.editor)->currentText(), c.shown);
    }
    // A stored 0 is kept when the record is saved with another change.
    ASSERT_TRUE(dm->ProductTable->findKey({u"Rule 0"_s}));
    w.openInspector();
    QTest::keyClicks(w.inspector()->row(u"Current Version"_s)->lineEdit(), u"2.0"_s);
    ASSERT_EQ(dm->ProductTable->state(), TableState::Edit);
    dm->ProductTable->setValue(u"RegID"_s, u"A-1"_s);
    w.SaveChangeExecute();
    ASSERT_EQ(dm->ProductTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
    EXPECT_EQ(stored(u"Products.DAT"_s, QString(), {u"P1"_s}, u"RegIDAddRule"_s).toInt(), 0);
}

namespace {
// Every shown row of the inspector lies whole inside its viewport; returns the captions shown.
QStringList expectAllRowsWhole(DetailInspector* in)
{
    QStringList shown;
    // Everything is compared in the viewport's coordinates, where a row scrolled out at the top
    // has a negative y.
    const QRect viewport = in->viewport()->rect();
    for (const auto& row : in->rows()) {
        if (!row->isShown())
            continue;
        shown << row->def().caption;
        SCOPED_TRACE(row->def().caption.toStdString());
        for (QWidget* part : {static_cast<QWidget*>(row->captionLabel()), row->editor()}) {
            const QRect at(part->mapTo(in->viewport(), QPoint(0, 0)), part->size());
            EXPECT_TRUE(viewport.contains(at))
                << "row at " << at.y() << ".." << at.bottom() << ", viewport " << viewport.height();
        }
    }
    return shown;
}
} // namespace

// The kind of the product decides which rows are shown. Those of kind 3 have to fit without
// scrolling when the window has its designed size, 13 in the products window and 11 in the
// versions dialog.
TEST_F(InspectorTest, EveryRowOfKindThreeIsShownWholeAtTheDesignedSize)
{
    addRecord(*dm->ProductTable, {{"ProductNum", "P1"}, {"ProductName", "Armadillo product"}, {"KeyGenerator", 3}});
    addRecord(*dm->ProductTable, {{"ProductNum", "P2"}, {"ProductName", "Quorvane product"}, {"KeyGenerator", 1}});
    addRecord(*dm->VersionsTable, {{"ProductIndex", 1}, {"Version", "1.0"}, {"KeyGenerator", 3}});
    dm->ProductTable->setIndexName(u"ProductName"_s);
    ChildWindows::clearRegistry();
    TProductsForm::registerWindowKind(*dm);
    QMdiArea area;
    area.resize(1000, 800);
    ChildWindows::setArea(&area);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    struct Case
    {
        const char* label;
        const char* openedOn;
    };
    // The rows are laid out on two paths: at opening, and again when the table moves from a kind 1
    // product to one of kind 3 with the window already open. In the first case the later findKey()
    // leads to the same record.
    const Case cases[] = {{"opened on kind 3", "Armadillo product"}, {"moved to kind 3", "Quorvane product"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(dm->ProductTable->findKey({QString::fromLatin1(c.openedOn)}));
        auto* w = qobject_cast<TProductsForm*>(ChildWindows::open(u"TProductsForm"_s));
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->subWindow()->size(), w->designedSize());
        w->openInspector();
        QTRY_VERIFY(w->inspector()->isVisible());
        QCoreApplication::processEvents();
        ASSERT_TRUE(dm->ProductTable->findKey({u"Armadillo product"_s}));
        QCoreApplication::processEvents();
        const QStringList shown = expectAllRowsWhole(w->inspector());
        EXPECT_EQ(shown.size(), 13) << shown.join(u", "_s).toStdString();
        EXPECT_EQ(shown.value(shown.size() - 1), "Other Info");
        ASSERT_TRUE(w->closeWindow());
        // processEvents() can leave deferred deletions waiting, so they are sent by hand.
        // Otherwise the closed window could still be alive when the next case opens the same kind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SCOPED_TRACE("the versions dialog");
    ASSERT_TRUE(dm->ProductTable->findKey({u"Armadillo product"_s}));
    TVersionsForm v(*dm);
    v.resize(v.designedSize());
    v.openInspector();
    v.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
    QCoreApplication::processEvents();
    const QStringList shown = expectAllRowsWhole(v.inspector());
    EXPECT_EQ(shown.size(), 11) << shown.join(u", "_s).toStdString();
    v.close();
    ChildWindows::setArea(nullptr);
}
