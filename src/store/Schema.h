#pragma once

#include "store/StoreDatabase.h"
#include "store/TableDefinition.h"

#include <QList>
#include <QStringList>

class TmeDBISAMTable;

// The program's 22 tables: their structure, the versions stamped on them, the rows a new store starts
// with and the steps that bring tables written by older releases up to date.
namespace Schema {

struct TableSpec
{
    TableDef def;
    int minorVersion = 0;
};

// Every table, in the order the store opens them.
const QList<TableSpec>& tables();
const TableSpec& table(const QString& fileName);
TableDef definition(const QString& fileName);

// What preparing the store did beyond the ordinary.
struct PrepareReport
{
    QStringList upgraded;   // tables brought up to date
    QStringList created;    // tables created because they were missing
    QStringList seeded;     // tables that received their starting rows
    QStringList oldVersion; // tables left at an older version than the program's, opened as they are
};

// The table of parser samples, kept apart from the 22: bringTablesUpToDate() creates it when missing.
const TableSpec& parserSamplesTable();
// The order mails already saved as sales, kept apart from the 22 likewise.
const TableSpec& committedMailsTable();

// Brings older Users, Products, ProductIDs, Versions, Pop3 and SMTP tables up to date (a missing table is skipped)
// and adds the parser samples and committed mails tables when missing.
void bringTablesUpToDate(StoreDatabase& database, PrepareReport* report = nullptr);
// Indexes of our own beside the tables' declared ones, made when missing (after the tables exist): a
// restructure drops them and the next opening makes them again.
void ensureLookupIndexes(StoreDatabase& database);
// The index behind "the product's newest ID that has a password": only IDs with a password are in it.
inline constexpr const char* PasswordedIdsIndex = "ProductIDs$Passworded";
// The unused IDs (no user) by product, and by product and ID text.
inline constexpr const char* UnusedIdsIndex = "ProductIDs$Unused";
inline constexpr const char* UnusedIdsByIdIndex = "ProductIDs$UnusedById";
// Creates every missing table; notes tables at an unexpected older version.
void createMissingTables(StoreDatabase& database, PrepareReport* report = nullptr);
// Fills the starting rows into an open, empty cursor of MailBoxes, BugTrackCustom, RequestTrackCustom or
// Currency; a row that fails to post is cancelled and the next one follows. Returns true when it seeded.
bool seedTable(TmeDBISAMTable& table);
// Upgrade, create, seed: the store as the program expects it.
PrepareReport prepareStore(StoreDatabase& database);

} // namespace Schema
