/*
 * Builds the main window and carries the program from its first show to its close. A table of
 * actions comes first, and the menus, the toolbar and the slots that open table windows draw on
 * it. Showing the window queues the start-up steps, which lead to the default desktop or the setup
 * wizard. Toggle handlers change the shared settings object first and then bring the widgets in
 * line with it. Closing goes through unsaved edits, backup, child windows, store and program state
 * in that order, and can be called off until the child windows are gone.
 */
#include "shell/MainForm.h"

#include "shell/AboutForm.h"
#include "shell/ChildWindow.h"
#include "shell/CustomizeForm.h"
#include "shell/DataTablesWorkForm.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "base/ProgramState.h"
#include "base/Settings.h"
#include "shell/SetupWizard.h"
#include "shell/TipOfDay.h"
#include "shell/UpgradeForm.h"
#include "shell/ToolIcons.h"
#include "shell/WaitCursor.h"
#include "datamodule/DataMod.h"
#include "mailout/KeyGenLibrary.h"
#include "store/StoreError.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

namespace {

// Set by the constructor and cleared by the destructor, so instance() is null while no main window
// exists.
TMainForm* g_instance = nullptr;

const QString EditingMessage = QStringLiteral("Please Save or Cancel your changes first");

// Every action of the main window: name, caption, shortcut, the window kind it opens (if any) and the
// glyph of its toolbar image.
struct ActionInfo
{
    // Object name of the action and its key in m_actions. It must be unique, because a second
    // insert under the same key would replace the first action.
    const char* name;
    const char* caption;
    // An empty string means no shortcut. It must not be null, since createActions reads its first
    // character.
    const char* shortcut;
    // Null for an action that opens no table window. A row with a kind also gets an icon, a File
    // menu entry and a toolbar button.
    const char* windowKind;
};

// The order of the rows is also the order of the window entries in the File menu and on the
// toolbar.
const ActionInfo Actions[] = {
    {"OpenProductsAction", "&Products...", "Ctrl+P", "TProductsForm"},
    {"OpenFeesAction", "&Fees...", "Ctrl+F", "TFeesForm"},
    {"OpenProdRegIDs", "Product Registration &ID's...", "Ctrl+I", "TRegIDForm"},
    {"OpenUsersAction", "&Users...", "Ctrl+U", "TUsersForm"},
    {"OpenRegistrations", "&Registrations...", "Ctrl+R", "TRegistrationForm"},
    {"OpenRegistrationReplys", "Registration Repl&ys...", "Ctrl+Y", "TRegReplysForm"},
    {"OpenEMailParsersAction", "E&Mail Parsers...", "Ctrl+M", "TEMailParserForm"},
    {"OpenEMailAction", "&EMail...", "Ctrl+E", "TEMailForm"},
    {"OpenEMailNotesAction", "EMail &Notes...", "Ctrl+N", "TEMailNotesForm"},
    {"OpenBugRequestAction", "&Bugs and Requests... ", "Ctrl+B", "TBugForm"},
    {"ExitAction", "E&xit", "", nullptr},
    {"ToggleMainToolBar", "Main &ToolBar", "", nullptr},
    {"ToggleBtnCaptions", "Button &Captions", "", nullptr},
    {"ToggleDeskTopList", "&DeskTop List", "", nullptr},
    {"TotalProdRegRepAction", "Total Product &Registrations...", "", nullptr},
    {"RptFraudAction", "&Fraudulent Registrations...", "", nullptr},
    {"TotalTaxFeeRepAction", "Total &Tax and Fees...", "", nullptr},
    {"Customize", "&Customize...", "Ctrl+C", nullptr},
    {"SaveDesktop", "&Save...", "", nullptr},
    {"DeleteDeskTop", "&Delete...", "", nullptr},
    {"PickDeskTop", "Pick", "", nullptr},
    {"ZipData", "&Backup...", "", nullptr},
    {"UnZipData", "&Restore...", "", nullptr},
    {"RepairData", "Re&pair...", "", nullptr},
    {"SetupWizardAction", "&Setup Wizard...", "", nullptr},
    {"OpenUpgradeAction", "&Upgrade...", "", nullptr},
    {"HelpContentsAction", "&Contents", "", nullptr},
    {"HelpTopicSearchAction", "&Topic Search", "", nullptr},
    {"HelpOnHelpAction", "&Help on Help", "", nullptr},
    {"FAQAction", "&FAQ (frequently asked questions)", "", nullptr},
    {"TipsAction", "Ti&ps", "", nullptr},
    {"ContactUsAction", "Contact &Us", "", nullptr},
    {"MarvettWebPageAction", "Marvett Software &Web Page", "", nullptr},
    {"AboutAction", "&About Quorvane...", "", nullptr},
    {"ChangeColorAction", "", "", nullptr},
};

// Actions whose work comes with windows and functions not yet in the program: shown, disabled.
const char* const NotYetAvailable[] = {
    // Enabled by the compose window when main() connects it.
    "ContactUsAction",
};

// A hint from a caption: without its accelerator and trailing dots.
QString hintOf(QString caption)
{
    caption.remove(caption.indexOf(QLatin1Char('&')), 1);
    // Dots and spaces go in one loop because a caption may end with both: "&Bugs and Requests... "
    // gives "Bugs and Requests".
    while (caption.endsWith(QLatin1Char('.')) || caption.endsWith(QLatin1Char(' ')))
        caption.chop(1);
    return caption;
}

} // namespace

// m_firstRun is fixed here from the settings as they were at the start. It stays true for the
// whole run, even if wizardRan changes later, and the wizard and the step after it closes rely on
// that.
TMainForm::TMainForm(Settings& settings, QWidget* parent)
    : QMainWindow(parent), m_settings(settings), m_area(new QMdiArea(this)), m_firstRun(!settings.wizardRan)
{
    g_instance = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(ToolIcons::programIcon());
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_area);
    ChildWindows::setArea(m_area);

    createActions();
    createMenus();
    createToolBar();
    statusBar();

    // The lists select the current desktop, so its name is set before they are filled. The desktop
    // menu and the list box must both exist by now, which is why the create calls come first.
    m_currentDeskTop = m_settings.defaultDeskTop;
    rebuildDeskTopLists();
    m_toolBar->setVisible(m_settings.showMainToolBar);
    m_deskTopListAction->setVisible(m_settings.showDeskTopList);
    setWindowTitle(titleFor(m_settings.company));
    resize(1024, 720);
    updateActions();
}

// Runs before the base class deletes the area, so ChildWindows is not left with a dangling
// pointer. The comparisons leave the entries alone if another main window has replaced them
// meanwhile.
TMainForm::~TMainForm()
{
    if (ChildWindows::area() == m_area)
        ChildWindows::setArea(nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

TMainForm* TMainForm::instance()
{
    return g_instance;
}

QString TMainForm::titleFor(const QString& company)
{
    return company + QStringLiteral(" Registration Database");
}

// Gives null for a name that is not in the table. The callers in this class use the result
// unchecked, so the names they pass must match a row exactly, including case.
QAction* TMainForm::action(const QString& name) const
{
    return m_actions.value(name);
}

// Makes one action for each table row, then attaches handlers by name. Window actions need no
// handler of their own: they share one slot that passes on the kind captured for them.
void TMainForm::createActions()
{
    for (const ActionInfo& info : Actions) {
        const QString name = QString::fromLatin1(info.name);
        auto* action = new QAction(QString::fromLatin1(info.caption), this);
        action->setObjectName(name);
        if (*info.shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(info.shortcut)));
        const QString hint = hintOf(action->text());
        action->setToolTip(hint);
        action->setStatusTip(hint);
        m_actions.insert(name, action);
        if (info.windowKind) {
            const QString kind = QString::fromLatin1(info.windowKind);
            // updateActions walks this map to enable each window action according to its kind.
            m_windowKinds.insert(action, kind);
            action->setIcon(ToolIcons::forWindowKind(kind));
            connect(action, &QAction::triggered, this, [this, kind] { openWindowKind(kind); });
        }
    }
    for (const char* name : NotYetAvailable)
        action(QString::fromLatin1(name))->setEnabled(false);

    // The inner lambda drops the checked flag that triggered() carries, since the handlers take no
    // arguments. It captures handler by value because the parameter is gone by the time the signal
    // comes.
    const auto bind = [this](const char* name, void (TMainForm::*handler)()) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    bind("ExitAction", &TMainForm::ExitActionExecute);
    bind("ToggleMainToolBar", &TMainForm::ToggleMainToolBarExecute);
    bind("ToggleBtnCaptions", &TMainForm::ToggleBtnCaptionsExecute);
    bind("ToggleDeskTopList", &TMainForm::ToggleDeskTopListExecute);
    bind("ChangeColorAction", &TMainForm::ChangeColorActionExecute);
    bind("SaveDesktop", &TMainForm::SaveDesktopExecute);
    // Ctrl+C: a focused text box claims the keys first (its shortcut override), so copying there still copies.
    connect(action(QStringLiteral("Customize")), &QAction::triggered, this, [this] { openCustomize(); });
    bind("DeleteDeskTop", &TMainForm::DeleteDeskTopExecute);
    bind("HelpContentsAction", &TMainForm::HelpContentsActionExecute);
    // Goes through the contents topic first, so that a help window is open by the time focusFind
    // is wanted.
    connect(action(QStringLiteral("HelpTopicSearchAction")), &QAction::triggered, this, [this] {
        HelpContentsActionExecute();
        if (HelpWindow* help = HelpWindow::current())
            help->focusFind();
    });
    bind("HelpOnHelpAction", &TMainForm::HelpOnHelpActionExecute);
    bind("FAQAction", &TMainForm::FAQActionExecute);
    bind("TipsAction", &TMainForm::TipsActionExecute);
    bind("MarvettWebPageAction", &TMainForm::MarvettWebPageActionExecute);
    bind("AboutAction", &TMainForm::AboutActionExecute);
    bind("SetupWizardAction", &TMainForm::SetupWizardActionExecute);
    bind("OpenUpgradeAction", &TMainForm::OpenUpgradeActionExecute);
    // The data module is looked up at each click, not when the action is bound, so a click does
    // nothing while there is no module.
    const auto maintenance = [this](const char* name, TDataTablesWorkForm::Kind kind) {
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this, [this, kind] {
            if (TDataModule1* dm = TDataModule1::instance())
                TDataTablesWorkForm::start(*dm, kind, this);
        });
    };
    maintenance("ZipData", TDataTablesWorkForm::Kind::Backup);
    maintenance("UnZipData", TDataTablesWorkForm::Kind::Restore);
    maintenance("RepairData", TDataTablesWorkForm::Kind::Repair);
    action(QStringLiteral("ExitAction"))->setIcon(ToolIcons::exitIcon());

    // setChecked emits toggled but not triggered, so putting the marks in place here does not run
    // the toggle handlers and flip the settings.
    const struct
    {
        const char* name;
        bool on;
    } toggles[] = {{"ToggleMainToolBar", m_settings.showMainToolBar},
                   {"ToggleBtnCaptions", m_settings.showBtnCaptions},
                   {"ToggleDeskTopList", m_settings.showDeskTopList}};
    for (const auto& toggle : toggles) {
        QAction* a = action(QString::fromLatin1(toggle.name));
        a->setCheckable(true);
        a->setChecked(toggle.on);
    }
}

void TMainForm::createMenus()
{
    const auto add = [this](QMenu* menu, const char* name) { menu->addAction(action(QString::fromLatin1(name))); };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    for (const ActionInfo& info : Actions) {
        if (info.windowKind)
            add(file, info.name);
    }
    file->addSeparator();
    add(file, "ExitAction");

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    add(view, "ToggleMainToolBar");
    add(view, "ToggleBtnCaptions");
    add(view, "ToggleDeskTopList");

    QMenu* reports = menuBar()->addMenu(QStringLiteral("&Reports"));
    add(reports, "TotalProdRegRepAction");
    add(reports, "RptFraudAction");
    add(reports, "TotalTaxFeeRepAction");

    QMenu* utility = menuBar()->addMenu(QStringLiteral("&Utility"));
    add(utility, "Customize");
    utility->addSeparator();
    // Kept in a member because rebuildDeskTopLists adds the saved desktops below the separator,
    // and updateActions enables or greys the whole submenu.
    m_deskTopMenu = utility->addMenu(QStringLiteral("Desk&Top"));
    m_deskTopMenu->setObjectName(QStringLiteral("DeskTopMenu"));
    add(m_deskTopMenu, "SaveDesktop");
    add(m_deskTopMenu, "DeleteDeskTop");
    m_deskTopMenu->addSeparator();
    QMenu* data = utility->addMenu(QStringLiteral("&Data"));
    add(data, "ZipData");
    add(data, "UnZipData");
    data->addSeparator();
    add(data, "RepairData");
    utility->addSeparator();
    add(utility, "SetupWizardAction");
    add(utility, "OpenUpgradeAction");
    // Refreshed just before the menu opens, because the open windows and the list of desktops
    // change while the program runs.
    connect(utility, &QMenu::aboutToShow, this, &TMainForm::updateActions);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    add(help, "HelpContentsAction");
    add(help, "HelpTopicSearchAction");
    add(help, "HelpOnHelpAction");
    add(help, "FAQAction");
    add(help, "TipsAction");
    help->addSeparator();
    add(help, "ContactUsAction");
    add(help, "MarvettWebPageAction");
    help->addSeparator();
    add(help, "AboutAction");

    connect(file, &QMenu::aboutToShow, this, &TMainForm::updateActions);
}

void TMainForm::createToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("Main"));
    m_toolBar->setObjectName(QStringLiteral("MainToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setIconSize(QSize(24, 24));
    for (const ActionInfo& info : Actions) {
        if (info.windowKind)
            m_toolBar->addAction(action(QString::fromLatin1(info.name)));
    }
    m_toolBar->addSeparator();
    // The Help and Exit buttons carry their own short hints.
    auto* help = new QAction(ToolIcons::helpIcon(), QStringLiteral("Help"), this);
    help->setObjectName(QStringLiteral("HelpButton"));
    help->setToolTip(QStringLiteral("Help"));
    connect(help, &QAction::triggered, this, &TMainForm::HelpContentsActionExecute);
    m_toolBar->addAction(help);
    auto* exit = new QAction(ToolIcons::exitIcon(), QStringLiteral("Exit"), this);
    exit->setObjectName(QStringLiteral("ExitButton"));
    exit->setToolTip(QStringLiteral("Exit"));
    connect(exit, &QAction::triggered, this, &TMainForm::ExitActionExecute);
    m_toolBar->addAction(exit);
    m_toolBar->addSeparator();

    m_deskTopList = new QComboBox(m_toolBar);
    m_deskTopList->setObjectName(QStringLiteral("DeskTopList"));
    m_deskTopList->setToolTip(QStringLiteral("Desktop"));
    m_deskTopList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_deskTopList->setMinimumContentsLength(16);
    // activated comes only from a choice made by the user, so rebuildDeskTopLists can select an
    // entry without opening a desktop.
    connect(m_deskTopList, &QComboBox::activated, this, &TMainForm::deskTopListChosen);
    // A widget in a toolbar is shown and hidden through the action returned by addWidget, not
    // through its own setVisible, so that action is kept.
    m_deskTopListAction = m_toolBar->addWidget(m_deskTopList);
}

// Works out the states afresh from the registered window kinds, the open windows and the desktop
// list. A change in any of these reaches the actions only at the next call, for example when the
// File or Utility menu opens.
void TMainForm::updateActions()
{
    for (auto it = m_windowKinds.cbegin(); it != m_windowKinds.cend(); ++it)
        it.key()->setEnabled(ChildWindows::isRegistered(it.value()));
    const bool canSave = !ChildWindows::openWindows().isEmpty();
    // One entry counts as nothing to delete, the same limit that DeleteDeskTopExecute applies:
    // with two entries the command is visible, with one it is hidden.
    const bool canDelete = m_settings.desktops().size() > 1;
    action(QStringLiteral("SaveDesktop"))->setVisible(canSave);
    action(QStringLiteral("DeleteDeskTop"))->setVisible(canDelete);
    m_deskTopMenu->menuAction()->setEnabled(canSave || canDelete);
}

void TMainForm::openWindowKind(const QString& key)
{
    ChildWindows::open(key);
}

// Shows the warning itself and returns true when the caller has to stop. With no data module or a
// closed store it returns false without asking about the tables.
bool TMainForm::refuseWhileEditing()
{
    TDataModule1* dm = TDataModule1::instance();
    if (dm && dm->isOpen() && dm->anyTableEditing()) {
        MessageBox::warning(this, EditingMessage);
        return true;
    }
    return false;
}

void TMainForm::bringToFront()
{
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainForm::setSplash(QWidget* splash)
{
    m_splash = splash;
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events can come again, for instance after the window was hidden, so the flag lets
    // start-up run once. The queued call lets the showing finish before start-up opens dialogs or
    // child windows.
    if (!m_started) {
        m_started = true;
        QMetaObject::invokeMethod(this, &TMainForm::startUp, Qt::QueuedConnection);
    }
}

// On a first run the wizard opens without blocking, so the splash closes right after it appears.
// The tip is then left to the wizard's closed signal, as the check of wizardRan below fails while
// the wizard is still unfinished.
void TMainForm::startUp()
{
    if (m_settings.wizardRan)
        OpenDefaultDeskTop();
    else
        SetupWizardActionExecute();
    if (m_splash)
        m_splash->close();
    if (m_tipsAtStart && m_settings.wizardRan && m_settings.showTips)
        TipsActionExecute();
}

// The check for edits comes first, while nothing has been touched yet. Child windows close before
// the store is shut for good, and the program state follows the store. Ignoring the event keeps
// the window open.
void TMainForm::closeEvent(QCloseEvent* event)
{
    // A further close event after a completed close is accepted at once, so that the steps below
    // do not run twice.
    if (m_closed) {
        event->accept();
        return;
    }
    if (refuseWhileEditing()) {
        event->ignore();
        return;
    }
    TDataModule1* store = TDataModule1::instance();
    // True means that a backup was started, not that it succeeded. It also implies a non-null
    // store, which the reopening below relies on.
    const bool backedUp = m_settings.autoZipOnClose && store && store->isOpen();
    if (backedUp)
        TDataTablesWorkForm::start(*store, TDataTablesWorkForm::Kind::BackupOnExit, this);
    if (!ChildWindows::closeAll()) {
        // A window stayed open: the program goes on, so the store the backup closed opens again.
        if (backedUp && !store->isOpen()) {
            try {
                store->openStore();
            } catch (const StoreError& e) {
                MessageBox::critical(this, e.message());
            }
        }
        event->ignore();
        return;
    }
    m_closed = true;
    // A failure here or in the program state is reported but no longer stops the close, since the
    // child windows are already gone.
    if (TDataModule1* dm = TDataModule1::instance()) {
        try {
            dm->closeStore();
        } catch (const StoreError& e) {
            MessageBox::critical(this, e.message());
        }
    }
    if (ProgramState* state = ProgramState::current()) {
        if (!state->close())
            MessageBox::warning(this, state->errorString());
    }
    HelpWindow::closeAll();
    KeyGenLibrary::shared().release();
    event->accept();
}

// Keeps to one wizard at a time: while one is open, a further call brings it forward. m_wizard is
// a QPointer and the subwindow deletes itself on close, so it turns null unaided and the next call
// builds a new wizard. Without an open store nothing happens.
void TMainForm::SetupWizardActionExecute()
{
    if (m_wizard) {
        m_area->setActiveSubWindow(m_wizard);
        m_wizard->showNormal();
        m_wizard->raise();
        return;
    }
    TDataModule1* dm = TDataModule1::instance();
    if (!dm || !dm->isOpen())
        return;
    auto* wizard = new TSetupWizardForm(m_settings, *dm, *this, m_firstRun);
    // A child window of fixed size without a close box: it ends through "&Cancel" or "&Finished".
    QMdiSubWindow* sub = m_area->addSubWindow(wizard, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setObjectName(QStringLiteral("TSetupWizardFormWindow"));
    // The system menu would still offer a Close command although the close box is left out.
    sub->setSystemMenu(nullptr);
    m_wizard = sub;
    // Shows the tip that startUp passed over on a first run. It is queued so that this signal is
    // fully handled before the modal dialog starts its own event loop.
    connect(wizard, &TSetupWizardForm::closed, this, [this, sub] {
        sub->close();
        if (m_firstRun && m_tipsAtStart && m_settings.showTips)
            QMetaObject::invokeMethod(this, &TMainForm::TipsActionExecute, Qt::QueuedConnection);
    });
    sub->show();
    // The size is fixed before the move, which subtracts this width from the area's: 1000 less 640
    // puts the left edge at 360, while an area narrower than the wizard gives 0 and keeps the left
    // edge in view.
    sub->setFixedSize(sub->sizeHint());
    // At the right of the area: the windows its pages open appear at the left, beside it rather than over it.
    sub->move(std::max(0, m_area->viewport()->width() - sub->width()), 0);
    m_area->setActiveSubWindow(sub);
}

TSetupWizardForm* TMainForm::setupWizard() const
{
    return m_wizard ? qobject_cast<TSetupWizardForm*>(m_wizard->widget()) : nullptr;
}

void TMainForm::OpenUpgradeActionExecute()
{
    TUpgradeForm upgrade(this);
    upgrade.exec();
}

// Takes the same path as the window's close box, so closeEvent can still refuse.
void TMainForm::ExitActionExecute()
{
    close();
}

// Flips the setting rather than reading the action's check mark, then sets the mark from the
// setting. A direct call from code therefore ends in the same state as a click. The other two
// toggles follow the same pattern.
void TMainForm::ToggleMainToolBarExecute()
{
    m_settings.showMainToolBar = !m_settings.showMainToolBar;
    m_toolBar->setVisible(m_settings.showMainToolBar);
    action(QStringLiteral("ToggleMainToolBar"))->setChecked(m_settings.showMainToolBar);
}

void TMainForm::ToggleBtnCaptionsExecute()
{
    m_settings.showBtnCaptions = !m_settings.showBtnCaptions;
    action(QStringLiteral("ToggleBtnCaptions"))->setChecked(m_settings.showBtnCaptions);
    ChangeColorActionExecute();
}

void TMainForm::ToggleDeskTopListExecute()
{
    m_settings.showDeskTopList = !m_settings.showDeskTopList;
    m_deskTopListAction->setVisible(m_settings.showDeskTopList);
    action(QStringLiteral("ToggleDeskTopList"))->setChecked(m_settings.showDeskTopList);
}

void TMainForm::ChangeColorActionExecute()
{
    ChildWindows::applyUserSettings();
}

// Returns Rejected without showing a dialog when the store is not open. The action calls it
// through a lambda, because with a direct connection the signal's checked flag would convert to
// int and arrive as a tab number, false as 0.
int TMainForm::openCustomize(int tab)
{
    TDataModule1* dm = TDataModule1::instance();
    if (!dm || !dm->isOpen())
        return QDialog::Rejected;
    std::unique_ptr<TCustomizeForm> form;
    {
        // The wait cursor covers only the building of the form and ends with this block, before
        // exec waits for the user. The form is declared outside so that it outlives the block.
        WaitCursor wait;
        form = std::make_unique<TCustomizeForm>(m_settings, *dm, tab, this);
    }
    const int result = form->exec();
    if (result == QDialog::Accepted && form->colorsChanged())
        ChangeColorActionExecute();
    return result;
}

// Reads the settings and changes only this window, so it can be called repeatedly. Child windows
// are not restyled here; that is left to ChangeColorActionExecute.
void TMainForm::applySettings()
{
    setWindowTitle(titleFor(m_settings.company));
    m_toolBar->setVisible(m_settings.showMainToolBar);
    m_deskTopListAction->setVisible(m_settings.showDeskTopList);
    action(QStringLiteral("ToggleMainToolBar"))->setChecked(m_settings.showMainToolBar);
    action(QStringLiteral("ToggleBtnCaptions"))->setChecked(m_settings.showBtnCaptions);
    action(QStringLiteral("ToggleDeskTopList"))->setChecked(m_settings.showDeskTopList);
}

// Searches by window kind, so the text has to match the kind in the OpenEMailAction row.
bool TMainForm::mailWindowOpen()
{
    return ChildWindows::find(QStringLiteral("TEMailForm")) != nullptr;
}

void TMainForm::HelpContentsActionExecute()
{
    HelpWindow::showTopic(this, QStringLiteral("contents"));
}

void TMainForm::HelpOnHelpActionExecute()
{
    HelpWindow::showTopic(this, QStringLiteral("helponhelp"));
}

void TMainForm::FAQActionExecute()
{
    HelpWindow::showTopic(this, QStringLiteral("faq"));
}

// The choice made in the dialog goes back into the settings object, where startUp looks before
// showing a tip. Nothing is saved to disk at this point.
void TMainForm::TipsActionExecute()
{
    TipOfDay tips(m_settings.showTips, this);
    tips.exec();
    m_settings.showTips = tips.showAtStart();
}

void TMainForm::MarvettWebPageActionExecute()
{
    QDesktopServices::openUrl(QUrl(AboutForm::webAddress()));
}

void TMainForm::AboutActionExecute()
{
    AboutForm about(AboutForm::Dialog, this);
    about.exec();
}
