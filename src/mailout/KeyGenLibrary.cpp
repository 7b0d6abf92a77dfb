/*
 * Loads the key-generation library at run time and turns a KeyRequest into a key through two
 * functions resolved from it. load() must succeed first; until then createCode() returns an empty
 * string and makeDate() returns 0. Both function pointers lead into the mapped library, so load()
 * stores them together, only once both are found, and release() clears them when it unloads.
 */
#include "mailout/KeyGenLibrary.h"

#include <QByteArray>
#include <QFileInfo>

QString KeyGenLibrary::libraryPath(const QString& generatorPath)
{
    QString folder = generatorPath;
    // "/opt/gen//" and "/opt/gen" give the same path, so load() does not reload for a different
    // spelling.
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QStringLiteral("/CodeGen/") + fileName();
}

QString KeyGenLibrary::notFoundMessage(const QString& generatorPath)
{
    return QStringLiteral("Armadillo Key Generator not found: ") + libraryPath(generatorPath);
}

KeyGenLibrary& KeyGenLibrary::shared()
{
    static KeyGenLibrary library;
    return library;
}

KeyGenLibrary::~KeyGenLibrary()
{
    release();
}

bool KeyGenLibrary::load(const QString& generatorPath, QStringList* messages)
{
    const QString path = libraryPath(generatorPath);
    if (isLoaded() && path == m_path)
        return true;
    // Forgets the old library before trying the new one: after a failed load isLoaded() is false
    // and the next call tries again.
    release();
    // The full path only: the library is never searched for elsewhere.
    m_library.setFileName(QFileInfo(path).absoluteFilePath());
    if (!m_library.load()) {
        if (messages)
            messages->append(cannotLoadMessage());
        return false;
    }
    auto createCode3 = reinterpret_cast<CreateCode3Function>(m_library.resolve(CODEGEN_CREATECODE3_NAME));
    auto makeDate = reinterpret_cast<MakeDateFunction>(m_library.resolve(CODEGEN_MAKEDATE_NAME));
    if (!createCode3 && messages)
        messages->append(cannotLoadMessage() + QStringLiteral(" CreateCode3 function missing"));
    if (!makeDate && messages)
        messages->append(cannotLoadMessage() + QStringLiteral(" MakeDate function missing"));
    if (!createCode3 || !makeDate) {
        m_library.unload();
        return false;
    }
    m_path = path;
    m_createCode3 = createCode3;
    m_makeDate = makeDate;
    return true;
}

void KeyGenLibrary::release()
{
    if (m_library.isLoaded())
        m_library.unload();
    m_createCode3 = nullptr;
    m_makeDate = nullptr;
    m_path.clear();
}

unsigned int KeyGenLibrary::makeDate(const QDate& date) const
{
    if (!m_makeDate || !date.isValid())
        return 0;
    return m_makeDate(date.year(), date.month(), date.day());
}

QString KeyGenLibrary::createCode(const KeyRequest& request) const
{
    if (!m_createCode3)
        return {};
    const QByteArray userName = request.userName.toUtf8();
    const QByteArray key = request.certificateKey.toUtf8();
    const QByteArray otherInfo = request.otherInfo.toUtf8();
    unsigned int expireValue = request.expireValue;
    if (request.expireKind == CodeGenExpireDate)
        expireValue = makeDate(request.expireDate);
    // A value of 0 means no expiry whatever the kind: 30 days stay as they are, while 0 days, or a
    // date that makeDate() turned into 0, become CodeGenExpireNone.
    const int expireKind = expireValue == 0 ? CodeGenExpireNone : request.expireKind;
    if (expireKind == CodeGenExpireNone)
        expireValue = 0;
    // The pointers lead into the byte arrays above, which live until the call has returned.
    const char* made =
        m_createCode3(request.signatureLevel, userName.isEmpty() ? nullptr : userName.constData(),
                      key.isEmpty() ? nullptr : key.constData(), request.hardwareLock, expireKind, expireValue,
                      request.copies, otherInfo.isEmpty() ? nullptr : otherInfo.constData());
    return made ? QString::fromUtf8(made) : QString();
}
