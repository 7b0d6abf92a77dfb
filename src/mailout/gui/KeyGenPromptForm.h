#pragma once

#include "catalogue/CertificateFile.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The key generation prompt: one of its three pages per use. "Custom" confirms the command line of the
// custom generator, "Armadillo Certificate" picks a certificate of a project, and the values page gathers
// the user name and key values for the protection library. "&Save" confirms, "&Cancel" closes.
class TGetKeyGenPromptForm : public QDialog
{
    Q_OBJECT

public:
    enum class Page
    {
        Custom,
        Certificate,
        Values
    };

    explicit TGetKeyGenPromptForm(Page page, QWidget* parent = nullptr);

    Page page() const { return m_page; }

    // "Custom": the generator shown and the command line to edit.
    void setCustom(const QString& generatorPath, const QString& commandLine);
    QString commandLine() const;

    // "Armadillo Certificate": the names, with one selected.
    void setCertificates(const QStringList& names, int selected);
    int selectedCertificate() const;

    // The values page as the certificate and the product fill it; the boxes the certificate does not use are
    // disabled with their labels.
    void setValues(const KeyValuesPage& values);
    // What the boxes hold now: the expiry only from the enabled expiry box.
    KeyValuesEntries entries() const;

    QLabel* generatorLabel() const { return m_generator; }
    QLineEdit* commandLineEdit() const { return m_commandLine; }
    QListWidget* certificateList() const { return m_certificates; }
    QLineEdit* userNameEdit() const { return m_userName; }
    // The four expiry boxes, by kind: 1 days, 2 date (shown YYYY.DD.MM), 3 uses, 4 version (##.#).
    QLineEdit* expiryEdit(int kind) const;
    QLabel* expiryLabel(int kind) const;
    QLineEdit* copiesEdit() const { return m_copies; }
    QLabel* copiesLabel() const { return m_copiesLabel; }
    QLineEdit* otherInfoEdit() const { return m_otherInfo; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The date box's text for a date, and back; an incomplete text is no date.
    static QString dateText(const QDate& date);
    static QDate dateOf(const QString& text);
    // A version ("2.5", "12") as the "##.#" box takes it.
    static QString versionText(const QString& version);
    // The version the "##.#" box holds ("12." is 12); empty when it holds none.
    static QString versionOf(const QString& boxText);

private:
    QWidget* makeCustomPage();
    QWidget* makeCertificatePage();
    QWidget* makeValuesPage();

    Page m_page;
    int m_expiryKind = 0;
    QLabel* m_generator = nullptr;
    QLineEdit* m_commandLine = nullptr;
    QListWidget* m_certificates = nullptr;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_expiry[4] = {};
    QLabel* m_expiryLabels[4] = {};
    QLineEdit* m_copies = nullptr;
    QLabel* m_copiesLabel = nullptr;
    QLineEdit* m_otherInfo = nullptr;
    QPushButton* m_save;
    QPushButton* m_cancel;
};
