#include "mailout/TmsPOPClient.h"

#include "mailout/MailConnection.h"
#include "mailout/MailErrors.h"
#include "mailout/MailProgress.h"
#include "mailout/TmsMessage.h"

#include <QCoreApplication>
#include <QFile>

#include <vmime/vmime.hpp>

using namespace Qt::StringLiterals;

struct TmsPOPClient::Session
{
    MailConnection connection{MailConnection::Protocol::Pop3};
    vmime::shared_ptr<vmime::net::session> session;
    vmime::shared_ptr<vmime::net::store> store;
    vmime::shared_ptr<vmime::net::folder> folder;
    std::vector<vmime::shared_ptr<vmime::net::message>> messages;
    bool listed = false;
};

TmsPOPClient::TmsPOPClient(TmsMessage* mailMessage, QObject* parent)
    : QObject(parent), m_session(std::make_unique<Session>()), m_message(mailMessage)
{
    m_session->connection.settings.port = DefaultPort;
}

TmsPOPClient::~TmsPOPClient()
{
    drop();
}

void TmsPOPClient::setHost(const QString& host) { m_session->connection.settings.host = host; }
void TmsPOPClient::setPort(int port) { m_session->connection.settings.port = port; }
void TmsPOPClient::setUserName(const QString& userName) { m_session->connection.settings.userName = userName; }
void TmsPOPClient::setPassword(const QString& password) { m_session->connection.settings.password = password; }
void TmsPOPClient::setTls(MailServerSettings::Tls tls) { m_session->connection.settings.tls = tls; }
void TmsPOPClient::setTrustedCertificateFile(const QString& path)
{
    m_session->connection.settings.trustedCertificateFile = path;
}
void TmsPOPClient::setTimeoutSeconds(int seconds) { m_session->connection.settings.timeoutSeconds = seconds; }
const MailServerSettings& TmsPOPClient::settings() const { return m_session->connection.settings; }

MailTranscript& TmsPOPClient::transcript() { return *m_session->connection.transcript; }

bool TmsPOPClient::writeTranscript() const
{
    return m_transcriptFile.isEmpty() || m_session->connection.transcript->write(m_transcriptFile);
}

bool TmsPOPClient::isSecure() const
{
    return m_session->store && m_session->store->isConnected() && m_session->store->isSecuredConnection();
}

void TmsPOPClient::abort()
{
    m_session->connection.state->aborted = true;
}

void TmsPOPClient::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    if (connected)
        emit this->connected();
    else
        emit disconnected();
}

void TmsPOPClient::drop()
{
    Session& s = *m_session;
    // With the wait state expired, vmime's own clean-up ends at once instead of waiting for a dead server.
    s.connection.state->expired = true;
    // Close before letting go: vmime's POP3 store frees itself twice when it is destroyed still connected
    // after an aborted transfer.
    try {
        if (s.folder && s.folder->isOpen())
            s.folder->close(false);
    } catch (...) {
    }
    try {
        if (s.store && s.store->isConnected())
            s.store->disconnect();
    } catch (...) {
    }
    try {
        s.messages.clear();
        s.folder.reset();
        s.store.reset();
        s.session.reset();
    } catch (...) {
    }
    s.listed = false;
    m_count = 0;
    m_current = 0;
    setConnected(false);
}

void TmsPOPClient::failAndDrop(std::exception_ptr error)
{
    try {
        m_session->connection.fail(error);
    } catch (const EmsServerError&) {
        // A refused command leaves the session usable; a refused log-in has closed it.
        if (!m_session->store || !m_session->store->isConnected())
            drop();
        throw;
    } catch (...) {
        drop();
        throw;
    }
}

void TmsPOPClient::requireConnected() const
{
    if (!m_connected)
        throw EMailError(u"Not connected to the POP3 server."_s);
}

int TmsPOPClient::login()
{
    if (m_connected)
        disconnect();
    Session& s = *m_session;
    s.connection.startCall();
    try {
        s.session = s.connection.newSession();
        s.store = s.session->getStore(s.connection.url());
        s.connection.prepare(s.store);
        s.store->connect();
        setConnected(true);
        s.folder = s.store->getDefaultFolder();
        s.folder->open(vmime::net::folder::MODE_READ_WRITE);
        m_count = static_cast<int>(s.folder->getMessageCount());
        if (m_count > 0)
            s.messages = s.folder->getMessages(vmime::net::messageSet::byNumber(1, m_count));
        m_current = 0;
        s.listed = false;
    } catch (...) {
        failAndDrop(std::current_exception());
    }
    return m_count;
}

void TmsPOPClient::selectMessage(int i)
{
    m_current = m_count == 0 ? 0 : std::clamp(i, 0, m_count - 1);
}

void TmsPOPClient::fetchListing()
{
    Session& s = *m_session;
    if (s.listed || s.messages.empty())
        return;
    s.folder->fetchMessages(s.messages, vmime::net::fetchAttributes::SIZE | vmime::net::fetchAttributes::UID);
    s.listed = true;
}

QString TmsPOPClient::uniqueId()
{
    requireConnected();
    if (m_count == 0)
        return {};
    m_session->connection.startCall();
    try {
        fetchListing();
        return QString::fromUtf8(QByteArray::fromStdString(m_session->messages.at(m_current)->getUID())).trimmed();
    } catch (...) {
        failAndDrop(std::current_exception());
    }
}

qint64 TmsPOPClient::size()
{
    requireConnected();
    if (m_count == 0)
        return 0;
    m_session->connection.startCall();
    try {
        fetchListing();
        return static_cast<qint64>(m_session->messages.at(m_current)->getSize());
    } catch (...) {
        failAndDrop(std::current_exception());
    }
}

void TmsPOPClient::retrieveHeaders()
{
    requireConnected();
    if (m_count == 0)
        return;
    m_session->connection.startCall();
    try {
        const auto& message = m_session->messages.at(m_current);
        m_session->folder->fetchMessage(message, vmime::net::fetchAttributes::FULL_HEADER);
        const std::string headers = message->getHeader()->generate();
        if (m_message)
            m_message->setRawData(QByteArray::fromStdString(headers) + "\r\n");
    } catch (...) {
        failAndDrop(std::current_exception());
    }
}

void TmsPOPClient::retrieve()
{
    requireConnected();
    if (m_count == 0)
        return;
    const qint64 listedSize = size();
    m_session->connection.startCall();
    try {
        std::string data;
        vmime::utility::outputStreamStringAdapter stream(data);
        MailProgress progress(m_session->connection.state, [this](qint64 bytes) { emit transferProgress(bytes); });
        m_session->messages.at(m_current)->extract(stream, &progress);
        QByteArray raw = QByteArray::fromStdString(data);
        // vmime drops the line break that ends the message (it takes it for part of the final ".").
        if (listedSize - raw.size() == 2 && !raw.endsWith("\r\n"))
            raw += "\r\n";
        if (m_message)
            m_message->setRawData(raw);
    } catch (...) {
        failAndDrop(std::current_exception());
    }
}

void TmsPOPClient::deleteMessage()
{
    requireConnected();
    if (m_count == 0)
        return;
    m_session->connection.startCall();
    try {
        m_session->folder->deleteMessages(vmime::net::messageSet::byNumber(static_cast<size_t>(m_current) + 1));
    } catch (...) {
        failAndDrop(std::current_exception());
    }
}

void TmsPOPClient::disconnect()
{
    Session& s = *m_session;
    if (s.store && !s.connection.state->expired) {
        s.connection.startCall();
        try {
            if (s.folder && s.folder->isOpen())
                s.folder->close(true);
            if (s.store->isConnected())
                s.store->disconnect();
        } catch (const std::exception& e) {
            s.connection.transcript->note(u"disconnect: "_s + QString::fromUtf8(e.what()));
        }
    }
    drop();
}
