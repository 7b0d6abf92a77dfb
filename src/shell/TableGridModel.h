#pragma once

#include "shell/TableFormColours.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QItemSelectionModel;
class TmeDBISAMTable;

// One grid column: the field it shows, its caption and its width in characters.
struct GridColumn
{
    QString field;
    QString caption;
    int widthChars = 10;
};

// The rows of a cursor as a read-only table model. Rows are read without moving the cursor; the cursor's
// signals keep the model in step (a change of the record list resets it, a change of the current record
// repaints). Rows are painted in the settings' colours: odd and even rows, the current row in the active
// row colour; a per-row colour hook may override the background of a row. In a multi-select grid the selected
// rows are painted in the multi-select colour, and the current row, when selected, in the active-select colour.
// Rows in one of these marked colours get black or white text, whichever reads on it.
class TableGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using RowColourHook = std::function<QColor(int row)>;
    // The text colour of a row (invalid: the default); marked tells whether the row is in a marked colour.
    using RowTextColourHook = std::function<QColor(int row, bool marked)>;
    // True for a row painted in a marked colour (current or selected): the view draws no highlight of its own.
    static constexpr int MarkedRole = Qt::UserRole + 1;

    TableGridModel(TmeDBISAMTable& table, const QList<GridColumn>& columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QList<GridColumn>& columns() const { return m_columns; }
    void setColours(const TableFormColours& colours);
    const TableFormColours& colours() const { return m_colours; }
    void setRowColourHook(RowColourHook hook) { m_rowColour = std::move(hook); }
    void setRowTextColourHook(RowTextColourHook hook) { m_rowTextColour = std::move(hook); }
    // A row drawn in colours of the window's own, the current row included (e.g. fraudulent sales): the
    // background and text colour; an invalid colour keeps the normal one. Nothing: the normal colours.
    struct RowStyle
    {
        QColor background;
        QColor text;
    };
    using RowStyleHook = std::function<std::optional<RowStyle>(int row, bool current)>;
    void setRowStyleHook(RowStyleHook hook)
    {
        m_rowStyle = std::move(hook);
        repaintRows();
    }
    // The view's selection of a multi-select grid; nullptr for a single-select grid, whose selection is the
    // current row.
    void setMultiSelection(QItemSelectionModel* selection);
    // The row of the cursor's current record, -1 when there is none.
    int currentRow() const;
    // Re-reads the row count; resets the model when it changed.
    void sync();

private:
    void recordListChanged();
    void currentRecordChanged();
    void repaintRows();
    // The background of a row and whether it is a marked colour.
    QColor rowBackground(int row, bool& marked) const;

    TmeDBISAMTable& m_table;
    QList<GridColumn> m_columns;
    QList<int> m_fieldIndexes;
    TableFormColours m_colours;
    RowColourHook m_rowColour;
    RowTextColourHook m_rowTextColour;
    RowStyleHook m_rowStyle;
    QPointer<QItemSelectionModel> m_selection;
    QMetaObject::Connection m_selectionConnection;
    int m_rows = 0;
};
