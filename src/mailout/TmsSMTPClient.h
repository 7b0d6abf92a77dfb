#pragma once

#include "mailout/MailClient.h"

#include <QString>

class TmsMessage;

// The SMTP client: log in once (a NOOP request: connect, EHLO falling back to HELO where the security setting
// allows, STARTTLS, AUTH with the strongest of CRAM-MD5, PLAIN and LOGIN when a user ID is set), send any number
// of messages on that connection, log out (QUIT). Errors as for MailClient.
class TmsSMTPClient : public MailClient
{
    Q_OBJECT
public:
    static constexpr int DefaultPort = 25;

    explicit TmsSMTPClient(TmsMessage* mailMessage = nullptr, QObject* parent = nullptr);
    ~TmsSMTPClient() override;

    void setMailMessage(TmsMessage* message) { m_message = message; }
    TmsMessage* mailMessage() const { return m_message; }

    void setUserId(const QString& userId) { setUserName(userId); }

    void login();
    // Sends the mail message: its sender, every recipient, the data. The message is written to a private
    // temporary file first (attachments are read from their files now), then streamed to the server.
    void send();
    // QUIT, then the connection is closed. Never throws.
    void logout();
    void disconnect() { logout(); }

private:
    TmsMessage* m_message = nullptr;
};
