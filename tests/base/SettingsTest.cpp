/*
 * Checks how program settings travel between an INI file, the public members of Settings and the
 * IniFile it holds, and then how ProgramState uses them at start and close. Two tables give the
 * keys with their defaults and with different values, so saved text can be compared through a
 * separate reader instead of asking the same object back. Members are checked after load(), save()
 * carries them to disk, and a few calls change the in-memory INI at once without saving. Tests
 * that change the default locale or the program folder put that process-wide state back at their
 * end.
 */
#include "base/Settings.h"
#include "base/ProgramFolder.h"
#include "base/ProgramState.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>
#include <utility>

namespace {
// One line of the "Customize" section as text, so that numbers and booleans are compared in the
// exact form the file holds.
struct KeyValue
{
    const char* key;
    // In the defaults table "<data>" and "<price>" are placeholders for values known only at run
    // time; TableHoldsEveryKeyOnceWithItsDefault replaces them before comparing.
    const char* value;
};

// Every "Customize" key with its default as the settings file stores it.
const KeyValue defaults[] = {
    {"WizardRan", "0"},
    {"ShowTips", "1"},
    {"Company", ""},
    {"ShowMainToolBar", "1"},
    {"ShowBtnCaptions", "0"},
    {"ShowDeskTopList", "1"},
    {"AutoZipOnClose", "0"},
    {"AutoOpenDataInsp", "0"},
    {"NewUpgradeRegIDBlank", "1"},
    {"BackUpDir", "<data>"},
    {"DefaultCountry", "U.S.A."},
    {"GridTitleColor", "12639424"},
    {"GridColor", "-2147483624"},
    {"GridAlternateRowColor", "10930928"},
    {"GridActiveRowColor", "16711680"},
    {"GridMultiSelectColor", "65280"},
    {"GridActiveSelectColor", "42495"},
    {"InspTitleColor", "10930928"},
    {"InspDataColor", "12639424"},
    {"ReplyStartDelimiter", "["},
    {"ReplyEndDelimiter", "]"},
    {"ReplyDelimiterColor", "255"},
    {"SMTPDescription", ""},
    {"Pop3Description", ""},
    {"BugStatus", "1"},
    {"BugType", "5"},
    {"BugOS", "9"},
    {"RequestStatus", "1"},
    {"RequestType", "5"},
    {"DefaultDeskTop", "No Desktop"},
    {"SendPlainText", "0"},
    {"SaveToOutMailBox", "0"},
    {"SaveAttachments", "0"},
    {"ConnectionTimeOut", "2"},
    {"AutoGetEmailTime", "0"},
    {"AutoShowAlert", "0"},
    {"AutoRestoreMin", "0"},
    {"AutoPlaySound", "0"},
    {"AutoAltPlaySound", ""},
    {"DefaultCurrency", "0"},
    {"SecurityKey", "Tubrefa"},
    {"FeesTestQuantity", "1"},
    {"FeesTestPrice", "<price>"},
    {"TrustedCAFile", ""},
    {"SupportAddress", "support@quorvane.invalid"},
};

// A value other than the default for every key.
const KeyValue changed[] = {
    {"WizardRan", "1"},
    {"ShowTips", "0"},
    {"Company", "Acme Tools"},
    {"ShowMainToolBar", "0"},
    {"ShowBtnCaptions", "1"},
    {"ShowDeskTopList", "0"},
    {"AutoZipOnClose", "1"},
    {"AutoOpenDataInsp", "1"},
    {"NewUpgradeRegIDBlank", "0"},
    {"BackUpDir", "/backups/here"},
    {"DefaultCountry", "Norway"},
    {"GridTitleColor", "1"},
    {"GridColor", "2"},
    {"GridAlternateRowColor", "3"},
    {"GridActiveRowColor", "4"},
    {"GridMultiSelectColor", "5"},
    {"GridActiveSelectColor", "6"},
    {"InspTitleColor", "7"},
    {"InspDataColor", "8"},
    {"ReplyStartDelimiter", "<<"},
    {"ReplyEndDelimiter", ">>"},
    {"ReplyDelimiterColor", "-2147483640"},
    {"SMTPDescription", "Outgoing"},
    {"Pop3Description", "Incoming"},
    {"BugStatus", "2"},
    {"BugType", "3"},
    {"BugOS", "4"},
    {"RequestStatus", "6"},
    {"RequestType", "7"},
    {"DefaultDeskTop", "Work"},
    {"SendPlainText", "1"},
    {"SaveToOutMailBox", "1"},
    {"SaveAttachments", "1"},
    {"ConnectionTimeOut", "30"},
    {"AutoGetEmailTime", "15"},
    {"AutoShowAlert", "1"},
    {"AutoRestoreMin", "1"},
    {"AutoPlaySound", "1"},
    {"AutoAltPlaySound", "/sounds/ding.wav"},
    {"DefaultCurrency", "3"},
    {"SecurityKey", "Other Key"},
    {"FeesTestQuantity", "12"},
    {"FeesTestPrice", "5,25"},
    {"TrustedCAFile", "/etc/quorvane/ca.pem"},
    {"SupportAddress", "help@maker.example"},
};

QString latin(const char* text)
{
    return QString::fromLatin1(text);
}

// Replaces the whole file, since WriteOnly truncates, and closes it when the QFile goes out of
// scope. A failed ASSERT leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SettingsTest : public ::testing::Test
{
protected:
    QString iniPath() const { return folder.file(QStringLiteral("quorvane.INI")); }
    // The caller calls load() itself, so a test can write the file before that, or rewrite it and
    // load the same object again.
    Settings make() const { return Settings(iniPath(), folder.dataFolder()); }
    // The saved file's "Customize" section, read back by a fresh reader.
    IniFile reread() const
    {
        IniFile ini(iniPath());
        // EXPECT is needed here because ASSERT macros return without a value and do not compile in
        // a function that returns one.
        EXPECT_TRUE(ini.load());
        return ini;
    }
    TempFolder folder;
};
} // namespace

TEST_F(SettingsTest, TableHoldsEveryKeyOnceWithItsDefault)
{
    const QList<Settings::KeyInfo> keys = Settings::keys();
    ASSERT_EQ(keys.size(), std::ssize(defaults));
    Settings settings = make();
    ASSERT_TRUE(settings.load()); // no file: all defaults
    ASSERT_FALSE(QFileInfo::exists(iniPath()));
    ASSERT_TRUE(settings.save());
    const IniFile ini = reread();
    // The count together with the hasKey checks below proves the section holds exactly the table's
    // keys: an extra key would break the count, a missing one its own check.
    EXPECT_EQ(ini.keys(QStringLiteral("Customize")).size(), std::ssize(defaults));
    for (const KeyValue& kv : defaults) {
        SCOPED_TRACE(kv.key);
        // Both placeholders are resolved from the surroundings: the folder given to make(), and
        // the decimal symbol of the current default locale, for example 19.99 or 19,99.
        QString expected = latin(kv.value);
        if (expected == QLatin1String("<data>"))
            expected = folder.dataFolder();
        else if (expected == QLatin1String("<price>"))
            expected = QStringLiteral("19") + QLocale().decimalPoint() + QStringLiteral("99");
        EXPECT_TRUE(ini.hasKey(QStringLiteral("Customize"), latin(kv.key)));
        // The fallback "<missing>" keeps an absent key apart from one stored with an empty value,
        // such as Company.
        EXPECT_EQ(ini.readString(QStringLiteral("Customize"), latin(kv.key), QStringLiteral("<missing>")), expected);
    }
}

TEST_F(SettingsTest, EveryKeyRoundTripsThroughItsMember)
{
    QByteArray text = "[Customize]\n";
    // Each line starts from a QByteArray because adding a char to a plain const char* would move
    // the pointer instead of joining text.
    for (const KeyValue& kv : changed)
        text += QByteArray(kv.key) + '=' + kv.value + '\n';
    writeFile(iniPath(), text);
    {
        Settings settings = make();
        ASSERT_TRUE(settings.load());
        // These members sample the different kinds: booleans both ways, text, a negative colour, a
        // count and a price kept as text with its comma.
        EXPECT_TRUE(settings.wizardRan);
        EXPECT_FALSE(settings.newUpgradeRegIDBlank);
        EXPECT_EQ(settings.company, QStringLiteral("Acme Tools"));
        EXPECT_EQ(settings.replyDelimiterColor, -2147483640);
        EXPECT_EQ(settings.autoGetEmailTime, 15);
        EXPECT_EQ(settings.securityKey, QStringLiteral("Other Key"));
        EXPECT_EQ(settings.feesTestQuantity, 12);
        EXPECT_EQ(settings.feesTestPrice, QStringLiteral("5,25"));
        // The file goes away; only the members can carry the values into the next save.
        QFile::remove(iniPath());
        // Assigning an unloaded IniFile drops what load() had read. Otherwise old entries could
        // reach the saved file and hide a member that is never written.
        settings.ini() = IniFile(iniPath());
        ASSERT_TRUE(settings.save());
    }
    const IniFile ini = reread();
    for (const KeyValue& kv : changed) {
        SCOPED_TRACE(kv.key);
        EXPECT_EQ(ini.readString(QStringLiteral("Customize"), latin(kv.key)), latin(kv.value));
    }
}

TEST_F(SettingsTest, ReadingRules)
{
    // Names in any letter case, booleans from any number, integers that are no number read as the default.
    writeFile(iniPath(), "[CUSTOMIZE]\r\nshowtips = 0\r\nWIZARDRAN=2\r\nAutoZipOnClose=-1\r\nShowMainToolBar=yes\r\n"
                         "BugOS=abc\r\nBugType=$10\r\nCompany =  Acme  \r\n");
    Settings settings = make();
    ASSERT_TRUE(settings.load());
    EXPECT_FALSE(settings.showTips);
    // The file holds 2, so a boolean is true for numbers other than 1 as well; the -1 below gives
    // the same.
    EXPECT_TRUE(settings.wizardRan);
    EXPECT_TRUE(settings.autoZipOnClose);
    // "yes" is no number, so this true is the key's default of 1 and not a meaning of the word.
    EXPECT_TRUE(settings.showMainToolBar);
    EXPECT_EQ(settings.bugOS, 9);
    // A leading $ marks hexadecimal: $10 is 1 * 16 + 0 = 16.
    EXPECT_EQ(settings.bugType, 16);
    // The spaces around both the name and the value in the file are dropped.
    EXPECT_EQ(settings.company, QStringLiteral("Acme"));
    EXPECT_EQ(settings.defaultDeskTop, QStringLiteral("No Desktop")); // missing key
}

TEST_F(SettingsTest, WritingKeepsOtherSectionsAndTheirOrder)
{
    writeFile(iniPath(),
              "; comment\n[TUsersForm]\nLeft=10\nTop=20\n[Customize]\nshowtips=0\n[Unknown Extra]\nz=1\na=2\n");
    Settings settings = make();
    ASSERT_TRUE(settings.load());
    // The line break must be turned into a space on saving, or "line two" would become a line of
    // its own in the file.
    settings.company = QStringLiteral("Line one\nline two");
    ASSERT_TRUE(settings.save());
    const IniFile ini = reread();
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("TUsersForm"), QStringLiteral("Customize"),
                                           QStringLiteral("Unknown Extra")}));
    // "z" stays ahead of "a": a section Settings does not know is written back in its own order,
    // not sorted.
    EXPECT_EQ(ini.keys(QStringLiteral("unknown extra")), (QStringList{QStringLiteral("z"), QStringLiteral("a")}));
    EXPECT_EQ(ini.readInteger(QStringLiteral("tusersform"), QStringLiteral("TOP"), 0), 20);
    // The key keeps the spelling it had in the file; a value cannot break into a second line.
    EXPECT_EQ(ini.keys(QStringLiteral("Customize")).first(), QStringLiteral("showtips"));
    EXPECT_EQ(ini.readString(QStringLiteral("Customize"), QStringLiteral("Company")),
              QStringLiteral("Line one line two"));
    // Had save() added "ShowTips" beside the existing "showtips", the section would hold one key
    // more than the table.
    EXPECT_EQ(ini.keys(QStringLiteral("Customize")).size(), std::ssize(defaults));
}

TEST_F(SettingsTest, TestPriceDefaultsToTheDecimalSymbolInForce)
{
    // A default-constructed QLocale copies the default in force now, so it can be put back after
    // the loop.
    const QLocale before;
    for (const auto& [locale, price] : {std::pair{"de_DE", "19,99"}, std::pair{"en_US", "19.99"}}) {
        SCOPED_TRACE(locale);
        // The locale is set before the object is built, so it is in force during both construction
        // and load().
        QLocale::setDefault(QLocale(latin(locale)));
        Settings settings = make();
        ASSERT_TRUE(settings.load());
        EXPECT_EQ(settings.feesTestPrice, latin(price));
        EXPECT_EQ(settings.feesTestQuantity, 1);
    }
    QLocale::setDefault(before);
}

TEST_F(SettingsTest, SaveReportsAFolderThatCannotBeWritten)
{
    Settings settings(folder.file(QStringLiteral("missing/folder/quorvane.INI")), folder.dataFolder());
    // A missing file is no error for load(). The failure comes from save(), which does not create
    // the missing folders.
    ASSERT_TRUE(settings.load());
    EXPECT_FALSE(settings.save());
    EXPECT_FALSE(settings.errorString().isEmpty());
}

TEST_F(SettingsTest, DefaultCurrencyFromTheLocale)
{
    // Language and territory both count: en_CA gives 2 but fr_CA gives 5, the same as en_IE and
    // de_DE.
    const struct
    {
        const char* locale;
        int currency;
    } cases[] = {{"en_US", 1}, {"en_CA", 2}, {"en_AU", 3}, {"en_GB", 4}, {"en_IE", 5}, {"de_DE", 5}, {"fr_CA", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Nothing is saved in this loop, so each new object finds no file and starts from the
        // default currency 0, which leaves the choice open.
        Settings settings = make();
        ASSERT_TRUE(settings.load());
        EXPECT_TRUE(settings.chooseDefaultCurrency(QLocale(latin(c.locale))));
        EXPECT_EQ(settings.defaultCurrency, c.currency);
        // The choice is already in the in-memory INI, before any save().
        EXPECT_EQ(settings.ini().readInteger(QStringLiteral("Customize"), QStringLiteral("DefaultCurrency"), 0),
                  c.currency);
    }
    writeFile(iniPath(), "[Customize]\nDefaultCurrency=2\n");
    Settings chosen = make();
    ASSERT_TRUE(chosen.load());
    // A currency stored earlier, here 2, is kept whatever the locale says, and false reports that
    // nothing was chosen.
    EXPECT_FALSE(chosen.chooseDefaultCurrency(QLocale(QStringLiteral("de_DE"))));
    EXPECT_EQ(chosen.defaultCurrency, 2);
}

TEST_F(SettingsTest, CountriesList)
{
    {
        writeFile(iniPath(), "[Customize]\nDefaultCountry=Mexico\n");
        Settings settings = make();
        ASSERT_TRUE(settings.load());
        // Without a "Countries" section the list is Canada and Germany plus the default country,
        // put in its sorted place.
        EXPECT_EQ(settings.countries(),
                  (QStringList{QStringLiteral("Canada"), QStringLiteral("Germany"), QStringLiteral("Mexico")}));
        writeFile(iniPath(), "[Customize]\nDefaultCountry=Canada\n");
        // Loading the same object again has to rebuild the list: Mexico disappears, and Canada,
        // already present, is not added twice.
        ASSERT_TRUE(settings.load());
        EXPECT_EQ(settings.countries(), (QStringList{QStringLiteral("Canada"), QStringLiteral("Germany")}));
    }
    // Sorted without regard to case; an unchanged list is not rewritten (the odd values stay).
    writeFile(iniPath(), "[Countries]\nzambia=7\nAustria=x\nbelgium=3\n");
    {
        Settings settings = make();
        ASSERT_TRUE(settings.load());
        EXPECT_EQ(settings.countries(),
                  (QStringList{QStringLiteral("Austria"), QStringLiteral("belgium"), QStringLiteral("zambia")}));
        EXPECT_FALSE(settings.countriesChanged());
        ASSERT_TRUE(settings.save());
        // Rewriting the section would replace "x" with a position number, so the surviving "x"
        // shows that it was left alone.
        EXPECT_EQ(reread().readString(QStringLiteral("Countries"), QStringLiteral("Austria")), QStringLiteral("x"));

        // A name differing only in letter case counts as a duplicate. It is refused, as is a blank
        // name, and neither marks the list as changed.
        EXPECT_FALSE(settings.addCountry(QStringLiteral("BELGIUM")));
        EXPECT_FALSE(settings.addCountry(QStringLiteral("  ")));
        EXPECT_FALSE(settings.countriesChanged());
        EXPECT_TRUE(settings.addCountry(QStringLiteral("Chile")));
        EXPECT_TRUE(settings.countriesChanged());
        ASSERT_TRUE(settings.save());
        // Saving clears the mark, so a later save has no reason to rewrite the section.
        EXPECT_FALSE(settings.countriesChanged());
    }
    const IniFile ini = reread();
    EXPECT_EQ(ini.keys(QStringLiteral("Countries")), (QStringList{QStringLiteral("Austria"), QStringLiteral("belgium"),
                                                                  QStringLiteral("Chile"), QStringLiteral("zambia")}));
    // Stored values are zero-based positions in the sorted list: Austria 0, belgium 1, Chile 2,
    // zambia 3.
    EXPECT_EQ(ini.readString(QStringLiteral("Countries"), QStringLiteral("Chile")), QStringLiteral("2"));
}

TEST_F(SettingsTest, DesktopList)
{
    Settings settings = make();
    ASSERT_TRUE(settings.load());
    // With no "DeskTops" section the list still has one entry, the name that stands for no
    // desktop.
    EXPECT_EQ(settings.desktops(), QStringList{Settings::NoDesktop});
    writeFile(iniPath(), "[DeskTops]\nWork=1\nHome=0\n");
    ASSERT_TRUE(settings.load());
    EXPECT_EQ(settings.desktops(), (QStringList{QStringLiteral("Home"), QStringLiteral("Work")}));
    // "work" repeats "Work" in another letter case; the first spelling is the one that is written.
    settings.setDesktops({QStringLiteral("Work"), QStringLiteral("Away"), QStringLiteral("work")});
    settings.writeDesktops();
    // writeDesktops() changes the in-memory INI and replaces the section: Home, loaded from the
    // file, is gone and the names are sorted.
    EXPECT_EQ(settings.ini().keys(QStringLiteral("DeskTops")),
              (QStringList{QStringLiteral("Away"), QStringLiteral("Work")}));
}

TEST(ProgramStateTest, FirstStartCreatesFoldersAndTheSettingsFileAtClose)
{
    TempFolder folder;
    // The override is static and outlasts this test's objects, so the last line has to take it
    // away again.
    ProgramFolder::setOverride(folder.path());
    {
        ProgramState state(QLocale(QStringLiteral("en_AU")));
        EXPECT_EQ(ProgramState::current(), &state);
        ASSERT_TRUE(state.start());
        // en_AU leads to currency 3, as in the table of DefaultCurrencyFromTheLocale.
        EXPECT_EQ(state.settings().defaultCurrency, 3);
        EXPECT_EQ(state.settings().backUpDir, ProgramFolder::dataFolder());
        // start() only fills memory; the settings file appears when close() runs.
        EXPECT_FALSE(QFileInfo::exists(ProgramFolder::settingsFile()));
        ASSERT_TRUE(ProgramFolder::createFolders());
        EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("Attachments"))).isDir());
        EXPECT_TRUE(QFileInfo(folder.file(QStringLiteral("Logs"))).isDir());
        state.formats().setActiveCurrency({QStringLiteral("€"), QStringLiteral(","), QStringLiteral(".")});
        ASSERT_TRUE(state.close());
        // close() also undoes the active currency set above and returns to that of the locale.
        EXPECT_EQ(state.formats().activeCurrency(), state.formats().localeCurrency());
    }
    // The inner scope has destroyed the state object, and the static pointer must not be left
    // pointing at it.
    EXPECT_EQ(ProgramState::current(), nullptr);
    IniFile ini(folder.file(QStringLiteral("quorvane.INI")));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInteger(QStringLiteral("Customize"), QStringLiteral("DefaultCurrency"), 0), 3);
    EXPECT_EQ(ini.keys(QStringLiteral("Countries")),
              (QStringList{})); // the default list is not written while unchanged
    ProgramFolder::setOverride(QString());
}

TEST(ProgramStateTest, TheCLocaleFollowsUnitedStatesConventions)
{
    TempFolder folder;
    ProgramFolder::setOverride(folder.path());
    {
        ProgramState state(QLocale::c());
        ASSERT_TRUE(state.start());
        // The C locale names no country, yet it gets the same currency number as en_US.
        EXPECT_EQ(state.settings().defaultCurrency, 1);
        EXPECT_EQ(state.formats().shortDateFormat(), QStringLiteral("MM/dd/yyyy"));
        EXPECT_EQ(state.formats().activeCurrency().symbol, QStringLiteral("$"));
    }
    ProgramFolder::setOverride(QString());
}
