/*
 * Turns names taken from mail into names that can be written to a folder, and finds a free variant
 * when the name is taken. The cleaning goes from the outside in: the folder part goes first, then
 * unsafe characters, then dots and blanks at both ends, and only then are length and device names
 * checked. Both public functions split a name the same way, so a number or a cut lands before the
 * extension.
 */
#include "mailout/MailFileNames.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype MaxNameLength = 200;

bool isUnsafe(QChar c)
{
    const auto category = c.category();
    return c.unicode() < 0x20 || category == QChar::Other_Control || category == QChar::Other_Format ||
           u"<>:\"|?*"_s.contains(c);
}

bool isReservedDeviceName(const QString& base)
{
    static const QStringList names = {u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s, u"COM1"_s, u"COM2"_s, u"COM3"_s,
                                      u"COM4"_s, u"LPT1"_s, u"LPT2"_s, u"LPT3"_s};
    return names.contains(base.toUpper());
}

// Splits at the last dot that is not the first character.
std::pair<QString, QString> splitExtension(const QString& name)
{
    // "a.tar.gz" gives "a.tar" and ".gz"; ".profile" has its only dot at 0 and counts as all base.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}
} // namespace

namespace MailFileNames {
QString safeFileName(const QString& name)
{
    QString bare = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    QString cleaned;
    cleaned.reserve(bare.size());
    for (const QChar c : bare) {
        if (!isUnsafe(c))
            cleaned += c;
    }
    // Runs after the unsafe characters are gone, since removing one can bring a dot to the front.
    while (!cleaned.isEmpty() && (cleaned.front() == u'.' || cleaned.front().isSpace()))
        cleaned.remove(0, 1);
    while (!cleaned.isEmpty() && (cleaned.back() == u'.' || cleaned.back().isSpace()))
        cleaned.chop(1);
    if (cleaned.isEmpty())
        return u"attachment"_s;

    auto [base, ext] = splitExtension(cleaned);
    // An overlong "extension" is treated as part of the base, so it can be cut too. This also
    // keeps the length left for the base at 180 or more.
    if (ext.size() > 20) {
        base = cleaned;
        ext.clear();
    }
    if (base.size() + ext.size() > MaxNameLength)
        base.truncate(MaxNameLength - ext.size());
    if (isReservedDeviceName(base))
        base.prepend(u'_');
    return base + ext;
}

QString uniqueFileName(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const auto [base, ext] = splitExtension(name);
    // With "report.pdf" taken, "report1.pdf" is tried, then "report2.pdf". The name is only found
    // free, not reserved.
    for (int n = 1;; ++n) {
        const QString candidate = base + QString::number(n) + ext;
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}
} // namespace MailFileNames
