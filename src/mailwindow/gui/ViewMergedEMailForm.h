#pragma once

#include "mailwindow/DuplicateOrder.h"
#include "mailwindow/MergedOrder.h"
#include "mailwindow/OrderCommit.h"
#include "mailwindow/OrderReview.h"

#include <QComboBox>
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TDataModule1;

// A list box of the review: no typed text, no clearing key, and the text it showed when it dropped down
// remembered, so that a choice reacts only when it is not empty and differs from that text. A hook may
// refuse to drop down (and fill the list just before it does).
class ReviewList : public QComboBox
{
    Q_OBJECT

public:
    explicit ReviewList(QWidget* parent = nullptr);
    void setColumns(const QStringList& captions);
    // Rows of texts; the first column is shown in the box, data is what the row stands for.
    void addRow(const QStringList& texts, const QVariant& data);
    void clearRows();
    // Stands on the row whose data is the value, or on no row.
    void choose(const QVariant& value);
    std::function<bool()> opening; // false keeps the list closed
    std::function<void()> closed;  // after the list closed, whatever was chosen
    // The row standing for a value, for a list whose model finds it faster than a walk over its rows.
    std::function<int(const QVariant&)> rowOf;

    void showPopup() override;
    void hidePopup() override;

signals:
    // A non-empty choice that differs from the text the list had when it dropped down.
    void chosenChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_textAtDrop;
};

// "Merged EMail Data": the values a parser found in one order mail, for the user to check and complete
// before "&Save" writes the customer, the sale and the ID (OrderCommit). Modal; nothing is written before
// the save, and "&Cancel" writes nothing.
class TViewMergedEMailForm : public QDialog
{
    Q_OBJECT

public:
    // Called after a commit when "Generate Email Registration Reply on Save" is ticked: the saved sale.
    using ReplyHook = std::function<void(QWidget* parent, const OrderCommit::Result& saved, bool upgrade)>;

    TViewMergedEMailForm(TDataModule1& dm, const MergedOrder& order, QWidget* parent = nullptr);
    ~TViewMergedEMailForm() override;

    // Shows the review modally; true when it ended committed (saved with "Delete Email on save" ticked).
    static bool review(QWidget* parent, TDataModule1& dm, const MergedOrder& order, const ReplyHook& reply = {});

    void setReplyHook(ReplyHook hook) { m_reply = std::move(hook); }
    // Asked when an upgrade's customer has several registrations of the product (the pick dialog by default).
    void setPickHook(OrderCommit::PickRegistration pick) { m_pick = std::move(pick); }
    bool committed() const { return m_committed; }
    // The review as the boxes show it.
    const MergedOrder& order() const { return m_order; }

    void SaveChangesExecute();
    void CancelChangesExecute();
    void GenKeyExecute();

    // The boxes, for the tests and the key generator.
    QTabWidget* pages() const { return m_pages; }
    QLineEdit* edit(const QString& name) const; // "LastName", ..., "EMail", "RegistrationID", "Price", ...
    QComboBox* countryBox() const { return m_country; }
    ReviewList* userList() const { return m_user; }
    ReviewList* productList() const { return m_product; }
    ReviewList* versionBoughtList() const { return m_versionBought; }
    ReviewList* currentVersionList() const { return m_currentVersion; }
    ReviewList* regIdRecList() const { return m_regIdRec; }
    ReviewList* currencyList() const { return m_currency; }
    ReviewList* feesList() const { return m_fees; }
    QComboBox* regIdChoiceBox() const { return m_regIdChoice; }
    QLabel* feeDescription() const { return m_feeDescription; }
    QSpinBox* quantityBox() const { return m_quantity; }
    QPlainTextEdit* mailPage() const { return m_mail; }
    QCheckBox* deleteEmailBox() const { return m_deleteEmail; }
    QCheckBox* generateReplyBox() const { return m_generateReply; }
    QCheckBox* upgradeBox() const { return m_upgrade; }
    QCheckBox* newUserBox() const { return m_newUser; }
    QCheckBox* updateUserInfoBox() const { return m_updateUserInfo; }
    QCheckBox* nonBlankOnlyBox() const { return m_nonBlankOnly; }
    QCheckBox* overwriteBlankBox() const { return m_overwriteBlank; }
    QPushButton* genKeyButton() const { return m_genKey; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Why the order may have been saved before; hidden when it looks new.
    QLabel* duplicateWarning() const { return m_duplicateWarning; }
    // True when the zip or phone box shows its text does not fit the country's form.
    bool marked(QLineEdit* box) const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void buildUserPage(QWidget* page);
    void buildSalePage(QWidget* page);
    void fillLists();
    void fillVersions(ReviewList* list, bool productOnly);
    // Puts the review into the boxes (signals blocked) and the dependent states onto them.
    void showOrder();
    void showOptions();
    void layOutIdBoxes();
    void setMasks();
    void checkAddressForms();
    void productChosen();
    bool regIdRecOpening();
    void countryChosen(const QString& country);
    void focusBox(MergedOrder::Page page, const QString& box);
    // Looks for signs of an order saved before and shows them; the warning, empty when there is none.
    QString showDuplicateWarning();
    int keyGeneratorKind() const;

    TDataModule1& m_dm;
    OrderReview m_review;
    MergedOrder m_order;
    ReplyHook m_reply;
    OrderCommit::PickRegistration m_pick;
    bool m_committed = false;
    bool m_laidOut = false;
    QString m_maskCountry;

    QTabWidget* m_pages;
    QHash<QString, QLineEdit*> m_edits;
    QComboBox* m_country;
    ReviewList* m_user;
    ReviewList* m_product;
    QLineEdit* m_productName;
    ReviewList* m_versionBought;
    ReviewList* m_currentVersion;
    QSpinBox* m_quantity;
    ReviewList* m_regIdRec;
    QLabel* m_regIdRecLabel;
    QPushButton* m_genKey;
    ReviewList* m_currency;
    ReviewList* m_fees;
    QLabel* m_feeDescription;
    QPlainTextEdit* m_mail;
    QCheckBox* m_deleteEmail;
    QCheckBox* m_generateReply;
    QCheckBox* m_upgrade;
    QCheckBox* m_newUser;
    QCheckBox* m_updateUserInfo;
    QCheckBox* m_nonBlankOnly;
    QCheckBox* m_overwriteBlank;
    QLabel* m_regIdChoiceLabel;
    QComboBox* m_regIdChoice;
    QLabel* m_duplicateWarning;
    QPushButton* m_save;
    QPushButton* m_cancel;
    QPushButton* m_help;
};
