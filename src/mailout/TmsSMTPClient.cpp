#include "mailout/TmsSMTPClient.h"

#include "mailout/MailErrors.h"
#include "mailout/TmsMessage.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
const QByteArray SaslMechanisms = "AUTH=CRAM-MD5;AUTH=PLAIN;AUTH=LOGIN";

// An envelope address goes into an SMTP command line: blanks, brackets and control characters would change it.
QByteArray envelopeAddress(const QString& address)
{
    static const QRegularExpression unsafe(u"[\\s<>\\x00-\\x1f\\x7f]"_s);
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(unsafe))
        throw EMailError(u"The address \"%1\" is not a valid e-mail address."_s.arg(address));
    return '<' + trimmed.toUtf8() + '>';
}

// Messages whose files come to more than this are written to a temporary file instead of memory.
constexpr qint64 InMemoryLimit = 1024 * 1024;

qint64 attachedBytes(const TmsMessage& message)
{
    qint64 bytes = 0;
    for (qsizetype i = 0; i < message.attachmentCount(); ++i) {
        const TmsAttachment& attachment = message.attachment(i);
        bytes += attachment.path.isEmpty() ? attachment.data.size() : QFileInfo(attachment.path).size();
    }
    return bytes;
}
} // namespace

TmsSMTPClient::TmsSMTPClient(TmsMessage* mailMessage, QObject* parent)
    : MailClient(Protocol::Smtp, DefaultPort, parent), m_message(mailMessage)
{}

TmsSMTPClient::~TmsSMTPClient() = default;

void TmsSMTPClient::login()
{
    if (isConnected() || sessionOpen())
        logout();
    // A NOOP runs the whole log-in (greeting, EHLO or HELO, STARTTLS, AUTH), so a refusal comes before anything
    // is sent.
    Request request;
    request.customRequest = "NOOP";
    request.noBody = true;
    request.loginOptions = SaslMechanisms;
    perform(request);
    setLoggedIn();
    setConnected(true);
}

void TmsSMTPClient::send()
{
    if (!isConnected() || !sessionOpen())
        notConnected();
    if (!m_message)
        throw EMailError(u"No message to send."_s);
    if (m_message->recipients().isEmpty())
        throw EMailError(u"The message has no recipient."_s);
    Request request;
    request.mailFrom = envelopeAddress(m_message->senderAddress());
    for (const TmsRecipient& recipient : m_message->recipients())
        request.recipients << envelopeAddress(recipient.address);

    // A message with large files is written to a temporary file (readable by this user only, removed when it goes
    // out of scope); any other is written in memory, which spares the file system a file per message of a
    // mailing.
    QBuffer buffer;
    std::optional<QTemporaryFile> file;
    QIODevice* upload = &buffer;
    if (attachedBytes(*m_message) > InMemoryLimit) {
        file.emplace(QDir(QDir::tempPath()).filePath(u"quorvane-mail-XXXXXX.eml"_s));
        if (!file->open())
            throw EMailFileError(u"Cannot create a temporary file for the message. %1"_s.arg(file->errorString()));
        upload = &*file;
    } else {
        buffer.open(QIODevice::ReadWrite);
    }
    m_message->writeMime(*upload);
    if ((file && !file->flush()) || !upload->seek(0))
        throw EMailFileError(u"Cannot write the message to \"%1\". %2"_s.arg(file ? file->fileName() : u"memory"_s,
                                                                             upload->errorString()));
    request.upload = upload;
    request.uploadSize = upload->size();
    request.reportProgress = true;
    perform(request);
}

void TmsSMTPClient::logout()
{
    if (sessionOpen())
        quit();
    dropConnection();
}
