#include "mailin/AddressSplitter.h"

namespace {

bool isZipCharacter(QChar c)
{
    return c == u'-' || (c >= u'0' && c <= u'9');
}

QString withoutLeadingBlanks(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    return s.mid(i);
}

} // namespace

namespace AddressSplitter {

AddressLineParts split(const QString& line, Form form)
{
    AddressLineParts parts;

    // The city ends at ", ", else at the first blank, else with the line.
    qsizetype cityEnd = line.indexOf(QLatin1String(", "));
    if (cityEnd < 0)
        cityEnd = line.indexOf(u' ');
    if (cityEnd < 0)
        cityEnd = line.size();
    parts.City = line.left(cityEnd);
    // Drop the city and the comma (or the blank) after it.
    QString rest = withoutLeadingBlanks(line.mid(cityEnd + 1));

    // The state runs to the first digit or "-", blanks before the zip included.
    qsizetype stateEnd = 0;
    while (stateEnd < rest.size() && !isZipCharacter(rest[stateEnd]))
        ++stateEnd;
    parts.State = rest.left(stateEnd);
    rest = rest.mid(stateEnd);

    if (form == Form::CityStateZip) {
        parts.Zip = rest;
    } else if (form == Form::CityStateZipCountry) {
        qsizetype zipEnd = 0;
        while (zipEnd < rest.size() && isZipCharacter(rest[zipEnd]))
            ++zipEnd;
        parts.Zip = rest.left(zipEnd);
        parts.Country = withoutLeadingBlanks(rest.mid(zipEnd));
    }
    return parts;
}

} // namespace AddressSplitter
