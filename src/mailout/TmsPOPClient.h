#pragma once

#include "mailout/MailServerSettings.h"
#include "mailout/MailTranscript.h"

#include <QObject>
#include <QString>

#include <memory>

class TmsMessage;

// The POP3 client: log in, walk the server's messages by number, read unique IDs, sizes, headers or whole
// messages into its mail message, delete, disconnect. Every call blocks but keeps the program's events
// flowing; abort() (from an abort button) ends the current wait. Errors: `EmsServerError` (the server
// refused), `EWinsockError` (the connection failed), other EMailError kinds (certificate, abort, time-out).
class TmsPOPClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultPort = 110;

    explicit TmsPOPClient(TmsMessage* mailMessage = nullptr, QObject* parent = nullptr);
    ~TmsPOPClient() override;

    void setMailMessage(TmsMessage* message) { m_message = message; }
    TmsMessage* mailMessage() const { return m_message; }

    void setHost(const QString& host);
    void setPort(int port);
    void setUserName(const QString& userName);
    void setPassword(const QString& password);
    void setTls(MailServerSettings::Tls tls);
    void setTrustedCertificateFile(const QString& path);
    void setTimeoutSeconds(int seconds);
    const MailServerSettings& settings() const;

    // Connects and logs in; returns the number of messages on the server.
    int login();
    int messageCount() const { return m_count; }
    // Makes message i (0-based, clamped to the count) the current one.
    void selectMessage(int i);
    int currentMessage() const { return m_current; }
    // The server's unique ID of the current message; empty when the server gives none.
    QString uniqueId();
    // Size in bytes of the current message, as the server lists it.
    qint64 size();
    // Fills the mail message with the headers of the current message only.
    void retrieveHeaders();
    // Fills the mail message with the whole current message; transferProgress() reports the bytes.
    void retrieve();
    // Marks the current message for deletion; the server removes it when the session ends by disconnect().
    void deleteMessage();
    // Ends the session (QUIT, which commits deletions) and closes the connection. Never throws.
    void disconnect();

    bool isConnected() const { return m_connected; }
    bool isSecure() const;

    MailTranscript& transcript();
    // The file the transcript is written to, replacing it; empty for none.
    void setTranscriptFile(const QString& path) { m_transcriptFile = path; }
    const QString& transcriptFile() const { return m_transcriptFile; }
    bool writeTranscript() const;

public slots:
    // Ends the current wait or transfer with EMailAbortedError; the connection is then dropped.
    void abort();

signals:
    void connected();
    void disconnected();
    // Bytes of the current message received so far.
    void transferProgress(qint64 bytes);

private:
    struct Session;
    void requireConnected() const;
    void fetchListing();
    [[noreturn]] void failAndDrop(std::exception_ptr error);
    void drop();
    void setConnected(bool connected);

    std::unique_ptr<Session> m_session;
    TmsMessage* m_message = nullptr;
    QString m_transcriptFile;
    int m_count = 0;
    int m_current = 0;
    bool m_connected = false;
};
