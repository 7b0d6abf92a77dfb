/*
 * Works out a product's next registration ID and install password from the ones it already has.
 * nextIdAndPassword picks a starting value for each of the two separately, and next sends it to
 * one of two text counters according to the add rule. The counters change a copy and depend on
 * nothing but their arguments, so the same input gives the same result.
 */
#include "catalogue/IdSuccessor.h"

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString incrementLastNumber(const QString& value)
{
    // Trailing non-digits are skipped so that a suffix survives: in A9-x the run is the 9, it
    // rolls to 0, and the inserted 1 gives A10-x.
    qsizetype end = value.size();
    while (end > 0 && !isDigit(value[end - 1]))
        --end;
    if (end == 0)
        return value;
    QString result = value;
    qsizetype i = end - 1;
    for (; i >= 0 && isDigit(result[i]); --i) {
        if (result[i] != u'9') {
            result[i] = QChar(result[i].unicode() + 1);
            return result;
        }
        result[i] = u'0';
    }
    // Every digit rolled over: widen the number.
    result.insert(i + 1, u'1');
    return result;
}

QString odometer(const QString& value, char16_t firstLetter, char16_t lastLetter)
{
    const auto isLetter = [&](QChar c) { return c.unicode() >= firstLetter && c.unicode() <= lastLetter; };
    QString result = value;
    // Holds the last position that rolled over, which is where a new character goes. Under rule 2,
    // z-9 turns into a-0 with position 0 leftmost, and then into aa-0.
    qsizetype leftmost = -1;
    for (qsizetype i = result.size() - 1; i >= 0; --i) {
        const QChar c = result[i];
        if (isDigit(c)) {
            if (c != u'9') {
                result[i] = QChar(c.unicode() + 1);
                return result;
            }
            result[i] = u'0';
            leftmost = i;
        } else if (isLetter(c)) {
            if (c.unicode() != lastLetter) {
                result[i] = QChar(c.unicode() + 1);
                return result;
            }
            result[i] = QChar(firstLetter);
            leftmost = i;
        }
    }
    if (leftmost < 0)
        return value; // nothing counts
    result.insert(leftmost, isDigit(result[leftmost]) ? QChar(u'1') : QChar(firstLetter));
    return result;
}

} // namespace

namespace IdSuccessor {

QString next(const QString& value, int addRule)
{
    switch (addRule) {
    case 1:
        return incrementLastNumber(value);
    case 2:
        return odometer(value, u'a', u'z');
    case 3:
        return odometer(value, u'A', u'Z');
    default:
        return value;
    }
}

NextId nextIdAndPassword(const ProductIdRules& product, const QList<ExistingId>& existingOldestFirst)
{
    NextId result;
    if (existingOldestFirst.isEmpty() || product.RegIDAddRule == 0)
        result.RegistrationID = product.RegID;
    else
        result.RegistrationID = next(existingOldestFirst.last().RegistrationID, product.RegIDAddRule);

    if (existingOldestFirst.isEmpty() || product.PasswordAddRule == 0) {
        result.InstallPassword = product.Password;
    } else {
        // The password may come from an older record than the ID. With passwords p1, p2 and an
        // empty one, the step starts from p2.
        QString last = product.Password;
        for (qsizetype i = existingOldestFirst.size() - 1; i >= 0; --i) {
            if (!existingOldestFirst[i].InstallPassword.isEmpty()) {
                last = existingOldestFirst[i].InstallPassword;
                break;
            }
        }
        result.InstallPassword = next(last, product.PasswordAddRule);
    }
    return result;
}

} // namespace IdSuccessor
