/*
 * Drives the main form's desktop feature through its dialogs, list box and menu, then checks the
 * ini files on disk, the settings object and the open child windows. A test hands whenModal a
 * callback before it triggers the action whose dialog that callback works. Fake windows take the
 * place of real forms, and the names they are opened with reappear as section names in a desktop
 * file. Two tests also stop and start the program, to show that the saved default decides which
 * windows the next start opens.
 */
#include "MainFormFixture.h"

#include "shell/Desktops.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>

namespace {

// Fills the save dialog and presses Save.
void saveAs(QWidget* dialog, const QString& name, bool makeDefault)
{
    // The object names are the link to the dialog: findChild returns null when no child has that
    // name and type, so a widget renamed there must be renamed here.
    dialog->findChild<QLineEdit*>("nameEdit")->setText(name);
    dialog->findChild<QCheckBox*>("makeDefault")->setChecked(makeDefault);
    dialog->findChild<QPushButton*>("saveButton")->click();
}

// A file that cannot be opened gives an empty array, just as an empty file does.
QByteArray fileBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DesktopsTest : public MainFormFixture
{
protected:
    // Saves the open windows as a desktop through the dialog.
    void saveDesktop(const QString& name, bool makeDefault)
    {
        // The callback is registered before the trigger because the modal dialog runs inside
        // trigger(). By the time this method returns, the save is done and callers can check its
        // results.
        whenModal([name, makeDefault](QWidget* dialog) { saveAs(dialog, name, makeDefault); });
        form->action("SaveDesktop")->trigger();
    }
};

TEST_F(DesktopsTest, SaveWritesThePlacementsAndTheDesktopList)
{
    state->settings().wizardRan = true; // not a first run: no wizard opens beside the window
    form->show();
    QCoreApplication::processEvents(); // the start-up steps the window posted itself (the empty default desktop)
    FakeWindow* users = openFake("TUsersForm");
    // The normal geometry is set before maximising, so the saved size can be told apart from the
    // maximised one.
    users->subWindow()->setGeometry(10, 20, 300, 200);
    users->subWindow()->showMaximized();
    saveDesktop("Work", true);

    EXPECT_TRUE(users->PartOfDeskTop());
    EXPECT_EQ(form->currentDeskTop(), "Work");
    EXPECT_EQ(form->deskTopList()->currentText(), "Work");
    const IniFile desktop = readIni(ProgramFolder::desktopFile("Work"));
    EXPECT_EQ(desktop.sections(), QStringList{"TUsersForm"});
    // The maximised window is stored as State 2, while Width and Height keep the 300 by 200 it had
    // before it was maximised.
    EXPECT_EQ(desktop.readInteger("TUsersForm", "State", -1), 2);
    EXPECT_EQ(desktop.readInteger("TUsersForm", "Width", -1), 300);
    EXPECT_EQ(desktop.readInteger("TUsersForm", "Height", -1), 200);
    const IniFile settings = readIni(ProgramFolder::settingsFile());
    EXPECT_EQ(settings.keys("DeskTops"), QStringList({"No Desktop", "Work"}));
    EXPECT_EQ(settings.readString("Customize", "DefaultDeskTop"), "Work");

    // A window of the desktop, moved and closed, leaves the desktop file and the settings file alone.
    users->subWindow()->showNormal();
    users->subWindow()->setGeometry(100, 100, 400, 300);
    users->closeWindow();
    // Delivers pending deleteLater() deletions now, as no event loop runs here to do it. The
    // checks below then also cover anything written while the window is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Still the saved 300, not the 400 the window was resized to before it closed.
    EXPECT_EQ(readIni(ProgramFolder::desktopFile("Work")).readInteger("TUsersForm", "Width", -1), 300);
    EXPECT_FALSE(state->settings().ini().hasSection("TUsersForm"));

    // The next start opens the default desktop with the window maximised.
    state->settings().wizardRan = true;
    stopProgram();
    startProgram();
    form->show();
    form->startUp();
    // Looked up afresh, because the window behind the earlier pointer was closed before the
    // restart.
    FakeWindow* reopened = dynamic_cast<FakeWindow*>(ChildWindows::find("TUsersForm"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->PartOfDeskTop());
    EXPECT_TRUE(reopened->subWindow()->isMaximized());
    EXPECT_EQ(ChildWindows::find("TProductsForm"), nullptr);
}

TEST_F(DesktopsTest, OverwriteAnsweredNoKeepsTheDialogOpenAndWritesNothing)
{
    form->show();
    openFake("TUsersForm");
    saveDesktop("Work", false);
    openFake("TProductsForm");
    // Raw bytes are kept rather than parsed values, so a rewrite that changed only the order or
    // layout of the entries would show up too.
    const QByteArray desktopBefore = fileBytes(ProgramFolder::desktopFile("Work"));
    const QByteArray settingsBefore = fileBytes(ProgramFolder::settingsFile());

    bool stayedOpen = false;
    whenModal([&stayedOpen](QWidget* dialog) {
        // The answer must be set before saveAs, since the overwrite question comes up during the
        // click on Save.
        MessageBox::setNextAnswer(QMessageBox::No);
        // "work" differs from the saved "Work" only in case, yet it must count as the same
        // desktop. Asking for it as default as well lets the test see that a No also leaves the
        // default alone.
        saveAs(dialog, "work", true);
        stayedOpen = dialog->isVisible();
        // After a No the dialog is still open, so it has to be closed here for trigger() to
        // return.
        static_cast<QDialog*>(dialog)->reject();
    });
    form->action("SaveDesktop")->trigger();

    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(MessageBox::lastText(), "work exists, Overwrite it?");
    EXPECT_EQ(fileBytes(ProgramFolder::desktopFile("Work")), desktopBefore);
    EXPECT_EQ(fileBytes(ProgramFolder::settingsFile()), settingsBefore);
    EXPECT_EQ(state->settings().defaultDeskTop, "No Desktop");

    // Yes overwrites the same desktop, now with both windows.
    whenModal([](QWidget* dialog) {
        MessageBox::setNextAnswer(QMessageBox::Yes);
        saveAs(dialog, "work", false);
    });
    form->action("SaveDesktop")->trigger();
    // The file keeps the name "Work" although "work" was typed, and its sections follow the order
    // in which the windows were opened.
    EXPECT_EQ(readIni(ProgramFolder::desktopFile("Work")).sections(), QStringList({"TUsersForm", "TProductsForm"}));
    EXPECT_EQ(state->settings().desktops(), QStringList({"No Desktop", "Work"}));
}

TEST_F(DesktopsTest, NamesThatCannotNameADesktopAreRefused)
{
    // A dot inside a name is accepted, as in "Month end 2.0", but one at the end is not, as in
    // "dots.". The reserved names "quorvane" and "No Desktop" are refused, the first in either
    // case.
    const struct
    {
        const char* name;
        bool accepted;
    } cases[] = {
        {"Work", true},       {"Month end 2.0", true}, {"a/b", false},      {"a\\b", false},
        {"c:d", false},       {"why?", false},         {"star*", false},    {"q\"uote", false},
        {"<x>", false},       {"pipe|", false},        {"dots.", false},    {"..", false},
        {"quorvane", false},  {"QUORVANE", false},     {"No Desktop", false}, {"tab\there", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // nameProblem returns an empty string for a usable name and the reason for refusal
        // otherwise.
        EXPECT_EQ(TDeskTopForm::nameProblem(QString::fromUtf8(c.name)).isEmpty(), c.accepted);
    }

    form->show();
    openFake("TUsersForm");
    QStringList shown;
    bool stayedOpen = true;
    whenModal([&](QWidget* dialog) {
        saveAs(dialog, "", false);
        // Each message is copied at once, because lastText() holds only the latest one and the
        // next refusal replaces it.
        shown << MessageBox::lastText();
        saveAs(dialog, "Quorvane", false);
        shown << MessageBox::lastText();
        stayedOpen = dialog->isVisible();
        static_cast<QDialog*>(dialog)->reject();
    });
    form->action("SaveDesktop")->trigger();
    EXPECT_TRUE(stayedOpen);
    // Asserted rather than expected, since the lines below index both entries.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "This field is required");
    EXPECT_TRUE(shown[1].contains("settings file")) << shown[1].toStdString();
    EXPECT_FALSE(QFile::exists(ProgramFolder::desktopFile("Quorvane")));
    EXPECT_EQ(state->settings().desktops(), QStringList{"No Desktop"});
}

TEST_F(DesktopsTest, PickingFromTheListBoxOpensTheDesktopUnlessItIsShown)
{
    form->show();
    openFake("TProductsForm")->subWindow()->setGeometry(5, 6, 310, 210);
    saveDesktop("Sales", false);
    ChildWindows::closeAll();
    openFake("TUsersForm");
    saveDesktop("Support", false);
    ASSERT_EQ(form->currentDeskTop(), "Support");

    QComboBox* list = form->deskTopList();
    // "No Desktop" counts as an entry beside the two saved ones.
    ASSERT_EQ(list->count(), 3);
    // The shown desktop again: nothing happens.
    emit list->activated(list->findText("Support"));
    EXPECT_NE(ChildWindows::find("TUsersForm"), nullptr);

    // Emitting activated by hand does not move the combo box's own selection, so the "Sales" found
    // in it below was set by the form.
    emit list->activated(list->findText("Sales"));
    EXPECT_EQ(form->currentDeskTop(), "Sales");
    EXPECT_EQ(list->currentText(), "Sales");
    EXPECT_EQ(ChildWindows::find("TUsersForm"), nullptr);
    ChildWindow* products = ChildWindows::find("TProductsForm");
    ASSERT_NE(products, nullptr);
    EXPECT_EQ(products->subWindow()->geometry(), QRect(5, 6, 310, 210));

    // A window that refuses to close stops the change.
    dynamic_cast<FakeWindow*>(products)->refuseClose = true;
    emit list->activated(list->findText("No Desktop"));
    EXPECT_EQ(form->currentDeskTop(), "Sales");
    EXPECT_EQ(list->currentText(), "Sales");
    // Lets the window close again, or the switch to "Support" at the end would be stopped as well.
    dynamic_cast<FakeWindow*>(products)->refuseClose = false;

    // The desktop menu lists the saved desktops and picks them too.
    QStringList items;
    QAction* supportItem = nullptr;
    for (QAction* action : form->deskTopMenu()->actions()) {
        // Desktop entries carry their name as action data; entries without data are skipped.
        if (!action->data().toString().isEmpty()) {
            items << action->data().toString();
            if (action->data().toString() == "Support")
                supportItem = action;
        }
    }
    EXPECT_EQ(items, QStringList({"Sales", "Support"}));
    ASSERT_NE(supportItem, nullptr);
    supportItem->trigger();
    EXPECT_EQ(form->currentDeskTop(), "Support");
    EXPECT_NE(ChildWindows::find("TUsersForm"), nullptr);
    EXPECT_EQ(ChildWindows::find("TProductsForm"), nullptr);
}

TEST_F(DesktopsTest, DeletingTheDefaultAndCurrentDesktopLeavesNoDesktop)
{
    form->show();
    openFake("TUsersForm");
    saveDesktop("Alpha", false);
    // Saved last and as default, so "Work" is both the current and the default desktop when it is
    // deleted.
    saveDesktop("Work", true);
    ASSERT_TRUE(QFile::exists(ProgramFolder::desktopFile("Work")));

    QStringList offered;
    whenModal([&offered](QWidget* dialog) {
        auto* box = dialog->findChild<QComboBox*>("desktopBox");
        for (int i = 0; i < box->count(); ++i)
            offered << box->itemText(i);
        // In delete mode the dialog has Save disabled and the default check box hidden.
        EXPECT_FALSE(dialog->findChild<QPushButton*>("saveButton")->isEnabled());
        EXPECT_FALSE(dialog->findChild<QCheckBox*>("makeDefault")->isVisibleTo(dialog));
        box->setCurrentIndex(box->findText("Work"));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        dialog->findChild<QPushButton*>("deleteButton")->click();
        // The last entry went: the one before it is chosen.
        EXPECT_EQ(box->currentText(), "Alpha");
        // Deleting leaves the dialog open, so the callback closes it.
        static_cast<QDialog*>(dialog)->reject();
    });
    form->action("DeleteDeskTop")->trigger();

    EXPECT_EQ(offered, QStringList({"Alpha", "Work"})) << "no desktop is nothing to delete";
    EXPECT_EQ(MessageBox::shownTexts().last(), "Delete Work?");
    EXPECT_FALSE(QFile::exists(ProgramFolder::desktopFile("Work")));
    EXPECT_EQ(form->currentDeskTop(), "No Desktop");
    EXPECT_EQ(form->deskTopList()->currentText(), "No Desktop");
    const IniFile settings = readIni(ProgramFolder::settingsFile());
    EXPECT_EQ(settings.readString("Customize", "DefaultDeskTop"), "No Desktop");
    // Names are expected in alphabetical order, not in the order of saving: "Alpha" comes before
    // "No Desktop", whereas "Work" came after it in the first test.
    EXPECT_EQ(settings.keys("DeskTops"), QStringList({"Alpha", "No Desktop"}));

    // The next start opens no window.
    state->settings().wizardRan = true;
    stopProgram();
    startProgram();
    form->show();
    form->startUp();
    EXPECT_TRUE(ChildWindows::openWindows().isEmpty());
}

TEST_F(DesktopsTest, TheDesktopMenuOffersSaveOnlyWithAWindowAndDeleteOnlyWithSavedDesktops)
{
    form->updateActions();
    // With no window open and no desktop saved there is nothing to save or delete, so the whole
    // menu is disabled.
    EXPECT_FALSE(form->deskTopMenu()->menuAction()->isEnabled());
    openFake("TUsersForm");
    form->updateActions();
    EXPECT_TRUE(form->deskTopMenu()->menuAction()->isEnabled());
    EXPECT_TRUE(form->action("SaveDesktop")->isVisible());
    EXPECT_FALSE(form->action("DeleteDeskTop")->isVisible());
    saveDesktop("Work", false);
    // With the windows closed but "Work" saved, the two actions swap: Save is hidden and Delete
    // appears.
    ChildWindows::closeAll();
    form->updateActions();
    EXPECT_FALSE(form->action("SaveDesktop")->isVisible());
    EXPECT_TRUE(form->action("DeleteDeskTop")->isVisible());
}
