#pragma once

#include "support/TempFolder.h"

#include "base/IniFile.h"
#include "base/ProgramFolder.h"
#include "base/ProgramState.h"
#include "datamodule/DataMod.h"
#include "shell/ChildWindow.h"
#include "shell/HelpWindow.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

// A table window stand-in: a kind the registry can open, that can refuse to close.
class FakeWindow : public QWidget, public ChildWindow
{
public:
    explicit FakeWindow(const QString& key) : m_key(key) { setObjectName(key); }
    QString formKey() const override { return m_key; }
    QSize designedSize() const override { return {320, 240}; }
    bool canClose() override { return !refuseClose; }
    void SetUserSettings() override { ++userSettingsApplied; }

    bool refuseClose = false;
    int userSettingsApplied = 0;

private:
    QString m_key;
};

// The main window on a fresh program folder with an open store; "TUsersForm" and "TProductsForm" open
// stand-ins; message boxes answered by the test.
// Every window group's help pages, as main registers them at start.
inline void loadAllHelpPages()
{
    static const bool loaded = [] {
        HelpWindow::loadPages();
        Q_INIT_RESOURCE(catalogue_help);
        return true;
    }();
    Q_UNUSED(loaded);
}

class MainFormFixture : public ::testing::Test
{
protected:
    MainFormFixture()
    {
        ProgramFolder::setOverride(folder.path());
        loadAllHelpPages();
        qputenv("QUORVANE_KEY_FILE", folder.file(QStringLiteral("vault.key")).toUtf8());
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        ChildWindows::clearRegistry();
        for (const QString& key : {QStringLiteral("TUsersForm"), QStringLiteral("TProductsForm")})
            ChildWindows::registerWindowKind(key, [key] { return new FakeWindow(key); });
        startProgram();
    }
    ~MainFormFixture() override
    {
        stopProgram();
        ChildWindows::clearRegistry();
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
        ProgramFolder::setOverride(QString());
    }

    void startProgram()
    {
        state = std::make_unique<ProgramState>(QLocale(QLocale::English, QLocale::UnitedStates));
        state->start();
        form = std::make_unique<TMainForm>(state->settings());
        form->setShowTipsAtStart(false);
        dm = std::make_unique<TDataModule1>(state->settings(), state->formats(), folder.path());
        dm->openStore();
    }
    // Closes the main window as a user would; the settings file is written.
    void stopProgram()
    {
        if (form) {
            if (dm && dm->isOpen() && dm->ProductTable->state() != TableState::Browse)
                dm->saveCancel(*dm->ProductTable);
            form->close();
        }
        form.reset();
        dm.reset();
        state.reset();
    }

    FakeWindow* openFake(const QString& key) { return dynamic_cast<FakeWindow*>(ChildWindows::open(key)); }

    // Runs action on the next modal dialog once it is shown (the dialog's own exec() drives it).
    static void whenModal(std::function<void(QWidget*)> action)
    {
        QTimer::singleShot(0, [action] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            action(dialog);
        });
    }

    static IniFile readIni(const QString& fileName)
    {
        IniFile ini(fileName);
        ini.load();
        return ini;
    }

    TempFolder folder;
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TDataModule1> dm;
};
