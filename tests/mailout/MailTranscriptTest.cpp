/*
 * Feeds lines of mail sessions into a transcript and checks what its text and its file hold. The
 * first test runs a table of exchanges, looking for lines that must be there and for secrets that
 * must not; the second writes the record twice to the same path.
 */
#include "mailout/MailTranscript.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
struct Exchange
{
    bool sent;
    QString line;
};

// Both lists are needed: a transcript that dropped its lines would pass mustNotAppear, and
// mustAppear alone would not notice a secret repeated elsewhere.
struct MaskCase
{
    const char* name;
    QList<Exchange> lines;
    QStringList mustAppear;
    QStringList mustNotAppear;
};

const QString Password = u"Sesame-0pen!Door"_s;
const QString PasswordBase64 = QString::fromLatin1(Password.toUtf8().toBase64());

TEST(MailTranscriptTest, MasksPasswordsAndEveryAuthExchange)
{
    // The APOP and AUTH rows use texts that differ from Password, the one secret given below, so
    // their masking has to come from following the commands. After the server's final reply it
    // must stop: MAIL FROM and STAT appear in full. The last row is the reverse, a known password
    // and its base64 form in lines that are no log-in.
    const QList<MaskCase> cases = {
        {"USER/PASS",
         {{true, u"USER ann"_s}, {false, u"+OK"_s}, {true, u"PASS "_s + Password}, {false, u"+OK Logged in."_s}},
         {u"C: USER ann"_s, u"C: PASS ********"_s, u"S: +OK Logged in."_s},
         {Password}},
        {"APOP", {{true, u"APOP ann c4c9334bac560ecc979e58001b3e22fb"_s}}, {u"C: APOP ann ********"_s},
         {u"c4c9334bac560ecc979e58001b3e22fb"_s}},
        {"AUTH LOGIN",
         {{true, u"AUTH LOGIN"_s},
          {false, u"334 VXNlcm5hbWU6"_s},
          {true, u"YW5u"_s},
          {false, u"334 UGFzc3dvcmQ6"_s},
          {true, u"c2VjcmV0LXNlY3JldA=="_s},
          {false, u"235 2.7.0 Authentication successful"_s},
          {true, u"MAIL FROM:<ann@example.com>"_s}},
         {u"C: AUTH LOGIN"_s, u"C: ********"_s, u"S: 235 2.7.0 Authentication successful"_s,
          u"C: MAIL FROM:<ann@example.com>"_s},
         {u"YW5u"_s, u"c2VjcmV0LXNlY3JldA=="_s}},
        {"AUTH PLAIN with initial response",
         {{true, u"AUTH PLAIN AGFubgBzZWNyZXQ="_s}, {false, u"535 5.7.8 Authentication credentials invalid"_s}},
         {u"C: AUTH PLAIN ********"_s, u"S: 535 5.7.8 Authentication credentials invalid"_s},
         {u"AGFubgBzZWNyZXQ="_s}},
        {"POP3 SASL continuation",
         {{true, u"AUTH PLAIN"_s}, {false, u"+ "_s}, {true, u"AGFubgBzZWNyZXQ="_s}, {false, u"+OK Logged in."_s},
          {true, u"STAT"_s}},
         {u"C: ********"_s, u"C: STAT"_s},
         {u"AGFubgBzZWNyZXQ="_s}},
        {"password anywhere else",
         {{true, u"XCMD "_s + Password}, {false, u"-ERR unknown "_s + PasswordBase64}},
         {u"C: XCMD ********"_s},
         {Password, PasswordBase64}},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transcript per case, so an AUTH exchange left open in one row cannot affect the
        // next.
        MailTranscript transcript;
        transcript.setSecrets({Password});
        for (const Exchange& e : c.lines)
            e.sent ? transcript.sent(e.line) : transcript.received(e.line);
        const QString text = transcript.text();
        for (const QString& wanted : c.mustAppear)
            EXPECT_TRUE(text.contains(wanted)) << wanted.toStdString() << " missing from\n" << text.toStdString();
        for (const QString& secret : c.mustNotAppear)
            EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " leaked into\n" << text.toStdString();
    }
}

TEST(MailTranscriptTest, WriteReplacesTheFileWithTheWholeRecord)
{
    const QString path = QDir::tempPath() + u"/quorvane-transcript-test/Logs/POP3EmailLog.txt"_s;
    // Removed first, so that write() has to create the folders, and so that files left by a run
    // that stopped at an ASSERT do not count.
    QDir(QDir::tempPath() + u"/quorvane-transcript-test"_s).removeRecursively();
    MailTranscript transcript;
    transcript.sent(u"USER first"_s);
    ASSERT_TRUE(transcript.write(path));
    transcript.sent(u"USER second"_s);
    ASSERT_TRUE(transcript.write(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Both lines once: appending on the second write would have given "USER first" twice.
    EXPECT_EQ(file.readAll(), "C: USER first\nC: USER second\n");
    QDir(QDir::tempPath() + u"/quorvane-transcript-test"_s).removeRecursively();
}
} // namespace
