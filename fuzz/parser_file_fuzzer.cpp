// Feeds arbitrary bytes to the parser file and rules file readers, the way "&Import" reads a file
// from disk. Either the reader refuses the file with a ParserFileError, or what it read must survive
// a round through the writer: the written file reads back to the same records.

#include "mailin/ParserFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

const QString& filePath(const QString& suffix)
{
    static QTemporaryDir folder;
    static QHash<QString, QString> paths;
    if (!folder.isValid())
        std::abort();
    QString& path = paths[suffix];
    if (path.isEmpty())
        path = folder.filePath(QStringLiteral("fuzz") + suffix);
    return path;
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

template <typename Read, typename Write>
void roundTrip(const QString& path, const QByteArray& bytes, Read read, Write write)
{
    put(path, bytes);
    QByteArray written;
    try {
        written = write(read(path));
    } catch (const ParserFileError& e) {
        if (e.message().isEmpty())
            std::abort();
        return;
    }
    // The writer's own output is always readable and stable.
    put(path, written);
    try {
        if (write(read(path)) != written)
            std::abort();
    } catch (const ParserFileError&) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    roundTrip(filePath(QStringLiteral(".EMP")), bytes, ParserFile::readParsers, ParserFile::parsersText);
    roundTrip(filePath(QStringLiteral(".PIT")), bytes, ParserFile::readRules, ParserFile::rulesText);
    return 0;
}
