/*
 * Drives the rule editor, its test bench and the parser list with real mouse clicks and keys, and
 * checks what they show and store. Helpers put parsers and mails straight into the tables, then
 * openRules and openBench bring up the windows on them. One test follows a bench run over two
 * mails: values, reasons, marked text and the matching answer. Another follows a kept sample
 * through deletion of its mail, rule changes, acceptance, and copying and deleting of the parser.
 * The last one needs no window and checks the stored form of sample values.
 */
#include "support/ProgramFixture.h"

#include "mailin/ParserSamples.h"
#include "mailin/ParserTables.h"
#include "mailin/gui/BuildEmailParserForm.h"
#include "mailin/gui/EMailParserForm.h"
#include "mailin/gui/ParserTestForm.h"
#include "shell/MessageBox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

namespace {

// The first line has 21 characters and the line break is one more, so "Name: " starts at 22 and
// the name at 28. The text must not contain "Zip: ", as one test counts on that rule finding
// nothing.
const QString OrderText = QStringLiteral("Thanks for your order\nName: John Smith\nQty: 3\nTotal 19.95 USD");

class ParserTestBenchTest : public ProgramFixture
{
protected:
    // In test mode the tests read the last message and set the next answer in code. This state is
    // static and outlives a test, so old messages are cleared here and the destructor turns the
    // mode off again.
    ParserTestBenchTest()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
    }
    ~ParserTestBenchTest() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    // A parser for "Order" mails from any sender, with rules (token, data item) that copy to the line's end.
    int addParser(const QString& description, const QString& subject, const QList<QPair<QString, QString>>& rules)
    {
        // A cursor of its own is used, so the data module's tables are not moved or put into edit
        // mode by the setup.
        auto parsers = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMailParsers.DAT"));
        parsers->insert();
        parsers->setValue(QStringLiteral("Description"), description);
        parsers->setValue(QStringLiteral("Subject"), subject);
        parsers->setValue(QStringLiteral("HasItems"), rules.size());
        parsers->post();
        // ParserNum is not set above; the table supplies it, and it is read once the record is
        // posted. The rules below need it as their link to the parser.
        const int num = parsers->value(QStringLiteral("ParserNum")).toInt();
        auto items = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMailParserItems.DAT"));
        for (const auto& [token, item] : rules) {
            items->insert();
            items->setValue(QStringLiteral("ParserNum"), num);
            items->setValue(QStringLiteral("Positioning"), 1);
            items->setValue(QStringLiteral("DataRules"), 2);
            items->setValue(QStringLiteral("Match"), 1);
            items->setValue(QStringLiteral("ForwardCopy"), true);
            items->setValue(QStringLiteral("MatchCaseSensitive"), true);
            items->setValue(QStringLiteral("Token"), token);
            items->setValue(QStringLiteral("DataItemTable"), 0);
            items->setValue(QStringLiteral("DataItem"), item);
            items->post();
        }
        // The data module has its own cursors on these tables and has to be refreshed to see the
        // records posted through the others.
        dm->EMailParserTable->refresh();
        dm->EMailParserItemsTable->refresh();
        return num;
    }

    // The mails differ only in what is passed in; they share one sender, so a test tells them
    // apart by subject and date.
    void addMail(const QString& uniqueId, const QString& subject, const QDateTime& date, const QString& body)
    {
        auto mails = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMails.DAT"));
        mails->insert();
        mails->setValue(QStringLiteral("Deleted"), false);
        mails->setValue(QStringLiteral("UniqueID"), uniqueId);
        mails->setValue(QStringLiteral("PopNum"), 1);
        mails->setValue(QStringLiteral("MailBox"), 1);
        mails->setValue(QStringLiteral("Date"), date);
        mails->setValue(QStringLiteral("SenderAddress"), QStringLiteral("sales@shop.example"));
        mails->setValue(QStringLiteral("Subject"), subject);
        mails->setValue(QStringLiteral("Body"), body);
        mails->post();
    }

    std::unique_ptr<TBuildEmailParserForm> openRules(const QString& parser)
    {
        // The editor is given no parser name, only the data module, so the parser table must stand
        // on the wanted record before the window is built. EXPECT is used because ASSERT cannot be
        // used in a function that returns a value.
        dm->EMailParserTable->refresh();
        EXPECT_TRUE(dm->EMailParserTable->findKey({parser}));
        auto w = std::make_unique<TBuildEmailParserForm>(*dm);
        w->resize(640, 640);
        w->show();
        w->activateWindow();
        // Shortcuts such as Alt+S reach a window only while it is active, so the tests must not
        // send keys before this wait is over.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }

    // The frame's windows delete themselves when closed.
    template <typename W> static void closeWindow(std::unique_ptr<W> w)
    {
        // release() gives up ownership first; otherwise the unique_ptr would delete a window that
        // also deletes itself.
        w.release()->close();
        // No event loop is running that would carry out the deferred deletion, so it is forced
        // here. Pointers to the window's widgets are invalid from then on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Looks for a visible button that carries the action instead of triggering the action, so the
    // test fails if the user could not reach it.
    static void clickAction(QWidget& w, QAction* action)
    {
        for (QToolButton* button : w.findChildren<QToolButton*>()) {
            if (button->defaultAction() == action && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton);
                QCoreApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no button for " << action->text().toStdString();
    }

    // May return null when no bench came up, so callers have to assert on the result before using
    // it.
    TParserTestForm* openBench(TBuildEmailParserForm& editor)
    {
        clickAction(editor, editor.TestParser());
        TParserTestForm* bench = editor.testBench();
        if (bench) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(bench));
        }
        return bench;
    }

    static void clickCell(QTableWidget* table, int row, int column, Qt::KeyboardModifiers modifiers = {})
    {
        // visualRect gives viewport coordinates, so the click has to go to the viewport and not to
        // the table itself.
        const QRect rect = table->visualRect(table->model()->index(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, rect.center());
        QCoreApplication::processEvents();
    }

    static QString cell(QTableWidget* table, int row, int column)
    {
        // A cell without an item reads as empty text, so a test cannot tell it from a cell whose
        // text is empty.
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    }

    // Picks an item of an inspector list the way the user does: open the list, click the item.
    static void choose(TableForm& w, const char* field, int item)
    {
        // The assertions in this helper end only the helper. The calling test goes on, and its
        // later checks of the field show the outcome.
        auto* box = qobject_cast<QComboBox*>(w.inspector()->rowForField(QLatin1String(field))->editor());
        ASSERT_NE(box, nullptr);
        box->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(box, Qt::Key_F4);
        QAbstractItemView* view = box->view();
        // Positions of list items mean something only once the popup is on screen; the second wait
        // makes sure it is closed again before further keys are sent.
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }));
        const QRect rect = view->visualRect(view->model()->index(item, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }));
        QCoreApplication::processEvents();
    }

    // The marked spans of the text view: (start, end, background).
    static QList<std::tuple<int, int, QColor>> marks(QPlainTextEdit* view)
    {
        QList<std::tuple<int, int, QColor>> all;
        // The order of the selections is kept, and the test relies on it: token first, copied text
        // second.
        for (const QTextEdit::ExtraSelection& s : view->extraSelections())
            all.append({s.cursor.selectionStart(), s.cursor.selectionEnd(), s.format.background().color()});
        return all;
    }
};

} // namespace

TEST_F(ParserTestBenchTest, ShowsValuesReasonsMarksAndMatching)
{
    addParser(
        QStringLiteral("Shop"), QStringLiteral("Order"),
        {{QStringLiteral("Name: "), QStringLiteral("LastName")}, {QStringLiteral("Zip: "), QStringLiteral("Zip")}});
    // The refund is dated one day after the order, which fixes the rows: refund in row 0, order in
    // row 1.
    const QDateTime day(QDate(2026, 3, 1), QTime(10, 0));
    addMail(QStringLiteral("u1"), QStringLiteral("Order"), day, OrderText);
    addMail(QStringLiteral("u2"), QStringLiteral("Refund"), day.addDays(1), QStringLiteral("Name: Ann Lee"));

    auto editor = openRules(QStringLiteral("Shop"));
    TParserTestForm* bench = openBench(*editor);
    ASSERT_NE(bench, nullptr);
    QTableWidget* mails = bench->mailList();
    ASSERT_EQ(mails->rowCount(), 2);
    // Newest first: the refund, then the order.
    EXPECT_EQ(cell(mails, 0, 2), QStringLiteral("Refund"));

    // Pick both mails and run.
    clickCell(mails, 0, 2);
    // Shift extends the selection from row 0 to row 1, so the run covers both mails.
    clickCell(mails, 1, 2, Qt::ShiftModifier);
    QTest::mouseClick(bench->runButton(), Qt::LeftButton);
    EXPECT_EQ(cell(mails, 0, TParserTestForm::MatchColumn), QStringLiteral("No"));
    EXPECT_EQ(cell(mails, 1, TParserTestForm::MatchColumn), QStringLiteral("Yes"));
    // The rules run on the refund although matching would not pick this parser for it. "Name: " is
    // found in both mails and "Zip: " in neither, hence 1 of 2 twice.
    EXPECT_EQ(cell(mails, 0, TParserTestForm::DeliveredColumn), QStringLiteral("1 of 2"));
    EXPECT_EQ(cell(mails, 1, TParserTestForm::DeliveredColumn), QStringLiteral("1 of 2"));

    // The order mail in detail: one value, one reason, matching says yes.
    clickCell(mails, 1, 2);
    // A click without Shift leaves this one mail selected, and the detail view follows it.
    EXPECT_EQ(bench->matchLabel()->text(), QStringLiteral("Matching picks this parser: Yes"));
    QTableWidget* rules = bench->ruleList();
    ASSERT_EQ(rules->rowCount(), 2);
    EXPECT_EQ(cell(rules, 0, 2), QStringLiteral("John Smith"));
    EXPECT_EQ(cell(rules, 0, 3), QString());
    EXPECT_EQ(cell(rules, 1, 2), QString());
    EXPECT_EQ(cell(rules, 1, 3), QStringLiteral("token not found"));

    // The first rule is marked: its token "Name: " at 22..28 and the copied "John Smith" at 28..38.
    clickCell(rules, 0, 1);
    const QString text = bench->textView()->toPlainText();
    auto shown = marks(bench->textView());
    ASSERT_EQ(shown.size(), 2);
    // The spans are checked through the text they cover: from 22 to 28 is a length of 6, which is
    // "Name: ".
    EXPECT_EQ(text.mid(std::get<0>(shown[0]), std::get<1>(shown[0]) - std::get<0>(shown[0])), QStringLiteral("Name: "));
    EXPECT_EQ(text.mid(std::get<0>(shown[1]), std::get<1>(shown[1]) - std::get<0>(shown[1])),
              QStringLiteral("John Smith"));
    // Token and copied text must have different background colours, or the user could not tell
    // them apart.
    EXPECT_NE(std::get<2>(shown[0]), std::get<2>(shown[1]));
    // A skipped rule marks nothing.
    clickCell(rules, 1, 1);
    EXPECT_TRUE(marks(bench->textView()).isEmpty());

    // The refund: the parser's subject test fails, so matching finds no parser.
    clickCell(mails, 0, 2);
    EXPECT_EQ(bench->matchLabel()->text(), QStringLiteral("Matching picks this parser: No (no parser matches)"));
    EXPECT_EQ(cell(bench->ruleList(), 0, 2), QStringLiteral("Ann Lee"));

    // With a second parser for refunds, matching names the one it picks.
    addParser(QStringLiteral("Refunds"), QStringLiteral("Refund"), {});
    // The bench is closed and opened again after the new parser was added. The old pointer is
    // invalid after the deferred deletion, so bench is assigned anew.
    bench->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bench = openBench(*editor);
    ASSERT_NE(bench, nullptr);
    clickCell(bench->mailList(), 0, 2);
    EXPECT_EQ(bench->matchLabel()->text(), QStringLiteral("Matching picks this parser: No (it picks \"Refunds\")"));
}

TEST_F(ParserTestBenchTest, SamplesSurviveThePurgeRerunAfterRuleChangesAndGoWithTheParser)
{
    const int shop = addParser(
        QStringLiteral("Shop"), QStringLiteral("Order"),
        {{QStringLiteral("Name: "), QStringLiteral("LastName")}, {QStringLiteral("Qty: "), QStringLiteral("Phone")}});
    addMail(QStringLiteral("u1"), QStringLiteral("Order"), QDateTime(QDate(2026, 3, 1), QTime(10, 0)), OrderText);

    auto editor = openRules(QStringLiteral("Shop"));
    EXPECT_FALSE(editor->sampleChanges()->isVisible());
    TParserTestForm* bench = openBench(*editor);
    ASSERT_NE(bench, nullptr);
    clickCell(bench->mailList(), 0, 2);
    QTest::mouseClick(bench->keepButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("The mail is kept as a sample of this parser"));
    bench->close();

    // The mail itself goes; the sample stays with sender, subject, text and the values it gave.
    {
        auto mails = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMails.DAT"));
        // The loop has no step to the next record: deleting moves the cursor on to the following
        // one, until the end is reached.
        mails->first();
        while (!mails->eof())
            mails->deleteRecord();
    }
    QList<ParserSamples::Sample> samples = ParserSamples::samplesOf(dm->database(), shop);
    ASSERT_EQ(samples.size(), 1);
    EXPECT_EQ(samples[0].SenderAddress, QStringLiteral("sales@shop.example"));
    EXPECT_EQ(samples[0].Subject, QStringLiteral("Order"));
    // The sample keeps line ends as a carriage return. replace() changes the string in place, so
    // it works on a copy of the constant.
    EXPECT_EQ(samples[0].Text, QString(OrderText).replace(u'\n', u'\r'));
    EXPECT_EQ(samples[0].Accepted.value(DataItemGroup::Users, QStringLiteral("LastName")),
              QStringLiteral("John Smith"));
    EXPECT_EQ(samples[0].Accepted.value(DataItemGroup::Users, QStringLiteral("Phone")), QStringLiteral("3"));

    // A rule change: the last-name rule now copies 4 characters. The list shows sample, item, before, after.
    QTableView* grid = editor->grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    // F11 is sent only if the inspector is closed, so that an inspector which is already open is
    // left alone.
    if (!editor->inspectorOpen())
        QTest::keyClick(grid, Qt::Key_F11);
    QTest::keyClick(editor.get(), Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(dm->EMailParserItemsTable->isEditing());
    // DataRules is switched first, since the count typed next belongs to this way of copying.
    choose(*editor, "DataRules", 0); // "# of Characters"
    auto* count = qobject_cast<QSpinBox*>(editor->inspector()->rowForField(QStringLiteral("CopyChars"))->editor());
    ASSERT_NE(count, nullptr);
    count->setFocus(Qt::MouseFocusReason);
    // Selecting the old number makes the typed 4 replace it instead of being added to its digits.
    count->selectAll();
    QTest::keyClicks(count, QStringLiteral("4"));
    // Leaving the field hands the typed number to the record, which is checked before saving.
    QTest::keyClick(count, Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_EQ(dm->EMailParserItemsTable->value(QStringLiteral("CopyChars")).toInt(), 4);
    QTest::keyClick(editor.get(), Qt::Key_S, Qt::AltModifier);
    ASSERT_FALSE(dm->EMailParserItemsTable->isEditing());
    QTableWidget* changes = editor->sampleChanges();
    // The list is waited for, as it need not be visible the moment the save returns.
    ASSERT_TRUE(QTest::qWaitFor([changes] { return changes->isVisible(); }));
    // Only the changed value is listed. The phone rule still gives 3, equal to the accepted value,
    // so it has no row.
    ASSERT_EQ(changes->rowCount(), 1);
    EXPECT_TRUE(cell(changes, 0, 0).endsWith(QStringLiteral("Order")));
    EXPECT_EQ(cell(changes, 0, 1), QStringLiteral("LastName"));
    EXPECT_EQ(cell(changes, 0, 2), QStringLiteral("John Smith"));
    EXPECT_EQ(cell(changes, 0, 3), QStringLiteral("John"));

    // Deleting the phone rule adds its change; the list stays until accepted, also across a new opening.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
    // The answer must be set before the key is sent, because the deletion asks for it at once.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(editor.get(), Qt::Key_D, Qt::AltModifier);
    ASSERT_EQ(ParserTables::readRules(dm->database(), shop).size(), 1);
    ASSERT_EQ(changes->rowCount(), 2);
    EXPECT_EQ(cell(changes, 1, 1), QStringLiteral("Phone"));
    EXPECT_EQ(cell(changes, 1, 2), QStringLiteral("3"));
    EXPECT_EQ(cell(changes, 1, 3), QStringLiteral("(none)"));
    // grid and changes point into this window and must not be used after it; the checks below ask
    // the new editor for its widgets.
    closeWindow(std::move(editor));
    editor = openRules(QStringLiteral("Shop"));
    EXPECT_EQ(editor->sampleChanges()->rowCount(), 2);

    // Accepting makes the present results the new accepted values, so nothing differs any more and
    // the list empties and hides.
    QTest::mouseClick(editor->acceptChangesButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->sampleChanges()->isVisible());
    EXPECT_EQ(editor->sampleChanges()->rowCount(), 0);
    samples = ParserSamples::samplesOf(dm->database(), shop);
    ASSERT_EQ(samples.size(), 1);
    EXPECT_EQ(samples[0].Accepted.value(DataItemGroup::Users, QStringLiteral("LastName")), QStringLiteral("John"));
    // The value is absent, not an empty text: no rule delivers Phone any longer.
    EXPECT_FALSE(samples[0].Accepted.value(DataItemGroup::Users, QStringLiteral("Phone")).has_value());
    closeWindow(std::move(editor));

    // Copying the parser copies its samples; deleting it deletes its own only.
    dm->EMailParserTable->refresh();
    // As with the editor, the current record decides which parser the keys below act on.
    ASSERT_TRUE(dm->EMailParserTable->findKey({QStringLiteral("Shop")}));
    auto parsers = std::make_unique<TEMailParserForm>(*dm);
    parsers->show();
    parsers->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(parsers.get()));
    QTest::keyClick(parsers.get(), Qt::Key_Y, Qt::AltModifier);
    const std::optional<ParserDefinition> copy =
        ParserTables::findParser(dm->database(), QStringLiteral("(copy) Shop"));
    ASSERT_TRUE(copy.has_value());
    const QList<ParserSamples::Sample> copied = ParserSamples::samplesOf(dm->database(), copy->ParserNum);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied[0].Text, samples[0].Text);
    // The encoded forms are compared, which covers all accepted values of the sample in one check.
    EXPECT_EQ(ParserSamples::encodeValues(copied[0].Accepted), ParserSamples::encodeValues(samples[0].Accepted));

    // The table is put back on Shop, because the copy made just before may have become the current
    // record and would then be deleted instead.
    ASSERT_TRUE(dm->EMailParserTable->findKey({QStringLiteral("Shop")}));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(parsers.get(), Qt::Key_D, Qt::AltModifier);
    EXPECT_FALSE(ParserTables::findParser(dm->database(), QStringLiteral("Shop")).has_value());
    EXPECT_TRUE(ParserSamples::samplesOf(dm->database(), shop).isEmpty());
    // The copy owns separate sample records under its own number, so deleting the original leaves
    // them in place.
    EXPECT_EQ(ParserSamples::samplesOf(dm->database(), copy->ParserNum).size(), 1);
}

TEST(ParserSampleValuesTest, StoredFormKeepsEveryCharacter)
{
    ParsedValues values;
    // Carriage return, tab, quotes and a trailing space are characters that a text format could
    // take for its own marks or trim away.
    values.deliver({DataItemGroup::Users, QStringLiteral("Address1")}, QStringLiteral("1 Main St\r\t\"x\" "));
    // An empty value is still an entry and must come back as one; dropping it would leave two
    // entries instead of three.
    values.deliver({DataItemGroup::Registrations, QStringLiteral("Price")}, QString());
    values.deliver({DataItemGroup::RegistrationIds, QStringLiteral("RegistrationID")}, QStringLiteral("äÖ€"));
    const ParsedValues back = ParserSamples::decodeValues(ParserSamples::encodeValues(values));
    ASSERT_EQ(back.entries().size(), 3);
    // Entries are compared by position, so the stored form has to keep their order as well as
    // their content.
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(back.entries()[i].item, values.entries()[i].item);
        EXPECT_EQ(back.entries()[i].value, values.entries()[i].value);
    }
}
