/*
 * Sends mail through TmsSMTPClient to the servers MailTestServers finds and judges the result by
 * what those servers stored and by the client's transcript. The fixture counts the messages
 * already stored before a test, so a test looks at later arrivals alone. A test configures the
 * client, fills the shared message, then calls login, send and logout in that order. The client
 * keeps a pointer to that message, so refilling it between two sends changes what the next one
 * carries. When no servers are found, the tests are skipped.
 */
#include "MailTestServers.h"

#include "mailout/MailErrors.h"
#include "mailout/TmsMessage.h"
#include "mailout/TmsSMTPClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
class SMTPClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers = MailTestServers::find(&m_whyNot);
        // GTEST_SKIP returns from SetUp at once, so the lines below do not run with a null
        // m_servers, and googletest then leaves out the test body.
        if (!m_servers)
            GTEST_SKIP() << m_whyNot.toStdString();
        // This fixture does not empty the server's store. With 5 messages stored here and one sent
        // later, newlyReceived() takes mid(5) and yields just the new one.
        m_receivedBefore = m_servers->received().size();
        configure(u"SMTP_PORT"_s);
    }

    // Overwrites host, port, security, credentials, certificate and timeout together, so a test
    // may call it again after SetUp without leftovers. Without withLogin the user and password go
    // back to null strings.
    void configure(const QString& portKey, MailSecurity security = MailSecurity::TlsRequired, bool withLogin = false)
    {
        client.setHost(m_servers->host());
        client.setPort(m_servers->port(portKey));
        client.setSecurity(security);
        client.setUserId(withLogin ? m_servers->user() : QString());
        client.setPassword(withLogin ? m_servers->password() : QString());
        // The TLS log-ins depend on this certificate; UntrustedCertificateIsRefused takes it away
        // and expects login() to throw.
        client.setTrustedCertificateFile(m_servers->certificate());
        client.setTimeoutSeconds(20);
    }

    void fillMessage(const QString& subject)
    {
        // Cleared first because addRecipient() adds to what is there, and tests call this helper
        // repeatedly in a loop.
        message.clear();
        // The umlaut makes the sender's name need encoding in the header; MessageArrivesAsSent
        // expects it back decoded.
        message.setSender(u"Jörg Sender"_s, u"sales@vendor.example"_s);
        message.setSubject(subject);
        message.addRecipient(u"buyer@customer.example"_s, u"Ann Buyer"_s);
        message.setBody({u"Thank you for your order."_s, u"Your key: ABCD-1234"_s});
    }

    // The messages the server stored since this test began.
    QList<QJsonObject> newlyReceived() const { return m_servers->received().mid(m_receivedBefore); }

    QString m_whyNot;
    const MailTestServers* m_servers = nullptr;
    qsizetype m_receivedBefore = 0;
    // Must stay declared before client: members are built in declaration order and destroyed in
    // reverse, so the pointer the client holds outlives its use.
    TmsMessage message;
    TmsSMTPClient client{&message};
};

// One row of the send test. expectTls is compared twice, with the client's isSecure() and with the
// server's own record, and transcriptMark is a command that has to show up in the transcript.
struct SendCase
{
    // Becomes the googletest name suffix, so it must be unique among the rows and hold just
    // letters, digits or underscores. It also goes into the subject.
    const char* name;
    const char* portKey;
    MailSecurity security;
    bool withLogin;
    bool expectTls;
    const char* transcriptMark;
};

class SMTPSendTest : public SMTPClientTest, public ::testing::WithParamInterface<SendCase>
{
};

TEST_P(SMTPSendTest, MessageArrivesAsSent)
{
    const SendCase& c = GetParam();
    configure(QString::fromLatin1(c.portKey), c.security, c.withLogin);
    // The dash, umlaut and sharp s lie outside ASCII, so the subject comes back equal only if
    // header encoding and decoding agree.
    const QString subject = u"Registration – Grüße %1"_s.arg(QString::fromLatin1(c.name));
    fillMessage(subject);
    client.login();
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.isSecure(), c.expectTls);
    client.send();
    client.logout();
    EXPECT_FALSE(client.isConnected());

    const QList<QJsonObject> received = newlyReceived();
    // Fatal on purpose: first() on an empty list would be undefined behaviour.
    ASSERT_EQ(received.size(), 1);
    const QJsonObject& got = received.first();
    EXPECT_EQ(got[u"mail_from"_s].toString(), u"sales@vendor.example"_s);
    EXPECT_EQ(got[u"rcpt_tos"_s].toArray().first().toString(), u"buyer@customer.example"_s);
    EXPECT_EQ(got[u"subject"_s].toString(), subject);
    EXPECT_EQ(got[u"from"_s].toString(), u"Jörg Sender <sales@vendor.example>"_s);
    EXPECT_EQ(got[u"to"_s].toString(), u"Ann Buyer <buyer@customer.example>"_s);
    EXPECT_EQ(got[u"tls"_s].toBool(), c.expectTls);
    // A missing or null JSON value reads as an empty string, which equals QString(), so the rows
    // without log-in need no separate check.
    EXPECT_EQ(got[u"auth_login"_s].toString(), c.withLogin ? m_servers->user() : QString());
    const QJsonObject part = got[u"parts"_s].toArray().first().toObject();
    EXPECT_EQ(part[u"content_type"_s].toString(), u"text/plain"_s);
    EXPECT_EQ(m_servers->receivedFile(part[u"file"_s].toString()),
              "Thank you for your order.\r\nYour key: ABCD-1234\r\n");

    const QString transcript = client.transcript().text();
    EXPECT_TRUE(transcript.contains(QString::fromLatin1(c.transcriptMark))) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(u"C: MAIL FROM:<sales@vendor.example>"_s)) << transcript.toStdString();
    EXPECT_TRUE(transcript.contains(u"C: RCPT TO:<buyer@customer.example>"_s)) << transcript.toStdString();
}

// The lambda turns a row's name into the test name, such as
// Servers/SMTPSendTest.MessageArrivesAsSent/HeloFallback.
INSTANTIATE_TEST_SUITE_P(
    Servers, SMTPSendTest,
    ::testing::Values(SendCase{"StartTlsNoAuth", "SMTP_PORT", MailSecurity::TlsRequired, false, true, "C: STARTTLS"},
                      SendCase{"StartTlsAuth", "SMTP_PORT", MailSecurity::TlsRequired, true, true, "C: AUTH CRAM-MD5"},
                      SendCase{"ImplicitTlsAuth", "SMTPS_PORT", MailSecurity::TlsFromStart, true, true,
                               "C: AUTH CRAM-MD5"},
                      SendCase{"HeloFallback", "SMTP_HELO_PORT", MailSecurity::None, false, false, "C: HELO "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SMTPClientTest, HtmlMessageWithTwoAttachmentsArrivesByteIdentical)
{
    QTemporaryDir folder;
    QByteArray binary;
    // 7 and 256 share no factor, so 256 steps in a row hit each byte value once; i = 37 gives 259
    // % 256 = 3. The 3000 bytes therefore include NUL, CR and LF many times over.
    for (int i = 0; i < 3000; ++i)
        binary += char(i * 7 % 256);
    // Holds what a mail transfer can easily damage: trailing blanks, a lone dot that would end
    // SMTP data if sent unescaped, a line with a leading dot, and an end without a line break.
    const QByteArray text = "Key file\r\nline two with trailing blanks   \r\n\r\n.\r\n.leading dot\r\nno final break";
    const QString binaryPath = folder.filePath(u"licence.bin"_s);
    const QString textPath = folder.filePath(u"Schlüssel.txt"_s);
    // QFile closes at the end of its round, so the bytes are on disk before the paths are
    // attached.
    for (const auto& [path, data] : {std::pair{binaryPath, binary}, std::pair{textPath, text}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    configure(u"SMTP_PORT"_s, MailSecurity::TlsRequired, true);
    fillMessage(u"Your registration"_s);
    // Replaces the plain lines fillMessage() put in; the content type has to be changed along with
    // the body.
    message.setBody({u"<html><body><p>Dear <b>Ann</b>,</p><p>your key is <i>ABCD-1234</i>.</p></body></html>"_s});
    message.setContentType(u"text/html"_s);
    message.addAttachment(binaryPath);
    message.addAttachment(textPath);
    client.login();
    client.send();
    client.logout();

    const QList<QJsonObject> received = newlyReceived();
    ASSERT_EQ(received.size(), 1);
    QMap<QString, QByteArray> files;
    QStringList types;
    // Sorts the stored parts: those with a file name are kept as attachments, the unnamed HTML one
    // is checked on the spot. Two parts of the same name would fall together in the map and fail
    // the size check below.
    for (const QJsonValue& p : received.first()[u"parts"_s].toArray()) {
        const QJsonObject part = p.toObject();
        types << part[u"content_type"_s].toString();
        if (!part[u"filename"_s].toString().isEmpty())
            files.insert(part[u"filename"_s].toString(), m_servers->receivedFile(part[u"file"_s].toString()));
        else if (part[u"content_type"_s].toString() == u"text/html") {
            EXPECT_TRUE(m_servers->receivedFile(part[u"file"_s].toString()).contains("<b>Ann</b>"));
        }
    }
    EXPECT_TRUE(types.contains(u"text/html"_s)) << types.join(u' ').toStdString();
    EXPECT_TRUE(types.contains(u"text/plain"_s)) << "plain-text alternative of the HTML body";
    ASSERT_EQ(files.size(), 2) << types.join(u' ').toStdString();
    EXPECT_EQ(files.value(u"licence.bin"_s), binary);
    EXPECT_EQ(files.value(u"Schlüssel.txt"_s), text);
}

TEST_F(SMTPClientTest, OneLoginServesSeveralSends)
{
    client.login();
    for (int i = 1; i <= 3; ++i) {
        fillMessage(u"Message %1"_s.arg(i));
        client.send();
    }
    client.logout();
    const QList<QJsonObject> received = newlyReceived();
    ASSERT_EQ(received.size(), 3);
    // Relies on the server listing messages in the order they were sent; subjects start at 1,
    // hence i + 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(received.at(i)[u"subject"_s].toString(), u"Message %1"_s.arg(i + 1));
}

// A mailing sends one HTML body many times; each message still carries its own body and plain-text part when
// the body changes in between, and back again.
TEST_F(SMTPClientTest, HtmlBodiesChangingBetweenSendsArriveWithTheirOwnPlainText)
{
    client.login();
    // Covers a changed body, a repeated one and a return to an earlier one, so plain text kept
    // from the wrong send would show.
    for (const char* word : {"Alpha", "Beta", "Beta", "Alpha"}) {
        fillMessage(QString::fromLatin1(word));
        message.setBody({u"<html><body><p>Key for <b>%1</b></p></body></html>"_s.arg(QString::fromLatin1(word))});
        message.setContentType(u"text/html"_s);
        client.send();
    }
    client.logout();
    const QList<QJsonObject> received = newlyReceived();
    ASSERT_EQ(received.size(), 4);
    for (const QJsonObject& got : received) {
        // The subject repeats the word of the body, so a stored message tells by itself which text
        // it should hold, whatever its place in the list.
        const QByteArray word = got[u"subject"_s].toString().toLatin1();
        int parts = 0;
        for (const QJsonValue& p : got[u"parts"_s].toArray()) {
            const QByteArray body = m_servers->receivedFile(p.toObject()[u"file"_s].toString());
            const QString type = p.toObject()[u"content_type"_s].toString();
            if (type == u"text/plain" || type == u"text/html") {
                ++parts;
                EXPECT_TRUE(body.contains("Key for ") && body.contains(word)) << word.data() << ": " << body.data();
                EXPECT_FALSE(body.contains(word == "Alpha" ? "Beta" : "Alpha")) << body.data();
            }
        }
        // Two means one HTML part and one plain-text part; a missing alternative would otherwise
        // slip through the loop.
        EXPECT_EQ(parts, 2) << word.data();
    }
}

TEST_F(SMTPClientTest, WrongPasswordGivesServerErrorAndTheTranscriptHidesCredentials)
{
    configure(u"SMTP_PORT"_s, MailSecurity::TlsRequired, true);
    client.setPassword(u"Wrong-Secret-42"_s);
    // FAIL() returns from the test without throwing, so the catch below does not swallow it. An
    // exception of another type leaves the test and is reported by googletest.
    try {
        client.login();
        FAIL() << "log-in with a wrong password succeeded";
    } catch (const EmsServerError& e) {
        EXPECT_TRUE(e.text().contains(u"Authentication"_s)) << e.text().toStdString();
    }
    // The same client logs in again below, so the refused attempt must have closed its connection.
    EXPECT_FALSE(client.isConnected());

    // A good log-in and a send afterwards, so that both exchanges are in the record.
    configure(u"SMTP_PORT"_s, MailSecurity::TlsRequired, true);
    fillMessage(u"After a failed log-in"_s);
    client.login();
    client.send();
    client.logout();

    QTemporaryDir folder;
    // The temporary folder is new and has no Logs folder, so writeTranscript() has to create it to
    // succeed.
    client.setTranscriptFile(folder.filePath(u"Logs/SMTPEmailLog.txt"_s));
    ASSERT_TRUE(client.writeTranscript());
    QFile file(client.transcriptFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // These positive checks come first because an empty transcript would pass the search for
    // secrets below.
    EXPECT_TRUE(text.contains(u"C: AUTH CRAM-MD5"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"C: DATA"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"C: QUIT"_s)) << text.toStdString();
    const QString user = m_servers->user();
    for (const QString& password : {m_servers->password(), u"Wrong-Secret-42"_s}) {
        // Looks for the password as typed, for password and user in Base64, and for the joined
        // form of AUTH PLAIN, which is NUL, user, NUL, password in Base64.
        const QStringList credentials = {
            password,
            QString::fromLatin1(password.toUtf8().toBase64()),
            QString::fromLatin1(user.toUtf8().toBase64()),
            QString::fromLatin1(("\0"_ba + user.toUtf8() + "\0"_ba + password.toUtf8()).toBase64()),
        };
        for (const QString& secret : credentials)
            EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in\n" << text.toStdString();
    }
}

TEST_F(SMTPClientTest, UntrustedCertificateIsRefused)
{
    client.setTrustedCertificateFile({});
    // Covers both ways into TLS, the upgrade by STARTTLS and the connection encrypted from its
    // first byte.
    for (const auto& [port, tls] : {std::pair{u"SMTP_PORT"_s, MailSecurity::TlsRequired},
                                    std::pair{u"SMTPS_PORT"_s, MailSecurity::TlsFromStart}}) {
        SCOPED_TRACE(port.toStdString());
        client.setPort(m_servers->port(port));
        client.setSecurity(tls);
        EXPECT_THROW(client.login(), EMailCertificateError);
        EXPECT_FALSE(client.isConnected());
    }
    EXPECT_TRUE(newlyReceived().isEmpty());
}

TEST_F(SMTPClientTest, MissingAttachmentFileIsAFileError)
{
    fillMessage(u"x"_s);
    // The error comes when the file is added, before a connection exists, and must leave no
    // half-added attachment behind.
    EXPECT_THROW(message.addAttachment(u"/nonexistent/folder/key.txt"_s), EMailFileError);
    EXPECT_EQ(message.attachmentCount(), 0);
}
} // namespace
