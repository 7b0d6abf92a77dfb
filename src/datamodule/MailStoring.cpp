/*
 * Turns a received message into an EMails record in two steps. `content` builds the body in memory
 * and writes file attachments to disk, then `store` inserts a record holding the body and the
 * attachments' bare names. Because the files exist before the record is posted, a failed post has
 * to remove them again. Stored bodies are either plain text or Qt's own HTML; `isFormattedText`
 * tells them apart, and both `appendHtml` and `engineText` rely on it.
 */
#include "datamodule/MailStoring.h"

#include "mailin/MailDateReader.h"
#include "mailout/MailErrors.h"
#include "mailout/MailFileNames.h"
#include "mailout/MailHtml.h"
#include "mailout/TmsMessage.h"
#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {
// Nothing an HTML part refers to is loaded: no remote address and no local file.
class OfflineDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// Appends an HTML part at the end of the stored text, turning plain text into formatted text.
QString appendHtml(const QString& body, const QString& html)
{
    OfflineDocument document;
    // Plain text must not go through `setHtml`, which would merge its lines and read "<" as
    // markup. The output of `toHtml` passes `isFormattedText`, so a second HTML part takes the
    // first branch.
    if (MailStoring::isFormattedText(body))
        document.setHtml(body);
    else
        document.setPlainText(body);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // An empty body gets no new block, or the mail would begin with a blank line.
    if (!document.isEmpty())
        cursor.insertBlock();
    cursor.insertHtml(html);
    return document.toHtml();
}

QString withCarriageReturns(QString text)
{
    // Pairs go first: replacing "\n" alone would turn "a\r\nb" into "a\r\rb" and add an empty
    // line.
    text.replace(u"\r\n"_s, u"\r"_s);
    text.replace(u'\n', u'\r');
    text.replace(QChar::ParagraphSeparator, u'\r');
    text.replace(QChar::LineSeparator, u'\r');
    return text;
}
} // namespace

namespace MailStoring {

bool isFormattedText(const QString& body)
{
    // QTextDocument::toHtml marks its output so.
    return body.startsWith(u"<!DOCTYPE"_s) && body.contains(u"name=\"qrichtext\""_s);
}

// BodyText starts a new line only after "\r", so with other breaks left in, it would see several
// lines as one.
QString engineText(const QString& body)
{
    return withCarriageReturns(isFormattedText(body) ? MailHtml::toPlainText(body) : body);
}

QString dateFallbackText(const QDateTime& now)
{
    return now.toString(u"MM/dd/yyyy hh:mm:ss"_s);
}

Content content(const TmsMessage& message, const QString& attachmentFolder, bool saveAttachments)
{
    Content result;
    const QString type = message.contentType();
    const QString lines = message.body().join(u'\n');
    result.body = type.toUpper().contains(u"HTML"_s) ? MailHtml::toFormattedText(lines) : lines;
    for (qsizetype i = 0; i < message.attachmentCount(); ++i) {
        const TmsAttachment& attachment = message.attachment(i);
        const QFileInfo info(attachment.fileName);
        // For "_alt.html" this gives ext ".HTML" and base "_alt"; for "report.tar.gz" it gives
        // ".GZ" and "report.tar".
        const QString suffix = info.suffix();
        const QString ext = suffix.isEmpty() ? QString() : u'.' + suffix.toUpper();
        const QString base = info.completeBaseName();
        // The HTML alternative of a plain text is left out; when it is the only text it is the text.
        if (type == u"multipart/alternative" && base == u"_alt" && !lines.trimmed().isEmpty())
            continue;
        // HTML parts become body text whether or not attachments are saved, and are not written to
        // disk.
        if (ext == u".HTM" || ext == u".HTML" || (base == u"_alt" && type == u"multipart/mixed")) {
            result.body = appendHtml(result.body, attachment.text());
            continue;
        }
        if (!saveAttachments)
            continue;
        // The name is made safe first, because the search for a free name has to test the name
        // that will really be used.
        const QString name =
            MailFileNames::uniqueFileName(attachmentFolder, MailFileNames::safeFileName(attachment.fileName));
        const QString path = message.saveAttachment(i, attachmentFolder, name);
        // Mail is outside input: a saved file is never a program.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);
        result.attachments << QFileInfo(path).fileName();
    }
    return result;
}

Outcome store(TmeDBISAMTable& mails, const TmsMessage& message, const Target& target)
{
    Outcome outcome;
    const QString dateText = message.dateText().isEmpty() ? dateFallbackText(target.now) : message.dateText();
    // An unreadable date does not stop the mail: it is stored under the current time, with up to
    // 40 characters of the original text in `DateString`, and the error line alone leaves the
    // result at `Stored`.
    QDateTime date = target.now;
    if (const std::optional<QDateTime> read = MailDateReader::read(dateText))
        date = *read;
    else
        outcome.errors << u"The Email Date format is not supported, please send the following date information to "
                          u"us so that we can support this format\r"_s +
                              dateText;

    Content stored;
    try {
        stored = content(message, target.attachmentFolder, target.saveAttachments);
    } catch (const EMailError& e) {
        outcome.result = Outcome::StoreFailed;
        outcome.errors << QString::fromUtf8(e.what());
        return outcome;
    }
    const auto removeSaved = [&] {
        for (const QString& name : std::as_const(stored.attachments))
            QFile::remove(QDir(target.attachmentFolder).filePath(name));
    };

    try {
        mails.insert();
        // `Deleted`, `PopNum` and `UniqueID` are what MailFetch looks up, so these values let the
        // next scan recognise the mail as held.
        mails.setValue(u"Deleted"_s, false);
        mails.setValue(u"UniqueID"_s, target.uniqueId);
        mails.setValue(u"Size"_s, target.size);
        mails.setValue(u"Date"_s, date);
        mails.setValue(u"DateString"_s, dateText.left(40));
        mails.setValue(u"Sender"_s, message.senderDisplayName().left(30));
        mails.setValue(u"Subject"_s, message.subject().left(250));
        mails.setValue(u"SenderAddress"_s, message.senderAddress().left(250));
        mails.setValue(u"New"_s, true);
        mails.setValue(u"OnServerAsOf"_s, target.runDate);
        mails.setValue(u"PopNum"_s, target.popNum);
        mails.setValue(u"MailBox"_s, 2);
        mails.setValue(u"ContentType"_s, message.contentType().left(25));
        mails.setValue(u"Body"_s, stored.body);
        mails.setValue(u"Attachments"_s,
                       stored.attachments.isEmpty() ? QVariant() : QVariant(stored.attachments.join(u'\n')));
        mails.setValue(u"MessageID"_s, message.header(u"Message-ID"_s).trimmed().left(250));
        // A refused post is turned into an exception so that it shares the clean-up below.
        if (!mails.post())
            throw StoreError(StoreErrorCode::Engine, u"The mail could not be saved"_s);
    } catch (const KeyViolation&) {
        // MailFetch uses one cursor for the whole run, so the unfinished record must be dropped
        // before the next mail is inserted.
        if (mails.isEditing())
            mails.cancel();
        removeSaved();
        outcome.result = Outcome::Duplicate;
        outcome.errors << u"Duplicate Email UniqueID=%1"_s.arg(target.uniqueId);
    } catch (const StoreError& e) {
        if (mails.isEditing())
            mails.cancel();
        removeSaved();
        outcome.result = Outcome::StoreFailed;
        outcome.errors << e.message();
    }
    return outcome;
}

} // namespace MailStoring
