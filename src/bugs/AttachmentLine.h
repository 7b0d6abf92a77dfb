#pragma once

#include <QString>

// An attachment line of a bug or request names a file in the "Attachments" folder. Only a bare file name
// is taken: a line with a folder part, "..", a drive or an absolute path could name any file on the
// machine, and the line may come from a stranger's e-mail.
namespace AttachmentLine {
// The file's full path inside attachmentsFolder, or an empty text when the line is no bare name of a file
// that exists there.
QString resolve(const QString& attachmentsFolder, const QString& line);
} // namespace AttachmentLine
