#pragma once

#include "catalogue/IdSuccessor.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TDataModule1;
class TmeDBISAMTable;

// The bookkeeping of the registration ID pool: the next ID and password of a product, assigning and
// releasing IDs, deleting an ID with the sales that carry it, and making many IDs at once. Every
// operation works on cursors of its own over the tables, so neither the display filter of the main IDs
// cursor nor any window's range or choice hides an ID from it, and no window's cursor moves. An IdPool
// lives while the store is open (make a new one after the store is closed and opened again).
class IdPool
{
public:
    explicit IdPool(TDataModule1& dm);
    ~IdPool();
    IdPool(const IdPool&) = delete;
    IdPool& operator=(const IdPool&) = delete;

    // The product's numbering rules (First Reg ID, First Password and the two add rules), or nothing when
    // no product has that number.
    std::optional<IdSuccessor::ProductIdRules> productRules(const QString& productNum);

    // The product's newest ID (highest ProductIDNum) and, searching back from it, its newest non-empty
    // password, found through the ProductNum index without reading the product's other IDs.
    struct Newest
    {
        bool any = false;        // the product has at least one ID
        QString registrationId;  // of the newest ID
        QString installPassword; // the newest non-empty password, empty when no ID has one
    };
    Newest newestOf(const QString& productNum);

    // The next ID and password of the product under its rules.
    IdSuccessor::NextId nextIdAndPassword(const QString& productNum, const IdSuccessor::ProductIdRules& rules);
    // The same with the product's own rules; nothing when the product does not exist.
    std::optional<IdSuccessor::NextId> nextIdAndPassword(const QString& productNum);

    // Assigns the ID to a user (Fraud mirroring the sale) or releases it (UserNum cleared, Fraud false).
    // False when there is no such ID. Both ID lookup copies are refreshed.
    bool assign(int productIdNum, int userNum, bool fraud = false);
    bool release(int productIdNum);
    // A caller that writes several IDs refreshes both ID lookup copies itself, once, when it is done.
    void leaveLookupsToCaller() { m_refreshLookups = false; }

    // What deleting an ID takes with it.
    struct DeleteCounts
    {
        bool exists = false;
        bool assigned = false;
        int registrationNum = 0; // the registration that carries the ID, 0 when none was found
        int registrations = 0;   // 1 when found
        int upgrades = 0;        // of that registration, or, without one, those that carry the ID
    };
    DeleteCounts deleteCounts(int productIdNum);
    // "Delete Prod ID # n?" with the lines for the registration and the upgrades that go with it.
    static QString deleteQuestion(int productIdNum, const DeleteCounts& counts);
    // Deletes the ID in one transaction: with its registration (the upgrades' IDs released, the upgrades
    // and the registration deleted) or, carried only by upgrades, each upgrade after its registration's
    // NumUpgrades is lowered by one. False when there is no such ID. Both ID lookup copies are refreshed.
    bool deleteId(int productIdNum);

    // Making many IDs: per product one transaction, each record in a savepoint of its own.
    struct BulkRequest
    {
        QString productNum;
        QString productName;
        int amount = 0;
    };
    struct BulkCallbacks
    {
        std::function<void(const BulkRequest& product, int amount)> productStarted;
        std::function<void(int done, int amount)> recordDone; // after each record, made or refused
        std::function<void(const QString& message)> error;    // a refused record, with the engine's message
        std::function<bool()> abortRequested;                 // asked before each product
    };
    struct BulkResult
    {
        int created = 0;
        int products = 0; // products that got at least one ID
        QStringList errors;
        bool aborted = false;
    };
    BulkResult generateMany(const QList<BulkRequest>& requests, const BulkCallbacks& callbacks = {});
    // "Process Complete, %d Registration ID(s) Created for %d Product(s)" with " - there were Errors".
    static QString completionMessage(const BulkResult& result);
    static QString noAmountsMessage() { return QStringLiteral("No Amounts were set"); }

private:
    void refreshLookups();
    // Gives the ID under the pool's cursor its owner and fraud mark.
    void setOwner(const QVariant& userNum, bool fraud);
    int generateForProduct(const BulkRequest& request, const BulkCallbacks& callbacks, BulkResult& result);

    TDataModule1& m_dm;
    // Opens m_ids on that ID alone; false when there is no such ID.
    bool findId(int productIdNum);

    std::unique_ptr<TmeDBISAMTable> m_ids; // the ID last looked up
    bool m_refreshLookups = true;
};
