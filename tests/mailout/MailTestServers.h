#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// The local mail servers that scripts/test-servers.sh starts (its head comment says what each offers). The
// state folder is named by QUORVANE_TEST_SERVERS; its servers.env gives ports, the test account, certificates,
// names and folders. Every server listens on host() (127.0.0.1).
class MailTestServers
{
public:
    // The running servers, or nullptr with the reason in whyNot.
    static const MailTestServers* find(QString* whyNot);

    QString value(const QString& key) const { return m_values.value(key); }
    int port(const QString& key) const { return m_values.value(key).toInt(); }
    QString host() const { return value(QStringLiteral("HOST")); }
    QString user() const { return value(QStringLiteral("USER")); }
    QString password() const { return value(QStringLiteral("PASSWORD")); }

    // Dovecot: POP3 offering STLS, and POP3 over implicit TLS.
    int pop3Port() const { return port(QStringLiteral("POP3_PORT")); }
    int pop3sPort() const { return port(QStringLiteral("POP3S_PORT")); }
    // Proxies before Dovecot, recording what the client sent (pop3ProxyLog()): one drops STLS from CAPA and
    // refuses it; one refuses UIDL; one greets greetingDelaySeconds() late. The last two offer STLS.
    int pop3StripPort() const { return port(QStringLiteral("POP3_STRIP_PORT")); }
    int pop3NoUidlPort() const { return port(QStringLiteral("POP3_NOUIDL_PORT")); }
    int pop3SlowGreetingPort() const { return port(QStringLiteral("POP3_SLOW_PORT")); }
    int greetingDelaySeconds() const { return port(QStringLiteral("GREETING_DELAY")); }
    // Accepts connections and never greets.
    int silentPort() const { return port(QStringLiteral("SILENT_PORT")); }
    // Connects to it never complete (a full backlog); use only with a connect time-out.
    int stalledPort() const { return port(QStringLiteral("STALLED_PORT")); }

    // aiosmtpd: STARTTLS with AUTH CRAM-MD5, LOGIN and PLAIN; the same over implicit TLS; one refusing EHLO
    // (no TLS, no AUTH); STARTTLS with a single AUTH mechanism each; AUTH without STARTTLS.
    int smtpPort() const { return port(QStringLiteral("SMTP_PORT")); }
    int smtpsPort() const { return port(QStringLiteral("SMTPS_PORT")); }
    int smtpHeloPort() const { return port(QStringLiteral("SMTP_HELO_PORT")); }
    int smtpLoginOnlyPort() const { return port(QStringLiteral("SMTP_LOGIN_PORT")); }
    int smtpPlainOnlyPort() const { return port(QStringLiteral("SMTP_PLAIN_PORT")); }
    int smtpCramOnlyPort() const { return port(QStringLiteral("SMTP_CRAM_PORT")); }
    int smtpNoTlsPort() const { return port(QStringLiteral("SMTP_NOTLS_PORT")); }
    // The largest message the SMTP servers take, in bytes.
    qint64 smtpSizeLimit() const { return value(QStringLiteral("SMTP_SIZE_LIMIT")).toLongLong(); }

    // Trust for connections by address (no name sent): the default leaf and the root CA in one file.
    QString certificate() const { return value(QStringLiteral("CERT")); }
    // The private root CA alone; every chain below ends in it.
    QString caCertificate() const { return value(QStringLiteral("CA_CERT")); }
    // Names the servers know (reach them with resolveEntry()): two with their own certificate, one serving an
    // unrelated certificate before the intermediate, one without the intermediate, one with an expired leaf.
    // Any other name, unknownName() for one, gets the default certificate (localhost, 127.0.0.1).
    QString nameA() const { return value(QStringLiteral("TLS_NAME_A")); }
    QString nameB() const { return value(QStringLiteral("TLS_NAME_B")); }
    QString disorderedChainName() const { return value(QStringLiteral("TLS_NAME_DISORDER")); }
    QString noIntermediateName() const { return value(QStringLiteral("TLS_NAME_NOCHAIN")); }
    QString expiredName() const { return value(QStringLiteral("TLS_NAME_EXPIRED")); }
    QString unknownName() const { return value(QStringLiteral("TLS_NAME_UNKNOWN")); }
    // "NAME:PORT:127.0.0.1", for MailClient::setResolve().
    QString resolveEntry(const QString& name, int port) const;

    QString benchUser() const { return value(QStringLiteral("BENCH_USER")); }

    // Empties the test account's POP3 mailbox.
    void clearMailbox() const;
    // Puts a message into the mailbox as the server will serve it (as a new message, owned by the mail user).
    void deliver(const QByteArray& message) const;

    // What the SMTP servers received, oldest first: the summary of each message (see test-servers.sh).
    QList<QJsonObject> received() const;
    QByteArray receivedFile(const QString& name) const;

    // The SMTP servers' record, oldest first, of one port (all ports when 0): {"port", "session", "command",
    // "tls"} for each command line (AUTH arguments masked) and {"port", "session", "auth", "login", "success",
    // "tls"} for each AUTH exchange. Written before the server replies.
    QList<QJsonObject> smtpLog(int port = 0) const;
    // The POP3 proxies' record, oldest first, of one port (all when 0): {"port", "session", "line", "tls"} for
    // each line a client sent, credentials included.
    QList<QJsonObject> pop3ProxyLog(int port = 0) const;

private:
    QMap<QString, QString> m_values;
};

// Skips the test when the servers are not there (a plain ctest run); scripts/test.sh always starts them.
#define REQUIRE_MAIL_SERVERS(servers)                                                                               \
    QString whyNoServers;                                                                                           \
    const MailTestServers* servers = MailTestServers::find(&whyNoServers);                                          \
    if (!servers)                                                                                                   \
    GTEST_SKIP() << whyNoServers.toStdString()
