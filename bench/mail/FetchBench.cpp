// Times "&Get" into a fresh mail store: the first run (scan, download, store every message), then a second
// run over the same messages, now all held (every other one as a tombstone). Prints
// "COUNT FIRST_SECONDS SECOND_SECONDS" on one line.
// Usage: fetch_bench HOST PORT USER PASSWORD CERTFILE PROGRAM_FOLDER

#include "base/DisplayFormats.h"
#include "base/InternetConnection.h"
#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "datamodule/MailFetch.h"
#include "store/meDBISAMTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

// Sets up a mail store with one POP3 account in the given folder, then times two fetches through
// the same MailFetch object. Between them it marks every other stored mail as deleted, so the
// second run meets both kept and deleted messages and must fetch neither. Setup and marking stay
// outside both timings. A failed check throws, and the single handler at the end turns that into a
// message and exit code 1, so a result line appears only when both runs passed.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 7) {
        std::fprintf(stderr, "usage: fetch_bench HOST PORT USER PASSWORD CERTFILE PROGRAM_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[6]);
    // An existing folder is accepted and nothing in it is cleared, so a true first run needs a
    // folder without an earlier store.
    QDir().mkpath(folder);
    // Set before the settings and the data module are created, so the key file lies in the same
    // folder as the data.
    qputenv("QUORVANE_KEY_FILE", QDir(folder).filePath(QStringLiteral("vault.key")).toUtf8());
    InternetConnection::setAnswer(true);
    Settings settings(QDir(folder).filePath(QStringLiteral("quorvane.INI")), QDir(folder).filePath(QStringLiteral("Data")));
    settings.load();
    // Assigned after load(), so that loading cannot overwrite it.
    settings.trustedCAFile = QString::fromLocal8Bit(argv[5]);
    DisplayFormats formats;
    TDataModule1 dm(settings, formats, folder);
    try {
        dm.openStore();
        TmeDBISAMTable& accounts = *dm.Pop3Table;
        accounts.insert();
        accounts.setValue(QStringLiteral("Description"), QStringLiteral("Bench"));
        accounts.setValue(QStringLiteral("Server"), QString::fromLocal8Bit(argv[1]));
        accounts.setValue(QStringLiteral("Port"), QString::fromLocal8Bit(argv[2]).toInt());
        accounts.setValue(QStringLiteral("UserID"), QString::fromLocal8Bit(argv[3]));
        accounts.fieldByName(QStringLiteral("Password")).setText(QString::fromLocal8Bit(argv[4]));
        accounts.setValue(QStringLiteral("CheckEmail"), true);
        accounts.setValue(QStringLiteral("DeleteFromServer"), 0);
        if (!dm.savePost(accounts))
            throw std::runtime_error("the account was not saved");

        MailFetch fetch(dm);
        QElapsedTimer timer;
        timer.start();
        const MailFetch::Result first = fetch.run();
        const double firstSeconds = double(timer.nsecsElapsed()) / 1e9;
        // The emptiness test comes first because the next operand indexes the first account, the
        // only one this program adds.
        if (first.accounts.isEmpty() || !first.accounts[0].errors.isEmpty())
            throw std::runtime_error("the first run failed");

        auto mails = TmeDBISAMTable::openCursor(dm.database(), QStringLiteral("EMails.DAT"), QStringLiteral("Date"));
        bool tombstone = false;
        for (mails->first(); !mails->eof(); mails->next()) {
            // The assignment is intended: the flag flips on each row and its new value decides. Of
            // five mails, the first, third and fifth are marked.
            if ((tombstone = !tombstone)) {
                mails->edit();
                // Only this field changes, not the Date the cursor is ordered by, so the edits do
                // not reorder the rows being walked.
                mails->setValue(QStringLiteral("Deleted"), true);
                mails->post();
            }
        }
        // Releases the cursor before the clock restarts, so closing it is not timed and it is not
        // open during the second run.
        mails.reset();
        timer.restart();
        const MailFetch::Result second = fetch.run();
        const double secondSeconds = double(timer.nsecsElapsed()) / 1e9;
        // One newly found message is enough to fail: the time would then include downloading, not
        // just recognising held mail.
        if (second.accounts.isEmpty() || second.accounts[0].found != 0)
            throw std::runtime_error("the second run fetched again");
        std::printf("%d %.3f %.3f\n", first.accounts[0].stored, firstSeconds, secondSeconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fetch_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
