#pragma once

#include "store/meDBISAMTable.h"

#include <QHash>
#include <QVariant>

class TDataModule1;

// What the user typed into a record in edit or insert, kept before a save writes anything, so that a save
// undone by the store puts the record back in the same state with the same values.
class EditedRecord
{
public:
    explicit EditedRecord(TmeDBISAMTable& table);

    bool inserting() const { return m_state == TableState::Insert; }
    // The record's stored values when it was edited (not inserted); empty when it is new or gone.
    QVariant storedValue(const QString& field) const;
    QVariant typedValue(const QString& field) const { return m_values.value(field); }
    // Settles what the failed save left (a record posted and then undone, or one still in edit) and puts the
    // record back in insert or edit with the typed values; store-given numbers are left to the store.
    void putBack(TDataModule1& dm) const;

private:
    TmeDBISAMTable& m_table;
    TableState m_state;
    TmeDBISAMTable::Bookmark m_recordId;
    QHash<QString, QVariant> m_values;
};
