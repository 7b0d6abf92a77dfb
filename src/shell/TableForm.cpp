/*
 * Runs a window that edits one table, and optionally a detail table, through a grid, an inspector,
 * a search and sort row and a row of action buttons. The constructor builds the widgets; columns,
 * detail and sort orders are then set, and finishSetup comes last. User steps enter through guard,
 * which lets the outermost call report a store error, and then move the table's cursor or start,
 * save or cancel an edit. The table's signals and a 150 ms timer bring the grids, titles and
 * enabled states back in line with the cursor. Moving or closing during an edit first goes through
 * collapseInspector, and a false result there means the step must not go on.
 */
#include "shell/TableForm.h"

#include "base/DisplayFormats.h"
#include "base/Money.h"

#include "base/PasswordVault.h"
#include "datamodule/DataMod.h"
#include "shell/ImageButton.h"
#include "shell/MessageBox.h"
#include "shell/ToolIcons.h"
#include "shell/WaitCursor.h"
#include "store/StoreTransaction.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace {
// Routes Alt+letters to the table window holding the focus, wherever in it the focus is (a text row would
// otherwise take the letter as typing), before the main window's menu letters ("&Help", "&View"), which would
// make a letter both claim ambiguous. The key press that follows an Alt+letter run as an action is eaten, so the
// letter is not typed into the row the action focused.
class AltLetterRouter : public QObject
{
public:
    // The function-local static makes the first table window install the filter and later ones do
    // nothing, so a key press passes one router however many windows are open. The router belongs
    // to qApp and outlives the window that installed it.
    static void install()
    {
        static AltLetterRouter* instance = [] {
            auto* r = new AltLetterRouter(qApp);
            qApp->installEventFilter(r);
            return r;
        }();
        Q_UNUSED(instance);
    }

protected:
    using QObject::QObject;

    // Qt sends ShortcutOverride before it matches shortcuts, and accepting it turns the key into
    // an ordinary KeyPress. The action is therefore run at the override, and the KeyPress that
    // follows must be eaten separately. For Alt+E the override runs the action and stores Key_E,
    // the press of E is swallowed, and the release of E clears the value.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (type == QEvent::ShortcutOverride) {
            // The modifiers must be exactly Alt, so Alt+Shift+letter passes through. The widget
            // test has to come before the cast below, because an application filter also sees
            // events of objects that are not widgets, such as QWindow.
            if (key->modifiers() != Qt::AltModifier || key->key() < Qt::Key_A || key->key() > Qt::Key_Z ||
                !watched->isWidgetType())
                return QObject::eventFilter(watched, event);
            // A dialog over the table window keeps its own letters: the walk ends at the first window.
            for (QWidget* w = static_cast<QWidget*>(watched); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
                if (auto* form = qobject_cast<TableForm*>(w)) {
                    if (form->triggerAltLetter(Qt::Key(key->key()))) {
                        m_swallow = key->key();
                        event->accept();
                        return true;
                    }
                    // The nearest table window decides alone: when it has no enabled action for
                    // the letter the walk stops, and the key goes on to the usual shortcuts such
                    // as the menus.
                    break;
                }
            }
            return QObject::eventFilter(watched, event);
        }
        if (m_swallow != 0) {
            // Auto-repeat sends further presses of the same key, so the value is kept until the
            // release. The release itself is passed on, and a different key clears the value and
            // is handled normally.
            if (key->key() == m_swallow) {
                if (type == QEvent::KeyRelease)
                    m_swallow = 0;
                return type == QEvent::KeyPress;
            }
            m_swallow = 0;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The Qt key code of the letter last run as an action, or 0 when no press is waiting to be
    // eaten.
    int m_swallow = 0;
};
} // namespace

namespace {
// Copies the current record, keyed by field name, together with the table state and record id.
// putBack needs those two to choose between a new insert and an edit of the same record.
// Calculated fields are left out because they cannot be written back.
RecordValues recordValues(TmeDBISAMTable& table)
{
    RecordValues r;
    r.state = table.state();
    r.recordId = table.currentRecordId();
    for (int i = 0; i < table.fieldCount(); ++i)
        if (!table.field(i).isCalculated())
            r.values.insert(table.fieldDef(i).name, table.field(i).value());
    return r;
}

// Returns a reference to one process-wide viewer, which is how setHelpViewer replaces it for every
// table window at once.
TableForm::HelpViewer& helpViewer()
{
    static TableForm::HelpViewer viewer = [](QWidget* parent, const QString& topic) {
        auto* dialog = new QDialog(parent);
        // The dialog is shown without blocking, so it must delete itself when closed; nothing else
        // keeps a pointer to it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Help"));
        auto* browser = new QTextBrowser(dialog);
        browser->setSource(QUrl(QStringLiteral("qrc:/help/%1.html").arg(topic)));
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(browser);
        dialog->resize(520, 480);
        dialog->show();
    };
    return viewer;
}

// The model paints the current and selected rows in the settings' colours; the style's own highlight would
// cover them, so it is drawn only on rows the model leaves unmarked (a colour set to none).
class GridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The column whose cells carry an expand button, and whether what it opens is open (drawn "-", else "+").
    int expandColumn = -1;
    std::function<bool()> expanded;

    // Painting and mouse hit testing both use this rectangle, so a change here moves the drawn
    // button and its click area together. A cell 20 pixels high gives a side of 16, placed 2
    // pixels below the cell's top; the side does not go below 8.
    static QRect buttonRect(const QRect& cell)
    {
        const int side = std::max(8, cell.height() - 4);
        return QRect(cell.right() - side - 1, cell.top() + (cell.height() - side) / 2, side, side);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() != expandColumn)
            return;
        QStyleOptionButton button;
        button.rect = buttonRect(option.rect);
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        // The expanded callback answers for the whole grid, so the minus sign is limited to the
        // selected or marked row. Both tests are needed: a marked row normally counts as selected
        // here as well, but a row can be marked while the selection is elsewhere.
        const bool open = expanded && expanded() &&
                          (option.state & QStyle::State_Selected || index.data(TableGridModel::MarkedRole).toBool());
        button.text = open ? QStringLiteral("-") : QStringLiteral("+");
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Whole rows are the unit of work, so the focus frame around a single cell is dropped.
        option->state &= ~QStyle::State_HasFocus;
        if (index.data(TableGridModel::MarkedRole).toBool())
            option->state &= ~QStyle::State_Selected;
    }
};
} // namespace

// The form key serves as object name, settings section and default help topic. The table is held
// by reference and must outlive the window. No grid model exists until setGridColumns, so methods
// that can run earlier test m_model for null.
TableForm::TableForm(const QString& formKey, TDataModule1& dm, TmeDBISAMTable& table, QWidget* parent)
    : QWidget(parent), m_dm(dm), m_table(table), m_formKey(formKey), m_helpTopic(formKey)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(formKey);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(4, 4, 4, 4);

    auto* top = new QHBoxLayout;
    m_searchLabel = new QLabel(QStringLiteral("Sea&rch"), this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("SearchBox"));
    m_searchLabel->setBuddy(m_search);
    m_searchDate = new QDateEdit(QDate::currentDate(), this);
    m_searchDate->setObjectName(QStringLiteral("SearchDate"));
    m_searchDate->setCalendarPopup(true);
    m_searchDate->hide();
    m_sortLabel = new QLabel(QStringLiteral("S&ort"), this);
    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("SortBox"));
    m_sort->setMinimumContentsLength(14);
    m_sortLabel->setBuddy(m_sort);
    top->addWidget(m_searchLabel);
    top->addWidget(m_search, 1);
    top->addWidget(m_searchDate, 1);
    top->addSpacing(8);
    top->addWidget(m_sortLabel);
    top->addWidget(m_sort);
    m_layout->addLayout(top);

    auto* splitter = m_gridSplitter = new QSplitter(Qt::Vertical, this);
    m_grid = new QTableView(splitter);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->setDefaultSectionSize(m_grid->fontMetrics().height() + 6);
    m_grid->verticalHeader()->setFixedWidth(16);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->setItemDelegate(new GridDelegate(m_grid));
    m_inspector = new DetailInspector(m_table, splitter);
    m_inspector->setObjectName(QStringLiteral("Inspector"));
    m_inspector->hide();
    // The inspector calls this when the user starts typing in a browsing record. The answer is
    // read back from the table, because EditExecute returns quietly when editing is not possible,
    // and it stays false when an error is caught by the guard.
    m_inspector->setBeginEdit([this] {
        bool started = false;
        guard([&] {
            if (!autoEditAllowed())
                return;
            EditExecute();
            started = m_table.isEditing();
        });
        return started;
    });
    splitter->addWidget(m_grid);
    splitter->addWidget(m_inspector);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);
    m_layout->addWidget(splitter, 1);

    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setSpacing(2);
    m_layout->addLayout(m_buttonRow);

    // These conditions are stored and evaluated again at each updateActions, so they must read
    // live state. That is why canAdd looks up m_addCondition when it is called and a condition set
    // after construction still counts.
    const auto always = [] { return true; };
    const auto browse = [this] { return browsing(); };
    const auto canAdd = [this] { return browsing() && (!m_addCondition || m_addCondition()); };
    const auto edit = [this] { return canEdit(); };
    const auto inEdit = [this] { return editing(); };
    m_add = makeAction(
        QStringLiteral("AddAction"), QStringLiteral("&Add"), {}, ToolIcons::forAction(QStringLiteral("Add")),
        [this] { AddExecute(); }, canAdd);
    m_edit = makeAction(
        QStringLiteral("EditAction"), QStringLiteral("&Edit"), {}, ToolIcons::forAction(QStringLiteral("Edit")),
        [this] { EditExecute(); }, edit);
    m_delete = makeAction(
        QStringLiteral("DeleteAction"), QStringLiteral("&Delete"), {}, ToolIcons::forAction(QStringLiteral("Delete")),
        [this] { DeleteExecute(); }, [this] { return m_hasDelete && canEdit(); });
    m_save = makeAction(
        QStringLiteral("SaveChange"), QStringLiteral("&Save"), {}, ToolIcons::forAction(QStringLiteral("Save")),
        [this] { SaveChangeExecute(); }, inEdit);
    m_cancel = makeAction(
        QStringLiteral("CancelChange"), QStringLiteral("&Cancel"), {}, ToolIcons::forAction(QStringLiteral("Cancel")),
        [this] { CancelChangeExecute(); }, inEdit);
    // Prior and Next stay enabled during an edit because moveToRow settles the edited record
    // before it moves.
    m_prior = makeAction(
        QStringLiteral("DataSetPrior"), QStringLiteral("&Prior"), QKeySequence(Qt::SHIFT | Qt::Key_Up),
        ToolIcons::forAction(QStringLiteral("Prior")), [this] { DataSetPriorExecute(); }, always);
    m_next = makeAction(
        QStringLiteral("DataSetNext"), QStringLiteral("&Next"), QKeySequence(Qt::SHIFT | Qt::Key_Down),
        ToolIcons::forAction(QStringLiteral("Next")), [this] { DataSetNextExecute(); }, always);
    m_export = makeAction(
        QStringLiteral("ExportAction"), QStringLiteral("E&xport..."), {},
        ToolIcons::forAction(QStringLiteral("Export")), [this] { ExportExecute(); }, browse);
    m_help = makeAction(
        QStringLiteral("Help"), QStringLiteral("&Help"), {}, ToolIcons::forAction(QStringLiteral("Help")),
        [this] { HelpExecute(); }, always);
    m_exit = makeAction(
        QStringLiteral("ExitForm"), QStringLiteral("C&lose"), {}, ToolIcons::forAction(QStringLiteral("Close")),
        [this] { ExitFormExecute(); }, always);
    // Built by hand instead of through makeAction, so it gets no button and no enabling condition:
    // F11 works while browsing and while editing.
    m_view = new QAction(QStringLiteral("View Record"), this);
    m_view->setObjectName(QStringLiteral("ViewRecord"));
    m_view->setShortcut(QKeySequence(Qt::Key_F11));
    m_view->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_view, &QAction::triggered, this, [this] { guard([this] { ViewRecordExecute(); }); });
    addAction(m_view);
    m_buttonRow->addStretch(1);

    // textEdited reports typing and not clear() or setText(), so the clearing done by sortChosen
    // does not start a search.
    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { guard([&] { searchTextEdited(text); }); });
    // activated fires for a choice by the user and not for setCurrentIndex, so code that sets the
    // item itself must call sortChosen afterwards.
    connect(m_sort, &QComboBox::activated, this, [this](int item) { guard([&] { sortChosen(item); }); });
    connect(m_grid, &QTableView::clicked, this,
            [this](const QModelIndex& index) { guard([&] { gridClicked(m_grid, index); }); });
    connect(m_searchDate, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (!m_settingDate)
            guard([&] { searchDatePicked(date); });
    });
    // Double-clicks are taken from the viewport: on an empty grid there is no index to report.
    m_grid->viewport()->installEventFilter(this);
    AltLetterRouter::install();
    // Shift+Space toggles the current row of a multi-select grid; the grid would take it for a range.
    m_grid->installEventFilter(this);
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, &TableForm::syncGridSelection);
    connect(&m_table, &TmeDBISAMTable::dataSetChanged, this, &TableForm::syncGridSelection);
    // The window's table and the detail table each have their own starting values, so an edit in
    // one does not overwrite what was noted for the other.
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, [this] { noteStateChange(m_table, m_before); });

    // The idle update of the actions.
    m_idle = new QTimer(this);
    m_idle->setInterval(150);
    connect(m_idle, &QTimer::timeout, this, [this] {
        // A store that cannot be read now is tried again on the next tick, without a message every time.
        // A frozen cursor (a long run writing its table) is left alone: counting its rows would rebuild them.
        if (m_table.active() && m_table.controlsDisabled())
            return;
        try {
            updateActions();
        } catch (const StoreError&) {
        }
    });
    m_idle->start();
}

TableForm::~TableForm() = default;

// Creates an action together with its button and enabling condition. The new button is always the
// last entry of m_buttons, which addWindowAction relies on. The handler runs inside guard, so it
// may throw a store error.
QAction* TableForm::makeAction(const QString& name, const QString& caption, const QKeySequence& shortcut,
                               const QIcon& icon, std::function<void()> handler, std::function<bool()> enabledWhen)
{
    auto* action = new QAction(icon, caption, this);
    action->setObjectName(name);
    action->setToolTip(captionWithoutAccelerator(caption));
    // The caption's accelerator (Alt+letter) belongs to the action, so it works whether or not the button
    // shows its caption.
    QList<QKeySequence> shortcuts;
    // Both key sequences are registered on the action: Next answers to Shift+Down and, from
    // "&Next", to Alt+N. triggerAltLetter searches this list, so a caption without an ampersand
    // cannot be reached by Alt+letter.
    if (!shortcut.isEmpty())
        shortcuts << shortcut;
    const QKeySequence accelerator = QKeySequence::mnemonic(caption);
    if (!accelerator.isEmpty())
        shortcuts << accelerator;
    if (!shortcuts.isEmpty()) {
        action->setShortcuts(shortcuts);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] { guard(handler); });
    addAction(action);
    // An action given no condition is treated as always enabled.
    m_enabledWhen.append({action, enabledWhen ? std::move(enabledWhen) : [] { return true; }});
    auto* button = new ImageButton(action, this);
    m_buttons << button;
    m_buttonRow->addWidget(button);
    return action;
}

QAction* TableForm::addWindowAction(const QString& name, const QString& caption, const QIcon& icon,
                                    std::function<void()> handler, std::function<bool()> enabledWhen, int position)
{
    QAction* action = makeAction(name, caption, {}, icon, std::move(handler), std::move(enabledWhen));
    // makeAction has put the button at the end of the row, behind the stretch, so it is taken out
    // and inserted again. The buttons are the first items of the layout, so one index serves both
    // the list and the row.
    ImageButton* button = m_buttons.takeLast();
    m_buttonRow->removeWidget(button);
    // Window actions go after "&Cancel" unless placed otherwise.
    int index = position;
    // With Add, Edit, Delete, Save and Cancel in front, Cancel is at 4 and the new button goes to
    // 5. A second action added without a position also goes to 5, ahead of the first.
    if (index < 0)
        for (int i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i]->defaultAction() == m_cancel)
                index = i + 1;
    index = std::clamp(index, 0, int(m_buttons.size()));
    m_buttons.insert(index, button);
    m_buttonRow->insertWidget(index, button);
    // A button added after the settings were applied would otherwise differ from its neighbours
    // until the next SetUserSettings.
    button->setCaptionShown(m_buttons.first()->captionShown());
    return action;
}

// Changes the object names by which the actions are found; captions, handlers and the member
// pointers stay as they were.
void TableForm::setActionNames(const QString& add, const QString& edit, const QString& del)
{
    m_add->setObjectName(add);
    m_edit->setObjectName(edit);
    m_delete->setObjectName(del);
}

// Removes the button and the shortcuts but keeps the action object, since m_delete and the
// enabling list still refer to it. m_hasDelete keeps its condition false, so the next
// updateActions does not enable it again.
void TableForm::removeDeleteAction()
{
    m_hasDelete = false;
    m_delete->setEnabled(false);
    for (ImageButton* b : std::as_const(m_buttons))
        if (b->defaultAction() == m_delete) {
            // The list changes while it is being walked, so the loop must end right after the
            // removal.
            m_buttons.removeOne(b);
            delete b;
            break;
        }
    removeAction(m_delete);
}

void TableForm::setGridColumns(const QList<GridColumn>& columns)
{
    m_model = new TableGridModel(m_table, columns, this);
    setupGrid(m_grid, columns, m_model);
    // Setting a model gives the view a new selection model, so the selection mode is applied again
    // to hand that new object to the grid model.
    setMultiSelect(m_multiSelect);
    syncGridSelection();
}

// Shared by the main and the detail grid. setModel has to come first, because the selection model
// connected below is created by it. A column of 10 characters at 7 pixels each becomes 82 pixels
// wide, the 12 being padding.
void TableForm::setupGrid(QTableView* grid, const QList<GridColumn>& columns, TableGridModel* model)
{
    grid->setModel(model);
    const int charWidth = grid->fontMetrics().averageCharWidth();
    for (int i = 0; i < columns.size(); ++i)
        grid->setColumnWidth(i, columns[i].widthChars * charWidth + 12);
    grid->horizontalHeader()->setStretchLastSection(true);
    connect(model, &QAbstractItemModel::modelReset, this, &TableForm::syncGridSelection);
    // The arrow keys, Page Up and Down, Home and End move the record as a click on the row does.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, grid](const QModelIndex& current) {
                // syncGrid also changes the current row; without the flag each move of the cursor
                // would come back here as if the user had clicked.
                if (!m_syncingGrid && current.isValid())
                    guard([&] { gridClicked(grid, current); });
            });
}

// Adds a second grid with its own inspector, both hidden until openDetail. An expand column of -1
// means that the grid has no expand buttons.
void TableForm::setDetail(TmeDBISAMTable& detail, const QList<GridColumn>& columns, int expandColumn,
                          int detailExpandColumn)
{
    m_detailTable = &detail;
    m_expandColumn = expandColumn;
    m_detailExpandColumn = detailExpandColumn;
    // The constructor installed a GridDelegate on this grid, which is what makes the static cast
    // valid; replacing that delegate elsewhere would break it.
    auto* delegate = static_cast<GridDelegate*>(m_grid->itemDelegate());
    delegate->expandColumn = expandColumn;
    delegate->expanded = [this] { return detailOpen(); };

    m_detailGrid = new QTableView(m_gridSplitter);
    m_detailGrid->setObjectName(QStringLiteral("DetailGrid"));
    m_detailGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_detailGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_detailGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_detailGrid->verticalHeader()->setDefaultSectionSize(m_detailGrid->fontMetrics().height() + 6);
    m_detailGrid->verticalHeader()->setFixedWidth(16);
    m_detailGrid->horizontalHeader()->setHighlightSections(false);
    auto* detailDelegate = new GridDelegate(m_detailGrid);
    detailDelegate->expandColumn = detailExpandColumn;
    detailDelegate->expanded = [this] { return m_detailInspector && !m_detailInspector->isHidden(); };
    m_detailGrid->setItemDelegate(detailDelegate);
    m_detailModel = new TableGridModel(detail, columns, this);
    setupGrid(m_detailGrid, columns, m_detailModel);
    m_detailGrid->hide();
    m_detailInspector = new DetailInspector(detail, m_gridSplitter);
    m_detailInspector->setObjectName(QStringLiteral("DetailInspector"));
    m_detailInspector->hide();
    m_detailInspector->setBeginEdit([this] {
        bool started = false;
        guard([&] {
            if (!autoEditAllowed())
                return;
            EditExecute();
            started = m_detailTable->isEditing();
        });
        return started;
    });
    // Under the window's grid: the detail grid, then its inspector; the window's inspector stays last.
    m_gridSplitter->insertWidget(1, m_detailGrid);
    m_gridSplitter->insertWidget(2, m_detailInspector);
    m_detailGrid->viewport()->installEventFilter(this);
    connect(m_detailGrid, &QTableView::clicked, this,
            [this](const QModelIndex& index) { guard([&] { gridClicked(m_detailGrid, index); }); });
    connect(&detail, &TmeDBISAMTable::currentChanged, this, &TableForm::syncGridSelection);
    connect(&detail, &TmeDBISAMTable::dataSetChanged, this, &TableForm::syncGridSelection);
    connect(&detail, &TmeDBISAMTable::stateChanged, this, [this] { noteStateChange(*m_detailTable, m_detailBefore); });
    // An open detail inspector follows the cursor. It is not reloaded during an edit, when its
    // rows belong to the record being typed.
    connect(&detail, &TmeDBISAMTable::currentChanged, this, [this] {
        if (m_detailInspector && !m_detailInspector->isHidden() && !m_detailTable->isEditing())
            m_detailInspector->reload();
    });
    // The new grid and inspector were created without the user's colours, so the settings are
    // applied once more.
    SetUserSettings();
}

bool TableForm::detailOpen() const
{
    return m_detailGrid && !m_detailGrid->isHidden();
}

// Returns whether the detail is open afterwards. The window's own inspector is collapsed first,
// and a record in it that cannot be saved keeps the detail closed.
bool TableForm::openDetail()
{
    if (!m_detailGrid || detailOpen())
        return detailOpen();
    if (!m_inspector->isHidden() && !collapseInspector())
        return false;
    m_detailGrid->show();
    // updateActions skips the detail model while the grid is hidden, so the model has to catch up
    // when it is shown.
    if (m_detailModel)
        m_detailModel->sync();
    syncGridSelection();
    updateActions();
    return true;
}

// Returns true when the detail is closed afterwards, including when it was closed already. A false
// result means that a detail record in edit could not be settled, and callers must then leave the
// master record alone.
bool TableForm::closeDetail()
{
    if (!detailOpen())
        return true;
    if (!m_detailInspector->isHidden() && !collapseInspector())
        return false;
    m_detailInspector->hide();
    m_detailGrid->hide();
    m_grid->setFocus();
    updateActions();
    return true;
}

// Tells whether a mouse position, in viewport coordinates, lies on the drawn button and not merely
// in its cell, so a click beside the button still counts as an ordinary row click.
bool TableForm::onExpandButton(QTableView* grid, const QModelIndex& index, const QPoint& pos) const
{
    const int column = grid == m_grid ? m_expandColumn : m_detailExpandColumn;
    if (column < 0 || !index.isValid() || index.column() != column)
        return false;
    return GridDelegate::buttonRect(grid->visualRect(index)).contains(pos);
}

void TableForm::setDateOrders(const QStringList& indexNames)
{
    m_dateOrders = indexNames;
    showSearchWidget();
}

void TableForm::useOwnSearchControl()
{
    m_ownSearch = true;
    showSearchWidget();
}

// Shows the text box, the date picker or neither. The choice follows the index name behind the
// chosen sort item: with item 2 chosen, the picker appears when m_sortIndexes[2] is among
// m_dateOrders.
void TableForm::showSearchWidget()
{
    if (m_ownSearch) {
        m_search->hide();
        m_searchDate->hide();
        return;
    }
    const bool orders = m_sort->count() > 0;
    const bool byDate = orders && m_sort->currentIndex() >= 0 && m_sort->currentIndex() < m_sortIndexes.size() &&
                        m_dateOrders.contains(m_sortIndexes[m_sort->currentIndex()]);
    m_search->setVisible(orders && !byDate);
    m_searchDate->setVisible(byDate);
    // The label's accelerator must lead to the box that is visible, so its buddy changes along
    // with it.
    m_searchLabel->setBuddy(byDate ? static_cast<QWidget*>(m_searchDate) : m_search);
    // A new order starts from an empty search: the picker shows today without moving.
    m_settingDate = true;
    m_searchDate->setDate(QDate::currentDate());
    m_settingDate = false;
}

void TableForm::searchDatePicked(const QDate& date)
{
    if (!m_table.active() || editing() || !date.isValid())
        return;
    // The search moves the master record, so an open detail is closed first; when it cannot be
    // closed the search is dropped.
    if (detailOpen() && !closeDetail())
        return;
    m_table.findNearest({date});
}

// Another splitter forgets the remembered position, which was measured on the old one. The F12
// action is created once and stays when the splitter is set to null, where it does nothing.
void TableForm::setSnapSplitter(QSplitter* splitter)
{
    if (splitter != m_snapSplitter)
        m_unsnappedPos = 0;
    m_snapSplitter = splitter;
    if (splitter)
        splitter->setCollapsible(0, true);
    if (!m_snap) {
        m_snap = new QAction(QStringLiteral("Snap Splitter"), this);
        m_snap->setObjectName(QStringLiteral("SnapSplitter"));
        m_snap->setShortcut(QKeySequence(Qt::Key_F12));
        m_snap->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(m_snap, &QAction::triggered, this, [this] { SnapSplitterExecute(); });
        addAction(m_snap);
    }
}

bool TableForm::splitterSnapped() const
{
    if (!m_snapSplitter)
        return false;
    const QList<int> sizes = m_snapSplitter->sizes();
    // The second pane must have a size too: a splitter that is not laid out yet reports 0 and 0
    // and does not count as snapped.
    return sizes.size() >= 2 && sizes[0] == 0 && sizes[1] > 0;
}

void TableForm::SnapSplitterExecute()
{
    if (!m_snapSplitter)
        return;
    QList<int> sizes = m_snapSplitter->sizes();
    if (sizes.size() < 2)
        return;
    if (splitterSnapped()) {
        // Back to where it stood; a splitter folded from the start opens at a third of the space.
        const int space = sizes[0] + sizes[1];
        // With sizes 0 and 900, a remembered 250 gives 250 and 650, and no remembered position
        // gives 300 and 600. The upper limit matters when the window has become smaller since the
        // position was noted.
        const int pos = std::min(m_unsnappedPos > 0 ? m_unsnappedPos : space / 3, space);
        sizes[0] = pos;
        sizes[1] = space - pos;
    } else {
        m_unsnappedPos = sizes[0];
        sizes[1] += sizes[0];
        sizes[0] = 0;
    }
    m_snapSplitter->setSizes(sizes);
}

void TableForm::setMultiSelect(bool on)
{
    m_multiSelect = on;

    m_grid->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // The model receives the grid's selection model in multi-select mode and null otherwise. This
    // must be repeated whenever the grid gets a new model.
    if (m_model)
        m_model->setMultiSelection(on ? m_grid->selectionModel() : nullptr);
}

// The captions in the box and the names in m_sortIndexes run in parallel and must stay the same
// length, since the item number looks up the index. Setting the item does not emit activated,
// hence the direct call to sortChosen.
void TableForm::setSortOrders(const QList<QPair<QString, QString>>& orders, int defaultItem)
{
    m_sort->clear();
    m_sortIndexes.clear();
    for (const auto& [caption, index] : orders) {
        m_sort->addItem(caption);
        m_sortIndexes << index;
    }
    m_sort->setCurrentIndex(std::clamp(defaultItem, 0, int(orders.size()) - 1));
    sortChosen(m_sort->currentIndex());
}

void TableForm::insertHeaderWidget(QWidget* widget)
{
    m_layout->insertWidget(0, widget);
}

// Call this after the columns, detail and sort orders are in place: visibility depends on the
// number of orders, and the settings are applied to the widgets that exist by then. The inspector
// opens last, on a window that is already complete.
void TableForm::finishSetup()
{
    // A window without orders (a dialog over one record's details) has no search and sort boxes.
    for (QWidget* w :
         {static_cast<QWidget*>(m_searchLabel), static_cast<QWidget*>(m_sortLabel), static_cast<QWidget*>(m_sort)})
        w->setVisible(m_sort->count() > 0);
    showSearchWidget();
    SetUserSettings();
    refreshTitle();
    updateActions();
    if (m_dm.settings().autoOpenDataInsp)
        openInspector();
}

// ---- Enabling ----

bool TableForm::browsing() const
{
    // One record is edited at a time: the window's and the detail's cursors both browse.
    return m_table.active() && m_table.state() == TableState::Browse &&
           (!m_detailTable || !m_detailTable->active() || m_detailTable->state() == TableState::Browse);
}

bool TableForm::editing() const
{
    return (m_table.active() && m_table.isEditing()) ||
           (m_detailTable && m_detailTable->active() && m_detailTable->isEditing());
}

// Needs at least one record, whereas browsing also holds for an empty table, where Add must remain
// possible.
bool TableForm::canEdit() const
{
    return browsing() && activeTable().active() && activeTable().recordCount() > 0;
}

void TableForm::updateActions()
{
    // WA_DeleteOnClose deletes the window later, from the event loop, so table signals can still
    // arrive after the close was accepted.
    if (m_closing)
        return;
    for (const auto& [action, enabledWhen] : std::as_const(m_enabledWhen))
        action->setEnabled(enabledWhen());
    // Search and sort move the cursor, so they share the state of Add: they are off during an edit
    // and also while the add condition refuses.
    m_search->setEnabled(m_add->isEnabled());
    m_searchDate->setEnabled(m_add->isEnabled());
    m_sort->setEnabled(m_add->isEnabled());
    if (m_model)
        m_model->sync();
    if (m_detailModel && detailOpen())
        m_detailModel->sync();
    refreshTitle();
}

// The first notice of an edit takes the snapshot and later ones leave it alone until the table is
// browsing again. A title count or button that depends on the state is refreshed here at once
// instead of at the next timer tick.
void TableForm::noteStateChange(TmeDBISAMTable& table, RecordValues& before)
{
    // The record as its edit began, for saveRecord; an insert keeps its starting values once they are set.
    if (!table.active() || !table.isEditing())
        before = RecordValues();
    else if (!before.isValid())
        before = recordValues(table);
    updateActions();
}

bool TableForm::autoEditAllowed() const
{
    return canEdit();
}

void TableForm::refreshTitle()
{
    // The format is copied before the replacement so that its placeholder survives for the next
    // call: "Items (%d)" with 12 records shows "Items (12)".
    if (!m_titleFormat.isEmpty() && m_table.active())
        setWindowTitle(QString(m_titleFormat).replace(QStringLiteral("%d"), QString::number(m_table.recordCount())));
}

// ---- Search and sort ----

void TableForm::searchTextEdited(const QString& text)
{
    if (!m_table.active() || m_table.isEditing())
        return;
    // An emptied box goes back to the first record in the current order, as no value is left to
    // look for.
    if (text.isEmpty())
        m_table.first();
    else
        m_table.findNearest({text});
}

// Does nothing during an edit. The index changes before the search widget is chosen and the model
// synchronised, because both have to reflect the new order.
void TableForm::sortChosen(int item)
{
    if (item < 0 || item >= m_sortIndexes.size() || !m_table.active() || m_table.isEditing())
        return;
    m_search->clear();
    m_table.setIndexName(m_sortIndexes[item]);
    showSearchWidget();
    if (m_model)
        m_model->sync();
    syncGridSelection();
}

// ---- Grid ----

void TableForm::syncGridSelection()
{
    syncGrid(m_table, m_grid, m_model, m_multiSelect);
    if (m_detailTable)
        syncGrid(*m_detailTable, m_detailGrid, m_detailModel, false);
}

void TableForm::syncGrid(TmeDBISAMTable& table, QTableView* grid, TableGridModel* model, bool multiSelect)
{
    if (!model || !table.active())
        return;
    const int row = model->currentRow();
    // With no valid current row a single-select grid shows nothing selected, while in a
    // multi-select grid the user's selection is kept.
    if (row < 0 || row >= model->rowCount()) {
        if (!multiSelect)
            grid->clearSelection();
        return;
    }
    const QModelIndex current = grid->currentIndex();
    // Rows alone are compared, so a cursor that is already right causes no change, and the user's
    // column is kept when the row does change. A grid without a current cell starts at column 0.
    if (current.row() != row) {
        const QScopedValueRollback syncing(m_syncingGrid, true);
        // In a multi-select grid the selection is the user's: a move of the cursor leaves it alone.
        const QModelIndex target = model->index(row, std::max(0, current.column()));
        grid->selectionModel()->setCurrentIndex(target, multiSelect ? QItemSelectionModel::NoUpdate
                                                                    : QItemSelectionModel::ClearAndSelect |
                                                                          QItemSelectionModel::Rows);
    }
}

// Mouse clicks and keyboard moves both arrive here. While the detail is open, a row of the main
// grid moves the master record; other rows go through moveToRow, which also handles the inspector.
void TableForm::gridClicked(QTableView* grid, const QModelIndex& index)
{
    if (!index.isValid())
        return;
    if (grid == m_grid && detailOpen())
        moveMasterToRow(index.row());
    else
        moveToRow(index.row());
}

bool TableForm::moveMasterToRow(int row)
{
    // The detail grid follows the master's record: a detail record in edit is settled first.
    if (!m_table.active() || row < 0 || row >= m_table.recordCount() || row == m_model->currentRow()) {
        syncGridSelection();
        return false;
    }
    if (m_detailTable->isEditing() && !collapseInspector()) {
        syncGridSelection();
        return false;
    }
    // Grid rows count from 0 and record numbers from 1, so row 4 is record 5.
    m_table.setRecNo(row + 1);
    syncGridSelection();
    return true;
}

// Runs the first enabled action that has this shortcut. Disabled ones are passed over, and a false
// result lets the letter travel on to other shortcuts.
bool TableForm::triggerAltLetter(Qt::Key letter)
{
    const QKeySequence pressed(QKeyCombination(Qt::AltModifier, letter));
    for (QAction* action : actions())
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            action->trigger();
            return true;
        }
    return false;
}

bool TableForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && m_multiSelect && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::ShiftModifier) {
            guard([this] { toggleCurrentSelection(); });
            return true;
        }
    }
    for (QTableView* grid : {m_grid, m_detailGrid}) {
        if (!grid || watched != grid->viewport())
            continue;
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize) {
            // A grid made smaller (the inspector opening under it, the window or splitter dragged) keeps the
            // current row in sight, once its scroll bars know the new size.
            QMetaObject::invokeMethod(
                this,
                [grid] {
                    if (grid->currentIndex().isValid())
                        grid->scrollTo(grid->currentIndex(), QAbstractItemView::EnsureVisible);
                },
                Qt::QueuedConnection);
            break;
        }
        // The second of two quick clicks arrives as a double-click and not as a press. Both kinds
        // reach the expand button test, so two quick clicks on a button open and close again
        // instead of starting an edit.
        if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonPress)
            break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = grid->indexAt(mouse->position().toPoint());
        // The expand button of a row: opens or closes what hangs under it.
        if (mouse->button() == Qt::LeftButton && onExpandButton(grid, index, mouse->position().toPoint())) {
            guard([&] {
                // The button of another row moves there and keeps what is open; the current row's toggles it.
                const int before = grid == m_grid ? m_model->currentRow() : m_detailModel->currentRow();
                // The earlier row had to be read before this call, which moves the cursor. With
                // the detail open on row 2, pressing the button of row 5 moves there and leaves it
                // open; pressing it again finds row 5 current and closes it.
                gridClicked(grid, index);
                const bool sameRow = index.row() == before;
                if (grid == m_grid) {
                    if (!detailOpen())
                        openDetail();
                    else if (sameRow)
                        closeDetail();
                } else if (m_detailInspector->isHidden() || sameRow) {
                    ViewRecordExecute();
                }
            });
            return true;
        }
        if (type == QEvent::MouseButtonDblClick) {
            guard([&] {
                if (grid == m_grid && detailOpen())
                    moveMasterToRow(index.row());
                else
                    gridDoubleClicked(index);
            });
            return true;
        }
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TableForm::gridDoubleClicked(const QModelIndex& index)
{
    // A data row edits, an empty table adds; nothing while a record is in edit.
    if (activeTable().isEditing())
        return;
    // cellDoubleClicked gets the first say on a data row; when it returns true the double-click
    // counts as handled and no edit starts.
    if (index.isValid() && activeTable().recordCount() > 0 && cellDoubleClicked(activeGrid(), index))
        return;
    if (activeTable().recordCount() == 0) {
        if (browsing())
            AddExecute();
    } else if (index.isValid() && canEdit()) {
        // EditExecute works on the cursor's record, so the cursor must be on the clicked row
        // before it is called.
        if (index.row() != activeModel()->currentRow())
            moveToRow(index.row());
        EditExecute();
    }
}

void TableForm::toggleCurrentSelection()
{
    if (!m_multiSelect || !m_model)
        return;
    const int row = activeModel()->currentRow();
    if (row < 0)
        return;
    // Toggle touches this one row and leaves the other selected rows as they are.
    activeGrid()->selectionModel()->select(activeModel()->index(row, 0),
                                           QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

// Returns true when the cursor has moved. Next on the last record asks for a row equal to the
// record count and Prior on the first asks for -1; both are refused here, so the callers need no
// limits of their own.
bool TableForm::moveToRow(int row)
{
    if (!activeTable().active() || row < 0 || row >= activeTable().recordCount() ||
        row == activeModel()->currentRow()) {
        syncGridSelection();
        return false;
    }
    // Noted beforehand because collapseInspector hides the inspector. After the move it is opened
    // again, which also loads the new record.
    const bool wasOpen = inspectorOpen();
    if (activeTable().isEditing() && !collapseInspector()) {
        syncGridSelection();
        return false;
    }
    activeTable().setRecNo(row + 1);
    if (wasOpen)
        openInspector();
    syncGridSelection();
    return true;
}

// ---- Inspector ----

bool TableForm::inspectorOpen() const
{
    return !activeInspector()->isHidden();
}

void TableForm::openInspector()
{
    // Reloading before showing avoids a moment with the previous record's values on screen.
    activeInspector()->reload();
    activeInspector()->show();
}

// Settles an edit and hides the inspector. An unmodified record is cancelled without a question; a
// modified one is saved on Yes and cancelled on any other answer. Moving, closing and switching
// grids depend on the result.
bool TableForm::collapseInspector()
{
    if (activeTable().active() && activeTable().isEditing()) {
        if (activeTable().modified()) {
            if (MessageBox::question(this, QStringLiteral("Save Changes?")) == QMessageBox::Yes)
                SaveChangeExecute();
            else
                CancelChangeExecute();
        } else {
            CancelChangeExecute();
        }
        // Checks or a refused save can leave the record in edit. The inspector then stays open so
        // that the user can correct it.
        if (activeTable().isEditing())
            return false;
    }
    activeInspector()->hide();
    return true;
}

// ---- The guard ----

std::optional<QString> TableForm::coreErrorText(std::exception_ptr error)
{
    // Rethrowing is how the stored exception's type is found. Store, password and money range
    // errors have a text for the user; anything else returns no text, and guard then throws it on.
    try {
        std::rethrow_exception(error);
    } catch (const StoreError& e) {
        return e.message();
    } catch (const PasswordVaultError& e) {
        return e.message();
    } catch (const MoneyRangeError& e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

void TableForm::guard(const std::function<void()>& work)
{
    // A nested call lets exceptions pass, so the rest of the outer sequence is skipped and one
    // message appears. When a row is clicked during an edit and the save throws, the error leaves
    // moveToRow before setRecNo and is shown by the click's guard.
    if (m_guardDepth > 0) {
        work();
        return;
    }
    std::optional<QString> message;
    ++m_guardDepth;
    {
        // The inner block ends the wait cursor object before the warning below is shown. The depth
        // is lowered before it too, so steps started while the box is open are guarded in their
        // own right.
        WaitCursor wait;
        try {
            work();
        } catch (...) {
            message = coreErrorText(std::current_exception());
            if (!message) {
                // This path leaves the function, so the depth must be lowered here as well;
                // otherwise later calls would count as nested and show no message.
                --m_guardDepth;
                throw;
            }
        }
    }
    --m_guardDepth;
    if (message) {
        // The window stays usable: actions follow what the failure left.
        updateActions();
        MessageBox::warning(this, *message);
    }
}

// ---- Sequences ----

void TableForm::AddExecute()
{
    // The add condition and the starting values belong to the window's own table, so neither is
    // applied while the detail is open.
    if (!browsing() || (m_addCondition && !detailOpen() && !m_addCondition()))
        return;
    activeTable().insert();
    if (m_startingValues && !detailOpen()) {
        const QHash<QString, QVariant> values = m_startingValues();
        for (auto it = values.begin(); it != values.end(); ++it)
            activeTable().setValue(it.key(), it.value());
    }
    // insert() already caused a snapshot through the state signal, taken before the starting
    // values were set. It is replaced here so that those values count as the record's beginning.
    activeBefore() = recordValues(activeTable());
    openInspector();
    activeInspector()->refreshRequired();
    recordShown();
    activeInspector()->focusRow(activeInspector()->firstShownRow());
}

void TableForm::EditExecute()
{
    if (!canEdit())
        return;
    // The inspector is opened and loaded while the record is still browsing, so the rows are in
    // place when the edit begins.
    openInspector();
    activeTable().edit();
}

bool TableForm::saveRecord(const RecordValues&)
{
    // Both parts are required: savePost may answer no, and a table still in edit means the record
    // was not posted. SaveChangeExecute commits on true alone.
    return m_dm.savePost(activeTable()) && !activeTable().isEditing();
}

// Runs the checks, notes the typed values, then saves inside a transaction. Either way of failing
// ends with the user's input back in the inspector, so a refused save loses no typing.
void TableForm::SaveChangeExecute()
{
    if (!activeTable().isEditing() || !checksPass())
        return;
    // Taken before the save, because a post can change both the table state and the values.
    const RecordValues typed = recordValues(activeTable());
    const RecordValues before = activeBefore().isValid() ? activeBefore() : typed;
    bool saved = false;
    try {
        // The transaction lives inside the try block, so it has ended without a commit before the
        // catch block or the refusal below calls putBack. That order matters, since putBack reads
        // the stored record again.
        StoreTransaction transaction(m_dm.database());
        saved = saveRecord(before);
        if (saved)
            transaction.commit();
    } catch (...) {
        putBack(typed);
        // putBack starts a new edit, whose state signal takes a new snapshot. The original
        // starting values are restored so that the next attempt compares with the same beginning.
        activeBefore() = before;
        throw;
    }
    if (!saved) {
        // Refused by a gate: whatever was written before is undone, the record is as it was typed.
        putBack(typed);
        activeBefore() = before;
        return;
    }
    activeInspector()->clearRequired();
    refreshTitle();
    recordShown();
}

void TableForm::putBack(const RecordValues& typed)
{
    // Settle whatever the failed save left: a record posted and then undone, or one still in edit.
    if (activeTable().isEditing())
        m_dm.saveCancel(activeTable());
    // The table may still show a record that was undone in the store, so it is read again before
    // the insert or edit is repeated.
    activeTable().refresh();
    if (typed.state == TableState::Insert) {
        activeTable().insert();
    } else {
        // A record that no longer exists cannot be edited again; the table is then left browsing.
        if (!activeTable().gotoBookmark(typed.recordId))
            return;
        activeTable().edit();
    }
    for (int i = 0; i < activeTable().fieldCount(); ++i) {
        TField f = activeTable().field(i);
        // Calculated fields cannot be set, and a repeated insert keeps the automatic number it has
        // been given.
        if (f.isCalculated() || f.dataType() == FieldType::AutoInc)
            continue;
        const QVariant value = typed.value(f.fieldName());
        // After a failed change from 10 to 12 the field reads 10 again and is set to 12, while
        // fields that already match are not written.
        if (f.value() != value)
            f.setValue(value);
    }
    activeInspector()->reload();
}

void TableForm::CancelChangeExecute()
{
    if (!activeTable().isEditing())
        return;
    m_dm.saveCancel(activeTable());
    activeInspector()->clearRequired();
    // The rows still hold the abandoned input and must be loaded again from the record.
    activeInspector()->reload();
    recordShown();
}

// An empty result makes DeleteExecute stop without asking, which allows a deletion to be refused
// before the question.
std::optional<QString> TableForm::deleteQuestion()
{
    return QStringLiteral("Delete this record?");
}

void TableForm::deleteRecord()
{
    activeTable().deleteRecord();
}

// For deletions that cascade does by itself and not through the table's cursor. A neighbour is
// chosen beforehand, because the bookmark of a deleted record gives no position to continue from.
void TableForm::deleteThroughCascade(const std::function<void()>& cascade)
{
    TmeDBISAMTable& table = activeTable();
    const TmeDBISAMTable::Bookmark gone = table.getBookmark();
    table.next();
    // With records A, B and C, deleting B chooses C. Deleting C finds that next() did not move, so
    // prior() chooses B. For a sole record the neighbour equals the deleted one and first() is
    // used at the end.
    if (table.getBookmark() == gone)
        table.prior();
    const TmeDBISAMTable::Bookmark neighbour = table.getBookmark();
    // The search for a neighbour moved the cursor, and cascade must find it on the record to be
    // deleted.
    table.gotoBookmark(gone);
    cascade();
    table.refresh();
    if (neighbour != gone && table.bookmarkValid(neighbour))
        table.gotoBookmark(neighbour);
    else
        table.first();
}

void TableForm::DeleteExecute()
{
    if (!m_hasDelete || !canEdit())
        return;
    const std::optional<QString> question = deleteQuestion();
    if (!question || MessageBox::question(this, *question) != QMessageBox::Yes)
        return;
    {
        // The transaction starts after the answer, so none is open while the question waits. An
        // exception from deleteRecord skips the commit and reaches the guard.
        StoreTransaction transaction(m_dm.database());
        deleteRecord();
        transaction.commit();
    }
    refreshTitle();
    recordShown();
}

// ---- Other actions ----

void TableForm::ExitFormExecute()
{
    // A hosted window closes through its host; a free one through close(), where closeEvent asks
    // canClose.
    if (subWindow())
        closeWindow();
    else
        close();
}

void TableForm::HelpExecute()
{
    helpViewer()(this, m_helpTopic);
}

// Applies to all table windows from the next Help press on. The viewer must be callable, as
// calling an empty std::function throws std::bad_function_call.
void TableForm::setHelpViewer(HelpViewer viewer)
{
    helpViewer() = std::move(viewer);
}

void TableForm::ViewRecordExecute()
{
    if (inspectorOpen())
        collapseInspector();
    else
        openInspector();
}

void TableForm::DataSetNextExecute()
{
    if (activeModel())
        moveToRow(activeModel()->currentRow() + 1);
}

void TableForm::DataSetPriorExecute()
{
    if (activeModel())
        moveToRow(activeModel()->currentRow() - 1);
}

bool TableForm::checksPass()
{
    const std::optional<CheckFailure> failure = checkRecord();
    if (!failure)
        return true;
    // The row to be corrected lies in the inspector, which must be open before a row can take the
    // focus. The message follows, so the place is already marked when it appears.
    openInspector();
    activeInspector()->focusRow(activeInspector()->rowForField(failure->field));
    MessageBox::warning(this, failure->message);
    return false;
}

// ---- Closing, placement, settings ----

bool TableForm::canClose()
{
    // A save that fails keeps the window open with the record in edit.
    bool closes = false;
    // An exception inside the guard leaves closes at false, so an error also keeps the window
    // open.
    guard([&] { closes = !editing() || collapseInspector(); });
    return closes;
}

void TableForm::startAdding()
{
    guard([this] {
        // The enabled state of Add can be one timer tick old, or not yet computed for a new
        // window, so it is brought up to date before it is tested.
        updateActions();
        if (m_add->isEnabled())
            AddExecute();
    });
}

void TableForm::closeEvent(QCloseEvent* event)
{
    // A hosted window was asked by its host already.
    if (!subWindow() && !canClose()) {
        event->ignore();
        return;
    }
    // Set once the close can no longer be refused. From here updateActions returns at once, and
    // the timer is stopped so that it does not read the table again.
    m_closing = true;
    m_idle->stop();
    QWidget::closeEvent(event);
}

void TableForm::RestoreFormSettings(const IniFile& ini)
{
    ChildWindow::RestoreFormSettings(ini);
    if (m_sort->count() > 0) {
        const int item = int(ini.readInteger(m_formKey, QStringLiteral("Sort"), 1));
        // A stored number outside the present list is ignored and the current order stays. Without
        // an entry, item 1, the second order, is used.
        if (item >= 0 && item < m_sort->count()) {
            m_sort->setCurrentIndex(item);
            sortChosen(item);
        }
    }
    if (m_snapSplitter) {
        // Sizes are set, never read back: before the window is shown they are not laid out yet.
        QList<int> sizes = m_snapSplitter->sizes();
        const int pos = int(ini.readInteger(m_formKey, QStringLiteral("SplitterPos"), sizes.value(0)));
        const bool snapped = ini.readBool(m_formKey, QStringLiteral("SplitterSnapped"), false);
        if (sizes.size() >= 2 && pos > 0) {
            // The second pane keeps at least 1 pixel. With sizes 0 and 0 and a stored position of
            // 240 the space becomes 241, giving 240 and 1, or 0 and 241 when the splitter was
            // snapped.
            const int space = std::max(sizes[0] + sizes[1], pos + 1);
            sizes[0] = snapped ? 0 : pos;
            sizes[1] = space - sizes[0];
            m_snapSplitter->setSizes(sizes);
            m_unsnappedPos = pos;
        }
    }
}

void TableForm::SaveFormSettings(IniFile& ini)
{
    ChildWindow::SaveFormSettings(ini);
    if (m_sort->count() > 0)
        ini.writeInteger(m_formKey, QStringLiteral("Sort"), m_sort->currentIndex());
    if (m_snapSplitter) {
        const bool snapped = splitterSnapped();
        ini.writeBool(m_formKey, QStringLiteral("SplitterSnapped"), snapped);
        // While snapped the first pane measures 0, so the remembered position is written instead.
        // Restoring needs a value above 0 and uses it for the next unsnap.
        ini.writeInteger(m_formKey, QStringLiteral("SplitterPos"),
                         snapped ? m_unsnappedPos : m_snapSplitter->sizes().value(0));
    }
}

// Can be run again at any time to show changed settings. The detail parts are skipped until
// setDetail has created them, which is why setDetail calls this itself.
void TableForm::SetUserSettings()
{
    const Settings& settings = m_dm.settings();
    for (ImageButton* b : std::as_const(m_buttons))
        b->setCaptionShown(settings.showBtnCaptions);
    // Captions widen the button row: a window narrower than its contents grows instead of clipping them.
    QWidget* host = subWindow() ? static_cast<QWidget*>(subWindow()) : this;
    const int needed = host->minimumSizeHint().width();
    // The width grows when needed and is not reduced: at 600 pixels with 640 needed it becomes
    // 640, while 800 stays 800.
    if (host->width() < needed)
        host->resize(needed, host->height());
    const TableFormColours colours = TableFormColours::fromSettings(settings);
    if (m_model)
        m_model->setColours(colours);
    QPalette p = m_grid->palette();
    if (colours.grid.isValid())
        p.setColor(QPalette::Base, colours.grid);
    m_grid->setPalette(p);
    if (colours.title.isValid())
        m_grid->horizontalHeader()->setStyleSheet(
            QStringLiteral("QHeaderView::section { background-color: %1; color: black; padding: 2px; "
                           "border: 1px solid #a0a0a0; }")
                .arg(colours.title.name()));
    m_inspector->setColours(colours.inspectorTitle, colours.inspectorData);
    // The date picker shows days as the grids and inspectors do.
    if (!m_dm.formats().shortDateFormat().isEmpty())
        m_searchDate->setDisplayFormat(m_dm.formats().shortDateFormat());
    if (m_detailGrid) {
        if (m_detailModel)
            m_detailModel->setColours(colours);
        // The detail grid takes over the main grid's finished palette and header style, so these
        // lines must come after the main grid has been coloured.
        m_detailGrid->setPalette(p);
        m_detailGrid->horizontalHeader()->setStyleSheet(m_grid->horizontalHeader()->styleSheet());
        m_detailInspector->setColours(colours.inspectorTitle, colours.inspectorData);
    }
}
