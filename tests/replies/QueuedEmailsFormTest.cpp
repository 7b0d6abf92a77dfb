/*
 * Drives the window of queued messages with mouse and keyboard and checks sending, deleting,
 * printing and selecting. A test first adds accounts and queues messages, then opens the window,
 * clicks, and compares three things: what the local server received, what is left in
 * EmailsToSend.DAT, and what the window shows. The window's current message and its selection are
 * separate states, and several tests depend on the difference. Message box answers, the connection
 * state and the print path are static, so the fixture sets or resets them around each test, and an
 * answer has to be set before the click that asks.
 */
#include "support/ProgramFixture.h"

#include "base/InternetConnection.h"
#include "mailout/MailTestServers.h"
#include "mailwindow/gui/EMailForm.h"
#include "replies/OutgoingMail.h"
#include "replies/gui/QueuedEmailsForm.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "shell/TableGridModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// A real store with queued messages, the queue window on screen, message boxes answered by the test, and the
// local SMTP servers where a test sends.
class QueuedEmailsFormTest : public ProgramFixture
{
protected:
    QueuedEmailsFormTest()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        InternetConnection::setAnswer(true);
    }
    // The window goes first, while message boxes are still in test mode and the data module it was
    // built on still exists. Left to the member's own destruction, it would go after the test mode
    // had been switched off.
    ~QueuedEmailsFormTest() override
    {
        m_window.reset();
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
        InternetConnection::setAnswer(std::nullopt);
        TQueuedEmailsForm::setPrintPathForTests({});
    }

    // An SMTP account on one of the test server's ports.
    void addAccount(const MailTestServers& servers, const QString& description, int port, const QString& password = {})
    {
        // Set along with the account, so that a connection to the test server can accept the
        // server's certificate.
        settings.trustedCAFile = servers.certificate();
        addRecord(*dm->SMTPTable, {{"Description", description},
                                   {"Server", servers.host()},
                                   {"Port", port},
                                   {"UserID", servers.user()},
                                   {"Name", u"Sam Seller"_s},
                                   {"Address", u"sam@vendor.example"_s}});
        dm->SMTPTable->edit();
        // An empty `password` stands for the server's right one. A test that wants a refused login
        // therefore has to pass a wrong, non-empty password.
        dm->SMTPTable->fieldByName(u"Password"_s).setText(password.isEmpty() ? servers.password() : password);
        ASSERT_TRUE(dm->savePost(*dm->SMTPTable));
    }

    // Queues through OutgoingMail, so the records have the form the program itself writes. The
    // subject is repeated in bold inside the text, which lets a test tell from the text alone
    // which message it sees. An empty `toAddress` means the usual valid address.
    void queue(const QString& account, const QString& subject, const QStringList& attachments = {},
               const QString& toAddress = {})
    {
        OutgoingMail(*dm).queue({.accountDescription = account,
                                 .senderName = u"Sam Seller"_s,
                                 .senderAddress = u"sam@vendor.example"_s,
                                 .subject = subject,
                                 .toName = u"Ann Buyer"_s,
                                 .toAddress = toAddress.isEmpty() ? u"ann@customer.example"_s : toAddress,
                                 .richText = u"<p>Text of <b>%1</b></p>"_s.arg(subject),
                                 .attachments = attachments});
    }

    // Reads through a cursor of its own, so the window's current message doesn't move. The
    // subjects come in the order of the table, which the sending test expects to be the order of
    // queuing.
    QStringList queuedSubjects()
    {
        QStringList subjects;
        auto t = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s);
        for (t->first(); !t->eof(); t->next())
            subjects << t->value(u"Subject"_s).toString();
        return subjects;
    }

    // Queue the messages before calling this. The new window is built before the assignment
    // destroys the one of an earlier case, and a reference returned earlier is then no longer
    // valid.
    TQueuedEmailsForm& openWindow()
    {
        m_window = std::make_unique<TQueuedEmailsForm>(*dm);
        m_window->show();
        m_window->activateWindow();
        // Focus and key presses need an active window. EXPECT is used because ASSERT can't stand
        // in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_window->grid()->setFocus();
        return *m_window;
    }

    // Clicks the grid's row (Ctrl adds it to the selection).
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        // A table view gets its mouse events through the viewport, and visualRect() gives
        // positions in the viewport's coordinates. The row has to be on screen for the click to
        // hit it.
        QTableView* grid = m_window->grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers,
                          grid->visualRect(grid->model()->index(row, 2)).center());
    }
    static void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // This is the record the window's own table stands on. It need not be selected: Ctrl+Down
    // moves it without touching the selection.
    QString currentSubject() { return m_window->queue().value(u"Subject"_s).toString(); }

    // `before` is the size of received() taken earlier in the test. The server's record keeps
    // growing, so older messages have to be skipped.
    static QStringList subjectsSince(const MailTestServers& servers, qsizetype before)
    {
        QStringList subjects;
        const QList<QJsonObject> all = servers.received();
        for (qsizetype i = before; i < all.size(); ++i)
            subjects << all[i][u"subject"_s].toString();
        return subjects;
    }
    // The ports of the accepted log-ins since the record had `before` lines, oldest first.
    static QList<int> loginPortsSince(const MailTestServers& servers, qsizetype before)
    {
        // Accounts share one user name, so the port is what shows which account logged in. Entries
        // without an "auth" part and refused attempts are passed over.
        QList<int> ports;
        const QList<QJsonObject> log = servers.smtpLog();
        for (qsizetype i = before; i < log.size(); ++i)
            if (log[i].contains(u"auth"_s) && log[i][u"success"_s].toBool())
                ports << log[i][u"port"_s].toInt();
        return ports;
    }

    std::unique_ptr<TQueuedEmailsForm> m_window;
};

} // namespace

// Four messages for A, B, A, A need three logins, because the last one uses the connection the
// third has opened. Queue order comes before saving logins: the messages for A are not gathered
// together.
TEST_F(QueuedEmailsFormTest, SendsInQueueOrderLoggingInAgainOnlyWhenTheAccountChanges)
{
    REQUIRE_MAIL_SERVERS(servers);
    addAccount(*servers, u"A"_s, servers->smtpPort());
    // A second port makes the two accounts distinguishable in the server's log.
    addAccount(*servers, u"B"_s, servers->smtpLoginOnlyPort());
    queue(u"A"_s, u"first for A"_s);
    queue(u"B"_s, u"then B"_s);
    queue(u"A"_s, u"A again"_s);
    queue(u"A"_s, u"A once more"_s);
    const qsizetype received = servers->received().size();
    const qsizetype logged = servers->smtpLog().size();
    // Puts the account table on B as if the user had chosen it. The run has to look up other
    // accounts, and the check at the end shows that it comes back to B.
    ASSERT_TRUE(dm->SMTPTable->findKey({u"B"_s}));
    TQueuedEmailsForm& w = openWindow();
    EXPECT_EQ(w.windowTitle(), u"4 Emails - 0 Selected"_s);
    EXPECT_EQ(w.activeLabel()->text(), u"Active = None"_s);

    // The results are read right after this call, so the whole run has to finish inside the click.
    click(w.sendButton());

    EXPECT_EQ(subjectsSince(*servers, received),
              (QStringList{u"first for A"_s, u"then B"_s, u"A again"_s, u"A once more"_s}));
    // Several texts through one log-in: each message carries its own.
    const QList<QJsonObject> all = servers->received();
    for (qsizetype i = received; i < all.size(); ++i) {
        const QByteArray subject = all[i][u"subject"_s].toString().toUtf8();
        QByteArray html;
        for (const QJsonValue& p : all[i][u"parts"_s].toArray())
            if (p.toObject()[u"content_type"_s].toString() == u"text/html")
                html = servers->receivedFile(p.toObject()[u"file"_s].toString());
        // The subject fills a bold element of its own, so it stands directly between two tags.
        // Looking for the tag ends as well keeps a longer text that merely contains the subject
        // from matching.
        EXPECT_TRUE(html.contains(">" + subject + "<")) << subject.data() << ": " << html.data();
    }
    // The first login is for "first for A", the second for "then B", the third for "A again". "A
    // once more" adds none.
    EXPECT_EQ(loginPortsSince(*servers, logged),
              (QList<int>{servers->smtpPort(), servers->smtpLoginOnlyPort(), servers->smtpPort()}));
    EXPECT_TRUE(queuedSubjects().isEmpty());
    EXPECT_EQ(w.windowTitle(), u"0 Emails - 0 Selected"_s);
    EXPECT_TRUE(w.progressPanel()->isHidden()) << "no errors: the panel goes";
    EXPECT_FALSE(w.sendButton()->isEnabled()) << "the queue is empty";
    EXPECT_EQ(dm->SMTPTable->value(u"Description"_s).toString(), u"B"_s) << "the user's current account is put back";
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::lastText().toStdString();
}

// A message whose account is missing or refused stops the run there, and so "stays 2" remains
// queued although its own account works. What was sent before stays sent.
TEST_F(QueuedEmailsFormTest, AMissingAccountOrARefusedLoginStopsTheRunWithItsLine)
{
    REQUIRE_MAIL_SERVERS(servers);
    addAccount(*servers, u"A"_s, servers->smtpPort());
    addAccount(*servers, u"Refused"_s, servers->smtpPort(), u"not-the-password"_s);
    const struct
    {
        const char* label;
        QString account;
        QString line; // the error line starts so
    } cases[] = {
        {"account gone", u"Deleted account"_s, u"Deleted account SMTP Record not found, can't send this email"_s},
        {"log-in refused", u"Refused"_s, u"Refused => "_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The case before leaves two messages in the queue, so it is emptied here. After each
        // deletion first() finds a record again, until none is left.
        auto all = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s);
        while (!all->isEmpty()) {
            all->first();
            all->deleteRecord();
        }
        queue(u"A"_s, u"sent"_s);
        queue(c.account, u"stays 1"_s);
        queue(u"A"_s, u"stays 2"_s);
        const qsizetype received = servers->received().size();
        TQueuedEmailsForm& w = openWindow();

        click(w.sendButton());

        EXPECT_EQ(subjectsSince(*servers, received), QStringList{u"sent"_s});
        EXPECT_EQ(queuedSubjects(), (QStringList{u"stays 1"_s, u"stays 2"_s}));
        // An ASSERT, because item(0) gives a null pointer for an empty list.
        ASSERT_EQ(w.errorList()->count(), 1);
        EXPECT_TRUE(w.errorList()->item(0)->text().startsWith(c.line)) << w.errorList()->item(0)->text().toStdString();
        // After an error the panel stays open to show the line, with just its progress page
        // hidden. After a run without errors the whole panel is hidden.
        EXPECT_TRUE(w.progressPanel()->isVisible());
        EXPECT_TRUE(w.progressPage()->isHidden());
        EXPECT_EQ(w.windowTitle(), u"2 Emails - 0 Selected"_s);
        // The run is over and messages remain, so the user can try again once the account is put
        // right.
        EXPECT_TRUE(w.sendButton()->isEnabled());
    }
}

TEST_F(QueuedEmailsFormTest, RefusesToStartOfflineOrWithoutASelection)
{
    // Both refusals come before anything is sent: one message box, no progress panel, and the
    // queue as it was.
    const struct
    {
        const char* label;
        bool online;
        bool selectedOnly;
        QString message;
    } cases[] = {
        {"offline", false, false, u"Please Log onto your Internet Provider before attempting this process"_s},
        {"selected only, none selected", true, true, u"You need to select a Record"_s},
    };
    // Queued once for both cases, since neither may change the queue.
    queue(u"A"_s, u"one"_s);
    queue(u"A"_s, u"two"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        InternetConnection::setAnswer(c.online);
        TQueuedEmailsForm& w = openWindow();
        if (c.selectedOnly)
            click(w.sendSelectedOnlyBox());
        // In the offline case this also checks that a new window starts with the box unticked.
        EXPECT_EQ(w.sendSelectedOnlyBox()->isChecked(), c.selectedOnly);
        click(w.sendButton());
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.message});
        EXPECT_TRUE(w.progressPanel()->isHidden());
        EXPECT_EQ(queuedSubjects(), (QStringList{u"one"_s, u"two"_s}));
    }
}

// Rows 1 and 3 are selected and sent as "three", then "one", so the selection is worked through
// from its far end, unlike a full run, which keeps the queue order. Rows 0 and 2 stay queued.
TEST_F(QueuedEmailsFormTest, SendSelectedOnlyGoesFromTheLastSelectedAndLeavesTheRest)
{
    REQUIRE_MAIL_SERVERS(servers);
    addAccount(*servers, u"A"_s, servers->smtpPort());
    for (const QString& s : {u"zero"_s, u"one"_s, u"two"_s, u"three"_s})
        queue(u"A"_s, s);
    const qsizetype received = servers->received().size();
    TQueuedEmailsForm& w = openWindow();
    clickRow(1);
    clickRow(3, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), u"4 Emails - 2 Selected"_s);
    click(w.sendSelectedOnlyBox());

    click(w.sendButton());

    EXPECT_EQ(subjectsSince(*servers, received), (QStringList{u"three"_s, u"one"_s}));
    EXPECT_EQ(queuedSubjects(), (QStringList{u"zero"_s, u"two"_s}));
    EXPECT_TRUE(w.selectedIds().isEmpty()) << "each sent row left the selection";
    EXPECT_TRUE(w.grid()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(w.windowTitle(), u"2 Emails - 0 Selected"_s);
}

TEST_F(QueuedEmailsFormTest, AttachmentsArriveAndOneThatCannotBeOpenedIsLeftOut)
{
    REQUIRE_MAIL_SERVERS(servers);
    addAccount(*servers, u"A"_s, servers->smtpPort());
    // The length is given because the data is not plain text: 16 letters and 3 more bytes make 19.
    // The last byte, 0xff, is not valid UTF-8, so any treatment as text on the way would change
    // it.
    const QByteArray first("first attachment\x01\x02\xff", 19);
    // 18 bytes repeated 200 times give 3600, enough to spread over many lines of an encoded
    // attachment.
    const QByteArray second = QByteArray("second attachment ").repeated(200);
    // This file is named but never created.
    const QString missing = folder.file(u"not-there.txt"_s);
    QStringList paths;
    // Each file is closed when `f` goes out of scope at the end of its round, so the contents are
    // on disk before the send reads them.
    for (const auto& [name, bytes] : {std::pair{u"first.bin"_s, first}, std::pair{u"second.txt"_s, second}}) {
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        paths << f.fileName();
    }
    // The missing file stands in the middle, so the test also shows that the attachments after it
    // still go.
    queue(u"A"_s, u"with files"_s, {paths[0], missing, paths[1]});
    const qsizetype received = servers->received().size();
    TQueuedEmailsForm& w = openWindow();

    click(w.sendButton());

    ASSERT_EQ(servers->received().size(), received + 1);
    // The map sorts its keys, so the comparison doesn't depend on the order of the parts.
    QMap<QString, QByteArray> files;
    // Parts without a file name are the message's own text and are left aside.
    for (const QJsonValue part : servers->received().last()[u"parts"_s].toArray())
        if (!part[u"filename"_s].toString().isEmpty())
            files[part[u"filename"_s].toString()] = servers->receivedFile(part[u"file"_s].toString());
    EXPECT_EQ(files.keys(), (QStringList{u"first.bin"_s, u"second.txt"_s}));
    EXPECT_EQ(files.value(u"first.bin"_s), first);
    EXPECT_EQ(files.value(u"second.txt"_s), second);
    // One box tells the user which path could not be opened. The message is sent all the same and
    // leaves the queue.
    ASSERT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_TRUE(MessageBox::lastText().startsWith(missing)) << MessageBox::lastText().toStdString();
    EXPECT_TRUE(queuedSubjects().isEmpty());
}

// A fault of one message is handled differently from a fault of an account: the message is passed
// over and stays queued, and the run goes on with the next.
TEST_F(QueuedEmailsFormTest, AFailedMessageIsSkippedAndTheRunGoesOn)
{
    REQUIRE_MAIL_SERVERS(servers);
    addAccount(*servers, u"A"_s, servers->smtpPort());
    queue(u"A"_s, u"before"_s);
    // The address has no "@", which makes this message the one that fails while its account still
    // works.
    queue(u"A"_s, u"refused"_s, {}, u"no address at all"_s);
    queue(u"A"_s, u"after"_s);
    const qsizetype received = servers->received().size();
    TQueuedEmailsForm& w = openWindow();

    click(w.sendButton());

    EXPECT_EQ(subjectsSince(*servers, received), (QStringList{u"before"_s, u"after"_s}));
    EXPECT_EQ(queuedSubjects(), QStringList{u"refused"_s});
    ASSERT_EQ(MessageBox::shownTexts().size(), 1) << "the failure's own message";
    EXPECT_TRUE(MessageBox::lastText().contains(u"no address at all"_s)) << MessageBox::lastText().toStdString();
    // The failure is reported in a message box, so the error list, where a login failure would
    // stand, remains empty.
    EXPECT_EQ(w.errorList()->count(), 0);
}

// After a deletion the window looks from the current message downwards for the first one that was
// not selected, and falls back to the last message left. The current message is the one clicked
// last, not the lowest of the selection.
TEST_F(QueuedEmailsFormTest, DeleteAsksAndReturnsToTheFirstUnselectedMessageAfterTheCurrent)
{
    // With {1, 3, 2} row 2 is current and row 3 goes too, so m4 is next. With {0, 2, 1} row 1 is
    // current, row 2 is passed over and m3 is next. With {3, 4} nothing follows row 4, so m2, the
    // last one left, becomes current. After "No" the current message stays m1 and both rows stay
    // selected.
    const struct
    {
        const char* label;
        QList<int> rows; // clicked in this order, the first plainly, the others with Ctrl
        QMessageBox::StandardButton answer;
        QString question;
        QStringList left;
        QString current;
    } cases[] = {
        {"one", {1}, QMessageBox::Yes, u"Delete m1?"_s, {u"m0"_s, u"m2"_s, u"m3"_s, u"m4"_s}, u"m2"_s},
        {"several", {1, 3, 2}, QMessageBox::Yes, u"Delete Selected Records?"_s, {u"m0"_s, u"m4"_s}, u"m4"_s},
        {"several, a selected one after the current",
         {0, 2, 1},
         QMessageBox::Yes,
         u"Delete Selected Records?"_s,
         {u"m3"_s, u"m4"_s},
         u"m3"_s},
        {"several, none unselected after: the last",
         {3, 4},
         QMessageBox::Yes,
         u"Delete Selected Records?"_s,
         {u"m0"_s, u"m1"_s, u"m2"_s},
         u"m2"_s},
        {"answered no",
         {0, 1},
         QMessageBox::No,
         u"Delete Selected Records?"_s,
         {u"m0"_s, u"m1"_s, u"m2"_s, u"m3"_s, u"m4"_s},
         u"m1"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts again from m0 to m4, whatever the deletions of the case before have
        // left.
        auto all = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s);
        while (!all->isEmpty()) {
            all->first();
            all->deleteRecord();
        }
        for (int i = 0; i < 5; ++i)
            queue(u"A"_s, u"m%1"_s.arg(i));
        MessageBox::clearShown();
        TQueuedEmailsForm& w = openWindow();
        for (int i = 0; i < c.rows.size(); ++i)
            clickRow(c.rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        // The box is answered inside the click, so the answer has to be ready before it.
        MessageBox::setNextAnswer(c.answer);
        click(w.deleteButton());
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.question});
        EXPECT_EQ(queuedSubjects(), c.left);
        EXPECT_EQ(currentSubject(), c.current);
        // The text pane has to follow the new current message. queue() writes "Text of" and the
        // subject in bold, which reads as "Text of m2" for m2.
        EXPECT_EQ(w.textView()->toPlainText(), u"Text of "_s + c.current);
        // Deleting clears the selection, while "No" keeps all the clicked rows in it.
        const qsizetype selected = c.answer == QMessageBox::Yes ? 0 : c.rows.size();
        EXPECT_EQ(w.windowTitle(), u"%1 Emails - %2 Selected"_s.arg(c.left.size()).arg(selected));
    }
}

TEST_F(QueuedEmailsFormTest, DeleteWithoutASelectionTakesTheCurrentMessage)
{
    for (const QString& s : {u"m0"_s, u"m1"_s, u"m2"_s})
        queue(u"A"_s, s);
    TQueuedEmailsForm& w = openWindow();
    // Ctrl+Down moves without selecting.
    QTest::keyClick(w.grid(), Qt::Key_Down, Qt::ControlModifier);
    // Checks the starting point: m1 is current and nothing is selected. The deletion then falls
    // back to the current message and names it in the question, as it does for a single selected
    // one.
    ASSERT_EQ(currentSubject(), u"m1"_s);
    ASSERT_TRUE(w.selectedIds().isEmpty());
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click(w.deleteButton());
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Delete m1?"_s});
    EXPECT_EQ(queuedSubjects(), (QStringList{u"m0"_s, u"m2"_s}));
    EXPECT_EQ(currentSubject(), u"m2"_s);
}

// Prints into a PDF file and reads the text back. The selected messages have to be in it and the
// one between them must not.
TEST_F(QueuedEmailsFormTest, PrintingTwoSelectedWritesBothTexts)
{
    for (const QString& s : {u"printed one"_s, u"left out"_s, u"printed two"_s})
        queue(u"A"_s, s);
    const QString pdf = folder.file(u"queue.pdf"_s);
    TQueuedEmailsForm::setPrintPathForTests(pdf);
    TQueuedEmailsForm& w = openWindow();
    // Row 0 is clicked last and so is the current message. Printing has to visit row 2 as well,
    // and the check below shows that the window returns to row 0.
    clickRow(2);
    clickRow(0, Qt::ControlModifier);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click(w.printButton());
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Print Selected Records?"_s});
    EXPECT_EQ(currentSubject(), u"printed one"_s) << "the current message is put back";
    QProcess pdftotext;
    // The "-" makes pdftotext write to its standard output. The tool has to be installed: if it
    // can't be started, waitForFinished() returns false and the test fails here.
    pdftotext.start(u"pdftotext"_s, {pdf, u"-"_s});
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(u"Text of printed one"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Text of printed two"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"left out"_s)) << text.toStdString();
}

// Follows the selection through the keys by the title's count: Ctrl+A selects all three, Ctrl+U
// none.
TEST_F(QueuedEmailsFormTest, KeysSelectAndTheTitleFollows)
{
    for (const QString& s : {u"m0"_s, u"m1"_s, u"m2"_s})
        queue(u"A"_s, s);
    TQueuedEmailsForm& w = openWindow();
    QTest::keyClick(w.grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), u"3 Emails - 3 Selected"_s);
    QTest::keyClick(w.grid(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), u"3 Emails - 0 Selected"_s);
    clickRow(0);
    clickRow(2, Qt::ControlModifier);
    EXPECT_EQ(w.windowTitle(), u"3 Emails - 2 Selected"_s);
    // Shift+Space does not simply toggle the row. Rows 0 and 2 are selected and row 2 is current;
    // afterwards just the current row is selected, so the count falls from 2 to 1 and the id left
    // is that of m2.
    QTest::keyClick(w.grid(), Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(w.windowTitle(), u"3 Emails - 1 Selected"_s);
    EXPECT_EQ(w.selectedIds(), QList<qint64>{w.queue().currentRecordId()});
    EXPECT_EQ(currentSubject(), u"m2"_s);
    EXPECT_EQ(w.textView()->toPlainText(), u"Text of m2"_s);

    EXPECT_TRUE(HelpWindow::pageFor(u"TQueuedEmailsForm"_s).toString().endsWith(u"/TQueuedEmailsForm.html"_s));

    // F12 folds the splitter's second pane to size 0 and a second press opens it again. The pane
    // has to be open at the start, or the first check would prove nothing.
    ASSERT_GT(w.splitter()->sizes().value(1), 0);
    QTest::keyClick(w.grid(), Qt::Key_F12);
    EXPECT_EQ(w.splitter()->sizes().value(1), 0);
    QTest::keyClick(w.grid(), Qt::Key_F12);
    EXPECT_GT(w.splitter()->sizes().value(1), 0);
}

TEST_F(QueuedEmailsFormTest, TheMailWindowsQueueActionOpensTheQueueWhenItHoldsMessages)
{
    settings.autoGetEmailTime = 0;
    TEMailForm mails(*dm);
    mails.show();
    mails.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mails));
    QAction* action = mails.findChild<QAction*>(u"QueueSend"_s);
    ASSERT_NE(action, nullptr);
    // The queue is filled directly in the store and not through this window, so the actions are
    // brought up to date by hand before each check.
    mails.updateActions();
    EXPECT_FALSE(action->isEnabled()) << "an empty queue";
    queue(u"A"_s, u"waiting"_s);
    mails.updateActions();
    ASSERT_TRUE(action->isEnabled());

    QString title;
    // The queue window is modal, so the key press below doesn't return until it is closed. The
    // timer runs inside that wait, finds the window and closes it, and therefore has to be started
    // first.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // The cast gives null while no modal window is up or another kind is, and the timer simply
        // tries again 10 ms later.
        auto* queueWindow = qobject_cast<TQueuedEmailsForm*>(QApplication::activeModalWidget());
        if (!queueWindow || !queueWindow->isVisible())
            return;
        // Stopped before the click, so that the handler can't run again while the window is
        // closing.
        poll.stop();
        title = queueWindow->windowTitle();
        click(queueWindow->closeButton());
    });
    poll.start();
    QTest::keyClick(&mails, Qt::Key_Q, Qt::AltModifier);
    // The title is filled in by the timer alone. An empty one here means that the queue window
    // never came up.
    EXPECT_EQ(title, u"1 Emails - 0 Selected"_s);
    EXPECT_EQ(queuedSubjects(), QStringList{u"waiting"_s});
}
