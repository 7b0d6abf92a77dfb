// quorvane-cli fetch against the local Dovecot: its JSON lines and its exit codes.
#include "MailFetchFixture.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

// Runs the command as a separate process on the fixture's folder. The store is either open here or
// in use by the command, so a test calls reopen before it touches tables again after fetch.
class FetchCommandTest : public MailFetchFixture
{
protected:
    struct Run
    {
        int exitCode = -1;
        QList<QJsonObject> lines;
        QString err;
    };

    // The store is handed over to the command: the data module closes it and writes the settings first.
    Run fetch()
    {
        // The check allows two runs in a row without a reopen between them.
        if (m_dm->isOpen())
            m_dm->closeStore();
        EXPECT_TRUE(m_settings->save());
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QUORVANE_HOME"_s, m_folder.path());
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(QUORVANE_CLI), {u"fetch"_s});
        EXPECT_TRUE(cli.waitForFinished(120000));
        Run run;
        run.exitCode = cli.exitCode();
        // Output ending in a newline leaves an empty last piece, which is skipped. A line that is
        // not valid JSON becomes an empty object and still counts, so stray output fails the size
        // checks.
        for (const QByteArray& l : cli.readAllStandardOutput().split('\n'))
            if (!l.isEmpty())
                run.lines << QJsonDocument::fromJson(l).object();
        run.err = QString::fromUtf8(cli.readAllStandardError()).trimmed();
        return run;
    }

    void reopen()
    {
        if (!m_dm->isOpen())
            m_dm->openStore();
    }
};

TEST_F(FetchCommandTest, PrintsOneObjectPerAccountAndTheEnd)
{
    Run none = fetch();
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.lines.isEmpty());
    EXPECT_EQ(none.err, u"quorvane-cli: No POP3 Accounts have been setup"_s);

    reopen();
    deliver(maildirA(), message(u"c-1"_s, u"One"_s));
    deliver(maildirA(), message(u"c-2"_s, u"Two"_s));
    addAccount(u"Shop"_s, 1);
    // A rejected password is that account's own error: the run still completes with exit code 0,
    // and the failure shows only in the account's line.
    addAccount(u"Wrong"_s, 0, true, false, 0, u"bad-password"_s);
    const Run run = fetch();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // One line for each of the two accounts and one for the end; asserted, because the checks
    // below index into the list.
    ASSERT_EQ(run.lines.size(), 3);
    EXPECT_EQ(run.lines[0], (QJsonObject{{u"account"_s, u"Shop"_s},
                                         {u"loggedIn"_s, true},
                                         {u"found"_s, 2},
                                         {u"downloaded"_s, 2},
                                         {u"stored"_s, 2},
                                         {u"deletedFromServer"_s, 2},
                                         {u"errors"_s, QJsonArray()}}));
    EXPECT_EQ(run.lines[1][u"account"_s].toString(), u"Wrong"_s);
    EXPECT_FALSE(run.lines[1][u"loggedIn"_s].toBool());
    EXPECT_EQ(run.lines[1][u"errors"_s].toArray().size(), 1);
    EXPECT_EQ(run.lines[2], (QJsonObject{{u"end"_s, u"complete"_s}, {u"purged"_s, 0}}));
    EXPECT_EQ(onServer(maildirA()), 0);
    reopen();
    EXPECT_EQ(mails().size(), 2);
}

TEST_F(FetchCommandTest, FailsWhenTheRunEndsAtLogInOrTheProgramRuns)
{
    // Unlike the wrong password, a failed connection here ends the whole run with exit code 1,
    // though the account's line and the end line are still printed.
    addAccount(u"Unreachable"_s, 0, false, false, 1); // nothing listens on port 1
    const Run ended = fetch();
    EXPECT_EQ(ended.exitCode, 1);
    ASSERT_EQ(ended.lines.size(), 2);
    EXPECT_EQ(ended.lines[1], (QJsonObject{{u"end"_s, u"ended at log-in"_s}, {u"purged"_s, 0}}));
    EXPECT_TRUE(ended.err.startsWith(u"quorvane-cli: Unreachable => "_s)) << ended.err.toStdString();
    // The error text was trimmed, so no newline inside it means exactly one line was written.
    EXPECT_EQ(ended.err.count(u'\n'), 0);

    // The program's single-instance lock for this folder.
    const QByteArray folder = QDir(m_folder.path()).canonicalPath().toUtf8();
    // The name must match the program's own exactly: the first 12 hex digits of the SHA-1 of the
    // folder's canonical path, in the temporary folder. A different spelling of the path would
    // give another lock.
    QLockFile programLock(QDir::temp().filePath(
        u"Quorvane-"_s +
        QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(12)) + u".lock"_s));
    // Zero means no waiting. The lock is held until the test ends, so the command finds it taken
    // and stops before printing any account.
    ASSERT_TRUE(programLock.tryLock(0));
    const Run busy = fetch();
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_TRUE(busy.lines.isEmpty());
    EXPECT_TRUE(busy.err.contains(u"is running on"_s)) << busy.err.toStdString();
}

} // namespace
