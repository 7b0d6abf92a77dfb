/*
 * Feeds raw mail bytes to TmsMessage::setRawData and compares what its getters then return: header
 * fields, body lines and attachments. Most tests build the bytes in code; two take them from a
 * fixture file, and one of those first sends them through a mail server and TmsPOPClient. One test
 * goes the other way, filling a message with setters and reading back its toMime output. A last
 * group checks the HTML conversions and then parses damaged input, where the main demand is that
 * every call returns.
 */
#include "MailTestServers.h"

#include "mailout/MailHtml.h"
#include "mailout/TmsMessage.h"
#include "mailout/TmsPOPClient.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// One row of the table test: the raw message and what each getter must return for it. Body and
// attachmentNames are compared as whole lists, so a missing, extra or reordered entry fails the
// row.
struct ReadCase
{
    const char* name;
    QByteArray raw;
    QString subject;
    QString senderName;
    QString senderAddress;
    // Compared as text exactly as it stood in the message, so a date in an unusual form still
    // passes unchanged. Empty when the message gives no date at all.
    QString dateText;
    QString contentType;
    QStringList body;
    // In attachment index order. An HTML part that isn't the body counts as an attachment here,
    // under the name _alt.htm.
    QStringList attachmentNames;
};

// The plain part supplies the body and the HTML part turns up as the attachment _alt.htm, although
// the sender attached nothing.
const QByteArray Alternative = "From: Order Desk <orders@shop.example>\r\n"
                               "To: seller@example.com\r\n"
                               "Subject: Order 1001\r\n"
                               "Date: Wed, 12 Jan 2005 10:11:12 +0000\r\n"
                               "MIME-Version: 1.0\r\n"
                               "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
                               "\r\n"
                               "--b1\r\n"
                               "Content-Type: text/plain; charset=us-ascii\r\n"
                               "\r\n"
                               "Name: Ann Buyer\r\n"
                               "Product: Widget Pro\r\n"
                               "--b1\r\n"
                               "Content-Type: text/html; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n"
                               "\r\n"
                               "<p>Name: <b>Ann Buyer</b></p>\r\n"
                               "--b1--\r\n";

// Carries encoded names in several forms: a Q encoded word in the sender, B encoded words in the
// subject and the first file name, and a charset-tagged filename* with percent escapes on the PDF.
// The inner HTML part holds raw Latin-1 bytes. Its literal is split after \xDF because the
// following "e" is a hex digit and would otherwise be read as part of the escape.
const QByteArray MixedWithFiles =
    "From: =?ISO-8859-1?Q?J=F6rg_K=E4ufer?= <jorg@example.de>\r\n"
    "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\r\n"
    "Date: Thu, 3 Feb 2011 08:09:10 +0100\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=outer\r\n"
    "\r\n"
    "preamble\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=inner\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=ISO-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Sch=F6ne Gr=FC=DFe\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=ISO-8859-1\r\n"
    "\r\n"
    "<p>Sch\xF6ne Gr\xFC\xDF" "e</p>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: text/plain; name=\"=?UTF-8?B?R3LDvMOfZS50eHQ=?=\"\r\n"
    "Content-Disposition: attachment; filename=\"=?UTF-8?B?R3LDvMOfZS50eHQ=?=\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "a2V5OiAxMjM0\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf\r\n"
    "Content-Disposition: attachment; filename*=ISO-8859-1''Caf%E9.pdf\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--outer--\r\n";

// Has no Date header, so the date comes from the text after the semicolon of the topmost Received
// header: 17:18:19, not the 17:00:00 of the older one below. That header is folded over three
// lines, and the date is on the last of them.
const QByteArray ReceivedOnly = "Received: from mx.marchant.example (mx.marchant.example [10.0.0.1])\r\n"
                                "\tby mail.example.com with ESMTP id 1234;\r\n"
                                "\tSat, 2 Jul 2005 17:18:19 -0400\r\n"
                                "Received: from older.example by mx.marchant.example; Sat, 2 Jul 2005 17:00:00 -0400\r\n"
                                "From: noreply@shop.example\r\n"
                                "Subject: Folded\r\n"
                                " subject line\r\n"
                                "\r\n"
                                "Body\n";

// The display name is present but blank, so senderDisplayName falls back to the address. The
// encoded word uses a lower-case "q", which must be accepted like "Q".
const QByteArray NoDate = "From: \"\" <plain@example.com>\r\n"
                          "Subject: =?iso-8859-1?q?Caf=E9?= order\r\n"
                          "\r\n"
                          "line one\r\n"
                          "line two\r\n";

const QByteArray HtmlOnly = "From: Shop <shop@example.com>\r\n"
                            "Subject: HTML only\r\n"
                            "Date: 01/12/2005 10:11:12\r\n"
                            "Content-Type: text/html; charset=iso-8859-1\r\n"
                            "Content-Transfer-Encoding: quoted-printable\r\n"
                            "\r\n"
                            "<html><body><p>Price: 10 =80</p>\r\n"
                            "<p>Caf=E9</p></body></html>\r\n";

// HTML as the first part of a multipart/mixed message becomes _alt.htm and leaves the body empty,
// unlike HtmlOnly, where the HTML is the whole message. The second part has no
// Content-Disposition; its file name comes from the name parameter of Content-Type.
const QByteArray MixedAltPart = "From: a@example.com\r\n"
                                "Subject: Mixed with an _alt part\r\n"
                                "Content-Type: multipart/mixed; boundary=\"x\"\r\n"
                                "\r\n"
                                "--x\r\n"
                                "Content-Type: text/html; charset=utf-8\r\n"
                                "\r\n"
                                "<p>Order <b>42</b></p>\r\n"
                                "--x\r\n"
                                "Content-Type: application/octet-stream; name=\"key.bin\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n"
                                "\r\n"
                                "AAECAw==\r\n"
                                "--x--\r\n";

// Runs each sample through a fresh TmsMessage, so no row can pass on values left behind by the row
// before.
TEST(TmsMessageReadTest, RealWorldShapedMessagesGiveTheirFields)
{
    const QList<ReadCase> cases = {
        {"multipart/alternative", Alternative, u"Order 1001"_s, u"Order Desk"_s, u"orders@shop.example"_s,
         u"Wed, 12 Jan 2005 10:11:12 +0000"_s, u"multipart/alternative"_s,
         {u"Name: Ann Buyer"_s, u"Product: Widget Pro"_s}, {u"_alt.htm"_s}},
        {"multipart/mixed with encoded names", MixedWithFiles, u"Grüße aus Köln"_s, u"Jörg Käufer"_s,
         u"jorg@example.de"_s, u"Thu, 3 Feb 2011 08:09:10 +0100"_s, u"multipart/mixed"_s, {u"Schöne Grüße"_s},
         {u"_alt.htm"_s, u"Grüße.txt"_s, u"Café.pdf"_s}},
        {"Received date only, folded subject", ReceivedOnly, u"Folded subject line"_s, u"noreply@shop.example"_s,
         u"noreply@shop.example"_s, u"Sat, 2 Jul 2005 17:18:19 -0400"_s, u"text/plain"_s, {u"Body"_s}, {}},
        {"no date, blank name", NoDate, u"Café order"_s, u"plain@example.com"_s, u"plain@example.com"_s, u""_s,
         u"text/plain"_s, {u"line one"_s, u"line two"_s}, {}},
        {"HTML only", HtmlOnly, u"HTML only"_s, u"Shop"_s, u"shop@example.com"_s, u"01/12/2005 10:11:12"_s,
         u"text/html"_s, {u"<html><body><p>Price: 10 \u0080</p>"_s, u"<p>Café</p></body></html>"_s}, {}},
        {"mixed with HTML text", MixedAltPart, u"Mixed with an _alt part"_s, u"a@example.com"_s, u"a@example.com"_s,
         u""_s, u"multipart/mixed"_s, {}, {u"_alt.htm"_s, u"key.bin"_s}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TmsMessage message;
        message.setRawData(c.raw);
        EXPECT_EQ(message.subject(), c.subject);
        EXPECT_EQ(message.senderDisplayName(), c.senderName);
        EXPECT_EQ(message.senderAddress(), c.senderAddress);
        EXPECT_EQ(message.dateText(), c.dateText);
        EXPECT_EQ(message.contentType(), c.contentType);
        EXPECT_EQ(message.body(), c.body);
        // Gathering the names first lets one comparison check their count, order and spelling, and
        // a failure prints both lists.
        QStringList names;
        for (qsizetype i = 0; i < message.attachmentCount(); ++i)
            names << message.attachment(i).fileName;
        EXPECT_EQ(names, c.attachmentNames);
    }
}

// Attachment 0 is the HTML alternative, followed by the two files in message order. The content
// must have its transfer encoding undone: "a2V5OiAxMjM0" gives the nine bytes "key: 1234", without
// the line end that follows the base64 text.
TEST(TmsMessageReadTest, AttachmentContentAndHtmlPartAreDecoded)
{
    TmsMessage message;
    message.setRawData(MixedWithFiles);
    ASSERT_EQ(message.attachmentCount(), 3);
    EXPECT_EQ(message.attachment(0).text(), u"<p>Schöne Grüße</p>"_s);
    EXPECT_EQ(message.attachment(1).data, "key: 1234");
    EXPECT_EQ(message.attachment(2).data, "%PDF-1.4\n");
    EXPECT_EQ(message.attachment(2).mimeType, u"application/pdf"_s);

    // Reuses the same object on purpose: a second setRawData has to replace the attachments of the
    // first message, so index 1 is now key.bin and no longer Grüße.txt.
    message.setRawData(MixedAltPart);
    // The length is given because the data starts with a zero byte; without it the expected array
    // would end there and be empty.
    EXPECT_EQ(message.attachment(1).data, QByteArray("\x00\x01\x02\x03", 4));
}

// Looks names up in a different case than the message has them, and covers both folded values and
// the two headers that are handed out undecoded.
TEST(TmsMessageReadTest, HeaderLookupJoinsFoldsAndDecodesExceptContentTypeAndUidl)
{
    TmsMessage message;
    message.setRawData("subject: =?UTF-8?Q?Caf=C3=A9?=\r\n"
                       "  =?UTF-8?Q?_Bar?=\r\n"
                       "X-UIDL: =?UTF-8?Q?raw?=\r\n"
                       "Content-Type: text/plain; name=\"=?UTF-8?Q?a=C3=A9?=\"\r\n"
                       "X-Long: first\r\n"
                       "\tsecond\r\n"
                       "\r\n"
                       "body\r\n");
    // The fold and blanks between two encoded words vanish, so the one space in the result comes
    // from the underscore in "_Bar", not from the line break.
    EXPECT_EQ(message.header(u"SUBJECT"_s), u"Café Bar"_s);
    EXPECT_EQ(message.header(u"x-uidl"_s), u"=?UTF-8?Q?raw?="_s);
    // Stays encoded, so a quoted name parameter reaches the caller exactly as it was sent.
    EXPECT_EQ(message.header(u"content-type"_s), u"text/plain; name=\"=?UTF-8?Q?a=C3=A9?=\""_s);
    // Unfolding removes only the line break. The tab that began the continuation line stays,
    // giving "first\tsecond" and not a space.
    EXPECT_EQ(message.header(u"X-Long"_s), u"first\tsecond"_s);
    // A missing header gives an empty string and doesn't throw. QString compares null and empty as
    // equal, so callers can't take from this test which of the two they get.
    EXPECT_EQ(message.header(u"X-Missing"_s), QString());
    // This message has neither date nor sender, and both add nothing to the ID, which leaves the
    // decoded subject alone.
    EXPECT_EQ(message.fallbackUniqueId(), QString() + u"Café Bar"_s);
}

// The three values are joined with no separator, and the sender goes in by display name, not by
// address. A change to the order or the joining would give different IDs for the same message.
TEST(TmsMessageReadTest, FallbackUniqueIdJoinsDateSenderAndSubject)
{
    TmsMessage message;
    message.setRawData(Alternative);
    EXPECT_EQ(message.fallbackUniqueId(), u"Wed, 12 Jan 2005 10:11:12 +0000Order DeskOrder 1001"_s);
}

// Round trip through toMime: what the setters put in must come back from the generated bytes,
// including letters outside ASCII in the sender, the subject and a file name.
TEST(TmsMessageReadTest, SentMessageReadsBackWithItsFields)
{
    TmsMessage out;
    out.setSender(u"Jörg Sender"_s, u"sales@vendor.example"_s);
    out.addRecipient(u"buyer@example.com"_s, u"Ann Buyer"_s);
    out.setSubject(u"Grüße – your key"_s);
    out.setBody({u"<p>Key: <b>ABCD</b></p>"_s});
    out.setContentType(u"text/html"_s);
    out.addAttachment(TmsAttachment{u"Schlüssel.txt"_s, u"text/plain"_s, {}, "k"});

    TmsMessage in;
    in.setRawData(out.toMime());
    EXPECT_EQ(in.senderName(), u"Jörg Sender"_s);
    EXPECT_EQ(in.subject(), u"Grüße – your key"_s);
    // The type set on the sending side was text/html; adding an attachment makes the whole message
    // multipart/mixed, which is what the reader reports.
    EXPECT_EQ(in.contentType(), u"multipart/mixed"_s);
    // No date was set above, so a non-empty text shows that one was added when the message was
    // built.
    EXPECT_FALSE(in.dateText().isEmpty());
    // One attachment was added but two are read: the HTML body comes back as _alt.htm in front of
    // the real file.
    ASSERT_EQ(in.attachmentCount(), 2);
    EXPECT_EQ(in.attachment(0).fileName, u"_alt.htm"_s);
    EXPECT_TRUE(in.attachment(0).text().contains(u"<b>ABCD</b>"_s));
    EXPECT_EQ(in.attachment(1).fileName, u"Schlüssel.txt"_s);
    // The body was set as HTML only, so this plain line, with its tags gone, shows that toMime
    // writes a text version beside the HTML.
    EXPECT_EQ(in.body(), QStringList{u"Key: ABCD"_s});
}

// Values of 300 characters are cut to 255 without an error. The limit counts QChar units, as
// size() does, and applies to the name, the address and the subject separately.
TEST(TmsMessageReadTest, FieldLengthsAreCut)
{
    TmsMessage message;
    message.setSender(QString(300, u'n'), QString(300, u'a'));
    message.setSubject(QString(300, u's'));
    EXPECT_EQ(message.senderName().size(), 255);
    EXPECT_EQ(message.senderAddress().size(), 255);
    EXPECT_EQ(message.subject().size(), 255);
}

// Generated mail breaks its lines anywhere: a quoted-printable soft break ("=" at a line end, perhaps followed
// by blanks a transport added) or a base64 line end may fall inside a multi-byte character. The whole part's
// transfer encoding is undone first, then its charset once.
const QString Customer = u"Customer: ΩÅšaß9文ZéšY中日řŁb"_s;
const QString OrderId = u"Order ID: Zř8bXЖ"_s;
// Expected only from the fixture message; the content built in this file holds just the customer
// and order lines.
const QString Reference = u"Reference: Grüße aus 日本, Zř8bXЖ"_s;
// The soft break falls inside 日, whose bytes are E6 97 A5: the first two end one line and the
// third opens the next. Decoding each line's charset by itself would destroy the character.
const QByteArray CustomerQuotedPrintable =
    "Customer: =CE=A9=C3=85=C5=A1a=C3=9F9=E6=96=87Z=C3=A9=C5=A1Y=E4=B8=AD=E6=97=\r\n"
    "=A5=C5=99=C5=81b\r\n"
    "Order ID: Z=C5=998bX=D0=96\r\n";

// Puts a single-part message together around content that must already be in the named transfer
// encoding, since it is appended unchanged. contentType may bring its own parameters, such as a
// charset or a name.
QByteArray textMessage(const QByteArray& contentType, const QByteArray& transferEncoding, const QByteArray& content)
{
    QByteArray message = "From: Shop <sales@shop.example>\r\nSubject: Order Z8\r\nMIME-Version: 1.0\r\n";
    message += "Content-Type: " + contentType + "\r\n";
    message += "Content-Transfer-Encoding: " + transferEncoding + "\r\n\r\n";
    return message + content;
}

// The width counts base64 characters, four for every three bytes: 16 gives lines of 12 bytes, 2
// gives lines of one and a half. It must be above zero, or the loop wouldn't advance. The last
// line may be shorter, and empty input gives no line at all.
QByteArray base64Lines(const QByteArray& bytes, int width)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < encoded.size(); i += width)
        lines += encoded.mid(i, width) + "\r\n";
    return lines;
}

// Returns an empty array when the file can't be opened, so callers assert that the result isn't
// empty before they parse it.
QByteArray utf8SoftBreaksFixture()
{
    QFile file(QStringLiteral(QUORVANE_FIXTURES "/cli/utf8-soft-breaks.eml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every row is another wire form of the same two lines, so all of them must decode to the same
// text, whether it arrives as plain text, as HTML or as an attachment.
TEST(TmsMessageReadTest, Utf8PartsWithLineBreaksInsideCharactersReadWhole)
{
    QByteArray padded = CustomerQuotedPrintable;
    padded.replace("=97=\r\n", "=97= \t\r\n");
    QByteArray lineFeeds = CustomerQuotedPrintable;
    lineFeeds.replace("\r\n", "\n");
    QByteArray lowerCase = CustomerQuotedPrintable;
    // Lowers the two hex digits after each equals sign, so =CE becomes =ce. A soft break has a
    // carriage return there and is left alone. Reading i + 1 stays in range because the content
    // ends with a line break, never with an equals sign.
    for (qsizetype i = lowerCase.indexOf('='); i >= 0; i = lowerCase.indexOf('=', i + 1))
        if (lowerCase[i + 1] != '\r')
            lowerCase.replace(i + 1, 2, lowerCase.mid(i + 1, 2).toLower());
    // The decoded bytes that every row stands for. They are the input of the base64 rows and the
    // expected content of the attachment.
    const QByteArray text = (Customer + u"\r\n"_s + OrderId + u"\r\n"_s).toUtf8();

    const struct
    {
        const char* name;
        QByteArray transferEncoding;
        QByteArray content;
    } cases[] = {
        {"soft break inside a character", "quoted-printable", CustomerQuotedPrintable},
        {"soft break followed by transport blanks", "quoted-printable", padded},
        {"bare line feeds", "quoted-printable", lineFeeds},
        {"lower-case hex digits", "quoted-printable", lowerCase},
        {"base64 lines of 12 bytes", "base64", base64Lines(text, 16)},
        {"base64 lines of 1 byte and a half", "base64", base64Lines(text, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second type declares no charset, and the UTF-8 bytes must be recognised all the
        // same.
        for (const QByteArray& type : {QByteArray("text/plain; charset=\"utf-8\""), QByteArray("text/plain")}) {
            SCOPED_TRACE(type.constData());
            TmsMessage message;
            message.setRawData(textMessage(type, c.transferEncoding, c.content));
            // Two entries only: the line break that ends the content doesn't add an empty third
            // line.
            EXPECT_EQ(message.body(), QStringList({Customer, OrderId}));
        }
        // The same as an HTML text and as a text attachment.
        TmsMessage html;
        html.setRawData(textMessage("text/html; charset=utf-8", c.transferEncoding, c.content));
        EXPECT_EQ(html.body(), QStringList({Customer, OrderId}));
        TmsMessage attached;
        // The name parameter alone turns this single part into an attachment, with no
        // Content-Disposition and no multipart container.
        attached.setRawData(
            textMessage("text/plain; charset=UTF-8; name=\"order.txt\"", c.transferEncoding, c.content));
        ASSERT_EQ(attached.attachmentCount(), 1);
        // Its line ends stay as they came.
        EXPECT_EQ(QByteArray(attached.attachment(0).data).replace("\r\n", "\n"),
                  QByteArray(text).replace("\r\n", "\n"));
        EXPECT_EQ(attached.attachment(0).text().remove(u'\r'), QString::fromUtf8(text).remove(u'\r'));
    }
}

// Bad bytes cost only themselves. In "Caf=E9 and" the E9 opens a sequence that the blank doesn't
// continue, so it alone becomes U+FFFD, while 日 in the same line, split by a soft break, still
// reads whole. FF and FE give one replacement each. With Latin-1 declared, C3 A9 must stay the two
// letters Ã© and not be taken for the UTF-8 é.
TEST(TmsMessageReadTest, InvalidSequencesBecomeReplacementCharactersInTheirPlace)
{
    const struct
    {
        const char* name;
        QByteArray contentType;
        QByteArray transferEncoding;
        QByteArray content;
        QString body;
    } cases[] = {
        // A Latin-1 byte among UTF-8: the other letters keep their charset.
        {"quoted-printable", "text/plain; charset=utf-8", "quoted-printable", "Caf=E9 and =E6=97=\r\n=A5 end\r\n",
         u"Caf\uFFFD and 日 end"_s},
        {"8bit, no charset declared", "text/plain", "8bit", "Grüße \xFF\xFE ok\r\n", u"Grüße \uFFFD\uFFFD ok"_s},
        {"a character cut short at the end", "text/plain; charset=utf-8", "base64", base64Lines("Grüße \xC3", 76),
         u"Grüße \uFFFD"_s},
        {"declared Latin-1", "text/plain; charset=iso-8859-1", "quoted-printable", "Caf=E9 =C3=A9\r\n", u"Café Ã©"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TmsMessage message;
        message.setRawData(textMessage(c.contentType, c.transferEncoding, c.content));
        EXPECT_EQ(message.body(), QStringList{c.body});
    }
}

TEST(TmsMessageReadTest, FullMessageWithQuotedPrintableAndBase64Utf8Parts)
{
    const QByteArray raw = utf8SoftBreaksFixture();
    // Stops here when the fixture couldn't be read; otherwise the field checks below would fail
    // with misleading messages.
    ASSERT_FALSE(raw.isEmpty());
    TmsMessage message;
    message.setRawData(raw);
    EXPECT_EQ(message.subject(), u"Order Z8"_s);
    EXPECT_EQ(message.senderAddress(), u"sales@shop.example"_s);
    EXPECT_EQ(message.contentType(), u"multipart/mixed"_s);
    // All the text lands in one body list, with an empty entry as the blank line before Reference,
    // and none of it is counted as an attachment.
    EXPECT_EQ(message.body(), QStringList({Customer, OrderId, QString(), Reference}));
    EXPECT_EQ(message.attachmentCount(), 0);
}

// The same message through a real retrieval: Dovecot serves it, the POP3 client fills the message.
TEST(TmsMessageReadTest, RetrievedMessageWithQuotedPrintableAndBase64Utf8Parts)
{
    REQUIRE_MAIL_SERVERS(servers);
    const QByteArray raw = utf8SoftBreaksFixture();
    ASSERT_FALSE(raw.isEmpty());
    // The mailbox keeps its mail between tests, so it is emptied first; the log-in below counts on
    // exactly one message.
    servers->clearMailbox();
    servers->deliver(raw);

    TmsMessage message;
    // The client fills the message it was given by pointer, so the message is declared first and
    // outlives it.
    TmsPOPClient client(&message);
    client.setHost(servers->host());
    client.setPort(servers->pop3Port());
    client.setUserName(servers->user());
    client.setPassword(servers->password());
    client.setTrustedCertificateFile(servers->certificate());
    client.setTimeoutSeconds(20);
    ASSERT_EQ(client.login(), 1);
    client.selectMessage(0);
    client.retrieve();
    client.disconnect();
    servers->clearMailbox();

    // Checks the transport before the parsing: if these bytes differ, a wrong body below says
    // nothing about the decoder.
    EXPECT_EQ(message.rawData(), raw);
    EXPECT_EQ(message.subject(), u"Order Z8"_s);
    EXPECT_EQ(message.body(), QStringList({Customer, OrderId, QString(), Reference}));
}

TEST(MailHtmlTest, HtmlBecomesFormattedTextWithoutLoadingResources)
{
    const QString html = u"<html><head><link rel=stylesheet href=\"http://192.0.2.1/x.css\"></head><body>"
                         "<p>Dear <b>Ann</b></p><img src=\"http://192.0.2.1/track.png\">"
                         "<img src=\"file:///etc/hostname\"><p>Key</p></body></html>"_s;
    const QString formatted = MailHtml::toFormattedText(html);
    // Bold is looked for as a font-weight style and not as a <b> tag, since the formatted text is
    // styled markup of its own.
    EXPECT_TRUE(formatted.contains(u"font-weight"_s)) << formatted.toStdString();
    EXPECT_TRUE(formatted.contains(u"Ann"_s));
    EXPECT_EQ(MailHtml::toPlainText(html).split(u'\n').first(), u"Dear Ann"_s);
}

// Messages mutated at random and a few pathological shapes are read without a crash or a hang; under the
// sanitizer build this also checks memory use.
TEST(TmsMessageRobustnessTest, MalformedMessagesAreReadWithoutCrashing)
{
    // The order matters: the mutation loop below takes its seeds from the first six entries, so
    // new samples belong after these.
    QList<QByteArray> corpus = {Alternative, MixedWithFiles, ReceivedOnly, NoDate, HtmlOnly, MixedAltPart};
    // Deeply nested containers: just below and far above what is parsed as a structure.
    for (int depth : {190, 3000}) {
        // Each pass opens one more container inside the last. Depth 190 gives boundaries b0 to
        // b189, none of which is ever closed, with a part without headers as the innermost text.
        QByteArray nested = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
        for (int i = 1; i < depth; ++i)
            nested += "--b" + QByteArray::number(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                      QByteArray::number(i) + "\r\n\r\n";
        corpus << nested + "--b" + QByteArray::number(depth - 1) + "\r\n\r\ninnermost text\r\n";
    }
    // In turn: a multipart type without a boundary, nothing but line feeds, no bytes at all,
    // broken base64 in a subject with an unknown transfer encoding, and an unknown charset. The
    // last literal is split because "bad" consists of hex digits that would extend the \xfe
    // escape.
    corpus << "Content-Type: multipart/mixed\r\n\r\n--\r\n--\r\n" << QByteArray(5000, '\n') << QByteArray()
           << "Subject: =?UTF-8?B?not base64!!?=\r\nContent-Transfer-Encoding: x-unknown\r\n\r\nbody"
           << "Content-Type: text/plain; charset=x-no-such-charset\r\n\r\n\xff\xfe" "bad";

    // Real-world and malformed samples of Python's e-mail tests, when that package is installed.
    const QDir python(u"/usr/lib/python3.11/test/test_email/data"_s);
    // When the folder doesn't exist the list is empty and the test goes on with its own samples.
    for (const QString& name : python.entryList({u"msg_*.txt"_s}, QDir::Files)) {
        QFile file(python.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            corpus << file.readAll();
    }

    // The fixed seed makes the same edits on every run, so a failing message can be produced
    // again.
    QRandomGenerator random(20050112);
    // Taken before the loop, which appends to the corpus; reading the size inside would count the
    // mutated messages as seeds too.
    const qsizetype seeds = corpus.size();
    for (qsizetype s = 0; s < std::min<qsizetype>(seeds, 6); ++s) {
        for (int m = 0; m < 150; ++m) {
            QByteArray mutated = corpus.at(s);
            const int edits = 1 + random.bounded(8);
            // A cut at position 0 empties the message, and then no position is left to draw, so
            // the remaining edits are dropped.
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int at = random.bounded(int(mutated.size()));
                // Overwrites a byte, cuts the tail off, inserts the outer boundary of
                // MixedWithFiles, or starts an encoded word that has no end.
                switch (random.bounded(4)) {
                case 0: mutated[at] = char(random.bounded(256)); break;
                case 1: mutated.truncate(at); break;
                case 2: mutated.insert(at, "\r\n--outer\r\n"); break;
                default: mutated.insert(at, "=?UTF-8?B?"); break;
                }
            }
            corpus << mutated;
        }
    }

    for (qsizetype i = 0; i < corpus.size(); ++i) {
        SCOPED_TRACE(i);
        TmsMessage message;
        message.setRawData(corpus.at(i));
        // The raw bytes must be kept unchanged however little of them could be parsed, and a
        // content type must be reported even for an empty message.
        EXPECT_EQ(message.rawData(), corpus.at(i));
        EXPECT_FALSE(message.contentType().isEmpty());
        // The results are ignored here and below; the calls are made so that header, date and
        // attachment decoding also run on damaged input.
        message.header(u"Subject"_s);
        message.dateText();
        for (qsizetype a = 0; a < message.attachmentCount(); ++a)
            message.attachment(a).text();
    }
}
} // namespace
