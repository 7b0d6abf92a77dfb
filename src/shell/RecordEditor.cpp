/*
 * Runs one table's browse, insert, edit, post, cancel and delete cycle from a row of buttons, a
 * record list and a set of bound boxes. Each bind method reduces its box to the same few functions
 * (load, write, is-empty, set-editable), so showing and posting are plain loops over the bindings.
 * Table signals bring the widgets up to date while browsing; they are ignored during an edit,
 * which would lose typed text, and while m_filling marks a step in progress. A step that changes
 * records ends in reload, which refreshes boxes, list and buttons together.
 */
#include "shell/RecordEditor.h"

#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"
#include "store/StoreTransaction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>

namespace {
const QString RequiredText = QStringLiteral("This field is required");
const QString DuplicateText = QStringLiteral("Duplicate Record");

// Zero is not blank: its text is "0". Only a missing, null or empty-text value is, which lets the
// number and index boxes tell "nothing stored" from a stored 0.
bool isBlank(const QVariant& v)
{
    return !v.isValid() || v.isNull() || v.toString().isEmpty();
}
} // namespace

// The data module and the table are kept as references, so both must outlive the editor. Bindings
// and rules come later through the bind methods and setRules.
RecordEditor::RecordEditor(TDataModule1& dm, TmeDBISAMTable& table, const QString& name, QWidget* parent)
    : QWidget(parent), m_dm(dm), m_table(table), m_stack(new QStackedWidget(this)), m_list(new QComboBox(this)),
      m_description(new QLineEdit(this))
{
    setObjectName(name);
    m_list->setObjectName(name + QStringLiteral("List"));
    m_list->setAccessibleName(QStringLiteral("Description"));
    m_description->setObjectName(name + QStringLiteral("Description"));
    m_description->setAccessibleName(QStringLiteral("Description"));
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_description);
    m_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Both pages get the taller one's height, so swapping list and description box does not move
    // the layout below.
    m_stack->setFixedHeight(std::max(m_list->sizeHint().height(), m_description->sizeHint().height()));

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Description"), this);
    caption->setBuddy(m_stack);
    layout->addWidget(caption, 0, 0);
    layout->addWidget(m_stack, 0, 1);
    auto* navigator = new QHBoxLayout;
    navigator->setSpacing(2);
    // The captions double as keys: updateState finds its buttons by these exact words and uses the
    // result unchecked, so a caption changed here must be changed there too. Post has no entry
    // because postRecord returns bool and does not fit the void member pointer.
    const struct
    {
        const char* caption;
        void (RecordEditor::*step)();
    } steps[] = {{"Insert", &RecordEditor::insertRecord},
                 {"Delete", &RecordEditor::deleteRecord},
                 {"Edit", &RecordEditor::editRecord},
                 {"Post", nullptr},
                 {"Cancel", &RecordEditor::cancelRecord}};
    for (const auto& s : steps) {
        auto* b = new QPushButton(QString::fromLatin1(s.caption), this);
        b->setObjectName(name + QString::fromLatin1(s.caption));
        b->setAccessibleName(QString::fromLatin1(s.caption));
        // Inside a dialog a push button is auto-default, and Enter in a detail box would press it.
        b->setAutoDefault(false);
        if (s.step)
            connect(b, &QPushButton::clicked, this, [this, step = s.step] { (this->*step)(); });
        else
            connect(b, &QPushButton::clicked, this, [this] {
                // postRecord shows store errors itself but rethrows anything else, and afterPost
                // runs outside its try block. An exception must not leave a slot, so it ends here
                // as a message.
                try {
                    postRecord();
                } catch (const std::exception& e) {
                    MessageBox::critical(this, QString::fromUtf8(e.what()));
                }
            });
        navigator->addWidget(b);
        m_buttons << b;
    }
    navigator->addStretch();
    layout->addLayout(navigator, 1, 1);
    layout->setColumnStretch(1, 1);

    // The activated signal comes only from the user's choice, not from refillList setting the
    // index. Each item carries its record id, so records with equal descriptions still lead to the
    // right row.
    connect(m_list, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_list->itemData(index);
        if (!id.isValid() || m_table.isEditing())
            return;
        try {
            m_table.gotoBookmark(id.toLongLong());
        } catch (const StoreError& e) {
            MessageBox::critical(this, e.message());
        }
    });
    // The list is rebuilt along with the boxes, so its selection follows a cursor moved from
    // elsewhere.
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, [this] {
        if (!m_table.isEditing() && !m_filling) {
            loadBoxes();
            refillList();
            emit recordShown();
        }
    });
    // Other code may change the same table. Without the first test a change signal during an edit
    // would load stored values over what the user has typed; without the second, one raised inside
    // a post or delete would reload halfway through.
    const auto listChanged = [this] {
        if (!m_table.isEditing() && !m_filling)
            reload();
    };
    connect(&m_table, &TmeDBISAMTable::dataSetChanged, this, listChanged);
    connect(&m_table, &TmeDBISAMTable::recordsChanged, this, listChanged);
    // Not held back by m_filling: the buttons and the visible page follow the table's state even
    // in the middle of a step.
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, &RecordEditor::updateState);
}

QPushButton* RecordEditor::button(const QString& caption) const
{
    for (QPushButton* b : m_buttons)
        if (b->text() == caption)
            return b;
    return nullptr;
}

// A closed table is never asked for its state and counts as not editing.
bool RecordEditor::isEditing() const
{
    return m_table.active() && m_table.isEditing();
}

// ---- Bindings ----

void RecordEditor::addBinding(Binding binding)
{
    // The new box takes on the current state at once, so binding works before the table is opened
    // as well as during an edit.
    m_bindings << std::move(binding);
    m_bindings.last().setEditable(isEditing());
}

void RecordEditor::bindLineEdit(QLineEdit* box, const QString& field, bool required)
{
    // Text goes through the field's display and input conversions in both directions. Spaces alone
    // count as empty for a required box, though the text is stored untrimmed.
    addBinding({box, [box, field](TmeDBISAMTable& t) { box->setText(t.fieldByName(field).displayText()); },
                [box, field](TmeDBISAMTable& t) { t.fieldByName(field).setText(box->text()); },
                [box] { return box->text().trimmed().isEmpty(); }, [box](bool on) { box->setReadOnly(!on); },
                required});
    // The length limit can only be read from an open table, so a box bound before opening gets
    // none. Sizes of other field types do not limit the text.
    if (m_table.active() && m_table.fieldIndex(field) >= 0 && m_table.fieldByName(field).size() > 0 &&
        m_table.fieldByName(field).dataType() == FieldType::String)
        box->setMaxLength(m_table.fieldByName(field).size());
}

void RecordEditor::bindPassword(QLineEdit* box, const QString& field, bool required)
{
    box->setEchoMode(QLineEdit::Password);
    // The text the box was filled with: only a changed password is written.
    auto loaded = std::make_shared<QString>();
    box->setMaxLength(40);
    // The load and write functions share the loaded text, so every load resets what counts as
    // changed. Unlike other line boxes the emptiness test does not trim, since spaces can be part
    // of a password.
    addBinding({box,
                [box, field, loaded](TmeDBISAMTable& t) {
                    *loaded = t.fieldByName(field).isNull() ? QString() : t.fieldByName(field).displayText();
                    box->setText(*loaded);
                },
                [box, field, loaded](TmeDBISAMTable& t) {
                    if (box->text() != *loaded)
                        t.fieldByName(field).setText(box->text());
                },
                [box] { return box->text().isEmpty(); }, [box](bool on) { box->setReadOnly(!on); }, required});
}

void RecordEditor::bindNumber(QLineEdit* box, const QString& field, bool required)
{
    auto* validator = new QDoubleValidator(0, 1e9, 6, box);
    validator->setNotation(QDoubleValidator::StandardNotation);
    box->setValidator(validator);
    addBinding({box,
                [box, field](TmeDBISAMTable& t) {
                    // A blank field shows as an empty box and not as 0; anything else is shown
                    // with up to 12 significant digits.
                    const QVariant v = t.value(field);
                    box->setText(isBlank(v) ? QString() : QLocale().toString(v.toDouble(), 'g', 12));
                },
                [box, field](TmeDBISAMTable& t) {
                    // Text that is not a number, the empty text included, is stored as null and
                    // not as 0.
                    bool ok = false;
                    const double d = QLocale().toDouble(box->text(), &ok);
                    t.setValue(field, ok ? QVariant(d) : QVariant());
                },
                [box] {
                    // Uses the same parse as the write, so a required box refuses exactly those
                    // texts that would be stored as null.
                    bool ok = false;
                    QLocale().toDouble(box->text(), &ok);
                    return !ok;
                },
                [box](bool on) { box->setReadOnly(!on); }, required});
}

void RecordEditor::bindCheckBox(QCheckBox* box, const QString& field)
{
    // A null field shows unchecked, and posting then stores false in its place.
    addBinding({box, [box, field](TmeDBISAMTable& t) { box->setChecked(t.value(field).toBool()); },
                [box, field](TmeDBISAMTable& t) { t.setValue(field, box->isChecked()); }, [] { return false; },
                [box](bool on) { box->setEnabled(on); }, false});
}

void RecordEditor::bindSpinBox(QSpinBox* box, const QString& field)
{
    // The spin box clamps what it is given to its range: with a range of 1 to 10 a null field
    // reads as 0, shows as 1, and a post stores 1. Set the range before the record is loaded.
    addBinding({box, [box, field](TmeDBISAMTable& t) { box->setValue(t.value(field).toInt()); },
                [box, field](TmeDBISAMTable& t) { t.setValue(field, box->value()); }, [] { return false; },
                [box](bool on) { box->setReadOnly(!on); }, false});
}

void RecordEditor::bindComboIndex(QComboBox* box, const QString& field, int offset)
{
    // With offset 1 a stored 3 selects index 2, and index 2 is written back as 2 + 1 = 3. A blank
    // field and "no selection" (-1) stand for each other in both directions.
    addBinding({box,
                [box, field, offset](TmeDBISAMTable& t) {
                    const QVariant v = t.value(field);
                    box->setCurrentIndex(isBlank(v) ? -1 : v.toInt() - offset);
                },
                [box, field, offset](TmeDBISAMTable& t) {
                    t.setValue(field, box->currentIndex() < 0 ? QVariant() : QVariant(box->currentIndex() + offset));
                },
                [box] { return box->currentIndex() < 0; }, [box](bool on) { box->setEnabled(on); }, false});
}

void RecordEditor::bindComboText(QComboBox* box, const QString& field)
{
    addBinding({box,
                [box, field](TmeDBISAMTable& t) {
                    // The items must be in the box before a record is loaded. The search is exact
                    // and case-sensitive; a text without a matching item selects nothing, and a
                    // post of a non-editable box then writes an empty text.
                    const int i = box->findText(t.value(field).toString());
                    box->setCurrentIndex(i);
                },
                [box, field](TmeDBISAMTable& t) { t.setValue(field, box->currentText()); },
                [box] { return box->currentText().isEmpty(); }, [box](bool on) { box->setEnabled(on); }, false});
}

void RecordEditor::bindTextEdit(QTextEdit* box, const QString& field, bool required)
{
    // Plain text from older or other sources keeps its line breaks by being loaded as such, but a
    // post writes HTML whatever was loaded. Emptiness is judged on the plain text because toHtml
    // gives a whole document even for an empty box.
    addBinding({box,
                [box, field](TmeDBISAMTable& t) {
                    const QString text = t.value(field).toString();
                    if (Qt::mightBeRichText(text))
                        box->setHtml(text);
                    else
                        box->setPlainText(text);
                },
                [box, field](TmeDBISAMTable& t) { t.setValue(field, box->toHtml()); },
                [box] { return box->toPlainText().trimmed().isEmpty(); }, [box](bool on) { box->setReadOnly(!on); },
                required});
}

void RecordEditor::bindCustom(QWidget* box, std::function<void(TmeDBISAMTable&)> load,
                              std::function<void(TmeDBISAMTable&)> write, std::function<bool()> isEmpty, bool required,
                              std::function<void(bool)> setEditable)
{
    if (!isEmpty)
        isEmpty = [] { return false; };
    if (!setEditable)
        setEditable = [box](bool on) { box->setEnabled(on); };
    addBinding({box, std::move(load), std::move(write), std::move(isEmpty), std::move(setEditable), required});
}

// ---- Showing ----

void RecordEditor::reload()
{
    loadBoxes();
    refillList();
    updateState();
    emit recordShown();
}

void RecordEditor::loadBoxes()
{
    if (!m_table.active())
        return;
    // An insert into an empty table is not "none": the new record's defaults have to be loaded.
    const bool none = m_table.isEmpty() && !m_table.isEditing();
    for (const Binding& b : m_bindings) {
        // Keeps listeners on the box from taking a load for a user's change. The earlier blocking
        // state is restored afterwards, so a caller's own block survives.
        const bool blocked = b.box->blockSignals(true);
        // With no record to read, the usual kinds of box are cleared directly. Any other kind,
        // spin boxes and most custom widgets among them, still gets its load function, which must
        // therefore cope with an empty table.
        if (none) {
            if (auto* line = qobject_cast<QLineEdit*>(b.box))
                line->clear();
            else if (auto* text = qobject_cast<QTextEdit*>(b.box))
                text->clear();
            else if (auto* check = qobject_cast<QCheckBox*>(b.box))
                check->setChecked(false);
            else if (auto* combo = qobject_cast<QComboBox*>(b.box))
                combo->setCurrentIndex(-1);
            else
                b.load(m_table);
        } else {
            b.load(m_table);
        }
        b.box->blockSignals(blocked);
    }
}

void RecordEditor::writeBoxes()
{
    // The description goes first and the bindings follow in the order they were bound, so a box
    // bound to the description field as well would have the last word.
    m_table.setValue(m_rules.descriptionField, m_description->text());
    for (const Binding& b : m_bindings)
        b.write(m_table);
}

void RecordEditor::refillList()
{
    if (!m_table.active())
        return;
    struct Item
    {
        QString text;
        qint64 id;
    };
    QList<Item> items;
    const int field = m_table.fieldIndex(m_rules.descriptionField);
    const int rows = m_table.recordCount();
    for (int r = 0; r < rows; ++r)
        items.append({m_table.valueAt(r, field).toString(), m_table.recordIdAt(r)});
    // Sorted without regard to case; the stable sort keeps records with equal descriptions in
    // table order, so they do not change places between refills.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.text.compare(b.text, Qt::CaseInsensitive) < 0; });
    const bool blocked = m_list->blockSignals(true);
    m_list->clear();
    // Selection goes by record id, not by text, which need not be unique.
    const qint64 current = m_table.getBookmark();
    for (const Item& i : items) {
        m_list->addItem(i.text, i.id);
        if (i.id == current)
            m_list->setCurrentIndex(m_list->count() - 1);
    }
    m_list->blockSignals(blocked);
    m_list->setEnabled(!items.isEmpty());
}

bool RecordEditor::showRecord(const QString& description)
{
    // The whole text must match, but case does not matter: "main" finds "Main". Among equal
    // descriptions the first in the list wins. An edit in progress is never left.
    const int i = m_list->findText(description, Qt::MatchFixedString);
    if (i < 0 || m_table.isEditing())
        return false;
    m_table.gotoBookmark(m_list->itemData(i).toLongLong());
    // Refreshed here directly, so the result does not depend on the move raising a signal.
    loadBoxes();
    refillList();
    return true;
}

void RecordEditor::updateState()
{
    const bool editing = isEditing();
    const bool hasRecords = m_table.active() && !m_table.isEmpty();
    m_stack->setCurrentWidget(editing ? static_cast<QWidget*>(m_description) : m_list);
    for (const Binding& b : m_bindings)
        b.setEditable(editing);
    button(QStringLiteral("Insert"))->setEnabled(m_table.active() && !editing);
    button(QStringLiteral("Delete"))->setEnabled(hasRecords && !editing);
    button(QStringLiteral("Edit"))->setEnabled(hasRecords && !editing);
    button(QStringLiteral("Post"))->setEnabled(editing);
    button(QStringLiteral("Cancel"))->setEnabled(editing);
    // Called on every state signal and again by the steps, so the remembered value makes
    // editingChanged fire once per real change.
    if (editing != m_wasEditing) {
        m_wasEditing = editing;
        emit editingChanged(editing);
    }
}

void RecordEditor::showBox(QWidget* box)
{
    // The tab holding the box comes to the front first, so that the focus can go to it.
    for (QWidget* w = box->parentWidget(); w; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->widget(i)->isAncestorOf(box)) {
                    tabs->setTabVisible(i, true);
                    tabs->setCurrentIndex(i);
                }
            }
            break;
        }
    }
    box->setFocus(Qt::OtherFocusReason);
}

// The box is focused before the message opens, so the user sees which one is meant and is back in
// it after closing the message. Pass null for an error that belongs to no box.
void RecordEditor::fail(QWidget* box, const QString& message)
{
    if (box)
        showBox(box);
    MessageBox::warning(this, message);
}

// ---- Steps ----

void RecordEditor::limitDescription()
{
    // Runs before each insert and edit, when the table is open, and before the box is filled.
    // Without a sized text field the limit is left as it was.
    const int i = m_table.fieldIndex(m_rules.descriptionField);
    if (i >= 0 && m_table.fieldDef(i).type == FieldType::String && m_table.fieldDef(i).size > 0)
        m_description->setMaxLength(m_table.fieldDef(i).size);
}

void RecordEditor::insertRecord()
{
    if (!m_table.active() || m_table.isEditing())
        return;
    try {
        // Signals raised by the insert or by afterInsert must not trigger a reload of a
        // half-filled record. The boxes are loaded once, after the hook has run.
        m_filling = true;
        m_table.insert();
        if (m_rules.afterInsert)
            m_rules.afterInsert(m_table);
        m_filling = false;
        // Always starts blank: a description set by a default or by afterInsert is not shown, and
        // the post writes the box's text over it.
        m_description->clear();
        limitDescription();
        loadBoxes();
        updateState();
        showBox(m_description);
    } catch (const StoreError& e) {
        m_filling = false;
        MessageBox::critical(this, e.message());
    }
}

void RecordEditor::editRecord()
{
    if (!m_table.active() || m_table.isEditing() || m_table.isEmpty())
        return;
    // Asked before edit(), so a refusal leaves nothing to cancel.
    if (m_rules.refuseEdit) {
        if (const auto refusal = m_rules.refuseEdit(m_table)) {
            MessageBox::warning(this, *refusal);
            return;
        }
    }
    try {
        m_table.edit();
        limitDescription();
        m_description->setText(m_table.value(m_rules.descriptionField).toString());
        loadBoxes();
        updateState();
        showBox(m_description);
    } catch (const StoreError& e) {
        MessageBox::critical(this, e.message());
    }
}

// Validates first, then writes all boxes and posts. A failed check touches nothing in the table
// and leaves the edit open with the typed text intact.
bool RecordEditor::postRecord()
{
    if (!isEditing())
        return true;
    if (m_description->text().trimmed().isEmpty()) {
        fail(m_description, RequiredText);
        return false;
    }
    // Checked in binding order, stopping at the first empty box, so the order of the bind calls
    // decides which one the user is sent to.
    for (const Binding& b : m_bindings) {
        if (b.required && b.isEmpty()) {
            fail(b.box, RequiredText);
            return false;
        }
    }
    try {
        // The table leaves its editing state inside savePost; the flag holds back the reloads that
        // its signals would set off until afterPost has run.
        m_filling = true;
        writeBoxes();
        const bool posted = m_dm.savePost(m_table);
        m_filling = false;
        // A refused post gets no message from here, and afterPost and the reload are skipped.
        if (!posted)
            return false;
    } catch (const KeyViolation&) {
        m_filling = false;
        fail(m_description, DuplicateText);
        return false;
    } catch (const StoreError& e) {
        m_filling = false;
        fail(nullptr, e.message());
        return false;
    } catch (...) {
        // The flag has to be cleared on every way out: left set, the editor would ignore table
        // signals from then on.
        m_filling = false;
        throw;
    }
    // Runs before the reload, so whatever the hook changes in the table is shown at once.
    if (m_rules.afterPost)
        m_rules.afterPost(m_table);
    reload();
    return true;
}

void RecordEditor::cancelRecord()
{
    if (!isEditing())
        return;
    try {
        m_dm.saveCancel(m_table);
    } catch (const StoreError& e) {
        MessageBox::critical(this, e.message());
    }
    // Also after a failed cancel, so that the widgets show the state the table is really in.
    reload();
}

void RecordEditor::deleteRecord()
{
    // Only a browsing record can be deleted: an edit is saved or cancelled first.
    if (!m_table.active() || m_table.state() != TableState::Browse || m_table.isEmpty())
        return;
    if (m_rules.refuseDelete) {
        if (const auto refusal = m_rules.refuseDelete(m_table)) {
            MessageBox::warning(this, *refusal);
            return;
        }
    }
    const QString question = m_rules.deleteQuestion
                                 ? m_rules.deleteQuestion(m_table)
                                 : QStringLiteral("Delete %1?").arg(m_table.value(m_rules.descriptionField).toString());
    if (MessageBox::question(this, question) != QMessageBox::Yes)
        return;
    if (m_rules.refuseAfterQuestion) {
        if (const auto refusal = m_rules.refuseAfterQuestion(m_table)) {
            MessageBox::warning(this, *refusal);
            return;
        }
    }
    // Copied while the record still exists, because afterDelete gets these values once it is gone.
    QVariantMap deleted;
    for (int i = 0; i < m_table.fieldCount(); ++i)
        deleted.insert(m_table.fieldDef(i).name, m_table.field(i).value());
    const qint64 id = m_table.getBookmark();
    try {
        m_filling = true;
        // Opened inside the try block: on a throw it is destroyed before the catch code runs, so
        // the reload there shows the table after the cascades have been undone.
        StoreTransaction transaction(*m_table.database());
        if (m_rules.beforeDelete)
            m_rules.beforeDelete(m_table);
        // A cascade may have moved this cursor.
        if (m_table.getBookmark() != id)
            m_table.gotoBookmark(id);
        m_table.deleteRecord();
        transaction.commit();
        m_filling = false;
    } catch (const StoreError& e) {
        m_filling = false;
        MessageBox::critical(this, e.message());
        reload();
        return;
    } catch (const std::exception& e) {
        m_filling = false;
        MessageBox::critical(this, QString::fromUtf8(e.what()));
        reload();
        return;
    }
    // The delete is already committed here, so the hook can no longer take it back.
    if (m_rules.afterDelete)
        m_rules.afterDelete(m_table, deleted);
    reload();
}
