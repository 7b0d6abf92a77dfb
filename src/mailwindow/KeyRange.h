#pragma once

#include <QString>
#include <QVariantList>
#include <memory>

class StoreDatabase;
class TmeDBISAMTable;

// A cursor of its own limited to one key of an index before it opens: opening reads the record list of that
// key only, never the whole table's as an unlimited cursor does. A record posted through it with that key stays
// under it.
std::unique_ptr<TmeDBISAMTable> openKeyRange(StoreDatabase& database, const QString& fileName, const QString& index,
                                             const QVariantList& key);
