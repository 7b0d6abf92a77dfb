/*
 * Drives the compose window with simulated key presses and mouse clicks, then checks what it
 * shows, what the test mail servers received and what lies in the queue table. The order is the
 * same in the tests: store the account, open the window, which fills itself from that account,
 * type, click and compare. Answers to the internet check and to message boxes are set beforehand,
 * and dialogs that block the test are operated by a timer started before they open. The server
 * logs and the record of shown boxes pile up, so tests note a starting count or clear them just
 * before the step they measure.
 */
#include "shell/FrameFixture.h"

#include "base/InternetConnection.h"
#include "mailout/MailTestServers.h"
#include "replies/gui/EMailNotesForm.h"
#include "replies/gui/SendEMailForm.h"
#include "shell/CustomizeForm.h"
#include "shell/InspectorRow.h"
#include "shell/RichTextEditor.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// beside QString and outside the unnamed namespace below. It makes failed comparisons print
// readable text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// This is just the beginning of the message. The refusal test compares it with startsWith, so what
// follows "like: " is left unchecked.
const QString Hint = u"No Send To Email Address is Present\nenclose address like: "_s;
// Compared as a whole, and expected both when offline and when the server refuses the log-in.
const QString OfflineText = u"You are Offline, Email(s) Queued for future send from Email Screen."_s;

// Holds the one compose window under test and the helpers that fill tables, type and read results.
// Members of this class are destroyed before the base fixture, so the window goes before anything
// the base destructor releases.
class SendEMailFormTest : public FrameFixture
{
protected:
    // The forced answer is static and would outlive the test, so it is taken back here before the
    // next test starts.
    ~SendEMailFormTest() override { InternetConnection::setAnswer(std::nullopt); }

    // An outgoing account; without servers it points nowhere (for tests that never log in).
    void addAccount(const MailTestServers* servers, const QString& password = {}, const Values& more = {})
    {
        TmeDBISAMTable& smtp = *dm->SMTPTable;
        smtp.insert();
        put(smtp, {{"Description", u"Main"_s}, {"Name", u"Sam Seller"_s}, {"Address", u"sam@vendor.example"_s}});
        // An empty password means the servers' own one, so a refused log-in is produced by passing
        // a wrong, non-empty password. The test certificate is put into the settings along with
        // the host and port.
        if (servers) {
            settings.trustedCAFile = servers->certificate();
            put(smtp, {{"Server", servers->host()}, {"Port", servers->smtpPort()}, {"UserID", servers->user()}});
            smtp.fieldByName(u"Password"_s).setText(password.isEmpty() ? servers->password() : password);
        } else {
            // The .invalid ending is reserved and resolves to no host, so a log-in attempted by
            // mistake fails instead of reaching somebody.
            put(smtp, {{"Server", u"smtp.vendor.invalid"_s}});
        }
        // Written last so that it overrides the values above. Passing an empty "Server", for
        // example, turns this into an account without a server.
        put(smtp, more);
        // A failed ASSERT leaves this helper but not the calling test, which carries on after
        // reporting the failure.
        ASSERT_TRUE(dm->savePost(smtp));
    }
    // Returns the SigNum read from the record just saved, ready to be stored in an account. The
    // counter keeps descriptions apart ("Signature 1", "Signature 2"). EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    int addSignature(const QString& html)
    {
        TmeDBISAMTable& signatures = *dm->SignatureTable;
        signatures.insert();
        put(signatures, {{"Description", u"Signature %1"_s.arg(++m_signatures)}, {"Signature", html}});
        EXPECT_TRUE(dm->savePost(signatures));
        return signatures.value(u"SigNum"_s).toInt();
    }

    TSendEMailForm& open(TSendEMailForm::Mode mode = TSendEMailForm::Mode::NewMail,
                         const TSendEMailForm::Original& original = {})
    {
        // The new window is built before the assignment destroys the previous one, so both exist
        // for a moment. References returned by an earlier call dangle afterwards.
        form = std::make_unique<TSendEMailForm>(*dm, mode, original);
        form->show();
        form->activateWindow();
        // Key presses and focus checks depend on the window being active, so the tests must not go
        // on before that.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }

    // Replaces the whole content of the box. The Backspace matters when the text is empty: no key
    // is typed then, and the old content would otherwise stay.
    static void typeInto(QLineEdit* box, const QString& text)
    {
        box->setFocus(Qt::MouseFocusReason);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    // The tests read the results straight after this call, so they rely on the whole sending run
    // ending inside the click. It needs a window from open().
    void clickSend() { QTest::mouseClick(form->sendButton(), Qt::LeftButton); }

    // Runs action on the next dialog opened above the compose window, once it is the modal one.
    void whenDialog(std::function<void(QWidget*)> action)
    {
        // A modal dialog blocks the code that opened it, so the action has to be armed first. The
        // timer then fires from within the dialog's own event loop.
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [this, poll, action] {
            QWidget* modal = QApplication::activeModalWidget();
            // Keeps polling while nothing is modal or the compose window itself is. When no window
            // was made by open(), form is null and the first modal window of any kind is taken.
            if (!modal || modal == form.get())
                return;
            // Stopped before the action runs, because the action may process events itself and a
            // further tick would start it a second time. The timer is deleted later since this
            // code runs inside its signal.
            poll->stop();
            poll->deleteLater();
            action(modal);
            // A failed step must not leave the dialog waiting for ever.
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                dialog->reject();
            }
        });
        poll->start();
    }

    // Builds quoted name and bracketed address lines: "Ann" gives "Ann Buyer" in quotes followed
    // by the lower-case ann address. The order given here is the order the tests expect for
    // sending and queueing.
    static QStringList fiveLines()
    {
        QStringList lines;
        for (const char* name : {"Ann", "Bob", "Cid", "Dee", "Eve"})
            lines << u"\"%1 Buyer\" <%2@customer.example>"_s.arg(QLatin1String(name),
                                                                 QString::fromLatin1(name).toLower());
        return lines;
    }
    // Writes into the test folder and returns the full path. The file closes when the function
    // ends, so the bytes are on disk before a test attaches it; an existing file of that name is
    // overwritten.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Opens a fresh cursor for each count, so a cursor the test holds on the queue keeps its
    // place.
    int queuedCount() { return TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s)->recordCount(); }
    // Walks the queue from its first record to the end, so the result shows the stored order as
    // well as the names.
    QStringList queuedNames()
    {
        QStringList names;
        auto queued = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s);
        for (queued->first(); !queued->eof(); queued->next())
            names << queued->value(u"ToName"_s).toString();
        return names;
    }
    // Takes the number of messages received before the run as its start. With 3 earlier messages
    // and 5 new ones it returns entries 3 to 7, and with nothing new an empty list.
    static QStringList receivedTo(const MailTestServers& servers, qsizetype from)
    {
        QStringList to;
        const QList<QJsonObject> all = servers.received();
        for (qsizetype i = from; i < all.size(); ++i)
            to << all[i][u"to"_s].toString();
        return to;
    }
    // Counts the log entries that carry an "auth" key. The log also holds earlier sessions, so
    // compare the count before and after a run.
    static int authCount(const MailTestServers& servers)
    {
        int count = 0;
        for (const QJsonObject& line : servers.smtpLog(servers.smtpPort()))
            count += line.contains(u"auth"_s) ? 1 : 0;
        return count;
    }

    // Empty until open() is called. It keeps a closed window alive, which lets tests read its
    // boxes after a successful send.
    std::unique_ptr<TSendEMailForm> form;
    int m_signatures = 0;
};

} // namespace

// Each refusal names what is missing, puts the focus where it is, and neither sends nor queues anything.
TEST_F(SendEMailFormTest, RefusalsComeBeforeAnythingIsSentOrQueued)
{
    // Offline, a message that slipped past a check would be queued, and the count of queued
    // records below would show it.
    InternetConnection::setAnswer(false);
    const QString first = writeFile(u"first.txt"_s, "one");
    // One row for each refusal. "Bare" means an address without angle brackets. The last row
    // attaches an existing file and then the same path with an "x" added, so the message must name
    // the second path and not the first.
    const struct
    {
        const char* label;
        bool server;
        QString to;
        QString from; // empty: the account's
        QString attach;
        QString message;
        const char* focus;
    } cases[] = {
        {"bare To", true, u"ann@customer.example"_s, {}, {}, Hint, "ToBox"},
        {"empty To", true, QString(), {}, {}, Hint, "ToBox"},
        {"bare From", true, u"<ann@customer.example>"_s, u"sam@vendor.example"_s, {}, Hint, "FromBox"},
        {"account without server",
         false,
         u"<ann@customer.example>"_s,
         {},
         {},
         u"No SMTP Outgoing Email Server has been defined"_s,
         "FromBox"},
        {"misspelt second path",
         true,
         u"<ann@customer.example>"_s,
         {},
         first + u";"_s + first + u"x"_s,
         u"Attachment %1x not found"_s.arg(first),
         "AttachBox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dm->SMTPTable->first();
        // Leaves each case with exactly one account. The previous case's window is still open at
        // this point and is replaced by open() once the new account is stored.
        while (!dm->SMTPTable->isEmpty())
            dm->SMTPTable->deleteRecord();
        addAccount(nullptr, {}, c.server ? Values{} : Values{{"Server", QString()}});
        TSendEMailForm& w = open();
        typeInto(w.toBox(), c.to);
        // When nothing is given, From keeps what the window took from the account.
        if (!c.from.isEmpty())
            typeInto(w.fromBox(), c.from);
        typeInto(w.attachBox(), c.attach);
        // Cleared after the typing, so that the count below covers just what the click on Send
        // shows.
        MessageBox::clearShown();
        clickSend();
        // Exactly one box: the checks stop at the first thing missing instead of listing them one
        // after another.
        ASSERT_EQ(MessageBox::shownTexts().size(), 1);
        EXPECT_TRUE(MessageBox::lastText().startsWith(c.message)) << MessageBox::lastText().toStdString();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(c.focus));
        EXPECT_EQ(queuedCount(), 0);
        EXPECT_TRUE(w.isVisible());
        // A refused window remains open, unsuccessful and ready for another try.
        EXPECT_FALSE(w.succeeded());
        EXPECT_TRUE(w.sendButton()->isEnabled());
    }
}

// One log-in, five messages in list order, each with both attachments; the window closes with success.
TEST_F(SendEMailFormTest, AListOfFiveArrivesInOrderThroughOneLogIn)
{
    REQUIRE_MAIL_SERVERS(servers);
    InternetConnection::setAnswer(true);
    // Needed for the sent copies counted at the end of the test.
    settings.saveToOutMailBox = true;
    addAccount(servers);
    const QByteArray bytesA("first attachment\n");
    // The control bytes show that an attachment arrives byte for byte. The space after \x02 ends
    // the escape; a letter "a" directly behind it would be read as another hex digit.
    const QByteArray bytesB("second\x01\x02 attachment");
    const QString a = writeFile(u"a.txt"_s, bytesA);
    const QString b = writeFile(u"b.bin"_s, bytesB);
    TSendEMailForm& w = open();
    // Stands in for the pick window: the lines are the real recipients, while the summary is what
    // the To box displays.
    w.setPickHandler([](QStringList* lines, QString* summary) {
        *lines = fiveLines();
        *summary = u"Users based on Product (5 Records)"_s;
        return true;
    });
    QTest::mouseClick(w.pickButton(), Qt::LeftButton);
    EXPECT_EQ(w.toBox()->text(), u"Users based on Product (5 Records)"_s);
    typeInto(w.subjectBox(), u"News"_s);
    typeInto(w.attachBox(), a + u";"_s + b);
    w.editor()->textEdit()->setFocus();
    QTest::keyClicks(w.editor()->textEdit(), u"Hello all"_s);

    // While the second message goes out the boxes take no typing and nothing else opens; the subject typed
    // then reaches no message.
    QStringList openDuringRun;
    // The slot runs inside the sending run, in the middle of clickSend(). It collects the names of
    // widgets that are still open to input, so a failure tells which ones they were.
    QObject::connect(w.progressBar(), &QProgressBar::valueChanged, &w, [&](int value) {
        if (value != 2)
            return;
        for (QWidget* b : std::initializer_list<QWidget*>{w.pickButton(), w.spellButton(), w.attachButton(),
                                                          w.accountBox(), w.noteBox(), w.sendButton()})
            if (b->isEnabled())
                openDuringRun << b->objectName();
        for (QLineEdit* box : {w.toBox(), w.fromBox(), w.subjectBox(), w.attachBox()})
            if (!box->isReadOnly())
                openDuringRun << box->objectName();
        if (!w.editor()->isReadOnly())
            openDuringRun << u"editor"_s;
        // If the box took these keys, the subject would read "News changed" here or in the later
        // messages; both are compared below.
        w.subjectBox()->setFocus();
        QTest::keyClicks(w.subjectBox(), u" changed"_s);
    });
    // Earlier messages may already be on the server, so what follows is measured from these two
    // counts.
    const qsizetype before = servers->received().size();
    const int authBefore = authCount(*servers);
    clickSend();
    EXPECT_EQ(openDuringRun, QStringList{});
    EXPECT_EQ(w.subjectBox()->text(), u"News"_s);
    EXPECT_TRUE(w.succeeded());
    // The window is closed by now, but the fixture still owns it, so its state can be read.
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(receivedTo(*servers, before),
              (QStringList{u"Ann Buyer <ann@customer.example>"_s, u"Bob Buyer <bob@customer.example>"_s,
                           u"Cid Buyer <cid@customer.example>"_s, u"Dee Buyer <dee@customer.example>"_s,
                           u"Eve Buyer <eve@customer.example>"_s}));
    EXPECT_EQ(authCount(*servers) - authBefore, 1) << "one log-in for the mailing";
    const QList<QJsonObject> all = servers->received();
    for (qsizetype i = before; i < all.size(); ++i) {
        SCOPED_TRACE(i - before);
        EXPECT_EQ(all[i][u"subject"_s].toString(), u"News"_s);
        EXPECT_EQ(all[i][u"from"_s].toString(), u"Sam Seller <sam@vendor.example>"_s);
        // Parts without a file name are the message text and are skipped. The rest are collected
        // by name, so their order within the message does not matter.
        QMap<QString, QByteArray> files;
        for (const QJsonValue part : all[i][u"parts"_s].toArray())
            if (!part[u"filename"_s].toString().isEmpty())
                files.insert(part[u"filename"_s].toString(), servers->receivedFile(part[u"file"_s].toString()));
        // A missing attachment gives an empty array here, so it shows up as a failed comparison.
        EXPECT_EQ(files.value(u"a.txt"_s), bytesA);
        EXPECT_EQ(files.value(u"b.bin"_s), bytesB);
    }
    auto copies = TmeDBISAMTable::openCursor(dm->database(), u"EMails.DAT"_s);
    EXPECT_EQ(copies->recordCount(), 5) << "a sent copy per recipient, none lost in one millisecond";
    EXPECT_EQ(queuedCount(), 0);
}

// "Abort" pressed while the second message goes out: the third is never sent.
TEST_F(SendEMailFormTest, AbortAfterTwoStopsBeforeTheThird)
{
    REQUIRE_MAIL_SERVERS(servers);
    InternetConnection::setAnswer(true);
    addAccount(servers);
    TSendEMailForm& w = open();
    // Sets the recipients directly, without going through "Pick".
    w.setSendToList(fiveLines(), u"5 Records"_s);
    typeInto(w.subjectBox(), u"Stop early"_s);
    bool abortShown = false;
    // The click lands when the progress reaches 2, while the second message is under way. That
    // message is still completed, which is why both Ann and Bob are expected below.
    QObject::connect(w.progressBar(), &QProgressBar::valueChanged, &w, [&](int value) {
        if (value != 2)
            return;
        QTest::mouseClick(w.abortButton(), Qt::LeftButton);
        // Checked at once, since this state belongs to the run and may be gone when clickSend()
        // returns.
        abortShown = w.abortButton()->text() == u"Aborting..."_s && !w.abortButton()->isEnabled();
    });
    const qsizetype before = servers->received().size();
    clickSend();
    EXPECT_TRUE(abortShown);
    EXPECT_EQ(receivedTo(*servers, before),
              (QStringList{u"Ann Buyer <ann@customer.example>"_s, u"Bob Buyer <bob@customer.example>"_s}));
    // Recipients left over after an abort are dropped, not queued.
    EXPECT_EQ(queuedCount(), 0);
}

// Offline, or a log-in the server refuses: every recipient is queued in order and nothing is lost; only the
// refusal leaves an error line, and the window then stays open.
TEST_F(SendEMailFormTest, OfflineOrARefusedLogInQueuesTheWholeList)
{
    REQUIRE_MAIL_SERVERS(servers);
    // The offline row leaves the password empty and so uses the right one; it is the missing
    // connection alone that sends its mail to the queue.
    const struct
    {
        const char* label;
        bool online;
        QString password;
        bool errorPage;
    } cases[] = {
        {"offline", false, {}, false},
        {"wrong password", true, u"not-the-password"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InternetConnection::setAnswer(c.online);
        dm->SMTPTable->first();
        while (!dm->SMTPTable->isEmpty())
            dm->SMTPTable->deleteRecord();
        auto queued = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s);
        // The first case leaves five records behind, which would otherwise be counted in the
        // second.
        for (queued->first(); !queued->isEmpty();)
            queued->deleteRecord();
        // The signature is stored first, while the arguments are evaluated, so its number exists
        // before the account record is begun.
        addAccount(servers, c.password, {{"SigNum", addSignature(u"<p>Sam of Vendor</p>"_s)}});
        TSendEMailForm& w = open();
        ASSERT_FALSE(w.signaturePreview()->isHidden());
        w.setSendToList(fiveLines(), u"5 Records"_s);
        typeInto(w.subjectBox(), u"Queued news"_s);
        w.editor()->textEdit()->setFocus();
        QTest::keyClicks(w.editor()->textEdit(), u"Body"_s);
        // The servers are needed in the offline case too, to show that no message reached them.
        const qsizetype before = servers->received().size();
        MessageBox::clearShown();
        clickSend();
        EXPECT_EQ(servers->received().size(), before);
        EXPECT_EQ(queuedNames(),
                  (QStringList{u"Ann Buyer"_s, u"Bob Buyer"_s, u"Cid Buyer"_s, u"Dee Buyer"_s, u"Eve Buyer"_s}));
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{OfflineText});
        // isHidden() tells whether the page itself was hidden. isVisible() would also be false
        // because of a closed window, as in the offline case.
        EXPECT_EQ(!w.errorPage()->isHidden(), c.errorPage);
        if (c.errorPage) {
            // One line for the failed log-in, not one for each of the five recipients; it begins
            // with the account's description.
            ASSERT_EQ(w.errorPage()->count(), 1);
            EXPECT_TRUE(w.errorPage()->item(0)->text().startsWith(u"Main => "_s));
        }
        // Queueing while offline counts as success and closes the window, whereas the refused
        // log-in does neither.
        EXPECT_EQ(w.succeeded(), !c.errorPage);
        EXPECT_EQ(w.isVisible(), c.errorPage);
        // A window kept open with its errors takes typing and clicks again.
        EXPECT_TRUE(w.sendButton()->isEnabled() && w.pickButton()->isEnabled() && w.accountBox()->isEnabled());
        EXPECT_FALSE(w.subjectBox()->isReadOnly() || w.toBox()->isReadOnly() || w.editor()->isReadOnly());
        queued->first();
        // The queue stores HTML. Turning it into plain text makes the check independent of the
        // markup: "Body", two empty lines, then the signature.
        QTextDocument text;
        text.setHtml(queued->value(u"Text"_s).toString());
        EXPECT_EQ(text.toPlainText(), u"Body\n\n\nSam of Vendor"_s);
        EXPECT_EQ(queued->value(u"SMTPDescription"_s).toString(), u"Main"_s);
        // Name and address are stored in separate fields, so the quotes and brackets of the To
        // line are gone.
        EXPECT_EQ(queued->value(u"ToAddress"_s).toString(), u"ann@customer.example"_s);
    }
}

// The three ways the window opens: who it writes to, the subject, the quote of the original and "Pick".
TEST_F(SendEMailFormTest, ModesFillToSubjectAndText)
{
    QTextDocument stored;
    // Set as plain text, so "<b>" is literal and is escaped in the HTML. A reply has to quote it
    // as characters and not as bold type.
    stored.setPlainText(u"Line one\n<b> two"_s);
    const TSendEMailForm::Original original{u"Ann Buyer"_s, u"ann@customer.example"_s, u"Order 17"_s, stored.toHtml()};
    // With ">" as delimiter the two stored lines become ">Line one" and "><b> two" under the
    // heading; an empty delimiter leaves them as they are. The same original is passed in the new
    // and support modes, where none of it may appear.
    const struct
    {
        const char* label;
        TSendEMailForm::Mode mode;
        bool copy;
        QString delimiter;
        QString to;
        QString subject;
        QString text;
        bool pick;
    } cases[] = {
        {"new", TSendEMailForm::Mode::NewMail, true, u">"_s, {}, {}, {}, true},
        {"reply quoted", TSendEMailForm::Mode::Reply, true, u">"_s, u"\"Ann Buyer\" <ann@customer.example>"_s,
         u"Re: Order 17"_s, u"Original Message\n>Line one\n><b> two"_s, false},
        {"reply empty delimiter", TSendEMailForm::Mode::Reply, true, QString(),
         u"\"Ann Buyer\" <ann@customer.example>"_s, u"Re: Order 17"_s, u"Original Message\nLine one\n<b> two"_s, false},
        {"reply without quote",
         TSendEMailForm::Mode::Reply,
         false,
         u">"_s,
         u"\"Ann Buyer\" <ann@customer.example>"_s,
         u"Re: Order 17"_s,
         {},
         false},
        {"support",
         TSendEMailForm::Mode::Support,
         true,
         u">"_s,
         u"\"Quorvane Technical Support\" <support@quorvane.invalid>"_s,
         u"Quorvane Version 1.1 Technical Support"_s,
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dm->SMTPTable->first();
        while (!dm->SMTPTable->isEmpty())
            dm->SMTPTable->deleteRecord();
        addAccount(nullptr, {}, {{"CopyOrigOnReply", c.copy}, {"ReplyDelimeter", c.delimiter}});
        TSendEMailForm& w = open(c.mode, original);
        EXPECT_EQ(w.windowTitle(), u"Send EMail"_s);
        EXPECT_EQ(w.toBox()->text(), c.to);
        EXPECT_EQ(w.fromBox()->text(), u"\"Sam Seller\" <sam@vendor.example>"_s);
        EXPECT_EQ(w.subjectBox()->text(), c.subject);
        EXPECT_EQ(w.editor()->textEdit()->toPlainText(), c.text);
        // The caret stands before any quoted text, so a reply is typed above it.
        EXPECT_EQ(w.editor()->textEdit()->textCursor().position(), 0);
        EXPECT_EQ(w.pickButton()->isVisible(), c.pick);
        // These accounts have no signature number, so there is nothing to preview.
        EXPECT_TRUE(w.signaturePreview()->isHidden());
    }
}

// Formatting and editing keys act on the text; the bar shows the format where the caret stands.
TEST_F(SendEMailFormTest, ShortcutsFormatAndTheBarFollowsTheSelection)
{
    addAccount(nullptr);
    TSendEMailForm& w = open();
    QTextEdit* text = w.editor()->textEdit();
    text->setFocus();
    QTest::keyClicks(text, u"plain bold"_s);
    // Nothing is selected after typing, so there is nothing to copy or cut yet.
    EXPECT_FALSE(w.copyAction()->isEnabled());
    EXPECT_FALSE(w.cutAction()->isEnabled());
    // Four steps back from the end select positions 6 to 10, the word "bold".
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_TRUE(w.copyAction()->isEnabled());
    EXPECT_TRUE(w.cutAction()->isEnabled());

    const struct
    {
        const char* label;
        Qt::Key key;
        QAction* action;
        std::function<bool(const QTextCharFormat&)> on;
    } formats[] = {
        {"Ctrl+B", Qt::Key_B, w.editor()->boldAction(),
         [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; }},
        {"Ctrl+I", Qt::Key_I, w.editor()->italicAction(), [](const QTextCharFormat& f) { return f.fontItalic(); }},
        {"Ctrl+U", Qt::Key_U, w.editor()->underlineAction(),
         [](const QTextCharFormat& f) { return f.fontUnderline(); }},
    };
    // The formats add up: italic is put on top of bold and underline on both. Each check therefore
    // looks at its own format alone.
    for (const auto& f : formats) {
        SCOPED_TRACE(f.label);
        QTest::keyClick(text, f.key, Qt::ControlModifier);
        // The selected word "bold" (6 to 10) took the format, "plain" did not.
        QTextCursor at(text->document());
        // charFormat() describes the character before the position, so 8 reads the "o" of "bold"
        // and, further down, 3 reads the "a" of "plain".
        at.setPosition(8);
        EXPECT_TRUE(f.on(at.charFormat())) << text->toHtml().toStdString();
        at.setPosition(3);
        EXPECT_FALSE(f.on(at.charFormat()));
        // Caret into the plain word and back into the formatted one.
        QTest::keyClick(text, Qt::Key_Home);
        QTest::keyClick(text, Qt::Key_Right);
        EXPECT_FALSE(f.action->isChecked());
        QTest::keyClick(text, Qt::Key_End);
        EXPECT_TRUE(f.action->isChecked());
        // Selects "bold" again for the next format, because moving the caret dropped the
        // selection.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier);
    }
    // The same keys from the notes drop-down format the text's selection too.
    w.noteBox()->setFocus();
    // The word is already underlined from the loop above, so this press takes the underline off;
    // hence false is expected.
    QTest::keyClick(w.noteBox(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_FALSE(text->textCursor().charFormat().fontUnderline());

    // Alt+Backspace undoes, Shift+Alt+Backspace redoes.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_End);
    QTest::keyClicks(text, u"!"_s);
    EXPECT_EQ(text->toPlainText(), u"plain bold!"_s);
    QTest::keyClick(text, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(text->toPlainText(), u"plain bold"_s);
    QTest::keyClick(text, Qt::Key_Backspace, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(text->toPlainText(), u"plain bold!"_s);

    // Ctrl+T opens the file picker; the files come back as full paths joined by ";".
    const QString a = writeFile(u"one.txt"_s, "1");
    const QString b = writeFile(u"two.txt"_s, "2");
    // Armed before Ctrl+T is pressed, because that key press does not return until the picker
    // closes.
    whenDialog([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(folder.path());
        // The dialog reads the folder in the background: pick the files once it lists them.
        auto* view = dialog->findChild<QListView*>(u"listView"_s);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->model()->rowCount(view->rootIndex()) >= 2; }));
        // "listView" and "fileNameEdit" are the object names inside Qt's own file dialog. A native
        // system dialog has no such children, and the lookup would fail.
        auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
        ASSERT_NE(name, nullptr);
        // Several names are each put in quotes, as the dialog expects for more than one file.
        // Their order here is the order in the attachment box.
        QTest::keyClicks(name, u"\"one.txt\" \"two.txt\""_s);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
    QTest::keyClick(text, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(w.attachBox()->text(), a + u";"_s + b);
}

// Ctrl+F opens the accounts; with none it offers Customize on its outgoing-mail tab alone and stays shut.
TEST_F(SendEMailFormTest, AccountDropDownAsksWhenEmptyAndSetsFromWhenChosen)
{
    // No account exists yet, which is what makes the drop-down ask.
    TSendEMailForm& w = open();
    QList<bool> visibleTabs;
    MessageBox::setNextAnswer(QMessageBox::Yes);
    whenDialog([&](QWidget* modal) {
        auto* customize = qobject_cast<TCustomizeForm*>(modal);
        ASSERT_NE(customize, nullptr);
        // Records the visibility of each tab while the dialog is open. Of the eight tabs, just the
        // one at index 4 may be visible.
        for (int i = 0; i < customize->tabs()->count(); ++i)
            visibleTabs << customize->tabs()->isTabVisible(i);
        // Leaves Customize without adding an account, so the list has nothing to show and stays
        // shut.
        QTest::keyClick(customize, Qt::Key_Escape);
    });
    w.subjectBox()->setFocus();
    QTest::keyClick(w.subjectBox(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(MessageBox::lastText(), u"No SMTP Records, Do you want to Add One Now?"_s);
    EXPECT_EQ(visibleTabs, (QList<bool>{false, false, false, false, true, false, false, false}));
    EXPECT_FALSE(w.accountBox()->view()->isVisible());

    // With two accounts: the second one chosen by keys becomes current and fills From.
    form.reset();
    addAccount(nullptr);
    addRecord(*dm->SMTPTable, {{"Description", u"Other"_s},
                               {"Name", u"Oli Other"_s},
                               {"Address", u"oli@other.example"_s},
                               {"Server", u"smtp.other.invalid"_s},
                               {"SigNum", addSignature(u"<p>Oli</p>"_s)}});
    // Makes "Main" current before the window opens. It has no signature and "Other" has one, so
    // the preview appearing later shows that the switch took place.
    dm->SMTPTable->first();
    TSendEMailForm& again = open();
    EXPECT_TRUE(again.signaturePreview()->isHidden());
    MessageBox::clearShown();
    again.subjectBox()->setFocus();
    QTest::keyClick(again.subjectBox(), Qt::Key_F, Qt::ControlModifier);
    QAbstractItemView* list = again.accountBox()->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }));
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    // End goes to the last of the two accounts, "Other", and Return chooses it.
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(again.fromBox()->text(), u"\"Oli Other\" <oli@other.example>"_s);
    // The choice also moves the account table to that record, beyond filling the From box.
    EXPECT_EQ(dm->SMTPTable->value(u"Description"_s).toString(), u"Other"_s);
    EXPECT_FALSE(again.signaturePreview()->isHidden());
    // Focus returns to the box where the shortcut was pressed and does not stay on the drop-down.
    EXPECT_EQ(QApplication::focusWidget(), again.subjectBox());
}

// A note fills subject and text and adds the signature after an empty line; with no notes the question opens
// the notes window to add one.
TEST_F(SendEMailFormTest, NotesFillTheMessageAndAreOfferedWhenMissing)
{
    addAccount(nullptr, {}, {{"SigNum", addSignature(u"<p>Sam of Vendor</p>"_s)}});
    TSendEMailForm& w = open();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    whenDialog([&](QWidget* modal) {
        auto* notes = qobject_cast<TEMailNotesForm*>(modal);
        ASSERT_NE(notes, nullptr);
        for (const auto& [field, text] : {std::pair{u"Description"_s, u"Thanks"_s}, {u"Subject"_s, u"Thank you"_s}}) {
            QLineEdit* line = notes->inspector()->rowForField(field)->lineEdit();
            line->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(line, text);
            QTest::keyClick(line, Qt::Key_Tab);
        }
        // The two shortcuts have to save the note and close the window; whenDialog reports a
        // failure if it is still open afterwards.
        QTest::keyClick(notes->grid(), Qt::Key_S, Qt::AltModifier);
        QTest::keyClick(notes->grid(), Qt::Key_L, Qt::AltModifier);
    });
    w.noteBox()->setFocus();
    QTest::keyClick(w.noteBox(), Qt::Key_F4);
    EXPECT_EQ(MessageBox::lastText(), u"No Email Notes, Do you want to Add One Now?"_s);
    EXPECT_FALSE(w.noteBox()->view()->isVisible());
    // One entry now; the window opened later lists two, after "Welcome" has been added.
    EXPECT_EQ(w.noteBox()->count(), 1);

    form.reset();
    addRecord(
        *dm->EMailNotesTable,
        {{"Description", u"Welcome"_s}, {"Subject", u"Welcome aboard"_s}, {"Text", u"<p>We got <b>it</b>.</p>"_s}});
    TSendEMailForm& again = open();
    ASSERT_EQ(again.noteBox()->count(), 2);
    again.noteBox()->setFocus();
    // On a closed drop-down End picks the last entry straight away, and that choice fills the
    // message.
    QTest::keyClick(again.noteBox(), Qt::Key_End);
    EXPECT_EQ(again.subjectBox()->text(), u"Welcome aboard"_s);
    EXPECT_EQ(again.editor()->textEdit()->toPlainText(), u"We got it.\n\nSam of Vendor"_s);
    // With subject and text filled in, focus moves on to the attachments.
    EXPECT_EQ(QApplication::focusWidget(), again.attachBox());
}

// Typing into To after a pick asks to drop the list: No keeps the list and its summary, Yes drops it.
TEST_F(SendEMailFormTest, EditingToAfterAPickAsksToDropTheList)
{
    addAccount(nullptr);
    TSendEMailForm& w = open();
    int picks = 0;
    w.setPickHandler([&](QStringList* lines, QString* summary) {
        ++picks;
        *lines = fiveLines();
        *summary = u"Users by Hand (5 Records)"_s;
        return true;
    });
    w.toBox()->setFocus();
    QTest::keyClick(w.toBox(), Qt::Key_K, Qt::AltModifier);
    // A button's letter clicks it a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picks == 1; }));
    // The order matters: No has to come first, because Yes empties the list the other case needs.
    // After No the typed "x" is discarded; after Yes it is added to the summary, which remains as
    // ordinary text.
    const struct
    {
        QMessageBox::StandardButton answer;
        QString to;
        qsizetype listSize;
    } cases[] = {
        {QMessageBox::No, u"Users by Hand (5 Records)"_s, 5},
        {QMessageBox::Yes, u"Users by Hand (5 Records)x"_s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer == QMessageBox::Yes ? "Yes" : "No");
        MessageBox::clearShown();
        MessageBox::setNextAnswer(c.answer);
        w.toBox()->setFocus();
        // Puts the caret at the end, so the "x" is appended instead of replacing a selection.
        QTest::keyClick(w.toBox(), Qt::Key_End);
        QTest::keyClick(w.toBox(), Qt::Key_X);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Delete Selecte Send to List?"_s});
        EXPECT_EQ(w.toBox()->text(), c.to);
        EXPECT_EQ(w.sendToList().size(), c.listSize);
    }
    // Without a list, typing asks nothing.
    MessageBox::clearShown();
    QTest::keyClick(w.toBox(), Qt::Key_Y);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());

    // "Spell" hands the text box to the spell checker.
    QTextEdit* checked = nullptr;
    w.setSpellHandler([&](QTextEdit* text) { checked = text; });
    // Like the other button letter, this one clicks with a delay, so the result is waited for.
    QTest::keyClick(w.toBox(), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return checked == w.editor()->textEdit(); }));
}

// "Contact Us" opens the window in support mode, addressed to the "SupportAddress" setting.
TEST_F(SendEMailFormTest, ContactUsWritesToTheSupportAddress)
{
    addAccount(nullptr);
    settings.supportAddress = u"help@maker.example"_s;
    QAction contactUs(u"Contact &Us"_s);
    // Disabled beforehand, so that the check after connecting proves the action was enabled by it.
    contactUs.setEnabled(false);
    TSendEMailForm::connectContactUs(&contactUs, *dm);
    EXPECT_TRUE(contactUs.isEnabled());
    // The action needs a visible button that can be clicked with the mouse.
    QToolBar bar;
    bar.addAction(&contactUs);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QString to;
    // Here the compose window is itself the modal dialog, opened by the action and not by open().
    whenDialog([&](QWidget* modal) {
        auto* compose = qobject_cast<TSendEMailForm*>(modal);
        ASSERT_NE(compose, nullptr);
        // Copied while the window is open; the click below returns after it has closed.
        to = compose->toBox()->text();
        QTest::keyClick(compose, Qt::Key_Escape);
    });
    QTest::mouseClick(bar.widgetForAction(&contactUs), Qt::LeftButton);
    // The setting replaces the address that support mode uses in the modes test, while the display
    // name stays the same.
    EXPECT_EQ(to, u"\"Quorvane Technical Support\" <help@maker.example>"_s);
}
