// The reports as the main window starts them: refused while a sale is edited, otherwise asked for a range.
#include "support/ProgramFixture.h"

#include "reports/gui/GetDateRangeForm.h"
#include "reports/gui/TotalsReportForm.h"
#include "shell/HelpWindow.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>

// Resources compiled into a static library are registered by name, outside any namespace.
static void registerReportHelp()
{
    Q_INIT_RESOURCE(reports_help);
}

namespace {

class ReportWindows : public ProgramFixture
{
protected:
    // Test mode lets the tests read the messages through shownTexts(). The destructor clears them
    // and switches the mode off again, so nothing carries over to other tests.
    ReportWindows() { MessageBox::setTestMode(true); }
    ~ReportWindows() override
    {
        MessageBox::clearShown();
        MessageBox::setTestMode(false);
    }
};

TEST_F(ReportWindows, RefusedWhileARegistrationOrUpgradeIsEdited)
{
    const struct
    {
        const char* name;
        bool (*run)(QWidget*, TDataModule1&);
    } reports[] = {{"totals", &TTotProdRegForm::Execute},
                   {"fraud", &TTotFraudForm::Execute},
                   {"taxfees", &TTotTaxFeeForm::Execute}};
    for (TmeDBISAMTable* edited : {dm->RegistrationTable, dm->UpgradeTable}) {
        edited->insert();
        for (const auto& report : reports) {
            SCOPED_TRACE(report.name);
            MessageBox::clearShown();
            bool dialogShown = false;
            // Queued before the call, because a modal dialog would hold up run() until it is
            // closed. If a range dialog does appear, the timer fires in its event loop, notes it
            // and rejects it, so the test fails instead of hanging.
            QTimer::singleShot(0, [&] {
                if (auto* dialog = qobject_cast<TGetDateRangeForm*>(QApplication::activeModalWidget())) {
                    dialogShown = true;
                    dialog->reject();
                }
            });
            EXPECT_FALSE(report.run(nullptr, *dm));
            EXPECT_EQ(MessageBox::shownTexts(),
                      QStringList{QStringLiteral("Please Save or Cancel your changes first")});
            // With no dialog shown the timer is still waiting. It has to run here, before the
            // check and while the dialogShown it refers to still exists.
            QCoreApplication::processEvents();
            EXPECT_FALSE(dialogShown);
        }
        // The edit must be ended before the next table is put into edit, or a refusal could come
        // from this one.
        ASSERT_TRUE(dm->saveCancel(*edited));
    }

    // Another table in edit does not stop a report; a cancelled range starts nothing.
    dm->UserTable->insert();
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<TGetDateRangeForm*>(QApplication::activeModalWidget())) {
            dialogShown = true;
            // Here the dialog is expected, and cancelling it is what lets Execute() return, with
            // false.
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        }
    });
    MessageBox::clearShown();
    EXPECT_FALSE(TTotProdRegForm::Execute(nullptr, *dm));
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    ASSERT_TRUE(dm->saveCancel(*dm->UserTable));
}

TEST_F(ReportWindows, DateRangeDialogHasItsHelpPage)
{
    // The help pages are compiled into a static library, so their resources are registered before
    // pageFor() is asked for one.
    registerReportHelp();
    EXPECT_TRUE(HelpWindow::pageFor(TGetDateRangeForm::HistorySection).toString().endsWith(
        QStringLiteral("/help/TGetDateRangeForm.html")));
}

TEST_F(ReportWindows, MainWindowReportActionsAreEnabled)
{
    TMainForm mainForm(settings);
    TotalsReportForm::connectActions(mainForm, *dm);
    for (const char* name : {"TotalProdRegRepAction", "RptFraudAction", "TotalTaxFeeRepAction"}) {
        SCOPED_TRACE(name);
        QAction* action = mainForm.action(QString::fromLatin1(name));
        ASSERT_TRUE(action);
        // Refreshes the actions after they were connected, so the check sees their current state.
        mainForm.updateActions();
        EXPECT_TRUE(action->isEnabled());
    }
}

} // namespace
