/*
 * Looks for a usable default route in the kernel's routing tables, unless an answer has been set
 * beforehand. Each table reader returns true, false, or nothing for an unreadable file;
 * stateFromRouteTables() merges the two results into a State, and isConnected() reduces that to
 * yes or no.
 */
#include "base/InternetConnection.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace {
std::optional<bool>& setAnswerValue()
{
    // One value shared by the whole process; while it is empty, the system is asked.
    static std::optional<bool> answer;
    return answer;
}

constexpr unsigned RouteUp = 0x0001;
constexpr unsigned RouteReject = 0x0200;

std::optional<QStringList> readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // An empty but readable file gives an empty list, which later means "no default route", not
    // "unknown".
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool isUsableDefault(const QString& iface, const QString& flagsHex)
{
    bool ok = false;
    // The flags are hexadecimal without a prefix: "0003" has the RouteUp bit and passes, "0201"
    // also has RouteReject and does not.
    const unsigned flags = flagsHex.toUInt(&ok, 16);
    return ok && iface != QLatin1String("lo") && (flags & RouteUp) && !(flags & RouteReject);
}

// "Iface Destination Gateway Flags RefCnt Use Metric Mask ...", one header line.
std::optional<bool> ipv4HasDefault(const QString& path)
{
    const auto lines = readLines(path);
    if (!lines)
        return std::nullopt;
    for (qsizetype i = 1; i < lines->size(); ++i) {
        const QStringList f = lines->at(i).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        // The destination alone is not enough: only a zero mask as well makes the route match
        // every address. The size test comes first because f[7] is read.
        if (f.size() >= 8 && f[1] == QLatin1String("00000000") && f[7] == QLatin1String("00000000") &&
            isUsableDefault(f[0], f[3]))
            return true;
    }
    return false;
}

// "destination prefix source prefix next-hop metric refcount use flags iface", no header.
std::optional<bool> ipv6HasDefault(const QString& path)
{
    const auto lines = readLines(path);
    if (!lines)
        return std::nullopt;
    // An IPv6 address is written as 32 hexadecimal digits without colons; with prefix length "00"
    // it covers all addresses.
    const QString anyAddress(32, QLatin1Char('0'));
    for (const QString& line : *lines) {
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (f.size() >= 10 && f[0] == anyAddress && f[1] == QLatin1String("00") && isUsableDefault(f[9], f[8]))
            return true;
    }
    return false;
}
} // namespace

namespace InternetConnection {
bool isConnected()
{
    if (setAnswerValue())
        return *setAnswerValue();
    return systemState() != State::Disconnected;
}

void setAnswer(std::optional<bool> connected)
{
    setAnswerValue() = connected;
}

State systemState()
{
    return stateFromRouteTables(QStringLiteral("/proc/net/route"), QStringLiteral("/proc/net/ipv6_route"));
}

State stateFromRouteTables(const QString& ipv4RouteFile, const QString& ipv6RouteFile)
{
    const std::optional<bool> v4 = ipv4HasDefault(ipv4RouteFile);
    const std::optional<bool> v6 = ipv6HasDefault(ipv6RouteFile);
    if (v4.value_or(false) || v6.value_or(false))
        return State::Connected;
    // Unknown needs both tables unreadable. If one is unreadable and the other has no default
    // route, the result is Disconnected.
    if (!v4 && !v6)
        return State::Unknown;
    return State::Disconnected;
}
} // namespace InternetConnection
