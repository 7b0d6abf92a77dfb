/*
 * Drives the users window with simulated keys and clicks and compares what the controls show, what
 * the main user cursor holds and what the store has after a save. Tests open it through
 * openWindow, pick a user with clickRow, type into the inspector's rows and press Alt with a
 * letter to add, save, cancel or delete. Message boxes run in test mode: the answer is set before
 * the key that raises the question, and the texts are read afterwards. The input helpers process
 * pending events before they return, so the checks that follow see the window settled.
 */
#include "SalesFixture.h"

#include "base/IniFile.h"
#include "customers/UserRules.h"
#include "customers/gui/UsersForm.h"
#include "shell/ChildWindow.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

namespace {
// A data module with two products and sales stored through the rules; message boxes answered by the test.
class UsersFormTest : public SalesFixture
{
protected:
    // Test mode and the list of shown texts belong to MessageBox and not to one test, so they are
    // set up here and put back in the destructor.
    UsersFormTest()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
    }
    ~UsersFormTest() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    // Opens the window on the first user with the inspector showing, which the helpers that reach
    // for its rows depend on.
    std::unique_ptr<TUsersForm> openWindow()
    {
        // Users may have been added by the test just before, so the main cursor reads the table
        // again before the window is built on it.
        dm->UserTable->refresh();
        dm->UserTable->first();
        auto w = std::make_unique<TUsersForm>(*dm);
        w->resize(560, 640);
        w->show();
        w->activateWindow();
        // Without an active window the focus checks and the simulated keys would not be
        // dependable.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // F11 switches the inspector between open and closed, so it is pressed only when the
        // inspector is closed.
        if (!w->inspectorOpen())
            QTest::keyClick(w->grid(), Qt::Key_F11);
        EXPECT_TRUE(w->inspectorOpen());
        return w;
    }
    // The field must have a row whose editor is a line edit. For a field without a row,
    // rowForField gives a null pointer.
    static QLineEdit* line(TUsersForm& w, const char* field)
    {
        return w.inspector()->rowForField(QLatin1String(field))->lineEdit();
    }
    // Types into a row as the user does: focus, the keys replacing what was there, then Tab out.
    static void typeInto(QLineEdit* box, const QString& text)
    {
        box->setFocus(Qt::MouseFocusReason);
        // Lets everything the focus change has queued run first, so that it cannot disturb the
        // selection made next.
        QCoreApplication::processEvents();
        box->selectAll();
        // Needed for an empty text: keyClicks then sends no key at all, and the old content would
        // stay.
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    // Types a country into the box and confirms it with Return; Delete first drops the box's completion.
    static void typeCountry(TUsersForm& w, const QString& country)
    {
        // With the completion left in place, "U.S.A" without its last dot could be confirmed as
        // the listed "U.S.A.", and the test of near misses would be lost.
        QComboBox* box = w.countryBox();
        box->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        box->lineEdit()->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, country);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClick(box, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // Uses the Space key on the focused box, so the box need not be at a known position.
    static void toggle(QCheckBox* box)
    {
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_Space);
        QCoreApplication::processEvents();
    }
    static bool drawnRed(QLineEdit* box) { return box->palette().color(QPalette::Text) == QColor(Qt::red); }
    // The key goes to the grid, whichever row of the inspector had the focus before. Tests here
    // use A to add, S to save, C to cancel and D to delete.
    static void press(TUsersForm& w, Qt::Key letter)
    {
        QTest::keyClick(w.grid(), letter, Qt::AltModifier);
        QCoreApplication::processEvents();
    }
    // Column 0 of the grid holds the UserNum. The result is -1 when the user is not in the grid.
    int rowOfUser(TUsersForm& w, int userNum)
    {
        for (int r = 0; r < w.gridModel()->rowCount(); ++r)
            if (w.gridModel()->index(r, 0).data().toInt() == userNum)
                return r;
        return -1;
    }
    void clickRow(TUsersForm& w, int row)
    {
        // visualRect answers in the coordinates of the viewport, so the click has to be sent there
        // and not to the grid itself.
        const QRect cell = w.grid()->visualRect(w.gridModel()->index(row, 1));
        QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {}, cell.center());
        QCoreApplication::processEvents();
    }
};
} // namespace

// Leaving a row with a text that does not fit just colours it; the save is what refuses it, puts
// the focus on the first wrong field and keeps the insert open. With zip 1234 and phone 555-1234
// both rows are red, yet the refusal names Zip.
TEST_F(UsersFormTest, ZipAndPhoneFormsDrawRedAndDecideTheSave)
{
    const struct
    {
        const char* country;
        const char* zip;
        const char* phone;
        // The text expected in the row after typing. Upper-casing does not wait for a valid zip:
        // "k1a 0b1" becomes "K1A 0B1" and is still red because of the blank.
        const char* zipShown;
        bool zipRed;
        bool phoneRed;
        const char* refusedAt; // nullptr: saved
    } cases[] = {
        {"U.S.A.", "12345", "(555) 123-4567 x1234", "12345", false, false, nullptr},
        {"U.S.A.", "12345-6789", "555-123-4567", "12345-6789", false, false, nullptr},
        {"U.S.A.", "", "555 123-4567", "", false, false, nullptr},
        {"U.S.A.", "1234", "", "1234", true, false, "Zip"},
        {"U.S.A.", "12345", "123-4567", "12345", false, true, "Phone"},
        {"U.S.A.", "1234", "555-1234", "1234", true, true, "Zip"},
        {"Canada", "k1a0b1", "anything at all", "K1A0B1", false, false, nullptr},
        {"Canada", "k1a 0b1", "", "K1A 0B1", true, false, "Zip"},
        {"Germany", "1234", "0049 30 1234", "1234", false, false, nullptr},
        {"U.S.A", "1234", "12", "1234", false, false, nullptr}, // not the exact name: a country of its own
    };
    // One window serves all the rows, so each has to end in Browse, by a save or by a cancel,
    // before the next insert.
    auto w = openWindow();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " / " + c.zip + " / " + c.phone);
        MessageBox::clearShown();
        press(*w, Qt::Key_A);
        ASSERT_EQ(dm->UserTable->state(), TableState::Insert);
        const QString lastName = QStringLiteral("Case%1").arg(++n);
        typeInto(line(*w, "LastName"), lastName);
        // The country goes in before the zip because it decides both the form and the upper-casing
        // while the zip is typed.
        typeCountry(*w, QLatin1String(c.country));
        ASSERT_EQ(dm->UserTable->value(QStringLiteral("Country")).toString(), QLatin1String(c.country));
        typeInto(line(*w, "Zip"), QLatin1String(c.zip));
        typeInto(line(*w, "Phone"), QLatin1String(c.phone));
        EXPECT_EQ(line(*w, "Zip")->text(), QLatin1String(c.zipShown)) << "Canadian letters upper-cased as typed";
        EXPECT_EQ(drawnRed(line(*w, "Zip")), c.zipRed);
        // The window's own flag has to agree with the colour drawn.
        EXPECT_EQ(w->textFlagged(QStringLiteral("Zip")), c.zipRed);
        EXPECT_EQ(drawnRed(line(*w, "Phone")), c.phoneRed);
        EXPECT_EQ(dm->UserTable->state(), TableState::Insert) << "leaving a text that does not fit is allowed";

        press(*w, Qt::Key_S);
        if (c.refusedAt) {
            EXPECT_EQ(dm->UserTable->state(), TableState::Insert);
            EXPECT_EQ(MessageBox::lastText(), QStringLiteral("This field is required"));
            // The focus shows which field was refused, as the message is the same for both.
            EXPECT_TRUE(line(*w, c.refusedAt)->hasFocus());
            EXPECT_EQ(line(*w, "Zip")->text(), QLatin1String(c.zipShown)) << "the typed text stays";
            // A cancel ends the refused insert; without it the next Alt+A would not start from
            // Browse.
            press(*w, Qt::Key_C);
            ASSERT_EQ(dm->UserTable->state(), TableState::Browse);
            continue;
        }
        // On a failure here the last message box text tells which rule stood in the way.
        ASSERT_EQ(dm->UserTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        const int user = dm->UserTable->value(QStringLiteral("UserNum")).toInt();
        EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", user, "LastName").toString(), lastName);
        EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", user, "Zip").toString(), QLatin1String(c.zipShown));
        EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", user, "Phone").toString(), QLatin1String(c.phone));
        EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", user, "Country").toString(), QLatin1String(c.country));
        EXPECT_EQ(drawnRed(line(*w, "Zip")), false);
    }
}

// Zip and phone are typed once and then judged under one country after another. Both rows have to
// change colour when the country changes, although neither text is touched.
TEST_F(UsersFormTest, ChangingTheCountryChecksTheTextsAgain)
{
    addUser(QStringLiteral("Mover"));
    auto w = openWindow();
    typeInto(line(*w, "Zip"), QStringLiteral("k1a0b1"));
    ASSERT_EQ(dm->UserTable->state(), TableState::Edit) << "typing into a browsed user starts the edit";
    typeInto(line(*w, "Phone"), QStringLiteral("030 1234"));
    typeInto(line(*w, "State"), QStringLiteral("ny"));
    EXPECT_EQ(dm->UserTable->value(QStringLiteral("State")).toString(), QStringLiteral("NY")) << "typed in upper case";
    // The order of the steps matters. The zip stays in lower case until Canada turns it into
    // K1A0B1, and going back to the U.S.A. does not undo that. The phone 030 1234 is red only
    // where the U.S.A. form applies.
    const struct
    {
        const char* country;
        const char* zipShown;
        bool zipRed;
        bool phoneRed;
    } steps[] = {
        {"U.S.A.", "k1a0b1", true, true},
        {"Germany", "k1a0b1", false, false},
        {"Canada", "K1A0B1", false, false}, // put back under the Canadian form
        {"U.S.A.", "K1A0B1", true, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.country);
        typeCountry(*w, QLatin1String(s.country));
        EXPECT_EQ(dm->UserTable->value(QStringLiteral("Country")).toString(), QLatin1String(s.country));
        EXPECT_EQ(line(*w, "Zip")->text(), QLatin1String(s.zipShown));
        // The upper-cased text has to reach the record as well as the row, or a save would store
        // the old letters.
        EXPECT_EQ(dm->UserTable->value(QStringLiteral("Zip")).toString(), QLatin1String(s.zipShown));
        EXPECT_EQ(drawnRed(line(*w, "Zip")), s.zipRed);
        EXPECT_EQ(drawnRed(line(*w, "Phone")), s.phoneRed);
    }
    // Picking from the list with the arrow keys re-checks as well.
    QComboBox* box = w->countryBox();
    const int germany = box->findText(QStringLiteral("Germany"));
    ASSERT_GE(germany, 0);
    box->setFocus(Qt::TabFocusReason);
    // Each key press moves one entry towards Germany from whichever side the box stands on. The
    // assertion inside stops the loop when a press has no effect.
    while (box->currentIndex() != germany) {
        const int before = box->currentIndex();
        QTest::keyClick(box, before < germany ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_NE(box->currentIndex(), before);
    }
    EXPECT_EQ(dm->UserTable->value(QStringLiteral("Country")).toString(), QStringLiteral("Germany"));
    EXPECT_FALSE(drawnRed(line(*w, "Zip")));
    // Germany has no form, so the Canadian zip and the short phone are accepted.
    press(*w, Qt::Key_S);
    EXPECT_EQ(dm->UserTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();

    // A saved German address shown under the U.S.A. form is red at once, on moving to it.
    const int other = add("Users.DAT", {{"LastName", QStringLiteral("Aaron")},
                                        {"Country", QStringLiteral("U.S.A.")},
                                        {"Zip", QStringLiteral("1234")}});
    // The user was added outside the window, with a zip that a save would refuse. The cursor has
    // to read the table again before the row can be found and clicked.
    dm->UserTable->refresh();
    clickRow(*w, rowOfUser(*w, other));
    ASSERT_EQ(dm->UserTable->value(QStringLiteral("UserNum")).toInt(), other);
    EXPECT_TRUE(drawnRed(line(*w, "Zip")));
    // An empty phone is not marked, even where a form applies.
    EXPECT_FALSE(drawnRed(line(*w, "Phone")));
}

// Follows a country through the settings' list, the box and the record: a new one is added to the
// list, a listed one is recognised, and a stored one that is not listed is merely shown.
TEST_F(UsersFormTest, ATypedCountryJoinsTheListAndTheBox)
{
    addUser(QStringLiteral("Traveller"));
    auto w = openWindow();
    // The test would prove nothing if the name were already in the list.
    ASSERT_FALSE(settings.countries().contains(QStringLiteral("Österreich")));
    typeCountry(*w, QStringLiteral("Österreich"));
    ASSERT_EQ(dm->UserTable->state(), TableState::Edit);
    EXPECT_TRUE(settings.countries().contains(QStringLiteral("Österreich")));
    EXPECT_TRUE(settings.countriesChanged()) << "the list is marked to be saved";
    QStringList inBox;
    for (int i = 0; i < w->countryBox()->count(); ++i)
        inBox << w->countryBox()->itemText(i);
    // Comparing the whole list covers the order and would also reveal a name that was added twice.
    EXPECT_EQ(inBox, settings.countries()) << "the box shows the list in its order";
    press(*w, Qt::Key_S);
    ASSERT_EQ(dm->UserTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
    EXPECT_EQ(w->countryBox()->currentText(), QStringLiteral("Österreich"));

    // Typing a listed country in other letter case picks the listed one; nothing is added.
    const qsizetype listed = settings.countries().size();
    // The save above has ended the edit, so this starts a new one; it is cancelled below and the
    // stored country stays as it was.
    typeCountry(*w, QStringLiteral("canada"));
    EXPECT_EQ(dm->UserTable->value(QStringLiteral("Country")).toString(), QStringLiteral("Canada"));
    EXPECT_EQ(settings.countries().size(), listed);
    EXPECT_EQ(w->countryBox()->count(), listed);
    press(*w, Qt::Key_C);

    // A stored country the list does not hold is shown as it is; looking at it adds nothing and edits nothing.
    const int far = add("Users.DAT", {{"LastName", QStringLiteral("Aaberg")}, {"Country", QStringLiteral("Atlantis")}});
    dm->UserTable->refresh();
    // Moving to the user fills the box with a country that has no entry in the list.
    clickRow(*w, rowOfUser(*w, far));
    EXPECT_EQ(w->countryBox()->currentText(), QStringLiteral("Atlantis"));
    // The focus enters the box and leaves it with nothing typed. Leaving must not be taken for a
    // confirmed country, or looking at the user would start an edit and extend the list.
    w->countryBox()->setFocus(Qt::TabFocusReason);
    line(*w, "City")->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(dm->UserTable->state(), TableState::Browse);
    EXPECT_FALSE(settings.countries().contains(QStringLiteral("Atlantis")));
    // Emptied by the user, it stays empty.
    typeCountry(*w, QString());
    EXPECT_EQ(dm->UserTable->state(), TableState::Edit);
    EXPECT_EQ(dm->UserTable->value(QStringLiteral("Country")).toString(), QString());
    EXPECT_EQ(w->countryBox()->currentText(), QString());
    press(*w, Qt::Key_C);
    // The cancel has to bring back the stored country in the box, although the list does not
    // contain it.
    EXPECT_EQ(w->countryBox()->currentText(), QStringLiteral("Atlantis"));
}

// Repeats the flag rules through the controls, where a change has to show in the record and in the
// check box alike.
TEST_F(UsersFormTest, ValidEmailOnInsertAndTheFlagRulesWhileEditing)
{
    auto w = openWindow();
    // The check box is not touched in these inserts, so the flag comes from the address alone, and
    // blanks count as no address.
    const struct
    {
        const char* email;
        bool valid;
    } inserts[] = {{"ann@example.com", true}, {"", false}, {"   ", false}};
    int n = 0;
    for (const auto& c : inserts) {
        SCOPED_TRACE(std::string("email '") + c.email + "'");
        press(*w, Qt::Key_A);
        typeInto(line(*w, "LastName"), QStringLiteral("Mail%1").arg(++n));
        typeInto(line(*w, "EMail"), QLatin1String(c.email));
        press(*w, Qt::Key_S);
        ASSERT_EQ(dm->UserTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        const int user = dm->UserTable->value(QStringLiteral("UserNum")).toInt();
        EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", user, "ValidEmail").toBool(), c.valid);
        // The box in the inspector has to follow what the save decided, not just the stored
        // record.
        EXPECT_EQ(
            static_cast<QCheckBox*>(w->inspector()->rowForField(QStringLiteral("ValidEmail"))->editor())->isChecked(),
            c.valid);
    }

    // Editing: clicking either flag while EMail is empty leaves "Valid Email" unticked; emptying EMail unticks it.
    const int user = add(
        "Users.DAT",
        {{"LastName", QStringLiteral("Aardvark")}, {"EMail", QStringLiteral("a@example.com")}, {"ValidEmail", false}});
    dm->UserTable->refresh();
    clickRow(*w, rowOfUser(*w, user));
    auto* valid = static_cast<QCheckBox*>(w->inspector()->rowForField(QStringLiteral("ValidEmail"))->editor());
    auto* noSolicit = static_cast<QCheckBox*>(w->inspector()->rowForField(QStringLiteral("NoSolicit"))->editor());
    // The user starts with an address and an unticked flag, so this click ticks it and starts the
    // edit.
    toggle(valid);
    ASSERT_EQ(dm->UserTable->state(), TableState::Edit);
    EXPECT_TRUE(dm->UserTable->value(QStringLiteral("ValidEmail")).toBool()) << "an address is there";
    // Blanks alone are enough to clear the flag, and the box has to follow at once.
    typeInto(line(*w, "EMail"), QStringLiteral("  "));
    EXPECT_FALSE(dm->UserTable->value(QStringLiteral("ValidEmail")).toBool());
    EXPECT_FALSE(valid->isChecked());
    const struct
    {
        QCheckBox* box;
        const char* name;
    } clicks[] = {{valid, "Valid Email"}, {noSolicit, "No Solicit"}};
    typeInto(line(*w, "EMail"), QString());
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        // The rules would not let a ticked flag stand without an address, so it is put into the
        // record by hand, and reload brings the box in line before the click.
        dm->UserTable->setValue(QStringLiteral("ValidEmail"), true);
        w->inspector()->reload();
        toggle(c.box);
        // When No Solicit is the box clicked, Valid Email has to be cleared although it was not
        // the one touched.
        EXPECT_FALSE(dm->UserTable->value(QStringLiteral("ValidEmail")).toBool());
        EXPECT_FALSE(valid->isChecked());
    }
    // No Solicit got a single click and keeps its own tick; the rule affects the other flag.
    EXPECT_TRUE(noSolicit->isChecked());
    // An edited user keeps the flag as left, whatever the address.
    typeInto(line(*w, "EMail"), QStringLiteral("new@example.com"));
    // The address is filled again, but this is an edited user, so the save does not tick the flag
    // as it would for a new one.
    press(*w, Qt::Key_S);
    ASSERT_EQ(dm->UserTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
    EXPECT_FALSE(valueOf("Users.DAT", "UserTableIndex1", user, "ValidEmail").toBool());
    EXPECT_TRUE(valueOf("Users.DAT", "UserTableIndex1", user, "NoSolicit").toBool());
}

// Covers the three ways a delete can go: refused because another table is being edited, declined
// at the question, and carried out.
TEST_F(UsersFormTest, DeleteAsksWithTheNameAndRegistrationsAndIsRefusedWhileASaleIsEdited)
{
    const int user = addUser(QStringLiteral("Smith"), QStringLiteral("John"));
    const int keeper = addUser(QStringLiteral("Keeper"));
    const int id1 = addId(QStringLiteral("P1"), QStringLiteral("K-1"));
    const int id2 = addId(QStringLiteral("P1"), QStringLiteral("K-2"));
    const int reg1 = saveNewRegistration(user, QStringLiteral("P1"), id1, true);
    saveNewRegistration(user, QStringLiteral("P1"), id2, false);
    const int keptReg = saveNewRegistration(keeper, QStringLiteral("P2"), 0, false);
    const int id3 = addId(QStringLiteral("P1"), QStringLiteral("K-3"));
    ASSERT_GT(saveNewUpgrade(reg1, id3, true), 0);
    // The save helper answers 0 for a refused sale, so a product above 0 shows that both
    // registrations were stored.
    ASSERT_GT(reg1 * keptReg, 0);
    auto w = openWindow();
    clickRow(*w, rowOfUser(*w, user));
    ASSERT_EQ(dm->UserTable->value(QStringLiteral("UserNum")).toInt(), user);

    // Refused while a sale or an ID is edited; nothing asked, nothing gone.
    for (TmeDBISAMTable* t : {dm->RegistrationTable, dm->ProductIDTable, dm->UpgradeTable}) {
        SCOPED_TRACE(t->tableName().toStdString());
        MessageBox::clearShown();
        // An open insert counts as editing just as an open edit does.
        t->insert();
        press(*w, Qt::Key_D);
        // The refusal is the one text shown, so the question was not asked at all.
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("Please Save or Cancel your changes first")});
        EXPECT_TRUE(valueOf("Users.DAT", "UserTableIndex1", user, "UserNum").isValid());
        // Leaves the table free, so that the next pass is blocked by its own table alone and the
        // delete below is not blocked.
        dm->saveCancel(*t);
    }

    // "No" keeps everything; "Yes" removes the user with the sales and frees the IDs.
    const QString question = QStringLiteral("Delete John Smith?\rThis will Delete 2 Registration Record(s)!");
    // After "No" the cursor must still stand on the same user, because the second Alt+D asks the
    // same question without another click.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        MessageBox::clearShown();
        MessageBox::setNextAnswer(answer);
        press(*w, Qt::Key_D);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{question});
    }
    EXPECT_FALSE(valueOf("Users.DAT", "UserTableIndex1", user, "UserNum").isValid());
    EXPECT_FALSE(valueOf("Registrations.DAT", "RegistrationTableIndex1", reg1, "RegNum").isValid());
    EXPECT_TRUE(valueOf("Registrations.DAT", "RegistrationTableIndex1", keptReg, "RegNum").isValid());
    // The third ID belonged to the upgrade, which goes with its registration although the question
    // does not mention it.
    for (int id : {id1, id2, id3}) {
        EXPECT_TRUE(idUser(id).isNull()) << id;
        EXPECT_FALSE(idFraud(id)) << id;
    }
    // The number in the title has to follow the delete: of two users one is left.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("1 Users"));
    EXPECT_EQ(dm->UserTable->value(QStringLiteral("UserNum")).toInt(), keeper) << "the cursor stands on a user";

    // The other user's question counts that user's own registrations.
    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::No);
    // No row was clicked in between, so the question must be about the user the cursor moved to.
    press(*w, Qt::Key_D);
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList{QStringLiteral("Delete Ann Keeper?\rThis will Delete 1 Registration Record(s)!")});
}

// The mark is not set on the user directly; saving a fraudulent sale puts it there, and the grid
// has to show it.
TEST_F(UsersFormTest, FraudulentUsersAreDrawnRedAndHaveNoFraudRow)
{
    const int honest = addUser(QStringLiteral("Able"));
    const int fraud = addUser(QStringLiteral("Baker"));
    const int id = addId(QStringLiteral("P1"), QStringLiteral("F-1"));
    saveNewRegistration(fraud, QStringLiteral("P1"), id, true);
    ASSERT_TRUE(userFraud(fraud));
    auto w = openWindow();
    // A null pointer here means that the inspector offers no row for changing the mark by hand.
    EXPECT_EQ(w->inspector()->rowForField(QStringLiteral("Fraud")), nullptr);
    TableGridModel* model = w->gridModel();
    // Qt's tester watches the model while the rows change and, in Fatal mode, aborts the test as
    // soon as the model breaks its contract.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QColor activeRow = model->colours().activeRow;
    ASSERT_TRUE(activeRow.isValid());
    const int honestRow = rowOfUser(*w, honest);
    const int fraudRow = rowOfUser(*w, fraud);
    // The colours depend on which row is current. A fraudulent user has a red background with
    // black text on other rows; on the current row the active colour stays and the text turns red.
    // An invalid colour in this table means that red must not appear in either role.
    const struct
    {
        int current;
        int row;
        QColor background;
        QColor text;
    } cases[] = {
        {honestRow, fraudRow, QColor(Qt::red), QColor(Qt::black)},
        {fraudRow, fraudRow, activeRow, QColor(Qt::red)},
        {fraudRow, honestRow, QColor(), QColor()}, // the grid's own colours
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << ", row " << c.row);
        clickRow(*w, c.current);
        // The expected colours hold only if the click has really moved the current row.
        ASSERT_EQ(model->currentRow(), c.current);
        const QModelIndex cell = model->index(c.row, 1);
        if (c.background.isValid()) {
            EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QColor>(), c.background);
            EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), c.text);
        } else {
            EXPECT_NE(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
            EXPECT_NE(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        }
    }
}

// Goes the whole way from the main window's shortcut to the opened window, its help page, its
// saved settings and its closing.
TEST_F(UsersFormTest, TheMainWindowsUsersActionOpensTheWindowWithItsHelpPage)
{
    // Registers the help pages with Qt's resource system. Resources linked from a static library
    // are not registered by themselves, and the page could then not be opened below.
    Q_INIT_RESOURCE(users_help);
    addUser(QStringLiteral("Opened"));
    // The registry is shared by the program's windows, so it is emptied before this test's kind is
    // registered and again at the end.
    ChildWindows::clearRegistry();
    TUsersForm::registerWindowKind(*dm);
    QString topicShown;
    // Takes the place of the real viewer and records the topic. It refers to a local of this test
    // and therefore has to be removed before the test returns.
    TableForm::setHelpViewer([&](QWidget*, const QString& topic) { topicShown = topic; });
    {
        settings.wizardRan = true; // a later run: no setup wizard beside the windows
        TMainForm main(settings);
        main.setShowTipsAtStart(false);
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        ASSERT_TRUE(main.action(QStringLiteral("OpenUsersAction"))->isEnabled());
        QTest::keyClick(&main, Qt::Key_U, Qt::ControlModifier);
        QCoreApplication::processEvents();
        // The cast gives null both when no window is registered under the name and when it is of
        // another type.
        auto* w = dynamic_cast<TUsersForm*>(ChildWindows::find(QStringLiteral("TUsersForm")));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("1 Users"));
        EXPECT_EQ(w->sortBox()->currentText(), QStringLiteral("Last Name"));
        // The topic equals the class name, and the page looked up next is stored under the same
        // name.
        QTest::keyClick(w->grid(), Qt::Key_H, Qt::AltModifier);
        EXPECT_EQ(topicShown, QStringLiteral("TUsersForm"));
        QFile page(QStringLiteral(":/help/TUsersForm.html"));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_TRUE(page.readAll().contains("<title>Users</title>"));
        // The sort box is kept with the window's placement.
        w->sortBox()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w->sortBox(), Qt::Key_Down);
        ASSERT_EQ(w->sortBox()->currentText(), QStringLiteral("EMail"));
        IniFile placement;
        w->SaveFormSettings(placement);
        // The box is saved by position, and EMail stands at 2. The default of -1 would show that
        // no value had been written.
        EXPECT_EQ(placement.readInteger(QStringLiteral("TUsersForm"), QStringLiteral("Sort"), -1), 2);
        QTest::keyClick(w->grid(), Qt::Key_L, Qt::AltModifier);
        // Closing leaves the window to be deleted later. Sending the pending delete events
        // finishes that before the registry is asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ChildWindows::find(QStringLiteral("TUsersForm")), nullptr);
        main.close();
    }
    // The main window is already gone at the end of the block, so nothing of it can still call the
    // viewer.
    TableForm::setHelpViewer({});
    ChildWindows::clearRegistry();
}

// Two users share the last name and each has one registration. Carrying the new name over by name
// and not by user number would change both.
TEST_F(UsersFormTest, ANewLastNameReachesOnlyThisUsersRegistrations)
{
    const int user = addUser(QStringLiteral("Smith"), QStringLiteral("Ann"));
    const int other = addUser(QStringLiteral("Smith"), QStringLiteral("Bob"));
    const int reg = saveNewRegistration(user, QStringLiteral("P2"), 0, false);
    const int otherReg = saveNewRegistration(other, QStringLiteral("P2"), 0, false);
    auto w = openWindow();
    clickRow(*w, rowOfUser(*w, user));
    typeInto(line(*w, "LastName"), QStringLiteral("Smyth"));
    // The registrations are rewritten as part of the save, so the stored copies can be compared
    // straight after it.
    press(*w, Qt::Key_S);
    ASSERT_EQ(dm->UserTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
    EXPECT_EQ(valueOf("Registrations.DAT", "RegistrationTableIndex1", reg, "UserName").toString(), "Smyth");
    EXPECT_EQ(valueOf("Registrations.DAT", "RegistrationTableIndex1", otherReg, "UserName").toString(), "Smith");
}

// Closing the inspector during an edit asks whether to save, and that save passes the same checks
// as Alt+S. The inspector closes only when the save succeeds.
TEST_F(UsersFormTest, CollapsingTheInspectorAsksAndRunsTheChecks)
{
    const int user = addUser(QStringLiteral("Folder"));
    auto w = openWindow();
    // The helper gave the user the country U.S.A., so a zip of four digits does not fit.
    typeInto(line(*w, "Zip"), QStringLiteral("1234"));
    ASSERT_EQ(dm->UserTable->state(), TableState::Edit);
    // "Yes" saves: the zip that does not fit keeps the inspector open on its row.
    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(w->grid(), Qt::Key_F11);
    QCoreApplication::processEvents();
    // Two boxes appear in this order: the question, answered with "Yes", and then the refusal that
    // the save brought up.
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList({QStringLiteral("Save Changes?"), QStringLiteral("This field is required")}));
    // The refused save leaves the edit open, so the inspector must stay and lead the user to the
    // wrong text.
    EXPECT_TRUE(w->inspectorOpen());
    EXPECT_EQ(dm->UserTable->state(), TableState::Edit);
    EXPECT_TRUE(line(*w, "Zip")->hasFocus());
    // A zip that fits is saved by the same question.
    typeInto(line(*w, "Zip"), QStringLiteral("12345"));
    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(w->grid(), Qt::Key_F11);
    QCoreApplication::processEvents();
    // The same key and answer now show the question alone, as the corrected zip raises no refusal.
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("Save Changes?")});
    EXPECT_FALSE(w->inspectorOpen());
    EXPECT_EQ(dm->UserTable->state(), TableState::Browse);
    EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", user, "Zip").toString(), QStringLiteral("12345"));
}
