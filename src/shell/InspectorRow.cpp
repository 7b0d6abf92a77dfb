#include "shell/InspectorRow.h"

#include "base/DisplayFormats.h"
#include "shell/InspectorDateEdit.h"
#include "store/meDBISAMTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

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
        auto* box = new QComboBox(parent);
        box->setFrame(false);
        auto* view = new QTableView(box);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->verticalHeader()->hide();
        view->horizontalHeader()->setStretchLastSection(true);
        box->setModel(new QStandardItemModel(box));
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
    if (!box || !m_def.lookupTable || !m_def.lookupTable->active())
        return;
    TmeDBISAMTable& t = *m_def.lookupTable;
    auto* model = static_cast<QStandardItemModel*>(box->model());
    model->clear();
    model->setHorizontalHeaderLabels(m_def.lookupColumns);
    const int key = t.fieldIndex(m_def.lookupKeyField);
    QList<int> columns;
    for (const QString& c : m_def.lookupColumns)
        columns << t.fieldIndex(c);
    const int rows = t.recordCount();
    for (int r = 0; r < rows; ++r) {
        QList<QStandardItem*> items;
        for (int c : columns)
            items << new QStandardItem(c >= 0 ? t.displayTextAt(r, c) : QString());
        if (!items.isEmpty() && key >= 0)
            items.first()->setData(t.valueAt(r, key), Qt::UserRole);
        model->appendRow(items);
    }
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
        m_line->setText(f.displayText());
        break;
    case EditorKind::Spin:
        static_cast<QSpinBox*>(m_editor)->setValue(v.toInt());
        break;
    case EditorKind::Check:
        static_cast<QCheckBox*>(m_editor)->setChecked(v.toBool());
        break;
    case EditorKind::FixedList:
    case EditorKind::Lookup: {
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
