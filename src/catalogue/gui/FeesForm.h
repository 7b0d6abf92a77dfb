#pragma once

#include "shell/TableForm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The fees window: the fee records with their money and percent rows, the fee checks, deleting a fee with
// the rewrite of the sales that used it, and the "Test Calculation" panel that runs the test computation on
// the record under the cursor (unsaved edits included).
class TFeesForm : public TableForm
{
    Q_OBJECT

public:
    explicit TFeesForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TFeesForm() override;

    // The window registry opens it on this data module.
    static void registerWindowKind(TDataModule1& dm);

    QAction* TestPrice() const { return m_testPrice; }
    QLineEdit* testPriceBox() const { return m_priceBox; }
    QSpinBox* testAmountBox() const { return m_amountBox; }
    QLabel* feeResult() const { return m_feeLabel; }
    QLabel* netResult() const { return m_netLabel; }
    QLabel* taxResult() const { return m_taxLabel; }

    // The test calculation on the current fee record with the test price and amount.
    void TestPriceExecute();

public slots:
    // The active currency changed: entry limits follow its symbols, the test price is rewritten with them
    // and the test runs again.
    void activeCurrencyChanged();

protected:
    std::optional<CheckFailure> checkRecord() override;
    std::optional<QString> deleteQuestion() override;
    void deleteRecord() override;
    void recordShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyEntryLimits();
    void testPriceLeft();
    void currentMaybeMoved();

    QAction* m_testPrice;
    QLineEdit* m_priceBox;
    QSpinBox* m_amountBox;
    QLabel* m_feeLabel;
    QLabel* m_netLabel;
    QLabel* m_taxLabel;
    QString m_priceOnEntry;
    qint64 m_shownRecord = -1;
    bool m_feeChanged = false;
    bool m_settingsSaved = false;
};
