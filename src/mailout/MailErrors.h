#pragma once

#include <QString>

#include <stdexcept>

// Errors of the mail transport. Callers catch `EmsServerError` and `EWinsockError` by type; every other
// failure (certificate, time-out, abort, a file that cannot be read, a security setting the server cannot meet)
// is a general EMailError.
class EMailError : public std::runtime_error
{
public:
    explicit EMailError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    // The text shown to the user.
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

// The server refused: carries its reply text, which may be empty.
class EmsServerError : public EMailError
{
public:
    using EMailError::EMailError;
};

// The connection failed or broke: carries the socket error text.
class EWinsockError : public EMailError
{
public:
    using EMailError::EMailError;
};

// The server's certificate did not pass the check; never accepted silently.
class EMailCertificateError : public EMailError
{
public:
    using EMailError::EMailError;
};

// The caller pressed abort.
class EMailAbortedError : public EMailError
{
public:
    using EMailError::EMailError;
};

// The server did not answer within the read time-out.
class EMailTimeoutError : public EMailError
{
public:
    using EMailError::EMailError;
};

// A file to attach could not be opened.
class EMailFileError : public EMailError
{
public:
    using EMailError::EMailError;
};
