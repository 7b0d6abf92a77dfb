/*
 * Tests a mail account from the command line by logging in over POP3 or SMTP and returning the
 * session as compact JSON. Arguments are split into options and the server address, checked, and
 * turned into MailServerSettings before the server is contacted. The chosen client then logs in,
 * its session is described, and it logs out. Bad input and mail errors both leave as CommandError.
 */
#include "cli/AccountTestCommand.h"

#include "cli/CommandError.h"
#include "cli/CommandOptions.h"
#include "mailout/MailErrors.h"
#include "mailout/TmsPOPClient.h"
#include "mailout/TmsSMTPClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
struct Server
{
    QString host;
    int port = 0;
};

// "mail.example.com:995" or "[::1]:110".
Server parseServer(const QString& text)
{
    // The last colon separates the port, which lets an IPv6 host contain colons. "[::1]:110"
    // splits at index 5 into "[::1]" and 110, and the brackets are then removed to leave "::1".
    const qsizetype colon = text.lastIndexOf(u':');
    bool ok = false;
    Server server;
    if (colon > 0)
        server.port = text.mid(colon + 1).toInt(&ok);
    server.host = text.left(colon);
    if (server.host.startsWith(u'[') && server.host.endsWith(u']'))
        server.host = server.host.mid(1, server.host.size() - 2);
    // A missing or leading colon leaves ok false, so one test covers a missing port, one that is
    // no number, one outside 1 to 65535 and an empty host.
    if (!ok || server.port <= 0 || server.port > 65535 || server.host.isEmpty())
        throw CommandError(u"'%1' is not HOST:PORT"_s.arg(text), CommandError::Usage);
    return server;
}

// Takes only the first line, without its line ending. Other spaces are kept as part of the
// password, and the bytes are read as UTF-8.
QString readPassword(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CommandError(u"--password-file: cannot read '%1': %2"_s.arg(path, file.errorString()));
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}
} // namespace

namespace AccountTestCommand {

QByteArray run(const QStringList& arguments)
{
    QStringList positional;
    QStringList rest;
    // Sorts plain words by what precedes them, so the address may stand anywhere. In "--pop3
    // host:995 --user bob" the address follows a flag that takes no value and becomes positional,
    // while "bob" follows --user and stays with it as its value.
    for (const QString& argument : arguments) {
        if (!argument.startsWith(u"--"_s) && !rest.isEmpty() && rest.last().startsWith(u"--"_s) &&
            rest.last() != u"--pop3"_s && rest.last() != u"--smtp"_s)
            rest << argument;
        else if (!argument.startsWith(u"--"_s))
            positional << argument;
        else
            rest << argument;
    }
    const CommandOptions options(rest, {u"user"_s, u"password-file"_s, u"security"_s, u"trusted-ca"_s, u"resolve"_s},
                                 {u"pop3"_s, u"smtp"_s});
    const bool pop3 = options.has(u"pop3"_s);
    // Equal answers mean that both protocols were given or neither.
    if (pop3 == options.has(u"smtp"_s))
        throw CommandError(u"account-test needs exactly one of --pop3 and --smtp"_s, CommandError::Usage);
    if (positional.size() != 1)
        throw CommandError(u"account-test needs one HOST:PORT"_s, CommandError::Usage);
    const Server server = parseServer(positional.first());
    if (pop3 && !options.has(u"user"_s))
        throw CommandError(u"account-test --pop3 needs --user"_s, CommandError::Usage);
    // Either option without the other is refused, so a user name is never sent without a password
    // source, nor a password file silently ignored.
    if (options.has(u"user"_s) != options.has(u"password-file"_s))
        throw CommandError(u"--user and --password-file go together"_s, CommandError::Usage);

    MailServerSettings settings;
    settings.host = server.host;
    settings.port = server.port;
    if (options.has(u"user"_s)) {
        settings.userName = options.value(u"user"_s);
        settings.password = readPassword(options.value(u"password-file"_s));
    }
    // Without --security the default of MailServerSettings stays in force, and the JSON names
    // whichever value was used.
    if (options.has(u"security"_s)) {
        bool ok = false;
        const int number = options.value(u"security"_s).toInt(&ok);
        if (!ok || number < 0 || number > 3)
            throw CommandError(u"--security: '%1' is not 0, 1, 2 or 3"_s.arg(options.value(u"security"_s)),
                               CommandError::Usage);
        settings.security = mailSecurityFromNumber(number);
    }
    settings.trustedCertificateFile = options.value(u"trusted-ca"_s);
    const QStringList resolve = options.has(u"resolve"_s) ? QStringList{options.value(u"resolve"_s)} : QStringList();

    QJsonObject result{{u"protocol"_s, pop3 ? u"pop3"_s : u"smtp"_s},
                       {u"server"_s, u"%1:%2"_s.arg(server.host).arg(server.port)},
                       {u"security"_s, mailSecurityName(settings.security)}};
    // Fields without a value are written as JSON null instead of being left out, so the output has
    // the same keys with or without TLS or AUTH.
    const auto describe = [&result](const MailClient& client) {
        const MailClient::SessionInfo& info = client.sessionInfo();
        result.insert(u"tls"_s, info.secure ? QJsonValue(info.tlsVersion) : QJsonValue());
        result.insert(u"certificate_subject"_s, info.secure ? QJsonValue(info.certificateSubject) : QJsonValue());
        result.insert(u"certificate_issuer"_s, info.secure ? QJsonValue(info.certificateIssuer) : QJsonValue());
        result.insert(u"auth"_s, info.authMechanism.isEmpty() ? QJsonValue() : QJsonValue(info.authMechanism));
    };
    try {
        if (pop3) {
            TmsPOPClient client;
            client.setSettings(settings);
            client.setResolve(resolve);
            const int count = client.login();
            // The session is described while the client is still logged in, before the disconnect.
            describe(client);
            result.insert(u"messages"_s, count);
            client.disconnect();
        } else {
            TmsSMTPClient client;
            client.setSettings(settings);
            client.setResolve(resolve);
            client.login();
            describe(client);
            client.logout();
        }
    } catch (const EMailError& e) {
        // Server replies can span several lines; simplified() folds line breaks and runs of spaces
        // into single spaces.
        throw CommandError(e.text().simplified());
    }
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

} // namespace AccountTestCommand
