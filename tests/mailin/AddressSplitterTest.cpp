/*
 * Checks how one address line is split into city, state, zip and country for each requested form.
 * Each table row is split, rendered to one text and compared, so blanks kept in a part and the
 * difference between an absent and an empty part both show in the expected text.
 */
#include "mailin/AddressSplitter.h"

#include <gtest/gtest.h>

namespace {

// An absent Zip or Country adds nothing, an empty one adds a bare "|": "Paris" read as
// CityStateZip gives "Paris||".
QString render(const AddressLineParts& parts)
{
    QString text = parts.City + u'|' + parts.State;
    if (parts.Zip)
        text += u'|' + *parts.Zip;
    if (parts.Country)
        text += u'|' + *parts.Country;
    return text;
}

TEST(AddressSplitter, SplitsUsStyleLines)
{
    using AddressSplitter::Form;
    struct Case
    {
        const char* line;
        Form form;
        const char* expected;
    };
    const Case cases[] = {
        {"Springfield, IL", Form::CityState, "Springfield|IL"},
        {"Springfield, IL 62701", Form::CityState, "Springfield|IL "},
        {"Springfield IL 62701", Form::CityStateZip, "Springfield|IL |62701"},
        {"Springfield,IL 62701", Form::CityStateZip, "Springfield,IL||62701"},
        {"Austin,   TX 78701-1234 USA", Form::CityStateZipCountry, "Austin|TX |78701-1234|USA"},
        {"Toronto, ON M5V 2T6 Canada", Form::CityStateZipCountry, "Toronto|ON M|5|V 2T6 Canada"},
        {"Paris", Form::CityStateZip, "Paris||"},
        {"", Form::CityStateZipCountry, "|||"},
        {"New York, NY", Form::CityStateZip, "New York|NY|"},
        {"New York NY 10001", Form::CityStateZip, "New|York NY |10001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(render(AddressSplitter::split(QString::fromUtf8(c.line), c.form)), QString::fromUtf8(c.expected));
    }
}

} // namespace
