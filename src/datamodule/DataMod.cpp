#include "datamodule/DataMod.h"

#include "mailout/TmsMessage.h"
#include "mailout/TmsPOPClient.h"
#include "mailout/TmsSMTPClient.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cmath>

namespace {
TDataModule1* liveInstance = nullptr;

const QChar endMarker(0x00FF);

// "##.##%": at most two decimals, no forced digits.
QString percentText(const QVariant& value, const QString& decimalSymbol)
{
    if (!value.isValid() || value.isNull())
        return QString();
    const double rounded = std::round(std::abs(value.toDouble()) * 100.0) / 100.0;
    QString text = QString::number(rounded, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("0"))
        text.clear();
    else if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    text.replace(QLatin1Char('.'), decimalSymbol.isEmpty() ? QStringLiteral(".") : decimalSymbol.left(1));
    if (value.toDouble() < 0 && !text.isEmpty())
        text.prepend(QLatin1Char('-'));
    return text + QLatin1Char('%');
}

int numberOf(const QVariant& v)
{
    return v.isNull() ? 0 : v.toInt();
}
} // namespace

TDataModule1::TDataModule1(Settings& settings, DisplayFormats& formats, const QString& programFolder, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_formats(formats),
      m_programFolder(programFolder),
      m_message(std::make_unique<TmsMessage>()),
      m_smtp(std::make_unique<TmsSMTPClient>(m_message.get())),
      m_pop(std::make_unique<TmsPOPClient>(m_message.get())),
      m_bugCategories(makeCursor(QStringLiteral("BugTrackCustom.DAT"), QStringLiteral("Index"))),
      m_requestCategories(makeCursor(QStringLiteral("RequestTrackCustom.DAT"), QStringLiteral("Index"))),
      UserTable(makeCursor(QStringLiteral("Users.DAT"), QStringLiteral("NameIndex"))),
      ProductTable(makeCursor(QStringLiteral("Products.DAT"), QStringLiteral("ProductName"))),
      VersionsTable(makeCursor(QStringLiteral("Versions.DAT"), QString())),
      ProductIDTable(makeCursor(QStringLiteral("ProductIDs.DAT"), QString())),
      RegistrationTable(makeCursor(QStringLiteral("Registrations.DAT"), QString())),
      UpgradeTable(makeCursor(QStringLiteral("Upgrades.DAT"), QStringLiteral("RegNum"))),
      FeesTable(makeCursor(QStringLiteral("Fees.DAT"), QStringLiteral("Description"))),
      CurrencyTable(makeCursor(QStringLiteral("Currency.DAT"), QString())),
      RegReplysTable(makeCursor(QStringLiteral("RegistrationReplys.DAT"), QStringLiteral("Description"))),
      EMailParserTable(makeCursor(QStringLiteral("EMailParsers.DAT"), QStringLiteral("Description"))),
      EMailParserItemsTable(makeCursor(QStringLiteral("EMailParserItems.DAT"), QStringLiteral("ParserNum"))),
      EMailsTable(makeCursor(QStringLiteral("EMails.DAT"), QStringLiteral("Date"))),
      MailBoxTable(makeCursor(QStringLiteral("MailBoxes.DAT"), QString())),
      Pop3Table(makeCursor(QStringLiteral("Pop3.DAT"), QString())),
      SMTPTable(makeCursor(QStringLiteral("SMTP.DAT"), QString())),
      SignatureTable(makeCursor(QStringLiteral("Signatures.DAT"), QString())),
      EMailNotesTable(makeCursor(QStringLiteral("EMailNotes.DAT"), QString())),
      EmailsToSendTable(makeCursor(QStringLiteral("EmailsToSend.DAT"), QStringLiteral("SMTPDescription"))),
      BugTable(makeCursor(QStringLiteral("Bugs.DAT"), QStringLiteral("IssueNum"))),
      RequestsTable(makeCursor(QStringLiteral("Requests.DAT"), QStringLiteral("IssueNum"))),
      BugTrackCustomTable(makeCursor(QStringLiteral("BugTrackCustom.DAT"), QStringLiteral("Index"))),
      RequestTrackCustomTable(makeCursor(QStringLiteral("RequestTrackCustom.DAT"), QStringLiteral("Index"))),
      UserLookupTable(makeCursor(QStringLiteral("Users.DAT"), QString())),
      ProductLookupTable(makeCursor(QStringLiteral("Products.DAT"), QString())),
      ProductIDSLookupTable(makeCursor(QStringLiteral("ProductIDs.DAT"), QStringLiteral("ProductNum"))),
      ProdIDSLookupTable(makeCursor(QStringLiteral("ProductIDs.DAT"), QStringLiteral("ProductNum"))),
      FeesLookupTable(makeCursor(QStringLiteral("Fees.DAT"), QString())),
      RegReplysLookupTable(makeCursor(QStringLiteral("RegistrationReplys.DAT"), QStringLiteral("ByProdNum"))),
      EMailParserLookupTable(makeCursor(QStringLiteral("EMailParsers.DAT"), QStringLiteral("FromEmail"))),
      VersionLookupTable(makeCursor(QStringLiteral("Versions.DAT"), QStringLiteral("VersionNum"))),
      EMailMessage(*m_message),
      SendClient(*m_smtp),
      POPClient(*m_pop)
{
    liveInstance = this;
    // Lookup copies open what exists; main cursors create what is missing.
    const QList<TmeDBISAMTable*> mains{UserTable,         ProductTable,   VersionsTable,         ProductIDTable,
                                       RegistrationTable, UpgradeTable,   FeesTable,             CurrencyTable,
                                       RegReplysTable,    EMailParserTable, EMailParserItemsTable, EMailsTable,
                                       MailBoxTable,      Pop3Table,      SMTPTable,             SignatureTable,
                                       EMailNotesTable,   EmailsToSendTable, BugTable,           RequestsTable,
                                       BugTrackCustomTable, RequestTrackCustomTable};
    for (TmeDBISAMTable* t : mains)
        prepareMainCursor(t);
    ProductIDTable->setFilter(QStringLiteral("UserNum = NULL"));
    ProductIDTable->setFiltered(true);
    ProdIDSLookupTable->setFilter(QStringLiteral("UserNum = NULL"));
    ProdIDSLookupTable->setFiltered(true);
    ProdIDSLookupTable->setOnFilterRecord([this](TmeDBISAMTable& ids) {
        const QString product = RegistrationTable->active() ? RegistrationTable->value(QStringLiteral("ProductID")).toString()
                                                            : QString();
        return ids.value(QStringLiteral("ProductNum")).toString().compare(product, Qt::CaseInsensitive) == 0;
    });
    UpgradeTable->setMasterSource(RegistrationTable, {QStringLiteral("RegNum")});
    EMailsTable->addCalculatedField(QStringLiteral("CalcAttachImage"), FieldType::String, 1);
    for (TmeDBISAMTable* sale : {RegistrationTable, UpgradeTable}) {
        sale->addCalculatedField(QStringLiteral("CurrVersion"), FieldType::String, 10);
        sale->addCalculatedField(QStringLiteral("VersionBought"), FieldType::String, 10);
    }

    installGates();
    installInsertDefaults();
    installDisplayTexts();
    installLinks();

    connect(m_smtp.get(), &TmsSMTPClient::connected, this, [this] { m_smtpConnected = true; });
    connect(m_smtp.get(), &TmsSMTPClient::disconnected, this, [this] { m_smtpConnected = false; });
    connect(m_pop.get(), &TmsPOPClient::connected, this, [this] { m_popConnected = true; });
    connect(m_pop.get(), &TmsPOPClient::disconnected, this, [this] { m_popConnected = false; });
}

TDataModule1::~TDataModule1()
{
    closeStore();
    // Cursors go before the store they read.
    qDeleteAll(m_allCursors);
    m_allCursors.clear();
    if (liveInstance == this)
        liveInstance = nullptr;
}

TDataModule1* TDataModule1::instance()
{
    return liveInstance;
}

TmeDBISAMTable* TDataModule1::makeCursor(const QString& fileName, const QString& indexName)
{
    auto* t = new TmeDBISAMTable(this);
    t->setDatabase(&m_database);
    t->setTableName(fileName);
    t->setIndexName(indexName);
    m_allCursors << t;
    return t;
}

void TDataModule1::prepareMainCursor(TmeDBISAMTable* table)
{
    const Schema::TableSpec& spec = Schema::table(table->tableName());
    table->setDefinition(spec.def);
    table->AutoCreate = true;
    table->LockStructure = true;
    table->NewUserMajorVersion = 1;
    table->NewUserMinorVersion = spec.minorVersion;
}

// ---- Opening and closing ----

void TDataModule1::openStore()
{
    if (m_open)
        return;
    // 1. Folders, transcripts, colours, permissions; the store's directory.
    QDir program(m_programFolder);
    program.mkpath(QStringLiteral("Attachments"));
    program.mkpath(QStringLiteral("Logs"));
    m_smtp->setTranscriptFile(program.filePath(QStringLiteral("Logs/SMTPEmailLog.txt")));
    m_pop->setTranscriptFile(program.filePath(QStringLiteral("Logs/POP3EmailLog.txt")));
    readCustomColors();
    for (Gate& g : m_gates) {
        g.post = g.cancel = g.scrolling = false;
        g.insertDefaults = true;
    }
    m_database.open(program.filePath(QStringLiteral("Data")));

    // 2. Older tables brought up to date.
    Schema::bringTablesUpToDate(m_database);

    // 3. Every table, in the fixed order.
    try {
        for (TmeDBISAMTable* t : {UserTable, VersionsTable, ProductTable, ProductIDTable, RegistrationTable,
                                  UpgradeTable, FeesTable})
            t->OpenUp();
        for (TmeDBISAMTable* t : {UserLookupTable, ProductLookupTable, ProductIDSLookupTable, ProdIDSLookupTable,
                                  FeesLookupTable})
            t->open();
        RegReplysTable->OpenUp();
        RegReplysLookupTable->open();
        VersionLookupTable->open();
        for (TmeDBISAMTable* t : {EMailsTable, EMailParserItemsTable, EMailParserTable})
            t->OpenUp();
        EMailParserLookupTable->open();
        for (TmeDBISAMTable* t : {EMailNotesTable, SMTPTable, Pop3Table, SignatureTable, EmailsToSendTable,
                                  MailBoxTable, BugTrackCustomTable, BugTable, RequestsTable, RequestTrackCustomTable,
                                  CurrencyTable})
            t->OpenUp();
        m_bugCategories->open();
        m_requestCategories->open();
    } catch (...) {
        for (TmeDBISAMTable* t : std::as_const(m_allCursors))
            t->close();
        throw;
    }
    m_open = true;

    // 4. Currency list, seeds. A list built before the currencies were seeded would be empty until the
    // next start, so it is built again when seeding added any.
    rebuildCurrencyList();
    bool seeded = false;
    for (TmeDBISAMTable* t : {MailBoxTable, BugTrackCustomTable, RequestTrackCustomTable, CurrencyTable})
        seeded = Schema::seedTable(*t) || seeded;
    if (seeded) {
        rebuildCurrencyList();
        m_bugCategories->refresh();
        m_requestCategories->refresh();
    }

    // 5. Current mail accounts.
    if (!m_settings.smtpDescription.isEmpty())
        SMTPTable->findKey({m_settings.smtpDescription});
    if (!m_settings.pop3Description.isEmpty())
        Pop3Table->findKey({m_settings.pop3Description});

    // 6. Active currency, parsers without sender.
    setActiveCurrency();
    recountParsersWithoutSender();
}

void TDataModule1::closeStore()
{
    if (!m_open)
        return;
    const QList<TmeDBISAMTable*> order{
        UserTable,       ProductTable,        VersionsTable,        ProductIDTable,    RegistrationTable,
        UpgradeTable,    FeesTable,           UserLookupTable,      ProductLookupTable, ProductIDSLookupTable,
        ProdIDSLookupTable, FeesLookupTable,  VersionLookupTable,   RegReplysTable,    RegReplysLookupTable,
        EMailParserItemsTable, EMailParserTable, EMailParserLookupTable, EMailNotesTable, EMailsTable,
        SMTPTable,       Pop3Table,           SignatureTable,       EmailsToSendTable, MailBoxTable,
        BugTable,        BugTrackCustomTable, RequestsTable,        RequestTrackCustomTable, CurrencyTable};
    for (TmeDBISAMTable* t : order)
        t->close();
    m_bugCategories->close();
    m_requestCategories->close();
    m_database.close();
    m_open = false;
}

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
    for (TmeDBISAMTable* t : {UserTable, ProductTable, VersionsTable, ProductIDTable, RegistrationTable, UpgradeTable,
                              FeesTable, RegReplysTable, EMailParserTable, EMailNotesTable, BugTable, RequestsTable}) {
        Gate gate;
        gate.gated = true;
        m_gates.insert(t, gate);
        // The permission is used up by the post it lets through, also when the store then refuses the
        // record, so that no later implicit post can ride on it.
        t->BeforePost = [this](TmeDBISAMTable& table) { return std::exchange(m_gates[&table].post, false); };
        t->BeforeCancel = [this](TmeDBISAMTable& table) { return std::exchange(m_gates[&table].cancel, false); };
        t->BeforeScroll = [this](TmeDBISAMTable& table) { m_gates[&table].scrolling = true; };
        t->AfterScroll = [this](TmeDBISAMTable& table) { m_gates[&table].scrolling = false; };
    }
    // Tables without gates still carry the insert-default switch.
    for (TmeDBISAMTable* t : {EMailParserItemsTable, EMailsTable, SMTPTable, Pop3Table, MailBoxTable, CurrencyTable})
        m_gates.insert(t, Gate());
}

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
    auto set = [](TmeDBISAMTable& t, const char* field, const QVariant& value) {
        t.setValue(QLatin1String(field), value);
    };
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
        if (!m_settings.newUpgradeRegIDBlank)
            set(t, "ProductIDNum", m_latestRegistrationIdNum);
        ProductLookupTable->setIndexName(QStringLiteral("ProductTableIndex1"));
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
    SMTPTable->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "Port", 25);
        set(t, "CopyOrigOnReply", true);
        set(t, "ReplyDelimeter", QStringLiteral(">"));
    };
    Pop3Table->AfterInsert = [this, set](TmeDBISAMTable& t) {
        if (!defaultsOn(t))
            return;
        set(t, "Port", 110);
        set(t, "DeleteFromServer", 0);
    };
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
    // Parser rules follow their parser, from the main parser cursor and from the parser copy.
    auto followParser = [this](TmeDBISAMTable& parsers) {
        if (EMailParserItemsTable->active() && EMailParserItemsTable->state() == TableState::Browse) {
            const QVariant parser = parsers.value(QStringLiteral("ParserNum"));
            EMailParserItemsTable->setRange({parser}, {parser});
        }
    };
    const auto mainScroll = EMailParserTable->AfterScroll;
    EMailParserTable->AfterScroll = [mainScroll, followParser](TmeDBISAMTable& t) {
        if (mainScroll)
            mainScroll(t);
        followParser(t);
    };
    EMailParserLookupTable->AfterScroll = followParser;

    // The unused IDs offered for a sale follow the current registration's product.
    const auto registrationScroll = RegistrationTable->AfterScroll;
    RegistrationTable->AfterScroll = [this, registrationScroll](TmeDBISAMTable& t) {
        if (registrationScroll)
            registrationScroll(t);
        if (ProdIDSLookupTable->active() && ProdIDSLookupTable->state() == TableState::Browse)
            ProdIDSLookupTable->refresh();
    };

    auto versionsOf = [this](TmeDBISAMTable& sale) {
        sale.setValue(QStringLiteral("CurrVersion"), versionLabel(sale.value(QStringLiteral("CurrVersionNum"))));
        sale.setValue(QStringLiteral("VersionBought"), versionLabel(sale.value(QStringLiteral("VersionBoughtNum"))));
    };
    RegistrationTable->OnCalcFields = versionsOf;
    UpgradeTable->OnCalcFields = versionsOf;
    EMailsTable->OnCalcFields = [](TmeDBISAMTable& t) { t.setValue(QStringLiteral("CalcAttachImage"), QString()); };
}

// ---- How fields are shown ----

QString TDataModule1::moneyInRecordCurrency(TmeDBISAMTable& table, const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return QString();
    const Money amount = value.value<Money>();
    const int currency = numberOf(table.value(QStringLiteral("Currency")));
    if (auto it = m_currencies.find(currency); it != m_currencies.end())
        return m_formats.moneyText(amount, *it, false);
    return m_formats.moneyText(amount, false);
}

QString TDataModule1::versionLabel(const QVariant& versionNum)
{
    const int num = numberOf(versionNum);
    if (num <= 0 || !VersionLookupTable->active())
        return QString();
    VersionLookupTable->disableControls();
    QString label;
    if (VersionLookupTable->findKey({num}))
        label = VersionLookupTable->value(QStringLiteral("Version")).toString();
    VersionLookupTable->enableControls();
    return label;
}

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

    auto ellipsis = [](TmeDBISAMTable&, const QVariant& v) {
        return v.isNull() || v.toString().isEmpty() ? QString() : QStringLiteral("...");
    };
    RegistrationTable->setGetTextRule(QStringLiteral("EMail"), ellipsis);
    UpgradeTable->setGetTextRule(QStringLiteral("EMail"), ellipsis);
    RegReplysTable->setGetTextRule(QStringLiteral("Text"), ellipsis);
    EMailNotesTable->setGetTextRule(QStringLiteral("Text"), ellipsis);

    RegistrationTable->setGetTextRule(QStringLiteral("NumUpgrades"), [](TmeDBISAMTable&, const QVariant& v) {
        return numberOf(v) <= 0 ? QStringLiteral("No") : QStringLiteral("Yes");
    });
    EMailParserTable->setGetTextRule(QStringLiteral("HasItems"), [](TmeDBISAMTable&, const QVariant& v) {
        return numberOf(v) <= 0 ? QStringLiteral("Empty") : QStringLiteral("...");
    });
    auto withoutMarker = [](TmeDBISAMTable&, const QVariant& v) {
        QString text = v.toString();
        if (text.endsWith(endMarker))
            text.chop(1);
        return text;
    };
    EMailParserItemsTable->setGetTextRule(QStringLiteral("Token"), withoutMarker);
    EMailParserItemsTable->setGetTextRule(QStringLiteral("UntilFound"), withoutMarker);

    auto priority = [](TmeDBISAMTable&, const QVariant& v) {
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
    auto category = [this](TmeDBISAMTable* categories, int type) {
        return [this, categories, type](TmeDBISAMTable&, const QVariant& v) { return categoryText(categories, type, v); };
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

    auto percent = [this](TmeDBISAMTable&, const QVariant& v) {
        return percentText(v, m_formats.activeCurrency().decimalSymbol);
    };
    for (const char* f : {"PercentFee", "PercentDiscount", "PercentTax"})
        FeesTable->setGetTextRule(QLatin1String(f), percent);

    // Mail account passwords: shown (to the mail clients) in the clear, stored encrypted. A value the
    // old scrambling wrote is stored again encrypted when its record is next saved.
    for (TmeDBISAMTable* accounts : {Pop3Table, SMTPTable}) {
        accounts->setGetTextRule(QStringLiteral("Password"), [this](TmeDBISAMTable&, const QVariant& v) {
            try {
                return clearPassword(v.toString());
            } catch (const PasswordVaultError&) {
                return QString(); // the log-in that needs it reports the error
            }
        });
        accounts->BeforePost = [this](TmeDBISAMTable& t) {
            const QString stored = t.value(QStringLiteral("Password")).toString();
            if (PasswordVault::needsReencryption(stored))
                t.setValue(QStringLiteral("Password"), storedPassword(clearPassword(stored)));
            return true;
        };
        accounts->setSetTextRule(QStringLiteral("Password"),
                                 [this](TmeDBISAMTable&, const QString& typed) { return QVariant(storedPassword(typed)); });
    }
}

QString TDataModule1::clearPassword(const QString& stored) const
{
    return m_vault.decrypt(stored, m_settings.securityKey);
}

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
    const auto mark = parsers.getBookmark();
    parsers.disableControls();
    for (parsers.first(); !parsers.eof(); parsers.next())
        if (parsers.value(QStringLiteral("FromEmail")).toString().isEmpty())
            ++count;
    parsers.gotoBookmark(mark);
    parsers.enableControls();
    m_parsersWithoutSender = count;
}

void TDataModule1::rebuildCurrencyList()
{
    TmeDBISAMTable& currency = *CurrencyTable;
    const auto mark = currency.getBookmark();
    QList<CurrencySymbols> list;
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
    if (m_settings.defaultCurrency == 0)
        return;
    const auto it = m_currencies.constFind(m_settings.defaultCurrency);
    if (it == m_currencies.constEnd())
        return;
    CurrencySymbols symbols = *it;
    symbols.decimalSymbol = symbols.decimalSymbol.left(1);
    symbols.groupingSymbol = symbols.groupingSymbol.left(1);
    m_formats.setActiveCurrency(symbols);
}

int TDataModule1::latestRegistrationIdNum()
{
    TmeDBISAMTable& upgrades = *UpgradeTable;
    if (upgrades.active() && !upgrades.isEditing() && !upgrades.isEmpty()) {
        const auto mark = upgrades.getBookmark();
        upgrades.disableControls();
        upgrades.last();
        const int num = numberOf(upgrades.value(QStringLiteral("ProductIDNum")));
        upgrades.gotoBookmark(mark);
        upgrades.enableControls();
        return num;
    }
    return RegistrationTable->active() ? numberOf(RegistrationTable->value(QStringLiteral("ProductIDNum"))) : 0;
}

void TDataModule1::setBugWindowProduct(int productIndex, int versionNum)
{
    m_bugWindowProduct = productIndex;
    m_bugWindowVersion = versionNum;
}

void TDataModule1::readCustomColors()
{
    m_customColors.clear();
    QFile file(QDir::current().filePath(QStringLiteral("Colors.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            m_customColors << line;
    }
}
