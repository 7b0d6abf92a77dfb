#pragma once

#include "store/meDBISAMTable.h"

// Remembers a cursor's order, filter switch and current record and freezes its displays; restore() (or the
// destructor) lifts any range set meanwhile and puts the rest back. A remembered record that has gone is
// ignored.
class CursorMemory
{
public:
    explicit CursorMemory(TmeDBISAMTable& table);
    ~CursorMemory();
    CursorMemory(const CursorMemory&) = delete;
    CursorMemory& operator=(const CursorMemory&) = delete;
    void restore();

private:
    TmeDBISAMTable& m_table;
    QString m_index;
    bool m_filtered;
    bool m_hadRange;
    TmeDBISAMTable::Bookmark m_bookmark;
    bool m_restored = false;
};
