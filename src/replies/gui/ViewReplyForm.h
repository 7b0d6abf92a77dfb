#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QSplitter;
class QTableView;
class QTextEdit;
class TableGridModel;
class TDataModule1;
class TmeDBISAMTable;

// The reply window: the templates of the current registration's product, the merge of the chosen one with the
// buyer's, the sale's and the registration ID's values, and its sending. Modal; the current registration (and,
// in upgrade mode, the current upgrade) must be positioned before it opens.
class TViewReplyForm : public QDialog
{
    Q_OBJECT

public:
    // Opens the window for the current registration, or for the current upgrade when upgrade is set, and
    // returns when it is closed. Without templates for the product it offers to add one (the templates window
    // opens) and returns false. Everything the opening changes (current SMTP account, the registration-ID
    // table's order and filter, the template limit) is put back on return, also after an error, which is shown.
    static bool openFor(TDataModule1& dm, bool upgrade, QWidget* parent = nullptr);

    ~TViewReplyForm() override;

    QTableView* grid() const { return m_grid; }
    QTextEdit* templateText() const { return m_templateText; }
    QTextEdit* workCopy() const { return m_workCopy; }
    QTextEdit* signaturePreview() const { return m_signature; }
    QSplitter* splitter() const { return m_splitter; }
    QPushButton* mergeButton() const { return m_merge; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* helpButton() const { return m_help; }
    QPushButton* fromButton() const { return m_from; }
    // The work copy replaces the template text after a merge.
    bool workCopyShown() const;

    // Tests: "&Print" writes a PDF to this path instead of asking for a printer (empty: the print dialog);
    // the files a "Dynamic" template's file dialog would return; a step run right before the window is shown.
    static void setPrintPathForTests(const QString& path);
    static void setPickedFilesForTests(const QStringList& paths);
    static void clearPickedFilesForTests();
    static void setBeforeShowForTests(std::function<void(TViewReplyForm&)> step);

protected:
    // Escape and the title bar's close wait while a send runs.
    void reject() override;

private:
    TViewReplyForm(TDataModule1& dm, bool upgrade, QWidget* parent);

    // Steps of the opening after the template limit: buyer, registration ID, caption, signature, placement.
    void prepare();
    void restorePlacement();
    void savePlacement();
    void templateChosen();
    void accountChosen();
    void updateCaption();
    void updateSignature();
    QString signatureText();

    void MergeExecute();
    void SendExecute();
    void PrintExecute();
    void FromExecute();
    void HelpExecute();
    void CloseExecute();
    // Runs an action's work, showing a store or mail error's message.
    void guard(const std::function<void()>& work);

    TDataModule1& m_dm;
    bool m_upgrade;
    std::unique_ptr<TmeDBISAMTable> m_user;
    std::unique_ptr<TmeDBISAMTable> m_versions;
    std::unique_ptr<TmeDBISAMTable> m_signatures;
    bool m_userFound = false;
    bool m_idFound = false;
    bool m_sending = false;

    QSplitter* m_splitter;
    QTableView* m_grid;
    TableGridModel* m_model;
    QTextEdit* m_templateText;
    QTextEdit* m_workCopy;
    QLabel* m_signatureLabel;
    QTextEdit* m_signature;
    QPushButton* m_merge;
    QPushButton* m_send;
    QPushButton* m_print;
    QPushButton* m_close;
    QPushButton* m_help;
    QPushButton* m_from;
};
