#pragma once

#include <QDialog>
#include <QHash>
#include <QList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTextEdit;
class RecordEditor;
class Settings;
class TDataModule1;
class TMainForm;

// The settings window: the program settings on eight tabs, each control bound to its settings key, and
// editors of the mailboxes, SMTP and POP3 accounts, signatures, bug and request categories and currencies.
// Nothing reaches the settings before Save; the editors post to the store as the user works.
class TCustomizeForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int TabCount = 8;

    // tabIndex 0 to 7 shows only that tab; anything else shows all of them.
    TCustomizeForm(Settings& settings, TDataModule1& dm, int tabIndex = -1, QWidget* parent = nullptr);
    ~TCustomizeForm() override;

    QTabWidget* tabs() const { return m_tabs; }
    // By name: "MailBoxes", "SMTP", "Pop3", "Signatures", "BugCategories", "RequestCategories", "Currency".
    RecordEditor* editor(const QString& name) const;
    // The editors in the order Save posts them.
    const QList<RecordEditor*>& editors() const { return m_editors; }
    bool anyEditorEditing() const;
    // True when a value of the "Save Changes?" list differs from the settings.
    bool valuesChanged() const;
    // The working value of a colour key ("GridTitleColor", ..., "ReplyDelimiterColor").
    int colour(const QString& key) const { return m_colours.value(key); }
    void setColour(const QString& key, int value);
    // Set by Save when the button captions or one of the eight grid and data view colours changed.
    bool colorsChanged() const { return m_colorsChanged; }
    QString defaultCountry() const { return m_defaultCountry; }
    int defaultCurrency() const { return m_defaultCurrency; }
    // The working bug ("BugStatus", "BugType", "BugOS") and request ("RequestStatus", "RequestType") defaults.
    int categoryDefault(const QString& key) const;

    // The actions.
    void SaveChangeExecute();
    void CancelChangeExecute();
    void ExitFormExecute();
    void HelpExecute();
    void ResetProgramColorsExecute();
    void ResetWindowsColorsExecute();
    void NewDefaultCountryExecute();
    void PickBackUpDirExecute();
    void PickSoundExecute();
    void DefaultSoundExecute();
    void PickTrustedCAFileExecute();

    // The help page of each tab, by index.
    static QString helpTopic(int tab);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QWidget* buildGeneralTab();
    QWidget* buildColorsTab();
    QWidget* buildEmailTab();
    QWidget* buildSignaturesTab();
    QWidget* buildSmtpTab();
    QWidget* buildPop3Tab();
    QWidget* buildBugsTab();
    QWidget* buildCurrencyTab();
    QWidget* buildCategoryGroup(int which, const QString& title, const QStringList& categories,
                                const QString& defaultCaption);
    QCheckBox* addCheck(const QString& key, const QString& caption, QWidget* parent);
    QWidget* colourButton(const QString& key, const QString& caption, QWidget* parent);
    QWidget* securityChoice(RecordEditor* editor, const QString& prefix);
    void fill();
    void fillSignatureChoice();
    void fillCurrencyChoice();
    void chooseCategory(int which, int category);
    void showCategoryDefault(int which);
    void paintCountryDefault();
    void paintColour(const QString& key);
    void updateButtonCaptions();
    void updateSoundButtons();
    // Runs step 5 of Save: false when an editor's record is still being edited.
    bool postEditors();
    void cancelEditors();
    // The whole Save; false when it stopped with the window open.
    bool save();
    void guard(const std::function<void()>& work);

    Settings& m_settings;
    TDataModule1& m_dm;
    TMainForm* m_main;
    QTabWidget* m_tabs;
    QHash<QString, QWidget*> m_controls; // by settings key
    QHash<QString, int> m_colours;
    QList<RecordEditor*> m_editors;
    QHash<QString, RecordEditor*> m_editorsByName;
    QHash<QString, QAction*> m_actions;
    QPlainTextEdit* m_countries = nullptr;
    QComboBox* m_delimiters = nullptr;
    QComboBox* m_signatureChoice = nullptr;
    QComboBox* m_baseCurrency = nullptr;
    QString m_defaultCountry;
    int m_defaultCurrency = 0;
    // Bug (0) and request (1) categories.
    struct CategoryState
    {
        RecordEditor* editor = nullptr;
        QComboBox* category = nullptr;
        QCheckBox* isDefault = nullptr;
        QList<int> defaults;
    };
    CategoryState m_categories[2];
    bool m_colorsChanged = false;
};
