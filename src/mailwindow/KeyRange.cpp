/*
 * Builds a new cursor, owned by the caller, with one key as both ends of its index range, set
 * before open() runs.
 */
#include "mailwindow/KeyRange.h"

#include "store/meDBISAMTable.h"

std::unique_ptr<TmeDBISAMTable> openKeyRange(StoreDatabase& database, const QString& fileName, const QString& index,
                                             const QVariantList& key)
{
    auto cursor = std::make_unique<TmeDBISAMTable>();
    cursor->setDatabase(&database);
    cursor->setTableName(fileName);
    cursor->setIndexName(index);
    cursor->setRange(key, key);
    cursor->open();
    return cursor;
}
