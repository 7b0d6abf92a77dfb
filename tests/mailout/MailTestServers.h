#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

// The local Dovecot and aiosmtpd servers that scripts/test-servers.sh starts. The folder is named by
// QUORVANE_TEST_SERVERS; its servers.env gives ports, the test account, the certificate and the folders.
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
    QString certificate() const { return value(QStringLiteral("CERT")); }

    // Empties the test account's POP3 mailbox.
    void clearMailbox() const;
    // Puts a message into the mailbox as the server will serve it (as a new message, owned by the mail user).
    void deliver(const QByteArray& message) const;

    // What the SMTP server received, oldest first: the summary of each message (see test-servers.sh).
    QList<QJsonObject> received() const;
    QByteArray receivedFile(const QString& name) const;

private:
    QMap<QString, QString> m_values;
};

// Skips the test when the servers are not there (a plain ctest run); scripts/test.sh always starts them.
#define REQUIRE_MAIL_SERVERS(servers)                                                                               \
    QString whyNoServers;                                                                                           \
    const MailTestServers* servers = MailTestServers::find(&whyNoServers);                                          \
    if (!servers)                                                                                                   \
    GTEST_SKIP() << whyNoServers.toStdString()
