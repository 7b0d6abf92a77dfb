/*
 * Carries a message from rich text to the mail server, or into a queue record when the log-in
 * fails. send() runs logIn(), sendLoggedIn() and logOut() in that order; a caller with many
 * messages runs the same steps itself and owes one logOut() after a successful logIn(), even when
 * a send throws. All steps share the data module's single SMTP client, settings and database. The
 * object also remembers the last text it converted, which ties the references returned by the
 * cache methods to its own lifetime.
 */
#include "replies/OutgoingMail.h"

#include "base/InternetConnection.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "datamodule/MailAccounts.h"
#include "mailout/MailErrors.h"
#include "mailout/TmsMessage.h"
#include "mailout/TmsSMTPClient.h"
#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::Literals::StringLiterals;

namespace {
// Parsing through QTextDocument drops the tags and resolves entities: "<p>a &amp; b</p>" becomes
// "a & b".
QString plainText(const QString& richText)
{
    QTextDocument document;
    document.setHtml(richText);
    return document.toPlainText();
}
} // namespace

OutgoingMail::OutgoingMail(TDataModule1& dm) : m_dm(dm) {}

OutgoingMail::AddressText OutgoingMail::splitAddressText(const QString& text)
{
    AddressText result;
    const qsizetype open = text.indexOf(u'<');
    const qsizetype close = text.indexOf(u'>');
    // The test also covers a missing ">", where close is -1. With "<" at 10 and ">" at 16, mid(11,
    // 5) takes the five characters between them. Name and address are searched for separately, so
    // one can be found without the other.
    if (open >= 0 && close > open)
        result.address = text.mid(open + 1, close - open - 1);
    const qsizetype firstQuote = text.indexOf(u'"');
    const qsizetype secondQuote = firstQuote >= 0 ? text.indexOf(u'"', firstQuote + 1) : -1;
    if (secondQuote > firstQuote)
        result.name = text.mid(firstQuote + 1, secondQuote - firstQuote - 1);
    return result;
}

QString OutgoingMail::loginErrorText(const QString& accountDescription, const EMailError& error)
{
    QString why = error.text();
    // Only a server error with a blank text gets the stock sentence; a socket error keeps its own
    // text. The cast is on a pointer, so another error type gives null rather than an exception.
    if (dynamic_cast<const EmsServerError*>(&error) && why.trimmed().isEmpty())
        why = u"Could not log into SMTP Server, this service may require you to be using their network"_s;
    return u"%1 => %2"_s.arg(accountDescription, why);
}

QString OutgoingMail::withSignature(const QString& richText, const QString& signatureRichText)
{
    // The visible text is tested, not the string: an empty rich text document still has HTML
    // markup, so its string is not empty. Without a signature the text is returned untouched, not
    // rewritten by toHtml().
    if (plainText(signatureRichText).trimmed().isEmpty())
        return richText;
    QTextDocument document;
    document.setHtml(richText);
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    // The first new block ends the last line of the text, the second and third leave two empty
    // lines, and the signature starts in the third.
    end.insertBlock();
    end.insertBlock();
    end.insertBlock();
    end.insertHtml(signatureRichText);
    return document.toHtml();
}

// Empty lines survive the split: "a", an empty line and "b" give three entries. The HTML form is
// the document as Qt writes it out again, not the string passed in.
OutgoingMail::Body OutgoingMail::body(const QString& richText, bool plain)
{
    QTextDocument document;
    document.setHtml(richText);
    if (plain)
        return {document.toPlainText().split(u'\n'), u"text/plain"_s};
    return {document.toHtml().split(u'\n'), u"text/html"_s};
}

const OutgoingMail::Body& OutgoingMail::cachedBody(const QString& richText, bool plainText)
{
    // Holds one entry, keyed by both text and format, so a change of the plain-text setting also
    // rebuilds it. The returned reference points into the cache, and a call with another key
    // overwrites what it refers to.
    if (!m_body || m_body->plainText != plainText || m_body->richText != richText)
        m_body = BodyCache{richText, plainText, body(richText, plainText)};
    return m_body->body;
}

const QString& OutgoingMail::cachedPlainText(const QString& richText)
{
    if (!m_plainText || m_plainText->first != richText)
        m_plainText = std::pair{richText, plainText(richText)};
    return m_plainText->second;
}

void OutgoingMail::queue(const OutgoingMessage& message)
{
    auto queued = TmeDBISAMTable::openCursor(m_dm.database(), u"EmailsToSend.DAT"_s);
    queued->insert();
    try {
        queued->setValue(u"SMTPDescription"_s, message.accountDescription);
        queued->setValue(u"SenderName"_s, message.senderName);
        queued->setValue(u"SenderAddress"_s, message.senderAddress);
        queued->setValue(u"Subject"_s, message.subject);
        queued->setValue(u"ToName"_s, message.toName);
        queued->setValue(u"ToAddress"_s, message.toAddress);
        queued->setValue(u"Text"_s, message.richText);
        // One attachment per line; the record holds the names, not the contents of the files.
        queued->setValue(u"Attached"_s, message.attachments.join(u'\n'));
        queued->post();
    } catch (...) {
        // post() may already have ended the edit when it throws, so the state is checked before
        // cancelling.
        if (queued->isEditing())
            queued->cancel();
        throw;
    }
}

QString OutgoingMail::storeSentCopy(const OutgoingMessage& message, Path path, const QDateTime& now)
{
    auto mails = TmeDBISAMTable::openCursor(m_dm.database(), u"EMails.DAT"_s, u"EMailsTableIndex1"_s);
    // Two sends in one millisecond (a mailing to a fast server) would give the same ID, and the unique key
    // would drop the second copy.
    const QString base = u"SENT "_s + now.toString(u"MM/dd/yyyy hh:mm:ss:zzz"_s);
    QString id = base;
    // The suffix is added to base each time, not to the last id. If the plain ID and " #2" are
    // taken, the third try is " #3" and the loop ends.
    for (int n = 2; mails->findKey({false, 0, id}); ++n)
        id = base + u" #"_s + QString::number(n);

    const QString& plain = cachedPlainText(message.richText);
    // For the rich text "<b>Hi</b>", Compose stores "Hi" with size 2 and the exact time. Reply
    // stores the markup with size 2, and Queue stores the markup with size 9, both dated at
    // midnight. Sizes count QString characters, not bytes.
    QDateTime date = path == Path::Compose ? now : QDateTime(now.date(), QTime(0, 0));
    const QString body = path == Path::Compose ? plain : message.richText;
    const int size = int(path == Path::Queue ? message.richText.size() : plain.size());
    mails->insert();
    try {
        mails->setValue(u"Deleted"_s, false);
        mails->setValue(u"UniqueID"_s, id);
        mails->setValue(u"Date"_s, date);
        mails->setValue(u"Sender"_s, message.senderName.left(30));
        mails->setValue(u"SenderAddress"_s, message.senderAddress);
        mails->setValue(u"Subject"_s, message.subject);
        mails->setValue(u"Body"_s, body);
        mails->setValue(u"Size"_s, size);
        mails->setValue(u"DateString"_s, QString());
        mails->setValue(u"New"_s, false);
        mails->setValue(u"OnServerAsOf"_s, sentCopyServerDate());
        mails->setValue(u"PopNum"_s, 0);
        mails->setValue(u"MailBox"_s, OutMailBox);
        // A refused post() and a thrown StoreError both give an empty ID. When sendLoggedIn()
        // calls this the mail has already gone out, so neither is reported as a failed send.
        if (!mails->post())
            return {};
    } catch (const StoreError&) {
        if (mails->isEditing())
            mails->cancel();
        return {};
    }
    return id;
}

bool OutgoingMail::logIn(const QString& accountDescription, QString* error)
{
    if (error)
        error->clear();
    if (!InternetConnection::isConnected())
        return false;
    TmsSMTPClient& client = m_dm.SendClient;
    try {
        // The account is loaded before each log-in, so a change of account takes effect at the
        // next one.
        MailAccounts::loadSendClient(m_dm);
        client.login();
        return true;
    } catch (const EmsServerError& e) {
        if (error)
            *error = loginErrorText(accountDescription, e);
    } catch (const EWinsockError& e) {
        if (error)
            *error = loginErrorText(accountDescription, e);
    }
    // Reached only after a caught error, since success has already returned. The client is logged
    // out here, so send() can go straight to queue() after a false result.
    client.logout();
    return false;
}

void OutgoingMail::sendLoggedIn(const OutgoingMessage& message, Path path)
{
    TmsSMTPClient& client = m_dm.SendClient;
    // The client is shared and keeps a pointer to its message. The local mail dies with the try
    // block, so the old pointer is put back on both ways out; otherwise the client would be left
    // pointing at a destroyed object.
    TmsMessage* const shared = client.mailMessage();
    try {
        TmsMessage mail;
        mail.setSender(message.senderName, message.senderAddress);
        mail.setSubject(message.subject);
        mail.addRecipient(message.toAddress, message.toName);
        const Body& b = cachedBody(message.richText, m_dm.settings().sendPlainText);
        mail.setBody(b.lines);
        mail.setContentType(b.contentType);
        for (const QString& file : message.attachments)
            mail.addAttachment(file);
        client.setMailMessage(&mail);
        client.send();
        client.setMailMessage(shared);
    } catch (...) {
        client.setMailMessage(shared);
        throw;
    }
    // Comes after send() has returned, so a message that failed to go out leaves no copy.
    if (m_dm.settings().saveToOutMailBox)
        storeSentCopy(message, path, QDateTime::currentDateTime());
}

void OutgoingMail::logOut()
{
    m_dm.SendClient.logout();
    m_dm.SendClient.writeTranscript();
}

OutgoingMail::Result OutgoingMail::send(const OutgoingMessage& message, Path path)
{
    Result result;
    if (!logIn(message.accountDescription, &result.loginError)) {
        queue(message);
        result.outcome = Outcome::Queued;
        return result;
    }
    try {
        sendLoggedIn(message, path);
    } catch (...) {
        // An error after the log-in does not queue the message: the client is logged out and the
        // error goes on to the caller.
        logOut();
        throw;
    }
    logOut();
    return result;
}
