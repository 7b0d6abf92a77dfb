// The data module's clients loaded from account records, then used against the local servers.
#include "MailTestServers.h"

#include "base/DisplayFormats.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "datamodule/MailAccounts.h"
#include "mailout/TmsMessage.h"
#include "mailout/TmsPOPClient.h"
#include "mailout/TmsSMTPClient.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// A fixture that gives each test its own account store in a temporary folder. Members are
// destroyed in reverse order of declaration, so the data module goes before the settings, the
// formats and the folder it was built from; keep m_dm last.
class MailAccountsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_servers = MailTestServers::find(&m_whyNot);
        // A skip in SetUp keeps the test body from running, so the bodies can use m_dm and
        // m_servers without a null check.
        if (!m_servers)
            GTEST_SKIP() << m_whyNot.toStdString();
        m_servers->clearMailbox();
        // Set before the data module is built, so that the key file path points into this test's
        // own folder. The variable belongs to the process and is overwritten by the next SetUp.
        qputenv("QUORVANE_KEY_FILE", m_folder.filePath(u"vault.key"_s).toUtf8());
        m_settings = std::make_unique<Settings>(m_folder.filePath(u"quorvane.INI"_s), m_folder.filePath(u"Data"_s));
        m_settings->load();
        m_settings->trustedCAFile = m_servers->certificate();
        // An unusual number, so that finding 7 in the client's settings later ties it to this
        // line.
        m_settings->connectionTimeOut = 7;
        m_dm = std::make_unique<TDataModule1>(*m_settings, m_formats, m_folder.path());
        m_dm->openStore();
    }

    // Adds an account through the table's gate; the password is typed, so it is stored encrypted.
    void addAccount(TmeDBISAMTable& table, const QString& description, const QVariant& port, const QVariant& security)
    {
        table.insert();
        table.setValue(u"Description"_s, description);
        table.setValue(u"Server"_s, m_servers->host());
        table.setValue(u"Port"_s, port);
        table.setValue(u"UserID"_s, m_servers->user());
        table.fieldByName(u"Password"_s).setText(m_servers->password());
        // An invalid QVariant leaves the field untouched, so that the value a new record starts
        // with can be checked.
        if (security.isValid())
            table.setValue(u"Security"_s, security);
        // A failed ASSERT leaves this helper but not the calling test, which runs on with the
        // failure recorded.
        ASSERT_TRUE(m_dm->savePost(table));
        ASSERT_NE(table.value(u"Password"_s).toString(), m_servers->password()) << "stored encrypted";
    }

    QString m_whyNot;
    const MailTestServers* m_servers = nullptr;
    QTemporaryDir m_folder;
    DisplayFormats m_formats{QLocale(QLocale::English, QLocale::UnitedStates)};
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<TDataModule1> m_dm;
};

TEST_F(MailAccountsTest, SendClientComesFromTheCurrentSmtpRecord)
{
    addAccount(*m_dm->SMTPTable, u"Shop mail"_s, m_servers->port(u"SMTP_PORT"_s), QVariant());
    EXPECT_EQ(m_dm->SMTPTable->value(u"Security"_s).toInt(), 0) << "a new account requires TLS";
    // Reads the record that addAccount just posted, which is still the table's current one.
    MailAccounts::loadSendClient(*m_dm);
    const MailServerSettings& s = m_dm->SendClient.settings();
    EXPECT_EQ(s.host, m_servers->host());
    EXPECT_EQ(s.port, m_servers->port(u"SMTP_PORT"_s));
    EXPECT_EQ(s.userName, m_servers->user());
    EXPECT_EQ(s.password, m_servers->password());
    EXPECT_EQ(s.security, MailSecurity::TlsRequired);
    EXPECT_EQ(s.connectTimeoutSeconds, 7);
    EXPECT_EQ(s.trustedCertificateFile, m_servers->certificate());
    EXPECT_EQ(s.accountName, u"Shop mail"_s);
    EXPECT_FALSE(m_dm->SendClient.transcriptFile().isEmpty());

    // The servers may hold messages from earlier tests, so the check below is on the growth, not
    // on the total.
    const qsizetype before = m_servers->received().size();
    // The client sends the data module's own message object, so the test fills that one; send()
    // takes no message.
    TmsMessage& message = m_dm->EMailMessage;
    message.clear();
    message.setSender(u"Sales"_s, u"sales@vendor.example"_s);
    message.setSubject(u"From the account record"_s);
    message.addRecipient(u"buyer@customer.example"_s);
    message.setBody({u"Hello"_s});
    m_dm->SendClient.login();
    EXPECT_TRUE(m_dm->smtpConnected());
    EXPECT_TRUE(m_dm->SendClient.isSecure());
    m_dm->SendClient.send();
    m_dm->SendClient.logout();
    EXPECT_FALSE(m_dm->smtpConnected());
    ASSERT_EQ(m_servers->received().size(), before + 1);
    EXPECT_EQ(m_servers->received().last()[u"auth_login"_s].toString(), m_servers->user());

    // Another account: security "None", no port: the protocol's port, and no TLS.
    addAccount(*m_dm->SMTPTable, u"Plain"_s, QVariant(), 3);
    // The new record is now the current one, so this load replaces the first account's settings: 3
    // in Security becomes None, and the missing port becomes 25.
    MailAccounts::loadSendClient(*m_dm);
    EXPECT_EQ(m_dm->SendClient.settings().port, 25);
    EXPECT_EQ(m_dm->SendClient.settings().security, MailSecurity::None);
    EXPECT_EQ(m_dm->SendClient.settings().accountName, u"Plain"_s);
}

TEST_F(MailAccountsTest, PopClientComesFromTheCurrentPop3Record)
{
    // Delivered before the log-in, because login() returns the number of messages waiting: one
    // here.
    m_servers->deliver("From: a@b.example\r\nSubject: One\r\n\r\nBody\r\n");
    addAccount(*m_dm->Pop3Table, u"Orders"_s, m_servers->port(u"POP3S_PORT"_s), 1);
    MailAccounts::loadPOPClient(*m_dm);
    EXPECT_EQ(m_dm->POPClient.settings().security, MailSecurity::TlsFromStart);
    EXPECT_EQ(m_dm->POPClient.settings().port, m_servers->port(u"POP3S_PORT"_s));
    EXPECT_EQ(m_dm->POPClient.login(), 1);
    EXPECT_TRUE(m_dm->popConnected());
    EXPECT_TRUE(m_dm->POPClient.isSecure());
    m_dm->POPClient.disconnect();
    EXPECT_FALSE(m_dm->popConnected());

    // "TLS from the start" without a port: 995.
    m_dm->Pop3Table->edit();
    // Clearing the port leaves Security at 1, so the port has to follow from the security setting:
    // 995 instead of the one stored before.
    m_dm->Pop3Table->setValue(u"Port"_s, QVariant());
    ASSERT_TRUE(m_dm->savePost(*m_dm->Pop3Table));
    MailAccounts::loadPOPClient(*m_dm);
    EXPECT_EQ(m_dm->POPClient.settings().port, 995);
}
} // namespace
