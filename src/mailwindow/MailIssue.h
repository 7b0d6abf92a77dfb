#pragma once

#include <QString>
#include <optional>

class TDataModule1;
class TmeDBISAMTable;

// A bug report or a feature request made from a mail that no order parser matched.
namespace MailIssue {

enum class Kind
{
    Bug,
    Request
};

struct Choice
{
    Kind kind = Kind::Bug;
    int productIndex = 0;
    std::optional<int> affectedVersion; // bugs only
};

// Stores the issue for the mail under the cursor in one post, with the tracker's defaults for a new record:
// the subject (cut to 150 characters) as its description, the body as its text, the mail's attachment list;
// the customer whose e-mail address is the sender's (letter case ignored), or else the sender's name and
// address as a non-customer's. The new IssueNum, or the message of the failure (nothing is stored then).
struct Outcome
{
    int issueNum = 0;
    QString error;
    bool saved() const { return error.isEmpty(); }
};
Outcome save(TDataModule1& dm, TmeDBISAMTable& mail, const Choice& choice);

} // namespace MailIssue
