/*
 * Holds one mail message, either put together through the setters or read from raw bytes, and
 * hands it to MailComposer to be written as MIME. Reading cuts off the header block first, as the
 * subject, sender and date are looked up in it, and then vmime parses the structure and PartWalker
 * sorts the parts into plain text, HTML and attachments. Those become the body lines and the
 * attachment list. Input that vmime cannot parse does not fail: each reading step falls back to a
 * simpler reading of the same bytes.
 */
#include "mailout/TmsMessage.h"

#include "mailout/MailComposer.h"
#include "mailout/MailErrors.h"
#include "mailout/MailFileNames.h"
#include "mailout/MailHtml.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <vmime/vmime.hpp>

using namespace Qt::StringLiterals;

namespace {
// Deeper nesting than this is not looked into: no real mail needs it, and it keeps a hostile message
// from exhausting the stack.
constexpr int MaxNesting = 40;
// vmime's parse time grows with the square of the number of nested containers: a small hostile message with
// thousands of them would freeze the program for minutes. Real mail has a handful.
constexpr qsizetype MaxContainers = 200;
const QString AlternativeHtmlName = u"_alt.htm"_s;

// Latin-1 gives every byte a character, so the second reading cannot fail. The choice is made for
// the whole text: one invalid UTF-8 sequence turns all of it into Latin-1.
QString utf8OrLatin1(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : text;
}

QString fromStd(const std::string& s)
{
    return utf8OrLatin1(QByteArray::fromStdString(s));
}

// For short header texts. Unlike partText, a failed conversion here drops the declared charset and
// reads the original bytes again as UTF-8 or Latin-1.
QString convertFromCharset(const std::string& bytes, const std::string& charsetName)
{
    const QString name = QString::fromStdString(charsetName).toLower();
    if (name.isEmpty() || name == u"utf-8" || name == u"us-ascii" || name == u"utf8")
        return fromStd(bytes);
    try {
        std::string out;
        vmime::charset::convert(bytes, out, vmime::charset(charsetName), vmime::charsets::UTF_8);
        return QString::fromUtf8(QByteArray::fromStdString(out));
    } catch (const vmime::exception&) {
        return fromStd(bytes);
    }
}

// The text of a received part: its bytes read in the declared charset once, as a whole (UTF-8 when none or
// US-ASCII is declared, or when the charset is unknown). A sequence invalid in that charset becomes U+FFFD; the
// rest of the text keeps its charset.
QString partText(const std::string& bytes, const std::string& charsetName)
{
    const QString name = QString::fromStdString(charsetName).trimmed().toLower();
    const auto asUtf8 = [&bytes] { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); };
    if (name.isEmpty() || name == u"utf-8" || name == u"utf8" || name == u"us-ascii")
        return asUtf8();
    try {
        vmime::charsetConverterOptions options;
        options.silentlyReplaceInvalidSequences = true;
        options.invalidSequence = "\xEF\xBF\xBD";
        std::string out;
        vmime::charset::convert(bytes, out, vmime::charset(charsetName), vmime::charsets::UTF_8, options);
        return QString::fromUtf8(out.data(), qsizetype(out.size()));
    } catch (const vmime::exception&) {
        return asUtf8();
    }
}

// Unencoded 8-bit words come without a charset (vmime takes them for US-ASCII): read as UTF-8, else Latin-1.
QString displayNameOf(const vmime::text& text)
{
    // The words are joined without a separator, and only the outer blanks of the whole name are
    // trimmed.
    QString name;
    for (size_t i = 0; i < text.getWordCount(); ++i) {
        const auto word = text.getWordAt(i);
        const std::string charset = word->getCharset().getName();
        name += vmime::utility::stringUtils::toLower(charset) == "us-ascii" ? fromStd(word->getBuffer())
                                                                               : convertFromCharset(word->getBuffer(), charset);
    }
    return name.trimmed();
}

QString decodeEncodedWords(const QByteArray& value)
{
    // Without an encoded word there is nothing for vmime to decode, and raw 8-bit text gets the
    // UTF-8 or Latin-1 reading instead.
    if (!value.contains("=?"))
        return utf8OrLatin1(value).trimmed();
    try {
        const auto text = vmime::text::decodeAndUnfold(value.toStdString());
        return QString::fromUtf8(QByteArray::fromStdString(text->getConvertedText(vmime::charsets::UTF_8))).trimmed();
    } catch (const vmime::exception&) {
        return utf8OrLatin1(value).trimmed();
    }
}

QByteArray headerBlockOf(const QByteArray& raw)
{
    // The headers end at whichever empty line comes first, in CRLF or bare LF form. The empty line
    // is not part of the result, and a message without one counts as all headers.
    qsizetype end = raw.indexOf("\r\n\r\n");
    const qsizetype lfEnd = raw.indexOf("\n\n");
    if (end < 0 || (lfEnd >= 0 && lfEnd < end))
        end = lfEnd;
    return end < 0 ? raw : raw.left(end);
}

// The undecoded value of the first header of that name, continuation lines joined.
QByteArray rawHeaderValue(const QByteArray& block, const QString& name)
{
    const QByteArray wanted = name.toLatin1().toLower();
    QByteArray value;
    bool inField = false;
    for (QByteArray line : block.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const bool continuation = !line.isEmpty() && (line.front() == ' ' || line.front() == '\t');
        if (inField) {
            if (continuation) {
                // The leading blank of the continuation is kept, so the words on both sides of the
                // fold stay apart.
                value += line;
                continue;
            }
            break;
        }
        // Skips the folded lines of other headers, so a continuation such as " Subject: x" is not
        // mistaken for a header of its own.
        if (continuation)
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == wanted) {
            value = line.mid(colon + 1);
            inField = true;
        }
    }
    return value.trimmed();
}

QStringList toLines(const QString& text)
{
    // CRLF comes first in the pattern so that it counts as one break, not two.
    static const QRegularExpression lineBreak(u"\r\n|\n|\r"_s);
    QStringList lines = text.split(lineBreak);
    // A final line break ends the last line and does not start another: "a\nb\n" gives two lines.
    // An empty text gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

vmime::mediaType mediaTypeOf(const vmime::header& header)
{
    if (header.hasField(vmime::fields::CONTENT_TYPE)) {
        if (auto value = header.findField(vmime::fields::CONTENT_TYPE)->getValue<vmime::mediaType>())
            return *value;
    }
    // A part that declares no readable type is plain text, the default that MIME sets.
    return vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN);
}

// A missing header, a header without parameters and a missing parameter all give an empty string,
// so callers cannot tell them apart.
std::string parameterOf(const vmime::header& header, const char* field, const char* parameter)
{
    if (!header.hasField(field))
        return {};
    const auto typed = vmime::dynamicCast<vmime::parameterizedHeaderField>(header.findField(field));
    if (!typed)
        return {};
    const auto found = typed->findParameter(parameter);
    return found ? found->getValue().getBuffer() : std::string();
}

QString fileNameOf(const vmime::header& header)
{
    // The file name of the disposition wins; the name in the content type is used only when the
    // first is missing or blank.
    for (const auto& [field, parameter] : {std::pair{vmime::fields::CONTENT_DISPOSITION, "filename"},
                                           std::pair{vmime::fields::CONTENT_TYPE, "name"}}) {
        if (!header.hasField(field))
            continue;
        const auto typed = vmime::dynamicCast<vmime::parameterizedHeaderField>(header.findField(field));
        const auto found = typed ? typed->findParameter(parameter) : nullptr;
        if (!found)
            continue;
        // RFC 2231 names arrive decoded with their charset; RFC 2047 words inside the value are common too.
        QString name = convertFromCharset(found->getValue().getBuffer(), found->getValue().getCharset().getName());
        if (name.contains(u"=?"_s))
            name = decodeEncodedWords(name.toUtf8());
        if (!name.trimmed().isEmpty())
            return name.trimmed();
    }
    return {};
}

// Lower-cased so that callers can compare it directly; empty when the part has no disposition.
QString dispositionOf(const vmime::header& header)
{
    if (!header.hasField(vmime::fields::CONTENT_DISPOSITION))
        return {};
    const auto value = header.findField(vmime::fields::CONTENT_DISPOSITION)->getValue<vmime::contentDisposition>();
    return value ? QString::fromStdString(value->getName()).toLower() : QString();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Quoted-printable of a whole part, as RFC 2045 has a receiver read it: blanks at a line end were added in
// transport and go, so "= " before the line break is a soft break too; a soft break joins the lines, also
// inside a multi-byte character; "=XX" in either case is a byte; any other "=" stays as it came.
std::string decodeQuotedPrintable(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    size_t start = 0;
    while (start < in.size()) {
        // Takes one line at a time. "caf=C3=" followed by "=A9" on the next line gives the bytes
        // C3 and A9 side by side, a single UTF-8 "é", which is why the charset is applied only to
        // the finished result.
        size_t lineBreak = in.find('\n', start);
        const bool broken = lineBreak != std::string::npos;
        if (!broken)
            lineBreak = in.size();
        size_t end = lineBreak;
        const bool crlf = end > start && in[end - 1] == '\r';
        if (crlf)
            --end;
        // The blanks must go before the test for a soft break, which looks only at the last
        // character left.
        while (end > start && (in[end - 1] == ' ' || in[end - 1] == '\t'))
            --end;
        const bool soft = end > start && in[end - 1] == '=';
        if (soft)
            --end;
        for (size_t i = start; i < end; ++i) {
            // Both digits must lie before the end of the line, so a cut-off "=4" is copied as it
            // stands.
            const int high = in[i] == '=' && i + 2 < end ? hexDigit(in[i + 1]) : -1;
            const int low = high >= 0 ? hexDigit(in[i + 2]) : -1;
            if (low >= 0) {
                out += char(high * 16 + low);
                i += 2;
            } else {
                out += in[i];
            }
        }
        // The hard break keeps the form it came in. A last line without a break gets none, and a
        // soft break adds nothing.
        if (broken && !soft)
            out += crlf ? "\r\n" : "\n";
        start = lineBreak + 1;
    }
    return out;
}

// The content of a part with its transfer encoding undone, as bytes; the charset is applied afterwards, once.
std::string decodedContent(const vmime::body& body)
{
    std::string out;
    try {
        vmime::utility::outputStreamStringAdapter stream(out);
        // vmime's own quoted-printable reader cuts the line at a soft break followed by transport blanks.
        if (vmime::utility::stringUtils::toLower(body.getEncoding().getName()) ==
            vmime::encodingTypes::QUOTED_PRINTABLE) {
            body.getContents()->extractRaw(stream);
            return decodeQuotedPrintable(out);
        }
        body.getContents()->extract(stream);
    } catch (const vmime::exception&) {
        // An unknown or broken transfer encoding: keep the content as it came.
        out.clear();
        vmime::utility::outputStreamStringAdapter stream(out);
        body.getContents()->extractRaw(stream);
    }
    return out;
}

// Collects the leaves of the part tree in message order. The three lists grow during the walk, and
// readStructure decides afterwards which text becomes the body.
struct PartWalker
{
    QStringList plainTexts;
    QStringList htmlTexts;
    QList<TmsAttachment> attachments;

    void walk(const vmime::bodyPart& part, int depth)
    {
        const vmime::header& header = *part.getHeader();
        const vmime::mediaType type = mediaTypeOf(header);
        const std::string mainType = vmime::utility::stringUtils::toLower(type.getType());
        const std::string subType = vmime::utility::stringUtils::toLower(type.getSubType());
        const auto body = part.getBody();
        if (mainType == vmime::mediaTypes::MULTIPART) {
            // A container at this depth is dropped with all its content; parts beside it are still
            // read.
            if (depth >= MaxNesting)
                return;
            for (size_t i = 0; i < body->getPartCount(); ++i)
                walk(*body->getPartAt(i), depth + 1);
            return;
        }
        const std::string content = decodedContent(*body);
        const std::string charset = parameterOf(header, vmime::fields::CONTENT_TYPE, "charset");
        QString name = fileNameOf(header);
        const bool isText = mainType == vmime::mediaTypes::TEXT;
        // Only unnamed text that is not marked as an attachment counts as message text. A named
        // text file, or another text type such as text/calendar, goes on to the attachments below.
        if (isText && name.isEmpty() && dispositionOf(header) != u"attachment") {
            if (subType == vmime::mediaTypes::TEXT_PLAIN) {
                plainTexts << partText(content, charset);
                return;
            }
            if (subType == vmime::mediaTypes::TEXT_HTML) {
                htmlTexts << partText(content, charset);
                return;
            }
        }
        const QString mime = QString::fromStdString(mainType + "/" + subType);
        // The number follows the attachments found so far, so an unnamed PNG after two others
        // becomes "part3.png". A type without a known suffix gets ".bin".
        if (name.isEmpty()) {
            const QString suffix = QMimeDatabase().mimeTypeForName(mime).preferredSuffix();
            name = u"part%1"_s.arg(attachments.size() + 1) + (suffix.isEmpty() ? u".bin"_s : u"."_s + suffix);
        }
        // The name is stored as the mail gives it, folder parts included; saveAttachment cleans it
        // before use. The charset is kept for text only, where TmsAttachment::text needs it to
        // read the bytes.
        attachments << TmsAttachment{name, mime, isText ? QString::fromStdString(charset) : QString(),
                                     QByteArray::fromStdString(content)};
    }
};

} // namespace

QString TmsAttachment::text() const
{
    return partText(data.toStdString(), charset.toStdString());
}

void TmsMessage::clear()
{
    *this = TmsMessage();
}

void TmsMessage::setSender(const QString& name, const QString& address)
{
    m_senderName = name.left(MaxFieldLength);
    m_senderAddress = address.left(MaxFieldLength);
}

QString TmsMessage::senderDisplayName() const
{
    // A name of nothing but blanks counts as missing, but a real name is returned with its blanks
    // untouched.
    return m_senderName.trimmed().isEmpty() ? m_senderAddress : m_senderName;
}

void TmsMessage::setSubject(const QString& subject)
{
    m_subject = subject.left(MaxFieldLength);
}

void TmsMessage::addRecipient(const QString& address, const QString& name)
{
    m_recipients << TmsRecipient{address, name};
}

void TmsMessage::addAttachment(const QString& path)
{
    QFile file(path);
    // Opening the file now reports an unreadable one while the user is still adding it, and leaves
    // the list unchanged.
    if (!file.open(QIODevice::ReadOnly))
        throw EMailFileError(u"Cannot open file \"%1\". %2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    TmsAttachment attachment;
    attachment.fileName = QFileInfo(path).fileName();
    // Only the path is stored, not the content. saveAttachment reads the file again, so it must
    // still exist then and may have changed.
    attachment.path = QFileInfo(path).absoluteFilePath();
    attachment.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(path, file.peek(4096)).name();
    m_attachments << attachment;
}

QString TmsMessage::saveAttachment(qsizetype i, const QString& folder, const QString& fileName) const
{
    const TmsAttachment& attachment = m_attachments.at(i);
    // A name passed in by the caller is cleaned as well, so the returned path can differ from what
    // was asked for. A file already there under that name is replaced; use
    // MailFileNames::uniqueFileName beforehand to avoid this.
    const QString name = MailFileNames::safeFileName(fileName.isEmpty() ? attachment.fileName : fileName);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    QByteArray data = attachment.data;
    // An attachment with a path has its bytes on disk, one from a received mail has them in data.
    // The source is read completely before the target is opened, so both may be the same file.
    if (!attachment.path.isEmpty()) {
        QFile source(attachment.path);
        if (!source.open(QIODevice::ReadOnly))
            throw EMailFileError(u"Cannot open file \"%1\". %2"_s.arg(QDir::toNativeSeparators(attachment.path),
                                                                      source.errorString()));
        data = source.readAll();
    }
    // The target appears only when commit succeeds, so a failed or short write leaves no partial
    // file under that name.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EMailFileError(u"Cannot write file \"%1\". %2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    return path;
}

void TmsMessage::setRawData(const QByteArray& raw)
{
    // Everything set before is lost, recipients and attachments included. The header block has to
    // be stored before the first call of header, which searches it.
    clear();
    m_raw = raw;
    m_headerBlock = headerBlockOf(raw);
    m_subject = header(u"Subject"_s);
    try {
        vmime::addressList from;
        // The undecoded value is parsed, because a comma inside an encoded name would otherwise
        // separate two addresses once decoded.
        from.parse(rawHeaderValue(m_headerBlock, u"From"_s).toStdString());
        for (size_t i = 0; i < from.getAddressCount() && m_senderAddress.isEmpty(); ++i) {
            auto address = from.getAddressAt(i);
            if (address->isGroup()) {
                auto group = vmime::dynamicCast<vmime::mailboxGroup>(address);
                // A group without members, such as "undisclosed-recipients:;", names no sender, so
                // the next address is tried. From any other group the first mailbox is taken.
                if (group->getMailboxCount() == 0)
                    continue;
                address = group->getMailboxAt(0);
            }
            const auto mailbox = vmime::dynamicCast<vmime::mailbox>(address);
            m_senderName = displayNameOf(mailbox->getName());
            m_senderAddress = fromStd(mailbox->getEmail().toString());
        }
    } catch (const vmime::exception&) {
        // When the list cannot be parsed, the whole decoded header stands in as the address, so
        // the sender is still shown.
        m_senderAddress = header(u"From"_s);
    }
    readStructure();
}

void TmsMessage::readStructure()
{
    PartWalker walker;
    vmime::mediaType topType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN);
    try {
        // A quick count over the raw bytes, made before the costly parse. It also counts mentions
        // in ordinary text. The exception leads to the same fallback as a failed parse.
        if (m_raw.toLower().count("multipart/") > MaxContainers)
            throw vmime::exceptions::invalid_argument();
        vmime::message message;
        message.parse(m_raw.toStdString());
        topType = mediaTypeOf(*message.getHeader());
        walker.walk(message, 0);
    } catch (const vmime::exception&) {
        // Unreadable structure: the text after the headers is the body.
        walker = PartWalker();
        walker.plainTexts << utf8OrLatin1(m_raw.mid(m_headerBlock.size()).trimmed());
    }
    m_contentType = QString::fromStdString(topType.generate()).toLower();
    // Without a ";" indexOf gives -1, and left(-1) keeps the whole string.
    m_contentType = m_contentType.left(m_contentType.indexOf(u';')).trimmed();

    // A mail that is just one HTML text keeps that HTML as its body, and m_contentType tells
    // readers so. In all other cases the body is the plain text, empty when there is none, and
    // each HTML text becomes an attachment. Its charset is utf-8 whatever the mail declared,
    // because partText has already converted it.
    if (m_contentType == u"text/html" && walker.plainTexts.isEmpty() && walker.htmlTexts.size() == 1) {
        m_body = toLines(walker.htmlTexts.first());
    } else {
        m_body = toLines(walker.plainTexts.join(u"\n\n"_s));
        // HTML text beside or instead of the plain text travels as the "_alt" part, as readers expect.
        for (const QString& html : std::as_const(walker.htmlTexts))
            m_attachments << TmsAttachment{AlternativeHtmlName, u"text/html"_s, u"utf-8"_s, html.toUtf8()};
    }
    // Added last, so the HTML texts come before the mail's real attachments in the list.
    m_attachments << walker.attachments;
}

QString TmsMessage::headers() const
{
    return utf8OrLatin1(m_headerBlock);
}

QString TmsMessage::header(const QString& name) const
{
    const QByteArray value = rawHeaderValue(m_headerBlock, name);
    // These two are returned without decoding: an identifier must stay exactly as the server wrote
    // it, even if it happens to contain "=?".
    if (name.compare(u"Content-Type"_s, Qt::CaseInsensitive) == 0 || name.compare(u"X-UIDL"_s, Qt::CaseInsensitive) == 0)
        return utf8OrLatin1(value);
    return decodeEncodedWords(value);
}

QString TmsMessage::dateText() const
{
    const QString date = header(u"Date"_s);
    if (!date.isEmpty())
        return date;
    // The date of a "Received" header follows its last ";"; what comes before names hosts.
    const QString received = header(u"Received"_s);
    // "from a by b; Mon, 1 Jan 2024" gives "Mon, 1 Jan 2024". Without a ";" the index is -1 and
    // the whole value is returned. With several such headers the topmost is used.
    return received.mid(received.lastIndexOf(u';') + 1).trimmed();
}

QString TmsMessage::fallbackUniqueId() const
{
    // Built from decoded values, so a change in how headers are decoded also changes the
    // identifier of the same message. Two messages with equal date, sender and subject get the
    // same one.
    return dateText() + senderDisplayName() + m_subject;
}

QByteArray TmsMessage::toMime() const
{
    // Holds the complete message in memory, attachments included; writeMime sends the same output
    // straight to a device.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    MailComposer::write(*this, buffer);
    return buffer.data();
}

void TmsMessage::writeMime(QIODevice& out) const
{
    MailComposer::write(*this, out);
}
