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

    // The window registry opens it on this data module.
    static void registerWindowKind(TDataModule1& dm);

    QAction* OpenVersions() const { return m_openVersions; }

    // Opens the versions window for the current product; false when the product is not saved yet.
    bool OpenVersionsExecute();
    // "Command Line": a Users field from the merge-field picker, between "[" and "]", at the caret.
    void CommandLineExecute();
    // "Certificate": a certificate of the product's project, the current one kept when the project has it.
    void CertificateExecute();

protected:
    std::optional<CheckFailure> checkRecord() override;
    // The product with its current version, and the rename carried into registrations.
    bool saveRecord(const RecordValues& before) override;
    std::optional<QString> deleteQuestion() override;
    void deleteRecord() override;

private:
    // Puts a picked value into a row's field, starting the edit when the record is browsed.
    bool storePick(const QString& field, const QString& text);

    QAction* m_openVersions;

public:
    // The price boxes follow the decimal and grouping symbols of the currency in force.
    void rebuildPriceMasks();
};
