/*
 * Checks the main window from outside: tests trigger its named actions or close it, then look at
 * the widgets, the registry of child windows and the settings. The fixture has the program running
 * before each test, with FakeWindow behind the user and product kinds. Settings live in memory
 * while the program runs and reach the file when the main window closes, so a test that reads the
 * file closes the form first. The help tests share one help window, found through
 * HelpWindow::current(), and close it at the end.
 */
#include "MainFormFixture.h"

#include "shell/HelpWindow.h"
#include "shell/TipOfDay.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

namespace {

// A separator becomes a dash, so one list comparison covers texts, order and the places of the
// separators. It serves the menu bar as well as single menus.
QStringList menuTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (const QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QMenu* topMenu(TMainForm& form, const QString& title)
{
    // The title is compared with its ampersand, so "File" would find nothing and give null.
    for (QAction* action : form.menuBar()->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

} // namespace

TEST_F(MainFormFixture, ActionsHaveTheirCaptionsAndShortcuts)
{
    // Captions are compared to the letter, including ampersands and the blank that ends the one
    // for bugs and requests. An empty shortcut is a demand too: it becomes an empty QKeySequence,
    // so an action that gained a shortcut would fail.
    const struct
    {
        const char* name;
        const char* caption;
        const char* shortcut;
    } cases[] = {
        {"OpenProductsAction", "&Products...", "Ctrl+P"},
        {"OpenFeesAction", "&Fees...", "Ctrl+F"},
        {"OpenProdRegIDs", "Product Registration &ID's...", "Ctrl+I"},
        {"OpenUsersAction", "&Users...", "Ctrl+U"},
        {"OpenRegistrations", "&Registrations...", "Ctrl+R"},
        {"OpenRegistrationReplys", "Registration Repl&ys...", "Ctrl+Y"},
        {"OpenEMailParsersAction", "E&Mail Parsers...", "Ctrl+M"},
        {"OpenEMailAction", "&EMail...", "Ctrl+E"},
        {"OpenEMailNotesAction", "EMail &Notes...", "Ctrl+N"},
        {"OpenBugRequestAction", "&Bugs and Requests... ", "Ctrl+B"},
        {"ExitAction", "E&xit", ""},
        {"ToggleMainToolBar", "Main &ToolBar", ""},
        {"ToggleBtnCaptions", "Button &Captions", ""},
        {"ToggleDeskTopList", "&DeskTop List", ""},
        {"TotalProdRegRepAction", "Total Product &Registrations...", ""},
        {"RptFraudAction", "&Fraudulent Registrations...", ""},
        {"TotalTaxFeeRepAction", "Total &Tax and Fees...", ""},
        {"Customize", "&Customize...", "Ctrl+C"},
        {"SaveDesktop", "&Save...", ""},
        {"DeleteDeskTop", "&Delete...", ""},
        {"PickDeskTop", "Pick", ""},
        {"ZipData", "&Backup...", ""},
        {"UnZipData", "&Restore...", ""},
        {"RepairData", "Re&pair...", ""},
        {"SetupWizardAction", "&Setup Wizard...", ""},
        {"OpenUpgradeAction", "&Upgrade...", ""},
        {"HelpContentsAction", "&Contents", ""},
        {"HelpTopicSearchAction", "&Topic Search", ""},
        {"HelpOnHelpAction", "&Help on Help", ""},
        {"FAQAction", "&FAQ (frequently asked questions)", ""},
        {"TipsAction", "Ti&ps", ""},
        {"ContactUsAction", "Contact &Us", ""},
        {"MarvettWebPageAction", "Marvett Software &Web Page", ""},
        {"AboutAction", "&About Quorvane...", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* action = form->action(QString::fromLatin1(c.name));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QString::fromLatin1(c.caption));
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut)));
    }
    // Registered kinds can be opened; kinds whose windows do not exist yet stay disabled.
    EXPECT_TRUE(form->action("OpenUsersAction")->isEnabled());
    // The fixture registers these two kinds before it builds the form; fees and bug requests have
    // no entry in the registry.
    EXPECT_TRUE(form->action("OpenProductsAction")->isEnabled());
    EXPECT_FALSE(form->action("OpenFeesAction")->isEnabled());
    EXPECT_FALSE(form->action("OpenBugRequestAction")->isEnabled());
}

TEST_F(MainFormFixture, MenusAndToolbarAreInTheirOrder)
{
    EXPECT_EQ(menuTexts(form->menuBar()->actions()),
              QStringList({"&File", "&View", "&Reports", "&Utility", "&Help"}));
    EXPECT_EQ(menuTexts(topMenu(*form, "&File")->actions()),
              QStringList({"&Products...", "&Fees...", "Product Registration &ID's...", "&Users...",
                           "&Registrations...", "Registration Repl&ys...", "E&Mail Parsers...", "&EMail...",
                           "EMail &Notes...", "&Bugs and Requests... ", "-", "E&xit"}));
    EXPECT_EQ(menuTexts(topMenu(*form, "&View")->actions()),
              QStringList({"Main &ToolBar", "Button &Captions", "&DeskTop List"}));
    EXPECT_EQ(menuTexts(topMenu(*form, "&Utility")->actions()),
              QStringList({"&Customize...", "-", "Desk&Top", "&Data", "-", "&Setup Wizard...", "&Upgrade..."}));
    EXPECT_EQ(menuTexts(topMenu(*form, "&Help")->actions()),
              QStringList({"&Contents", "&Topic Search", "&Help on Help", "&FAQ (frequently asked questions)",
                           "Ti&ps", "-", "Contact &Us", "Marvett Software &Web Page", "-", "&About Quorvane..."}));

    const QList<QAction*> buttons = form->mainToolBar()->actions();
    QStringList hints;
    for (const QAction* button : buttons) {
        if (!button->isSeparator() && !button->toolTip().isEmpty())
            hints << button->toolTip();
    }
    // Only the first twelve hints are compared, separators and buttons without a hint left out, so
    // more may follow on the toolbar without failing here.
    EXPECT_EQ(hints.mid(0, 12),
              QStringList({"Products", "Fees", "Product Registration ID's", "Users", "Registrations",
                           "Registration Replys", "EMail Parsers", "EMail", "EMail Notes", "Bugs and Requests",
                           "Help", "Exit"}));
    // This counts toolbar places, not hints. A separator has no icon, so the check also demands
    // that the first ten places are buttons with nothing between them.
    for (const QAction* button : buttons.mid(0, 10))
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    EXPECT_EQ(form->mainToolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

TEST_F(MainFormFixture, TitleFollowsTheCompany)
{
    // The title is the company, a blank and a fixed text. With no company yet the blank is still
    // there, hence the leading one.
    EXPECT_EQ(form->windowTitle(), " Registration Database");
    EXPECT_EQ(TMainForm::titleFor("Acme Tools"), "Acme Tools Registration Database");
}

TEST_F(MainFormFixture, ViewTogglesFlipAndAreKeptInTheSettingsFile)
{
    // A toolbar counts as visible only inside a shown window, so without this the checks for
    // hiding would pass for the wrong reason.
    form->show();
    ASSERT_TRUE(form->mainToolBar()->isVisible());
    FakeWindow* users = openFake("TUsersForm");
    // Opening may already have applied the settings, so the count is taken here and compared by
    // difference. Of the three toggles below just one, the captions, may add to it.
    const int applied = users->userSettingsApplied;

    form->action("ToggleMainToolBar")->trigger();
    form->action("ToggleBtnCaptions")->trigger();
    form->action("ToggleDeskTopList")->trigger();
    EXPECT_FALSE(form->mainToolBar()->isVisible());
    EXPECT_FALSE(form->action("ToggleMainToolBar")->isChecked());
    EXPECT_TRUE(form->action("ToggleBtnCaptions")->isChecked());
    EXPECT_FALSE(form->action("ToggleDeskTopList")->isChecked());
    EXPECT_EQ(users->userSettingsApplied, applied + 1) << "caption toggle re-applies the settings to open windows";

    stopProgram();
    const IniFile ini = readIni(ProgramFolder::settingsFile());
    // Each default is the opposite of the expected value, so a key missing from the file fails the
    // check instead of passing by its default.
    EXPECT_FALSE(ini.readBool("Customize", "ShowMainToolBar", true));
    EXPECT_TRUE(ini.readBool("Customize", "ShowBtnCaptions", false));
    EXPECT_FALSE(ini.readBool("Customize", "ShowDeskTopList", true));

    startProgram();
    form->show();
    EXPECT_FALSE(form->mainToolBar()->isVisible());
    EXPECT_FALSE(form->deskTopList()->isVisible());
}

TEST_F(MainFormFixture, ClosingIsRefusedWhileATableIsEditedThenClosesEverything)
{
    state->settings().company = QStringLiteral("Acme");
    form->show();
    FakeWindow* users = openFake("TUsersForm");
    ASSERT_NE(users, nullptr);
    // An inserted record that isn't saved keeps the table out of Browse. The refusal has to come
    // before anything is undone: the child window stays, the store stays open and no settings file
    // is written.
    dm->ProductTable->insert();

    EXPECT_FALSE(form->close());
    EXPECT_EQ(MessageBox::lastText(), "Please Save or Cancel your changes first");
    EXPECT_NE(ChildWindows::find("TUsersForm"), nullptr);
    EXPECT_TRUE(dm->isOpen());
    EXPECT_FALSE(QFile::exists(ProgramFolder::settingsFile()));

    // A window that refuses to close keeps the program open too.
    dm->saveCancel(*dm->ProductTable);
    // The tables are back in Browse, so the only thing left to stop the close is canClose() of
    // this window, which now answers false.
    users->refuseClose = true;
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(dm->isOpen());

    users->refuseClose = false;
    EXPECT_TRUE(form->close());
    EXPECT_EQ(ChildWindows::find("TUsersForm"), nullptr);
    EXPECT_FALSE(dm->isOpen());
    const IniFile ini = readIni(ProgramFolder::settingsFile());
    EXPECT_EQ(ini.readString("Customize", "Company"), "Acme");
    EXPECT_TRUE(ini.hasSection("TUsersForm")) << "the closed window wrote its placement";
}

TEST_F(MainFormFixture, OpeningAKindAgainBringsTheFirstToTheFront)
{
    form->show();
    FakeWindow* users = openFake("TUsersForm");
    FakeWindow* products = openFake("TProductsForm");
    ASSERT_NE(users, nullptr);
    ASSERT_NE(products, nullptr);
    // The hardest start for opening it again: the window is minimised and another one is active.
    // The second open must return the same object, restore it and bring it forward, and the area
    // must still hold two windows.
    users->subWindow()->showMinimized();
    form->mdiArea()->setActiveSubWindow(products->subWindow());
    ASSERT_EQ(form->mdiArea()->activeSubWindow(), products->subWindow());

    EXPECT_EQ(openFake("TUsersForm"), users);
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 2);
    EXPECT_EQ(form->mdiArea()->activeSubWindow(), users->subWindow());
    EXPECT_FALSE(users->subWindow()->isMinimized());

    // The slot clears when the window closes; opening creates a new one.
    ASSERT_TRUE(users->closeWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ChildWindows::find("TUsersForm"), nullptr);
    EXPECT_NE(openFake("TUsersForm"), nullptr);
}

TEST_F(MainFormFixture, PlacementRoundTripKeepsTheNormalGeometryOfAMaximisedWindow)
{
    form->show();
    FakeWindow* users = openFake("TUsersForm");
    // The normal geometry is set before maximising, so the numbers written later can be told from
    // the size of the maximised window.
    users->subWindow()->setGeometry(40, 30, 360, 250);
    users->subWindow()->showMaximized();
    ASSERT_TRUE(users->subWindow()->isMaximized());
    ASSERT_TRUE(users->closeWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Read from the settings in memory: closing a child window writes its placement there at once,
    // while the program goes on running. The default of -1 matches none of the expected numbers,
    // so a missing key fails.
    const IniFile& ini = state->settings().ini();
    EXPECT_EQ(ini.readInteger("TUsersForm", "State", -1), 2);
    EXPECT_EQ(ini.readInteger("TUsersForm", "Left", -1), 40);
    EXPECT_EQ(ini.readInteger("TUsersForm", "Top", -1), 30);
    EXPECT_EQ(ini.readInteger("TUsersForm", "Width", -1), 360);
    EXPECT_EQ(ini.readInteger("TUsersForm", "Height", -1), 250);

    users = openFake("TUsersForm");
    EXPECT_TRUE(users->subWindow()->isMaximized());
    // Back in the normal state the window must take the kept 40, 30, 360 by 250, which shows that
    // the maximised size did not replace it.
    users->subWindow()->showNormal();
    EXPECT_EQ(users->subWindow()->geometry(), QRect(40, 30, 360, 250));

    // No section: designed size at the top left corner, normal state.
    FakeWindow* products = openFake("TProductsForm");
    EXPECT_FALSE(products->subWindow()->isMaximized());
    EXPECT_EQ(products->subWindow()->geometry(), QRect(QPoint(0, 0), products->designedSize()));
}

TEST_F(MainFormFixture, BringToFrontRestoresAMinimisedWindow)
{
    form->showMinimized();
    ASSERT_TRUE(form->isMinimized());
    form->bringToFront();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormFixture, TipsDialogStoresItsCheckBoxInShowTips)
{
    // It starts as true, so the false at the end can only come from the dialog.
    ASSERT_TRUE(state->settings().showTips);
    EXPECT_EQ(TipOfDay::tips().size(), 10);
    // The action has to be queued before the trigger, because the trigger does not return until
    // the modal dialog closes. The timer then fires inside the dialog's own event loop, where it
    // can press, check and close.
    whenModal([](QWidget* dialog) {
        auto* tips = qobject_cast<TipOfDay*>(dialog);
        ASSERT_NE(tips, nullptr);
        const int first = tips->currentTip();
        QMetaObject::invokeMethod(tips, "NextTipExecute");
        // With ten tips the last one, number 9, is followed by 0.
        EXPECT_EQ(tips->currentTip(), (first + 1) % 10);
        tips->findChild<QCheckBox*>("showAtStartBox")->setChecked(false);
        // Rejecting still stores the box: the choice doesn't depend on how the dialog is closed.
        tips->reject();
    });
    form->action("TipsAction")->trigger();
    EXPECT_FALSE(state->settings().showTips);
}

TEST_F(MainFormFixture, HelpShowsTheProgramsOwnPages)
{
    form->action("HelpContentsAction")->trigger();
    HelpWindow* help = HelpWindow::current();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->browser()->documentTitle(), "Contents");

    // Every page the contents links to is shipped.
    const QString contents = help->browser()->toHtml();
    // Takes links that end in .html right before the closing quote and hold no #, so jumps within
    // a page and links to a part of another page are passed over.
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#]+\\.html)\""));
    int links = 0;
    for (const QRegularExpressionMatch& match : link.globalMatch(contents)) {
        SCOPED_TRACE(match.captured(1).toStdString());
        EXPECT_TRUE(QFile::exists(":/help/" + match.captured(1)));
        ++links;
    }
    // The loop checks nothing if no link matches, so a lower bound keeps an empty contents page
    // from passing.
    EXPECT_GE(links, 5);

    HelpWindow::showTopic(form.get(), "desktops");
    EXPECT_EQ(help->browser()->documentTitle(), "Window placement and desktops");
    form->action("FAQAction")->trigger();
    EXPECT_EQ(help->browser()->source().fileName(), "faq.html");
    // An unknown topic falls back to the contents page, in the window that is already open.
    HelpWindow::showTopic(form.get(), "no such topic");
    EXPECT_EQ(help->browser()->source().fileName(), "contents.html");
    HelpWindow::closeAll();
}

TEST_F(MainFormFixture, TopicSearchSearchesEveryPageListsTheMatchesAndSaysWhenNone)
{
    form->show();
    form->action("HelpTopicSearchAction")->trigger();
    HelpWindow* help = HelpWindow::current();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    struct Case
    {
        const char* typed;
        QStringList someTitles; // among the matches
        QString status;
    };
    // The second search shows that words are matched one by one and without regard to case: the
    // title it must find has both in lower case with another word between them. The third must
    // find nothing and say so.
    const Case cases[] = {
        {"desktop", {"Window placement and desktops", "The main window"}, "topic(s) contain \"desktop\":"},
        {"Placement DESKTOPS", {"Window placement and desktops"}, "contain \"Placement DESKTOPS\":"},
        {"zebracorn", {}, "No topic contains \"zebracorn\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit* find = help->findBox();
        find->clear();
        QTest::keyClicks(find, c.typed);
        QTest::keyClick(find, Qt::Key_Return);
        // Only part of the status is compared, because the number of matches stands before it and
        // changes whenever a help page is added.
        EXPECT_TRUE(help->searchStatus()->text().contains(c.status)) << help->searchStatus()->text().toStdString();
        QStringList titles;
        for (int i = 0; i < help->results()->count(); ++i)
            titles << help->results()->item(i)->text();
        EXPECT_EQ(help->results()->isVisible(), !c.someTitles.isEmpty());
        for (const QString& title : c.someTitles)
            EXPECT_TRUE(titles.contains(title)) << titles.join('|').toStdString();
        if (!c.someTitles.isEmpty()) {
            // Not only the page shown: the list opens each match.
            const int row = int(titles.indexOf(c.someTitles.first()));
            // Making a row current is enough to open its page; no click or Enter is sent.
            help->results()->setCurrentRow(row);
            EXPECT_EQ(help->browser()->documentTitle(), c.someTitles.first());
        }
    }
    HelpWindow::closeAll();
}
