#include "shell/TableGridModel.h"

#include "store/StoreError.h"

#include "store/meDBISAMTable.h"

#include <QItemSelectionModel>

TableGridModel::TableGridModel(TmeDBISAMTable& table, const QList<GridColumn>& columns, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_columns(columns)
{
    // One index per column, in column order, so that data() needs no lookup by name while
    // painting.
    for (const GridColumn& c : m_columns)
        m_fieldIndexes << m_table.fieldIndex(c.field);
    // The first count is taken before the signals are connected, so news raised by the counting
    // itself does not reach the model. A closed table has no rows.
    m_rows = m_table.active() ? m_table.recordCount() : 0;
    m_markedRow = currentRow();
    connect(&m_table, &TmeDBISAMTable::dataSetChanged, this, &TableGridModel::recordListChanged);
    connect(&m_table, &TmeDBISAMTable::recordsChanged, this, &TableGridModel::recordValuesChanged);
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, &TableGridModel::currentRecordChanged);
    // A state change matters as much as a move: entering Insert leaves no current row, and editing
    // switches the current row's texts to the edit buffer.
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, &TableGridModel::currentRecordChanged);
}

int TableGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TableGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

int TableGridModel::currentRow() const
{
    // A record being inserted has no row among the counted ones, so no row is current meanwhile.
    if (!m_table.active() || m_table.state() == TableState::Insert)
        return -1;
    // Record numbers start at 1 and rows at 0: record 1 is row 0.
    return m_table.recNo() - 1;
}

QVariant TableGridModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const bool current = row == currentRow();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // A negative index, whether stored or the fallback, yields an empty text instead of a
        // read.
        const int field = m_fieldIndexes.value(index.column(), -1);
        if (field < 0 || !m_table.active())
            return QString();
        // The current record may hold typed values not yet posted: show the buffer.
        if (current && m_table.isEditing())
            return m_table.field(field).displayText();
        // Painting must not throw: a row the store cannot read now shows empty until the next repaint.
        try {
            return m_table.displayTextAt(row, field);
        } catch (const StoreError&) {
            return QString();
        }
    }
    case Qt::BackgroundRole: {
        bool marked = false;
        const QColor c = rowBackground(row, rowStyle(row, current), marked);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::ForegroundRole: {
        const std::optional<RowStyle> style = rowStyle(row, current);
        bool marked = false;
        const QColor c = rowBackground(row, style, marked);
        // A style without a valid text colour falls through to the automatic choice below.
        if (style)
            if (const QColor& text = marked ? style->markedText : style->text; text.isValid())
                return text;
        // An empty value leaves an unmarked row with the view's own text colour.
        if (!marked)
            return {};
        // The grey value of the background decides: yellow (255, 255, 0) gives 215 and black text,
        // dark blue (0, 0, 128) gives 20 and white text.
        return QColor(qGray(c.rgb()) < 128 ? Qt::white : Qt::black);
    }
    case MarkedRole: {
        bool marked = false;
        rowBackground(row, rowStyle(row, current), marked);
        return marked;
    }
    default:
        return {};
    }
}

std::optional<TableGridModel::RowStyle> TableGridModel::rowStyle(int row, bool current) const
{
    return m_rowStyle ? m_rowStyle(row, current) : std::nullopt;
}

// Colours are tried from strongest to weakest: selection, current row, the row's own style,
// striping. An invalid colour passes the decision on to the next candidate, and marked ends up
// true only if one of the first two supplied the result.
QColor TableGridModel::rowBackground(int row, const std::optional<RowStyle>& style, bool& marked) const
{
    const bool current = row == currentRow();
    marked = true;
    if (m_selection && m_selection->isRowSelected(row)) {
        const QColor& c = current ? m_colours.activeSelect : m_colours.multiSelect;
        if (c.isValid())
            return c;
    }
    if (current) {
        if (style && style->markedBackground.isValid())
            return style->markedBackground;
        if (m_colours.activeRow.isValid())
            return m_colours.activeRow;
    }
    marked = false;
    if (style && style->background.isValid())
        return style->background;
    // Striping counts from zero: row 0 takes the grid colour, row 1 the alternate one.
    return row % 2 ? m_colours.alternateRow : m_colours.grid;
}

void TableGridModel::setMultiSelection(QItemSelectionModel* selection)
{
    disconnect(m_selectionConnection);
    m_selection = selection;
    if (selection)
        m_selectionConnection =
            connect(selection, &QItemSelectionModel::selectionChanged, this, &TableGridModel::repaintColours);
    repaintColours();
}

void TableGridModel::repaintRows()
{
    // With no rows or no columns the bottom right index would be invalid, so nothing is emitted.
    if (m_rows > 0 && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
}

void TableGridModel::repaintColours()
{
    // Told only of the colour roles, the headers know no section's size can change and do not walk every row
    // to see whether one sizes itself to its contents. The views repaint the rows whatever roles are named, so
    // the delegates' marked rows follow too.
    if (m_rows > 0 && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

QVariant TableGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_columns.size()) {
        if (role == Qt::DisplayRole)
            return m_columns[section].caption;
        if (role == Qt::BackgroundRole && m_colours.title.isValid())
            return m_colours.title;
    }
    if (orientation == Qt::Vertical && role == Qt::DisplayRole && section >= 0 && section < m_rows)
        return section == currentRow() ? QStringLiteral("\u25B6") : QString();
    return {};
}

void TableGridModel::setColours(const TableFormColours& colours)
{
    m_colours = colours;
    repaintColours();
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

// Unlike recordListChanged(), leaves the model alone when the count is the same, so the view keeps
// its selection and scroll position.
void TableGridModel::sync()
{
    const int rows = m_table.active() ? m_table.recordCount() : 0;
    if (rows != m_rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        m_markedRow = currentRow();
    }
}

void TableGridModel::recordListChanged()
{
    // A cursor reads its list when first asked for its count, and says so: that news is this very call.
    if (m_countingRows)
        return;
    // The flag covers just the count, so a nested call returns early and cannot start a second
    // reset inside this one.
    m_countingRows = true;
    const int rows = m_table.active() ? m_table.recordCount() : 0;
    m_countingRows = false;
    // The reset happens even when the count is unchanged, because different records or another
    // order can have the same count. The new count is stored between begin and end, as views read
    // it again once the reset ends.
    beginResetModel();
    m_rows = rows;
    endResetModel();
    m_markedRow = currentRow();
}

void TableGridModel::recordValuesChanged()
{
    // The same rows in the same order: their texts are painted again, the view keeps its layout.
    const int rows = m_table.active() ? m_table.recordCount() : 0;
    // dataChanged cannot tell a view that rows came or went, so a different count needs the reset.
    if (rows != m_rows)
        recordListChanged();
    else
        repaintRows();
}

void TableGridModel::currentRecordChanged()
{
    const int rows = m_table.active() ? m_table.recordCount() : 0;
    if (rows != m_rows) {
        recordListChanged();
        return;
    }
    repaintColours();
    // Only the rows the marker leaves and reaches change: a header told of every row walks a million of them.
    const int row = currentRow();
    for (const int changed : {m_markedRow, row})
        if (changed >= 0 && changed < m_rows)
            emit headerDataChanged(Qt::Vertical, changed, changed);
    m_markedRow = row;
}
