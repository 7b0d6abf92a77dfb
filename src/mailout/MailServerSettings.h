#pragma once

#include <QString>

// Where and how a client reaches its server.
struct MailServerSettings
{
    enum class Tls {
        // Implicit TLS on the protocol's TLS port (995 for POP3, 465 for SMTP), otherwise STLS/STARTTLS
        // whenever the server offers it.
        Automatic,
        // Implicit TLS on any port.
        Implicit,
    };

    QString host;
    int port = 0;
    QString userName;
    QString password;
    Tls tls = Tls::Automatic;
    // A PEM file of extra trusted certificates, beside the system's CA store; empty for none.
    QString trustedCertificateFile;
    // How long to wait for the server before giving up.
    int timeoutSeconds = 60;
};
