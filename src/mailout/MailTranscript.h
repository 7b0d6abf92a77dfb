#pragma once

#include <QString>
#include <QStringList>

// The record of one client's conversation with its servers: every line sent ("C: ") and received ("S: ")
// since the program started. Passwords and every AUTH exchange are masked before a line is kept, so the
// record can be written to a log file as it is.
class MailTranscript
{
public:
    static constexpr const char16_t* Mask = u"********";

    // Values that must never appear in the record (a password); their Base64 forms are masked too.
    void setSecrets(const QStringList& secrets);

    void sent(const QString& line);
    void received(const QString& line);
    // A line of our own, such as the start of a connection.
    void note(const QString& line);

    QString text() const;
    // Writes the whole record to path, replacing the file; creates the folder. False when it cannot.
    bool write(const QString& path) const;
    void clear();

private:
    QString scrub(QString line) const;
    void append(const QString& line);

    QStringList m_lines;
    qsizetype m_size = 0;
    QStringList m_secrets;
    bool m_inAuthExchange = false;
};
