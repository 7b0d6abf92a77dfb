#pragma once

#include "mailout/CodeGenApi.h"

#include <QDate>
#include <QLibrary>
#include <QString>
#include <QStringList>

// What a key is made from: the certificate's values, the user name and the key values of the values
// page. Values left 0 or empty are not handed over.
struct KeyRequest
{
    int signatureLevel = 0;
    QString userName;
    QString certificateKey;
    int hardwareLock = 0;
    int expireKind = CodeGenExpireNone;
    unsigned int expireValue = 0; // days, uses or a version in tenths
    QDate expireDate;             // for CodeGenExpireDate; goes through MakeDate
    unsigned int copies = 0;
    QString otherInfo;
};

// The key-generation library of the outside protection system: GeneratorPath + "/CodeGen/libCodeGen.so".
// Loaded once, on first use; a failed load is tried again at the next use; released on request (when
// the main window closes).
class KeyGenLibrary
{
public:
    static QString fileName() { return QStringLiteral("libCodeGen.so"); }
    // The library file of a generator folder.
    static QString libraryPath(const QString& generatorPath);
    // "Armadillo Key Generator not found: " and the library's full path.
    static QString notFoundMessage(const QString& generatorPath);
    static QString cannotLoadMessage() { return QStringLiteral("Cannot Load Armadillo DLL"); }

    // The program's one library, released when the main window closes.
    static KeyGenLibrary& shared();

    KeyGenLibrary() = default;
    ~KeyGenLibrary();
    KeyGenLibrary(const KeyGenLibrary&) = delete;
    KeyGenLibrary& operator=(const KeyGenLibrary&) = delete;

    // The library of the generator folder, loaded unless it already is. False with the messages to show:
    // "Cannot Load Armadillo DLL" when the file does not load, else one line per missing function
    // ("Cannot Load Armadillo DLL CreateCode3 function missing", "... MakeDate function missing"); a
    // library with a missing function counts as not loaded. Another folder's library replaces the loaded one.
    bool load(const QString& generatorPath, QStringList* messages = nullptr);
    bool isLoaded() const { return m_createCode3 != nullptr; }
    QString loadedPath() const { return isLoaded() ? m_library.fileName() : QString(); }
    void release();

    // The library's value of a date (the library must be loaded).
    unsigned int makeDate(const QDate& date) const;
    // The key for the request (the library must be loaded); empty when the library made none.
    QString createCode(const KeyRequest& request) const;

private:
    QLibrary m_library;
    QString m_path;
    CreateCode3Function m_createCode3 = nullptr;
    MakeDateFunction m_makeDate = nullptr;
};
