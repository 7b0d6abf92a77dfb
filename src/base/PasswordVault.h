#pragma once

#include <QString>
#include <array>
#include <optional>
#include <stdexcept>

// A stored mail password that cannot be read or written.
class PasswordVaultError : public std::runtime_error
{
public:
    explicit PasswordVaultError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Encrypts the mail account passwords kept in the store. A stored value is Prefix followed by the base64
// of a random nonce and the libsodium secretbox of the password's UTF-8 bytes, under a random key kept in a
// per-user key file outside the program folder (mode 0600, created on first use). Values without the
// prefix were written by the old XOR scrambling; they are still read, and the caller stores them again
// encrypted on the next save.
class PasswordVault
{
public:
    static inline const QString Prefix = QStringLiteral("$qv1$");
    static inline const QString BlankKeyMessage = QStringLiteral("Security Encryption Key String Cannot be Blank");

    // QUORVANE_KEY_FILE when set, else "Quorvane/mail-passwords.key" in the user's configuration folder.
    static QString defaultKeyFile();

    explicit PasswordVault(const QString& keyFile = defaultKeyFile());
    ~PasswordVault();
    PasswordVault(const PasswordVault&) = delete;
    PasswordVault& operator=(const PasswordVault&) = delete;

    const QString& keyFile() const { return m_keyFile; }

    // The stored text of a password, letter case kept; an empty password stays empty. Each call gives a
    // different text. Throws PasswordVaultError when the key file cannot be created or read.
    QString encrypt(const QString& password) const;
    // The password of a stored text: decrypted when it carries the prefix, otherwise unscrambled with
    // legacyKey (the "SecurityKey" setting). Throws PasswordVaultError for a blank legacy key
    // (BlankKeyMessage), a damaged or foreign value, or a key file that cannot be read.
    QString decrypt(const QString& stored, const QString& legacyKey) const;

    static bool isEncrypted(const QString& stored) { return stored.startsWith(Prefix); }
    // A non-empty value in the old scrambled form, to be stored again encrypted.
    static bool needsReencryption(const QString& stored) { return !stored.isEmpty() && !isEncrypted(stored); }
    // Longest stored text for a password of the given number of UTF-16 code units.
    static int maxStoredLength(int passwordLength);

    // The old scrambling, byte for byte, characters taken as Latin-1: the password lower-cased (A to Z),
    // byte i = (128 - (k[i mod m] XOR s[i])) mod 256 with the key lower-cased. Kept to read old values.
    static QString legacyScramble(const QString& password, const QString& key);
    static QString legacyUnscramble(const QString& stored, const QString& key);

private:
    using Key = std::array<unsigned char, 32>;
    const Key& key() const;
    Key loadOrCreateKey() const;

    QString m_keyFile;
    mutable std::optional<Key> m_key;
};
