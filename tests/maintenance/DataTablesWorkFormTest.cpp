// The Data menu's backup, restore and repair in the real main window over a real store, the backup on exit,
// and the same runs through quorvane-cli.
#include "support/ProgramFixture.h"

#include "base/ProgramFolder.h"
#include "customers/gui/UsersForm.h"
#include "shell/ChildWindow.h"
#include "shell/DataTablesWorkForm.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"
#include "shell/SingleInstance.h"
#include "shell/TableForm.h"
#include "shell/TableGridModel.h"
#include "store/DataTablesWork.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Each test gets users 1 to 3 (Ames, Baker, Cole) in a store in the test folder and a shown main
// window. The tests drive that window with keys and clicks, and read the outcome from the recorded
// message texts, the window registry and the store.
class DataTablesWorkFormTest : public ProgramFixture
{
protected:
    DataTablesWorkFormTest()
    {
        ProgramFolder::setOverride(folder.path());
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        ChildWindows::clearRegistry();
        TUsersForm::registerWindowKind(*dm);
        for (const char* name : {"Ames", "Baker", "Cole"})
            addRecord(*dm->UserTable, {{"LastName", QString::fromLatin1(name)}});
        main = std::make_unique<TMainForm>(settings);
        main->setShowTipsAtStart(false);
        main->show();
        main->activateWindow();
        // An EXPECT, since the ASSERT macros return from the function and so do not compile in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }
    ~DataTablesWorkFormTest() override
    {
        // The main window goes first, while the settings and store it was built on still exist in
        // the base fixture. The process-wide switches are undone after it, so the next test does
        // not inherit them.
        main.reset();
        ChildWindows::clearRegistry();
        MessageBox::setTestMode(false);
        ProgramFolder::setOverride(QString());
    }

    // Utility > Data > the item of this accelerator, chosen with the keyboard.
    void chooseDataItem(Qt::Key item)
    {
        // The run takes place inside the last key click, so when this returns its messages are
        // recorded and the callers can check them at once.
        activateMain();
        QTest::keyClick(main.get(), Qt::Key_U, Qt::AltModifier);
        auto* utility = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(utility, nullptr);
        QTest::keyClick(utility, Qt::Key_D);
        auto* data = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(data, nullptr);
        // If D opened no submenu, the active popup would still be the Utility menu and the item's
        // key would go to the wrong menu.
        ASSERT_NE(data, utility);
        QTest::keyClick(data, item);
    }

    // When the window has finished with errors: its error lines, then its Close button clicked.
    void closeOnErrorPage(QStringList& lines)
    {
        // Call this before the run is started: the run blocks its caller until the window is
        // closed, and only a timer firing in the window's own event loop can click the button. The
        // caller's list must outlive the run, because the lambda fills it by reference.
        auto* poll = new QTimer(main.get());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &lines] {
            TDataTablesWorkForm* form = TDataTablesWorkForm::current();
            auto* close = form ? form->findChild<QPushButton*>(u"CloseButton"_s) : nullptr;
            // Ticks that come before the window exists, or while its Close button is still
            // disabled, do nothing and wait for the next one.
            if (!close || !close->isEnabled())
                return;
            // Stopped before the click, so no further tick can handle the closing window. The
            // timer owns the running lambda, hence deleteLater rather than delete.
            poll->stop();
            poll->deleteLater();
            for (int i = 0; i < form->findChild<QListWidget*>(u"ErrorList"_s)->count(); ++i)
                lines << form->findChild<QListWidget*>(u"ErrorList"_s)->item(i)->text();
            QTest::mouseClick(close, Qt::LeftButton);
        });
        poll->start(5);
    }

    // A modal window that closed leaves no window active here.
    void activateMain()
    {
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }

    // Null when Ctrl+U opened no users window, so callers check the result first.
    TUsersForm* openUsers()
    {
        activateMain();
        QTest::keyClick(main.get(), Qt::Key_U, Qt::ControlModifier);
        return dynamic_cast<TUsersForm*>(ChildWindows::find(u"TUsersForm"_s));
    }

    // Clicks the grid row of this user number.
    static void clickUser(TUsersForm& users, int userNum)
    {
        // The row is looked up by the number in column 0, and the click lands in column 1 of that
        // row. A failed ASSERT_GE leaves only this helper, and the calling test goes on.
        int row = -1;
        for (int r = 0; r < users.gridModel()->rowCount(); ++r)
            if (users.gridModel()->index(r, 0).data().toInt() == userNum)
                row = r;
        ASSERT_GE(row, 0);
        QTest::mouseClick(users.grid()->viewport(), Qt::LeftButton, {},
                          users.grid()->visualRect(users.gridModel()->index(row, 1)).center());
    }

    QString archive() const { return QDir(folder.dataFolder()).filePath(u"Data.zip"_s); }

    std::unique_ptr<TMainForm> main;
};

} // namespace

TEST_F(DataTablesWorkFormTest, BackupLeavesTheUsersWindowOpenOnItsRecord)
{
    TUsersForm* users = openUsers();
    ASSERT_NE(users, nullptr);
    // User 2 is neither the first nor the last record, so finding Baker again after the backup
    // shows that the position was kept and not merely reset.
    clickUser(*users, 2);
    ASSERT_EQ(dm->UserTable->value(u"LastName"_s).toString(), u"Baker"_s);

    chooseDataItem(Qt::Key_B);

    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Process Complete"_s});
    EXPECT_TRUE(QFile::exists(archive()));
    EXPECT_TRUE(dm->isOpen());
    // The same pointer as before: the window stayed open through the backup and was not closed and
    // made anew.
    ASSERT_EQ(ChildWindows::find(u"TUsersForm"_s), users);
    EXPECT_EQ(dm->UserTable->value(u"LastName"_s).toString(), u"Baker"_s);
    // The window still works on the reopened store: a click on a row goes to its record.
    clickUser(*users, 3);
    EXPECT_EQ(dm->UserTable->value(u"LastName"_s).toString(), u"Cole"_s);

    const QProcess::ExitStatus noCrash = QProcess::NormalExit;
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-t"_s, archive()});
    // Also false when unzip cannot be started, so this test needs the tool on the machine. With -t
    // it checks the entries against their checksums and exits with 0 when it finds no error.
    ASSERT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(unzip.exitStatus(), noCrash);
    EXPECT_EQ(unzip.exitCode(), 0);
}

TEST_F(DataTablesWorkFormTest, RestoreAndRepairCloseTheWindowsAndReportTheirOutcome)
{
    // No backup has been made yet, so restore has nothing to read and must leave the store open.
    chooseDataItem(Qt::Key_R);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Data.zip not found"_s});
    EXPECT_TRUE(dm->isOpen());

    chooseDataItem(Qt::Key_B);
    // Dunn is the fourth user but is not in the archive, so a restore that really replaced the
    // data brings the count back to 3.
    addRecord(*dm->UserTable, {{"LastName", u"Dunn"_s}});
    ASSERT_NE(openUsers(), nullptr);
    MessageBox::clearShown();
    chooseDataItem(Qt::Key_R);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Process Complete"_s});
    EXPECT_EQ(ChildWindows::find(u"TUsersForm"_s), nullptr);
    ASSERT_TRUE(dm->isOpen());
    EXPECT_EQ(dm->UserTable->recordCount(), 3) << "the user added after the backup is gone";

    MessageBox::clearShown();
    chooseDataItem(Qt::Key_P);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Process Complete"_s});

    // A damaged archive: the error page lists why, and the store is as it was.
    QFile::resize(archive(), QFileInfo(archive()).size() / 2);
    MessageBox::clearShown();
    QStringList lines;
    // Set up before the menu choice, which does not return until the error page is closed.
    closeOnErrorPage(lines);
    chooseDataItem(Qt::Key_R);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Process Complete, there were errors"_s});
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(u"Data.zip "_s));
    EXPECT_EQ(lines.last(), u"Data.zip not restored: the data folder is unchanged"_s);
    // Still the three users of the good restore: the failed one changed nothing.
    EXPECT_EQ(dm->UserTable->recordCount(), 3);
}

TEST_F(DataTablesWorkFormTest, RunsAreRefusedWhileARecordIsEdited)
{
    dm->UserTable->first();
    dm->UserTable->edit();
    for (const Qt::Key item : {Qt::Key_B, Qt::Key_R, Qt::Key_P}) {
        SCOPED_TRACE(item);
        MessageBox::clearShown();
        chooseDataItem(item);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Please Save or Cancel your changes first"_s});
        EXPECT_TRUE(dm->isOpen());
    }
    // Ends the edit so that the fixture does not close down with a record still being changed.
    dm->saveCancel(*dm->UserTable);
    // Backup was among the refused runs, so no archive means the refusal came before any file was
    // written.
    EXPECT_FALSE(QFile::exists(archive()));
}

TEST_F(DataTablesWorkFormTest, BackupOnExitClosesTheStoreBeforeTheWindowsWithoutAMessage)
{
    settings.autoZipOnClose = true;
    TUsersForm* users = openUsers();
    ASSERT_NE(users, nullptr);
    clickUser(*users, 2);
    // Starts as true, so the check below fails if the window is never destroyed as well as if the
    // store is still open at that moment.
    bool storeOpenWhenWindowClosed = true;
    // The signal comes from the QObject destructor, when the form's own part is already gone, so
    // the lambda looks at the store and not at the window.
    QObject::connect(users, &QObject::destroyed, [&] { storeOpenWhenWindowClosed = dm->isOpen(); });

    EXPECT_TRUE(main->close());

    EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::shownTexts().join(u'\n').toStdString();
    EXPECT_FALSE(storeOpenWhenWindowClosed);
    EXPECT_EQ(ChildWindows::find(u"TUsersForm"_s), nullptr);
    EXPECT_FALSE(dm->isOpen());
    ASSERT_TRUE(QFile::exists(archive()));
    QProcess unzip;
    // The -Z1 option prints bare entry names, one to a line, so the comparison proves the archive
    // holds the database file and nothing else.
    unzip.start(u"unzip"_s, {u"-Z1"_s, archive()});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              QStringList{u"MarvettRegistration.db"_s});
}

// quorvane-cli's maintenance commands on this program folder: JSON summary, exit codes, the program's lock.
TEST_F(DataTablesWorkFormTest, CommandLineRunsGiveTheirExitCodes)
{
    // The command line program works on the same files from another process, so this one lets go
    // of them first.
    dm->closeStore();
    // The cases run in order and build on each other: backup makes the archive that restore reads,
    // and a later case cuts it in half. A tablesDone of -1 marks a run that ends before it prints
    // any summary.
    struct Case
    {
        const char* what;
        QStringList arguments;
        std::function<void()> before;
        int exitCode;
        QString errorContains; // standard error, when the run fails
        int tablesDone;
    };
    // Lives outside the loop, so the claim made in the last case's preparation is still held while
    // the command line program runs.
    std::unique_ptr<SingleInstance> program;
    const QList<Case> cases = {
        {"restore without an archive", {u"restore"_s}, {}, 1, u"Data.zip not found"_s, 0},
        {"backup", {u"backup"_s}, {}, 0, {}, 22},
        {"restore", {u"restore"_s}, {}, 0, {}, 22},
        {"repair", {u"repair"_s}, {}, 0, {}, 22},
        {"unknown option", {u"backup"_s, u"--to"_s, u"x"_s}, {}, 2, u"--to"_s, -1},
        {"damaged archive",
         {u"restore"_s},
         [&] { QFile::resize(archive(), QFileInfo(archive()).size() / 2); },
         1,
         u"Data.zip "_s,
         0},
        {"program running",
         {u"backup"_s},
         [&] {
             program = std::make_unique<SingleInstance>(SingleInstance::keyFor(u"Quorvane"_s, folder.path()));
             ASSERT_TRUE(program->claim());
         },
         1,
         u"is running on"_s,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        QProcess cli;
        // Starts from the full system environment, so the child keeps its search paths and only
        // the program folder is redirected.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QUORVANE_HOME"_s, folder.path());
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(QUORVANE_CLI), c.arguments);
        ASSERT_TRUE(cli.waitForFinished(120000));
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), c.exitCode);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_TRUE(err.contains(c.errorContains)) << err.toStdString();
        // Output that is not JSON parses to an empty object, which is what the refused runs are
        // checked for.
        const QJsonObject summary = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
        if (c.tablesDone >= 0) {
            EXPECT_EQ(summary.value(u"run"_s).toString(), c.arguments.first());
            EXPECT_EQ(summary.value(u"tablesDone"_s).toInt(), c.tablesDone);
            // The error list and the exit code must agree: empty with 0, filled with 1, as for the
            // damaged archive.
            EXPECT_EQ(summary.value(u"errors"_s).toArray().isEmpty(), c.exitCode == 0);
        } else {
            EXPECT_TRUE(summary.isEmpty());
        }
    }
    // Refused while the program held the folder: the damaged archive was not replaced.
    EXPECT_FALSE(DataTablesWork(folder.dataFolder(), folder.dataFolder()).restore().ok());
}
