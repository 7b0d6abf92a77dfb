#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QLabel;
class QToolButton;
class QValidator;
class QWidget;
class TmeDBISAMTable;

// The kinds of editor an inspector row can have.
enum class EditorKind
{
    Text,      // line edit
    Masked,    // line edit with an input mask
    Spin,      // whole number
    Check,     // boolean
    FixedList, // one of a fixed list of texts, each standing for a stored value
    Lookup,    // a record of another cursor, shown with several columns
    Date,      // calendar date, empty allowed
    ReadOnly   // shown, never edited
};

// What a window declares for one row of its inspector.
struct InspectorRowSpec
{
    QString caption;
    QString field;
    EditorKind kind = EditorKind::Text;
    bool subRow = false;
    QString inputMask;                     // Masked
    int minimum = 0;                       // Spin
    int maximum = 65535;                   // Spin
    QList<QPair<QString, QVariant>> items; // FixedList: text, stored value
    TmeDBISAMTable* lookupTable = nullptr; // Lookup: the cursor offering the records
    QString lookupKeyField;                // Lookup: the field whose value is stored
    QStringList lookupColumns;             // Lookup: the fields shown, the first in the box
    std::function<void()> ellipsis;        // an ellipsis button that runs this
};

// One row of a detail inspector: its caption, editor and optional ellipsis button. Text rows may convert
// between what is typed and what is stored (prices): readText turns typed text into the stored value,
// enterText prepares the text when the editor is entered while editing, leaveText completes it on leaving.
class InspectorRow
{
public:
    InspectorRow(const InspectorRowSpec& spec, QWidget* parent);

    const InspectorRowSpec& spec() const { return m_spec; }
    const QString& field() const { return m_spec.field; }
    QLabel* captionLabel() const { return m_caption; }
    QWidget* editor() const { return m_editor; }
    QToolButton* ellipsisButton() const { return m_ellipsis; }

    void setCaption(const QString& caption);
    bool required() const { return m_required; }
    void setRequired(bool on) { m_required = on; }
    bool isShown() const { return m_shown; }
    void setShown(bool on);
    void setValidator(QValidator* validator);

    // Puts the field's value of the current record into the editor.
    void load(TmeDBISAMTable& table);
    // The editor's value as it is to be stored.
    QVariant editorValue() const;
    // True when the field of the current record holds no value.
    bool fieldEmpty(TmeDBISAMTable& table) const;
    // Fills the lookup list again from its cursor.
    void refillLookup();

    std::function<QVariant(const QString&)> readText;
    std::function<QString(const QString&)> enterText;
    std::function<QString(const QString&)> leaveText;

private:
    InspectorRowSpec m_spec;
    QLabel* m_caption;
    QWidget* m_editor = nullptr;
    QToolButton* m_ellipsis = nullptr;
    bool m_required = false;
    bool m_shown = true;
};
