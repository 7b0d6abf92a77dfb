/*
 * Adds two things to a table window: copying a record, and editing its rich text in a modal
 * dialog. A copy travels through m_copyValues, which the starting-values callback hands to the add
 * that CopyExecute starts. The inspector shows only whether there is a text, and both its ellipsis
 * and a double-click in the grid's text column lead to TextExecute. A derived window places
 * textRow() among its rows, calls finishTextSetup() afterwards, and can hook into the editor and
 * the record check.
 */
#include "replies/gui/RichTextRecordForm.h"

#include "datamodule/DataMod.h"
#include "shell/InspectorRow.h"
#include "shell/RichTextEditor.h"
#include "store/TableDefinition.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString TextField = u"Text"_s;
const QString DescriptionField = u"Description"_s;
constexpr int DescriptionSize = 30;
} // namespace

// The callback empties m_copyValues as it hands the values over, so one copy feeds one add.
RichTextRecordForm::RichTextRecordForm(const QString& formKey, TDataModule1& dm, TmeDBISAMTable& table, Names names,
                                       QWidget* parent)
    : TableForm(formKey, dm, table, parent), m_names(std::move(names))
{
    // A copy starts with the copied values; an ordinary add with none of its own.
    setStartingValues([this] { return std::exchange(m_copyValues, {}); });
    m_copy = addWindowAction(
        m_names.copyAction, u"Cop&y"_s, QIcon(), [this] { CopyExecute(); }, [this] { return canEdit(); });
    m_textAction = addWindowAction(
        m_names.textAction, m_names.textCaption, QIcon(), [this] { TextExecute(); }, [this] { return textEnabled(); });
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, &RichTextRecordForm::showTextRow);
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, &RichTextRecordForm::showTextRow);
}

RichTextRecordForm::~RichTextRecordForm() = default;

InspectorRowDef RichTextRecordForm::textRow() const
{
    // The method is const, but the ellipsis runs guard and TextExecute, which are not. The row
    // keeps this pointer, so it must not be used after the window is gone.
    auto* self = const_cast<RichTextRecordForm*>(this);
    // The inspector fills its rows again whenever it opens; the row says whether there is a text, never shows it.
    return {
        .caption = u"Email Text"_s,
        .field = TextField,
        .readOnly = true,
        .ellipsis = [self] { self->guard([self] { self->TextExecute(); }); },
        .shownText =
            [](TmeDBISAMTable& table) { return table.value(TextField).toString().isEmpty() ? u"Empty"_s : u"Yes"_s; }};
}

// Needs the grid columns and the inspector rows in place. With the columns number, product,
// description and text, m_textColumn becomes 3.
void RichTextRecordForm::finishTextSetup()
{
    const QList<GridColumn>& columns = gridModel()->columns();
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].field == TextField)
            m_textColumn = i;
    // A read-only row's ellipsis starts disabled; this one follows the text action.
    if (InspectorRow* row = inspector()->rowForField(TextField); row && row->ellipsisButton()) {
        QToolButton* button = row->ellipsisButton();
        connect(m_textAction, &QAction::changed, button,
                [this, button] { button->setEnabled(m_textAction->isEnabled()); });
        // The signal reports later changes only, so the present state is copied once by hand.
        button->setEnabled(m_textAction->isEnabled());
    }
    showTextRow();
}

// The prefix takes 7 of the 30 characters, so at most the first 23 of the old description survive.
QString RichTextRecordForm::copyDescription(const QString& description)
{
    return (u"(copy) "_s + description).left(DescriptionSize);
}

// During an edit even an empty text may be opened, since it can be written there. While browsing
// there must be something to read.
bool RichTextRecordForm::textEnabled() const
{
    if (editing())
        return true;
    return browsing() && m_table.recordCount() > 0 && !m_table.value(TextField).toString().isEmpty();
}

void RichTextRecordForm::showTextRow()
{
    // The table's signals are connected before the derived window has added its rows, so the row
    // may not exist yet.
    InspectorRow* row = inspector()->rowForField(TextField);
    if (!row || !row->lineEdit() || !m_table.active())
        return;
    // With no records and no edit there is no field to read. The first record being added to an
    // empty table is an edit, so its own value is read.
    const bool empty =
        m_table.recordCount() == 0 && !m_table.isEditing() ? true : m_table.value(TextField).toString().isEmpty();
    row->lineEdit()->setText(empty ? u"Empty"_s : u"Yes"_s);
}

void RichTextRecordForm::CopyExecute()
{
    if (!canEdit())
        return;
    QHash<QString, QVariant> values;
    // The automatic number is left out, so the copy doesn't claim the number of its source.
    for (const FieldDef& field : m_table.definition().fields)
        if (field.type != FieldType::AutoInc)
            values.insert(field.name, m_table.value(field.name));
    values.insert(DescriptionField, copyDescription(m_table.value(DescriptionField).toString()));
    m_copyValues = values;
    AddExecute();
    // If the add never asked for its starting values, they would otherwise turn up in the next
    // ordinary add.
    m_copyValues.clear();
}

void RichTextRecordForm::TextExecute()
{
    // exec() runs its own event loop, so a second call can arrive while the dialog is open;
    // m_dialog turns it away.
    if (!textEnabled() || m_dialog)
        return;
    QDialog dialog(this);
    dialog.setObjectName(u"TextEditorDialog"_s);
    dialog.setWindowTitle(windowTitle());
    auto* layout = new QVBoxLayout(&dialog);
    auto* editor = new RichTextEditor(&dialog);
    editor->setCustomColours(RichTextEditor::coloursFromLines(m_dm.customColors()));
    editor->setHtml(m_table.value(TextField).toString());
    const bool writable = editing();
    editor->setReadOnly(!writable);
    if (writable)
        prepareEditor(*editor);
    layout->addWidget(editor);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(620, 460);
    editor->textEdit()->setFocus();
    m_dialog = &dialog;
    const int answer = dialog.exec();
    // The dialog lives on the stack, so the pointer is cleared as soon as exec() returns.
    m_dialog = nullptr;
    // The record may have left its edit while the dialog was open (a closing window); then nothing is stored.
    if (answer != QDialog::Accepted || !writable || !editing())
        return;
    // An empty document is stored as null rather than as its HTML, whose markup would make the
    // text count as present.
    m_table.setValue(TextField, editor->isEmpty() ? QVariant() : QVariant(editor->html()));
    inspector()->reload();
    showTextRow();
}

std::optional<CheckFailure> RichTextRecordForm::checkRecord()
{
    // The first empty field in the order of the list ends the check. A null value reads as empty,
    // while a number 0 reads as "0" and passes.
    for (const QString& field : m_names.required)
        if (m_table.value(field).toString().isEmpty())
            return CheckFailure{field, u"This field is required"_s};
    return extraCheck();
}

std::optional<QString> RichTextRecordForm::deleteQuestion()
{
    return u"Delete %1?"_s.arg(m_table.value(DescriptionField).toString());
}

void RichTextRecordForm::recordShown()
{
    showTextRow();
}

bool RichTextRecordForm::eventFilter(QObject* watched, QEvent* event)
{
    // Mouse events of a table view arrive at its viewport, not at the view itself.
    if (watched == grid()->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // During an edit the double-click is swallowed, so it neither moves to another record nor
        // reaches the base class.
        if (m_table.isEditing())
            return true;
        const QModelIndex index = grid()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid() && index.column() == m_textColumn && m_table.recordCount() > 0) {
            guard([&] {
                // A false result is accepted when the clicked row is already the current one.
                // Otherwise the move did not happen, and going on would open the text of a
                // different record.
                if (!moveToRow(index.row()) && index.row() != gridModel()->currentRow())
                    return;
                TextExecute();
            });
            return true;
        }
    }
    return TableForm::eventFilter(watched, event);
}
