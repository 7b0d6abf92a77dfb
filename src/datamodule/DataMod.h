#pragma once

#include "base/DisplayFormats.h"
#include "base/PasswordVault.h"
#include "base/Settings.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <memory>

class TmsMessage;
class TmsSMTPClient;
class TmsPOPClient;

// The one owner of every table cursor, lookup copy and mail transport object. It opens and closes the
// store, and carries the rules that hold whichever window changes a record: the gates that let a
// record be posted or cancelled only through a window's save or cancel, the values a new record starts
// with, how fields are shown, stored mail passwords, and a few shared look-ups.
class TDataModule1 : public QObject
{
    Q_OBJECT

private:
    // Declared first: the cursors below are made from them.
    struct Gate
    {
        bool post = false;
        bool cancel = false;
        bool scrolling = false;
        bool insertDefaults = true;
        bool gated = false;
    };

    // What a cursor is: a main cursor creates its table when missing and carries the table's rules, a
    // lookup copy only opens it, a private cursor serves the data module's own look-ups.
    enum class CursorRole
    {
        Main,
        Lookup,
        Private
    };
    struct CursorEntry
    {
        TmeDBISAMTable* const TDataModule1::*member;
        const char16_t* fileName;
        const char16_t* indexName;
        CursorRole role;
        bool gated;
        int openStep; // position in the opening sequence
    };
    // Every cursor of the data module, in the order they close.
    static const QList<CursorEntry>& cursorEntries();
    static const CursorEntry& entryOf(TmeDBISAMTable* const TDataModule1::*member);
    TmeDBISAMTable* cursorOf(const CursorEntry& entry) const { return this->*entry.member; }

    TmeDBISAMTable* makeCursor(TmeDBISAMTable* const TDataModule1::*member);
    void installGates();
    void installInsertDefaults();
    void installDisplayTexts();
    void installDateTexts();
    void installEndMarkerRules();
    void installPasswordRules();
    void installLinks();
    void followRegistrationProduct();
    QString moneyInRecordCurrency(TmeDBISAMTable& table, const QVariant& value) const;
    QString categoryText(TmeDBISAMTable* categories, int type, const QVariant& value);
    QString versionLabel(const QVariant& versionNum);
    void readCustomColors();
    bool defaultsOn(TmeDBISAMTable& table) const;

    Settings& m_settings;
    DisplayFormats& m_formats;
    QString m_programFolder;
    StoreDatabase m_database;
    PasswordVault m_vault;
    std::unique_ptr<TmsMessage> m_message;
    std::unique_ptr<TmsSMTPClient> m_smtp;
    std::unique_ptr<TmsPOPClient> m_pop;
    QList<TmeDBISAMTable*> m_allCursors;
    QHash<const TmeDBISAMTable*, Gate> m_gates;
    QHash<int, CurrencySymbols> m_currencies; // by CurrencyNum
    // Category and version texts are found on private cursors, so showing them moves no window's cursor.
    TmeDBISAMTable* const m_bugCategories;
    TmeDBISAMTable* const m_requestCategories;
    int m_parsersWithoutSender = 0;
    int m_latestRegistrationIdNum = 0;
    int m_bugWindowProduct = 0;
    int m_bugWindowVersion = 0;
    QStringList m_customColors;
    bool m_smtpConnected = false;
    bool m_popConnected = false;
    bool m_open = false;

public:
    TDataModule1(Settings& settings, DisplayFormats& formats, const QString& programFolder, QObject* parent = nullptr);
    ~TDataModule1() override;

    // The live instance, or null.
    static TDataModule1* instance();

    // The opening sequence: folders, transcripts, colours, upgrades, every table opened (created when
    // missing), currency list, seeds, current mail accounts, active currency, parser count.
    void openStore();
    // Closes every cursor in the fixed order.
    void closeStore();
    bool isOpen() const { return m_open; }

    // True while any cursor of the store is in edit or insert state.
    bool anyTableEditing() const;
    // Every cursor of the data module (maintenance keeps their places while the store is closed).
    const QList<TmeDBISAMTable*>& allCursors() const { return m_allCursors; }

    // Gates of the twelve gated tables: a window arms the permission right before it posts or cancels.
    void allowPost(TmeDBISAMTable& table);
    void allowCancel(TmeDBISAMTable& table);
    bool postAllowed(const TmeDBISAMTable& table) const;
    bool cancelAllowed(const TmeDBISAMTable& table) const;
    bool isScrolling(const TmeDBISAMTable& table) const;
    bool isGated(const TmeDBISAMTable& table) const { return m_gates.value(&table).gated; }
    // Posts or cancels through the gate (arms the permission, then posts or cancels).
    bool savePost(TmeDBISAMTable& table);
    bool saveCancel(TmeDBISAMTable& table);
    // Copies and imports fill records whole: the insert defaults are off meanwhile.
    void setInsertDefaults(TmeDBISAMTable& table, bool on);

    // Shared look-ups.
    void recountParsersWithoutSender();
    int parsersWithoutSender() const { return m_parsersWithoutSender; }
    void rebuildCurrencyList();
    void setActiveCurrency();
    // The registration ID number a new upgrade of the current registration starts with.
    int latestRegistrationIdNum();
    // The custom colours of "Colors.txt" in the program folder, one a line.
    const QStringList& customColors() const { return m_customColors; }
    void setBugWindowProduct(int productIndex, int versionNum);
    bool smtpConnected() const { return m_smtpConnected; }
    bool popConnected() const { return m_popConnected; }

    // Stored mail passwords: the clear password of a stored text, and the stored text of a password.
    QString clearPassword(const QString& stored) const;
    QString storedPassword(const QString& password) const;

    StoreDatabase& database() { return m_database; }
    Settings& settings() { return m_settings; }
    DisplayFormats& formats() { return m_formats; }
    PasswordVault& passwordVault() { return m_vault; }

    // Main cursors.
    TmeDBISAMTable* const UserTable;
    TmeDBISAMTable* const ProductTable;
    TmeDBISAMTable* const VersionsTable;
    TmeDBISAMTable* const ProductIDTable;
    TmeDBISAMTable* const RegistrationTable;
    TmeDBISAMTable* const UpgradeTable;
    TmeDBISAMTable* const FeesTable;
    TmeDBISAMTable* const CurrencyTable;
    TmeDBISAMTable* const RegReplysTable;
    TmeDBISAMTable* const EMailParserTable;
    TmeDBISAMTable* const EMailParserItemsTable;
    TmeDBISAMTable* const EMailsTable;
    TmeDBISAMTable* const MailBoxTable;
    TmeDBISAMTable* const Pop3Table;
    TmeDBISAMTable* const SMTPTable;
    TmeDBISAMTable* const SignatureTable;
    TmeDBISAMTable* const EMailNotesTable;
    TmeDBISAMTable* const EmailsToSendTable;
    TmeDBISAMTable* const BugTable;
    TmeDBISAMTable* const RequestsTable;
    TmeDBISAMTable* const BugTrackCustomTable;
    TmeDBISAMTable* const RequestTrackCustomTable;
    // Lookup copies.
    TmeDBISAMTable* const UserLookupTable;
    TmeDBISAMTable* const ProductLookupTable;
    TmeDBISAMTable* const ProductIDSLookupTable;
    // The unused IDs of the current registration's product: a key range on its ProductNum order, kept
    // whenever the registration's ProductID changes.
    TmeDBISAMTable* const ProdIDSLookupTable;
    TmeDBISAMTable* const FeesLookupTable;
    TmeDBISAMTable* const RegReplysLookupTable;
    TmeDBISAMTable* const EMailParserLookupTable;
    TmeDBISAMTable* const VersionLookupTable;
    // Mail transport.
    TmsMessage& EMailMessage;
    TmsSMTPClient& SendClient;
    TmsPOPClient& POPClient;

signals:
    // The currencies or the currency in force were changed in the settings: windows showing money refresh.
    void activeCurrencyChanged();

};
