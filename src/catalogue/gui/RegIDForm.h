#pragma once

#include "shell/TableForm.h"

#include <memory>

class IdPool;
class QMenu;

// The registration IDs window: the pool of IDs per product, shown all, free or used (the choice is kept in
// the settings file and stays on the main IDs cursor after the window closes). A code is typed or numbered
// ("Registration ID", products numbering their own IDs) or made by the product's key generator
// ("Registration #"). Deleting an ID takes the sales that carry it along.
class TRegIDForm : public TableForm
{
    Q_OBJECT

public:
    enum Filter
    {
        AllIds = 0,
        FreeIds = 1,
        UsedIds = 2
    };

    explicit TRegIDForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TRegIDForm() override;

    // The window registry opens it on this data module.
    static void registerWindowKind(TDataModule1& dm);

    QAction* FilterTable() const { return m_filterTable; }
    QAction* GenerateID() const { return m_generateId; }
    QAction* GenerateMulti() const { return m_generateMulti; }
    // The menu "&Filter" pops up: "&All", "&Free", "&Used", the current choice ticked.
    QMenu* filterMenu() const { return m_filterMenu; }
    Filter filterChoice() const { return m_filter; }

    // Shows all, free or used IDs and keeps the choice in the settings file.
    void setFilterChoice(Filter filter);
    void FilterTableExecute();
    // Fills the next ID and password of the chosen product into the record being edited.
    void GenerateIDExecute();
    // Opens the "Generate Multiple Registration IDs" dialog.
    void GenerateMultiExecute();
    // The "Registration #" ellipsis: the product's key generator after the three checks.
    void GenerateKeyExecute();

protected:
    std::optional<CheckFailure> checkRecord() override;
    bool saveRecord(const RecordValues& before) override;
    std::optional<QString> deleteQuestion() override;
    void deleteRecord() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The KeyGenerator kind of a product, -1 when there is none with that number.
    int keyGeneratorOf(const QString& productNum);
    bool showsRegistrationId(TmeDBISAMTable& table);
    void productChosen();
    bool codeEmpty();
    void applyFilter();
    // Asks to add a product or user when the list about to open is empty; true when it stays closed.
    bool refuseEmptyList(QObject* editor);
    bool fraudRow(int row);

    std::unique_ptr<IdPool> m_pool;
    std::unique_ptr<TmeDBISAMTable> m_products; // product look-ups that move no window's cursor
    QAction* m_filterTable;
    QAction* m_generateId;
    QAction* m_generateMulti;
    QMenu* m_filterMenu;
    QWidget* m_productList = nullptr;
    QWidget* m_userList = nullptr;
    Filter m_filter = AllIds;
};
