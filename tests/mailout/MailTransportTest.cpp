// The transport against the local servers: certificates by name, connection security against servers that
// strip or lack STARTTLS, AUTH mechanism choice, what sent mail carries, POP3 deletion semantics, time-outs and
// abort.
#include "MailTestServers.h"

#include "mailout/MailErrors.h"
#include "mailout/TmsMessage.h"
#include "mailout/TmsPOPClient.h"
#include "mailout/TmsSMTPClient.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
QByteArray orderMessage(int n, qsizetype bodyBytes = 200)
{
    QByteArray body;
    while (body.size() < bodyBytes)
        body += "Line " + QByteArray::number(body.size()) + " of order " + QByteArray::number(n) + "\r\n";
    return "From: \"Order Desk\" <order@shop.example>\r\n"
           "To: seller@example.com\r\n"
           "Subject: Order " +
           QByteArray::number(n) +
           "\r\n"
           "Date: Wed, 12 Jan 2005 10:11:12 +0000\r\n"
           "Message-ID: <" +
           QByteArray::number(n) +
           "@shop.example>\r\n"
           "\r\n" +
           body;
}

// The JSON lines of a server record written since `from` lines.
QList<QJsonObject> recordLines(const QString& path, qsizetype from = 0)
{
    // A record that does not exist yet counts as empty, so a test can take its size before any
    // server has written to it.
    QFile file(path);
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QList<QByteArray> all = file.readAll().split('\n');
    // With two lines in the file the split gives two texts and an empty one after the last line
    // end. recordSize() skips the empty one and returns 2, and a later read from index 2 starts at
    // the line written next. This holds as long as the record has no blank lines in between.
    for (qsizetype i = from; i < all.size(); ++i) {
        if (!all.at(i).trimmed().isEmpty())
            lines << QJsonDocument::fromJson(all.at(i)).object();
    }
    return lines;
}

qsizetype recordSize(const QString& path)
{
    return recordLines(path).size();
}

// Runs call and returns the error it threw, or nullptr-like empty when none; the error's dynamic type is kept.
struct Outcome
{
    std::shared_ptr<EMailError> error;
    // False when nothing was thrown, and true for classes derived from T as well, so asking for
    // EMailError itself would accept any kind.
    template <class T> bool is() const { return dynamic_cast<T*>(error.get()) != nullptr; }
    QString text() const { return error ? error->text() : QString(); }
};

Outcome attempt(const std::function<void()>& call)
{
    // The first handler that fits is the one that runs, so the special kinds stand before
    // EMailError. Were the base first, it would catch them too and the copy would lose its real
    // type. Exceptions outside this family pass through to the test.
    Outcome outcome;
    try {
        call();
    } catch (const EmsServerError& e) {
        outcome.error = std::make_shared<EmsServerError>(e);
    } catch (const EWinsockError& e) {
        outcome.error = std::make_shared<EWinsockError>(e);
    } catch (const EMailCertificateError& e) {
        outcome.error = std::make_shared<EMailCertificateError>(e);
    } catch (const EMailTimeoutError& e) {
        outcome.error = std::make_shared<EMailTimeoutError>(e);
    } catch (const EMailAbortedError& e) {
        outcome.error = std::make_shared<EMailAbortedError>(e);
    } catch (const EMailFileError& e) {
        outcome.error = std::make_shared<EMailFileError>(e);
    } catch (const EMailError& e) {
        // A further error class without its own handler above would end up here, be stored as a
        // plain EMailError and count as a general error below.
        outcome.error = std::make_shared<EMailError>(e);
    }
    return outcome;
}

// Only the general kind: not a refusal, a socket, certificate, time-out, abort or file error.
bool isGeneralError(const Outcome& o)
{
    // No error at all gives false too. The list has to name the same special kinds as the handlers
    // in attempt().
    return o.error && !o.is<EmsServerError>() && !o.is<EWinsockError>() && !o.is<EMailCertificateError>() &&
           !o.is<EMailTimeoutError>() && !o.is<EMailAbortedError>() && !o.is<EMailFileError>();
}

class TransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers = MailTestServers::find(&m_whyNot);
        // Skipping here keeps the body from running, so the tests use m_servers without a null
        // check. With servers present the mailbox is emptied, because tests compare login() with
        // the exact number of messages they delivered.
        if (!m_servers)
            GTEST_SKIP() << m_whyNot.toStdString();
        m_servers->clearMailbox();
    }

    QString value(const char* key) const { return m_servers->value(QString::fromLatin1(key)); }
    int port(const char* key) const { return m_servers->port(QString::fromLatin1(key)); }

    // A client set up for the test account at 127.0.0.1, trusting the test CA.
    void configure(MailClient& client, const char* portKey, MailSecurity security, bool withUser = true)
    {
        // Tests that need another password, trust file or time-out call the setter after
        // configure(), which would otherwise overwrite it.
        client.setHost(m_servers->host());
        client.setPort(port(portKey));
        client.setSecurity(security);
        // An empty user name is how a test asks for a log-in without AUTH.
        client.setUserName(withUser ? m_servers->user() : QString());
        client.setPassword(withUser ? m_servers->password() : QString());
        client.setTrustedCertificateFile(m_servers->certificate());
        // Wide limits, so that in ordinary tests they do not come into play; the time-out tests
        // replace them with 1 or 2 seconds.
        client.setTimeoutSeconds(20);
        client.setConnectTimeoutSeconds(10);
    }

    // The same, reaching the server by one of the certificate names.
    void configureByName(MailClient& client, const char* portKey, MailSecurity security, const QString& name)
    {
        // Sets the common values first; the three lines after it then replace the host, the trust
        // file and the name look-up.
        configure(client, portKey, security);
        client.setHost(name);
        // The default trust file also holds the servers' default certificate. With the root CA
        // alone, a connection has to be accepted through its chain.
        client.setTrustedCertificateFile(value("CA_CERT"));
        client.setResolve({u"%1:%2:127.0.0.1"_s.arg(name).arg(port(portKey))});
    }

    static void fill(TmsMessage& message, const QString& subject)
    {
        // Tests fill the same message several times; without the clear, recipients would add up.
        message.clear();
        // The domain of this address is what the Message-ID test expects to find after the @ sign.
        message.setSender(u"Sales Desk"_s, u"sales@vendor.example"_s);
        message.setSubject(subject);
        message.addRecipient(u"buyer@customer.example"_s, u"Ann Buyer"_s);
        message.setBody({u"Thank you for your order."_s});
    }

    QString m_whyNot;
    const MailTestServers* m_servers = nullptr;
};

// ---- Certificates -------------------------------------------------------------------------------------------

enum class CertificateExpectation
{
    Accepted,
    Untrusted,
    OtherName,
    Expired
};

// One way of reaching a server: the key of the name to use, whether the test CA is trusted, and
// the result. The same name can stand in two rows, once with and once without the CA.
struct CertificateCase
{
    const char* nameKey;
    bool trustCa;
    CertificateExpectation expect;
};

TEST_F(TransportTest, CertificatesAreCheckedByNameOverPop3AndSmtpWithStartTlsAndImplicitTls)
{
    // The unknown name gets the default certificate, whose chain is fine but whose name does not
    // match. Without the CA the first name fails although nothing else about it changed, and the
    // chain lacking its intermediate fails although the root is trusted. Seven rows against four
    // servers make 28 log-ins.
    const CertificateCase cases[] = {
        {"TLS_NAME_A", true, CertificateExpectation::Accepted},
        {"TLS_NAME_B", true, CertificateExpectation::Accepted},
        {"TLS_NAME_DISORDER", true, CertificateExpectation::Accepted},
        {"TLS_NAME_UNKNOWN", true, CertificateExpectation::OtherName},
        {"TLS_NAME_A", false, CertificateExpectation::Untrusted},
        {"TLS_NAME_NOCHAIN", true, CertificateExpectation::Untrusted},
        {"TLS_NAME_EXPIRED", true, CertificateExpectation::Expired},
    };
    // TlsRequired begins in clear text and upgrades by STLS or STARTTLS, TlsFromStart speaks TLS
    // from the first byte; both ways have to give the same verdict on a certificate.
    struct Server
    {
        bool pop3;
        const char* portKey;
        MailSecurity security;
    };
    const Server servers[] = {{true, "POP3_PORT", MailSecurity::TlsRequired},
                              {true, "POP3S_PORT", MailSecurity::TlsFromStart},
                              {false, "SMTP_PORT", MailSecurity::TlsRequired},
                              {false, "SMTPS_PORT", MailSecurity::TlsFromStart}};
    for (const Server& server : servers) {
        for (const CertificateCase& c : cases) {
            const QString name = value(c.nameKey);
            SCOPED_TRACE(std::string(server.portKey) + " " + c.nameKey + (c.trustCa ? "" : " without the CA"));
            // Declared before the clients that hold its address, so it is destroyed after them.
            TmsMessage message;
            TmsPOPClient pop(&message);
            TmsSMTPClient smtp(&message);
            // The cast gives both branches a common type; the two client classes do not convert to
            // one another. Common steps go through this reference, while login() and the ending
            // are called on the real class.
            MailClient& client = server.pop3 ? static_cast<MailClient&>(pop) : smtp;
            configureByName(client, server.portKey, server.security, name);
            if (!c.trustCa)
                client.setTrustedCertificateFile({});
            // The POP3 log-in returns a count and the SMTP one nothing, so the cast to void lets
            // both stand in one conditional.
            const Outcome outcome = attempt([&] { server.pop3 ? void(pop.login()) : smtp.login(); });
            const QString transcript = client.transcript().text();
            if (c.expect == CertificateExpectation::Accepted) {
                ASSERT_FALSE(outcome.error) << outcome.text().toStdString();
                EXPECT_TRUE(client.isSecure());
                EXPECT_EQ(client.sessionInfo().certificateSubject, u"CN="_s + name) << "the server chose by SNI";
                EXPECT_TRUE(transcript.contains(u"certificate of CN="_s + name)) << transcript.toStdString();
                EXPECT_TRUE(transcript.contains(u"issued by CN=Quorvane Test Intermediate CA"_s))
                    << transcript.toStdString();
                server.pop3 ? void(pop.disconnect()) : smtp.logout();
                // From here on the loop body deals with refused certificates alone.
                continue;
            }
            // The kind of error matters as much as the failure: a certificate problem must not
            // look like a socket error or a server's refusal.
            ASSERT_TRUE(outcome.is<EMailCertificateError>()) << outcome.text().toStdString();
            EXPECT_FALSE(client.isConnected());
            EXPECT_TRUE(outcome.text().contains(u"%1 port %2"_s.arg(name).arg(port(server.portKey))))
                << "names the server: " << outcome.text().toStdString();
            // Accepted cannot reach this choice, so what remains after Untrusted and Expired is
            // OtherName.
            const QString reason = c.expect == CertificateExpectation::Untrusted
                                       ? u"not signed by a trusted authority"_s
                                   : c.expect == CertificateExpectation::Expired ? u"it has expired"_s
                                                                                 : u"issued for another server name"_s;
            EXPECT_TRUE(outcome.text().contains(reason)) << outcome.text().toStdString();
            // The upgrade commands may be in the transcript, since they come before the
            // certificate is seen; log-in commands may not.
            EXPECT_FALSE(transcript.contains(u"C: AUTH"_s) || transcript.contains(u"C: USER"_s))
                << "no log-in before the certificate was checked";
        }
    }
}

// ---- Connection security ------------------------------------------------------------------------------------

enum class SecurityExpectation
{
    Secure,
    Clear,
    SecurityError
};

// One combination of server and security setting. withUser is false for the server that refuses
// EHLO, since it offers no AUTH, and for the SMTP row with security None; those rows send without
// logging in.
struct SecurityCase
{
    const char* label;
    bool pop3;
    const char* portKey;
    MailSecurity security;
    bool withUser;
    SecurityExpectation expect;
};

TEST_F(TransportTest, SecuritySettingAgainstServersWithAndWithoutStartTls)
{
    using E = SecurityExpectation;
    // Rows on the same port show what the setting changes: with STLS stripped, TlsRequired ends in
    // an error while StartTlsIfOffered goes on in clear text. The rows with None use servers that
    // do offer the upgrade, so staying in clear text is then the client's choice.
    const SecurityCase cases[] = {
        {"POP3 required, STLS stripped", true, "POP3_STRIP_PORT", MailSecurity::TlsRequired, true, E::SecurityError},
        {"POP3 if offered, STLS stripped", true, "POP3_STRIP_PORT", MailSecurity::StartTlsIfOffered, true, E::Clear},
        {"POP3 required, STLS offered", true, "POP3_PORT", MailSecurity::TlsRequired, true, E::Secure},
        {"POP3 none", true, "POP3_PORT", MailSecurity::None, true, E::Clear},
        {"POP3 from the start, other port", true, "POP3S_PORT", MailSecurity::TlsFromStart, true, E::Secure},
        {"SMTP required, no STARTTLS", false, "SMTP_NOTLS_PORT", MailSecurity::TlsRequired, true, E::SecurityError},
        {"SMTP if offered, no STARTTLS", false, "SMTP_NOTLS_PORT", MailSecurity::StartTlsIfOffered, true, E::Clear},
        {"SMTP required, STARTTLS offered", false, "SMTP_PORT", MailSecurity::TlsRequired, true, E::Secure},
        {"SMTP from the start, other port", false, "SMTPS_PORT", MailSecurity::TlsFromStart, true, E::Secure},
        {"SMTP none", false, "SMTP_PORT", MailSecurity::None, false, E::Clear},
        {"SMTP required, EHLO refused", false, "SMTP_HELO_PORT", MailSecurity::TlsRequired, false, E::SecurityError},
        {"SMTP none, EHLO refused", false, "SMTP_HELO_PORT", MailSecurity::None, false, E::Clear},
    };
    for (const SecurityCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied and filled again for each row, so that a POP3 log-in finds exactly one message
        // whatever the row before left behind.
        m_servers->clearMailbox();
        m_servers->deliver(orderMessage(1));
        // The records go on growing from row to row; these two sizes mark where this row's lines
        // begin.
        const qsizetype proxyBefore = recordSize(value("POP3_PROXY_LOG"));
        const qsizetype smtpLogBefore = recordSize(value("SMTP_LOG"));
        TmsMessage message;
        TmsPOPClient pop(&message);
        TmsSMTPClient smtp(&message);
        MailClient& client = c.pop3 ? static_cast<MailClient&>(pop) : smtp;
        configure(client, c.portKey, c.security, c.withUser);
        // Given here so that the error text can be checked for the account it concerns.
        client.setAccountName(u"Shop account"_s);
        const Outcome outcome = attempt([&] {
            if (c.pop3) {
                EXPECT_EQ(pop.login(), 1);
            } else {
                // The SMTP rows go as far as sending, so a row that expects success also proves
                // that mail gets through with that setting.
                smtp.login();
                fill(message, u"Security check"_s);
                smtp.send();
            }
        });
        const QString transcript = client.transcript().text();
        if (c.expect == E::SecurityError) {
            // attempt() keeps the error's class, so this fails for any of the special kinds and
            // also when nothing was thrown.
            EXPECT_TRUE(isGeneralError(outcome))
                << "not a refusal or socket error, so nothing is queued: " << outcome.text().toStdString();
            EXPECT_TRUE(outcome.text().contains(u"\"TLS required\""_s)) << outcome.text().toStdString();
            EXPECT_TRUE(outcome.text().contains(u"Shop account"_s)) << outcome.text().toStdString();
            EXPECT_FALSE(client.isConnected());
            EXPECT_FALSE(transcript.contains(u"C: AUTH"_s) || transcript.contains(u"C: USER"_s) ||
                         transcript.contains(u"C: PASS"_s))
                << transcript.toStdString();
        } else {
            // Stops the test at the first unexpected error, before the state of a session that
            // does not exist is examined.
            ASSERT_FALSE(outcome.error) << outcome.text().toStdString() << "\n" << transcript.toStdString();
            EXPECT_EQ(client.isSecure(), c.expect == E::Secure);
            EXPECT_EQ(client.sessionInfo().secure, c.expect == E::Secure);
            // Checked apart from isSecure(): with None the client must not even ask for the
            // upgrade, whether or not the server offers it.
            if (c.security == MailSecurity::None) {
                EXPECT_FALSE(transcript.contains(u"C: STARTTLS"_s) || transcript.contains(u"C: STLS"_s))
                    << transcript.toStdString();
            }
            c.pop3 ? void(pop.disconnect()) : smtp.logout();
        }
        // What the servers were sent: never a credential over a connection the setting did not allow.
        for (const QJsonObject& line : recordLines(value("POP3_PROXY_LOG"), proxyBefore)) {
            // The proxies share one record, so lines of other ports are left out. Rows that are
            // allowed to go on do send credentials and are not judged here; SMTP rows match no
            // line by port.
            if (line[u"port"_s].toInt() != port(c.portKey) || c.expect != E::SecurityError)
                continue;
            // POP3 commands may be written in either case, so they are compared in capitals.
            const QString sent = line[u"line"_s].toString().toUpper();
            EXPECT_FALSE(sent.startsWith(u"USER"_s) || sent.startsWith(u"PASS"_s) || sent.startsWith(u"AUTH"_s))
                << sent.toStdString();
        }
        for (const QJsonObject& line : recordLines(value("SMTP_LOG"), smtpLogBefore)) {
            if (line[u"port"_s].toInt() == port(c.portKey) && c.expect == E::SecurityError) {
                // The SMTP record has two kinds of lines, one for a command and one for an AUTH
                // exchange; a sign of log-in in either fails the row.
                EXPECT_FALSE(line.contains(u"auth"_s) || line[u"command"_s].toString().toUpper().startsWith(u"AUTH"_s));
            }
        }
        // Holds for every row, including those that log in successfully.
        EXPECT_FALSE(transcript.contains(m_servers->password())) << transcript.toStdString();
    }
}

// ---- AUTH ---------------------------------------------------------------------------------------------------

TEST_F(TransportTest, SmtpAuthUsesTheStrongestMechanismTheServerOffers)
{
    // The first three servers offer one mechanism each and leave no choice. The last offers
    // CRAM-MD5, LOGIN and PLAIN together, and there CRAM-MD5 has to win.
    const std::pair<const char*, const char*> cases[] = {{"SMTP_LOGIN_PORT", "LOGIN"},
                                                         {"SMTP_PLAIN_PORT", "PLAIN"},
                                                         {"SMTP_CRAM_PORT", "CRAM-MD5"},
                                                         {"SMTP_PORT", "CRAM-MD5"}};
    for (const auto& [portKey, mechanism] : cases) {
        SCOPED_TRACE(portKey);
        // Messages from earlier turns stay in the list, so mid(before) later picks out the one
        // sent in this turn.
        const qsizetype before = m_servers->received().size();
        TmsMessage message;
        TmsSMTPClient client(&message);
        configure(client, portKey, MailSecurity::TlsRequired);
        client.login();
        // The mechanism is checked from three sides: the client's session information here, the
        // server's summary of the message, and the command in the transcript.
        EXPECT_EQ(client.sessionInfo().authMechanism, QString::fromLatin1(mechanism));
        fill(message, u"AUTH %1"_s.arg(QString::fromLatin1(mechanism)));
        client.send();
        client.logout();
        const QList<QJsonObject> received = m_servers->received().mid(before);
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.first()[u"auth_mechanism"_s].toString(), QString::fromLatin1(mechanism));
        EXPECT_EQ(received.first()[u"auth_login"_s].toString(), m_servers->user());
        const QString transcript = client.transcript().text();
        EXPECT_TRUE(transcript.contains(u"C: AUTH %1"_s.arg(QString::fromLatin1(mechanism))))
            << transcript.toStdString();
        EXPECT_FALSE(transcript.contains(m_servers->password()));
        // AUTH LOGIN sends the password as base64 on its own, so a search for the plain text would
        // miss that form.
        EXPECT_FALSE(transcript.contains(QString::fromLatin1(m_servers->password().toUtf8().toBase64())));
    }
}

TEST_F(TransportTest, SmtpWrongPasswordIsTheServersRefusalAndNoUserMeansNoAuth)
{
    for (const char* portKey : {"SMTP_LOGIN_PORT", "SMTP_PLAIN_PORT", "SMTP_CRAM_PORT"}) {
        SCOPED_TRACE(portKey);
        TmsSMTPClient client;
        configure(client, portKey, MailSecurity::TlsRequired);
        // Replaces the correct password that configure() has just set; the user name stays valid.
        client.setPassword(u"Not-The-Password-7"_s);
        const Outcome outcome = attempt([&] { client.login(); });
        // A refusal by the server has its own class, distinct from a failed connection, and its
        // text carries the server's words.
        ASSERT_TRUE(outcome.is<EmsServerError>()) << outcome.text().toStdString();
        EXPECT_TRUE(outcome.text().contains(u"Authentication credentials invalid"_s)) << outcome.text().toStdString();
        EXPECT_TRUE(client.transcript().text().contains(u"S: 535"_s)) << client.transcript().text().toStdString();
        EXPECT_FALSE(client.isConnected());
        EXPECT_FALSE(client.transcript().text().contains(u"Not-The-Password-7"_s));
    }

    const qsizetype before = m_servers->received().size();
    TmsMessage message;
    TmsSMTPClient client(&message);
    // The last argument leaves user name and password empty. The same server accepts AUTH in the
    // test above, so its absence here is due to the missing user.
    configure(client, "SMTP_PORT", MailSecurity::TlsRequired, false);
    client.login();
    EXPECT_TRUE(client.sessionInfo().authMechanism.isEmpty());
    fill(message, u"Without a user ID"_s);
    client.send();
    client.logout();
    EXPECT_FALSE(client.transcript().text().contains(u"C: AUTH"_s)) << client.transcript().text().toStdString();
    const QList<QJsonObject> received = m_servers->received().mid(before);
    ASSERT_EQ(received.size(), 1);
    // A value that is missing or null in the summary also reads as an empty string, so this covers
    // both ways of recording no log-in.
    EXPECT_EQ(received.first()[u"auth_login"_s].toString(), QString());
}

// ---- Sent mail ----------------------------------------------------------------------------------------------

TEST_F(TransportTest, SentMailCarriesANewMessageIdAtTheSendersDomainAndADate)
{
    const qsizetype before = m_servers->received().size();
    TmsMessage message;
    TmsSMTPClient client(&message);
    configure(client, "SMTP_PORT", MailSecurity::TlsRequired);
    client.login();
    // Two messages in one session, so that the identifiers must differ by message and not just by
    // log-in.
    for (int i = 0; i < 2; ++i) {
        fill(message, u"Message %1"_s.arg(i));
        client.send();
    }
    client.logout();
    // The server numbers its files from 1: with five messages already there, these two are 6.eml
    // and 7.eml.
    const int first = int(before) + 1;
    QStringList ids;
    for (int n = first; n < first + 2; ++n) {
        SCOPED_TRACE(n);
        TmsMessage received;
        // The stored file is parsed by the same class that wrote it, which gives access to its
        // headers by name.
        received.setRawData(m_servers->receivedFile(u"%1.eml"_s.arg(n)));
        const QString id = received.header(u"Message-ID"_s);
        // Exactly one @ sign, something without spaces or angle brackets before it, and the
        // sender's domain from fill() after it.
        static const QRegularExpression shape(u"^<[^<>@\\s]+@vendor\\.example>$"_s);
        EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
        ids << id;
        const QDateTime date = QDateTime::fromString(received.header(u"Date"_s), Qt::RFC2822Date);
        ASSERT_TRUE(date.isValid()) << received.header(u"Date"_s).toStdString();
        // The difference may go either way by up to five minutes. secsTo() compares moments in
        // time, so the offset written in the header does not disturb it.
        EXPECT_LT(std::abs(date.secsTo(QDateTime::currentDateTime())), 300);
    }
    EXPECT_NE(ids.at(0), ids.at(1));
}

TEST_F(TransportTest, FiveMegabyteAttachmentArrivesByteIdenticalThroughAPrivateTemporaryFile)
{
    QTemporaryDir folder;
    // Left uninitialized because the next line fills it completely: 5,242,880 bytes are 1,310,720
    // numbers of four bytes. The fixed seed gives the same data on each run.
    QByteArray data(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QString path = folder.filePath(u"licence-pack.bin"_s);
    {
        // The braces close the file before it is attached, so its whole content is on the disk.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), data.size());
    }
    const qsizetype before = m_servers->received().size();
    TmsMessage message;
    TmsSMTPClient client(&message);
    configure(client, "SMTP_PORT", MailSecurity::TlsRequired);
    fill(message, u"Your licence pack"_s);
    message.addAttachment(path);

    // While the message streams, the file it is written to (open in this process, in the temporary folder) is
    // readable by this user only.
    QStringList modes;
    qint64 lastProgress = 0;
    // The temporary file exists just while the message is being sent, so it is looked for from
    // inside the progress signal.
    QObject::connect(&client, &MailClient::transferProgress, [&](qint64 bytes) {
        lastProgress = bytes;
        // Once found, the file is not looked for again; until then each further signal repeats the
        // search.
        if (!modes.isEmpty())
            return;
        const QDir fds(u"/proc/self/fd"_s);
        for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            // The entries in this folder are links named by descriptor number, and the link's
            // target is the path of the open file.
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            struct stat st
            {
            };
            // The attachment's source file lies in the temporary folder too and may be open as
            // well. It is exactly data.size() bytes long, whereas the file holding the whole
            // message is larger, so the strict comparison tells them apart.
            if (target.startsWith(QDir::tempPath()) &&
                ::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && st.st_size > data.size())
                modes << QString::number(st.st_mode & 0777, 8);
        }
    });
    client.login();
    client.send();
    client.logout();
    // Exactly one entry: a second matching file, a wider mode or no file at all fails here.
    EXPECT_EQ(modes, QStringList{u"600"_s});
    // The count covers the whole message, headers and encoding included, so at the end it exceeds
    // the size of the attachment.
    EXPECT_GT(lastProgress, data.size());
    EXPECT_TRUE(QDir::temp().entryList({u"quorvane-mail-*"_s}, QDir::Files).isEmpty()) << "removed after the send";

    const QList<QJsonObject> received = m_servers->received().mid(before);
    ASSERT_EQ(received.size(), 1);
    bool found = false;
    // The server lists the parts of a message and stores their content separately; "file" in a
    // part is the name to ask receivedFile() for.
    for (const QJsonValue& p : received.first()[u"parts"_s].toArray()) {
        const QJsonObject part = p.toObject();
        if (part[u"filename"_s].toString() == u"licence-pack.bin") {
            found = true;
            // Compared as a truth value, so a failure does not print two arrays of 5 MB.
            EXPECT_TRUE(m_servers->receivedFile(part[u"file"_s].toString()) == data) << "attachment differs";
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(TransportTest, AttachmentDeletedAfterAddingIsAFileErrorAndNothingIsSent)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"key.txt"_s);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("KEY-1234");
    }
    const qsizetype before = m_servers->received().size();
    TmsMessage message;
    TmsSMTPClient client(&message);
    configure(client, "SMTP_PORT", MailSecurity::TlsRequired);
    fill(message, u"Key"_s);
    message.addAttachment(path);
    // Adding the path succeeded while the file was there; the content is needed at send(), so the
    // error must come from that call.
    ASSERT_TRUE(QFile::remove(path));
    client.login();
    const Outcome outcome = attempt([&] { client.send(); });
    EXPECT_TRUE(outcome.is<EMailFileError>()) << outcome.text().toStdString();
    EXPECT_TRUE(outcome.text().contains(QDir::toNativeSeparators(path))) << outcome.text().toStdString();
    // MAIL FROM is what opens a transaction. Its absence shows that the file was looked at before
    // the server heard of the message.
    EXPECT_FALSE(client.transcript().text().contains(u"MAIL FROM"_s)) << "nothing was sent";
    EXPECT_TRUE(client.isConnected()) << "the log-in stands for the next message";
    client.logout();
    // Checked after the log-out, when the session is over and nothing more can arrive.
    EXPECT_EQ(m_servers->received().size(), before);
}

// ---- Reading headers ----------------------------------------------------------------------------------------

TEST_F(TransportTest, HeadersOnlyGiveTheSameFieldsAsTheWholeMessage)
{
    // Headers in several states: plain UTF-8 in From and Subject, single Latin-1 bytes in X-Latin,
    // encoded words in two character sets, and a folded line. The Subject literal is broken before
    // the "e" because a hexadecimal escape would otherwise take that letter as another digit.
    const QByteArray raw = "From: J\xc3\xb6rg M\xc3\xbcller <joerg@shop.example>\r\n"
                           "To: seller@example.com\r\n"
                           "Subject: Gr\xc3\xbc\xc3\x9f"
                           "e vom H\xc3\xa4ndler\r\n"
                           "X-Latin: Caf\xe9 cr\xe8me\r\n"
                           "X-Encoded: =?UTF-8?B?w5xiZXJ3ZWlzdW5n?= =?ISO-8859-1?Q?_f=FCr?= Bestellung\r\n"
                           "X-Folded: first part\r\n\tsecond part\r\n  third part\r\n"
                           "Date: Wed, 12 Jan 2005 10:11:12 +0000\r\n"
                           "\r\n"
                           "Body line\r\n";
    m_servers->deliver(raw);
    TmsMessage message;
    TmsPOPClient client(&message);
    configure(client, "POP3_PORT", MailSecurity::TlsRequired);
    ASSERT_EQ(client.login(), 1);
    const QStringList names = {u"Subject"_s, u"X-Latin"_s, u"X-Encoded"_s, u"X-Folded"_s, u"Date"_s};
    client.retrieveHeaders();
    QStringList fromHeaders;
    for (const QString& name : names)
        fromHeaders << message.header(name);
    // Copied now, because retrieve() below fills the same message object again.
    const QStringList senderFromHeaders = {message.senderName(), message.senderAddress(), message.subject()};
    // An empty body shows that the header request did not quietly fetch the whole message.
    EXPECT_TRUE(message.body().isEmpty());
    client.retrieve();
    QStringList fromWhole;
    for (const QString& name : names)
        fromWhole << message.header(name);
    // Both ways must agree before the values themselves are checked, so the checks below hold for
    // either.
    EXPECT_EQ(fromHeaders, fromWhole);
    EXPECT_EQ(senderFromHeaders, (QStringList{message.senderName(), message.senderAddress(), message.subject()}));
    EXPECT_EQ(message.subject(), u"Grüße vom Händler"_s);
    EXPECT_EQ(message.senderName(), u"Jörg Müller"_s);
    // The byte E9 followed by a space is not valid UTF-8, so it has to be read as Latin-1, where
    // it is é.
    EXPECT_EQ(fromWhole.at(1), u"Café crème"_s);
    // White space between two neighbouring encoded words does not count. The space before "für"
    // comes from the underscore in the second word, where =FC is the ü.
    EXPECT_EQ(fromWhole.at(2), u"Überweisung für Bestellung"_s);
    // Only the first and last parts are looked for, so the white space left at the folds stays
    // open.
    EXPECT_TRUE(fromWhole.at(3).contains(u"first part"_s) && fromWhole.at(3).contains(u"third part"_s));
    client.disconnect();
}

// ---- POP3 deletion and refusals -----------------------------------------------------------------------------

TEST_F(TransportTest, Pop3DeletionsHappenOnlyAtDisconnect)
{
    for (int i = 1; i <= 3; ++i)
        m_servers->deliver(orderMessage(i));
    TmsMessage message;
    TmsPOPClient client(&message);
    configure(client, "POP3_PORT", MailSecurity::TlsRequired);

    // Marked, then aborted: the connection is dropped without QUIT and all three stay.
    ASSERT_EQ(client.login(), 3);
    // Messages are selected by an index from 0, so 0 and 2 are the first and third of three.
    for (int i : {0, 2}) {
        client.selectMessage(i);
        client.deleteMessage();
    }
    int disconnectedSignals = 0;
    // Connected after the log-in, so what it counts is the ending caused by abort(): one signal,
    // not two.
    QObject::connect(&client, &MailClient::disconnected, [&] { ++disconnectedSignals; });
    client.abort();
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(disconnectedSignals, 1);
    // deleteMessage() just marks. Had it sent DELE at once, the command would stand in the
    // transcript here.
    EXPECT_FALSE(client.transcript().text().contains(u"C: DELE"_s));
    // The same client can log in again after an abort, and the full count shows that the marks had
    // no effect.
    ASSERT_EQ(client.login(), 3);

    // Marked, then disconnected: the QUIT is accepted and the two are gone.
    for (int i : {0, 2}) {
        client.selectMessage(i);
        client.deleteMessage();
    }
    // The return value tells whether the server accepted the QUIT, and with it the deletions;
    // quitAccepted() gives the same answer afterwards.
    EXPECT_TRUE(client.disconnect());
    EXPECT_TRUE(client.quitAccepted());
    ASSERT_EQ(client.login(), 1);
    client.retrieve();
    // One message is left and it is the middle one, so the marks were applied to the right
    // messages.
    EXPECT_EQ(message.subject(), u"Order 2"_s);
    client.disconnect();
}

TEST_F(TransportTest, Pop3RefusedRequestDisconnectsAndDeletesNothing)
{
    for (int i = 1; i <= 3; ++i)
        m_servers->deliver(orderMessage(i));
    TmsMessage message;
    TmsPOPClient client(&message);
    configure(client, "POP3_PORT", MailSecurity::TlsRequired);
    ASSERT_EQ(client.login(), 3);
    client.selectMessage(0);
    client.deleteMessage();
    // Message 2 disappears under the server: its retrieval is refused.
    for (const char* sub : {"new", "cur"}) {
        // After the log-in the server may have moved the files from new to cur, so both are
        // searched.
        QDir dir(QDir(value("MAILDIR")).filePath(QString::fromLatin1(sub)));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            // The line end belongs to the search text; without it "Order 2" would also match
            // "Order 20".
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Subject: Order 2\r\n"))
                QFile::remove(dir.filePath(name));
        }
    }
    // Index 1 is message 2. The session still lists it, since its count was taken at the log-in.
    client.selectMessage(1);
    const Outcome outcome = attempt([&] { client.retrieve(); });
    ASSERT_TRUE(outcome.is<EmsServerError>())
        << outcome.text().toStdString() << client.transcript().text().toStdString();
    // A refusal ends the session without a QUIT, so the mark on message 1 is dropped too.
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.disconnect()) << "no session left to QUIT";
    // Three were delivered and one was removed by hand, which leaves orders 1 and 3.
    ASSERT_EQ(client.login(), 2) << "message 1 was only marked: it is still there";
    client.selectMessage(0);
    client.retrieve();
    EXPECT_EQ(message.subject(), u"Order 1"_s);
    client.disconnect();
}

// Shuts down this process's connection to the port, as a network failure would.
int breakConnectionTo(int port)
{
    // Counted so that the caller can insist on exactly one connection having been hit.
    int broken = 0;
    const QDir fds(u"/proc/self/fd"_s);
    for (const QString& entry : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const int fd = entry.toInt();
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // The call fails for descriptors that are not connected sockets, which filters out files
        // and pipes. IPv4 is enough because the servers listen on 127.0.0.1.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_INET)
            continue;
        // The port is stored in network byte order and has to be converted before comparing.
        // shutdown() ends the traffic but leaves the descriptor open, so the client still owns it
        // and meets the failure at its next request.
        if (ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) == port && ::shutdown(fd, SHUT_RDWR) == 0)
            ++broken;
    }
    return broken;
}

TEST_F(TransportTest, Pop3BrokenConnectionIsASocketErrorNeverASilentNewLogIn)
{
    for (int i = 1; i <= 2; ++i)
        m_servers->deliver(orderMessage(i));
    TmsMessage message;
    TmsPOPClient client(&message);
    configure(client, "POP3_PORT", MailSecurity::TlsRequired);
    ASSERT_EQ(client.login(), 2);
    client.selectMessage(0);
    // Marked before the break, to show below that a mark does not outlive its connection.
    client.deleteMessage();
    ASSERT_EQ(breakConnectionTo(port("POP3_PORT")), 1);
    client.selectMessage(1);
    const Outcome outcome = attempt([&] { client.retrieve(); });
    EXPECT_TRUE(outcome.is<EWinsockError>()) << outcome.text().toStdString();
    EXPECT_FALSE(client.isConnected());
    // Read before the log-in below, so a second AUTH could come only from retrieve() reconnecting
    // by itself.
    EXPECT_EQ(client.transcript().text().count(u"C: AUTH"_s), 1) << "no second log-in";
    ASSERT_EQ(client.login(), 2) << "the mark was dropped with the connection";
    client.disconnect();
}

TEST_F(TransportTest, Pop3ServerRefusingUidlGivesEmptyIds)
{
    m_servers->deliver(orderMessage(1));
    m_servers->deliver(orderMessage(2));
    TmsMessage message;
    TmsPOPClient client(&message);
    configure(client, "POP3_NOUIDL_PORT", MailSecurity::TlsRequired);
    // The refused UIDL must not make the log-in fail, unlike the refused retrieval in the test
    // above.
    ASSERT_EQ(client.login(), 2);
    EXPECT_TRUE(client.isConnected());
    for (int i = 0; i < 2; ++i) {
        client.selectMessage(i);
        EXPECT_EQ(client.uniqueId(), QString());
        client.retrieve();
        // The index counts from 0 and the orders from 1, so index 0 must give "Order 1".
        EXPECT_EQ(message.subject(), u"Order %1"_s.arg(i + 1));
    }
    EXPECT_TRUE(client.disconnect());
}

// ---- Time-outs and abort ------------------------------------------------------------------------------------

TEST_F(TransportTest, NeverGreetingServerTimesOutWhileTheProgramsTimersRun)
{
    // Needs no message object, since the log-in ends before any mail is handled.
    TmsPOPClient client;
    configure(client, "SILENT_PORT", MailSecurity::TlsRequired);
    // Replaces the 20 seconds from configure(); the connect itself succeeds, so this limit is the
    // one that ends the wait.
    client.setTimeoutSeconds(2);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // At 100 ms a wait of 2 seconds has room for about 20 ticks. Five are enough below, which
    // leaves a slow machine some margin.
    timer.start(100);
    QElapsedTimer elapsed;
    elapsed.start();
    const Outcome outcome = attempt([&] { client.login(); });
    const qint64 ms = elapsed.elapsed();
    // The wait for a greeting ends in a time-out error, whereas a connect that runs out of time is
    // a socket error in the next test.
    EXPECT_TRUE(outcome.is<EMailTimeoutError>()) << outcome.text().toStdString();
    // The bounds lie around the 2 seconds set above: an immediate failure is too early, and the 20
    // seconds of the default would be too late.
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 6000);
    EXPECT_GE(ticks, 5) << "events were processed during the wait";
    EXPECT_FALSE(client.isConnected());
}

TEST_F(TransportTest, ConnectTimeOutLimitsOnlyTheConnect)
{
    // A greeting after 3 s is awaited although the connect time-out is 2 s.
    m_servers->deliver(orderMessage(1));
    TmsPOPClient slow;
    configure(slow, "POP3_SLOW_PORT", MailSecurity::TlsRequired);
    // Shorter than the delay of the greeting. The general limit of 20 seconds stays as configure()
    // set it and covers the wait.
    slow.setConnectTimeoutSeconds(2);
    const Outcome slowOutcome = attempt([&] { EXPECT_EQ(slow.login(), 1); });
    EXPECT_FALSE(slowOutcome.error) << slowOutcome.text().toStdString();
    slow.disconnect();

    // A connect that never completes ends after the connect time-out, as a socket error.
    for (bool pop3 : {true, false}) {
        SCOPED_TRACE(pop3 ? "POP3" : "SMTP");
        TmsPOPClient pop;
        TmsSMTPClient smtp;
        MailClient& client = pop3 ? static_cast<MailClient&>(pop) : smtp;
        configure(client, "STALLED_PORT", MailSecurity::TlsRequired);
        // Here the connect limit has to act; the general one is still 20 seconds.
        client.setConnectTimeoutSeconds(1);
        QElapsedTimer elapsed;
        elapsed.start();
        const Outcome outcome = attempt([&] { pop3 ? void(pop.login()) : smtp.login(); });
        // The class is that of a socket error although the cause is a time limit, so the text is
        // checked for the cause.
        EXPECT_TRUE(outcome.is<EWinsockError>()) << outcome.text().toStdString();
        EXPECT_TRUE(outcome.text().contains(u"timed out"_s)) << outcome.text().toStdString();
        // Well under the 10 and 20 seconds of configure(), so the one-second limit must have ended
        // the call.
        EXPECT_LT(elapsed.elapsed(), 5000);
    }
}

TEST_F(TransportTest, AbortEndsARetrievalAndAGreetingWaitWithinASecond)
{
    // 20 MB, so that most of the message is still to come when the abort is called after the first
    // megabyte.
    const QByteArray big = orderMessage(1, 20 * 1024 * 1024);
    m_servers->deliver(big);
    TmsMessage message;
    TmsPOPClient client(&message);
    configure(client, "POP3_PORT", MailSecurity::TlsRequired);
    ASSERT_EQ(client.login(), 1);
    QElapsedTimer sinceAbort;
    QObject::connect(&client, &MailClient::transferProgress, [&](qint64 bytes) {
        // The timer doubles as a flag: it becomes valid at the first abort, so later signals do
        // not call it again. abort() runs here inside the retrieval it is to end.
        if (bytes > 1024 * 1024 && !sinceAbort.isValid()) {
            sinceAbort.start();
            client.abort();
        }
    });
    const Outcome outcome = attempt([&] { client.retrieve(); });
    // Without this a retrieval that reported no progress would leave the timer unstarted and its
    // reading without meaning.
    ASSERT_TRUE(sinceAbort.isValid());
    EXPECT_TRUE(outcome.is<EMailAbortedError>()) << outcome.text().toStdString();
    EXPECT_LT(sinceAbort.elapsed(), 1000);
    EXPECT_FALSE(client.isConnected());
    // Removes the slot before the second retrieval, which is to run to its end; the two null
    // pointers stand for any receiver and any slot.
    QObject::disconnect(&client, &MailClient::transferProgress, nullptr, nullptr);
    ASSERT_EQ(client.login(), 1);
    client.retrieve();
    // Every byte of the message must match, so nothing of the aborted transfer remains. Comparing
    // as a truth value keeps 20 MB out of a failure message.
    EXPECT_TRUE(message.rawData() == big);
    client.disconnect();

    // During the wait for a greeting that never comes.
    TmsSMTPClient silent;
    configure(silent, "SILENT_PORT", MailSecurity::TlsRequired);
    QElapsedTimer sinceGreetingAbort;
    // This fires while login() is still waiting, which works because the client processes events
    // during the wait.
    QTimer::singleShot(300, &silent, [&] {
        sinceGreetingAbort.start();
        silent.abort();
    });
    const Outcome greeting = attempt([&] { silent.login(); });
    EXPECT_TRUE(greeting.is<EMailAbortedError>()) << greeting.text().toStdString();
    // Shows that the abort really took place before the time it took is judged.
    ASSERT_TRUE(sinceGreetingAbort.isValid());
    EXPECT_LT(sinceGreetingAbort.elapsed(), 1000);
}
} // namespace
