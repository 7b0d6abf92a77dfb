// Cursor against raw SQLite, side by side in one process. Prints each pair's times and their ratio.
// Usage: store_bench [registrations=1000000] [users=200000]

#include "store/CaseFolding.h"
#include "store/Schema.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {
double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

// The ratio is cursor time over raw time, so 2.4 s against 1.0 s prints 2.40. The goal stands
// beside it for the reader; nothing stops when it is exceeded.
void report(const char* what, double cursor, double raw, double goal)
{
    std::printf("%-58s cursor %8.3f s  raw %8.3f s  ratio %5.2f (goal <= %.1f)\n", what, cursor, raw, cursor / raw, goal);
}

QDate dayOf(int i)
{
    return QDate(2000, 1, 1).addDays((i * 7919) % 9000);
}

// Fills Registrations and Users with raw inserts in one transaction.
void fill(StoreDatabase& db, int registrations, int users)
{
    db.startTransaction();
    SqliteStatement reg(db.connection(), QStringLiteral("INSERT INTO Registrations (UserNum, ProductID, Quantity, Price, "
                                                        "DateBought, ProductIDNum, Fraud, NumUpgrades, FeeNum, NetIncome, "
                                                        "UserName, ProductName, CurrVersionNum, VersionBoughtNum, "
                                                        "ProductIndex, Currency, FeeAmount, TaxAmount) "
                                                        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < registrations; ++i) {
        // Resetting at the top of the loop clears the previous row's step before new values are
        // bound; on the first turn it has nothing to do.
        reg.reset();
        // max() keeps the remainder defined when the bench is called with 0 users. With 1,000,000
        // registrations and 200,000 users each number from 0 to 199,999 comes up five times.
        reg.bindInt64(1, i % std::max(users, 1));
        // The same i % 50 also makes the product name and the ProductIndex further down, so the
        // three agree in every row: P7, Product 7 and 7.
        reg.bindText(2, QStringLiteral("P%1").arg(i % 50));
        reg.bindInt64(3, 1);
        reg.bindInt64(4, 199900);
        reg.bindText(5, dayOf(i).toString(Qt::ISODate));
        reg.bindInt64(6, i);
        reg.bindInt64(7, 0);
        reg.bindInt64(8, 0);
        reg.bindInt64(9, i % 7);
        reg.bindInt64(10, 150000);
        // Only 1000 different names, so caseFoldedSort() meets many equal ones and has to order
        // them by RegNum.
        reg.bindText(11, QStringLiteral("Buyer%1").arg(i % 1000));
        reg.bindText(12, QStringLiteral("Product %1").arg(i % 50));
        reg.bindInt64(13, 3);
        reg.bindInt64(14, 3);
        reg.bindInt64(15, i % 50);
        reg.bindInt64(16, 1);
        reg.bindInt64(17, 30000);
        reg.bindInt64(18, 19900);
        reg.step();
    }
    SqliteStatement user(db.connection(), QStringLiteral("INSERT INTO Users (LastName, FirstName, City, Country, EMail) "
                                                         "VALUES (?,?,?,?,?)"));
    for (int i = 0; i < users; ++i) {
        user.reset();
        user.bindText(1, QStringLiteral("Last%1").arg(i));
        user.bindText(2, QStringLiteral("First%1").arg(i % 977));
        user.bindText(3, QStringLiteral("City"));
        user.bindText(4, QStringLiteral("Canada"));
        user.bindText(5, QStringLiteral("user%1@example.com").arg(i));
        user.step();
    }
    db.commit();
    // The rows went in through plain statements and not through a cursor, so the store is told
    // here which tables changed, once the commit is done.
    db.noteChange(QStringLiteral("Registrations"));
    db.noteChange(QStringLiteral("Users"));
}

// Reads every field of every registration twice in the same order, first with a plain statement
// and then with the cursor, and compares what both saw before printing the times.
void walk(StoreDatabase& db, int expected)
{
    // Raw: one prepared SELECT of every field in DateBought order, each value read.
    const TableDef def = Schema::definition(QStringLiteral("Registrations.DAT"));
    QStringList cols;
    // Columns are selected in the order of def.fields, so column c can be read with the type of
    // field c below.
    for (const FieldDef& f : def.fields)
        cols << quoteIdentifier(f.name);
    QElapsedTimer t;
    t.start();
    // Counts the values that are not NULL. It makes both loops look at each value and gives a
    // figure to compare beside the number of rows.
    qint64 rawSum = 0;
    int rawRows = 0;
    {
        SqliteStatement st(db.connection(), QStringLiteral("SELECT %1 FROM Registrations ORDER BY DateBought, RegNum")
                                                .arg(cols.join(QStringLiteral(", "))));
        while (st.step()) {
            for (int c = 0; c < def.fields.size(); ++c) {
                // Converts to the field's type, so the raw side also pays for turning a column
                // into a QVariant.
                const QVariant v = st.field(c, def.fields[c].type);
                rawSum += v.isNull() ? 0 : 1;
            }
            ++rawRows;
        }
    }
    const double raw = seconds(t);

    // Restarted before the cursor is set up, so choosing the table and index and opening it count,
    // just as preparing the statement does on the raw side.
    t.restart();
    qint64 cursorSum = 0;
    int cursorRows = 0;
    {
        TmeDBISAMTable reg;
        reg.setDatabase(&db);
        reg.setTableName(QStringLiteral("Registrations.DAT"));
        reg.setIndexName(QStringLiteral("DateBought"));
        reg.open();
        for (reg.first(); !reg.eof(); reg.next()) {
            for (int c = 0; c < reg.fieldCount(); ++c)
                cursorSum += reg.field(c).isNull() ? 0 : 1;
            ++cursorRows;
        }
    }
    const double cursor = seconds(t);
    // The message shows only row counts; if those are equal, the number of values that are not
    // NULL differed. The times are printed either way.
    if (rawRows != expected || cursorRows != expected || rawSum != cursorSum)
        std::printf("MISMATCH: raw %d rows, cursor %d rows\n", rawRows, cursorRows);
    report(qPrintable(QStringLiteral("walk %1 registrations in DateBought order").arg(expected)), cursor, raw, 3.0);
}

// A text sort that no index serves, with the store's case folding and with SQLite's ASCII-only NOCASE: the
// collation's own cost on the hot path (the names here are ASCII, the folding's fast path).
void caseFoldedSort(StoreDatabase& db, int expected)
{
    // Times one full sort with the given collation, preparing the statement included. Appending ''
    // turns the column into an expression, which an index on UserName cannot serve, so SQLite has
    // to sort. No column is read, which leaves the comparisons a large share of the time.
    auto sort = [&](const QString& collation) {
        QElapsedTimer t;
        t.start();
        SqliteStatement st(db.connection(), QStringLiteral("SELECT RegNum FROM Registrations ORDER BY (UserName || '') "
                                                           "COLLATE %1, RegNum")
                                                .arg(collation));
        int rows = 0;
        while (st.step())
            ++rows;
        if (rows != expected)
            std::printf("MISMATCH: %d rows sorted\n", rows);
        return seconds(t);
    };
    const double folded = sort(CaseFolding::collationName());
    const double noCase = sort(QStringLiteral("NOCASE"));
    std::printf("%-58s folded %8.3f s  NOCASE %8.3f s  ratio %5.2f\n",
                qPrintable(QStringLiteral("sort %1 registrations by UserName, no index").arg(expected)), folded, noCase,
                folded / noCase);
}

// Times the same inserts with a raw statement and with the cursor, each in a new store, so neither
// starts with the other's rows.
void inserts(const QString& folder, int count, bool oneTransaction)
{
    auto freshStore = [&](const QString& name, StoreDatabase& db) {
        db.open(QDir(folder).filePath(name));
        Schema::prepareStore(db);
    };
    double raw = 0;
    {
        StoreDatabase db;
        // The flag becomes 1 or 0 in the folder name, so main's two calls use raw-1 and raw-0 and
        // do not open each other's stores.
        freshStore(QStringLiteral("raw-%1").arg(oneTransaction), db);
        // Starts after the store is created, so building the tables is not measured.
        QElapsedTimer t;
        t.start();
        // Without this transaction SQLite commits after every INSERT, which is the case the single
        // posts are compared with.
        if (oneTransaction)
            db.startTransaction();
        SqliteStatement st(db.connection(), QStringLiteral("INSERT INTO Registrations (UserNum, ProductID, Quantity, "
                                                           "Price, DateBought, Fraud, NumUpgrades, Currency) "
                                                           "VALUES (?,?,?,?,?,?,?,?)"));
        for (int i = 0; i < count; ++i) {
            st.reset();
            st.bindInt64(1, i);
            st.bindText(2, QStringLiteral("P1"));
            st.bindInt64(3, 1);
            st.bindInt64(4, 199900);
            st.bindText(5, dayOf(i).toString(Qt::ISODate));
            st.bindInt64(6, 0);
            st.bindInt64(7, 0);
            st.bindInt64(8, 1);
            st.step();
        }
        if (oneTransaction)
            db.commit();
        // Read after the commit, so writing the rows out is part of the time, but before the store
        // object goes away.
        raw = seconds(t);
    }
    double cursor = 0;
    {
        StoreDatabase db;
        freshStore(QStringLiteral("cursor-%1").arg(oneTransaction), db);
        TmeDBISAMTable reg;
        reg.setDatabase(&db);
        reg.setTableName(QStringLiteral("Registrations.DAT"));
        // The cursor is opened before the clock starts; only the inserts are timed on this side.
        reg.open();
        QElapsedTimer t;
        t.start();
        if (oneTransaction)
            db.startTransaction();
        for (int i = 0; i < count; ++i) {
            // Each record goes through insert(), one setValue() per field and post(), with the
            // same eight fields as the raw statement.
            reg.insert();
            reg.setValue(QStringLiteral("UserNum"), i);
            reg.setValue(QStringLiteral("ProductID"), QStringLiteral("P1"));
            reg.setValue(QStringLiteral("Quantity"), 1);
            // The amount is given in stored units, so it is the same price as the 199900 bound in
            // the raw half.
            reg.setValue(QStringLiteral("Price"), QVariant::fromValue(Money::fromUnits(199900)));
            reg.setValue(QStringLiteral("DateBought"), dayOf(i));
            reg.setValue(QStringLiteral("Fraud"), false);
            reg.setValue(QStringLiteral("NumUpgrades"), 0);
            reg.setValue(QStringLiteral("Currency"), 1);
            reg.post();
        }
        if (oneTransaction)
            db.commit();
        cursor = seconds(t);
        // Checked after the time is taken, so counting does not add to it.
        if (reg.recordCount() != count)
            std::printf("MISMATCH: %d records after %d inserts\n", reg.recordCount(), count);
    }
    // The goal is tighter for single posts: there a commit per record weighs on both sides, so the
    // cursor's own work is a smaller part of the whole.
    report(qPrintable(oneTransaction ? QStringLiteral("%1 inserts in one transaction").arg(count)
                                     : QStringLiteral("%1 single posts, each its own commit").arg(count)),
           cursor, raw, oneTransaction ? 3.0 : 1.5);
}

// Measures a start on an existing store: open it, prepare it, then open 22 cursors and go to the
// first record of each. Closes the caller's store and leaves it closed, so it has to be the last
// measurement.
void openStore(StoreDatabase& db)
{
    db.close();
    const QString folder = db.directory();
    QElapsedTimer t;
    t.start();
    // Declared before the cursors, so it is destroyed after them; they hold a pointer to it.
    StoreDatabase fresh;
    fresh.open(folder);
    Schema::prepareStore(fresh);
    std::vector<std::unique_ptr<TmeDBISAMTable>> cursors;
    // Main cursors with the orders, filter and link the program gives them.
    const QList<QPair<const char*, const char*>> mains{
        {"Users.DAT", "NameIndex"},       {"Versions.DAT", ""},         {"Products.DAT", "ProductName"},
        {"ProductIDs.DAT", ""},           {"Registrations.DAT", ""},    {"Upgrades.DAT", "RegNum"},
        {"Fees.DAT", "Description"},      {"RegistrationReplys.DAT", "Description"},
        {"EMails.DAT", "Date"},           {"EMailParserItems.DAT", "ParserNum"},
        {"EMailParsers.DAT", "Description"}, {"EMailNotes.DAT", ""}, {"SMTP.DAT", ""}, {"Pop3.DAT", ""},
        {"Signatures.DAT", ""},           {"EmailsToSend.DAT", "SMTPDescription"}, {"MailBoxes.DAT", ""},
        {"BugTrackCustom.DAT", "Index"},  {"Bugs.DAT", "IssueNum"},   {"Requests.DAT", "IssueNum"},
        {"RequestTrackCustom.DAT", "Index"}, {"Currency.DAT", ""}};
    // Set when the loop reaches Registrations.DAT, which must therefore stand before Upgrades.DAT
    // in the list. Users.DAT must stay first, because cursors[0] is read as the users at the end.
    TmeDBISAMTable* registrations = nullptr;
    for (const auto& [file, index] : mains) {
        // Held by pointer, so a cursor keeps its address when the vector grows; the registrations
        // pointer and the link from Upgrades rely on that.
        auto c = std::make_unique<TmeDBISAMTable>();
        c->setDatabase(&fresh);
        c->setTableName(QLatin1String(file));
        c->setIndexName(QLatin1String(index));
        if (QLatin1String(file) == QLatin1String("ProductIDs.DAT")) {
            // The filter is set and switched on before open(), so it already applies when the
            // cursor goes to its first record.
            c->setFilter(QStringLiteral("UserNum = NULL"));
            c->setFiltered(true);
        }
        if (QLatin1String(file) == QLatin1String("Registrations.DAT"))
            registrations = c.get();
        if (QLatin1String(file) == QLatin1String("Upgrades.DAT"))
            c->setMasterSource(registrations, {QStringLiteral("RegNum")});
        c->open();
        c->first();
        cursors.push_back(std::move(c));
    }
    // Taken before the two values are read for the message, so reading them is not part of the
    // figure.
    const double elapsed = seconds(t);
    std::printf("%-58s %8.3f s (goal <= 0.300 s); first registration %d, first user %s\n",
                "open the store and reach the first record of every main cursor", elapsed,
                registrations->value(QStringLiteral("RegNum")).toInt(),
                qPrintable(cursors[0]->value(QStringLiteral("LastName")).toString()));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int registrations = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int users = argc > 2 ? std::atoi(argv[2]) : 200000;
    QTemporaryDir dir;
    StoreDatabase db;
    // A folder of its own below the temporary one, beside the raw- and cursor- stores that
    // inserts() makes there.
    db.open(QDir(dir.path()).filePath(QStringLiteral("Data")));
    Schema::prepareStore(db);
    QElapsedTimer t;
    t.start();
    fill(db, registrations, users);
    std::printf("filled %d registrations and %d users in %.1f s\n", registrations, users, seconds(t));
    // Output to a file or pipe is buffered, so it is flushed after each step; otherwise a long run
    // would show nothing until the end.
    std::fflush(stdout);

    walk(db, registrations);
    std::fflush(stdout);
    caseFoldedSort(db, registrations);
    std::fflush(stdout);
    inserts(dir.path(), 100000, true);
    std::fflush(stdout);
    // Far fewer rows than in the call above, since here each one is its own commit.
    inserts(dir.path(), 1000, false);
    std::fflush(stdout);
    openStore(db);
    return 0;
}
