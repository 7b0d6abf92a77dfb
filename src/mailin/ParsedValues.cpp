/*
 * Items sit in a flat list searched from the front: deliver() overwrites a match in place, so its
 * position stays, while value() ignores letter case in names and gives nullopt for an undelivered
 * item.
 */
#include "mailin/ParsedValues.h"

void ParsedValues::deliver(const DataItemKey& item, const QString& value)
{
    for (Entry& entry : m_entries) {
        if (entry.item == item) {
            entry.value = value;
            return;
        }
    }
    m_entries.append({item, value});
}

std::optional<QString> ParsedValues::value(DataItemGroup group, const QString& name) const
{
    for (const Entry& entry : m_entries) {
        if (entry.item.group == group && entry.item.name.compare(name, Qt::CaseInsensitive) == 0)
            return entry.value;
    }
    return std::nullopt;
}
