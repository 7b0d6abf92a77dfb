#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class Settings;
class TDataModule1;
class TMainForm;

// The setup wizard: one page per thing to set up, each with an explanation and, where it has one, a "&Do It"
// button opening the window where that step is done. Moving away from a table window's page closes that window
// first; a window that refuses to close (a record being edited) keeps the wizard on its page.
class TSetupWizardForm : public QWidget
{
    Q_OBJECT

public:
    enum Page
    {
        Welcome,
        CompanyName,
        BaseCurrency,
        Products,
        Fees,
        RegistrationIds,
        RegistrationReplys,
        EmailParsers,
        EmailNotes,
        Users,
        Registrations,
        BugsAndRequests,
        Signatures,
        SmtpOut,
        Pop3In,
        EmailGeneral,
        GeneralOptions,
        Colors,
        Finished,
        PageCount
    };

    // firstRun: "WizardRan" was false when the program started; cancelling then still records the run.
    TSetupWizardForm(Settings& settings, TDataModule1& dm, TMainForm& main, bool firstRun, QWidget* parent = nullptr);

    int page() const { return m_page; }
    // The title of a page's text, and the table window kind ("TProductsForm") or settings tab (0 to 7) its
    // "&Do It" opens; -1 / empty when none.
    static QString pageTitle(int page);
    static QString pageWindowKind(int page);
    static int pageSettingsTab(int page);

    void NextExecute();
    void BackExecute();
    void DoItExecute();
    void CancelExecute();
    void FinishedExecute();

    // Widgets, for tests.
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* finishedButton() const { return m_finished; }
    QPushButton* doItButton() const { return m_doIt; }
    QLineEdit* companyBox() const { return m_company; }
    QComboBox* currencyList() const { return m_currency; }
    QTextBrowser* textArea() const { return m_text; }

signals:
    // The wizard closed by "&Cancel" or "&Finished".
    void closed();

private:
    void moveBy(int step);
    // Closes the window the page opened; false when it is still open.
    bool closePageWindow(int page);
    void showPage();
    void fillCurrencyList();
    void companyLeft();
    void finish(bool finished);
    QPushButton* buttonForAltLetter(const QKeyEvent* key) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    Settings& m_settings;
    TDataModule1& m_dm;
    TMainForm& m_main;
    const bool m_firstRun;
    int m_page = Welcome;
    QTextBrowser* m_text;
    QLineEdit* m_company;
    QComboBox* m_currency;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_cancel;
    QPushButton* m_finished;
    QPushButton* m_doIt;
};
