#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class TDataModule1;

// The progress window of the maintenance runs: one read-only box per table, ticked as the table is done, an
// archive meter (backup, restore) or a bar with a text line (repair), and an error page shown at the first
// error. Once on screen it closes the store, does the run, opens the store again (not at program end) and
// reports.
class TDataTablesWorkForm : public QDialog
{
    Q_OBJECT

public:
    enum class Kind
    {
        Backup,
        BackupOnExit,
        Restore,
        Repair
    };

    // Starts a run: refused with a message while a table is being edited (false), else runs it in the modal
    // window (true). A backup leaves the table windows open on their records; a restore or repair closes them.
    static bool start(TDataModule1& dm, Kind kind, QWidget* parent = nullptr);

    TDataTablesWorkForm(TDataModule1& dm, Kind kind, QWidget* parent = nullptr);

    const QStringList& errorLines() const { return m_errorLines; }
    // The window that is running or showing its errors, if any (tests).
    static TDataTablesWorkForm* current();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void run();
    // False when the run did not start (its message was shown).
    bool work();
    void addError(const QString& line);

    TDataModule1& m_dm;
    Kind m_kind;
    QList<QCheckBox*> m_boxes;
    QTabWidget* m_pages;
    QProgressBar* m_meter;
    QLabel* m_text;
    QListWidget* m_errors;
    QPushButton* m_close;
    QStringList m_errorLines;
    bool m_started = false;
};
