#include "bugs/gui/BugForm.h"
#include "catalogue/gui/FeesForm.h"
#include "catalogue/gui/RegIDForm.h"
#include "catalogue/gui/ProductsForm.h"
#include "customers/gui/UsersForm.h"
#include "customers/gui/RegistrationForm.h"
#include "replies/gui/EMailNotesForm.h"
#include "replies/gui/RegReplysForm.h"
#include "replies/gui/SendEMailForm.h"
#include "replies/gui/ViewReplyForm.h"
#include "mailwindow/gui/EMailForm.h"
#include "mailin/gui/EMailParserForm.h"
#include "reports/gui/TotalsReportForm.h"
#include "shell/AboutForm.h"
#include "shell/HelpWindow.h"
#include "shell/MainForm.h"
#include "store/meDBISAMTable.h"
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
    // A committed order answers the buyer: the reply window opens on the new sale, and the registrations (and
    // upgrades) stand where they stood afterwards.
    TEMailForm::setMergeHooks({[&dataModule](QWidget* parent, const OrderCommit::Result& saved, bool upgrade) {
                                   TmeDBISAMTable& registrations = *dataModule.RegistrationTable;
                                   TmeDBISAMTable& upgrades = *dataModule.UpgradeTable;
                                   const qint64 registrationBack = registrations.currentRecordId();
                                   const qint64 upgradeBack = upgrades.currentRecordId();
                                   if (registrations.gotoBookmark(saved.regNum) &&
                                       (!upgrade || upgrades.gotoBookmark(saved.upgradeNum)))
                                       TViewReplyForm::openFor(dataModule, upgrade, parent);
                                   if (registrationBack >= 0)
                                       registrations.gotoBookmark(registrationBack);
                                   if (upgradeBack >= 0)
                                       upgrades.gotoBookmark(upgradeBack);
                               },
                               {}});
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
