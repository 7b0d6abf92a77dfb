/*
 * Turns a mailing request into recipient lines by running SQL on the store's own connection.
 * build() picks a private query by mode, and each query narrows its users with userFilter(),
 * compiled against the stored definition of the Users table, so the fraud and no-solicit switches
 * act alike in all modes. A compiled filter is SQL text plus a list of values, and the two must
 * travel together: the filter's placeholders come first in a statement, and the query's own
 * parameter follows them. No results are kept between calls, so each build() reads the store
 * afresh.
 */
#include "replies/MailingList.h"

#include "store/CaseFolding.h"
#include "store/FilterExpression.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/TableSql.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString UsersFile = u"Users.DAT"_s;

// SQLite numbers parameters from 1, so value i goes to parameter first + i. With the default and
// three values, parameters 1 to 3 are filled and the caller's own value belongs at 4.
void bindAll(SqliteStatement& statement, const QVariantList& binds, int first = 1)
{
    for (int i = 0; i < binds.size(); ++i)
        statement.bindVariant(first + i, binds[i]);
}

// Reads by position: a SELECT whose rows come here must list first name, last name and address as
// columns 0, 1 and 2.
QString lineOf(const SqliteStatement& row)
{
    return MailingList::recipientLine(row.text(0), row.text(1), row.text(2));
}

} // namespace

MailingList::MailingList(StoreDatabase& database) : m_database(database) {}

// The result is in the filter language that compileFilter() takes, not SQL. With both switches off
// all three conditions are joined; with both on, only the ValidEmail test is left, which no switch
// removes.
QString MailingList::userFilter(bool sendToFrauds, bool sendToNoSolicits)
{
    QString filter = u"(ValidEmail = True)"_s;
    if (!sendToFrauds)
        filter += u" and (Fraud = False)"_s;
    if (!sendToNoSolicits)
        filter += u" and (NoSolicit = False)"_s;
    return filter;
}

QString MailingList::recipientLine(const QString& firstName, const QString& lastName, const QString& email)
{
    const auto clean = [](QString name) {
        name.remove(u'"');
        name.remove(u'<');
        name.remove(u'>');
        return name;
    };
    // The three-argument arg() fills all places in one pass, so a name that contains "%3" stays as
    // typed instead of being replaced by the address.
    return u"\"%1 %2\" <%3>"_s.arg(clean(firstName), clean(lastName), email);
}

// Returns a bracketed subquery for callers to place after FROM or JOIN. The values are appended to
// binds, so callers pass an empty list and then use binds.size() + 1 as the number of their own
// parameter.
QString MailingList::filteredUsers(const Request& request, QVariantList& binds) const
{
    const CompiledFilter filter = compileFilter(m_database.storedDefinition(UsersFile),
                                                userFilter(request.sendToFrauds, request.sendToNoSolicits));
    binds << filter.binds;
    return u"(SELECT \"UserNum\", \"FirstName\", \"LastName\", \"EMail\" FROM \"Users\" WHERE %1)"_s.arg(filter.sql);
}

QStringList MailingList::build(const Request& request)
{
    switch (request.mode) {
    case PickUsers:
        return pickedUsers(request);
    case AllUsers:
        return allUsers(request);
    case ByProduct:
        return byProduct(request);
    case ByCurrVersion:
    case ByVersionBought:
        return byVersion(request);
    default:
        // The mode is a plain int, so a number outside the enum can arrive here; it yields no
        // recipients.
        return {};
    }
}

QStringList MailingList::pickedUsers(const Request& request)
{
    QVariantList binds;
    const QString users = filteredUsers(request, binds);
    SqliteStatement st(m_database.connection(),
                       u"SELECT FirstName, LastName, EMail FROM %1 AS u WHERE u.UserNum = ?"_s.arg(users));
    QStringList lines;
    for (const qint64 user : request.users) {
        // The statement is prepared once and run per user; SQLite takes new values only after a
        // reset.
        st.reset();
        bindAll(st, binds);
        st.bindInt64(int(binds.size()) + 1, user);
        // A user who is missing or fails the filter gives no row and is left out, so the result
        // can be shorter than the request. A number picked twice gives two lines.
        if (st.step())
            lines << lineOf(st);
    }
    return lines;
}

QStringList MailingList::allUsers(const Request& request)
{
    const TableDef def = m_database.storedDefinition(UsersFile);
    const CompiledFilter filter = compileFilter(def, userFilter(request.sendToFrauds, request.sendToNoSolicits));
    const TableSql sql(def);
    // Table name, filter and sort order come from the same stored definition. The query has no
    // parameter of its own, so only the filter's values are bound.
    SqliteStatement st(m_database.connection(),
                       u"SELECT FirstName, LastName, EMail FROM %1 WHERE %2 ORDER BY %3"_s.arg(
                           sql.table(), filter.sql, sql.orderBy(def.index(request.userOrder))));
    bindAll(st, filter.binds);
    QStringList lines;
    while (st.step())
        lines << lineOf(st);
    return lines;
}

QStringList MailingList::byProduct(const Request& request)
{
    // The registrations of one product through the ProductID index, each buyer found by its record number.
    QVariantList binds;
    const QString users = filteredUsers(request, binds);
    const QString fold = CaseFolding::collationName();
    // Plain placeholders are numbered from left to right in the text. The subquery stands in the
    // JOIN, before the WHERE, so the product's parameter comes after the filter's. A buyer with
    // two registrations of a product gets two lines.
    SqliteStatement st(m_database.connection(),
                       u"SELECT u.FirstName, u.LastName, u.EMail FROM Registrations AS r JOIN %1 AS u "
                       "ON u.UserNum = r.UserNum WHERE r.ProductID = ? COLLATE %2 "
                       "ORDER BY r.ProductID COLLATE %2, r.RegNum"_s.arg(users, fold));
    QStringList lines;
    for (const QString& product : request.products) {
        st.reset();
        bindAll(st, binds);
        st.bindText(int(binds.size()) + 1, product);
        while (st.step())
            lines << lineOf(st);
    }
    return lines;
}

QStringList MailingList::byVersion(const Request& request)
{
    const QString versionField = request.mode == ByCurrVersion ? u"CurrVersionNum"_s : u"VersionBoughtNum"_s;

    // A sale matches when the label its version number points at is chosen: collect those numbers once.
    QSet<qint64> chosen;
    {
        // The product is not tested here: a label such as "2.0" collects its numbers across all
        // products, and the registrations query below does the narrowing. With no labels chosen
        // the set stays empty and nothing matches.
        SqliteStatement st(m_database.connection(), u"SELECT VersionNum FROM Versions WHERE Version = ?"_s);
        for (const QString& label : request.versions) {
            st.reset();
            st.bindText(1, label);
            while (st.step())
                chosen.insert(st.int64(0));
        }
    }
    // SQLite reads NULL as the integer 0, so without the null test a sale with no version would
    // match whenever 0 was among the chosen numbers.
    const auto matches = [&chosen](const SqliteStatement& row, int column) {
        return !row.isNull(column) && chosen.contains(row.int64(column));
    };

    QVariantList binds;
    const QString users = filteredUsers(request, binds);
    SqliteStatement user(m_database.connection(),
                         u"SELECT FirstName, LastName, EMail FROM %1 AS u WHERE u.UserNum = ?"_s.arg(users));
    SqliteStatement registrations(
        m_database.connection(),
        u"SELECT RegNum, UserNum, %1 FROM Registrations WHERE ProductID = ? COLLATE %2 "
        "ORDER BY ProductID COLLATE %2, RegNum"_s.arg(versionField, CaseFolding::collationName()));
    SqliteStatement upgrades(
        m_database.connection(),
        u"SELECT UserNum, %1 FROM Upgrades WHERE RegNum = ? ORDER BY RegNum, UpgradeNum"_s.arg(versionField));

    QStringList lines;
    // The column is passed in because the user number is column 1 of a registration row but column
    // 0 of an upgrade row.
    const auto addUser = [&](const SqliteStatement& row, int column) {
        if (row.isNull(column))
            return;
        user.reset();
        bindAll(user, binds);
        user.bindInt64(int(binds.size()) + 1, row.int64(column));
        if (user.step())
            lines << lineOf(user);
    };

    registrations.bindText(1, request.product);
    while (registrations.step()) {
        // The sale's own version goes first and ends the search, so a sale adds at most one line.
        // For an upgrade the line goes to the user on the upgrade row. The search also stops if
        // that user is then filtered out.
        if (matches(registrations, 2)) {
            addUser(registrations, 1);
            continue;
        }
        // Otherwise the first upgrade of the sale with a chosen version; later upgrades are not examined.
        upgrades.reset();
        upgrades.bindInt64(1, registrations.int64(0));
        while (upgrades.step()) {
            if (matches(upgrades, 1)) {
                addUser(upgrades, 0);
                break;
            }
        }
    }
    return lines;
}

QStringList MailingList::versionLabels(qint64 productIndex)
{
    SqliteStatement st(m_database.connection(),
                       u"SELECT Version FROM Versions WHERE ProductIndex = ? ORDER BY VersionNum DESC"_s);
    st.bindInt64(1, productIndex);
    QStringList labels;
    while (st.step())
        labels << st.text(0);
    return labels;
}
