/*
 * Runs a POP3 session through the requests of the base class and keeps the server's listing in
 * memory between them. Logging in fills the listing and then the unique IDs; the selected index
 * points into that listing, and the message calls translate it to the server's own number.
 * Downloaded text is handed to the mail message, which parses it. Deletions are collected as
 * server numbers and sent at disconnect, where QUIT follows only if each DELE went through.
 */
#include "mailout/TmsPOPClient.h"

#include "mailout/MailErrors.h"
#include "mailout/TmsMessage.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The strongest the server offers of these, in curl's order of preference.
const QByteArray SaslMechanisms = "AUTH=CRAM-MD5;AUTH=PLAIN;AUTH=LOGIN";

// "1 1234\r\n2 77\r\n" -> the pairs of number and rest of line.
QList<QPair<int, QByteArray>> numberedLines(const QByteArray& data)
{
    // Lines without a number and a blank are skipped: a status line such as "+OK 2 messages" fails
    // the number conversion, and a lone "." has no blank. "2 77\r" is trimmed first and gives the
    // pair 2 and "77".
    QList<QPair<int, QByteArray>> lines;
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        const qsizetype blank = line.indexOf(' ');
        if (blank <= 0)
            continue;
        bool ok = false;
        const int number = line.left(blank).toInt(&ok);
        if (ok && number > 0)
            lines.append({number, line.mid(blank + 1).trimmed()});
    }
    return lines;
}
} // namespace

TmsPOPClient::TmsPOPClient(TmsMessage* mailMessage, QObject* parent)
    : MailClient(Protocol::Pop3, DefaultPort, parent), m_message(mailMessage)
{}

TmsPOPClient::~TmsPOPClient() = default;

// Both conditions are needed, because the message numbers held here belong to the session that
// listed them.
void TmsPOPClient::requireConnected() const
{
    if (!isConnected() || !sessionOpen())
        notConnected();
}

void TmsPOPClient::list()
{
    QByteArray listing;
    Request request;
    request.received = &listing;
    request.loginOptions = SaslMechanisms;
    try {
        perform(request);
    } catch (const EMailError&) {
        if (!lastFailureWasNoMechanism())
            throw;
        // The server offers no SASL mechanism we know: its plain USER and PASS, under the same security.
        transcript().note(u"no SASL mechanism offered: USER and PASS"_s);
        // The failed attempt may have left bytes in the buffer, and the retry writes to the same
        // one.
        listing.clear();
        request.loginOptions.clear();
        perform(request);
    }
    setLoggedIn();
    m_listing.clear();
    for (const auto& [number, rest] : numberedLines(listing))
        m_listing.append({number, rest.toLongLong()});
}

int TmsPOPClient::login()
{
    // Logging in over an open session ends that session properly, so deletions marked in it are
    // sent before the lists are emptied.
    if (isConnected() || sessionOpen())
        disconnect();
    m_listing.clear();
    m_uids.clear();
    m_marked.clear();
    m_current = 0;
    list();
    QByteArray uids;
    Request request;
    request.customRequest = "UIDL";
    request.received = &uids;
    try {
        perform(request);
        for (const auto& [number, uid] : numberedLines(uids))
            m_uids.insert(number, QString::fromUtf8(uid));
    } catch (const EmsServerError& e) {
        // The refusal ended the connection (with QUIT, nothing was marked yet): log in again without IDs.
        transcript().note(u"UIDL refused (%1): unique IDs are empty"_s.arg(e.text()));
        // The listing is read again because the new session may number its messages differently.
        // Errors other than a server refusal are passed on to the caller.
        dropConnection();
        list();
    }
    setConnected(true);
    return messageCount();
}

void TmsPOPClient::selectMessage(int i)
{
    // With three messages, 7 selects index 2 and -1 selects index 0. An empty listing is handled
    // apart, since clamping needs an upper bound that is not below the lower one.
    m_current = m_listing.isEmpty() ? 0 : std::clamp(i, 0, int(m_listing.size()) - 1);
}

QString TmsPOPClient::uniqueId()
{
    requireConnected();
    if (m_listing.isEmpty())
        return {};
    // A number without an entry yields an empty text.
    return m_uids.value(currentNumber()).trimmed();
}

qint64 TmsPOPClient::size()
{
    requireConnected();
    if (m_listing.isEmpty())
        return 0;
    return m_listing.at(m_current).size;
}

void TmsPOPClient::retrieveHeaders()
{
    requireConnected();
    if (m_listing.isEmpty())
        return;
    QByteArray headers;
    Request request;
    // TOP with a line count of 0 asks for the headers and no body lines.
    request.customRequest = "TOP " + QByteArray::number(currentNumber()) + " 0";
    request.received = &headers;
    perform(request);
    if (m_message)
        m_message->setRawData(headers);
}

void TmsPOPClient::retrieve()
{
    requireConnected();
    if (m_listing.isEmpty())
        return;
    QByteArray raw;
    // The listed size only reserves memory up front; the buffer still grows if more arrives.
    raw.reserve(m_listing.at(m_current).size);
    Request request;
    request.path = "/" + QByteArray::number(currentNumber());
    request.received = &raw;
    request.reportProgress = true;
    perform(request);
    if (m_message)
        m_message->setRawData(raw);
}

void TmsPOPClient::deleteMessage()
{
    requireConnected();
    // The server number is stored, not the index, and marking a message twice keeps one entry.
    if (!m_listing.isEmpty())
        m_marked.insert(currentNumber());
}

bool TmsPOPClient::disconnect()
{
    m_quitAccepted = false;
    if (sessionOpen()) {
        // The set has no order, so the numbers are sorted to send the DELE commands in ascending
        // order.
        QList<int> marked(m_marked.begin(), m_marked.end());
        std::sort(marked.begin(), marked.end());
        bool deleted = true;
        for (int number : marked) {
            Request request;
            request.path = "/" + QByteArray::number(number);
            request.customRequest = "DELE";
            request.noBody = true;
            try {
                perform(request);
            } catch (const EMailError& e) {
                transcript().note(u"DELE %1: %2"_s.arg(number).arg(e.text()));
                deleted = false;
                break;
            }
        }
        // After a failed DELE the QUIT is skipped, so the server does not commit the ones it had
        // already accepted.
        m_quitAccepted = deleted && sessionOpen() && quit();
    }
    dropConnection();
    m_listing.clear();
    m_uids.clear();
    m_marked.clear();
    m_current = 0;
    return m_quitAccepted;
}
