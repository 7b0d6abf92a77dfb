/*
 * Works out in memory where a record belongs in an index's order, so a sorted list of record ids
 * can be kept right without running its query again. keyOf() reads a record's key fields through
 * one kept statement, SortValue::compare() orders them field by field, and the record id settles
 * ties. The searches share lowerBound(), which reads the keys of the records it probes, so the
 * list has to be sorted by what the records hold now. The size of m_folded doubles as the number
 * of key fields; zero means plain record id order.
 */
#include "store/RecordOrder.h"

#include "store/CaseFolding.h"
#include "store/TableSql.h"

#include <cstring>
#include <sqlite3.h>

// Sets every member on both paths, because v still holds the previous row's value and a leftover
// kind or number would take part in the next comparison.
void SortValue::readInto(SortValue& v, sqlite3_stmt* st, int column)
{
    const int type = sqlite3_column_type(st, column);
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
        v.bytes.clear();
        v.kind = Null;
        v.integer = 0;
        v.real = 0;
        if (type == SQLITE_INTEGER) {
            v.kind = Integer;
            v.integer = sqlite3_column_int64(st, column);
        } else if (type == SQLITE_FLOAT) {
            v.kind = Real;
            v.real = sqlite3_column_double(st, column);
        }
        return;
    }
    // The pointer first, then its length, as SQLite asks.
    const char* data = type == SQLITE_TEXT ? reinterpret_cast<const char*>(sqlite3_column_text(st, column))
                                           : static_cast<const char*>(sqlite3_column_blob(st, column));
    const int size = sqlite3_column_bytes(st, column);
    v.kind = type == SQLITE_TEXT ? Text : Blob;
    v.integer = 0;
    v.real = 0;
    v.bytes.resize(size);
    // An empty blob comes back from SQLite as a null pointer, which must not reach memcpy.
    if (size > 0)
        std::memcpy(v.bytes.data(), data, std::size_t(size));
}

SortValue SortValue::read(sqlite3_stmt* st, int column)
{
    SortValue v;
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        v.kind = Integer;
        v.integer = sqlite3_column_int64(st, column);
        break;
    case SQLITE_FLOAT:
        v.kind = Real;
        v.real = sqlite3_column_double(st, column);
        break;
    case SQLITE_TEXT:
        v.kind = Text;
        v.bytes = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                             sqlite3_column_bytes(st, column));
        break;
    case SQLITE_BLOB:
        v.kind = Blob;
        v.bytes =
            QByteArray(static_cast<const char*>(sqlite3_column_blob(st, column)), sqlite3_column_bytes(st, column));
        break;
    default:
        break;
    }
    return v;
}

// Kinds sort by their place in the enum once Real counts as Integer: 3 and 3.0 compare equal, and
// the text "1" comes after any number. Reordering the enum would change the sort order.
int SortValue::compare(const SortValue& a, const SortValue& b, bool folded)
{
    // Integers and reals are one class, compared by value.
    const int classA = a.kind == Real ? Integer : a.kind;
    const int classB = b.kind == Real ? Integer : b.kind;
    if (classA != classB)
        return classA < classB ? -1 : 1;
    switch (classA) {
    case Null:
        return 0;
    case Integer:
        // Two integers are not compared as doubles, which would make 9007199254740993 equal to
        // 9007199254740992.
        if (a.kind == Integer && b.kind == Integer)
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        {
            const double x = a.kind == Integer ? double(a.integer) : a.real;
            const double y = b.kind == Integer ? double(b.integer) : b.real;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case Text:
        if (folded) {
            const int c =
                CaseFolding::compareUtf8(a.bytes.constData(), a.bytes.size(), b.bytes.constData(), b.bytes.size());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        [[fallthrough]];
    default: {
        const int c = std::memcmp(a.bytes.constData(), b.bytes.constData(),
                                  std::size_t(std::min(a.bytes.size(), b.bytes.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
    }
    }
}

RecordOrder::RecordOrder(const TableDef& def, const IndexDef* index)
{
    if (!index)
        return;
    // Set before the early return below, so a descending index on the auto-increment field still
    // reverses the ids.
    m_descending = index->isDescending();
    // An index on the auto-increment field alone is the record id order.
    const int autoInc = def.autoIncField();
    if (index->fields.size() == 1 && autoInc >= 0 &&
        index->fields[0].compare(def.fields[autoInc].name, Qt::CaseInsensitive) == 0)
        return;
    for (const QString& name : index->fields)
        m_folded.push_back(TableSql::foldsCase(index, def.field(name)));
    m_keySql = TableSql(def).selectKey(*index);
}

// With equal keys in a descending order, ids 5 and 9 give a tie of -1 that is turned into 1, so 9
// comes first. An empty key leaves only the ids to compare.
int RecordOrder::compare(const Key& a, qint64 idA, const Key& b, qint64 idB) const
{
    for (std::size_t i = 0; i < a.size() && i < b.size() && i < m_folded.size(); ++i) {
        const int c = SortValue::compare(a[i], b[i], m_folded[i]);
        if (c != 0)
            return m_descending ? -c : c;
    }
    const int tie = idA < idB ? -1 : (idA > idB ? 1 : 0);
    return m_descending ? -tie : tie;
}

// The statement is prepared on the first call that needs it and stays bound to that connection, so
// finalize() has to come before db changes. In record id order the key is empty whether or not the
// record exists.
RecordOrder::Key RecordOrder::keyOf(sqlite3* db, qint64 id)
{
    Key key;
    if (byRecordId())
        return key;
    if (!m_keyStatement.isValid())
        m_keyStatement.prepare(db, m_keySql);
    m_keyStatement.reset();
    m_keyStatement.bindInt64(1, id);
    if (m_keyStatement.step()) {
        key.reserve(m_folded.size());
        for (int c = 0; c < int(m_folded.size()); ++c)
            key.push_back(SortValue::read(m_keyStatement.handle(), c));
    }
    // Ends the read at once; a statement left on its row would hold a read transaction open.
    m_keyStatement.reset();
    return key;
}

int RecordOrder::compareRecords(sqlite3* db, qint64 a, qint64 b)
{
    return compare(keyOf(db, a), a, keyOf(db, b), b);
}

std::size_t RecordOrder::insertionPoint(sqlite3* db, const std::vector<qint64>& ids, qint64 id)
{
    const Key key = keyOf(db, id);
    if (ids.empty() || compare(keyOf(db, ids.back()), ids.back(), key, id) < 0)
        return ids.size();
    // With ids 10, 20, 30 in record id order and the record 25, the search covers 10 and 20 and
    // returns 2, the place of 30.
    return lowerBound(db, ids, ids.size() - 1, key, id); // ids.back() is not before the record
}

std::size_t RecordOrder::positionIn(sqlite3* db, const std::vector<qint64>& ids, qint64 id)
{
    const Key key = keyOf(db, id);
    if (!byRecordId() && key.empty())
        return ids.size(); // the record is gone
    const std::size_t at = lowerBound(db, ids, ids.size(), key, id);
    return at < ids.size() && ids[at] == id ? at : ids.size();
}

bool RecordOrder::inPlace(sqlite3* db, const std::vector<qint64>& ids, std::size_t position)
{
    if (position >= ids.size())
        return false;
    const qint64 id = ids[position];
    const Key key = keyOf(db, id);
    if (!byRecordId() && key.empty())
        return false;
    if (position > 0 && compare(keyOf(db, ids[position - 1]), ids[position - 1], key, id) >= 0)
        return false;
    return position + 1 == ids.size() || compare(key, id, keyOf(db, ids[position + 1]), ids[position + 1]) < 0;
}

// A binary search, so 1000 ids cost at most 10 probes, each a query when the order has a key. The
// record's own entry counts as equal without being read.
std::size_t RecordOrder::lowerBound(sqlite3* db, const std::vector<qint64>& ids, std::size_t end, const Key& key,
                                    qint64 id)
{
    std::size_t low = 0;
    std::size_t high = end;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        const int c = ids[mid] == id ? 0 : compare(keyOf(db, ids[mid]), ids[mid], key, id);
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void RecordOrder::readKey(sqlite3_stmt* statement, int firstColumn, Key& key) const
{
    key.resize(m_folded.size());
    for (int c = 0; c < int(m_folded.size()); ++c)
        SortValue::readInto(key[std::size_t(c)], statement, firstColumn + c);
}

RecordOrder::Inserter::Inserter(RecordOrder& order, sqlite3* db, std::vector<qint64>& ids)
    : m_order(order), m_db(db), m_ids(ids)
{
    if (!m_ids.empty())
        m_lastKey = m_order.keyOf(m_db, m_ids.back());
}

void RecordOrder::Inserter::add(qint64 id, Key& key)
{
    // m_lastKey is the key of the last id between calls, so the list must not be changed elsewhere
    // while the Inserter is in use.
    if (m_ids.empty() || m_order.compare(m_lastKey, m_ids.back(), key, id) < 0) {
        m_ids.push_back(id);
        m_lastKey.swap(key);
    } else {
        // Goes in before the last record, which therefore stays last and keeps m_lastKey right.
        m_ids.insert(m_ids.begin() + std::ptrdiff_t(m_order.lowerBound(m_db, m_ids, m_ids.size() - 1, key, id)), id);
    }
}
