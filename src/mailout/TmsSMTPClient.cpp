#include "mailout/TmsSMTPClient.h"

#include "mailout/MailConnection.h"
#include "mailout/MailErrors.h"
#include "mailout/MailProgress.h"
#include "mailout/TmsMessage.h"

#include <vmime/security/sasl/defaultSASLAuthenticator.hpp>
#include <vmime/vmime.hpp>

using namespace Qt::StringLiterals;

namespace {
// Offers only AUTH LOGIN, the mechanism the accounts are set up for.
class LoginOnlyAuthenticator : public vmime::security::sasl::defaultSASLAuthenticator
{
public:
    const std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>>
    getAcceptableMechanisms(const std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>>& available,
                            vmime::shared_ptr<vmime::security::sasl::SASLMechanism> suggested) const override
    {
        std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>> login;
        for (const auto& mechanism : defaultSASLAuthenticator::getAcceptableMechanisms(available, suggested)) {
            if (mechanism->getName() == "LOGIN")
                login.push_back(mechanism);
        }
        return login;
    }
};
} // namespace

struct TmsSMTPClient::Session
{
    MailConnection connection{MailConnection::Protocol::Smtp};
    vmime::shared_ptr<vmime::net::session> session;
    vmime::shared_ptr<vmime::net::transport> transport;
};

TmsSMTPClient::TmsSMTPClient(TmsMessage* mailMessage, QObject* parent)
    : QObject(parent), m_session(std::make_unique<Session>()), m_message(mailMessage)
{
    m_session->connection.settings.port = DefaultPort;
}

TmsSMTPClient::~TmsSMTPClient()
{
    drop();
}

void TmsSMTPClient::setHost(const QString& host) { m_session->connection.settings.host = host; }
void TmsSMTPClient::setPort(int port) { m_session->connection.settings.port = port; }
void TmsSMTPClient::setUserId(const QString& userId) { m_session->connection.settings.userName = userId; }
void TmsSMTPClient::setPassword(const QString& password) { m_session->connection.settings.password = password; }
void TmsSMTPClient::setTls(MailServerSettings::Tls tls) { m_session->connection.settings.tls = tls; }
void TmsSMTPClient::setTrustedCertificateFile(const QString& path)
{
    m_session->connection.settings.trustedCertificateFile = path;
}
void TmsSMTPClient::setTimeoutSeconds(int seconds) { m_session->connection.settings.timeoutSeconds = seconds; }
const MailServerSettings& TmsSMTPClient::settings() const { return m_session->connection.settings; }

MailTranscript& TmsSMTPClient::transcript() { return *m_session->connection.transcript; }

bool TmsSMTPClient::writeTranscript() const
{
    return m_transcriptFile.isEmpty() || m_session->connection.transcript->write(m_transcriptFile);
}

bool TmsSMTPClient::isSecure() const
{
    return m_session->transport && m_session->transport->isConnected() && m_session->transport->isSecuredConnection();
}

void TmsSMTPClient::abort()
{
    m_session->connection.state->aborted = true;
}

void TmsSMTPClient::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    if (connected)
        emit this->connected();
    else
        emit disconnected();
}

void TmsSMTPClient::drop()
{
    m_session->connection.state->expired = true;
    try {
        m_session->transport.reset();
        m_session->session.reset();
    } catch (...) {
    }
    setConnected(false);
}

void TmsSMTPClient::failAndDrop(std::exception_ptr error)
{
    try {
        m_session->connection.fail(error);
    } catch (const EmsServerError&) {
        // A refused recipient or message leaves the session usable for the next one.
        if (!m_session->transport || !m_session->transport->isConnected())
            drop();
        throw;
    } catch (...) {
        drop();
        throw;
    }
}

void TmsSMTPClient::login()
{
    if (m_connected)
        logout();
    Session& s = *m_session;
    s.connection.startCall();
    try {
        s.session = s.connection.newSession();
        s.transport = s.session->getTransport(s.connection.url(), vmime::make_shared<LoginOnlyAuthenticator>());
        s.connection.prepare(s.transport);
        s.transport->connect();
        setConnected(true);
    } catch (...) {
        failAndDrop(std::current_exception());
    }
}

void TmsSMTPClient::send()
{
    if (!m_connected)
        throw EMailError(u"Not connected to the SMTP server."_s);
    if (!m_message)
        throw EMailError(u"No message to send."_s);
    if (m_message->recipients().isEmpty())
        throw EMailError(u"The message has no recipient."_s);
    Session& s = *m_session;
    s.connection.startCall();
    try {
        const std::string data = m_message->toMime().toStdString();
        vmime::mailboxList recipients;
        for (const TmsRecipient& recipient : m_message->recipients())
            recipients.appendMailbox(vmime::make_shared<vmime::mailbox>(recipient.address.toStdString()));
        vmime::utility::inputStreamStringAdapter stream(data);
        MailProgress progress(s.connection.state, [this](qint64 bytes) { emit transferProgress(bytes); });
        s.transport->send(vmime::mailbox(m_message->senderAddress().toStdString()), recipients, stream, data.size(),
                          &progress);
    } catch (...) {
        failAndDrop(std::current_exception());
    }
}

void TmsSMTPClient::logout()
{
    Session& s = *m_session;
    if (s.transport && !s.connection.state->expired) {
        s.connection.startCall();
        try {
            if (s.transport->isConnected())
                s.transport->disconnect();
        } catch (const std::exception& e) {
            s.connection.transcript->note(u"logout: "_s + QString::fromUtf8(e.what()));
        }
    }
    drop();
}

void TmsSMTPClient::disconnect()
{
    logout();
}
