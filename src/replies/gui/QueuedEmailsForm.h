#pragma once

#include <QDialog>
#include <QList>
#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QTextBrowser;
class TDataModule1;
class TableGridModel;
class TmeDBISAMTable;

// The outgoing queue: the messages the reply and compose windows kept back (offline, or the server refused the
// log-in), with the text of the current one. "&Send" sends all of them, or only the selected ones, through
// each message's own account, logging in again only when the account changes; a sent message leaves the
// queue. "&Delete" and "&Print" act on the selected messages (the current one when none is selected).
class TQueuedEmailsForm : public QDialog
{
    Q_OBJECT

public:
    explicit TQueuedEmailsForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TQueuedEmailsForm() override;

    // Shows the window modally.
    static void execute(TDataModule1& dm, QWidget* parent);
    // Tests: the PDF file "&Print" writes instead of asking for a printer (empty: ask).
    static void setPrintPathForTests(const QString& path);

    void SendExecute();
    void DeleteExecute();
    void PrintExecute();
    void SelectAllExecute();
    void UnSelectAllExecute();
    void SelectNewUnSelectOldExecute();
    void SnapSplitterExecute();

    // The messages in the queue, and the selected ones in the order they were selected.
    int queuedCount() const;
    QList<qint64> selectedIds() const { return m_selected; }
    bool running() const { return m_running; }

    // Widgets, for tests.
    QTableView* grid() const { return m_grid; }
    TableGridModel* gridModel() const { return m_model; }
    TmeDBISAMTable& queue() const { return *m_queue; }
    QTextBrowser* textView() const { return m_text; }
    QCheckBox* sendSelectedOnlyBox() const { return m_selectedOnly; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* abortButton() const { return m_abort; }
    QWidget* progressPanel() const { return m_panel; }
    QWidget* progressPage() const { return m_progressPage; }
    QListWidget* errorList() const { return m_errors; }
    QLabel* activeLabel() const { return m_active; }
    QLabel* statusLabel() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QSplitter* splitter() const { return m_splitter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void updateTitle();
    void updateButtons();
    void showCurrentText();
    void gridCurrentChanged(int row);
    void cursorMoved();
    void selectionChanged();
    void reselect();
    void selectRow(int row, bool on);
    int rowOf(qint64 id);
    // The selected ids in grid order; with none selected the current row becomes the selection.
    QList<qint64> takeSelection();
    void addError(const QString& line);
    void sendRun(bool selectedOnly);

    TDataModule1& m_dm;
    std::unique_ptr<TmeDBISAMTable> m_queue;
    TableGridModel* m_model;
    QTableView* m_grid;
    QTextBrowser* m_text;
    QSplitter* m_splitter;
    QList<int> m_unfoldedSizes;
    QCheckBox* m_selectedOnly;
    QPushButton* m_send;
    QPushButton* m_print;
    QPushButton* m_delete;
    QPushButton* m_help;
    QPushButton* m_close;
    QWidget* m_panel;
    QWidget* m_progressPage;
    QLabel* m_active;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_abort;
    QListWidget* m_errors;
    QList<qint64> m_selected;
    bool m_reselecting = false;
    bool m_running = false;
    bool m_abortRequested = false;
};
