#include "catalogue/CursorMemory.h"

CursorMemory::CursorMemory(TmeDBISAMTable& table)
    : m_table(table), m_index(table.indexName()), m_filtered(table.filtered()), m_hadRange(table.rangeActive()),
      m_bookmark(table.getBookmark())
{
    m_table.disableControls();
}

CursorMemory::~CursorMemory()
{
    restore();
}

void CursorMemory::restore()
{
    if (m_restored)
        return;
    m_restored = true;
    if (m_table.active() && !m_table.isEditing()) {
        if (m_table.indexName() != m_index)
            m_table.setIndexName(m_index);
        // A range the cursor had before (a detail link) is its own; only ranges set meanwhile are lifted.
        if (!m_hadRange && m_table.rangeActive())
            m_table.cancelRange();
        if (m_table.filtered() != m_filtered)
            m_table.setFiltered(m_filtered);
        if (m_table.bookmarkValid(m_bookmark))
            m_table.gotoBookmark(m_bookmark);
    }
    m_table.enableControls();
}
