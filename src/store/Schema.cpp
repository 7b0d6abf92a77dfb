/*
 * Holds the structure of the store's tables as data and makes a database match it. Small builders
 * assemble the field and index lists, buildTables joins them into 22 specs, and tables() keeps the
 * result for the life of the program. prepareStore runs the whole sequence: it alters older tables
 * step by step, creates those that are absent, then fills four lookup tables if they are empty.
 * The order counts, because creation only reports an outdated table and seeding opens tables that
 * must exist by then. A PrepareReport collects what was done. ensureLookupIndexes stands apart
 * from that sequence and has to be called separately.
 */
#include "store/Schema.h"

#include "store/CaseFolding.h"
#include "store/SqliteStatement.h"
#include "store/StoreError.h"
#include "store/meDBISAMTable.h"

namespace {
using namespace IndexOption;

// The builders down to blob() let the specs below read as one short call per field. Names pass
// through QLatin1String, so they must be Latin-1 literals. The default value stays empty; the only
// fields that get one receive it through securityField or addField.
FieldDef autoInc(const char* n)
{
    return {QLatin1String(n), FieldType::AutoInc, 0, {}};
}
// The one builder that takes a size. Raising a size in a spec reaches newly created tables only; a
// table already stored needs a widen call in bringTablesUpToDate as well.
FieldDef text(const char* n, int size)
{
    return {QLatin1String(n), FieldType::String, size, {}};
}
FieldDef integer(const char* n)
{
    return {QLatin1String(n), FieldType::Integer, 0, {}};
}
FieldDef word(const char* n)
{
    return {QLatin1String(n), FieldType::Word, 0, {}};
}
FieldDef boolean(const char* n)
{
    return {QLatin1String(n), FieldType::Boolean, 0, {}};
}
FieldDef money(const char* n)
{
    return {QLatin1String(n), FieldType::Money, 0, {}};
}
FieldDef real(const char* n)
{
    return {QLatin1String(n), FieldType::Float, 0, {}};
}
FieldDef date(const char* n)
{
    return {QLatin1String(n), FieldType::Date, 0, {}};
}
FieldDef dateTime(const char* n)
{
    return {QLatin1String(n), FieldType::DateTime, 0, {}};
}
FieldDef memo(const char* n)
{
    return {QLatin1String(n), FieldType::Memo, 0, {}};
}
FieldDef rich(const char* n)
{
    return {QLatin1String(n), FieldType::RichMemo, 0, {}};
}
FieldDef blob(const char* n)
{
    return {QLatin1String(n), FieldType::Blob, 0, {}};
}

// The field order is the sort order: {"LastName", "FirstName", "MI"} compares first names only
// where last names are equal. The options are flags joined with |, and the default 0 gives an
// ascending index that allows duplicates and compares case exactly. Names such as Description
// recur in several tables, so an index is identified by its table and name together.
IndexDef index(const char* name, std::initializer_list<const char*> fields, int options = 0)
{
    IndexDef idx;
    idx.name = QLatin1String(name);
    for (const char* f : fields)
        idx.fields << QLatin1String(f);
    idx.options = options;
    return idx;
}

// Only the minor version is kept in a spec. The major version is 1 throughout, set by the code
// that creates or restructures a table.
Schema::TableSpec make(const char* file, int minor, QList<FieldDef> fields, QList<IndexDef> indexes)
{
    Schema::TableSpec spec;
    spec.def.fileName = QLatin1String(file);
    spec.def.fields = std::move(fields);
    spec.def.indexes = std::move(indexes);
    spec.minorVersion = minor;
    return spec;
}

// Products and Versions both end with these nine fields. KeyGenerator must stay first, since
// addKeyGeneratorFields gives its temporary default to whichever field is at position 0 of this
// list.
QList<FieldDef> keyGeneratorFields()
{
    return {integer("KeyGenerator"),     text("GeneratorPath", 250), text("CommandLine", 250),
            integer("ArmadilloVersion"), text("Project", 250),       text("Certificate", 250),
            text("ExpireInKey", 10),     word("CopiesInKey"),        word("OtherInfo")};
}

// Shared by the SMTP and Pop3 specs and by the step that adds the field to older account tables.
// The last 0 is the default value; addField overwrites it with its own argument, which is why that
// step passes 0 again.
FieldDef securityField()
{
    return {QStringLiteral("Security"), FieldType::Integer, 0, 0};
}

// A spec describes how a table is created, and a stored table is not compared with it field by
// field. A change here therefore needs a higher minor version and a matching step in
// bringTablesUpToDate, or existing stores keep the old structure and are merely reported. In each
// spec the first index is the primary one.
QList<Schema::TableSpec> buildTables()
{
    QList<Schema::TableSpec> t;
    t << make("Users.DAT", 2,
              {autoInc("UserNum"), text("LastName", 20), text("FirstName", 20), text("MI", 1), text("Address1", 30),
               text("Address2", 30), text("City", 30), text("State", 30), text("Zip", 10), text("Country", 30),
               text("Phone", 20), text("EMail", 254), boolean("Fraud"), boolean("ValidEmail"), boolean("NoSolicit")},
              {index("UserTableIndex1", {"UserNum"}, Primary | Unique),
               index("NameIndex", {"LastName", "FirstName", "MI"}, CaseInsensitive),
               index("EmailIndex", {"EMail"}, CaseInsensitive)});

    // Eight fields of its own come before the shared ones, so KeyGenerator is field 9, the
    // position the upgrade step passes to addKeyGeneratorFields. A field added ahead of it here
    // would make new and upgraded tables differ in order.
    QList<FieldDef> versions{integer("ProductIndex"), text("Version", 10),  autoInc("VersionNum"),
                             date("ReleaseDate"),     text("RegID", 250),   text("Password", 250),
                             money("Price"),          money("UpgradePrice")};
    versions << keyGeneratorFields();
    // The key pairs product and version, so two products may both have a version "1.0" but one
    // product may not have it twice. VersionNum has an index of its own for finding a version
    // without knowing its product.
    t << make("Versions.DAT", 3, versions,
              {index("VersionsTableIndex1", {"ProductIndex", "Version"}, Primary | Unique),
               index("VersionNum", {"VersionNum"})});

    // Twelve fields precede the shared ones, which puts KeyGenerator at 13, as the Products
    // upgrade step expects.
    QList<FieldDef> products{text("ProductNum", 8), text("ProductName", 50), text("RegID", 250),
                             text("Password", 250), integer("RegIDAddRule"), integer("PasswordAddRule"),
                             money("Price"),        money("UpgradePrice"),   autoInc("ProductIndex"),
                             integer("VersionNum"), text("Version", 10),     date("ReleaseDate")};
    products << keyGeneratorFields();
    // Both indexes are unique with case ignored, so "abc" and "ABC" cannot both be product
    // numbers, nor both be product names.
    t << make("Products.DAT", 3, products,
              {index("ProductTableIndex1", {"ProductNum"}, Primary | Unique | CaseInsensitive),
               index("ProductName", {"ProductName"}, Unique | CaseInsensitive)});

    // The pair of product and registration ID is unique, so the same ID may occur under two
    // products. A row whose UserNum is null is an unused ID; ensureLookupIndexes builds partial
    // indexes on that condition.
    t << make("ProductIDs.DAT", 2,
              {text("ProductNum", 8), text("RegistrationID", 250), text("InstallPassword", 250), integer("UserNum"),
               autoInc("ProductIDNum"), boolean("Fraud")},
              {index("ProductIDsTableIndex1", {"ProductNum", "RegistrationID"}, Primary | Unique | CaseInsensitive),
               index("ProductNum", {"ProductNum"}, CaseInsensitive), index("ProdIDS", {"ProductIDNum"}),
               index("RegistrationID", {"RegistrationID"}, CaseInsensitive),
               index("InstallPassword", {"InstallPassword"}, CaseInsensitive)});

    // DateBought is indexed in both directions. The descending one also reverses the record id
    // that settles ties: of two sales on one day with ids 5 and 9, DateBought lists 5 first and
    // DateBoughtDesc lists 9 first.
    t << make("Registrations.DAT", 2,
              {autoInc("RegNum"),       integer("UserNum"),      text("ProductID", 8),      integer("Quantity"),
               money("Price"),          date("DateBought"),      integer("ProductIDNum"),   boolean("Fraud"),
               rich("EMail"),           integer("NumUpgrades"),  integer("FeeNum"),         money("NetIncome"),
               text("UserName", 20),    text("ProductName", 50), integer("CurrVersionNum"), integer("VersionBoughtNum"),
               integer("ProductIndex"), integer("Currency"),     money("FeeAmount"),        money("TaxAmount")},
              {index("RegistrationTableIndex1", {"RegNum"}, Primary | Unique),
               index("ProductID", {"ProductID"}, CaseInsensitive), index("UserName", {"UserName"}, CaseInsensitive),
               index("DateBought", {"DateBought"}), index("ProductName", {"ProductName"}, CaseInsensitive),
               index("UserProductID", {"UserNum", "ProductID"}, CaseInsensitive),
               index("ProductIDNum", {"ProductIDNum"}), index("FeeNum", {"FeeNum"}),
               index("DateBoughtDesc", {"DateBought"}, Descending)});

    // ProductID is indexed with exact case here, while the index of the same name in Registrations
    // ignores case, so the two lists can order mixed-case products differently.
    t << make("Upgrades.DAT", 2,
              {autoInc("UpgradeNum"), integer("UserNum"), text("ProductID", 8), integer("Quantity"), money("Price"),
               date("DateBought"), integer("ProductIDNum"), boolean("Fraud"), rich("EMail"), integer("RegNum"),
               integer("FeeNum"), money("NetIncome"), integer("CurrVersionNum"), integer("VersionBoughtNum"),
               integer("ProductIndex"), integer("Currency"), money("FeeAmount"), money("TaxAmount")},
              {index("UpgradeTableIndex1", {"UpgradeNum"}, Primary | Unique), index("ProductID", {"ProductID"}),
               index("RegNum", {"RegNum"}), index("ProductIDNum", {"ProductIDNum"}), index("FeeNum", {"FeeNum"})});

    t << make("Fees.DAT", 1,
              {autoInc("FeeIDNum"), text("Description", 30), money("BasicFee"), real("PercentFee"), money("MinFee"),
               money("Discount"), money("Charges"), money("PerOrderCharge"), real("PercentDiscount"),
               real("PercentTax")},
              {index("FeesTableIndex1", {"FeeIDNum"}, Primary | Unique),
               index("Description", {"Description"}, Unique | CaseInsensitive)});

    // The spelling of the file name is part of the stored schema. Changing it would make
    // createMissingTables see no such table and create a new empty one beside the old.
    t << make("RegistrationReplys.DAT", 0,
              {autoInc("ReplyNum"), text("ProductNum", 8), text("Description", 30), text("EMailSubject", 250),
               rich("Text"), integer("EMailAttachment"), text("EMailAttachmentFile", 100)},
              {index("RegReplysTableIndex1", {"ReplyNum"}, Primary | Unique),
               index("ByProdNum", {"ProductNum"}, CaseInsensitive),
               index("Description", {"Description"}, Unique | CaseInsensitive)});

    // A server's unique ID holds within its own maildrop only and is case-sensitive, so the key carries the
    // account and compares exactly.
    t << make("EMails.DAT", 3,
              {boolean("Deleted"), text("UniqueID", 250), integer("Size"), dateTime("Date"), text("Sender", 30),
               text("Subject", 250), rich("Body"), text("DateString", 40), boolean("New"), date("OnServerAsOf"),
               text("SenderAddress", 250), integer("PopNum"), integer("MailBox"), memo("Attachments"),
               text("ContentType", 25), text("MessageID", 250)},
              {index("EMailsTableIndex1", {"Deleted", "PopNum", "UniqueID"}, Primary | Unique),
               index("New", {"Deleted", "MailBox", "New"}, Descending), index("Date", {"Deleted", "MailBox", "Date"}),
               index("Subject", {"Deleted", "MailBox", "Subject"}, CaseInsensitive),
               index("DateDesc", {"Deleted", "MailBox", "Date"}, Descending)});

    // ParserNum repeats for every item of one parser, so its index is not unique; the key is the
    // item's own number.
    t << make(
        "EMailParserItems.DAT", 0,
        {autoInc("ParserItem"), integer("ParserNum"), integer("Positioning"), integer("DataRules"), integer("Row"),
         integer("Col"), integer("Match"), text("Token", 250), text("UntilFound", 250), integer("CopyChars"),
         text("DataItem", 30), integer("DataItemTable"), boolean("ForwardCopy"), boolean("MatchCaseSensitive"),
         boolean("MatchWholeWords"), boolean("UntilFoundCaseSensitive"), boolean("UntilFoundWholeWords")},
        {index("EMailParserItemsTableIndex1", {"ParserItem"}, Primary | Unique), index("ParserNum", {"ParserNum"})});

    t << make("EMailParsers.DAT", 1,
              {autoInc("ParserNum"), text("Description", 30), text("Subject", 250), boolean("PartialMatch"),
               integer("HasItems"), text("FromEmail", 30)},
              {index("EMailParserTableIndex1", {"ParserNum"}, Primary | Unique),
               index("Description", {"Description"}, Unique | CaseInsensitive),
               index("FromEmail", {"FromEmail"}, CaseInsensitive)});

    t << make("EMailNotes.DAT", 0, {autoInc("NoteNum"), text("Description", 30), text("Subject", 250), rich("Text")},
              {index("EMailNotesTableIndex1", {"NoteNum"}, Primary | Unique),
               index("Description", {"Description"}, Unique | CaseInsensitive)});

    // The password fields hold the encrypted form of a password of at most 40 characters. `Security` is the
    // connection security (0 TLS required, 1 TLS from the start, 2 STARTTLS if offered, 3 none).
    t << make("SMTP.DAT", 2,
              {text("Description", 30), text("Server", 50), text("UserID", 40), text("Password", 250),
               text("Address", 50), text("Name", 40), integer("Port"), autoInc("SMTPNum"), boolean("CopyOrigOnReply"),
               text("ReplyDelimeter", 1), integer("SigNum"), securityField()},
              {index("SMTPTableIndex1", {"Description"}, Primary | Unique | CaseInsensitive)});

    // The key compares case exactly, unlike that of SMTP: "Home" and "home" can be two accounts
    // here but not there. PopNum, not the description, is the number that the key of EMails
    // carries.
    t << make("Pop3.DAT", 2,
              {text("Description", 30), text("Server", 50), text("UserID", 40), text("Password", 250), integer("Port"),
               boolean("RetrieveMatchParserOnly"), integer("DeleteFromServer"), boolean("CheckEmail"),
               autoInc("PopNum"), securityField()},
              {index("Pop3TableIndex1", {"Description"}, Primary | Unique)});

    t << make("Signatures.DAT", 0, {autoInc("SigNum"), text("Description", 30), blob("Signature")},
              {index("SignatureTableIndex1", {"SigNum"}, Primary | Unique),
               index("Description", {"Description"}, Unique | CaseInsensitive)});

    // A waiting mail names its SMTP account by description, the key of SMTP.DAT, and not by
    // SMTPNum. The two fields have the same size, 30, and should be changed together.
    t << make(
        "EmailsToSend.DAT", 0,
        {autoInc("Num"), text("SMTPDescription", 30), text("SenderName", 250), text("SenderAddress", 250),
         text("Subject", 250), text("ToName", 250), text("ToAddress", 250), rich("Text"), memo("Attached")},
        {index("EmailsToSendTableIndex1", {"Num"}, Primary | Unique), index("SMTPDescription", {"SMTPDescription"})});

    t << make("MailBoxes.DAT", 1, {text("Description", 30), autoInc("MailBoxNum"), integer("Permission")},
              {index("MailBoxTableIndex1", {"Description"}, Primary | Unique | CaseInsensitive)});

    // Entries of several lists share this table, told apart by Type. Both secondary indexes begin
    // with Type, so one list can be read as a single range, by number or by description.
    t << make("BugTrackCustom.DAT", 0, {autoInc("IndexNum"), integer("Type"), text("Description", 20)},
              {index("BugTrackCustomTableIndex1", {"IndexNum"}, Primary | Unique), index("Index", {"Type", "IndexNum"}),
               index("Desc", {"Type", "Description"})});

    // Each secondary index starts with ProductIndex, so the issues of one product lie together.
    // The priority indexes end with IssueNum to give issues of equal priority a fixed order, and
    // each order has a descending twin.
    t << make("Bugs.DAT", 0,
              {autoInc("IssueNum"), date("DateOpened"), date("DateClosed"), integer("Priority"), integer("Status"),
               integer("AffectedVersion"), integer("FixedVersion"), integer("OS"), integer("ProblemType"),
               text("Description", 150), rich("Text"), integer("UserNum"), text("UserName", 40), text("Email", 30),
               memo("Notes"), integer("ProductIndex"), memo("Attachments")},
              {index("BugTableIndex1", {"IssueNum"}, Primary | Unique), index("IssueNum", {"ProductIndex", "IssueNum"}),
               index("IssueNumDesc", {"ProductIndex", "IssueNum"}, Descending),
               index("Priority", {"ProductIndex", "Priority", "IssueNum"}),
               index("PriorityDesc", {"ProductIndex", "Priority", "IssueNum"}, Descending)});

    t << make("Requests.DAT", 0,
              {autoInc("IssueNum"), date("DateOpened"), date("DateClosed"), integer("Priority"), integer("Status"),
               integer("ImplementedVersion"), integer("RequestType"), text("Description", 150), rich("Text"),
               integer("UserNum"), text("UserName", 40), text("Email", 30), memo("Notes"), integer("ProductIndex"),
               memo("Attachments")},
              {index("RequestsTableIndex1", {"IssueNum"}, Primary | Unique),
               index("IssueNum", {"ProductIndex", "IssueNum"}),
               index("IssueNumDesc", {"ProductIndex", "IssueNum"}, Descending),
               index("Priority", {"ProductIndex", "Priority", "IssueNum"}),
               index("PriorityDesc", {"ProductIndex", "Priority", "IssueNum"}, Descending)});

    t << make("RequestTrackCustom.DAT", 0, {autoInc("IndexNum"), integer("Type"), text("Description", 20)},
              {index("RequestsTrackCustomTableIndex1", {"IndexNum"}, Primary | Unique),
               index("Index", {"Type", "IndexNum"}), index("Desc", {"Type", "Description"})});

    t << make("Currency.DAT", 1,
              {autoInc("CurrencyNum"), real("ConvertRate"), text("Name", 20), text("Symbol", 5), integer("Permission"),
               text("DecimalSymbol", 1), text("GroupingSymbol", 1)},
              {index("CurrencyTableIndex1", {"CurrencyNum"}, Primary | Unique),
               index("Name", {"Name"}, Unique | CaseInsensitive)});
    return t;
}

// Loads a table's present structure, lets the step change it and restructures it in place.
void restructureStep(StoreDatabase& database, const QString& fileName, int newMinor,
                     const std::function<void(TableDef&)>& change)
{
    // Starting from the stored definition, not from the spec, keeps fields and indexes the step
    // does not mention. Nothing is altered until alterTable, so the new definition and version
    // numbers have to be set before it.
    TableDef def = database.storedDefinition(fileName);
    change(def);
    TmeDBISAMTable table;
    table.setDatabase(&database);
    table.setDefinition(def);
    table.NewUserMajorVersion = 1;
    table.NewUserMinorVersion = newMinor;
    table.NewBlobBlockSize = 512;
    table.alterTable();
}

// A size only ever grows: asked for 250, a field of 40 becomes 250 and one of 300 stays. A field
// the table lacks is passed over without an error.
void widen(TableDef& def, const char* field, int size)
{
    const int i = def.fieldIndex(QLatin1String(field));
    if (i >= 0 && def.fields[i].size < size)
        def.fields[i].size = size;
}

// Inserts a field at a 1-based position (appended when the table is shorter); an existing field is kept.
void addField(TableDef& def, FieldDef field, int position, const QVariant& defaultValue = {})
{
    // This check lets a step meet a table that already has the field without adding a second one;
    // its default value is then left alone too.
    if (def.fieldIndex(field.name) >= 0)
        return;
    field.defaultValue = defaultValue;
    // The position turns into a 0-based index capped at the field count. With 15 fields, position
    // 13 inserts at index 12, while 16 or anything above gives 15, which appends.
    const int at = std::min<int>(position - 1, int(def.fields.size()));
    def.fields.insert(at, field);
}

// Adds the shared fields at consecutive positions, so 13 places them at 13 to 21. Only
// KeyGenerator gets a default, 1, which clearKeyGeneratorDefault takes off again in a second
// restructure.
void addKeyGeneratorFields(TableDef& def, int firstPosition)
{
    const QList<FieldDef> fields = keyGeneratorFields();
    for (int i = 0; i < fields.size(); ++i)
        addField(def, fields[i], firstPosition + i, i == 0 ? QVariant(1) : QVariant());
}

// Brings the definition back in line with the specs, where KeyGenerator has no default. Without
// the field it does nothing.
void clearKeyGeneratorDefault(TableDef& def)
{
    if (const int i = def.fieldIndex(QStringLiteral("KeyGenerator")); i >= 0)
        def.fields[i].defaultValue = QVariant();
}

// Field names paired with values for one new record. Fields not named are left to the table, among
// them the automatic numbers of all seeded tables but MailBoxes.
struct SeedRow
{
    QList<QPair<const char*, QVariant>> values;
};

// The name is matched without regard to case. Any table other than the four below yields an empty
// list, which seedTable takes as nothing to do.
QList<SeedRow> seedRows(const QString& fileName)
{
    QList<SeedRow> rows;
    if (fileName.compare(QLatin1String("MailBoxes.DAT"), Qt::CaseInsensitive) == 0) {
        // The numbers are written out although MailBoxNum is an automatic field, so that Out is
        // mailbox 1 and In is mailbox 2 whatever the table would have assigned.
        rows << SeedRow{{{"Description", QStringLiteral("Out")}, {"MailBoxNum", 1}, {"Permission", 1}}};
        rows << SeedRow{{{"Description", QStringLiteral("In")}, {"MailBoxNum", 2}, {"Permission", 1}}};
    } else if (fileName.compare(QLatin1String("BugTrackCustom.DAT"), Qt::CaseInsensitive) == 0) {
        // Four entries of type 1, four of type 2 and seven of type 3 make 15 rows. IndexNum is not
        // set here, so it is the table that numbers them.
        const QList<QPair<int, const char*>> items{{1, "Logged"},       {1, "Working"},       {1, "Testing"},
                                                   {1, "Fixed"},        {2, "Program"},       {2, "Setup"},
                                                   {2, "Install"},      {2, "Documentation"}, {3, "Win95 or greater"},
                                                   {3, "Windows 95"},   {3, "Windows 98"},    {3, "Windows ME"},
                                                   {3, "Windows 2000"}, {3, "Windows NT"},    {3, "Windows XP"}};
        for (const auto& [type, text] : items)
            rows << SeedRow{{{"Type", type}, {"Description", QString::fromLatin1(text)}}};
    } else if (fileName.compare(QLatin1String("RequestTrackCustom.DAT"), Qt::CaseInsensitive) == 0) {
        const QList<QPair<int, const char*>> items{{1, "Logged"},      {1, "Working"},      {1, "Testing"},
                                                   {1, "Implemented"}, {2, "Program"},      {2, "Setup"},
                                                   {2, "Install"},     {2, "Documentation"}};
        for (const auto& [type, text] : items)
            rows << SeedRow{{{"Type", type}, {"Description", QString::fromLatin1(text)}}};
    } else if (fileName.compare(QLatin1String("Currency.DAT"), Qt::CaseInsensitive) == 0) {
        // The symbol is a QString while the other texts are Latin-1 literals, because the euro
        // sign, U+20AC, does not exist in Latin-1 and fromLatin1 could not produce it.
        struct C
        {
            const char* name;
            QString symbol;
            const char* decimal;
            const char* grouping;
        };
        const C items[] = {{"U.S. Dollar", QStringLiteral("$"), ".", ","},
                           {"Canadian Dollar", QStringLiteral("$"), ".", ","},
                           {"Australian Dollar", QStringLiteral("$"), ".", ","},
                           {"English Pound", QString(QChar(0x00A3)), ".", ","},
                           {"Euro", QString(QChar(0x20AC)), ",", "."}};
        for (const C& c : items)
            rows << SeedRow{{{"ConvertRate", 1.0},
                             {"Name", QString::fromLatin1(c.name)},
                             {"Symbol", c.symbol},
                             {"Permission", 1},
                             {"DecimalSymbol", QString::fromLatin1(c.decimal)},
                             {"GroupingSymbol", QString::fromLatin1(c.grouping)}}};
    }
    return rows;
}
} // namespace

namespace Schema {

// Built on the first call and never changed afterwards, so references to its specs stay valid
// until the program ends. The two tables added later are not in this list.
const QList<TableSpec>& tables()
{
    static const QList<TableSpec> all = buildTables();
    return all;
}

// Searches tables() only, so the names of the parser samples and committed mails tables throw
// NotFound as well; those have their own functions below.
const TableSpec& table(const QString& fileName)
{
    for (const TableSpec& spec : tables())
        if (spec.def.fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return spec;
    throw StoreError(StoreErrorCode::NotFound, QStringLiteral("Unknown table '%1'").arg(fileName));
}

// Returns a copy that the caller may change without touching the shared spec.
TableDef definition(const QString& fileName)
{
    return table(fileName).def;
}

// Each step asks for one exact minor version and leaves the table at a higher one, so a second
// call finds nothing to do. A table at a version no step asks for is left as it is, and
// createMissingTables then reports it. The report may be null.
void bringTablesUpToDate(StoreDatabase& database, PrepareReport* report)
{
    const QString products = QStringLiteral("Products.DAT");
    if (database.tableExists(products) && database.minorVersion(products) == 2) {
        // Two restructures in a row: the first adds KeyGenerator with the default 1, the second
        // removes the default from the definition. The second must stay separate, since a single
        // pass would never have the default in place while the field is added.
        restructureStep(database, products, 3, [](TableDef& def) {
            widen(def, "RegID", 250);
            widen(def, "Password", 250);
            addKeyGeneratorFields(def, 13);
        });
        restructureStep(database, products, 3, clearKeyGeneratorDefault);
        if (report)
            report->upgraded << products;
    }
    const QString productIds = QStringLiteral("ProductIDs.DAT");
    if (database.tableExists(productIds) && database.minorVersion(productIds) == 1) {
        restructureStep(database, productIds, 2, [](TableDef& def) {
            widen(def, "RegistrationID", 250);
            widen(def, "InstallPassword", 250);
        });
        if (report)
            report->upgraded << productIds;
    }
    const QString versions = QStringLiteral("Versions.DAT");
    if (database.tableExists(versions) && database.minorVersion(versions) == 1) {
        // The same two passes as for Products, but with the version going from 1 to 2 and then to
        // 3. The new fields start at 9, after the eight that Versions has of its own.
        restructureStep(database, versions, 2, [](TableDef& def) {
            widen(def, "RegID", 250);
            widen(def, "Password", 250);
            addKeyGeneratorFields(def, 9);
        });
        restructureStep(database, versions, 3, clearKeyGeneratorDefault);
        if (report)
            report->upgraded << versions;
    }
    // A phone with an extension and a full mail address did not fit; every user is kept.
    const QString users = QStringLiteral("Users.DAT");
    if (database.tableExists(users) && database.minorVersion(users) == 1) {
        restructureStep(database, users, 2, [](TableDef& def) {
            widen(def, "Phone", 20);
            widen(def, "EMail", 254);
        });
        if (report)
            report->upgraded << users;
    }
    // Mail keeps its Message-ID, and the key of the mail store names the account and compares exactly.
    const QString mails = QStringLiteral("EMails.DAT");
    if (database.tableExists(mails) && database.minorVersion(mails) == 2) {
        restructureStep(database, mails, 3, [](TableDef& def) {
            addField(def, text("MessageID", 250), int(def.fields.size()) + 1);
            // The primary index is replaced where it stands in the list, and the other indexes are
            // kept as stored. The new one has no CaseInsensitive option, which is what makes
            // server IDs that differ only in case count as different mails.
            for (IndexDef& idx : def.indexes)
                if (idx.isPrimary())
                    idx = index("EMailsTableIndex1", {"Deleted", "PopNum", "UniqueID"}, Primary | Unique);
        });
        if (report)
            report->upgraded << mails;
    }
    // Mail account passwords are stored encrypted, which needs more room than the password itself.
    for (const QString& accounts : {QStringLiteral("Pop3.DAT"), QStringLiteral("SMTP.DAT")}) {
        // The version is read again for the second step, so a table at 0 goes to 1 and then to 2
        // within one call, while a table at 1 takes the second step alone.
        if (database.tableExists(accounts) && database.minorVersion(accounts) == 0) {
            restructureStep(database, accounts, 1, [](TableDef& def) { widen(def, "Password", 250); });
            if (report)
                report->upgraded << accounts;
        }
        // Every account, old or new, starts at 0: TLS required.
        if (database.tableExists(accounts) && database.minorVersion(accounts) == 1) {
            restructureStep(database, accounts, 2,
                            [](TableDef& def) { addField(def, securityField(), int(def.fields.size()) + 1, 0); });
            // A table that took both steps is already listed by the first, so it is looked up here
            // to appear only once.
            if (report && !report->upgraded.contains(accounts))
                report->upgraded << accounts;
        }
    }
    // Added beside the 22 tables by later releases; older stores simply lack them.
    for (const TableSpec* added : {&parserSamplesTable(), &committedMailsTable()}) {
        // Existence is all that is checked; the version of these two tables is neither compared
        // nor raised. They are created here also in a brand-new store, because createMissingTables
        // walks tables() only.
        if (database.tableExists(added->def.fileName))
            continue;
        TmeDBISAMTable table;
        table.setDatabase(&database);
        table.setDefinition(added->def);
        table.NewUserMajorVersion = 1;
        table.NewUserMinorVersion = added->minorVersion;
        // Not listed in the report, which speaks of the 22 tables.
        table.createTable();
    }
}

const TableSpec& parserSamplesTable()
{
    // The rules editor's kept test mails: they outlive the mail itself and belong to their parser.
    static const TableSpec spec =
        make("ParserSamples.DAT", 0,
             {autoInc("SampleNum"), integer("ParserNum"), text("SenderAddress", 250), text("Subject", 250),
              memo("Text"), memo("Accepted")},
             {index("ParserSamplesTableIndex1", {"SampleNum"}, Primary | Unique), index("ParserNum", {"ParserNum"})});
    return spec;
}

// PopNum and UniqueID identify a server mail as in the key of EMails, with the same size of 250
// for the ID. Neither secondary index is unique, so the table itself does not refuse a second row
// for the same mail.
const TableSpec& committedMailsTable()
{
    // One row per order mail saved as a sale, written with the sale: it outlives the mail, so a mail fetched or
    // merged again is known. Message-IDs and server IDs compare exactly.
    static const TableSpec spec =
        make("CommittedMails.DAT", 0,
             {autoInc("CommittedNum"), text("MessageID", 250), integer("PopNum"), text("UniqueID", 250),
              dateTime("Committed"), integer("RegNum"), integer("UpgradeNum")},
             {index("CommittedMailsTableIndex1", {"CommittedNum"}, Primary | Unique), index("MessageID", {"MessageID"}),
              index("ServerMail", {"PopNum", "UniqueID"})});
    return spec;
}

// An existing table is never altered here. Any difference in version is reported, newer as well as
// older: Fees.DAT at minor 0 gives "Fees.DAT is at version 1.0, this program writes 1.1". Run
// before bringTablesUpToDate, it would report tables that are about to be upgraded.
void createMissingTables(StoreDatabase& database, PrepareReport* report)
{
    for (const TableSpec& spec : tables()) {
        if (database.tableExists(spec.def.fileName)) {
            const int minor = database.minorVersion(spec.def.fileName);
            if (minor != spec.minorVersion && report)
                report->oldVersion << QStringLiteral(
                                          "%1 is at version 1.%2, this program writes 1.%3; it is opened as it is")
                                          .arg(spec.def.fileName)
                                          .arg(minor)
                                          .arg(spec.minorVersion);
            continue;
        }
        TmeDBISAMTable table;
        table.setDatabase(&database);
        table.setDefinition(spec.def);
        table.NewUserMajorVersion = 1;
        table.NewUserMinorVersion = spec.minorVersion;
        table.createTable();
        if (report)
            report->created << spec.def.fileName;
    }
}

// Expects an open table and fills it only when it has no records, so a user's own entries are not
// mixed with the defaults. A table that has been emptied is filled again at the next call. True
// means that seeding was carried out, not that every row was accepted.
bool seedTable(TmeDBISAMTable& table)
{
    const QList<SeedRow> rows = seedRows(table.tableName());
    if (rows.isEmpty() || !table.isEmpty())
        return false;
    for (const SeedRow& row : rows) {
        // Each row stands alone: if it is refused or throws a StoreError, the pending insert is
        // cancelled so that the next row starts from a table that is not being edited. Other
        // exceptions leave the function.
        try {
            table.insert();
            for (const auto& [name, value] : row.values)
                table.setValue(QLatin1String(name), value);
            if (!table.post())
                table.cancel();
        } catch (const StoreError&) {
            if (table.isEditing())
                table.cancel();
        }
    }
    return true;
}

// On an empty store the report lists 22 created tables and four seeded ones; on the next run, with
// nothing changed, its lists are empty. Errors from upgrading or creating a table are not caught
// here and reach the caller.
PrepareReport prepareStore(StoreDatabase& database)
{
    PrepareReport report;
    database.connection(true);
    bringTablesUpToDate(database, &report);
    createMissingTables(database, &report);
    for (const char* name : {"MailBoxes.DAT", "BugTrackCustom.DAT", "RequestTrackCustom.DAT", "Currency.DAT"}) {
        TmeDBISAMTable table;
        table.setDatabase(&database);
        table.setTableName(QLatin1String(name));
        table.open();
        if (seedTable(table))
            report.seeded << table.tableName();
        table.close();
    }
    return report;
}

// IF NOT EXISTS makes repeated calls harmless, but it also keeps an index of the same name whose
// definition has since changed. The WHERE clause makes each index partial: SQLite uses it only for
// a query whose own conditions imply that clause, and for text comparisons under the same
// collation. The tables must exist, and the collation must be registered on the connection
// beforehand.
void ensureLookupIndexes(StoreDatabase& database)
{
    // Without it, a product none of whose IDs has a password would be walked back through all its IDs each
    // time the next password is asked for.
    database.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (ProductNum COLLATE %3, ProductIDNum) "
                                 "WHERE InstallPassword <> ''")
                      .arg(quoteIdentifier(QLatin1String(PasswordedIdsIndex)),
                           quoteIdentifier(QStringLiteral("ProductIDs")), CaseFolding::collationName()));
    // The unused IDs, in the two orders their cursors show them: without these, listing the few unused IDs
    // among a million sold ones reads every ID.
    database.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (ProductNum COLLATE %3, ProductIDNum) "
                                 "WHERE UserNum IS NULL")
                      .arg(quoteIdentifier(QLatin1String(UnusedIdsIndex)),
                           quoteIdentifier(QStringLiteral("ProductIDs")), CaseFolding::collationName()));
    // Orders the unused IDs of a product by registration ID, with the record number settling ties.
    // %3 occurs twice and both places receive the collation name, so product and ID are folded
    // alike.
    database.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (ProductNum COLLATE %3, RegistrationID "
                                 "COLLATE %3, ProductIDNum) WHERE UserNum IS NULL")
                      .arg(quoteIdentifier(QLatin1String(UnusedIdsByIdIndex)),
                           quoteIdentifier(QStringLiteral("ProductIDs")), CaseFolding::collationName()));
}

} // namespace Schema
