/*
 * Owns the store's database, a set of table cursors on it and the mail clients, and holds the
 * rules that run when records are inserted, posted, moved to or shown. One static list describes
 * the cursors; the constructor builds them closed from it and hangs the rules on them, and
 * openStore() opens them, seeds the tables and fills the caches of currencies and parsers. Cursors
 * on the same file are separate, so a search in a look-up copy does not move the main one. Posts
 * and cancels on gated cursors need a one-time permission, given by savePost() and saveCancel() or
 * beforehand by allowPost() and allowCancel(). Several rules replace a handler that an earlier
 * step set and call it from within, so the order of the install steps matters.
 */
#include "datamodule/DataMod.h"

#include "mailout/TmsMessage.h"
#include "mailout/TmsPOPClient.h"
#include "mailout/TmsSMTPClient.h"
#include "store/EndMarker.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// The module constructed last; instance() hands it out, and it is nullptr while none is
// registered.
TDataModule1* liveInstance = nullptr;

// "##.##%": at most two decimals, no forced digits.
QString percentText(const QVariant& value, const QString& decimalSymbol)
{
    // No value gives an empty text, while a stored zero still shows the bare "%" from the last
    // line.
    if (!value.isValid() || value.isNull())
        return QString();
    // The sign is taken off here and put back at the end, so that the cutting below sees digits
    // and a point only.
    const double rounded = std::round(std::abs(value.toDouble()) * 100.0) / 100.0;
    QString text = QString::number(rounded, 'f', 2);
    // Always two decimals at this stage, so the cutting stops at the point at the latest and zeros
    // before it are kept: "100.00" becomes "100." and then "100", "2.50" becomes "2.5".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // The leading zero is an optional digit too: 0.5 goes from "0.50" over "0.5" to ".5%", and 0
    // ends as "%".
    if (text == QLatin1String("0"))
        text.clear();
    else if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    // Replaced last, since the steps above look for a plain point. A symbol of several characters
    // is cut to its first one.
    text.replace(QLatin1Char('.'), decimalSymbol.isEmpty() ? QStringLiteral(".") : decimalSymbol.left(1));
    // The text is tested as well, so a small negative value that rounds to zero, such as -0.001,
    // shows "%" and not "-%".
    if (value.toDouble() < 0 && !text.isEmpty())
        text.prepend(QLatin1Char('-'));
    return text + QLatin1Char('%');
}

// Null counts as 0, which lets the callers treat a missing number and an unset one alike with a
// single "<= 0" test.
int numberOf(const QVariant& v)
{
    return v.isNull() ? 0 : v.toInt();
}

// Limits a browsing cursor to the records whose first index field equals key. Setting a range moves
// the cursor to its first record, so an unchanged key leaves it where it is.
void followKey(TmeDBISAMTable& cursor, const QVariant& key)
{
    // A cursor that is closed, or in the middle of an insert or edit, is left alone: moving it
    // then would disturb the record being worked on. The range catches up at the next call made
    // while it browses.
    if (!cursor.active() || cursor.state() != TableState::Browse)
        return;
    const QVariantList range{key};
    // Both ends are compared because a range set elsewhere could start at this key and end at
    // another.
    if (cursor.rangeActive() && cursor.rangeStartValues() == range && cursor.rangeEndValues() == range)
        return;
    cursor.setRange(range, range);
}
} // namespace

// The single description of the cursors. The line order is the closing order and openStep the
// opening order. Each copy has a higher step than the main cursor of its file (Users.DAT 1 and 8,
// Versions.DAT 2 and 15), because only main cursors are set up to create a missing file. Keep that
// when adding a line.
const QList<TDataModule1::CursorEntry>& TDataModule1::cursorEntries()
{
    using D = TDataModule1;
    constexpr auto Main = CursorRole::Main;
    constexpr auto Lookup = CursorRole::Lookup;
    constexpr auto Private = CursorRole::Private;
    // member, file, index, role, gated, open step; listed in closing order.
    static const QList<CursorEntry> entries{
        {&D::UserTable, u"Users.DAT", u"NameIndex", Main, true, 1},
        {&D::ProductTable, u"Products.DAT", u"ProductName", Main, true, 3},
        {&D::VersionsTable, u"Versions.DAT", u"", Main, true, 2},
        {&D::ProductIDTable, u"ProductIDs.DAT", u"", Main, true, 4},
        {&D::RegistrationTable, u"Registrations.DAT", u"", Main, true, 5},
        {&D::UpgradeTable, u"Upgrades.DAT", u"RegNum", Main, true, 6},
        {&D::FeesTable, u"Fees.DAT", u"Description", Main, true, 7},
        {&D::UserLookupTable, u"Users.DAT", u"", Lookup, false, 8},
        {&D::ProductLookupTable, u"Products.DAT", u"", Lookup, false, 9},
        {&D::ProductIDSLookupTable, u"ProductIDs.DAT", u"ProductNum", Lookup, false, 10},
        {&D::ProdIDSLookupTable, u"ProductIDs.DAT", u"ProductNum", Lookup, false, 11},
        {&D::FeesLookupTable, u"Fees.DAT", u"", Lookup, false, 12},
        {&D::VersionLookupTable, u"Versions.DAT", u"VersionNum", Lookup, false, 15},
        {&D::RegReplysTable, u"RegistrationReplys.DAT", u"Description", Main, true, 13},
        {&D::RegReplysLookupTable, u"RegistrationReplys.DAT", u"ByProdNum", Lookup, false, 14},
        {&D::EMailParserItemsTable, u"EMailParserItems.DAT", u"ParserNum", Main, false, 17},
        {&D::EMailParserTable, u"EMailParsers.DAT", u"Description", Main, true, 18},
        {&D::EMailParserLookupTable, u"EMailParsers.DAT", u"FromEmail", Lookup, false, 19},
        {&D::EMailNotesTable, u"EMailNotes.DAT", u"", Main, true, 20},
        {&D::EMailsTable, u"EMails.DAT", u"Date", Main, false, 16},
        {&D::SMTPTable, u"SMTP.DAT", u"", Main, false, 21},
        {&D::Pop3Table, u"Pop3.DAT", u"", Main, false, 22},
        {&D::SignatureTable, u"Signatures.DAT", u"", Main, false, 23},
        {&D::EmailsToSendTable, u"EmailsToSend.DAT", u"SMTPDescription", Main, false, 24},
        {&D::MailBoxTable, u"MailBoxes.DAT", u"", Main, false, 25},
        {&D::BugTable, u"Bugs.DAT", u"IssueNum", Main, true, 27},
        {&D::BugTrackCustomTable, u"BugTrackCustom.DAT", u"Index", Main, false, 26},
        {&D::RequestsTable, u"Requests.DAT", u"IssueNum", Main, true, 28},
        {&D::RequestTrackCustomTable, u"RequestTrackCustom.DAT", u"Index", Main, false, 29},
        {&D::CurrencyTable, u"Currency.DAT", u"", Main, false, 30},
        {&D::m_bugCategories, u"BugTrackCustom.DAT", u"Index", Private, false, 31},
        {&D::m_requestCategories, u"RequestTrackCustom.DAT", u"Index", Private, false, 32},
    };
    return entries;
}

// Finds a cursor's line by its pointer to member, not by file name, as several cursors share one
// file. The constructor calls it through makeCursor() for each cursor, so a member without a line
// stops the program at start.
const TDataModule1::CursorEntry& TDataModule1::entryOf(TmeDBISAMTable* const TDataModule1::*member)
{
    for (const CursorEntry& entry : cursorEntries())
        if (entry.member == member)
            return entry;
    // Every cursor member has its line in the list; a missing one is a fault of this file.
    std::abort();
}

// Members are initialised in the order the class declares them, not in the order written here. The
// message must therefore be declared before the two clients that receive its pointer, and
// m_allCursors before the cursors, because makeCursor() appends to it. The cursors stay closed
// until openStore().
TDataModule1::TDataModule1(Settings& settings, DisplayFormats& formats, const QString& programFolder, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_formats(formats),
      m_programFolder(programFolder),
      m_message(std::make_unique<TmsMessage>()),
      m_smtp(std::make_unique<TmsSMTPClient>(m_message.get())),
      m_pop(std::make_unique<TmsPOPClient>(m_message.get())),
      m_bugCategories(makeCursor(&TDataModule1::m_bugCategories)),
      m_requestCategories(makeCursor(&TDataModule1::m_requestCategories)),
      UserTable(makeCursor(&TDataModule1::UserTable)),
      ProductTable(makeCursor(&TDataModule1::ProductTable)),
      VersionsTable(makeCursor(&TDataModule1::VersionsTable)),
      ProductIDTable(makeCursor(&TDataModule1::ProductIDTable)),
      RegistrationTable(makeCursor(&TDataModule1::RegistrationTable)),
      UpgradeTable(makeCursor(&TDataModule1::UpgradeTable)),
      FeesTable(makeCursor(&TDataModule1::FeesTable)),
      CurrencyTable(makeCursor(&TDataModule1::CurrencyTable)),
      RegReplysTable(makeCursor(&TDataModule1::RegReplysTable)),
      EMailParserTable(makeCursor(&TDataModule1::EMailParserTable)),
      EMailParserItemsTable(makeCursor(&TDataModule1::EMailParserItemsTable)),
      EMailsTable(makeCursor(&TDataModule1::EMailsTable)),
      MailBoxTable(makeCursor(&TDataModule1::MailBoxTable)),
      Pop3Table(makeCursor(&TDataModule1::Pop3Table)),
      SMTPTable(makeCursor(&TDataModule1::SMTPTable)),
      SignatureTable(makeCursor(&TDataModule1::SignatureTable)),
      EMailNotesTable(makeCursor(&TDataModule1::EMailNotesTable)),
      EmailsToSendTable(makeCursor(&TDataModule1::EmailsToSendTable)),
      BugTable(makeCursor(&TDataModule1::BugTable)),
      RequestsTable(makeCursor(&TDataModule1::RequestsTable)),
      BugTrackCustomTable(makeCursor(&TDataModule1::BugTrackCustomTable)),
      RequestTrackCustomTable(makeCursor(&TDataModule1::RequestTrackCustomTable)),
      UserLookupTable(makeCursor(&TDataModule1::UserLookupTable)),
      ProductLookupTable(makeCursor(&TDataModule1::ProductLookupTable)),
      ProductIDSLookupTable(makeCursor(&TDataModule1::ProductIDSLookupTable)),
      ProdIDSLookupTable(makeCursor(&TDataModule1::ProdIDSLookupTable)),
      FeesLookupTable(makeCursor(&TDataModule1::FeesLookupTable)),
      RegReplysLookupTable(makeCursor(&TDataModule1::RegReplysLookupTable)),
      EMailParserLookupTable(makeCursor(&TDataModule1::EMailParserLookupTable)),
      VersionLookupTable(makeCursor(&TDataModule1::VersionLookupTable)),
      EMailMessage(*m_message),
      SendClient(*m_smtp),
      POPClient(*m_pop)
{
    // A later module takes over the place of an earlier one; the destructor allows for that.
    liveInstance = this;
    // Both cursors show just the IDs that no user holds. ProdIDSLookupTable is narrowed further to
    // one product by followRegistrationProduct().
    ProductIDTable->setFilter(QStringLiteral("UserNum = NULL"));
    ProductIDTable->setFiltered(true);
    ProdIDSLookupTable->setFilter(QStringLiteral("UserNum = NULL"));
    ProdIDSLookupTable->setFiltered(true);
    // The upgrades follow the current registration through RegNum, the index their cursor is given
    // in the list. latestRegistrationIdNum() relies on this link when it takes the last upgrade.
    UpgradeTable->setMasterSource(RegistrationTable, {QStringLiteral("RegNum")});
    // Calculated fields are declared while the cursors are still closed; installLinks() supplies
    // the handlers that fill them.
    EMailsTable->addCalculatedField(QStringLiteral("CalcAttachImage"), FieldType::String, 1);
    for (TmeDBISAMTable* sale : {RegistrationTable, UpgradeTable}) {
        sale->addCalculatedField(QStringLiteral("CurrVersion"), FieldType::String, 10);
        sale->addCalculatedField(QStringLiteral("VersionBought"), FieldType::String, 10);
    }

    // The gates come first: installPasswordRules() and installLinks() keep whatever BeforePost or
    // AfterScroll handler they find and call it from their own. Installed afterwards, the gates
    // would overwrite those wrappers.
    installGates();
    installInsertDefaults();
    installDisplayTexts();
    installDateTexts();
    installEndMarkerRules();
    installPasswordRules();
    installLinks();

    // The flags follow the clients' own signals, so a connection that ends without our asking is
    // noticed too.
    connect(m_smtp.get(), &TmsSMTPClient::connected, this, [this] { m_smtpConnected = true; });
    connect(m_smtp.get(), &TmsSMTPClient::disconnected, this, [this] { m_smtpConnected = false; });
    connect(m_pop.get(), &TmsPOPClient::connected, this, [this] { m_popConnected = true; });
    connect(m_pop.get(), &TmsPOPClient::disconnected, this, [this] { m_popConnected = false; });
}

// The cursors are deleted by hand because the base class would delete remaining children only
// after the members, the database among them, are gone. closeStore() returns at once when the
// store is not open, so a module that was never opened can be destroyed as well.
TDataModule1::~TDataModule1()
{
    closeStore();
    // Cursors go before the store they read.
    qDeleteAll(m_allCursors);
    m_allCursors.clear();
    // A module created later may have registered itself meanwhile; its pointer must not be cleared
    // by the older one.
    if (liveInstance == this)
        liveInstance = nullptr;
}

TDataModule1* TDataModule1::instance()
{
    return liveInstance;
}

// Builds one closed cursor from its line in the list and adds it to m_allCursors, which the
// destructor, anyTableEditing() and a failed opening go through. It runs from the constructor's
// initialisers, so it may use only what is already constructed there.
TmeDBISAMTable* TDataModule1::makeCursor(TmeDBISAMTable* const TDataModule1::*member)
{
    const CursorEntry& entry = entryOf(member);
    auto* t = new TmeDBISAMTable(this);
    t->setDatabase(&m_database);
    t->setTableName(QString::fromUtf16(entry.fileName));
    t->setIndexName(QString::fromUtf16(entry.indexName));
    // Lookup and private cursors get no definition: they depend on the main cursor of the same
    // file having been opened before them.
    if (entry.role == CursorRole::Main) {
        // Main cursors create what is missing, with the current structure; copies open what exists.
        const Schema::TableSpec& schema = Schema::table(t->tableName());
        t->setDefinition(schema.def);
        t->AutoCreate = true;
        t->LockStructure = true;
        t->NewUserMajorVersion = 1;
        t->NewUserMinorVersion = schema.minorVersion;
    }
    m_allCursors << t;
    return t;
}

// ---- Opening and closing ----

void TDataModule1::openStore()
{
    // A second call while the store is open does nothing. After a failed opening m_open is still
    // false, so the opening can be tried again.
    if (m_open)
        return;
    // 1. Folders, transcripts, colours, permissions; the store's directory.
    QDir program(m_programFolder);
    // mkpath() also succeeds when the folder is already there. Logs is made before the transcript
    // files in it are named.
    program.mkpath(QStringLiteral("Attachments"));
    program.mkpath(QStringLiteral("Logs"));
    m_smtp->setTranscriptFile(program.filePath(QStringLiteral("Logs/SMTPEmailLog.txt")));
    m_pop->setTranscriptFile(program.filePath(QStringLiteral("Logs/POP3EmailLog.txt")));
    readCustomColors();
    // Permissions left from an earlier opening are dropped and the insert defaults switched on
    // again; the gated flag stays as installGates() set it.
    for (Gate& g : m_gates) {
        g.post = g.cancel = g.scrolling = false;
        g.insertDefaults = true;
    }
    m_database.open(program.filePath(QStringLiteral("Data")));

    // 2. Older tables brought up to date.
    Schema::bringTablesUpToDate(m_database);
    // Before the cursors read their lists, so that an existing store's first opening already uses them.
    if (m_database.tableExists(QStringLiteral("ProductIDs.DAT")))
        Schema::ensureLookupIndexes(m_database);

    // 3. Every table, in the fixed order.
    QList<CursorEntry> opening = cursorEntries();
    // A copy is sorted, so the static list keeps its closing order for closeStore(). The steps
    // start with UserTable (1), VersionsTable (2) and ProductTable (3), although ProductTable
    // stands before VersionsTable in the list.
    std::stable_sort(opening.begin(), opening.end(),
                     [](const CursorEntry& a, const CursorEntry& b) { return a.openStep < b.openStep; });
    // The opening is all or nothing for the cursors: if one fails, those already open are closed
    // and the error goes on to the caller.
    try {
        for (const CursorEntry& entry : std::as_const(opening)) {
            // OpenUp() works with the definition and the AutoCreate setting that makeCursor() gave
            // the main cursors; the others open a file that must exist by then.
            if (entry.role == CursorRole::Main)
                cursorOf(entry)->OpenUp();
            else
                cursorOf(entry)->open();
        }
    } catch (...) {
        for (TmeDBISAMTable* t : std::as_const(m_allCursors))
            t->close();
        throw;
    }
    // Needed a second time for a new store: the call above is skipped while ProductIDs.DAT does
    // not exist, and the main cursors have created the tables only now.
    Schema::ensureLookupIndexes(m_database);
    // RegistrationTable opens at step 5 and ProdIDSLookupTable at step 11, so whatever the
    // registration's opening triggered found the look-up closed and followKey() skipped it. The
    // range is set here once both are open.
    followRegistrationProduct();
    // Set before the remaining steps, so that closeStore() has its effect even if one of them
    // throws.
    m_open = true;

    // 4. Currency list, seeds. A list built before the currencies were seeded would be empty until the
    // next start, so it is built again when seeding added any.
    rebuildCurrencyList();
    // seedTable() stands to the left of "||" on purpose: the other way round, the first table that
    // was seeded would keep the later ones from being seeded at all.
    bool seeded = false;
    for (TmeDBISAMTable* t : {MailBoxTable, BugTrackCustomTable, RequestTrackCustomTable, CurrencyTable})
        seeded = Schema::seedTable(*t) || seeded;
    // The two category cursors are separate from the cursors that were seeded, so they are
    // refreshed to see the added records.
    if (seeded) {
        rebuildCurrencyList();
        m_bugCategories->refresh();
        m_requestCategories->refresh();
    }

    // 5. Current mail accounts.
    if (!m_settings.smtpDescription.isEmpty())
        SMTPTable->findKey({m_settings.smtpDescription});
    // Without a stored description the cursor stays on the record where the opening left it.
    if (!m_settings.pop3Description.isEmpty())
        Pop3Table->findKey({m_settings.pop3Description});

    // 6. Active currency, parsers without sender.
    setActiveCurrency();
    // From here on the count is as current as the last call, so code that changes a parser's
    // sender has to ask for a recount.
    recountParsersWithoutSender();
}

// Does nothing on a closed store, so it may be called more than once. The cursors are closed in
// the order of the list before the database under them.
void TDataModule1::closeStore()
{
    if (!m_open)
        return;
    for (const CursorEntry& entry : cursorEntries())
        cursorOf(entry)->close();
    m_database.close();
    m_open = false;
}

// Covers the look-up and private cursors as well as the main ones, since makeCursor() registers
// them all in the same list.
bool TDataModule1::anyTableEditing() const
{
    for (const TmeDBISAMTable* t : m_allCursors)
        if (t->isEditing())
            return true;
    return false;
}

// ---- Gates ----

void TDataModule1::installGates()
{
    for (const CursorEntry& entry : cursorEntries()) {
        if (entry.role != CursorRole::Main)
            continue;
        TmeDBISAMTable* t = cursorOf(entry);
        // Every main cursor carries the insert-default switch; the gated ones their permissions too.
        Gate gate;
        // An ungated main cursor gets an entry too, for its insertDefaults switch. Its other flags
        // stay unused, because the handlers below are not set for it.
        gate.gated = entry.gated;
        m_gates.insert(t, gate);
        if (!entry.gated)
            continue;
        // The permission is used up by the post it lets through, also when the store then refuses the
        // record, so that no later implicit post can ride on it.
        t->BeforePost = [this](TmeDBISAMTable& table) { return std::exchange(m_gates[&table].post, false); };
        // Works like the post gate: std::exchange() returns the permission and clears it in one
        // step, so one allowCancel() is good for one cancel.
        t->BeforeCancel = [this](TmeDBISAMTable& table) { return std::exchange(m_gates[&table].cancel, false); };
        // The flag is up between the two handlers, and isScrolling() reports it. Whoever replaces
        // AfterScroll must call this handler, or the flag stays up after the first move.
        t->BeforeScroll = [this](TmeDBISAMTable& table) { m_gates[&table].scrolling = true; };
        t->AfterScroll = [this](TmeDBISAMTable& table) { m_gates[&table].scrolling = false; };
    }
}

// Has no effect on an ungated cursor or on a copy without a gate entry; find() is used so that
// asking does not create an entry. The permission waits until the next post, whoever starts it.
void TDataModule1::allowPost(TmeDBISAMTable& table)
{
    if (auto it = m_gates.find(&table); it != m_gates.end() && it->gated)
        it->post = true;
}

void TDataModule1::allowCancel(TmeDBISAMTable& table)
{
    if (auto it = m_gates.find(&table); it != m_gates.end() && it->gated)
        it->cancel = true;
}

bool TDataModule1::postAllowed(const TmeDBISAMTable& table) const
{
    return m_gates.value(&table).post;
}

bool TDataModule1::cancelAllowed(const TmeDBISAMTable& table) const
{
    return m_gates.value(&table).cancel;
}

bool TDataModule1::isScrolling(const TmeDBISAMTable& table) const
{
    return m_gates.value(&table).scrolling;
}

// Giving the permission directly before the post leaves no gap in which another post could use it
// up. The result is that of post().
bool TDataModule1::savePost(TmeDBISAMTable& table)
{
    allowPost(table);
    return table.post();
}

bool TDataModule1::saveCancel(TmeDBISAMTable& table)
{
    allowCancel(table);
    return table.cancel();
}

// Lets code that fills a new record itself keep the AfterInsert handlers from writing their
// values. The switch stays as set until it is changed back or the store is opened again, which
// turns it on.
void TDataModule1::setInsertDefaults(TmeDBISAMTable& table, bool on)
{
    m_gates[&table].insertDefaults = on;
}

bool TDataModule1::defaultsOn(TmeDBISAMTable& table) const
{
    return m_gates.value(&table, Gate()).insertDefaults;
}

// ---- Values of a new record ----

void TDataModule1::installInsertDefaults()
{
    // Field names are given as plain Latin-1 literals; this helper turns them into what setValue()
    // takes.
    auto set = [](TmeDBISAMTable& t, const char* field, const QVariant& value) {
        t.setValue(QLatin1String(field), value);
    };
    // This and the handlers below ask defaultsOn() at the time of the insert, so the switch can be
    // changed between two inserts without installing anything again.
    UserTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "Country", m_settings.defaultCountry);
        set(t, "ValidEmail", false);
        set(t, "NoSolicit", false);
    };
    ProductTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "RegIDAddRule", 1);
        set(t, "PasswordAddRule", 1);
        set(t, "Price", QVariant::fromValue(Money()));
        set(t, "UpgradePrice", QVariant::fromValue(Money()));
        set(t, "KeyGenerator", 1);
    };
    // NumUpgrades starts at 0, which the grid shows as "No" through the rule in
    // installDisplayTexts().
    RegistrationTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "Quantity", 1);
        set(t, "DateBought", QDate::currentDate());
        set(t, "Fraud", false);
        set(t, "NumUpgrades", 0);
        set(t, "Currency", m_settings.defaultCurrency);
    };
    // The latest registration ID number is found before the upgrade is started (it walks the upgrades).
    UpgradeTable->BeforeInsert = [this](TmeDBISAMTable&) { m_latestRegistrationIdNum = latestRegistrationIdNum(); };
    // Copies the registration number, user and product from the current registration, so
    // RegistrationTable must stand on the registration being upgraded when the insert starts. The
    // date, quantity and currency are those of a new sale, not of the registration.
    UpgradeTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "RegNum", RegistrationTable->value(QStringLiteral("RegNum")));
        set(t, "UserNum", RegistrationTable->value(QStringLiteral("UserNum")));
        const QVariant productId = RegistrationTable->value(QStringLiteral("ProductID"));
        set(t, "ProductID", productId);
        set(t, "Quantity", 1);
        set(t, "DateBought", QDate::currentDate());
        set(t, "Fraud", false);
        set(t, "Currency", m_settings.defaultCurrency);
        // The number was put aside by BeforeInsert; by now the cursor is on the new record and
        // could not be searched without leaving it. It is 0 when neither an upgrade nor the
        // registration has an ID.
        if (!m_settings.newUpgradeRegIDBlank)
            set(t, "ProductIDNum", m_latestRegistrationIdNum);
        // findKey() searches the index in use, and the cursor list does not give this look-up the
        // one needed here. The index stays selected afterwards, so other users of this cursor must
        // choose their own before searching.
        ProductLookupTable->setIndexName(QStringLiteral("ProductTableIndex1"));
        // With a blank or unknown product the versions and the price are left unset. Otherwise the
        // current version and the version bought both start at the product's own version.
        if (!productId.toString().isEmpty() && ProductLookupTable->findKey({productId})) {
            const QVariant version = ProductLookupTable->value(QStringLiteral("VersionNum"));
            set(t, "CurrVersionNum", version);
            set(t, "VersionBoughtNum", version);
            set(t, "Price", ProductLookupTable->value(QStringLiteral("UpgradePrice")));
        }
    };
    RegReplysTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (defaultsOn(t))
            set(t, "EMailAttachment", 0);
    };
    EMailParserTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "PartialMatch", false);
        set(t, "HasItems", 0);
    };
    // A new rule belongs to the parser that the main parser cursor stands on, not to the one in
    // the parser copy, although the rules follow both cursors.
    EMailParserItemsTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "ParserNum", EMailParserTable->value(QStringLiteral("ParserNum")));
        set(t, "DataRules", 2);
        set(t, "Positioning", 1);
        set(t, "Row", 0);
        set(t, "Col", 0);
        set(t, "Match", 1);
        set(t, "CopyChars", 1);
        set(t, "ForwardCopy", true);
        set(t, "MatchCaseSensitive", true);
        set(t, "MatchWholeWords", false);
        set(t, "UntilFoundCaseSensitive", true);
        set(t, "UntilFoundWholeWords", false);
    };
    EMailsTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "Deleted", false);
        set(t, "New", true);
    };
    // 25 is the standard SMTP port.
    SMTPTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "Port", 25);
        set(t, "CopyOrigOnReply", true);
        set(t, "ReplyDelimeter", QStringLiteral(">"));
    };
    // 110 is the standard POP3 port.
    Pop3Table->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "Port", 110);
        set(t, "DeleteFromServer", 0);
    };
    // Product and version come from setBugWindowProduct(), so that has to be called before the
    // insert. Priority 1 is shown as "Low".
    BugTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "ProductIndex", m_bugWindowProduct);
        set(t, "AffectedVersion", m_bugWindowVersion);
        set(t, "Priority", 1);
        set(t, "Status", m_settings.bugStatus);
        set(t, "ProblemType", m_settings.bugType);
        set(t, "OS", m_settings.bugOS);
        set(t, "DateOpened", QDate::currentDate());
    };
    // Takes the product of the same call as the bugs, but no version: a request has no affected
    // version to fill.
    RequestsTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "ProductIndex", m_bugWindowProduct);
        set(t, "Priority", 1);
        set(t, "Status", m_settings.requestStatus);
        set(t, "RequestType", m_settings.requestType);
        set(t, "DateOpened", QDate::currentDate());
    };
    for (TmeDBISAMTable* t : {MailBoxTable, CurrencyTable})
        t->AfterInsert = [this, set](TmeDBISAMTable& table) {
            if (defaultsOn(table))
                set(table, "Permission", 2);
        };
}

// ---- Links between cursors ----

void TDataModule1::installLinks()
{
    // Parser rules follow their parser, from the main parser cursor and from the parser copy. A new
    // parser gets its number when posted, without moving: the main cursor's record change counts too.
    auto followParser = [this](TmeDBISAMTable& parsers) {
        if (parsers.active())
            followKey(*EMailParserItemsTable, parsers.value(QStringLiteral("ParserNum")));
    };
    // AfterScroll holds one function, and the gate has already put its own there. It is kept and
    // called first, so that the scrolling flag is down again before the rules cursor is moved.
    const auto mainScroll = EMailParserTable->AfterScroll;
    EMailParserTable->AfterScroll = [mainScroll, followParser](TmeDBISAMTable& t) {
        if (mainScroll)
            mainScroll(t);
        followParser(t);
    };
    connect(EMailParserTable, &TmeDBISAMTable::currentChanged, this,
            [this, followParser] { followParser(*EMailParserTable); });
    // Assigned directly: the copy is not gated and so has no earlier handler to keep.
    EMailParserLookupTable->AfterScroll = followParser;

    // The unused IDs offered for a sale follow the current registration's product: whenever its value
    // may have changed (a move, an insert, a typed product, a post, a cancel) the record says so.
    const auto registrationScroll = RegistrationTable->AfterScroll;
    // The gate's handler is kept here for the same reason as for the parsers above.
    RegistrationTable->AfterScroll = [this, registrationScroll](TmeDBISAMTable& t) {
        if (registrationScroll)
            registrationScroll(t);
        followRegistrationProduct();
    };
    connect(RegistrationTable, &TmeDBISAMTable::currentChanged, this, &TDataModule1::followRegistrationProduct);

    // Turns the two version numbers of a sale into labels. versionLabel() moves
    // VersionLookupTable, so its position must not be relied on after a sale has been read.
    auto versionsOf = [this](TmeDBISAMTable& sale) {
        sale.setValue(QStringLiteral("CurrVersion"), versionLabel(sale.value(QStringLiteral("CurrVersionNum"))));
        sale.setValue(QStringLiteral("VersionBought"), versionLabel(sale.value(QStringLiteral("VersionBoughtNum"))));
    };
    RegistrationTable->OnCalcFields = versionsOf;
    UpgradeTable->OnCalcFields = versionsOf;
    EMailsTable->OnCalcFields = [](TmeDBISAMTable& t) { t.setValue(QStringLiteral("CalcAttachImage"), QString()); };
}

// Narrows the offered IDs to the current registration's product. While the registrations are
// closed an empty key is used, so the IDs of the previous product do not stay on offer.
void TDataModule1::followRegistrationProduct()
{
    const QVariant product =
        RegistrationTable->active() ? RegistrationTable->value(QStringLiteral("ProductID")) : QVariant();
    followKey(*ProdIDSLookupTable, product);
}

// ---- How fields are shown ----

QString TDataModule1::moneyInRecordCurrency(TmeDBISAMTable& table, const QVariant& value) const
{
    // Only a missing amount is blank; an amount of zero is formatted like the others.
    if (!value.isValid() || value.isNull())
        return QString();
    const Money amount = value.value<Money>();
    const int currency = numberOf(table.value(QStringLiteral("Currency")));
    // A sale without a currency looks for number 0. If that, or whatever number it has, is not in
    // the list from rebuildCurrencyList(), the amount is formatted without symbols of its own.
    if (auto it = m_currencies.find(currency); it != m_currencies.end())
        return m_formats.moneyText(amount, *it, false);
    return m_formats.moneyText(amount, false);
}

// Returns an empty text for a null, zero or negative number, for a number not found and while the
// versions are closed. The search relies on the VersionNum index from the cursor list, so that
// index has to stay selected.
QString TDataModule1::versionLabel(const QVariant& versionNum)
{
    const int num = numberOf(versionNum);
    if (num <= 0 || !VersionLookupTable->active())
        return QString();
    // Sales are calculated while grids are being drawn, so the controls are held off around the
    // move of this shared cursor. There is one way out from here on, which keeps the two calls
    // paired.
    VersionLookupTable->disableControls();
    QString label;
    if (VersionLookupTable->findKey({num}))
        label = VersionLookupTable->value(QStringLiteral("Version")).toString();
    VersionLookupTable->enableControls();
    return label;
}

// One category table holds several kinds of entry, told apart by type: a bug's Status 2 is
// searched for as {1, 2} and its OS 2 as {3, 2}. The callers pass the private cursors, so the
// search does not move the cursor the category records are edited with.
QString TDataModule1::categoryText(TmeDBISAMTable* categories, int type, const QVariant& value)
{
    const int num = numberOf(value);
    if (num <= 0 || !categories->active())
        return QString();
    if (!categories->findKey({type, num}))
        return QString();
    return categories->value(QStringLiteral("Description")).toString();
}

void TDataModule1::installDisplayTexts()
{
    // Sales are shown in the currency of their own record, so two rows of one grid can carry
    // different symbols. Product, version and fee amounts have no such field and use the rule
    // further down.
    auto recordCurrency = [this](TmeDBISAMTable& t, const QVariant& v) { return moneyInRecordCurrency(t, v); };
    for (TmeDBISAMTable* sale : {RegistrationTable, UpgradeTable})
        for (const char* f : {"Price", "NetIncome", "FeeAmount", "TaxAmount"})
            sale->setGetTextRule(QLatin1String(f), recordCurrency);

    auto activeCurrency = [this](TmeDBISAMTable&, const QVariant& v) {
        return v.isNull() ? QString() : m_formats.moneyText(v.value<Money>(), false);
    };
    for (TmeDBISAMTable* t : {ProductTable, VersionsTable})
        for (const char* f : {"Price", "UpgradePrice"})
            t->setGetTextRule(QLatin1String(f), activeCurrency);
    for (const char* f : {"BasicFee", "MinFee", "Discount", "Charges", "PerOrderCharge"})
        FeesTable->setGetTextRule(QLatin1String(f), activeCurrency);

    // Long texts are not drawn in a cell; the dots tell that there is one.
    auto ellipsis = [](TmeDBISAMTable&, const QVariant& v) {
        return v.isNull() || v.toString().isEmpty() ? QString() : QStringLiteral("...");
    };
    RegistrationTable->setGetTextRule(QStringLiteral("EMail"), ellipsis);
    UpgradeTable->setGetTextRule(QStringLiteral("EMail"), ellipsis);
    RegReplysTable->setGetTextRule(QStringLiteral("Text"), ellipsis);
    EMailNotesTable->setGetTextRule(QStringLiteral("Text"), ellipsis);

    // The stored number is a count and only the text is Yes or No, so code that needs the count
    // must read the value and not the text.
    RegistrationTable->setGetTextRule(QStringLiteral("NumUpgrades"), [](TmeDBISAMTable&, const QVariant& v) {
        return numberOf(v) <= 0 ? QStringLiteral("No") : QStringLiteral("Yes");
    });
    EMailParserTable->setGetTextRule(QStringLiteral("HasItems"), [](TmeDBISAMTable&, const QVariant& v) {
        return numberOf(v) <= 0 ? QStringLiteral("Empty") : QStringLiteral("...");
    });
    auto priority = [](TmeDBISAMTable&, const QVariant& v) {
        // A missing priority or a number outside 1 to 3 gives an empty cell.
        switch (numberOf(v)) {
        case 1:
            return QStringLiteral("Low");
        case 2:
            return QStringLiteral("Medium");
        case 3:
            return QStringLiteral("High");
        default:
            return QString();
        }
    };
    BugTable->setGetTextRule(QStringLiteral("Priority"), priority);
    RequestsTable->setGetTextRule(QStringLiteral("Priority"), priority);
    // Binds a cursor and a type into a rule. The types passed below must match those under which
    // the entries are stored in the category table.
    auto category = [this](TmeDBISAMTable* categories, int type) {
        return
            [this, categories, type](TmeDBISAMTable&, const QVariant& v) { return categoryText(categories, type, v); };
    };
    BugTable->setGetTextRule(QStringLiteral("Status"), category(m_bugCategories, 1));
    BugTable->setGetTextRule(QStringLiteral("ProblemType"), category(m_bugCategories, 2));
    BugTable->setGetTextRule(QStringLiteral("OS"), category(m_bugCategories, 3));
    RequestsTable->setGetTextRule(QStringLiteral("Status"), category(m_requestCategories, 1));
    RequestsTable->setGetTextRule(QStringLiteral("RequestType"), category(m_requestCategories, 2));
    auto version = [this](TmeDBISAMTable&, const QVariant& v) { return versionLabel(v); };
    for (const char* f : {"AffectedVersion", "FixedVersion"})
        BugTable->setGetTextRule(QLatin1String(f), version);
    RequestsTable->setGetTextRule(QStringLiteral("ImplementedVersion"), version);

    // The decimal symbol is read each time a value is shown, so a later change of the active
    // currency takes effect without installing the rules again.
    auto percent = [this](TmeDBISAMTable&, const QVariant& v) {
        return percentText(v, m_formats.activeCurrency().decimalSymbol);
    };
    for (const char* f : {"PercentFee", "PercentDiscount", "PercentTax"})
        FeesTable->setGetTextRule(QLatin1String(f), percent);
}

void TDataModule1::installDateTexts()
{
    // Dates in the program's short date format (the store keeps them as ISO text).
    auto shortDate = [this](TmeDBISAMTable&, const QVariant& v) {
        const QDate date = v.toDate();
        return date.isValid() ? m_formats.shortDateText(date) : QString();
    };
    // A date's text reads back in the same format (ISO text too); an empty or unreadable text is no date.
    auto typedDate = [this](TmeDBISAMTable&, const QString& typed) {
        const QDate date = m_formats.readShortDate(typed);
        return date.isValid() ? QVariant(date) : QVariant();
    };
    // Goes through all cursors, copies included, and finds the date fields in the schema, so a
    // Date field added there gets both rules without a change here.
    for (const CursorEntry& entry : cursorEntries()) {
        TmeDBISAMTable* t = cursorOf(entry);
        // The definition is looked up by table name, which works on cursors that are not open yet.
        for (const FieldDef& f : Schema::definition(t->tableName()).fields) {
            // Date-time fields have a different type and are passed over; the mail's own rule
            // follows below.
            if (f.type == FieldType::Date) {
                t->setGetTextRule(f.name, shortDate);
                t->setSetTextRule(f.name, typedDate);
            }
        }
    }
    // A mail's date and time (the one date-time field) is always shown month first.
    EMailsTable->setGetTextRule(QStringLiteral("Date"), [this](TmeDBISAMTable&, const QVariant& v) {
        return m_formats.mailDateTimeText(v.toDateTime());
    });
    // A mail that is not new shows an empty cell instead of "No".
    EMailsTable->setGetTextRule(QStringLiteral("New"), [](TmeDBISAMTable&, const QVariant& v) {
        return v.toBool() ? QStringLiteral("Yes") : QString();
    });
}

void TDataModule1::installEndMarkerRules()
{
    // A token or stop text ending in a blank is stored with the end marker after it, so the blank is
    // kept wherever the text goes; it is shown and searched for without the marker.
    for (const char* f : {"Token", "UntilFound"}) {
        // The two rules belong together: the one for reading takes off what the one for writing
        // adds. Code that reads the value itself gets the marker with it.
        EMailParserItemsTable->setGetTextRule(
            QLatin1String(f), [](TmeDBISAMTable&, const QVariant& v) { return withoutEndMarker(v.toString()); });
        EMailParserItemsTable->setSetTextRule(
            QLatin1String(f), [](TmeDBISAMTable&, const QString& typed) { return QVariant(withEndMarker(typed)); });
    }
}

void TDataModule1::installPasswordRules()
{
    // Mail account passwords: shown (to the mail clients) in the clear, stored encrypted. A value the
    // old scrambling wrote is stored again encrypted when its record is next saved.
    for (TmeDBISAMTable* accounts : {Pop3Table, SMTPTable}) {
        // The rule works on the text of the field; value() still returns the encrypted form, which
        // is what the post handler below reads.
        accounts->setGetTextRule(QStringLiteral("Password"), [this](TmeDBISAMTable&, const QVariant& v) {
            try {
                return clearPassword(v.toString());
            } catch (const PasswordVaultError&) {
                return QString(); // the log-in that needs it reports the error
            }
        });
        accounts->setSetTextRule(QStringLiteral("Password"), [this](TmeDBISAMTable&, const QString& typed) {
            return QVariant(storedPassword(typed));
        });
        // Runs after any gate the table has: a refused post re-encrypts nothing.
        const TmeDBISAMTable::Gate gate = accounts->BeforePost;
        // The earlier handler, if there is one, is captured by copy and asked first. The account
        // tables are not gated at present, so the test for an empty function is needed.
        accounts->BeforePost = [this, gate](TmeDBISAMTable& t) {
            if (gate && !gate(t))
                return false;
            const QString stored = t.value(QStringLiteral("Password")).toString();
            // The value is decrypted and encrypted again before the post goes on, so the new form
            // is written in the same save. A value already in the current form is not touched.
            if (PasswordVault::needsReencryption(stored))
                t.setValue(QStringLiteral("Password"), storedPassword(clearPassword(stored)));
            return true;
        };
    }
}

// Throws PasswordVaultError when the text cannot be decrypted, so callers have to be ready for it.
// The display rule turns the error into an empty text.
QString TDataModule1::clearPassword(const QString& stored) const
{
    return m_vault.decrypt(stored, m_settings.securityKey);
}

// Typed passwords and those encrypted again on saving both pass through here, so the limit holds
// for both: of 45 characters the first 40 are kept.
QString TDataModule1::storedPassword(const QString& password) const
{
    // A password keeps the length the account tables always allowed.
    return m_vault.encrypt(password.left(40));
}

// ---- Shared look-ups ----

void TDataModule1::recountParsersWithoutSender()
{
    int count = 0;
    TmeDBISAMTable& parsers = *EMailParserLookupTable;
    // The cursor is shared, and installLinks() lets the parser rules follow its moves, so it has
    // to end where it started.
    const auto mark = parsers.getBookmark();
    parsers.disableControls();
    for (parsers.first(); !parsers.eof(); parsers.next())
        if (parsers.value(QStringLiteral("FromEmail")).toString().isEmpty())
            ++count;
    // The position is restored before the controls are switched on again, so they find the record
    // they were showing.
    parsers.gotoBookmark(mark);
    parsers.enableControls();
    m_parsersWithoutSender = count;
}

// Walks the currency table once and fills two forms of it: m_currencies by number, for the amounts
// of sales, and a plain list in table order for the formats. It has to be called again after a
// currency is changed, as neither form follows the table by itself.
void TDataModule1::rebuildCurrencyList()
{
    TmeDBISAMTable& currency = *CurrencyTable;
    const auto mark = currency.getBookmark();
    QList<CurrencySymbols> list;
    // Emptied first, so that a deleted currency does not stay behind.
    m_currencies.clear();
    currency.disableControls();
    for (currency.first(); !currency.eof(); currency.next()) {
        const CurrencySymbols symbols{currency.value(QStringLiteral("Symbol")).toString(),
                                      currency.value(QStringLiteral("DecimalSymbol")).toString(),
                                      currency.value(QStringLiteral("GroupingSymbol")).toString()};
        list << symbols;
        m_currencies.insert(currency.value(QStringLiteral("CurrencyNum")).toInt(), symbols);
    }
    currency.gotoBookmark(mark);
    currency.enableControls();
    m_formats.setCurrencyList(list);
}

void TDataModule1::setActiveCurrency()
{
    // 0 stands for no default currency. In that case, and for a number not in the list, the active
    // currency stays as it is.
    if (m_settings.defaultCurrency == 0)
        return;
    const auto it = m_currencies.constFind(m_settings.defaultCurrency);
    if (it == m_currencies.constEnd())
        return;
    // A copy is shortened: the active currency works with single-character separators, while the
    // entry in m_currencies keeps its full text.
    CurrencySymbols symbols = *it;
    symbols.decimalSymbol = symbols.decimalSymbol.left(1);
    symbols.groupingSymbol = symbols.groupingSymbol.left(1);
    m_formats.setActiveCurrency(symbols);
}

// Takes the ID number of the registration's last upgrade or, while it has none, that of the
// registration itself. The first upgrade thus starts with the ID bought originally and a later one
// with the ID of the upgrade before it.
int TDataModule1::latestRegistrationIdNum()
{
    TmeDBISAMTable& upgrades = *UpgradeTable;
    // Walking the cursor would leave a record that is being edited, so in that case the
    // registration's number is used as well.
    if (upgrades.active() && !upgrades.isEditing() && !upgrades.isEmpty()) {
        const auto mark = upgrades.getBookmark();
        upgrades.disableControls();
        upgrades.last();
        // If the last upgrade has no ID the result is 0; there is no step back to earlier upgrades
        // or to the registration.
        const int num = numberOf(upgrades.value(QStringLiteral("ProductIDNum")));
        upgrades.gotoBookmark(mark);
        upgrades.enableControls();
        return num;
    }
    return RegistrationTable->active() ? numberOf(RegistrationTable->value(QStringLiteral("ProductIDNum"))) : 0;
}

// The values are kept for the bugs and requests inserted from now on; existing records are not
// changed.
void TDataModule1::setBugWindowProduct(int productIndex, int versionNum)
{
    m_bugWindowProduct = productIndex;
    m_bugWindowVersion = versionNum;
}

void TDataModule1::readCustomColors()
{
    // The file is read at each opening of the store, so the previous list is dropped instead of
    // being added to.
    m_customColors.clear();
    // From the program folder: the current folder depends on how the program was started.
    QFile file(QDir(m_programFolder).filePath(QStringLiteral("Colors.txt")));
    // The file is optional: without it the list of colours is empty and the opening goes on.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // One colour per line, kept as text in the order of the file; blank lines are left out and
        // nothing is checked here.
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            m_customColors << line;
    }
}
