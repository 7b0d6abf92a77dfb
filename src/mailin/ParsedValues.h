#pragma once

#include "mailin/DataItemCatalogue.h"

#include <QList>
#include <QString>
#include <optional>

// The values the rules of one parser run delivered, one per data item, in the order each item was
// first delivered. A later delivery to the same item replaces the value.
class ParsedValues
{
public:
    struct Entry
    {
        DataItemKey item;
        QString value;
    };

    void deliver(const DataItemKey& item, const QString& value);
    std::optional<QString> value(DataItemGroup group, const QString& name) const;
    const QList<Entry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void reserve(qsizetype count) { m_entries.reserve(count); }

private:
    QList<Entry> m_entries;
};
