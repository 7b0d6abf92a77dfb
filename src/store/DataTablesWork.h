#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The maintenance runs on the whole data folder: backup into "Data.zip" in the backup folder, restore from
// it, and repair of every table. They work on files only: the caller closes the store first and opens it
// again afterwards.
//
// The backup archives a checkpointed store (never its "-wal"/"-shm" journals), writes a temporary archive
// beside "Data.zip", reads every entry of it back and only then puts it in the old archive's place. The
// restore accepts only bare entry names and an archive that holds the store, extracts into a folder beside
// the data folder, checks the extracted store, and then moves the files in by renames, keeping the old
// ones until every rename has succeeded. Either run changes nothing when it fails.
class DataTablesWork
{
public:
    static QString archiveName() { return QStringLiteral("Data.zip"); }
    // The tables of the progress window, in its order: captions and file names.
    static const QStringList& tableCaptions();
    static const QStringList& tableFileNames();
    // The file names in the order the repair visits them.
    static const QStringList& repairOrder();
    // The text listed for a table that was not found sound.
    static QString damageLine(const QString& fileName);

    struct Listener
    {
        // A table (by its place in tableFileNames) was archived, restored or found sound.
        std::function<void(int table)> tableDone;
        // Progress of the archive, 0 to 100.
        std::function<void(int percent)> archiveProgress;
        // The repair of the current table: percent and the engine's text.
        std::function<void(int percent, const QString& text)> repairProgress;
        // One line of the error page.
        std::function<void(const QString& line)> error;
        // Called at the named steps of a restore ("extract NAME", "swap NAME", "swapped"); tests stop the
        // process there to see what an interrupted run leaves.
        std::function<void(const QString& step)> step;
    };

    struct Outcome
    {
        QStringList errors;  // the error page's lines
        QStringList entries; // the names archived or restored
        int tablesDone = 0;  // boxes ticked
        bool archiveMissing = false;
        bool ok() const { return errors.isEmpty(); }
    };

    DataTablesWork(const QString& dataFolder, const QString& backupFolder);
    void setListener(Listener listener) { m_listener = std::move(listener); }

    QString archivePath() const;

    Outcome backup();
    Outcome restore();
    Outcome repair();

private:
    void listError(Outcome& outcome, const QString& line);
    void finish(Outcome& outcome, const QStringList& storedNames);
    void tick(Outcome& outcome, int table);
    void step(const QString& name);

    QString m_dataFolder;
    QString m_backupFolder;
    Listener m_listener;
};
