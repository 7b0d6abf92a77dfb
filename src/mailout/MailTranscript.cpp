/*
 * Keeps a client's conversation as masked lines in memory and writes them to a file on request.
 * Each line is masked by command and by known secret before append stores it, so text and write
 * need no masking of their own. Sent and received lines must be recorded in the order they occur,
 * because an AUTH command opens an exchange that only a later server answer closes.
 */
#include "mailout/MailTranscript.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {
// Past this many characters the oldest half of the record is dropped.
constexpr qsizetype MaxRecord = 16 * 1024 * 1024;

// Changes the flag as well as the text: the caller passes its member, so one AUTH line affects how
// the following lines are masked.
QString maskedCommand(const QString& line, bool& inAuthExchange)
{
    const QString trimmed = line.trimmed();
    const QStringList words = trimmed.split(u' ', Qt::SkipEmptyParts);
    const QString verb = words.isEmpty() ? QString() : words.first().toUpper();
    const QString mask = QString::fromUtf16(MailTranscript::Mask);
    if (verb == u"PASS")
        return u"PASS "_s + mask;
    if (verb == u"APOP")
        return words.size() > 1 ? u"APOP "_s + words.at(1) + u' ' + mask : u"APOP "_s + mask;
    if (verb == u"AUTH") {
        // Everything the client sends until the server's final answer belongs to the exchange.
        inAuthExchange = true;
        // "AUTH PLAIN abc" carries credentials in its third word and becomes "AUTH PLAIN
        // ********"; "AUTH LOGIN" has nothing to hide and is kept.
        if (words.size() > 2)
            return u"AUTH "_s + words.at(1) + u' ' + mask;
        return line;
    }
    if (inAuthExchange)
        return mask;
    return line;
}
} // namespace

void MailTranscript::setSecrets(const QStringList& secrets)
{
    m_secrets.clear();
    for (const QString& secret : secrets) {
        // An empty secret would match between all characters and fill each line with masks.
        if (secret.isEmpty())
            continue;
        m_secrets << secret;
        m_secrets << QString::fromLatin1(secret.toUtf8().toBase64());
    }
    // Longest first, so that a secret inside another is not half-masked.
    std::sort(m_secrets.begin(), m_secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QString MailTranscript::scrub(QString line) const
{
    for (const QString& secret : m_secrets)
        line.replace(secret, QString::fromUtf16(Mask));
    return line;
}

void MailTranscript::sent(const QString& line)
{
    append(u"C: "_s + scrub(maskedCommand(line, m_inAuthExchange)));
}

void MailTranscript::received(const QString& line)
{
    // A continuation ("+ " in POP3, "334" in SMTP) keeps the exchange open; any other answer ends it.
    const bool continuation = line == u"+" || line.startsWith(u"+ ") || line.startsWith(u"334");
    if (m_inAuthExchange && !continuation)
        m_inAuthExchange = false;
    append(u"S: "_s + scrub(line));
}

void MailTranscript::note(const QString& line)
{
    append(u"-- "_s + scrub(line));
}

void MailTranscript::append(const QString& line)
{
    m_lines << line;
    // The extra 1 stands for the line break that text adds, here and in the subtraction below.
    m_size += line.size() + 1;
    if (m_size > MaxRecord) {
        const qsizetype drop = m_lines.size() / 2;
        for (qsizetype i = 0; i < drop; ++i)
            m_size -= m_lines.at(i).size() + 1;
        m_lines.remove(0, drop);
    }
}

QString MailTranscript::text() const
{
    return m_lines.isEmpty() ? QString() : m_lines.join(u'\n') + u'\n';
}

bool MailTranscript::write(const QString& path) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The old file stays in place until commit succeeds, so a failed write does not destroy it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text().toUtf8());
    return file.commit();
}

void MailTranscript::clear()
{
    m_lines.clear();
    m_size = 0;
    // The secrets stay set, so lines recorded after a clear are still masked.
    m_inAuthExchange = false;
}
