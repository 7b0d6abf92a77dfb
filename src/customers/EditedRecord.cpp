/*
 * Snapshots a record's typed values on construction and can later write them back through the same
 * cursor. It must be made while the table is still in edit or insert and before the save changes a
 * field, and the table must outlive it, as only a reference is kept.
 */
#include "customers/EditedRecord.h"

#include "datamodule/DataMod.h"
#include "store/SqliteStatement.h"

EditedRecord::EditedRecord(TmeDBISAMTable& table)
    : m_table(table), m_state(table.state()), m_recordId(table.getBookmark())
{
    for (int i = 0; i < table.fieldCount(); ++i) {
        TField f = table.field(i);
        if (!f.isCalculated())
            m_values.insert(f.fieldName(), f.value());
    }
}

QVariant EditedRecord::storedValue(TDataModule1& dm, const QString& field) const
{
    if (m_state != TableState::Edit)
        return {};
    const TableDef def = m_table.definition();
    // The row is read by SQL because the cursor's own fields already hold the typed values.
    SqliteStatement st(dm.database().connection(), QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1")
                                                       .arg(quoteIdentifier(field), quoteIdentifier(def.sqlName()),
                                                            quoteIdentifier(recordIdColumn(def))));
    st.bindInt64(1, m_recordId);
    if (!st.step())
        return {};
    const FieldDef* fieldDef = def.field(field);
    return st.field(0, fieldDef ? fieldDef->type : FieldType::String);
}

void EditedRecord::putBack(TDataModule1& dm) const
{
    if (m_table.isEditing())
        dm.saveCancel(m_table);
    m_table.refresh();
    if (m_state == TableState::Insert) {
        m_table.insert();
    } else {
        // When the record no longer exists there is nothing to edit, and the typed values are not
        // restored.
        if (!m_table.gotoBookmark(m_recordId))
            return;
        m_table.edit();
    }
    for (int i = 0; i < m_table.fieldCount(); ++i) {
        TField f = m_table.field(i);
        if (f.isCalculated() || f.dataType() == FieldType::AutoInc)
            continue;
        const QVariant value = m_values.value(f.fieldName());
        // Fields that already hold the typed value are not set again.
        if (f.value() != value)
            f.setValue(value);
    }
}
