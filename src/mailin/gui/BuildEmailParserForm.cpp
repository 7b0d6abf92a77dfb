/*
 * Edits the rules of the parser on which the data module's parser cursor stands, and shows what
 * stored changes do to the parser's kept samples. An edit in the inspector goes through
 * fieldEdited, which adjusts dependent fields, and then through the two follow methods, which
 * enable the rows that the rule uses. Saving, deleting and replacing change the store first, then
 * refresh the title and run the samples again. The number of rules is kept in the parser record,
 * so storing a new rule or deleting one must adjust it too. runFor holds the caller in a local
 * event loop until the window is closed.
 */
#include "mailin/gui/BuildEmailParserForm.h"

#include "base/ProgramFolder.h"
#include "datamodule/DataMod.h"
#include "mailin/ParserDefinition.h"
#include "mailin/ParserFile.h"
#include "mailin/ParserImporter.h"
#include "mailin/ParserSamples.h"
#include "mailin/ParserTables.h"
#include "mailin/gui/ParserTestForm.h"
#include "mailout/gui/GetMergeFieldsForm.h"
#include "shell/MessageBox.h"
#include "shell/ToolIcons.h"
#include "store/EndMarker.h"
#include "store/StoreError.h"
#include "store/StoreTransaction.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
std::function<void(TBuildEmailParserForm&)> g_openedHook;
// While this text is empty the user is asked. A value stays in force for later calls until it is
// set to empty again; the same holds for the replace path.
QString g_picked;
QString g_replacePath;

// The numbers are what the Positioning field stores. followPositioning treats everything from the
// first offset kind upward as an offset, so a kind without offsets cannot simply be added at the
// end.
const QList<QPair<QString, QVariant>>& positionings()
{
    static const QList<QPair<QString, QVariant>> items{
        {u"Line and Col"_s, 0},
        {u"Match #"_s, 1},
        {u"Match # - Begin of Line"_s, 2},
        {u"Match # - End of Line"_s, 3},
        {u"Match # - Line/Col Offset"_s, 4},
        {u"Match # - Begin Line/Line Col Offset"_s, 5},
        {u"Match # - End Line/Line Col Offset"_s, 6},
    };
    return items;
}

// Each entry stands at the index equal to its number, because fieldEdited looks captions up with
// at(rule): rule 6 gives "City, State Zip Country". The captions of rules 4 to 7 are also stored
// as data item names, so rewording one changes the name that rules edited later will carry.
const QList<QPair<QString, QVariant>>& dataRules()
{
    static const QList<QPair<QString, QVariant>> items{
        {u"# of Characters"_s, 0},         {u"Until Found"_s, 1},           {u"Until End of Line"_s, 2},
        {u"Until Begin of Line"_s, 3},     {u"Full Address (Type 1)"_s, 4}, {u"Full Address (Type 2)"_s, 5},
        {u"City, State Zip Country"_s, 6}, {u"City, State Zip"_s, 7},
    };
    return items;
}

// Upper bound of the spin boxes; its negative is the lower bound where Row and Col are offsets.
constexpr int OffsetLimit = 99999;

// Ends the editor's modal loop when the editor is hidden (closed): its deletion comes later.
class HideWatcher : public QObject
{
public:
    // The loop is held by reference and must outlive the watcher, so runFor declares it first.
    explicit HideWatcher(QEventLoop& loop) : m_loop(loop) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // quit() has no effect on a loop that is not running yet. A Hide that comes before exec()
        // is covered by the visibility test in runFor.
        if (event->type() == QEvent::Hide)
            m_loop.quit();
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop& m_loop;
};
} // namespace

// The parser cursor must already stand on the wanted parser: its number is taken once here and
// kept for the life of the window. The panel for changed samples has to exist before rerunSamples
// is called at the end, since that call fills its table.
TBuildEmailParserForm::TBuildEmailParserForm(TDataModule1& dm, QWidget* parent)
    : TableForm(u"TBuildEmailParserForm"_s, dm, *dm.EMailParserItemsTable, parent)
{
    setWindowTitle(u"EMail Parser Rules"_s);
    m_parserNum = dm.EMailParserTable->value(u"ParserNum"_s).toInt();
    setActionNames(u"AddParserItem"_s, u"EditParserItem"_s, u"DeleteParserItem"_s);
    setGridColumns({{u"DataItem"_s, u"Data Item"_s, 30}});
    // The rules keep their run order: no search or sort.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy() == searchBox() || label->buddy() == sortBox())
            label->hide();
    searchBox()->hide();
    sortBox()->hide();
    const auto check = [](const QString& caption, const QString& field) {
        return InspectorRowDef{.caption = caption, .field = field, .kind = EditorKind::Check, .subRow = true};
    };
    // A minimum of 1 suits match numbers and character counts. For Row and Col it is only a start,
    // as followPositioning sets their range anew for the rule shown.
    const auto spin = [](const QString& caption, const QString& field) {
        return InspectorRowDef{.caption = caption,
                               .field = field,
                               .kind = EditorKind::Spin,
                               .subRow = true,
                               .minimum = 1,
                               .maximum = OffsetLimit};
    };
    inspector()->addRows({
        {.caption = u"Data Field"_s,
         .field = u"DataItem"_s,
         .readOnly = true,
         .ellipsis = [this] { guard([this] { GetDataItemExecute(); }); }},
        {.caption = u"Positioning"_s,
         .field = u"Positioning"_s,
         .kind = EditorKind::FixedList,
         .items = positionings()},
        spin(u"Line"_s, u"Row"_s),
        spin(u"Col"_s, u"Col"_s),
        spin(u"Match #"_s, u"Match"_s),
        {.caption = u"Match"_s, .field = u"Token"_s, .subRow = true},
        check(u"Case Sensitive"_s, u"MatchCaseSensitive"_s),
        check(u"Whole Words"_s, u"MatchWholeWords"_s),
        {.caption = u"Data Rules"_s, .field = u"DataRules"_s, .kind = EditorKind::FixedList, .items = dataRules()},
        {.caption = u"Copy Direction"_s,
         .field = u"ForwardCopy"_s,
         .kind = EditorKind::FixedList,
         .subRow = true,
         .items = {{u"Forward"_s, true}, {u"Back"_s, false}}},
        spin(u"# of Characters"_s, u"CopyChars"_s),
        {.caption = u"Until Found"_s, .field = u"UntilFound"_s, .subRow = true},
        check(u"Case Sensitive"_s, u"UntilFoundCaseSensitive"_s),
        check(u"Whole Words"_s, u"UntilFoundWholeWords"_s),
    });
    // The data item is only picked, never typed: its button stays usable.
    inspector()->rowForField(u"DataItem"_s)->ellipsisButton()->setEnabled(true);
    connect(inspector(), &DetailInspector::fieldEdited, this,
            [this](const QString& field) { guard([this, field] { fieldEdited(field); }); });
    // Another rule may use other rows, so both are worked out again whenever the current record
    // changes.
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, [this] {
        followPositioning();
        followDataRule();
    });

    // Copy and Replace need a rule and no open edit. Picking a data item needs the opposite, a
    // record in edit, because it writes into that record.
    const auto oneRule = [this] { return browsing() && m_table.recordCount() > 0; };
    m_copy = addWindowAction(
        u"CopyItem"_s, u"Cop&y"_s, ToolIcons::forAction(u"CopyItem"_s), [this] { CopyItemExecute(); }, oneRule);
    m_replace = addWindowAction(
        u"ReplaceParserItems"_s, u"&Replace"_s, ToolIcons::forAction(u"ReplaceParserItems"_s),
        [this] { ReplaceParserItemsExecute(); }, oneRule);
    m_getDataItem = addWindowAction(
        u"GetDataItem"_s, u"Data &Item"_s, ToolIcons::forAction(u"GetDataItem"_s), [this] { GetDataItemExecute(); },
        [this] { return editing(); });
    m_test = addWindowAction(
        u"TestParser"_s, u"&Test"_s, ToolIcons::forAction(u"TestParser"_s), [this] { TestParserExecute(); },
        [this] { return browsing(); });

    // What the kept samples give differently after a change of the rules; shown until accepted.
    m_changesPanel = new QWidget(this);
    auto* changesLayout = new QVBoxLayout(m_changesPanel);
    changesLayout->setContentsMargins(0, 0, 0, 0);
    changesLayout->addWidget(new QLabel(u"Samples that now parse differently:"_s, m_changesPanel));
    m_changes = new QTableWidget(0, 4, m_changesPanel);
    m_changes->setHorizontalHeaderLabels({u"Sample"_s, u"Item"_s, u"Before"_s, u"After"_s});
    m_changes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_changes->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_changes->verticalHeader()->hide();
    m_changes->horizontalHeader()->setStretchLastSection(true);
    changesLayout->addWidget(m_changes);
    m_accept = new QPushButton(u"&Accept"_s, m_changesPanel);
    connect(m_accept, &QPushButton::clicked, this, [this] { guard([this] { AcceptChangesExecute(); }); });
    changesLayout->addWidget(m_accept, 0, Qt::AlignRight);
    layout()->addWidget(m_changesPanel);

    setTitleFormat(u"%d EMail Parser Rules"_s);
    finishSetup();
    // The differences are worked out from the store and not remembered, so changes that were left
    // unaccepted when the window was last closed show up again here.
    rerunSamples();
    followPositioning();
    followDataRule();
}

TBuildEmailParserForm::~TBuildEmailParserForm() = default;

// The editor lives on the heap and is deleted after closing, while the loop and the watcher live
// on this stack. The QPointer tells whether the editor still exists once the hook or the loop has
// run.
void TBuildEmailParserForm::runFor(TDataModule1& dm, QWidget* parent)
{
    auto* editor = new TBuildEmailParserForm(dm, nullptr);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowFlag(Qt::Window);
    editor->setWindowModality(Qt::ApplicationModal);
    if (parent)
        editor->move(parent->window()->geometry().center() - QPoint(280, 210));
    QPointer<TBuildEmailParserForm> open(editor);
    QEventLoop loop;
    HideWatcher watcher(loop);
    editor->installEventFilter(&watcher);
    editor->show();
    if (g_openedHook)
        g_openedHook(*editor);
    // The hook may already have closed the editor. Entering the loop then would wait for a Hide
    // event that has passed, and the call would not return.
    if (open && editor->isVisible())
        loop.exec();
    // Closing may only have scheduled the deletion, so the editor can still be there when this
    // function ends. The filter is taken off before the watcher goes out of scope.
    if (open)
        editor->removeEventFilter(&watcher);
}

void TBuildEmailParserForm::setOpenedHookForTests(std::function<void(TBuildEmailParserForm&)> hook)
{
    g_openedHook = std::move(hook);
}

void TBuildEmailParserForm::setPickedFieldForTests(const QString& picked)
{
    g_picked = picked;
}

void TBuildEmailParserForm::setReplacePathForTests(const QString& path)
{
    g_replacePath = path;
}

QStringList TBuildEmailParserForm::usedNames(int group)
{
    // Read on a cursor of its own, so the editor's cursor stays where it is.
    const auto rules = TmeDBISAMTable::openCursor(m_dm.database(), u"EMailParserItems.DAT"_s, u"ParserNum"_s);
    rules->setRange({m_parserNum}, {m_parserNum});
    // The stored copy of a rule in edit is skipped, because its name or group may have been
    // changed since; the values in edit are added after the loop instead. A rule being inserted
    // has no stored copy, and -1 then excludes none.
    const qint64 inEdit = m_table.state() == TableState::Edit ? m_table.currentRecordId() : -1;
    QStringList names;
    for (rules->first(); !rules->eof(); rules->next())
        if (rules->currentRecordId() != inEdit && rules->value(u"DataItemTable"_s).toInt() == group)
            names << rules->value(u"DataItem"_s).toString();
    if (m_table.isEditing() && m_table.value(u"DataItemTable"_s).toInt() == group)
        names << m_table.value(u"DataItem"_s).toString();
    // A copied rule starts without a name, so empty ones are dropped. Duplicates are removed by
    // exact text: names that differ only in case both stay, and GetDataItemExecute therefore
    // ignores case in its own test.
    names.removeAll(QString());
    names.sort(Qt::CaseInsensitive);
    names.removeDuplicates();
    return names;
}

// The field has to be one of the rows that the constructor added. Editor and caption are switched
// together, so a row that does not apply is grey as a whole.
void TBuildEmailParserForm::setRowEnabled(const QString& field, bool on)
{
    InspectorRow* row = inspector()->rowForField(field);
    row->editor()->setEnabled(on);
    row->captionLabel()->setEnabled(on);
}

void TBuildEmailParserForm::setRowCaption(const QString& field, const QString& caption)
{
    inspector()->rowForField(field)->captionLabel()->setText(caption);
}

// Row and Col mean a place in the text for "Line and Col", a distance from the match for the
// offset kinds, and nothing for a plain match. Captions, ranges and enabled rows follow from that.
// Only the widgets are changed and not the record, so this may run after any move or edit.
void TBuildEmailParserForm::followPositioning()
{
    if (!m_table.active())
        return;
    const int positioning = m_table.value(u"Positioning"_s).toInt();
    const bool lineAndCol = positioning == int(Positioning::LineAndCol);
    const bool offset = positioning >= int(Positioning::MatchLineColOffset);
    setRowCaption(u"Row"_s, offset ? u"Offset Line"_s : u"Line"_s);
    setRowCaption(u"Col"_s, offset ? u"Offset Col"_s : u"Col"_s);
    for (const QString& field : {u"Row"_s, u"Col"_s}) {
        setRowEnabled(field, lineAndCol || offset);
        auto* box = static_cast<QSpinBox*>(inspector()->rowForField(field)->editor());
        // setRange may clamp the box and setValue changes it; with signals on, either could pass
        // for an edit by the user. The range has to come first: a stored -3 set under a range that
        // starts at 1 would show as 1.
        const bool blocked = box->blockSignals(true);
        // Places run from 1 to 99999 and offsets from -99999 to 99999. A plain match starts at 0,
        // so that a stored 0 in the unused field is shown as it is.
        box->setRange(offset ? -OffsetLimit : (lineAndCol ? 1 : 0), OffsetLimit);
        box->setValue(m_table.value(field).toInt());
        box->blockSignals(blocked);
    }
    for (const QString& field : {u"Match"_s, u"Token"_s, u"MatchCaseSensitive"_s, u"MatchWholeWords"_s})
        setRowEnabled(field, !lineAndCol);
}

// Rule 0 copies a number of characters and rule 1 copies until a text is found. The direction
// applies to both, the count only to the first and the text with its options only to the second.
// For the other rules all these rows are disabled.
void TBuildEmailParserForm::followDataRule()
{
    if (!m_table.active())
        return;
    const int rule = m_table.value(u"DataRules"_s).toInt();
    setRowEnabled(u"ForwardCopy"_s, rule == 0 || rule == 1);
    setRowEnabled(u"CopyChars"_s, rule == 0);
    for (const QString& field : {u"UntilFound"_s, u"UntilFoundCaseSensitive"_s, u"UntilFoundWholeWords"_s})
        setRowEnabled(field, rule == 1);
}

// Expects the new value to be in the record already. Fields that depend on the edited one are
// changed here in the record, then the inspector is reloaded and the rows are enabled to match.
void TBuildEmailParserForm::fieldEdited(const QString& field)
{
    if (!m_table.isEditing())
        return;
    if (field == u"Positioning"_s) {
        const int positioning = m_table.value(field).toInt();
        const int rule = m_table.value(u"DataRules"_s).toInt();
        if (positioning == int(Positioning::LineAndCol)) {
            // An offset may be 0 or negative but a place may not: a Row of -2 left from an offset
            // kind becomes 1, while a Row of 5 stays.
            for (const QString& f : {u"Row"_s, u"Col"_s})
                if (m_table.value(f).toInt() < 1)
                    m_table.setValue(f, 1);
        } else if (positioning == int(Positioning::MatchBeginOfLine) && rule == int(DataRule::UntilBeginOfLine)) {
            // The new positioning together with the old data rule is a pair that checkRecord
            // refuses, so the rule is turned to the other end of the line. The next branch does
            // the same the other way round.
            m_table.setValue(u"DataRules"_s, int(DataRule::UntilEndOfLine));
        } else if (positioning == int(Positioning::MatchEndOfLine) && rule == int(DataRule::UntilEndOfLine)) {
            m_table.setValue(u"DataRules"_s, int(DataRule::UntilBeginOfLine));
        }
        inspector()->reload();
    } else if (field == u"DataRules"_s) {
        const int rule = m_table.value(field).toInt();
        if (rule >= int(DataRule::FullAddressType1) && rule <= int(DataRule::CityStateZip)) {
            // An address rule takes its own caption as the data item, so nothing has to be picked:
            // rule 7 stores "City, State Zip". This replaces a name chosen earlier.
            m_table.setValue(u"DataItem"_s, dataRules().at(rule).first);
            inspector()->reload();
        }
    }
    followPositioning();
    followDataRule();
}

void TBuildEmailParserForm::GetDataItemExecute()
{
    if (!m_table.isEditing())
        return;
    const QString picked =
        !g_picked.isEmpty() ? g_picked : TGetMergeFieldsForm::getMergeField(this, m_dm.settings(), false);
    // The answer is one digit for the group, followed by the name: "1Company" means group 1 and
    // the name "Company". An empty answer, a digit without a name or another first character ends
    // here without a change.
    if (picked.size() < 2 || picked.at(0) < u'0' || picked.at(0) > u'2')
        return;
    const int group = picked.at(0).digitValue();
    const QString name = picked.mid(1);
    // The same name may occur in different groups; only the picked group is searched.
    if (usedNames(group).contains(name, Qt::CaseInsensitive)) {
        MessageBox::information(this, name + u" is already being used in this group"_s);
        return;
    }
    m_table.setValue(u"DataItemTable"_s, group);
    m_table.setValue(u"DataItem"_s, name);
    inspector()->reload();
}

std::optional<CheckFailure> TBuildEmailParserForm::checkRecord()
{
    const int positioning = m_table.value(u"Positioning"_s).toInt();
    const int rule = m_table.value(u"DataRules"_s).toInt();
    // fieldEdited corrects such a pair only when the positioning is what changed. Choosing the
    // data rule last can still produce it, so both pairs are refused here before the save.
    if (positioning == int(Positioning::MatchBeginOfLine) && rule == int(DataRule::UntilBeginOfLine))
        return CheckFailure{u"DataRules"_s,
                            u"Match Begin of Line | Until Begin of Line -- This Condition is invalid"_s};
    if (positioning == int(Positioning::MatchEndOfLine) && rule == int(DataRule::UntilEndOfLine))
        return CheckFailure{u"DataRules"_s, u"Match End of Line | Until End of Line -- This Condition is invalid"_s};
    if (m_table.value(u"DataItem"_s).toString().isEmpty())
        return CheckFailure{u"DataItem"_s, u"No Data Item selected, click Data Field button and select a field"_s};
    // The end marker is taken off before the test, so a token of blanks with a marker counts as
    // empty. The test of UntilFound below leaves the marker on, which is why blanks can pass
    // there.
    if (positioning != int(Positioning::LineAndCol) &&
        withoutEndMarker(m_table.value(u"Token"_s).toString()).trimmed().isEmpty())
        return CheckFailure{u"Token"_s, u"This field is required"_s};
    // A text of blanks only passes: it is stored with the end marker.
    if (rule == int(DataRule::UntilFound) && m_table.value(u"UntilFound"_s).toString().trimmed().isEmpty())
        return CheckFailure{u"UntilFound"_s, u"This field is required"_s};
    return std::nullopt;
}

// Adds delta to the stored number and does not count the rules anew, so each rule added or deleted
// through this window must lead to exactly one call.
void TBuildEmailParserForm::addToRuleCount(int delta)
{
    TmeDBISAMTable& parsers = *m_dm.EMailParserTable;
    // The editor is modal over its parser: the parsers cursor stands on it.
    if (parsers.value(u"ParserNum"_s).toInt() != m_parserNum)
        throw StoreError(StoreErrorCode::NotFound, u"The parser of these rules is no longer current"_s);
    parsers.edit();
    parsers.setValue(u"HasItems"_s, parsers.value(u"HasItems"_s).toInt() + delta);
    m_dm.savePost(parsers);
    m_dm.EMailParserLookupTable->refresh();
}

bool TBuildEmailParserForm::saveRecord(const RecordValues& before)
{
    // Taken from the state before the save, because a posted record is no longer in Insert. Saving
    // an existing rule leaves the count alone.
    const bool wasNew = before.state == TableState::Insert;
    if (!TableForm::saveRecord(before))
        return false;
    if (wasNew)
        addToRuleCount(+1);
    refreshTitle();
    rerunSamples();
    return true;
}

std::optional<QString> TBuildEmailParserForm::deleteQuestion()
{
    return u"Delete %1?"_s.arg(m_table.value(u"DataItem"_s).toString());
}

void TBuildEmailParserForm::deleteRecord()
{
    // The count is lowered only after the delete: if that throws, the number still fits the rules.
    m_table.deleteRecord();
    addToRuleCount(-1);
    refreshTitle();
    rerunSamples();
}

void TBuildEmailParserForm::recordShown()
{
    followPositioning();
    followDataRule();
}

void TBuildEmailParserForm::CopyItemExecute()
{
    if (!browsing() || m_table.recordCount() == 0)
        return;
    // The values are read first, because insert() leaves the source rule for a new record.
    // ParserNum is then set by hand, so the copy belongs to this parser whatever the field list
    // contains.
    QHash<QString, QVariant> values;
    for (const QString& field : ParserFile::ruleFields())
        values.insert(field, m_table.value(field));
    values.insert(u"ParserNum"_s, m_parserNum);
    // The copy brings its own values, so the insert defaults are off while the record is created.
    // They must come back on both ways out, as the same cursor also serves ordinary new rules.
    m_dm.setInsertDefaults(m_table, false);
    try {
        m_table.insert();
    } catch (...) {
        m_dm.setInsertDefaults(m_table, true);
        throw;
    }
    m_dm.setInsertDefaults(m_table, true);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_table.setValue(it.key(), it.value());
    // A data item must be chosen before the copy can be saved.
    m_table.setValue(u"DataItem"_s, QVariant());
    openInspector();
    inspector()->reload();
    followPositioning();
    followDataRule();
}

// Asks for a file unless a path was preset, then for confirmation, and only then lets the importer
// work on the store. Leaving the dialog or answering anything but Yes changes nothing.
void TBuildEmailParserForm::ReplaceParserItemsExecute()
{
    QString path = g_replacePath;
    if (path.isEmpty()) {
        QFileDialog dialog(this, u"Replace"_s, ProgramFolder::parsersFolder());
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(u"email parser files (*.pit *.PIT *.Pit)"_s);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().constFirst();
    }
    if (MessageBox::question(this, u"Replace all of these Rules?"_s) != QMessageBox::Yes)
        return;
    ParserImporter::RulesReplaced replaced;
    try {
        replaced = ParserImporter::replaceRules(m_dm.database(), m_parserNum, path);
    } catch (const ParserFileError& e) {
        // Nothing was changed: the old rules stay and the user learns why.
        MessageBox::warning(this, e.message());
        return;
    }
    // The importer was given the database and not these cursors, so they are read again before
    // title and samples are worked out. The old current rule may be gone, hence the move to the
    // first one.
    m_dm.EMailParserTable->refresh();
    m_dm.EMailParserLookupTable->refresh();
    m_table.refresh();
    m_table.first();
    refreshTitle();
    rerunSamples();
    if (replaced.after > 0)
        MessageBox::information(
            this, u"%1 Parser Rule(s) replaced with %2 Updated Rule(s)"_s.arg(replaced.before).arg(replaced.after));
}

// Keeps at most one bench per editor: a second call brings the open one to the front. m_bench
// becomes null by itself when the bench is deleted, and the editor, as its parent, deletes it at
// the latest with itself.
void TBuildEmailParserForm::TestParserExecute()
{
    if (m_bench) {
        m_bench->raise();
        m_bench->activateWindow();
        return;
    }
    m_bench = new TParserTestForm(m_dm.database(), m_parserNum, this);
    // The bench is given the database and the parser number, so this window learns of a new sample
    // through the signal and then reads the samples again.
    connect(m_bench, &TParserTestForm::sampleKept, this, [this] { guard([this] { rerunSamples(); }); });
    m_bench->show();
}

// Works with the stored rules, so an edit that is not saved yet has no effect on the list. The
// table is filled anew on each call, and the panel shows only while there is a difference.
void TBuildEmailParserForm::rerunSamples()
{
    const QList<ParserSamples::Change> changes = ParserSamples::changes(
        ParserSamples::samplesOf(m_dm.database(), m_parserNum), ParserTables::readRules(m_dm.database(), m_parserNum));
    m_changes->setRowCount(int(changes.size()));
    // An item that was not delivered shows as "(none)", which tells it apart from one delivered
    // with an empty value. Carriage returns become a visible arrow, so a value of several lines
    // stays readable in one cell.
    const auto shown = [](const QString& value, bool present) {
        if (!present)
            return u"(none)"_s;
        QString text = value;
        return text.replace(u'\r', u'\x21B5');
    };
    for (int row = 0; row < changes.size(); ++row) {
        const ParserSamples::Change& change = changes[row];
        const QStringList cells{u"%1 %2"_s.arg(change.SampleNum).arg(change.Subject), change.item.name,
                                shown(change.before, change.hadBefore), shown(change.after, change.hasAfter)};
        for (int column = 0; column < cells.size(); ++column)
            m_changes->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    m_changes->resizeColumnsToContents();
    m_changesPanel->setVisible(!changes.isEmpty());
}

void TBuildEmailParserForm::AcceptChangesExecute()
{
    // The rules are read once, so all samples are run with the same set.
    const QList<ParserRule> rules = ParserTables::readRules(m_dm.database(), m_parserNum);
    StoreTransaction transaction(m_dm.database());
    for (const ParserSamples::Sample& sample : ParserSamples::samplesOf(m_dm.database(), m_parserNum))
        ParserSamples::accept(m_dm.database(), sample.SampleNum, ParserSamples::rerun(sample, rules));
    // The commit comes after the last sample, so the accepted values are stored together. The run
    // that follows compares them with the rules that produced them, which normally leaves no
    // difference and hides the panel.
    transaction.commit();
    rerunSamples();
}

TParserTestForm* TBuildEmailParserForm::testBench() const
{
    return m_bench.data();
}
