/*
 * Runs the setup wizard inside the main window by clicking its buttons, and checks the pages, the
 * windows and dialogs they open and what reaches the settings file. showFirstRun shows the main
 * window and waits for the start-up to open the wizard; goTo then presses Next up to the wanted
 * page. Steps that lead to a modal dialog set up its answer before the click. One test looks at
 * the upgrade window instead.
 */
#include "MainFormFixture.h"

#include "shell/AboutForm.h"
#include "shell/CustomizeForm.h"
#include "shell/SetupWizard.h"
#include "shell/TipOfDay.h"
#include "shell/UpgradeForm.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

namespace {
class SetupWizardTest : public MainFormFixture
{
protected:
    // Shows the main window; a first run's start-up opens the wizard.
    TSetupWizardForm* showFirstRun()
    {
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // The wizard may open only after show() has returned, so the test waits for it. If it
        // never comes, the wait is recorded as a failure and the result is null.
        EXPECT_TRUE(QTest::qWaitFor([this] { return form->setupWizard() != nullptr; }));
        return form->setupWizard();
    }
    // Refuses a hidden button, which no user could press. The ASSERT ends this helper alone, and
    // the caller goes on with the failure recorded.
    static void click(QPushButton* button)
    {
        ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Moves forward only: for a page at or behind the current one it returns at once. A test that
    // visits several pages through it has to list them in the wizard's order.
    TSetupWizardForm* goTo(TSetupWizardForm* wizard, int page)
    {
        while (wizard->page() < page)
            click(wizard->nextButton());
        return wizard;
    }
};

TEST_F(SetupWizardTest, AFirstRunOpensTheWizardAsAFixedChildWithoutCloseBoxAndNoDesktop)
{
    TSetupWizardForm* wizard = showFirstRun();
    ASSERT_NE(wizard, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(wizard->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->windowTitle(), "Setup Wizard");
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(sub->minimumSize(), sub->maximumSize()) << "fixed size";
    // The open wizard is not among the windows ChildWindows reports, so an empty list means that
    // no desktop window was opened beside it.
    EXPECT_TRUE(ChildWindows::openWindows().isEmpty());

    // The action brings the open wizard forward instead of opening a second one.
    form->action("SetupWizardAction")->trigger();
    EXPECT_EQ(form->setupWizard(), wizard);
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 1);
}

TEST_F(SetupWizardTest, PagesShowTheirTitleAndButtonsForwardAndBack)
{
    TSetupWizardForm* wizard = showFirstRun();
    ASSERT_NE(wizard, nullptr);
    for (int page = 0; page < TSetupWizardForm::PageCount; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(wizard->page(), page);
        EXPECT_TRUE(wizard->textArea()->toPlainText().startsWith(TSetupWizardForm::pageTitle(page)));
        // A page has something to do when it names a window to open or a settings tab. Tab 0 is a
        // real tab, so only a negative number means none.
        const bool hasAction =
            !TSetupWizardForm::pageWindowKind(page).isEmpty() || TSetupWizardForm::pageSettingsTab(page) >= 0;
        EXPECT_EQ(wizard->backButton()->isVisible(), page != 0);
        EXPECT_EQ(wizard->nextButton()->isVisible(), page != TSetupWizardForm::Finished);
        EXPECT_EQ(wizard->finishedButton()->isVisible(), page == TSetupWizardForm::Finished);
        EXPECT_EQ(wizard->doItButton()->isVisible(), hasAction);
        EXPECT_EQ(wizard->companyBox()->isVisible(), page == TSetupWizardForm::CompanyName);
        EXPECT_EQ(wizard->currencyList()->isVisible(), page == TSetupWizardForm::BaseCurrency);
        if (page == TSetupWizardForm::CompanyName) {
            EXPECT_TRUE(wizard->companyBox()->hasFocus());
        }
        // The last page has no Next button to press; the loop ends on it, and the checks below
        // start from there.
        if (page + 1 < TSetupWizardForm::PageCount)
            click(wizard->nextButton());
    }
    EXPECT_EQ(TSetupWizardForm::pageTitle(TSetupWizardForm::Finished), "Finished!");
    // Back from the last page hides "&Finished" again.
    click(wizard->backButton());
    EXPECT_EQ(wizard->page(), TSetupWizardForm::Colors);
    EXPECT_FALSE(wizard->finishedButton()->isVisible());
    // By keyboard: Alt+B goes back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([wizard] { return wizard->page() == TSetupWizardForm::GeneralOptions; }));
}

TEST_F(SetupWizardTest, DoItOpensThePagesWindowAndMovingOnClosesItUnlessItRefuses)
{
    TSetupWizardForm* wizard = goTo(showFirstRun(), TSetupWizardForm::Products);
    ASSERT_EQ(TSetupWizardForm::pageWindowKind(wizard->page()), "TProductsForm");
    click(wizard->doItButton());
    auto* products = dynamic_cast<FakeWindow*>(ChildWindows::find("TProductsForm"));
    ASSERT_NE(products, nullptr);

    products->refuseClose = true; // a record in edit
    // Next tries to close the page's window before it moves on. When the window refuses, page,
    // button and window all have to stay as they were, or a record in edit would be left behind
    // without its page.
    click(wizard->nextButton());
    EXPECT_EQ(wizard->page(), TSetupWizardForm::Products);
    EXPECT_TRUE(wizard->doItButton()->isVisible());
    EXPECT_NE(ChildWindows::find("TProductsForm"), nullptr);

    // The pointer is still good here because the refused close left the window alive. After the
    // next click the window is gone, and products must not be used again.
    products->refuseClose = false;
    click(wizard->nextButton());
    EXPECT_EQ(wizard->page(), TSetupWizardForm::Fees);
    EXPECT_EQ(ChildWindows::find("TProductsForm"), nullptr);
}

TEST_F(SetupWizardTest, SettingsPagesOpenTheSettingsWindowOnTheirTabOnly)
{
    const struct
    {
        int page;
        // Index of the one settings tab that may be visible when the page opens the settings
        // window.
        int tab;
    } cases[] = {{TSetupWizardForm::BaseCurrency, 7}, {TSetupWizardForm::BugsAndRequests, 6},
                 {TSetupWizardForm::Signatures, 3},   {TSetupWizardForm::SmtpOut, 4},
                 {TSetupWizardForm::Pop3In, 5},       {TSetupWizardForm::EmailGeneral, 2},
                 {TSetupWizardForm::GeneralOptions, 0}, {TSetupWizardForm::Colors, 1}};
    TSetupWizardForm* wizard = showFirstRun();
    ASSERT_NE(wizard, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        goTo(wizard, c.page);
        QList<int> visibleTabs;
        // Registered before the click, since the dialog runs modally. It notes which tabs can be
        // seen and then closes the dialog, which lets the click return.
        whenModal([&visibleTabs](QWidget* dialog) {
            auto* customize = qobject_cast<TCustomizeForm*>(dialog);
            ASSERT_NE(customize, nullptr);
            for (int i = 0; i < customize->tabs()->count(); ++i)
                if (customize->tabs()->isTabVisible(i))
                    visibleTabs << i;
            QMetaObject::invokeMethod(customize, "reject");
        });
        click(wizard->doItButton());
        // The whole list is compared, not just looked through: for the currency page it has to be
        // exactly 7. An empty list would show that the dialog was never reached.
        EXPECT_EQ(visibleTabs, QList<int>{c.tab});
    }
}

TEST_F(SetupWizardTest, CancelOnAFirstRunRecordsTheRunSoTheNextStartOpensTheDefaultDesktop)
{
    TSetupWizardForm* wizard = showFirstRun();
    ASSERT_NE(wizard, nullptr);
    click(wizard->cancelButton());
    EXPECT_TRUE(QTest::qWaitFor([this] { return form->setupWizard() == nullptr; }));
    EXPECT_TRUE(readIni(ProgramFolder::settingsFile()).readBool("Customize", "WizardRan", false))
        << "written at once, not only at shutdown";

    // A second start on the same folder: the run recorded by Cancel has to keep startUp from
    // opening the wizard again.
    stopProgram();
    startProgram();
    form->startUp();
    EXPECT_EQ(form->setupWizard(), nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    // A later run: the wizard from the menu, cancelled, writes nothing.
    QFile::remove(ProgramFolder::settingsFile());
    // The settings file was removed just before, so any write by this cancelled wizard would bring
    // it back and be noticed.
    form->action("SetupWizardAction")->trigger();
    ASSERT_NE(form->setupWizard(), nullptr);
    click(form->setupWizard()->cancelButton());
    EXPECT_FALSE(QFile::exists(ProgramFolder::settingsFile()));
}

TEST_F(SetupWizardTest, FinishedWritesCompanyAndTheUntouchedDefaultCurrency)
{
    const int currency = state->settings().defaultCurrency;
    // Below, a missing currency is read as 0. A default above 0 keeps that case apart from a value
    // that was really written.
    ASSERT_GT(currency, 0);
    TSetupWizardForm* wizard = goTo(showFirstRun(), TSetupWizardForm::CompanyName);
    QTest::keyClicks(wizard->companyBox(), "Acme Tools");
    click(wizard->nextButton()); // leaving the box sets the company and the title
    EXPECT_EQ(state->settings().company, "Acme Tools");
    EXPECT_EQ(form->windowTitle(), "Acme Tools Registration Database");
    EXPECT_EQ(wizard->currencyList()->currentData().toInt(), currency);

    // The default currency is written by "&Finished" even when never touched.
    IniFile ini(ProgramFolder::settingsFile());
    ini.load();
    // Puts another currency into the file behind the program's back. The check at the end can then
    // pass only if "&Finished" writes the value itself; a file merely left alone would still hold
    // 99.
    ini.writeInteger("Customize", "DefaultCurrency", 99);
    ASSERT_TRUE(ini.save());
    goTo(wizard, TSetupWizardForm::Finished);
    click(wizard->finishedButton());
    const IniFile written = readIni(ProgramFolder::settingsFile());
    EXPECT_EQ(written.readInteger("Customize", "DefaultCurrency", 0), currency);
    EXPECT_EQ(written.readString("Customize", "Company"), "Acme Tools");
    EXPECT_TRUE(written.readBool("Customize", "WizardRan", false));
}

TEST_F(SetupWizardTest, AFirstRunsWizardIsFollowedByTheTipOfTheDay)
{
    form->setShowTipsAtStart(true);
    TSetupWizardForm* wizard = showFirstRun();
    ASSERT_NE(wizard, nullptr);
    // The tip dialog runs its own loop: a timer answers it from inside that loop.
    bool tipShown = false;
    bool wizardGoneFirst = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* tips = qobject_cast<TipOfDay*>(QApplication::activeModalWidget())) {
            tipShown = true;
            // Read while the tip dialog is open, because this is the moment that counts: the
            // wizard has to be gone before the tip comes up, not just at the end.
            wizardGoneFirst = form->setupWizard() == nullptr;
            QMetaObject::invokeMethod(tips, "reject");
        }
    });
    // The timer repeats, because the moment at which the tip opens is not known; ticks that find
    // no tip dialog do nothing.
    answer.start(10);
    QTest::mouseClick(wizard->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&tipShown] { return tipShown; }));
    EXPECT_TRUE(wizardGoneFirst);
}

TEST_F(SetupWizardTest, UpgradeSaysNoServiceIsConfiguredAndNamesTheVersion)
{
    TUpgradeForm upgrade;
    EXPECT_EQ(upgrade.messageLabel()->text(), "Checking for New Version Please Wait.....");
    upgrade.show();
    ASSERT_TRUE(QTest::qWaitFor([&upgrade] { return upgrade.messageLabel()->text() != TUpgradeForm::checkingText(); }));
    EXPECT_TRUE(upgrade.messageLabel()->text().contains(AboutForm::versionText()));
    EXPECT_TRUE(upgrade.messageLabel()->text().contains("No update service"));
    // The answer is longer than the checking text: every line of it shows.
    QLabel* label = upgrade.messageLabel();
    // heightForWidth gives the height the wrapped text needs at the label's present width. The
    // layout may grow the label only after the text has changed, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([label] { return label->height() >= label->heightForWidth(label->width()); }))
        << label->height() << " < " << label->heightForWidth(label->width());
    QTest::mouseClick(upgrade.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(upgrade.isVisible());
    EXPECT_TRUE(form->action("OpenUpgradeAction")->isEnabled());
    EXPECT_TRUE(form->action("SetupWizardAction")->isEnabled());
}
} // namespace
