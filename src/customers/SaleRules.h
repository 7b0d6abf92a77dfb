#pragma once

#include "base/Money.h"
#include "catalogue/SaleAmountsCalculator.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>

class TDataModule1;
class TmeDBISAMTable;

// The rules of registrations and upgrades that hold whichever part of the program stores a sale: the checks,
// the save with the sale's registration ID and the user following the sale's fraud mark, the delete
// cascades, the ID a new upgrade inherits and the prices and amounts filled in while a sale is edited.
//
// A window calls these with its own cursor in edit or insert (dm.RegistrationTable, dm.UpgradeTable); the
// commit of parsed mail calls them the same way. Side records are written on cursors of their own, so no
// window's cursor moves: only the main cursors are refreshed afterwards.
class SaleRules
{
public:
    explicit SaleRules(TDataModule1& dm);
    ~SaleRules();
    SaleRules(const SaleRules&) = delete;
    SaleRules& operator=(const SaleRules&) = delete;

    enum class Kind
    {
        Registration,
        Upgrade
    };

    // A failed check or a refused save: the field to focus (empty when none) and the message.
    struct Failure
    {
        QString field;
        QString message;
    };

    static QString requiredText() { return QStringLiteral("This field is required"); }
    static QString duplicateIdText() { return QStringLiteral("Duplicate Registration # for this product"); }
    static QString editingText() { return QStringLiteral("Please Save or Cancel your changes first"); }

    // The checks of the sale in the cursor: a registration needs a user above zero, a product and a date; an
    // upgrade a date. The first failure, or nothing.
    static std::optional<Failure> check(Kind kind, TmeDBISAMTable& sale);

    // Which "Registration #" row a sale shows: the choice of an existing ID when the product numbers its own
    // IDs (KeyGenerator 1) or the sale already has one; otherwise the entry of a new ID, with the key
    // generator's ellipsis for kinds 2 and 3.
    enum class IdRow
    {
        Choice,
        Entry,
        EntryWithGenerator
    };
    IdRow idRow(TmeDBISAMTable& sale);

    // Stores the sale in edit or insert in its cursor, in one transaction: the checks; a new ID from
    // enteredId (used only while the sale has no ID and the entry row is shown); the copies of the user's and
    // the product's names; the post; a new upgrade counted in its registration; the saved ID assigned to the
    // sale's user with the sale's fraud mark; an ID the edit replaced released when no other sale carries it;
    // the user's fraud mark set to the sale's. On any failure nothing is left in the store and the cursor is
    // back in edit or insert with what was typed (a new ID's number not kept). Inside a caller's transaction
    // the save is a savepoint of it; after a failure the caller rolls back what else it wrote.
    std::optional<Failure> save(Kind kind, TmeDBISAMTable& sale, const QString& enteredId = {});

    // Makes a registration ID for the product from an entered text and returns its ProductIDNum. Store errors
    // are thrown (a KeyViolation when the product has that code already) after the new record is cancelled;
    // the caller's transaction decides whether the record stays. idErrorText gives the message to show.
    int createId(const QString& productNum, const QString& registrationId);
    static QString idErrorText(const std::exception& error);
    // The message of any other failed write: "Duplicate Record" for a duplicate key, else the store's message.
    static QString storeErrorText(const std::exception& error);

    // True while a registration ID or an upgrade is edited or inserted: a sale cannot be deleted then.
    bool deleteBlocked() const;
    // "Delete Reg # n?" with the line for its upgrades; "Delete This Upgrade Record for Reg # n?".
    static QString registrationDeleteQuestion(int regNum, int upgrades);
    static QString upgradeDeleteQuestion(int regNum);
    int upgradeCount(int regNum);
    // Each cascade is one transaction: the upgrades and their IDs, then the registration and its ID; or the
    // upgrade, its ID and its registration's count. An ID goes back to the pool only when no remaining sale
    // carries it. False when the record does not exist.
    bool deleteRegistration(int regNum);
    bool deleteUpgrade(int upgradeNum);
    // The same without a transaction of its own or refreshing cursors, for the user cascade.
    void deleteRegistrationRecords(int regNum);

    // The ProductIDNum a new upgrade of the current registration starts with: the latest ID of the
    // registration when "NewUpgradeRegIDBlank" is off, else 0.
    int inheritedIdNum();

    // Filling while editing. The product's Price (or UpgradePrice) converted into a currency; the price
    // unconverted when the currency is unknown or has no rate above zero.
    Money convertedPrice(const QString& productNum, int currencyNum, Kind kind);
    // A registration's product chosen: both versions from the product, the price converted into the sale's
    // currency, the amounts recalculated and ProductIDNum cleared.
    void productChosen(TmeDBISAMTable& sale);
    // A currency chosen: the price converted again from the product's Price (registration) or UpgradePrice
    // (upgrade), then the amounts recalculated.
    void currencyChosen(Kind kind, TmeDBISAMTable& sale);
    // NetIncome, FeeAmount and TaxAmount from Price, Quantity and the sale's fee record.
    void recalculate(TmeDBISAMTable& sale);
    // The amounts of a fee record as the computation reads them; nothing when no record has that number.
    std::optional<FeeRecord> feeRecord(int feeNum);

    // True when a registration or an upgrade other than the one named carries the ID.
    bool idCarriedElsewhere(int productIdNum, int exceptRegNum, int exceptUpgradeNum);
    // Releases the ID unless a sale carries it; true when it was released.
    bool releaseUnlessCarried(int productIdNum);

private:
    void refreshAfterWrite();
    // The products by number, kept open: the rows' choice asks for a product's key generator at every reload.
    TmeDBISAMTable& products();

    TDataModule1& m_dm;
    std::unique_ptr<TmeDBISAMTable> m_products;
};
