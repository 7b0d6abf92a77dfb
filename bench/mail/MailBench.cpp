// Retrieves every message of a POP3 account with our client and prints the time taken.
// Usage: mail_bench HOST PORT USER PASSWORD CERTFILE

#include "mailout/TmsMessage.h"
#include "mailout/TmsPOPClient.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

// Logs in to a POP3 account, retrieves its messages one after another and prints their number,
// their total size in bytes and the seconds taken. The client works on a single message object for
// the whole run. The time includes log-in and disconnecting, and an exception along the way gives
// exit code 1 and no result line.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 6) {
        std::fprintf(stderr, "usage: mail_bench HOST PORT USER PASSWORD CERTFILE\n");
        return 2;
    }
    // Declared before the client, which is given its address, so it is also destroyed after it.
    TmsMessage message;
    TmsPOPClient client(&message);
    client.setHost(QString::fromLocal8Bit(argv[1]));
    client.setPort(QString::fromLocal8Bit(argv[2]).toInt());
    client.setUserName(QString::fromLocal8Bit(argv[3]));
    client.setPassword(QString::fromLocal8Bit(argv[4]));
    client.setTrustedCertificateFile(QString::fromLocal8Bit(argv[5]));
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    try {
        const int count = client.login();
        for (int i = 0; i < count; ++i) {
            // Messages are numbered from 0 here, and the selection decides which one size() and
            // retrieve() refer to.
            client.selectMessage(i);
            bytes += client.size();
            client.retrieve();
        }
        client.disconnect();
        std::printf("%d %lld %.3f\n", count, static_cast<long long>(bytes), double(timer.nsecsElapsed()) / 1e9);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mail_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
