/*
 * Tests the two windows that edit records with a rich text, registration replies and email notes,
 * through their grid, inspector and text editor. The shared tests run once for each entry in
 * Kinds, which supplies the window, its table and a valid record; tests for one window alone
 * follow with fixtures of their own. A test adds records, opens the window, acts with keys and
 * mouse, and then checks the table's state, its values and the boxes shown. The editor is a modal
 * dialog, so a timer set up before the opening click does the work inside it.
 */
#include "shell/FrameFixture.h"

#include "mailout/gui/GetMergeFieldsForm.h"
#include "replies/gui/EMailNotesForm.h"
#include "replies/gui/RegReplysForm.h"
#include "shell/InspectorRow.h"
#include "shell/RichTextEditor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryFile>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// Another test file defines this function too. Being inline, the two may be linked into one
// program, but then their bodies have to stay the same.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
// One of the two twin windows: how to open it, its table, and a complete record.
struct WindowKind
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores. templates() compares it as well, so renaming "templates" would switch off the
    // steps that belong to that window.
    const char* name;
    std::function<std::unique_ptr<RichTextRecordForm>(TDataModule1&)> open;
    // Returns a reference to the data module's own table, so the tests see the same state as the
    // window.
    std::function<TmeDBISAMTable&(TDataModule1&)> table;
    // Holds all the values that a save requires, so that a test can change one field and still
    // have a valid record.
    Values complete;
    QString subjectField;
    QString title; // with %1 for the count
};

// The table lambdas spell out their return type: without it they would return the table by value,
// not by reference. Just the templates have a product, an attachment kind and an attachment file;
// kind 0 needs no file.
const WindowKind Kinds[] = {
    {"templates",
     [](TDataModule1& dm) { return std::make_unique<TRegReplysForm>(dm); },
     [](TDataModule1& dm) -> TmeDBISAMTable& { return *dm.RegReplysTable; },
     {{"ProductNum", u"P1"_s},
      {"Description", u"Thanks"_s},
      {"EMailSubject", u"Your key"_s},
      {"Text", u"<p>Dear [FirstName]</p>"_s},
      {"EMailAttachment", 0}},
     u"EMailSubject"_s,
     u"%1 Registration Replys"_s},
    {"notes",
     [](TDataModule1& dm) { return std::make_unique<TEMailNotesForm>(dm); },
     [](TDataModule1& dm) -> TmeDBISAMTable& { return *dm.EMailNotesTable; },
     {{"Description", u"Thanks"_s}, {"Subject", u"Hello"_s}, {"Text", u"<p>Thank you</p>"_s}},
     u"Subject"_s,
     u"%1 Email Notes"_s},
};

class RichTextRecordFormTest : public FrameFixture, public ::testing::WithParamInterface<WindowKind>
{
protected:
    TmeDBISAMTable& table() { return GetParam().table(*dm); }
    // Guards the steps for what the notes window doesn't have: the product, the attachment, the
    // data fields and the lookup copy.
    bool templates() const { return QLatin1String(GetParam().name) == "templates"_L1; }

    // The template's product number is chosen from the lookup table. That is a second table
    // object, so it has to be refreshed to see the new product.
    void addProduct()
    {
        addRecord(*dm->ProductTable, {{"ProductNum", u"P1"_s}, {"ProductName", u"One"_s}});
        dm->ProductLookupTable->refresh();
    }
    // Adds the complete record with single values replaced by field name. A change for a field
    // that the record doesn't list is silently ignored.
    void addComplete(const Values& changes = {})
    {
        Values values = GetParam().complete;
        for (const auto& change : changes)
            for (auto& v : values)
                if (qstrcmp(v.first, change.first) == 0)
                    v.second = change.second;
        addRecord(table(), values);
    }
    // The keyboard steps need an active window, so this waits for it. The caller owns the window
    // and can close it with reset().
    std::unique_ptr<RichTextRecordForm> show()
    {
        auto w = GetParam().open(*dm);
        w->resize(640, 600);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
    static QLineEdit* line(RichTextRecordForm& w, const QString& field)
    {
        return w.inspector()->rowForField(field)->lineEdit();
    }
    // Types as a user would: scroll to the box, empty it, type, and leave it with Tab, so that the
    // value is handed over before the test goes on. An empty `text` just clears the field.
    static void typeInto(RichTextRecordForm& w, QLineEdit* box, const QString& text)
    {
        w.inspector()->ensureWidgetVisible(box);
        box->setFocus(Qt::MouseFocusReason);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    // Picks a drop-down entry with the keyboard.
    static void pick(RichTextRecordForm& w, const QString& caption, int index)
    {
        auto* box = qobject_cast<QComboBox*>(w.inspector()->row(caption)->editor());
        ASSERT_TRUE(box);
        w.inspector()->ensureWidgetVisible(box);
        box->setFocus(Qt::MouseFocusReason);
        // Home goes to the first entry. In a box with nothing chosen it may leave the index at -1,
        // and then one Down reaches entry 0. From there `index` more steps lead to the entry
        // wanted, so 0 picks the first and 1 the second.
        QTest::keyClick(box, Qt::Key_Home);
        if (box->currentIndex() < 0)
            QTest::keyClick(box, Qt::Key_Down);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    // A negative `row` clicks the empty area below the rows, 4 pixels inside the column and 4
    // above the lower edge of the viewport. That place is free of records only while the grid
    // holds few.
    static void doubleClick(RichTextRecordForm& w, int row, const QString& caption)
    {
        // The column is found by its caption, so a change of the column order doesn't break the
        // tests.
        int column = -1;
        const auto& columns = w.gridModel()->columns();
        for (int i = 0; i < columns.size(); ++i)
            if (columns[i].caption == caption)
                column = i;
        ASSERT_GE(column, 0) << caption.toStdString();
        const QPoint at =
            row >= 0 ? w.grid()->visualRect(w.gridModel()->index(row, column)).center()
                     : QPoint(w.grid()->columnViewportPosition(column) + 4, w.grid()->viewport()->height() - 4);
        QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    // Clicks the grid row showing this description.
    static void clickRowOf(RichTextRecordForm& w, const QString& description)
    {
        // Finds the row by its content, since a record's place in the grid need not be the order
        // in which it was added. A description that isn't shown is reported as a failure but
        // doesn't end the test, so callers check the current record themselves.
        const auto& columns = w.gridModel()->columns();
        for (int column = 0; column < columns.size(); ++column)
            if (columns[column].field == u"Description"_s)
                for (int row = 0; row < w.gridModel()->rowCount(); ++row)
                    if (w.gridModel()->index(row, column).data().toString() == description) {
                        QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {},
                                          w.grid()->visualRect(w.gridModel()->index(row, column)).center());
                        QCoreApplication::processEvents();
                        return;
                    }
        ADD_FAILURE() << "no row shows " << description.toStdString();
    }
    // Runs `step` on the editor dialog as soon as it is shown; records whether it was.
    void whenEditorShown(const std::function<void(QDialog&, RichTextEditor&)>& step)
    {
        // The click that opens the editor doesn't return while the dialog is up. The timer fires
        // inside the dialog's own event loop, so this has to be called before that click, and
        // `step` has to close the dialog or the test would hang.
        m_editorShown = false;
        auto* poll = new QTimer(qApp);
        poll->setInterval(10);
        // `step` is captured by value, because the caller's temporary function object is gone by
        // the time the timer fires.
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, step] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The name is checked so that another modal dialog is not mistaken for the editor.
            if (!dialog || dialog->objectName() != u"TextEditorDialog"_s || !dialog->isVisible())
                return;
            // The step can open a further dialog with an event loop of its own. A timer still
            // running would then fire again, so it is stopped first.
            poll->stop();
            poll->deleteLater();
            m_editorShown = true;
            step(*dialog, *dialog->findChild<RichTextEditor*>());
        });
        poll->start();
        m_poll = poll;
    }
    // Needed after a case in which no editor came up: the timer would otherwise live on and act on
    // the editor of a later case. If the timer has already been deleted, the pointer is null and
    // nothing happens.
    void stopWaitingForEditor()
    {
        if (m_poll) {
            m_poll->stop();
            m_poll->deleteLater();
        }
    }
    static void clickButton(QDialog& dialog, QDialogButtonBox::StandardButton which)
    {
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
    }

    // Stays false when no editor appeared, which is the expected result in some cases.
    bool m_editorShown = false;
    // A QPointer turns null when the timer deletes itself, so stopWaitingForEditor() can be called
    // either way.
    QPointer<QTimer> m_poll;
};
} // namespace

// Saves again and again while the record is incomplete. Each save has to stop at the first field
// still empty, put the focus there and stay in Insert, so that nothing typed is lost.
TEST_P(RichTextRecordFormTest, SaveChecksTheRequiredFieldsInOrder)
{
    addProduct();
    auto w = show();
    QTest::keyClick(w->grid(), Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(table().state(), TableState::Insert);

    // Each step: the field the check stops at, then how the user fills it.
    struct Step
    {
        // The list below fixes the order of the checks. For templates it is ProductNum,
        // Description, EMailSubject, EMailAttachmentFile; for notes it is Description, Subject.
        QString failing;
        std::function<void()> fill;
    };
    QList<Step> steps;
    if (templates())
        steps << Step{u"ProductNum"_s, [&] { pick(*w, u"Product #"_s, 0); }};
    steps << Step{u"Description"_s, [&] { typeInto(*w, line(*w, u"Description"_s), u"Welcome"_s); }};
    // Filling the template's subject also picks attachment kind 1, which makes the file a required
    // field. That is why the next step exists, and why its field is not reported earlier.
    steps << Step{GetParam().subjectField, [&] {
                      typeInto(*w, line(*w, GetParam().subjectField), u"Hi"_s);
                      // A static attachment then needs its file.
                      if (templates())
                          pick(*w, u"Email Attachment"_s, 1);
                  }};
    if (templates())
        steps << Step{u"EMailAttachmentFile"_s, [&] {
                          QToolButton* picker = w->inspector()->rowForField(u"EMailAttachmentFile"_s)->ellipsisButton();
                          ASSERT_TRUE(picker->isEnabled());
                          // The temporary file is removed when this function ends. The record
                          // keeps its path, and the later save succeeds with the path alone.
                          QTemporaryFile file;
                          ASSERT_TRUE(file.open());
                          // Stands in for the file dialog, so the click returns at once with this
                          // name. It is set back to empty afterwards, since it is static and would
                          // reach later tests.
                          TRegReplysForm::setPickedFileForTests(file.fileName());
                          QTest::mouseClick(picker, Qt::LeftButton);
                          TRegReplysForm::setPickedFileForTests(QString());
                          EXPECT_EQ(table().value(u"EMailAttachmentFile"_s).toString(), file.fileName());
                      }};
    // The save comes before the fill, so each round shows that the fields filled so far no longer
    // stop it and the next one does.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.failing.toStdString());
        MessageBox::clearShown();
        w->SaveChange()->trigger();
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"This field is required"_s});
        EXPECT_EQ(table().state(), TableState::Insert);
        EXPECT_TRUE(w->inspector()->rowForField(step.failing)->editor()->hasFocus());
        step.fill();
    }
    MessageBox::clearShown();
    w->SaveChange()->trigger();
    EXPECT_EQ(MessageBox::shownTexts(), QStringList());
    EXPECT_EQ(table().state(), TableState::Browse);
    EXPECT_EQ(w->windowTitle(), GetParam().title.arg(1));
    if (templates()) {
        EXPECT_EQ(dm->RegReplysLookupTable->recordCount(), 1) << "the lookup copy follows the save";
    }
}

TEST_P(RichTextRecordFormTest, CopyCarriesTheValuesAndCutsTheDescription)
{
    // A copy puts "(copy) " before the description. Those 7 characters leave room for 23 of the
    // original's 30, so the result is cut to 30 again, while "Thanks" fits uncut.
    const QString thirty = u"Thirty characters long name!!!"_s;
    ASSERT_EQ(thirty.size(), 30);
    const struct
    {
        QString description;
        QString copied;
    } cases[] = {{u"Thanks"_s, u"(copy) Thanks"_s}, {thirty, u"(copy) "_s + thirty.left(23)}};
    addProduct();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        addComplete({{"Description", c.description}});
        auto w = show();
        // The second case runs with the records of the first still in the table, so the original
        // has to be chosen by its description.
        clickRowOf(*w, c.description);
        ASSERT_EQ(table().value(u"Description"_s).toString(), c.description);
        QTest::keyClick(w->grid(), Qt::Key_Y, Qt::AltModifier);
        ASSERT_EQ(table().state(), TableState::Insert);
        // The cut is already visible in the new record before the save, not made silently while
        // storing.
        EXPECT_EQ(line(*w, u"Description"_s)->text(), c.copied);
        w->SaveChange()->trigger();
        ASSERT_EQ(table().state(), TableState::Browse) << MessageBox::lastText().toStdString();
        EXPECT_EQ(table().value(u"Description"_s).toString(), c.copied);
        // The fields other than the description have to match the original's values exactly, also
        // after the save.
        for (const auto& [field, value] : GetParam().complete)
            if (qstrcmp(field, "Description") != 0) {
                EXPECT_EQ(table().value(QLatin1String(field)), value) << field;
            }
    }
}

TEST_P(RichTextRecordFormTest, DoubleClicksOpenTheEditorEditOrAdd)
{
    auto w = show();
    // An empty table: a double-click anywhere adds.
    doubleClick(*w, -1, u"Description"_s);
    EXPECT_EQ(table().state(), TableState::Insert);
    w->CancelChange()->trigger();
    ASSERT_EQ(table().state(), TableState::Browse);
    // The window is closed before records are added to its table directly, and a new one then
    // opens on the filled table.
    w.reset();

    addProduct();
    addComplete();
    w = show();
    // A double-click acts just while browsing: on the text column it opens the editor and the
    // record stays in Browse, on another column it starts an edit. While a record is being edited,
    // neither opens the editor or changes the state.
    const struct
    {
        const char* label;
        bool editFirst;
        QString column;
        bool editorOpens;
        TableState after;
    } cases[] = {
        {"text column opens the editor", false, u"Text"_s, true, TableState::Browse},
        {"another column edits", false, u"Description"_s, false, TableState::Edit},
        {"nothing while editing, text column", true, u"Text"_s, false, TableState::Edit},
        {"nothing while editing, other column", true, u"Description"_s, false, TableState::Edit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.editFirst)
            w->EditAction()->trigger();
        // Set up for the cases that expect no editor too. Should one appear there, it is closed
        // and recorded, and the test fails instead of waiting forever.
        whenEditorShown([](QDialog& dialog, RichTextEditor& editor) {
            EXPECT_TRUE(editor.isReadOnly()) << "a browsed record's text is read-only";
            // The two windows have different texts: "Dear" comes from the template, "Thank you"
            // from the note.
            EXPECT_TRUE(editor.textEdit()->toPlainText().contains(u"Dear"_s) ||
                        editor.textEdit()->toPlainText().contains(u"Thank you"_s));
            clickButton(dialog, QDialogButtonBox::Cancel);
        });
        doubleClick(*w, 0, c.column);
        stopWaitingForEditor();
        EXPECT_EQ(m_editorShown, c.editorOpens);
        EXPECT_EQ(table().state(), c.after);
        // Brings the table back to Browse, where the next case starts.
        if (table().isEditing())
            w->CancelChange()->trigger();
    }
}

// Replaces the text in the editor, saves, and looks at the stored value. Deleting the whole text
// has to store null and not the empty HTML document that a rich text editor would give for it.
TEST_P(RichTextRecordFormTest, EditorOkStoresTheTextAndAnEmptyTextAsNull)
{
    addProduct();
    addComplete();
    auto w = show();
    const struct
    {
        const char* label;
        QString typed; // empty: the whole text is deleted
        QString shown;
    } cases[] = {{"new text", u"Fresh words"_s, u"Yes"_s}, {"emptied", QString(), u"Empty"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        w->EditAction()->trigger();
        ASSERT_EQ(table().state(), TableState::Edit);
        // Fetched outside, because the lambda below doesn't capture the fixture and so can't call
        // templates() itself.
        const bool dataFields = templates();
        whenEditorShown([&c, dataFields](QDialog& dialog, RichTextEditor& editor) {
            EXPECT_FALSE(editor.isReadOnly());
            QTest::keyClick(editor.textEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(editor.textEdit(), Qt::Key_Delete);
            QTest::keyClicks(editor.textEdit(), c.typed);
            // Templates carry "Data Fields": the picker inserts its first user field at the caret.
            ASSERT_EQ(editor.dataFieldsAction() != nullptr, dataFields);
            if (dataFields && !c.typed.isEmpty()) {
                // The picker is modal as well, so its answer is scheduled before the click that
                // opens it and runs inside the picker's event loop.
                QTimer::singleShot(0, [] {
                    auto* picker = qobject_cast<TGetMergeFieldsForm*>(QApplication::activeModalWidget());
                    ASSERT_NE(picker, nullptr);
                    QTest::mouseClick(picker->addButton(), Qt::LeftButton);
                });
                QTest::mouseClick(editor.toolBar()->widgetForAction(editor.dataFieldsAction()), Qt::LeftButton);
                // With "Fresh words" typed, the text now ends in "Fresh words[LastName]".
                EXPECT_TRUE(editor.textEdit()->toPlainText().endsWith(u"[LastName]"_s))
                    << editor.textEdit()->toPlainText().toStdString();
            }
            clickButton(dialog, QDialogButtonBox::Ok);
        });
        QTest::mouseClick(w->inspector()->rowForField(u"Text"_s)->ellipsisButton(), Qt::LeftButton);
        stopWaitingForEditor();
        ASSERT_TRUE(m_editorShown);
        EXPECT_EQ(line(*w, u"Text"_s)->text(), c.shown);
        w->SaveChange()->trigger();
        ASSERT_EQ(table().state(), TableState::Browse) << MessageBox::lastText().toStdString();
        // A separate cursor reads what was really stored, not what the window's table holds in
        // memory.
        auto stored = TmeDBISAMTable::openCursor(dm->database(), table().definition().fileName, QString());
        stored->first();
        const QVariant text = stored->value(u"Text"_s);
        // The stored text is a full HTML document around the typed words, so a non-empty one is
        // searched and not compared as a whole.
        if (c.typed.isEmpty())
            EXPECT_TRUE(text.isNull()) << text.toString().toStdString();
        else
            EXPECT_TRUE(text.toString().contains(c.typed)) << text.toString().toStdString();
        // Folded and opened again by F11, the inspector fills its rows anew: the row still only says whether
        // there is a text.
        w->activateWindow();
        // The editor dialog had the focus before, and F11 reaches the grid only in an active
        // window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        w->grid()->setFocus();
        QTest::keyClick(w->grid(), Qt::Key_F11);
        ASSERT_FALSE(w->inspector()->isVisible());
        QTest::keyClick(w->grid(), Qt::Key_F11);
        ASSERT_TRUE(w->inspector()->isVisible());
        EXPECT_EQ(line(*w, u"Text"_s)->text(), c.shown);
        EXPECT_EQ(w->TextAction()->isEnabled(), !c.typed.isEmpty()) << "browsing opens only a non-empty text";
    }
}

// Descriptions have to be unique without regard to case. The refused save must leave the new
// record open with what was typed, so that the user can correct it and save again.
TEST_P(RichTextRecordFormTest, DuplicateDescriptionKeepsTheEditAndAskedDeleteNamesIt)
{
    addProduct();
    addComplete();
    auto w = show();
    QTest::keyClick(w->grid(), Qt::Key_Y, Qt::AltModifier);
    ASSERT_EQ(table().state(), TableState::Insert);
    // Differs from the existing "Thanks" in case alone, so a comparison that minds the case would
    // let it through.
    typeInto(*w, line(*w, u"Description"_s), u"THANKS"_s);
    MessageBox::clearShown();
    w->SaveChange()->trigger();
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_NE(MessageBox::lastText(), u"This field is required"_s) << "the engine's own message";
    EXPECT_EQ(table().state(), TableState::Insert);
    EXPECT_EQ(line(*w, u"Description"_s)->text(), u"THANKS"_s);
    // A changed description is all that the second save needs, as the copy brought the other
    // required values along.
    typeInto(*w, line(*w, u"Description"_s), u"Second"_s);
    w->SaveChange()->trigger();
    ASSERT_EQ(table().state(), TableState::Browse) << MessageBox::lastText().toStdString();
    EXPECT_EQ(w->windowTitle(), GetParam().title.arg(2));

    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    // The record just saved is still the current one, so the question names "Second" and the first
    // record is the one left.
    QTest::keyClick(w->grid(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Delete Second?"_s});
    EXPECT_EQ(table().recordCount(), 1);
    EXPECT_EQ(w->windowTitle(), GetParam().title.arg(1));
    if (templates()) {
        EXPECT_EQ(dm->RegReplysLookupTable->recordCount(), 1) << "the lookup copy follows the delete";
    }
}

// Names the runs after the window, so a failure reads as "templates" or "notes" and not as 0 or 1.
INSTANTIATE_TEST_SUITE_P(Windows, RichTextRecordFormTest, ::testing::ValuesIn(Kinds),
                         [](const ::testing::TestParamInfo<WindowKind>& info) { return std::string(info.param.name); });

namespace {
class RegReplysFormTest : public FrameFixture
{
};
} // namespace

// A file belongs to kind 1 alone. Changing to another kind empties the file field at once, while
// still editing, and the picker is off for another kind and while browsing.
TEST_F(RegReplysFormTest, OnlyAStaticKindKeepsItsFileAndOffersThePicker)
{
    addRecord(*dm->ProductTable, {{"ProductNum", u"P1"_s}, {"ProductName", u"One"_s}});
    dm->ProductLookupTable->refresh();
    addRecord(*dm->RegReplysTable, {{"ProductNum", u"P1"_s},
                                    {"Description", u"Key"_s},
                                    {"EMailSubject", u"S"_s},
                                    {"EMailAttachment", 1},
                                    {"EMailAttachmentFile", u"/tmp/key.txt"_s}});
    TRegReplysForm w(*dm);
    w.resize(640, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QToolButton* picker = w.inspector()->rowForField(u"EMailAttachmentFile"_s)->ellipsisButton();
    EXPECT_FALSE(picker->isEnabled()) << "not while browsing";
    auto* kind = qobject_cast<QComboBox*>(w.inspector()->row(u"Email Attachment"_s)->editor());
    // From the stored Static kind, a key moves the choice to another kind.
    const struct
    {
        const char* label;
        Qt::Key key;
        int kind;
    } cases[] = {{"None", Qt::Key_Up, 0}, {"Dynamic", Qt::Key_Down, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        w.EditAction()->trigger();
        ASSERT_EQ(dm->RegReplysTable->state(), TableState::Edit);
        EXPECT_TRUE(picker->isEnabled()) << "a static kind in edit offers the picker";
        kind->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(kind, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(dm->RegReplysTable->value(u"EMailAttachment"_s).toInt(), c.kind);
        // Read before any save, so the value was cleared by the change of kind itself.
        EXPECT_TRUE(dm->RegReplysTable->value(u"EMailAttachmentFile"_s).isNull());
        EXPECT_FALSE(picker->isEnabled());
        // Cancelling brings back the stored kind and file, which the next case starts from.
        w.CancelChange()->trigger();
    }
}

// No product is added here, so the drop-down would be empty. Each way of opening it has to ask the
// question instead of showing an empty list.
TEST_F(RegReplysFormTest, EmptyProductListAsksAndNeverOpens)
{
    TRegReplysForm w(*dm);
    w.resize(640, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(w.grid(), Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(dm->RegReplysTable->state(), TableState::Insert);
    auto* box = qobject_cast<QComboBox*>(w.inspector()->row(u"Product #"_s)->editor());
    const struct
    {
        const char* label;
        // The box is captured as a pointer by value, and it belongs to the window, which lives
        // until the end of the test.
        std::function<void()> open;
    } cases[] = {{"click", [box] { QTest::mouseClick(box, Qt::LeftButton); }},
                 {"F4", [box] { QTest::keyClick(box, Qt::Key_F4); }},
                 {"Alt+Down", [box] { QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier); }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        // Set anew in each round, before the box is opened. "No" ends the matter without a window
        // for adding a product.
        MessageBox::setNextAnswer(QMessageBox::No);
        box->setFocus(Qt::MouseFocusReason);
        c.open();
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"No Products, Do you want to Add One Now?"_s});
        EXPECT_FALSE(box->view()->isVisible());
    }
    w.CancelChange()->trigger();
}

namespace {
class EMailNotesFormTest : public FrameFixture
{
};
} // namespace

// The notes window can already be open for browsing when the user asks for a new note from a
// message. It has to be closed first, and a modal window then opens directly in a new record.
TEST_F(EMailNotesFormTest, FromComposeItClosesABrowsingWindowAndAddsModally)
{
    // Window kinds and the area are static, so the test starts from an empty registry and clears
    // both again at its end.
    ChildWindows::clearRegistry();
    TEMailNotesForm::registerWindowKind(*dm);
    QMdiArea area;
    ChildWindows::setArea(&area);
    ASSERT_NE(ChildWindows::open(u"TEMailNotesForm"_s), nullptr);
    QWidget* browsing = ChildWindows::find(u"TEMailNotesForm"_s)->widget();
    // The closed window may be deleted at once or just hidden for now. The guarded pointer allows
    // both, since it turns null on deletion.
    QPointer<QWidget> browsingGone = browsing;

    bool wasAdding = false;
    bool wasModal = false;
    // addModally() doesn't return until its window is closed, so the user's part is scheduled
    // beforehand and runs inside that wait.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TEMailNotesForm*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only this lambda. The two flags then stay false, and the checks
        // after the call fail as well.
        ASSERT_NE(w, nullptr);
        wasModal = w->isModal();
        wasAdding = dm->EMailNotesTable->state() == TableState::Insert;
        // These two fields are the ones a note's save requires. Tab leaves each box, so its value
        // is handed over before the save.
        for (const auto& [field, text] : {std::pair{u"Description"_s, u"Thanks"_s}, {u"Subject"_s, u"Hello"_s}}) {
            QLineEdit* line = w->inspector()->rowForField(field)->lineEdit();
            line->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(line, text);
            QTest::keyClick(line, Qt::Key_Tab);
        }
        // Alt+S saves the note and Alt+L then closes the window, which lets addModally() return
        // true.
        QTest::keyClick(w->grid(), Qt::Key_S, Qt::AltModifier);
        QTest::keyClick(w->grid(), Qt::Key_L, Qt::AltModifier);
    });
    EXPECT_TRUE(TEMailNotesForm::addModally(*dm, nullptr));
    EXPECT_TRUE(browsingGone.isNull() || !browsingGone->isVisible()) << "the browsing window was closed first";
    EXPECT_EQ(ChildWindows::find(u"TEMailNotesForm"_s), nullptr);
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(wasAdding);
    // Read from the store through a cursor of its own, which shows that the note was saved and not
    // merely typed.
    auto notes = TmeDBISAMTable::openCursor(dm->database(), u"EMailNotes.DAT"_s);
    ASSERT_EQ(notes->recordCount(), 1);
    notes->first();
    EXPECT_EQ(notes->value(u"Description"_s).toString(), u"Thanks"_s);
    EXPECT_EQ(notes->value(u"Subject"_s).toString(), u"Hello"_s);
    // The area is a local object, so the static pointer to it is taken back before it is
    // destroyed.
    ChildWindows::setArea(nullptr);
    ChildWindows::clearRegistry();
}
