#include "store/CursorMemory.h"

CursorMemory::CursorMemory(TmeDBISAMTable& table)
    : m_table(table), m_index(table.indexName()), m_filtered(table.filtered()), m_hadRange(table.rangeActive()),
      m_rangeStart(table.rangeStartValues()), m_rangeEnd(table.rangeEndValues()), m_bookmark(table.getBookmark())
{
    m_table.disableControls();
}

CursorMemory::~CursorMemory()
{
    restore();
}

bool CursorMemory::rangeChanged() const
{
    if (m_table.rangeActive() != m_hadRange)
        return true;
    return m_hadRange && (m_table.rangeStartValues() != m_rangeStart || m_table.rangeEndValues() != m_rangeEnd);
}

void CursorMemory::restore()
{
    if (m_restored)
        return;
    m_restored = true;
    if (m_table.active() && !m_table.isEditing()) {
        // A detail cursor's range belongs to its master link, which sets it again when the master moves back.
        const bool resetRange = !m_table.masterSource() && rangeChanged();
        // The range's values are keys of the remembered order: lift the other range before the order changes.
        if (resetRange && m_table.rangeActive())
            m_table.cancelRange();
        if (m_table.indexName() != m_index)
            m_table.setIndexName(m_index);
        if (resetRange && m_hadRange)
            m_table.setRange(m_rangeStart, m_rangeEnd);
        if (m_table.filtered() != m_filtered)
            m_table.setFiltered(m_filtered);
        if (m_table.bookmarkValid(m_bookmark))
            m_table.gotoBookmark(m_bookmark);
    }
    m_table.enableControls();
}
