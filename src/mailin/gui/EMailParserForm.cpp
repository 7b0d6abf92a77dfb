/*
 * Manages the list of mail parsers: editing, deleting, copying and importing them, and opening the
 * rules editor for the current one. The window works on the data module's shared parser cursor,
 * which the rules editor also reads and changes, so the cursor must stand on the right parser
 * before that editor is opened. Rules and samples belong to a parser by its number, and deleting
 * or copying has to take them along. Each operation that changes parsers ends in parsersChanged,
 * which brings the dependent cursors, the counts and the title up to date.
 */
#include "mailin/gui/EMailParserForm.h"

#include "base/ProgramFolder.h"
#include "datamodule/DataMod.h"
#include "mailin/ParserImporter.h"
#include "mailin/ParserSamples.h"
#include "mailin/ParserTables.h"
#include "mailin/gui/BuildEmailParserForm.h"
#include "shell/MessageBox.h"
#include "shell/ToolIcons.h"
#include "store/StoreError.h"
#include "store/StoreTransaction.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {
// While this list is empty, the import asks for files.
QStringList g_importPaths;

// Switches a cursor's insert defaults off until the scope ends, also when an error leaves it.
class DefaultsOff
{
public:
    DefaultsOff(TDataModule1& dm, TmeDBISAMTable& table) : m_dm(dm), m_table(table)
    {
        m_dm.setInsertDefaults(m_table, false);
    }
    // Switches the defaults on without regard to what they were before, so two of these must not
    // be nested over one table: the inner one would end the effect for both.
    ~DefaultsOff() { m_dm.setInsertDefaults(m_table, true); }
    DefaultsOff(const DefaultsOff&) = delete;
    DefaultsOff& operator=(const DefaultsOff&) = delete;

private:
    TDataModule1& m_dm;
    TmeDBISAMTable& m_table;
};

// Description is missing because the copy gets one with a prefix, and ParserNum because the copy
// needs its own number. HasItems is only a first value, which CopyParserExecute corrects when
// rules were skipped.
const QStringList ParserCopyFields{u"Subject"_s, u"PartialMatch"_s, u"HasItems"_s, u"FromEmail"_s};
const QStringList RuleFields{u"Positioning"_s,
                             u"DataRules"_s,
                             u"Row"_s,
                             u"Col"_s,
                             u"Match"_s,
                             u"Token"_s,
                             u"UntilFound"_s,
                             u"CopyChars"_s,
                             u"DataItem"_s,
                             u"DataItemTable"_s,
                             u"ForwardCopy"_s,
                             u"MatchCaseSensitive"_s,
                             u"MatchWholeWords"_s,
                             u"UntilFoundCaseSensitive"_s,
                             u"UntilFoundWholeWords"_s};
} // namespace

TEMailParserForm::TEMailParserForm(TDataModule1& dm, QWidget* parent)
    : TableForm(u"TEMailParserForm"_s, dm, *dm.EMailParserTable, parent)
{
    setWindowTitle(u"EMail Parsers"_s);
    setActionNames(u"AddParser"_s, u"EditParser"_s, u"DeleteParser"_s);
    setGridColumns({{u"ParserNum"_s, u"Parser #"_s, 5},
                    {u"Description"_s, u"Description"_s, 30},
                    {u"HasItems"_s, u"Parse Rules"_s, 5}});
    setSortOrders({{u"Parser #"_s, u"EMailParserTableIndex1"_s}, {u"Description"_s, u"Description"_s}}, 1);
    inspector()->addRows({
        {.caption = u"Description"_s, .field = u"Description"_s, .required = true},
        {.caption = u"Subject"_s, .field = u"Subject"_s, .required = true},
        {.caption = u"Email Address"_s, .field = u"FromEmail"_s},
        {.caption = u"Partial Match"_s, .field = u"PartialMatch"_s, .kind = EditorKind::Check},
        {.caption = u"Parse Rules"_s,
         .field = u"HasItems"_s,
         .readOnly = true,
         .ellipsis = [this] { guard([this] { BuildParseRulesExecute(true); }); }},
    });
    // The count is not typed, but its button opens the rules editor.
    inspector()->rowForField(u"HasItems"_s)->ellipsisButton()->setEnabled(true);
    // The rules editor and the copy work on the current parser, so they need one and no open edit.
    // Import needs no parser and stays usable on an empty list.
    const auto oneParser = [this] { return browsing() && m_table.recordCount() > 0; };
    m_buildRules = addWindowAction(
        u"BuildParseRules"_s, u"Parse Rules"_s, ToolIcons::forAction(u"BuildParseRules"_s),
        [this] { BuildParseRulesExecute(); }, oneParser);
    m_copy = addWindowAction(
        u"CopyParser"_s, u"Cop&y"_s, ToolIcons::forAction(u"CopyParser"_s), [this] { CopyParserExecute(); }, oneParser);
    m_import = addWindowAction(
        u"ImportParser"_s, u"&Import"_s, ToolIcons::forAction(u"ImportParser"_s), [this] { ImportParserExecute(); },
        [this] { return browsing(); });

    // The rule count is a link: a hand over its cells, and a double click there opens the rules editor.
    grid()->viewport()->setMouseTracking(true);
    grid()->viewport()->installEventFilter(this);
    // The state matters as well as the record: in an empty table the count reads "None", but once
    // a new parser is being entered it is read from that record.
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, &TEMailParserForm::showRuleCount);
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, &TEMailParserForm::showRuleCount);

    setTitleFormat(u"%d EMail Parsers"_s);
    finishSetup();
    showRuleCount();
}

TEMailParserForm::~TEMailParserForm() = default;

void TEMailParserForm::registerWindowKind(TDataModule1& dm)
{
    // The factory keeps a reference to the data module, which must therefore outlive the
    // registration.
    ChildWindows::registerWindowKind(u"TEMailParserForm"_s, [&dm] { return new TEMailParserForm(dm); });
}

void TEMailParserForm::setImportPathsForTests(const QStringList& paths)
{
    g_importPaths = paths;
}

void TEMailParserForm::showRuleCount()
{
    // The inspector shows the count itself, the grid only whether there are rules.
    QLineEdit* line = inspector()->rowForField(u"HasItems"_s)->lineEdit();
    if (!line || !m_table.active())
        return;
    // The field is read only if there is a record or one is being entered; otherwise 0 is used. A
    // count of 3 shows as "3", and 0 as "None".
    const int count = m_table.recordCount() > 0 || m_table.isEditing() ? m_table.value(u"HasItems"_s).toInt() : 0;
    line->setText(count > 0 ? QString::number(count) : u"None"_s);
}

void TEMailParserForm::recordShown()
{
    showRuleCount();
}

std::optional<CheckFailure> TEMailParserForm::checkRecord()
{
    // A text of blanks counts as empty here. FromEmail is not tested, so a parser may be saved
    // without a sender.
    for (const QString& field : {u"Description"_s, u"Subject"_s})
        if (m_table.value(field).toString().trimmed().isEmpty())
            return CheckFailure{field, u"This field is required"_s};
    return std::nullopt;
}

bool TEMailParserForm::saveRecord(const RecordValues& before)
{
    if (!TableForm::saveRecord(before))
        return false;
    parsersChanged();
    return true;
}

// Common last step after parsers or their rules have changed. The lookup and rules cursors are
// refreshed because the change may have been made through another cursor, and the number of
// parsers without a sender is counted again since any of these changes can alter it.
void TEMailParserForm::parsersChanged()
{
    m_dm.EMailParserLookupTable->refresh();
    m_dm.EMailParserItemsTable->refresh();
    m_dm.recountParsersWithoutSender();
    refreshTitle();
    showRuleCount();
}

std::optional<QString> TEMailParserForm::deleteQuestion()
{
    // The rules cursor is shared through the data module, so an unsaved rule may be open there.
    // The user has to settle it first, and no question is returned.
    if (m_dm.EMailParserItemsTable->isEditing()) {
        MessageBox::warning(this, u"Please Save or Cancel your changes first"_s);
        return std::nullopt;
    }
    return u"Delete %1?"_s.arg(m_table.value(u"Description"_s).toString());
}

void TEMailParserForm::deleteRecord()
{
    // The number is taken before anything is deleted, since it is the only link to the rules and
    // samples. These go first and the parser last.
    const int parserNum = m_table.value(u"ParserNum"_s).toInt();
    const auto rules = TmeDBISAMTable::openCursor(m_dm.database(), u"EMailParserItems.DAT"_s, u"ParserNum"_s);
    rules->setRange({parserNum}, {parserNum});
    rules->first();
    // The loop has no next(): it relies on a delete leaving the cursor on the following record, so
    // adding one would skip every second rule.
    while (!rules->eof())
        rules->deleteRecord();
    ParserSamples::removeAllOf(m_dm.database(), parserNum);
    m_table.deleteRecord();
    parsersChanged();
}

void TEMailParserForm::BuildParseRulesExecute(bool fromInspector)
{
    // The button in the inspector stays enabled while a new parser is being entered. Its rules
    // would refer to a parser that is not stored yet, so it must be saved first.
    if (fromInspector && m_table.state() == TableState::Insert) {
        MessageBox::information(this, u"Save a New Record before doing this"_s);
        return;
    }
    if (m_table.recordCount() == 0) {
        MessageBox::information(this, u"You need an Email Parser Record before doing this"_s);
        return;
    }
    // Returns only when the editor is closed. By then the rule count may have changed, so the
    // parser is read again before the dependent displays are updated.
    TBuildEmailParserForm::runFor(m_dm, this);
    m_table.refresh();
    parsersChanged();
}

void TEMailParserForm::CopyParserExecute()
{
    if (!browsing() || m_table.recordCount() == 0)
        return;
    // Number, fields and rules of the source are read before insert(), because the cursor then
    // leaves that parser.
    const int oldParser = m_table.value(u"ParserNum"_s).toInt();
    QHash<QString, QVariant> old;
    for (const QString& field : ParserCopyFields)
        old.insert(field, m_table.value(field));
    const QString description = u"(copy) "_s + m_table.value(u"Description"_s).toString();
    const QList<ParserRule> rules = ParserTables::readRules(m_dm.database(), oldParser);

    // Spans the new parser, its rules and its samples. It is committed at the very end, so the
    // ways out before that leave without a commit.
    StoreTransaction transaction(m_dm.database());
    {
        // The block ends right after the post, so the defaults are off only while the copy is
        // created.
        DefaultsOff off(m_dm, m_table);
        m_table.insert();
        m_table.setValue(u"Description"_s, description);
        for (auto it = old.cbegin(); it != old.cend(); ++it)
            m_table.setValue(it.key(), it.value());
        try {
            if (!m_dm.savePost(m_table)) {
                m_dm.saveCancel(m_table);
                return;
            }
        } catch (const StoreError&) {
            // The description exists already: the copy is given up and the guard shows the engine's message.
            m_dm.saveCancel(m_table);
            throw;
        }
    }
    // The number is not set in this method, so it is read from the new record after the post.
    // Rules and samples are attached to it.
    const int newParser = m_table.value(u"ParserNum"_s).toInt();
    const auto items =
        TmeDBISAMTable::openCursor(m_dm.database(), u"EMailParserItems.DAT"_s, u"EMailParserItemsTableIndex1"_s);
    int copied = 0;
    for (const ParserRule& rule : rules) {
        // Each rule alone: one that fails to post is skipped, the others stay.
        StoreTransaction one(m_dm.database());
        try {
            items->insert();
            items->setValue(u"ParserNum"_s, newParser);
            items->setValue(u"Positioning"_s, rule.Positioning);
            items->setValue(u"DataRules"_s, rule.DataRules);
            items->setValue(u"Row"_s, rule.Row);
            items->setValue(u"Col"_s, rule.Col);
            items->setValue(u"Match"_s, rule.Match);
            items->setValue(u"Token"_s, rule.Token);
            items->setValue(u"UntilFound"_s, rule.UntilFound);
            items->setValue(u"CopyChars"_s, rule.CopyChars);
            items->setValue(u"DataItem"_s, rule.DataItem);
            items->setValue(u"DataItemTable"_s, rule.DataItemTable);
            items->setValue(u"ForwardCopy"_s, rule.ForwardCopy);
            items->setValue(u"MatchCaseSensitive"_s, rule.MatchCaseSensitive);
            items->setValue(u"MatchWholeWords"_s, rule.MatchWholeWords);
            items->setValue(u"UntilFoundCaseSensitive"_s, rule.UntilFoundCaseSensitive);
            items->setValue(u"UntilFoundWholeWords"_s, rule.UntilFoundWholeWords);
            items->post();
            one.commit();
            ++copied;
        } catch (const StoreError&) {
            // A failed post can leave the cursor in insert. It is brought out of that before the
            // next rule begins its own record.
            if (items->isEditing())
                items->cancel();
        }
    }
    // All samples go along, whether or not each rule could be copied.
    ParserSamples::copyAll(m_dm.database(), oldParser, newParser);
    // The count follows the rules the copy really holds.
    if (copied != m_table.value(u"HasItems"_s).toInt()) {
        // HasItems came over from the source: if it says 5 and one rule was skipped, 4 is stored
        // instead. If the numbers agree, no second save is needed.
        m_table.edit();
        m_table.setValue(u"HasItems"_s, copied);
        m_dm.savePost(m_table);
    }
    transaction.commit();
    parsersChanged();
}

void TEMailParserForm::ImportParserExecute()
{
    QStringList paths = g_importPaths;
    if (paths.isEmpty()) {
        QFileDialog dialog(this, u"Import"_s, ProgramFolder::parsersFolder());
        dialog.setFileMode(QFileDialog::ExistingFiles);
        // Parser files come from other systems: the extension in any letter case.
        dialog.setNameFilter(u"email parser files (*.emp *.EMP *.Emp)"_s);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted)
            return;
        paths = dialog.selectedFiles();
    }
    int imported = 0;
    for (const QString& path : paths) {
        ParserImportReport report;
        {
            // Each file has its own transaction, so parsers from files already done stay stored if
            // a later file fails. The block closes before the messages appear, so no transaction
            // is open while the user reads them.
            DefaultsOff off(m_dm, m_table);
            StoreTransaction transaction(m_dm.database());
            report = ParserImporter::importFiles(m_dm.database(), {path});
            transaction.commit();
        }
        imported += report.imported;
        for (const QString& message : report.messages)
            MessageBox::warning(this, message);
    }
    // The importer was given the database and not this cursor, so the new parsers appear only
    // after a refresh.
    m_table.refresh();
    parsersChanged();
    if (imported > 0)
        MessageBox::information(this, u"%1 Email Parser(s) imported"_s.arg(imported));
}

// Watches the grid's viewport, which is where the mouse events of an item view arrive; their
// positions are therefore already in the coordinates that indexAt expects.
bool TEMailParserForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid()->viewport()) {
        const auto type = event->type();
        if (type == QEvent::MouseMove || type == QEvent::MouseButtonDblClick) {
            const QModelIndex index = grid()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // RulesColumn has to match the place of HasItems among the columns set in the
            // constructor. Below the last row the index is invalid, and no link is shown.
            const bool onLink = index.isValid() && index.column() == RulesColumn;
            if (type == QEvent::MouseMove) {
                grid()->viewport()->setCursor(onLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
            } else if (onLink && !editing()) {
                // The clicked row is made current first, as the rules editor takes its parser from
                // the cursor; if that move is refused, it is not opened. The double click is then
                // used up and does not reach the base class, while one made during an edit is
                // passed on.
                guard([this, index] {
                    if (moveToRow(index.row()))
                        BuildParseRulesExecute();
                });
                return true;
            }
        }
    }
    return TableForm::eventFilter(watched, event);
}
