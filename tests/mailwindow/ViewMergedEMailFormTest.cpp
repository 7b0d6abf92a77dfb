/*
 * Drives the merged order review window with simulated keys and clicks, then compares its boxes,
 * the order it holds and the database tables with expected values. The fixture keeps one window at
 * a time, and its message boxes run in test mode, where texts are recorded and an answer can be
 * set beforehand. Most tests are tables of cases run in a loop: open a window on a parsed order,
 * enter the case, read the result back. Saving tests take a snapshot before the click, so that a
 * refused or cancelled order can be shown to have written nothing. Cases that check the recorded
 * texts depend on that log having been cleared first.
 */
#include "OrderFixture.h"
#include "OrderWindows.h"

#include "catalogue/IdPool.h"
#include "mailwindow/gui/PickRegRecordForm.h"
#include "mailwindow/gui/ViewMergedEMailForm.h"
#include "shell/MessageBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {
// Joins the database fixture with the helpers that work the widgets, and owns the window under
// test.
class ReviewFormTest : public OrderFixture, protected OrderWindows
{
protected:
    // Test mode has to be on before a window opens, because some cases end in a message box. The
    // versions are set here since choosing P1 or P2 later has to bring up 7.0 in both version
    // lists.
    ReviewFormTest()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        setProductValue(QStringLiteral("P1"), "Version", QStringLiteral("7.0"));
        setProductValue(QStringLiteral("P2"), "Version", QStringLiteral("7.0"));
    }
    ~ReviewFormTest() override
    {
        // The window goes first, while message boxes are still in test mode and the database it
        // was built on still exists.
        form.reset();
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    // Returns a reference into the fixture's own pointer, so it is valid until the next open() or
    // form.reset(). The window is activated because many tests send keys and check the focus. The
    // check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    TViewMergedEMailForm& open(const MergedOrder& o)
    {
        // The new window is built before the assignment destroys the old one, so for a moment both
        // exist.
        form = std::make_unique<TViewMergedEMailForm>(*dm, o);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }

    std::unique_ptr<TViewMergedEMailForm> form;
};
} // namespace

TEST_F(ReviewFormTest, OptionClicksShowTheDependentBoxes)
{
    enum Click
    {
        Upgrade,
        NewUser,
        Reply,
        Update,
        NonBlank
    };
    // The state of the option boxes after the clicks. The field order matters: the expected rows
    // and the reading further down are both positional brace lists.
    struct Shown
    {
        bool newUserTicked, newUserEnabled, userIdEnabled, update, updateShown, nonBlank, nonBlankShown, overwrite,
            overwriteShown, regIdShown;
        bool operator==(const Shown&) const = default;
    };
    // A fresh review treats the buyer as new: that box is ticked and open to change, while the
    // user list is disabled and the dependent boxes are hidden.
    const Shown start{true, true, false, false, false, false, false, false, false, false};
    // Ticks and visibility are expected separately because a hidden box can keep its tick. After
    // "upgrade and back" the non-blank box is still ticked (true) but hidden (false), while the
    // update box has lost its tick as well. The overwrite box shows up in the one case where
    // non-blank is unticked while still visible.
    const struct
    {
        const char* label;
        QList<Click> clicks;
        Shown expected;
    } cases[] = {
        {"none", {}, start},
        {"upgrade", {Upgrade}, {false, false, true, true, true, true, true, false, false, true}},
        {"buyer not new, non blank only off",
         {NewUser, NonBlank},
         {false, true, true, true, true, false, true, true, true, false}},
        {"buyer not new, then the reply box",
         {NewUser, Reply},
         {true, true, false, false, false, true, false, false, false, false}},
        {"buyer not new, update off",
         {NewUser, Update},
         {false, true, true, false, true, true, false, false, false, false}},
        {"upgrade and back", {Upgrade, Upgrade}, {true, true, false, false, false, true, false, false, false, false}},
    };
    // A new window for each case, since clicks build on one another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TViewMergedEMailForm& f = open(parsedOrder());
        for (Click click : c.clicks) {
            QCheckBox* box = click == Upgrade   ? f.upgradeBox()
                             : click == NewUser ? f.newUserBox()
                             : click == Reply   ? f.generateReplyBox()
                             : click == Update  ? f.updateUserInfoBox()
                                                : f.nonBlankOnlyBox();
            // Qualified because the loop variable click hides the helper of the same name.
            ReviewFormTest::click(box);
        }
        // isVisible() is true only when the parents are shown too, so this reading needs the
        // window that open() waited for.
        const Shown shown{f.newUserBox()->isChecked(),        f.newUserBox()->isEnabled(),
                          f.userList()->isEnabled(),          f.updateUserInfoBox()->isChecked(),
                          f.updateUserInfoBox()->isVisible(), f.nonBlankOnlyBox()->isChecked(),
                          f.nonBlankOnlyBox()->isVisible(),   f.overwriteBlankBox()->isChecked(),
                          f.overwriteBlankBox()->isVisible(), f.regIdChoiceBox()->isVisible()};
        EXPECT_TRUE(shown == c.expected);
        // The order behind the window has to follow the boxes at once, without a save.
        EXPECT_EQ(f.order().isNewUser, shown.newUserTicked);
        EXPECT_EQ(f.order().overwriteBlank, shown.overwrite);
    }
}

TEST_F(ReviewFormTest, ChoosingAProductAppliesItsDefaultsAndTheIdLayout)
{
    TViewMergedEMailForm& f = open(parsedOrder());
    QTest::keyClick(&f, Qt::Key_R, Qt::AltModifier);
    // An ASSERT, because a widget on a tab page that is not current counts as invisible: the
    // visibility checks below would mean nothing on another page.
    ASSERT_EQ(f.pages()->currentIndex(), 1);
    // Until a product is chosen there is nothing to pick an ID, a fee or a version for.
    for (QWidget* w :
         std::initializer_list<QWidget*>{f.regIdRecList(), f.feesList(), f.versionBoughtList(), f.currentVersionList()})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_FALSE(f.genKeyButton()->isVisible());

    // P2 comes back after P1 so that the layout is checked when switching in both directions, not
    // just on the first choice.
    const struct
    {
        const char* product;
        bool generatorLayout; // P1 takes typed IDs (kind 0), P2 numbers its own
    } cases[] = {{"P2", false}, {"P1", true}, {"P2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        chooseByKeys(f.productList(), QLatin1String(c.product));
        EXPECT_EQ(f.order().productId, QLatin1String(c.product));
        EXPECT_EQ(f.edit(QStringLiteral("Price"))->text(), QStringLiteral("40.00"));
        EXPECT_EQ(f.edit(QStringLiteral("NetIncome"))->text(), QStringLiteral("40.00"));
        EXPECT_EQ(f.versionBoughtList()->currentText(), QStringLiteral("7.0"));
        EXPECT_EQ(f.currentVersionList()->currentText(), QStringLiteral("7.0"));
        EXPECT_TRUE(f.feesList()->isEnabled() && f.versionBoughtList()->isEnabled());
        // The two layouts exclude each other: P2 shows the list of ID records and P1 the key
        // button.
        EXPECT_EQ(f.regIdRecList()->isVisible(), !c.generatorLayout);
        EXPECT_EQ(f.genKeyButton()->isVisible(), c.generatorLayout);
        if (c.generatorLayout) {
            EXPECT_FALSE(f.genKeyButton()->isEnabled()) << "kind 0 types its IDs";
        }
        // With P2 the ID comes from a record, so the box is read-only; with P1 it is typed.
        EXPECT_EQ(f.edit(QStringLiteral("RegistrationID"))->isReadOnly(), !c.generatorLayout);
    }
    // The sale kind switches the price; the list does not clear from the keyboard.
    click(f.upgradeBox());
    // P2 is still chosen from the last case, so 40.00 drops to its upgrade price of 15.00 and
    // returns when the box is unticked.
    EXPECT_EQ(f.edit(QStringLiteral("Price"))->text(), QStringLiteral("15.00"));
    click(f.upgradeBox());
    EXPECT_EQ(f.edit(QStringLiteral("Price"))->text(), QStringLiteral("40.00"));
    QTest::keyClick(f.productList(), Qt::Key_Delete);
    EXPECT_EQ(f.productList()->currentText(), QStringLiteral("P2"));
}

TEST_F(ReviewFormTest, RegIdRecDropDown)
{
    // Three IDs of P2: one free, one held by the buyer, and one held by another user number, which
    // must not turn up in any of the lists.
    const int user = addFullUser();
    const int unused = addId(QStringLiteral("P2"), QStringLiteral("FREE-1"));
    const int previous = addId(QStringLiteral("P2"), QStringLiteral("MINE-1"), {}, user);
    addId(QStringLiteral("P2"), QStringLiteral("OTHER-1"), {}, user + 100);
    const struct
    {
        const char* label;
        bool upgrade;
        int choice; // "unused only", "previous only", "unused & Previous"
        bool chooseUser;
        // Empty means the list is expected to open; otherwise it stays closed and rows is not
        // compared.
        QStringList message;
        QList<int> rows;
    } cases[] = {
        {"new registration: unused only", false, 0, false, {}, {unused}},
        {"previous only without user", true, 1, false, {QStringLiteral("You must select the User ID first")}, {}},
        {"previous only", true, 1, true, {}, {previous}},
        {"unused and previous", true, 2, true, {}, {unused, previous}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        TViewMergedEMailForm& f = open(parsedOrder());
        chooseByKeys(f.productList(), QStringLiteral("P2"));
        if (c.upgrade)
            click(f.upgradeBox());
        // The choice box is shown for upgrades only, so a new registration leaves it alone. Each
        // Down key moves one entry: from index 0, choice 2 takes two presses.
        if (c.upgrade) {
            f.regIdChoiceBox()->setFocus();
            while (f.regIdChoiceBox()->currentIndex() < c.choice)
                QTest::keyClick(f.regIdChoiceBox(), Qt::Key_Down);
        }
        // Works because the upgrade click before it has enabled the user list.
        if (c.chooseUser)
            chooseByKeys(f.userList(), QString::number(user));
        f.regIdRecList()->setFocus();
        // F4 opens a combo box from the keyboard, which is the moment the window either fills the
        // list or refuses.
        QTest::keyClick(f.regIdRecList(), Qt::Key_F4);
        EXPECT_EQ(MessageBox::shownTexts(), c.message);
        EXPECT_EQ(f.regIdRecList()->view()->isVisible(), c.message.isEmpty());
        QList<int> rows;
        // The record number travels in the user role of each entry, so rows are compared by record
        // and not by their text.
        for (int i = 0; i < f.regIdRecList()->count(); ++i)
            rows << f.regIdRecList()->itemData(i, Qt::UserRole).toInt();
        if (c.message.isEmpty()) {
            EXPECT_EQ(rows, c.rows);
            // The first row, chosen in the open list, fills "Registration ID".
            QTest::keyClick(f.regIdRecList()->view(), Qt::Key_Return);
            EXPECT_FALSE(f.regIdRecList()->view()->isVisible());
            // Choosing an entry has to set both the record number in the order and the visible ID
            // text, which is compared with the stored record.
            EXPECT_EQ(f.order().regIdRecNum, std::optional<int>(c.rows.first()));
            EXPECT_EQ(f.edit(QStringLiteral("RegistrationID"))->text(),
                      valueOf("ProductIDs.DAT", "ProdIDS", c.rows.first(), "RegistrationID").toString());
        }
        // Closes this window before the next is built, as open() alone would overlap the two.
        form.reset();
    }
    // No unused ID for the product: the question, and no list.
    MessageBox::clearShown();
    TViewMergedEMailForm& f = open(parsedOrder());
    chooseByKeys(f.productList(), QStringLiteral("P1"));
    chooseByKeys(f.productList(), QStringLiteral("P2"));
    // The last free ID is taken after the product was chosen, so the question appears only if the
    // pool is read when the list opens.
    IdPool(*dm).assign(unused, user);
    f.regIdRecList()->setFocus();
    QTest::keyClick(f.regIdRecList(), Qt::Key_F4);
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList{QStringLiteral("No Un-Used Registration #'s for this Product, Do you want to Add One Now?")});
    EXPECT_FALSE(f.regIdRecList()->view()->isVisible());
}

TEST_F(ReviewFormTest, ZipAndPhoneFormsFollowTheChosenCountryAndATypedCountryJoinsTheList)
{
    // One window serves all the cases, so a country stays in force until a later row changes it.
    TViewMergedEMailForm& f = open(parsedOrder());
    QLineEdit* zip = f.edit(QStringLiteral("Zip"));
    QLineEdit* phone = f.edit(QStringLiteral("Phone"));
    // The same text is judged by country: zip 12345 passes for the U.S.A. but is marked for
    // Canada, while phone 555-1234 is marked for the U.S.A. and passes for Canada. For Germany
    // even "1" and "x" pass.
    const struct
    {
        const char* country; // nullptr: keep
        const char* zip;
        const char* phone;
        bool zipMarked;
        bool phoneMarked;
    } cases[] = {
        {nullptr, "1234", "555-123-4567", true, false},
        {nullptr, "12345", "555-1234", false, true},
        {"Canada", "12345", "555-1234", true, false},
        {"Canada", "K1A0B1", "", false, false},
        {"Germany", "1", "x", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country ? c.country : "U.S.A.") + " " + c.zip);
        if (c.country) {
            QLineEdit* countryText = f.countryBox()->lineEdit();
            f.countryBox()->setFocus();
            countryText->selectAll();
            QTest::keyClicks(countryText, QLatin1String(c.country));
            QTest::keyClick(countryText, Qt::Key_Return);
        }
        // The old text is deleted first because typing an empty string sends no keys and would
        // leave it in place.
        for (const auto& [box, text] : {std::pair{zip, c.zip}, std::pair{phone, c.phone}}) {
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Delete);
            QTest::keyClicks(box, QLatin1String(text));
        }
        EXPECT_EQ(f.marked(zip), c.zipMarked);
        EXPECT_EQ(f.marked(phone), c.phoneMarked);
        // The mark must also be visible, as a red background exactly when the text is refused.
        EXPECT_EQ(zip->palette().color(QPalette::Base) == QColor(Qt::red), c.zipMarked);
    }
    // Guards the check below: if the name were already listed, finding it later would prove
    // nothing.
    EXPECT_FALSE(settings.countries().contains(QStringLiteral("Atlantis")));
    QLineEdit* countryText = f.countryBox()->lineEdit();
    f.countryBox()->setFocus();
    countryText->selectAll();
    QTest::keyClicks(countryText, QStringLiteral("Atlantis"));
    // Here the typed country is taken by leaving the box, where the cases above used Return.
    QTest::keyClick(countryText, Qt::Key_Tab);
    EXPECT_TRUE(settings.countries().contains(QStringLiteral("Atlantis")));
    EXPECT_TRUE(settings.countriesChanged());
    EXPECT_GE(f.countryBox()->findText(QStringLiteral("Atlantis")), 0);
    EXPECT_EQ(f.order().Country, QStringLiteral("Atlantis"));
}

TEST_F(ReviewFormTest, SaveAndCancel)
{
    // A failed check: the message, the page turned and the box focused, the window open.
    TViewMergedEMailForm& f = open(parsedOrder());
    QTest::mouseClick(f.saveButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("This field is required")});
    EXPECT_EQ(f.pages()->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), f.productList());
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(countOf("Registrations.DAT"), 0);

    // "&Cancel" after choosing: nothing written.
    chooseByKeys(f.productList(), QStringLiteral("P2"));
    // Taken after the product is chosen, so it covers just what the cancel click might write.
    const std::string before = snapshot();
    QTest::mouseClick(f.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.committed());
    EXPECT_EQ(snapshot(), before);

    // Saved: the reply hook sees the sale; committed only with the delete box ticked.
    for (bool deleteEmail : {true, false}) {
        SCOPED_TRACE(deleteEmail ? "delete ticked" : "delete unticked");
        TViewMergedEMailForm& g = open(parsedOrder());
        chooseByKeys(g.productList(), QStringLiteral("P2"));
        if (!deleteEmail)
            click(g.deleteEmailBox());
        // The second is the first one's buyer, product and day again: the user is asked and goes on.
        EXPECT_EQ(g.duplicateWarning()->isVisible(), !deleteEmail);
        if (!deleteEmail)
            MessageBox::setNextAnswer(QMessageBox::Yes);
        // The hook captures these locals by reference, and its result supplies the keys for the
        // table lookups below.
        int replies = 0;
        OrderCommit::Result seen;
        g.setReplyHook([&](QWidget*, const OrderCommit::Result& saved, bool upgrade) {
            ++replies;
            seen = saved;
            EXPECT_FALSE(upgrade);
        });
        QTest::mouseClick(g.saveButton(), Qt::LeftButton);
        EXPECT_FALSE(g.isVisible());
        EXPECT_EQ(g.committed(), deleteEmail);
        EXPECT_EQ(replies, 1);
        // Checks the link between the rows: the registration points to the saved user, and that
        // user is the buyer.
        EXPECT_EQ(valueOf("Registrations.DAT", "RegistrationTableIndex1", seen.regNum, "UserNum").toInt(),
                  seen.userNum);
        EXPECT_EQ(valueOf("Users.DAT", "UserTableIndex1", seen.userNum, "LastName").toString(),
                  QStringLiteral("Smith"));
    }
}

TEST_F(ReviewFormTest, AnUpgradeOfSeveralRegistrationsAsksWhichOne)
{
    const int user = addFullUser();
    const int first = addRegistration(user, QStringLiteral("P2"));
    const int second = addRegistration(user, QStringLiteral("P2"));
    // The cancelled pass runs first and writes nothing, so the second pass still starts with no
    // upgrades on either registration.
    for (bool pick : {false, true}) {
        SCOPED_TRACE(pick ? "second picked" : "cancelled");
        MessageBox::clearShown();
        const std::string before = snapshot();
        TViewMergedEMailForm& f = open(parsedOrder());
        chooseByKeys(f.productList(), QStringLiteral("P2"));
        click(f.upgradeBox());
        chooseByKeys(f.userList(), QString::number(user));
        bool driven = false;
        // Queued before the save click, because that click does not return while the modal dialog
        // is open; the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TPickRegRecordForm*>(QApplication::activeModalWidget());
            // If some other modal window came up, it is closed so that the save click can return,
            // and driven stays false to fail the test.
            if (!dialog || !QTest::qWaitForWindowExposed(dialog)) {
                if (QApplication::activeModalWidget())
                    QApplication::activeModalWidget()->close();
                return;
            }
            driven = true;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Pick Registration Record"));
            QTableView* grid = dialog->grid();
            ASSERT_EQ(grid->model()->rowCount(), 2);
            // Row 1 is the second registration. visualRect() gives viewport coordinates, so the
            // click goes to the viewport and not to the table.
            const QRect cell = grid->visualRect(grid->model()->index(1, 0));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            // The row is selected in both passes, so cancelling must win over an existing
            // selection.
            QTest::mouseClick(pick ? dialog->okButton() : dialog->cancelButton(), Qt::LeftButton);
        });
        QTest::mouseClick(f.saveButton(), Qt::LeftButton);
        EXPECT_TRUE(driven);
        // Unlike a failed field check, a cancelled pick closes the review too, leaving it
        // uncommitted.
        EXPECT_FALSE(f.isVisible());
        if (!pick) {
            EXPECT_EQ(MessageBox::shownTexts(),
                      QStringList{QStringLiteral("You must select the Registration Record this upgrades")});
            EXPECT_FALSE(f.committed());
            EXPECT_EQ(snapshot(), before);
            continue;
        }
        EXPECT_TRUE(f.committed());
        // The upgrade is counted on the picked registration and not on the buyer's other one.
        EXPECT_EQ(numUpgrades(first), 0);
        EXPECT_EQ(numUpgrades(second), 1);
    }
}

// An order saved before shows why, and "&Save" asks before writing it: No keeps the review open with nothing
// written, Yes saves it.
TEST_F(ReviewFormTest, AnOrderSavedBeforeIsShownAndAskedAbout)
{
    // The earlier order that the cases below are measured against; the ASSERTs stop the test if it
    // was not stored.
    MergedOrder saved = fromMail(parsedOrder(), QStringLiteral("<m1@shop>"), 1, QStringLiteral("u1"));
    saved.productId = QStringLiteral("P2");
    ASSERT_TRUE(review.productChosen(saved));
    ASSERT_EQ(committer.commit(saved).status, OrderCommit::Status::Saved);

    // The first and third rows repeat the Message-ID with another address, and the second has a
    // new Message-ID but the same buyer, product and day, so each kind of match is tested alone.
    // The last row shares neither.
    const struct
    {
        const char* label;
        QString messageId;
        QString email;
        QString warning; // empty: none shown, nothing asked
        QMessageBox::StandardButton answer;
    } cases[] = {
        {"the same mail again, not saved", QStringLiteral("<m1@shop>"), QStringLiteral("other@example.com"),
         QStringLiteral("This mail was saved as an order before (a mail with the same Message-ID)."), QMessageBox::No},
        {"the same buyer, product and day, not saved", QStringLiteral("<m2@shop>"), QStringLiteral("Jo@Example.com"),
         QStringLiteral("Jo@Example.com already has a registration of P2 bought on %1.")
             .arg(dm->formats().shortDateText(QDate(2025, 5, 6))),
         QMessageBox::No},
        {"the same mail again, saved anyway", QStringLiteral("<m1@shop>"), QStringLiteral("other@example.com"),
         QStringLiteral("This mail was saved as an order before (a mail with the same Message-ID)."), QMessageBox::Yes},
        {"a new order", QStringLiteral("<m3@shop>"), QStringLiteral("new@example.com"), QString(), QMessageBox::No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        MergedOrder o = fromMail(parsedOrder(), c.messageId, 2, QStringLiteral("u-") + c.messageId);
        o.EMail = c.email;
        TViewMergedEMailForm& f = open(o);
        // Before a product is chosen only the mail itself can be known.
        EXPECT_EQ(f.duplicateWarning()->isVisible(), c.messageId == QLatin1String("<m1@shop>"));
        chooseByKeys(f.productList(), QStringLiteral("P2"));
        EXPECT_EQ(f.duplicateWarning()->isVisible(), !c.warning.isEmpty());
        if (!c.warning.isEmpty()) {
            EXPECT_EQ(f.duplicateWarning()->text(), c.warning);
        }
        const std::string before = snapshot();
        const int regs = countOf("Registrations.DAT");
        const int mails = countOf("CommittedMails.DAT");
        // An answer is prepared only when a question is expected, so none is left waiting after
        // the case that asks nothing.
        if (!c.warning.isEmpty())
            MessageBox::setNextAnswer(c.answer);
        QTest::mouseClick(f.saveButton(), Qt::LeftButton);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        } else {
            // The question is built from the same warning text that the window already shows.
            EXPECT_EQ(MessageBox::shownTexts(), QStringList{DuplicateOrder::question(c.warning)});
        }
        const bool goesOn = c.warning.isEmpty() || c.answer == QMessageBox::Yes;
        if (!goesOn) {
            EXPECT_TRUE(f.isVisible());
            EXPECT_FALSE(f.committed());
            EXPECT_EQ(snapshot(), before);
            EXPECT_EQ(countOf("CommittedMails.DAT"), mails);
            // After No the window is still open, so the case closes it itself.
            QTest::mouseClick(f.cancelButton(), Qt::LeftButton);
            continue;
        }
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(f.committed());
        // Saving anyway adds full rows of its own: even the mail with the repeated Message-ID is
        // recorded a second time.
        EXPECT_EQ(countOf("Registrations.DAT"), regs + 1);
        EXPECT_EQ(countOf("CommittedMails.DAT"), mails + 1);
    }
}
