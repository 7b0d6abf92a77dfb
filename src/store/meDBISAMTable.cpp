/*
 * Implements a cursor over one table: a list of record ids in index order, a buffer with the
 * current record, and the states browse, insert and edit. Moves settle a pending edit, bring the
 * list up to date, load the record by id, then tell hooks, signals and detail cursors. The list is
 * read late and kept by change counters: ensureList() compares its counter with the database's,
 * patches the list from the changed ids where it can, and otherwise reads it anew. While the list
 * is unread, the cursor stands on a record by id alone and its position is -1. Ranges, filters and
 * a master all end in one WHERE text from whereSql(), so a change to them must mark the list
 * invalid. The database and table name must be set before opening.
 */
#include "store/meDBISAMTable.h"

#include "store/StoreError.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace {
// Runs a function on leaving a scope, also when an exception passes.
template <typename F> struct ScopeExit
{
    // Held by value, so what the function captured by reference or pointer must outlive the scope.
    F f;
    ~ScopeExit() { f(); }
};
// Lets the type be deduced from a lambda, whose type cannot be written out.
template <typename F> ScopeExit(F) -> ScopeExit<F>;

bool isTextType(FieldType t)
{
    return isTextField(t);
}

// The text shown when a field has no rule of its own. Null gives an empty text for each type, so a
// null amount does not look like 0.00.
QString plainText(const FieldDef& f, const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (f.type) {
    case FieldType::Money:
        return v.value<Money>().toPlainText(2);
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date:
        return v.toDate().toString(Qt::ISODate);
    case FieldType::DateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case FieldType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3, not
        // 0.30000000000000004.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}
} // namespace

// ---- TField ----

QString TField::fieldName() const
{
    return m_table->m_fields[m_index].name;
}
FieldType TField::dataType() const
{
    return m_table->m_fields[m_index].type;
}
int TField::size() const
{
    return m_table->m_fields[m_index].size;
}
bool TField::isCalculated() const
{
    // open() puts the stored fields first and the calculated ones after them. With 5 stored
    // fields, index 5 is the first calculated one.
    return m_index >= m_table->m_storedFieldCount;
}
QVariant TField::value() const
{
    m_table->requireActive();
    return m_table->fieldValue(m_index);
}
void TField::setValue(const QVariant& value)
{
    m_table->setFieldValue(m_index, value);
}
QString TField::asString() const
{
    return plainText(m_table->m_fields[m_index], value());
}
int TField::asInteger() const
{
    const QVariant v = value();
    // Money is divided down to whole units and loses its fraction, so 7.90 reads as 7. A null
    // value reads as 0.
    if (v.userType() == qMetaTypeId<Money>())
        return int(v.value<Money>().units() / Money::Scale);
    return v.toInt();
}
bool TField::asBoolean() const
{
    return value().toBool();
}
double TField::asFloat() const
{
    const QVariant v = value();
    if (v.userType() == qMetaTypeId<Money>())
        return v.value<Money>().toDouble();
    return v.toDouble();
}
Money TField::asMoney() const
{
    const QVariant v = value();
    // Null reads as a default Money, so callers that must tell null from an amount have to look at
    // value().
    if (!v.isValid() || v.isNull())
        return Money();
    if (v.userType() == qMetaTypeId<Money>())
        return v.value<Money>();
    return Money::fromDouble(v.toDouble());
}
QDate TField::asDate() const
{
    const QVariant v = value();
    return v.userType() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}
QDateTime TField::asDateTime() const
{
    const QVariant v = value();
    return v.userType() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
}

// A rule gets the raw value and the cursor, so it can build its text from other fields of the same
// record.
QString TField::displayText() const
{
    const QVariant v = value();
    if (auto rule = m_table->m_getText.find(m_index); rule != m_table->m_getText.end())
        return (*rule)(*m_table, v);
    return plainText(m_table->m_fields[m_index], v);
}

// The result of a rule goes through setValue() like any other assignment, so it is converted to
// the field's type and refused outside insert or edit.
void TField::setText(const QString& text)
{
    if (auto rule = m_table->m_setText.find(m_index); rule != m_table->m_setText.end()) {
        setValue((*rule)(*m_table, text));
        return;
    }
    // An empty text ends as null for text fields too, since coerceToField() treats it as no value.
    setValue(text.isEmpty() && !isTextType(dataType()) ? QVariant() : QVariant(text));
}

// ---- TmeDBISAMTable ----

TmeDBISAMTable::TmeDBISAMTable(QObject* parent) : QObject(parent) {}

// The index name is not checked until open(). When that throws, the cursor is destroyed on the way
// out and the caller gets nothing to clean up.
std::unique_ptr<TmeDBISAMTable> TmeDBISAMTable::openCursor(StoreDatabase& database, const QString& fileName,
                                                           const QString& indexName)
{
    auto cursor = std::make_unique<TmeDBISAMTable>();
    cursor->setDatabase(&database);
    cursor->setTableName(fileName);
    cursor->setIndexName(indexName);
    cursor->open();
    return cursor;
}

std::unique_ptr<TmeDBISAMTable> TmeDBISAMTable::openCursor(StoreDatabase& database, const QString& fileName,
                                                           const QString& indexName, const QVariantList& key)
{
    auto cursor = std::make_unique<TmeDBISAMTable>();
    cursor->setDatabase(&database);
    cursor->setTableName(fileName);
    cursor->setIndexName(indexName);
    // The range is set before opening, so the first read is already limited to this key and no
    // unlimited list is read first.
    cursor->setRange(key, key);
    cursor->open();
    return cursor;
}

// Both directions of the master link are cut, so neither side keeps a pointer to a destroyed
// cursor. A detail left behind keeps the last range it was given. Unlike close(), this emits no
// signals.
TmeDBISAMTable::~TmeDBISAMTable()
{
    if (m_master)
        m_master->m_details.removeAll(this);
    for (TmeDBISAMTable* detail : std::as_const(m_details))
        detail->m_master = nullptr;
    if (m_database && active()) {
        // The listener holds a pointer to this cursor and must be gone before the object is.
        m_database->removeRollbackListener(this);
        m_database->release(m_tableName, this);
    }
}

// While it lives, field writes go to the given values in place of the current record. The former
// target is saved and restored, so views may be nested, but they must end in reverse order.
TmeDBISAMTable::RecordView::RecordView(TmeDBISAMTable& table, std::vector<QVariant>& values, qint64 id)
    : m_table(table), m_savedValues(table.m_viewValues), m_savedId(table.m_viewId)
{
    m_table.m_viewValues = &values;
    m_table.m_viewId = id;
}

TmeDBISAMTable::RecordView::~RecordView()
{
    m_table.m_viewValues = m_savedValues;
    m_table.m_viewId = m_savedId;
}

void TmeDBISAMTable::setDefinition(const TableDef& def)
{
    m_tableName = def.fileName;
    m_fieldDefs = def.fields;
    m_indexDefs = def.indexes;
}

// An open cursor answers with the structure read from the store; a closed one with what
// setDefinition() and the field and index lists hold.
TableDef TmeDBISAMTable::definition() const
{
    if (active())
        return m_def;
    TableDef def;
    def.fileName = m_tableName;
    def.fields = m_fieldDefs;
    def.indexes = m_indexDefs;
    return def;
}

bool TmeDBISAMTable::exists() const
{
    return m_database && m_database->tableExists(m_tableName);
}

void TmeDBISAMTable::createTable()
{
    if (!m_database)
        throw StoreError(StoreErrorCode::NotOpen, QStringLiteral("No store for '%1'").arg(m_tableName));
    if (!NewPassword.isEmpty() || NewEncrypted)
        throw StoreError(StoreErrorCode::Engine, QStringLiteral("Encrypted tables are not supported"));
    TableStamps stamps{NewUserMajorVersion, NewUserMinorVersion, NewBlobBlockSize, NewEncrypted,
                       NewDescription,      NewLanguageID,       NewSortID};
    m_database->connection(true);
    // Created exclusively: no other cursor may hold the table meanwhile.
    m_database->acquire(m_tableName, this, true);
    // The hold is given back only when the cursor is closed, since an open cursor still needs its
    // own.
    ScopeExit releaseLock{[this] {
        if (!active())
            m_database->release(m_tableName, this);
    }};
    m_database->createTable(definition(), stamps);
}

void TmeDBISAMTable::deleteTable()
{
    if (active())
        throw StoreError(StoreErrorCode::InUse, QStringLiteral("The table '%1' is open").arg(m_tableName));
    m_database->deleteTable(m_tableName);
}

int TmeDBISAMTable::userMinorVersion() const
{
    return m_database->stamps(m_tableName).userMinorVersion;
}
int TmeDBISAMTable::userMajorVersion() const
{
    return m_database->stamps(m_tableName).userMajorVersion;
}

// The table is held exclusively for the whole restructure, and the hold is released even when it
// throws. As the cursor is closed, definition() returns the assigned structure, so that must be
// the complete new one and not just the differences.
void TmeDBISAMTable::alterTable()
{
    if (active())
        throw StoreError(StoreErrorCode::InUse, QStringLiteral("The table '%1' is open").arg(m_tableName));
    m_database->acquire(m_tableName, this, true);
    ScopeExit releaseLock{[this] { m_database->release(m_tableName, this); }};
    TableStamps stamps{NewUserMajorVersion, NewUserMinorVersion, NewBlobBlockSize, NewEncrypted,
                       NewDescription,      NewLanguageID,       NewSortID};
    m_database->restructure(definition(), stamps);
}

// A table that is missing is created from the assigned definition, but only with AutoCreate set;
// otherwise open() reports it as not found.
void TmeDBISAMTable::OpenUp()
{
    if (active())
        return;
    if (!m_database)
        throw StoreError(StoreErrorCode::NotOpen, QStringLiteral("No store for '%1'").arg(m_tableName));
    if (AutoCreate && !exists())
        createTable();
    open();
}

// Takes hold of the table, reads its definition, prepares what depends on it and only then
// switches to browse. Range, filter and index name chosen while closed take effect here. On
// failure the hold is released and the cursor stays inactive.
void TmeDBISAMTable::open()
{
    if (active())
        return;
    if (!m_database)
        throw StoreError(StoreErrorCode::NotOpen, QStringLiteral("No store for '%1'").arg(m_tableName));
    if (!m_database->tableExists(m_tableName))
        throw StoreError(StoreErrorCode::NotFound, QStringLiteral("The table '%1' does not exist").arg(m_tableName));
    // Taken before the definition is read, so that another cursor cannot restructure the table in
    // between.
    m_database->acquire(m_tableName, this, Exclusive);
    try {
        m_def = m_database->storedDefinition(m_tableName);
        m_changeKey = m_def.sqlName().toLower();
        m_fields = m_def.fields;
        m_storedFieldCount = int(m_fields.size());
        // Calculated fields must come after the stored ones: stored columns are read by position,
        // and the border between the two is m_storedFieldCount.
        m_fields.append(m_calcFields);
        m_getText.clear();
        m_setText.clear();
        // Rules are kept by field name while closed and are tied to indexes here, because the
        // indexes are known only now. A rule for a field the table does not have is passed over
        // silently.
        for (auto it = m_pendingGetText.begin(); it != m_pendingGetText.end(); ++it)
            if (int i = fieldIndex(it.key()); i >= 0)
                m_getText.insert(i, it.value());
        for (auto it = m_pendingSetText.begin(); it != m_pendingSetText.end(); ++it)
            if (int i = fieldIndex(it.key()); i >= 0)
                m_setText.insert(i, it.value());
        if (!m_indexName.isEmpty() && !m_def.index(m_indexName))
            throw StoreError(StoreErrorCode::FieldNotFound,
                             QStringLiteral("Index '%1' not found in '%2'").arg(m_indexName, m_tableName));
        compileFilter(m_def, m_filterText, m_filterCaseInsensitive); // reports a bad filter now
        m_sql = TableSql(m_def);
        m_where.valid = false;
        m_order = RecordOrder(m_def, activeIndex());
        // Prepared last inside the try block, since it needs the SQL of the definition just read.
        m_loadStatement.prepare(m_database->connection(), m_sql.loadRecord());
    } catch (...) {
        m_database->release(m_tableName, this);
        throw;
    }
    m_state = TableState::Browse;
    m_modified = false;
    m_listValid = false;
    m_currentId = -1;
    m_position = -1;
    m_viewValues = &m_values;
    clearBuffer();
    m_database->addRollbackListener(this, [this] { afterRollback(); });
    // The master's key must be in place before the first record is looked up, or the cursor would
    // start on a record of another master.
    if (m_master)
        applyMasterRange();
    if (listUnread()) {
        // A million-record table opens as fast as an empty one: its list is read when a position is needed.
        const qint64 first = firstUnread();
        if (first >= 0)
            standOnUnread(first);
        else if (AfterScroll)
            AfterScroll(*this);
        m_eof = first < 0;
    } else {
        ensureList();
        if (!m_ids.empty())
            moveTo(0);
        else if (AfterScroll)
            AfterScroll(*this);
        m_eof = m_ids.empty();
    }
    // Set after the move, because moving does not touch the begin and end flags. An empty table
    // has both set.
    m_bof = true;
    notifyState();
    notifyDataSet();
    // Needed even when nothing was found, so that details do not keep the records of an earlier
    // master record.
    syncDetails();
}

// Writes nothing: values typed but not posted are dropped. Index name, range, filter and
// calculated fields stay and apply again at the next open().
void TmeDBISAMTable::close()
{
    if (!active())
        return;
    m_unreadCounterKnown = false;
    // Done before the table is released, since a prepared statement still refers to it.
    finalizeStatements();
    m_state = TableState::Inactive;
    m_modified = false;
    m_ids.clear();
    m_listValid = false;
    m_currentId = -1;
    m_position = -1;
    m_rowCacheId = -1;
    m_values.clear();
    m_database->removeRollbackListener(this);
    m_database->release(m_tableName, this);
    notifyState();
    notifyDataSet();
}

void TmeDBISAMTable::finalizeStatements()
{
    m_loadStatement.finalize();
    m_findStatement.finalize();
    // The remembered text, index and key count go with the statement. The index pointer leads into
    // m_def, which the next open() replaces.
    m_findSql.clear();
    m_findIndex = nullptr;
    m_findKeyCount = -1;
    m_insertStatement[0].finalize();
    m_insertStatement[1].finalize();
    m_updateStatement.finalize();
    m_deleteStatement.finalize();
    m_order.finalize();
}

void TmeDBISAMTable::requireActive() const
{
    if (!active())
        throw StoreError(StoreErrorCode::NotOpen,
                         QStringLiteral("Cannot perform this operation on a closed table (%1)").arg(m_tableName));
}

// The word given as what completes the message, as in "Cannot delete while ...". Unlike
// checkBrowseMode(), this refuses and does not post or cancel.
void TmeDBISAMTable::requireBrowse(const char* what) const
{
    requireActive();
    if (m_state != TableState::Browse)
        throw StoreError(StoreErrorCode::NotEditing,
                         QStringLiteral("Cannot %1 while '%2' is being edited").arg(QLatin1String(what), m_tableName));
}

// Without a chosen index the primary one applies; without that the result is null, which the SQL
// builder and the record order take as record id order. The pointer is valid only as long as m_def
// is unchanged.
const IndexDef* TmeDBISAMTable::activeIndex() const
{
    if (!m_indexName.isEmpty())
        return m_def.index(m_indexName);
    return m_def.primaryIndex();
}

// In record id order the key is the id column itself, which may be the hidden one.
QStringList TmeDBISAMTable::indexFieldNames() const
{
    const IndexDef* idx = activeIndex();
    return idx ? idx->fields : QStringList{recordIdColumn(m_def)};
}

namespace {
// The same value of the same type: a cached text is reused only for exactly the values it was made from.
bool sameValue(const QVariant& a, const QVariant& b)
{
    return a.metaType() == b.metaType() && a.isNull() == b.isNull() && a == b;
}

bool sameValues(const QVariantList& a, const QVariantList& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameValue);
}
} // namespace

// Appends its values to binds and leaves what is there, so callers must add their own values in
// the order of their SQL. The text is built again only when one of its inputs has changed, as
// single-record checks ask for it over and over.
QString TmeDBISAMTable::whereSql(QVariantList& binds) const
{
    const IndexDef* index = activeIndex();
    const bool masterInactive = m_master && !m_master->active();
    WhereCache& c = m_where;
    // The ends of an inactive range and the text of a filter that is switched off do not count, as
    // they do not enter the SQL. A new input to the WHERE text must be added to this comparison
    // and to the assignments below, or an outdated text would be reused.
    const bool same =
        c.valid && c.index == index && c.rangeActive == m_rangeActive &&
        (!m_rangeActive || (sameValues(c.rangeStart, m_rangeStart) && sameValues(c.rangeEnd, m_rangeEnd))) &&
        c.masterInactive == masterInactive && c.filtered == m_filtered &&
        (!m_filtered || (c.filterText == m_filterText && c.filterCaseInsensitive == m_filterCaseInsensitive));
    if (!same) {
        TableSql::Conditions conditions;
        conditions.index = index;
        conditions.rangeActive = m_rangeActive;
        conditions.rangeStart = m_rangeStart;
        conditions.rangeEnd = m_rangeEnd;
        conditions.masterInactive = masterInactive;
        if (m_filtered)
            conditions.filter = m_filterText;
        conditions.filterCaseInsensitive = m_filterCaseInsensitive;
        // Collected apart from the caller's list, so that the cache holds just the values of this
        // text.
        QVariantList made;
        c.sql = m_sql.where(conditions, made);
        c.binds = made;
        c.index = index;
        c.rangeActive = m_rangeActive;
        c.rangeStart = m_rangeStart;
        c.rangeEnd = m_rangeEnd;
        c.masterInactive = masterInactive;
        c.filtered = m_filtered;
        c.filterText = m_filterText;
        c.filterCaseInsensitive = m_filterCaseInsensitive;
        c.valid = true;
    }
    binds += c.binds;
    return c.sql;
}

// A rollback may have undone what this cursor shows: its list and record are read again. A record in
// insert or edit keeps what was typed.
void TmeDBISAMTable::afterRollback()
{
    if (!active())
        return;
    // Marked stale before the editing test, so that a later post() or cancel() also reads again.
    m_listValid = false;
    m_rowCacheId = -1;
    if (isEditing())
        return;
    if (listUnread())
        rereadUnread();
    else
        ensureList();
    notifyCurrent();
}

// The first record of the order without reading the list: its id, or -1 when there is none, and then the
// list is known to be empty.
qint64 TmeDBISAMTable::firstUnderLimits(const QString& where, const QVariantList& binds)
{
    // The same order as the full list, but SQLite stops after one row.
    SqliteStatement st(m_database->connection(), m_sql.list(where, activeIndex(), false) + QStringLiteral(" LIMIT 1"));
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    return st.step() ? st.int64(0) : -1;
}

// When there is no record, the unread list becomes a valid empty one. Later calls then need no
// query until the change counter moves.
qint64 TmeDBISAMTable::firstUnread()
{
    QVariantList binds;
    const QString where = whereSql(binds);
    if (const qint64 first = firstUnderLimits(where, binds); first >= 0)
        return first;
    forgetList();
    m_listValid = true;
    // Without the current counter, ensureList() would take the empty list for an outdated one.
    m_listCounter = m_database->changeCounter(m_changeKey);
    return -1;
}

// Moves to a record found by its key or id while the list stays unread.
void TmeDBISAMTable::standOnUnread(qint64 id)
{
    if (BeforeScroll)
        BeforeScroll(*this);
    // Drops the position, so that from here the record is known by its id alone. The begin and end
    // flags are left to the caller.
    forgetList();
    loadRecord(id);
    if (AfterScroll)
        AfterScroll(*this);
    notifyCurrent();
    syncDetails();
}

// With the list unread, the record is read again; when it is gone or no longer passes, the first one is.
void TmeDBISAMTable::rereadUnread()
{
    forgetList();
    // Covers both a deleted record and one whose new values fall outside the range or filter. No
    // scroll hooks run here, as this is a reread and not a move by the user.
    if (m_currentId >= 0 && passesConditions(m_currentId)) {
        loadRecord(m_currentId);
    } else {
        const qint64 first = firstUnread();
        if (first >= 0) {
            loadRecord(first);
        } else {
            m_currentId = -1;
            clearBuffer();
        }
        m_bof = true;
        m_eof = first < 0;
    }
    notifyDataSet();
}

void TmeDBISAMTable::forgetList()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do: a million
    // ids take 8 MB. Whether the list counts as valid is not changed here.
    std::vector<qint64>().swap(m_ids);
    m_position = -1;
    m_rowCacheId = -1;
}

// Must run before m_ids or m_position is relied on. Equal counters mean that no noted change has
// touched the table since the list was read.
void TmeDBISAMTable::ensureList()
{
    requireActive();
    if (m_listValid && m_listCounter == m_database->changeCounter(m_changeKey))
        return;
    if (!followChanges())
        rebuildList();
}

// Brings the list up to date from the ids changed since its counter. A false result means that it
// did not manage, and the caller must then rebuild the list.
bool TmeDBISAMTable::followChanges()
{
    // A per-record filter reads every candidate through this cursor's own fields: such a list is read again.
    if (!m_listValid || m_recordFilter)
        return false;
    std::vector<qint64> changed;
    // The database may be unable to name the changes, and then only a full read is left.
    if (!m_database->changesSince(m_changeKey, m_listCounter, changed))
        return false;
    // One record may have changed several times: {7, 3, 7} becomes {3, 7}. The binary search, the
    // lowest and highest id, and passingOf() all need this order.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (changesLeaveListAlone(changed)) {
        m_listCounter = m_database->changeCounter(m_changeKey);
        m_rowCacheId = -1;
        // The position is kept and the last argument says the list did not change, so views hear
        // of changed records and not of a new data set.
        afterListRead(true, m_position, false);
        return true;
    }
    // Every changed record leaves the list first, so that the records it is placed among are all in order by
    // what they hold now.
    if (changed.size() <= 16) {
        // The usual case, a save touching a few records: comparing with each beats hashing every id of a
        // million-record list.
        std::erase_if(m_ids,
                      [&changed](qint64 id) { return std::find(changed.begin(), changed.end(), id) != changed.end(); });
    } else {
        // Most ids of a long list lie outside the changed range (new records have the highest ids): two
        // comparisons settle them without a hash look-up.
        // Inside it, the changed ids are sorted already: a binary search needs no set built for it.
        const qint64 lowest = changed.front();
        const qint64 highest = changed.back();
        std::erase_if(m_ids, [&changed, lowest, highest](qint64 id) {
            return id >= lowest && id <= highest && std::binary_search(changed.begin(), changed.end(), id);
        });
    }
    RecordOrder::Inserter inserter(m_order, m_database->connection(), m_ids);
    // Records that were deleted or no longer pass are not reported, so they simply stay out of the
    // list.
    passingOf(changed, [&inserter](qint64 id, RecordOrder::Key& key) { inserter.add(id, key); });
    m_listCounter = m_database->changeCounter(m_changeKey);
    m_rowCacheId = -1;
    afterListRead(true, m_position);
    return true;
}

bool TmeDBISAMTable::changesLeaveListAlone(const std::vector<qint64>& changed)
{
    // A save usually changes a few records without moving them: finding each by its key is a few look-ups, where
    // taking them out and putting them back walks and moves a long list.
    if (changed.size() > 16)
        return false;
    sqlite3* db = m_database->connection();
    for (qint64 id : changed) {
        // A deleted record fails here as well, since no row with its id is found.
        if (!passesConditions(id))
            return false;
        // The record this cursor stands on is found at its own position, without a search.
        const bool here = id == m_currentId && m_position >= 0 && std::size_t(m_position) < m_ids.size() &&
                          m_ids[std::size_t(m_position)] == id;
        // A record that newly passes is not in the list yet. No position is found for it, and the
        // fuller path has to insert it.
        const std::size_t at = here ? std::size_t(m_position) : m_order.positionIn(db, m_ids, id);
        // Each changed record next to its neighbours: then every pair of neighbours is in order, the list too.
        if (at >= m_ids.size() || !m_order.inPlace(db, m_ids, at))
            return false;
    }
    return true;
}

// With a per-record filter the stored columns are read along with the ids; without one the ids
// alone are enough. The new list is built aside and swapped in at the end, so an exception halfway
// leaves the old one as it was.
void TmeDBISAMTable::rebuildList()
{
    QVariantList binds;
    const QString where = whereSql(binds);
    SqliteStatement st(m_database->connection(), m_sql.list(where, activeIndex(), bool(m_recordFilter)));
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    std::vector<qint64> ids;
    if (m_recordFilter) {
        // The per-record filter reads each candidate through this cursor's fields.
        std::vector<QVariant> candidate(m_fields.size());
        while (st.step()) {
            for (int i = 0; i < m_storedFieldCount; ++i)
                candidate[i] = st.field(i + 1, m_fields[i].type);
            // Lasts for one candidate and makes calculated fields and the filter work on it, while
            // the buffer of the current record stays untouched.
            const RecordView view(*this, candidate, st.int64(0));
            // Runs before the filter, which may test calculated fields.
            runCalcFields();
            if (m_recordFilter(*this))
                ids.push_back(st.int64(0));
        }
    } else {
        while (st.step())
            ids.push_back(st.int64(0));
    }
    // Read before the flag is set, because afterListRead() treats a first read differently from a
    // reread.
    const bool hadList = m_listValid;
    m_ids.swap(ids);
    m_listValid = true;
    m_listCounter = m_database->changeCounter(m_changeKey);
    m_rowCacheId = -1;
    afterListRead(hadList, m_position);
}

// Finds the current record in the new list by id. When it is gone, the cursor keeps its row, or
// takes the last one if the list has become shorter: row index 9 in a list that now holds 7
// records becomes 6. After a first read there is no old row to keep, so the cursor stands on no
// record.
void TmeDBISAMTable::afterListRead(bool hadList, int oldPosition, bool listChanged)
{
    m_position = positionOf(m_currentId);
    if (m_position < 0 && !m_ids.empty() && hadList && oldPosition >= 0)
        m_position = std::min<int>(oldPosition, int(m_ids.size()) - 1);
    // In insert or edit the buffer holds typed values and must not be loaded over.
    if (m_state == TableState::Browse) {
        if (m_position >= 0) {
            loadRecord(m_ids[m_position]);
        } else {
            m_currentId = -1;
            clearBuffer();
        }
        if (m_ids.empty())
            m_bof = m_eof = true;
    }
    if (listChanged)
        notifyDataSet();
    else
        notifyRecords();
}

int TmeDBISAMTable::positionOf(qint64 id) const
{
    if (id < 0)
        return -1;
    // Most look-ups ask for the record the cursor stands on: a million-record list is not walked for it.
    if (m_position >= 0 && m_position < int(m_ids.size()) && m_ids[std::size_t(m_position)] == id)
        return m_position;
    // Walks the list, because ids are in index order and not sorted by number.
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    return it == m_ids.end() ? -1 : int(it - m_ids.begin());
}

// Leaves calculated fields null for the caller to fill. When the record does not exist, all values
// stay null and no error is raised.
void TmeDBISAMTable::loadRecordInto(qint64 id, std::vector<QVariant>& values)
{
    values.assign(m_fields.size(), QVariant());
    m_loadStatement.reset();
    m_loadStatement.bindInt64(1, id);
    if (m_loadStatement.step()) {
        for (int i = 0; i < m_storedFieldCount; ++i)
            values[i] = m_loadStatement.field(i, m_fields[i].type);
    }
    // A statement left in mid-read would keep its read transaction open in SQLite.
    m_loadStatement.reset();
}

// Reads one field of a record without moving the cursor or touching its buffer. A calculated or
// unknown field gives an invalid value, as does a record that is gone.
QVariant TmeDBISAMTable::storedValueOf(qint64 bookmark, const QString& field)
{
    requireActive();
    const int i = fieldIndex(field);
    if (i < 0 || i >= m_storedFieldCount)
        return {};
    QVariant value;
    m_loadStatement.reset();
    m_loadStatement.bindInt64(1, bookmark);
    if (m_loadStatement.step())
        value = m_loadStatement.field(i, m_fields[i].type);
    m_loadStatement.reset();
    return value;
}

void TmeDBISAMTable::loadRecord(qint64 id)
{
    loadRecordInto(id, m_values);
    // Set before the calculated fields run, so that their handler already sees the new record's
    // id.
    m_currentId = id;
    runCalcFields();
}

void TmeDBISAMTable::clearBuffer()
{
    m_values.assign(m_fields.size(), QVariant());
}

void TmeDBISAMTable::runCalcFields()
{
    // Skipped when there are no calculated fields, as the handler would have nothing to fill.
    if (OnCalcFields && m_storedFieldCount < int(m_fields.size()))
        OnCalcFields(*this);
}

// The single step behind moves in a list that has been read. A position outside the list, such as
// -1 for an empty one, means no record and clears the buffer. The begin and end flags are not set
// here, so callers set them afterwards. Details follow last, when the new master values are in the
// buffer.
bool TmeDBISAMTable::moveTo(int position, bool scrollHooks)
{
    if (scrollHooks && BeforeScroll)
        BeforeScroll(*this);
    m_position = position;
    if (position >= 0 && position < int(m_ids.size())) {
        loadRecord(m_ids[position]);
    } else {
        m_currentId = -1;
        clearBuffer();
    }
    if (scrollHooks && AfterScroll)
        AfterScroll(*this);
    notifyCurrent();
    syncDetails();
    return true;
}

// Changes are posted, while a record that was opened for editing or inserted but never changed is
// cancelled. Both can be refused by a hook, so callers must look at isEditing() afterwards.
void TmeDBISAMTable::checkBrowseMode()
{
    requireActive();
    if (!isEditing())
        return;
    if (m_modified)
        post();
    else
        cancel();
}

// Settles an edit before a move (a refused post or cancel keeps the cursor where it is) and brings the
// record list up to date.
bool TmeDBISAMTable::readyToMove(bool readList)
{
    checkBrowseMode();
    if (isEditing())
        return false;
    // Callers that can work by id pass false and leave an unread list unread. The others need
    // positions and have it read here.
    if (readList || !listUnread())
        ensureList();
    return true;
}

// On an unread list one query for the first id is enough. If it finds none, firstUnread() has made
// the list a valid empty one, and moveTo(-1) clears the record.
void TmeDBISAMTable::first()
{
    if (!readyToMove(false))
        return;
    if (listUnread()) {
        const qint64 id = firstUnread();
        if (id >= 0)
            standOnUnread(id);
        else
            moveTo(-1);
        m_bof = true;
        m_eof = id < 0;
        return;
    }
    moveTo(m_ids.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_ids.empty();
}

void TmeDBISAMTable::last()
{
    if (!readyToMove())
        return;
    // For an empty list this is position -1, which means no record.
    moveTo(int(m_ids.size()) - 1);
    m_eof = true;
    m_bof = m_ids.empty();
}

void TmeDBISAMTable::next()
{
    if (!readyToMove())
        return;
    // On the last record only the flag changes and the cursor stays. From the first of three
    // records, two calls reach the third and one more sets m_eof, so a loop that runs until the
    // end sees each record once.
    if (m_position + 1 >= int(m_ids.size())) {
        m_eof = true;
        return;
    }
    moveTo(m_position + 1);
    m_bof = false;
    m_eof = false;
}

void TmeDBISAMTable::prior()
{
    if (!readyToMove())
        return;
    // The mirror of next(): the cursor stays on the first record, and only the flag tells that
    // there was nothing before it.
    if (m_position <= 0) {
        m_bof = true;
        return;
    }
    moveTo(m_position - 1);
    m_bof = false;
    m_eof = false;
}

int TmeDBISAMTable::moveBy(int distance)
{
    checkBrowseMode();
    if (isEditing() || distance == 0)
        return 0;
    ensureList();
    if (m_ids.empty())
        return 0;
    // The target is held inside the list. From position 8 of 10 records, a distance of 5 ends at
    // 9, returns 1 and sets m_eof because the way was cut short. Landing exactly on the last
    // record sets no flag.
    const int target = std::clamp(m_position + distance, 0, int(m_ids.size()) - 1);
    const int moved = target - m_position;
    if (moved != 0)
        moveTo(target);
    m_bof = distance < 0 && moved != distance;
    m_eof = distance > 0 && moved != distance;
    return moved;
}

bool TmeDBISAMTable::isEmpty()
{
    requireActive();
    // One query for a first record answers without reading the whole list.
    if (listUnread())
        return firstUnread() < 0;
    ensureList();
    return m_ids.empty();
}

int TmeDBISAMTable::recordCount()
{
    ensureList();
    return int(m_ids.size());
}

// Counts from 1. Gives 0 when there is no record, and also for a record being inserted, which has
// no place in the list yet.
int TmeDBISAMTable::recNo()
{
    if (m_state == TableState::Insert)
        return 0;
    ensureList();
    return m_position >= 0 ? m_position + 1 : 0;
}

void TmeDBISAMTable::setRecNo(int recNo)
{
    if (!readyToMove())
        return;
    // A number outside the list is ignored, though an edit in progress has been settled by then.
    if (recNo >= 1 && recNo <= int(m_ids.size()))
        moveTo(recNo - 1);
}

void TmeDBISAMTable::refresh()
{
    checkBrowseMode();
    if (isEditing())
        return;
    // What this program wrote is followed record by record; a write by anyone else means reading all again.
    const quint64 outside = m_database->outsideWrites();
    const bool outsideWrote = outside != m_listOutsideWrites;
    if (outsideWrote)
        m_listValid = false;
    if (listUnread()) {
        const quint64 counter = m_database->changeCounter(m_changeKey);
        if (m_unreadCounterKnown && !outsideWrote && counter == m_unreadCounter) {
            // Nothing was written to the table since the last refresh: the record is read again, nothing moved.
            if (m_currentId >= 0)
                loadRecord(m_currentId);
        } else {
            rereadUnread();
        }
        // This is the counter read before the record was loaded, so a change noted meanwhile is
        // seen as new at the next refresh.
        m_unreadCounter = counter;
        m_unreadCounterKnown = true;
    } else if (m_listValid && m_listCounter == m_database->changeCounter(m_changeKey))
        afterListRead(true, m_position, false); // the same list: the current record is read again
    else
        ensureList();
    // Kept for the next refresh, which compares it to find writes made outside this program.
    m_listOutsideWrites = outside;
    notifyCurrent();
    syncDetails();
}

// Calls may be nested. Only the outermost one records the state, which enableControls() compares
// against.
void TmeDBISAMTable::disableControls()
{
    if (m_disableCount++ == 0)
        m_disableState = m_state;
}

void TmeDBISAMTable::enableControls()
{
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    // A state that changed and came back in between, such as an insert followed by a post, is not
    // reported.
    if (m_state != m_disableState) {
        // While stateChanged() is being delivered, this tells whether a change of the current
        // record will be signalled right after it.
        m_currentChangeFollows = m_pendingDataSetSignal || m_pendingRecordsSignal || m_pendingCurrentSignal;
        emit stateChanged();
        m_currentChangeFollows = false;
    }
    // Only the widest pending signal goes out: a new data set covers changed records, and both
    // cover a changed current record. The flags are cleared before emitting, so a slot that
    // disables and enables controls itself does not send them twice.
    if (m_pendingDataSetSignal) {
        m_pendingDataSetSignal = false;
        m_pendingRecordsSignal = false;
        m_pendingCurrentSignal = false;
        emit dataSetChanged();
        emit currentChanged();
    } else if (m_pendingRecordsSignal) {
        m_pendingRecordsSignal = false;
        m_pendingCurrentSignal = false;
        emit recordsChanged();
        emit currentChanged();
    } else if (m_pendingCurrentSignal) {
        m_pendingCurrentSignal = false;
        emit currentChanged();
    }
}

void TmeDBISAMTable::notifyCurrent()
{
    if (m_disableCount > 0)
        m_pendingCurrentSignal = true;
    else
        emit currentChanged();
}

void TmeDBISAMTable::notifyDataSet()
{
    if (m_disableCount > 0)
        m_pendingDataSetSignal = true;
    else
        emit dataSetChanged();
}

void TmeDBISAMTable::notifyState()
{
    // Needs no pending flag, as enableControls() finds a changed state by comparison.
    if (m_disableCount == 0)
        emit stateChanged();
}

void TmeDBISAMTable::notifyRecords()
{
    if (m_disableCount > 0)
        m_pendingRecordsSignal = true;
    else
        emit recordsChanged();
}

// A bookmark is a record id, so it outlives moves and a change of order. It is valid only while
// the record lies within this cursor's range and filter.
bool TmeDBISAMTable::bookmarkValid(Bookmark bookmark)
{
    requireActive();
    if (listUnread())
        return bookmark >= 0 && passesConditions(bookmark);
    ensureList();
    return positionOf(bookmark) >= 0;
}

bool TmeDBISAMTable::gotoBookmark(Bookmark bookmark)
{
    if (!readyToMove(false))
        return false;
    if (listUnread()) {
        // Tested before anything moves, so a failed call leaves the cursor on its record.
        if (bookmark < 0 || !passesConditions(bookmark))
            return false;
        standOnUnread(bookmark);
        m_bof = m_eof = false;
        return true;
    }
    const int position = positionOf(bookmark);
    if (position < 0)
        return false;
    moveTo(position);
    m_bof = m_eof = false;
    return true;
}

qint64 TmeDBISAMTable::recordIdAt(int row)
{
    // May read or patch the list, so a row number taken before a change can stand for another
    // record afterwards.
    ensureList();
    return row >= 0 && row < int(m_ids.size()) ? m_ids[row] : -1;
}

// Serves views that show many rows without moving the cursor. One record is cached, so reading the
// fields of a row one after another loads it once.
QVariant TmeDBISAMTable::valueAt(int row, int field)
{
    const qint64 id = recordIdAt(row);
    if (id < 0 || field < 0 || field >= int(m_fields.size()))
        return QVariant();
    // The buffer stands for the row only while that record is browsed or edited; a record being inserted
    // is in no row yet.
    if (id == m_currentId && row == m_position && m_state != TableState::Insert)
        return m_values[field];
    // Counter and id together decide whether the cache holds: a write to the table makes it stale
    // even for the same record.
    const quint64 counter = m_database->changeCounter(m_changeKey);
    if (m_rowCacheId != id || m_rowCacheCounter != counter) {
        // Cleared first, so that an exception while loading cannot leave half-filled values marked
        // as this record.
        m_rowCacheId = -1;
        loadRecordInto(id, m_rowCache);
        if (OnCalcFields && m_storedFieldCount < int(m_fields.size())) {
            // Sends what the handler writes into the cache instead of the current record's buffer.
            const RecordView view(*this, m_rowCache, id);
            OnCalcFields(*this);
        }
        m_rowCacheId = id;
        m_rowCacheCounter = counter;
    }
    return m_rowCache[field];
}

QString TmeDBISAMTable::displayTextAt(int row, int field)
{
    // Has to come first: for a row other than the current one it fills m_rowCache, which the view
    // below shows to the rule.
    const QVariant v = valueAt(row, field);
    const qint64 id = recordIdAt(row);
    // The current row goes through TField, so that a record being edited shows its typed values.
    if (id == m_currentId && row == m_position && m_state != TableState::Insert)
        return TField(this, field).displayText();
    auto rule = m_getText.find(field);
    if (rule == m_getText.end())
        return plainText(m_fields[field], v);
    // The rule may read other fields of the record: show it the row's record.
    const RecordView view(*this, m_rowCache, id);
    return (*rule)(*this, v);
}

int TmeDBISAMTable::fieldIndex(const QString& name) const
{
    // Callers nearly always spell the name as the table does: an exact comparison settles those without folding
    // the case of every field before it. Field names differ in more than their case, so both passes agree.
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].name == name)
            return i;
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Also finds calculated fields. The result holds an index, so it should not be kept across a close
// and reopen with other fields.
TField TmeDBISAMTable::fieldByName(const QString& name)
{
    requireActive();
    const int i = fieldIndex(name);
    if (i < 0)
        throw StoreError(StoreErrorCode::FieldNotFound,
                         QStringLiteral("Field '%1' not found in '%2'").arg(name, m_tableName));
    return TField(this, i);
}

void TmeDBISAMTable::setFieldValue(int index, const QVariant& value)
{
    requireActive();
    // Calculated fields may be written in any state, since their handler runs while browsing and
    // for rows that are not current.
    const bool calculated = index >= m_storedFieldCount;
    // The second test refuses stored fields while a RecordView is in place, so that a handler or
    // filter cannot alter a record it is only shown.
    if ((!isEditing() || m_viewValues != &m_values) && !calculated)
        throw StoreError(StoreErrorCode::NotEditing,
                         QStringLiteral("'%1' is not in edit or insert mode").arg(m_tableName));
    (*m_viewValues)[index] = coerceToField(m_fields[index], value);
    // Calculated values do not mark the record as modified, or merely showing it would lead to a
    // post.
    if (!calculated) {
        m_modified = true;
        notifyCurrent();
    }
}

void TmeDBISAMTable::addCalculatedField(const QString& name, FieldType type, int size)
{
    // The field list and the buffers are sized when the table is opened, so a later field would
    // have no place in them.
    if (active())
        throw StoreError(StoreErrorCode::InUse, QStringLiteral("Close '%1' before adding fields").arg(m_tableName));
    // These fields outlast close(), so adding them again before each open would double them.
    m_calcFields.append(FieldDef{name, type, size, {}});
}

// Kept by name for each later open(), and applied at once if the table is open. An unknown name
// raises no error.
void TmeDBISAMTable::setGetTextRule(const QString& field, GetTextRule rule)
{
    m_pendingGetText.insert(field, rule);
    if (active())
        if (int i = fieldIndex(field); i >= 0)
            m_getText.insert(i, rule);
}

void TmeDBISAMTable::setSetTextRule(const QString& field, SetTextRule rule)
{
    m_pendingSetText.insert(field, rule);
    if (active())
        if (int i = fieldIndex(field); i >= 0)
            m_setText.insert(i, rule);
}

// Matches fields by name and copies from the other cursor's buffer, so values typed there but not
// yet posted are included. Nulls are copied too. This cursor must be in insert or edit, since
// setFieldValue() refuses otherwise.
void TmeDBISAMTable::copyFieldsFrom(TmeDBISAMTable& other, const QStringList& skip)
{
    for (int i = 0; i < m_storedFieldCount; ++i) {
        const FieldDef& f = m_fields[i];
        // The record id is left out, so that a copied record gets a number of its own.
        if (f.type == FieldType::AutoInc || skip.contains(f.name, Qt::CaseInsensitive))
            continue;
        const int j = other.fieldIndex(f.name);
        if (j >= 0)
            setFieldValue(i, other.m_values[j]);
    }
}

// The current id and position are not touched, so cancel() can return to the record the cursor
// stood on. Nothing is written before post().
void TmeDBISAMTable::insert()
{
    requireActive();
    checkBrowseMode();
    if (isEditing())
        return;
    if (BeforeInsert)
        BeforeInsert(*this);
    if (BeforeScroll)
        BeforeScroll(*this);
    m_state = TableState::Insert;
    clearBuffer();
    // Defaults go straight into the buffer and not through setFieldValue(), so they do not count
    // as changes by the user.
    for (int i = 0; i < m_storedFieldCount; ++i)
        if (m_fields[i].defaultValue.isValid())
            m_values[i] = coerceToField(m_fields[i], m_fields[i].defaultValue);
    // The fields of the active index are paired in order with the master fields, so the new record
    // carries the key of the master record and falls within the detail's range.
    if (m_master && m_master->active()) {
        const QStringList detailFields = indexFieldNames();
        for (int i = 0; i < m_masterFields.size() && i < detailFields.size(); ++i) {
            const int target = fieldIndex(detailFields[i]);
            const int source = m_master->fieldIndex(m_masterFields[i]);
            if (target >= 0 && source >= 0)
                m_values[target] = coerceToField(m_fields[target], m_master->m_values[source]);
        }
    }
    runCalcFields();
    m_bof = m_eof = false;
    notifyState();
    if (AfterInsert)
        AfterInsert(*this);
    // Reset after the hook, so values it fills in do not count as typed. If the user then moves
    // away without entering anything, the record is dropped.
    m_modified = false;
    if (AfterScroll)
        AfterScroll(*this);
    notifyCurrent();
}

// Without a record to edit, this starts an insert.
void TmeDBISAMTable::edit()
{
    requireActive();
    if (isEditing())
        return;
    if (listUnread()) {
        if (m_currentId < 0 || !passesConditions(m_currentId)) {
            insert();
            return;
        }
        // Read again, so that editing starts from what is stored now and not from an older copy.
        loadRecord(m_currentId);
    } else {
        ensureList();
        if (m_position < 0) {
            insert();
            return;
        }
        loadRecord(m_ids[m_position]);
    }
    // Taken from the fresh values, as post() compares against them to find the changed fields.
    m_editOriginal.assign(m_values.begin(), m_values.begin() + m_storedFieldCount);
    m_state = TableState::Edit;
    m_modified = false;
    notifyState();
    notifyCurrent();
}

namespace {
// Whether an edited value is the one the record held: the same type and value, or both null.
bool sameStoredValue(const QVariant& now, const QVariant& before)
{
    // Nulls are compared first, so that two nulls of different types count as equal.
    if (now.isNull() || before.isNull())
        return now.isNull() && before.isNull();
    return now.metaType() == before.metaType() && now == before;
}
} // namespace

// Writes the buffer, notes the change, then finds the record's new place in the list. When
// BeforePost refuses, the record stays in edit and the result is false.
bool TmeDBISAMTable::post()
{
    requireActive();
    if (!isEditing())
        throw StoreError(StoreErrorCode::NotEditing,
                         QStringLiteral("'%1' is not in edit or insert mode").arg(m_tableName));
    if (BeforePost && !BeforePost(*this))
        return false;

    const int autoInc = m_def.autoIncField();
    const bool inserting = m_state == TableState::Insert;
    // A number put into the auto-increment field before posting an insert is written as given;
    // otherwise SQLite assigns one. An edit never writes that field.
    const bool explicitId = inserting && autoInc >= 0 && !m_values[autoInc].isNull();
    QList<int> fieldsBound;
    for (int i = 0; i < m_storedFieldCount; ++i)
        if (i != autoInc || explicitId)
            fieldsBound << i;
    // An edit writes only the fields it changed: every index over an unchanged field is left alone, and a field
    // another cursor changed meanwhile keeps that change.
    bool allFields = true;
    if (!inserting && m_editOriginal.size() == std::size_t(m_storedFieldCount)) {
        QList<int> changed;
        for (int i : std::as_const(fieldsBound))
            if (!sameStoredValue(m_values[i], m_editOriginal[i]))
                changed << i;
        // If one of 12 fields changed, the UPDATE names just that one. If none or all changed, the
        // full statement is used, which can stay prepared. An unchanged record is thus still
        // written, and the test below can notice that it is gone.
        if (!changed.isEmpty() && changed.size() < fieldsBound.size()) {
            fieldsBound = changed;
            allFields = false;
        }
    }
    qint64 id = m_currentId;
    // Taken before the write, so placeInList() can tell whether the list was current apart from
    // this one change.
    const quint64 counterBefore = m_database->changeCounter(m_changeKey);
    try {
        sqlite3* db = m_database->connection();
        SqliteStatement some;
        if (!allFields)
            some.prepare(db, m_sql.updateRecord(fieldsBound));
        // There are two insert statements because their column lists differ with and without an
        // explicit id. The partial update varies from post to post, so it is a local statement
        // that ends with the block.
        SqliteStatement& st = inserting ? m_insertStatement[explicitId ? 1 : 0] : allFields ? m_updateStatement : some;
        if (!st.isValid())
            st.prepare(db, inserting ? m_sql.insertRecord(fieldsBound) : m_sql.updateRecord(fieldsBound));
        // SQLite refuses to bind to a statement that has been stepped and not reset, as after an
        // earlier failed post.
        st.reset();
        for (int k = 0; k < fieldsBound.size(); ++k)
            st.bindField(k + 1, m_fields[fieldsBound[k]].type, m_values[fieldsBound[k]]);
        if (!inserting)
            st.bindInt64(int(fieldsBound.size()) + 1, id);
        st.step();
        st.reset();
        // This is the record id with or without an auto-increment field, because both kinds of id
        // column are INTEGER PRIMARY KEY and so stand for SQLite's rowid.
        if (inserting)
            id = sqlite3_last_insert_rowid(db);
        else if (sqlite3_changes(db) == 0)
            // Gone meanwhile (deleted elsewhere, or its insert rolled back): never report a lost edit as saved.
            throw StoreError(StoreErrorCode::Engine,
                             QStringLiteral("The record being edited in '%1' is no longer there").arg(m_tableName));
    } catch (const StoreError& e) {
        translateAndThrow(e);
    }
    // Raises the counter before the list is placed, and tells other cursors which record to look
    // at. The state is left alone until here, so when an exception leaves the block above, the
    // record is still in edit with its typed values.
    m_database->noteRecordChange(m_changeKey, id);
    m_state = TableState::Browse;
    m_modified = false;
    m_currentId = id;
    // Puts the assigned number into the buffer, so that AfterPost and calculated fields can use
    // it.
    if (autoInc >= 0)
        m_values[autoInc] = int(id);
    if (listUnread()) {
        // The list stays unread: the cursor stands on the posted record, or on the first one when the record
        // lies outside its range or filter.
        rereadUnread();
        m_bof = m_eof = m_currentId < 0;
    } else {
        const int oldPosition = m_position;
        m_position = placeInList(id, counterBefore, inserting ? ListChange::Inserted : ListChange::Changed);
        if (m_position >= 0) {
            runCalcFields();
        } else if (!m_ids.empty()) {
            // The posted record is outside this cursor's range or filter: stay near where we were.
            m_position = std::clamp(oldPosition, 0, int(m_ids.size()) - 1);
            loadRecord(m_ids[m_position]);
        } else {
            m_currentId = -1;
            clearBuffer();
        }
        m_bof = m_eof = m_ids.empty();
    }
    notifyState();
    if (AfterPost)
        AfterPost(*this);
    notifyCurrent();
    syncDetails();
    return true;
}

// Updates the list for one changed record and returns its position, or -1 when it was removed or
// does not pass. The short way works only if the list was up to date just before this change.
int TmeDBISAMTable::placeInList(qint64 id, quint64 counterBefore, ListChange change)
{
    if (!m_listValid || m_listCounter != counterBefore || m_recordFilter) {
        // Others' changes since this list was read come with this one.
        if (!followChanges())
            rebuildList();
        return positionOf(id);
    }
    int position = -1;
    if (change != ListChange::Inserted) {
        auto it = (m_position >= 0 && m_position < int(m_ids.size()) && m_ids[m_position] == id)
                      ? m_ids.begin() + m_position
                      : std::find(m_ids.begin(), m_ids.end(), id);
        const std::size_t at = std::size_t(it - m_ids.begin());
        // These checks cost a few look-ups; an erase and an insert would each shift the rest of
        // the list.
        if (change == ListChange::Changed && it != m_ids.end() && passesConditions(id) &&
            m_order.inPlace(m_database->connection(), m_ids, at)) {
            // Still where the order puts it: a million-record list is not moved twice for it.
            m_listCounter = m_database->changeCounter(m_changeKey);
            m_rowCacheId = -1;
            notifyRecords();
            return int(at);
        }
        // Taken out before the search below, because insertionPoint() needs the remaining ids to
        // be in order.
        if (it != m_ids.end())
            m_ids.erase(it);
    }
    if (change != ListChange::Removed && passesConditions(id)) {
        const std::size_t at = m_order.insertionPoint(m_database->connection(), m_ids, id);
        m_ids.insert(m_ids.begin() + std::ptrdiff_t(at), id);
        position = int(at);
    }
    m_listCounter = m_database->changeCounter(m_changeKey);
    m_rowCacheId = -1;
    notifyDataSet();
    return position;
}

// Calls each for the ids that pass the SQL conditions, together with their sort key. The ids must
// be ascending and unique. The calls may come in another order, so the callback must not count on
// it.
void TmeDBISAMTable::passingOf(const std::vector<qint64>& sortedIds,
                               const std::function<void(qint64, RecordOrder::Key&)>& each)
{
    if (sortedIds.empty())
        return;
    QVariantList binds;
    const QString where = whereSql(binds);
    const qint64 low = sortedIds.front();
    const qint64 high = sortedIds.back();
    // Records made in a run (a bulk insert) have neighbouring ids: one pass over their id range answers for all.
    const bool oneRange = sortedIds.size() >= 16 && quint64(high - low) < 4 * quint64(sortedIds.size());
    sqlite3* db = m_database->connection();
    // In record id order no key columns are asked for. An empty WHERE text needs exists(), as
    // passes() continues an existing one.
    SqliteStatement st(db, oneRange ? m_sql.passingBetween(where, m_order.byRecordId() ? nullptr : activeIndex())
                                    : (where.isEmpty() ? m_sql.exists() : m_sql.passes(where)));
    const auto bindWhere = [&] {
        for (int i = 0; i < binds.size(); ++i)
            st.bindVariant(i + 1, binds[i]);
    };
    const int idParameter = int(binds.size()) + 1;
    if (oneRange) {
        bindWhere();
        st.bindInt64(idParameter, low);
        st.bindInt64(idParameter + 1, high);
        RecordOrder::Key key;
        while (st.step()) {
            const qint64 id = st.int64(0);
            // The range may contain records that were not asked for.
            if (std::binary_search(sortedIds.begin(), sortedIds.end(), id)) {
                m_order.readKey(st.handle(), 1, key);
                each(id, key);
            }
        }
        return;
    }
    for (qint64 id : sortedIds) {
        st.reset();
        bindWhere();
        st.bindInt64(idParameter, id);
        if (st.step()) {
            RecordOrder::Key key = m_order.keyOf(db, id);
            each(id, key);
        }
    }
}

// Asks SQLite about one record and so sees it as stored, not as typed. The per-record filter is
// not consulted, which is why lists under such a filter are read again in full.
bool TmeDBISAMTable::passesConditions(qint64 id)
{
    QVariantList binds;
    const QString where = whereSql(binds);
    SqliteStatement st(m_database->connection(), where.isEmpty() ? m_sql.exists() : m_sql.passes(where));
    int i = 1;
    for (; i <= binds.size(); ++i)
        st.bindVariant(i, binds[i - 1]);
    // After the loop i is one past the last condition value, which is the place of the record id.
    st.bindInt64(i, id);
    return st.step();
}

// Returns false only when BeforeCancel refuses. With nothing to cancel it returns true.
bool TmeDBISAMTable::cancel()
{
    requireActive();
    if (!isEditing())
        return true;
    if (BeforeCancel && !BeforeCancel(*this))
        return false;
    // The state goes back to browse before the list is read, because afterListRead() loads a
    // record only while browsing.
    m_state = TableState::Browse;
    m_modified = false;
    if (listUnread()) {
        rereadUnread();
    } else {
        ensureList();
        if (m_position >= 0 && m_position < int(m_ids.size()))
            loadRecord(m_ids[m_position]);
        else
            clearBuffer();
        if (m_ids.empty())
            m_bof = m_eof = true;
    }
    notifyState();
    if (AfterCancel)
        AfterCancel(*this);
    if (AfterScroll)
        AfterScroll(*this);
    notifyCurrent();
    return true;
}

void TmeDBISAMTable::deleteRecord()
{
    // A pending edit raises an error here, so that a delete never posts it on the way.
    requireBrowse("delete");
    ensureList();
    if (m_position < 0)
        throw StoreError(StoreErrorCode::Engine, QStringLiteral("'%1' has no record to delete").arg(m_tableName));
    if (BeforeDelete)
        BeforeDelete(*this);
    // Read after BeforeDelete, which may itself have written to the table.
    const quint64 counterBefore = m_database->changeCounter(m_changeKey);
    if (!m_deleteStatement.isValid())
        m_deleteStatement.prepare(m_database->connection(), m_sql.deleteRecord());
    m_deleteStatement.reset();
    m_deleteStatement.bindInt64(1, m_currentId);
    m_deleteStatement.step();
    m_deleteStatement.reset();
    m_database->noteRecordChange(m_changeKey, m_currentId);
    const int oldPosition = m_position;
    const qint64 deletedId = m_currentId;
    // Cleared before the list is updated, so that nothing looks for the deleted record. If the
    // list has to be rebuilt, the cursor then keeps its row.
    m_currentId = -1;
    placeInList(deletedId, counterBefore, ListChange::Removed);
    // The following record moves up into the same row; after deleting the last of five, index 4
    // becomes 3. Scroll hooks are off, as AfterScroll runs once below, after AfterDelete.
    moveTo(m_ids.empty() ? -1 : std::min(oldPosition, int(m_ids.size()) - 1), false);
    m_eof = m_ids.empty();
    m_bof = m_ids.empty();
    if (AfterDelete)
        AfterDelete(*this);
    if (AfterScroll)
        AfterScroll(*this);
}

void TmeDBISAMTable::setIndexName(const QString& name)
{
    if (active()) {
        checkBrowseMode();
        // While closed the name is only stored, and open() checks it.
        if (!name.isEmpty() && !m_def.index(name))
            throw StoreError(StoreErrorCode::FieldNotFound,
                             QStringLiteral("Index '%1' not found in '%2'").arg(name, m_tableName));
    }
    if (active() && name == m_indexName)
        return; // the same order: the list and the record stay
    // Orders are compared by their SQL text, so two names for one order do not cost a new list.
    const QString oldOrder = active() ? m_sql.orderBy(activeIndex()) : QString();
    m_indexName = name;
    if (active() && m_sql.orderBy(activeIndex()) == oldOrder)
        return; // another name for the same order, as the primary index under its own name
    if (active()) {
        // The record order holds the old index's key and must change before the list is read or
        // patched.
        m_order = RecordOrder(m_def, activeIndex());
        m_listValid = false;
        if (listUnread())
            rereadUnread(); // the record stays, the list in the new order is read when needed
        else
            ensureList();
        notifyCurrent();
    }
}

// Searches within the current range and filter and moves only on success, so a failed search
// leaves the cursor where it was. An edit in progress is settled first in either case.
bool TmeDBISAMTable::findKey(const QVariantList& values)
{
    if (!readyToMove(false))
        return false;
    const bool unread = listUnread();
    QVariantList binds;
    const QString where = whereSql(binds);
    const IndexDef* index = activeIndex();
    // A key the range already asks for adds nothing to it: the range's first record answers, through the statement
    // that found the cursor's first record (a cursor opened on one key looks that key up without compiling more).
    const qint64 id = keyWithinRange(values) ? firstUnderLimits(where, binds) : findKeyId(where, index, values, binds);
    if (id < 0)
        return false;
    if (unread) {
        standOnUnread(id);
        m_bof = m_eof = false;
        return true;
    }
    const int position = positionOf(id);
    if (position < 0)
        return false; // refused by the per-record filter
    moveTo(position);
    m_bof = m_eof = false;
    return true;
}

bool TmeDBISAMTable::keyWithinRange(const QVariantList& values) const
{
    // The range is one key when its ends are equal (as its text sees it: then it compares each field with IS);
    // a key over no more fields than the range, each the same value once given the field's type, adds nothing.
    if (!m_rangeActive || !TableSql::rangeIsOneKey(m_rangeStart, m_rangeEnd))
        return false;
    // With a range over (5, 2), the key (5) adds nothing, while (5, 2, 7) asks for more than the
    // range settles. The counts are cut to the index's fields, as keyCondition() does.
    const QStringList names = indexFieldNames();
    const qsizetype rangeFields = std::min(m_rangeStart.size(), names.size());
    const qsizetype keyFields = std::min(values.size(), names.size());
    if (keyFields > rangeFields)
        return false;
    for (qsizetype i = 0; i < keyFields; ++i) {
        const FieldDef* f = m_def.field(names[i]);
        const QVariant key = f ? coerceToField(*f, values[i]) : values[i];
        const QVariant range = f ? coerceToField(*f, m_rangeStart[i]) : m_rangeStart[i];
        if (!sameValue(key, range))
            return false;
    }
    return true;
}

// Keeps one prepared search for repeated look-ups with different values. The values of where must
// already be in binds; those of the key are added after them.
qint64 TmeDBISAMTable::findKeyId(const QString& where, const IndexDef* index, const QVariantList& values,
                                 QVariantList& binds)
{
    // The number of values matters because the text has one mark for each compared field. The
    // values themselves do not.
    if (!m_findStatement.isValid() || where != m_findWhere || index != m_findIndex || values.size() != m_findKeyCount) {
        QVariantList keyBinds;
        const QString key = m_sql.keyCondition(index, values, QStringLiteral("="), keyBinds);
        const QString sql = m_sql.find(where, key, index, true);
        if (sql != m_findSql || !m_findStatement.isValid()) {
            // Forgotten before preparing, so that a failure cannot leave this text paired with
            // another statement.
            m_findSql.clear();
            m_findStatement.prepare(m_database->connection(), sql);
            m_findSql = sql;
        }
        m_findWhere = where;
        m_findIndex = index;
        m_findKeyCount = values.size();
    }
    m_sql.keyBinds(index, values, binds);
    SqliteStatement& st = m_findStatement;
    st.reset();
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    const qint64 id = st.step() ? st.int64(0) : -1;
    st.reset();
    return id;
}

// Goes to the first record at or after the key in index order. With keys 10, 20 and 30, a search
// for 15 stops at 20; on a descending index it stops at 10, which is why the comparison turns
// round.
void TmeDBISAMTable::findNearest(const QVariantList& values)
{
    if (!readyToMove())
        return;
    const IndexDef* idx = activeIndex();
    const bool desc = idx && idx->isDescending();
    QVariantList binds;
    const QString where = whereSql(binds);
    const QString key = m_sql.keyCondition(idx, values, desc ? QStringLiteral("<=") : QStringLiteral(">="), binds);
    SqliteStatement st(m_database->connection(), m_sql.find(where, key, idx, false));
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    // Reads on past records that the per-record filter kept out of the list.
    while (st.step()) {
        const int position = positionOf(st.int64(0));
        if (position >= 0) {
            moveTo(position);
            m_bof = m_eof = false;
            return;
        }
    }
    // Nothing at or after the key: the last record.
    moveTo(int(m_ids.size()) - 1);
    m_eof = m_ids.empty();
}

// Equal ends select a single key, and fewer values than index fields limit only the leading ones.
// On a closed table the range waits for open().
void TmeDBISAMTable::setRange(const QVariantList& startValues, const QVariantList& endValues)
{
    m_rangeActive = true;
    m_rangeStart = startValues;
    m_rangeEnd = endValues;
    m_listValid = false;
    if (active())
        first();
}

void TmeDBISAMTable::cancelRange()
{
    m_rangeActive = false;
    m_rangeStart.clear();
    m_rangeEnd.clear();
    m_listValid = false;
    if (active()) {
        // The cursor is not sent to the first record: its current one is looked up by id in the
        // longer list.
        ensureList();
        notifyCurrent();
    }
}

void TmeDBISAMTable::setFilter(const QString& expression)
{
    // Compiled before it is stored, so a bad expression throws and the old filter stays in force.
    if (active())
        compileFilter(m_def, expression, m_filterCaseInsensitive);
    m_filterText = expression;
    m_listValid = false;
    // With filtering switched off, the new text does not alter which records are shown.
    if (active() && m_filtered)
        first();
}

void TmeDBISAMTable::setFiltered(bool on)
{
    m_filtered = on;
    m_listValid = false;
    if (active())
        first();
}

void TmeDBISAMTable::setFilterOptionCaseInsensitive(bool on)
{
    m_filterCaseInsensitive = on;
    // Does not move the cursor; the changed option shows the next time the records are read.
    m_listValid = false;
}

void TmeDBISAMTable::setOnFilterRecord(RecordFilter filter)
{
    m_recordFilter = std::move(filter);
    m_listValid = false;
    // The old position means little in a list chosen by another filter, so the cursor starts at
    // the first record.
    if (active())
        first();
}

void TmeDBISAMTable::setMasterSource(TmeDBISAMTable* master, const QStringList& masterFields)
{
    // Leaves the former master first, so that it no longer moves this cursor.
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    m_masterFields = masterFields;
    if (m_master)
        m_master->m_details.append(this);
    // Without a master the range it had set is lifted and the table shows its other records again.
    if (!m_master) {
        cancelRange();
        return;
    }
    if (active()) {
        applyMasterRange();
        first();
    }
}

// Turns the master's current values into a one-key range, replacing a range set by hand. The
// master fields pair in order with the fields of this cursor's active index.
void TmeDBISAMTable::applyMasterRange()
{
    QVariantList values;
    const bool masterHasRecord = m_master->active() && m_master->m_currentId >= 0;
    for (const QString& name : std::as_const(m_masterFields)) {
        const int i = m_master->fieldIndex(name);
        // Without a master record the key is null, so the detail shows only records whose key is
        // null and not the whole table.
        values << (masterHasRecord && i >= 0 ? m_master->m_values[i] : QVariant());
    }
    m_rangeActive = true;
    m_rangeStart = values;
    m_rangeEnd = values;
    m_listValid = false;
}

void TmeDBISAMTable::syncDetails()
{
    for (TmeDBISAMTable* detail : std::as_const(m_details)) {
        // A detail being edited is left alone, because first() would settle its edit and could
        // post a half-typed record.
        if (!detail->active() || detail->isEditing())
            continue;
        detail->applyMasterRange();
        // This move syncs the detail's own details in turn, so a chain of cursors follows. Linking
        // cursors in a circle would never end.
        detail->first();
    }
}
