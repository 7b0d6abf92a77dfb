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
// row colour. In a multi-select grid the selected rows are painted in the multi-select colour, and the current
// row, when selected, in the active-select colour. Rows in one of these marked colours get black or white text,
// whichever reads on it. A row-style hook may give a row colours of the window's own (e.g. fraudulent sales).
class TableGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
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
    // A row's own colours; an invalid colour keeps the normal one. The background and text of a row that is not
    // marked; the background that replaces the active-row colour of the current row (a selected row keeps the
    // selection colour); the text of a marked row.
    struct RowStyle
    {
        QColor background;
        QColor text;
        QColor markedBackground;
        QColor markedText;
    };
    // Nothing: the normal colours.
    using RowStyleHook = std::function<std::optional<RowStyle>(int row, bool current)>;
    void setRowStyleHook(RowStyleHook hook)
    {
        m_rowStyle = std::move(hook);
        repaintColours();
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
    void recordValuesChanged();
    void currentRecordChanged();
    void repaintRows();
    // The rows' colours only: their texts and sizes are as they were.
    void repaintColours();
    std::optional<RowStyle> rowStyle(int row, bool current) const;
    // The background of a row, given its style, and whether it is a marked colour.
    QColor rowBackground(int row, const std::optional<RowStyle>& style, bool& marked) const;

    TmeDBISAMTable& m_table;
    QList<GridColumn> m_columns;
    QList<int> m_fieldIndexes;
    TableFormColours m_colours;
    RowStyleHook m_rowStyle;
    QPointer<QItemSelectionModel> m_selection;
    QMetaObject::Connection m_selectionConnection;
    int m_rows = 0;
    bool m_countingRows = false;
    int m_markedRow = -1; // the row whose header shows the current-record marker
};
