/*
 * Runs POP3 and SMTP requests over one libcurl connection while Qt events go on being served.
 * perform() creates the Session for the first request, configures the easy handle and drives the
 * multi handle in short slices until the request ends, fails or is aborted. During that loop
 * libcurl and OpenSSL call MailClientCallbacks, which fill the Session with replies, byte counts
 * and certificate details; fail() reads these to choose the exception. The Session, and with it
 * the connection and the log-in, outlasts a request and ends in dropConnection().
 */
#include "mailout/MailClient.h"

#include "mailout/MailErrors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Longest single wait, in milliseconds, before events and the abort flag are looked at again, both
// while connecting and while transferring.
constexpr int SliceMs = 100;

// Runs from every constructor, but the work is done once, because both settings hold for the whole
// process.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // A write to a connection the server has closed must give an error, not end the program.
        std::signal(SIGPIPE, SIG_IGN);
    });
}

// Does nothing without an application object. A slot run from here may call back into the client;
// m_busy then makes perform() refuse and abort() merely set its flag.
void processEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

QString nameText(const X509_NAME* name)
{
    if (!name)
        return {};
    BIO* bio = BIO_new(BIO_s_mem());
    // Without the ESC_MSB flag, bytes above 127 stay UTF-8 instead of becoming hex escapes, so
    // accented names remain readable.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The data belongs to the BIO, so the text is copied out before the BIO is freed.
    QString text = QString::fromUtf8(data, length);
    BIO_free(bio);
    return text;
}

// The slot of an SSL_CTX in which sslContext() leaves the client and clientOf() finds it. It is
// reserved once, as each request to OpenSSL would give a new slot.
int sslClientIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// "-ERR [AUTH] Authentication failed." -> "[AUTH] Authentication failed."; "535 5.7.8 No" -> "5.7.8 No".
QString withoutStatus(const QString& line)
{
    static const QRegularExpression status(u"^\\s*(\\+OK|-ERR|\\d{3}[ -]?)\\s*"_s);
    return QString(line).remove(status).trimmed();
}

QString certificateProblem(long verifyResult)
{
    switch (verifyResult) {
    // Asked only after a certificate was refused: if the chain itself passed, the name check is
    // what remains.
    case X509_V_OK:
        return u"it was issued for another server name"_s;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return u"it is not signed by a trusted authority (the server may not send its intermediate certificate)"_s;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return u"it is not signed by a trusted authority"_s;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return u"it has expired"_s;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return u"it is not valid yet"_s;
    default:
        return QString::fromUtf8(X509_verify_cert_error_string(verifyResult));
    }
}

// Host names go into a URL: anything that could change its meaning is refused.
bool validHost(const QString& host)
{
    // The colon is let through for IPv6 addresses such as "::1", which baseUrl() puts in brackets.
    // A slash, an "@" or an inner blank fails, and so does an empty name.
    static const QRegularExpression allowed(u"^[A-Za-z0-9._:-]+$"_s);
    return allowed.match(host).hasMatch();
}
} // namespace

// State of one connection, kept across requests. The curl handles and lists are raw pointers that
// the struct does not free itself; dropConnection() has to do it before the Session goes.
struct MailClient::Session
{
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* resolve = nullptr;
    curl_slist* recipients = nullptr;
    // libcurl writes here as long as the easy handle lives, so the buffer must not be freed before
    // the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray trustedPem;
    QByteArray loginOptions;
    // Once logged in, a POP3 request must run on the same connection: a new one is refused.
    bool loggedIn = false;
    // Set by openSocket() when it turns down a second POP3 connection, so that fail() can report a
    // lost connection.
    bool reconnectRefused = false;
    // The last socket openSocket() connected, kept so that dropConnection() can shut it down;
    // closeSocket() resets it.
    curl_socket_t socket = CURL_SOCKET_BAD;
    QString socketError;
    // Per request.
    QByteArray* received = nullptr;
    QIODevice* upload = nullptr;
    bool reportProgress = false;
    qint64 transferred = 0;
    qint64 dataIn = 0;
    qint64 dataOut = 0;
    // First word of the last command, in capitals; the answers inside an AUTH exchange do not
    // replace it.
    QByteArray lastCommand;
    // Lines gather in currentReply until a reply is complete, then move to reply, and to refusal
    // as well if it is an error. A later success replaces reply but leaves refusal, so the reason
    // of a failure is not lost.
    QStringList currentReply;
    QStringList reply;
    QStringList refusal;
    // Certificates.
    long verifyError = X509_V_OK;
    QString leafSubject;
    QString leafIssuer;
};

// The C callbacks libcurl and OpenSSL call; they reach the client through their user pointer.
struct MailClientCallbacks
{
    static MailClient::Session& session(void* client) { return *static_cast<MailClient*>(client)->m_session; }

    // libcurl passes 1 as the unnamed size, so count alone is the number of bytes. Returning 0 for
    // a non-empty block makes it end the transfer with a write error.
    static size_t write(char* data, size_t, size_t count, void* client)
    {
        auto* self = static_cast<MailClient*>(client);
        MailClient::Session& s = *self->m_session;
        if (self->m_abortRequested)
            return 0;
        if (s.received)
            s.received->append(data, qsizetype(count));
        s.transferred += qint64(count);
        if (s.reportProgress)
            emit self->transferProgress(s.transferred);
        return count;
    }

    static size_t read(char* buffer, size_t size, size_t count, void* client)
    {
        auto* self = static_cast<MailClient*>(client);
        MailClient::Session& s = *self->m_session;
        // The abort code makes the transfer fail. Returning 0 would mean the end of the data, and
        // a cut-off message could be sent as a complete one.
        if (self->m_abortRequested || !s.upload)
            return CURL_READFUNC_ABORT;
        const qint64 got = s.upload->read(buffer, qint64(size * count));
        if (got < 0)
            return CURL_READFUNC_ABORT;
        s.transferred += got;
        if (s.reportProgress && got > 0)
            emit self->transferProgress(s.transferred);
        return size_t(got);
    }

    // A nonzero result ends the transfer; this catches an abort even while no data is moving.
    static int progress(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<MailClient*>(client)->m_abortRequested ? 1 : 0;
    }

    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* client)
    {
        static_cast<MailClient*>(client)->traceDebug(int(type), data, size);
        return 0;
    }

    // Our own non-blocking connect, limited by the connect time-out alone, with events and abort served.
    static curl_socket_t openSocket(void* client, curlsocktype purpose, curl_sockaddr* address)
    {
        auto* self = static_cast<MailClient*>(client);
        MailClient::Session& s = *self->m_session;
        if (purpose != CURLSOCKTYPE_IPCXN)
            return CURL_SOCKET_BAD;
        if (s.loggedIn && self->m_protocol == MailClient::Protocol::Pop3) {
            s.reconnectRefused = true;
            return CURL_SOCKET_BAD;
        }
        // Non-blocking, so that connect() returns at once and the wait can be sliced;
        // close-on-exec keeps the socket out of started child processes.
        const int fd = ::socket(address->family, address->socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->protocol);
        if (fd < 0) {
            s.socketError = QString::fromLocal8Bit(std::strerror(errno));
            return CURL_SOCKET_BAD;
        }
        int error = 0;
        if (::connect(fd, &address->addr, address->addrlen) != 0) {
            error = errno;
            // The normal answer of a non-blocking connect: the attempt goes on in the background.
            // Any other error is final and skips the wait.
            if (error == EINPROGRESS) {
                const int seconds = self->m_settings.connectTimeoutSeconds > 0 ? self->m_settings.connectTimeoutSeconds
                                                                               : self->m_settings.timeoutSeconds;
                // Without a connect time-out of its own the general one applies, and at least one
                // second is given: 0 and 30 make 30000 ms, 0 and 0 make 1000 ms.
                const qint64 limit = qint64(std::max(1, seconds)) * 1000;
                QElapsedTimer timer;
                timer.start();
                // Assumed until the socket becomes ready, so running out of time leaves the right
                // error behind.
                error = ETIMEDOUT;
                while (!self->m_abortRequested) {
                    const qint64 left = limit - timer.elapsed();
                    if (left <= 0)
                        break;
                    pollfd p{fd, POLLOUT, 0};
                    // The last slice is shortened to the time left: with 40 ms to go it waits 40,
                    // not 100. An interrupted poll counts as not ready and is repeated.
                    const int ready = ::poll(&p, 1, int(std::min<qint64>(SliceMs, left)));
                    // A failed attempt makes the socket ready too; SO_ERROR tells the two apart, 0
                    // meaning connected.
                    if (ready > 0) {
                        socklen_t length = sizeof error;
                        error = 0;
                        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                        break;
                    }
                    processEvents();
                }
            }
        }
        // An abort discards even a socket that has just connected. libcurl never sees this
        // descriptor, so it must be closed here.
        if (self->m_abortRequested || error != 0) {
            if (error != 0)
                s.socketError = QString::fromLocal8Bit(std::strerror(error));
            ::close(fd);
            return CURL_SOCKET_BAD;
        }
        s.socket = fd;
        return fd;
    }

    // openSocket() hands over a connected socket; this answer keeps libcurl from connecting it
    // again.
    static int socketOptions(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_ALREADY_CONNECTED; }

    // The recorded socket is forgotten only if it is the one being closed, since another may have
    // been recorded meanwhile. Otherwise dropConnection() could shut down a descriptor number
    // already reused elsewhere.
    static int closeSocket(void* client, curl_socket_t fd)
    {
        auto* self = static_cast<MailClient*>(client);
        if (self->m_session && self->m_session->socket == fd)
            self->m_session->socket = CURL_SOCKET_BAD;
        return ::close(fd);
    }

    // The trusted CA file is added to the system's store (CURLOPT_CAINFO would replace it); the checks of
    // OpenSSL are watched to name what they refused.
    static CURLcode sslContext(CURL*, void* context, void* client)
    {
        auto* self = static_cast<MailClient*>(client);
        SSL_CTX* ctx = static_cast<SSL_CTX*>(context);
        const QByteArray& pem = self->m_session->trustedPem;
        if (!pem.isEmpty()) {
            BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
            X509_STORE* store = SSL_CTX_get_cert_store(ctx);
            // A PEM file may hold several certificates; they are added one by one until no more
            // can be read. The store keeps its own reference, so ours is freed.
            while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, certificate);
                X509_free(certificate);
            }
            // Reading past the last certificate leaves an error in OpenSSL's queue, where a later
            // TLS call could take it for its own.
            ERR_clear_error();
            BIO_free(bio);
        }
        SSL_CTX_set_ex_data(ctx, sslClientIndex(), self);
        // Keeps the verify mode libcurl has chosen and adds only the callback.
        SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), verify);
        SSL_CTX_set_info_callback(ctx, info);
        return CURLE_OK;
    }

    static MailClient* clientOf(const SSL* ssl)
    {
        return ssl ? static_cast<MailClient*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sslClientIndex())) : nullptr;
    }

    // Observes the chain check and returns ok unchanged, so the verdict stays OpenSSL's.
    static int verify(int ok, X509_STORE_CTX* store)
    {
        const auto* ssl =
            static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        MailClient* self = clientOf(ssl);
        if (!self || !self->m_session)
            return ok;
        MailClient::Session& s = *self->m_session;
        // Depth 0 is the server's own certificate. Its names are noted here because a refused
        // handshake never reaches info() as done.
        if (X509_STORE_CTX_get_error_depth(store) == 0) {
            if (X509* leaf = X509_STORE_CTX_get_current_cert(store)) {
                s.leafSubject = nameText(X509_get_subject_name(leaf));
                s.leafIssuer = nameText(X509_get_issuer_name(leaf));
            }
        }
        // The first failure is kept for fail() to name; later ones do not replace it.
        if (!ok && s.verifyError == X509_V_OK)
            s.verifyError = X509_STORE_CTX_get_error(store);
        return ok;
    }

    static void info(const SSL* ssl, int where, int)
    {
        // OpenSSL reports many handshake steps here; the TLS version and the peer certificate are
        // taken once the handshake is done. The m_info.secure test below limits this to one entry
        // per session.
        if (!(where & SSL_CB_HANDSHAKE_DONE))
            return;
        MailClient* self = clientOf(ssl);
        if (!self || !self->m_session || self->m_info.secure)
            return;
        self->m_info.secure = true;
        self->m_info.tlsVersion = QString::fromLatin1(SSL_get_version(ssl));
        // A borrowed pointer: the certificate stays the connection's and is not freed here.
        if (const X509* peer = SSL_get0_peer_certificate(ssl)) {
            self->m_info.certificateSubject = nameText(X509_get_subject_name(peer));
            self->m_info.certificateIssuer = nameText(X509_get_issuer_name(peer));
        }
        self->m_transcript.note(u"%1 with %2: certificate of %3, issued by %4"_s.arg(
            self->m_info.tlsVersion, self->describeServer(), self->m_info.certificateSubject,
            self->m_info.certificateIssuer));
    }
};

MailClient::MailClient(Protocol protocol, int defaultPort, QObject* parent)
    : QObject(parent), m_protocol(protocol), m_defaultPort(defaultPort)
{
    initialiseOnce();
    m_settings.port = defaultPort;
}

MailClient::~MailClient()
{
    // No signals from a client being destroyed.
    m_connected = false;
    // As m_connected is already false, the setConnected(false) in there sees no change and emits
    // nothing.
    dropConnection();
}

// With no transcript file set there is nothing to write, which counts as success.
bool MailClient::writeTranscript() const
{
    return m_transcriptFile.isEmpty() || m_transcript.write(m_transcriptFile);
}

// While a request runs, perform() is still using the handles, so only the flag is set and
// perform() drops the connection itself. When idle, the connection is dropped right here.
void MailClient::abort()
{
    m_abortRequested = true;
    if (m_busy) {
        // Cuts the wait in curl_multi_poll() short, so the flag is noticed before the slice is
        // over.
        if (m_session)
            curl_multi_wakeup(m_session->multi);
        return;
    }
    if (m_session || m_connected) {
        m_transcript.note(u"aborted: connection to %1 dropped"_s.arg(describeServer()));
        dropConnection();
    }
}

// On 995 (POP3) and 465 (SMTP) servers expect TLS from the first byte, so TlsRequired means that
// there. On another port, such as 587, it means STARTTLS.
bool MailClient::implicitTls() const
{
    if (m_settings.security == MailSecurity::TlsFromStart)
        return true;
    return m_settings.security == MailSecurity::TlsRequired &&
           m_settings.port == (m_protocol == Protocol::Pop3 ? 995 : 465);
}

QByteArray MailClient::baseUrl() const
{
    const bool tls = implicitTls();
    const char* scheme = m_protocol == Protocol::Pop3 ? (tls ? "pop3s" : "pop3") : (tls ? "smtps" : "smtp");
    QByteArray host = m_settings.host.trimmed().toUtf8();
    // A colon can only come from an IPv6 address; the brackets separate it from the port, as in
    // "[::1]:465".
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = m_settings.port > 0 ? m_settings.port : m_defaultPort;
    return QByteArray(scheme) + "://" + host + ':' + QByteArray::number(port);
}

QString MailClient::describeServer() const
{
    return u"%1 port %2"_s.arg(m_settings.host.trimmed()).arg(m_settings.port > 0 ? m_settings.port : m_defaultPort);
}

bool MailClient::sessionOpen() const
{
    return m_session != nullptr;
}

// From here on openSocket() refuses a new POP3 connection, and fail() keeps an SMTP session open
// after a refused message or recipient.
void MailClient::setLoggedIn()
{
    if (m_session)
        m_session->loggedIn = true;
}

void MailClient::setConnected(bool connected)
{
    // Signals are sent on a change only, so dropConnection() may be called repeatedly.
    if (connected == m_connected)
        return;
    m_connected = connected;
    // The field is already set, so a slot reads the new state. The parameter hides the signal of
    // the same name, hence "this->".
    if (connected)
        emit this->connected();
    else
        emit disconnected();
}

void MailClient::notConnected() const
{
    throw EMailError(m_protocol == Protocol::Pop3 ? u"Not connected to the POP3 server."_s
                                                  : u"Not connected to the SMTP server."_s);
}

QString MailClient::lastReplyText() const
{
    if (!m_session)
        return {};
    // The refusal comes first, since a later reply of the same request may have been positive.
    // "550-No such user" and "550 here" give "No such user here".
    const QStringList& lines = m_session->refusal.isEmpty() ? m_session->reply : m_session->refusal;
    QStringList texts;
    for (const QString& line : lines)
        texts << withoutStatus(line);
    return texts.join(u' ').trimmed();
}

// Ends the session without a proper QUIT; may be called when there is none. References into the
// Session are dangling afterwards, so callers copy the texts they need first.
void MailClient::dropConnection()
{
    if (m_session) {
        Session& s = *m_session;
        // Clean-up would send QUIT; on a shut socket it fails at once, so nothing marked is committed.
        if (s.socket != CURL_SOCKET_BAD)
            ::shutdown(s.socket, SHUT_RDWR);
        if (s.easy)
            curl_easy_cleanup(s.easy);
        s.easy = nullptr;
        if (s.multi)
            curl_multi_cleanup(s.multi);
        s.multi = nullptr;
        // libcurl does not copy these lists, so they are freed only after the handle that refers
        // to them.
        curl_slist_free_all(s.resolve);
        curl_slist_free_all(s.recipients);
        // Last, because closing the connection above can still call closeSocket() and
        // traceDebug(), which reach the Session through the client.
        m_session.reset();
    }
    // After the clean-up, so that a slot finds no half-freed session.
    setConnected(false);
}

// A POP3 server removes the marked messages only on QUIT, so the result tells whether it accepted
// that. A failure goes into the transcript and is not thrown.
bool MailClient::quit()
{
    bool accepted = false;
    if (m_session) {
        Request request;
        request.customRequest = "QUIT";
        request.noBody = true;
        try {
            perform(request);
            accepted = true;
        } catch (const EMailError& e) {
            m_transcript.note(u"QUIT: "_s + e.text());
        }
    }
    // Also needed after success, to free the handles; if perform() has already dropped the
    // session, this changes nothing.
    dropConnection();
    return accepted;
}

// Writes the transcript and, from the same lines, collects the last command and the replies that
// lastReplyText() and fail() work with.
void MailClient::traceDebug(int type, const char* data, size_t size)
{
    Session& s = *m_session;
    switch (type) {
    case CURLINFO_HEADER_OUT:
    case CURLINFO_HEADER_IN: {
        // One call may bring several lines; the empty piece after the last line break is skipped
        // below.
        const QList<QByteArray> lines = QByteArray(data, qsizetype(size)).split('\n');
        for (QByteArray line : lines) {
            while (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            const QString text = QString::fromUtf8(line);
            if (type == CURLINFO_HEADER_OUT) {
                m_transcript.sent(text);
                // After "AUTH PLAIN" and the answer "334", the next line sent is log-in data:
                // lastCommand stays AUTH and the mechanism stays PLAIN.
                const QList<QByteArray> words = line.split(' ');
                // A line inside an AUTH exchange is no command.
                if (s.lastCommand != "AUTH" || s.reply.isEmpty() ||
                    !(s.reply.last().startsWith(u'+') || s.reply.last().startsWith(u"334"_s))) {
                    s.lastCommand = words.first().toUpper();
                    if (s.lastCommand == "AUTH" && words.size() > 1)
                        m_info.authMechanism = QString::fromLatin1(words.at(1).toUpper());
                    else if (s.lastCommand == "USER")
                        m_info.authMechanism = u"USER"_s;
                }
                s.currentReply.clear();
            } else {
                m_transcript.received(text);
                s.currentReply << text;
                // An SMTP reply goes on while its lines read "250-"; every POP3 status line stands alone.
                const bool more = m_protocol == Protocol::Smtp && line.size() > 3 && line[3] == '-';
                // "250-SIZE" waits for more; "250 HELP" ends the reply, and both lines are then
                // stored together.
                if (more)
                    continue;
                // POP3 refuses with "-ERR", SMTP with a code from 400 to 599: "421" and "550"
                // count, "250" and "354" do not.
                const bool refused = m_protocol == Protocol::Pop3
                                         ? line.startsWith("-ERR")
                                         : (line.size() >= 3 && (line[0] == '4' || line[0] == '5') &&
                                            std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2])));
                s.reply = s.currentReply;
                s.currentReply.clear();
                if (refused)
                    s.refusal = s.reply;
            }
        }
        break;
    }
    // Message data is counted only and stays out of the transcript; perform() notes the total.
    case CURLINFO_DATA_IN:
        s.dataIn += qint64(size);
        break;
    case CURLINFO_DATA_OUT:
        s.dataOut += qint64(size);
        break;
    default:
        break;
    }
}

// The easy handle is reused, so each option that depends on the request is set again, even to null
// or 0. Otherwise the sender or command of the previous request would carry over.
void MailClient::configure(const Request& request)
{
    Session& s = *m_session;
    CURL* easy = s.easy;
    const QByteArray url = baseUrl() + request.path;
    // libcurl copies string options, so the local URL may go away after the call.
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                     request.customRequest.isEmpty() ? nullptr : request.customRequest.constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, request.noBody ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, request.upload ? 1L : 0L);
    if (request.upload)
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.uploadSize));
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, request.mailFrom.isEmpty() ? nullptr : request.mailFrom.constData());
    // The old list could not be freed earlier, as the handle still referred to it; the new one
    // replaces it there before the next transfer.
    curl_slist_free_all(s.recipients);
    s.recipients = nullptr;
    for (const QByteArray& recipient : request.recipients)
        s.recipients = curl_slist_append(s.recipients, recipient.constData());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, s.recipients);

    // Borrowed pointers: the buffer and the device must live until perform() returns.
    s.received = request.received;
    s.upload = request.upload;
    s.reportProgress = request.reportProgress;
    s.transferred = 0;
    s.dataIn = 0;
    s.dataOut = 0;
    // Cleared so that fail() judges by the answers to this request alone.
    s.reply.clear();
    s.currentReply.clear();
    s.refusal.clear();
    s.reconnectRefused = false;
    s.socketError.clear();
    s.errorBuffer[0] = 0;
}

// Blocks until the request is finished, serving events meanwhile, and throws on each kind of
// failure. The first call also sets up the session; the connection itself is made during the
// transfer loop.
void MailClient::perform(const Request& request)
{
    // A slot run by processEvents() may get here while the outer request still uses the handle.
    if (m_busy)
        throw EMailError(u"The mail client is busy with another request."_s);
    // An abort made while idle has already dropped its connection and must not cancel this
    // request.
    m_abortRequested = false;
    m_lastFailureNoMechanism = false;
    // The user name, password, TLS and libcurl time-out options are set only here, so changes to
    // them take effect with the next session.
    if (!m_session) {
        if (!validHost(m_settings.host.trimmed()))
            throw EMailError(u"The server name \"%1\" is not valid."_s.arg(m_settings.host));
        auto session = std::make_unique<Session>();
        if (!m_settings.trustedCertificateFile.isEmpty()) {
            QFile file(m_settings.trustedCertificateFile);
            if (file.open(QIODevice::ReadOnly))
                session->trustedPem = file.readAll();
            // A missing or unreadable file leaves trustedPem empty and ends here too. m_session is
            // not set yet, so no half-made session remains.
            if (!session->trustedPem.contains("-----BEGIN CERTIFICATE-----"))
                throw EMailCertificateError(
                    u"Cannot read a certificate from the trusted certificate file \"%1\"."_s.arg(
                        m_settings.trustedCertificateFile));
        }
        session->multi = curl_multi_init();
        session->easy = curl_easy_init();
        // Both clean-up functions accept null, so whichever handle was made is freed.
        if (!session->multi || !session->easy) {
            curl_easy_cleanup(session->easy);
            curl_multi_cleanup(session->multi);
            throw EMailError(u"The mail library could not be started."_s);
        }
        // Taken from the request that opens the session; those of later requests are not looked
        // at.
        session->loginOptions = request.loginOptions;
        m_session = std::move(session);
        m_info = SessionInfo();
        Session& s = *m_session;
        CURL* easy = s.easy;
        // At least 1, because libcurl takes 0 as its default or as no limit.
        const long readTimeout = std::max(1, m_settings.timeoutSeconds);
        const long connectTimeout =
            m_settings.connectTimeoutSeconds > 0 ? m_settings.connectTimeoutSeconds : readTimeout;
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, s.errorBuffer);
        // SIGPIPE is ignored for the whole program (see initialiseOnce); curl need not set and restore its
        // handler around every call.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        if (!m_settings.userName.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, m_settings.userName.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, m_settings.password.toUtf8().constData());
        }
        if (!s.loginOptions.isEmpty())
            curl_easy_setopt(easy, CURLOPT_LOGIN_OPTIONS, s.loginOptions.constData());
        // ALL fails when the server offers no TLS, TRY then goes on unencrypted, and NONE does not
        // ask. With TLS from the start the URL scheme already decides.
        long useSsl = CURLUSESSL_ALL;
        if (m_settings.security == MailSecurity::StartTlsIfOffered)
            useSsl = CURLUSESSL_TRY;
        else if (m_settings.security == MailSecurity::None)
            useSsl = CURLUSESSL_NONE;
        curl_easy_setopt(easy, CURLOPT_USE_SSL, useSsl);
        // Checks the chain; the next option checks that the certificate is for this host. fail()
        // tells the two apart.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Turns off libcurl's cached CA store, so sslContext() adds the trusted file to a freshly
        // built one.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &MailClientCallbacks::sslContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &MailClientCallbacks::openSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &MailClientCallbacks::socketOptions);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &MailClientCallbacks::closeSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        // Our own connect keeps to the connect time-out; curl's connect phase also covers TLS and the greeting.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, (connectTimeout + readTimeout) * 1000L);
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, readTimeout);
        // With the next option: less than 1 byte per second over the whole read time-out ends the
        // transfer, so a slow one goes on and a stalled one does not.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, readTimeout);
        // libcurl calls the debug function only in verbose mode; without it the replies would stay
        // empty and fail() could not quote the server.
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &MailClientCallbacks::debug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &MailClientCallbacks::write);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &MailClientCallbacks::read);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &MailClientCallbacks::progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // Needed for the progress callback to be called at all.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        for (const QString& entry : std::as_const(m_resolve))
            s.resolve = curl_slist_append(s.resolve, entry.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_RESOLVE, s.resolve);
        // The password is made known to the transcript before the first line of the conversation
        // is recorded.
        m_transcript.setSecrets({m_settings.password});
        m_transcript.note(u"connecting to %1 (%2)"_s.arg(describeServer(), mailSecurityName(m_settings.security)));
    }

    Session& s = *m_session;
    configure(request);
    m_busy = true;
    curl_multi_add_handle(s.multi, s.easy);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(s.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        // Empties the message queue; with a single handle added, the result can only be that of
        // this request.
        while (CURLMsg* message = curl_multi_info_read(s.multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        // With no transfer running there is nothing left to wait for, even if no message was
        // queued.
        if (done || running == 0)
            break;
        // Before the wait, so that an abort from a slot takes effect at once.
        processEvents();
        if (m_abortRequested)
            break;
        // Returns early on network activity or a wake-up from abort().
        curl_multi_poll(s.multi, nullptr, 0, SliceMs, nullptr);
    }
    // The connection stays in the multi handle, ready for the next request with its log-in.
    curl_multi_remove_handle(s.multi, s.easy);
    m_busy = false;
    if (s.dataIn > 0 || s.dataOut > 0)
        m_transcript.note(s.dataIn > 0 ? u"[%1 bytes received]"_s.arg(s.dataIn) : u"[%1 bytes sent]"_s.arg(s.dataOut));

    // Looked at before the result: an abort makes the callbacks fail the transfer, which would
    // otherwise be reported as a write or read error.
    if (m_abortRequested) {
        m_transcript.note(u"aborted: connection to %1 dropped"_s.arg(describeServer()));
        dropConnection();
        throw EMailAbortedError(u"The mail transfer was aborted."_s);
    }
    // fail() always throws, so what follows runs only after success.
    if (result != CURLE_OK)
        fail(int(result), request);
    // A second guard beside openSocket(): if libcurl made a new connection for this request after
    // all, the session is given up.
    if (s.loggedIn && m_protocol == Protocol::Pop3) {
        long connects = 0;
        curl_easy_getinfo(s.easy, CURLINFO_NUM_CONNECTS, &connects);
        if (connects > 0) {
            dropConnection();
            throw EWinsockError(u"The connection to %1 was lost (a new connection would renumber the messages)."_s.arg(
                describeServer()));
        }
    }
}

// Turns a libcurl error into the exception that says most, the specific causes first. Each path
// throws, and texts are built before dropConnection() frees what s refers to.
void MailClient::fail(int curlCode, const Request& request)
{
    Session& s = *m_session;
    const auto code = CURLcode(curlCode);
    const QString server = describeServer();
    const QString curlText = QString::fromUtf8(s.errorBuffer[0] ? s.errorBuffer : curl_easy_strerror(code)).trimmed();
    // True when TLS was to come through STARTTLS; with TLS from the start a missing offer cannot
    // be the cause.
    const bool startTlsRequired = m_settings.security == MailSecurity::TlsRequired && !implicitTls();
    if (startTlsRequired && (code == CURLE_USE_SSL_FAILED || (code == CURLE_REMOTE_ACCESS_DENIED &&
                                                              (s.lastCommand == "EHLO" || s.lastCommand == "CAPA")))) {
        dropConnection();
        const QString account =
            m_settings.accountName.isEmpty() ? QString() : u"The account \"%1\": "_s.arg(m_settings.accountName);
        throw EMailError(u"%1%2 does not offer STARTTLS, and the connection security is \"%3\": nothing was sent. "
                         u"Choose \"TLS from the start\" if the server expects TLS at once."_s.arg(
                             account, server, mailSecurityName(m_settings.security)));
    }
    long verifyResult = X509_V_OK;
    // Has to be read while the easy handle still exists.
    curl_easy_getinfo(s.easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR ||
        code == CURLE_SSL_PINNEDPUBKEYNOTMATCH) {
        // The chain check names its own failure; a chain that passed leaves the name check (which OpenSSL
        // may report as unspecified).
        if (s.verifyError != X509_V_OK)
            verifyResult = s.verifyError;
        else if (verifyResult == X509_V_ERR_UNSPECIFIED || verifyResult == X509_V_ERR_HOSTNAME_MISMATCH)
            verifyResult = X509_V_OK;
        QString text = u"The certificate of %1 was refused: %2."_s.arg(server, certificateProblem(verifyResult));
        if (!s.leafSubject.isEmpty())
            text += u" It names %1, issued by %2."_s.arg(s.leafSubject, s.leafIssuer);
        m_transcript.note(text);
        dropConnection();
        throw EMailCertificateError(text);
    }
    // Comes before the refusal test, so silence is reported as a time-out even if the server had
    // refused something earlier in this request.
    if (code == CURLE_OPERATION_TIMEDOUT) {
        dropConnection();
        throw EMailTimeoutError(u"%1 did not answer within %2 seconds."_s.arg(server).arg(m_settings.timeoutSeconds));
    }
    // The server's own words are preferred to libcurl's description of the same failure.
    if (!s.refusal.isEmpty()) {
        const QString text = lastReplyText();
        // A refused SMTP message or recipient leaves the log-in standing; a POP3 refusal ends the session.
        if (!(m_protocol == Protocol::Smtp && s.loggedIn))
            dropConnection();
        throw EmsServerError(text);
    }
    if (s.reconnectRefused) {
        dropConnection();
        throw EWinsockError(
            u"The connection to %1 was lost (a new connection would renumber the messages)."_s.arg(server));
    }
    switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: {
        // The system's error from our own connect, if there is one, is more exact than libcurl's
        // general text.
        const QString text = s.socketError.isEmpty() ? curlText : s.socketError;
        dropConnection();
        throw EWinsockError(u"%1 (%2)"_s.arg(text, server));
    }
    // Reached only when no refusal was recorded, so the server did not reject the password. The
    // flag marks this case until the next perform() clears it.
    case CURLE_LOGIN_DENIED:
        dropConnection();
        m_lastFailureNoMechanism = true;
        throw EMailError(u"%1 offers no log-in method this program can use (CRAM-MD5, PLAIN or LOGIN)."_s.arg(server));
    // A reply that is no formal refusal is still quoted; without one the general message below is
    // used.
    case CURLE_WEIRD_SERVER_REPLY:
        if (!s.reply.isEmpty()) {
            const QString text = lastReplyText();
            dropConnection();
            throw EmsServerError(text);
        }
        break;
    case CURLE_SSL_CONNECT_ERROR:
        dropConnection();
        throw EMailError(u"TLS with %1 failed: %2"_s.arg(server, curlText));
    // With an upload, these codes come from read() giving up, as aborts were dealt with in
    // perform(). Without one they get the general message.
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        if (request.upload) {
            dropConnection();
            throw EMailFileError(u"The message could not be read while sending it."_s);
        }
        break;
    default:
        break;
    }
    dropConnection();
    throw EMailError(u"%1: %2"_s.arg(server, curlText));
}
