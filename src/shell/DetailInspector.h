#pragma once

#include "shell/InspectorRow.h"

#include <QColor>
#include <QHash>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <vector>

class DisplayFormats;
class QGridLayout;
class TmeDBISAMTable;

// The detail inspector of a table window: a column of captioned editors over the current record of a
// cursor, declared row by row (InspectorRowDef). Editors follow the record; a change typed into an editor
// is written into the record at once, after beginEdit has put a browsing record into edit (or refused,
// which leaves the record as it was). While a record is browsed the wheel over a list or number row only
// scrolls the inspector. Required rows have their caption painted red while the field is empty.
class DetailInspector : public QScrollArea
{
    Q_OBJECT

public:
    explicit DetailInspector(TmeDBISAMTable& table, QWidget* parent = nullptr);
    ~DetailInspector() override;

    InspectorRow* addRow(const InspectorRowDef& def);
    void addRows(const QList<InspectorRowDef>& defs);
    InspectorRow* addRow(const QString& caption, const QString& field, EditorKind kind = EditorKind::Text,
                         bool subRow = false);
    // By caption as declared.
    InspectorRow* row(const QString& caption) const;
    InspectorRow* rowForField(const QString& field) const;
    const std::vector<std::unique_ptr<InspectorRow>>& rows() const { return m_rows; }

    // Asked before the first change to a browsing record; it should put the record into edit and return
    // whether the change may go ahead.
    void setBeginEdit(std::function<bool()> beginEdit) { m_beginEdit = std::move(beginEdit); }
    // How amounts and dates are shown and read; the live data module's unless set.
    void setFormats(const DisplayFormats* formats) { m_formats = formats; }
    void setColours(const QColor& title, const QColor& data);
    // Editors from the current record, the rows shown for it, and the red captions.
    void reload();
    void refreshRequired();
    void clearRequired();
    // Shows the row's editor and gives it the focus.
    void focusRow(InspectorRow* row);
    // The first shown row (where a new record starts).
    InspectorRow* firstShownRow() const;

    // Tall enough for every shown row.
    QSize sizeHint() const override;

signals:
    // A value typed into a row was written into the record.
    void fieldEdited(const QString& field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const DisplayFormats* formats() const;
    void connectEditor(InspectorRow* row);
    bool beginEditing();
    void write(InspectorRow* row);
    void pickFile(InspectorRow* row);
    void applyShown();
    void paintRow(InspectorRow* row);
    InspectorRow* rowOfEditor(QObject* editor) const;
    bool keyChangesText(QEvent* event) const;

    TmeDBISAMTable& m_table;
    const DisplayFormats* m_formats = nullptr;
    QWidget* m_body;
    QGridLayout* m_grid;
    std::vector<std::unique_ptr<InspectorRow>> m_rows;
    std::function<bool()> m_beginEdit;
    QColor m_titleColour;
    QColor m_dataColour;
    // What each row was last painted with: a reload repaints only the rows whose colours change (setting a
    // palette resolves it through the whole widget tree).
    struct Painted
    {
        bool red;
        QColor title;
        QColor data;
        QColor text;
        bool operator==(const Painted&) const = default;
    };
    QHash<const InspectorRow*, Painted> m_painted;
    bool m_loading = false;
    bool m_writing = false;
    void follow();
};
