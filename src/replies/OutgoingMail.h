#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class EMailError;
class TDataModule1;

// One message on its way out: who sends it through which account, to whom, the rich text (signature
// included) and the files to attach.
struct OutgoingMessage
{
    QString accountDescription{};
    QString senderName{};
    QString senderAddress{};
    QString subject{};
    QString toName{};
    QString toAddress{};
    QString richText{};
    QStringList attachments{};
};

// The send steps the reply, compose and queue windows share, without widgets: the body, the log-in with its
// error texts, the online check, the queued record and the sent copy in the "Out" mailbox. The windows keep
// their own order of steps and their messages.
class OutgoingMail
{
public:
    // Which window sends: the sent copy differs in its date, body and size.
    enum class Path
    {
        Reply,
        Compose,
        Queue
    };
    enum class Outcome
    {
        Sent,
        Queued
    };
    struct Result
    {
        Outcome outcome = Outcome::Sent;
        // The log-in failure's text; empty when sent or when the machine was offline.
        QString loginError;
    };

    // The "Out" mailbox and the "server as of" value that marks a sent copy (a mail that never was on a server).
    static constexpr int OutMailBox = 1;
    static QDate sentCopyServerDate() { return QDate(1899, 12, 29); }

    explicit OutgoingMail(TDataModule1& dm);

    // A From or To box's text: the name between the first two double quotes, the address strictly between the
    // first "<" and the first ">" (empty when either is missing or ">" comes first; a bare address is empty).
    struct AddressText
    {
        QString name;
        QString address;
    };
    static AddressText splitAddressText(const QString& text);

    // The error text of a failed log-in: "<account> => <why>".
    static QString loginErrorText(const QString& accountDescription, const EMailError& error);

    // The body lines and content type of a rich text: plain lines or the HTML document.
    struct Body
    {
        QStringList lines;
        QString contentType;
    };
    static Body body(const QString& richText, bool plainText);
    // The rich text with the signature after two empty lines (an empty signature adds nothing).
    static QString withSignature(const QString& richText, const QString& signatureRichText);

    // Sends through the current SMTP account: online check, log-in, send, the sent copy when "SaveToOutMailBox"
    // is on, the transcript. Offline or a refused log-in queue the message instead (Outcome::Queued). Other mail
    // errors and store errors are thrown; a queued record being inserted is cancelled first.
    Result send(const OutgoingMessage& message, Path path);

    // The steps of send() one by one, for windows that send several messages through one log-in (a mailing, the
    // queue). logIn() checks the connection, loads the current SMTP account and logs in; it returns false when
    // offline (error left empty) or when the server or the socket refused the log-in (error filled). Other errors
    // are thrown. sendLoggedIn() sends one message and stores its sent copy when "SaveToOutMailBox" is on; mail
    // errors are thrown with the client still logged in. logOut() logs out and writes the transcript.
    bool logIn(const QString& accountDescription, QString* error);
    void sendLoggedIn(const OutgoingMessage& message, Path path);
    void logOut();

    // Stores the message in the outgoing queue; a store error cancels the record and is thrown.
    void queue(const OutgoingMessage& message);
    // Stores the copy of a sent message in the "Out" mailbox and returns its unique ID ("SENT " and the time to
    // the millisecond, then " #2", " #3"... while that one is taken). A store error cancels the copy silently
    // (an empty text is returned).
    QString storeSentCopy(const OutgoingMessage& message, Path path, const QDateTime& now);

private:
    // A mailing sends one text to many recipients: its body and plain text are made once, not per message.
    const Body& cachedBody(const QString& richText, bool plainText);
    const QString& cachedPlainText(const QString& richText);

    TDataModule1& m_dm;
    struct BodyCache
    {
        QString richText;
        bool plainText = false;
        Body body;
    };
    std::optional<BodyCache> m_body;
    std::optional<std::pair<QString, QString>> m_plainText;
};
