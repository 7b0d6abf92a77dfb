#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTextEdit;
class TDataModule1;
class TmeDBISAMTable;

// An editor of one small table on a settings page: a drop-down of the records by description (enabled only
// while the table has records), detail boxes bound to the current record and a navigator (Insert, Delete,
// Edit, Post, Cancel). Insert and Edit put an editable "Description" box in the list's place; Post and Cancel
// bring the list back on the current record. The boxes are read-only while browsing and written into the
// record when it is posted. What differs per table is data: the rules below.
class RecordEditor : public QWidget
{
    Q_OBJECT

public:
    // A refusal: the message to show, or nothing when the step may go on.
    using Refusal = std::function<std::optional<QString>(TmeDBISAMTable&)>;
    using Hook = std::function<void(TmeDBISAMTable&)>;

    struct Rules
    {
        // The field the list shows and the "Description" box edits.
        QString descriptionField = QStringLiteral("Description");
        // Checked before the question (e.g. "You cannot Delete this Record").
        Refusal refuseDelete;
        // Checked before an edit starts (e.g. "You cannot Alter this Record").
        Refusal refuseEdit;
        // The delete question; "Delete %s?" with the description when not set.
        std::function<QString(TmeDBISAMTable&)> deleteQuestion;
        // Checked after the user said Yes (e.g. a window that must be closed first).
        Refusal refuseAfterQuestion;
        // Runs in the delete's transaction before the record goes (cascades); a throw undoes all of it.
        Hook beforeDelete;
        // After the delete, with the deleted record's values by field name.
        std::function<void(TmeDBISAMTable&, const QVariantMap& deleted)> afterDelete;
        // Fills a new record after the table's own defaults.
        Hook afterInsert;
        Hook afterPost;
    };

    RecordEditor(TDataModule1& dm, TmeDBISAMTable& table, const QString& name, QWidget* parent = nullptr);

    void setRules(Rules rules) { m_rules = std::move(rules); }
    const Rules& rules() const { return m_rules; }

    // Binds a box to a field of the current record. A required box must not be empty when the record is
    // posted ("This field is required", its tab shown, the box focused).
    void bindLineEdit(QLineEdit* box, const QString& field, bool required = false);
    // A password: shown as asterisks, read and written through the field's display and input rules (stored
    // encrypted); written only when it was changed, so an unreadable stored value is never overwritten.
    void bindPassword(QLineEdit* box, const QString& field, bool required = false);
    // A real number typed in the locale's notation.
    void bindNumber(QLineEdit* box, const QString& field, bool required = false);
    void bindCheckBox(QCheckBox* box, const QString& field);
    void bindSpinBox(QSpinBox* box, const QString& field);
    // The item index (plus offset) is the stored number.
    void bindComboIndex(QComboBox* box, const QString& field, int offset = 0);
    // The item text is the stored text.
    void bindComboText(QComboBox* box, const QString& field);
    // Rich text stored as HTML.
    void bindTextEdit(QTextEdit* box, const QString& field, bool required = false);
    // Anything else: load from the record, write into it, whether it counts as empty and how it is opened for
    // editing (enabled only while editing when not given).
    void bindCustom(QWidget* box, std::function<void(TmeDBISAMTable&)> load, std::function<void(TmeDBISAMTable&)> write,
                    std::function<bool()> isEmpty = {}, bool required = false,
                    std::function<void(bool)> setEditable = {});

    TmeDBISAMTable& table() const { return m_table; }
    bool isEditing() const;
    QComboBox* list() const { return m_list; }
    QLineEdit* descriptionBox() const { return m_description; }
    QPushButton* button(const QString& caption) const;

    // The navigator's steps. Each shows its own messages; none throws a store error.
    void insertRecord();
    void editRecord();
    // True when the record is browsing afterwards (posted, or nothing was being edited).
    bool postRecord();
    void cancelRecord();
    void deleteRecord();
    // Shows the records again (after a range change or another editor's change to this table).
    void reload();
    // Goes to the record with the description shown in the list; false when there is none.
    bool showRecord(const QString& description);

signals:
    // Insert, Edit, Post or Cancel changed whether a record is being edited.
    void editingChanged(bool editing);
    // The current record changed while browsing.
    void recordShown();

private:
    struct Binding
    {
        QWidget* box;
        std::function<void(TmeDBISAMTable&)> load;
        std::function<void(TmeDBISAMTable&)> write;
        std::function<bool()> isEmpty;
        std::function<void(bool)> setEditable;
        bool required;
    };
    void addBinding(Binding binding);
    void loadBoxes();
    void writeBoxes();
    void refillList();
    void updateState();
    void showBox(QWidget* box);
    void limitDescription();
    void fail(QWidget* box, const QString& message);

    TDataModule1& m_dm;
    TmeDBISAMTable& m_table;
    Rules m_rules;
    QList<Binding> m_bindings;
    QStackedWidget* m_stack;
    QComboBox* m_list;
    QLineEdit* m_description;
    QList<QPushButton*> m_buttons;
    bool m_filling = false;
    bool m_wasEditing = false;
};
