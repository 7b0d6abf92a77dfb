#pragma once

#include "shell/ChildWindow.h"
#include "shell/DetailInspector.h"
#include "shell/TableGridModel.h"
#include "store/meDBISAMTable.h"

#include <QHash>
#include <QPair>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class ImageButton;
class QAction;
class QComboBox;
class QDateEdit;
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

// The stored values of a record as an edit or insert began (an insert: the starting values).
struct RecordValues
{
    TableState state = TableState::Browse;
    qint64 recordId = -1;
    QHash<QString, QVariant> values;

    bool isValid() const { return state != TableState::Browse; }
    QVariant value(const QString& field) const { return values.value(field); }
};

// The frame every table window is built on: "Sea&rch" and "S&ort" boxes, the grid over the window's
// cursor, the detail inspector under it, the button row and the standard actions ("&Add", "&Edit",
// "&Delete", "&Save", "&Cancel", "E&xport...", "C&lose", "&Help", F11, Shift+Down, Shift+Up, Shift+Space),
// each enabled by its own predicate on every idle update. The frame runs the sequences (add, edit, save,
// cancel, delete, close, collapse); a concrete window declares its columns, orders, rows, title and starting
// values and supplies the hooks whose behaviour is its own: checkRecord, saveRecord, deleteQuestion,
// deleteRecord and recordShown. Every entry from a signal or an event runs through guard().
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
    QAction* ExportAction() const { return m_export; }
    // F12, only in windows with a splitter (setSnapSplitter); nullptr otherwise.
    QAction* SnapSplitter() const { return m_snap; }

    // Widgets (for the window's own code and for tests).
    QLineEdit* searchBox() const { return m_search; }
    // The date picker shown instead of the search box while the order is by a date (setDateOrders).
    QDateEdit* searchDate() const { return m_searchDate; }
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

    // The inspector, grid and cursor the sequences act on: the detail's while the detail grid is open, else the
    // window's own.
    bool inspectorOpen() const;
    // Opens the inspector under the current row.
    void openInspector();
    // Closes it; with an edited record asks "Save Changes?" first. False when it stays open.
    bool collapseInspector();
    TmeDBISAMTable& activeTable() const { return detailOpen() ? *m_detailTable : m_table; }
    DetailInspector* activeInspector() const { return detailOpen() ? m_detailInspector : m_inspector; }
    QTableView* activeGrid() const { return detailOpen() ? m_detailGrid : m_grid; }
    TableGridModel* activeModel() const { return detailOpen() ? m_detailModel : m_model; }

    // The detail grid (records of a detail cursor under the current record, e.g. a registration's upgrades),
    // opened by the expand button of the window's grid, with an inspector of its own opened by the detail
    // grid's expand button. While it is open add, edit, delete, save, cancel, F11, Next and Prior act on the
    // detail; it and the window's own inspector exclude each other. nullptr until setDetail.
    QTableView* detailGrid() const { return m_detailGrid; }
    TableGridModel* detailModel() const { return m_detailModel; }
    DetailInspector* detailInspector() const { return m_detailInspector; }
    TmeDBISAMTable* detailTable() const { return m_detailTable; }
    bool detailOpen() const;
    // Opens the detail grid; the window's inspector is collapsed first (false when it stays open).
    bool openDetail();
    // Closes the detail grid; its inspector is collapsed first (false when it stays open).
    bool closeDetail();
    // Automatic editing (typing into a field starts an edit) is on only while editing is allowed.
    bool autoEditAllowed() const;

    // Runs the enabled action whose Alt shortcut is Alt+letter; false when none has it. Alt+letters typed
    // anywhere in the window come here first, before the main window's menu letters.
    bool triggerAltLetter(Qt::Key letter);
    // Enables every action by its predicate; runs on every idle update.
    void updateActions();
    // The title from its "%d ..." format and the record count.
    void refreshTitle();

    // Shows a help topic (the main window installs its help viewer; the default shows the page alone).
    using HelpViewer = std::function<void(QWidget* parent, const QString& topic)>;
    static void setHelpViewer(HelpViewer viewer);

    // Runs an entry from a signal or an event: the wait cursor while it runs, and the core's errors (store,
    // password vault, money range) shown in a message box instead of crossing the signal. A save that failed
    // has left the record in edit with what was typed. Nested calls run inside the outer one.
    void guard(const std::function<void()>& work);
    // The message shown for an error the guard caught, or nothing for an error that is not the core's.
    static std::optional<QString> coreErrorText(std::exception_ptr error);

    // The standard sequences.
    void AddExecute();
    void EditExecute();
    void DeleteExecute();
    void SaveChangeExecute();
    void CancelChangeExecute();
    // Writes the grid's rows as shown (order, range, filter, columns, texts) to a CSV file.
    void ExportExecute();
    // Writes the grid to the given file; false when cancelled or the file could not be written.
    bool exportTo(const QString& path);
    // Tests: the path the export writes to instead of asking (empty: ask), and the row count from which
    // the export shows its progress with "&Cancel".
    static void setExportPathForTests(const QString& path);
    static void setExportProgressFrom(int rows);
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
    void setTitleFormat(const QString& format)
    {
        m_titleFormat = format;
        refreshTitle();
    }
    void setHelpTopic(const QString& topic) { m_helpTopic = topic; }
    void setActionNames(const QString& add, const QString& edit, const QString& del);
    // The values a new record starts with (after the data module's defaults).
    void setStartingValues(std::function<QHash<QString, QVariant>()> values) { m_startingValues = std::move(values); }
    void setDesignedSize(QSize size) { m_designedSize = size; }
    // A grid in which the user selects several rows (Ctrl and Shift with the mouse and keys).
    void setMultiSelect(bool on);
    // Windows with a splitter: F12 folds and unfolds it, and the placement keeps its position and fold
    // ("SplitterPos", "SplitterSnapped"). A window with several pages may hand over the shown page's splitter.
    void setSnapSplitter(QSplitter* splitter);
    // A further condition of "&Add" beyond browsing (e.g. a product to add for); the search and sort boxes follow.
    void setAddCondition(std::function<bool()> condition) { m_addCondition = std::move(condition); }
    // Removes the delete action from the window (tables whose records go only with their parent).
    void removeDeleteAction();
    // Adds an action of the window's own to the button row, enabled while enabledWhen holds (always when
    // empty); its handler runs through guard().
    QAction* addWindowAction(const QString& name, const QString& caption, const QIcon& icon,
                             std::function<void()> handler, std::function<bool()> enabledWhen = {}, int position = -1);
    // Puts a widget above the search and sort boxes.
    void insertHeaderWidget(QWidget* widget);
    // Opens the inspector when the setting asks for it and the window opens.
    void finishSetup();

    // ---- Hooks of a window ----
    // The window's checks in field order; the first failure or nothing.
    virtual std::optional<CheckFailure> checkRecord() { return std::nullopt; }
    // Stores the record in edit; `before` is the record as the edit began. Runs inside one store transaction
    // that the frame commits when it returns true; false (a gate refused) or an error undoes every write and
    // puts the record back in edit with what was typed. Default: arm the gate and post.
    virtual bool saveRecord(const RecordValues& before);
    // The question asked before deleting the current record; nothing: the window refused (it said why).
    virtual std::optional<QString> deleteQuestion();
    // Deletes the current record with whatever belongs to it, inside one store transaction.
    virtual void deleteRecord();
    // For a deleteRecord() whose cascade deletes the record through cursors of its own: runs it, then this
    // window's cursor reads its list again and stands on the neighbour, as after its own delete.
    void deleteThroughCascade(const std::function<void()>& cascade);
    // The record shown changed (added, saved, cancelled, deleted, moved to): follow it.
    virtual void recordShown() {}

    // Predicates of the standard actions, for windows declaring their own actions alike.
    bool browsing() const;
    bool editing() const;
    bool canEdit() const;
    // The record as its edit began (invalid while browsing).
    const RecordValues& recordBefore() const { return detailOpen() ? m_detailBefore : m_before; }
    // Runs the checks; on failure focuses the row, shows the message and returns false.
    bool checksPass();
    // Moves to a row of the active grid; an edited record is settled first (the inspector re-opens after).
    bool moveToRow(int row);
    // Moves the window's own grid while the detail grid is open; an edited detail record is settled first.
    bool moveMasterToRow(int row);
    // The detail cursor and its grid columns; expandColumn of the window's grid gets the button opening it,
    // detailExpandColumn of the detail grid the button opening the detail inspector.
    void setDetail(TmeDBISAMTable& detail, const QList<GridColumn>& columns, int expandColumn, int detailExpandColumn);
    // Orders (index names) searched by a date picker instead of the search box: picking a day goes to the
    // nearest record on that day in the order's direction, else to the last row.
    void setDateOrders(const QStringList& indexNames);
    // The window searches through controls of its own: the frame's search box and date picker stay hidden
    // whatever the order.
    void useOwnSearchControl();
    // A double-click on a data cell that the window handles itself (true), before the frame edits.
    virtual bool cellDoubleClicked(QTableView* grid, const QModelIndex& index)
    {
        Q_UNUSED(grid);
        Q_UNUSED(index);
        return false;
    }
    bool eventFilter(QObject* watched, QEvent* event) override;

    void closeEvent(QCloseEvent* event) override;

    TDataModule1& m_dm;
    TmeDBISAMTable& m_table;

private:
    QAction* makeAction(const QString& name, const QString& caption, const QKeySequence& shortcut, const QIcon& icon,
                        std::function<void()> handler, std::function<bool()> enabledWhen);
    // After a failed save: the record back in insert or edit with what was typed (fields the store gives skipped).
    void putBack(const RecordValues& typed);
    void noteStateChange(TmeDBISAMTable& table, RecordValues& before);
    RecordValues& activeBefore() { return detailOpen() ? m_detailBefore : m_before; }
    void syncGrid(TmeDBISAMTable& table, QTableView* grid, TableGridModel* model, bool multiSelect);
    bool onExpandButton(QTableView* grid, const QModelIndex& index, const QPoint& pos) const;
    void setupGrid(QTableView* grid, const QList<GridColumn>& columns, TableGridModel* model);
    void showSearchWidget();
    void searchDatePicked(const QDate& date);
    void toggleCurrentSelection();
    void searchTextEdited(const QString& text);
    void sortChosen(int item);
    void gridDoubleClicked(const QModelIndex& index);
    void gridClicked(QTableView* grid, const QModelIndex& index);
    void syncGridSelection();

    QString m_formKey;
    QString m_titleFormat;
    QString m_helpTopic;
    QSize m_designedSize{560, 420};
    QVBoxLayout* m_layout;
    QHBoxLayout* m_buttonRow;
    QLabel* m_searchLabel;
    QLineEdit* m_search;
    QDateEdit* m_searchDate;
    QStringList m_dateOrders;
    bool m_settingDate = false;
    bool m_ownSearch = false;
    QLabel* m_sortLabel;
    QComboBox* m_sort;
    QTableView* m_grid;
    QSplitter* m_gridSplitter;
    QSplitter* m_snapSplitter = nullptr;
    int m_unsnappedPos = 0;
    TableGridModel* m_model = nullptr;
    DetailInspector* m_inspector;
    TmeDBISAMTable* m_detailTable = nullptr;
    QTableView* m_detailGrid = nullptr;
    TableGridModel* m_detailModel = nullptr;
    DetailInspector* m_detailInspector = nullptr;
    RecordValues m_detailBefore;
    int m_expandColumn = -1;
    int m_detailExpandColumn = -1;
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
    QAction* m_export;
    QList<QPair<QAction*, std::function<bool()>>> m_enabledWhen;
    std::function<QHash<QString, QVariant>()> m_startingValues;
    std::function<bool()> m_addCondition;
    RecordValues m_before;
    int m_guardDepth = 0;
    bool m_hasDelete = true;
    bool m_multiSelect = false;
    bool m_closing = false;
    bool m_syncingGrid = false; // the grid's current row is being set to the record's
};
