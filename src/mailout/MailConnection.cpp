/*
 * Prepares vmime services for POP3 or SMTP and turns their failures into the program's own error
 * types. prepare() gives a service its properties, certificate verifier, time-out handlers and
 * tracers, and must run before the service connects. Handlers and tracers share one MailCallState
 * with the connection: startCall() resets it, the handler watches its abort flag while vmime
 * waits, and the tracer keeps the server's last reply in it. fail() reads that state afterwards to
 * tell an abort from a time-out and to find the server's own words.
 */
#include "mailout/MailConnection.h"

#include "mailout/MailErrors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/security/cert/X509Certificate.hpp>
#include <vmime/security/cert/certificateExpiredException.hpp>
#include <vmime/security/cert/certificateIssuerVerificationException.hpp>
#include <vmime/security/cert/certificateNotTrustedException.hpp>
#include <vmime/security/cert/certificateNotYetValidException.hpp>
#include <vmime/security/cert/defaultCertificateVerifier.hpp>
#include <vmime/security/cert/serverIdentityException.hpp>
#include <vmime/vmime.hpp>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

using namespace Qt::StringLiterals;

namespace {
// vmime needs a platform handler before it can open sockets or read the clock. The constructor
// calls this for each connection, and call_once keeps the handler from being replaced while
// another connection uses it.
void ensurePlatform()
{
    static std::once_flag once;
    std::call_once(once, [] { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); });
}

using CertificateList = std::vector<vmime::shared_ptr<vmime::security::cert::X509Certificate>>;

// Cuts a PEM bundle into its certificate blocks and imports them one by one. Text between the
// blocks is skipped, and a block that does not import is left out, so the result can be shorter
// than the file suggests or empty.
CertificateList pemCertificates(const QByteArray& pem)
{
    CertificateList certificates;
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    qsizetype from = 0;
    while ((from = pem.indexOf(begin, from)) >= 0) {
        const qsizetype to = pem.indexOf(end, from);
        // A last block without its end line stops the scan; the certificates found before it are
        // kept.
        if (to < 0)
            break;
        const QByteArray one = pem.mid(from, to + end.size() - from) + '\n';
        if (auto certificate = vmime::security::cert::X509Certificate::import(
                reinterpret_cast<const vmime::byte_t*>(one.constData()), static_cast<size_t>(one.size())))
            certificates.push_back(certificate);
        // Searching goes on behind the end line, so the same block is not found twice.
        from = to + end.size();
    }
    return certificates;
}

// Read once, at the first call, and kept for the life of the process: a changed system bundle
// takes effect after a restart. The first path that opens decides, even if it yields no
// certificate. With none of the three the list is empty.
const CertificateList& systemAuthorities()
{
    static const CertificateList authorities = [] {
        for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                 "/etc/ssl/cert.pem"}) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly))
                return pemCertificates(file.readAll());
        }
        return CertificateList();
    }();
    return authorities;
}

// Waits keep the program's events flowing and end at the abort flag or the time-out.
class EventPumpingTimeoutHandler : public vmime::net::timeoutHandler
{
public:
    explicit EventPumpingTimeoutHandler(std::shared_ptr<MailCallState> state) : m_state(std::move(state))
    {
        m_timer.start();
    }
    // vmime calls this again and again while it waits. Events are processed before the abort flag
    // is read, so an abort triggered by one of those events ends the wait in the same round.
    bool isTimeOut() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        // An abort is turned into an expiry because that is the way out of a wait vmime offers
        // here. expired then stays set, so later waits of the same call end at once too, until
        // startCall() clears it.
        if (m_state->aborted)
            m_state->expired = true;
        return m_state->expired || m_timer.elapsed() > m_state->timeoutMs;
    }
    // vmime calls this when data has moved, so the limit applies to silence and not to the whole
    // transfer. With 30000 ms a long download may take minutes if no single gap exceeds 30
    // seconds.
    void resetTimeOut() override { m_timer.restart(); }
    // Returning false tells vmime to give up, which it does with operation_timed_out. fail()
    // therefore meets aborts and real time-outs under the same exception.
    bool handleTimeOut() override
    {
        m_state->expired = true;
        return false;
    }

private:
    std::shared_ptr<MailCallState> m_state;
    QElapsedTimer m_timer;
};

// The handlers made here have a timer of their own but share the one call state, so a single abort
// flag reaches them all.
class EventPumpingTimeoutHandlerFactory : public vmime::net::timeoutHandlerFactory
{
public:
    explicit EventPumpingTimeoutHandlerFactory(std::shared_ptr<MailCallState> state) : m_state(std::move(state)) {}
    vmime::shared_ptr<vmime::net::timeoutHandler> create() override
    {
        return vmime::make_shared<EventPumpingTimeoutHandler>(m_state);
    }

private:
    std::shared_ptr<MailCallState> m_state;
};

class TranscriptTracer : public vmime::net::tracer
{
public:
    TranscriptTracer(std::shared_ptr<MailTranscript> transcript, std::shared_ptr<MailCallState> state)
        : m_transcript(std::move(transcript)), m_state(std::move(state))
    {
    }
    void traceSend(const vmime::string& line) override { m_transcript->sent(text(line)); }
    void traceReceive(const vmime::string& line) override
    {
        // Kept unaltered, status code included, because fail() recognizes a refusal by that code.
        m_state->lastReply = line;
        m_transcript->received(text(line));
    }
    void traceSendBytes(const size_t count, const vmime::string& state) override
    {
        // Bulk data is noted by its size alone, as in "[2048 bytes]", or with " of " and the
        // state's name when vmime supplies one.
        m_transcript->sent(u"[%1 bytes%2]"_s.arg(count).arg(state.empty() ? QString() : u" of "_s + text(state)));
    }
    void traceReceiveBytes(const size_t count, const vmime::string& state) override
    {
        m_transcript->received(u"[%1 bytes%2]"_s.arg(count).arg(state.empty() ? QString() : u" of "_s + text(state)));
    }

private:
    static QString text(const vmime::string& s) { return QString::fromUtf8(QByteArray::fromStdString(s)); }
    std::shared_ptr<MailTranscript> m_transcript;
    std::shared_ptr<MailCallState> m_state;
};

class TranscriptTracerFactory : public vmime::net::tracerFactory
{
public:
    TranscriptTracerFactory(std::shared_ptr<MailTranscript> transcript, std::shared_ptr<MailCallState> state)
        : m_transcript(std::move(transcript)), m_state(std::move(state))
    {
    }
    vmime::shared_ptr<vmime::net::tracer> create(vmime::shared_ptr<vmime::net::service>, const int) override
    {
        return vmime::make_shared<TranscriptTracer>(m_transcript, m_state);
    }

private:
    std::shared_ptr<MailTranscript> m_transcript;
    std::shared_ptr<MailCallState> m_state;
};

// vmime reports a refused connection as a time-out (errno is overwritten): ask the socket layer directly.
QString socketErrorText(const QString& host, int port)
{
    // Tries a fresh connection just to learn the system's error text. An empty result means that
    // the server can be reached now, so the callers must explain the failure in another way.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray portText = QByteArray::number(port);
    const int lookup = getaddrinfo(host.toUtf8().constData(), portText.constData(), &hints, &found);
    if (lookup != 0)
        return QString::fromLocal8Bit(gai_strerror(lookup));
    QString text;
    // The first address that connects ends the loop and clears earlier errors: if an IPv6 address
    // is refused and the IPv4 one answers, the result is empty. If none connects, the error of the
    // last address tried is returned.
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) {
            text = QString::fromLocal8Bit(strerror(errno));
            continue;
        }
        // Non-blocking, so that the poll below sets the limit of 3 seconds per address in place of
        // the system's much longer one.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        int error = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                if (poll(&p, 1, 3000) == 1) {
                    // A writable socket only says that the attempt has ended. SO_ERROR holds its
                    // outcome: 0 for connected, otherwise the error number.
                    socklen_t length = sizeof error;
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                } else {
                    error = ETIMEDOUT;
                }
            }
        }
        // Closed before the outcome is looked at, so neither way out of this round leaks the
        // descriptor. The error number was saved earlier, as close() may change errno.
        close(fd);
        if (error == 0) {
            text.clear();
            break;
        }
        text = QString::fromLocal8Bit(strerror(error));
    }
    freeaddrinfo(found);
    return text;
}

// "-ERR [AUTH] Authentication failed." -> "[AUTH] Authentication failed."; "535 5.7.8 No" -> "5.7.8 No".
QString replyText(const std::string& response)
{
    static const QRegularExpression status(u"^\\s*(\\+OK|-ERR|\\d{3}[ -]?)\\s*"_s);
    QString text = QString::fromUtf8(QByteArray::fromStdString(response)).trimmed();
    text.replace(u"\r\n"_s, u"\n"_s);
    return text.remove(status).trimmed();
}

QString certificateProblem(const vmime::exception& e)
{
    using namespace vmime::security::cert;
    if (dynamic_cast<const certificateNotTrustedException*>(&e))
        return u"it is not signed by a trusted authority"_s;
    if (dynamic_cast<const certificateExpiredException*>(&e))
        return u"it has expired"_s;
    if (dynamic_cast<const certificateNotYetValidException*>(&e))
        return u"it is not valid yet"_s;
    if (dynamic_cast<const serverIdentityException*>(&e))
        return u"it was issued for another server name"_s;
    if (dynamic_cast<const certificateIssuerVerificationException*>(&e))
        return u"its issuer could not be verified"_s;
    return QString::fromUtf8(e.what());
}

// Certificate failures can be wrapped in other exceptions, so the chain is followed through
// other(). The result points into e and is valid only as long as e; nullptr means that no
// certificate was involved.
const vmime::exception* certificateCause(const vmime::exception& e)
{
    for (const vmime::exception* cause = &e; cause; cause = cause->other()) {
        if (dynamic_cast<const vmime::security::cert::certificateException*>(cause))
            return cause;
    }
    return nullptr;
}

// A vmime error with its causes, for errors that have no better text.
QString fullText(const vmime::exception& e)
{
    QStringList parts;
    for (const vmime::exception* cause = &e; cause; cause = cause->other()) {
        const QString text = QString::fromUtf8(cause->what()).trimmed();
        // Wrapped exceptions may repeat a text. Causes "A", "B", "A" give "A: B".
        if (!text.isEmpty() && !parts.contains(text))
            parts << text;
    }
    return parts.join(u": "_s);
}
} // namespace

MailConnection::MailConnection(Protocol protocol) : m_protocol(protocol)
{
    ensurePlatform();
}

// The well-known port counts as much as the setting: POP3 on 995 or SMTP on 465 starts with TLS
// whatever settings.tls says. Port 465 has no such effect for POP3, nor 995 for SMTP.
bool MailConnection::implicitTls() const
{
    if (settings.tls == MailServerSettings::Tls::Implicit)
        return true;
    return settings.port == (m_protocol == Protocol::Pop3 ? 995 : 465);
}

vmime::utility::url MailConnection::url() const
{
    const bool tls = implicitTls();
    const std::string scheme = m_protocol == Protocol::Pop3 ? (tls ? "pop3s" : "pop3") : (tls ? "smtps" : "smtp");
    return vmime::utility::url(scheme, settings.host.toStdString(), settings.port);
}

vmime::shared_ptr<vmime::net::session> MailConnection::newSession() const
{
    return vmime::net::session::create();
}

void MailConnection::prepare(const vmime::shared_ptr<vmime::net::service>& service)
{
    // The limit is at least one second: 0 or a negative setting gives 1000 ms, as a limit of 0
    // would end waits almost at once.
    state->timeoutMs = std::max(1, settings.timeoutSeconds) * 1000;
    // With implicit TLS the scheme from url() already encrypts the connection from its first byte,
    // so STARTTLS is asked for only on the plain schemes. Both take the answer from implicitTls()
    // and cannot disagree.
    const bool useStartTls = !implicitTls();
    service->setProperty("connection.tls", useStartTls);
    service->setProperty("connection.tls.required", false);
    service->setProperty("auth.username", settings.userName.toStdString());
    service->setProperty("auth.password", settings.password.toStdString());
    if (m_protocol == Protocol::Pop3) {
        // USER/PASS, once: the SASL mechanisms would repeat a failed log-in three times.
        service->setProperty("options.sasl", false);
        service->setProperty("options.apop", false);
    } else {
        // An empty user name means sending without a log-in.
        service->setProperty("options.need-authentication", !settings.userName.isEmpty());
        service->setProperty("options.sasl", true);
        service->setProperty("options.sasl.fallback", false);
    }

    auto verifier = vmime::make_shared<vmime::security::cert::defaultCertificateVerifier>();
    verifier->setX509RootCAs(systemAuthorities());
    if (!settings.trustedCertificateFile.isEmpty()) {
        QFile file(settings.trustedCertificateFile);
        const CertificateList extra = file.open(QIODevice::ReadOnly) ? pemCertificates(file.readAll()) : CertificateList();
        // An unreadable file and one without a usable certificate both end here. The error comes
        // before a connection is tried, so a wrong path is not mistaken for a refused server
        // certificate.
        if (extra.empty())
            throw EMailCertificateError(u"Cannot read a certificate from the trusted certificate file \"%1\"."_s.arg(
                settings.trustedCertificateFile));
        verifier->setX509TrustedCerts(extra);
    }
    service->setCertificateVerifier(verifier);
    service->setTimeoutHandlerFactory(vmime::make_shared<EventPumpingTimeoutHandlerFactory>(state));
    service->setTracerFactory(vmime::make_shared<TranscriptTracerFactory>(transcript, state));
    // The tracer passes lines on just as vmime reports them, so the transcript must know the
    // password before the first line is exchanged.
    transcript->setSecrets({settings.password});
    transcript->note(u"connecting to %1%2"_s.arg(describeServer(), implicitTls() ? u" (TLS)"_s : QString()));
}

// Has to run before each call on the service. A leftover expired flag would end the first wait at
// once, and a leftover reply could be reported as the reason for a later failure.
void MailConnection::startCall()
{
    state->lastReply.clear();
    state->aborted = false;
    state->expired = false;
}

QString MailConnection::describeServer() const
{
    return u"%1 port %2"_s.arg(settings.host).arg(settings.port);
}

// Rethrows the stored exception so that the catch clauses can sort it by type; error must not be
// null. The clauses run from special to general: vmime::exception placed earlier would swallow the
// ones above it, and std::exception would swallow them all. Errors that are already EMailError
// pass unchanged.
void MailConnection::fail(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const EMailError&) {
        throw;
    } catch (const vmime::exceptions::authentication_error& e) {
        // After a failed SASL exchange vmime gives its own summary; the server's refusal is the last reply.
        static const QRegularExpression serverReply(u"^(-ERR|[45]\\d\\d)"_s);
        const QString own = QString::fromUtf8(QByteArray::fromStdString(e.response()));
        const QString last = QString::fromUtf8(QByteArray::fromStdString(state->lastReply));
        // The exception's own text is used if it starts like a refusal, or if the last reply does
        // not. With the own text "Authentication failed" and the last reply "535 5.7.8 No" the
        // result is "5.7.8 No".
        throw EmsServerError(replyText((serverReply.match(own).hasMatch() || !serverReply.match(last).hasMatch())
                                           ? e.response() : state->lastReply));
    } catch (const vmime::exceptions::command_error& e) {
        throw EmsServerError(replyText(e.response()));
    } catch (const vmime::exceptions::connection_greeting_error& e) {
        throw EmsServerError(replyText(e.response()));
    } catch (const vmime::exceptions::invalid_response& e) {
        throw EmsServerError(replyText(e.response()));
    } catch (const vmime::exceptions::operation_timed_out&) {
        // Has to be asked first, since an abort ends the wait as an expiry; the socket test after
        // it would only delay the answer.
        if (state->aborted)
            throw EMailAbortedError(u"The mail transfer was aborted."_s);
        // A refused connection surfaces here as well.
        const QString socketText = socketErrorText(settings.host, settings.port);
        if (!socketText.isEmpty())
            throw EWinsockError(u"%1 (%2)"_s.arg(socketText, describeServer()));
        throw EMailAbortedError(
            u"%1 did not answer within %2 seconds."_s.arg(describeServer()).arg(state->timeoutMs / 1000));
    } catch (const vmime::exceptions::operation_cancelled&) {
        throw EMailAbortedError(u"The mail transfer was aborted."_s);
    } catch (const vmime::exception& e) {
        // The certificate is looked for before the socket types are tested, so that a refused
        // certificate is not reported as a broken connection.
        if (const vmime::exception* certificate = certificateCause(e))
            throw EMailCertificateError(u"The certificate of %1 was refused: %2."_s.arg(describeServer(),
                                                                                      certificateProblem(*certificate)));
        if (dynamic_cast<const vmime::exceptions::socket_exception*>(&e) ||
            dynamic_cast<const vmime::exceptions::not_connected*>(&e)) {
            const QString socketText = socketErrorText(settings.host, settings.port);
            // If the new attempt connects, the break was a passing one and vmime's own chain of
            // causes is the best text left.
            throw EWinsockError(u"%1 (%2)"_s.arg(socketText.isEmpty() ? fullText(e) : socketText, describeServer()));
        }
        throw EMailError(u"%1: %2"_s.arg(describeServer(), fullText(e)));
    } catch (const std::exception& e) {
        throw EMailError(u"%1: %2"_s.arg(describeServer(), QString::fromUtf8(e.what())));
    }
}
