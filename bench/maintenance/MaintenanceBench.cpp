// Backup of a large store against Info-ZIP's "zip -6" of the same folder, then restore (with its checks) and
// repair as figures. Each is run several times; prints every run, the median and the spread (max - min).
// Usage: maintenance_bench [megabytes=200] [runs=3]

#include "store/DataTablesWork.h"
#include "store/Schema.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Users with text that compresses like real records: words from a small vocabulary, numbers, addresses.
void fill(const QString& dataFolder, qint64 megabytes)
{
    // This connection lives only while the store is filled; the close() at the end leaves the file
    // free before any backup, restore or repair is timed.
    StoreDatabase db;
    db.open(dataFolder);
    Schema::prepareStore(db);
    static const char* const words[] = {"Smith",  "Jones",    "Garcia", "Miller", "Davis",  "Lopez",
                                        "Wilson", "Anderson", "Thomas", "Taylor", "Moore",  "Jackson",
                                        "Martin", "Lee",      "Perez",  "White",  "Harris", "Clark",
                                        "Lewis",  "Robinson", "Walker", "Young",  "Allen",  "King"};
    // The fixed seed gives the same sequence of random numbers each time, so stores of the same
    // size can be compared between runs.
    QRandomGenerator random(42);
    const auto word = [&] { return QString::fromLatin1(words[random.bounded(24)]); };
    const QString file = db.filePath();
    // The temporary QFileInfo asks the disk again on each turn. Size is looked at only between
    // batches of 20,000 rows, so the store can end up to a batch larger than asked. With 200 the
    // loop runs until the file reaches 209,715,200 bytes.
    while (QFileInfo(file).size() < megabytes * 1024 * 1024) {
        db.startTransaction();
        SqliteStatement insert(
            db.connection(), QStringLiteral("INSERT INTO Users (LastName, FirstName, Address1, Address2, City, State, "
                                            "Zip, Country, Phone, EMail) VALUES (?,?,?,?,?,?,?,?,?,?)"));
        for (int i = 0; i < 20000; ++i) {
            insert.bindText(1, word() + QString::number(random.bounded(1000)));
            insert.bindText(2, word());
            insert.bindText(3, QStringLiteral("%1 %2 Street").arg(random.bounded(9999)).arg(word()));
            insert.bindText(4, QStringLiteral("Suite %1").arg(random.bounded(500)));
            insert.bindText(5, word() + QStringLiteral("ville"));
            insert.bindText(6, word().left(2).toUpper());
            insert.bindText(7, QString::number(10000 + random.bounded(89999)));
            insert.bindText(8, QStringLiteral("United States"));
            insert.bindText(9, QStringLiteral("+1 %1 %2").arg(random.bounded(999)).arg(random.bounded(9999999)));
            insert.bindText(10, QStringLiteral("%1.%2%3@example.org").arg(word(), word()).arg(random.bounded(100000)));
            insert.step();
            // SQLite refuses new bindings on a statement that was stepped and not reset, so the
            // reset has to come before the next row.
            insert.reset();
        }
        db.commit();
    }
    db.close();
}

// Runs the work once and returns its wall time in seconds; 1,500,000,000 ns become 1.5.
double timed(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

struct Figures
{
    std::vector<double> runs;
    double median() const
    {
        // Sorts a copy, because print() shows the runs in the order they were made. Runs of 2.1,
        // 1.9 and 2.4 give index 3 / 2 = 1, so 2.1; with an even count it is the upper of the two
        // middle values.
        std::vector<double> s = runs;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double spread() const
    {
        return *std::max_element(runs.begin(), runs.end()) - *std::min_element(runs.begin(), runs.end());
    }
};

void print(const char* what, const Figures& f)
{
    std::printf("%-34s", what);
    for (double r : f.runs)
        std::printf(" %7.2f", r);
    std::printf("   median %7.2f s  spread %5.2f s\n", f.median(), f.spread());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0, and fill() then adds no batch at all.
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    // Holds the store, the backups and the zip; its destructor deletes them, also on the early
    // return after a failed run.
    QTemporaryDir folder;
    const QString data = QDir(folder.path()).filePath(QStringLiteral("Data"));
    const QString backups = QDir(folder.path()).filePath(QStringLiteral("Backups"));
    fill(data, megabytes);
    std::printf("store: %.1f MB\n",
                double(QFileInfo(QDir(data).filePath(StoreDatabase::storeFileName())).size()) / 1048576);

    Figures backup, zip, restore, repair;
    for (int i = 0; i < runs; ++i) {
        DataTablesWork work(data, backups);
        bool ok = true;
        // The call stands before "&& ok" here and in the steps below, so each step still runs and
        // is timed after an earlier one failed; the flag is looked at once, after all four.
        backup.runs.push_back(timed([&] { ok = work.backup().ok() && ok; }));
        const QString zipped = QDir(folder.path()).filePath(QStringLiteral("zip6.zip"));
        // zip updates an archive that already exists instead of starting anew, so the last run's
        // file is deleted first, outside the timing.
        QFile::remove(zipped);
        zip.runs.push_back(timed([&] {
            // execute() waits for zip and returns its exit code, or a negative number if it could
            // not start or crashed; only 0 counts as success. The time includes starting the
            // process.
            ok = QProcess::execute(QStringLiteral("zip"),
                                   {QStringLiteral("-6"), QStringLiteral("-q"), QStringLiteral("-j"), zipped,
                                    QDir(data).filePath(StoreDatabase::storeFileName())}) == 0 &&
                 ok;
        }));
        restore.runs.push_back(timed([&] { ok = work.restore().ok() && ok; }));
        repair.runs.push_back(timed([&] { ok = work.repair().ok() && ok; }));
        if (!ok) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        if (i == 0)
            std::printf("archive: %.1f MB (ours), %.1f MB (zip -6)\n",
                        double(QFileInfo(work.archivePath()).size()) / 1048576,
                        double(QFileInfo(zipped).size()) / 1048576);
    }
    print("backup (archive read back)", backup);
    print("zip -6 of the same folder", zip);
    print("restore (checks, swap)", restore);
    print("repair (22 tables)", repair);
    // Medians of 12 s and 10 s print 1.20, which just meets the goal. The goal is only printed;
    // the exit code does not depend on it.
    std::printf("backup / zip -6: %.2f (goal <= 1.2)\n", backup.median() / zip.median());
    return 0;
}
