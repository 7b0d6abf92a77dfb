#pragma once

class QIODevice;
class TmsMessage;

// Writing a message in MIME form for sending.
namespace MailComposer {
// Writes message to out: UTF-8 text (an HTML body as multipart/alternative with a plain-text rendering beside
// it), Base64 attachments streamed from their files, a new Message-ID at the sender's domain and the Date.
// Throws EMailFileError when an attachment's file cannot be read any more or out cannot be written.
void write(const TmsMessage& message, QIODevice& out);
} // namespace MailComposer
