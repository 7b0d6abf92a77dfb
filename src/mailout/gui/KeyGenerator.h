#pragma once

#include <QString>

#include <functional>

class DataMod;
class QWidget;

// What a key generator knows about the buyer: a stored user, or, from the order review, the text of the
// review window's edit box named after a Users field followed by "Edit" (FirstNameEdit).
struct KeyGenBuyer
{
    int userNum = 0;
    std::function<QString(const QString& boxName)> reviewBox;

    bool fromReview() const { return static_cast<bool>(reviewBox); }
};

// Runs the key generator of a product for one sale or registration ID. The caller has made its own checks
// (product chosen, user chosen, code still empty) before calling.
class KeyGenerator
{
public:
    // Kind 2 starts the custom generator program and returns an empty text; kind 3 returns the key made by
    // the protection library (empty when none was made); kinds 0 and 1 do nothing.
    static QString generate(QWidget* parent, DataMod& dm, const QString& productNum, const KeyGenBuyer& buyer);
};
