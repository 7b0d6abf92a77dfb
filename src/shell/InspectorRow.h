#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class DisplayFormats;
class InspectorDateEdit;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class TmeDBISAMTable;

// The kinds of editor an inspector row can have.
enum class EditorKind
{
    Text,      // line edit; typed text goes through the field's input rule
    Money,     // line edit reading a typed amount in the active currency
    Spin,      // whole number
    Check,     // boolean
    FixedList, // one of a fixed list of texts, each standing for a stored value
    Lookup,    // a record of another cursor, shown with several columns
    Date       // calendar date typed in the short date format or picked; empty is no date
};

// One row of an inspector as a window declares it, with designated initializers in this order:
//     {.caption = u"Price"_s, .field = u"Price"_s, .kind = EditorKind::Money, .moneyLimits = true}
struct InspectorRowDef
{
    QString caption{}; // the row's name; what is shown may add the currency symbol
    QString field{};
    EditorKind kind = EditorKind::Text;
    bool subRow = false;
    bool required = false; // drawn red while a new record leaves it empty
    bool readOnly = false;
    bool moneyLimits = false;                // Money: at most four integer digits and two decimals
    bool symbolCaption = false;              // Money: the caption is followed by a blank and the active currency symbol
    bool password = false;                   // shown as asterisks
    int typedLimit = 0;                      // Text: the most characters typed; 0 takes the field's size
    QString inputMask{};                     // Text
    int minimum = 0;                         // Spin
    int maximum = 65535;                     // Spin
    QList<QPair<QString, QVariant>> items{}; // FixedList: text, stored value
    TmeDBISAMTable* lookupTable = nullptr;   // Lookup: the cursor offering the records
    QString lookupKeyField{};                // Lookup: the field whose value is stored
    QStringList lookupColumns{};             // Lookup: the fields shown, the first in the box
    QString fileFilter{};                    // a file picker on the ellipsis: "project files (*.arm)"
    std::function<QString(TmeDBISAMTable&)> fileStartFolder{}; // where the picker starts on an empty field
    std::function<void()> ellipsis{};                          // an ellipsis button that runs this
    std::function<bool(TmeDBISAMTable&)> shownWhen{};          // the row shows only for records it accepts
    // Lookup: asked before the list opens; false keeps it closed (the window said why or offered to add).
    std::function<bool()> listOpening{};
    // Lookup: the text shown (and as hint) for a stored value that no record of the list stands for.
    std::function<QString(TmeDBISAMTable&)> unlistedText{};
    // Text rows: the text shown instead of the field's (e.g. "Empty" or "Yes" for a kept text); read-only.
    std::function<QString(TmeDBISAMTable&)> shownText{};
};
// A row with no field is the window's own: what is typed stays in the editor for the window to read.

// One row of a detail inspector: its caption, editor and optional ellipsis button.
class InspectorRow
{
public:
    InspectorRow(const InspectorRowDef& def, QWidget* parent);

    const InspectorRowDef& def() const { return m_def; }
    const QString& field() const { return m_def.field; }
    QLabel* captionLabel() const { return m_caption; }
    QWidget* editor() const { return m_editor; }
    // The line edit typed into (Text, Money and Date rows), else nullptr.
    QLineEdit* lineEdit() const { return m_line; }
    QToolButton* ellipsisButton() const { return m_ellipsis; }

    bool required() const { return m_required; }
    // Marks the row required beyond its declaration (until clearRequired).
    void setRequired(bool on) { m_required = on; }
    bool isShown() const { return m_shown; }
    void setShown(bool on);
    // The editor takes no wheel notches and keys of its own while the record is browsed.
    bool takesWheel() const;

    // Settings of the row that depend on the open table and the active currency.
    void prepare(TmeDBISAMTable& table, const DisplayFormats* formats);
    // Puts the field's value of the current record into the editor.
    void load(TmeDBISAMTable& table, const DisplayFormats* formats);
    // The value the editor holds, ready to store; nothing when its text cannot be stored (yet).
    std::optional<QVariant> editorValue(const DisplayFormats* formats) const;
    // Stores an editorValue: typed text through the field's input rule, other values as they are.
    void store(TmeDBISAMTable& table, const QVariant& value) const;
    // True when the field of the current record holds no value.
    bool fieldEmpty(TmeDBISAMTable& table) const;
    // Reads the lookup list again from its cursor (rows are read as the list shows them).
    void refillLookup();
    // Lookup: the list's row of a stored value, -1 when no record of the list has it.
    int lookupRowOf(const QVariant& value) const;

    // Money rows: the typed amount stripped of symbol, blanks and grouping (entering in edit mode), and
    // completed to two decimals (leaving).
    static QString enterMoneyText(const QString& text, const DisplayFormats* formats);
    static QString leaveMoneyText(const QString& text, const DisplayFormats* formats);

private:
    InspectorRowDef m_def;
    QLabel* m_caption;
    QWidget* m_editor = nullptr;
    QLineEdit* m_line = nullptr;
    InspectorDateEdit* m_date = nullptr;
    QToolButton* m_ellipsis = nullptr;
    bool m_required = false;
    bool m_shown = true;
};
