#pragma once

#include "mailout/MailServerSettings.h"
#include "mailout/MailTranscript.h"

#include <QObject>
#include <QString>

#include <memory>

class TmsMessage;

// The SMTP client: log in once (EHLO, falling back to HELO; STARTTLS when offered; AUTH LOGIN when a user ID
// is set), send any number of messages, log out. Errors as for TmsPOPClient.
class TmsSMTPClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultPort = 25;

    explicit TmsSMTPClient(TmsMessage* mailMessage = nullptr, QObject* parent = nullptr);
    ~TmsSMTPClient() override;

    void setMailMessage(TmsMessage* message) { m_message = message; }
    TmsMessage* mailMessage() const { return m_message; }

    void setHost(const QString& host);
    void setPort(int port);
    void setUserId(const QString& userId);
    void setPassword(const QString& password);
    void setTls(MailServerSettings::Tls tls);
    void setTrustedCertificateFile(const QString& path);
    void setTimeoutSeconds(int seconds);
    const MailServerSettings& settings() const;

    void login();
    // Sends the mail message: its sender, every recipient, the data.
    void send();
    // QUIT, then the connection is closed. Never throws.
    void logout();
    void disconnect();

    bool isConnected() const { return m_connected; }
    bool isSecure() const;

    MailTranscript& transcript();
    void setTranscriptFile(const QString& path) { m_transcriptFile = path; }
    const QString& transcriptFile() const { return m_transcriptFile; }
    bool writeTranscript() const;

public slots:
    void abort();

signals:
    void connected();
    void disconnected();
    // Bytes of the current message sent so far.
    void transferProgress(qint64 bytes);

private:
    struct Session;
    [[noreturn]] void failAndDrop(std::exception_ptr error);
    void drop();
    void setConnected(bool connected);

    std::unique_ptr<Session> m_session;
    TmsMessage* m_message = nullptr;
    QString m_transcriptFile;
    bool m_connected = false;
};
