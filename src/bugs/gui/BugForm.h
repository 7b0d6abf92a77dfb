#pragma once

#include "shell/ChildWindow.h"

#include <QWidget>

class QComboBox;
class QRadioButton;
class QStackedWidget;
class QTimer;
class TBugPage;
class TDataModule1;

// The bugs and requests window: a product picker, the switch between the bugs page and the requests page
// (each a table window of its own, TBugPage) and the title "%d Bugs%s & %d Requests%s". The product limits
// both pages and is what new records are added for. Closing asks "Save Changes?" once for both tables.
class TBugForm : public QWidget, public ChildWindow
{
    Q_OBJECT

public:
    explicit TBugForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TBugForm() override;

    static void registerWindowKind(TDataModule1& dm);

    // ChildWindow.
    QString formKey() const override;
    void RestoreFormSettings(const IniFile& ini) override;
    void SaveFormSettings(IniFile& ini) override;
    void SetUserSettings() override;
    bool canClose() override;
    void startAdding() override;
    QSize designedSize() const override { return {760, 620}; }

    TBugPage* bugPage() const { return m_bugs; }
    TBugPage* requestPage() const { return m_requests; }
    TBugPage* shownPage() const;
    QComboBox* productPicker() const { return m_product; }
    QRadioButton* bugsButton() const { return m_showBugs; }
    QRadioButton* requestsButton() const { return m_showRequests; }

    // The product chosen at the top (0: none) and its text as the picker shows it.
    int productIndex() const { return m_productIndex; }
    QString productText() const;
    // Shows the bugs page (false) or the requests page (true).
    void showPage(bool requests);
    // Limits both pages to the product and hands it and its current version to new records.
    void chooseProduct(int productIndex);
    void refreshTitle();
    // Closes the hosting subwindow, or the window itself when it is not hosted.
    void closeTracker();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Reads the products into the picker; false when there are none.
    bool fillProducts();
    bool productPickerOpening();
    void updateControls();

    TDataModule1& m_dm;
    QComboBox* m_product;
    QRadioButton* m_showBugs;
    QRadioButton* m_showRequests;
    QStackedWidget* m_pages;
    TBugPage* m_bugs;
    TBugPage* m_requests;
    QTimer* m_idle;
    int m_productIndex = 0;
    bool m_closed = false;
};
