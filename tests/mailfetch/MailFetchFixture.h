/*
 * Gives each mail-fetch test its own settings, store and fetcher over two maildrops that a local
 * POP3 server serves. SetUp empties the maildrops and builds the objects in the order they depend
 * on each other. A test then adds accounts, delivers messages, runs m_fetch, and compares the
 * records in the store with the files left in the maildrops. The maildrops and the forced
 * connection answer outlive a test, so they are reset around it, while the store goes with its
 * temporary folder.
 */
#pragma once

#include "MailTestServers.h"

#include "base/DisplayFormats.h"
#include "base/InternetConnection.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "datamodule/MailFetch.h"
#include "store/meDBISAMTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

// A real store in a temporary program folder, the local Dovecot with its two maildrops, a fixed clock.
class MailFetchFixture : public ::testing::Test
{
public:
    // A copy of the stored fields, usable after the cursor is gone. mails() fills it by position,
    // so the member order must match there.
    struct Mail
    {
        bool deleted = false;
        int popNum = 0;
        QString uniqueId;
        QString subject;
        QDate onServerAsOf;
    };

protected:
    void SetUp() override
    {
        m_servers = MailTestServers::find(&m_whyNot);
        // The skip returns from SetUp, so the pointers below stay null. The test body is then not
        // run, but TearDown still is.
        if (!m_servers)
            GTEST_SKIP() << m_whyNot.toStdString();
        for (const QString& maildir : {maildirA(), maildirB()})
            clear(maildir);
        InternetConnection::setAnswer(true);
        // Puts the key file into this test's own folder before the objects below are built. The
        // variable stays set afterwards until the next SetUp overwrites it.
        qputenv("QUORVANE_KEY_FILE", m_folder.filePath(QStringLiteral("vault.key")).toUtf8());
        m_settings = std::make_unique<Settings>(m_folder.filePath(QStringLiteral("quorvane.INI")),
                                                m_folder.filePath(QStringLiteral("Data")));
        m_settings->load();
        // Set after load, so that loading cannot overwrite these values.
        m_settings->trustedCAFile = m_servers->certificate();
        m_settings->connectionTimeOut = 7;
        m_dm = std::make_unique<TDataModule1>(*m_settings, m_formats, m_folder.path());
        m_dm->openStore();
        m_fetch = std::make_unique<MailFetch>(*m_dm);
        // Reads m_now at the moment of the call: a test moves to the next day by changing m_now,
        // without setting the clock again.
        m_fetch->setClock([this] { return m_now; });
    }

    // The answer is static state and would otherwise carry over into later tests.
    void TearDown() override { InternetConnection::setAnswer(std::nullopt); }

    QString maildirA() const { return m_servers->value(QStringLiteral("MAILDIR")); }
    QString maildirB() const { return m_servers->value(QStringLiteral("BENCH_MAILDIR")); }

    static void clear(const QString& maildir)
    {
        // Maildir keeps new arrivals in new and moves them to cur once they have been picked up,
        // so a message can be in either.
        for (const char* sub : {"new", "cur"}) {
            QDir dir(QDir(maildir).filePath(QLatin1String(sub)));
            for (const QString& name : dir.entryList(QDir::Files))
                dir.remove(name);
        }
    }

    // Puts a message into a maildrop as its server will serve it.
    void deliver(const QString& maildir, const QByteArray& message)
    {
        static int counter = 0;
        // The counter separates two deliveries within one second, the process ID two test programs
        // running at once.
        const QString name = QStringLiteral("%1.M%2P%3.fetch-test").arg(time(nullptr)).arg(++counter).arg(getpid());
        // Written under tmp and renamed into new at the end, so the server cannot list a
        // half-written message.
        const QString temporary = QDir(maildir).filePath(QStringLiteral("tmp/") + name);
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(message);
        file.close();
        const int uid = m_servers->value(QStringLiteral("MAIL_UID")).toInt();
        // Giving the file to the mail user needs the privilege to do so. A failed ASSERT here
        // leaves deliver but not the calling test, which goes on without the message.
        ASSERT_EQ(::chown(QFile::encodeName(temporary).constData(), uid, uid), 0);
        ASSERT_TRUE(QFile::rename(temporary, QDir(maildir).filePath(QStringLiteral("new/") + name)));
    }

    // A message the server lists under uidl (Dovecot reuses an X-UIDL header).
    static QByteArray message(const QString& uidl, const QString& subject, const QByteArray& body = "Hello\r\n")
    {
        QByteArray m;
        if (!uidl.isEmpty())
            m += "X-UIDL: " + uidl.toUtf8() + "\r\n";
        m += "From: Buyer <buyer@example.com>\r\nTo: shop@example.com\r\nSubject: " + subject.toUtf8() +
             "\r\nDate: Wed, 12 Jan 2005 10:11:12 +0000\r\nMessage-ID: <" + uidl.toUtf8() + "@example.com>\r\n\r\n" +
             body;
        return m;
    }

    // Files in a maildrop whose content contains text.
    static int onServer(const QString& maildir, const QByteArray& text = {})
    {
        int n = 0;
        for (const char* sub : {"new", "cur"}) {
            const QDir dir(QDir(maildir).filePath(QLatin1String(sub)));
            for (const QString& name : dir.entryList(QDir::Files)) {
                QFile f(dir.filePath(name));
                // An empty text counts a file without opening it; otherwise the raw bytes are
                // searched, headers included.
                if (text.isEmpty() || (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)))
                    ++n;
            }
        }
        return n;
    }

    // An account through the table's gate; user is the test user or the second maildrop's.
    int addAccount(const QString& description, int policy, bool second = false, bool matchParserOnly = false,
                   int port = 0, const QString& password = {})
    {
        TmeDBISAMTable& t = *m_dm->Pop3Table;
        t.insert();
        t.setValue(QStringLiteral("Description"), description);
        t.setValue(QStringLiteral("Server"), m_servers->host());
        t.setValue(QStringLiteral("Port"), port ? port : m_servers->pop3Port());
        t.setValue(QStringLiteral("UserID"), second ? m_servers->benchUser() : m_servers->user());
        t.fieldByName(QStringLiteral("Password")).setText(password.isEmpty() ? m_servers->password() : password);
        t.setValue(QStringLiteral("CheckEmail"), true);
        t.setValue(QStringLiteral("DeleteFromServer"), policy);
        t.setValue(QStringLiteral("RetrieveMatchParserOnly"), matchParserOnly);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. The table
        // stays on the saved record, so PopNum can be read next and a test can edit the account
        // straight away.
        EXPECT_TRUE(m_dm->savePost(t));
        return t.value(QStringLiteral("PopNum")).toInt();
    }

    QList<Mail> mails()
    {
        QList<Mail> all;
        auto t = TmeDBISAMTable::openCursor(m_dm->database(), QStringLiteral("EMails.DAT"),
                                            QStringLiteral("EMailsTableIndex1"));
        for (t->first(); !t->eof(); t->next())
            all << Mail{t->value(QStringLiteral("Deleted")).toBool(), t->value(QStringLiteral("PopNum")).toInt(),
                        t->value(QStringLiteral("UniqueID")).toString(), t->value(QStringLiteral("Subject")).toString(),
                        t->value(QStringLiteral("OnServerAsOf")).toDate()};
        return all;
    }

    // Marks a stored mail deleted, as the mail window does for an account that keeps tombstones.
    void makeTombstone(int popNum, const QString& uniqueId)
    {
        auto t = TmeDBISAMTable::openCursor(m_dm->database(), QStringLiteral("EMails.DAT"),
                                            QStringLiteral("EMailsTableIndex1"));
        // The key is Deleted, PopNum, UniqueID. Once Deleted is set, the record is found under
        // true and no longer under false.
        ASSERT_TRUE(t->findKey({false, popNum, uniqueId}));
        t->edit();
        t->setValue(QStringLiteral("Deleted"), true);
        ASSERT_TRUE(t->post());
    }

    QString m_whyNot;
    const MailTestServers* m_servers = nullptr;
    // Members are destroyed in reverse order: the fetcher, the data module and the settings go
    // before the folder that holds their files.
    QTemporaryDir m_folder;
    DisplayFormats m_formats{QLocale(QLocale::English, QLocale::UnitedStates)};
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<TDataModule1> m_dm;
    std::unique_ptr<MailFetch> m_fetch;
    QDateTime m_now{QDate(2026, 3, 2), QTime(9, 0)};
};
