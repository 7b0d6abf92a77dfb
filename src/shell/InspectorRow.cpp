#include "shell/InspectorRow.h"

#include "base/DisplayFormats.h"
#include "shell/InspectorDateEdit.h"
#include "store/meDBISAMTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

namespace {
// The records of a lookup cursor as a list model. Rows are read only as the list shows them, so a list over
// hundreds of thousands of records opens at once; the cursor's signals keep the row count in step.
class LookupModel : public QAbstractTableModel
{
public:
    LookupModel(TmeDBISAMTable* table, const QString& keyField, const QStringList& columns, QObject* parent)
        : QAbstractTableModel(parent), m_table(table), m_keyField(keyField), m_columnNames(columns)
    {
        if (!m_table)
            return;
        connect(m_table, &TmeDBISAMTable::dataSetChanged, this, &LookupModel::reread);
        connect(m_table, &TmeDBISAMTable::recordsChanged, this, &LookupModel::repaint);
    }

    TmeDBISAMTable* table() const { return m_table; }

    // The rows are counted when first asked for: a list nobody opens costs no read of its records.
    void reread()
    {
        beginResetModel();
        m_counted = false;
        endResetModel();
    }

    // The same records in the same rows: only their texts may differ.
    void repaint()
    {
        if (m_counted && m_rows > 0 && !m_columns.isEmpty())
            emit dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        count();
        return m_rows;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_columnNames.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_columnNames.value(section);
        return QVariant();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        count();
        if (!index.isValid() || index.row() >= m_rows || !m_table || !m_table->active())
            return QVariant();
        if (role == Qt::DisplayRole) {
            const int field = m_columns.value(index.column(), -1);
            return field >= 0 ? m_table->displayTextAt(index.row(), field) : QString();
        }
        if (role == Qt::UserRole && index.column() == 0 && m_key >= 0)
            return m_table->valueAt(index.row(), m_key);
        return QVariant();
    }

    // The row of the record whose key is the value: found through the key's own order when the table has
    // one (no walk over the list), else by reading the list.
    int rowOf(const QVariant& value) const
    {
        count();
        if (!m_table || !m_table->active() || m_key < 0 || value.isNull() || !value.isValid())
            return -1;
        const auto keyOrder = [this](TmeDBISAMTable& t) {
            return t.indexFieldNames().size() == 1 &&
                   t.indexFieldNames().first().compare(m_keyField, Qt::CaseInsensitive) == 0;
        };
        if (m_table->isEditing())
            return -1;
        // The list's cursor usually still stands on the record the last look-up found.
        if (m_table->currentRecordId() >= 0 && sameKey(m_table->field(m_key).value(), value))
            return m_table->recNo() - 1;
        if (keyOrder(*m_table))
            return m_table->findKey({value}) ? m_table->recNo() - 1 : -1;
        // The list is in another order: the record is found in the table's key order, then shown in the list's.
        if (!m_byKey) {
            // An order on the key alone: the primary one or another index of the table.
            QString keyIndex;
            for (const IndexDef& index : m_table->definition().indexes)
                if (index.fields.size() == 1 && index.fields.first().compare(m_keyField, Qt::CaseInsensitive) == 0)
                    keyIndex = index.name;
            m_byKey = TmeDBISAMTable::openCursor(*m_table->database(), m_table->tableName(), keyIndex);
        }
        if (m_byKey && keyOrder(*m_byKey)) {
            bool found = m_byKey->findKey({value});
            if (!found) {
                // Records added since the key cursor last read its list.
                m_byKey->refresh();
                found = m_byKey->findKey({value});
            }
            if (!found)
                return -1;
            return m_table->gotoBookmark(m_byKey->currentRecordId()) ? m_table->recNo() - 1 : -1;
        }
        for (int r = 0; r < m_rows; ++r)
            if (sameKey(m_table->valueAt(r, m_key), value))
                return r;
        return -1;
    }

    // The first row at or after a typed text in the list's order, when the order starts with the shown
    // column; -1 when the list cannot be searched that way.
    int rowNear(const QString& text) const
    {
        if (!m_table || !m_table->active() || m_table->isEditing() || m_columnNames.isEmpty() ||
            m_table->indexFieldNames().value(0).compare(m_columnNames.first(), Qt::CaseInsensitive) != 0)
            return -1;
        m_table->findNearest({text});
        return m_table->recNo() - 1;
    }

private:
    static bool sameKey(const QVariant& stored, const QVariant& wanted)
    {
        return !stored.isNull() && (stored == wanted || stored.toString() == wanted.toString());
    }

    void count() const
    {
        if (m_counted)
            return;
        m_counted = true;
        m_columns.clear();
        m_key = -1;
        m_rows = 0;
        if (m_table && m_table->active()) {
            for (const QString& c : std::as_const(m_columnNames))
                m_columns << m_table->fieldIndex(c);
            m_key = m_table->fieldIndex(m_keyField);
            m_rows = m_table->recordCount();
        }
    }

    TmeDBISAMTable* m_table;
    QString m_keyField;
    QStringList m_columnNames;
    mutable std::unique_ptr<TmeDBISAMTable> m_byKey;
    mutable QList<int> m_columns;
    mutable int m_key = -1;
    mutable int m_rows = 0;
    mutable bool m_counted = false;
};

// The list of a lookup: typed letters go to the nearest record in the list's order (an index search, not a
// walk over every row).
class LookupView : public QTableView
{
public:
    using QTableView::QTableView;

    void keyboardSearch(const QString& search) override
    {
        auto* lookup = dynamic_cast<LookupModel*>(model());
        if (!lookup) {
            QTableView::keyboardSearch(search);
            return;
        }
        if (!m_typing.isValid() || m_typing.elapsed() > QApplication::keyboardInputInterval())
            m_typed.clear();
        m_typing.start();
        m_typed += search;
        const int row = lookup->rowNear(m_typed);
        if (row < 0) {
            QTableView::keyboardSearch(search);
            return;
        }
        const QModelIndex index = lookup->index(row, 0);
        setCurrentIndex(index);
        scrollTo(index, QAbstractItemView::PositionAtTop);
    }

    QString typed() const { return m_typed; }

private:
    QString m_typed;
    QElapsedTimer m_typing;
};

// A list that drops down under the box (not one placed over it), so opening it measures only the rows it
// shows, never every record of the list.
class DropDownStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A lookup box whose list may be refused before it opens.
class LookupBox : public QComboBox
{
public:
    explicit LookupBox(QWidget* parent) : QComboBox(parent)
    {
        auto* style = new DropDownStyle;
        style->setParent(this);
        setStyle(style);
    }
    std::function<bool()> opening;

    void showPopup() override
    {
        if (opening && !opening())
            return;
        QComboBox::showPopup();
    }
};
} // namespace

InspectorRow::InspectorRow(const InspectorRowDef& def, QWidget* parent) : m_def(def)
{
    m_caption = new QLabel(def.caption, parent);
    m_caption->setAutoFillBackground(true);
    m_caption->setContentsMargins(def.subRow ? 18 : 4, 0, 4, 0);
    switch (def.kind) {
    case EditorKind::Text:
    case EditorKind::Money: {
        m_line = new QLineEdit(parent);
        m_line->setFrame(false);
        if (!def.inputMask.isEmpty())
            m_line->setInputMask(def.inputMask);
        if (def.password)
            m_line->setEchoMode(QLineEdit::Password);
        m_line->setReadOnly(def.readOnly);
        m_editor = m_line;
        break;
    }
    case EditorKind::Spin: {
        auto* spin = new QSpinBox(parent);
        spin->setFrame(false);
        spin->setRange(def.minimum, def.maximum);
        m_editor = spin;
        break;
    }
    case EditorKind::Check:
        m_editor = new QCheckBox(parent);
        break;
    case EditorKind::FixedList: {
        auto* box = new QComboBox(parent);
        box->setFrame(false);
        for (const auto& [text, value] : def.items)
            box->addItem(text, value);
        m_editor = box;
        break;
    }
    case EditorKind::Lookup: {
        auto* box = new LookupBox(parent);
        box->opening = def.listOpening;
        box->setFrame(false);
        // The box is as wide as the inspector gives it: never measured over every record of the list.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
        auto* view = new LookupView(box);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->verticalHeader()->hide();
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->horizontalHeader()->setStretchLastSection(true);
        box->setModel(new LookupModel(def.lookupTable, def.lookupKeyField, def.lookupColumns, box));
        box->setView(view);
        m_editor = box;
        refillLookup();
        break;
    }
    case EditorKind::Date:
        m_date = new InspectorDateEdit(parent);
        m_line = m_date->lineEdit();
        m_line->setReadOnly(def.readOnly);
        m_date->calendarButton()->setEnabled(!def.readOnly);
        m_editor = m_date;
        break;
    }
    m_editor->setObjectName(def.field);
    if (takesWheel()) {
        // A notch of the wheel must not give the editor the focus; the inspector scrolls instead.
        m_editor->setFocusPolicy(Qt::StrongFocus);
        m_editor->setEnabled(!def.readOnly);
    } else if (def.kind == EditorKind::Check) {
        m_editor->setEnabled(!def.readOnly);
    }
    if (def.ellipsis || !def.fileFilter.isEmpty()) {
        m_ellipsis = new QToolButton(parent);
        m_ellipsis->setText(QStringLiteral("..."));
        m_ellipsis->setFocusPolicy(Qt::NoFocus);
        m_ellipsis->setEnabled(!def.readOnly);
    }
    // Buttons no taller than the editors, so that every row has the height of one line of text.
    QLineEdit probe;
    probe.setFrame(false);
    const int lineHeight = probe.sizeHint().height();
    if (m_ellipsis)
        m_ellipsis->setMaximumHeight(lineHeight);
    if (m_date)
        m_date->calendarButton()->setMaximumHeight(lineHeight);
}

void InspectorRow::setShown(bool on)
{
    m_shown = on;
    m_caption->setVisible(on);
    m_editor->setVisible(on);
    if (m_ellipsis)
        m_ellipsis->setVisible(on);
}

bool InspectorRow::takesWheel() const
{
    return m_def.kind == EditorKind::Spin || m_def.kind == EditorKind::FixedList || m_def.kind == EditorKind::Lookup;
}

void InspectorRow::prepare(TmeDBISAMTable& table, const DisplayFormats* formats)
{
    if (m_def.kind == EditorKind::Text && m_line) {
        int limit = m_def.typedLimit;
        if (limit <= 0 && table.active())
            if (const int i = table.fieldIndex(m_def.field); i >= 0 && table.fieldDef(i).type == FieldType::String)
                limit = table.fieldDef(i).size;
        if (limit > 0)
            m_line->setMaxLength(limit);
    }
    if (m_def.kind == EditorKind::Money && m_def.moneyLimits && formats) {
        const QString decimal = QRegularExpression::escape(formats->activeCurrency().decimalSymbol.left(1));
        const QString grouping = QRegularExpression::escape(formats->activeCurrency().groupingSymbol.left(1));
        // The shown money text (with grouping) must still be accepted; typed input is stripped first.
        QString pattern = QStringLiteral("^\\d{0,4}(%1\\d{0,2})?$").arg(decimal);
        if (!grouping.isEmpty())
            pattern = QStringLiteral("^(\\d{0,4}|\\d{1}%2\\d{3})(%1\\d{0,2})?$").arg(decimal, grouping);
        m_line->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), m_line));
    }
}

void InspectorRow::refillLookup()
{
    auto* box = qobject_cast<QComboBox*>(m_editor);
    if (!box || m_def.kind != EditorKind::Lookup)
        return;
    static_cast<LookupModel*>(box->model())->reread();
}

int InspectorRow::lookupRowOf(const QVariant& value) const
{
    auto* box = qobject_cast<QComboBox*>(m_editor);
    if (!box || m_def.kind != EditorKind::Lookup)
        return -1;
    return static_cast<LookupModel*>(box->model())->rowOf(value);
}

void InspectorRow::load(TmeDBISAMTable& table, const DisplayFormats* formats)
{
    if (m_def.symbolCaption && formats)
        m_caption->setText(m_def.caption + QLatin1Char(' ') + formats->activeCurrency().symbol);
    if (!table.active() || table.fieldIndex(m_def.field) < 0)
        return;
    TField f = table.fieldByName(m_def.field);
    const QVariant v = f.value();
    switch (m_def.kind) {
    case EditorKind::Text:
    case EditorKind::Money:
        m_line->setText(m_def.shownText ? m_def.shownText(table) : f.displayText());
        break;
    case EditorKind::Spin:
        static_cast<QSpinBox*>(m_editor)->setValue(v.toInt());
        break;
    case EditorKind::Check:
        static_cast<QCheckBox*>(m_editor)->setChecked(v.toBool());
        break;
    case EditorKind::Lookup: {
        // A stored value that no record of the list stands for shows the window's text for it, or nothing.
        auto* box = static_cast<QComboBox*>(m_editor);
        const int row = f.isNull() ? -1 : lookupRowOf(v);
        const QString unlisted = row < 0 && !f.isNull() && m_def.unlistedText ? m_def.unlistedText(table) : QString();
        box->setPlaceholderText(unlisted);
        box->setCurrentIndex(row);
        box->setToolTip(row >= 0 ? box->currentText() : unlisted);
        break;
    }
    case EditorKind::FixedList: {
        // A stored value that no item stands for shows an empty box and stays as it is.
        auto* box = static_cast<QComboBox*>(m_editor);
        int found = -1;
        if (!f.isNull())
            for (int i = 0; i < box->count() && found < 0; ++i)
                if (box->itemData(i, Qt::UserRole) == v || box->itemData(i, Qt::UserRole).toString() == v.toString())
                    found = i;
        box->setCurrentIndex(found);
        break;
    }
    case EditorKind::Date:
        if (formats)
            m_date->setFormat(formats->shortDateFormat());
        m_date->setDate(f.isNull() ? QDate() : f.asDate());
        break;
    }
}

std::optional<QVariant> InspectorRow::editorValue(const DisplayFormats* formats) const
{
    switch (m_def.kind) {
    case EditorKind::Text:
        return QVariant(m_line->text());
    case EditorKind::Money: {
        const QString text = m_line->text();
        if (text.trimmed().isEmpty())
            return QVariant();
        const std::optional<Money> amount = formats ? formats->readTypedAmount(text) : std::nullopt;
        if (!amount)
            return std::nullopt;
        return QVariant::fromValue(*amount);
    }
    case EditorKind::Spin:
        return QVariant(static_cast<QSpinBox*>(m_editor)->value());
    case EditorKind::Check:
        return QVariant(static_cast<QCheckBox*>(m_editor)->isChecked());
    case EditorKind::FixedList:
    case EditorKind::Lookup:
        return static_cast<QComboBox*>(m_editor)->currentData(Qt::UserRole);
    case EditorKind::Date: {
        const std::optional<QDate> date = m_date->typedDate();
        if (!date)
            return std::nullopt;
        return date->isValid() ? QVariant(*date) : QVariant();
    }
    }
    return std::nullopt;
}

void InspectorRow::store(TmeDBISAMTable& table, const QVariant& value) const
{
    if (m_def.kind == EditorKind::Text)
        table.fieldByName(m_def.field).setText(value.toString());
    else
        table.setValue(m_def.field, value);
}

bool InspectorRow::fieldEmpty(TmeDBISAMTable& table) const
{
    if (!table.active() || table.fieldIndex(m_def.field) < 0)
        return true;
    const QVariant v = table.value(m_def.field);
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QString InspectorRow::enterMoneyText(const QString& text, const DisplayFormats* formats)
{
    return formats ? formats->stripTypedAmount(text) : text;
}

QString InspectorRow::leaveMoneyText(const QString& text, const DisplayFormats* formats)
{
    return formats ? formats->completeTypedAmount(formats->stripTypedAmount(text)) : text;
}
