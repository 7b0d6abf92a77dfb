/*
 * Turns passwords into storable text and back with libsodium's secretbox, and manages the key file
 * behind it. Both encrypt() and the prefixed path of decrypt() obtain the key through key(), which
 * calls loadOrCreateKey() on first need and then keeps the result in m_key. Text without the
 * prefix goes to legacyUnscramble() and never touches the key file. Failures surface as
 * PasswordVaultError, so an empty result from encrypt() or decrypt() is not an error signal.
 */
#include "base/PasswordVault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int NonceBytes = crypto_secretbox_NONCEBYTES;
constexpr int MacBytes = crypto_secretbox_MACBYTES;
// Key in the header is a plain array of 32 bytes; this stops the build if libsodium's key size
// ever differs.
static_assert(crypto_secretbox_KEYBYTES == 32);

QByteArray lowerAsciiKey(const QString& key)
{
    // The blank test must come first: both legacy functions take an index modulo the key length,
    // which would divide by zero for an empty key. Trimming serves the test only; surrounding
    // spaces stay part of the key.
    if (key.trimmed().isEmpty())
        throw PasswordVaultError(PasswordVault::BlankKeyMessage);
    QByteArray bytes = key.toLatin1();
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return bytes;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Loops because write() may accept only part of the data. An interrupted call is repeated, and a
// return of zero counts as failure so that the loop cannot spin. On a throw the descriptor stays
// open; closing it is the caller's job.
void writeAll(int fd, const unsigned char* data, std::size_t size, const QString& path)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw PasswordVaultError(
                QStringLiteral("Cannot write the password key file %1: %2").arg(path, systemError(errno)));
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}
} // namespace

QString PasswordVault::defaultKeyFile()
{
    const QString env = qEnvironmentVariable("QUORVANE_KEY_FILE");
    if (!env.isEmpty())
        return env;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Quorvane/mail-passwords.key"));
}

PasswordVault::PasswordVault(const QString& keyFile) : m_keyFile(keyFile)
{
    // A repeated call returns 1, not an error, so several vaults can exist in one process.
    if (sodium_init() < 0)
        throw PasswordVaultError(QStringLiteral("The encryption library cannot be started"));
}

PasswordVault::~PasswordVault()
{
    // The key is absent when nothing needed it. sodium_memzero() is used since a plain memset() of
    // dying memory may be optimised away.
    if (m_key)
        sodium_memzero(m_key->data(), m_key->size());
}

int PasswordVault::maxStoredLength(int passwordLength)
{
    // UTF-8 needs at most three bytes per UTF-16 code unit (a surrogate pair is four bytes for two units).
    const int cipherBytes = NonceBytes + MacBytes + 3 * passwordLength;
    // Base64 writes four characters for every started group of three bytes. For 10 code units: 24
    // + 16 + 30 = 70 bytes, 24 groups, 96 characters, plus 5 for the prefix, gives 101.
    return static_cast<int>(Prefix.size()) + (cipherBytes + 2) / 3 * 4;
}

QString PasswordVault::encrypt(const QString& password) const
{
    if (password.isEmpty())
        return QString();
    const QByteArray plain = password.toUtf8();
    QByteArray box(NonceBytes + MacBytes + plain.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // The nonce occupies the front of the box and must be filled before the next call reads it
    // from there. It has to be fresh each time, because secretbox loses its secrecy when a nonce
    // repeats under one key.
    randombytes_buf(out, NonceBytes);
    crypto_secretbox_easy(out + NonceBytes, reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), out, key().data());
    return Prefix + QString::fromLatin1(box.toBase64());
}

QString PasswordVault::decrypt(const QString& stored, const QString& legacyKey) const
{
    if (stored.isEmpty())
        return QString();
    if (!isEncrypted(stored))
        return legacyUnscramble(stored, legacyKey);
    // Without the abort option Qt skips invalid characters, and damaged text would decode to other
    // bytes instead of being reported.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& box = decoded.decoded;
    // Guards the subtraction and the pointer offsets below: a shorter box would give a negative
    // size. Exactly 40 bytes passes and holds an empty password.
    if (!decoded || box.size() < NonceBytes + MacBytes)
        throw PasswordVaultError(QStringLiteral("A stored password is damaged"));
    const auto* in = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray plain(box.size() - NonceBytes - MacBytes, Qt::Uninitialized);
    // The authentication tag is checked here, so altered data or a different key gives a non-zero
    // result rather than garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + NonceBytes,
                                   static_cast<unsigned long long>(box.size() - NonceBytes), in, key().data()) != 0)
        throw PasswordVaultError(
            QStringLiteral("A stored password cannot be decrypted with the key file %1").arg(m_keyFile));
    return QString::fromUtf8(plain);
}

QString PasswordVault::legacyScramble(const QString& password, const QString& key)
{
    const QByteArray k = lowerAsciiKey(key);
    QByteArray s = password.toLatin1();
    for (qsizetype i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        const unsigned kc = static_cast<unsigned char>(k[i % k.size()]);
        // Unsigned arithmetic masked to a byte makes the subtraction wrap. Password "A" with key
        // "B": 98 XOR 97 is 3, and 128 - 3 stores 125.
        s[i] = static_cast<char>((128u - (kc ^ c)) & 0xFFu);
    }
    return QString::fromLatin1(s);
}

QString PasswordVault::legacyUnscramble(const QString& stored, const QString& key)
{
    const QByteArray k = lowerAsciiKey(key);
    QByteArray s = stored.toLatin1();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(s[i]);
        const unsigned kc = static_cast<unsigned char>(k[i % k.size()]);
        s[i] = static_cast<char>(kc ^ ((128u - c) & 0xFFu));
    }
    return QString::fromLatin1(s);
}

const PasswordVault::Key& PasswordVault::key() const
{
    // If loading throws, m_key stays empty and the next call tries again.
    if (!m_key)
        m_key = loadOrCreateKey();
    return *m_key;
}

PasswordVault::Key PasswordVault::loadOrCreateKey() const
{
    const QByteArray path = QFile::encodeName(m_keyFile);
    Key key{};
    // The first pass reads the file or creates it; the second reads what the first put in place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat info
            {
            };
            // The mask 077 covers the group and other bits: mode 0644 leaves 044 and is reset to
            // 0600, while 0400 is left alone.
            if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
                ::fchmod(fd, S_IRUSR | S_IWUSR); // never leave the key readable by others
            ssize_t total = 0;
            ssize_t got = 0;
            unsigned char extra = 0;
            while (total < static_cast<ssize_t>(key.size()) &&
                   (got = ::read(fd, key.data() + total, key.size() - total)) > 0)
                total += got;
            // Tries for one byte beyond the key, so a file of 33 bytes is rejected just like one
            // of 31.
            const bool longer = ::read(fd, &extra, 1) > 0;
            ::close(fd);
            if (total != static_cast<ssize_t>(key.size()) || longer) {
                sodium_memzero(key.data(), key.size());
                throw PasswordVaultError(QStringLiteral("The password key file %1 is damaged").arg(m_keyFile));
            }
            return key;
        }
        // Only a missing file leads to creation. Replacing a key that merely cannot be opened
        // would make existing stored passwords undecryptable.
        if (errno != ENOENT)
            throw PasswordVaultError(
                QStringLiteral("Cannot read the password key file %1: %2").arg(m_keyFile, systemError(errno)));

        // First use: write a new key under a temporary name, then link it into place, so that a second
        // process either finds no file or a complete one and both end up with the same key.
        const QString folder = QFileInfo(m_keyFile).absolutePath();
        if (!QDir().mkpath(folder))
            throw PasswordVaultError(QStringLiteral("Cannot create the folder %1").arg(folder));
        // The temporary file sits beside the final one because a hard link cannot cross file
        // systems.
        const QByteArray temporary = path + ".new-" + QByteArray::number(::getpid());
        const int out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (out < 0)
            throw PasswordVaultError(
                QStringLiteral("Cannot create the password key file %1: %2").arg(m_keyFile, systemError(errno)));
        crypto_secretbox_keygen(key.data());
        try {
            writeAll(out, key.data(), key.size(), m_keyFile);
        } catch (...) {
            sodium_memzero(key.data(), key.size());
            ::close(out);
            ::unlink(temporary.constData());
            throw;
        }
        ::fsync(out);
        ::close(out);
        sodium_memzero(key.data(), key.size());
        // link() fails when the name exists, whereas rename() would replace a key another process
        // may already be using.
        const int linked = ::link(temporary.constData(), path.constData());
        // Saved at once, since unlink() may overwrite errno.
        const int linkError = errno;
        ::unlink(temporary.constData());
        if (linked != 0 && linkError != EEXIST)
            throw PasswordVaultError(
                QStringLiteral("Cannot create the password key file %1: %2").arg(m_keyFile, systemError(linkError)));
        // Read back what is in place now (ours, or the one another process linked first).
    }
    // Reached only when the file was missing at the open of both passes.
    throw PasswordVaultError(QStringLiteral("Cannot read the password key file %1").arg(m_keyFile));
}
