#include "shell/DetailInspector.h"

#include "base/PasswordVault.h"
#include "datamodule/DataMod.h"
#include "shell/InspectorDateEdit.h"
#include "shell/MessageBox.h"
#include "store/meDBISAMTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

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
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, &DetailInspector::follow);
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, [this] {
        // A change of state told together with a change of record reloads once, on the record's signal.
        if (!m_table.currentChangeFollows())
            follow();
    });
}

void DetailInspector::follow()
{
    if (!m_writing)
        reload();
}

DetailInspector::~DetailInspector() = default;

const DisplayFormats* DetailInspector::formats() const
{
    if (m_formats)
        return m_formats;
    TDataModule1* dm = TDataModule1::instance();
    return dm ? &dm->formats() : nullptr;
}

InspectorRow* DetailInspector::addRow(const InspectorRowDef& def)
{
    auto row = std::make_unique<InspectorRow>(def, m_body);
    InspectorRow* r = row.get();
    const int line = int(m_rows.size());
    m_grid->addWidget(r->captionLabel(), line, 0);
    // A date's calendar button stands in the column of the ellipsis buttons.
    m_grid->addWidget(r->editor(), line, 1, 1, def.kind == EditorKind::Date && !r->ellipsisButton() ? 2 : 1);
    if (r->ellipsisButton()) {
        m_grid->addWidget(r->ellipsisButton(), line, 2);
        connect(r->ellipsisButton(), &QToolButton::clicked, this, [this, r] {
            if (r->def().ellipsis)
                r->def().ellipsis();
            else
                pickFile(r);
        });
    }
    m_grid->setRowStretch(line, 0);
    m_grid->setRowStretch(line + 1, 1);
    m_rows.push_back(std::move(row));
    r->prepare(m_table, formats());
    connectEditor(r);
    m_loading = true;
    const bool blocked = r->editor()->blockSignals(true);
    r->load(m_table, formats());
    r->editor()->blockSignals(blocked);
    m_loading = false;
    if (r->def().shownWhen)
        r->setShown(m_table.active() && r->def().shownWhen(m_table));
    paintRow(r);
    return r;
}

void DetailInspector::addRows(const QList<InspectorRowDef>& defs)
{
    for (const InspectorRowDef& def : defs)
        addRow(def);
}

InspectorRow* DetailInspector::addRow(const QString& caption, const QString& field, EditorKind kind, bool subRow)
{
    return addRow({.caption = caption, .field = field, .kind = kind, .subRow = subRow});
}

InspectorRow* DetailInspector::row(const QString& caption) const
{
    for (const auto& r : m_rows)
        if (r->def().caption == caption)
            return r.get();
    return nullptr;
}

InspectorRow* DetailInspector::rowForField(const QString& field) const
{
    // Two rows may edit one field, one shown at a time (a code typed or generated): the shown one answers.
    InspectorRow* hidden = nullptr;
    for (const auto& r : m_rows)
        if (r->field().compare(field, Qt::CaseInsensitive) == 0) {
            if (r->isShown())
                return r.get();
            if (!hidden)
                hidden = r.get();
        }
    return hidden;
}

InspectorRow* DetailInspector::rowOfEditor(QObject* editor) const
{
    for (const auto& r : m_rows)
        if (r->editor() == editor || (r->lineEdit() && r->lineEdit() == editor))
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
    if (auto* date = qobject_cast<InspectorDateEdit*>(e)) {
        connect(date->lineEdit(), &QLineEdit::textEdited, this, changed);
        connect(date, &InspectorDateEdit::datePicked, this, changed);
    } else if (auto* edit = qobject_cast<QLineEdit*>(e)) {
        connect(edit, &QLineEdit::textEdited, this, changed);
    } else if (auto* spin = qobject_cast<QSpinBox*>(e)) {
        connect(spin, &QSpinBox::valueChanged, this, changed);
    } else if (auto* check = qobject_cast<QCheckBox*>(e)) {
        connect(check, &QCheckBox::toggled, this, changed);
    } else if (auto* box = qobject_cast<QComboBox*>(e)) {
        connect(box, &QComboBox::activated, this, changed);
    }
    if (r->lineEdit())
        r->lineEdit()->installEventFilter(this);
    if (r->takesWheel())
        e->installEventFilter(this);
}

bool DetailInspector::beginEditing()
{
    if (!m_beginEdit)
        return false;
    // The editors already show this record: beginning the edit must not load them again under the
    // text being typed.
    m_writing = true;
    bool go = false;
    try {
        go = m_beginEdit() && m_table.isEditing();
    } catch (const StoreError& e) {
        m_writing = false;
        MessageBox::warning(this, e.message());
        return false;
    }
    m_writing = false;
    return go;
}

void DetailInspector::write(InspectorRow* r)
{
    if (!m_table.active() || r->def().readOnly)
        return;
    if (r->field().isEmpty()) {
        // The window's own row: its text is read by the window, typing into it starts the edit.
        if (!m_table.isEditing())
            beginEditing();
        emit fieldEdited(QString());
        return;
    }
    // The value is taken before the edit begins; a text that cannot be stored yet (half a date) waits.
    const std::optional<QVariant> value = r->editorValue(formats());
    if (!value)
        return;
    if (!m_table.isEditing() && !beginEditing()) {
        // Editing is not allowed now: the editor shows the record again.
        QTimer::singleShot(0, this, [this] { reload(); });
        return;
    }
    m_writing = true;
    try {
        r->store(m_table, *value);
    } catch (const StoreError&) {
        // The record left edit meanwhile: nothing is written, the editor shows the record again.
        QTimer::singleShot(0, this, [this] { reload(); });
    } catch (const PasswordVaultError& e) {
        m_writing = false;
        MessageBox::warning(this, e.message());
        QTimer::singleShot(0, this, [this] { reload(); });
        return;
    }
    m_writing = false;
    applyShown();
    refreshRequired();
    emit fieldEdited(r->field());
}

void DetailInspector::pickFile(InspectorRow* r)
{
    if (!m_table.active() || !r->lineEdit())
        return;
    const QString current = m_table.value(r->field()).toString();
    QString start = current;
    if (start.isEmpty() && r->def().fileStartFolder)
        start = r->def().fileStartFolder(m_table);
    const QString file = QFileDialog::getOpenFileName(this, QString(), start, r->def().fileFilter);
    if (file.isEmpty())
        return;
    // A pick made while browsing puts the record into edit first, like typing.
    if (!m_table.isEditing() && !beginEditing())
        return;
    r->lineEdit()->setText(file);
    write(r);
}

bool DetailInspector::keyChangesText(QEvent* event) const
{
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Undo) ||
        key->matches(QKeySequence::Redo))
        return true;
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)
        return true;
    const QString text = key->text();
    // Ctrl with a letter is a command; AltGr (Ctrl+Alt on some systems) still types.
    const Qt::KeyboardModifiers mods = key->modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier))
        return false;
    return !text.isEmpty() && text.at(0).isPrint();
}

bool DetailInspector::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::KeyPress && type != QEvent::FocusIn && type != QEvent::FocusOut)
        return QScrollArea::eventFilter(watched, event);
    InspectorRow* r = rowOfEditor(watched);
    if (!r || !m_table.active())
        return QScrollArea::eventFilter(watched, event);
    const bool editing = m_table.isEditing();
    QLineEdit* line = watched == r->lineEdit() ? r->lineEdit() : nullptr;
    const bool money = r->def().kind == EditorKind::Money;
    switch (type) {
    case QEvent::Wheel:
        // Over a browsed record, or over an editor the user has not entered, a notch only scrolls.
        if (r->takesWheel() && (!editing || !r->editor()->hasFocus())) {
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
        break;
    case QEvent::KeyPress:
        // The first key typed into a browsed record starts the edit before the text changes, so that a
        // price is stripped for typing as it is when entered in edit mode.
        if (line && !editing && !r->def().readOnly && keyChangesText(event)) {
            if (!beginEditing())
                return true;
            if (money) {
                line->setText(InspectorRow::enterMoneyText(line->text(), formats()));
                line->selectAll();
            }
        }
        break;
    case QEvent::FocusIn:
        if (line && editing && money) {
            line->setText(InspectorRow::enterMoneyText(line->text(), formats()));
            QTimer::singleShot(0, line, &QLineEdit::selectAll);
        }
        break;
    case QEvent::FocusOut:
        if (!line || static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
            break;
        if (editing && money) {
            line->setText(InspectorRow::leaveMoneyText(line->text(), formats()));
            write(r);
            reload();
        } else if (r->def().kind == EditorKind::Date) {
            // A date left half typed shows the record's date again; a whole one in the short format.
            reload();
        }
        break;
    default:
        break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void DetailInspector::applyShown()
{
    for (const auto& r : m_rows)
        if (r->def().shownWhen)
            r->setShown(m_table.active() && r->def().shownWhen(m_table));
}

void DetailInspector::reload()
{
    if (m_writing)
        return;
    m_loading = true;
    for (const auto& r : m_rows) {
        const bool blocked = r->editor()->blockSignals(true);
        r->load(m_table, formats());
        r->editor()->blockSignals(blocked);
    }
    m_loading = false;
    applyShown();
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
    const bool adding = m_table.active() && m_table.state() == TableState::Insert;
    const bool red = (r->required() || (r->def().required && adding)) && r->fieldEmpty(m_table);
    const Painted painted{red, m_titleColour, m_dataColour, palette().color(QPalette::WindowText)};
    const auto last = m_painted.constFind(r);
    if (last != m_painted.constEnd() && *last == painted)
        return;
    m_painted.insert(r, painted);
    QPalette p = r->captionLabel()->palette();
    if (m_titleColour.isValid())
        p.setColor(QPalette::Window, m_titleColour);
    p.setColor(QPalette::WindowText, red ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    r->captionLabel()->setPalette(p);
    r->captionLabel()->setProperty("requiredEmpty", red);
    if (m_dataColour.isValid()) {
        QPalette ep = r->editor()->palette();
        ep.setColor(QPalette::Base, m_dataColour);
        ep.setColor(QPalette::Button, m_dataColour); // list rows are drawn as buttons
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

QSize DetailInspector::sizeHint() const
{
    const QSize base = QScrollArea::sizeHint();
    return QSize(base.width(), m_body->sizeHint().height() + 2 * frameWidth());
}
