#pragma once

#include "base/DisplayFormats.h"
#include "customers/SaleRules.h"
#include "shell/RichTextEditor.h"
#include "shell/TableForm.h"

#include <QDialog>
#include <QPointer>
#include <memory>

// The registrations window: the sales with their upgrades in a detail grid, each kind edited in its own
// inspector. Checks, saves, deletes and the filling of prices and amounts are the sale rules'; the window
// decides which "Registration #" row a sale shows, asks before lists that cannot open and keeps the order
// e-mail of a sale in the rich-text editor.
class TRegistrationForm : public TableForm
{
    Q_OBJECT

public:
    explicit TRegistrationForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TRegistrationForm() override;

    // The window registry opens it on this data module.
    static void registerWindowKind(TDataModule1& dm);

    QAction* EMailData() const { return m_emailData; }
    QAction* BuildReply() const { return m_buildReply; }
    // The "Registration #" rows of the registration inspector (upgrade false) or the upgrade inspector.
    InspectorRow* idChoiceRow(bool upgrade) const { return upgrade ? m_upgradeChoice : m_regChoice; }
    // The entry row shown (plain, or with the key generator's ellipsis).
    InspectorRow* idEntryRow(bool upgrade) const;
    // The open order e-mail, or nullptr.
    RichTextEditor* mailEditor() const { return m_mailEditor.data(); }
    QDialog* mailDialog() const { return m_mailDialog.data(); }

    // Opens the order e-mail of the current record; editable only while a registration is edited.
    void EMailDataExecute();

protected:
    std::optional<CheckFailure> checkRecord() override;
    bool saveRecord(const RecordValues& before) override;
    std::optional<QString> deleteQuestion() override;
    void deleteRecord() override;
    void recordShown() override;
    bool cellDoubleClicked(QTableView* grid, const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SaleRules::Kind kind() const { return detailOpen() ? SaleRules::Kind::Upgrade : SaleRules::Kind::Registration; }
    TmeDBISAMTable& sale() const { return activeTable(); }
    // The rows of one inspector, in their order.
    QList<InspectorRowDef> saleRows(bool upgrade);
    // Questions before a list opens; false keeps it closed.
    bool productChosenFirst();
    bool listHasRecords(TmeDBISAMTable& table, const QString& question, const QString& windowKey);
    bool idListOpening();
    bool versionListOpening();
    void keyGeneratorClicked();
    void fieldEdited(const QString& field);
    void priceLeft();
    void emptyEntryRows();
    // Amounts typed into a sale are read, entered and left in the sale's own currency, as they are shown.
    void followSaleCurrency(bool upgrade);
    // The text of a registration ID record, empty when there is none.
    static QString idText(TDataModule1& dm, const QVariant& productIdNum);
    std::optional<TableGridModel::RowStyle> fraudStyle(TmeDBISAMTable& table, int row, bool current,
                                                       bool upgrade) const;

    SaleRules m_rules;
    std::unique_ptr<TmeDBISAMTable> m_versions;
    std::unique_ptr<TmeDBISAMTable> m_currencies;
    // The formats of the registration inspector [0] and of the upgrade inspector [1].
    DisplayFormats m_saleFormats[2];
    QAction* m_emailData;
    QAction* m_buildReply;
    InspectorRow* m_regChoice = nullptr;
    InspectorRow* m_regEntry = nullptr;
    InspectorRow* m_regGenerator = nullptr;
    InspectorRow* m_upgradeGenerator = nullptr;
    InspectorRow* m_upgradeChoice = nullptr;
    InspectorRow* m_upgradeEntry = nullptr;
    // Guarded: a dialog replaced or taken down with the window is gone without telling us.
    QPointer<QDialog> m_mailDialog;
    QPointer<RichTextEditor> m_mailEditor;
    bool m_priceChanged = false;
};
