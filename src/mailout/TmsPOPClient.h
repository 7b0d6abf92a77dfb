#pragma once

#include "mailout/MailClient.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class TmsMessage;

// The POP3 client: log in (LIST, then UIDL), walk the server's messages by number, read unique IDs, sizes,
// headers (TOP n 0) or whole messages (RETR) into its mail message, mark messages for deletion, disconnect.
// Every request runs on the logged-in connection: the server renumbers its messages on a new one, so a request
// that would need a new connection fails with `EWinsockError`. Deletions are only marked until disconnect()
// sends them with QUIT; an abort or a broken connection drops the connection without QUIT (nothing deleted).
class TmsPOPClient : public MailClient
{
    Q_OBJECT
public:
    static constexpr int DefaultPort = 110;

    explicit TmsPOPClient(TmsMessage* mailMessage = nullptr, QObject* parent = nullptr);
    ~TmsPOPClient() override;

    void setMailMessage(TmsMessage* message) { m_message = message; }
    TmsMessage* mailMessage() const { return m_message; }

    // Connects and logs in; returns the number of messages on the server. A server that refuses UIDL is
    // logged into again, and its unique IDs are then empty.
    int login();
    int messageCount() const { return int(m_listing.size()); }
    // Makes message i (0-based, clamped to the count) the current one.
    void selectMessage(int i);
    int currentMessage() const { return m_current; }
    // The server's unique ID of the current message; empty when the server gives none.
    QString uniqueId();
    // Size in bytes of the current message, as the server lists it.
    qint64 size();
    // Fills the mail message with the headers of the current message only, as the server sent them.
    void retrieveHeaders();
    // Fills the mail message with the whole current message; transferProgress() reports the bytes.
    void retrieve();
    // Marks the current message for deletion; disconnect() deletes the marked messages.
    void deleteMessage();
    int markedCount() const { return int(m_marked.size()); }
    // Sends DELE for every marked message, then QUIT, and closes the connection. True when the server accepted
    // the QUIT, which commits the deletions. Never throws.
    bool disconnect();
    // Whether the latest disconnect() had its QUIT accepted.
    bool quitAccepted() const { return m_quitAccepted; }

private:
    struct Listed
    {
        int number = 0;
        qint64 size = 0;
    };
    void requireConnected() const;
    void list();
    int currentNumber() const { return m_listing.at(m_current).number; }

    TmsMessage* m_message = nullptr;
    QList<Listed> m_listing;
    QHash<int, QString> m_uids;
    QSet<int> m_marked;
    int m_current = 0;
    bool m_quitAccepted = false;
};
