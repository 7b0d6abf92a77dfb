#pragma once

#include <QString>
#include <optional>

// Splits a US-style "City, State Zip Country" line into its parts. The split looks only at the
// comma or first blank and at digits and "-", so other countries' lines split oddly; that is how
// existing parsers expect it to work.
struct AddressLineParts
{
    QString City;
    QString State;
    std::optional<QString> Zip;
    std::optional<QString> Country;
};

namespace AddressSplitter {

enum class Form
{
    CityState,
    CityStateZip,
    CityStateZipCountry,
};

AddressLineParts split(const QString& line, Form form);

} // namespace AddressSplitter
