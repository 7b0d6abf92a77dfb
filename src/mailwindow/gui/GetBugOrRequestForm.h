#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class ReviewList;
class TDataModule1;
class TmeDBISAMTable;

// "Bug or Request Merge": a mail that no order parser matched becomes a bug report or a feature request of
// a product. Modal; "&Save" stores it (MailIssue) and closes, "&Cancel" stores nothing.
class TGetBugOrRequestForm : public QDialog
{
    Q_OBJECT

public:
    // mail: a cursor standing on the mail.
    TGetBugOrRequestForm(TDataModule1& dm, TmeDBISAMTable& mail, QWidget* parent = nullptr);

    // Shows the dialog; true when it was saved with "Delete Email" ticked (the mail is to be deleted).
    static bool merge(QWidget* parent, TDataModule1& dm, TmeDBISAMTable& mail);

    bool deleteEmail() const;
    void SaveExecute();

    QRadioButton* bugButton() const { return m_bug; }
    QRadioButton* requestButton() const { return m_request; }
    ReviewList* productList() const { return m_product; }
    QComboBox* versionList() const { return m_version; }
    QCheckBox* deleteEmailBox() const { return m_deleteEmail; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void productChosen();
    void kindChanged();

    TDataModule1& m_dm;
    TmeDBISAMTable& m_mail;
    QRadioButton* m_bug;
    QRadioButton* m_request;
    ReviewList* m_product;
    QComboBox* m_version;
    QCheckBox* m_deleteEmail;
    QPushButton* m_save;
    QPushButton* m_cancel;
    QPushButton* m_help;
};
