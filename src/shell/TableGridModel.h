#pragma once

#include "shell/TableFormColours.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QString>
#include <functional>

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
// row colour with white text; a per-row colour hook may override the background of a row.
class TableGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using RowColourHook = std::function<QColor(int row)>;

    TableGridModel(TmeDBISAMTable& table, const QList<GridColumn>& columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QList<GridColumn>& columns() const { return m_columns; }
    void setColours(const TableFormColours& colours);
    const TableFormColours& colours() const { return m_colours; }
    void setRowColourHook(RowColourHook hook) { m_rowColour = std::move(hook); }
    // The row of the cursor's current record, -1 when there is none.
    int currentRow() const;
    // Re-reads the row count; resets the model when it changed.
    void sync();

private:
    void recordListChanged();
    void currentRecordChanged();

    TmeDBISAMTable& m_table;
    QList<GridColumn> m_columns;
    QList<int> m_fieldIndexes;
    TableFormColours m_colours;
    RowColourHook m_rowColour;
    int m_rows = 0;
};
