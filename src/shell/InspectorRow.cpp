#include "shell/InspectorRow.h"

#include "datamodule/DataMod.h"
#include "store/meDBISAMTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

namespace {
// A date box shows its minimum as an empty text: that minimum stands for "no date".
const QDate noDate(1752, 9, 14);
} // namespace

InspectorRow::InspectorRow(const InspectorRowSpec& spec, QWidget* parent) : m_spec(spec)
{
    m_caption = new QLabel(parent);
    m_caption->setAutoFillBackground(true);
    m_caption->setContentsMargins(spec.subRow ? 18 : 4, 0, 4, 0);
    setCaption(spec.caption);
    switch (spec.kind) {
    case EditorKind::Text:
    case EditorKind::Masked:
    case EditorKind::ReadOnly: {
        auto* edit = new QLineEdit(parent);
        if (spec.kind == EditorKind::Masked)
            edit->setInputMask(spec.inputMask);
        edit->setReadOnly(spec.kind == EditorKind::ReadOnly);
        m_editor = edit;
        break;
    }
    case EditorKind::Spin: {
        auto* spin = new QSpinBox(parent);
        spin->setRange(spec.minimum, spec.maximum);
        m_editor = spin;
        break;
    }
    case EditorKind::Check:
        m_editor = new QCheckBox(parent);
        break;
    case EditorKind::FixedList: {
        auto* box = new QComboBox(parent);
        for (const auto& [text, value] : spec.items)
            box->addItem(text, value);
        m_editor = box;
        break;
    }
    case EditorKind::Lookup: {
        auto* box = new QComboBox(parent);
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
    case EditorKind::Date: {
        auto* date = new QDateEdit(parent);
        date->setCalendarPopup(true);
        date->setMinimumDate(noDate);
        date->setSpecialValueText(QStringLiteral(" "));
        if (TDataModule1* dm = TDataModule1::instance())
            date->setDisplayFormat(dm->formats().shortDateFormat());
        m_editor = date;
        break;
    }
    }
    m_editor->setObjectName(spec.field);
    if (spec.ellipsis) {
        m_ellipsis = new QToolButton(parent);
        m_ellipsis->setText(QStringLiteral("..."));
        m_ellipsis->setFocusPolicy(Qt::NoFocus);
    }
}

void InspectorRow::setCaption(const QString& caption)
{
    // The declared caption stays the row's name; only the shown text changes.
    m_caption->setText(caption);
}

void InspectorRow::setShown(bool on)
{
    m_shown = on;
    m_caption->setVisible(on);
    m_editor->setVisible(on);
    if (m_ellipsis)
        m_ellipsis->setVisible(on);
}

void InspectorRow::setValidator(QValidator* validator)
{
    if (auto* edit = qobject_cast<QLineEdit*>(m_editor))
        edit->setValidator(validator);
}

void InspectorRow::refillLookup()
{
    auto* box = qobject_cast<QComboBox*>(m_editor);
    if (!box || !m_spec.lookupTable || !m_spec.lookupTable->active())
        return;
    TmeDBISAMTable& t = *m_spec.lookupTable;
    auto* model = static_cast<QStandardItemModel*>(box->model());
    model->clear();
    model->setHorizontalHeaderLabels(m_spec.lookupColumns);
    const int key = t.fieldIndex(m_spec.lookupKeyField);
    QList<int> columns;
    for (const QString& c : m_spec.lookupColumns)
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

void InspectorRow::load(TmeDBISAMTable& table)
{
    if (!table.active() || table.fieldIndex(m_spec.field) < 0)
        return;
    TField f = table.fieldByName(m_spec.field);
    const QVariant v = f.value();
    switch (m_spec.kind) {
    case EditorKind::Text:
    case EditorKind::Masked:
    case EditorKind::ReadOnly:
        static_cast<QLineEdit*>(m_editor)->setText(f.displayText());
        break;
    case EditorKind::Spin:
        static_cast<QSpinBox*>(m_editor)->setValue(v.toInt());
        break;
    case EditorKind::Check:
        static_cast<QCheckBox*>(m_editor)->setChecked(v.toBool());
        break;
    case EditorKind::FixedList:
    case EditorKind::Lookup: {
        auto* box = static_cast<QComboBox*>(m_editor);
        int found = -1;
        if (!f.isNull())
            for (int i = 0; i < box->count() && found < 0; ++i)
                if (box->itemData(i, Qt::UserRole) == v ||
                    box->itemData(i, Qt::UserRole).toString() == v.toString())
                    found = i;
        box->setCurrentIndex(found);
        break;
    }
    case EditorKind::Date:
        static_cast<QDateEdit*>(m_editor)->setDate(f.isNull() ? noDate : f.asDate());
        break;
    }
}

QVariant InspectorRow::editorValue() const
{
    switch (m_spec.kind) {
    case EditorKind::Text:
    case EditorKind::Masked:
    case EditorKind::ReadOnly: {
        const QString text = static_cast<QLineEdit*>(m_editor)->text();
        if (readText)
            return readText(text);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case EditorKind::Spin:
        return static_cast<QSpinBox*>(m_editor)->value();
    case EditorKind::Check:
        return static_cast<QCheckBox*>(m_editor)->isChecked();
    case EditorKind::FixedList:
    case EditorKind::Lookup:
        return static_cast<QComboBox*>(m_editor)->currentData(Qt::UserRole);
    case EditorKind::Date: {
        const QDate d = static_cast<QDateEdit*>(m_editor)->date();
        return d == noDate ? QVariant() : QVariant(d);
    }
    }
    return {};
}

bool InspectorRow::fieldEmpty(TmeDBISAMTable& table) const
{
    if (!table.active() || table.fieldIndex(m_spec.field) < 0)
        return true;
    const QVariant v = table.value(m_spec.field);
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}
