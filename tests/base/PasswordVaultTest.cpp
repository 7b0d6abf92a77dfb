/*
 * Checks that passwords survive storage under a key kept in a file, that values scrambled by the
 * older keyed scheme can still be read, and that damaged values or keys raise PasswordVaultError.
 * The fixture tests work in a temporary folder where the key file starts out absent, so the first
 * encryption of a non-empty password has to create it. Vault objects opened on the same path meet
 * through that file, which is how a later run of the program is imitated. The location test
 * changes the process environment instead and restores it at the end.
 */
#include "base/PasswordVault.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString legacyKey()
{
    return QStringLiteral("Tubrefa");
}

class PasswordVaultTest : public ::testing::Test
{
protected:
    // The two folder levels are not made by the tests, so the vault has to create them before it
    // can write a key.
    QString keyFile() const { return folder.file(QStringLiteral("config/Quorvane/mail-passwords.key")); }
    TempFolder folder;
};
} // namespace

TEST_F(PasswordVaultTest, PasswordsKeepTheirCaseAndAreNotStoredInTheClear)
{
    const QString passwords[] = {text("MixedCase!Pass"), text("ÜmlautPaß€"), text("Aa1"),
                                 QString(40, QLatin1Char('Z'))};
    ASSERT_FALSE(QFileInfo::exists(keyFile()));
    PasswordVault vault(keyFile());
    // This has to come before the loop, because the first non-empty password creates the key file.
    EXPECT_EQ(vault.encrypt(QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(keyFile())); // no key needed for an empty password
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const QString stored = vault.encrypt(password);
        EXPECT_TRUE(stored.startsWith(PasswordVault::Prefix));
        // A short password can turn up in random cipher text by chance ("Aa1" about once in a thousand runs).
        if (password.size() >= 8) {
            EXPECT_FALSE(stored.contains(password, Qt::CaseInsensitive));
        }
        EXPECT_NE(vault.encrypt(password), stored); // a fresh nonce each time
        EXPECT_FALSE(PasswordVault::needsReencryption(stored));
        // The old key has no influence on a prefixed value: the decrypt below passes a null string
        // and gets the same password.
        EXPECT_EQ(vault.decrypt(stored, legacyKey()), password);
        // Another run of the program reads it with the key kept in the file.
        EXPECT_EQ(PasswordVault(keyFile()).decrypt(stored, QString()), password);
    }
    const QFileInfo info(keyFile());
    ASSERT_TRUE(info.exists());
    EXPECT_EQ(info.size(), 32);
    // With the owner and user read and write bits masked out nothing may remain, so a group, other
    // or execute bit fails the check.
    EXPECT_EQ(info.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
}

TEST_F(PasswordVaultTest, LongestStoredTextOfAFortyCharacterPassword)
{
    // The limit is set by UTF-8 size: one UTF-16 unit needs at most three bytes, so 40 units give
    // at most 120 bytes to encrypt.
    EXPECT_EQ(PasswordVault::maxStoredLength(40), 221);
    PasswordVault vault(keyFile());
    EXPECT_EQ(vault.encrypt(QString(40, QChar(0x20AC))).size(), 221); // three UTF-8 bytes each
    EXPECT_LE(vault.encrypt(QString(40, QLatin1Char('x'))).size(), 221);
}

TEST_F(PasswordVaultTest, OldScrambledValuesAreStillRead)
{
    // Worked by hand: 't' ^ 'a' = 21 -> 107 'k'; 'u' ^ 'b' = 23 -> 105 'i'; 'b' ^ 0xE9 = 139 -> 245.
    const QString old = QStringLiteral("ki") + QChar(0xF5);
    // The capitals are lower-cased before the XOR. In the three samples above the result equals
    // 128 less the XOR, wrapped at 256: 128 - 21 = 107, 128 - 23 = 105, 128 - 139 = -11, which is
    // 245.
    EXPECT_EQ(PasswordVault::legacyScramble(QStringLiteral("AB") + QChar(0xE9), legacyKey()), old);
    PasswordVault vault(keyFile());
    EXPECT_TRUE(PasswordVault::needsReencryption(old));
    EXPECT_EQ(vault.decrypt(old, QStringLiteral("TUBREFA")), QStringLiteral("ab") + QChar(0xE9));
    const QString again = vault.encrypt(vault.decrypt(old, legacyKey()));
    EXPECT_FALSE(PasswordVault::needsReencryption(again));
    EXPECT_EQ(vault.decrypt(again, legacyKey()), QStringLiteral("ab") + QChar(0xE9));

    // Every byte value goes back and forth; only A to Z were lower-cased by the old program.
    QString all;
    QString lowered;
    // Starts at 1, which leaves out the null character. 'A' (65) is expected back as 97, while
    // accented capitals such as 0xC9 stay as they are.
    for (int c = 1; c < 256; ++c) {
        all += QChar(c);
        lowered += QChar(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    const QString scrambledAll = PasswordVault::legacyScramble(all, legacyKey());
    EXPECT_EQ(scrambledAll.size(), all.size());
    EXPECT_EQ(vault.decrypt(scrambledAll, legacyKey()), lowered);
    const QString scrambledOther = PasswordVault::legacyScramble(QStringLiteral("secret"), QStringLiteral("Other Key"));
    EXPECT_EQ(vault.decrypt(scrambledOther, QStringLiteral("other key")), QStringLiteral("secret"));
    // A wrong old key raises no error here; decrypt simply returns a different text.
    EXPECT_NE(vault.decrypt(scrambledOther, legacyKey()), QStringLiteral("secret"));
}

TEST_F(PasswordVaultTest, BlankSecurityKey)
{
    PasswordVault vault(keyFile());
    const QString old = PasswordVault::legacyScramble(QStringLiteral("secret"), legacyKey());
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        try {
            vault.decrypt(old, blank);
            // Reached only when decrypt returns normally. The try block is used because the
            // message is compared too.
            ADD_FAILURE() << "no error for a blank key";
        } catch (const PasswordVaultError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Security Encryption Key String Cannot be Blank"));
        }
    }
    // Encrypted values do not need the old key.
    EXPECT_EQ(vault.decrypt(vault.encrypt(QStringLiteral("secret")), QString()), QStringLiteral("secret"));
}

TEST_F(PasswordVaultTest, DamagedValuesAndKeysAreErrors)
{
    PasswordVault vault(keyFile());
    const QString stored = vault.encrypt(QStringLiteral("Secret"));

    QString tampered = stored;
    // Swapping between 'A' and 'B' always changes the character yet keeps the text valid Base64,
    // so the damage has to be noticed after decoding.
    const qsizetype last = PasswordVault::Prefix.size() + 30; // inside the cipher text, away from padding
    tampered[last] = tampered[last] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_THROW(vault.decrypt(tampered, legacyKey()), PasswordVaultError);
    EXPECT_THROW(vault.decrypt(PasswordVault::Prefix + QStringLiteral("not base64!"), legacyKey()), PasswordVaultError);
    // Valid Base64, but it decodes to just three bytes.
    EXPECT_THROW(vault.decrypt(PasswordVault::Prefix + QStringLiteral("AAAA"), legacyKey()), PasswordVaultError);

    // Another user's key cannot read it.
    PasswordVault other(folder.file(QStringLiteral("other.key")));
    EXPECT_THROW(other.decrypt(stored, legacyKey()), PasswordVaultError);

    // A short key file is never replaced silently: that would lose every stored password.
    const QString shortKey = folder.file(QStringLiteral("short.key"));
    {
        // The inner scope closes the file, so its ten bytes are on disk before a vault looks at
        // it.
        QFile file(shortKey);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
    }
    EXPECT_THROW(PasswordVault(shortKey).encrypt(QStringLiteral("x")), PasswordVaultError);
    EXPECT_EQ(QFileInfo(shortKey).size(), 10);
}

TEST_F(PasswordVaultTest, KeyFileOpenToOthersIsClosed)
{
    const QString stored = PasswordVault(keyFile()).encrypt(QStringLiteral("Secret"));
    ASSERT_TRUE(
        QFile::setPermissions(keyFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    // A new vault object meets the widened permissions; it must still read the value and narrow
    // them again.
    EXPECT_EQ(PasswordVault(keyFile()).decrypt(stored, legacyKey()), QStringLiteral("Secret"));
    EXPECT_FALSE(QFileInfo(keyFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther));
}

TEST(PasswordVaultLocation, KeyFileIsPerUserAndCanBeMoved)
{
    const QByteArray saved = qgetenv("QUORVANE_KEY_FILE");
    qunsetenv("QUORVANE_KEY_FILE");
    const QString standard = PasswordVault::defaultKeyFile();
    EXPECT_TRUE(standard.endsWith(QStringLiteral("/Quorvane/mail-passwords.key"))) << standard.toStdString();
    qputenv("QUORVANE_KEY_FILE", "/tmp/elsewhere.key");
    EXPECT_EQ(PasswordVault::defaultKeyFile(), QStringLiteral("/tmp/elsewhere.key"));
    // A null array means the variable was not set, which differs from set but empty.
    if (saved.isNull())
        qunsetenv("QUORVANE_KEY_FILE");
    else
        qputenv("QUORVANE_KEY_FILE", saved);
}
