#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QTextEdit;
class QWidget;
class RichTextEditor;
class TDataModule1;
class TmeDBISAMTable;

// The compose window: a new mail, an answer to a stored mail, a mailing to a list of users or a message to
// the maker's support. It sends through the current SMTP account with one log-in for all recipients, and
// queues every message when the machine is offline or the server refuses the log-in.
class TSendEMailForm : public QDialog
{
    Q_OBJECT

public:
    enum class Mode
    {
        NewMail,
        Reply,
        Support
    };

    // The stored mail a reply answers.
    struct Original
    {
        QString sender;
        QString senderAddress;
        QString subject;
        QString body;
    };
    // The current record of a cursor over the EMails table.
    static Original originalFrom(TmeDBISAMTable& mails);

    TSendEMailForm(TDataModule1& dm, Mode mode, const Original& original = {}, QWidget* parent = nullptr);
    ~TSendEMailForm() override;

    // Opens the window modally; true when it was closed after a successful send.
    static bool compose(TDataModule1& dm, Mode mode, const Original& original = {}, QWidget* parent = nullptr);
    // Connects the main window's "Contact Us" to a support-mode compose window and enables it.
    static void connectContactUs(QAction* contactUs, TDataModule1& dm);

    // The reply's text: "Original Message", then each line of the stored body behind the delimiter (an empty
    // delimiter leaves the lines as they are).
    static QString quotedText(const QString& body, const QString& delimiter);

    // What a successful "Pick" does: the To box shows the summary and the message goes to every line
    // ("\"First Last\" <address>") in order.
    void setSendToList(const QStringList& lines, const QString& summary);
    const QStringList& sendToList() const { return m_sendToList; }
    // "Pick" asks the handler for the lines and the summary; false leaves everything as it was.
    void setPickHandler(std::function<bool(QStringList* lines, QString* summary)> handler);
    // "Spell" hands the text box to the handler.
    void setSpellHandler(std::function<void(QTextEdit*)> handler);

    // True once a send ended without errors (the window then closes).
    bool succeeded() const { return m_succeeded; }

    void SendExecute();
    void PickExecute();
    void SpellExecute();
    void AttachExecute();
    void AbortExecute();

    QLineEdit* toBox() const { return m_to; }
    QLineEdit* fromBox() const { return m_from; }
    QLineEdit* subjectBox() const { return m_subject; }
    QLineEdit* attachBox() const { return m_attach; }
    QComboBox* accountBox() const { return m_accounts; }
    QComboBox* noteBox() const { return m_notes; }
    RichTextEditor* editor() const { return m_editor; }
    QTextBrowser* signaturePreview() const { return m_signature; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* spellButton() const { return m_spell; }
    QPushButton* pickButton() const { return m_pick; }
    QPushButton* attachButton() const { return m_attachButton; }
    QPushButton* abortButton() const { return m_abort; }
    QAction* cutAction() const { return m_cut; }
    QAction* copyAction() const { return m_copy; }
    QAction* pasteAction() const { return m_paste; }
    QWidget* progressPage() const { return m_progressPage; }
    QLabel* statusLine() const { return m_status; }
    QProgressBar* progressBar() const { return m_gauge; }
    QListWidget* errorPage() const { return m_errors; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void buildShortcuts();
    void fillAccounts();
    void fillNotes();
    void showAccount();
    void accountChosen(int index);
    void noteChosen(int index);
    bool askToAddAccount();
    bool askToAddNote();
    void toEdited();
    void updateEditActions();
    QString signatureText() const;
    void refuse(const QString& text, QWidget* focus);
    void addError(const QString& line);
    void setInputLocked(bool locked);
    void run(const QStringList& attachments);

    TDataModule1& m_dm;
    Mode m_mode;
    QLineEdit* m_to;
    QLineEdit* m_from;
    QComboBox* m_accounts;
    QLineEdit* m_subject;
    QComboBox* m_notes;
    QLineEdit* m_attach;
    QPushButton* m_attachButton;
    QPushButton* m_pick;
    RichTextEditor* m_editor;
    QAction* m_cut;
    QAction* m_copy;
    QAction* m_paste;
    QAction* m_help;
    QTextBrowser* m_signature;
    QPushButton* m_send;
    QPushButton* m_spell;
    QWidget* m_progressPage;
    QPushButton* m_abort;
    QLabel* m_status;
    QProgressBar* m_gauge;
    QListWidget* m_errors;
    QStringList m_sendToList;
    QString m_sendToSummary;
    std::function<bool(QStringList*, QString*)> m_pickHandler;
    std::function<void(QTextEdit*)> m_spellHandler;
    bool m_running = false;
    bool m_aborted = false;
    bool m_succeeded = false;
};
