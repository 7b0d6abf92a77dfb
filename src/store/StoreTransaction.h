#pragma once

#include "store/StoreDatabase.h"

// One unit of work over the store: everything written between construction and commit() lands together,
// or, when commit() is never reached (an exception, an early return), nothing of it does. Nested units are
// savepoints that roll back alone.
class StoreTransaction
{
public:
    explicit StoreTransaction(StoreDatabase& database) : m_database(database) { m_database.startTransaction(); }
    ~StoreTransaction()
    {
        if (!m_done)
            m_database.rollback();
    }
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    void commit()
    {
        m_database.commit();
        m_done = true;
    }
    void rollback()
    {
        m_database.rollback();
        m_done = true;
    }

private:
    StoreDatabase& m_database;
    bool m_done = false;
};
