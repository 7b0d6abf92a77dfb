/*
 * Drives the mail window TEMailForm with keys, clicks and menus over a real store in a temporary
 * folder, then reads the outcome from the store, the window title and the recorded message boxes.
 * The base fixture builds settings, data module and store; a test adds mails and then opens the
 * window. The derived fixture adds an account on the test mail server and drops messages into its
 * maildir for the window to fetch. Answers to message boxes and menu choices are set up before the
 * action that needs them. Several hooks are process-wide and are put back after use.
 */
#include "MailTestServers.h"
#include "OrderWindows.h"

#include "base/DisplayFormats.h"
#include "base/InternetConnection.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "mailwindow/gui/EMailForm.h"
#include "replies/gui/SendEMailForm.h"
#include "shell/ChildWindow.h"
#include "shell/ImageButton.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"
#include "shell/RichTextEditor.h"
#include "store/meDBISAMTable.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

// Receives what the window hands to the system's viewer.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this method by the name "open" given as a string, so it must stay a
    // slot with that name and a single QUrl argument.
    void open(const QUrl& url) { urls << url; }
};

// One mail for addMail(). Tests use designated initialisers, so the names they give must follow
// the order of the fields here.
struct StoredMail
{
    QString subject;
    // 2 is the box the window titles "In", 1 the one it titles "Out".
    int mailBox = 2;
    int popNum = 0;
    // Left invalid, it makes addMail() choose a date.
    QDateTime date = {};
    bool isNew = false;
    QString body = QStringLiteral("Hello");
    // File names separated by line breaks.
    QString attachments = {};
};

// A real store in a temporary program folder; message boxes answered by the test.
class EMailFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // From here on message boxes are recorded and answered by the test instead of waiting for
        // a user.
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        // Set before settings and store are made, so that the key file lies in the temporary
        // folder too.
        qputenv("QUORVANE_KEY_FILE", m_folder.filePath(QStringLiteral("vault.key")).toUtf8());
        m_settings = std::make_unique<Settings>(m_folder.filePath(QStringLiteral("quorvane.INI")),
                                                m_folder.filePath(QStringLiteral("Data")));
        m_settings->load();
        // Zero means no automatic check; tests that want one call setAutoCheckInterval()
        // themselves.
        m_settings->autoGetEmailTime = 0;
        m_dm = std::make_unique<TDataModule1>(*m_settings, m_formats, m_folder.path());
        m_dm->openStore();
    }
    void TearDown() override
    {
        // The window works on the data module and so goes first, while test mode is still on: a
        // box shown during its destruction would otherwise wait for a user.
        m_window.reset();
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
        // The print path is static and would carry over into the next test.
        TEMailForm::setPrintPathForTests({});
    }

    std::unique_ptr<TmeDBISAMTable> mailCursor()
    {
        // A cursor of its own, so that reading or inserting here does not move EMailsTable, on
        // which the window's current mail depends.
        return TmeDBISAMTable::openCursor(m_dm->database(), QStringLiteral("EMails.DAT"),
                                          QStringLiteral("EMailsTableIndex1"));
    }

    void addMail(const StoredMail& m)
    {
        // Runs on across tests in the same process, which keeps the unique ids distinct.
        static int id = 0;
        auto t = mailCursor();
        t->insert();
        t->setValue(QStringLiteral("Deleted"), false);
        t->setValue(QStringLiteral("UniqueID"), QStringLiteral("uid-%1").arg(++id));
        t->setValue(QStringLiteral("Subject"), m.subject);
        t->setValue(QStringLiteral("Sender"), QStringLiteral("Buyer"));
        t->setValue(QStringLiteral("SenderAddress"), QStringLiteral("buyer@example.com"));
        // Without a date the mail gets midnight of 1 January 2026 plus its id in days: id 1 falls
        // on 2 January, id 2 on 3 January. Mails added later are therefore later by date.
        t->setValue(QStringLiteral("Date"), m.date.isValid() ? m.date : QDateTime(QDate(2026, 1, 1).addDays(id), {}));
        t->setValue(QStringLiteral("New"), m.isNew);
        t->setValue(QStringLiteral("PopNum"), m.popNum);
        t->setValue(QStringLiteral("MailBox"), m.mailBox);
        t->setValue(QStringLiteral("Body"), m.body);
        t->setValue(QStringLiteral("Attachments"), m.attachments);
        // A fatal failure here leaves just this helper; the calling test goes on.
        ASSERT_TRUE(t->post());
    }

    // An account that is never contacted (its server is not asked in these tests).
    int addAccount(const QString& description, int policy)
    {
        // Uses the data module's shared cursor, so a test that cares which account is current has
        // to position it afterwards.
        TmeDBISAMTable& t = *m_dm->Pop3Table;
        t.insert();
        t.setValue(QStringLiteral("Description"), description);
        t.setValue(QStringLiteral("Server"), QStringLiteral("127.0.0.1"));
        t.setValue(QStringLiteral("Port"), 1);
        t.setValue(QStringLiteral("UserID"), QStringLiteral("u"));
        t.setValue(QStringLiteral("CheckEmail"), false);
        // 0 is "Never", 1 "After Retrieved" and 2 "After Deleted".
        t.setValue(QStringLiteral("DeleteFromServer"), policy);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(m_dm->savePost(t));
        // The number is not set above; it is read back from the saved record so that mails can
        // refer to this account.
        return t.value(QStringLiteral("PopNum")).toInt();
    }

    // The new window is put into m_window, which owns it until a test resets or releases it.
    TEMailForm& openWindow() { return OrderWindows::showMailWindow(m_window, *m_dm); }

    // Searches by object name and gives null for an unknown one.
    QAction* action(const char* name) { return m_window->findChild<QAction*>(QLatin1String(name)); }

    // Clicks the grid's row (Ctrl adds it to the selection).
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTableView* grid = m_window->grid();
        // visualRect() answers in viewport coordinates, so the click must go to the viewport and
        // not to the grid around it.
        const QRect r = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, r.center());
    }

    // Chooses the items of pop-up menus as they open, one text per menu.
    static void choosePopups(QStringList texts)
    {
        // Has to be started before the key or click that opens the menu, since the choice is made
        // from the event loop that runs while the menu is up. The timer has no parent and deletes
        // itself once the texts are used up.
        auto* timer = new QTimer;
        timer->setInterval(10);
        // mutable, because the lambda takes texts off its own copy from one tick to the next.
        QObject::connect(timer, &QTimer::timeout, timer, [timer, texts]() mutable {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            // One text is used up per menu, whether or not an item matches. With {"MailBox",
            // "Out"} the first menu gets "MailBox" and the pop-up found on a later tick gets
            // "Out".
            const QString text = texts.takeFirst();
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                    // The key press may close the menu, so the loop must not go on over its
                    // actions.
                    break;
                }
            if (texts.isEmpty())
                timer->deleteLater();
        });
        timer->start();
    }

    // Reads the store and not the window. Tombstones are listed just when deleted is true, so a
    // record missing from both lists is really gone.
    QStringList subjectsOfMailBox(int mailBox, bool deleted = false)
    {
        QStringList s;
        auto t = mailCursor();
        for (t->first(); !t->eof(); t->next())
            if (t->value(QStringLiteral("MailBox")).toInt() == mailBox &&
                t->value(QStringLiteral("Deleted")).toBool() == deleted)
                s << t->value(QStringLiteral("Subject")).toString();
        // Sorted, so that expected lists do not depend on the order of the table's index.
        s.sort();
        return s;
    }

    // Reads the data module's own cursor, the one the window moves, and not a fresh one.
    QString currentSubject() { return m_dm->EMailsTable->value(QStringLiteral("Subject")).toString(); }

    // Declared first and so removed last, after the window, the data module and the settings that
    // use its files are gone.
    QTemporaryDir m_folder;
    // A fixed locale keeps date texts independent of the machine.
    DisplayFormats m_formats{QLocale(QLocale::English, QLocale::UnitedStates)};
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<TDataModule1> m_dm;
    // Declared after m_dm, so it is destroyed before the data module it works on even if
    // TearDown() has not reset it.
    std::unique_ptr<TEMailForm> m_window;
};

TEST_F(EMailFormTest, ActionsAreEnabledByMailsAndStayOffForWindowsNotBuiltYet)
{
    addMail({.subject = QStringLiteral("Order 1")});
    TEMailForm& w = openWindow();
    struct Case
    {
        const char* action;
        bool withMails;
        bool empty;
    };
    const Case cases[] = {
        {"GetEMail", true, true},     {"MergeEMail", true, false}, {"PrintEMail", true, false},
        {"DeleteEMail", true, false}, {"ReplyEMail", true, false}, {"SendEMail", true, true},
        {"QueueSend", false, false},  {"MailBox", true, true},      {"SelectAll", true, false},
        {"UnSelectAll", true, false}, {"ExitForm", true, true},     {"Help", true, true},
    };
    // The filled box has to come first: the one mail is in "In", and switching to "Out" then gives
    // the empty box.
    for (bool empty : {false, true}) {
        if (empty) {
            ASSERT_TRUE(w.showMailBox(QStringLiteral("Out")));
        }
        // Called directly, so that the states are current without waiting for the event loop.
        w.updateActions();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.action) + (empty ? " empty" : " with mails"));
            QAction* a = action(c.action);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->isEnabled(), empty ? c.empty : c.withMails);
        }
        // The parent is checked because the search controls are switched off together through it.
        EXPECT_EQ(w.subjectSearch()->parentWidget()->isEnabled(), !empty);
    }
    // The frame's record actions are not the mail window's.
    for (const char* name : {"AddAction", "EditAction", "SaveChange", "CancelChange", "ExportAction"})
        EXPECT_FALSE(w.actions().contains(action(name))) << name;
    EXPECT_EQ(action("DeleteEMail")->shortcuts().value(0), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    EXPECT_EQ(action("SelectAll")->shortcuts().value(0), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(action("UnSelectAll")->shortcuts().value(0), QKeySequence(Qt::CTRL | Qt::Key_U));
}

TEST_F(EMailFormTest, GetWithoutAccountsOrConnectionSaysWhyAndLeavesTheWindowIdle)
{
    addMail({.subject = QStringLiteral("Kept")});
    TEMailForm& w = openWindow();
    const struct
    {
        bool account;
        bool connected;
        const char* message;
    } cases[] = {
        {false, true, "No POP3 Accounts have been setup"},
        {true, false, "Please Log onto your Internet Provider before attempting this process"},
    };
    // The rounds build on each other: the account added in the second one stays, so the case
    // without accounts must come first. Each round lacks one condition, so its message can have
    // just one cause.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.account)
            addAccount(QStringLiteral("Shop"), 0);
        InternetConnection::setAnswer(c.connected);
        MessageBox::clearShown();
        QTest::keyClick(&w, Qt::Key_G, Qt::AltModifier);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{QLatin1String(c.message)});
        EXPECT_FALSE(w.fetching());
        EXPECT_TRUE(action("GetEMail")->isEnabled());
        EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 1 Emails - 0 Selected"));
    }
    // Takes back the process-wide answer so that later tests do not inherit it.
    InternetConnection::setAnswer(std::nullopt);
    // F12 folds the mail list away and brings it back.
    QTest::keyClick(w.grid(), Qt::Key_F12);
    EXPECT_TRUE(w.splitterSnapped());
    // The second key goes to the mail text because the grid is folded away by then; the shortcut
    // has to work from both places.
    QTest::keyClick(w.bodyView(), Qt::Key_F12);
    EXPECT_FALSE(w.splitterSnapped());
}

TEST_F(EMailFormTest, TitleCountsMailsOfTheMailBoxAndTheSelection)
{
    for (const char* s : {"A", "B", "C"})
        addMail({.subject = QLatin1String(s)});
    // Lies in the other mailbox and must not raise the count of three.
    addMail({.subject = QStringLiteral("Sent"), .mailBox = 1});
    TEMailForm& w = openWindow();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 3 Emails - 0 Selected"));
    QTest::keyClick(w.grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 3 Emails - 3 Selected"));
    QTest::keyClick(w.grid(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 3 Emails - 0 Selected"));
    // A plain click replaces the selection and Ctrl adds to it, so rows 0 and 2 make two.
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 3 Emails - 2 Selected"));
    // Shift+Space: only the current mail stays selected.
    QTest::keyClick(w.grid(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 3 Emails - 1 Selected"));
    // The count alone would not show which mail stayed selected, so the row is compared with the
    // model's current one.
    EXPECT_EQ(w.grid()->selectionModel()->selectedRows().value(0).row(), w.gridModel()->currentRow());
}

TEST_F(EMailFormTest, EachOrderShowsItsSearchControlAndFindsTheNearestMail)
{
    // The three mails are laid out so that oldest first starts with "Zebra", while newest first,
    // by subject and new first start with "Apple".
    addMail({.subject = QStringLiteral("Zebra"), .date = QDateTime(QDate(2026, 1, 5), QTime(9, 0)), .isNew = false});
    addMail({.subject = QStringLiteral("Apple"), .date = QDateTime(QDate(2026, 1, 20), QTime(9, 0)), .isNew = true});
    addMail({.subject = QStringLiteral("Mango"), .date = QDateTime(QDate(2026, 1, 10), QTime(9, 0)), .isNew = false});
    addMail({.subject = QStringLiteral("Other box"), .mailBox = 1});
    TEMailForm& w = openWindow();
    QComboBox* sort = w.sortBox();
    struct Case
    {
        int item;
        QWidget* control;
        QString firstSubject;
    };
    const Case cases[] = {{0, w.dateSearch(), QStringLiteral("Zebra")},
                          {1, w.dateSearch(), QStringLiteral("Apple")},
                          {2, w.subjectSearch(), QStringLiteral("Apple")},
                          {3, w.newSearch(), QStringLiteral("Apple")}};
    // Walks the orders with the keyboard from the last one back to the first.
    sort->setFocus();
    // End selects item 3, and each later round presses Up once, so key presses and table rows stay
    // in step.
    QTest::keyClick(sort, Qt::Key_End);
    for (int i = 3; i >= 0; --i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.item);
        if (i < 3)
            QTest::keyClick(sort, Qt::Key_Up);
        ASSERT_EQ(sort->currentIndex(), c.item);
        EXPECT_TRUE(c.control->isVisible());
        // Three and not four: the order changes, but the mail of the other box stays out.
        EXPECT_EQ(w.grid()->model()->rowCount(), 3);
        EXPECT_EQ(currentSubject(), c.firstSubject);
    }
    // By date: the nearest mail on or after the typed date.
    w.dateSearch()->setFocus();
    // The loop ended on item 0, oldest first. 8 January lies between "Zebra" on the 5th and
    // "Mango" on the 10th, so "Mango" is next.
    w.dateSearch()->setDate(QDate(2026, 1, 8));
    EXPECT_EQ(currentSubject(), QStringLiteral("Mango"));
    // By subject: typing moves to the nearest subject, never into another mailbox.
    QTest::keyClick(sort, Qt::Key_Down);
    // Two steps down from item 0 reach item 2, the order by subject.
    QTest::keyClick(sort, Qt::Key_Down);
    ASSERT_TRUE(w.subjectSearch()->isVisible());
    QTest::keyClicks(w.subjectSearch(), QStringLiteral("ma"));
    EXPECT_EQ(currentSubject(), QStringLiteral("Mango"));
    // The field now reads "mazz", which sorts after "Mango". Across the whole table the next
    // subject would be "Other box", so a search not limited to this mailbox would land there.
    QTest::keyClicks(w.subjectSearch(), QStringLiteral("zz"));
    EXPECT_NE(currentSubject(), QStringLiteral("Other box"));
}

TEST_F(EMailFormTest, MailBoxIsChosenFromItsListAndKeptWhenTheWindowCloses)
{
    addMail({.subject = QStringLiteral("In mail")});
    addMail({.subject = QStringLiteral("Out 1"), .mailBox = 1});
    addMail({.subject = QStringLiteral("Out 2"), .mailBox = 1});
    TEMailForm& w = openWindow();
    // Prepared before Alt+B, because the menu is already open when the key press is handled.
    choosePopups({QStringLiteral("Out")});
    QTest::keyClick(&w, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[Out] 2 Emails - 0 Selected"));
    EXPECT_EQ(currentSubject(), QStringLiteral("Out 1"));
    // Becomes null when the window is destroyed, which is how the test learns of it; the reference
    // w must not be used after that.
    QPointer<TEMailForm> closing(&w);
    // Ownership is given up first, since the window deletes itself and m_window would delete it a
    // second time.
    m_window.release(); // deleted on close
    ASSERT_TRUE(closing->close());
    // The deletion need not happen inside close(), so the event loop is given time for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }));
    EXPECT_EQ(m_settings->ini().readString(QStringLiteral("TEMailForm"), QStringLiteral("MailBox")),
              QStringLiteral("Out"));
    TEMailForm& again = openWindow();
    EXPECT_EQ(again.windowTitle(), QStringLiteral("[Out] 2 Emails - 0 Selected"));
}

TEST_F(EMailFormTest, PopUpMenuMovesTheSelectedMailsToAnotherMailBox)
{
    for (const char* s : {"A", "B", "C"})
        addMail({.subject = QLatin1String(s)});
    TEMailForm& w = openWindow();
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    // The answer waits for the next message box, so it is set before the menu choice that brings
    // up the question.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    choosePopups({QStringLiteral("MailBox"), QStringLiteral("Out")});
    // The menu is opened over row 1, which is not selected; the move must still take rows 0 and 2.
    const QPoint at = w.grid()->visualRect(w.grid()->model()->index(1, 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.grid()->viewport()->mapToGlobal(at));
    // sendEvent() handles the event before it returns, so menu, question and move are done when
    // the checks begin.
    QApplication::sendEvent(w.grid()->viewport(), &event);
    EXPECT_TRUE(MessageBox::shownTexts().contains(QStringLiteral("Move Selected Records to new MailBox?")));
    EXPECT_EQ(subjectsOfMailBox(1), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(subjectsOfMailBox(2), QStringList{QStringLiteral("B")});
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 1 Emails - 0 Selected"));
}

// Deleting consults each mail's own account: "After Retrieved" removes the record, "Never" and "After
// Deleted" keep a tombstone, a mail of "Out" is removed. The accounts cursor stands on another account.
TEST_F(EMailFormTest, DeleteKeepsTombstonesByTheMailsOwnAccountAndStandsOnTheNextUnselectedMail)
{
    const int never = addAccount(QStringLiteral("A never"), 0);
    const int retrieved = addAccount(QStringLiteral("B retrieved"), 1);
    const int deleted = addAccount(QStringLiteral("C after deleted"), 2);
    // Stands on the account whose policy removes records. If the policy were read from the current
    // account and not from the mail's own, "1 never" would vanish instead of leaving a tombstone.
    m_dm->Pop3Table->findKey({QStringLiteral("B retrieved")});
    // Dates a day apart fix the rows: "1 never" is row 0 and "5 keep" row 4.
    const QDateTime d(QDate(2026, 2, 1), QTime(8, 0));
    addMail({.subject = QStringLiteral("1 never"), .popNum = never, .date = d});
    addMail({.subject = QStringLiteral("2 retrieved"), .popNum = retrieved, .date = d.addDays(1)});
    addMail({.subject = QStringLiteral("3 keep"), .popNum = never, .date = d.addDays(2)});
    addMail({.subject = QStringLiteral("4 after deleted"), .popNum = deleted, .date = d.addDays(3)});
    addMail({.subject = QStringLiteral("5 keep"), .popNum = deleted, .date = d.addDays(4)});
    TEMailForm& w = openWindow();
    clickRow(0);
    clickRow(1, Qt::ControlModifier);
    clickRow(3, Qt::ControlModifier);
    // The current mail is row 3; the first unselected mail after it is "5 keep".
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(w.grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(MessageBox::shownTexts().value(0), QStringLiteral("Delete Selected Records?"));
    // "2 retrieved" is in neither this list nor the next one, which shows that its record was
    // removed.
    EXPECT_EQ(subjectsOfMailBox(2), (QStringList{QStringLiteral("3 keep"), QStringLiteral("5 keep")}));
    EXPECT_EQ(subjectsOfMailBox(2, true), (QStringList{QStringLiteral("1 never"), QStringLiteral("4 after deleted")}));
    EXPECT_EQ(currentSubject(), QStringLiteral("5 keep"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 2 Emails - 1 Selected"));

    // One mail: the question names it; "No" keeps it.
    QTest::keyClick(w.grid(), Qt::Key_U, Qt::ControlModifier);
    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::No);
    QTest::keyClick(w.grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(MessageBox::shownTexts().value(0), QStringLiteral("Delete 5 keep?"));
    EXPECT_EQ(subjectsOfMailBox(2).size(), 2);

    // The last mail deleted: the window stands on the mail before it.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(w.grid(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(subjectsOfMailBox(2), QStringList{QStringLiteral("3 keep")});
    EXPECT_EQ(currentSubject(), QStringLiteral("3 keep"));
}

TEST_F(EMailFormTest, NewMailIsMarkedReadAfterItWasShownAndStaysCurrentUnderTheNewOrder)
{
    addMail({.subject = QStringLiteral("Old"), .isNew = false});
    addMail({.subject = QStringLiteral("Fresh 1"), .isNew = true});
    addMail({.subject = QStringLiteral("Fresh 2"), .isNew = true});
    TEMailForm& w = openWindow();
    // A short delay in place of the usual one, so that the test need not wait long.
    w.setMarkReadDelay(30);
    QComboBox* sort = w.sortBox();
    sort->setFocus();
    QTest::keyClick(sort, Qt::Key_End); // "New": new mails first
    ASSERT_EQ(sort->currentText(), QStringLiteral("New"));
    w.grid()->setFocus();
    clickRow(1);
    // Which of the two fresh mails is on row 1 is left open; the test goes by the subject it finds
    // there.
    const QString chosen = currentSubject();
    ASSERT_TRUE(chosen.startsWith(QStringLiteral("Fresh")));
    // Asks the store through its own cursor, so the current mail does not move. An unknown subject
    // counts as read.
    const auto isNew = [this](const QString& subject) {
        auto t = mailCursor();
        for (t->first(); !t->eof(); t->next())
            if (t->value(QStringLiteral("Subject")).toString() == subject)
                return t->value(QStringLiteral("New")).toBool();
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isNew(chosen); }, 5000));
    // Reading the mail changes the value it is ordered by and so can change its row; the window
    // must follow the mail and not the row number.
    EXPECT_EQ(currentSubject(), chosen);
    // Column 3 shows the mark of a new mail and is blank once the mail is read.
    EXPECT_EQ(w.grid()->model()->data(w.grid()->model()->index(w.gridModel()->currentRow(), 3)).toString(), QString());
    // The other new mail was never current long enough.
    EXPECT_NE(isNew(QStringLiteral("Fresh 1")), isNew(QStringLiteral("Fresh 2")));
}

TEST_F(EMailFormTest, PrintWritesTheSelectedMailsAfterTheQuestion)
{
    addMail({.subject = QStringLiteral("First order"), .body = QStringLiteral("Ten licences of Widget")});
    // Formatted text as HTML mail is stored.
    QTextDocument formatted;
    formatted.setHtml(QStringLiteral("<p>Formatted <b>gadget</b> order</p>"));
    // The body is a complete HTML document here, so printing has to render it and not write out
    // its source.
    addMail({.subject = QStringLiteral("Second order"), .body = formatted.toHtml()});
    addMail({.subject = QStringLiteral("Not printed"), .body = QStringLiteral("skip me")});
    const QString pdf = m_folder.filePath(QStringLiteral("mails.pdf"));
    // Sends the printout to a PDF file instead of a printer.
    TEMailForm::setPrintPathForTests(pdf);
    TEMailForm& w = openWindow();
    clickRow(0);
    clickRow(1, Qt::ControlModifier);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QTest::keyClick(&w, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(MessageBox::shownTexts().value(0), QStringLiteral("Print Selected Records?"));
    QProcess pdftotext;
    // The dash makes pdftotext write to standard output. If the tool cannot be started,
    // waitForFinished() returns false and the test fails there.
    pdftotext.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const char* expected : {"First order", "Ten licences of Widget", "Second order", "gadget"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("skip me")));
    EXPECT_FALSE(text.contains(QStringLiteral("<b>")));
}

TEST_F(EMailFormTest, AttachmentDoubleClickOpensOnlyBareNamesInTheAttachmentFolder)
{
    QDir(m_folder.path()).mkpath(QStringLiteral("Attachments"));
    QFile order(m_folder.filePath(QStringLiteral("Attachments/order.txt")));
    ASSERT_TRUE(order.open(QIODevice::WriteOnly));
    order.write("x");
    order.close();
    // This file really exists, so a refusal to open it comes from its path and not from a missing
    // file.
    QFile outside(m_folder.filePath(QStringLiteral("outside.txt")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // The three entries are a bare name, a relative path leading out of the folder and an absolute
    // path; just the first may open.
    addMail({.subject = QStringLiteral("With files"),
             .attachments =
                 QStringLiteral("order.txt\n../outside.txt\n") + m_folder.filePath(QStringLiteral("outside.txt"))});
    OpenedUrls opened;
    // Catches file addresses before the desktop's viewer gets them and passes them to opened.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    TEMailForm& w = openWindow();
    QListWidget* list = w.attachmentList();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 3);
    // Column 4 carries the mark for mails with attachments.
    EXPECT_EQ(w.grid()->model()->data(w.grid()->model()->index(0, 4)).toString(), QStringLiteral("@"));
    for (int i = 0; i < list->count(); ++i) {
        const QRect r = list->visualItemRect(list->item(i));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The handler is process-wide and points at a local object, so it is removed before the
    // results are judged.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(opened.urls.size(), 1);
    // Canonical paths resolve symbolic links, which a temporary folder may contain, so both sides
    // name the same file.
    EXPECT_EQ(QFileInfo(opened.urls.first().toLocalFile()).canonicalFilePath(), QFileInfo(order).canonicalFilePath());
}

// ---- Against the local Dovecot ----

class EMailFormFetchTest : public EMailFormTest
{
protected:
    void SetUp() override
    {
        // Looked up before the base SetUp(), so a skipped test builds no store.
        m_servers = MailTestServers::find(&m_whyNot);
        if (!m_servers)
            GTEST_SKIP() << m_whyNot.toStdString();
        EMailFormTest::SetUp();
        clearMaildir();
        InternetConnection::setAnswer(true);
        m_settings->trustedCAFile = m_servers->certificate();
        m_settings->connectionTimeOut = 7;
        TmeDBISAMTable& t = *m_dm->Pop3Table;
        t.insert();
        t.setValue(QStringLiteral("Description"), QStringLiteral("Shop"));
        t.setValue(QStringLiteral("Server"), m_servers->host());
        t.setValue(QStringLiteral("Port"), m_servers->pop3Port());
        t.setValue(QStringLiteral("UserID"), m_servers->user());
        t.fieldByName(QStringLiteral("Password")).setText(m_servers->password());
        t.setValue(QStringLiteral("CheckEmail"), true);
        // Fetched mails stay on the server, which is why the maildir is cleared before and after a
        // test.
        t.setValue(QStringLiteral("DeleteFromServer"), 0);
        ASSERT_TRUE(m_dm->savePost(t));
    }
    void TearDown() override
    {
        // TearDown() runs after a skipped SetUp() as well, and then there is no server to clean
        // up.
        if (m_servers)
            clearMaildir();
        InternetConnection::setAnswer(std::nullopt);
        EMailFormTest::TearDown();
    }
    QString maildir() const { return m_servers->value(QStringLiteral("MAILDIR")); }
    void clearMaildir()
    {
        // In a maildir a delivered message lies in "new" until the server takes notice of it and
        // then moves to "cur", so both are emptied.
        for (const char* sub : {"new", "cur"}) {
            QDir dir(QDir(maildir()).filePath(QLatin1String(sub)));
            for (const QString& name : dir.entryList(QDir::Files))
                dir.remove(name);
        }
    }
    void deliver(const QString& uidl, const QString& subject)
    {
        static int counter = 0;
        const QByteArray message =
            "X-UIDL: " + uidl.toUtf8() +
            "\r\nFrom: Buyer <buyer@example.com>\r\nTo: shop@example.com\r\nSubject: " + subject.toUtf8() +
            "\r\nDate: Wed, 12 Jan 2005 10:11:12 +0000\r\n\r\nHello\r\n";
        // Time, counter and process id make the name unique; two deliveries in the same second
        // differ by the counter.
        const QString name = QStringLiteral("%1.M%2P%3.window-test").arg(time(nullptr)).arg(++counter).arg(getpid());
        // Written under "tmp" and then renamed into "new", the usual maildir delivery: the server
        // sees a complete file or none.
        const QString temporary = QDir(maildir()).filePath(QStringLiteral("tmp/") + name);
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(message);
        file.close();
        const int uid = m_servers->value(QStringLiteral("MAIL_UID")).toInt();
        // The owner is changed before the rename, so the server's mail user can read the file from
        // the moment it appears. Giving a file to another user normally needs root.
        ASSERT_EQ(::chown(QFile::encodeName(temporary).constData(), uid, uid), 0);
        ASSERT_TRUE(QFile::rename(temporary, QDir(maildir()).filePath(QStringLiteral("new/") + name)));
    }

    QString m_whyNot;
    const MailTestServers* m_servers = nullptr;
};

TEST_F(EMailFormFetchTest, GetFetchesIntoTheInBoxWhileTheWindowRefusesToCloseAndDisablesItsActions)
{
    deliver(QStringLiteral("w-1"), QStringLiteral("Order one"));
    deliver(QStringLiteral("w-2"), QStringLiteral("Order two"));
    TEMailForm& w = openWindow();
    int stored = -1;
    // The count stays -1 if the signal does not come, which differs from a run that stored
    // nothing.
    QObject::connect(&w, &TEMailForm::fetchFinished, &w, [&](int n) { stored = n; });
    // Looks at the window while the fetch runs (the fetch keeps the window's events flowing).
    bool sampled = false, closeRefused = false, gaugeShown = false;
    QStringList enabledDuringFetch;
    QTimer probe;
    // Interval 0 fires whenever the event loop has nothing else to do. The key press below returns
    // after the fetch has ended, so this timer is the way to look at the window in between.
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, &w, [&] {
        // Takes one sample, on the first tick that finds the fetch running.
        if (!w.fetching() || sampled)
            return;
        sampled = true;
        gaugeShown = w.progressArea()->isVisible() && w.gaugePage()->isVisible();
        for (QAction* a : w.actions())
            if (a->isEnabled() && !a->objectName().isEmpty())
                enabledDuringFetch << a->objectName();
        // close() returns false when the window turns the request down. It is tried last, after
        // the other values have been taken.
        closeRefused = !w.close();
    });
    probe.start();
    QTest::keyClick(&w, Qt::Key_G, Qt::AltModifier);
    probe.stop();
    // Without a sample the values below would still be their defaults and say nothing.
    ASSERT_TRUE(sampled);
    EXPECT_TRUE(gaugeShown);
    EXPECT_TRUE(closeRefused);
    enabledDuringFetch.sort();
    EXPECT_EQ(enabledDuringFetch, (QStringList{QStringLiteral("DataSetNext"), QStringLiteral("DataSetPrior"),
                                               QStringLiteral("Help"), QStringLiteral("SnapSplitter")}));
    EXPECT_FALSE(w.fetching());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 2 Emails - 0 Selected"));
    EXPECT_FALSE(w.progressArea()->isVisible());
    EXPECT_TRUE(action("GetEMail")->isEnabled());
    EXPECT_TRUE(action("ExitForm")->isEnabled());
}

TEST_F(EMailFormFetchTest, AbortButtonStopsTheRunAndTheErrorPageClosesFromItsMenu)
{
    // Enough mails that the run is still downloading when the button is clicked.
    for (int i = 0; i < 30; ++i)
        deliver(QStringLiteral("ab-%1").arg(i), QStringLiteral("Bulk %1").arg(i));
    // A second account whose log-in fails leaves its error line.
    TmeDBISAMTable& t = *m_dm->Pop3Table;
    t.insert();
    // The name sorts before "Shop", so this account fails and leaves its error before the download
    // that gets aborted.
    t.setValue(QStringLiteral("Description"), QStringLiteral("A wrong password"));
    t.setValue(QStringLiteral("Server"), m_servers->host());
    t.setValue(QStringLiteral("Port"), m_servers->pop3Port());
    t.setValue(QStringLiteral("UserID"), m_servers->user());
    t.fieldByName(QStringLiteral("Password")).setText(QStringLiteral("not the password"));
    t.setValue(QStringLiteral("CheckEmail"), true);
    ASSERT_TRUE(m_dm->savePost(t));

    TEMailForm& w = openWindow();
    QString abortText;
    bool abortEnabled = true;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, &w, [&] {
        // Waits for the status text of a download, so the click falls into a running transfer; the
        // test on abortText keeps it to one click.
        if (w.fetching() && w.statusLabel()->text().startsWith(QStringLiteral("Downloading")) && abortText.isEmpty()) {
            QTest::mouseClick(w.abortButton(), Qt::LeftButton);
            // Read straight after the click, while the run is still winding down.
            abortText = w.abortButton()->text();
            abortEnabled = w.abortButton()->isEnabled();
        }
    });
    probe.start();
    QTest::keyClick(&w, Qt::Key_G, Qt::AltModifier);
    probe.stop();
    EXPECT_EQ(abortText, QStringLiteral("Aborting..."));
    EXPECT_FALSE(abortEnabled);
    // Less than the full number and not an exact one, since timing decides how many arrive before
    // the stop.
    EXPECT_LT(subjectsOfMailBox(2).size(), 30);
    EXPECT_FALSE(w.fetching());

    // The wrong password's account comes first: its error page stays after the run.
    ASSERT_TRUE(w.progressArea()->isVisible());
    ASSERT_TRUE(w.errorList()->isVisible());
    ASSERT_GT(w.errorList()->count(), 0);
    choosePopups({QStringLiteral("Close")});
    const QPoint at = w.errorList()->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.errorList()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(w.errorList()->viewport(), &event);
    EXPECT_FALSE(w.progressArea()->isVisible());
}

TEST_F(EMailFormFetchTest, AutomaticCheckRunsOnItsTimerAndAnnouncesNewMail)
{
    m_settings->autoShowAlert = true;
    // The sound: a stand-in player first on the path writes down the file it was handed.
    const QString bin = m_folder.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString played = m_folder.path() + QStringLiteral("/played.txt");
    {
        QFile player(bin + QStringLiteral("/pw-play"));
        ASSERT_TRUE(player.open(QIODevice::WriteOnly));
        // arg() replaces %1 with the path and leaves printf's %s alone. The script writes its
        // first argument without a line break, so the content can be compared exactly.
        player.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(played).toUtf8());
        player.close();
        player.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ':' + oldPath);
    // A guard and not a last line, because a failed ASSERT leaves the test early and PATH must be
    // restored then too.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", oldPath); });
    const QString wave = m_folder.path() + QStringLiteral("/alert one.wav");
    {
        QFile f(wave);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    m_settings->autoPlaySound = true;
    m_settings->autoAltPlaySound = wave;
    TEMailForm& w = openWindow();
    // Shortens the minute the interval is counted in, so that an interval of 1 comes round
    // quickly.
    w.setMinuteLength(50);
    w.setAutoCheckInterval(1);
    int runs = 0;
    QObject::connect(&w, &TEMailForm::fetchFinished, &w, [&](int) { ++runs; });
    // One run has to finish with an empty maildir before a mail is delivered; otherwise the check
    // for no alert would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs >= 1; }, 20000));
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty()); // nothing new: no alert
    deliver(QStringLiteral("a-1"), QStringLiteral("Automatic"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return MessageBox::shownTexts().contains(QStringLiteral("You have Email")); }, 20000));
    EXPECT_EQ(subjectsOfMailBox(2), QStringList{QStringLiteral("Automatic")});
    // The player is a process of its own, so its file can turn up later than the alert.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(played); }, 20000));
    QFile heard(played);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return heard.open(QIODevice::ReadOnly) && QString::fromUtf8(heard.readAll()) == wave;
    }, 20000)) << "the player gets the chosen file, blank and all, as one argument";
    // Interval 0 (Customize) stops it.
    w.setAutoCheckInterval(0);
    EXPECT_FALSE(w.autoCheckTimer()->isActive());
}

// The main window's EMail action opens the window; an automatic check that stored new mail restores the
// minimised main window.
TEST_F(EMailFormFetchTest, OpenedFromTheMainWindowWhichANewMailCheckRestores)
{
    m_settings->autoRestoreMin = true;
    ChildWindows::clearRegistry();
    // The registered kind is tied to this test's data module, so the registry is cleared again at
    // the end, before that module goes.
    TEMailForm::registerWindowKind(*m_dm);
    m_settings->wizardRan = true; // a later run: no setup wizard beside the windows
    TMainForm main(*m_settings);
    main.setShowTipsAtStart(false);
    main.show();
    main.activateWindow();
    // Shortcuts reach active windows, so the key press has to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QTest::keyClick(&main, Qt::Key_E, Qt::ControlModifier);
    // The main window opened this one, so m_window stays empty and the window is looked up in the
    // registry; the cast gives null if there is none.
    auto* w = dynamic_cast<TEMailForm*>(ChildWindows::find(QStringLiteral("TEMailForm")));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(TMainForm::mailWindowOpen());
    int runs = 0;
    QObject::connect(w, &TEMailForm::fetchFinished, w, [&](int) { ++runs; });
    main.showMinimized();
    // The window system carries out minimising in its own time, so the state is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isMinimized(); }));
    w->setMinuteLength(50);
    w->setAutoCheckInterval(1);
    // A run that finds nothing must leave the window minimised, so that the later restoring can be
    // put down to the new mail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs >= 1; }, 20000));
    EXPECT_TRUE(main.isMinimized()); // nothing new
    deliver(QStringLiteral("m-1"), QStringLiteral("Wake up"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.isMinimized(); }, 20000));
    EXPECT_EQ(subjectsOfMailBox(2), QStringList{QStringLiteral("Wake up")});
    w->setAutoCheckInterval(0);
    ChildWindows::clearRegistry();
}

} // namespace

#include "EMailFormTest.moc"

// "&Reply" opens the compose window once per selected mail, in grid order, after asking when there are several;
// the mail that was current stays current.
// No date is cut in en_US or de_DE; the subject takes the room the window gains, the mark column stays narrow.
TEST_F(EMailFormTest, DateColumnHoldsTheWholeDateAndSubjectTakesTheSpareWidth)
{
    // Day, month and hour have two digits in both locales, which makes for long texts: the hour is
    // 10 PM in one and 22 in the other.
    const QDateTime widest(QDate(2026, 12, 28), QTime(22, 58));
    addMail({.subject = QStringLiteral("Late"), .date = widest});
    addMail({.subject = QStringLiteral("Morning"), .date = QDateTime(QDate(2026, 11, 30), QTime(10, 8))});
    const struct
    {
        QLocale locale;
        QString lateTime; // how the locale writes the later mail's time
    } cases[] = {{QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("PM")},
                 {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("22:58")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // Set before the window opens, so that its columns are sized for this locale.
        m_formats.setLocale(c.locale);
        TEMailForm& w = openWindow();
        QTableView* grid = w.grid();
        // Qt's item views keep the style's focus margin plus one pixel free on both sides of a
        // text, so the column's usable width is smaller by twice that.
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        QStringList texts;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const QString text = grid->model()->index(row, 0).data().toString();
            texts << text;
            EXPECT_GE(grid->columnWidth(0) - margin, grid->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        }
        // Proves that the locale took effect; otherwise both rounds could measure the same format.
        EXPECT_TRUE(texts.join(u'|').contains(c.lateTime)) << texts.join(u'|').toStdString();

        const int subjectBefore = grid->columnWidth(2);
        const int markBefore = grid->columnWidth(4);
        w.resize(w.width() + 200, w.height());
        // The columns follow after the resize has been handled, hence the wait. 150 of the 200
        // added pixels are enough, which leaves some play for the layout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->columnWidth(2) >= subjectBefore + 150; }));
        EXPECT_EQ(grid->columnWidth(4), markBefore);
        EXPECT_LT(markBefore, grid->fontMetrics().averageCharWidth() * 6);
        // Removes this window so that the next round starts with a newly sized one.
        m_window.reset();
    }
}

TEST_F(EMailFormTest, ReplyComposesOncePerSelectedMail)
{
    addMail({.subject = QStringLiteral("Order 1"), .body = QStringLiteral("first")});
    addMail({.subject = QStringLiteral("Order 2"), .body = QStringLiteral("second")});
    addMail({.subject = QStringLiteral("Order 3"), .body = QStringLiteral("third")});
    TEMailForm& w = openWindow();
    ImageButton* reply = nullptr;
    // The button is found through its action, so the test does not depend on its place in the row.
    for (ImageButton* b : w.buttons())
        if (b->defaultAction() == action("ReplyEMail"))
            reply = b;
    ASSERT_NE(reply, nullptr);
    // A single mail is answered without a question, so its row has an empty question list and its
    // answer goes unused.
    const struct
    {
        const char* label;
        QList<int> rows; // clicked with Ctrl after the first
        QMessageBox::StandardButton answer;
        QStringList question;
        QStringList subjects;
    } cases[] = {
        {"one", {1}, QMessageBox::No, {}, {QStringLiteral("Re: Order 2")}},
        {"two, Yes",
         {0, 2},
         QMessageBox::Yes,
         {QStringLiteral("Reply to Selected Emails?")},
         {QStringLiteral("Re: Order 1"), QStringLiteral("Re: Order 3")}},
        {"two, No", {0, 2}, QMessageBox::No, {QStringLiteral("Reply to Selected Emails?")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The first click comes without Ctrl and so drops the selection left by the round before.
        for (int i = 0; i < c.rows.size(); ++i)
            clickRow(c.rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        const QString current = currentSubject();
        QStringList subjects;
        QStringList texts;
        // The compose window is modal and holds up the click that opened it. This timer runs
        // inside its event loop, notes subject and text, and closes it with Escape so that the
        // next mail gets its turn.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [&subjects, &texts] {
            auto* compose = qobject_cast<TSendEMailForm*>(QApplication::activeModalWidget());
            if (!compose || !compose->isVisible())
                return;
            subjects << compose->subjectBox()->text();
            texts << compose->editor()->textEdit()->toPlainText();
            QTest::keyClick(compose, Qt::Key_Escape);
        });
        poll->start();
        MessageBox::clearShown();
        // An answer is queued just when a question is due, so that none is left over for a later
        // box.
        if (!c.question.isEmpty())
            MessageBox::setNextAnswer(c.answer);
        QTest::mouseClick(reply, Qt::LeftButton);
        // The timer's lambda refers to this round's local lists and must be gone before they are.
        delete poll;
        EXPECT_EQ(MessageBox::shownTexts(), c.question);
        EXPECT_EQ(subjects, c.subjects);
        for (const QString& text : texts)
            EXPECT_TRUE(text.startsWith(QStringLiteral("Original Message\n>"))) << text.toStdString();
        // Replying goes through the selected mails, yet the mail that was current before has to be
        // current again.
        EXPECT_EQ(currentSubject(), current);
    }
    // Mail written here is not answered.
    ASSERT_TRUE(w.showMailBox(QStringLiteral("Out")));
    w.updateActions();
    EXPECT_FALSE(action("ReplyEMail")->isEnabled());
    EXPECT_TRUE(action("SendEMail")->isEnabled());
}
