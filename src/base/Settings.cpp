/*
 * Moves the program settings between typed members and an IniFile by walking one table of keys.
 * Defaults, loading and saving all visit the same rows, so a new setting needs a member and a row
 * but no further code here. Loading resets the members first, then overlays the file's values and
 * builds the two name lists. Changes to members reach the IniFile in save(), while the name lists
 * have their own write functions that replace whole sections.
 */
#include "base/Settings.h"

#include <algorithm>
#include <variant>

namespace {
const QString Customize = QStringLiteral("Customize");
const QString Countries = QStringLiteral("Countries");
const QString DeskTops = QStringLiteral("DeskTops");

using BoolMember = bool Settings::*;
using IntMember = int Settings::*;
using TextMember = QString Settings::*;
struct DataFolder
{
}; // the default of "BackUpDir"
struct TestPrice
{
}; // the default of "FeesTestPrice": 19 and 99 cents in the decimal symbol in force

// One row of the table. The default must fit the member: bool with bool, int with int, and text
// with a string or one of the two marker types; otherwise std::get throws when the defaults are
// applied. Colours share the int member kind, so their type matters only to users of keys().
struct KeyDefinition
{
    const char* name;
    Settings::Type type;
    std::variant<BoolMember, IntMember, TextMember> member;
    std::variant<bool, int, const char*, DataFolder, TestPrice> defaultValue;
};

using T = Settings::Type;
using S = Settings;

// Every key of section "Customize": name, type, member, default.
const KeyDefinition keyTable[] = {
    {"WizardRan", T::Bool, &S::wizardRan, false},
    {"ShowTips", T::Bool, &S::showTips, true},
    {"Company", T::Text, &S::company, ""},
    {"ShowMainToolBar", T::Bool, &S::showMainToolBar, true},
    {"ShowBtnCaptions", T::Bool, &S::showBtnCaptions, false},
    {"ShowDeskTopList", T::Bool, &S::showDeskTopList, true},
    {"AutoZipOnClose", T::Bool, &S::autoZipOnClose, false},
    {"AutoOpenDataInsp", T::Bool, &S::autoOpenDataInsp, false},
    {"NewUpgradeRegIDBlank", T::Bool, &S::newUpgradeRegIDBlank, true},
    {"BackUpDir", T::Text, &S::backUpDir, DataFolder{}},
    {"DefaultCountry", T::Text, &S::defaultCountry, "U.S.A."},
    {"GridTitleColor", T::Colour, &S::gridTitleColor, 12639424},
    {"GridColor", T::Colour, &S::gridColor, Settings::TooltipBackgroundColour},
    {"GridAlternateRowColor", T::Colour, &S::gridAlternateRowColor, 10930928},
    {"GridActiveRowColor", T::Colour, &S::gridActiveRowColor, 16711680},
    {"GridMultiSelectColor", T::Colour, &S::gridMultiSelectColor, 65280},
    {"GridActiveSelectColor", T::Colour, &S::gridActiveSelectColor, 42495},
    {"InspTitleColor", T::Colour, &S::inspTitleColor, 10930928},
    {"InspDataColor", T::Colour, &S::inspDataColor, 12639424},
    {"ReplyStartDelimiter", T::Text, &S::replyStartDelimiter, "["},
    {"ReplyEndDelimiter", T::Text, &S::replyEndDelimiter, "]"},
    {"ReplyDelimiterColor", T::Colour, &S::replyDelimiterColor, 255},
    {"SMTPDescription", T::Text, &S::smtpDescription, ""},
    {"Pop3Description", T::Text, &S::pop3Description, ""},
    {"BugStatus", T::Integer, &S::bugStatus, 1},
    {"BugType", T::Integer, &S::bugType, 5},
    {"BugOS", T::Integer, &S::bugOS, 9},
    {"RequestStatus", T::Integer, &S::requestStatus, 1},
    {"RequestType", T::Integer, &S::requestType, 5},
    {"DefaultDeskTop", T::Text, &S::defaultDeskTop, "No Desktop"},
    {"SendPlainText", T::Bool, &S::sendPlainText, false},
    {"SaveToOutMailBox", T::Bool, &S::saveToOutMailBox, false},
    {"SaveAttachments", T::Bool, &S::saveAttachments, false},
    {"ConnectionTimeOut", T::Integer, &S::connectionTimeOut, 2},
    {"AutoGetEmailTime", T::Integer, &S::autoGetEmailTime, 0},
    {"AutoShowAlert", T::Bool, &S::autoShowAlert, false},
    {"AutoRestoreMin", T::Bool, &S::autoRestoreMin, false},
    {"AutoPlaySound", T::Bool, &S::autoPlaySound, false},
    {"AutoAltPlaySound", T::Text, &S::autoAltPlaySound, ""},
    {"DefaultCurrency", T::Integer, &S::defaultCurrency, 0},
    {"SecurityKey", T::Text, &S::securityKey, "Tubrefa"},
    {"FeesTestQuantity", T::Integer, &S::feesTestQuantity, 1},
    {"FeesTestPrice", T::Text, &S::feesTestPrice, TestPrice{}},
    {"TrustedCAFile", T::Text, &S::trustedCAFile, ""},
    {"SupportAddress", T::Text, &S::supportAddress, "support@quorvane.invalid"},
};

// Joins several lambdas into one callable by inheriting their call operators, so std::visit picks
// the branch from the kind of member pointer in the row.
template <class... F> struct Overloaded : F...
{
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Limits an out-of-range number from the file instead of letting the conversion wrap: 3000000000
// becomes 2147483647.
int clampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace

Settings::Settings(const QString& fileName, const QString& dataFolder) : m_ini(fileName), m_dataFolder(dataFolder)
{
    // The "Customize" members have no initialisers of their own, so this gives them their first
    // values. The file itself is not read until load().
    resetToDefaults();
}

QString Settings::defaultTestPrice()
{
    // Built at run time because the symbol depends on the default locale: "19.99" in U.S. English,
    // "19,99" in German.
    return QStringLiteral("19") + QLocale().decimalPoint() + QStringLiteral("99");
}

QList<Settings::KeyInfo> Settings::keys()
{
    QList<KeyInfo> list;
    for (const KeyDefinition& def : keyTable)
        list.append({QString::fromLatin1(def.name), def.type});
    return list;
}

void Settings::resetToDefaults()
{
    for (const KeyDefinition& def : keyTable) {
        std::visit(Overloaded{
                       [&](BoolMember m) { this->*m = std::get<bool>(def.defaultValue); },
                       [&](IntMember m) { this->*m = std::get<int>(def.defaultValue); },
                       [&](TextMember m) {
                           // The marker types stand for defaults known only at run time, so they
                           // are tested before the plain string is taken.
                           if (std::holds_alternative<DataFolder>(def.defaultValue))
                               this->*m = m_dataFolder;
                           else if (std::holds_alternative<TestPrice>(def.defaultValue))
                               this->*m = defaultTestPrice();
                           else
                               this->*m = QString::fromUtf8(std::get<const char*>(def.defaultValue));
                       },
                   },
                   def.member);
    }
    // Comes after the loop because it uses defaultCountry, which the loop has just set. The
    // initial list is Canada, Germany, U.S.A.
    m_countries = sortedUnique({defaultCountry, QStringLiteral("Canada"), QStringLiteral("Germany")});
    m_countriesChanged = false;
    m_desktops = {NoDesktop};
}

bool Settings::load()
{
    // Makes the value passed into each read below the key's default rather than one left from an
    // earlier load.
    resetToDefaults();
    // A failure does not end the function: the loop and the lists still run, so the object is
    // complete whichever result is returned.
    const bool read = m_ini.load();
    for (const KeyDefinition& def : keyTable) {
        const QString key = QString::fromLatin1(def.name);
        std::visit(Overloaded{
                       [&](BoolMember m) { this->*m = m_ini.readBool(Customize, key, this->*m); },
                       [&](IntMember m) { this->*m = clampToInt(m_ini.readInteger(Customize, key, this->*m)); },
                       [&](TextMember m) { this->*m = m_ini.readString(Customize, key, this->*m); },
                   },
                   def.member);
    }
    // The names are the keys of the section; their values are not read. With no keys, the list
    // starts from the defaultCountry just loaded, which may differ from the built-in one. If that
    // is "canada", the result is "canada" and "Germany", as the first spelling wins.
    const QStringList countryKeys = m_ini.keys(Countries);
    m_countries = sortedUnique(countryKeys.isEmpty()
                                   ? QStringList{defaultCountry, QStringLiteral("Canada"), QStringLiteral("Germany")}
                                   : countryKeys);
    // The list now counts as unchanged, even when it is the built-in one, so save() leaves the
    // section alone until a country is added or the list is set.
    m_countriesChanged = false;
    const QStringList desktopKeys = m_ini.keys(DeskTops);
    m_desktops = desktopKeys.isEmpty() ? QStringList{NoDesktop} : sortedUnique(desktopKeys);
    return read;
}

bool Settings::save()
{
    // Rows still at their default are written too, so after a save the section holds the full
    // table.
    for (const KeyDefinition& def : keyTable) {
        const QString key = QString::fromLatin1(def.name);
        std::visit(Overloaded{
                       [&](BoolMember m) { m_ini.writeBool(Customize, key, this->*m); },
                       [&](IntMember m) { m_ini.writeInteger(Customize, key, this->*m); },
                       [&](TextMember m) { m_ini.writeString(Customize, key, this->*m); },
                   },
                   def.member);
    }
    // Only the countries are handled here. A changed desktop list needs writeDesktops() before
    // save() to reach the file.
    if (m_countriesChanged)
        writeCountries();
    return m_ini.save();
}

bool Settings::chooseDefaultCurrency(const QLocale& locale)
{
    // Zero means no choice has been made yet. Call this after load(), or a currency stored in the
    // file is not seen and the later load replaces the choice.
    if (defaultCurrency != 0)
        return false;
    defaultCurrency = defaultCurrencyFor(locale);
    // Keeps the IniFile in step at once, without waiting for save() to copy the member.
    m_ini.writeInteger(Customize, QStringLiteral("DefaultCurrency"), defaultCurrency);
    return true;
}

int Settings::defaultCurrencyFor(const QLocale& locale)
{
    // Language is tested before territory, so French in Canada gives 5 while English in Canada
    // gives 2.
    if (locale.language() != QLocale::English)
        return 5;
    switch (locale.territory()) {
    case QLocale::UnitedStates:
        return 1;
    case QLocale::Canada:
        return 2;
    case QLocale::Australia:
        return 3;
    case QLocale::UnitedKingdom:
        return 4;
    default:
        return 5;
    }
}

// Trims each name, drops blanks and keeps the first spelling of names that differ only in case.
// The input " Canada ", "germany", "CANADA" and "" gives "Canada", "germany".
QStringList Settings::sortedUnique(const QStringList& names)
{
    QStringList list;
    for (const QString& name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && !list.contains(trimmed, Qt::CaseInsensitive))
            list.append(trimmed);
    }
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return list;
}

bool Settings::addCountry(const QString& country)
{
    const QString name = country.trimmed();
    // A blank or known name leaves both the list and its changed flag alone; " canada " is refused
    // when "Canada" is present.
    if (name.isEmpty() || m_countries.contains(name, Qt::CaseInsensitive))
        return false;
    m_countries = sortedUnique(m_countries + QStringList{name});
    m_countriesChanged = true;
    return true;
}

void Settings::setCountries(const QStringList& countries)
{
    m_countries = sortedUnique(countries);
    // Set even when the new list equals the old one, so the next save() rewrites the section.
    m_countriesChanged = true;
}

void Settings::writeCountries()
{
    writeNameList(Countries, m_countries);
    // Cleared because the IniFile now holds the list; save() need not rebuild the section but must
    // still run to reach the disk.
    m_countriesChanged = false;
}

// Changes only the list in memory and keeps no changed flag, unlike setCountries().
void Settings::setDesktops(const QStringList& desktops)
{
    m_desktops = sortedUnique(desktops);
}

void Settings::writeDesktops()
{
    writeNameList(DeskTops, m_desktops);
}

void Settings::writeNameList(const QString& section, const QStringList& names)
{
    // Erasing first removes names no longer in the list, which would otherwise return at the next
    // load. Each name then becomes a key with its position as value: Canada=0, Germany=1.
    m_ini.eraseSection(section);
    for (qsizetype i = 0; i < names.size(); ++i)
        m_ini.writeInteger(section, names[i], i);
}
