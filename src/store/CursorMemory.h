#pragma once

#include "store/meDBISAMTable.h"

// Remembers a cursor's order, range, filter switch and current record and freezes its displays; restore() (or
// the destructor) puts them back: a range set meanwhile is lifted, a range the cursor had is set again with its
// own values. A remembered record that has gone is ignored.
class CursorMemory
{
public:
    explicit CursorMemory(TmeDBISAMTable& table);
    ~CursorMemory();
    CursorMemory(const CursorMemory&) = delete;
    CursorMemory& operator=(const CursorMemory&) = delete;
    void restore();

private:
    bool rangeChanged() const;

    TmeDBISAMTable& m_table;
    QString m_index;
    bool m_filtered;
    bool m_hadRange;
    QVariantList m_rangeStart;
    QVariantList m_rangeEnd;
    TmeDBISAMTable::Bookmark m_bookmark;
    bool m_restored = false;
};
