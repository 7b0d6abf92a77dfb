/*
 * Reads the certificates of a project file and carries one through to a key request. Load comes
 * first, since every other read goes to the INI data it fills; a name is then turned into a
 * number, and the number into a record. The record drives both free functions at the end: one
 * pre-fills the values page, the other turns what the user left there into the request. Both apply
 * the same two conditions, that a fixed expiry shuts out user input and that copies count only
 * when the certificate stores them.
 */
#include "catalogue/CertificateFile.h"

#include <QRegularExpression>

namespace {
const QString Project = QStringLiteral("Project");

QString section(int number)
{
    return QStringLiteral("Project#Certificate%1").arg(number);
}

// Position in the list is the result, so the order must agree with the CodeGenExpire cases used
// below: "USES" at index 2 gives 3. The match is case-sensitive.
int expireTypeOf(const QString& text)
{
    static const QStringList kinds{QStringLiteral("DAYS"), QStringLiteral("DATE"), QStringLiteral("USES"),
                                   QStringLiteral("VERS")};
    return int(kinds.indexOf(text)) + 1; // -1 + 1: any other text is no expiry
}

// Limits instead of wrapping: 3000000000 in the file becomes 2147483647, not a negative number.
int clamped(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A whole number above 0 that fits the library's unsigned values; 0 otherwise.
unsigned int positiveNumber(const QString& text)
{
    // Nine digits at most, so the largest match, 999999999, always fits. "-5", "1.5" and a
    // ten-digit number all give 0.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    const QString trimmed = text.trimmed();
    return digits.match(trimmed).hasMatch() ? trimmed.toUInt() : 0;
}

// "##.#" in tenths (2.5 is 25, 12 is 120); 0 when it does not fit.
unsigned int versionTenths(const QString& text)
{
    // A comma works as well as a point, so "2,5" is 25 too. "2.55" and "123" do not match and give
    // 0.
    static const QRegularExpression version(QStringLiteral("^(\\d{1,2})(?:[.,](\\d))?$"));
    const QRegularExpressionMatch m = version.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    return m.captured(1).toUInt() * 10 + (m.captured(2).isEmpty() ? 0 : m.captured(2).toUInt());
}
} // namespace

bool CertificateFile::load(const QString& projectPath)
{
    m_ini = IniFile(projectPath);
    return m_ini.load();
}

// Every section adds an entry, even one without a name, so a position in the list is also the
// certificate's number. A negative count gives an empty list.
QStringList CertificateFile::names() const
{
    QStringList list;
    const int count = clamped(m_ini.readInteger(Project, QStringLiteral("CertificateCount"), 0));
    for (int i = 0; i < count; ++i)
        list << m_ini.readString(section(i), QStringLiteral("Name"));
    return list;
}

// The comparison is case-sensitive, and of two equal names the lower number wins.
int CertificateFile::indexOf(const QString& name) const
{
    return int(names().indexOf(name));
}

// The number is not checked against the count, so callers pass one obtained from the name list.
CertificateRecord CertificateFile::certificate(int number) const
{
    CertificateRecord record;
    const QString s = section(number);
    record.number = number;
    record.name = m_ini.readString(s, QStringLiteral("Name"));
    record.signatureLevel = clamped(m_ini.readInteger(s, QStringLiteral("SignatureLevel"), 0));
    record.key = m_ini.readString(s, QStringLiteral("Key"));
    record.hardwareLock = clamped(m_ini.readInteger(s, QStringLiteral("HardwareLock"), 0));
    record.storeCopiesInKey = m_ini.readString(s, QStringLiteral("StoreCopiesInKey"))
                                  .trimmed()
                                  .compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    record.netCopies = clamped(m_ini.readInteger(s, QStringLiteral("NetCopies"), 0));
    // The expiry has a section of its own below the certificate's, such as
    // "Project#Certificate0#ExpireType".
    const QString expire = s + QStringLiteral("#ExpireType");
    record.expireType = expireTypeOf(m_ini.readString(expire, QStringLiteral("ExpireType")).trimmed());
    record.expireNumber = clamped(m_ini.readInteger(expire, QStringLiteral("Number"), 0));
    return record;
}

CertificateFile::Choice CertificateFile::choose(const QString& currentName, bool keepCurrent) const
{
    Choice choice;
    const QStringList list = names();
    if (list.isEmpty()) {
        choice.noCertificates = true;
        return choice;
    }
    // With A, B and C in the file and B current, keeping the current one takes 1; otherwise the
    // list starts on 1 and nothing is taken. A single certificate is taken even when its name
    // differs from the current one.
    const int found = int(list.indexOf(currentName));
    if (keepCurrent && found >= 0)
        choice.taken = found;
    else if (list.size() == 1)
        choice.taken = 0;
    else
        choice.preselected = found >= 0 ? found : 0;
    return choice;
}

std::optional<CertificateRecord> readCertificate(const QString& projectPath, const QString& name)
{
    CertificateFile file;
    if (!file.load(projectPath))
        return std::nullopt;
    const int number = file.indexOf(name);
    if (number < 0)
        return std::nullopt;
    return file.certificate(number);
}

KeyValuesPage valuesPage(const CertificateRecord& certificate, const ProductKeyFields& product, const QString& userName)
{
    KeyValuesPage page;
    page.userName = userName;
    // A fixed expiry or an unknown kind leaves the box at 0, so the product's expiry is not shown.
    if (certificate.expireNumber == 0 && certificate.expireType >= 1 && certificate.expireType <= 4) {
        page.expiryBox = certificate.expireType;
        const QString expire = product.expireInKey.trimmed();
        switch (page.expiryBox) {
        case CodeGenExpireDays:
        case CodeGenExpireUses:
            // The parser only decides whether the text is usable; the page shows the text itself,
            // so "2,5" stays "2,5".
            if (positiveNumber(expire) > 0)
                page.expiryText = expire;
            break;
        case CodeGenExpireVersion:
            if (versionTenths(expire) > 0)
                page.expiryText = expire;
            break;
        case CodeGenExpireDate:
            page.expiryDate = QDate::fromString(expire, QStringLiteral("yyyy.MM.dd"));
            break;
        }
    }
    // The product's own copies go before the certificate's: 5 in the certificate and 0 in the
    // product shows 5, while 3 in the product shows 3.
    int copies = certificate.netCopies;
    if (certificate.storeCopiesInKey && product.copiesInKey > 0)
        copies = product.copiesInKey;
    page.copiesEnabled = certificate.storeCopiesInKey;
    if (page.copiesEnabled && copies > 0)
        page.copiesText = QString::number(copies);
    page.otherInfo = product.otherInfo;
    return page;
}

KeyRequest keyRequest(const CertificateRecord& certificate, const KeyValuesEntries& entries)
{
    KeyRequest request;
    request.signatureLevel = certificate.signatureLevel;
    request.certificateKey = certificate.key;
    request.hardwareLock = certificate.hardwareLock;
    request.userName = entries.userName.trimmed();
    if (certificate.expireNumber == 0) {
        switch (certificate.expireType) {
        case CodeGenExpireDays:
        case CodeGenExpireUses:
            request.expireValue = positiveNumber(entries.expiryText);
            break;
        case CodeGenExpireVersion:
            request.expireValue = versionTenths(entries.expiryText);
            break;
        case CodeGenExpireDate:
            if (entries.expiryDate.isValid())
                request.expireDate = entries.expiryDate;
            break;
        }
        // The kind is set only together with a usable value, so a blank or unreadable box asks for
        // no expiry at all.
        if (request.expireValue > 0 || request.expireDate.isValid())
            request.expireKind = certificate.expireType;
    }
    if (certificate.storeCopiesInKey)
        request.copies = positiveNumber(entries.copiesText);
    request.otherInfo = entries.otherInfo.trimmed();
    return request;
}
