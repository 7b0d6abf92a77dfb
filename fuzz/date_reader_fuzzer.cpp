// Feeds arbitrary header texts to the mail date reader. A date it returns must be a valid UTC date
// and time; anything else must be refused without a crash.

#include "mailin/MailDateReader.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString& text)
{
    const std::optional<QDateTime> date = MailDateReader::read(text);
    if (date && (!date->isValid() || date->timeSpec() != Qt::UTC))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Header bytes as 8-bit text, and as UTF-8 (characters beyond Latin-1, replacement characters).
    check(QString::fromLatin1(bytes));
    check(QString::fromUtf8(bytes));
    return 0;
}
