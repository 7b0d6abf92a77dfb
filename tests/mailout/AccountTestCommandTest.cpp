// quorvane-cli account-test run as a process against the local servers.
#include "MailTestServers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// What one finished run left behind. The two streams stay apart because a failed run must leave
// the standard output empty and put its message on the error stream.
struct CliRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Puts the account-test subcommand in front, so callers pass just what follows it. Blocks for up
// to 120000 ms, two minutes; the wait comes before the exit code and the streams are read because
// they are complete once the process has ended.
CliRun runCli(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUORVANE_CLI), QStringList{u"account-test"_s} + arguments);
    process.waitForFinished(120000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// One account set-up with its expected outcome. The test turns a row into command line arguments
// and then checks either the JSON or the error line, as succeeds says.
struct AccountCase
{
    const char* label;
    // Passed as the option itself. Without its two dashes it is also the protocol name expected in
    // the JSON: "--smtp" gives "smtp".
    const char* protocol;
    const char* portKey;
    const char* nameKey; // reached by this certificate name; empty: by address with the default trust file
    // Value handed to --security. A row with "3" is expected to report no TLS; the other rows must
    // name a TLS version.
    const char* security;
    bool withUser;
    // Read when withUser is true, since the password file is passed together with the user.
    bool wrongPassword;
    // Expected: the AUTH mechanism ("" none) or, for a failure, a part of the error line.
    const char* auth;
    bool succeeds;
};

// Runs the command once per row against the same servers and mailbox. SCOPED_TRACE puts the row's
// label on a failure, because the checks are shared by the rows.
TEST(AccountTestCommandTest, LogsInAndDescribesTheSessionOrPrintsTheError)
{
    REQUIRE_MAIL_SERVERS(servers);
    // Emptying the mailbox before the one delivery makes the message count exactly 1, which the
    // POP3 rows expect, whatever was in it before.
    servers->clearMailbox();
    servers->deliver("From: a@b.example\r\nSubject: One\r\n\r\nBody\r\n");
    QTemporaryDir folder;
    const QString passwordFile = folder.filePath(u"password"_s);
    const QString wrongFile = folder.filePath(u"wrong"_s);
    // The command takes the password from a file, so both texts are written out, each with a line
    // end after it. The QFile leaves scope at the end of each pass, which closes and flushes it
    // before the first run reads it.
    for (const auto& [path, text] : {std::pair{passwordFile, servers->password()}, std::pair{wrongFile, u"Nope-1"_s}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8() + "\n");
    }
    const AccountCase cases[] = {
        {"POP3 STLS by name", "--pop3", "POP3_PORT", "TLS_NAME_A", "0", true, false, "PLAIN", true},
        {"POP3 implicit", "--pop3", "POP3S_PORT", "TLS_NAME_B", "1", true, false, "PLAIN", true},
        {"SMTP CRAM-MD5", "--smtp", "SMTP_CRAM_PORT", "TLS_NAME_A", "0", true, false, "CRAM-MD5", true},
        {"SMTP LOGIN", "--smtp", "SMTP_LOGIN_PORT", "", "0", true, false, "LOGIN", true},
        {"SMTP PLAIN", "--smtp", "SMTP_PLAIN_PORT", "", "0", true, false, "PLAIN", true},
        {"SMTP without user", "--smtp", "SMTP_PORT", "", "0", false, false, "", true},
        {"SMTP HELO in clear", "--smtp", "SMTP_HELO_PORT", "", "3", false, false, "", true},
        {"expired certificate", "--smtp", "SMTP_PORT", "TLS_NAME_EXPIRED", "0", false, false, "it has expired", false},
        {"stripped STLS", "--pop3", "POP3_STRIP_PORT", "", "0", true, false, "does not offer STARTTLS", false},
        {"wrong password", "--pop3", "POP3_PORT", "", "0", true, true, "Authentication failed", false},
    };
    for (const AccountCase& c : cases) {
        SCOPED_TRACE(c.label);
        const int port = servers->port(QString::fromLatin1(c.portKey));
        // An empty nameKey has the terminating zero as its first character, so the row connects to
        // the servers' own address instead of a certificate name.
        const QString name = *c.nameKey ? servers->value(QString::fromLatin1(c.nameKey)) : servers->host();
        QStringList arguments = {QString::fromLatin1(c.protocol), u"%1:%2"_s.arg(name).arg(port), u"--security"_s,
                                 QString::fromLatin1(c.security)};
        if (c.withUser)
            arguments << u"--user"_s << servers->user() << u"--password-file"_s
                      << (c.wrongPassword ? wrongFile : passwordFile);
        if (*c.nameKey) {
            arguments << u"--trusted-ca"_s << servers->value(u"CA_CERT"_s) << u"--resolve"_s
                      << u"%1:%2:127.0.0.1"_s.arg(name).arg(port);
        } else {
            arguments << u"--trusted-ca"_s << servers->certificate();
        }
        const CliRun run = runCli(arguments);
        // A failure is a nonzero exit code, nothing on the standard output and exactly one line of
        // error text that does not repeat the account's password. There is no JSON to look at, so
        // the loop moves on.
        if (!c.succeeds) {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_TRUE(run.out.isEmpty());
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(c.auth)) << run.err.toStdString();
            EXPECT_FALSE(run.err.contains(servers->password().toUtf8()));
            continue;
        }
        // Stops the test here on a failed run, so that the error text is shown rather than a
        // string of mismatches from an empty JSON object.
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(json[u"protocol"_s].toString(), QString::fromLatin1(c.protocol).mid(2));
        EXPECT_EQ(json[u"auth"_s].toString(), QString::fromLatin1(c.auth));
        const bool clear = QByteArray(c.security) == "3";
        // The key must be there with a null value for the clear session: a missing key reads as
        // undefined, for which isNull() is false.
        EXPECT_EQ(json[u"tls"_s].isNull(), clear) << run.out.toStdString();
        if (!clear) {
            // Just the prefix is compared, so TLSv1.2 and TLSv1.3 both pass.
            EXPECT_TRUE(json[u"tls"_s].toString().startsWith(u"TLSv1."_s)) << run.out.toStdString();
            EXPECT_EQ(json[u"certificate_issuer"_s].toString(), u"CN=Quorvane Test Intermediate CA"_s);
            // The subject is compared where the row connected by name, for then the expected
            // common name is known.
            if (*c.nameKey) {
                EXPECT_EQ(json[u"certificate_subject"_s].toString(), u"CN="_s + name);
            }
        }
        // The message count belongs to a POP3 session; for SMTP the key must be absent, not merely
        // zero.
        if (QByteArray(c.protocol) == "--pop3")
            EXPECT_EQ(json[u"messages"_s].toInt(), 1);
        else
            EXPECT_FALSE(json.contains(u"messages"_s));
    }
}

// Needs no mail servers. In turn the lists give POP3 without a user, a host without a port, both
// protocols at once, and a security value of 7; each must end with exit code 2 and a message that
// starts with the program's name.
TEST(AccountTestCommandTest, BadArgumentsAreUsageErrors)
{
    for (const QStringList& arguments : {QStringList{u"--pop3"_s, u"host:110"_s}, QStringList{u"--smtp"_s, u"host"_s},
                                         QStringList{u"--pop3"_s, u"--smtp"_s, u"host:25"_s},
                                         QStringList{u"--smtp"_s, u"host:25"_s, u"--security"_s, u"7"_s}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const CliRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("quorvane-cli: ")) << run.err.toStdString();
    }
}
} // namespace
