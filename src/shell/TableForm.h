#pragma once

#include "shell/ChildWindow.h"
#include "shell/DetailInspector.h"
#include "shell/TableGridModel.h"

#include <QPair>
#include <QWidget>
#include <functional>
#include <optional>

class ImageButton;
class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSplitter;
class QTableView;
class QTimer;
class QVBoxLayout;
class TDataModule1;
class TmeDBISAMTable;

// A failed check of a record: the field whose inspector row gets the focus, and the message shown.
struct CheckFailure
{
    QString field;
    QString message;
};

// The frame every table window is built on: "Sea&rch" and "S&ort" boxes, the grid over the window's
// cursor, the detail inspector under it, the button row and the standard actions ("&Add", "&Edit",
// "&Delete", "&Save", "&Cancel", "C&lose", "&Help", F11, Shift+Down, Shift+Up), enabled by one update
// function on every idle update. A concrete window declares its grid columns, sort orders, inspector rows,
// title and checks, and overrides the handlers whose behaviour is its own (at least SaveChangeExecute).
class TableForm : public QWidget, public ChildWindow
{
    Q_OBJECT

public:
    TableForm(const QString& formKey, TDataModule1& dm, TmeDBISAMTable& table, QWidget* parent = nullptr);
    ~TableForm() override;

    // ChildWindow.
    QString formKey() const override { return m_formKey; }
    void RestoreFormSettings(const IniFile& ini) override;
    void SaveFormSettings(IniFile& ini) override;
    void SetUserSettings() override;
    bool canClose() override;
    void startAdding() override;
    QSize designedSize() const override { return m_designedSize; }

    // The standard actions.
    QAction* AddAction() const { return m_add; }
    QAction* EditAction() const { return m_edit; }
    QAction* DeleteAction() const { return m_delete; }
    QAction* SaveChange() const { return m_save; }
    QAction* CancelChange() const { return m_cancel; }
    QAction* ExitForm() const { return m_exit; }
    QAction* Help() const { return m_help; }
    QAction* ViewRecord() const { return m_view; }
    QAction* DataSetNext() const { return m_next; }
    QAction* DataSetPrior() const { return m_prior; }
    // F12, only in windows with a splitter (setSnapSplitter); nullptr otherwise.
    QAction* SnapSplitter() const { return m_snap; }

    // Widgets (for the window's own code and for tests).
    QLineEdit* searchBox() const { return m_search; }
    QComboBox* sortBox() const { return m_sort; }
    QTableView* grid() const { return m_grid; }
    TableGridModel* gridModel() const { return m_model; }
    DetailInspector* inspector() const { return m_inspector; }
    QList<ImageButton*> buttons() const { return m_buttons; }
    // The frame's own splitter between the grid and the inspector.
    QSplitter* gridSplitter() const { return m_gridSplitter; }
    bool multiSelect() const { return m_multiSelect; }
    // The splitter is folded to the top, its upper pane hidden.
    bool splitterSnapped() const;

    bool inspectorOpen() const;
    // Opens the inspector under the current row.
    void openInspector();
    // Closes it; with an edited record asks "Save Changes?" first. False when it stays open.
    bool collapseInspector();
    // Automatic editing (typing into a field starts an edit) is on only while editing is allowed.
    bool autoEditAllowed() const;

    // The one update function: enables every action from the table's state; runs on every idle update.
    virtual void updateActions();
    // The title from its "%d ..." format and the record count.
    void refreshTitle();

    // Shows a help topic (the main window installs its help viewer; the default shows the page alone).
    using HelpViewer = std::function<void(QWidget* parent, const QString& topic)>;
    static void setHelpViewer(HelpViewer viewer);

    // Handlers of the standard actions.
    virtual void AddExecute();
    virtual void EditExecute();
    virtual void DeleteExecute() {}
    virtual void SaveChangeExecute();
    virtual void CancelChangeExecute();
    void ExitFormExecute();
    void HelpExecute();
    void ViewRecordExecute();
    void DataSetNextExecute();
    void DataSetPriorExecute();
    // Folds the splitter to the top, or unfolds it to where it stood.
    void SnapSplitterExecute();

protected:
    // Declarations of a concrete window, called from its constructor.
    void setGridColumns(const QList<GridColumn>& columns);
    // The sort box: caption and index name of each order; the item at defaultItem is chosen at start.
    void setSortOrders(const QList<QPair<QString, QString>>& orders, int defaultItem);
    void setTitleFormat(const QString& format) { m_titleFormat = format; refreshTitle(); }
    void setHelpTopic(const QString& topic) { m_helpTopic = topic; }
    void setActionNames(const QString& add, const QString& edit, const QString& del);
    void setDesignedSize(QSize size) { m_designedSize = size; }
    // A grid in which the user selects several rows (Ctrl and Shift with the mouse and keys).
    void setMultiSelect(bool on);
    // Windows with a splitter: F12 folds and unfolds it, and the placement keeps its position and fold
    // ("SplitterPos", "SplitterSnapped"). A window with several pages may hand over the shown page's splitter.
    void setSnapSplitter(QSplitter* splitter);
    // Removes the delete action from the window (tables whose records go only with their parent).
    void removeDeleteAction();
    // Adds an action of the window's own to the button row.
    QAction* addWindowAction(const QString& name, const QString& caption, const QIcon& icon,
                             std::function<void()> handler, int position = -1);
    // Puts a widget above the search and sort boxes.
    void insertHeaderWidget(QWidget* widget);
    // Opens the inspector when the setting asks for it and the window opens.
    void finishSetup();

    // The window's checks in field order; the first failure or nothing.
    virtual std::optional<CheckFailure> checkRecord() { return std::nullopt; }
    // Runs the checks; on failure focuses the row, shows the message and returns false.
    bool checksPass();
    // Posts the window's table through the gate; a store error is shown and the record stays in edit.
    bool postRecord(TmeDBISAMTable& table);
    // Moves to a row of the grid; an edited record is settled first (the inspector re-opens after).
    bool moveToRow(int row);

    void closeEvent(QCloseEvent* event) override;

    TDataModule1& m_dm;
    TmeDBISAMTable& m_table;

private:
    QAction* makeAction(const QString& name, const QString& caption, const QKeySequence& shortcut,
                        const QIcon& icon, std::function<void()> handler);
    void searchTextEdited(const QString& text);
    void sortChosen(int item);
    void gridDoubleClicked(const QModelIndex& index);
    void gridClicked(const QModelIndex& index);
    void syncGridSelection();

    QString m_formKey;
    QString m_titleFormat;
    QString m_helpTopic;
    QSize m_designedSize{560, 420};
    QVBoxLayout* m_layout;
    QHBoxLayout* m_buttonRow;
    QLabel* m_searchLabel;
    QLineEdit* m_search;
    QLabel* m_sortLabel;
    QComboBox* m_sort;
    QTableView* m_grid;
    QSplitter* m_gridSplitter;
    QSplitter* m_snapSplitter = nullptr;
    int m_unsnappedPos = 0;
    TableGridModel* m_model = nullptr;
    DetailInspector* m_inspector;
    QTimer* m_idle;
    QList<QString> m_sortIndexes;
    QList<ImageButton*> m_buttons;
    QAction* m_add;
    QAction* m_edit;
    QAction* m_delete;
    QAction* m_save;
    QAction* m_cancel;
    QAction* m_exit;
    QAction* m_help;
    QAction* m_view;
    QAction* m_next;
    QAction* m_prior;
    QAction* m_snap = nullptr;
    bool m_hasDelete = true;
    bool m_multiSelect = false;
    bool m_closing = false;
};
