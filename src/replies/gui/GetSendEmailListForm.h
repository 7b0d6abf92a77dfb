#pragma once

#include "replies/MailingList.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QItemSelection;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class TDataModule1;
class TableGridModel;
class TmeDBISAMTable;

// "Send To": the mailing list of the compose window, built from the users by hand, by product, or by product
// and version. The grids stand on cursors of their own, so the users filter of this window, its selections and
// its moves never reach another window's cursors; they are gone when it closes.
class TGetSendEmailListForm : public QDialog
{
    Q_OBJECT

public:
    explicit TGetSendEmailListForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TGetSendEmailListForm() override;

    // After "&Ok": one "\"First Last\" <address>" line per recipient, and the mode's caption with the count.
    QStringList recipientLines() const { return m_lines; }
    QString summary() const;

    int mode() const { return m_mode; }
    QAbstractButton* modeButton(int mode) const;
    QTableView* usersGrid() const { return m_usersGrid; }
    QTableView* productsGrid() const { return m_productsGrid; }
    QListWidget* versionsList() const { return m_versions; }
    QLabel* versionsLabel() const { return m_versionsLabel; }
    QCheckBox* fraudsBox() const { return m_frauds; }
    QCheckBox* noSolicitsBox() const { return m_noSolicits; }
    QPlainTextEdit* resultList() const { return m_result; }
    QLabel* countLabel() const { return m_count; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    TableGridModel* usersModel() const { return m_usersModel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Picked
    {
        qint64 id;
        QString key; // ProductNum of a product; unused for users
    };

    void ModeChange(int mode);
    void FilterChange();
    void OkExecute();
    void SelectAllExecute();
    void UnSelectAllExecute();
    void SelectNewUnSelectOldExecute();

    // "&Calc": the list for the mode, selections and boxes. Changes call scheduleCalc, so that one click that
    // moves the current row and the selection computes once.
    void scheduleCalc();
    void CalcExecute();
    void showList(const QStringList& lines);
    void refuse(QWidget* focus);

    void selectionChanged(QTableView* grid, QList<Picked>& picked, const QItemSelection& selected,
                          const QItemSelection& deselected);
    void selectRowOnly(QTableView* grid, int row);
    QTableView* visibleGrid() const;
    void productRowChanged(int row);
    void fillVersions();
    void versionsClicked();
    void reselectUsers();
    bool redAt(int row) const;

    TDataModule1& m_dm;
    MailingList m_list;
    std::unique_ptr<TmeDBISAMTable> m_users;
    std::unique_ptr<TmeDBISAMTable> m_products;
    int m_mode = MailingList::ByProduct;
    QList<Picked> m_pickedUsers;
    QList<Picked> m_pickedProducts;
    QStringList m_lines;
    bool m_lastRefused = false;
    bool m_calcPending = false;
    bool m_updating = false;
    bool m_opened = false;
    int m_versionFocus = -1;
    int m_versionCount = 0;
    int m_fraudField = -1;
    int m_validEmailField = -1;
    int m_productNumField = -1;

    QRadioButton* m_modes[5] = {};
    QTableView* m_usersGrid = nullptr;
    QTableView* m_productsGrid = nullptr;
    TableGridModel* m_usersModel = nullptr;
    TableGridModel* m_productsModel = nullptr;
    QListWidget* m_versions = nullptr;
    QLabel* m_versionsLabel = nullptr;
    QCheckBox* m_frauds = nullptr;
    QCheckBox* m_noSolicits = nullptr;
    QPlainTextEdit* m_result = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
};
