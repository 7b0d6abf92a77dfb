#pragma once

#include <QString>
#include <stdexcept>

// Bad input to a command: one line for stderr and the exit code.
class CommandError : public std::runtime_error
{
public:
    static constexpr int BadInput = 1;
    static constexpr int Usage = 2;

    CommandError(const QString& message, int exitCode = BadInput)
        : std::runtime_error(message.toStdString()), m_message(message), m_exitCode(exitCode)
    {}
    const QString& message() const { return m_message; }
    int exitCode() const { return m_exitCode; }

private:
    QString m_message;
    int m_exitCode;
};
