#pragma once

#include "shell/TableForm.h"

class QLabel;

// The versions of the current product, as a modal dialog: the Versions cursor is limited to the product
// while it is open. Versions are added and edited here; they go only with their product.
class TVersionsForm : public TableForm
{
    Q_OBJECT

public:
    explicit TVersionsForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TVersionsForm() override;

    // Shows the dialog for the current product and returns when it has closed.
    static void execute(TDataModule1& dm, QWidget* parent);

    QAction* AddVersion() const { return AddAction(); }
    QAction* EditVersion() const { return EditAction(); }
    QLabel* productLabel() const { return m_productLabel; }


protected:
    std::optional<CheckFailure> checkRecord() override;
    // A duplicate label is refused with " was already present for " and the record cancelled.
    bool saveRecord(const RecordValues& before) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void liftLimit();

    QLabel* m_productLabel;
    QVariant m_productIndex;
    QString m_productName;
    QString m_oldIndex;
    bool m_limited = false;
};
