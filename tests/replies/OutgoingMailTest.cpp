/*
 * Checks what OutgoingMail makes of a message: the sent copy, the queue record, the parts of an
 * address, the body text, and the result of a real send after an accepted or a refused login. The
 * table tests call it on the fixture's store and then read the records back through a fresh cursor
 * on EMails.DAT or EmailsToSend.DAT. The server test first writes an account record and then
 * compares record counts from before and after the send. The answer forced on InternetConnection
 * is static state, so both fixtures take it back in their destructors.
 */
#include "support/ProgramFixture.h"

#include "base/InternetConnection.h"
#include "mailout/MailErrors.h"
#include "mailout/MailTestServers.h"
#include "replies/OutgoingMail.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QTextDocument>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// GoogleTest finds this overload by argument-dependent lookup, and QString lives in the global
// namespace, so the function has to stay outside the anonymous namespace. A failed comparison then
// prints quoted text instead of the generic output.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
class OutgoingMailTest : public ProgramFixture
{
protected:
    // Runs after a failed ASSERT too, so a test that forced the connection to be offline can't
    // pass that answer on to the next test in the process.
    ~OutgoingMailTest() override { InternetConnection::setAnswer(std::nullopt); }

    // The rich text is chosen so that its two sizes differ: the markup has 37 characters, the
    // plain text "Dear Ann", a line break and "Key: 123" has 17. Two attachments are the fewest
    // that show how the paths are joined.
    static OutgoingMessage message()
    {
        return {.accountDescription = u"Main"_s,
                .senderName = u"Sam Seller"_s,
                .senderAddress = u"sam@example.invalid"_s,
                .subject = u"Your key"_s,
                .toName = u"Ann Buyer"_s,
                .toAddress = u"ann@example.invalid"_s,
                .richText = u"<p>Dear <b>Ann</b></p><p>Key: 123</p>"_s,
                .attachments = {u"/tmp/a.txt"_s, u"/tmp/b.txt"_s}};
    }
    // Opens a new cursor at each call, so a test reads stored records and doesn't depend on where
    // another cursor stands. The index named here decides which key values findKey() takes.
    std::unique_ptr<TmeDBISAMTable> sentCopies()
    {
        auto mails = TmeDBISAMTable::openCursor(dm->database(), u"EMails.DAT"_s, u"EMailsTableIndex1"_s);
        mails->first();
        return mails;
    }
};
} // namespace

TEST_F(OutgoingMailTest, SentCopyFieldsFollowThePath)
{
    // The time has a non-zero millisecond part, so a date cut to midnight and an id without
    // milliseconds would both be noticed.
    const QDateTime now(QDate(2026, 3, 4), QTime(13, 14, 15, 167));
    const OutgoingMessage m = message();
    QTextDocument document;
    document.setHtml(m.richText);
    const QString plain = document.toPlainText();
    // Reply and Queue store the date at midnight and keep the rich text, while Compose stores the
    // full time and the plain text. The size doesn't simply follow the body: Reply stores the 37
    // characters of markup but gives 17 as the size, Compose gives 17 for its plain text, and
    // Queue gives 37.
    const struct
    {
        const char* label;
        OutgoingMail::Path path;
        QDateTime date;
        QString body;
        int size;
    } cases[] = {
        {"reply", OutgoingMail::Path::Reply, QDateTime(now.date(), QTime(0, 0)), m.richText, int(plain.size())},
        {"compose", OutgoingMail::Path::Compose, now, plain, int(plain.size())},
        {"queue", OutgoingMail::Path::Queue, QDateTime(now.date(), QTime(0, 0)), m.richText, int(m.richText.size())},
    };
    OutgoingMail mail(*dm);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString id = mail.storeSentCopy(m, c.path, now);
        ASSERT_FALSE(id.isEmpty());
        auto mails = sentCopies();
        // An ASSERT, because the reads below take their values from the record this search moves
        // the cursor to.
        ASSERT_TRUE(mails->findKey({false, 0, id}));
        // Just the beginning is compared. The three cases share one `now` and one store, and a
        // later copy of the same millisecond can carry a suffix such as " #2".
        EXPECT_TRUE(id.startsWith(u"SENT 03/04/2026 13:14:15:167"_s)) << id.toStdString();
        EXPECT_EQ(mails->value(u"Date"_s).toDateTime(), c.date);
        EXPECT_EQ(mails->value(u"Body"_s).toString(), c.body);
        EXPECT_EQ(mails->value(u"Size"_s).toInt(), c.size);
        EXPECT_EQ(mails->value(u"Sender"_s).toString(), m.senderName);
        EXPECT_EQ(mails->value(u"SenderAddress"_s).toString(), m.senderAddress);
        EXPECT_EQ(mails->value(u"Subject"_s).toString(), m.subject);
        EXPECT_EQ(mails->value(u"MailBox"_s).toInt(), OutgoingMail::OutMailBox);
        EXPECT_EQ(mails->value(u"OnServerAsOf"_s).toDate(), OutgoingMail::sentCopyServerDate());
        EXPECT_FALSE(mails->value(u"New"_s).toBool());
        EXPECT_FALSE(mails->value(u"Deleted"_s).toBool());
        EXPECT_EQ(mails->value(u"PopNum"_s).toInt(), 0);
    }
}

// The id is built from the time, so copies made in the same millisecond would collide without a
// counter. The first keeps the bare id and the counter starts at 2, which gives base, "base #2"
// and "base #3".
TEST_F(OutgoingMailTest, CopiesSentInOneMillisecondAreAllStored)
{
    const QDateTime now(QDate(2026, 3, 4), QTime(13, 14, 15, 167));
    OutgoingMail mail(*dm);
    const QString base = u"SENT 03/04/2026 13:14:15:167"_s;
    const QStringList expected = {base, base + u" #2"_s, base + u" #3"_s};
    QStringList ids;
    for (int i = 0; i < 3; ++i)
        ids << mail.storeSentCopy(message(), OutgoingMail::Path::Compose, now);
    EXPECT_EQ(ids, expected);
    // Equal ids alone would not show that a later copy had not replaced an earlier one, so the
    // records are counted too.
    EXPECT_EQ(sentCopies()->recordCount(), 3);
}

TEST_F(OutgoingMailTest, LoginFailuresNameTheAccount)
{
    // The text is the account's description, " => " and the reason. An error of the server type
    // with an empty text gets a fixed sentence instead, so the user doesn't see a line that ends
    // at the arrow.
    const struct
    {
        const char* label;
        // A pointer to the base class lets both error types stand in one table. The call below
        // passes the object by reference, so its real type is kept.
        std::shared_ptr<EMailError> error;
        QString text;
    } cases[] = {
        {"server text", std::make_shared<EmsServerError>(u"535 Authentication failed"_s),
         u"Main => 535 Authentication failed"_s},
        {"empty server text", std::make_shared<EmsServerError>(QString()),
         u"Main => Could not log into SMTP Server, this service may require you to be using their network"_s},
        {"socket error", std::make_shared<EWinsockError>(u"Connection refused"_s), u"Main => Connection refused"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(OutgoingMail::loginErrorText(u"Main"_s, *c.error), c.text);
    }
}

// With the connection forced offline, send() puts the message in the queue instead of trying the
// server, although the path asked for is Reply. The record has to hold everything a later send
// needs.
TEST_F(OutgoingMailTest, OfflineQueuesTheMessageWhole)
{
    InternetConnection::setAnswer(false);
    OutgoingMail mail(*dm);
    const OutgoingMessage m = message();
    const OutgoingMail::Result result = mail.send(m, OutgoingMail::Path::Reply);
    EXPECT_EQ(result.outcome, OutgoingMail::Outcome::Queued);
    // Being offline is not a login failure, so the outcome is Queued with no error text. A refused
    // login also ends as Queued, and the text is what tells the two apart.
    EXPECT_TRUE(result.loginError.isEmpty());
    auto queued = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s);
    ASSERT_EQ(queued->recordCount(), 1);
    queued->first();
    // The rich text is queued with its markup, and the attachment paths go into one field with a
    // line break between them.
    const QList<QPair<QString, QString>> fields = {{u"SMTPDescription"_s, m.accountDescription},
                                                   {u"SenderName"_s, m.senderName},
                                                   {u"SenderAddress"_s, m.senderAddress},
                                                   {u"Subject"_s, m.subject},
                                                   {u"ToName"_s, m.toName},
                                                   {u"ToAddress"_s, m.toAddress},
                                                   {u"Text"_s, m.richText},
                                                   {u"Attached"_s, u"/tmp/a.txt\n/tmp/b.txt"_s}};
    for (const auto& [field, value] : fields)
        EXPECT_EQ(queued->value(field).toString(), value) << field.toStdString();
    EXPECT_EQ(sentCopies()->recordCount(), 0) << "a queued message has no sent copy";
}

TEST(OutgoingMailAddress, NameAndAddressComeFromQuotesAndAngleBrackets)
{
    // The name is what stands between the first two quotes, the address what stands between the
    // first "<" and a ">" after it. Each is looked for on its own: one lone quote costs the name
    // but not the address, and reversed brackets cost the address but not the name. A bare address
    // without brackets gives two empty parts, and of two bracketed addresses the first is taken.
    const struct
    {
        QString text;
        QString name;
        QString address;
    } cases[] = {
        {u"\"Ann Buyer\" <ann@customer.example>"_s, u"Ann Buyer"_s, u"ann@customer.example"_s},
        {u"ann@customer.example"_s, QString(), QString()},
        {u"\"Ann\" >ann@customer.example<"_s, u"Ann"_s, QString()},
        {u"\"Ann <ann@customer.example>"_s, QString(), u"ann@customer.example"_s},
        {u"<a@b.example> <c@d.example>"_s, QString(), u"a@b.example"_s},
        {u"\"\" <>"_s, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const OutgoingMail::AddressText parts = OutgoingMail::splitAddressText(c.text);
        EXPECT_EQ(parts.name, c.name);
        EXPECT_EQ(parts.address, c.address);
    }
}

TEST(OutgoingMailBody, SignatureAfterTwoEmptyLinesAndTheContentType)
{
    // Two empty paragraphs go between text and signature. In plain text that is three line breaks,
    // one ending "Hello" and one for each empty paragraph.
    const QString text = OutgoingMail::withSignature(u"<p>Hello</p>"_s, u"<p>Sam</p>"_s);
    QTextDocument document;
    document.setHtml(text);
    EXPECT_EQ(document.toPlainText(), u"Hello\n\n\nSam"_s);
    // Without a signature the text comes back character for character, with no empty lines added.
    EXPECT_EQ(OutgoingMail::withSignature(u"<p>Hello</p>"_s, QString()), u"<p>Hello</p>"_s);

    // The flag chooses plain text: the markup is dropped and each paragraph becomes one entry, so
    // the two empty ones stay as empty strings. With false the result is a whole HTML document,
    // which is why the lines are joined before looking for its opening tag.
    const OutgoingMail::Body plain = OutgoingMail::body(text, true);
    EXPECT_EQ(plain.contentType, u"text/plain"_s);
    EXPECT_EQ(plain.lines, (QStringList{u"Hello"_s, QString(), QString(), u"Sam"_s}));
    const OutgoingMail::Body html = OutgoingMail::body(text, false);
    EXPECT_EQ(html.contentType, u"text/html"_s);
    EXPECT_TRUE(html.lines.join(u'\n').contains(u"<html"_s));
}

namespace {
// Sends through a real SMTP account on the local test server.
class OutgoingMailServerTest : public ProgramFixture
{
protected:
    ~OutgoingMailServerTest() override { InternetConnection::setAnswer(std::nullopt); }

    // Writes the account "Main" that the test's message names in accountDescription. The function
    // is void because an ASSERT needs that, and a failure here leaves this helper only, not the
    // test that called it.
    void addAccount(const MailTestServers& servers, const QString& password)
    {
        settings.trustedCAFile = servers.certificate();
        // The test expects one new record in EMails.DAT after a successful send, so the setting is
        // switched on here and not left to its default.
        settings.saveToOutMailBox = true;
        TmeDBISAMTable& smtp = *dm->SMTPTable;
        smtp.insert();
        smtp.setValue(u"Description"_s, u"Main"_s);
        smtp.setValue(u"Server"_s, servers.host());
        smtp.setValue(u"Port"_s, servers.smtpPort());
        smtp.setValue(u"UserID"_s, servers.user());
        smtp.fieldByName(u"Password"_s).setText(password);
        ASSERT_TRUE(dm->savePost(smtp));
    }
};
} // namespace

// Runs the same send twice with a right and a wrong password. The message must end up in exactly
// one place: delivered with a copy, or in the queue with an error text.
TEST_F(OutgoingMailServerTest, SendStoresTheCopyAndARefusedLoginQueues)
{
    // The macro declares `servers`, which the rest of the test uses like a pointer.
    REQUIRE_MAIL_SERVERS(servers);
    InternetConnection::setAnswer(true);
    const struct
    {
        const char* label;
        QString password;
        OutgoingMail::Outcome outcome;
        bool errorShown;
    } cases[] = {{"right password", servers->password(), OutgoingMail::Outcome::Sent, false},
                 {"wrong password", u"not-the-password"_s, OutgoingMail::Outcome::Queued, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both cases work in one store, so the account of the case before has to go before another
        // "Main" is added.
        dm->SMTPTable->first();
        while (dm->SMTPTable->recordCount() > 0) {
            dm->SMTPTable->deleteRecord();
        }
        addAccount(*servers, c.password);
        // The first case leaves a received message and a sent copy behind, so the checks compare
        // growth and not absolute counts.
        const qsizetype before = servers->received().size();
        const auto queuedBefore = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s)->recordCount();
        const auto copiesBefore = TmeDBISAMTable::openCursor(dm->database(), u"EMails.DAT"_s)->recordCount();
        OutgoingMessage m{.accountDescription = u"Main"_s,
                          .senderName = u"Sam Seller"_s,
                          .senderAddress = u"sam@vendor.example"_s,
                          .subject = QString::fromLatin1(c.label),
                          .toName = u"Ann Buyer"_s,
                          .toAddress = u"ann@customer.example"_s,
                          .richText = u"<p>Dear <b>Ann</b></p>"_s};
        OutgoingMail mail(*dm);
        const OutgoingMail::Result result = mail.send(m, OutgoingMail::Path::Reply);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(!result.loginError.isEmpty(), c.errorShown) << result.loginError.toStdString();
        const bool sent = c.outcome == OutgoingMail::Outcome::Sent;
        // An ASSERT, since last() below must not be called on an empty list.
        ASSERT_EQ(servers->received().size(), before + (sent ? 1 : 0));
        if (sent) {
            const QJsonObject got = servers->received().last();
            EXPECT_EQ(got[u"to"_s].toString(), u"Ann Buyer <ann@customer.example>"_s);
            EXPECT_EQ(got[u"subject"_s].toString(), m.subject);
            QByteArray html;
            // The message arrives in several parts, so the HTML one is found by its content type.
            // Qt writes bold text as a font-weight style, and finding that shows the formatting
            // survived the trip.
            for (const QJsonValue part : got[u"parts"_s].toArray())
                if (part[u"content_type"_s].toString() == u"text/html"_s)
                    html = servers->receivedFile(part[u"file"_s].toString());
            EXPECT_TRUE(html.contains("Dear") && html.contains("font-weight")) << html.toStdString();
        } else {
            EXPECT_TRUE(result.loginError.startsWith(u"Main => "_s));
        }
        // The two counts move against each other: a sent message adds 0 to the queue and 1 to the
        // copies, a refused login adds 1 to the queue and 0 to the copies.
        EXPECT_EQ(TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s)->recordCount(),
                  queuedBefore + (sent ? 0 : 1));
        EXPECT_EQ(TmeDBISAMTable::openCursor(dm->database(), u"EMails.DAT"_s)->recordCount(),
                  copiesBefore + (sent ? 1 : 0));
    }
}
