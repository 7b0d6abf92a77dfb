#pragma once

#include <QList>
#include <QString>

// The ID successor step: the registration ID or install password that follows the last one made,
// under a product's add rule. The step is deterministic, so a product's IDs form one sequence from
// its first ID.
//
// Rule 1 "Inc Last Used, No Case Rollover": the last run of digits counts up as a number, keeping
//   its width and widening when it overflows (ABC0999 -> ABC1000, ABC999 -> ABC1000); letters and
//   other characters stay as they are.
// Rule 2 "Inc Last Used, Lower Case Rollover": the digits and the lower-case letters count together
//   like an odometer from the right; a digit runs 0-9, a letter a-z, and each roll-over carries into
//   the next counting character to its left (ab9 -> ac0, az9 -> ba0). Upper-case letters and other
//   characters stay in place and do not count. When every counting character rolls over, a new one
//   is added in front of the leftmost: "1" before a digit, "a" before a letter (99 -> 100, zz -> aaa).
// Rule 3 "Inc Last Used, Upper Case Rollover": the same with upper-case letters A-Z; lower-case
//   letters stay in place.
// A value with nothing to count under its rule, and any other rule, give the value unchanged.
namespace IdSuccessor {

QString next(const QString& value, int addRule);

// What a product says about numbering its IDs.
struct ProductIdRules
{
    QString RegID;    // the first registration ID
    QString Password; // the first install password
    int RegIDAddRule = 1;
    int PasswordAddRule = 1;
};

// An existing registration ID of the product.
struct ExistingId
{
    QString RegistrationID;
    QString InstallPassword;
};

struct NextId
{
    QString RegistrationID;
    QString InstallPassword;
};

// The next ID and password of a product, given its existing IDs oldest first. The first ID of a
// product, and every ID under add rule 0, is the product's first ID unchanged; otherwise the newest
// ID is advanced. The password follows the newest non-empty password (or the first password when no
// ID has one), or is the first password unchanged for the first ID and under rule 0.
NextId nextIdAndPassword(const ProductIdRules& product, const QList<ExistingId>& existingOldestFirst);

} // namespace IdSuccessor
