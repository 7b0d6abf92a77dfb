#pragma once

#include "shell/TableForm.h"

// The products window: the product list, its inspector with the key-generator rows of the record's kind,
// saving with the current version mirrored into Versions, the rename carried into registrations and
// deleting with every dependant.
class TProductsForm : public TableForm
{
    Q_OBJECT

public:
    explicit TProductsForm(TDataModule1& dm, QWidget* parent = nullptr);
    // For the window registry: on the live data module.
    TProductsForm();

    static void registerWindowKind();

    QAction* OpenVersions() const { return m_openVersions; }

    void EditExecute() override;
    void DeleteExecute() override;
    void SaveChangeExecute() override;
    // Opens the versions window for the current product; false when the product is not saved yet.
    bool OpenVersionsExecute();
    void updateActions() override;

protected:
    std::optional<CheckFailure> checkRecord() override;

private:
    QAction* m_openVersions;
    QString m_nameBeforeEdit;
};
