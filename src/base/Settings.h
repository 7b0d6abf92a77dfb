#pragma once

#include "base/IniFile.h"

#include <QLocale>
#include <QString>
#include <QStringList>

// The program settings of the settings file: every key of section "Customize" as a typed member, plus
// the countries list and the desktop list. The keys, their types and defaults are one table in
// Settings.cpp; load() and save() are the only places that read or write them. Other sections (window
// placements) are reached through ini().
class Settings
{
public:
    enum class Type
    {
        Bool,
        Integer,
        Colour,
        Text
    };
    struct KeyInfo
    {
        QString name;
        Type type;
    };

    // The value of a colour key that stands for the system's tooltip background colour.
    static constexpr int TooltipBackgroundColour = -2147483624;
    static inline const QString NoDesktop = QStringLiteral("No Desktop");

    // fileName: the settings file; dataFolder: the default of "BackUpDir".
    Settings(const QString& fileName, const QString& dataFolder);

    // Reads the file (a missing file reads as all defaults), then builds the countries and desktop lists.
    // False with errorString() when the file exists but cannot be read; the defaults are then in force.
    bool load();
    // Puts every "Customize" key into the file, the countries list when it changed, and writes the file.
    bool save();
    const QString& errorString() const { return m_ini.errorString(); }
    void resetToDefaults();

    IniFile& ini() { return m_ini; }
    const IniFile& ini() const { return m_ini; }
    const QString& fileName() const { return m_ini.fileName(); }

    static QList<KeyInfo> keys();

    // When "DefaultCurrency" is 0: the choice from the locale's language and territory (U.S. 1, Canada 2,
    // Australia 3, United Kingdom 4, anything else 5), put into the settings file in memory.
    // True when it was 0.
    bool chooseDefaultCurrency(const QLocale& locale);
    static int defaultCurrencyFor(const QLocale& locale);

    // Countries: sorted without regard to case, no duplicates.
    const QStringList& countries() const { return m_countries; }
    // Adds a country not yet in the list; true when added (the list is then written at save()).
    bool addCountry(const QString& country);
    void setCountries(const QStringList& countries);
    bool countriesChanged() const { return m_countriesChanged; }
    // Section "Countries" erased and rewritten from the list (in memory; save() writes the file).
    void writeCountries();

    // Desktops: sorted without regard to case, no duplicates; "No Desktop" when the section was empty.
    const QStringList& desktops() const { return m_desktops; }
    void setDesktops(const QStringList& desktops);
    void writeDesktops();

    // Section "Customize", in the order of the key table.
    bool wizardRan;
    bool showTips;
    QString company;
    bool showMainToolBar;
    bool showBtnCaptions;
    bool showDeskTopList;
    bool autoZipOnClose;
    bool autoOpenDataInsp;
    bool newUpgradeRegIDBlank;
    QString backUpDir;
    QString defaultCountry;
    int gridTitleColor;
    int gridColor;
    int gridAlternateRowColor;
    int gridActiveRowColor;
    int gridMultiSelectColor;
    int gridActiveSelectColor;
    int inspTitleColor;
    int inspDataColor;
    QString replyStartDelimiter;
    QString replyEndDelimiter;
    int replyDelimiterColor;
    QString smtpDescription;
    QString pop3Description;
    int bugStatus;
    int bugType;
    int bugOS;
    int requestStatus;
    int requestType;
    QString defaultDeskTop;
    bool sendPlainText;
    bool saveToOutMailBox;
    bool saveAttachments;
    int connectionTimeOut;
    int autoGetEmailTime;
    bool autoShowAlert;
    bool autoRestoreMin;
    bool autoPlaySound;
    QString autoAltPlaySound;
    int defaultCurrency;
    // Key of the old scrambling of stored mail passwords, still needed to read values stored that way.
    QString securityKey;
    // The fees window's test amount and price.
    int feesTestQuantity;
    QString feesTestPrice;
    // "19", the default locale's decimal symbol, "99".
    static QString defaultTestPrice();
    // A PEM file of certificates the mail transport trusts beside the system's store; empty for none.
    QString trustedCAFile;
    // Where "Contact Us" writes to; a placeholder on a reserved domain until the maker's address is set.
    QString supportAddress;

private:
    static QStringList sortedUnique(const QStringList& names);
    void writeNameList(const QString& section, const QStringList& names);

    IniFile m_ini;
    QString m_dataFolder;
    QStringList m_countries;
    bool m_countriesChanged = false;
    QStringList m_desktops;
};
