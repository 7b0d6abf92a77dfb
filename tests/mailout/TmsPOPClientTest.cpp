/*
 * Drives TmsPOPClient against a real mail server, with the message under test delivered to the
 * mailbox beforehand. A session runs from login, which returns the message count, through
 * selectMessage and the calls that act on the selected message, to disconnect; retrieved data
 * lands in the TmsMessage the client points to. The tests cover failed log-ins, listing, deletion,
 * both TLS modes, the transcript and an aborted transfer. They share one mailbox, which is emptied
 * before each test.
 */
#include "MailTestServers.h"

#include "mailout/MailErrors.h"
#include "mailout/TmsMessage.h"
#include "mailout/TmsPOPClient.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QByteArray sampleMessage(int n, qsizetype bodyBytes = 200)
{
    QByteArray body;
    while (body.size() < bodyBytes)
        body += "Line " + QByteArray::number(body.size()) + " of message " + QByteArray::number(n) + "\r\n";
    return "Return-Path: <order@shop.example>\r\n"
           "From: \"Order Desk\" <order@shop.example>\r\n"
           "To: seller@example.com\r\n"
           "Subject: Order " + QByteArray::number(n) + "\r\n"
           "Date: Wed, 12 Jan 2005 10:11:12 +0000\r\n"
           "Message-ID: <" + QByteArray::number(n) + "@shop.example>\r\n"
           "\r\n" + body;
}

// A port on 127.0.0.1 where nothing listens.
int closedPort()
{
    // The port is left at 0, so the system picks a free one, which getsockname then reads back.
    // The socket never listens and is closed before the number is used.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Gives each test an empty mailbox and a configured client that hasn't logged in yet.
class POPClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a server the tests are skipped with the reason, not failed.
        m_servers = MailTestServers::find(&m_whyNot);
        if (!m_servers)
            GTEST_SKIP() << m_whyNot.toStdString();
        m_servers->clearMailbox();
        configure(m_servers->port(u"POP3_PORT"_s));
    }

    // Also called by the TLS tests to switch port and security after SetUp has run. The server's
    // certificate is self-signed, so it has to be named as trusted here.
    void configure(int port, MailSecurity security = MailSecurity::TlsRequired)
    {
        client.setHost(m_servers->host());
        client.setPort(port);
        client.setSecurity(security);
        client.setUserName(m_servers->user());
        client.setPassword(m_servers->password());
        client.setTrustedCertificateFile(m_servers->certificate());
        client.setTimeoutSeconds(20);
    }

    QString m_whyNot;
    const MailTestServers* m_servers = nullptr;
    TmsMessage message;
    // Declared after message, which it points to, so it is destroyed first.
    TmsPOPClient client{&message};
};

TEST_F(POPClientTest, WrongPasswordGivesServerErrorWithTheServersText)
{
    client.setPassword(u"not-the-password"_s);
    // Caught by hand and not with EXPECT_THROW, because the text of the error is checked as well.
    try {
        client.login();
        FAIL() << "log-in with a wrong password succeeded";
    } catch (const EmsServerError& e) {
        EXPECT_TRUE(e.text().contains(u"Authentication failed"_s)) << e.text().toStdString();
    }
    EXPECT_FALSE(client.isConnected());
}

TEST_F(POPClientTest, RefusedConnectionGivesSocketError)
{
    client.setPort(closedPort());
    try {
        client.login();
        FAIL() << "log-in on a closed port succeeded";
    } catch (const EWinsockError& e) {
        EXPECT_TRUE(e.text().contains(u"Connection refused"_s)) << e.text().toStdString();
    }
    EXPECT_FALSE(client.isConnected());
}

TEST_F(POPClientTest, ListsHeadersSizesAndRetrievesMessagesByteForByte)
{
    // The middle message, at 300 KiB, is far larger than its neighbours, so a transfer that stops
    // early or runs into the next message would show.
    const QList<QByteArray> sent = {sampleMessage(1), sampleMessage(2, 300 * 1024), sampleMessage(3)};
    for (const QByteArray& m : sent)
        m_servers->deliver(m);

    int connectedSignals = 0;
    QObject::connect(&client, &TmsPOPClient::connected, [&] { ++connectedSignals; });
    ASSERT_EQ(client.login(), 3);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(connectedSignals, 1);

    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        client.selectMessage(i);
        ids << client.uniqueId();
        EXPECT_FALSE(ids.last().isEmpty());
    }
    // The set drops repeats, so three entries mean three different IDs.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3) << "unique IDs repeat";

    // Dovecot lists new messages in the order of their file names, which is the order of delivery here.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        client.selectMessage(i);
        EXPECT_EQ(client.size(), sent.at(i).size());

        // Fetches the headers alone: the fields are filled while the body stays empty. It comes
        // before retrieve, which would fill the body.
        client.retrieveHeaders();
        EXPECT_EQ(message.subject(), u"Order %1"_s.arg(i + 1));
        EXPECT_EQ(message.senderAddress(), u"order@shop.example"_s);
        EXPECT_TRUE(message.body().isEmpty());

        qint64 lastProgress = -1;
        auto progress = QObject::connect(&client, &TmsPOPClient::transferProgress, [&](qint64 b) { lastProgress = b; });
        client.retrieve();
        // The handler writes to a variable of this loop pass, so it must be removed before the
        // pass ends.
        QObject::disconnect(progress);
        EXPECT_EQ(message.rawData(), sent.at(i));
        EXPECT_GT(lastProgress, 0);
        EXPECT_EQ(message.body().first(), u"Line 0 of message %1"_s.arg(i + 1));
    }

    // Indexes start at 0, so with three messages 99 ends up at 2.
    client.selectMessage(99);
    EXPECT_EQ(client.currentMessage(), 2) << "selection is clamped to the count";

    client.disconnect();
    EXPECT_FALSE(client.isConnected());
    ASSERT_EQ(client.login(), 3);
    client.selectMessage(1);
    EXPECT_EQ(client.uniqueId(), ids.at(1)) << "unique IDs are stable across sessions";
    client.disconnect();
}

TEST_F(POPClientTest, DeletedMessageIsGoneAfterReconnect)
{
    m_servers->deliver(sampleMessage(1));
    m_servers->deliver(sampleMessage(2));
    ASSERT_EQ(client.login(), 2);
    client.selectMessage(0);
    // The comma expression selects message 1 before its ID is read. That ID later proves which of
    // the two messages survived.
    const QString keptId = (client.selectMessage(1), client.uniqueId());
    client.selectMessage(0);
    client.deleteMessage();
    // In POP3 a deletion takes effect only when the session ends with QUIT, so the test
    // disconnects before it counts again.
    client.disconnect();

    ASSERT_EQ(client.login(), 1);
    client.selectMessage(0);
    EXPECT_EQ(client.uniqueId(), keptId);
    client.retrieve();
    EXPECT_EQ(message.subject(), u"Order 2"_s);
    client.disconnect();
}

TEST_F(POPClientTest, EmptyMailboxLogsInWithNoMessages)
{
    EXPECT_EQ(client.login(), 0);
    // With no message to select, the ID is empty and the call doesn't throw.
    EXPECT_EQ(client.uniqueId(), QString());
    client.disconnect();
}

struct TlsCase
{
    const char* name;
    const char* portKey;
    MailSecurity security;
    // Text the transcript must contain, or an empty string when there is nothing to look for.
    const char* transcriptMark;
};

class POPClientTlsTest : public POPClientTest, public ::testing::WithParamInterface<TlsCase>
{
};

TEST_P(POPClientTlsTest, UsesTlsAndChecksTheCertificate)
{
    const TlsCase& c = GetParam();
    m_servers->deliver(sampleMessage(7));
    configure(m_servers->port(QString::fromLatin1(c.portKey)), c.security);
    ASSERT_EQ(client.login(), 1);
    EXPECT_TRUE(client.isSecure());
    // Nothing was selected: after log-in the first message is the current one.
    client.retrieve();
    EXPECT_EQ(message.rawData(), sampleMessage(7));
    client.disconnect();
    if (*c.transcriptMark) {
        EXPECT_TRUE(client.transcript().text().contains(QString::fromLatin1(c.transcriptMark)));
    }

    // Without the extra trusted certificate the self-signed server is refused, with a clear text.
    client.setTrustedCertificateFile({});
    try {
        client.login();
        FAIL() << "an untrusted certificate was accepted";
    } catch (const EMailCertificateError& e) {
        EXPECT_TRUE(e.text().contains(u"certificate"_s)) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(u"not signed by a trusted authority"_s)) << e.text().toStdString();
    }
    EXPECT_FALSE(client.isConnected());
}

// Only the first row upgrades a plain connection, so only there does an STLS command appear. The
// row names become part of the test names.
INSTANTIATE_TEST_SUITE_P(Modes, POPClientTlsTest,
                         ::testing::Values(TlsCase{"STLS", "POP3_PORT", MailSecurity::TlsRequired, "C: STLS"},
                                           TlsCase{"Implicit", "POP3S_PORT", MailSecurity::TlsFromStart, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(POPClientTest, TranscriptHasTheCommandsButNoPassword)
{
    m_servers->deliver(sampleMessage(1));
    client.login();
    client.selectMessage(0);
    client.uniqueId();
    client.retrieve();
    client.disconnect();
    client.setPassword(u"Wrong-Secret-42"_s);
    // Puts a second, rejected password through the client, so the search below covers a failed
    // log-in too. The commands of the first session must still be in the transcript afterwards.
    EXPECT_THROW(client.login(), EmsServerError);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"Logs/POP3EmailLog.txt"_s);
    QDir().mkpath(folder.filePath(u"Logs"_s));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older run\n");
    }
    client.setTranscriptFile(path);
    ASSERT_TRUE(client.writeTranscript());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& command : {u"C: AUTH PLAIN"_s, u"C: UIDL"_s, u"C: RETR 1"_s, u"C: QUIT"_s})
        EXPECT_TRUE(text.contains(command)) << command.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(u"an older run"_s)) << "the file is replaced";
    for (const QString& secret : {m_servers->password(), u"Wrong-Secret-42"_s})
        EXPECT_FALSE(text.contains(secret)) << text.toStdString();
}

TEST_F(POPClientTest, AbortDuringRetrievalEndsTheTransferAndDropsTheConnection)
{
    // Large enough that progress is reported while data is still coming, so the abort, called from
    // the progress handler itself, hits a running transfer.
    m_servers->deliver(sampleMessage(1, 2 * 1024 * 1024));
    ASSERT_EQ(client.login(), 1);
    QObject::connect(&client, &TmsPOPClient::transferProgress, &client, [&](qint64 bytes) {
        if (bytes > 0)
            client.abort();
    });
    EXPECT_THROW(client.retrieve(), EMailAbortedError);
    EXPECT_FALSE(client.isConnected());

    // The next log-in works as usual.
    QObject::disconnect(&client, &TmsPOPClient::transferProgress, nullptr, nullptr);
    // Works only with the handler gone, since it would abort this second transfer as well.
    ASSERT_EQ(client.login(), 1);
    client.retrieve();
    EXPECT_EQ(message.rawData(), sampleMessage(1, 2 * 1024 * 1024));
    client.disconnect();
}
} // namespace
