/*
 * Manages the pool of registration IDs: giving them to users, freeing them, deleting them with the
 * sales that depend on them, and generating new ones in bulk. Lookups and owner changes share one
 * long-lived cursor, so an ID must be found before its owner is set or its record deleted, and
 * each new lookup moves that cursor. Changes run in a transaction, and the lookup tables are
 * refreshed only after it has closed. New IDs follow from a product's rules and its newest stored
 * ID and password; bulk generation carries these forward in memory.
 */
#include "catalogue/IdPool.h"

#include "datamodule/DataMod.h"
#include "store/CaseFolding.h"
#include "store/SqliteStatement.h"
#include "store/StoreError.h"
#include "store/StoreTransaction.h"
#include "store/meDBISAMTable.h"

#include <sqlite3.h>

namespace {
const QString ProductIDs = QStringLiteral("ProductIDs.DAT");

std::unique_ptr<TmeDBISAMTable> cursor(TDataModule1& dm, const QString& fileName, const QString& index)
{
    return TmeDBISAMTable::openCursor(dm.database(), fileName, index);
}

// The upgrades carrying an ID, or belonging to a registration, as record numbers.
QList<int> upgradeNums(TDataModule1& dm, const QString& index, int key)
{
    auto upgrades = TmeDBISAMTable::openCursor(dm.database(), QStringLiteral("Upgrades.DAT"), index, {key});
    QList<int> nums;
    for (upgrades->first(); !upgrades->eof(); upgrades->next())
        nums << upgrades->fieldByName(QStringLiteral("UpgradeNum")).asInteger();
    return nums;
}
} // namespace

IdPool::IdPool(TDataModule1& dm) : m_dm(dm) {}

bool IdPool::findId(int productIdNum)
{
    // A cursor over that one ID: the pool never reads the list of all IDs, which may run to millions. The pool
    // keeps its cursor and moves its range to the next ID it is asked for.
    if (m_ids && m_ids->active() && m_ids->state() == TableState::Browse)
        m_ids->setRange({productIdNum}, {productIdNum});
    else
        m_ids = TmeDBISAMTable::openCursor(m_dm.database(), ProductIDs, QStringLiteral("ProdIDS"), {productIdNum});
    // On true the shared cursor stands on the record, which the owner change and the deletion rely
    // on.
    return m_ids->findKey({productIdNum});
}

// Defined here because destroying the owned cursor needs the complete table class, which this
// source file includes.
IdPool::~IdPool() = default;

std::optional<IdSuccessor::ProductIdRules> IdPool::productRules(const QString& productNum)
{
    auto products = cursor(m_dm, QStringLiteral("Products.DAT"), QStringLiteral("ProductTableIndex1"));
    if (!products->findKey({productNum}))
        return std::nullopt;
    IdSuccessor::ProductIdRules rules;
    rules.RegID = products->fieldByName(QStringLiteral("RegID")).asString();
    rules.Password = products->fieldByName(QStringLiteral("Password")).asString();
    rules.RegIDAddRule = products->fieldByName(QStringLiteral("RegIDAddRule")).asInteger();
    rules.PasswordAddRule = products->fieldByName(QStringLiteral("PasswordAddRule")).asInteger();
    return rules;
}

// The two values may come from different entries. If entry 12 has no password and entry 10 has
// one, the result is the ID of 12 with the password of 10. A product without entries returns with
// any still false.
IdPool::Newest IdPool::newestOf(const QString& productNum)
{
    // The ProductNum index holds each product's entries in ProductIDNum order, so both questions walk it
    // backwards from the product's newest entry; the password search stops at the first ID that has one.
    sqlite3* db = m_dm.database().connection();
    const QString table = quoteIdentifier(QStringLiteral("ProductIDs"));
    Newest newest;
    // SQLite can use an index for this comparison only when both have the same collation, so it is
    // named in the query.
    const QString collation = CaseFolding::collationName();
    SqliteStatement id(db, QStringLiteral("SELECT RegistrationID FROM %1 WHERE ProductNum = ?1 COLLATE %2 "
                                          "ORDER BY ProductIDNum DESC LIMIT 1")
                               .arg(table, collation));
    id.bindText(1, productNum);
    if (!id.step())
        return newest;
    newest.any = true;
    newest.registrationId = id.text(0);
    // Null passwords are skipped as well as empty ones, because comparing null with '' is not true
    // in SQL.
    SqliteStatement password(db, QStringLiteral("SELECT InstallPassword FROM %1 WHERE ProductNum = ?1 COLLATE %2 "
                                                "AND InstallPassword <> '' ORDER BY ProductIDNum DESC LIMIT 1")
                                     .arg(table, collation));
    password.bindText(1, productNum);
    if (password.step())
        newest.installPassword = password.text(0);
    return newest;
}

// The successor rules get at most one predecessor, the newest; an empty list means the product has
// no IDs yet.
IdSuccessor::NextId IdPool::nextIdAndPassword(const QString& productNum, const IdSuccessor::ProductIdRules& rules)
{
    const Newest newest = newestOf(productNum);
    QList<IdSuccessor::ExistingId> existing;
    if (newest.any)
        existing << IdSuccessor::ExistingId{newest.registrationId, newest.installPassword};
    return IdSuccessor::nextIdAndPassword(rules, existing);
}

// Nothing is returned for an unknown product, which keeps that case apart from a product that has
// no IDs yet.
std::optional<IdSuccessor::NextId> IdPool::nextIdAndPassword(const QString& productNum)
{
    const auto rules = productRules(productNum);
    if (!rules)
        return std::nullopt;
    return nextIdAndPassword(productNum, *rules);
}

// Can be switched off by the flag. Callers run it after their transaction block, so the lookups do
// not read uncommitted changes.
void IdPool::refreshLookups()
{
    if (!m_refreshLookups)
        return;
    m_dm.ProductIDSLookupTable->refresh();
    m_dm.ProdIDSLookupTable->refresh();
}

// Works on whatever record the shared cursor stands on, so a successful lookup must come directly
// before it. A null user with fraud false marks the ID as free.
void IdPool::setOwner(const QVariant& userNum, bool fraud)
{
    // The pool's cursor lives as long as the pool: a refused post must not leave it in edit for the next call.
    try {
        m_ids->edit();
        m_ids->setValue(QStringLiteral("UserNum"), userNum);
        m_ids->setValue(QStringLiteral("Fraud"), fraud);
        m_ids->post();
    } catch (...) {
        if (m_ids->isEditing())
            m_ids->cancel();
        // Passed on after the cancel so that the caller skips its commit.
        throw;
    }
}

// The current owner is not checked: an ID that already has a user is simply given to the new one.
bool IdPool::assign(int productIdNum, int userNum, bool fraud)
{
    {
        StoreTransaction transaction(m_dm.database());
        // The lookup runs inside the transaction, so finding the ID and changing it form one unit.
        // An unknown ID leaves before anything is written.
        if (!findId(productIdNum))
            return false;
        setOwner(userNum, fraud);
        transaction.commit();
    }
    refreshLookups();
    return true;
}

bool IdPool::release(int productIdNum)
{
    {
        StoreTransaction transaction(m_dm.database());
        if (!findId(productIdNum))
            return false;
        // The null user is what the delete counts later read as unassigned.
        setOwner(QVariant(), false);
        transaction.commit();
    }
    refreshLookups();
    return true;
}

// Tells what deleting the ID would take with it, and also which of two routes the deletion
// follows: a registration number above 0 means the ID belongs to a registration, while 0 on an
// assigned ID means it is looked for among the upgrades.
IdPool::DeleteCounts IdPool::deleteCounts(int productIdNum)
{
    DeleteCounts counts;
    if (!findId(productIdNum))
        return counts;
    counts.exists = true;
    counts.assigned = !m_ids->fieldByName(QStringLiteral("UserNum")).isNull();
    // A free ID has no sales to look for, so the counts stay at 0.
    if (!counts.assigned)
        return counts;
    auto registrations = TmeDBISAMTable::openCursor(m_dm.database(), QStringLiteral("Registrations.DAT"),
                                                    QStringLiteral("ProductIDNum"), {productIdNum});
    if (registrations->findKey({productIdNum})) {
        counts.registrationNum = registrations->fieldByName(QStringLiteral("RegNum")).asInteger();
        counts.registrations = 1;
        // All upgrades of the registration count, whichever ID they carry. Registration 7 with
        // three upgrades gives 1 registration and 3 upgrades.
        counts.upgrades = int(upgradeNums(m_dm, QStringLiteral("RegNum"), counts.registrationNum).size());
    } else {
        // Without a registration, only the upgrades that carry this very ID count.
        counts.upgrades = int(upgradeNums(m_dm, QStringLiteral("ProductIDNum"), productIdNum).size());
    }
    return counts;
}

QString IdPool::deleteQuestion(int productIdNum, const DeleteCounts& counts)
{
    QString text = QStringLiteral("Delete %1?").arg(QStringLiteral("Prod ID # %1").arg(productIdNum));
    if (counts.registrations > 0)
        text += QStringLiteral("\rThis will Delete %1 Registration Record(s)!").arg(counts.registrations);
    if (counts.upgrades > 0)
        text += QStringLiteral("\rThis will Delete %1 Upgrade Record(s)!").arg(counts.upgrades);
    return text;
}

bool IdPool::deleteId(int productIdNum)
{
    // The counts are taken before the transaction and decide the route below.
    const DeleteCounts counts = deleteCounts(productIdNum);
    if (!counts.exists)
        return false;
    {
        StoreTransaction transaction(m_dm.database());
        if (counts.assigned) {
            // These cursors are ordered by the records' own numbers, since the loops below look up
            // each upgrade and registration by number.
            auto registrations =
                cursor(m_dm, QStringLiteral("Registrations.DAT"), QStringLiteral("RegistrationTableIndex1"));
            auto upgrades = cursor(m_dm, QStringLiteral("Upgrades.DAT"), QStringLiteral("UpgradeTableIndex1"));
            if (counts.registrationNum > 0) {
                for (int upgradeNum : upgradeNums(m_dm, QStringLiteral("RegNum"), counts.registrationNum)) {
                    if (!upgrades->findKey({upgradeNum}))
                        continue;
                    const TField carried = upgrades->fieldByName(QStringLiteral("ProductIDNum"));
                    // An upgrade that goes may carry a different ID, which returns to the pool as
                    // free. The ID being deleted is left out, as its record goes at the end. This
                    // lookup moves the shared cursor to the other ID.
                    if (!carried.isNull() && carried.asInteger() != productIdNum && findId(carried.asInteger())) {
                        setOwner(QVariant(), false);
                    }
                    upgrades->deleteRecord();
                }
                // The registration goes after its upgrades, once the list drawn from its number
                // has been worked through.
                if (registrations->findKey({counts.registrationNum}))
                    registrations->deleteRecord();
            } else {
                for (int upgradeNum : upgradeNums(m_dm, QStringLiteral("ProductIDNum"), productIdNum)) {
                    if (!upgrades->findKey({upgradeNum}))
                        continue;
                    // Here the registration stays and only loses an upgrade, so its counter drops
                    // by one for each upgrade deleted, for instance from 3 to 2.
                    const int regNum = upgrades->fieldByName(QStringLiteral("RegNum")).asInteger();
                    if (registrations->findKey({regNum})) {
                        registrations->edit();
                        const TField numUpgrades = registrations->fieldByName(QStringLiteral("NumUpgrades"));
                        registrations->setValue(QStringLiteral("NumUpgrades"), numUpgrades.asInteger() - 1);
                        registrations->post();
                    }
                    upgrades->deleteRecord();
                }
            }
        }
        // Looked up again because freeing other IDs above may have moved the shared cursor;
        // without this the wrong record could be deleted.
        if (findId(productIdNum))
            m_ids->deleteRecord();
        transaction.commit();
    }
    refreshLookups();
    return true;
}

// Works product by product and adds up what was stored. One product's refused records or missing
// entry do not stop the next.
IdPool::BulkResult IdPool::generateMany(const QList<BulkRequest>& requests, const BulkCallbacks& callbacks)
{
    BulkResult result;
    for (const BulkRequest& request : requests) {
        if (request.amount <= 0)
            continue;
        // Asked only between products, so a product once started is completed, and those done
        // before an abort stay stored.
        if (callbacks.abortRequested && callbacks.abortRequested()) {
            result.aborted = true;
            break;
        }
        const int made = generateForProduct(request, callbacks, result);
        result.created += made;
        // A product counts only when at least one of its IDs was stored.
        if (made > 0)
            ++result.products;
    }
    // Done once for the whole run, also after an abort, instead of once per product.
    refreshLookups();
    return result;
}

int IdPool::generateForProduct(const BulkRequest& request, const BulkCallbacks& callbacks, BulkResult& result)
{
    if (callbacks.productStarted)
        callbacks.productStarted(request, request.amount);
    const auto rules = productRules(request.productNum);
    if (!rules) {
        const QString message = QStringLiteral("Product # %1 not found").arg(request.productNum);
        result.errors << message;
        if (callbacks.error)
            callbacks.error(message);
        return 0;
    }
    // The newest ID and password are read once; after that each stored record carries them forward, so a
    // product without passwords is not walked back through all its IDs for every new one.
    Newest last = newestOf(request.productNum);
    // The records are written by one prepared statement, as a cursor's post writes them, without a cursor
    // placing each one in a row list: each record is noted as changed, and the cursors over the table take the
    // new records in when they are next used (the end of their order, where new IDs go, is tried first).
    StoreDatabase& db = m_dm.database();
    // Supplies the table's SQL name and lets a raw database error be rethrown in terms of this
    // table.
    const TableDef def = m_dm.database().storedDefinition(ProductIDs);
    SqliteStatement insert(db.connection(),
                           QStringLiteral("INSERT INTO %1 (ProductNum, RegistrationID, InstallPassword, "
                                          "UserNum, Fraud) VALUES (?1, ?2, ?3, NULL, ?4)")
                               .arg(quoteIdentifier(def.sqlName())));
    int made = 0;
    // One transaction covers the whole product. Refused records are left out, and the others are
    // committed together after the loop.
    StoreTransaction batch(db);
    for (int i = 0; i < request.amount; ++i) {
        QList<IdSuccessor::ExistingId> existing;
        if (last.any)
            existing << IdSuccessor::ExistingId{last.registrationId, last.installPassword};
        // After a refused record the predecessor is unchanged, so the next round starts from the
        // same ID and password.
        const IdSuccessor::NextId next = IdSuccessor::nextIdAndPassword(*rules, existing);
        // A record is one INSERT: a refused one is undone by SQLite alone (a constraint aborts the statement, not
        // the transaction), so it needs no savepoint of its own.
        try {
            try {
                // A prepared SQLite statement must be reset before new values can be bound to it.
                insert.reset();
                insert.bindField(1, FieldType::String, request.productNum);
                insert.bindField(2, FieldType::String, next.RegistrationID);
                insert.bindField(3, FieldType::String, next.InstallPassword);
                insert.bindField(4, FieldType::Boolean, false);
                insert.step();
                insert.reset();
            } catch (const StoreError& error) {
                StoreDatabase::rethrowForTable(def, error);
            }
            // The row number must be read straight after the insert, as the connection remembers
            // only its latest one.
            db.noteRecordChange(def.sqlName(), sqlite3_last_insert_rowid(db.connection()));
            ++made;
            last.any = true;
            last.registrationId = next.RegistrationID;
            // An empty password does not replace the one carried forward, the same rule the
            // newest-entry query follows, so a later ID still continues from the last real
            // password.
            if (!next.InstallPassword.isEmpty())
                last.installPassword = next.InstallPassword;
        } catch (const StoreError& error) {
            insert.reset();
            result.errors << error.message();
            if (callbacks.error)
                callbacks.error(error.message());
        }
        // Counts attempts, not successes: with 10 requested and 2 refused, progress still reaches
        // 10 while 8 are returned.
        if (callbacks.recordDone)
            callbacks.recordDone(i + 1, request.amount);
    }
    batch.commit();
    return made;
}

// The numbers cover stored IDs only. A refused record or an unknown product shows up just as the
// added note about errors.
QString IdPool::completionMessage(const BulkResult& result)
{
    QString text = QStringLiteral("Process Complete, %1 Registration ID(s) Created for %2 Product(s)")
                       .arg(result.created)
                       .arg(result.products);
    if (!result.errors.isEmpty())
        text += QStringLiteral(" - there were Errors");
    return text;
}
