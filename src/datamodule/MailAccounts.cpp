/*
 * Fills a mail client from the account record its table cursor stands on, so the cursor must be on
 * the wanted account before the call. The SMTP and POP3 entry points share one loader, differing
 * in table, client, default ports and transcript name.
 */
#include "datamodule/MailAccounts.h"

#include "datamodule/DataMod.h"
#include "mailout/MailClient.h"
#include "mailout/MailErrors.h"
#include "mailout/TmsPOPClient.h"
#include "mailout/TmsSMTPClient.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
void load(TDataModule1& dataModule, TmeDBISAMTable& accounts, MailClient& client, int plainPort, int tlsPort,
          const QString& transcriptName)
{
    const QString description = accounts.value(u"Description"_s).toString();
    MailServerSettings settings;
    settings.accountName = description;
    settings.host = accounts.value(u"Server"_s).toString().trimmed();
    settings.security = mailSecurityFromNumber(accounts.value(u"Security"_s).toInt());
    const int port = accounts.value(u"Port"_s).toInt();
    // Zero or a negative number selects a default: for SMTP, 0 with TLS from the start gives 465,
    // while a stored 2525 is kept.
    settings.port = port > 0 ? port : (settings.security == MailSecurity::TlsFromStart ? tlsPort : plainPort);
    settings.userName = accounts.value(u"UserID"_s).toString().trimmed();
    try {
        settings.password = dataModule.clearPassword(accounts.value(u"Password"_s).toString());
    } catch (const PasswordVaultError& e) {
        // Thrown before setSettings, so the client keeps its earlier settings.
        throw EMailError(u"The password of the account \"%1\" cannot be read: %2"_s.arg(description, e.message()));
    }
    const Settings& program = dataModule.settings();
    settings.connectTimeoutSeconds = program.connectionTimeOut;
    settings.trustedCertificateFile = program.trustedCAFile.trimmed();
    // Taken from the client itself, so replacing its settings leaves this timeout unchanged.
    settings.timeoutSeconds = client.settings().timeoutSeconds;
    client.setSettings(settings);
    // A transcript path set earlier survives reloading; otherwise it goes under Logs beside the
    // settings file.
    if (client.transcriptFile().isEmpty())
        client.setTranscriptFile(
            QDir(QFileInfo(program.fileName()).absolutePath()).filePath(u"Logs/"_s + transcriptName));
}
} // namespace

namespace MailAccounts {

void loadSendClient(TDataModule1& dataModule)
{
    load(dataModule, *dataModule.SMTPTable, dataModule.SendClient, TmsSMTPClient::DefaultPort, 465,
         u"SMTPEmailLog.txt"_s);
}

void loadPOPClient(TDataModule1& dataModule)
{
    load(dataModule, *dataModule.Pop3Table, dataModule.POPClient, TmsPOPClient::DefaultPort, 995,
         u"POP3EmailLog.txt"_s);
}

} // namespace MailAccounts
