#pragma once

#include <QDialog>
#include <QList>
#include <memory>

class CursorMemory;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TDataModule1;

// "Generate Multiple Registration IDs": an amount per product that numbers its own IDs, made in one run,
// a product at a time. While the dialog is open the ID and product cursors behind it are frozen; on close
// their order, filter, range and record are put back.
class TGenMultProdIDForm : public QDialog
{
    Q_OBJECT

public:
    explicit TGenMultProdIDForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TGenMultProdIDForm() override;

    struct ProductRow
    {
        QString productNum;
        QString productName;
        QSpinBox* amount;
    };
    const QList<ProductRow>& productRows() const { return m_rows; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* helpButton() const { return m_help; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* abortButton() const { return m_abort; }
    QWidget* progressArea() const { return m_progressArea; }
    QLabel* activeLabel() const { return m_active; }
    QProgressBar* progressBar() const { return m_bar; }
    QTabWidget* pages() const { return m_pages; }
    QListWidget* errorList() const { return m_errors; }
    QAction* closeErrorsAction() const { return m_closeErrors; }
    bool errorsShown() const;
    bool running() const { return m_running; }

    // Makes the IDs of every row with an amount above zero.
    void OkActionExecute();
    void AbortExecute();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showErrors();
    void hideErrors();

    TDataModule1& m_dm;
    std::unique_ptr<CursorMemory> m_idsMemory;
    std::unique_ptr<CursorMemory> m_productsMemory;
    QList<ProductRow> m_rows;
    QTabWidget* m_pages;
    QWidget* m_amountsPage;
    QListWidget* m_errors;
    QAction* m_closeErrors;
    QWidget* m_progressArea;
    QLabel* m_active;
    QProgressBar* m_bar;
    QPushButton* m_abort;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_help;
    QPushButton* m_close;
    bool m_running = false;
    bool m_abortRequested = false;
};
