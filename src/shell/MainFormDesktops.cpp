// The desktop operations of the main window: saving, opening, deleting and the desktop lists.
#include "shell/MainForm.h"

#include "shell/ChildWindow.h"
#include "shell/Desktops.h"
#include "base/IniFile.h"
#include "shell/MessageBox.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenu>

// Rebuilds the menu entries and the list box from the settings, so it is called after each change
// of the desktop list or the current desktop. The menu leaves out NoDesktop, while the list box
// takes the list as it stands.
void TMainForm::rebuildDeskTopLists()
{
    for (QAction* item : std::as_const(m_deskTopItems)) {
        m_deskTopMenu->removeAction(item);
        delete item;
    }
    m_deskTopItems.clear();
    for (const QString& name : m_settings.desktops()) {
        if (name == Settings::NoDesktop)
            continue;
        // A single ampersand in a menu caption marks an accelerator, so it is doubled: "R&D"
        // becomes "R&&D" and is displayed as "R&D". The item's data and the slot keep the plain
        // name.
        QString caption = name;
        auto* item = new QAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")), m_deskTopMenu);
        item->setData(name);
        connect(item, &QAction::triggered, this, [this, name] { PickDeskTopExecute(name); });
        m_deskTopMenu->addAction(item);
        m_deskTopItems.append(item);
    }

    const QSignalBlocker blocker(m_deskTopList);
    m_deskTopList->clear();
    m_deskTopList->addItems(m_settings.desktops());
    // The match ignores case. A current desktop missing from the settings is added to the box
    // alone: after three listed entries it gets index 3, and the settings stay unchanged.
    int index = m_deskTopList->findText(m_currentDeskTop, Qt::MatchFixedString);
    if (index < 0) {
        m_deskTopList->addItem(m_currentDeskTop);
        index = m_deskTopList->count() - 1;
    }
    m_deskTopList->setCurrentIndex(index);
}

// Choosing the current desktop again is ignored, as opening it would close and reopen the child
// windows.
void TMainForm::deskTopListChosen(int index)
{
    const QString name = m_deskTopList->itemText(index);
    if (name.compare(m_currentDeskTop, Qt::CaseInsensitive) == 0)
        return;
    PickDeskTopExecute(name);
}

void TMainForm::writeDeskTopSettings()
{
    m_settings.writeDesktops();
    if (!m_settings.save())
        MessageBox::warning(this, m_settings.errorString());
}

void TMainForm::SaveDesktopExecute()
{
    if (ChildWindows::openWindows().isEmpty())
        return;
    TDeskTopForm dialog(TDeskTopForm::SaveMode, m_settings.desktops(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString name = dialog.name();
    bool isNew = true;
    // A name that differs only in case takes the spelling already listed: entering "main" when
    // "Main" exists saves to "Main" and adds no second entry.
    for (const QString& known : m_settings.desktops()) {
        if (known.compare(name, Qt::CaseInsensitive) == 0) {
            name = known;
            isNew = false;
        }
    }
    m_currentDeskTop = name;
    if (isNew)
        m_settings.setDesktops(m_settings.desktops() + QStringList{name});
    if (dialog.makeDefault())
        m_settings.defaultDeskTop = name;
    // The settings change only with a new name or a new default; saving over a known desktop
    // writes just its own file.
    if (isNew || dialog.makeDefault())
        writeDeskTopSettings();
    rebuildDeskTopLists();

    // A new desktop may have no file yet, so the result of load does not stop the save.
    IniFile desktop(ProgramFolder::desktopFile(name));
    desktop.load();
    for (ChildWindow* child : ChildWindows::openWindows())
        child->SaveDeskTop(desktop);
    if (!desktop.save())
        MessageBox::warning(this, desktop.errorString());
}

void TMainForm::PickDeskTopExecute(const QString& name)
{
    // When a child window refuses to close, the list box may already show the new choice. The
    // rebuild sets it back to the desktop still current.
    if (!ChildWindows::closeAll()) {
        rebuildDeskTopLists();
        return;
    }
    m_currentDeskTop = name;
    rebuildDeskTopLists();
    // NoDesktop or an unlisted name becomes current but ends here, with the child windows closed
    // and no file read.
    if (name == Settings::NoDesktop || !m_settings.desktops().contains(name, Qt::CaseInsensitive))
        return;
    IniFile desktop(ProgramFolder::desktopFile(name));
    if (!desktop.load()) {
        MessageBox::warning(this, desktop.errorString());
        return;
    }
    if (!ChildWindows::closeAll())
        return;
    ChildWindows::OpenOptions options;
    // Only a pointer to the local file is passed on, so it is valid no longer than this call.
    options.desktop = &desktop;
    for (const QString& kind : ChildWindows::desktopKinds()) {
        if (desktop.hasSection(kind))
            ChildWindows::open(kind, options);
    }
}

void TMainForm::OpenDefaultDeskTop()
{
    PickDeskTopExecute(m_settings.defaultDeskTop);
}

// Returns true only once the desktop is gone; a No or a file that cannot be removed leaves the
// list as it was. A missing file does not prevent deletion. Writing the settings is left to
// DeleteDeskTopExecute.
bool TMainForm::deleteDeskTop(const QString& name)
{
    if (MessageBox::question(this, QStringLiteral("Delete %1?").arg(name)) != QMessageBox::Yes)
        return false;
    const QString fileName = ProgramFolder::desktopFile(name);
    if (QFile::exists(fileName) && !QFile::remove(fileName)) {
        MessageBox::warning(this, QStringLiteral("Cannot delete %1").arg(fileName));
        return false;
    }
    // Has to change before the rebuild, which would otherwise add the deleted name to the list box
    // again as the current desktop.
    if (m_currentDeskTop.compare(name, Qt::CaseInsensitive) == 0)
        m_currentDeskTop = Settings::NoDesktop;
    if (m_settings.defaultDeskTop.compare(name, Qt::CaseInsensitive) == 0)
        m_settings.defaultDeskTop = Settings::NoDesktop;
    QStringList desktops = m_settings.desktops();
    desktops.removeIf([&name](const QString& known) { return known.compare(name, Qt::CaseInsensitive) == 0; });
    m_settings.setDesktops(desktops);
    rebuildDeskTopLists();
    return true;
}

void TMainForm::DeleteDeskTopExecute()
{
    if (m_settings.desktops().size() < 2)
        return;
    TDeskTopForm dialog(TDeskTopForm::DeleteMode, m_settings.desktops(), this,
                        [this](const QString& name) { return deleteDeskTop(name); });
    // Several desktops can be deleted while the dialog is open, so the settings are written once
    // after it ends.
    dialog.exec();
    if (dialog.deletedAny())
        writeDeskTopSettings();
}
