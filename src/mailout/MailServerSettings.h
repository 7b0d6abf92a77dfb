#pragma once

#include <QString>

// How an account's connection is protected; the number is what the SMTP and Pop3 tables store in `Security`.
enum class MailSecurity
{
    // Implicit TLS on the protocol's TLS port (995 for POP3, 465 for SMTP), otherwise STARTTLS that must succeed:
    // a server without it is left before any credential is sent.
    TlsRequired = 0,
    // Implicit TLS on any port.
    TlsFromStart = 1,
    // STARTTLS when the server offers it, else clear text. Only by the user's explicit choice.
    StartTlsIfOffered = 2,
    // Clear text throughout. Only by the user's explicit choice.
    None = 3,
};

// The security choice stored as a number; an unknown number reads as the safe default.
MailSecurity mailSecurityFromNumber(int number);
// "TLS required", "TLS from the start", "STARTTLS if offered", "None".
QString mailSecurityName(MailSecurity security);

// Where and how a client reaches its server.
struct MailServerSettings
{
    QString host;
    int port = 0;
    QString userName;
    QString password;
    MailSecurity security = MailSecurity::TlsRequired;
    // A PEM file of extra trusted certificates, beside the system's CA store; empty for none.
    QString trustedCertificateFile;
    // How long the TCP connect may take; 0 or less: as long as the read time-out.
    int connectTimeoutSeconds = 0;
    // How long to wait for TLS, the greeting and every reply.
    int timeoutSeconds = 60;
    // The account's description, named in errors about its settings; may be empty.
    QString accountName;
};
