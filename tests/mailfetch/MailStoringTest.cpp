// Storing retrieved messages into a real store: the body rules, attachments, the record's fields, and the
// text the parse engine reads, which must be what `quorvane-cli parse --eml` sees.
#include "datamodule/MailStoring.h"
#include "mailin/ParserFile.h"
#include "mailout/TmsMessage.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The blank line after Content-Type ends the headers, so extraHeaders has to consist of whole
// lines, each with its own CRLF.
QByteArray mime(const QByteArray& contentType, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "From: Buyer <buyer@example.com>\r\nSubject: Order 7\r\nDate: Wed, 12 Jan 2005 10:11:12 +0000\r\n"
           "Message-ID: <m7@example.com>\r\nMIME-Version: 1.0\r\n" +
           extraHeaders + "Content-Type: " + contentType + "\r\n\r\n" + body;
}

// Writes one part under the fixed boundary B. The closing "--B--" is left to the caller, who adds
// it after the last part. With a file name the part becomes an attachment; without one it has no
// disposition header.
QByteArray part(const QByteArray& type, const QByteArray& content, const QByteArray& fileName = {})
{
    QByteArray p = "--B\r\nContent-Type: " + type + "\r\n";
    if (!fileName.isEmpty())
        p += "Content-Disposition: attachment; filename=\"" + fileName + "\"\r\n";
    return p + "\r\n" + content + "\r\n";
}

// Must name the same boundary that part() writes, or the parts would not be recognised.
const QByteArray Mixed = "multipart/mixed; boundary=\"B\"";

// One row of the body table, filled by position, so a new field needs a value at the same place in
// the rows. textHas and textLacks are looked for in the engine text, not in the stored body;
// attachments is what both the record and the folder must show.
struct Case
{
    const char* name;
    QByteArray raw;
    bool saveAttachments;
    QStringList existing; // files already in the attachment folder
    bool formatted;
    QStringList textHas;
    QStringList textLacks;
    QStringList attachments;
};

// Calls MailStoring directly on a fresh store, with no server, account or fetch run. m_target
// carries what a run would supply, and tests change it between calls.
class MailStoringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_db.open(m_folder.filePath(u"Data"_s));
        // The tables have to exist before a cursor can be opened on EMails.DAT.
        Schema::prepareStore(m_db);
        m_mails = TmeDBISAMTable::openCursor(m_db, u"EMails.DAT"_s, u"EMailsTableIndex1"_s);
        m_target.popNum = 4;
        m_target.uniqueId = u"uid-1"_s;
        m_target.size = 1234;
        // The two times have different uses: runDate ends up in OnServerAsOf, while now stands in
        // for a message date that is missing or cannot be read.
        m_target.runDate = QDate(2026, 3, 2);
        m_target.now = QDateTime(QDate(2026, 3, 2), QTime(9, 30, 15));
        m_target.attachmentFolder = m_folder.filePath(u"Attachments"_s);
        QDir().mkpath(m_target.attachmentFolder);
    }

    MailStoring::Outcome store(const QByteArray& raw)
    {
        TmsMessage message;
        message.setRawData(raw);
        return MailStoring::store(*m_mails, message, m_target);
    }

    // What the command line's parse sees of a raw message.
    QString cliText(const QByteArray& raw)
    {
        const QString eml = m_folder.filePath(u"mail.eml"_s);
        QFile f(eml);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(raw);
        f.close();
        const QString emp = m_folder.filePath(u"Any.EMP"_s);
        // Written once per test folder and then reused. The partial match on "Order" fits the
        // subject "Order 7" that mime() gives its messages.
        if (!QFile::exists(emp)) {
            ParserDefinition p;
            p.Description = u"Any"_s;
            p.Subject = u"Order"_s;
            p.PartialMatch = true;
            ParserFile::writeParsers(emp, {p});
        }
        QProcess cli;
        cli.start(QStringLiteral(QUORVANE_CLI), {u"parse"_s, u"--emp"_s, emp, u"--eml"_s, eml, u"--print-text"_s});
        EXPECT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        // Output that is not JSON gives an empty string here, so the failure shows up in the
        // caller's comparison.
        return QJsonDocument::fromJson(cli.readAllStandardOutput()).object().value(u"text"_s).toString();
    }

    // Declared first and so destroyed last: the cursor closes before its database, and the
    // database before its files are removed.
    QTemporaryDir m_folder;
    StoreDatabase m_db;
    std::unique_ptr<TmeDBISAMTable> m_mails;
    MailStoring::Target m_target;
};

// Stores each row under its own ID and checks the result from several sides: the body, the engine
// text, the command line's text, the attachment list and the files on disk.
TEST_F(MailStoringTest, BodiesAttachmentsAndTheEngineText)
{
    const QByteArray orderFile = part("text/plain", "1 x Widget", "order.txt");
    // Lines in the engine text are parted by a lone carriage return, so "Line one\r\nLine two"
    // must come out as "Line one\rLine two". In an alternative message the plain part wins and the
    // HTML is dropped. In a mixed one an HTML part is added to the text and makes the body
    // formatted; an attached page.HTM is treated the same way and is not listed as an attachment.
    const Case cases[] = {
        {"plain", mime("text/plain", "Line one\r\nLine two\r\n"), true, {}, false, {u"Line one\rLine two"_s}, {}, {}},
        {"html only",
         mime("text/html", "<p>Hello <b>World</b></p><p>Second</p>"),
         true,
         {},
         true,
         {u"Hello World\rSecond"_s},
         {u"<b>"_s},
         {}},
        {"alternative",
         mime("multipart/alternative; boundary=\"B\"",
              part("text/plain", "Plain version") + part("text/html", "<p>HTML version</p>") + "--B--\r\n"),
         true,
         {},
         false,
         {u"Plain version"_s},
         {u"HTML version"_s},
         {}},
        {"alternative without plain text",
         mime("multipart/alternative; boundary=\"B\"", part("text/html", "<p>Only HTML</p>") + "--B--\r\n"),
         true,
         {},
         true,
         {u"Only HTML"_s},
         {},
         {}},
        {"mixed with an HTML part",
         mime(Mixed, part("text/plain", "Intro") + part("text/html", "<p>Extra <i>part</i></p>") + "--B--\r\n"),
         true,
         {},
         true,
         {u"Intro"_s, u"Extra part"_s},
         {},
         {}},
        {"mixed with an .htm file",
         mime(Mixed, part("text/plain", "Intro") + part("text/html", "<p>Page text</p>", "page.HTM") + "--B--\r\n"),
         true,
         {},
         true,
         {u"Intro"_s, u"Page text"_s},
         {},
         {}},
        {"attachment beside taken names",
         mime(Mixed, part("text/plain", "See file") + orderFile + "--B--\r\n"),
         true,
         {u"order.txt"_s, u"order1.txt"_s},
         false,
         {u"See file"_s},
         {},
         {u"order2.txt"_s}},
        {"attachments off",
         mime(Mixed, part("text/plain", "See file") + orderFile + "--B--\r\n"),
         false,
         {},
         false,
         {u"See file"_s},
         {},
         {}},
        {"unsafe name",
         mime(Mixed, part("text/plain", "Run me") + part("application/octet-stream", "#!/bin/sh\n", "../../evil.sh") +
                         "--B--\r\n"),
         true,
         {},
         false,
         {u"Run me"_s},
         {},
         {u"evil.sh"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir attachments(m_target.attachmentFolder);
        // A file from an earlier row would count as a taken name. The folder itself is removed
        // too, so it has to be made again.
        attachments.removeRecursively();
        QDir().mkpath(m_target.attachmentFolder);
        // Empty files are enough to occupy the names. With order.txt and order1.txt present, the
        // attachment order.txt must be saved as order2.txt.
        for (const QString& name : c.existing) {
            QFile f(attachments.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        m_target.saveAttachments = c.saveAttachments;
        // The row's name doubles as the message ID. A repeated name would be refused as a
        // duplicate, since the account stays the same.
        m_target.uniqueId = QString::fromLatin1(c.name);
        const MailStoring::Outcome outcome = store(c.raw);
        ASSERT_EQ(outcome.result, MailStoring::Outcome::Stored) << outcome.errors.join(u'\n').toStdString();
        EXPECT_TRUE(outcome.errors.isEmpty());

        ASSERT_TRUE(m_mails->findKey({false, 4, m_target.uniqueId}));
        const QString body = m_mails->value(u"Body"_s).toString();
        EXPECT_EQ(MailStoring::isFormattedText(body), c.formatted);
        const QString text = MailStoring::engineText(body);
        for (const QString& has : c.textHas)
            EXPECT_TRUE(text.contains(has)) << text.toStdString();
        for (const QString& lacks : c.textLacks)
            EXPECT_FALSE(text.contains(lacks)) << text.toStdString();
        // A line feed here would mean that a line end was not converted to a carriage return.
        EXPECT_FALSE(text.contains(u'\n'));
        EXPECT_EQ(cliText(c.raw), text);

        const QString listed = m_mails->value(u"Attachments"_s).toString();
        // The field holds one name per line. Splitting an empty string would give a list with one
        // empty name, which does not equal an empty list.
        EXPECT_EQ(listed.isEmpty() ? QStringList() : listed.split(u'\n'), c.attachments);
        QStringList onDisk = attachments.entryList(QDir::Files);
        // Takes out the files put there beforehand, leaving what store() wrote. For
        // "../../evil.sh" that must be evil.sh inside the folder, with the path dropped.
        for (const QString& name : c.existing)
            onDisk.removeOne(name);
        EXPECT_EQ(onDisk, c.attachments) << "only listed files are written, inside the folder";
        // None of the three execute bits may be set, even when the name and content are those of a
        // script.
        for (const QString& name : c.attachments)
            EXPECT_FALSE(QFileInfo(attachments.filePath(name)).permissions() &
                         (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
        EXPECT_EQ(m_mails->value(u"MessageID"_s).toString(), u"<m7@example.com>"_s);
    }
    // This relies on "unsafe name" being the last row: a row after it would empty the folder and
    // remove evil.sh. The CRLF that part() writes before the next boundary belongs to the
    // boundary, so the file ends with the script's own line feed.
    QFile saved(QDir(m_target.attachmentFolder).filePath(u"evil.sh"_s));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "#!/bin/sh\n");
}

// Covers the fields read from the headers, with their fallbacks, and those copied from m_target.
TEST_F(MailStoringTest, RecordFieldsDatesAndSender)
{
    // The sender is cut to 30 characters: the first three words and the spaces after them take 29,
    // which leaves room for the L of the last word.
    const QByteArray longSender = "From: \"Abcdefghij Klmnopqrst Uvwxyz Longname\" <long@example.com>\r\n";
    struct Field
    {
        const char* name;
        QByteArray raw;
        QDateTime date;
        QString dateString;
        QString sender;
        QStringList errors;
    };
    const QString unsupported = u"The Email Date format is not supported, please send the following date information "
                                u"to us so that we can support this format\r"_s;
    // An unreadable Date header still lets the mail be stored: the date becomes now, DateString
    // keeps the header's text, and an error quotes it. A missing header also gives now, but
    // DateString is then now written month first, and no error is reported. Without a display name
    // the address serves as the sender.
    const Field fields[] = {
        {"readable date",
         mime("text/plain", "x"),
         QDateTime(QDate(2005, 1, 12), QTime(10, 11, 12)),
         u"Wed, 12 Jan 2005 10:11:12 +0000"_s,
         u"Buyer"_s,
         {}},
        {"unsupported date",
         "From: b@example.com\r\nSubject: S\r\nDate: 12.01.2005\r\n\r\nx\r\n",
         m_target.now,
         u"12.01.2005"_s,
         u"b@example.com"_s,
         {unsupported + u"12.01.2005"_s}},
        {"no date",
         "From: b@example.com\r\nSubject: S\r\n\r\nx\r\n",
         m_target.now,
         u"03/02/2026 09:30:15"_s,
         u"b@example.com"_s,
         {}},
        {"long sender",
         longSender + "Subject: S\r\nDate: 2 Jan 2005 10:11:12\r\n\r\nx\r\n",
         QDateTime(QDate(2005, 1, 2), QTime(10, 11, 12)),
         u"2 Jan 2005 10:11:12"_s,
         u"Abcdefghij Klmnopqrst Uvwxyz L"_s,
         {}},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        m_target.uniqueId = QString::fromLatin1(f.name);
        const MailStoring::Outcome outcome = store(f.raw);
        EXPECT_EQ(outcome.result, MailStoring::Outcome::Stored);
        EXPECT_EQ(outcome.errors, f.errors);
        ASSERT_TRUE(m_mails->findKey({false, 4, m_target.uniqueId}));
        EXPECT_EQ(m_mails->value(u"Date"_s).toDateTime(), f.date);
        EXPECT_EQ(m_mails->value(u"DateString"_s).toString(), f.dateString);
        EXPECT_EQ(m_mails->value(u"Sender"_s).toString(), f.sender);
        EXPECT_EQ(m_mails->value(u"OnServerAsOf"_s).toDate(), m_target.runDate);
        EXPECT_EQ(m_mails->value(u"MailBox"_s).toInt(), 2);
        EXPECT_TRUE(m_mails->value(u"New"_s).toBool());
        // The size comes from m_target and not from the length of the raw message, which is far
        // shorter here.
        EXPECT_EQ(m_mails->value(u"Size"_s).toInt(), 1234);
    }
}

// A duplicate and any other store error cancel the new record; the files it saved go with it.
TEST_F(MailStoringTest, FailedPostsCancelTheRecord)
{
    m_target.saveAttachments = true;
    const QByteArray withFile =
        mime(Mixed, part("text/plain", "x") + part("text/plain", "data", "order.txt") + "--B--\r\n");
    ASSERT_EQ(store(withFile).result, MailStoring::Outcome::Stored);

    const MailStoring::Outcome duplicate = store(withFile);
    EXPECT_EQ(duplicate.result, MailStoring::Outcome::Duplicate);
    EXPECT_EQ(duplicate.errors, QStringList{u"Duplicate Email UniqueID=uid-1"_s});
    // The same cursor serves the next store, so the refused record must not be left open for
    // editing.
    EXPECT_FALSE(m_mails->isEditing());

    // The same ID under another account, and in another letter case, is another message.
    m_target.popNum = 5;
    EXPECT_EQ(store(withFile).result, MailStoring::Outcome::Stored);
    m_target.uniqueId = u"UID-1"_s;
    EXPECT_EQ(store(withFile).result, MailStoring::Outcome::Stored);

    // Makes inserts fail inside the database while other statements go through. The exception is
    // thrown during store(), which has to turn it into an outcome with the error's text.
    m_db.setStatementHook([](const QString& sql, bool writes) {
        if (writes && sql.startsWith(u"INSERT"_s, Qt::CaseInsensitive))
            throw StoreError(StoreErrorCode::Engine, u"disk I/O error"_s);
    });
    m_target.uniqueId = u"uid-2"_s;
    const MailStoring::Outcome failed = store(withFile);
    // Taken off before the checks, so that they run on a database that works normally again.
    m_db.setStatementHook({});
    EXPECT_EQ(failed.result, MailStoring::Outcome::StoreFailed);
    EXPECT_EQ(failed.errors, QStringList{u"disk I/O error"_s});
    EXPECT_FALSE(m_mails->isEditing());
    EXPECT_FALSE(m_mails->findKey({false, 5, u"uid-2"_s}));
    // The three are uid-1 under account 4, uid-1 under account 5 and UID-1 under account 5.
    EXPECT_EQ(m_mails->recordCount(), 3);
    // One file for each stored record: the second and third found order.txt taken and got the next
    // numbers. A file left behind by the duplicate or by the failed insert would show up here as
    // an extra name.
    EXPECT_EQ(QDir(m_target.attachmentFolder).entryList(QDir::Files),
              QStringList({u"order.txt"_s, u"order1.txt"_s, u"order2.txt"_s}));
}

} // namespace
