#pragma once

#include <QMainWindow>
#include <QPointer>

class AboutForm;
class QAction;
class QComboBox;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class Settings;
class TSetupWizardForm;
class SingleInstance;

// The main window: hosts the table windows, owns the actions, menus, toolbar and desktop list, and runs
// the second half of start-up (default desktop, splash closed, tip of the day) and the closing sequence.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit TMainForm(Settings& settings, QWidget* parent = nullptr);
    ~TMainForm() override;

    static TMainForm* instance();

    // Closed once start-up has finished (the About window shown as a splash).
    void setSplash(QWidget* splash);
    // The start-up steps that run once the window is on screen; showEvent posts them.
    void startUp();
    // Start-up without the tip of the day (tests).
    void setShowTipsAtStart(bool on) { m_tipsAtStart = on; }

    QAction* action(const QString& name) const;
    QMdiArea* mdiArea() const { return m_area; }
    QToolBar* mainToolBar() const { return m_toolBar; }
    QComboBox* deskTopList() const { return m_deskTopList; }
    QMenu* deskTopMenu() const { return m_deskTopMenu; }
    const QString& currentDeskTop() const { return m_currentDeskTop; }
    // Another copy of the program started: come to the front, restored when minimised.
    void bringToFront();
    // The title: the company followed by " Registration Database".
    static QString titleFor(const QString& company);

    // Handlers of the actions.
    void ExitActionExecute();
    void ToggleMainToolBarExecute();
    void ToggleBtnCaptionsExecute();
    void ToggleDeskTopListExecute();
    void ChangeColorActionExecute();
    void SaveDesktopExecute();
    void DeleteDeskTopExecute();
    // Opens the named desktop (a desktop menu item's caption or the list box text).
    void PickDeskTopExecute(const QString& name);
    void OpenDefaultDeskTop();
    void HelpContentsActionExecute();
    void HelpOnHelpActionExecute();
    void FAQActionExecute();
    void TipsActionExecute();
    void MarvettWebPageActionExecute();
    void AboutActionExecute();
    // The setup wizard (brought to the front when open) and the update check.
    void SetupWizardActionExecute();
    void OpenUpgradeActionExecute();
    TSetupWizardForm* setupWizard() const;

    // The one update function of the actions.
    void updateActions();

    // The settings window, on one tab (0 to 7) or all of them; the dialog's result.
    int openCustomize(int tab = -1);
    // Shows the settings in force: title, toolbar and desktop list with their View check marks.
    void applySettings();
    // True while the mail window is open.
    static bool mailWindowOpen();

signals:
    // The settings were saved with the mail window open: check mail every so many minutes, never when 0.
    void autoCheckIntervalChanged(int minutes);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void openWindowKind(const QString& key);
    bool refuseWhileEditing();

    // Desktops.
    void rebuildDeskTopLists();
    void deskTopListChosen(int index);
    void aboutToShowDeskTopMenu();
    bool deleteDeskTop(const QString& name);
    void writeDeskTopSettings();

    Settings& m_settings;
    QMdiArea* m_area;
    QToolBar* m_toolBar = nullptr;
    QComboBox* m_deskTopList = nullptr;
    QAction* m_deskTopListAction = nullptr;
    QMenu* m_deskTopMenu = nullptr;
    QList<QAction*> m_deskTopItems;
    QHash<QString, QAction*> m_actions;
    QHash<QAction*, QString> m_windowKinds;
    QPointer<QWidget> m_splash;
    QPointer<QMdiSubWindow> m_wizard;
    QString m_currentDeskTop;
    QString m_listTextAtDrop;
    bool m_started = false;
    bool m_tipsAtStart = true;
    bool m_closed = false;
    // "WizardRan" was false when the program started.
    const bool m_firstRun;
};
