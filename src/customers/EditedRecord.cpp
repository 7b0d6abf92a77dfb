/*
 * Copies a record's state, position and non-calculated values on construction, so that putBack can
 * bring the same cursor back to them. It must be constructed before the save sets a field, since
 * whatever it finds counts as typed.
 */
#include "customers/EditedRecord.h"

#include "datamodule/DataMod.h"

EditedRecord::EditedRecord(TmeDBISAMTable& table)
    : m_table(table), m_state(table.state()), m_recordId(table.getBookmark())
{
    for (int i = 0; i < table.fieldCount(); ++i) {
        TField f = table.field(i);
        if (!f.isCalculated())
            m_values.insert(f.fieldName(), f.value());
    }
}

QVariant EditedRecord::storedValue(const QString& field) const
{
    if (m_state != TableState::Edit)
        return {};
    // Through the cursor's own record statement: a save does not compile a look-up of its own for this.
    return m_table.storedValueOf(m_recordId, field);
}

void EditedRecord::putBack(TDataModule1& dm) const
{
    // A pending edit is cancelled before the refresh and the move. An edited record that is no
    // longer found ends the method there, with no edit begun.
    if (m_table.isEditing())
        dm.saveCancel(m_table);
    m_table.refresh();
    if (m_state == TableState::Insert) {
        m_table.insert();
    } else {
        if (!m_table.gotoBookmark(m_recordId))
            return;
        m_table.edit();
    }
    for (int i = 0; i < m_table.fieldCount(); ++i) {
        TField f = m_table.field(i);
        if (f.isCalculated() || f.dataType() == FieldType::AutoInc)
            continue;
        const QVariant value = m_values.value(f.fieldName());
        if (f.value() != value)
            f.setValue(value);
    }
}
