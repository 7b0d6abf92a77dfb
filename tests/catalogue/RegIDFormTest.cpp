/*
 * Drives the TRegIDForm window with simulated keys and clicks and checks the outcome in the
 * window's rows, title and menu, in the data module's tables and in the stored records. A usual
 * test seeds products, users and IDs, opens the window, starts an insert or edit through the user
 * interface and then acts on the inspector rows or the grid. The window and the tests share the
 * cursors of one data module, so a change made on either side shows on the other. Message boxes
 * run in test mode: an answer is queued before the action, and the shown texts are compared after
 * it.
 */
#include "catalogue/PoolFixture.h"

#include "catalogue/gui/ProductsForm.h"
#include "catalogue/gui/RegIDForm.h"
#include "mailout/gui/KeyGenPromptForm.h"
#include "mailout/gui/KeyGenerator.h"
#include "shell/ChildWindow.h"
#include "shell/MessageBox.h"
#include "shell/TableFormColours.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

// GoogleTest finds this overload through the argument's type, so it has to stand in QString's own
// global namespace and not in the anonymous one below. Without it a failed comparison would print
// a string as a container of characters instead of readable text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
class RegIDFormTest : public PoolFixture
{
protected:
    RegIDFormTest()
    {
        // Message box state is static and outlives a test. The list is emptied here and again in
        // the destructor, because the tests compare the complete list of shown texts and a
        // leftover entry would make the next comparison fail.
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
    }
    ~RegIDFormTest() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    // Waits until the window is active, since the Alt shortcuts and the focus checks depend on
    // that. A timeout is recorded as a failure, but the window is still returned. The caller owns
    // it as a local, so it is destroyed before the fixture and the data module it was built on.
    std::unique_ptr<TRegIDForm> openWindow()
    {
        auto w = std::make_unique<TRegIDForm>(*dm);
        w->resize(640, 620);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
    // An empty regId is stored as null, which gives a product without a first ID. Kind 1 alone
    // gets the password "pw1", so a test can tell from the password whether the product's values
    // were copied or cleared.
    void addKindProduct(const QString& productNum, const QString& name, int kind, const QString& regId = {})
    {
        add("Products.DAT", {{"ProductNum", productNum},
                             {"ProductName", name},
                             {"KeyGenerator", kind},
                             {"RegID", regId.isEmpty() ? QVariant() : QVariant(regId)},
                             {"Password", kind == 1 ? QVariant(u"pw1"_s) : QVariant()},
                             {"RegIDAddRule", 1},
                             {"PasswordAddRule", 1}});
        // The record was added without going through this lookup table, so the table is refreshed
        // for the window's product list to offer it.
        dm->ProductLookupTable->refresh();
    }
    // Returns the new user's number for comparison with a stored UserNum. The first name is fixed,
    // so the last name "Baker" gives the full name "Ann Baker" that the key prompt is expected to
    // show.
    int addUser(const QString& lastName)
    {
        const int user = add("Users.DAT", {{"LastName", lastName}, {"FirstName", u"Ann"_s}});
        dm->UserLookupTable->refresh();
        return user;
    }
    // Picks the list entry at `index` with the keyboard, as a user does.
    void pick(TRegIDForm& w, const char* caption, int index)
    {
        auto* box = qobject_cast<QComboBox*>(w.inspector()->row(QLatin1String(caption))->editor());
        // A failed ASSERT leaves just this helper; the calling test runs on and reports its own
        // failures after it.
        ASSERT_TRUE(box);
        w.inspector()->ensureWidgetVisible(box);
        box->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(box, Qt::Key_Home);
        // If Home leaves the list without a current entry, one Down reaches the first. The loop
        // below then starts from entry 0 either way: for index 2, two more Downs arrive at entry
        // 2. Entries before the wanted one are passed through on the way.
        if (box->currentIndex() < 0)
            QTest::keyClick(box, Qt::Key_Down);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        QCoreApplication::processEvents();
    }
    // Replaces the whole content: the selection is removed with Backspace, so nothing of the old
    // text remains even when the new text is empty. Tab then takes the focus away, which lets the
    // row hand its text to the record before the caller reads it.
    void typeInto(QLineEdit* line, const QString& text)
    {
        line->setFocus(Qt::MouseFocusReason);
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    // The two captions are alternatives for the same RegistrationID field, so exactly one should
    // be shown. The third return value turns a broken state into a text that matches no
    // expectation.
    static QString shownCodeRow(TRegIDForm& w)
    {
        const bool id = w.inspector()->row(u"Registration ID"_s)->isShown();
        const bool key = w.inspector()->row(u"Registration #"_s)->isShown();
        if (id == key)
            return u"both or neither"_s;
        return id ? u"Registration ID"_s : u"Registration #"_s;
    }
    // Clicks the menu entry of the "&Filter" menu, opened with its Alt letter.
    void chooseFilter(TRegIDForm& w, int entry)
    {
        QTest::keyClick(w.grid(), Qt::Key_F, Qt::AltModifier);
        QMenu* menu = w.filterMenu();
        // The click below is aimed at the entry's geometry, which is dependable only once the menu
        // has been laid out and shown.
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        QAction* action = menu->actions().at(entry);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        // Waiting for the menu to close keeps a following call from taking the old, still visible
        // menu for the newly opened one.
        ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }));
    }
    QString codeOf(int productIdNum)
    {
        return valueOf("ProductIDs.DAT", "ProdIDS", productIdNum, "RegistrationID").toString();
    }
};
} // namespace

TEST_F(RegIDFormTest, FilterChoiceSetsRowsAndTitleAndIsKeptOverAReopen)
{
    addKindProduct(u"P1"_s, u"One"_s, 1, u"A1"_s);
    addId(u"P1"_s, u"A1"_s);
    addId(u"P1"_s, u"A2"_s);
    // The last argument is the user number, which makes this a used ID. A1 and A2 stay free, so
    // the expected counts are 2 free, 1 used and 3 in all.
    addId(u"P1"_s, u"A3"_s, {}, 7);
    // The data opens with "unused only" in force; the window shows its own choice, all IDs at first.
    ASSERT_EQ(dm->ProductIDTable->recordCount(), 2);
    // The entry is the position in the menu: 0 all, 1 free, 2 used. The order of the cases
    // matters: the run ends on 2, so the choice left behind differs from the initial 0 and the
    // reopened window can't pass by merely starting with its default.
    const struct
    {
        int entry;
        int shown;
        QString title;
    } cases[] = {
        {1, 2, u"2 Product Registration ID's => Showing Free Only"_s},
        {2, 1, u"1 Product Registration ID's => Showing Used Only"_s},
        {0, 3, u"3 Product Registration ID's"_s},
        {2, 1, u"1 Product Registration ID's => Showing Used Only"_s},
    };
    {
        auto w = openWindow();
        EXPECT_EQ(w->windowTitle(), u"3 Product Registration ID's"_s);
        EXPECT_TRUE(w->filterMenu()->actions().at(0)->isChecked());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.entry);
            chooseFilter(*w, c.entry);
            EXPECT_EQ(w->gridModel()->rowCount(), c.shown);
            EXPECT_EQ(dm->ProductIDTable->recordCount(), c.shown);
            EXPECT_EQ(w->windowTitle(), c.title);
            QStringList ticked;
            for (QAction* a : w->filterMenu()->actions())
                if (a->isChecked())
                    ticked << a->text();
            EXPECT_EQ(ticked, QStringList{w->filterMenu()->actions().at(c.entry)->text()});
            // Written at once into the settings file.
            IniFile file(settings.ini().fileName());
            // A separate object reads the file from disk. A choice held just in the memory of the
            // settings would come back as the default -1 and fail.
            file.load();
            EXPECT_EQ(file.readInteger(u"TRegIDForm"_s, u"Filter"_s, -1), c.entry);
        }
        ASSERT_TRUE(w->close());
    }
    // Closed: the choice stays on the main cursor.
    EXPECT_EQ(dm->ProductIDTable->recordCount(), 1);
    // Switches the filter off on the shared cursor, so that the count of 1 after reopening must
    // come from the window applying the stored choice and not from the state left over.
    dm->ProductIDTable->setFiltered(false);
    auto again = openWindow();
    EXPECT_EQ(again->windowTitle(), u"1 Product Registration ID's => Showing Used Only"_s);
    EXPECT_TRUE(again->filterMenu()->actions().at(2)->isChecked());
    EXPECT_EQ(dm->ProductIDTable->recordCount(), 1);
}

TEST_F(RegIDFormTest, CodeRowFollowsTheProductAndGenIdIsEnabledOnlyForAnEmptyCode)
{
    // In list order (product name): kind 1 numbering, manual, custom generator, kind 1 without a first ID.
    addKindProduct(u"P1"_s, u"A numbered"_s, 1, u"ABC100"_s);
    addKindProduct(u"P2"_s, u"B manual"_s, 0);
    addKindProduct(u"P3"_s, u"C custom"_s, 2);
    addKindProduct(u"P4"_s, u"D empty first ID"_s, 1);
    addId(u"P2"_s, u"TYPED1"_s);
    auto w = openWindow();
    // Brings the enabled states up to date at once instead of waiting for the idle update; the
    // same call precedes the later checks of the actions.
    w->updateActions();
    // The current ID belongs to a product of kind 0, yet the ID row is shown because the stored
    // record already has a code. In an insert the chosen product decides: the same product then
    // brings up the key row.
    EXPECT_EQ(shownCodeRow(*w), u"Registration ID"_s) << "an ID with a code";
    EXPECT_FALSE(w->GenerateID()->isEnabled()) << "browsing";
    EXPECT_TRUE(w->GenerateMulti()->isEnabled());

    QTest::keyClick(w->grid(), Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(dm->ProductIDTable->state(), TableState::Insert);
    w->updateActions();
    EXPECT_EQ(shownCodeRow(*w), u"Registration #"_s) << "no product yet";
    EXPECT_FALSE(w->GenerateID()->isEnabled()) << "no product";
    EXPECT_FALSE(w->GenerateMulti()->isEnabled()) << "not browsing";

    // The cases work on one inserted record, so their order is part of the test. Going from entry
    // 0 to 1 proves that code and password are cleared, and returning to 0 that they are filled
    // again. The last case leaves the product without a first ID selected, which the ellipsis
    // check below needs.
    const struct
    {
        int entry;
        QString row;
        QString code;
        QString password;
        bool genId;
    } cases[] = {
        {0, u"Registration ID"_s, u"ABC100"_s, u"pw1"_s, false}, // filled at once
        {1, u"Registration #"_s, QString(), QString(), true},    // cleared
        {2, u"Registration #"_s, QString(), QString(), true},
        {0, u"Registration ID"_s, u"ABC100"_s, u"pw1"_s, false},
        {3, u"Registration ID"_s, QString(), u"pw1"_s, true}, // no first ID: the code stays empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        pick(*w, "Product #", c.entry);
        w->updateActions();
        EXPECT_EQ(shownCodeRow(*w), c.row);
        EXPECT_EQ(dm->ProductIDTable->value(u"RegistrationID"_s).toString(), c.code);
        EXPECT_EQ(dm->ProductIDTable->value(u"InstallPassword"_s).toString(), c.password);
        EXPECT_EQ(w->GenerateID()->isEnabled(), c.genId);
    }
    // The numbering ellipsis of a product without a first ID says why nothing came.
    MessageBox::clearShown();
    QTest::mouseClick(w->inspector()->row(u"Registration ID"_s)->ellipsisButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList{u"You cannot generate an ID until you put a value in this product's Reg ID Field"_s});

    // A code typed into the key row keeps that row and disables "&Gen ID".
    pick(*w, "Product #", 1);
    typeInto(w->inspector()->row(u"Registration #"_s)->lineEdit(), u"K-1"_s);
    w->updateActions();
    EXPECT_EQ(shownCodeRow(*w), u"Registration #"_s);
    EXPECT_FALSE(w->GenerateID()->isEnabled());
    // "&Gen ID" with the numbering product fills the code again.
    pick(*w, "Product #", 0);
    // Picking the product has already filled in "ABC100", so the code is emptied to give the
    // action something to do. The update must follow before Alt+G, because a disabled action
    // doesn't react to its shortcut.
    dm->ProductIDTable->setValue(u"RegistrationID"_s, QVariant());
    w->updateActions();
    ASSERT_TRUE(w->GenerateID()->isEnabled());
    QTest::keyClick(w->grid(), Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(dm->ProductIDTable->value(u"RegistrationID"_s).toString(), u"ABC100"_s);
}

TEST_F(RegIDFormTest, KeyRowChecksComeBeforeTheGenerator)
{
    addKindProduct(u"P3"_s, u"Custom"_s, 2);
    addUser(u"Baker"_s);
    auto w = openWindow();
    QTest::keyClick(w->grid(), Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(dm->ProductIDTable->state(), TableState::Insert);
    // The steps add up on the same record: first nothing is chosen, then a product, then a user
    // and a typed code. Each step satisfies the check before it and so reaches the next message;
    // reordering the cases would change which message appears.
    const struct
    {
        const char* what;
        std::function<void()> prepare;
        QString message;
    } cases[] = {
        {"no product", [] {}, u"You must select a Product first"_s},
        {"no user", [&] { pick(*w, "Product #", 0); }, u"You must select a User first"_s},
        {"a code typed",
         [&] {
             pick(*w, "User #", 0);
             typeInto(w->inspector()->row(u"Registration #"_s)->lineEdit(), u"K-1"_s);
         },
         u"To generate new key, field must be empty"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        MessageBox::clearShown();
        QToolButton* ellipsis = w->inspector()->row(u"Registration #"_s)->ellipsisButton();
        ASSERT_TRUE(ellipsis->isVisible());
        QTest::mouseClick(ellipsis, Qt::LeftButton);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.message});
    }
    EXPECT_EQ(dm->ProductIDTable->value(u"RegistrationID"_s).toString(), u"K-1"_s) << "the typed key stays";
}

TEST_F(RegIDFormTest, LibraryKeyFromTheKeyRowIsWrittenIntoTheId)
{
    // A protection-library product: the test library stands in for the real one and returns "KEY-<level>-<kind>".
    QFile project(folder.file(u"p.arm"_s));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    // The single certificate has signature level 4, which is where the 4 in the expected "KEY-4-0"
    // comes from.
    project.write("[Project]\r\nCertificateCount=1\r\n[Project#Certificate0]\r\nName=Only\r\nSignatureLevel=4\r\n");
    // Closing flushes the buffered text, so the project file is complete on disk before the window
    // uses it.
    project.close();
    add("Products.DAT", {{"ProductNum", u"P3"_s},
                         {"ProductName", u"Protected"_s},
                         {"KeyGenerator", 3},
                         {"GeneratorPath", QStringLiteral(QUORVANE_CODEGEN_DIR "/good")},
                         {"Project", project.fileName()}});
    dm->ProductLookupTable->refresh();
    addUser(u"Baker"_s);
    auto w = openWindow();
    QTest::keyClick(w->grid(), Qt::Key_A, Qt::AltModifier);
    pick(*w, "Product #", 0);
    pick(*w, "User #", 0);

    // The one certificate is taken without asking; the values page is confirmed with "&Save".
    QString userName;
    // The click on the ellipsis doesn't return while the modal prompt is open, so code placed
    // after it could not answer the prompt. The timer keeps firing inside the prompt's own event
    // loop and serves it from there.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* prompt = qobject_cast<TGetKeyGenPromptForm*>(QApplication::activeModalWidget());
        // The captured user name also marks the prompt as handled. The timer goes on ticking every
        // 5 ms during the wait below, and without this check a later tick would press the button
        // again.
        if (!prompt || !prompt->isVisible() || !userName.isNull())
            return;
        userName = prompt->userNameEdit()->text();
        QTest::mouseClick(prompt->saveButton(), Qt::LeftButton);
        // If saving doesn't close the prompt within five seconds, it is rejected, so that the
        // modal loop ends and the test fails instead of hanging.
        if (!QTest::qWaitFor([prompt] { return !prompt->isVisible(); }, 5000)) {
            ADD_FAILURE() << "the prompt stayed open";
            prompt->reject();
        }
    });
    poll.start();
    QTest::mouseClick(w->inspector()->row(u"Registration #"_s)->ellipsisButton(), Qt::LeftButton);
    poll.stop();
    EXPECT_EQ(userName, u"Ann Baker"_s);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::lastText().toStdString();
    EXPECT_EQ(dm->ProductIDTable->value(u"RegistrationID"_s).toString(), u"KEY-4-0"_s);

    QTest::keyClick(w->grid(), Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(dm->ProductIDTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
    // The library is released through a static call, as it belongs to no object that the test
    // destroys.
    KeyGenerator::releaseLibrary();
}

TEST_F(RegIDFormTest, EmptyListsOfferToAddFirst)
{
    auto w = openWindow();
    QTest::keyClick(w->grid(), Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(dm->ProductIDTable->state(), TableState::Insert);
    const struct
    {
        const char* caption;
        QString question;
    } cases[] = {{"Product #", u"No Products, Do you want to Add One Now?"_s},
                 {"User #", u"No Users, Do you want to Add One Now?"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto* box = qobject_cast<QComboBox*>(w->inspector()->row(QLatin1String(c.caption))->editor());
        w->inspector()->ensureWidgetVisible(box);
        MessageBox::clearShown();
        // The answer has to be queued before the click, because the question is asked and answered
        // while the click is being handled.
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.question});
        EXPECT_FALSE(box->view()->isVisible()) << "the list stays closed";
    }
    // "Yes" opens the window to add one in, where the program has it (the users window is not there yet).
    ChildWindows::clearRegistry();
    // Products is the one window kind registered after the registry was cleared. Answering "Yes"
    // can therefore open that window, while the same answer for users leaves nothing to be found.
    TProductsForm::registerWindowKind(*dm);
    QMdiArea area;
    ChildWindows::setArea(&area);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        auto* box = qobject_cast<QComboBox*>(w->inspector()->row(QLatin1String(c.caption))->editor());
        MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_FALSE(box->view()->isVisible());
    }
    ChildWindow* products = ChildWindows::find(u"TProductsForm"_s);
    EXPECT_NE(products, nullptr);
    EXPECT_EQ(ChildWindows::find(u"TUsersForm"_s), nullptr);
    if (products) {
        EXPECT_TRUE(products->closeWindow());
    }
    // The area is a local of this test, so its pointer is withdrawn before it is destroyed.
    // Clearing the registry keeps the kind registered here, which was given this test's data
    // module, out of later tests.
    ChildWindows::setArea(nullptr);
    ChildWindows::clearRegistry();

    // With a product, its list opens without a question and offers it.
    addKindProduct(u"P1"_s, u"One"_s, 1, u"A1"_s);
    auto* list = qobject_cast<QComboBox*>(w->inspector()->row(u"Product #"_s)->editor());
    MessageBox::clearShown();
    QTest::mouseClick(list, Qt::LeftButton);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_EQ(list->count(), 1);
    // An open popup grabs mouse and keyboard input, so it is closed before the window is
    // destroyed.
    list->hidePopup();
}

TEST_F(RegIDFormTest, FraudRowsAreRedAndTheCurrentOneHasRedText)
{
    addKindProduct(u"P1"_s, u"One"_s, 1, u"A1"_s);
    const int fraud = addId(u"P1"_s, u"A1"_s, {}, 7); // assigned IDs are added with Fraud set
    const int clean = addId(u"P1"_s, u"A2"_s);
    auto w = openWindow();
    const QColor activeRow = TableFormColours::fromSettings(settings).activeRow;
    // A cell without a background yields an invalid colour, which would compare equal to an
    // invalid expected one. This check keeps the later comparison meaningful.
    ASSERT_TRUE(activeRow.isValid());
    // Finds the grid row by the ID number shown in column 2, so the test doesn't depend on the
    // sort order. An unknown ID gives -1, whose index is invalid and returns no data.
    const auto rowOf = [&](int id) {
        for (int r = 0; r < w->gridModel()->rowCount(); ++r)
            if (w->gridModel()->index(r, 2).data().toString() == QString::number(id))
                return r;
        return -1;
    };
    // The first ID number is the record to click, the second the one whose colours are read. With
    // the ordinary ID current, the fraud row is red with black text. Once the fraud row is current
    // itself, the active row colour takes the background and the red moves to the text.
    const struct
    {
        int current;
        int row;
        QColor background;
        QColor text;
    } cases[] = {
        {clean, fraud, Qt::red, Qt::black},
        {fraud, fraud, activeRow, Qt::red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        const int currentRow = rowOf(c.current);
        QTest::mouseClick(w->grid()->viewport(), Qt::LeftButton, {},
                          w->grid()->visualRect(w->gridModel()->index(currentRow, 0)).center());
        ASSERT_EQ(dm->ProductIDTable->value(u"ProductIDNum"_s).toInt(), c.current);
        const QModelIndex cell = w->gridModel()->index(rowOf(c.row), 3);
        EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QColor>(), c.background);
        EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), c.text);
        // With the fraud row current, the ordinary row is neither active nor marked, so it shows
        // that the red isn't spread to other rows.
        if (c.current != clean) {
            const QModelIndex other = w->gridModel()->index(rowOf(clean), 3);
            EXPECT_NE(other.data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
            EXPECT_FALSE(other.data(Qt::ForegroundRole).isValid()) << "an ordinary row keeps the default text";
        }
    }
}

TEST_F(RegIDFormTest, SaveChecksDuplicatesInAnyCaseAndAssigningByHand)
{
    addKindProduct(u"P2"_s, u"Manual"_s, 0);
    const int existing = addId(u"P2"_s, u"abc1"_s);
    const int user = addUser(u"Baker"_s);
    auto w = openWindow();
    QTest::keyClick(w->grid(), Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(dm->ProductIDTable->state(), TableState::Insert);

    // Both checks run on the same unsaved record: the first save stops at the missing product, and
    // picking one lets the second get as far as the missing code. A refused save must leave the
    // table in insert, or the next step would have no record to fill.
    const struct
    {
        const char* what;
        std::function<void()> prepare;
        QString focusedRow;
    } checks[] = {
        {"no product", [] {}, u"Product #"_s},
        {"no code", [&] { pick(*w, "Product #", 0); }, u"Registration #"_s},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.what);
        c.prepare();
        MessageBox::clearShown();
        QTest::keyClick(w->grid(), Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"This field is required"_s});
        EXPECT_EQ(dm->ProductIDTable->state(), TableState::Insert);
        QWidget* focused = QApplication::focusWidget();
        InspectorRow* row = w->inspector()->row(c.focusedRow);
        // Either the row's editor or its line edit may hold the focus, depending on the kind of
        // row, so both are accepted.
        EXPECT_TRUE(focused == row->editor() || focused == row->lineEdit()) << "the failing row has the focus";
    }

    // The same code in other letters is refused by the store; the record stays in insert with what was typed.
    typeInto(w->inspector()->row(u"Registration #"_s)->lineEdit(), u"ABC1"_s);
    MessageBox::clearShown();
    QTest::keyClick(w->grid(), Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    // The beginning of the message is enough here. "ABC1" collides with the stored "abc1", so the
    // record count below stays at 1.
    EXPECT_TRUE(MessageBox::shownTexts().first().startsWith(u"Duplicate key found"_s))
        << MessageBox::lastText().toStdString();
    EXPECT_EQ(dm->ProductIDTable->state(), TableState::Insert);
    EXPECT_EQ(dm->ProductIDTable->value(u"RegistrationID"_s).toString(), u"ABC1"_s);
    EXPECT_EQ(countOf("ProductIDs.DAT"), 1);
    QTest::keyClick(w->grid(), Qt::Key_C, Qt::AltModifier);
    ASSERT_EQ(dm->ProductIDTable->state(), TableState::Browse);

    // A user chosen by hand and saved: the ID is used, and gone from the free IDs.
    ASSERT_EQ(dm->ProductIDTable->value(u"ProductIDNum"_s).toInt(), existing);
    // No edit is started first: choosing a user while browsing puts the record into edit by
    // itself, as the next line confirms.
    pick(*w, "User #", 0);
    ASSERT_EQ(dm->ProductIDTable->state(), TableState::Edit);
    QTest::keyClick(w->grid(), Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(dm->ProductIDTable->state(), TableState::Browse);
    EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", existing, "UserNum").toInt(), user);
    chooseFilter(*w, 1);
    EXPECT_EQ(dm->ProductIDTable->recordCount(), 0);
    chooseFilter(*w, 2);
    EXPECT_EQ(dm->ProductIDTable->recordCount(), 1);
}

TEST_F(RegIDFormTest, DeleteAsksAndTakesTheSalesThatCarryTheId)
{
    addKindProduct(u"P1"_s, u"One"_s, 1, u"A1"_s);
    // Describes which records refer to the ID under test. An assigned ID belongs to user 5. A
    // registration can carry it directly, and upgrades can carry it under a different
    // registration. The question is a template in which %1 becomes the ID number.
    struct Case
    {
        const char* label;
        bool assigned;
        bool registrationCarries;
        // Keep this at 0 or 1: the setup adds a single upgrade for any positive value, while the
        // expected upgrade count subtracts the number itself.
        int upgradesOfRegistration;
        int upgradesCarrying;
        const char* question;
    };
    const Case cases[] = {
        {"unused", false, false, 0, 0, "Delete Prod ID # %1?"},
        {"registration without upgrades", true, true, 0, 0,
         "Delete Prod ID # %1?\rThis will Delete 1 Registration Record(s)!"},
        {"registration with an upgrade", true, true, 1, 0,
         "Delete Prod ID # %1?\rThis will Delete 1 Registration Record(s)!\rThis will Delete 1 Upgrade Record(s)!"},
        {"upgrades only", true, false, 0, 2, "Delete Prod ID # %1?\rThis will Delete 2 Upgrade Record(s)!"},
    };
    auto w = openWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* table : {"ProductIDs", "Registrations", "Upgrades"}) {
            // Direct SQL bypasses the table objects, so the change is reported to the database for
            // each table. Every case thus starts from empty tables, and its counts don't depend on
            // the cases before it.
            dm->database().exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
            dm->database().noteChange(QLatin1String(table));
        }
        // These records of user 9 are the control group and must survive each delete. NumUpgrades
        // starts one above the upgrades to be removed: with two of them it is 3 and has to drop to
        // 1, and with none it starts and stays at 1. That is why one fixed value is expected at
        // the end.
        const int otherId = addId(u"P1"_s, u"OTHER1"_s, {}, 9);
        const int otherReg = add("Registrations.DAT", {{"UserNum", 9},
                                                       {"ProductID", u"P1"_s},
                                                       {"ProductIDNum", otherId},
                                                       {"NumUpgrades", c.upgradesCarrying + 1}});
        add("Upgrades.DAT", {{"RegNum", otherReg}, {"ProductIDNum", otherId}});
        const int id = addId(u"P1"_s, u"A100"_s, {}, c.assigned ? QVariant(5) : QVariant());
        int ownId = 0;
        if (c.registrationCarries) {
            const int reg = add("Registrations.DAT", {{"UserNum", 5},
                                                      {"ProductID", u"P1"_s},
                                                      {"ProductIDNum", id},
                                                      {"NumUpgrades", c.upgradesOfRegistration}});
            // The registration's upgrade carries an ID of its own. Deleting the registration takes
            // the upgrade along, but that ID must remain in the table without a user.
            if (c.upgradesOfRegistration > 0) {
                ownId = addId(u"P1"_s, u"UPG1"_s, {}, 5);
                add("Upgrades.DAT", {{"RegNum", reg}, {"ProductIDNum", ownId}});
            }
        }
        for (int u = 0; u < c.upgradesCarrying; ++u)
            add("Upgrades.DAT", {{"RegNum", otherReg}, {"ProductIDNum", id}});
        // The records were added without using this cursor, so it is refreshed and then placed on
        // the ID under test; the delete acts on the current record.
        dm->ProductIDTable->refresh();
        ASSERT_TRUE(dm->ProductIDTable->findKey({u"P1"_s, u"A100"_s}));
        // The action must be enabled before Alt+D is sent, or the key press would have no effect.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->DeleteAction()->isEnabled(); })) << "the idle update";

        // A registration in edit refuses the delete.
        dm->RegistrationTable->first();
        // There is a registration to edit in each case, since the control group always adds one.
        dm->RegistrationTable->edit();
        MessageBox::clearShown();
        QTest::keyClick(w->grid(), Qt::Key_D, Qt::AltModifier);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Please Save or Cancel your changes first"_s});
        // The edit has to be ended here, because it would make the window refuse the deletes that
        // follow as well.
        ASSERT_TRUE(dm->saveCancel(*dm->RegistrationTable));

        const int registrationsBefore = countOf("Registrations.DAT");
        const int upgradesBefore = countOf("Upgrades.DAT");
        MessageBox::clearShown();
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::keyClick(w->grid(), Qt::Key_D, Qt::AltModifier);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{QString::fromLatin1(c.question).arg(id)});
        EXPECT_TRUE(valueOf("ProductIDs.DAT", "ProdIDS", id, "ProductIDNum").isValid()) << "No keeps everything";

        MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::keyClick(w->grid(), Qt::Key_D, Qt::AltModifier);
        EXPECT_FALSE(valueOf("ProductIDs.DAT", "ProdIDS", id, "ProductIDNum").isValid());
        EXPECT_EQ(countOf("Registrations.DAT"), registrationsBefore - (c.registrationCarries ? 1 : 0));
        // For the registration with an upgrade, two registrations and two upgrades become one of
        // each. For the case with upgrades only, the single registration stays and three upgrades
        // become one.
        EXPECT_EQ(countOf("Upgrades.DAT"), upgradesBefore - c.upgradesOfRegistration - c.upgradesCarrying);
        EXPECT_EQ(valueOf("Registrations.DAT", "RegistrationTableIndex1", otherReg, "NumUpgrades").toInt(), 1);
        if (ownId) {
            EXPECT_TRUE(valueOf("ProductIDs.DAT", "ProdIDS", ownId, "UserNum").isNull()) << "the upgrade's ID is free";
        }
        EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", otherId, "UserNum").toInt(), 9);
        // The window shows all IDs here, so title and grid must match the stored count: 2 after
        // the case with a freed upgrade ID, 1 after the others.
        EXPECT_EQ(w->windowTitle(), QStringLiteral("%1 Product Registration ID's").arg(countOf("ProductIDs.DAT")));
        EXPECT_EQ(w->gridModel()->rowCount(), countOf("ProductIDs.DAT"));
    }
}
