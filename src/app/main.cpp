#include "bugs/gui/BugForm.h"
#include "catalogue/gui/FeesForm.h"
#include "catalogue/gui/RegIDForm.h"
#include "catalogue/gui/ProductsForm.h"
#include "customers/gui/UsersForm.h"
#include "customers/gui/RegistrationForm.h"
#include "replies/gui/EMailNotesForm.h"
#include "replies/gui/RegReplysForm.h"
#include "replies/gui/SendEMailForm.h"
#include "mailwindow/gui/EMailForm.h"
#include "mailin/gui/EMailParserForm.h"
#include "reports/gui/TotalsReportForm.h"
#include "shell/AboutForm.h"
#include "shell/HelpWindow.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"
#include "base/ProgramFolder.h"
#include "base/ProgramState.h"
#include "shell/SingleInstance.h"
#include "shell/TableForm.h"
#include "datamodule/DataMod.h"
#include "store/StoreError.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane"));

    // A second copy brings the first to the front and ends without a window.
    SingleInstance instance(SingleInstance::keyFor(QApplication::applicationName(), ProgramFolder::path()));
    if (!instance.claim()) {
        instance.activateRunning();
        return 0;
    }

    auto* splash = new AboutForm(AboutForm::Splash);
    splash->show();
    QApplication::processEvents();

    ProgramState state;
    if (!state.start())
        MessageBox::warning(nullptr, state.errorString());
    // The help pages of every window group, compiled into static libraries, are registered once here.
    HelpWindow::loadPages();
    Q_INIT_RESOURCE(catalogue_help);
    Q_INIT_RESOURCE(users_help);
    Q_INIT_RESOURCE(RegistrationHelp);
    Q_INIT_RESOURCE(replies_help);
    Q_INIT_RESOURCE(mailwindow_help);
    Q_INIT_RESOURCE(mailin_help);
    Q_INIT_RESOURCE(reports_help);
    Q_INIT_RESOURCE(bugs_help);

    // Window kinds open on the data module; the main window enables the kinds registered when it is made.
    TDataModule1 dataModule(state.settings(), state.formats(), ProgramFolder::path());
    TProductsForm::registerWindowKind(dataModule);
    TFeesForm::registerWindowKind(dataModule);
    TRegIDForm::registerWindowKind(dataModule);
    TUsersForm::registerWindowKind(dataModule);
    TRegistrationForm::registerWindowKind(dataModule);
    TRegReplysForm::registerWindowKind(dataModule);
    TEMailNotesForm::registerWindowKind(dataModule);
    TEMailForm::registerWindowKind(dataModule);
    TEMailParserForm::registerWindowKind(dataModule);
    TBugForm::registerWindowKind(dataModule);

    TMainForm mainForm(state.settings());
    mainForm.setSplash(splash);
    TotalsReportForm::connectActions(mainForm, dataModule);
    TSendEMailForm::connectContactUs(mainForm.action(QStringLiteral("ContactUsAction")), dataModule);
    QObject::connect(&instance, &SingleInstance::activationRequested, &mainForm, &TMainForm::bringToFront);
    TableForm::setHelpViewer(&HelpWindow::showTopic);
    try {
        dataModule.openStore();
    } catch (const StoreError& e) {
        delete splash;
        MessageBox::critical(nullptr, e.message());
        return 1;
    }
    // An index that could not take the case-folding order (two records now count as the same key) was left as
    // it was; the user decides which record to change.
    QStringList collisions;
    for (const IndexCollision& c : dataModule.database().indexCollisions())
        collisions << c.message();

    mainForm.show();
    if (!collisions.isEmpty())
        QTimer::singleShot(0, &mainForm,
                           [&mainForm, collisions] { MessageBox::warning(&mainForm, collisions.join(u'\n')); });
    return app.exec();
}
