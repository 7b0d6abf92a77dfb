/*
 * Builds the SQL for one table from its definition and runs none of it. The callers prepare the
 * text and bind the values, so the order of the question marks is part of each method's contract:
 * the values of a WHERE text come first, then those of an added condition or a record id. The same
 * folding rule shapes index creation, ordering and key comparison, which lets SQLite use an index
 * for the queries that follow its order. A finished WHERE text, with its leading space or empty,
 * is handed on to the list, find and passing queries.
 */
#include "store/TableSql.h"

#include "store/CaseFolding.h"
#include "store/FilterExpression.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"

QString TableSql::table() const
{
    return quoteIdentifier(m_def.sqlName());
}

QString TableSql::idColumn() const
{
    return quoteIdentifier(recordIdColumn(m_def));
}

// Gives the definition's own spelling when the name is known. An unknown name is quoted as it
// stands, so the mistake shows when SQLite prepares the statement.
QString TableSql::column(const QString& fieldName) const
{
    const FieldDef* f = m_def.field(fieldName);
    return quoteIdentifier(f ? f->name : fieldName);
}

// Either pointer may be null, for record id order or an unknown field. Number and date columns
// keep their normal comparison even in a case-insensitive index.
bool TableSql::foldsCase(const IndexDef* index, const FieldDef* field)
{
    return index && index->isCaseInsensitive() && field && isTextField(field->type);
}

QString TableSql::createTable() const
{
    QStringList columns;
    // A table without an auto-increment field still needs a stable record id, so it gets a hidden
    // one. AUTOINCREMENT keeps SQLite from giving a deleted record's id to a new one, which
    // matters because cursors remember records by id.
    if (m_def.autoIncField() < 0)
        columns << quoteIdentifier(hiddenRecordIdColumn()) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const FieldDef& f : m_def.fields) {
        if (f.type == FieldType::AutoInc)
            columns << quoteIdentifier(f.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
        else
            columns << quoteIdentifier(f.name) + QLatin1Char(' ') + sqlColumnType(f.type);
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table(), columns.join(QStringLiteral(", ")));
}

QString TableSql::createIndex(const IndexDef& idx) const
{
    // An index on the auto-increment field alone is the table's own record order.
    const int autoInc = m_def.autoIncField();
    if (autoInc >= 0 && idx.fields.size() == 1 &&
        idx.fields[0].compare(m_def.fields[autoInc].name, Qt::CaseInsensitive) == 0)
        return QString();
    QStringList parts;
    for (const QString& field : idx.fields) {
        QString part = quoteIdentifier(field);
        // The collation must be the same as in orderBy() and keyCondition(), or SQLite could not
        // use this index for them.
        if (foldsCase(&idx, m_def.field(field)))
            part += QStringLiteral(" COLLATE ") + CaseFolding::collationName();
        if (idx.isDescending())
            part += QStringLiteral(" DESC");
        parts << part;
    }
    // The table name is part of the index name because SQLite index names are shared by the whole
    // database: index "ByName" of table "Users" becomes "Users$ByName". Passing the parts in one
    // arg() call keeps a percent sign in a name from being taken for a placeholder.
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
        .arg(idx.isUnique() ? QStringLiteral("UNIQUE ") : QString(),
             quoteIdentifier(m_def.sqlName() + QLatin1Char('$') + idx.name), table(), parts.join(QStringLiteral(", ")));
}

QStringList TableSql::createIndexes() const
{
    QStringList statements;
    for (const IndexDef& idx : m_def.indexes)
        if (const QString sql = createIndex(idx); !sql.isEmpty())
            statements << sql;
    return statements;
}

// The cursor reads these columns by position, so column i must stay field i of the definition.
QString TableSql::selectColumns() const
{
    QStringList cols;
    for (const FieldDef& f : m_def.fields)
        cols << quoteIdentifier(f.name);
    return cols.join(QStringLiteral(", "));
}

QString TableSql::loadRecord() const
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(selectColumns(), table(), idColumn());
}

QString TableSql::insertRecord(const QList<int>& fields) const
{
    // SQLite does not accept an empty column list, so a record with nothing to write needs this
    // form.
    if (fields.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table());
    QStringList columns;
    for (int i : fields)
        columns << quoteIdentifier(m_def.fields[i].name);
    const QStringList marks(columns.size(), QStringLiteral("?"));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table(), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// The list must hold at least one field, since an empty SET is not valid SQL.
QString TableSql::updateRecord(const QList<int>& fields) const
{
    QStringList sets;
    for (int i : fields)
        sets << quoteIdentifier(m_def.fields[i].name) + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(table(), sets.join(QStringLiteral(", ")), idColumn());
}

QString TableSql::deleteRecord() const
{
    return QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table(), idColumn());
}

QString TableSql::selectKey(const IndexDef& index) const
{
    QStringList cols;
    for (const QString& f : index.fields)
        cols << column(f);
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(cols.join(QStringLiteral(", ")), table(), idColumn());
}

QString TableSql::orderBy(const IndexDef* idx, bool reverse) const
{
    // Reversing a descending index gives ascending order, and reversing an ascending one gives
    // descending.
    const bool desc = (idx && idx->isDescending()) != reverse;
    QStringList parts;
    if (idx) {
        for (const QString& name : idx->fields) {
            QString part = column(name);
            if (foldsCase(idx, m_def.field(name)))
                part += QStringLiteral(" COLLATE ") + CaseFolding::collationName();
            if (desc)
                part += QStringLiteral(" DESC");
            parts << part;
        }
    }
    // The record id breaks ties between equal keys, so the order is total and a record has exactly
    // one place in it.
    parts << idColumn() + (desc ? QStringLiteral(" DESC") : QString());
    return parts.join(QStringLiteral(", "));
}

QString TableSql::keyCondition(const IndexDef* idx, const QVariantList& values, const QString& op,
                               QVariantList& binds) const
{
    const QStringList names = idx ? idx->fields : QStringList{recordIdColumn(m_def)};
    // Fewer values than index fields compare only the leading fields: two values on a three-field
    // index leave the third free. Surplus values are ignored. keyBinds() uses the same count, so
    // marks and values agree.
    const int n = std::min<int>(int(values.size()), int(names.size()));
    QStringList columns;
    for (int i = 0; i < n; ++i) {
        const FieldDef* f = m_def.field(names[i]);
        QString col = column(names[i]);
        if (foldsCase(idx, f))
            col += QStringLiteral(" COLLATE ") + CaseFolding::collationName();
        columns << col;
    }
    keyBinds(idx, values, binds);
    // Without values the condition is true for each record, which keeps the joined text valid.
    if (n == 0)
        return QStringLiteral("1");
    // IS matches null with null, where = would give no match.
    if (op == QLatin1String("=")) {
        QStringList parts;
        for (const QString& col : columns)
            parts << col + QStringLiteral(" IS ?");
        return parts.join(QStringLiteral(" AND "));
    }
    const QStringList marks(n, QStringLiteral("?"));
    // Row values compare from the left: (2, 1) is above (1, 9) because the first field decides.
    return QStringLiteral("(%1) %2 (%3)").arg(columns.join(QStringLiteral(", ")), op, marks.join(QStringLiteral(", ")));
}

bool TableSql::rangeIsOneKey(const QVariantList& start, const QVariantList& end)
{
    if (start.size() != end.size())
        return false;
    // The null states are compared too, so a null end and an empty but non-null one do not count
    // as the same key.
    for (qsizetype i = 0; i < start.size(); ++i)
        if (!(start[i] == end[i]) || start[i].isNull() != end[i].isNull())
            return false;
    return true;
}

void TableSql::keyBinds(const IndexDef* idx, const QVariantList& values, QVariantList& binds) const
{
    const QStringList names = idx ? idx->fields : QStringList{recordIdColumn(m_def)};
    const int n = std::min<int>(int(values.size()), int(names.size()));
    for (int i = 0; i < n; ++i) {
        const FieldDef* f = m_def.field(names[i]);
        // Values take the field's type first, so they are compared in the form in which assigned
        // values are stored.
        binds << (f ? coerceToField(*f, values[i]) : values[i]);
    }
}

// Values are appended in the order in which their conditions enter the text: range start, range
// end, then filter. Moving a block here must move its text and its values together.
QString TableSql::where(const Conditions& c, QVariantList& binds) const
{
    QStringList conditions;
    if (c.rangeActive) {
        if (rangeIsOneKey(c.rangeStart, c.rangeEnd)) {
            conditions << keyCondition(c.index, c.rangeStart, QStringLiteral("="), binds);
        } else {
            conditions << keyCondition(c.index, c.rangeStart, QStringLiteral(">="), binds);
            conditions << keyCondition(c.index, c.rangeEnd, QStringLiteral("<="), binds);
        }
    }
    // A constant false hides every record while the master is closed.
    if (c.masterInactive)
        conditions << QStringLiteral("0");
    if (!c.filter.trimmed().isEmpty()) {
        const CompiledFilter filter = compileFilter(m_def, c.filter, c.filterCaseInsensitive);
        conditions << filter.sql;
        binds << filter.binds;
    }
    return conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

// The record id is column 0, so with columns the stored field i is read from column i + 1.
QString TableSql::list(const QString& where, const IndexDef* index, bool withColumns) const
{
    return QStringLiteral("SELECT %1%2 FROM %3%4 ORDER BY %5")
        .arg(idColumn(), withColumns ? QStringLiteral(", ") + selectColumns() : QString(), table(), where,
             orderBy(index));
}

// The values of where are bound before those of condition.
QString TableSql::find(const QString& where, const QString& condition, const IndexDef* index, bool first) const
{
    const QString all = where.isEmpty() ? QStringLiteral(" WHERE ") + condition
                                        : where + QStringLiteral(" AND ") + condition;
    return QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4%5")
        .arg(idColumn(), table(), all, orderBy(index), first ? QStringLiteral(" LIMIT 1") : QString());
}

QString TableSql::exists() const
{
    return QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(table(), idColumn());
}

// Gives no promise about the order of the rows, as it has no ORDER BY.
QString TableSql::passingBetween(const QString& where, const IndexDef* keyIndex) const
{
    QString columns = idColumn();
    if (keyIndex)
        for (const QString& f : keyIndex->fields)
            columns += QStringLiteral(", ") + column(f);
    return QStringLiteral("SELECT %1 FROM %2%3 %4 BETWEEN ? AND ?")
        .arg(columns, table(), where.isEmpty() ? QStringLiteral(" WHERE") : where + QStringLiteral(" AND"),
             idColumn());
}

// where must not be empty here, because the text goes on with AND; callers use exists() in that
// case.
QString TableSql::passes(const QString& where) const
{
    return QStringLiteral("SELECT 1 FROM %1%2 AND %3 = ?").arg(table(), where, idColumn());
}
