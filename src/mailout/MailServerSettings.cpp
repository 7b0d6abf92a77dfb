/*
 * Maps the stored security number to its enum value and the enum value to its display name.
 */
#include "mailout/MailServerSettings.h"

using namespace Qt::StringLiterals;

MailSecurity mailSecurityFromNumber(int number)
{
    switch (number) {
    case 1:
        return MailSecurity::TlsFromStart;
    case 2:
        return MailSecurity::StartTlsIfOffered;
    case 3:
        return MailSecurity::None;
    // Covers 0 as well as negative or unknown numbers, so a damaged setting never weakens the
    // connection.
    default:
        return MailSecurity::TlsRequired;
    }
}

QString mailSecurityName(MailSecurity security)
{
    switch (security) {
    case MailSecurity::TlsRequired:
        return u"TLS required"_s;
    case MailSecurity::TlsFromStart:
        return u"TLS from the start"_s;
    case MailSecurity::StartTlsIfOffered:
        return u"STARTTLS if offered"_s;
    case MailSecurity::None:
        return u"None"_s;
    }
    // Reached only by a value cast from outside the enumerators.
    return {};
}
