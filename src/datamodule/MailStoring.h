#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

class TmsMessage;
class TmeDBISAMTable;

// How a retrieved message becomes an EMails record: the body as stored text (HTML turned into formatted
// text in memory), the HTML parts appended to it, file attachments saved under safe, free names, and the
// record's fields. Also the one way the parse engine's text is made from a stored mail.
namespace MailStoring {

// Where and how a message is stored.
struct Target
{
    int popNum = 0;
    QString uniqueId;
    qint64 size = 0;
    // The run's date, kept in `OnServerAsOf`.
    QDate runDate;
    // Used when the message gives no date or one that cannot be read.
    QDateTime now;
    QString attachmentFolder;
    bool saveAttachments = false;
};

// The stored text and the saved attachment names of a message.
struct Content
{
    QString body;
    QStringList attachments;
};

// What storing a message did.
struct Outcome
{
    enum Result
    {
        Stored,
        Duplicate,
        StoreFailed
    };
    Result result = Stored;
    // Error lines for the user: an unsupported date text, a duplicate, a store or file error.
    QStringList errors;
};

// The body: formatted text when the message is HTML or carries HTML parts, else plain text. With
// saveAttachments the file attachments are written into attachmentFolder (no execute permission) under
// their safe bare name, or base + n + ext for the smallest free n from 1; their final names are listed.
// Throws EMailFileError when a file cannot be written.
Content content(const TmsMessage& message, const QString& attachmentFolder, bool saveAttachments);

// Inserts the message as a new record through mails (a cursor over EMails) and posts it. A key violation or
// another store error cancels the record and saved files are removed again.
Outcome store(TmeDBISAMTable& mails, const TmsMessage& message, const Target& target);

// True when a stored body is formatted text rather than plain text.
bool isFormattedText(const QString& body);
// The text the parse engine reads from a stored body: plain text with one carriage return between lines.
QString engineText(const QString& body);

// The text written when a message has no date: "mm/dd/yyyy hh:nn:ss".
QString dateFallbackText(const QDateTime& now);

} // namespace MailStoring
