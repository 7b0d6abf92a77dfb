// Fetch runs against the local Dovecot: the bookkeeping that fetches each server message once, the
// deletion policies, the outcomes that purge or keep tombstones, and abort.
#include "MailFetchFixture.h"

#include "mailout/TmsPOPClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

int count(const QList<MailFetchFixture::Mail>& all, bool deleted, int popNum)
{
    return int(std::count_if(all.begin(), all.end(),
                             [&](const auto& m) { return m.deleted == deleted && m.popNum == popNum; }));
}

class FetchPolicyTest : public MailFetchFixture, public ::testing::WithParamInterface<int>
{
};

// Two accounts whose servers list the same IDs keep their bookkeeping apart under each policy.
TEST_P(FetchPolicyTest, TwoAccountsWithTheSameIdsKeepTheirOwnBookkeeping)
{
    const int policy = GetParam();
    const int a = addAccount(u"A orders"_s, policy);
    const int b = addAccount(u"B orders"_s, policy, true);
    for (const QString& uid : {u"same-1"_s, u"same-2"_s}) {
        deliver(maildirA(), message(uid, u"A "_s + uid));
        deliver(maildirB(), message(uid, u"B "_s + uid));
    }

    MailFetch::Result first = m_fetch->run();
    ASSERT_EQ(first.outcome, MailFetch::Outcome::Complete);
    ASSERT_EQ(first.accounts.size(), 2);
    for (const MailFetch::AccountReport& r : first.accounts) {
        SCOPED_TRACE(r.description.toStdString());
        EXPECT_TRUE(r.loggedIn);
        EXPECT_EQ(r.found, 2);
        EXPECT_EQ(r.stored, 2);
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(u'\n').toStdString();
        EXPECT_EQ(r.deletedFromServer, policy == 1 ? 2 : 0);
    }
    QList<Mail> all = mails();
    EXPECT_EQ(count(all, false, a), 2);
    EXPECT_EQ(count(all, false, b), 2);
    EXPECT_EQ(onServer(maildirA()), policy == 1 ? 0 : 2);
    EXPECT_EQ(onServer(maildirB()), policy == 1 ? 0 : 2);

    // A's first mail deleted in the program; the next day's run.
    if (policy != 1)
        makeTombstone(a, u"same-1"_s);
    m_now = m_now.addDays(1);
    MailFetch::Result second = m_fetch->run();
    ASSERT_EQ(second.outcome, MailFetch::Outcome::Complete);
    EXPECT_EQ(second.accounts[0].found + second.accounts[1].found, 0) << "nothing is fetched twice";
    all = mails();
    EXPECT_EQ(count(all, false, b), 2) << "B's mail is not taken for A's";
    EXPECT_EQ(onServer(maildirB()), policy == 1 ? 0 : 2) << "A's tombstone never deletes B's copy";
    switch (policy) {
    case 0:
        EXPECT_EQ(count(all, true, a), 1);
        EXPECT_EQ(onServer(maildirA(), "A same-1"), 1);
        for (const Mail& m : all) {
            if (m.deleted) {
                EXPECT_EQ(m.onServerAsOf, m_now.date()) << "the tombstone carries the run's date";
            }
        }
        // Deleted from the server by another program: purged at the end of the next complete run.
        clear(maildirA());
        m_now = m_now.addDays(1);
        EXPECT_EQ(m_fetch->run().purged, 1);
        EXPECT_EQ(count(mails(), true, a), 0);
        break;
    case 2:
        EXPECT_EQ(second.accounts[0].deletedFromServer, 1);
        EXPECT_EQ(count(all, true, a), 0) << "the tombstone goes with the server copy";
        EXPECT_EQ(onServer(maildirA(), "A same-1"), 0);
        EXPECT_EQ(onServer(maildirA(), "A same-2"), 1);
        break;
    default:
        EXPECT_EQ(count(all, false, a), 2);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, FetchPolicyTest, ::testing::Values(0, 1, 2), [](const auto& info) {
    return std::string(info.param == 0 ? "Never" : info.param == 1 ? "AfterRetrieved" : "AfterDeleted");
});

using MailFetchTest = MailFetchFixture;

// An abort after the server was asked to delete commits nothing; the next full run finishes the job.
TEST_F(MailFetchTest, AbortAfterServerDeletionsThenAFullRunLosesAndRepeatsNothing)
{
    struct Case
    {
        const char* name;
        int policy;
    };
    for (const Case& c : {Case{"after retrieved", 1}, Case{"after deleted", 2}}) {
        SCOPED_TRACE(c.name);
        clear(maildirA());
        const int a = addAccount(QString::fromLatin1(c.name), c.policy);
        for (int i = 1; i <= 3; ++i)
            deliver(maildirA(), message(u"%1-m%2"_s.arg(a).arg(i), u"Order %1"_s.arg(i)));
        if (c.policy == 2) {
            ASSERT_EQ(m_fetch->run().accounts.last().stored, 3);
            makeTombstone(a, u"%1-m1"_s.arg(a));
            deliver(maildirA(), message(u"%1-m4"_s.arg(a), u"Order 4"_s));
        }
        // Abort once the second download starts: the first is stored and (policy 1) marked for deletion;
        // under policy 2 the tombstone's message was marked during the scan.
        const QString abortAt = c.policy == 1 ? u"Downloading 2 of 3"_s : u"Downloading 1 of 1"_s;
        auto hook =
            QObject::connect(m_fetch.get(), &MailFetch::statusLabelChanged, m_fetch.get(), [&](const QString& s) {
                if (s == abortAt)
                    m_fetch->abort();
            });
        MailFetch::Result aborted = m_fetch->run();
        QObject::disconnect(hook);
        EXPECT_EQ(aborted.outcome, MailFetch::Outcome::Aborted);
        EXPECT_EQ(aborted.purged, 0);
        EXPECT_EQ(aborted.accounts.last().deletedFromServer, 0);
        EXPECT_EQ(onServer(maildirA()), c.policy == 1 ? 3 : 4) << "no QUIT, nothing deleted";
        if (c.policy == 2) {
            EXPECT_EQ(count(mails(), true, a), 1) << "the tombstone stays while its message is on the server";
        }

        MailFetch::Result full = m_fetch->run();
        EXPECT_EQ(full.outcome, MailFetch::Outcome::Complete);
        EXPECT_EQ(onServer(maildirA()), c.policy == 1 ? 0 : 3);
        const QList<Mail> all = mails();
        EXPECT_EQ(count(all, true, a), 0);
        QStringList subjects;
        for (const Mail& m : all)
            if (m.popNum == a)
                subjects << m.subject;
        subjects.sort();
        EXPECT_EQ(subjects, c.policy == 1 ? QStringList({u"Order 1"_s, u"Order 2"_s, u"Order 3"_s})
                                          : QStringList({u"Order 2"_s, u"Order 3"_s, u"Order 4"_s}));
        // Leave only this case's account taking part.
        m_dm->Pop3Table->edit();
        m_dm->Pop3Table->setValue(u"CheckEmail"_s, false);
        ASSERT_TRUE(m_dm->savePost(*m_dm->Pop3Table));
    }
}

// A refused log-in is that account's error; a socket error at log-in ends the run without purging.
TEST_F(MailFetchTest, LogInFailuresEitherSkipTheAccountOrEndTheRun)
{
    deliver(maildirB(), message(u"b-1"_s, u"For B"_s));
    addAccount(u"A wrong password"_s, 0, false, false, 0, u"not-the-password"_s);
    const int b = addAccount(u"B good"_s, 0, true);
    MailFetch::Result r = m_fetch->run();
    EXPECT_EQ(r.outcome, MailFetch::Outcome::Complete);
    ASSERT_EQ(r.accounts.size(), 2);
    EXPECT_FALSE(r.accounts[0].loggedIn);
    EXPECT_EQ(r.accounts[0].errors.size(), 1);
    EXPECT_EQ(r.accounts[1].stored, 1);
    EXPECT_EQ(count(mails(), false, b), 1);

    // A tombstone of B whose message is gone, and an account before B that cannot be reached.
    makeTombstone(b, u"b-1"_s);
    clear(maildirB());
    addAccount(u"0 unreachable"_s, 0, false, false, 1); // nothing listens on port 1
    m_now = m_now.addDays(1);
    r = m_fetch->run();
    EXPECT_EQ(r.outcome, MailFetch::Outcome::EndedAtLogin);
    ASSERT_EQ(r.accounts.size(), 1) << "no account after it is visited";
    ASSERT_EQ(r.accounts[0].errors.size(), 1);
    EXPECT_TRUE(r.accounts[0].errors[0].startsWith(u"0 unreachable => "_s)) << r.accounts[0].errors[0].toStdString();
    EXPECT_EQ(count(mails(), true, b), 1) << "nothing purged";
}

// Accounts that do not take part are not visited, and their tombstones are not purged.
TEST_F(MailFetchTest, AccountsNotCheckedAreNeitherVisitedNorPurged)
{
    deliver(maildirA(), message(u"a-1"_s, u"One"_s));
    const int a = addAccount(u"A"_s, 0);
    ASSERT_EQ(m_fetch->run().accounts[0].stored, 1);
    makeTombstone(a, u"a-1"_s);
    clear(maildirA());
    m_dm->Pop3Table->edit();
    m_dm->Pop3Table->setValue(u"CheckEmail"_s, false);
    ASSERT_TRUE(m_dm->savePost(*m_dm->Pop3Table));
    m_now = m_now.addDays(1);
    const MailFetch::Result r = m_fetch->run();
    EXPECT_EQ(r.outcome, MailFetch::Outcome::Complete);
    EXPECT_TRUE(r.accounts.isEmpty());
    EXPECT_EQ(r.purged, 0);
    EXPECT_EQ(count(mails(), true, a), 1);
}

TEST_F(MailFetchTest, NoAccountsAndNoConnectionStopBeforeAnything)
{
    EXPECT_EQ(m_fetch->run().message, u"No POP3 Accounts have been setup"_s);
    addAccount(u"A"_s, 0);
    InternetConnection::setAnswer(false);
    const MailFetch::Result r = m_fetch->run();
    EXPECT_EQ(r.outcome, MailFetch::Outcome::NoConnection);
    EXPECT_EQ(r.message, u"Please Log onto your Internet Provider before attempting this process"_s);
}

// Fetching only what a parser matches: without parsers the account is skipped; with one, the header's
// sender and subject decide, also for a raw UTF-8 subject.
TEST_F(MailFetchTest, RetrieveMatchParserOnly)
{
    deliver(maildirA(), "X-UIDL: p-1\r\nFrom: shop@seller.example\r\nSubject: Bestellung Gr\xc3\xb6\xc3\x9f"
                        "e\r\n"
                        "Date: Wed, 12 Jan 2005 10:11:12 +0000\r\n\r\nBody\r\n");
    deliver(maildirA(), message(u"p-2"_s, u"Unrelated"_s));
    addAccount(u"Matching"_s, 0, false, true);
    MailFetch::Result r = m_fetch->run();
    ASSERT_EQ(r.accounts.size(), 1);
    EXPECT_EQ(r.accounts[0].errors,
              QStringList{u"No Parsers Defined & Matching is set only to retrieve Emails matching an Email Parser."_s});
    EXPECT_FALSE(r.accounts[0].loggedIn);

    TmeDBISAMTable& parsers = *m_dm->EMailParserTable;
    parsers.insert();
    parsers.setValue(u"Description"_s, u"German shop"_s);
    parsers.setValue(u"Subject"_s, u"Bestellung Größe"_s);
    parsers.setValue(u"FromEmail"_s, u"shop@seller.example"_s);
    parsers.setValue(u"PartialMatch"_s, false);
    ASSERT_TRUE(m_dm->savePost(parsers));
    r = m_fetch->run();
    EXPECT_EQ(r.accounts[0].found, 1);
    const QList<Mail> all = mails();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].subject, u"Bestellung Größe"_s);
}

// A server without unique IDs: the ID comes from the headers, a blank date stays blank (so one message keeps
// one ID), and two messages with the same date, sender and subject are taken as one.
TEST_F(MailFetchTest, ServerWithoutUniqueIds)
{
    const QByteArray same =
        "From: Buyer <buyer@example.com>\r\nSubject: Twin\r\nDate: Wed, 12 Jan 2005 10:11:12 +0000\r\n\r\n";
    deliver(maildirA(), same + "first\r\n");
    deliver(maildirA(), same + "second\r\n");
    deliver(maildirA(), "From: Buyer <buyer@example.com>\r\nSubject: Undated\r\n\r\nNo date\r\n");
    addAccount(u"No UIDL"_s, 0, false, false, m_servers->pop3NoUidlPort());
    MailFetch::Result r = m_fetch->run();
    ASSERT_EQ(r.accounts.size(), 1);
    EXPECT_EQ(r.accounts[0].stored, 2);
    EXPECT_EQ(r.accounts[0].errors,
              QStringList{u"Duplicate Email UniqueID=Wed, 12 Jan 2005 10:11:12 +0000BuyerTwin"_s});
    QStringList ids;
    for (const Mail& m : mails())
        ids << m.uniqueId;
    ids.sort();
    EXPECT_EQ(ids, QStringList({u"BuyerUndated"_s, u"Wed, 12 Jan 2005 10:11:12 +0000BuyerTwin"_s}));
    m_now = m_now.addSecs(3600);
    r = m_fetch->run();
    EXPECT_EQ(r.accounts[0].found, 0) << "the undated message keeps its ID";
}

// An abort during a long transfer is answered within a second; nothing half-read is stored.
TEST_F(MailFetchTest, AbortDuringALargeMessage)
{
    QByteArray big = message(u"big-1"_s, u"Large"_s, {});
    const QByteArray line = QByteArray(76, 'x') + "\r\n";
    while (big.size() < 20 * 1024 * 1024)
        big += line;
    deliver(maildirA(), big);
    addAccount(u"Big"_s, 1);
    QElapsedTimer sinceAbort;
    QObject::connect(m_fetch.get(), &MailFetch::progressChanged, m_fetch.get(), [&](qint64 bytes) {
        if (bytes > 1024 * 1024 && !sinceAbort.isValid()) {
            sinceAbort.start();
            m_fetch->abort();
        }
    });
    const MailFetch::Result r = m_fetch->run();
    ASSERT_TRUE(sinceAbort.isValid()) << "the transfer reported progress";
    EXPECT_LT(sinceAbort.elapsed(), 1000);
    EXPECT_EQ(r.outcome, MailFetch::Outcome::Aborted);
    EXPECT_TRUE(r.accounts[0].errors.isEmpty());
    EXPECT_TRUE(mails().isEmpty());
    EXPECT_EQ(onServer(maildirA()), 1);
}

} // namespace

namespace {
// The scripted POP3 server, started for one test and stopped with it.
class ScriptedPop3
{
public:
    explicit ScriptedPop3(const QStringList& options)
    {
        m_process.start(u"/usr/bin/python3"_s,
                        QStringList{QStringLiteral(QUORVANE_SCRIPTED_POP3), u"--port-file"_s, portFile()} + options);
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(portFile()) && waited.elapsed() < 10000 && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(50);
        QFile f(portFile());
        if (f.open(QIODevice::ReadOnly))
            m_port = f.readAll().toInt();
    }
    ~ScriptedPop3()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    int port() const { return m_port; }

private:
    QString portFile() const { return m_folder.filePath(u"port"_s); }
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
};
} // namespace

// A line dropped during one account's scan: that account is not counted as logged into, so its tombstones
// stay, while another account's run completes and purges its own.
TEST_F(MailFetchTest, LineDroppedMidScanLeavesThatAccountsTombstones)
{
    ScriptedPop3 scripted({u"--messages"_s, u"3"_s, u"--drop-at-top"_s, u"2"_s});
    ASSERT_GT(scripted.port(), 0) << "the scripted server started";
    const int a = addAccount(u"A dropping"_s, 0);
    m_dm->Pop3Table->edit();
    m_dm->Pop3Table->setValue(u"Port"_s, scripted.port());
    m_dm->Pop3Table->setValue(u"Security"_s, 3); // plain text, as the script speaks
    ASSERT_TRUE(m_dm->savePost(*m_dm->Pop3Table));
    deliver(maildirB(), message(u"b-1"_s, u"B one"_s));
    const int b = addAccount(u"B good"_s, 0, true);
    ASSERT_EQ(m_fetch->run().accounts[1].stored, 1);
    makeTombstone(b, u"b-1"_s);
    clear(maildirB());

    // A tombstone of A from an earlier day.
    {
        auto t = TmeDBISAMTable::openCursor(m_dm->database(), u"EMails.DAT"_s, u"EMailsTableIndex1"_s);
        t->insert();
        t->setValue(u"Deleted"_s, true);
        t->setValue(u"PopNum"_s, a);
        t->setValue(u"UniqueID"_s, u"old"_s);
        t->setValue(u"OnServerAsOf"_s, m_now.date().addDays(-3));
        ASSERT_TRUE(t->post());
    }
    m_now = m_now.addDays(1);
    const MailFetch::Result r = m_fetch->run();
    EXPECT_EQ(r.outcome, MailFetch::Outcome::Complete);
    ASSERT_EQ(r.accounts.size(), 2);
    EXPECT_EQ(r.accounts[0].found, 1) << "the line dropped after the first message was scanned";
    EXPECT_FALSE(r.accounts[0].loggedIn);
    EXPECT_EQ(r.accounts[0].errors.size(), 1);
    EXPECT_EQ(r.purged, 1);
    const QList<Mail> all = mails();
    EXPECT_EQ(count(all, true, a), 1) << "A's tombstone is kept";
    EXPECT_EQ(count(all, true, b), 0) << "B's is purged";
    EXPECT_EQ(count(all, false, a), 0) << "nothing of A's half-scanned maildrop is stored";
}
