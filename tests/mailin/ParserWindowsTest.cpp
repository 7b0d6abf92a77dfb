/*
 * Drives the email parser list and its rules editor the way a user does, with key strokes and
 * mouse clicks, and checks the outcome in the tables, the recorded message texts and the inspector
 * rows. The fixture writes parsers and rules straight into the database, then opens a window on
 * the shared data module `dm`, whose current parser decides what the window works on. Message
 * boxes run in test mode, and static hooks take the place of the file and field pickers. An
 * answer, a path or a picked field therefore has to be set before the key stroke that uses it.
 */
#include "support/ProgramFixture.h"

#include "mailin/ParserFile.h"
#include "mailin/ParserTables.h"
#include "mailin/gui/BuildEmailParserForm.h"
#include "mailin/gui/EMailParserForm.h"
#include "shell/ChildWindow.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"
#include "store/EndMarker.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

// Holds the helpers that both groups of tests share. Rules are written throughout as a group digit
// followed by the field name, so expected lists stay short.
class ParserWindowsTest : public ProgramFixture
{
protected:
    // The record of shown texts is static and could still hold messages from an earlier test, so
    // it is emptied before the test body runs.
    ParserWindowsTest()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
    }
    // The hooks are static and outlive the test. One of them captures a local counter by
    // reference, so leaving it set would let a later test call into a dead stack frame.
    ~ParserWindowsTest() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
        TBuildEmailParserForm::setOpenedHookForTests({});
        TBuildEmailParserForm::setPickedFieldForTests({});
        TBuildEmailParserForm::setReplacePathForTests({});
        TEMailParserForm::setImportPathsForTests({});
    }

    // A parser with rules named by group digit and field ("0LastName"), stored directly.
    int addParser(const QString& description, const QStringList& rules = {})
    {
        // Separate cursors are used here, so `dm`'s own tables are not put into insert state and
        // the save checks of the windows do not come into play.
        auto parsers = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMailParsers.DAT"));
        parsers->insert();
        parsers->setValue(QStringLiteral("Description"), description);
        parsers->setValue(QStringLiteral("Subject"), QStringLiteral("Order"));
        // The rule count is a stored column, not something computed from the rules. The rows below
        // are inserted directly, so the count has to be written by hand to agree with them.
        parsers->setValue(QStringLiteral("HasItems"), rules.size());
        parsers->post();
        // The number is never set here. It is read back after the post and then ties each rule to
        // its parser.
        const int num = parsers->value(QStringLiteral("ParserNum")).toInt();
        auto items = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMailParserItems.DAT"));
        for (const QString& r : rules) {
            items->insert();
            items->setValue(QStringLiteral("ParserNum"), num);
            items->setValue(QStringLiteral("Positioning"), 1);
            items->setValue(QStringLiteral("DataRules"), 2);
            items->setValue(QStringLiteral("Match"), 1);
            items->setValue(QStringLiteral("Token"), QStringLiteral("Tok"));
            // "0LastName" becomes group 0 and item "LastName". Only the first character is taken
            // as the group, so groups in these tests must be a single digit.
            items->setValue(QStringLiteral("DataItemTable"), r.left(1).toInt());
            items->setValue(QStringLiteral("DataItem"), r.mid(1));
            items->post();
        }
        // The rows were added through other cursors, so the tables the windows use are refreshed
        // to pick them up.
        dm->EMailParserTable->refresh();
        dm->EMailParserItemsTable->refresh();
        return num;
    }

    // Turns stored rules back into the notation `addParser` takes, keeping the order in which
    // `readRules` returns them, so a comparison covers order as well as content.
    QStringList ruleNames(int parserNum)
    {
        QStringList names;
        for (const ParserRule& r : ParserTables::readRules(dm->database(), parserNum))
            names << QString::number(r.DataItemTable) + r.DataItem;
        return names;
    }
    // Returns the stored count, which the tests compare with the real number of rules from
    // `ruleNames`. A parser that does not exist gives -1, which cannot be mistaken for a parser
    // with 0 rules.
    int hasItems(int parserNum)
    {
        for (const ParserDefinition& p : ParserTables::readParsers(dm->database()))
            if (p.ParserNum == parserNum)
                return p.HasItems;
        return -1;
    }

    // Keyboard focus exists only in the active window, so the helper waits for activation before a
    // test types or asks which field has the focus. A failed ASSERT leaves only this helper, not
    // the test that called it.
    template <typename W> static void showWindow(W& w)
    {
        w.resize(600, 640);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // The table is put on its first record before the window is built, so each test starts from a
    // known parser. F11 is sent only while the inspector is closed, because the tests reach the
    // fields through its rows.
    std::unique_ptr<TEMailParserForm> openParsers()
    {
        dm->EMailParserTable->refresh();
        dm->EMailParserTable->first();
        auto w = std::make_unique<TEMailParserForm>(*dm);
        showWindow(*w);
        if (!w->inspectorOpen())
            QTest::keyClick(w->grid(), Qt::Key_F11);
        return w;
    }
    // The editor is given only `*dm`, so the parser whose rules it shows is chosen by positioning
    // the parser table first. A description that is not found is reported here, but the window
    // still opens.
    std::unique_ptr<TBuildEmailParserForm> openRules(const QString& parser)
    {
        dm->EMailParserTable->refresh();
        EXPECT_TRUE(dm->EMailParserTable->findKey({parser}));
        auto w = std::make_unique<TBuildEmailParserForm>(*dm);
        showWindow(*w);
        if (!w->inspectorOpen())
            QTest::keyClick(w->grid(), Qt::Key_F11);
        return w;
    }

    // Replaces the text through real key events. Selecting everything and pressing Backspace also
    // makes an empty `text` work: the box is cleared and nothing is typed.
    static void typeInto(QLineEdit* box, const QString& text)
    {
        box->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        // Tab moves the focus away, which finishes editing in the box. The tests read the record
        // straight afterwards and rely on the value having arrived there.
        QTest::keyClick(box, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    // Picks an item of a list row the way the user does: open the list, click the item.
    static void choose(TableForm& w, const char* field, int item)
    {
        auto* box = qobject_cast<QComboBox*>(w.inspector()->rowForField(QLatin1String(field))->editor());
        ASSERT_NE(box, nullptr);
        box->setFocus(Qt::MouseFocusReason);
        // F4 opens the drop-down list of a combo box. Setting the index in code would skip the
        // signals that only a user's choice sends.
        QTest::keyClick(box, Qt::Key_F4);
        QAbstractItemView* view = box->view();
        // The position of an item is known only once the list is on screen, so the click has to
        // wait for it.
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }));
        // `item` is a row of the list. The tests expect the stored value to equal that row, so
        // choosing row 3 of Positioning stores 3.
        const QRect rect = view->visualRect(view->model()->index(item, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }));
        QCoreApplication::processEvents();
    }
    // Sends an Alt shortcut and then runs the pending events, so that work queued by the command
    // is done before the next check.
    static void alt(QWidget& w, Qt::Key key)
    {
        QTest::keyClick(&w, key, Qt::AltModifier);
        QCoreApplication::processEvents();
    }
    // Gives the field of the inspector row that has the focus, or an empty string if none has. The
    // ancestor test covers editors made of several widgets, where an inner widget holds the focus.
    static QString focusedField(TableForm& w)
    {
        for (const auto& row : w.inspector()->rows())
            if (row->editor()->hasFocus() || row->editor()->isAncestorOf(QApplication::focusWidget()))
                return row->field();
        return {};
    }
};

} // namespace

// ---- Parsers window ----

TEST_F(ParserWindowsTest, ParserSaveChecksAndDuplicateDescriptions)
{
    // The lower case name is the counterpart of "Ärger" below: the two must clash, so the unique
    // description ignores letter case for umlauts too.
    addParser(QStringLiteral("ärger"));
    auto w = openParsers();
    struct Case
    {
        const char* description;
        const char* subject;
        const char* field; // focused on failure; empty: saved
        bool engineRefusal;
    };
    // The cases share one insert. The first three are refused and leave the record open, so the
    // next case types over it and the last one saves it. The order therefore matters, and a saving
    // case has to come last.
    const Case cases[] = {
        {"", "Order", "Description", false},
        {"Shop", "", "Subject", false},
        {"Ärger", "Order", "Description", true},
        {"Shop", "Order", "", false},
    };
    alt(*w, Qt::Key_A);
    ASSERT_EQ(dm->EMailParserTable->state(), TableState::Insert);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description + std::string("/") + c.subject);
        MessageBox::clearShown();
        typeInto(w->inspector()->rowForField(QStringLiteral("Description"))->lineEdit(),
                 QString::fromUtf8(c.description));
        typeInto(w->inspector()->rowForField(QStringLiteral("Subject"))->lineEdit(), QString::fromUtf8(c.subject));
        alt(*w, Qt::Key_S);
        if (*c.field == 0) {
            EXPECT_FALSE(dm->EMailParserTable->isEditing());
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        } else {
            EXPECT_TRUE(dm->EMailParserTable->isEditing());
            ASSERT_EQ(MessageBox::shownTexts().size(), 1);
            // The wording of the engine's own message is not fixed here, only that it differs from
            // the text of the required field check.
            if (c.engineRefusal)
                EXPECT_NE(MessageBox::lastText(), QStringLiteral("This field is required"));
            else
                EXPECT_EQ(MessageBox::lastText(), QStringLiteral("This field is required"));
            // Only the window's own checks are expected to move the focus to the field at fault.
            // After an engine refusal the focus is left unchecked.
            if (!c.engineRefusal) {
                EXPECT_EQ(focusedField(*w), QLatin1String(c.field));
            }
        }
    }
    // One parser was stored by the helper and one by the last case. The refused attempts must not
    // have added any.
    EXPECT_EQ(ParserTables::readParsers(dm->database()).size(), 2);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("2 EMail Parsers"));
    EXPECT_EQ(dm->parsersWithoutSender(), 2);
}

TEST_F(ParserWindowsTest, DeleteTakesTheRulesAndCopyKeepsThemInOrder)
{
    // The five rules span three groups and are in neither alphabetical nor group order, so a copy
    // that sorted them would show up in the comparison.
    const int shop =
        addParser(QStringLiteral("Shop"), {QStringLiteral("0LastName"), QStringLiteral("0City"),
                                           QStringLiteral("1EMail"), QStringLiteral("0Zip"), QStringLiteral("2RegID")});
    const int other = addParser(QStringLiteral("Other"), {QStringLiteral("0Phone")});
    auto w = openParsers();
    ASSERT_TRUE(dm->EMailParserTable->findKey({QStringLiteral("Shop")}));

    alt(*w, Qt::Key_Y);
    const QList<ParserDefinition> parsers = ParserTables::readParsers(dm->database());
    // The list is indexed below, so a wrong size has to stop the test here. The copy is expected
    // last, after Shop and Other.
    ASSERT_EQ(parsers.size(), 3);
    EXPECT_EQ(parsers[2].Description, QStringLiteral("(copy) Shop"));
    EXPECT_EQ(ruleNames(parsers[2].ParserNum), ruleNames(shop));
    EXPECT_EQ(parsers[2].HasItems, 5);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("3 EMail Parsers"));

    // Copying Shop again meets the copy's description: the engine's message, nothing added.
    ASSERT_TRUE(dm->EMailParserTable->findKey({QStringLiteral("Shop")}));
    MessageBox::clearShown();
    alt(*w, Qt::Key_Y);
    EXPECT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_FALSE(dm->EMailParserTable->isEditing());
    EXPECT_EQ(ParserTables::readParsers(dm->database()).size(), 3);

    // The insert defaults are back: a new parser starts with no rules and no partial match.
    alt(*w, Qt::Key_A);
    EXPECT_EQ(dm->EMailParserTable->value(QStringLiteral("HasItems")).toInt(), 0);
    EXPECT_FALSE(dm->EMailParserTable->value(QStringLiteral("PartialMatch")).toBool());
    // Cancels the insert that was opened only to look at its default values, so the table is
    // browsing again before the search for Shop.
    alt(*w, Qt::Key_C);

    ASSERT_TRUE(dm->EMailParserTable->findKey({QStringLiteral("Shop")}));
    // The answer has to be waiting before Alt+D, because the question comes up while that key
    // stroke is being handled.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    alt(*w, Qt::Key_D);
    EXPECT_TRUE(MessageBox::shownTexts().contains(QStringLiteral("Delete Shop?")));
    // Only rules with Shop's number may go. Other keeps its single rule and the copy keeps its
    // five, since the copy's rules are rows of their own.
    EXPECT_TRUE(ruleNames(shop).isEmpty());
    EXPECT_EQ(ruleNames(other), QStringList{QStringLiteral("0Phone")});
    EXPECT_EQ(ruleNames(parsers[2].ParserNum).size(), 5);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("2 EMail Parsers"));
}

TEST_F(ParserWindowsTest, ImportReadsSeveralFilesInAnyLetterCase)
{
    ParserDefinition p;
    p.Subject = QStringLiteral("Order");
    p.HasItems = 2;
    ParserRule r;
    r.Token = QStringLiteral("Name:");
    QList<ParserRule> rules{r, r};
    rules[0].DataItem = QStringLiteral("LastName");
    rules[1].DataItem = QStringLiteral("City");
    // Writes one parser file and, when a rules name is given, the rules file beside it. With a
    // null `rulesName` the parser file still carries a count of 2, though there are no rules to
    // read.
    const auto write = [&](const char* name, const char* description, const char* rulesName) {
        p.Description = QString::fromUtf8(description);
        const QString path = folder.file(QString::fromUtf8(name));
        ParserFile::writeParsers(path, {p});
        if (rulesName)
            ParserFile::writeRules(folder.file(QString::fromUtf8(rulesName)), rules);
        return path;
    };
    const QString lower = write("shop.emp", "Shop", "shop.pit");
    const QString noRules = write("Bare.EMP", "Bare", nullptr);
    // The endings of this pair differ in letter case, so on a file system that tells cases apart
    // the rules file is found only if the search ignores case.
    const QString mixed = write("Mixed.Emp", "Mixed", "Mixed.pIt");
    auto w = openParsers();

    TEMailParserForm::setImportPathsForTests({lower, noRules, mixed});
    alt(*w, Qt::Key_I);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("2 Email Parser(s) imported")});
    QStringList names;
    for (const ParserDefinition& d : ParserTables::readParsers(dm->database()))
        names << d.Description + QLatin1Char(':') + QString::number(ruleNames(d.ParserNum).size());
    // Each entry is the description and the number of rules really stored. Bare comes out as 0, so
    // the count written in its file is not what decides.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Shop:2"), QStringLiteral("Bare:0"), QStringLiteral("Mixed:2")}));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("3 EMail Parsers"));

    // Again: each duplicate is named with its path, and nothing is counted.
    MessageBox::clearShown();
    // The paths are given in a different order than before, and the messages must follow it. The
    // whole list is compared, so an extra message with a count would fail too.
    TEMailParserForm::setImportPathsForTests({noRules, lower});
    alt(*w, Qt::Key_I);
    EXPECT_EQ(MessageBox::shownTexts(), (QStringList{QStringLiteral("duplicate Parser, can't import ") + noRules,
                                                     QStringLiteral("duplicate Parser, can't import ") + lower}));
    EXPECT_EQ(ParserTables::readParsers(dm->database()).size(), 3);
}

TEST_F(ParserWindowsTest, TheRuleColumnIsALinkToTheRulesEditor)
{
    auto w = openParsers();
    // No parser yet: the editor is refused.
    QToolButton* rulesButton = w->inspector()->rowForField(QStringLiteral("HasItems"))->ellipsisButton();
    ASSERT_NE(rulesButton, nullptr);
    // The hook counts each rules editor that opens and closes it at once, so the test can click on
    // without operating the editor.
    int opened = 0;
    TBuildEmailParserForm::setOpenedHookForTests([&opened](TBuildEmailParserForm& editor) {
        ++opened;
        editor.close();
    });
    QTest::mouseClick(rulesButton, Qt::LeftButton);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("You need an Email Parser Record before doing this"));
    EXPECT_FALSE(w->BuildParseRules()->isEnabled());
    // An unsaved parser is the second reason for refusal, with a text of its own. Cancelling
    // afterwards leaves the table empty again, and the counter must still be 0.
    alt(*w, Qt::Key_A);
    QTest::mouseClick(rulesButton, Qt::LeftButton);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("Save a New Record before doing this"));
    alt(*w, Qt::Key_C);
    EXPECT_EQ(opened, 0);

    addParser(QStringLiteral("Shop"), {QStringLiteral("0LastName"), QStringLiteral("0City")});
    addParser(QStringLiteral("Empty"));
    // The list is sorted by description, so Empty is row 0 although it was added after Shop. Its
    // rule count of 0 appears as "None" in the inspector.
    dm->EMailParserTable->first();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->inspector()->rowForField(QStringLiteral("HasItems"))->lineEdit()->text(), QStringLiteral("None"));
    // Row 1 is Shop. The next checks read the link text for a parser that has rules and confirm
    // the row by its description in column 1.
    const QModelIndex shopRules = w->gridModel()->index(1, TEMailParserForm::RulesColumn);
    EXPECT_EQ(w->gridModel()->data(shopRules).toString(), QStringLiteral("..."));
    EXPECT_EQ(w->gridModel()->data(shopRules.siblingAtColumn(1)).toString(), QStringLiteral("Shop"));
    // A parser without rules shows the word "Empty" in the rules column. Here that happens to be
    // the parser's description as well.
    EXPECT_EQ(w->gridModel()->data(w->gridModel()->index(0, TEMailParserForm::RulesColumn)).toString(),
              QStringLiteral("Empty"));

    // A table view receives its mouse events on the viewport, and `visualRect` gives positions in
    // that same widget.
    QWidget* viewport = w->grid()->viewport();
    const QPoint onLink = w->grid()->visualRect(shopRules).center();
    QTest::mouseMove(viewport, onLink);
    EXPECT_TRUE(QTest::qWaitFor([viewport] { return viewport->cursor().shape() == Qt::PointingHandCursor; }));
    QTest::mouseMove(viewport, w->grid()->visualRect(shopRules.siblingAtColumn(1)).center());
    EXPECT_TRUE(QTest::qWaitFor([viewport] { return viewport->cursor().shape() == Qt::ArrowCursor; }));

    // The current parser was Empty until now. The double click must first make Shop current, then
    // open its rules, and must not put the parser into edit state.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, onLink);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(dm->EMailParserTable->isEditing());
    EXPECT_EQ(dm->EMailParserTable->value(QStringLiteral("Description")).toString(), QStringLiteral("Shop"));
    EXPECT_EQ(w->inspector()->rowForField(QStringLiteral("HasItems"))->lineEdit()->text(), QStringLiteral("2"));

    // A double click on another column edits.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, w->grid()->visualRect(shopRules.siblingAtColumn(1)).center());
    EXPECT_EQ(dm->EMailParserTable->state(), TableState::Edit);
    EXPECT_EQ(opened, 1);
}

TEST_F(ParserWindowsTest, TheMainWindowsActionOpensTheParsersWithTheirHelpPages)
{
    // Resources compiled into a static library are not registered by themselves, so the help pages
    // could not be opened without this call. The macro has to be used outside a namespace, which a
    // test at this level is.
    Q_INIT_RESOURCE(mailin_help);
    addParser(QStringLiteral("Shop"));
    // The registry is shared by the whole process, so it is emptied before this test registers its
    // window kind and again at the end, because the registration was given this fixture's `*dm`.
    ChildWindows::clearRegistry();
    TEMailParserForm::registerWindowKind(*dm);
    QString topicShown;
    // The viewer writes to a local variable through a reference, which is why it is replaced by an
    // empty one before the test ends.
    TableForm::setHelpViewer([&](QWidget*, const QString& topic) { topicShown = topic; });
    {
        settings.wizardRan = true; // a later run: no setup wizard beside the windows
        TMainForm main(settings);
        main.setShowTipsAtStart(false);
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        ASSERT_TRUE(main.action(QStringLiteral("OpenEMailParsersAction"))->isEnabled());
        // Goes through the main window's shortcut, so the window is created by the registered kind
        // and has to be looked up by name.
        QTest::keyClick(&main, Qt::Key_M, Qt::ControlModifier);
        QCoreApplication::processEvents();
        auto* w = dynamic_cast<TEMailParserForm*>(ChildWindows::find(QStringLiteral("TEMailParserForm")));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("1 EMail Parsers"));
        EXPECT_EQ(w->sortBox()->currentText(), QStringLiteral("Description"));
        // The help topic is the window's name, and the same name is the file name of the help page
        // checked at the end.
        QTest::keyClick(w->grid(), Qt::Key_H, Qt::AltModifier);
        EXPECT_EQ(topicShown, QStringLiteral("TEMailParserForm"));
        QTest::keyClick(w->grid(), Qt::Key_L, Qt::AltModifier);
        // An object released with `deleteLater` is destroyed only when its deferred delete event
        // is delivered. Sending it here lets the next line see the window gone from the registry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ChildWindows::find(QStringLiteral("TEMailParserForm")), nullptr);
        main.close();
    }
    TableForm::setHelpViewer({});
    ChildWindows::clearRegistry();
    // Reading the pages from the resource path proves that they are built into the program. The
    // title check is cut short so that it fits both pages.
    for (const char* page : {":/help/TEMailParserForm.html", ":/help/TBuildEmailParserForm.html"}) {
        QFile file(QString::fromLatin1(page));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << page;
        EXPECT_TRUE(file.readAll().contains("<title>EMail Parser")) << page;
    }
}

// ---- Rules editor ----

TEST_F(ParserWindowsTest, PositioningAndDataRuleShapeTheInspector)
{
    addParser(QStringLiteral("Shop"));
    auto w = openRules(QStringLiteral("Shop"));
    TmeDBISAMTable& rule = *dm->EMailParserItemsTable;
    alt(*w, Qt::Key_A);
    ASSERT_EQ(rule.state(), TableState::Insert);

    const auto caption = [&w](const char* field) {
        return w->inspector()->rowForField(QLatin1String(field))->captionLabel()->text();
    };
    const auto enabled = [&w](const char* field) {
        return w->inspector()->rowForField(QLatin1String(field))->editor()->isEnabled();
    };
    // `dataRuleBefore` is the value left by the previous row, not one set by the loop, so rows
    // cannot be reordered or removed on their own.
    struct PositioningCase
    {
        int positioning;
        int dataRuleBefore, dataRuleAfter;
        const char* lineCaption;
        bool lineEnabled, tokenEnabled;
        int lineMinimum;
    };
    // Choosing 3 while the data rule is 2 moves it to 3, and choosing 2 while it is 3 moves it
    // back to 2. Those are the two pairs the save check refuses, so a choice from the list avoids
    // them. The other rows leave the data rule at 2.
    const PositioningCase positionings[] = {
        {0, 2, 2, "Line", true, false, 1}, {3, 2, 3, "Line", false, true, 0},
        {2, 3, 2, "Line", false, true, 0}, {4, 2, 2, "Offset Line", true, true, -99999},
        {1, 2, 2, "Line", false, true, 0},
    };
    for (const PositioningCase& c : positionings) {
        SCOPED_TRACE(c.positioning);
        ASSERT_EQ(rule.value(QStringLiteral("DataRules")).toInt(), c.dataRuleBefore);
        choose(*w, "Positioning", c.positioning);
        EXPECT_EQ(rule.value(QStringLiteral("Positioning")).toInt(), c.positioning);
        EXPECT_EQ(rule.value(QStringLiteral("DataRules")).toInt(), c.dataRuleAfter);
        EXPECT_EQ(caption("Row"), QLatin1String(c.lineCaption));
        EXPECT_EQ(enabled("Row"), c.lineEnabled);
        EXPECT_EQ(enabled("Col"), c.lineEnabled);
        for (const char* f : {"Match", "Token", "MatchCaseSensitive", "MatchWholeWords"})
            EXPECT_EQ(enabled(f), c.tokenEnabled) << f;
        EXPECT_EQ(static_cast<QSpinBox*>(w->inspector()->rowForField(QStringLiteral("Row"))->editor())->minimum(),
                  c.lineMinimum);
        if (c.positioning == 0) { // a line or column below 1 is raised to 1
            EXPECT_EQ(rule.value(QStringLiteral("Row")).toInt(), 1);
        }
    }

    struct RuleCase
    {
        int dataRule;
        bool direction, characters, untilFound;
        const char* dataItem;
    };
    // An empty `dataItem` means that the item is not checked, not that it must be empty. Rules 5
    // and 7 fill in the data item by themselves, without the field being picked.
    const RuleCase rules[] = {
        {0, true, true, false, ""},
        {1, true, false, true, ""},
        {3, false, false, false, ""},
        {5, false, false, false, "Full Address (Type 2)"},
        {7, false, false, false, "City, State Zip"},
    };
    for (const RuleCase& c : rules) {
        SCOPED_TRACE(c.dataRule);
        choose(*w, "DataRules", c.dataRule);
        EXPECT_EQ(rule.value(QStringLiteral("DataRules")).toInt(), c.dataRule);
        EXPECT_EQ(enabled("ForwardCopy"), c.direction);
        EXPECT_EQ(enabled("CopyChars"), c.characters);
        for (const char* f : {"UntilFound", "UntilFoundCaseSensitive", "UntilFoundWholeWords"})
            EXPECT_EQ(enabled(f), c.untilFound) << f;
        if (*c.dataItem) {
            EXPECT_EQ(rule.value(QStringLiteral("DataItem")).toString(), QLatin1String(c.dataItem));
        }
    }
}

TEST_F(ParserWindowsTest, RuleSaveChecksInTheirOrder)
{
    addParser(QStringLiteral("Shop"));
    auto w = openRules(QStringLiteral("Shop"));
    TmeDBISAMTable& rule = *dm->EMailParserItemsTable;
    struct Case
    {
        int positioning, dataRule;
        const char* dataItem;
        QString token, untilFound;
        const char* message; // empty: saved
        const char* field;
    };
    // A token made of one blank, stored with the end marker that protects a trailing blank.
    const QString blank = withEndMarker(QStringLiteral(" "));
    // The rows show the order of the checks by breaking several at once. The first two also lack a
    // data item, yet the invalid pair is reported; the third also lacks a token, yet the data item
    // is reported. With positioning 0 no token is needed. A lone blank is refused as Token but
    // accepted as UntilFound.
    const Case cases[] = {
        {2, 3, "", "", "", "Match Begin of Line | Until Begin of Line -- This Condition is invalid", "DataRules"},
        {3, 2, "", "", "", "Match End of Line | Until End of Line -- This Condition is invalid", "DataRules"},
        {1, 2, "", "", "", "No Data Item selected, click Data Field button and select a field", "DataItem"},
        {1, 2, "Zip", blank, "", "This field is required", "Token"},
        {0, 1, "Zip", "", "", "This field is required", "UntilFound"},
        {0, 1, "Zip", "", blank, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MessageBox::clearShown();
        // A refused save leaves the insert open, so a new one is started only if needed. The five
        // fields under test are all overwritten for each case.
        if (!rule.isEditing())
            alt(*w, Qt::Key_A);
        // The values go straight into the record. Choosing them from the lists would change the
        // data rule along with the positioning, and the invalid pairs could not be reached.
        rule.setValue(QStringLiteral("Positioning"), c.positioning);
        rule.setValue(QStringLiteral("DataRules"), c.dataRule);
        rule.setValue(QStringLiteral("DataItem"), QString::fromUtf8(c.dataItem));
        rule.setValue(QStringLiteral("Token"), c.token);
        rule.setValue(QStringLiteral("UntilFound"), c.untilFound);
        alt(*w, Qt::Key_S);
        if (*c.message) {
            EXPECT_EQ(MessageBox::shownTexts(), QStringList{QLatin1String(c.message)});
            EXPECT_EQ(focusedField(*w), QLatin1String(c.field));
            EXPECT_TRUE(rule.isEditing());
        } else {
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::lastText().toStdString();
            EXPECT_FALSE(rule.isEditing());
        }
    }
}

TEST_F(ParserWindowsTest, UsedNamesPerGroupAndCancelPutsThemBack)
{
    // Two address rules with the same caption: met twice while reading, kept once.
    addParser(QStringLiteral("Shop"), {QStringLiteral("0LastName"), QStringLiteral("0Full Address (Type 1)"),
                                       QStringLiteral("0Full Address (Type 1)")});
    auto w = openRules(QStringLiteral("Shop"));
    TmeDBISAMTable& rule = *dm->EMailParserItemsTable;
    // The names come back sorted, not in rule order: LastName was stored first but is listed last.
    EXPECT_EQ(w->usedNames(0), (QStringList{QStringLiteral("Full Address (Type 1)"), QStringLiteral("LastName")}));

    alt(*w, Qt::Key_A);
    struct Pick
    {
        const char* picked;
        bool refused;
        const char* item;
        int group;
    };
    // `item` and `group` are what the record must hold after each pick, so a refused pick has to
    // leave the earlier values. The third row moves EMail from group 1 to group 0. The fourth is
    // refused because the open record's own name already counts as used.
    const Pick picks[] = {
        {"0LastName", true, "", 0},
        {"1EMail", false, "EMail", 1},
        {"0EMail", false, "EMail", 0}, // the groups are separate
        {"0EMail", true, "EMail", 0},  // the name the rule has already
    };
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.picked);
        MessageBox::clearShown();
        TBuildEmailParserForm::setPickedFieldForTests(QLatin1String(p.picked));
        alt(*w, Qt::Key_I);
        if (p.refused)
            EXPECT_EQ(MessageBox::shownTexts(), QStringList{QString::fromUtf8(p.picked + 1) +
                                                            QStringLiteral(" is already being used in this group")});
        else
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        EXPECT_EQ(rule.value(QStringLiteral("DataItem")).toString(), QLatin1String(p.item));
        EXPECT_EQ(rule.value(QStringLiteral("DataItemTable")).toInt(), p.group);
    }
    // The used names follow the record while it is still unsaved: group 0 has gained EMail, and
    // group 1 has given it up.
    EXPECT_TRUE(w->usedNames(0).contains(QStringLiteral("EMail")));
    EXPECT_FALSE(w->usedNames(1).contains(QStringLiteral("EMail")));
    alt(*w, Qt::Key_C);
    EXPECT_FALSE(w->usedNames(0).contains(QStringLiteral("EMail")));

    // Editing LastName and moving it to another group frees it; cancelling takes it back.
    QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {},
                      w->grid()->visualRect(w->gridModel()->index(0, 0)).center());
    QCoreApplication::processEvents();
    // Makes sure the click reached LastName, since the edit and the pick that follow act on the
    // current rule.
    EXPECT_EQ(rule.value(QStringLiteral("DataItem")).toString(), QStringLiteral("LastName"));
    alt(*w, Qt::Key_E);
    TBuildEmailParserForm::setPickedFieldForTests(QStringLiteral("1LastName"));
    alt(*w, Qt::Key_I);
    EXPECT_FALSE(w->usedNames(0).contains(QStringLiteral("LastName")));
    EXPECT_TRUE(w->usedNames(1).contains(QStringLiteral("LastName")));
    alt(*w, Qt::Key_C);
    EXPECT_TRUE(w->usedNames(0).contains(QStringLiteral("LastName")));
    EXPECT_FALSE(w->usedNames(1).contains(QStringLiteral("LastName")));
}

TEST_F(ParserWindowsTest, RuleCountFollowsAddDeleteCopyAndReplace)
{
    // The stored count is followed through the whole test: 2 at the start, 3 after the add, 4
    // after the copy, 3 after the delete, still 3 after the failed replace, and 4 after the good
    // one.
    const int shop = addParser(QStringLiteral("Shop"), {QStringLiteral("0LastName"), QStringLiteral("0City")});
    auto w = openRules(QStringLiteral("Shop"));
    TmeDBISAMTable& rule = *dm->EMailParserItemsTable;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("2 EMail Parser Rules"));

    // Add: a token ending in a blank is stored with the end marker and shown without it.
    alt(*w, Qt::Key_A);
    TBuildEmailParserForm::setPickedFieldForTests(QStringLiteral("0Zip"));
    alt(*w, Qt::Key_I);
    QLineEdit* token = w->inspector()->rowForField(QStringLiteral("Token"))->lineEdit();
    typeInto(token, QStringLiteral("Name: "));
    EXPECT_EQ(rule.value(QStringLiteral("Token")).toString(), withEndMarker(QStringLiteral("Name: ")));
    alt(*w, Qt::Key_S);
    ASSERT_FALSE(rule.isEditing()) << MessageBox::lastText().toStdString();
    EXPECT_EQ(token->text(), QStringLiteral("Name: "));
    EXPECT_EQ(hasItems(shop), 3);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("3 EMail Parser Rules"));

    // Copy: everything but the data item, which must be chosen before saving.
    alt(*w, Qt::Key_Y);
    // Unlike copying a parser, which saves at once, copying a rule leaves an open insert. The same
    // data item cannot be used twice in a group, so the user has to pick another.
    ASSERT_EQ(rule.state(), TableState::Insert);
    EXPECT_EQ(rule.value(QStringLiteral("Token")).toString(), withEndMarker(QStringLiteral("Name: ")));
    EXPECT_TRUE(rule.value(QStringLiteral("DataItem")).toString().isEmpty());
    // This save is refused for the missing data item, but the insert stays open, so the pick and
    // the second save finish the same record.
    alt(*w, Qt::Key_S);
    EXPECT_EQ(MessageBox::lastText(),
              QStringLiteral("No Data Item selected, click Data Field button and select a field"));
    TBuildEmailParserForm::setPickedFieldForTests(QStringLiteral("0State"));
    alt(*w, Qt::Key_I);
    alt(*w, Qt::Key_S);
    ASSERT_FALSE(rule.isEditing());
    EXPECT_EQ(hasItems(shop), 4);
    EXPECT_EQ(ruleNames(shop).last(), QStringLiteral("0State"));

    // Delete the current rule.
    const QString gone = rule.value(QStringLiteral("DataItem")).toString();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    alt(*w, Qt::Key_D);
    EXPECT_TRUE(MessageBox::shownTexts().contains(QStringLiteral("Delete %1?").arg(gone)));
    EXPECT_EQ(hasItems(shop), 3);
    EXPECT_EQ(ruleNames(shop).size(), 3);

    // Replace with a malformed file: the old rules stay and the message names the line.
    const QString broken = folder.file(QStringLiteral("Broken.PIT"));
    QFile pit(broken);
    ASSERT_TRUE(pit.open(QIODevice::WriteOnly));
    pit.write("DataItem\xFE"
              "Positioning\r\nZip\xFE"
              "1\r\nCountry\xFE"
              "one\r\n");
    // Closing writes out the buffered bytes, so the editor reads the complete file.
    pit.close();
    const QStringList before = ruleNames(shop);
    MessageBox::clearShown();
    TBuildEmailParserForm::setReplacePathForTests(broken);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    alt(*w, Qt::Key_R);
    // The question comes first and the error second. The size is asserted because both entries are
    // read by index below.
    ASSERT_EQ(MessageBox::shownTexts().size(), 2);
    EXPECT_EQ(MessageBox::shownTexts()[0], QStringLiteral("Replace all of these Rules?"));
    EXPECT_TRUE(MessageBox::shownTexts()[1].contains(QStringLiteral("line 3"))) << MessageBox::lastText().toStdString();
    EXPECT_EQ(ruleNames(shop), before);
    EXPECT_EQ(hasItems(shop), 3);

    // Replace 3 rules by 4.
    QList<ParserRule> fresh(4);
    const char* names[] = {"Address1", "City", "Zip", "Country"};
    for (int i = 0; i < 4; ++i) {
        fresh[i].DataItem = QLatin1String(names[i]);
        fresh[i].Token = QStringLiteral("T");
    }
    const QString good = folder.file(QStringLiteral("Good.pit"));
    ParserFile::writeRules(good, fresh);
    MessageBox::clearShown();
    TBuildEmailParserForm::setReplacePathForTests(good);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    alt(*w, Qt::Key_R);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("3 Parser Rule(s) replaced with 4 Updated Rule(s)"));
    EXPECT_EQ(ruleNames(shop), (QStringList{QStringLiteral("0Address1"), QStringLiteral("0City"),
                                            QStringLiteral("0Zip"), QStringLiteral("0Country")}));
    // The stored count, the window title and the table the window works on must all agree after
    // the replace, so each is checked separately.
    EXPECT_EQ(hasItems(shop), 4);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("4 EMail Parser Rules"));
    EXPECT_EQ(rule.recordCount(), 4);
}
