#pragma once

#include <QByteArray>
#include <QStringList>

// quorvane-cli account-test (--pop3 | --smtp) HOST:PORT [--user NAME --password-file FILE] [--security N]
//                           [--trusted-ca FILE] [--resolve HOST:PORT:ADDRESS]
// Logs in to the server as an account with these settings would, logs out, and describes the session as JSON:
// protocol, server, security, TLS version, certificate subject and issuer, the AUTH mechanism used and, for
// POP3, the message count. --user is required for POP3; without it an SMTP log-in sends no AUTH.
namespace AccountTestCommand {
// The JSON line to print; throws CommandError on bad input and on a failed log-in (the error's text).
QByteArray run(const QStringList& arguments);
} // namespace AccountTestCommand
