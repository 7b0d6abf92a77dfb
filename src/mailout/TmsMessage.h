#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

// One file carried by a message: its (decoded) file name, media type and content.
struct TmsAttachment
{
    QString fileName;
    QString mimeType;
    // The charset a text part declared; empty for binary content.
    QString charset;
    QByteArray data;
    // For a file to send: the file, read when the message is written (data stays empty).
    QString path = {};
    // The content as text, converted from its charset (UTF-8 when none is declared).
    QString text() const;
};

struct TmsRecipient
{
    QString address;
    QString name;
};

// The mail message object shared by the SMTP and POP3 clients: filled field by field before a send,
// or from the raw text of a retrieved message (whole or headers only) for reading.
class TmsMessage
{
public:
    static constexpr int MaxFieldLength = 255;

    // Empties body, attachments, sender, headers, subject and recipients.
    void clear();

    void setSender(const QString& name, const QString& address);
    const QString& senderName() const { return m_senderName; }
    const QString& senderAddress() const { return m_senderAddress; }
    // The display name, or the address when the name is blank.
    QString senderDisplayName() const;

    void setSubject(const QString& subject);
    const QString& subject() const { return m_subject; }

    void addRecipient(const QString& address, const QString& name = {});
    const QList<TmsRecipient>& recipients() const { return m_recipients; }

    // The text as lines; for an HTML message the HTML source.
    void setBody(const QStringList& lines) { m_body = lines; }
    const QStringList& body() const { return m_body; }
    // "text/plain" (the default) or "text/html" before a send; after a retrieval the message's own type
    // in lower case ("multipart/mixed").
    void setContentType(const QString& contentType) { m_contentType = contentType.trimmed().toLower(); }
    const QString& contentType() const { return m_contentType; }

    // Checks now that the file can be opened (EMailFileError when not) and keeps its path; the file is read
    // when the message is written for sending.
    void addAttachment(const QString& path);
    void addAttachment(const TmsAttachment& attachment) { m_attachments << attachment; }
    qsizetype attachmentCount() const { return m_attachments.size(); }
    const TmsAttachment& attachment(qsizetype i) const { return m_attachments.at(i); }
    // Writes attachment i into folder under its safe bare name (or as fileName when given, made safe the
    // same way) and returns the full path; throws EMailFileError when it cannot be written.
    QString saveAttachment(qsizetype i, const QString& folder, const QString& fileName = {}) const;
    void renameAttachment(qsizetype i, const QString& fileName) { m_attachments[i].fileName = fileName; }

    // Reading a retrieved message. A header block alone (ending in an empty line or not) reads as a
    // message without body.
    void setRawData(const QByteArray& raw);
    const QByteArray& rawData() const { return m_raw; }
    // The header block as received.
    QString headers() const;
    // The first header of that name, case-insensitive, continuation lines joined; encoded words are
    // decoded except in "Content-Type" and "X-UIDL". Empty when absent.
    QString header(const QString& name) const;
    // The "Date" header; when blank the date part of the newest "Received" header; else empty.
    QString dateText() const;
    // The unique ID used when a server lists none: date text, sender display name and subject.
    QString fallbackUniqueId() const;

    // The whole message in MIME form for sending: UTF-8 text, Base64 attachments; an HTML body is sent as
    // multipart/alternative with a plain-text rendering beside it.
    // Message-ID and Date are new on every call. Throws EMailFileError when an attachment cannot be read.
    QByteArray toMime() const;
    // The same, streamed into out (attachments are not held in memory).
    void writeMime(QIODevice& out) const;

private:
    void readStructure();

    QString m_senderName;
    QString m_senderAddress;
    QString m_subject;
    QList<TmsRecipient> m_recipients;
    QStringList m_body;
    QString m_contentType = QStringLiteral("text/plain");
    QList<TmsAttachment> m_attachments;
    QByteArray m_raw;
    QByteArray m_headerBlock;
};
