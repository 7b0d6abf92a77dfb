#pragma once

#include "base/IniFile.h"
#include "mailout/KeyGenLibrary.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// One certificate of a protection-system project file, as the key generator uses it.
struct CertificateRecord
{
    int number = -1; // its place in the project, from 0
    QString name;
    int signatureLevel = 0;
    QString key;
    int hardwareLock = 0;
    bool storeCopiesInKey = false;
    int netCopies = 0;
    int expireType = 0;   // 0 none, 1 days, 2 date, 3 uses, 4 version
    int expireNumber = 0; // a fixed expiry of the certificate; when not 0 the user gives none
};

// A project file ("*.arm") read as sections and keys; read only.
class CertificateFile
{
public:
    static QString noCertificatesMessage() { return QStringLiteral("There are no Certificates"); }

    // Reads the file; false when it cannot be read (a missing file reads as a project without certificates).
    bool load(const QString& projectPath);
    // The names of certificates 0 to "CertificateCount" - 1.
    QStringList names() const;
    // The number of the certificate with exactly that name, -1 when none has it.
    int indexOf(const QString& name) const;
    CertificateRecord certificate(int number) const;

    // The choice before any prompt: the certificate taken at once (keep current and found, or the only one),
    // or, with several, the one the list starts on with taken -1. noCertificates when the count is 0.
    struct Choice
    {
        bool noCertificates = false;
        int taken = -1;
        int preselected = 0;
    };
    Choice choose(const QString& currentName, bool keepCurrent) const;

private:
    IniFile m_ini;
};

// The certificate of a project file by name, nothing when it has none by that name.
std::optional<CertificateRecord> readCertificate(const QString& projectPath, const QString& name);

// The key-generator fields of a product that the values page uses.
struct ProductKeyFields
{
    QString expireInKey; // days, a version (##.#) or a date YYYY.MM.DD
    int copiesInKey = 0;
    QString otherInfo;
};

// What the values page shows: the enabled expiry box and its pre-fill, the copies box and other info.
struct KeyValuesPage
{
    QString userName;
    int expiryBox = 0;  // the one enabled box (the certificate's expiry kind), 0 when all are disabled
    QString expiryText; // pre-fill of the days, uses or version box
    QDate expiryDate;   // pre-fill of the date box
    bool copiesEnabled = false;
    QString copiesText; // empty when the copies are 0
    QString otherInfo;
};
KeyValuesPage valuesPage(const CertificateRecord& certificate, const ProductKeyFields& product,
                         const QString& userName);

// What the user left in the values page's boxes.
struct KeyValuesEntries
{
    QString userName;
    QString expiryText;
    QDate expiryDate;
    QString copiesText;
    QString otherInfo;
};
// The request handed to the library: the certificate's values, the user name as edited, the enabled
// expiry box (none when the certificate fixes the expiry), the copies when the certificate stores copies
// and the other info; a value that is 0, empty or not a number is not handed over.
KeyRequest keyRequest(const CertificateRecord& certificate, const KeyValuesEntries& entries);
