/*
 * Runs the spelling checker and its modal dialog against small dictionaries written into a
 * temporary folder. The fixture records message boxes instead of showing them, points the dialog
 * at an empty system folder and undoes both when a test ends. Since a check blocks while its
 * dialog is open, a timer started beforehand finds the visible dialog and plays the test's clicks
 * from inside the modal loop. Afterwards the tests compare the editor's text, the recorded
 * messages and the user's word file.
 */
#include "support/TempFolder.h"

#include "replies/SpellChecker.h"
#include "replies/gui/SpellCheckDialog.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// ASSERT_TRUE returns from this helper alone: a failed open is recorded as a failure, but the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& text)
{
    // Closed by its destructor on return, so the bytes are on disk before a checker reads them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A program folder with a small dictionary of its own, so the words and suggestions are known; the system's
// folder is an empty one unless a test says otherwise.
class SpellCheckTest : public ::testing::Test
{
protected:
    SpellCheckTest()
    {
        // Static state that outlives the fixture, so the destructor has to put it back for the
        // tests that follow.
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        QDir(folder.path()).mkpath(u"system"_s);
        SpellCheckDialog::setSystemFolderForTests(emptySystemFolder());
    }
    ~SpellCheckTest() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
        SpellCheckDialog::setSystemFolderForTests({});
    }

    QString emptySystemFolder() const { return folder.file(u"system"_s); }
    void writeProgramDictionary()
    {
        // Hunspell's format: the .dic starts with the number of words that follow, 6 here, to be
        // kept in step when a word is added. The TRY line lists the characters tried when
        // suggestions are built.
        writeFile(folder.file(u"English.aff"_s), "SET UTF-8\nTRY esianrtolcdugmphbyfvkwzESIANRTOLCDUGMPHBYFVKWZ'\n");
        writeFile(folder.file(u"English.dic"_s), "6\nthe\nquick\nbrown\nfox\njumps\nover\n");
    }

    // Runs `step` on the spell check dialog as soon as it is shown; true when it was.
    bool whileShown(const std::function<void(SpellCheckDialog&)>& step, QTextEdit* editor)
    {
        // Stays false when the check ends without opening a dialog, as it does with nothing
        // misspelt or no dictionary.
        bool shown = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* dialog = qobject_cast<SpellCheckDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before the step runs: the step handles events itself, and another tick would
            // start it a second time.
            poll.stop();
            shown = true;
            step(*dialog);
        });
        poll.start();
        SpellCheckDialog::check(editor, folder.path(), nullptr);
        return shown;
    }
    // Looks the button up by object name, not caption. A missing one ends the helper before the
    // null pointer is used.
    static void click(SpellCheckDialog& dialog, const char* button)
    {
        auto* b = dialog.findChild<QPushButton*>(QLatin1String(button));
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    TempFolder folder;
};

} // namespace

TEST_F(SpellCheckTest, TheProgramFolderDictionaryComesFirstThenTheSystemOne)
{
    // Whether the machine has this dictionary is not under the test's control, so the "system" row
    // works out its expectation from it.
    const bool systemDictionary = QFile::exists(SpellChecker::defaultSystemFolder() + u"/en_US.dic"_s);
    const struct
    {
        const char* label;
        bool programDictionary;
        QString systemFolder;
        QString expected; // the .dic in use; empty: none
    } cases[] = {
        {"program folder", true, SpellChecker::defaultSystemFolder(), folder.file(u"English.dic"_s)},
        {"system", false, SpellChecker::defaultSystemFolder(),
         systemDictionary ? SpellChecker::defaultSystemFolder() + u"/en_US.dic"_s : QString()},
        {"neither", false, emptySystemFolder(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The rows share one folder; the files of the first row would otherwise be found by the
        // second.
        QFile::remove(folder.file(u"English.aff"_s));
        QFile::remove(folder.file(u"English.dic"_s));
        if (c.programDictionary)
            writeProgramDictionary();
        const SpellChecker checker(folder.path(), c.systemFolder);
        EXPECT_EQ(checker.dictionaryFile(), c.expected);
        EXPECT_EQ(checker.loaded(), !c.expected.isEmpty());
    }
}

TEST_F(SpellCheckTest, OnlyUnknownWordsStopTheCheck)
{
    writeProgramDictionary();
    SpellChecker checker(folder.path(), emptySystemFolder());
    const QString text = u"the quikc brown fox2 jumps_x 'ovr' don't"_s;
    QStringList found;
    // Resumes behind the word just found: "quikc" starts at 4 and has 5 letters, so the next
    // search begins at 9. Resuming at its start would find it again without end.
    for (auto w = checker.nextMisspelt(text, 0); w.found(); w = checker.nextMisspelt(text, w.start + w.length))
        found << text.mid(w.start, w.length);
    EXPECT_EQ(found, (QStringList{u"quikc"_s, u"ovr"_s, u"don't"_s}));
    // Offset 6 lies inside "quikc" (4 to 8). The rest of that word is passed over and the next
    // stop is "ovr" at 30.
    EXPECT_EQ(checker.nextMisspelt(text, 6).start, text.indexOf(u"ovr"_s)) << "a word is never checked from inside";
}

TEST_F(SpellCheckTest, ChangeTakesTheSuggestionAndAddKeepsTheWordForNextTime)
{
    writeProgramDictionary();
    QTextEdit editor;
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Typing leaves the caret at the end, so stopping at "teh" first also shows that the check
    // does not depend on the caret.
    QTest::keyClicks(&editor, u"teh quick brwn fox"_s);

    const bool shown = whileShown(
        [&](SpellCheckDialog& dialog) {
            EXPECT_EQ(dialog.wordBox()->text(), u"teh"_s);
            EXPECT_EQ(editor.textCursor().selectedText(), u"teh"_s) << "the word stands selected";
            QStringList suggestions;
            for (int i = 0; i < dialog.suggestionList()->count(); ++i)
                suggestions << dialog.suggestionList()->item(i)->text();
            EXPECT_TRUE(suggestions.contains(u"the"_s)) << suggestions.join(u',').toStdString();
            EXPECT_LE(suggestions.size(), SpellChecker::MaxSuggestions);
            // Choosing a suggestion fills the replacement.
            const int the = int(suggestions.indexOf(u"the"_s));
            // The expectation above does not stop the step, so the index can be -1, for which the
            // list has no item.
            if (the >= 0)
                QTest::mouseClick(dialog.suggestionList()->viewport(), Qt::LeftButton, {},
                                  dialog.suggestionList()->visualItemRect(dialog.suggestionList()->item(the)).center());
            EXPECT_EQ(dialog.changeBox()->text(), u"the"_s);
            click(dialog, "Change");
            EXPECT_EQ(dialog.wordBox()->text(), u"brwn"_s);
            click(dialog, "Add");
        },
        &editor);

    EXPECT_TRUE(shown);
    EXPECT_EQ(editor.toPlainText(), u"the quick brwn fox"_s);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"The spelling check is complete."_s});
    QFile userWords(folder.file(u"USERDCT.TXT"_s));
    ASSERT_TRUE(userWords.open(QIODevice::ReadOnly));
    // One word to a line. "teh" was changed, not added, and leaves no trace here.
    EXPECT_EQ(userWords.readAll(), QByteArray("brwn\n"));

    // Next time the added word passes: the check ends at once.
    MessageBox::clearShown();
    // The step is a way out: should the dialog appear after all, rejecting it ends the modal loop
    // and the test fails instead of hanging.
    EXPECT_FALSE(whileShown([](SpellCheckDialog& dialog) { dialog.reject(); }, &editor));
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"The spelling check is complete."_s});
}

TEST_F(SpellCheckTest, IgnoreSkipsOnceAndIgnoreAllForTheWholeCheck)
{
    writeProgramDictionary();
    QTextEdit editor;
    const QString text = u"zork the zork fox zork"_s;
    editor.setPlainText(text);
    QList<int> stops;
    whileShown(
        [&](SpellCheckDialog& dialog) {
            stops << editor.textCursor().selectionStart();
            click(dialog, "Ignore");
            stops << editor.textCursor().selectionStart();
            EXPECT_EQ(dialog.wordBox()->text(), u"zork"_s);
            click(dialog, "IgnoreAll");
            EXPECT_FALSE(dialog.isVisible()) << "the third one passes: the check ends";
        },
        &editor);
    // The words stand at 0, 9 and 18. Ignore passes the first, the stop at 9 shows that it did not
    // cover the rest, and IgnoreAll there covers the one at 18.
    EXPECT_EQ(stops, (QList<int>{0, int(text.indexOf(u"zork"_s, 1))}));
    EXPECT_EQ(editor.toPlainText(), text);
    EXPECT_FALSE(QFile::exists(folder.file(u"USERDCT.TXT"_s)));
}

TEST_F(SpellCheckTest, WithoutAnyDictionaryTheCheckSaysSo)
{
    QTextEdit editor;
    editor.setPlainText(u"teh text"_s);
    EXPECT_FALSE(whileShown([](SpellCheckDialog& dialog) { dialog.reject(); }, &editor));
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Dictionary not found"_s});
    EXPECT_EQ(editor.toPlainText(), u"teh text"_s);
}
