/*
 * Drives the merge field picker with simulated keys and mouse clicks, in both of its modes.
 * Without a target editor the picker hands back a text made of the tab's digit and the field name;
 * with one it writes the delimited field into the editor and hands back nothing. A test opens a
 * picker, goes to a tab, takes a row by key or mouse and waits for the window to hide before it
 * reads the result. The keys need an active window, so opening waits for that first. The modal
 * entry point blocks its caller and is therefore driven from a timer.
 */
#include "mailout/gui/GetMergeFieldsForm.h"

#include "base/Settings.h"
#include "mailin/DataItemCatalogue.h"
#include "shell/HelpWindow.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Gives each test its own settings file and data folder, and holds the helpers that open, operate
// and wait for a picker.
class GetMergeFieldsFormTest : public ::testing::Test
{
protected:
    TempFolder folder;
    // Built from folder, so it must stay declared after it: members are constructed in the order
    // of declaration and destroyed in reverse.
    Settings settings{folder.file(QStringLiteral("Quorvane.ini")), folder.dataFolder()};

    // The picker shown and active, so that its Alt+letters reach it.
    std::unique_ptr<TGetMergeFieldsForm> open(bool usersOnly, QTextEdit* target = nullptr)
    {
        // A null target gives the mode that returns a text; an editor gives the mode that inserts
        // into it.
        auto form = std::make_unique<TGetMergeFieldsForm>(settings, usersOnly, target);
        form->show();
        form->activateWindow();
        // EXPECT rather than ASSERT, because a fatal check cannot leave a function that returns a
        // value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }

    // Sends a click and then a double-click to the middle of the row. The events go to the
    // viewport, since visualItemRect() gives its rectangle in viewport coordinates.
    static void doubleClickRow(QListWidget* list, int row)
    {
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // A button's Alt+letter clicks it a moment later (the button shows the press first).
    static bool closed(QDialog& form)
    {
        // Runs the event loop while it waits, so the delayed click can take effect; false if the
        // form is still visible when the wait times out.
        return QTest::qWaitFor([&] { return !form.isVisible(); });
    }

    // Selects a row by keyboard alone: Home goes to row 0, then Down is pressed row times, so row
    // 3 takes three presses. The final check stops a wrong start row from passing as a wrong field
    // name later.
    static void keyRow(QListWidget* list, int row)
    {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentRow(), row);
    }
};

// Checks the freshly opened picker before any key reaches it.
TEST_F(GetMergeFieldsFormTest, OffersTheCatalogueOnThreeTabsWithTheFirstEntrySelected)
{
    auto form = open(false);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Merge Fields"));
    EXPECT_TRUE(form->isModal());
    ASSERT_EQ(form->tabs()->count(), 3);
    const QString captions[3] = {QStringLiteral("&User"), QStringLiteral("&Registrations"),
                                 QStringLiteral("Registration &ID's")};
    // Same order as the captions: the index is the tab number, which is also the digit in front of
    // a returned name.
    const DataItemGroup groups[3] = {DataItemGroup::Users, DataItemGroup::Registrations,
                                     DataItemGroup::RegistrationIds};
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        EXPECT_EQ(form->tabs()->tabText(tab), captions[tab]);
        EXPECT_TRUE(form->tabs()->isTabVisible(tab));
        QStringList shown;
        for (int row = 0; row < form->list(tab)->count(); ++row)
            shown << form->list(tab)->item(row)->text();
        // Compares the whole list at once, so a missing, extra or misplaced entry fails too.
        EXPECT_EQ(shown, DataItemCatalogue::names(groups[tab]));
        // The current row and the selection are separate states of a list widget, hence two
        // checks.
        EXPECT_EQ(form->list(tab)->currentRow(), 0);
        EXPECT_TRUE(form->list(tab)->item(0)->isSelected());
    }
    EXPECT_EQ(form->tabs()->currentIndex(), 0);
    EXPECT_EQ(form->addButton()->text(), QStringLiteral("&Add"));
    EXPECT_EQ(form->closeButton()->text(), QStringLiteral("C&lose"));
    EXPECT_EQ(form->helpButton()->text(), QStringLiteral("&Help"));
}

// The ways to take a row. They must end alike: accepted, with the same kind of text.
enum class Pick
{
    DoubleClick,
    Enter,
    AltA,
    AddClick,
};

// One path through the picker: how to reach the tab, which row to go to, how to take it and what
// comes back.
struct ReturnCase
{
    const char* label;
    Qt::Key tabLetter; // Alt+letter of the tab, or 0 to stay on the first
    // Index expected after the Alt letter; it reappears as the first character of expected, so tab
    // 1, row 2 gives "1ProductID".
    int tab;
    int row;
    Pick pick;
    const char* expected;
};

// Opens a new picker for each row, since taking an entry closes it.
TEST_F(GetMergeFieldsFormTest, ReturnModeGivesTheTabDigitAndTheName)
{
    const ReturnCase cases[] = {
        {"first entry, Enter", Qt::Key(0), 0, 0, Pick::Enter, "0LastName"},
        {"user row, double-click", Qt::Key(0), 0, 5, Pick::DoubleClick, "0City"},
        {"registrations by Alt+R, double-click", Qt::Key_R, 1, 2, Pick::DoubleClick, "1ProductID"},
        {"registrations by Alt+R, Alt+A", Qt::Key_R, 1, 8, Pick::AltA, "1TaxAmount"},
        {"IDs by Alt+I, Add clicked", Qt::Key_I, 2, 1, Pick::AddClick, "2RegistrationID"},
        {"IDs by Alt+I, first entry, Enter", Qt::Key_I, 2, 0, Pick::Enter, "2InstallPassword"},
        {"back to users by Alt+U", Qt::Key_U, 0, 10, Pick::AltA, "0EMail"},
    };
    for (const ReturnCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto form = open(false);
        if (c.tabLetter == Qt::Key_U)
            QTest::keyClick(form->list(0), Qt::Key_I, Qt::AltModifier); // leave the first tab first
        if (c.tabLetter != Qt::Key(0))
            QTest::keyClick(form->list(0)->hasFocus() ? static_cast<QWidget*>(form->list(0)) : form.get(), c.tabLetter,
                            Qt::AltModifier);
        // Fatal, because the row below would otherwise be taken from the list of a tab that is not
        // shown.
        ASSERT_EQ(form->tabs()->currentIndex(), c.tab);
        QListWidget* list = form->list(c.tab);
        switch (c.pick) {
        case Pick::DoubleClick:
            doubleClickRow(list, c.row);
            break;
        case Pick::Enter:
            keyRow(list, c.row);
            QTest::keyClick(list, Qt::Key_Return);
            break;
        case Pick::AltA:
            // The row must be current before Alt+A: Add takes the selected entry. Row 8 of the
            // second tab gives "1TaxAmount".
            keyRow(list, c.row);
            QTest::keyClick(list, Qt::Key_A, Qt::AltModifier);
            break;
        case Pick::AddClick:
            keyRow(list, c.row);
            QTest::mouseClick(form->addButton(), Qt::LeftButton);
            break;
        }
        // The result is read after the form has hidden; straight after the key the click may still
        // be pending.
        EXPECT_TRUE(closed(*form));
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(form->chosen(), QString::fromLatin1(c.expected));
    }
}

// Leaving by the Close letter, by Escape or by a click on Close must reject the dialog.
TEST_F(GetMergeFieldsFormTest, CloseAndEscapeGiveAnEmptyText)
{
    const struct
    {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // True clicks the Close button with the mouse, and key and modifiers are then not used.
        bool click;
    } cases[] = {
        {"Alt+L", Qt::Key_L, Qt::AltModifier, false},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false},
        {"Close clicked", Qt::Key(0), Qt::NoModifier, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto form = open(false);
        // Moves off the first row, so that the empty text below shows a selection being dropped on
        // close.
        keyRow(form->list(0), 3);
        if (c.click)
            QTest::mouseClick(form->closeButton(), Qt::LeftButton);
        else
            QTest::keyClick(form->list(0), c.key, c.modifiers);
        EXPECT_TRUE(closed(*form));
        EXPECT_EQ(form->result(), QDialog::Rejected);
        EXPECT_TRUE(form->chosen().isEmpty());
    }
}

// Exercises the static call, which creates the picker itself and returns once the picker has
// closed.
TEST_F(GetMergeFieldsFormTest, ModalRunReturnsTheChoiceOrNothing)
{
    const struct
    {
        const char* label;
        Qt::Key key;
        const char* expected;
    } cases[] = {{"Alt+A", Qt::Key_A, "0LastName"}, {"Alt+L", Qt::Key_L, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bool driven = false;
        // Queued before the blocking call and run by the event loop inside it. The lambda uses
        // locals by reference, which holds because they are still in scope during that call.
        QTimer::singleShot(0, [&] {
            // The picker is not handed out by the static call, so it is found as the active modal
            // window.
            QWidget* modal = QApplication::activeModalWidget();
            auto* form = qobject_cast<TGetMergeFieldsForm*>(modal);
            if (!form || !QTest::qWaitForWindowActive(form)) {
                if (modal)
                    modal->close(); // never leave the test hanging in the modal loop
                return;
            }
            driven = true;
            QTest::keyClick(form->list(0), c.key, Qt::AltModifier);
        });
        const QString chosen = TGetMergeFieldsForm::getMergeField(nullptr, settings, false);
        // Tells a real choice from a run that ended because the timer closed an unexpected or
        // inactive window. Without it the empty text of the Alt+L case could pass by accident.
        EXPECT_TRUE(driven);
        EXPECT_EQ(chosen, QString::fromLatin1(c.expected));
    }
}

// In this mode one tab can be reached, yet the returned text keeps its leading 0.
TEST_F(GetMergeFieldsFormTest, UsersOnlyHidesTheOtherTabsAndTheirLetters)
{
    auto form = open(true);
    EXPECT_TRUE(form->tabs()->isTabVisible(0));
    EXPECT_FALSE(form->tabs()->isTabVisible(1));
    EXPECT_FALSE(form->tabs()->isTabVisible(2));
    // Both hidden tabs' letters are tried on the same open picker, which must stay open and on the
    // first tab.
    for (Qt::Key letter : {Qt::Key_R, Qt::Key_I}) {
        QTest::keyClick(form->list(0), letter, Qt::AltModifier);
        EXPECT_EQ(form->tabs()->currentIndex(), 0) << "a hidden tab's letter must not open it";
        EXPECT_TRUE(form->isVisible());
    }
    doubleClickRow(form->list(0), 1);
    EXPECT_TRUE(closed(*form));
    EXPECT_EQ(form->chosen(), QStringLiteral("0FirstName"));
}

// A pair of delimiters and a colour as stored in the settings, with the colour the inserted
// characters must show.
struct InsertCase
{
    const char* label;
    const char* start;
    const char* end;
    int colourSetting; // 0x00BBGGRR
    // Red sits in the lowest byte of the setting: 255 is pure red, and 0x00804020 is red 0x20,
    // green 0x40, blue 0x80.
    QColor expected;
};

// Follows the inserted text, its colour, the caret, and the colour of what is typed afterwards.
TEST_F(GetMergeFieldsFormTest, InsertModePutsTheDelimitedFieldAtTheCaretInTheDelimiterColour)
{
    const InsertCase cases[] = {
        {"defaults", "[", "]", 255, QColor(255, 0, 0)},
        {"own delimiters and colour", "<<", ">>", 0x00804020, QColor(0x20, 0x40, 0x80)},
    };
    // Differs from both expected delimiter colours, so a colour that leaks into typed text shows
    // up.
    const QColor typing(0, 0, 255);
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Set before the picker is opened, so that it works with this row's delimiters and colour.
        settings.replyStartDelimiter = QString::fromLatin1(c.start);
        settings.replyEndDelimiter = QString::fromLatin1(c.end);
        settings.replyDelimiterColor = c.colourSetting;

        QTextEdit editor;
        editor.setPlainText(QStringLiteral("Dear  now"));
        QTextCursor cursor = editor.textCursor();
        // Position 5 lies between the two blanks of "Dear  now", so the field ends up with one
        // blank on either side.
        cursor.setPosition(5);
        editor.setTextCursor(cursor);
        QTextCharFormat format;
        format.setForeground(typing);
        // With nothing selected this sets the format for text typed next and leaves the existing
        // characters as they are.
        editor.setCurrentCharFormat(format);

        auto form = open(false, &editor);
        QTest::keyClick(form->list(0), Qt::Key_R, Qt::AltModifier);
        ASSERT_EQ(form->tabs()->currentIndex(), 1);
        doubleClickRow(form->list(1), 6); // VersionBought
        EXPECT_TRUE(closed(*form));
        EXPECT_TRUE(form->chosen().isEmpty()) << "insert mode returns nothing";

        const QString field =
            QString::fromLatin1(c.start) + QStringLiteral("VersionBought") + QString::fromLatin1(c.end);
        EXPECT_EQ(editor.toPlainText(), QStringLiteral("Dear ") + field + QStringLiteral(" now"));
        // "[VersionBought]" has 15 characters, so the caret must stand at 20; with the
        // two-character delimiters it is 17 and 22.
        EXPECT_EQ(editor.textCursor().position(), 5 + field.size()) << "caret after the field";
        // Checks character by character, delimiters included, so that a field coloured in part
        // fails.
        for (int i = 0; i < field.size(); ++i) {
            QTextCursor probe(editor.document());
            probe.setPosition(5 + i + 1); // the format of the character before the position
            EXPECT_EQ(probe.charFormat().foreground().color(), c.expected) << "character " << i;
        }
        QTextCursor before(editor.document());
        // Reads the format of the blank just before the field.
        before.setPosition(5);
        EXPECT_NE(before.charFormat().foreground().color(), c.expected) << "the text before keeps its colour";

        EXPECT_EQ(editor.currentCharFormat().foreground().color(), typing) << "typing colour restored";
        // The insertion took place while the editor was hidden; real typing needs it shown and
        // active.
        editor.activateWindow();
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        QTest::keyClicks(&editor, QStringLiteral("xy"));
        EXPECT_EQ(editor.toPlainText(), QStringLiteral("Dear ") + field + QStringLiteral("xy now"));
        // Probes the positions after x and after y, which for a 15-character field are 21 and 22.
        for (int i = 1; i <= 2; ++i) {
            QTextCursor probe(editor.document());
            probe.setPosition(5 + field.size() + i);
            EXPECT_EQ(probe.charFormat().foreground().color(), typing) << "typed character " << i;
        }
    }
}

// Closing in insert mode must not leave even the delimiters behind.
TEST_F(GetMergeFieldsFormTest, InsertModeClosedLeavesTheEditorAlone)
{
    QTextEdit editor;
    editor.setPlainText(QStringLiteral("unchanged"));
    auto form = open(false, &editor);
    QTest::keyClick(form->list(0), Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(closed(*form));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("unchanged"));
}

TEST_F(GetMergeFieldsFormTest, HelpShowsThePickersPage)
{
    auto form = open(false);
    QTest::keyClick(form->list(0), Qt::Key_H, Qt::AltModifier);
    // Alt+H presses a button, whose click comes a moment later, so the help window is waited for.
    ASSERT_TRUE(QTest::qWaitFor([] { return HelpWindow::current() && HelpWindow::current()->isVisible(); }));
    EXPECT_EQ(HelpWindow::current()->browser()->source(), QUrl(QStringLiteral("qrc:/help/TGetMergeFieldsForm.html")));
    EXPECT_TRUE(HelpWindow::current()->browser()->toPlainText().contains(QStringLiteral("Merge Fields")));
    EXPECT_TRUE(form->isVisible()) << "the picker stays open";
    // The help window is reached through static calls and does not belong to the form, so it is
    // closed here lest a later test find it.
    HelpWindow::closeAll();
}

} // namespace
