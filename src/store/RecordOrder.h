#pragma once

#include "store/SqliteStatement.h"
#include "store/TableDefinition.h"

#include <QByteArray>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One stored value, compared the way SQLite orders an index: nulls, numbers, text, blobs.
struct SortValue
{
    enum Kind
    {
        Null,
        Integer,
        Real,
        Text,
        Blob
    };
    Kind kind = Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes; // UTF-8 text or blob bytes

    static SortValue read(sqlite3_stmt* statement, int column);
    // The same into a value kept between rows: its text keeps its storage, so a run of rows allocates nothing.
    static void readInto(SortValue& value, sqlite3_stmt* statement, int column);
    // folded: text compares through CaseFolding, as a case-insensitive index does.
    static int compare(const SortValue& a, const SortValue& b, bool folded);
};

// The order of one index of a table (or, with no index, of the record id), computed in C++ exactly as
// the index's ORDER BY sorts in SQLite: each key field, case folded where the index says so, the record
// id last, all reversed for a descending index. A cursor uses it to place one posted record in its
// list without reading the list again.
class RecordOrder
{
public:
    using Key = std::vector<SortValue>;

    RecordOrder() = default;
    // index null: the record id order.
    RecordOrder(const TableDef& def, const IndexDef* index);

    bool byRecordId() const { return m_folded.empty(); }
    bool descending() const { return m_descending; }

    // Negative when (a, idA) comes before (b, idB).
    int compare(const Key& a, qint64 idA, const Key& b, qint64 idB) const;
    // Reads a record's key through the connection (an empty key when the record is gone).
    Key keyOf(sqlite3* db, qint64 id);
    int compareRecords(sqlite3* db, qint64 a, qint64 b);
    // Where the record goes in ids, a list sorted in this order (binary search; the end is tried first,
    // where new records usually go).
    std::size_t insertionPoint(sqlite3* db, const std::vector<qint64>& ids, qint64 id);
    // Where the record stands in ids, a list in this order with the record among them, found by its key as it is
    // now; ids.size() when it is not where its key puts it.
    std::size_t positionIn(sqlite3* db, const std::vector<qint64>& ids, qint64 id);
    // True when the record at position sorts after its left neighbour and before its right one by what they
    // hold now.
    bool inPlace(sqlite3* db, const std::vector<qint64>& ids, std::size_t position);
    // Puts records (ids with their keys, none of them in ids), one at a time, where each goes in ids. The key of
    // the list's last record is read once, so a run of records that all go to the end reads nothing more, and a
    // key read into the same buffer row after row is swapped with the last one rather than copied.
    class Inserter
    {
    public:
        Inserter(RecordOrder& order, sqlite3* db, std::vector<qint64>& ids);
        // key may come back holding other contents: the caller reads the next record's key into it.
        void add(qint64 id, Key& key);

    private:
        RecordOrder& m_order;
        sqlite3* m_db;
        std::vector<qint64>& m_ids;
        Key m_lastKey;
    };
    // A key read from a statement's columns, from firstColumn on (as many as the order has key fields), into key,
    // reusing its storage.
    void readKey(sqlite3_stmt* statement, int firstColumn, Key& key) const;
    // Drops the prepared statement (before the table or connection goes away).
    void finalize() { m_keyStatement.finalize(); }

private:
    // The first position among ids[0, end) whose record does not sort before (key, id).
    std::size_t lowerBound(sqlite3* db, const std::vector<qint64>& ids, std::size_t end, const Key& key, qint64 id);

    QString m_keySql;
    std::vector<bool> m_folded; // per key field
    bool m_descending = false;
    SqliteStatement m_keyStatement;
};
