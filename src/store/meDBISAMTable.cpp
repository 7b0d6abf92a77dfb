#include "store/meDBISAMTable.h"

#include "store/StoreError.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace {
// Runs a function on leaving a scope, also when an exception passes.
template <typename F>
struct ScopeExit
{
    F f;
    ~ScopeExit() { f(); }
};
template <typename F>
ScopeExit(F) -> ScopeExit<F>;

bool isTextType(FieldType t)
{
    return t == FieldType::String || t == FieldType::Memo || t == FieldType::RichMemo;
}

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
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}
} // namespace

// ---- TField ----

QString TField::fieldName() const { return m_table->m_fields[m_index].name; }
FieldType TField::dataType() const { return m_table->m_fields[m_index].type; }
int TField::size() const { return m_table->m_fields[m_index].size; }
bool TField::isCalculated() const { return m_index >= m_table->m_storedFieldCount; }
QVariant TField::value() const
{
    m_table->requireActive();
    return m_table->fieldValue(m_index);
}
void TField::setValue(const QVariant& value) { m_table->setFieldValue(m_index, value); }
QString TField::asString() const { return plainText(m_table->m_fields[m_index], value()); }
int TField::asInteger() const
{
    const QVariant v = value();
    if (v.userType() == qMetaTypeId<Money>())
        return int(v.value<Money>().units() / Money::Scale);
    return v.toInt();
}
bool TField::asBoolean() const { return value().toBool(); }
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

QString TField::displayText() const
{
    const QVariant v = value();
    if (auto rule = m_table->m_getText.find(m_index); rule != m_table->m_getText.end())
        return (*rule)(*m_table, v);
    return plainText(m_table->m_fields[m_index], v);
}

void TField::setText(const QString& text)
{
    if (auto rule = m_table->m_setText.find(m_index); rule != m_table->m_setText.end()) {
        setValue((*rule)(*m_table, text));
        return;
    }
    setValue(text.isEmpty() && !isTextType(dataType()) ? QVariant() : QVariant(text));
}

// ---- TmeDBISAMTable ----

TmeDBISAMTable::TmeDBISAMTable(QObject* parent) : QObject(parent) {}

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

TmeDBISAMTable::~TmeDBISAMTable()
{
    if (m_master)
        m_master->m_details.removeAll(this);
    for (TmeDBISAMTable* detail : std::as_const(m_details))
        detail->m_master = nullptr;
    if (m_database && active())
        m_database->release(m_tableName, this);
}

void TmeDBISAMTable::setDefinition(const TableDef& def)
{
    m_tableName = def.fileName;
    m_fieldDefs = def.fields;
    m_indexDefs = def.indexes;
}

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

int TmeDBISAMTable::userMinorVersion() const { return m_database->stamps(m_tableName).userMinorVersion; }
int TmeDBISAMTable::userMajorVersion() const { return m_database->stamps(m_tableName).userMajorVersion; }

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

void TmeDBISAMTable::open()
{
    if (active())
        return;
    if (!m_database)
        throw StoreError(StoreErrorCode::NotOpen, QStringLiteral("No store for '%1'").arg(m_tableName));
    if (!m_database->tableExists(m_tableName))
        throw StoreError(StoreErrorCode::NotFound, QStringLiteral("The table '%1' does not exist").arg(m_tableName));
    m_database->acquire(m_tableName, this, Exclusive);
    try {
        m_def = m_database->storedDefinition(m_tableName);
        m_fields = m_def.fields;
        m_storedFieldCount = int(m_fields.size());
        m_fields.append(m_calcFields);
        m_getText.clear();
        m_setText.clear();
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
        m_loadStatement.prepare(m_database->connection(),
                                QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                    .arg(selectColumnsSql(), quoteIdentifier(sqlName()),
                                         quoteIdentifier(recordIdColumn(m_def))));
    } catch (...) {
        m_database->release(m_tableName, this);
        throw;
    }
    m_state = TableState::Browse;
    m_modified = false;
    m_listValid = false;
    m_currentId = -1;
    m_position = -1;
    clearBuffer();
    if (m_master)
        applyMasterRange();
    ensureList();
    if (!m_ids.empty())
        moveTo(0);
    else if (AfterScroll)
        AfterScroll(*this);
    m_bof = true;
    m_eof = m_ids.empty();
    emit stateChanged();
    notifyDataSet();
    syncDetails();
}

void TmeDBISAMTable::close()
{
    if (!active())
        return;
    finalizeStatements();
    m_state = TableState::Inactive;
    m_modified = false;
    m_ids.clear();
    m_listValid = false;
    m_currentId = -1;
    m_position = -1;
    m_rowCacheId = -1;
    m_values.clear();
    m_database->release(m_tableName, this);
    emit stateChanged();
    notifyDataSet();
}

QString TmeDBISAMTable::selectColumnsSql() const
{
    QStringList cols;
    for (int i = 0; i < m_storedFieldCount; ++i)
        cols << quoteIdentifier(m_def.fields[i].name);
    return cols.join(QStringLiteral(", "));
}

void TmeDBISAMTable::finalizeStatements()
{
    m_loadStatement.finalize();
    m_insertStatement[0].finalize();
    m_insertStatement[1].finalize();
    m_updateStatement.finalize();
    m_deleteStatement.finalize();
    m_keyStatement.finalize();
}

void TmeDBISAMTable::requireActive() const
{
    if (!active())
        throw StoreError(StoreErrorCode::NotOpen, QStringLiteral("Cannot perform this operation on a closed table (%1)").arg(m_tableName));
}

void TmeDBISAMTable::requireBrowse(const char* what) const
{
    requireActive();
    if (m_state != TableState::Browse)
        throw StoreError(StoreErrorCode::NotEditing,
                         QStringLiteral("Cannot %1 while '%2' is being edited").arg(QLatin1String(what), m_tableName));
}

const IndexDef* TmeDBISAMTable::activeIndex() const
{
    if (!m_indexName.isEmpty())
        return m_def.index(m_indexName);
    return m_def.primaryIndex();
}

QStringList TmeDBISAMTable::indexFieldNames() const
{
    const IndexDef* idx = activeIndex();
    return idx ? idx->fields : QStringList{recordIdColumn(m_def)};
}

QString TmeDBISAMTable::orderBySql(const IndexDef* idx, bool reverse) const
{
    const bool desc = (idx && idx->isDescending()) != reverse;
    QStringList parts;
    if (idx) {
        for (const QString& name : idx->fields) {
            const FieldDef* f = m_def.field(name);
            QString part = quoteIdentifier(f ? f->name : name);
            if (idx->isCaseInsensitive() && f && isTextType(f->type))
                part += QStringLiteral(" COLLATE NOCASE");
            if (desc)
                part += QStringLiteral(" DESC");
            parts << part;
        }
    }
    parts << quoteIdentifier(recordIdColumn(m_def)) + (desc ? QStringLiteral(" DESC") : QString());
    return parts.join(QStringLiteral(", "));
}

// The index's first fields compared with values: "=" (equal, nulls equal), ">=" or "<=" (tuple order).
QString TmeDBISAMTable::keyCondition(const QVariantList& values, const QString& op, QVariantList& binds) const
{
    const IndexDef* idx = activeIndex();
    const QStringList names = idx ? idx->fields : QStringList{recordIdColumn(m_def)};
    const int n = std::min<int>(int(values.size()), int(names.size()));
    QStringList columns;
    for (int i = 0; i < n; ++i) {
        const FieldDef* f = m_def.field(names[i]);
        QString col = quoteIdentifier(f ? f->name : names[i]);
        if (idx && idx->isCaseInsensitive() && f && isTextType(f->type))
            col += QStringLiteral(" COLLATE NOCASE");
        columns << col;
        binds << (f ? coerceToField(*f, values[i]) : values[i]);
    }
    if (n == 0)
        return QStringLiteral("1");
    if (op == QLatin1String("=")) {
        QStringList parts;
        for (const QString& col : columns)
            parts << col + QStringLiteral(" IS ?");
        return parts.join(QStringLiteral(" AND "));
    }
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("(%1) %2 (%3)").arg(columns.join(QStringLiteral(", ")), op, marks.join(QStringLiteral(", ")));
}

QString TmeDBISAMTable::whereSql(QVariantList& binds) const
{
    QStringList conditions;
    if (m_rangeActive) {
        bool equal = m_rangeStart.size() == m_rangeEnd.size();
        for (int i = 0; equal && i < m_rangeStart.size(); ++i)
            equal = m_rangeStart[i] == m_rangeEnd[i] && m_rangeStart[i].isNull() == m_rangeEnd[i].isNull();
        if (equal) {
            conditions << keyCondition(m_rangeStart, QStringLiteral("="), binds);
        } else {
            conditions << keyCondition(m_rangeStart, QStringLiteral(">="), binds);
            conditions << keyCondition(m_rangeEnd, QStringLiteral("<="), binds);
        }
    }
    if (m_master && !m_master->active())
        conditions << QStringLiteral("0");
    if (m_filtered && !m_filterText.trimmed().isEmpty()) {
        const CompiledFilter filter = compileFilter(m_def, m_filterText, m_filterCaseInsensitive);
        conditions << filter.sql;
        binds << filter.binds;
    }
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

void TmeDBISAMTable::ensureList()
{
    requireActive();
    if (!m_listValid || m_listCounter != m_database->changeCounter(sqlName()))
        rebuildList();
}

void TmeDBISAMTable::rebuildList()
{
    QVariantList binds;
    const QString where = whereSql(binds);
    const QString idColumn = quoteIdentifier(recordIdColumn(m_def));
    const QString sql = QStringLiteral("SELECT %1%2 FROM %3%4 ORDER BY %5")
                            .arg(idColumn, m_recordFilter ? QStringLiteral(", ") + selectColumnsSql() : QString(),
                                 quoteIdentifier(sqlName()), where, orderBySql(activeIndex()));
    SqliteStatement st(m_database->connection(), sql);
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    std::vector<qint64> ids;
    if (m_recordFilter) {
        // The per-record filter reads the candidate through this cursor's fields.
        std::vector<QVariant> saved;
        saved.swap(m_values);
        const qint64 savedId = m_currentId;
        ScopeExit restore{[&] {
            m_values.swap(saved);
            m_currentId = savedId;
        }};
        m_values.assign(m_fields.size(), QVariant());
        while (st.step()) {
            for (int i = 0; i < m_storedFieldCount; ++i)
                m_values[i] = st.field(i + 1, m_fields[i].type);
            m_currentId = st.int64(0);
            runCalcFields();
            if (m_recordFilter(*this))
                ids.push_back(st.int64(0));
        }
    } else {
        while (st.step())
            ids.push_back(st.int64(0));
    }
    const bool hadList = m_listValid;
    m_ids.swap(ids);
    m_listValid = true;
    m_listCounter = m_database->changeCounter(sqlName());
    m_rowCacheId = -1;

    const int oldPosition = m_position;
    m_position = positionOf(m_currentId);
    if (m_position < 0 && !m_ids.empty() && hadList && oldPosition >= 0)
        m_position = std::min<int>(oldPosition, int(m_ids.size()) - 1);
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
    notifyDataSet();
}

int TmeDBISAMTable::positionOf(qint64 id) const
{
    if (id < 0)
        return -1;
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    return it == m_ids.end() ? -1 : int(it - m_ids.begin());
}

void TmeDBISAMTable::loadRecordInto(qint64 id, std::vector<QVariant>& values)
{
    values.assign(m_fields.size(), QVariant());
    m_loadStatement.reset();
    m_loadStatement.bindInt64(1, id);
    if (m_loadStatement.step()) {
        for (int i = 0; i < m_storedFieldCount; ++i)
            values[i] = m_loadStatement.field(i, m_fields[i].type);
    }
    m_loadStatement.reset();
}

void TmeDBISAMTable::loadRecord(qint64 id)
{
    loadRecordInto(id, m_values);
    m_currentId = id;
    runCalcFields();
}

void TmeDBISAMTable::clearBuffer()
{
    m_values.assign(m_fields.size(), QVariant());
}

void TmeDBISAMTable::runCalcFields()
{
    if (OnCalcFields && m_storedFieldCount < int(m_fields.size()))
        OnCalcFields(*this);
}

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
bool TmeDBISAMTable::readyToMove()
{
    checkBrowseMode();
    if (isEditing())
        return false;
    ensureList();
    return true;
}

void TmeDBISAMTable::first()
{
    if (!readyToMove())
        return;
    moveTo(m_ids.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_ids.empty();
}

void TmeDBISAMTable::last()
{
    if (!readyToMove())
        return;
    moveTo(int(m_ids.size()) - 1);
    m_eof = true;
    m_bof = m_ids.empty();
}

void TmeDBISAMTable::next()
{
    if (!readyToMove())
        return;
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
    ensureList();
    return m_ids.empty();
}

int TmeDBISAMTable::recordCount()
{
    ensureList();
    return int(m_ids.size());
}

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
    if (recNo >= 1 && recNo <= int(m_ids.size()))
        moveTo(recNo - 1);
}

void TmeDBISAMTable::refresh()
{
    checkBrowseMode();
    if (isEditing())
        return;
    m_listValid = false;
    ensureList();
    notifyCurrent();
    syncDetails();
}

void TmeDBISAMTable::disableControls()
{
    ++m_disableCount;
}

void TmeDBISAMTable::enableControls()
{
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    if (m_pendingDataSetSignal) {
        m_pendingDataSetSignal = false;
        m_pendingCurrentSignal = false;
        emit dataSetChanged();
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

bool TmeDBISAMTable::bookmarkValid(Bookmark bookmark)
{
    ensureList();
    return positionOf(bookmark) >= 0;
}

bool TmeDBISAMTable::gotoBookmark(Bookmark bookmark)
{
    if (!readyToMove())
        return false;
    const int position = positionOf(bookmark);
    if (position < 0)
        return false;
    moveTo(position);
    m_bof = m_eof = false;
    return true;
}

qint64 TmeDBISAMTable::recordIdAt(int row)
{
    ensureList();
    return row >= 0 && row < int(m_ids.size()) ? m_ids[row] : -1;
}

QVariant TmeDBISAMTable::valueAt(int row, int field)
{
    const qint64 id = recordIdAt(row);
    if (id < 0 || field < 0 || field >= int(m_fields.size()))
        return QVariant();
    // The buffer stands for the row only while that record is browsed or edited; a record being inserted
    // is in no row yet.
    if (id == m_currentId && row == m_position && m_state != TableState::Insert)
        return m_values[field];
    const quint64 counter = m_database->changeCounter(sqlName());
    if (m_rowCacheId != id || m_rowCacheCounter != counter) {
        loadRecordInto(id, m_rowCache);
        if (OnCalcFields && m_storedFieldCount < int(m_fields.size())) {
            std::swap(m_values, m_rowCache);
            const qint64 savedId = m_currentId;
            m_currentId = id;
            ScopeExit restore{[&] {
                std::swap(m_values, m_rowCache);
                m_currentId = savedId;
            }};
            OnCalcFields(*this);
        }
        m_rowCacheId = id;
        m_rowCacheCounter = counter;
    }
    return m_rowCache[field];
}

QString TmeDBISAMTable::displayTextAt(int row, int field)
{
    const QVariant v = valueAt(row, field);
    const qint64 id = recordIdAt(row);
    if (id == m_currentId && row == m_position && m_state != TableState::Insert)
        return TField(this, field).displayText();
    auto rule = m_getText.find(field);
    if (rule == m_getText.end())
        return plainText(m_fields[field], v);
    // The rule may read other fields of the record: show it the row's record.
    std::swap(m_values, m_rowCache);
    const qint64 savedId = m_currentId;
    m_currentId = id;
    ScopeExit restore{[&] {
        std::swap(m_values, m_rowCache);
        m_currentId = savedId;
    }};
    return (*rule)(*this, v);
}

int TmeDBISAMTable::fieldIndex(const QString& name) const
{
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TField TmeDBISAMTable::fieldByName(const QString& name)
{
    requireActive();
    const int i = fieldIndex(name);
    if (i < 0)
        throw StoreError(StoreErrorCode::FieldNotFound, QStringLiteral("Field '%1' not found in '%2'").arg(name, m_tableName));
    return TField(this, i);
}

void TmeDBISAMTable::setFieldValue(int index, const QVariant& value)
{
    requireActive();
    const bool calculated = index >= m_storedFieldCount;
    if (!isEditing() && !calculated)
        throw StoreError(StoreErrorCode::NotEditing,
                         QStringLiteral("'%1' is not in edit or insert mode").arg(m_tableName));
    m_values[index] = coerceToField(m_fields[index], value);
    if (!calculated) {
        m_modified = true;
        notifyCurrent();
    }
}

void TmeDBISAMTable::addCalculatedField(const QString& name, FieldType type, int size)
{
    if (active())
        throw StoreError(StoreErrorCode::InUse, QStringLiteral("Close '%1' before adding fields").arg(m_tableName));
    m_calcFields.append(FieldDef{name, type, size, {}});
}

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

void TmeDBISAMTable::copyFieldsFrom(TmeDBISAMTable& other, const QStringList& skip)
{
    for (int i = 0; i < m_storedFieldCount; ++i) {
        const FieldDef& f = m_fields[i];
        if (f.type == FieldType::AutoInc || skip.contains(f.name, Qt::CaseInsensitive))
            continue;
        const int j = other.fieldIndex(f.name);
        if (j >= 0)
            setFieldValue(i, other.m_values[j]);
    }
}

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
    for (int i = 0; i < m_storedFieldCount; ++i)
        if (m_fields[i].defaultValue.isValid())
            m_values[i] = coerceToField(m_fields[i], m_fields[i].defaultValue);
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
    emit stateChanged();
    if (AfterInsert)
        AfterInsert(*this);
    m_modified = false;
    if (AfterScroll)
        AfterScroll(*this);
    notifyCurrent();
}

void TmeDBISAMTable::edit()
{
    requireActive();
    if (isEditing())
        return;
    ensureList();
    if (m_position < 0) {
        insert();
        return;
    }
    loadRecord(m_ids[m_position]);
    m_state = TableState::Edit;
    m_modified = false;
    emit stateChanged();
    notifyCurrent();
}

[[noreturn]] void TmeDBISAMTable::translateAndThrow(const StoreError& error) const
{
    if (dynamic_cast<const KeyViolation*>(&error)) {
        // "UNIQUE constraint failed: Users.LastName, Users.FirstName": name the index those fields make.
        QString indexName;
        const qsizetype colon = error.message().indexOf(QLatin1Char(':'));
        QStringList columns;
        if (colon >= 0) {
            for (const QString& part : error.message().mid(colon + 1).split(QLatin1Char(','))) {
                const QString column = part.trimmed().section(QLatin1Char('.'), -1);
                if (!column.isEmpty())
                    columns << column;
            }
        }
        for (const IndexDef& idx : m_def.indexes) {
            if (!idx.isUnique() || idx.fields.size() != columns.size())
                continue;
            bool same = true;
            for (int i = 0; same && i < columns.size(); ++i)
                same = idx.fields[i].compare(columns[i], Qt::CaseInsensitive) == 0;
            if (same) {
                indexName = idx.name;
                break;
            }
        }
        if (indexName.isEmpty() && m_def.primaryIndex())
            indexName = m_def.primaryIndex()->name;
        throw KeyViolation(m_tableName, indexName,
                           QStringLiteral("Duplicate key found in the index '%1' of the table '%2'")
                               .arg(indexName, m_def.sqlName()));
    }
    throw error;
}

bool TmeDBISAMTable::post()
{
    requireActive();
    if (!isEditing())
        throw StoreError(StoreErrorCode::NotEditing, QStringLiteral("'%1' is not in edit or insert mode").arg(m_tableName));
    if (BeforePost && !BeforePost(*this))
        return false;

    const int autoInc = m_def.autoIncField();
    const bool inserting = m_state == TableState::Insert;
    const bool explicitId = inserting && autoInc >= 0 && !m_values[autoInc].isNull();
    QList<int> fieldsBound;
    for (int i = 0; i < m_storedFieldCount; ++i)
        if (i != autoInc || explicitId)
            fieldsBound << i;
    qint64 id = m_currentId;
    const quint64 counterBefore = m_database->changeCounter(sqlName());
    try {
        sqlite3* db = m_database->connection();
        SqliteStatement& st = inserting ? m_insertStatement[explicitId ? 1 : 0] : m_updateStatement;
        if (!st.isValid()) {
            QStringList columns;
            for (int i : fieldsBound)
                columns << quoteIdentifier(m_fields[i].name);
            if (inserting) {
                const QStringList marks(columns.size(), QStringLiteral("?"));
                st.prepare(db, columns.isEmpty()
                                   ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(sqlName()))
                                   : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(quoteIdentifier(sqlName()), columns.join(QStringLiteral(", ")),
                                              marks.join(QStringLiteral(", "))));
            } else {
                QStringList sets;
                for (const QString& c : columns)
                    sets << c + QStringLiteral(" = ?");
                st.prepare(db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                   .arg(quoteIdentifier(sqlName()), sets.join(QStringLiteral(", ")),
                                        quoteIdentifier(recordIdColumn(m_def))));
            }
        }
        st.reset();
        for (int k = 0; k < fieldsBound.size(); ++k)
            st.bindField(k + 1, m_fields[fieldsBound[k]].type, m_values[fieldsBound[k]]);
        if (!inserting)
            st.bindInt64(int(fieldsBound.size()) + 1, id);
        st.step();
        st.reset();
        if (inserting)
            id = sqlite3_last_insert_rowid(db);
    } catch (const StoreError& e) {
        translateAndThrow(e);
    }
    m_database->noteChange(sqlName());
    m_state = TableState::Browse;
    m_modified = false;
    m_currentId = id;
    if (autoInc >= 0)
        m_values[autoInc] = int(id);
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
    emit stateChanged();
    if (AfterPost)
        AfterPost(*this);
    notifyCurrent();
    syncDetails();
    return true;
}

int TmeDBISAMTable::placeInList(qint64 id, quint64 counterBefore, ListChange change)
{
    if (!m_listValid || m_listCounter != counterBefore || m_recordFilter) {
        rebuildList();
        return positionOf(id);
    }
    int position = -1;
    if (change != ListChange::Inserted) {
        auto it = (m_position >= 0 && m_position < int(m_ids.size()) && m_ids[m_position] == id)
                      ? m_ids.begin() + m_position
                      : std::find(m_ids.begin(), m_ids.end(), id);
        if (it != m_ids.end())
            m_ids.erase(it);
    }
    if (change != ListChange::Removed && passesConditions(id)) {
        // Usually the new record goes last (auto-increment order): test that before searching.
        std::size_t low = 0;
        std::size_t high = m_ids.size();
        if (!m_ids.empty() && compareRecords(m_ids.back(), id) < 0) {
            low = high;
        } else {
            while (low < high) {
                const std::size_t mid = (low + high) / 2;
                if (compareRecords(m_ids[mid], id) < 0)
                    low = mid + 1;
                else
                    high = mid;
            }
        }
        m_ids.insert(m_ids.begin() + std::ptrdiff_t(low), id);
        position = int(low);
    }
    m_listCounter = m_database->changeCounter(sqlName());
    m_rowCacheId = -1;
    notifyDataSet();
    return position;
}

bool TmeDBISAMTable::passesConditions(qint64 id)
{
    QVariantList binds;
    const QString where = whereSql(binds);
    if (where.isEmpty())
        return true;
    SqliteStatement st(m_database->connection(), QStringLiteral("SELECT 1 FROM %1%2 AND %3 = ?")
                                                    .arg(quoteIdentifier(sqlName()), where,
                                                         quoteIdentifier(recordIdColumn(m_def))));
    int i = 1;
    for (; i <= binds.size(); ++i)
        st.bindVariant(i, binds[i - 1]);
    st.bindInt64(i, id);
    return st.step();
}

namespace {
// One stored value, compared the way SQLite orders an index: null, numbers, text, blobs.
struct SortValue
{
    int kind = 0; // 0 null, 1 integer, 2 real, 3 text, 4 blob
    qint64 integer = 0;
    double real = 0;
    QByteArray bytes;
};

SortValue readSortValue(sqlite3_stmt* st, int column)
{
    SortValue v;
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        v.kind = 1;
        v.integer = sqlite3_column_int64(st, column);
        break;
    case SQLITE_FLOAT:
        v.kind = 2;
        v.real = sqlite3_column_double(st, column);
        break;
    case SQLITE_TEXT:
        v.kind = 3;
        v.bytes = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, column)), sqlite3_column_bytes(st, column));
        break;
    case SQLITE_BLOB:
        v.kind = 4;
        v.bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, column)), sqlite3_column_bytes(st, column));
        break;
    default:
        break;
    }
    return v;
}

int compareSortValues(const SortValue& a, const SortValue& b, bool noCase)
{
    const int classA = a.kind == 2 ? 1 : a.kind;
    const int classB = b.kind == 2 ? 1 : b.kind;
    if (classA != classB)
        return classA < classB ? -1 : 1;
    switch (classA) {
    case 0:
        return 0;
    case 1:
        if (a.kind == 1 && b.kind == 1)
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        {
            const double x = a.kind == 1 ? double(a.integer) : a.real;
            const double y = b.kind == 1 ? double(b.integer) : b.real;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
    case 3:
        if (noCase) {
            // SQLite's NOCASE folds ASCII letters only.
            const qsizetype n = std::min(a.bytes.size(), b.bytes.size());
            for (qsizetype i = 0; i < n; ++i) {
                unsigned char x = static_cast<unsigned char>(a.bytes[i]);
                unsigned char y = static_cast<unsigned char>(b.bytes[i]);
                if (x >= 'A' && x <= 'Z')
                    x += 32;
                if (y >= 'A' && y <= 'Z')
                    y += 32;
                if (x != y)
                    return x < y ? -1 : 1;
            }
            return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
        }
        [[fallthrough]];
    default: {
        const int c = std::memcmp(a.bytes.constData(), b.bytes.constData(), std::size_t(std::min(a.bytes.size(), b.bytes.size())));
        if (c != 0)
            return c < 0 ? -1 : 1;
        return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
    }
    }
}
} // namespace

// Negative when record a comes before record b in the cursor's order.
int TmeDBISAMTable::compareRecords(qint64 a, qint64 b)
{
    const IndexDef* idx = activeIndex();
    const bool desc = idx && idx->isDescending();
    auto tieBreak = [&] { return (a < b ? -1 : (a > b ? 1 : 0)) * (desc ? -1 : 1); };
    if (!idx || (idx->fields.size() == 1 && m_def.autoIncField() >= 0 &&
                 idx->fields[0].compare(m_def.fields[m_def.autoIncField()].name, Qt::CaseInsensitive) == 0))
        return tieBreak();
    if (!m_keyStatement.isValid()) {
        QStringList cols;
        for (const QString& f : idx->fields)
            cols << quoteIdentifier(m_def.field(f) ? m_def.field(f)->name : f);
        m_keyStatement.prepare(m_database->connection(), QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                             .arg(cols.join(QStringLiteral(", ")),
                                                                  quoteIdentifier(sqlName()),
                                                                  quoteIdentifier(recordIdColumn(m_def))));
    }
    auto keyOf = [&](qint64 id) {
        std::vector<SortValue> key;
        m_keyStatement.reset();
        m_keyStatement.bindInt64(1, id);
        if (m_keyStatement.step())
            for (int c = 0; c < int(idx->fields.size()); ++c)
                key.push_back(readSortValue(m_keyStatement.handle(), c));
        m_keyStatement.reset();
        return key;
    };
    const std::vector<SortValue> ka = keyOf(a);
    const std::vector<SortValue> kb = keyOf(b);
    for (std::size_t i = 0; i < ka.size() && i < kb.size(); ++i) {
        const FieldDef* f = m_def.field(idx->fields[int(i)]);
        const bool noCase = idx->isCaseInsensitive() && f && isTextType(f->type);
        const int c = compareSortValues(ka[i], kb[i], noCase);
        if (c != 0)
            return desc ? -c : c;
    }
    return tieBreak();
}

bool TmeDBISAMTable::cancel()
{
    requireActive();
    if (!isEditing())
        return true;
    if (BeforeCancel && !BeforeCancel(*this))
        return false;
    m_state = TableState::Browse;
    m_modified = false;
    ensureList();
    if (m_position >= 0 && m_position < int(m_ids.size()))
        loadRecord(m_ids[m_position]);
    else
        clearBuffer();
    if (m_ids.empty())
        m_bof = m_eof = true;
    emit stateChanged();
    if (AfterCancel)
        AfterCancel(*this);
    if (AfterScroll)
        AfterScroll(*this);
    notifyCurrent();
    return true;
}

void TmeDBISAMTable::deleteRecord()
{
    requireBrowse("delete");
    ensureList();
    if (m_position < 0)
        throw StoreError(StoreErrorCode::Engine, QStringLiteral("'%1' has no record to delete").arg(m_tableName));
    if (BeforeDelete)
        BeforeDelete(*this);
    const quint64 counterBefore = m_database->changeCounter(sqlName());
    if (!m_deleteStatement.isValid())
        m_deleteStatement.prepare(m_database->connection(), QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                                                .arg(quoteIdentifier(sqlName()),
                                                                     quoteIdentifier(recordIdColumn(m_def))));
    m_deleteStatement.reset();
    m_deleteStatement.bindInt64(1, m_currentId);
    m_deleteStatement.step();
    m_deleteStatement.reset();
    m_database->noteChange(sqlName());
    const int oldPosition = m_position;
    const qint64 deletedId = m_currentId;
    m_currentId = -1;
    placeInList(deletedId, counterBefore, ListChange::Removed);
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
        if (!name.isEmpty() && !m_def.index(name))
            throw StoreError(StoreErrorCode::FieldNotFound,
                             QStringLiteral("Index '%1' not found in '%2'").arg(name, m_tableName));
    }
    m_indexName = name;
    m_keyStatement.finalize();
    if (active()) {
        m_listValid = false;
        ensureList();
        notifyCurrent();
    }
}

bool TmeDBISAMTable::findKey(const QVariantList& values)
{
    if (!readyToMove())
        return false;
    QVariantList binds;
    QString where = whereSql(binds);
    const QString key = keyCondition(values, QStringLiteral("="), binds);
    where = where.isEmpty() ? QStringLiteral(" WHERE ") + key : where + QStringLiteral(" AND ") + key;
    SqliteStatement st(m_database->connection(), QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4 LIMIT 1")
                                                    .arg(quoteIdentifier(recordIdColumn(m_def)),
                                                         quoteIdentifier(sqlName()), where,
                                                         orderBySql(activeIndex())));
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
    if (!st.step())
        return false;
    const int position = positionOf(st.int64(0));
    if (position < 0)
        return false; // refused by the per-record filter
    moveTo(position);
    m_bof = m_eof = false;
    return true;
}

void TmeDBISAMTable::findNearest(const QVariantList& values)
{
    if (!readyToMove())
        return;
    const IndexDef* idx = activeIndex();
    const bool desc = idx && idx->isDescending();
    QVariantList binds;
    QString where = whereSql(binds);
    const QString key = keyCondition(values, desc ? QStringLiteral("<=") : QStringLiteral(">="), binds);
    where = where.isEmpty() ? QStringLiteral(" WHERE ") + key : where + QStringLiteral(" AND ") + key;
    SqliteStatement st(m_database->connection(), QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
                                                    .arg(quoteIdentifier(recordIdColumn(m_def)),
                                                         quoteIdentifier(sqlName()), where, orderBySql(idx)));
    for (int i = 0; i < binds.size(); ++i)
        st.bindVariant(i + 1, binds[i]);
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
        ensureList();
        notifyCurrent();
    }
}

void TmeDBISAMTable::setFilter(const QString& expression)
{
    if (active())
        compileFilter(m_def, expression, m_filterCaseInsensitive);
    m_filterText = expression;
    m_listValid = false;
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
    m_listValid = false;
}

void TmeDBISAMTable::setOnFilterRecord(RecordFilter filter)
{
    m_recordFilter = std::move(filter);
    m_listValid = false;
    if (active())
        first();
}

void TmeDBISAMTable::setMasterSource(TmeDBISAMTable* master, const QStringList& masterFields)
{
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    m_masterFields = masterFields;
    if (m_master)
        m_master->m_details.append(this);
    if (!m_master) {
        cancelRange();
        return;
    }
    if (active()) {
        applyMasterRange();
        first();
    }
}

void TmeDBISAMTable::applyMasterRange()
{
    QVariantList values;
    const bool masterHasRecord = m_master->active() && m_master->m_currentId >= 0;
    for (const QString& name : std::as_const(m_masterFields)) {
        const int i = m_master->fieldIndex(name);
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
        if (!detail->active() || detail->isEditing())
            continue;
        detail->applyMasterRange();
        detail->first();
    }
}
