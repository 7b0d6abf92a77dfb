/*
 * Wraps prepared SQLite statements: values go in by field type or by the variant's own type, rows
 * come out by field type, and a failing prepare or step becomes a StoreError. Preparing first asks
 * the connection's cache for an idle statement of the same text and compiles only when there is
 * none; finalizing gives the statement back there. The caches are found through one registry keyed
 * by the connection pointer, so a statement needs nothing more to reach its cache. A caller binds,
 * steps until false, and resets before binding again.
 */
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

#include "base/Money.h"
#include "store/StoreError.h"

#include <QDate>
#include <QDateTime>
#include <sqlite3.h>

void throwSqliteError(sqlite3* db, int rc, const QString& context)
{
    // A key violation carries this text without the context, because
    // StoreDatabase::rethrowForTable() reads the column names after the first colon.
    const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // SQLite keeps the primary code in the low byte: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 &
    // 0xff is 19, plain SQLITE_CONSTRAINT. The key tests compare the full code; the tests below
    // them use the primary one, so that the extended forms of a corrupt or unopenable file are
    // covered too.
    const int primary = rc & 0xff;
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
        throw KeyViolation(QString(), QString(), detail);
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        throw StoreError(StoreErrorCode::Corrupt, context + QStringLiteral(": ") + detail);
    if (primary == SQLITE_CANTOPEN)
        throw StoreError(StoreErrorCode::NotFound, context + QStringLiteral(": ") + detail);
    throw StoreError(StoreErrorCode::Engine, context + QStringLiteral(": ") + detail);
}

QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    // A quote inside the name is doubled: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {
QHash<sqlite3*, StatementCache*>& statementCaches()
{
    static QHash<sqlite3*, StatementCache*> caches;
    return caches;
}
} // namespace

StatementCache::StatementCache(sqlite3* db, int limit) : m_db(db), m_limit(limit)
{
    statementCaches().insert(db, this);
}

StatementCache::~StatementCache()
{
    // Leaving the registry first means that statements still in use find no cache later and are
    // finalized directly; only the idle ones are held here.
    statementCaches().remove(m_db);
    for (const Entry& e : m_idle)
        sqlite3_finalize(e.statement);
}

StatementCache* StatementCache::of(sqlite3* db)
{
    const auto& caches = statementCaches();
    if (caches.isEmpty())
        return nullptr;
    return caches.value(db, nullptr);
}

sqlite3_stmt* StatementCache::take(const QByteArray& sql)
{
    const auto found = m_bySql.find(sql);
    if (found == m_bySql.end())
        return nullptr;
    // An index entry and its list node go together; an iterator left in m_bySql after its node is
    // erased would dangle.
    const auto entry = found->back();
    found->pop_back();
    if (found->empty())
        m_bySql.erase(found);
    sqlite3_stmt* statement = entry->statement;
    m_idle.erase(entry);
    return statement;
}

void StatementCache::give(sqlite3_stmt* statement, const QByteArray& sql)
{
    // A statement handed back halfway through its rows would keep its read open, and SQLite keeps
    // bindings across a reset, so both are cleared before anyone takes it again.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    m_idle.push_front(Entry{sql, statement});
    m_bySql[sql].push_back(m_idle.begin());
    if (int(m_idle.size()) <= m_limit)
        return;
    // Reached when the new entry exceeds the limit, as the 257th does with a limit of 256. The
    // tail is the one idle longest; it leaves the index before the list, because oldest refers
    // into the node and its text is still needed as the key.
    const Entry& oldest = m_idle.back();
    auto& same = m_bySql[oldest.sql];
    std::erase(same, std::prev(m_idle.end()));
    if (same.empty())
        m_bySql.remove(oldest.sql);
    sqlite3_finalize(oldest.statement);
    m_idle.pop_back();
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql)
{
    prepare(db, sql);
}

SqliteStatement::~SqliteStatement()
{
    finalize();
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(other.m_db), m_stmt(other.m_stmt), m_cacheKey(std::move(other.m_cacheKey))
{
    other.m_stmt = nullptr;
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        finalize();
        m_db = other.m_db;
        m_stmt = other.m_stmt;
        m_cacheKey = std::move(other.m_cacheKey);
        other.m_stmt = nullptr;
    }
    return *this;
}

void SqliteStatement::prepare(sqlite3* db, const QString& sql)
{
    // The old statement must go back before m_db changes, since finalize() looks up the cache by
    // m_db.
    finalize();
    m_db = db;
    const QByteArray utf8 = sql.toUtf8();
    if (StatementCache* cache = StatementCache::of(db)) {
        // The key is set only where a cache exists; finalize() takes an empty key to mean there is
        // none to return to. A statement from the cache arrives reset and without bindings.
        m_cacheKey = utf8;
        m_stmt = cache->take(utf8);
        if (m_stmt)
            return;
    }
    const int rc =
        sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteError(db, rc, QStringLiteral("Cannot prepare a statement"));
}

void SqliteStatement::finalize()
{
    if (!m_stmt)
        return;
    // A statement whose connection keeps a cache goes back to it; a closed connection has none any more.
    StatementCache* cache = m_cacheKey.isEmpty() ? nullptr : StatementCache::of(m_db);
    if (cache)
        cache->give(m_stmt, m_cacheKey);
    else
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    m_cacheKey.clear();
}

void SqliteStatement::bindInt64(int param, qint64 value)
{
    sqlite3_bind_int64(m_stmt, param, value);
}

void SqliteStatement::bindText(int param, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone when this function returns.
    sqlite3_bind_text(m_stmt, param, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bindNull(int param)
{
    sqlite3_bind_null(m_stmt, param);
}

void SqliteStatement::bindVariant(int param, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        bindNull(param);
        return;
    }
    if (value.userType() == qMetaTypeId<Money>()) {
        bindInt64(param, value.value<Money>().units());
        return;
    }
    switch (value.userType()) {
    case QMetaType::Bool:
        bindInt64(param, value.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        bindInt64(param, value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_stmt, param, value.toDouble());
        break;
    case QMetaType::QDate:
        bindText(param, value.toDate().toString(Qt::ISODate));
        break;
    case QMetaType::QDateTime:
        // Fixed-width, so text order is time order; no offset is written, and field() reads it
        // back as local time.
        bindText(param, value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(m_stmt, param, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        bindText(param, value.toString());
    }
}

void SqliteStatement::bindField(int param, FieldType type, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        bindNull(param);
        return;
    }
    switch (type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Word:
        bindInt64(param, value.toLongLong());
        break;
    case FieldType::Boolean:
        bindInt64(param, value.toBool() ? 1 : 0);
        break;
    case FieldType::Money:
        bindInt64(param, value.userType() == qMetaTypeId<Money>() ? value.value<Money>().units()
                                                                  : Money::fromDouble(value.toDouble()).units());
        break;
    case FieldType::Float:
        sqlite3_bind_double(m_stmt, param, value.toDouble());
        break;
    case FieldType::Date:
        bindText(param, value.toDate().toString(Qt::ISODate));
        break;
    case FieldType::DateTime:
        bindText(param, value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        break;
    case FieldType::Blob: {
        const QByteArray bytes = value.toByteArray();
        sqlite3_bind_blob(m_stmt, param, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default:
        bindText(param, value.toString());
    }
}

// The hook runs before the first step of a run, while the statement is not yet busy: three rows
// take four steps and one hook call. A hook that throws stops the statement before it has done
// anything.
bool SqliteStatement::step()
{
    // The hook's text is made only when a hook is there: loading a record steps on every move.
    if (!sqlite3_stmt_busy(m_stmt) && hasStatementHook(m_db))
        runStatementHook(m_db, QString::fromUtf8(sqlite3_sql(m_stmt)), !sqlite3_stmt_readonly(m_stmt));
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The reset makes the statement usable again and keeps the error text on the connection for
    // the throw that follows.
    sqlite3_reset(m_stmt);
    throwSqliteError(m_db, rc, QStringLiteral("Store error"));
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool SqliteStatement::isNull(int column) const
{
    // Ask before text() or int64() on the same column: after a conversion SQLite no longer defines
    // the reported type.
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QVariant SqliteStatement::field(int column, FieldType type) const
{
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
        return QVariant();
    switch (type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Word:
        return int(sqlite3_column_int64(m_stmt, column));
    case FieldType::Boolean:
        return sqlite3_column_int64(m_stmt, column) != 0;
    case FieldType::Money:
        return QVariant::fromValue(Money::fromUnits(sqlite3_column_int64(m_stmt, column)));
    case FieldType::Float:
        return sqlite3_column_double(m_stmt, column);
    case FieldType::Date:
        return QDate::fromString(text(column), Qt::ISODate);
    case FieldType::DateTime:
        return QDateTime::fromString(text(column), Qt::ISODateWithMs);
    case FieldType::Blob: {
        const void* data = sqlite3_column_blob(m_stmt, column);
        // The bytes are copied, because SQLite's pointer lasts only until the next step or reset.
        return QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt, column));
    }
    default:
        return text(column);
    }
}
