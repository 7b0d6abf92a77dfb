/*
 * Drives RichTextEditor with simulated keys and clicks and checks the character formats, the
 * stored HTML and the state of the toolbar actions that follow. EditorWindow puts a new editor in
 * a shown, active window with the focus in its text box, since typing and shortcuts depend on
 * both. formatAt then reads the format at one place of a document. The colour parsing is tested
 * without a window, through static functions.
 */
#include "shell/RichTextEditor.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QMainWindow>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The character format of the text at position (1-based, the char before it) in the editor's document.
QTextCharFormat formatAt(const RichTextEditor& editor, int position)
{
    QTextCursor cursor(editor.textEdit()->document());
    cursor.setPosition(position);
    return cursor.charFormat();
}

// An editor in a shown window, focused, the way the program places it.
struct EditorWindow
{
    QMainWindow window;
    // setCentralWidget hands the editor to the window, which deletes it, so the struct needs no
    // destructor of its own.
    RichTextEditor* editor = new RichTextEditor;

    EditorWindow()
    {
        window.setCentralWidget(editor);
        window.resize(600, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        editor->textEdit()->setFocus();
        // Qt matches shortcuts against the active window, so without this the Ctrl keys of the
        // tests could go unheard.
        QApplication::setActiveWindow(&window);
    }

    void type(const QString& text) { QTest::keyClicks(editor->textEdit(), text); }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QTest::keyClick(editor->textEdit(), static_cast<Qt::Key>(k), m);
    }
};

TEST(RichTextEditorTest, FormattingKeysApplyToTheTypingAndSurviveTheStoredText)
{
    EditorWindow w;
    // A window shortcut on the same key as italic must not take the key from the text box.
    int windowShortcutRuns = 0;
    auto* ids = w.window.addAction(u"IDs"_s);
    ids->setShortcut(QKeySequence(u"Ctrl+I"_s));
    QObject::connect(ids, &QAction::triggered, [&] { ++windowShortcutRuns; });

    // Each pair of letters is typed under one format, after the one before has been switched off
    // with its own key. The pairs therefore end at positions 2, 4, 6 and 8, where the formats are
    // read below.
    w.type(u"ab"_s);
    w.key(Qt::Key_B, Qt::ControlModifier);
    w.type(u"cd"_s);
    w.key(Qt::Key_B, Qt::ControlModifier);
    w.key(Qt::Key_I, Qt::ControlModifier);
    w.type(u"ef"_s);
    w.key(Qt::Key_I, Qt::ControlModifier);
    w.key(Qt::Key_U, Qt::ControlModifier);
    w.type(u"gh"_s);

    EXPECT_EQ(windowShortcutRuns, 0);
    EXPECT_EQ(w.editor->textEdit()->toPlainText(), u"abcdefgh"_s);
    // Underline was not switched off after "gh", so its action must still show as checked.
    EXPECT_TRUE(w.editor->underlineAction()->isChecked());

    // Read back through the stored form, as a saved signature is.
    RichTextEditor reread;
    reread.setHtml(w.editor->html());
    struct Expect
    {
        int position;
        bool bold, italic, underline;
    };
    // Position 4 is the "d" typed after Ctrl+B alone: bold has to hold there, and italic and
    // underline must not have leaked in from the pairs that follow.
    for (const Expect& e : {Expect{2, false, false, false}, Expect{4, true, false, false},
                            Expect{6, false, true, false}, Expect{8, false, false, true}}) {
        SCOPED_TRACE(e.position);
        const QTextCharFormat f = formatAt(reread, e.position);
        EXPECT_EQ(f.fontWeight() >= QFont::Bold, e.bold);
        EXPECT_EQ(f.fontItalic(), e.italic);
        EXPECT_EQ(f.fontUnderline(), e.underline);
    }
}

TEST(RichTextEditorTest, SizeTypedInTheBoxAndColourApplyToTheSelection)
{
    EditorWindow w;
    w.type(u"hello world"_s);
    // Home and five times Shift+Right select "hello". Position 3 then lies inside the selection,
    // and position 9, the "r" of "world", lies outside it and has to keep its size and colour.
    w.key(Qt::Key_Home);
    for (int i = 0; i < 5; ++i)
        w.key(Qt::Key_Right, Qt::ShiftModifier);

    // Digits alone change nothing until the size is complete.
    QSpinBox* size = w.editor->sizeBox();
    // The focus leaves the text box here, and the selection has to outlast that, or the size would
    // have nothing to apply to.
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, u"20"_s);
    EXPECT_NE(formatAt(*w.editor, 3).fontPointSize(), 20);
    QTest::keyClick(size, Qt::Key_Return);
    EXPECT_EQ(formatAt(*w.editor, 3).fontPointSize(), 20);
    EXPECT_NE(formatAt(*w.editor, 9).fontPointSize(), 20);

    w.editor->applyColour(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(formatAt(*w.editor, 3).foreground().color(), QColor(0x12, 0x34, 0x56));
    EXPECT_NE(formatAt(*w.editor, 9).foreground().color(), QColor(0x12, 0x34, 0x56));

    // The size box is bounded to 8..72.
    EXPECT_EQ(size->minimum(), 8);
    EXPECT_EQ(size->maximum(), 72);
}

TEST(RichTextEditorTest, ColourDialogOffersTheCustomColoursAndColoursTheTyping)
{
    EditorWindow w;
    // The number 255 gives red and "junk" is dropped without leaving a gap, so green moves up to
    // the second place of the palette.
    const QList<QColor> custom = RichTextEditor::coloursFromLines({u"255"_s, u"junk"_s, u"#00ff00"_s});
    ASSERT_EQ(custom.size(), 2);
    w.editor->setCustomColours(custom);

    QColor offered0, offered1;
    bool dialogSeen = false;
    // Set up before the click, because the click is expected to come back only when the dialog has
    // closed. The timer fires in the dialog's own event loop, picks the second custom colour and
    // accepts it with Return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only this lambda, not the test, so dialogSeen is what tells the
        // test body that the dialog was really there.
        ASSERT_NE(dialog, nullptr);
        dialogSeen = true;
        offered0 = QColorDialog::customColor(0);
        offered1 = QColorDialog::customColor(1);
        dialog->setCurrentColor(offered1);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    // The colour button of the bar, clicked as a user does.
    QWidget* button = w.editor->toolBar()->widgetForAction(w.editor->colourAction());
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(offered0, QColor(Qt::red));
    EXPECT_EQ(offered1, QColor(Qt::green));

    // Nothing is selected, so the chosen colour has to reach the text typed next; position 1 is
    // that "x".
    w.type(u"x"_s);
    EXPECT_EQ(formatAt(*w.editor, 1).foreground().color(), QColor(Qt::green));
}

TEST(RichTextEditorTest, ColoursFromTheColoursFile)
{
    struct Case
    {
        QString line;
        QColor expected; // invalid: the line is skipped
    };
    // In the number forms red is the lowest byte. $00FF0000 therefore has its 255 in the blue
    // part, and 65280, which is 0x00FF00, is pure green. Names and #RRGGBB are read in the usual
    // order.
    const Case cases[] = {
        {u"255"_s, QColor(255, 0, 0)},       // settings number, 0x00BBGGRR
        {u"$00FF0000"_s, QColor(0, 0, 255)}, // the same in hex
        {u" 65280 "_s, QColor(0, 255, 0)},   // blanks around
        {u"#123456"_s, QColor(0x12, 0x34, 0x56)},
        {u"navy"_s, QColor(0, 0, 128)},
        {u"-5"_s, QColor()},       // system colours have no place in a palette
        {u"16777216"_s, QColor()}, // above 0xFFFFFF
        {u"blue-ish"_s, QColor()},
        {u""_s, QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(RichTextEditor::colourFromLine(c.line), c.expected);
    }
}

TEST(RichTextEditorTest, ReadOnlyTakesNoTypingNorFormattingAndEmptyIsEmpty)
{
    EditorWindow w;
    // QTextDocument writes a whole HTML page even for no text, so html() has to turn that case
    // into an empty string itself.
    EXPECT_TRUE(w.editor->html().isEmpty());
    w.editor->setHtml(u"<p>kept</p>"_s);
    w.editor->setReadOnly(true);
    w.key(Qt::Key_End);
    w.type(u"zz"_s);
    // Everything is selected before Ctrl+B, because bold without a selection would touch only
    // later typing, and the check of the "e" in "kept" would then prove nothing.
    w.key(Qt::Key_A, Qt::ControlModifier);
    w.key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(w.editor->textEdit()->toPlainText(), u"kept"_s);
    EXPECT_LT(formatAt(*w.editor, 2).fontWeight(), QFont::Bold);
    for (QAction* a : {w.editor->boldAction(), w.editor->italicAction(), w.editor->underlineAction(),
                       w.editor->colourAction(), w.editor->undoAction()})
        EXPECT_FALSE(a->isEnabled()) << a->toolTip().toStdString();

    // Emptied by the user: stored as an empty text, not as an HTML page with no words.
    w.editor->setReadOnly(false);
    w.key(Qt::Key_A, Qt::ControlModifier);
    w.key(Qt::Key_Delete);
    EXPECT_TRUE(w.editor->html().isEmpty());
}

TEST(RichTextEditorTest, UndoRedoFollowTheEditsAndStartEmptyAfterLoading)
{
    EditorWindow w;
    w.editor->setHtml(u"<p>base</p>"_s);
    // Loading a text is not an edit: an undo here would take away the text the user was given.
    EXPECT_FALSE(w.editor->undoAction()->isEnabled());
    w.key(Qt::Key_End);
    w.type(u"!"_s);
    ASSERT_TRUE(w.editor->undoAction()->isEnabled());
    // The single typed character is the only step, so one undo leads back to "base" and leaves
    // nothing further to undo, while redo becomes possible.
    QTest::mouseClick(w.editor->toolBar()->widgetForAction(w.editor->undoAction()), Qt::LeftButton);
    EXPECT_EQ(w.editor->textEdit()->toPlainText(), u"base"_s);
    EXPECT_FALSE(w.editor->undoAction()->isEnabled());
    ASSERT_TRUE(w.editor->redoAction()->isEnabled());
    QTest::mouseClick(w.editor->toolBar()->widgetForAction(w.editor->redoAction()), Qt::LeftButton);
    EXPECT_EQ(w.editor->textEdit()->toPlainText(), u"base!"_s);
}

TEST(RichTextEditorTest, DataFieldsButtonOnlyWithAHandlerAndItGetsTheTextBox)
{
    EditorWindow w;
    // Without a handler there is no action at all, and the accessor gives null rather than a
    // disabled action.
    EXPECT_EQ(w.editor->dataFieldsAction(), nullptr);
    QTextEdit* handed = nullptr;
    w.editor->setDataFieldsHandler([&](QTextEdit* edit) {
        // The handler works on the editor's own text box, so what it inserts lands at the cursor,
        // right after the "at " typed before the click.
        handed = edit;
        edit->insertPlainText(u"[City]"_s);
    });
    ASSERT_NE(w.editor->dataFieldsAction(), nullptr);
    w.type(u"at "_s);
    QTest::mouseClick(w.editor->toolBar()->widgetForAction(w.editor->dataFieldsAction()), Qt::LeftButton);
    EXPECT_EQ(handed, w.editor->textEdit());
    EXPECT_EQ(w.editor->textEdit()->toPlainText(), u"at [City]"_s);

    w.editor->setReadOnly(true);
    EXPECT_FALSE(w.editor->dataFieldsAction()->isEnabled());
}

} // namespace
