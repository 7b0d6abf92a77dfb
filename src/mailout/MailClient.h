#pragma once

#include "mailout/MailServerSettings.h"
#include "mailout/MailTranscript.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

// What both mail clients share: the server settings, the transcript, the connected flag, abort, and one
// libcurl session driven on the calling (GUI) thread. Every wait runs in slices of at most 100 ms with the
// program's events processed between them, and abort() wakes the wait, so a call ends within a second of an
// abort. The TCP connect is our own (non-blocking, within the connect time-out); TLS, the greeting, the log-in
// and every reply get the read time-out. Errors: `EmsServerError` (the server refused: its reply text),
// `EWinsockError` (the connection failed or broke: the socket's text), `EMailCertificateError`,
// `EMailTimeoutError`, `EMailAbortedError`, or a general EMailError (a security setting the server cannot meet).
class MailClient : public QObject
{
    Q_OBJECT
public:
    // What the latest log-in found out.
    struct SessionInfo
    {
        bool secure = false;
        // "TLSv1.3"; empty without TLS.
        QString tlsVersion;
        // The server certificate's subject and issuer, one-line form ("CN=mail.example.com").
        QString certificateSubject;
        QString certificateIssuer;
        // "CRAM-MD5", "PLAIN", "LOGIN", "USER" (POP3 USER/PASS); empty when no log-in was made.
        QString authMechanism;
    };

    ~MailClient() override;

    void setHost(const QString& host) { m_settings.host = host; }
    void setPort(int port) { m_settings.port = port; }
    void setUserName(const QString& userName) { m_settings.userName = userName; }
    void setPassword(const QString& password) { m_settings.password = password; }
    void setSecurity(MailSecurity security) { m_settings.security = security; }
    void setTrustedCertificateFile(const QString& path) { m_settings.trustedCertificateFile = path; }
    void setConnectTimeoutSeconds(int seconds) { m_settings.connectTimeoutSeconds = seconds; }
    void setTimeoutSeconds(int seconds) { m_settings.timeoutSeconds = seconds; }
    void setAccountName(const QString& name) { m_settings.accountName = name; }
    void setSettings(const MailServerSettings& settings) { m_settings = settings; }
    const MailServerSettings& settings() const { return m_settings; }

    // Fixed addresses for host names, as "HOST:PORT:ADDRESS" entries (curl's resolve list): lets the tests and
    // `quorvane-cli account-test` reach a server by a certificate's name. Empty: the system's resolver only.
    void setResolve(const QStringList& entries) { m_resolve = entries; }

    bool isConnected() const { return m_connected; }
    bool isSecure() const { return m_connected && m_info.secure; }
    const SessionInfo& sessionInfo() const { return m_info; }

    MailTranscript& transcript() { return m_transcript; }
    // The file the transcript is written to, replacing it; empty for none.
    void setTranscriptFile(const QString& path) { m_transcriptFile = path; }
    const QString& transcriptFile() const { return m_transcriptFile; }
    bool writeTranscript() const;

public slots:
    // Ends the current wait or transfer with EMailAbortedError; the connection is dropped without a word to
    // the server. Called between requests it drops the connection at once.
    void abort();

signals:
    void connected();
    void disconnected();
    // Bytes of the current message received (POP3) or sent (SMTP) so far.
    void transferProgress(qint64 bytes);

protected:
    enum class Protocol
    {
        Pop3,
        Smtp
    };

    // One request on the session's connection. The first request of a session connects and logs in.
    struct Request
    {
        // Appended to "scheme://host:port": "/" or "/3".
        QByteArray path = "/";
        // Instead of the protocol's default command ("DELE", "UIDL", "TOP 3 0", "NOOP", "QUIT").
        QByteArray customRequest;
        bool noBody = false;
        // Receives the response data; nullptr to drop it.
        QByteArray* received = nullptr;
        bool reportProgress = false;
        // SMTP: an upload of the message in this device, to these envelope addresses.
        QIODevice* upload = nullptr;
        qint64 uploadSize = -1;
        QByteArray mailFrom;
        QList<QByteArray> recipients;
        // SASL mechanisms to offer ("AUTH=CRAM-MD5;AUTH=PLAIN;AUTH=LOGIN"); empty for curl's defaults.
        QByteArray loginOptions;
    };

    MailClient(Protocol protocol, int defaultPort, QObject* parent);

    // Runs request; on failure the connection is dropped (unless the server merely refused a command and the
    // connection is still there) and the mapped error thrown.
    void perform(const Request& request);
    bool sessionOpen() const;
    // True once the connection exists: later requests must run on it, never on a new one.
    void setLoggedIn();
    // Closes the connection without QUIT (nothing the server was asked to do is committed) and resets the
    // session; emits disconnected() when connected.
    void dropConnection();
    // Sends QUIT as a request; true when the server accepted it. The connection is closed afterwards.
    bool quit();
    void setConnected(bool connected);
    // Thrown when a request is made without a session.
    [[noreturn]] void notConnected() const;
    QString describeServer() const;
    // True when the latest failure was a server offering none of the log-in methods asked for.
    bool lastFailureWasNoMechanism() const { return m_lastFailureNoMechanism; }
    // The server's final reply lines to the latest command, without status codes.
    QString lastReplyText() const;

private:
    struct Session;
    friend struct MailClientCallbacks;

    bool implicitTls() const;
    QByteArray baseUrl() const;
    void configure(const Request& request);
    [[noreturn]] void fail(int curlCode, const Request& request);
    void traceDebug(int type, const char* data, size_t size);
    void noteTls();

    Protocol m_protocol;
    int m_defaultPort;
    MailServerSettings m_settings;
    QStringList m_resolve;
    MailTranscript m_transcript;
    QString m_transcriptFile;
    SessionInfo m_info;
    std::unique_ptr<Session> m_session;
    bool m_connected = false;
    bool m_busy = false;
    bool m_abortRequested = false;
    bool m_lastFailureNoMechanism = false;
};
