#pragma once

#include "catalogue/CertificateFile.h"

#include <QString>

#include <functional>
#include <optional>

class KeyGenLibrary;
class TDataModule1;
using DataMod = TDataModule1;
class QWidget;

// What a key generator knows about the buyer: a stored user, or, from the order review, the text of the
// review window's edit box named after a Users field followed by "Edit" (FirstNameEdit).
struct KeyGenBuyer
{
    int userNum = 0;
    std::function<QString(const QString& boxName)> reviewBox;

    bool fromReview() const { return static_cast<bool>(reviewBox); }
};

// The key-generator fields of one product.
struct ProductKeySetup
{
    bool found = false;
    int kind = 0;
    QString generatorPath;
    QString commandLine;
    QString project;
    QString certificate;
    ProductKeyFields keyFields;
};

// Runs the key generator of a product for one sale or registration ID. The caller has made its own checks
// (product chosen, user chosen, code still empty) before calling. Every failure shows its message and
// changes no record; a cancelled prompt ends silently.
class KeyGenerator
{
public:
    // Kind 2 starts the custom generator program and returns an empty text; kind 3 returns the key made by
    // the protection library (empty when none was made); kinds 0 and 1 do nothing.
    static QString generate(QWidget* parent, DataMod& dm, const QString& productNum, const KeyGenBuyer& buyer);

    // The product's fields, read through a cursor of its own (no window's cursor moves).
    static ProductKeySetup productSetup(DataMod& dm, const QString& productNum);

    // Kind 2: the command line filled from the buyer, confirmed on the "Custom" page, and the program started
    // directly with that argument list (no shell). True when it was started.
    static bool runCustomGenerator(QWidget* parent, DataMod& dm, const ProductKeySetup& product,
                                   const KeyGenBuyer& buyer);

    // Kind 3: the key the library makes for the certificate, the buyer and the values page; empty when none
    // was made.
    static QString makeLibraryKey(QWidget* parent, DataMod& dm, const ProductKeySetup& product,
                                  const KeyGenBuyer& buyer);

    // A certificate of the project: with keepCurrent the current one when the project has it, else the only
    // one, else the one picked on the "Armadillo Certificate" page. Nothing after "There are no Certificates"
    // or a cancelled page.
    static std::optional<CertificateRecord> chooseCertificate(QWidget* parent, const QString& project,
                                                              const QString& current, bool keepCurrent);

    // The library the keys are made with (loaded on first use, kept for the run).
    static KeyGenLibrary& library();
    static void releaseLibrary();

    // The name a key is made for: first name, a blank, last name.
    static QString userName(DataMod& dm, const KeyGenBuyer& buyer);
};
