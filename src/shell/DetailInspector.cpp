#include "shell/DetailInspector.h"

#include "store/meDBISAMTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

DetailInspector::DetailInspector(TmeDBISAMTable& table, QWidget* parent) : QScrollArea(parent), m_table(table)
{
    m_body = new QWidget(this);
    m_grid = new QGridLayout(m_body);
    m_grid->setContentsMargins(2, 2, 2, 2);
    m_grid->setHorizontalSpacing(2);
    m_grid->setVerticalSpacing(1);
    m_grid->setColumnStretch(1, 1);
    setWidget(m_body);
    setWidgetResizable(true);
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, [this] {
        if (!m_writing)
            reload();
    });
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, [this] {
        if (!m_writing)
            reload();
    });
}

DetailInspector::~DetailInspector() = default;

InspectorRow* DetailInspector::addRow(const InspectorRowSpec& spec)
{
    auto row = std::make_unique<InspectorRow>(spec, m_body);
    InspectorRow* r = row.get();
    const int line = int(m_rows.size());
    m_grid->addWidget(r->captionLabel(), line, 0);
    m_grid->addWidget(r->editor(), line, 1);
    if (r->ellipsisButton()) {
        m_grid->addWidget(r->ellipsisButton(), line, 2);
        connect(r->ellipsisButton(), &QToolButton::clicked, this, [r] { r->spec().ellipsis(); });
    }
    m_grid->setRowStretch(line, 0);
    m_grid->setRowStretch(line + 1, 1);
    m_rows.push_back(std::move(row));
    connectEditor(r);
    paintRow(r);
    m_loading = true;
    const bool blocked = r->editor()->blockSignals(true);
    r->load(m_table);
    r->editor()->blockSignals(blocked);
    m_loading = false;
    return r;
}

InspectorRow* DetailInspector::addRow(const QString& caption, const QString& field, EditorKind kind, bool subRow)
{
    InspectorRowSpec spec;
    spec.caption = caption;
    spec.field = field;
    spec.kind = kind;
    spec.subRow = subRow;
    return addRow(spec);
}

InspectorRow* DetailInspector::row(const QString& caption) const
{
    for (const auto& r : m_rows)
        if (r->spec().caption == caption)
            return r.get();
    return nullptr;
}

InspectorRow* DetailInspector::rowForField(const QString& field) const
{
    for (const auto& r : m_rows)
        if (r->field().compare(field, Qt::CaseInsensitive) == 0)
            return r.get();
    return nullptr;
}

InspectorRow* DetailInspector::rowOfEditor(QObject* editor) const
{
    for (const auto& r : m_rows)
        if (r->editor() == editor)
            return r.get();
    return nullptr;
}

InspectorRow* DetailInspector::firstShownRow() const
{
    for (const auto& r : m_rows)
        if (r->isShown())
            return r.get();
    return nullptr;
}

void DetailInspector::connectEditor(InspectorRow* r)
{
    QWidget* e = r->editor();
    auto changed = [this, r] {
        if (!m_loading)
            write(r);
    };
    if (auto* edit = qobject_cast<QLineEdit*>(e)) {
        connect(edit, &QLineEdit::textEdited, this, changed);
        edit->installEventFilter(this);
    } else if (auto* spin = qobject_cast<QSpinBox*>(e)) {
        connect(spin, &QSpinBox::valueChanged, this, changed);
    } else if (auto* check = qobject_cast<QCheckBox*>(e)) {
        connect(check, &QCheckBox::toggled, this, changed);
    } else if (auto* box = qobject_cast<QComboBox*>(e)) {
        connect(box, &QComboBox::activated, this, changed);
    } else if (auto* date = qobject_cast<QDateEdit*>(e)) {
        connect(date, &QDateEdit::dateChanged, this, changed);
    }
}

void DetailInspector::write(InspectorRow* r)
{
    if (!m_table.active() || r->spec().kind == EditorKind::ReadOnly)
        return;
    // The typed value is taken before the edit begins: beginning it shows the record again.
    const QVariant value = r->editorValue();
    if (!m_table.isEditing()) {
        m_writing = true;
        const bool go = m_beginEdit && m_beginEdit() && m_table.isEditing();
        m_writing = false;
        if (!go) {
            // Editing is not allowed now: the editor shows the record again.
            QTimer::singleShot(0, this, [this] { reload(); });
            return;
        }
    }
    m_writing = true;
    try {
        m_table.setValue(r->field(), value);
    } catch (const StoreError&) {
        // The record left edit meanwhile: nothing is written, the editor shows the record again.
        QTimer::singleShot(0, this, [this] { reload(); });
    }
    m_writing = false;
    refreshRequired();
    emit fieldEdited(r->field());
}

bool DetailInspector::eventFilter(QObject* watched, QEvent* event)
{
    InspectorRow* r = (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) ? rowOfEditor(watched)
                                                                                              : nullptr;
    if (r && m_table.active() && m_table.isEditing()) {
        auto* edit = static_cast<QLineEdit*>(r->editor());
        if (event->type() == QEvent::FocusIn && r->enterText) {
            edit->setText(r->enterText(edit->text()));
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        } else if (event->type() == QEvent::FocusOut && r->leaveText) {
            edit->setText(r->leaveText(edit->text()));
            write(r);
            reload();
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void DetailInspector::reload()
{
    if (m_writing)
        return;
    m_loading = true;
    for (const auto& r : m_rows) {
        const bool blocked = r->editor()->blockSignals(true);
        r->load(m_table);
        r->editor()->blockSignals(blocked);
    }
    m_loading = false;
    refreshRequired();
}

void DetailInspector::refreshRequired()
{
    for (const auto& r : m_rows)
        paintRow(r.get());
}

void DetailInspector::clearRequired()
{
    for (const auto& r : m_rows)
        r->setRequired(false);
    refreshRequired();
}

void DetailInspector::paintRow(InspectorRow* r)
{
    const bool red = r->required() && r->fieldEmpty(m_table);
    QPalette p = r->captionLabel()->palette();
    if (m_titleColour.isValid())
        p.setColor(QPalette::Window, m_titleColour);
    p.setColor(QPalette::WindowText, red ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    r->captionLabel()->setPalette(p);
    r->captionLabel()->setProperty("requiredEmpty", red);
    if (m_dataColour.isValid()) {
        QPalette ep = r->editor()->palette();
        ep.setColor(QPalette::Base, m_dataColour);
        r->editor()->setPalette(ep);
    }
}

void DetailInspector::setColours(const QColor& title, const QColor& data)
{
    m_titleColour = title;
    m_dataColour = data;
    refreshRequired();
}

void DetailInspector::focusRow(InspectorRow* r)
{
    if (!r)
        return;
    r->setShown(true);
    r->editor()->setFocus(Qt::OtherFocusReason);
    // An inspector that has just opened gets its final height from the next layout pass: scrolling now would
    // measure a viewport that is about to grow and leave the first rows scrolled off.
    QTimer::singleShot(0, r->editor(), [this, editor = r->editor()] { ensureWidgetVisible(editor); });
}
