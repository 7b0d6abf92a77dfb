// Sends one message with a file attached over SMTP with our client and prints the wall time and the peak
// resident memory of the process. With --write-eml it only writes the message as it would be sent.
// Usage: send_bench HOST PORT USER PASSWORD CAFILE ATTACHMENT [--write-eml OUT]

#include "mailout/TmsMessage.h"
#include "mailout/TmsSMTPClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 7 && !(argc == 9 && std::strcmp(argv[7], "--write-eml") == 0)) {
        std::fprintf(stderr, "usage: send_bench HOST PORT USER PASSWORD CAFILE ATTACHMENT [--write-eml OUT]\n");
        return 2;
    }
    TmsMessage message;
    message.setSender(QStringLiteral("Sales"), QStringLiteral("sales@vendor.example"));
    message.addRecipient(QStringLiteral("buyer@customer.example"), QStringLiteral("Ann Buyer"));
    message.setSubject(QStringLiteral("Your download"));
    message.setBody({QStringLiteral("The file is attached.")});
    QElapsedTimer timer;
    timer.start();
    try {
        message.addAttachment(QString::fromLocal8Bit(argv[6]));
        if (argc == 9) {
            QFile out(QString::fromLocal8Bit(argv[8]));
            if (!out.open(QIODevice::WriteOnly))
                return 1;
            message.writeMime(out);
            return 0;
        }
        TmsSMTPClient client(&message);
        client.setHost(QString::fromLocal8Bit(argv[1]));
        client.setPort(QString::fromLocal8Bit(argv[2]).toInt());
        client.setUserId(QString::fromLocal8Bit(argv[3]));
        client.setPassword(QString::fromLocal8Bit(argv[4]));
        client.setTrustedCertificateFile(QString::fromLocal8Bit(argv[5]));
        client.login();
        client.send();
        client.logout();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "send_bench: %s\n", e.what());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", double(timer.nsecsElapsed()) / 1e9, usage.ru_maxrss);
    return 0;
}
