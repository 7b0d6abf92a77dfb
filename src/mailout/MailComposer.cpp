/*
 * Builds a MIME message from a TmsMessage with vmime's message builder and streams it into a
 * QIODevice. write() fills the builder, constructs the message, sets Message-ID and Date on the
 * finished header and only then generates the text. Attachment files are opened while the message
 * is assembled but read during generation, so they must stay readable until write() returns. The
 * one state kept between calls is the latest plain-text rendering of an HTML body, held per
 * thread.
 */
#include "mailout/MailComposer.h"

#include "mailout/MailErrors.h"
#include "mailout/MailHtml.h"
#include "mailout/TmsMessage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fstream>
#include <vmime/utility/inputStreamPointerAdapter.hpp>
#include <vmime/vmime.hpp>

using namespace Qt::StringLiterals;

namespace {
class DeviceOutput : public vmime::utility::outputStream
{
public:
    explicit DeviceOutput(QIODevice& device) : m_device(device) {}
    void flush() override {}
    bool failed() const { return m_failed; }

protected:
    void writeImpl(const vmime::byte_t* const data, const size_t count) override
    {
        // vmime's interface returns nothing here, so a short write (say 100 of 4096 bytes) can
        // only be remembered. Generation runs on, and write() asks failed() at the end.
        if (m_device.write(reinterpret_cast<const char*>(data), qint64(count)) != qint64(count))
            m_failed = true;
    }

private:
    QIODevice& m_device;
    bool m_failed = false;
};

vmime::mailbox toMailbox(const QString& name, const QString& address)
{
    // One word per name: vmime writes a multi-word UTF-8 text as words that read back without blanks.
    const vmime::text displayName =
        name.isEmpty() ? vmime::text() : vmime::text(vmime::word(name.toStdString(), vmime::charsets::UTF_8));
    return vmime::mailbox(displayName, vmime::emailAddress(address.toStdString()));
}

// A random left part and the sender's domain, so replies and threads can find the message.
vmime::messageId newMessageId(const QString& senderAddress)
{
    // Without an at sign lastIndexOf gives -1 and mid(0) the whole text, which is why the test
    // below looks for the sign again. "Example.COM" becomes "example.com"; a domain with letters
    // outside ASCII fails the pattern and becomes "localhost".
    QString domain = senderAddress.mid(senderAddress.lastIndexOf(u'@') + 1).trimmed().toLower();
    static const QRegularExpression safeDomain(u"^[a-z0-9.-]+$"_s);
    if (!senderAddress.contains(u'@') || !safeDomain.match(domain).hasMatch())
        domain = u"localhost"_s;
    // The 16 bytes are filled as four 32-bit words and give 32 hex digits. The left part is thus
    // 14 digits of UTC time, a dot and those 32: 47 characters.
    QByteArray random(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray left =
        QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmss"_s).toLatin1() + '.' + random.toHex();
    return vmime::messageId(left.toStdString(), domain.toStdString());
}

vmime::datetime now()
{
    // One clock reading supplies date, time and offset, so they agree even at midnight or a change
    // of summer time. vmime wants the offset in minutes: 7200 seconds become 120.
    const QDateTime local = QDateTime::currentDateTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return vmime::datetime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), local.offsetFromUtc() / 60);
}

vmime::shared_ptr<vmime::contentHandler> contentOf(const TmsAttachment& attachment)
{
    if (attachment.path.isEmpty())
        return vmime::make_shared<vmime::stringContentHandler>(attachment.data.toStdString());
    // The file was checked when it was added; it is read now, while the message is written.
    QFile check(attachment.path);
    if (!check.open(QIODevice::ReadOnly))
        throw EMailFileError(
            u"Cannot open file \"%1\". %2"_s.arg(QDir::toNativeSeparators(attachment.path), check.errorString()));
    const qint64 size = check.size();
    check.close();
    auto* stream = new std::ifstream(QFile::encodeName(attachment.path).toStdString(), std::ios::binary);
    if (!*stream) {
        delete stream;
        throw EMailFileError(u"Cannot open file \"%1\"."_s.arg(QDir::toNativeSeparators(attachment.path)));
    }
    // The true hands the ifstream over to the adapter, which deletes it; until this point it
    // belongs to this function, hence the delete on the failure path above.
    return vmime::make_shared<vmime::streamContentHandler>(
        vmime::make_shared<vmime::utility::inputStreamPointerAdapter>(stream, true), size_t(size));
}
// The plain-text part of an HTML body. A mailing writes one body many times, so the last one is kept: reading
// the HTML costs more than the rest of the message.
std::string plainAlternative(const QStringList& htmlLines)
{
    thread_local QStringList lastHtml;
    thread_local std::string lastPlain;
    // An empty lastPlain means nothing is cached yet, so a body that renders to nothing is
    // converted again on each call. The list is stored after the text: if the conversion throws,
    // the old pair still matches.
    if (lastPlain.empty() || lastHtml != htmlLines) {
        lastPlain = MailHtml::toPlainText(htmlLines.join(u'\n')).replace(u'\n', u"\r\n"_s).toStdString();
        lastHtml = htmlLines;
    }
    return lastPlain;
}
} // namespace

namespace MailComposer {

void write(const TmsMessage& message, QIODevice& out)
{
    vmime::messageBuilder builder;
    builder.setExpeditor(toMailbox(message.senderName(), message.senderAddress()));
    for (const TmsRecipient& recipient : message.recipients())
        builder.getRecipients().appendAddress(
            vmime::make_shared<vmime::mailbox>(toMailbox(recipient.name, recipient.address)));
    builder.setSubject(vmime::text(message.subject().toStdString(), vmime::charsets::UTF_8));

    const std::string text = message.body().join(u"\r\n"_s).toStdString();
    if (message.contentType().contains(u"html"_s)) {
        // The text part has to be made an HTML one first; otherwise the cast below would yield
        // null.
        builder.constructTextPart(vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML));
        auto part = vmime::dynamicCast<vmime::htmlTextPart>(builder.getTextPart());
        part->setCharset(vmime::charsets::UTF_8);
        part->setText(vmime::make_shared<vmime::stringContentHandler>(text));
        part->setPlainText(vmime::make_shared<vmime::stringContentHandler>(plainAlternative(message.body())));
    } else {
        builder.getTextPart()->setCharset(vmime::charsets::UTF_8);
        builder.getTextPart()->setText(vmime::make_shared<vmime::stringContentHandler>(text));
    }
    // An attachment that cannot be opened throws in this loop, before the first byte has gone to
    // out.
    for (qsizetype i = 0; i < message.attachmentCount(); ++i) {
        const TmsAttachment& attachment = message.attachment(i);
        const std::string mime =
            (attachment.mimeType.isEmpty() ? u"application/octet-stream"_s : attachment.mimeType).toStdString();
        builder.appendAttachment(vmime::make_shared<vmime::defaultAttachment>(
            contentOf(attachment), vmime::encoding(vmime::encodingTypes::BASE64), vmime::mediaType(mime), vmime::text(),
            vmime::word(attachment.fileName.toStdString(), vmime::charsets::UTF_8)));
    }
    const auto built = builder.construct();
    built->getHeader()->MessageId()->setValue(newMessageId(message.senderAddress()));
    built->getHeader()->Date()->setValue(now());
    DeviceOutput stream(out);
    try {
        built->generate(stream);
    } catch (const vmime::exception& e) {
        throw EMailFileError(u"The message could not be written: %1"_s.arg(QString::fromUtf8(e.what())));
    }
    // A failed device is reported only after the whole message has been generated, so out may then
    // hold part of it.
    if (stream.failed())
        throw EMailFileError(u"The message could not be written. %1"_s.arg(out.errorString()));
}

} // namespace MailComposer
