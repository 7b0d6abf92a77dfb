#pragma once

#include "mailwindow/gui/ViewMergedEMailForm.h"
#include "shell/TableForm.h"

#include <QDateTime>
#include <functional>

class MailFetch;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QTimer;

// The mail window: the mails of one mailbox, the current mail's text and attachments, "&Get" driving the
// fetch with its gauge and error pages, delete (tombstones by the mail's own account), print, moving mails
// between mailboxes, marking a new mail read after it was shown a while, and the automatic check.
class TEMailForm : public TableForm
{
    Q_OBJECT

public:
    explicit TEMailForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TEMailForm() override;

    static void registerWindowKind(TDataModule1& dm);

    bool canClose() override;
    void RestoreFormSettings(const IniFile& ini) override;

    // The mailbox shown.
    int mailBoxNum() const { return m_mailBoxNum; }
    QString mailBoxName() const { return m_mailBoxName; }
    // Shows the mailbox of this description; false when there is none.
    bool showMailBox(const QString& description);
    bool fetching() const { return m_fetch != nullptr; }
    int selectedCount() const;

    // Widgets, for tests.
    QTextBrowser* bodyView() const { return m_body; }
    QListWidget* attachmentList() const { return m_attachments; }
    QListWidget* errorList() const { return m_errors; }
    QWidget* progressArea() const { return m_progressArea; }
    QWidget* gaugePage() const { return m_gaugePage; }
    QLabel* activeLabel() const { return m_active; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* abortButton() const { return m_abort; }
    QLineEdit* subjectSearch() const { return m_subjectSearch; }
    QDateEdit* dateSearch() const { return m_dateSearch; }
    QComboBox* newSearch() const { return m_newSearch; }

    // Tests: the mark-read delay, the length of one minute of the automatic check, the clock of the fetch,
    // and the PDF file "&Print" writes instead of asking for a printer.
    void setMarkReadDelay(int ms);
    void setMinuteLength(int ms);
    void setFetchClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    static void setPrintPathForTests(const QString& path);
    QTimer* autoCheckTimer() const { return m_autoCheck; }

    // The automatic check: every so many minutes, never when 0.
    void setAutoCheckInterval(int minutes);

    // "&Merge": per selected mail the parser that matches it, run over the mail's text into the review;
    // the mails whose review (or bug-or-request dialog) ended committed become tombstones afterwards.
    void MergeEMailExecute();
    // What the merge opens beyond the review: the reply window on a saved sale (filled in by the replies
    // window), and, for a mail no parser matches, a replacement of the "Bug or Request Merge" dialog (the mail
    // current in the mails cursor; true when it is to be deleted).
    struct MergeHooks
    {
        TViewMergedEMailForm::ReplyHook reply;
        std::function<bool(QWidget* parent, TmeDBISAMTable& mail)> bugOrRequest;
    };
    static void setMergeHooks(MergeHooks hooks);

    void GetEMailExecute(bool automatic = false);
    void DeleteEMailExecute();
    void PrintEMailExecute();
    void MailBoxExecute();
    void SelectAllExecute();
    void UnSelectAllExecute();
    // Moves the selected mails (the current one when none is) into the mailbox of this number.
    void moveSelectedTo(int mailBoxNum);

signals:
    // A fetch run ended; stored is the number of new mails it stored.
    void fetchFinished(int stored);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool idle() const;
    bool hasMails() const;
    void applyLimit();
    void updateTitle();
    void sortChanged();
    void showSearchControl();
    void searchFor(const QVariant& key);
    void currentMailChanged();
    void markRead();
    void showMail();
    void openAttachment(const QString& line);
    // The record ids of the selected mails in grid order; with nothing selected the current mail is selected.
    QList<qint64> takeSelection();
    void standOn(qint64 recordId);
    void moveMenu(const QPoint& globalPos);
    void automaticCheck();
    void notifyNewMail();

    QString m_mailBoxName;
    int m_mailBoxNum = 2;
    QTextBrowser* m_body;
    QListWidget* m_attachments;
    QWidget* m_progressArea;
    QStackedWidget* m_progressPages;
    QWidget* m_gaugePage;
    QLabel* m_active;
    QLabel* m_status;
    QProgressBar* m_gauge;
    QPushButton* m_abort;
    QListWidget* m_errors;
    QStackedWidget* m_searchStack;
    QLineEdit* m_subjectSearch;
    QDateEdit* m_dateSearch;
    QComboBox* m_newSearch;
    QAction* m_get;
    QAction* m_merge;
    QAction* m_print;
    QAction* m_deleteMail;
    QAction* m_reply;
    QAction* m_send;
    QAction* m_queue;
    QAction* m_mailBox;
    QAction* m_move;
    QAction* m_selectAll;
    QAction* m_unselectAll;
    QTimer* m_markRead;
    QTimer* m_autoCheck;
    int m_minuteLength = 60000;
    int m_autoMinutes = 0;
    qint64 m_shownId = -1;
    bool m_shown = false;
    MailFetch* m_fetch = nullptr;
    std::function<QDateTime()> m_clock;
};
