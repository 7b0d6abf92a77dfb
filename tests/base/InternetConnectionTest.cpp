/*
 * Checks how route tables in the text layout of Linux's /proc/net are judged, and how a set answer
 * overrides the system's state. Rows of the first test write up to two small files and pass their
 * paths to stateFromRouteTables, so the machine's own network plays no part. The second test
 * changes an answer that outlives the call, so it has to clear it again at its end.
 */
#include "base/InternetConnection.h"
#include "support/TempFolder.h"

#include <QFile>
#include <gtest/gtest.h>

using InternetConnection::State;

namespace {
const char* ipv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
const char* ipv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
// The flags 0002 have the gateway bit (2) but not the up bit (1), so this default route must not
// count.
const char* ipv4DefaultDown = "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
const char* ipv4Local = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
const char* ipv6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                          "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
// Also has an all-zero destination with prefix length 00, but its flags lack the up bit, so
// matching the destination alone would wrongly report a connection.
const char* ipv6LoopbackReject = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                 "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
const char* ipv6Local = "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
                        "00000000000000000000000000000000 00000100 00000002 00000000 00000001     eth0\n";
} // namespace

TEST(InternetConnection, StateFromRouteTables)
{
    // One usable default route in either table is enough. A table without one gives Disconnected,
    // and Unknown is left for the case where neither file exists.
    const struct
    {
        const char* name;
        const char* ipv4; // null: file missing
        const char* ipv6;
        State state;
    } cases[] = {
        {"IPv4 default route", ipv4Default, ipv6Local, State::Connected},
        {"IPv6 default route only", ipv4Local, ipv6Default, State::Connected},
        {"IPv6 only, no IPv4 table", nullptr, ipv6Default, State::Connected},
        {"local routes only", ipv4Local, ipv6LoopbackReject, State::Disconnected},
        {"default route down", ipv4DefaultDown, nullptr, State::Disconnected},
        {"no tables", nullptr, nullptr, State::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per row, so that a table meant to be missing isn't left over from the row
        // before.
        TempFolder folder;
        const QString v4 = folder.file(QStringLiteral("route"));
        const QString v6 = folder.file(QStringLiteral("ipv6_route"));
        if (c.ipv4) {
            // The end of this block destroys the QFile, which flushes and closes it before the
            // table is read below.
            QFile file(v4);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(ipv4Header) + c.ipv4);
        }
        if (c.ipv6) {
            QFile file(v6);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.ipv6);
        }
        EXPECT_EQ(InternetConnection::stateFromRouteTables(v4, v6), c.state);
    }
}

TEST(InternetConnection, SetAnswerWinsOverTheSystem)
{
    InternetConnection::setAnswer(false);
    EXPECT_FALSE(InternetConnection::isConnected());
    InternetConnection::setAnswer(true);
    EXPECT_TRUE(InternetConnection::isConnected());
    InternetConnection::setAnswer(std::nullopt);
    // Unknown counts as connected; only Disconnected makes isConnected false.
    EXPECT_EQ(InternetConnection::isConnected(), InternetConnection::systemState() != State::Disconnected);
}
