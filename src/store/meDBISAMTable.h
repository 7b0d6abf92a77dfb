#pragma once

#include "base/Money.h"
#include "store/FilterExpression.h"
#include "store/RecordOrder.h"
#include "store/SqliteStatement.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"
#include "store/TableDefinition.h"
#include "store/TableSql.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TmeDBISAMTable;

enum class TableState
{
    Inactive,
    Browse,
    Edit,
    Insert
};

// A handle on one field of a cursor's current record.
class TField
{
public:
    TField(TmeDBISAMTable* table, int index) : m_table(table), m_index(index) {}

    QString fieldName() const;
    FieldType dataType() const;
    int size() const;
    bool isCalculated() const;

    QVariant value() const;
    void setValue(const QVariant& value);
    bool isNull() const
    {
        const QVariant v = value();
        return !v.isValid() || v.isNull();
    }
    void clear() { setValue(QVariant()); }

    QString asString() const;
    int asInteger() const;
    bool asBoolean() const;
    double asFloat() const;
    Money asMoney() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    void setAsString(const QString& v) { setValue(v); }
    void setAsInteger(int v) { setValue(v); }
    void setAsBoolean(bool v) { setValue(v); }
    void setAsMoney(Money v) { setValue(QVariant::fromValue(v)); }

    // The text the field is shown with (its display rule, when it has one).
    QString displayText() const;
    // Sets the field from typed text (its input rule, when it has one).
    void setText(const QString& text);

private:
    TmeDBISAMTable* m_table;
    int m_index;
};

// A cursor over one table of the store: the current record, browse/edit/insert states, hooks, an
// active index, a key range, a filter, a master-detail link and bookmarks. Every cursor keeps the
// ordered record ids of its index under its range and filter and rebuilds them when the table's
// change counter has moved, so several cursors over one table each see the others' posts.
class TmeDBISAMTable : public QObject
{
    Q_OBJECT

public:
    using Hook = std::function<void(TmeDBISAMTable&)>;
    // A gate: returning false refuses the post or cancel silently.
    using Gate = std::function<bool(TmeDBISAMTable&)>;
    using RecordFilter = std::function<bool(TmeDBISAMTable&)>;
    using GetTextRule = std::function<QString(TmeDBISAMTable&, const QVariant&)>;
    using SetTextRule = std::function<QVariant(TmeDBISAMTable&, const QString&)>;
    using Bookmark = qint64;

    explicit TmeDBISAMTable(QObject* parent = nullptr);
    ~TmeDBISAMTable() override;
    // A cursor of its own over an existing table, open, in the given order.
    static std::unique_ptr<TmeDBISAMTable> openCursor(StoreDatabase& database, const QString& fileName,
                                                      const QString& indexName = {});
    // The same, limited to the records of one key of that index before it opens: for looking one record up,
    // it never reads the list of a whole large table.
    static std::unique_ptr<TmeDBISAMTable> openCursor(StoreDatabase& database, const QString& fileName,
                                                      const QString& indexName, const QVariantList& key);

    // Where and what.
    void setDatabase(StoreDatabase* database) { m_database = database; }
    StoreDatabase* database() const { return m_database; }
    void setTableName(const QString& fileName) { m_tableName = fileName; }
    QString tableName() const { return m_tableName; }

    // Definitions the table is created with (the stored structure rules once it exists).
    QList<FieldDef>& fieldDefs() { return m_fieldDefs; }
    QList<IndexDef>& indexDefs() { return m_indexDefs; }
    void setDefinition(const TableDef& def);
    TableDef definition() const; // of the open table, else the one given
    // A stored field of the record with this bookmark as the store holds it now, read through the cursor's own
    // record statement; a null value when the record is gone or the field unknown. The cursor does not move.
    QVariant storedValueOf(qint64 bookmark, const QString& field);

    // Stamps for creating or restructuring.
    int NewUserMajorVersion = 1;
    int NewUserMinorVersion = 0;
    int NewBlobBlockSize = 512;
    bool NewEncrypted = false;
    QString NewPassword;
    QString NewDescription;
    int NewLanguageID = 0;
    int NewSortID = 0;
    bool AutoCreate = false;
    bool LockStructure = false;
    bool Exclusive = false;

    bool exists() const;
    void createTable();
    void deleteTable();
    int userMinorVersion() const;
    int userMajorVersion() const;
    // Restructures the (closed) table to the given definitions and the New... stamps.
    void alterTable();

    // Open, creating the table first when it is missing and AutoCreate is on.
    void OpenUp();
    void open();
    void close();
    bool active() const { return m_state != TableState::Inactive; }

    // Navigation.
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty();
    int recordCount();
    int recNo(); // 1-based; 0 when there is no record
    void setRecNo(int recNo);
    void refresh();
    // Suspends and resumes the signals that windows repaint on. A change of state in between is told once, on
    // resuming, and only when the state then differs from the state at suspending.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }
    // True while the change of state held back by disableControls is told and a change of record follows it.
    bool currentChangeFollows() const { return m_currentChangeFollows; }

    Bookmark getBookmark() const { return m_currentId; }
    bool bookmarkValid(Bookmark bookmark);
    bool gotoBookmark(Bookmark bookmark);
    // The record field reads see: the current one, or the one a rule or filter is being run for.
    qint64 currentRecordId() const { return m_viewValues == &m_values ? m_currentId : m_viewId; }
    // The record id at a row of the cursor's order (for grids), -1 when out of range.
    qint64 recordIdAt(int row);
    // Reads one field of any record of this cursor's order without moving (for grids).
    QVariant valueAt(int row, int field);
    QString displayTextAt(int row, int field);

    // States and editing.
    TableState state() const { return m_state; }
    bool modified() const { return m_modified; }
    bool isEditing() const { return m_state == TableState::Edit || m_state == TableState::Insert; }
    void insert();
    void append() { insert(); }
    void edit();
    // Returns false when a before-post gate refused silently (the record stays in edit or insert).
    bool post();
    bool cancel();
    void deleteRecord();
    void checkBrowseMode();

    // Fields.
    int fieldCount() const { return int(m_fields.size()); }
    TField field(int index) { return TField(this, index); }
    TField fieldByName(const QString& name);
    TField operator[](const QString& name) { return fieldByName(name); }
    int fieldIndex(const QString& name) const; // -1 when missing
    QVariant value(const QString& name) { return fieldByName(name).value(); }
    void setValue(const QString& name, const QVariant& value) { fieldByName(name).setValue(value); }
    const FieldDef& fieldDef(int index) const { return m_fields[index]; }
    // Adds a calculated field (after the stored ones); its value comes from the calc hook.
    void addCalculatedField(const QString& name, FieldType type, int size = 0);
    void setGetTextRule(const QString& field, GetTextRule rule);
    void setSetTextRule(const QString& field, SetTextRule rule);
    // Fills the current record's fields from another record (used by copies).
    void copyFieldsFrom(TmeDBISAMTable& other, const QStringList& skip = {});

    // Hooks.
    Hook BeforeInsert;
    Hook AfterInsert;
    Gate BeforePost;
    Hook AfterPost;
    Gate BeforeCancel;
    Hook AfterCancel;
    Hook BeforeScroll;
    Hook AfterScroll;
    Hook BeforeDelete;
    Hook AfterDelete;
    Hook OnCalcFields;

    // Order, finding, ranges and filters.
    void setIndexName(const QString& name);
    QString indexName() const { return m_indexName; }
    QStringList indexFieldNames() const;
    bool findKey(const QVariantList& values);
    void findNearest(const QVariantList& values);
    void setRange(const QVariantList& startValues, const QVariantList& endValues);
    void cancelRange();
    bool rangeActive() const { return m_rangeActive; }
    QVariantList rangeStartValues() const { return m_rangeStart; }
    QVariantList rangeEndValues() const { return m_rangeEnd; }
    void setFilter(const QString& expression);
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    void setFilterOptionCaseInsensitive(bool on);
    void setOnFilterRecord(RecordFilter filter);
    // Follows a master cursor: this cursor's range is the master's values of masterFields on the
    // first fields of the active index.
    void setMasterSource(TmeDBISAMTable* master, const QStringList& masterFields);
    TmeDBISAMTable* masterSource() const { return m_master; }

    // Import from delimited text (see DelimitedText.h); returns the number of records read.
    int importTable(const QString& path, QChar delimiter = QChar(0xFE), const QStringList& fields = {});

signals:
    void stateChanged();
    void currentChanged(); // moved to another record or the record's values changed
    void dataSetChanged(); // records added, removed, reordered
    // Records' values changed where they stand: the list holds the same records in the same order.
    void recordsChanged();

private:
    friend class TField;
    friend class DelimitedImport;

    void requireActive() const;
    bool readyToMove(bool readList = true);
    void requireBrowse(const char* what) const;
    void ensureList();
    void rebuildList();
    // Brings the list up to date with the records changed since it was read (by any cursor), without reading
    // it all again; false when that cannot be done and the list must be read again.
    bool followChanges();
    // After the list was read or followed: the current record found again (or its neighbour), reloaded.
    void afterListRead(bool hadList, int oldPosition, bool listChanged = true);
    // Changed records that all still pass and stand where the order puts them leave the list as it is.
    bool changesLeaveListAlone(const std::vector<qint64>& changed);
    QString whereSql(QVariantList& binds) const;
    // True when the cursor's range is one key that already includes this one, so the key adds nothing to it.
    bool keyWithinRange(const QVariantList& values) const;
    // The first record with the key under the cursor's limits, through the kept find statement; -1 when none.
    qint64 findKeyId(const QString& where, const IndexDef* index, const QVariantList& values, QVariantList& binds);
    const IndexDef* activeIndex() const;
    void afterRollback();
    void loadRecord(qint64 id);
    void loadRecordInto(qint64 id, std::vector<QVariant>& values);
    void clearBuffer();
    void runCalcFields();
    bool moveTo(int position, bool scrollHooks = true);
    void afterMove();
    void notifyCurrent();
    void notifyDataSet();
    void notifyRecords();
    void notifyState();
    void syncDetails();
    void applyMasterRange();
    QVariant fieldValue(int index) const { return (*m_viewValues)[index]; }
    // While alive, field reads (and calculated fields' writes) see another record than the current one:
    // display rules, calculations and the per-record filter run for grid rows and candidates this way.
    class RecordView
    {
    public:
        RecordView(TmeDBISAMTable& table, std::vector<QVariant>& values, qint64 id);
        ~RecordView();
        RecordView(const RecordView&) = delete;
        RecordView& operator=(const RecordView&) = delete;

    private:
        TmeDBISAMTable& m_table;
        std::vector<QVariant>* m_savedValues;
        qint64 m_savedId;
    };
    void setFieldValue(int index, const QVariant& value);
    int positionOf(qint64 id) const;
    [[noreturn]] void translateAndThrow(const StoreError& error) const { StoreDatabase::rethrowForTable(m_def, error); }
    QString sqlName() const { return m_def.sqlName(); }

    StoreDatabase* m_database = nullptr;
    QString m_tableName;
    // The table's name as the store's change counters know it (lower case), made once at open.
    QString m_changeKey;
    QList<FieldDef> m_fieldDefs;
    QList<IndexDef> m_indexDefs;
    TableDef m_def;           // the open table's structure
    TableSql m_sql;           // its statements' text
    RecordOrder m_order;      // the active index's order, for placing one record
    QList<FieldDef> m_fields; // stored fields then calculated ones
    int m_storedFieldCount = 0;
    QList<FieldDef> m_calcFields;
    QHash<int, GetTextRule> m_getText;
    QHash<int, SetTextRule> m_setText;
    QHash<QString, GetTextRule> m_pendingGetText;
    QHash<QString, SetTextRule> m_pendingSetText;

    TableState m_state = TableState::Inactive;
    bool m_modified = false;
    std::vector<QVariant> m_values;
    qint64 m_currentId = -1;
    std::vector<QVariant>* m_viewValues = &m_values; // see RecordView
    qint64 m_viewId = -1;
    int m_position = -1;
    bool m_bof = true;
    bool m_eof = true;

    std::vector<qint64> m_ids;
    bool m_listValid = false;
    quint64 m_listCounter = 0;
    quint64 m_listOutsideWrites = 0;
    // The table's change counter at the last refresh of a list not yet read: a refresh with no write since then
    // only reads the record again.
    quint64 m_unreadCounter = 0;
    bool m_unreadCounterKnown = false;

    QString m_indexName;
    bool m_rangeActive = false;
    QVariantList m_rangeStart;
    QVariantList m_rangeEnd;
    QString m_filterText;
    bool m_filtered = false;
    bool m_filterCaseInsensitive = false;
    RecordFilter m_recordFilter;

    TmeDBISAMTable* m_master = nullptr;
    QStringList m_masterFields;
    QList<TmeDBISAMTable*> m_details;

    int m_disableCount = 0;
    TableState m_disableState = TableState::Inactive;
    bool m_currentChangeFollows = false;
    bool m_pendingDataSetSignal = false;
    bool m_pendingRecordsSignal = false;
    bool m_pendingCurrentSignal = false;

    // Keeps the record list in step with this cursor's own post or delete without reading it all again;
    // falls back to a full rebuild when the list was not current or a per-record filter is set.
    enum class ListChange
    {
        Inserted,
        Changed,
        Removed
    };
    int placeInList(qint64 id, quint64 counterBefore, ListChange change); // the record's new position or -1
    bool passesConditions(qint64 id);
    // A cursor need not know its whole list to stand on one record: opening, first() and the key look-ups of
    // a cursor whose list is out of date read just that record, and the list is read when a position is needed.
    bool listUnread() const { return !m_listValid && !m_recordFilter; }
    qint64 firstUnread();
    // The first record of the order under these limits, without reading the list; -1 when there is none.
    qint64 firstUnderLimits(const QString& where, const QVariantList& binds);
    void standOnUnread(qint64 id);
    void rereadUnread();
    void forgetList();
    // Those of the records (sorted ids) that exist and pass the range and filter, in the same order, each with
    // its key in this cursor's order.
    // Each is handed to each with its key; the key's storage may be swapped and is reused for the next one.
    void passingOf(const std::vector<qint64>& sortedIds, const std::function<void(qint64, RecordOrder::Key&)>& each);
    void finalizeStatements();

    SqliteStatement m_loadStatement;
    // findKey's statement, kept for as long as the same look-up (order, range, filter) is asked again.
    SqliteStatement m_findStatement;
    QString m_findSql;
    // What the kept statement was made for: the limits' text, the order and how many key fields it compares.
    QString m_findWhere;
    const IndexDef* m_findIndex = nullptr;
    qsizetype m_findKeyCount = -1;
    // The limits' text and values as last worked out, with what they were worked out from: a look-up asked again
    // under the same order, range, master and filter does not build its text anew.
    struct WhereCache
    {
        bool valid = false;
        const IndexDef* index = nullptr;
        bool rangeActive = false;
        QVariantList rangeStart;
        QVariantList rangeEnd;
        bool masterInactive = false;
        bool filtered = false;
        QString filterText;
        bool filterCaseInsensitive = false;
        QString sql;
        QVariantList binds;
    };
    mutable WhereCache m_where;
    SqliteStatement m_insertStatement[2]; // without and with an explicit auto-increment value
    SqliteStatement m_updateStatement;
    std::vector<QVariant> m_editOriginal; // the stored fields as the record held them when its edit began
    SqliteStatement m_deleteStatement;
    std::vector<QVariant> m_rowCache; // one record read for grids
    qint64 m_rowCacheId = -1;
    quint64 m_rowCacheCounter = 0;
};
