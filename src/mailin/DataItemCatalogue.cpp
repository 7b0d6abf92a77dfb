/*
 * Keeps the fixed field names of each group and resolves a rule's stored group number and field
 * name to a key; find() searches the lists that names() returns, so both offer the same items.
 */
#include "mailin/DataItemCatalogue.h"

#include <QStringList>

namespace DataItemCatalogue {

QStringList names(DataItemGroup group)
{
    switch (group) {
    case DataItemGroup::Users:
        // ParseEngine spells City, Zip and the other address fields itself without calling find(),
        // so a name changed here must change there too, or equal items get unequal keys.
        return {QStringLiteral("LastName"), QStringLiteral("FirstName"), QStringLiteral("MI"),
                QStringLiteral("Address1"), QStringLiteral("Address2"),  QStringLiteral("City"),
                QStringLiteral("State"),    QStringLiteral("Zip"),       QStringLiteral("Country"),
                QStringLiteral("Phone"),    QStringLiteral("EMail")};
    case DataItemGroup::Registrations:
        return {QStringLiteral("DateBought"),    QStringLiteral("EMail"),     QStringLiteral("ProductID"),
                QStringLiteral("Quantity"),      QStringLiteral("Price"),     QStringLiteral("CurrVersion"),
                QStringLiteral("VersionBought"), QStringLiteral("FeeAmount"), QStringLiteral("TaxAmount")};
    case DataItemGroup::RegistrationIds:
        return {QStringLiteral("InstallPassword"), QStringLiteral("RegistrationID")};
    }
    return {};
}

std::optional<DataItemKey> find(int dataItemTable, const QString& dataItem)
{
    // Must precede the array access below: 3 or -1 would index outside the three lists.
    if (dataItemTable < 0 || dataItemTable > 2)
        return std::nullopt;
    const auto group = static_cast<DataItemGroup>(dataItemTable);
    // Built once: every delivered value looks its name up here.
    static const QStringList catalogue[3] = {names(DataItemGroup::Users), names(DataItemGroup::Registrations),
                                             names(DataItemGroup::RegistrationIds)};
    // The number indexes directly, so the lists must stand in the order of the enum values.
    for (const QString& name : catalogue[dataItemTable]) {
        // Returns the catalogue's spelling, so "email" in group 0 gives "EMail" and keys compare
        // equal however rules write the name.
        if (name.compare(dataItem, Qt::CaseInsensitive) == 0)
            return DataItemKey{group, name};
    }
    return std::nullopt;
}

} // namespace DataItemCatalogue
