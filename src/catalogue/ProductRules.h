#pragma once

#include <QChar>
#include <QString>
#include <optional>

class TDataModule1;
class TmeDBISAMTable;

// The rules of products and versions that hold whichever window runs them: the checks before a product is
// stored, storing it with its current version mirrored into Versions, the rename carried into
// registrations, and deleting a product with everything that belongs to it.
namespace ProductRules {

// A failed check: the field to focus and the message.
struct Failure
{
    QString field;
    QString message;
};

inline const QString RequiredText = QStringLiteral("This field is required");
inline const QString BadExpireText = QStringLiteral(
    "Invalid Data or Bad Format, Dates should be YYYY.MM.DD, Version XX.X and Days use only Integer values");
inline const QString EditingText = QStringLiteral("Please Save or Cancel your changes first");

// "Expire in Key": days (an integer), a version (one decimal symbol) or a date YYYY.MM.DD.
bool expireInKeyValid(const QString& text, QChar decimalSymbol);
// The product checks, in field order, on the product cursor's current record.
std::optional<Failure> checkProduct(TmeDBISAMTable& product, QChar decimalSymbol);

// Copies the product into the Versions record of its current version (inserted when missing), posts it and
// points the product's VersionNum at it. A store error cancels the version, undoes its writes alone (a
// savepoint inside the caller's transaction) and leaves VersionNum as it was.
void storeCurrentVersion(TDataModule1& dm);
// Posts the edited or inserted product with its current version (an insert is posted, edited and posted
// again so that its ProductIndex exists for the version); an edit whose name changed carries the new name
// into the registrations (oldName: the name as the edit began). Store errors are thrown: the caller runs
// this in one store transaction, so a failure leaves nothing behind. False when a gate refused the post.
bool saveProduct(TDataModule1& dm, const QString& oldName);
// Rewrites the product name kept in every registration of oldName; the number of registrations changed.
// A store error leaves the registrations cursor browsing and is thrown.
int renameInRegistrations(TDataModule1& dm, const QString& oldName, const QString& newName);

struct DependantCounts
{
    int replies = 0;
    int registrationIds = 0;
    int registrations = 0;
    int versions = 0;
};
// True while reply templates, upgrades, registration IDs or registrations are being edited.
bool dependantsEditing(TDataModule1& dm);
// The dependants of the current product.
DependantCounts countDependants(TDataModule1& dm);
// "Delete %s?" and one line per kind of dependant that has records.
QString deleteQuestion(const QString& productName, const DependantCounts& counts);
// Deletes the current product: each registration's upgrades and the registration, the IDs, the reply
// templates, the versions, then the product. Every cursor it touched is put back. The caller runs it in one
// store transaction.
void deleteProduct(TDataModule1& dm);

} // namespace ProductRules
