#pragma once

#include <QString>
#include <optional>

// The groups a parser rule's `DataItemTable` names.
enum class DataItemGroup
{
    Users = 0,
    Registrations = 1,
    RegistrationIds = 2,
};

// A data item: the group and the field name as the catalogue spells it.
struct DataItemKey
{
    DataItemGroup group = DataItemGroup::Users;
    QString name;

    bool operator==(const DataItemKey&) const = default;
};

// The data items a rule may fill. The names compare without regard to case.
namespace DataItemCatalogue {

// The catalogue's item for a stored `DataItemTable` and `DataItem`, or none when the group is not
// 0, 1 or 2 or the group offers no item of that name.
std::optional<DataItemKey> find(int dataItemTable, const QString& dataItem);

// The names offered for a group, in the order the field picker lists them.
QStringList names(DataItemGroup group);

} // namespace DataItemCatalogue
