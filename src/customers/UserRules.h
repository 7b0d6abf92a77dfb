#pragma once

#include <QString>
#include <optional>

class TDataModule1;
class TmeDBISAMTable;

// The rules of users that hold whichever part of the program stores one: the address forms of the two
// countries with masks, the checks, the e-mail flags, the save with the last name carried into the user's
// registrations, and deleting a user with every sale and releasing their IDs.
namespace UserRules {

struct Failure
{
    QString field;
    QString message;
};

inline const QString RequiredText = QStringLiteral("This field is required");
inline const QString EditingText = QStringLiteral("Please Save or Cancel your changes first");

// The countries whose addresses have a form; compared exactly.
inline const QString Usa = QStringLiteral("U.S.A.");
inline const QString Canada = QStringLiteral("Canada");

// Whether a zip or phone text fits the form of the country. An empty text fits (nothing was typed); a
// country without a form takes any text. U.S.A.: zip 12345 or 12345-6789; phone (555) 123-4567,
// 555-123-4567 or 555 123-4567, each optionally followed by " x" and one to four digits. Canada: zip of six
// characters, letter and digit alternating, starting with a letter; no phone form.
bool zipFits(const QString& country, const QString& zip);
bool phoneFits(const QString& country, const QString& phone);
// The zip as it is kept: Canadian letters in upper case, other texts unchanged.
QString zipText(const QString& country, const QString& zip);

// The user checks on the record in the cursor: last name, then zip, then phone; the first failure.
std::optional<Failure> check(TmeDBISAMTable& user);

// The two e-mail flag rules while a user is edited. "Valid Email" or "No Solicit" clicked while EMail is
// empty, or EMail changed to a text that is empty after trimming: ValidEmail is cleared. True when it was.
bool flagClicked(TmeDBISAMTable& user);
bool emailChanged(TmeDBISAMTable& user);

// Stores the user in edit or insert, in one transaction: Canadian letters upper-cased, the checks, a new
// user's ValidEmail from whether EMail holds an address, the post, and when an edited user's last name
// changed (exact comparison) the copy in each of that user's registrations. On a failure nothing is left in
// the store and the cursor is back in edit or insert with what was typed.
std::optional<Failure> save(TDataModule1& dm, TmeDBISAMTable& user);
// Writes the last name into every registration of the user; the number rewritten.
int renameInRegistrations(TDataModule1& dm, int userNum, const QString& lastName);

// True while a registration, a registration ID or an upgrade is edited or inserted.
bool deleteBlocked(TDataModule1& dm);
int registrationCount(TDataModule1& dm, int userNum);
// "Delete First Last?" with the line for the registrations when there are any.
QString deleteQuestion(const QString& firstName, const QString& lastName, int registrations);
// Deletes the user's registrations with their upgrades, releasing the IDs no remaining sale carries, then the
// user; one transaction. False when there is no such user.
bool deleteUser(TDataModule1& dm, int userNum);

} // namespace UserRules
