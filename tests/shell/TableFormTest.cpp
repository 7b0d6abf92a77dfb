/*
 * Drives a small fees window, built on the shared table frame, with key, mouse and direct calls,
 * then checks the window, its grid model and the stored records against each other. The cursor
 * dm->FeesTable is shared by test, window and model, so a test can move or edit through it and
 * expect the window to follow. Answers to questions are queued before the step that raises them,
 * because the box is answered while that step is still running. The export path, the progress
 * threshold and the statement hook are set outside the window, so the tests that change them put
 * them back at the end.
 */
#include "FrameFixture.h"

#include "base/IniFile.h"
#include "base/Money.h"
#include "shell/ImageButton.h"
#include "shell/TableForm.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "base/PasswordVault.h"
#include "store/StoreTransaction.h"

namespace {
// The shape of a window on the frame: declarations in the constructor, then only its own hooks. Fees by
// description, one required row.
class FeesWindow : public TableForm
{
public:
    // Both flags are off by default, so a test gets a single-select grid without a folding
    // splitter unless it asks for one.
    explicit FeesWindow(TDataModule1& dm, bool multiSelect = false, bool snapSplitter = false)
        : TableForm(QStringLiteral("TFeesForm"), dm, *dm.FeesTable)
    {
        setMultiSelect(multiSelect);
        // Without this call SnapSplitter() returns null; the F12 test checks both forms of the
        // window.
        if (snapSplitter)
            setSnapSplitter(gridSplitter());
        // Column 0 is the fee number and column 1 the description. The tests address cells by
        // these positions, so swapping the columns would break them.
        setGridColumns({{QStringLiteral("FeeIDNum"), QStringLiteral("Fee #"), 10},
                        {QStringLiteral("Description"), QStringLiteral("Description"), 30}});
        // The last argument is a position in this list: 1 starts the window in description order.
        // The search and sort tests rely on it, since one Up key in the sort box then leads to
        // position 0, the fee-number index.
        setSortOrders({{QStringLiteral("Fee #"), QStringLiteral("FeesTableIndex1")},
                       {QStringLiteral("Description"), QStringLiteral("Description")}},
                      1);
        // Tests find a row by its caption, as in row("Description"), so a changed caption leaves
        // them without their editor.
        inspector()->addRows({
            {.caption = QStringLiteral("Description"), .field = QStringLiteral("Description"), .required = true},
            {.caption = QStringLiteral("Basic Fee"), .field = QStringLiteral("BasicFee"), .kind = EditorKind::Money},
        });
        // %d becomes the number of records: an empty table shows "0 Fees" and one saved record "1
        // Fees".
        setTitleFormat(QStringLiteral("%d Fees"));
        // A new record starts with a Money value in BasicFee, so a test can add a fee by giving
        // only its description.
        setStartingValues([] {
            return QHash<QString, QVariant>{{QStringLiteral("BasicFee"), QVariant::fromValue(Money())}};
        });
        finishSetup();
    }
    // Builds the question from the current record, so the cursor must already stand on the row to
    // be deleted. With Card current the box reads "Delete Card?".
    std::optional<QString> deleteQuestion() override
    {
        return QStringLiteral("Delete %1?").arg(m_table.value(QStringLiteral("Description")).toString());
    }
    // Runs before a save. A failure keeps the table in its edit or insert state and its message is
    // shown in a box; nullopt lets the save go on.
    std::optional<CheckFailure> checkRecord() override
    {
        // toString() turns a null value into an empty string, so a description that was cleared
        // and one that was never set are refused alike.
        if (m_table.value(QStringLiteral("Description")).toString().isEmpty())
            return CheckFailure{QStringLiteral("Description"), QStringLiteral("This field is required")};
        return std::nullopt;
    }
};

// Adds the window helpers to the fixture. The store is fresh for every test, so record counts and
// fee numbers can be written into the expectations as plain numbers.
class TableFormTest : public FrameFixture
{
protected:
    // Returns false if the window does not become active in time. Callers assert on the result,
    // because focus and Alt keys mean nothing in an inactive window.
    bool showActive(QWidget& w)
    {
        w.resize(560, 420);
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    }
    // A real click on the button of an action.
    void clickButton(TableForm& w, QAction* action)
    {
        for (ImageButton* b : w.buttons())
            if (b->defaultAction() == action) {
                // A disabled Qt button ignores the click and nothing is reported here, so a caller
                // has to check the table state afterwards to know that the action ran.
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        // Marks the test as failed but does not stop it; the checks that follow still run.
        ADD_FAILURE() << "no button for " << action->objectName().toStdString();
    }
    // Fee numbers follow the order of the names, from 1 in a fresh store, while the window lists
    // by description. Zeta, Alpha, Mid become fees 1, 2, 3 but appear as Alpha, Mid, Zeta.
    void addFees(const QStringList& names)
    {
        for (const QString& n : names)
            addRecord(*dm->FeesTable, {{"Description", n}});
    }
};
} // namespace

TEST_F(TableFormTest, GridModelPassesTheModelTesterThroughPostsDeletesOrdersAndRanges)
{
    TableGridModel model(*dm->FeesTable, {{QStringLiteral("FeeIDNum"), QStringLiteral("Fee #"), 10},
                                          {QStringLiteral("Description"), QStringLiteral("Description"), 30}});
    // Attached before the first record exists, so it watches every later insert, delete, reorder
    // and range change. In Fatal mode an inconsistent index or signal ends the run at once instead
    // of adding a failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    addFees({"Zeta", "Alpha", "Mid"});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Alpha");
    // The edit buffer belongs to the current record only, so the text is read at currentRow() and
    // not at a fixed row.
    dm->FeesTable->edit();
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Typed"));
    EXPECT_EQ(model.data(model.index(model.currentRow(), 1)).toString(), "Typed") << "the edit buffer is shown";
    // Drops the buffer, so "Typed" never reaches the store and the next order is built from the
    // three added names.
    dm->saveCancel(*dm->FeesTable);
    dm->FeesTable->setIndexName(QStringLiteral("FeesTableIndex1"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Zeta");
    // In fee-number order the first record is Zeta, fee 1. Deleting it leaves fees 2 and 3, which
    // the range check below depends on.
    dm->FeesTable->first();
    dm->FeesTable->deleteRecord();
    EXPECT_EQ(model.rowCount(), 2);
    // Another cursor over the same table posts: the model follows on the next sync.
    addRecord(*dm->FeesLookupTable, {{"Description", "Other"}});
    // The post went through FeesLookupTable, so this model has to be told to look again before it
    // counts the new row.
    model.sync();
    EXPECT_EQ(model.rowCount(), 3);
    // Range bounds are values of the current index, here the fee number. From 2 to 2 only Alpha
    // fits, so one of the three rows stays until the range is cancelled.
    dm->FeesTable->setRange({2}, {2});
    EXPECT_EQ(model.rowCount(), 1);
    dm->FeesTable->cancelRange();
    EXPECT_EQ(model.rowCount(), 3);

    // The current-row marker in the row header: after a reset and after moves, the header hears of the row the
    // marker leaves as well as the row it reaches, or the old row would keep showing it.
    for (int move = 0; move < 2; ++move) {
        const int left = model.currentRow();
        // Made anew for each move, so only the signals of this one step are counted.
        QSignalSpy heard(&model, &QAbstractItemModel::headerDataChanged);
        dm->FeesTable->next();
        const int reached = model.currentRow();
        // Two moves need three rows with the cursor on the first. A cursor already at the end
        // would not move, and the checks below would then compare a row with itself.
        ASSERT_NE(left, reached);
        // Collects every row named by a vertical header signal. The signal carries orientation,
        // first and last row, both ends included, so one signal for rows 0 to 1 passes as well as
        // two signals of one row each.
        QSet<int> rows;
        for (const QList<QVariant>& args : std::as_const(heard))
            if (args[0].value<Qt::Orientation>() == Qt::Vertical)
                for (int r = args[1].toInt(); r <= args[2].toInt(); ++r)
                    rows << r;
        EXPECT_TRUE(rows.contains(left) && rows.contains(reached)) << "move " << move;
        EXPECT_EQ(model.headerData(reached, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
        EXPECT_EQ(model.headerData(left, Qt::Vertical).toString(), QString());
    }

    // A save that leaves the record where it stands, by this cursor or by another one: the rows are painted
    // again with the new text, without a reset of the model (which would lay out a million-row grid again).
    dm->FeesTable->cancelRange();
    // The grid is still in fee-number order, so a new description leaves the record at row 0. In
    // description order the rename could move the row, and that is a different case.
    dm->FeesTable->first();
    // The spies start after the range and cursor calls above, so a reset caused by those does not
    // count against the saves.
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy painted(&model, &QAbstractItemModel::dataChanged);
    dm->FeesTable->edit();
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Renamed"));
    ASSERT_TRUE(dm->savePost(*dm->FeesTable));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Renamed");
    // Brings the second cursor to the same record by its id; its own position is independent of
    // FeesTable.
    ASSERT_TRUE(dm->FeesLookupTable->gotoBookmark(dm->FeesTable->currentRecordId()));
    dm->FeesLookupTable->edit();
    dm->FeesLookupTable->setValue(QStringLiteral("Description"), QStringLiteral("Again"));
    ASSERT_TRUE(dm->FeesLookupTable->post());
    // The other cursor did the saving, so this one must read again before the model can show
    // "Again".
    dm->FeesTable->refresh();
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Again");
    EXPECT_EQ(resets.count(), 0);
    // A lower bound, one repaint for each of the two saves; more signals do no harm, a reset does.
    EXPECT_GE(painted.count(), 2);
}

TEST_F(TableFormTest, RowsArePaintedInTheSettingsColoursWithAHookPerRow)
{
    addFees({"A", "B", "C", "D"});
    // The settings hold colours with red in the lowest byte, the reverse of the usual RRGGBB.
    // 0x0000FF is therefore red, 0xFF0000 blue, and 0x00FFFF, red plus green, yellow.
    settings.gridColor = 0x0000FF;             // red
    settings.gridAlternateRowColor = 0x00FF00; // green
    settings.gridActiveRowColor = 0xFF0000;    // blue
    settings.gridMultiSelectColor = 0x800080;  // purple
    settings.gridActiveSelectColor = 0x00FFFF; // yellow
    // The default-constructed colour named none is invalid. It is what value<QColor>() gives when
    // the model returns no colour, so it stands for "the model leaves the text colour alone".
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), purple(128, 0, 128), yellow(255, 255, 0),
        hooked(Qt::cyan), styledCurrent(Qt::darkCyan), black(Qt::black), styledText(Qt::red), none;
    struct Case
    {
        const char* label;
        bool multiSelect;
        QList<int> selected; // the current row is 0
        int row;
        QColor background, text;
        // Rows 0 and 2 styled as the fraud rows of the sales windows are, instead of row 2's background only.
        bool styled = false;
    };
    // The rows show which colour wins: current and selected first, then selected, then current,
    // then the row's own style, then the alternating colours. Row 2 is purple when selected even
    // though the hook colours it. Rows count from 0, so rows 1 and 3 take the alternate green; red
    // would belong to rows 0 and 2, which here are the current row and the hooked one.
    const Case cases[] = {
        {"current row", false, {}, 0, blue, Qt::white},
        {"even row", false, {}, 1, green, none},
        {"odd row", false, {}, 3, green, none},
        {"hooked row", false, {}, 2, hooked, none},
        {"multi: current and selected", true, {0, 1, 2}, 0, yellow, Qt::black},
        {"multi: selected", true, {0, 1, 2}, 1, purple, Qt::white},
        {"multi: a selection covers the hook", true, {0, 1, 2}, 2, purple, Qt::white},
        {"multi: not selected", true, {0, 1, 2}, 3, green, none},
        {"multi: current, not selected", true, {1}, 0, blue, Qt::white},
        {"multi: a cursor move keeps the selection", true, {1, 3}, 3, purple, Qt::white},
        {"styled current row", false, {}, 0, styledCurrent, styledText, true},
        {"styled row", false, {}, 2, hooked, black, true},
        {"styled, not styled row", false, {}, 1, green, none, true},
        {"multi: styled row, selected", true, {0, 1, 2}, 2, purple, styledText, true},
        {"multi: styled current row, selected", true, {0}, 0, yellow, styledText, true},
        {"multi: styled current row, not selected", true, {1}, 0, styledCurrent, styledText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FeesWindow w(*dm, c.multiSelect);
        TableGridModel* m = w.gridModel();
        // The style's four colours are background, text, background while current, and text while
        // current or selected. An invalid colour leaves that part to the grid's own rule, which is
        // why the selected row 2 has white text without a full style and red text with one.
        m->setRowStyleHook([&](int row, bool) -> std::optional<TableGridModel::RowStyle> {
            if (c.styled && (row == 0 || row == 2))
                return TableGridModel::RowStyle{hooked, black, styledCurrent, styledText};
            if (row == 2)
                return TableGridModel::RowStyle{hooked, QColor(), QColor(), QColor()};
            return std::nullopt;
        });
        for (int row : c.selected)
            w.grid()->selectionModel()->select(m->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Moves the cursor away and back after the selection is made. The selection has to survive
        // this, and the cursor ends on row 0, the current row of all the cases.
        dm->FeesTable->last();
        dm->FeesTable->first();
        EXPECT_EQ(m->data(m->index(c.row, 0), Qt::BackgroundRole).value<QColor>(), c.background);
        EXPECT_EQ(m->data(m->index(c.row, 0), Qt::ForegroundRole).value<QColor>(), c.text);
        // Only the current and the selected rows are marked: a row in a colour of its own is not.
        EXPECT_EQ(m->data(m->index(c.row, 0), TableGridModel::MarkedRole).toBool(),
                  c.row == 0 || c.selected.contains(c.row));
        // What the grid shows: the model's colour, not the style's highlight.
        w.resize(500, 300);
        w.show();
        // Lets the window lay out and paint, so that visualRect() and the grabbed image match.
        QCoreApplication::processEvents();
        const QRect cell = w.grid()->visualRect(m->index(c.row, 1));
        const QImage shown = w.grid()->viewport()->grab().toImage();
        // The description is a single letter, so a pixel near the right edge of the cell shows
        // plain background and no part of the text.
        EXPECT_EQ(shown.pixelColor(cell.right() - 4, cell.center().y()), c.background);
    }
}

TEST_F(TableFormTest, SearchFindsTheNearestRecordAndChangingTheOrderClearsIt)
{
    addFees({"Apple", "Banana", "Cherry"});
    FeesWindow w(*dm);
    EXPECT_EQ(w.sortBox()->currentText(), "Description");
    // Two keys are enough: in description order "ba" lands on Banana without regard to case, and
    // the table's cursor itself moves, not just the grid's.
    QTest::keyClicks(w.searchBox(), "ba");
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "Banana");
    EXPECT_EQ(w.grid()->currentIndex().row(), 1) << "the grid follows the cursor";
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Up goes from the start order at position 1 to position 0. The search text was typed for the
    // old order, and the box must be empty once the new index is in use.
    QTest::keyClick(w.sortBox(), Qt::Key_Up);
    EXPECT_EQ(w.sortBox()->currentIndex(), 0);
    EXPECT_TRUE(w.searchBox()->text().isEmpty());
    EXPECT_EQ(dm->FeesTable->indexName(), "FeesTableIndex1");
}

TEST_F(TableFormTest, ActionsFollowTheTableState)
{
    FeesWindow w(*dm);
    // Five flags cover eight checks: edit also stands for automatic editing, save also for Cancel,
    // and search also for the sort box.
    struct Expect
    {
        const char* when;
        bool add, edit, del, save, search;
    };
    auto check = [&](const Expect& e) {
        SCOPED_TRACE(e.when);
        // Brings the enabled states up to date at once, so the check does not depend on when the
        // window would do it by itself.
        w.updateActions();
        EXPECT_EQ(w.AddAction()->isEnabled(), e.add);
        EXPECT_EQ(w.EditAction()->isEnabled(), e.edit);
        EXPECT_EQ(w.DeleteAction()->isEnabled(), e.del);
        EXPECT_EQ(w.SaveChange()->isEnabled(), e.save);
        EXPECT_EQ(w.CancelChange()->isEnabled(), e.save);
        EXPECT_EQ(w.searchBox()->isEnabled(), e.search);
        EXPECT_EQ(w.sortBox()->isEnabled(), e.search);
        EXPECT_EQ(w.autoEditAllowed(), e.edit);
    };
    check({"empty", true, false, false, false, true});
    EXPECT_EQ(w.windowTitle(), "0 Fees");
    w.AddExecute();
    check({"inserting", false, false, false, true, false});
    EXPECT_TRUE(w.inspectorOpen());
    // The description is still empty, so checkRecord() refuses and the record stays in insert. The
    // value set below lets the same save succeed.
    w.SaveChangeExecute();
    EXPECT_EQ(MessageBox::lastText(), "This field is required") << "the check stops the save";
    EXPECT_TRUE(dm->FeesTable->isEditing());
    EXPECT_TRUE(w.inspector()->row("Description")->editor()->hasFocus() || QApplication::focusWidget() == nullptr)
        << "offscreen windows may have no focus";
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Card"));
    w.SaveChangeExecute();
    check({"browsing one record", true, true, true, false, true});
    EXPECT_EQ(w.windowTitle(), "1 Fees");
}

TEST_F(TableFormTest, TypingStartsAnEditOnlyWhileEditingIsAllowed)
{
    addFees({"Card"});
    FeesWindow w(*dm);
    // Only opens the inspector; the table stays in browse, so the edit found below can only come
    // from the typed key.
    w.openInspector();
    auto* edit = qobject_cast<QLineEdit*>(w.inspector()->row("Description")->editor());
    ASSERT_NE(edit, nullptr);
    // The X is added behind the existing text, so the table's buffer must read CardX before
    // anything is saved.
    QTest::keyClicks(edit, "X");
    EXPECT_EQ(dm->FeesTable->state(), TableState::Edit) << "automatic editing";
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "CardX");
    w.CancelChangeExecute();
    EXPECT_EQ(edit->text(), "Card");

    dm->FeesTable->first();
    dm->FeesTable->deleteRecord(); // no record: typing may not start anything
    // With no record left, editing is no longer allowed, and the window has to learn that before
    // the next key arrives.
    w.updateActions();
    QTest::keyClicks(edit, "Y");
    // Runs whatever the key has posted, so an edit started late would still be caught by the next
    // check.
    QCoreApplication::processEvents();
    EXPECT_EQ(dm->FeesTable->state(), TableState::Browse);
}

TEST_F(TableFormTest, CollapsingAskedAboutAModifiedRecord)
{
    addFees({"Card", "Wire"});
    FeesWindow w(*dm);
    struct Case
    {
        const char* label;
        bool modify;
        QMessageBox::StandardButton answer;
        QString typed;
        bool asked, stays, saved;
    };
    // The cases share one record and build on each other. The third stores Cash, so the fourth
    // expects Cash at the end although its own change is dropped; put in another order, the
    // expected names would be wrong.
    const Case cases[] = {
        {"not modified: silent cancel", false, QMessageBox::No, "", false, false, false},
        {"No cancels", true, QMessageBox::No, "Cash", true, false, false},
        {"Yes saves", true, QMessageBox::Yes, "Cash", true, false, true},
        {"a failed check keeps it open", true, QMessageBox::Yes, "", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        dm->FeesTable->first();
        w.EditExecute();
        ASSERT_TRUE(w.inspectorOpen());
        if (c.modify) {
            // An empty entry is set as null, the value that checkRecord() has to refuse.
            dm->FeesTable->setValue(QStringLiteral("Description"), c.typed.isEmpty() ? QVariant() : QVariant(c.typed));
            MessageBox::setNextAnswer(c.answer);
        }
        // The inspector is open here, so this call closes it, and the open edit must be settled
        // first: dropped silently if unchanged, asked about if changed.
        w.ViewRecordExecute();
        EXPECT_EQ(MessageBox::shownTexts().contains("Save Changes?"), c.asked);
        EXPECT_EQ(w.inspectorOpen(), c.stays);
        EXPECT_EQ(dm->FeesTable->isEditing(), c.stays);
        if (c.stays) {
            EXPECT_EQ(MessageBox::lastText(), "This field is required");
            // Ends the edit that the failed check left open; otherwise the read below would see
            // the buffer and not the stored record.
            w.CancelChangeExecute();
        }
        dm->FeesTable->first();
        EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), c.saved ? "Cash" : "Card");
    }
}

TEST_F(TableFormTest, GridKeysMoveTheRecordAndAskAboutAnEdit)
{
    addFees({"Card", "Cheque", "Wire"});
    FeesWindow w(*dm);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto description = [&] { return dm->FeesTable->value(QStringLiteral("Description")).toString(); };
    dm->FeesTable->first();
    w.grid()->setFocus();
    // Each move starts where the one before ended: Card, Cheque, Wire, Cheque, Card, Wire, Card.
    // All three rows fit on one page, so Page Up and Page Down reach the ends.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* record;
    } moves[] = {{Qt::Key_Down, {}, "Cheque"},   {Qt::Key_End, Qt::ControlModifier, "Wire"},
                 {Qt::Key_Up, {}, "Cheque"},     {Qt::Key_PageUp, {}, "Card"},
                 {Qt::Key_PageDown, {}, "Wire"}, {Qt::Key_Home, Qt::ControlModifier, "Card"}};
    for (const auto& move : moves) {
        QTest::keyClick(w.grid(), move.key, move.modifiers);
        EXPECT_EQ(description(), QLatin1String(move.record)) << move.key;
        // recNo() counts from 1 and grid rows from 0.
        EXPECT_EQ(w.grid()->currentIndex().row(), dm->FeesTable->recNo() - 1);
    }
    // A record in edit is settled first, as for a click on another row.
    w.EditExecute();
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Cash"));
    // No drops Cash, and the key still does its work afterwards: the cursor goes on from Card to
    // Cheque.
    MessageBox::setNextAnswer(QMessageBox::No);
    w.grid()->setFocus();
    QTest::keyClick(w.grid(), Qt::Key_Down);
    EXPECT_EQ(MessageBox::lastText(), "Save Changes?");
    EXPECT_EQ(dm->FeesTable->state(), TableState::Browse);
    EXPECT_EQ(description(), "Cheque");
}

TEST_F(TableFormTest, TheCurrentRowStaysInSightWhenTheInspectorOpensUnderTheGrid)
{
    QStringList names;
    // The numbers are padded to two digits because the grid sorts them as text. Without the zero,
    // "Fee 9" would come after "Fee 39" and the last row would be another one.
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("Fee %1").arg(i, 2, 10, QLatin1Char('0'));
    addFees(names);
    FeesWindow w(*dm);
    w.resize(500, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.grid()->setFocus();
    // The last row, at the bottom of the grid; then the inspector takes the lower part of the window.
    QTest::keyClick(w.grid(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "Fee 39");
    // The whole rectangle of the row must lie inside the viewport; a row cut off at the lower edge
    // does not count as in sight.
    const auto inSight = [&] {
        const QRect row = w.grid()->visualRect(w.grid()->currentIndex());
        return w.grid()->currentIndex().row() == 39 && w.grid()->viewport()->rect().contains(row);
    };
    QTRY_VERIFY(inSight());
    // Taken before the inspector opens, to tell later that the grid has really lost height.
    const int gridHeight = w.grid()->viewport()->height();
    QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(dm->FeesTable->isEditing());
    // Waits for the smaller grid. Checked any earlier, the row would still be in sight in the old
    // layout and the test would prove nothing.
    QTRY_VERIFY(w.grid()->viewport()->height() < gridHeight);
    // Once what the resize posted has run, the row is in sight: the grid does not wait for the user to look for it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(inSight());
    w.CancelChangeExecute();
}

TEST_F(TableFormTest, AMoveToAnotherRowSettlesTheEditAndReopensTheInspector)
{
    addFees({"Card", "Wire"});
    FeesWindow w(*dm);
    dm->FeesTable->first();
    w.EditExecute();
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Cash"));
    // Cash still sorts before Wire, so after saving the next record is Wire, and stepping back
    // finds Cash in the store.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    w.DataSetNextExecute();
    EXPECT_EQ(MessageBox::lastText(), "Save Changes?");
    EXPECT_EQ(dm->FeesTable->state(), TableState::Browse);
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "Wire");
    EXPECT_TRUE(w.inspectorOpen()) << "re-opened on the new row";
    w.DataSetPriorExecute();
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "Cash");
}

TEST_F(TableFormTest, DoubleClickEditsOrAddsWhenEmptyAndButtonCaptionsFollowTheSetting)
{
    FeesWindow w(*dm);
    ASSERT_TRUE(showActive(w));
    QWidget* viewport = w.grid()->viewport();
    // A point near the lower edge of the grid. The assertion after it makes sure no row lies
    // there, since a double click on a row means edit and not add.
    const QPoint empty(viewport->width() / 2, viewport->height() - 5);
    ASSERT_FALSE(w.grid()->indexAt(empty).isValid());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, empty);
    EXPECT_EQ(dm->FeesTable->state(), TableState::Insert) << "an empty table adds";
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, empty);
    EXPECT_EQ(dm->FeesTable->state(), TableState::Insert) << "nothing while editing";
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Card"));
    clickButton(w, w.SaveChange());
    ASSERT_EQ(dm->FeesTable->state(), TableState::Browse);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, empty);
    EXPECT_EQ(dm->FeesTable->state(), TableState::Browse) << "below the rows of a table that has some";
    // The centre of the first row's description cell, asked for only now because the layout may
    // have changed since the window was shown.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, w.grid()->visualRect(w.gridModel()->index(0, 1)).center());
    EXPECT_EQ(dm->FeesTable->state(), TableState::Edit) << "a data row edits";
    clickButton(w, w.CancelChange());

    for (bool on : {true, false}) {
        settings.showBtnCaptions = on;
        // Made narrow on purpose: applying the settings must widen the window again until its
        // minimum size hint is met, with captions and without.
        w.resize(200, 300);
        w.SetUserSettings();
        for (ImageButton* b : w.buttons())
            EXPECT_EQ(b->captionShown(), on) << b->defaultAction()->objectName().toStdString();
        EXPECT_GE(w.width(), w.minimumSizeHint().width()) << "the window grows to show every button";
    }
}

TEST_F(TableFormTest, AltLettersRunTheActionsWithCaptionsOnAndOff)
{
    addFees({"Card", "Wire"});
    // Without captions the buttons show no underlined letter, yet the same Alt keys have to work.
    for (bool captions : {true, false}) {
        SCOPED_TRACE(captions ? "captions on" : "captions off");
        settings.showBtnCaptions = captions;
        FeesWindow w(*dm);
        ASSERT_TRUE(showActive(w));
        dm->FeesTable->first();
        struct Step
        {
            Qt::Key key;
            TableState state;
            const char* description; // after the step
        };
        // One running sequence, each step starting from the state the last one left. Cancelling
        // the insert returns to Card, N and P go to Wire and back, and the last save happens
        // without a change.
        const Step steps[] = {
            {Qt::Key_E, TableState::Edit, "Card"},   {Qt::Key_C, TableState::Browse, "Card"},
            {Qt::Key_A, TableState::Insert, ""},     {Qt::Key_C, TableState::Browse, "Card"},
            {Qt::Key_N, TableState::Browse, "Wire"}, {Qt::Key_P, TableState::Browse, "Card"},
            {Qt::Key_E, TableState::Edit, "Card"},   {Qt::Key_S, TableState::Browse, "Card"},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(QKeySequence(step.key | Qt::AltModifier).toString().toStdString());
            QTest::keyClick(w.grid(), step.key, Qt::AltModifier);
            EXPECT_EQ(dm->FeesTable->state(), step.state);
            EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), step.description);
        }
        // Must be queued before the key, because the question is asked while the key event is
        // being handled.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::keyClick(w.grid(), Qt::Key_D, Qt::AltModifier);
        EXPECT_EQ(MessageBox::lastText(), "Delete Card?");
        EXPECT_EQ(dm->FeesTable->recordCount(), 1);
        // Replaces the deleted record, so the second pass starts with Card and Wire as the first
        // did.
        addFees({"Card"});
    }
}

TEST_F(TableFormTest, AltLettersWorkFromATextRowAndTypeNothingThere)
{
    addFees({"Card"});
    FeesWindow w(*dm);
    ASSERT_TRUE(showActive(w));
    w.grid()->setFocus();
    // Through the window, as the keyboard sends: each event goes to whatever has the focus at that moment.
    QWindow* window = w.windowHandle();
    // The action moves the focus from the grid to the description row while the key is still being
    // handled, so the letter A could end up in the new row.
    QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(dm->FeesTable->state(), TableState::Insert);
    QLineEdit* description = w.inspector()->row(QStringLiteral("Description"))->lineEdit();
    EXPECT_EQ(QApplication::focusWidget(), description);
    EXPECT_EQ(description->text(), QString()) << "the letter is not typed into the row the action focused";
    for (char c : {'W', 'i', 'r', 'e'})
        QTest::keyClick(window, c);
    EXPECT_EQ(description->text(), QStringLiteral("Wire")) << "the next keys type as usual";
    // The description row now has the focus. The letter must reach the action and leave the text
    // as Wire, or the record would be saved with an extra s.
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(description->text(), QStringLiteral("Wire"));
    EXPECT_EQ(dm->FeesTable->state(), TableState::Browse) << "Alt+S saves from the text row";
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), QStringLiteral("Wire"));
    QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(dm->FeesTable->state(), TableState::Edit);
    QTest::keyClick(window, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(dm->FeesTable->state(), TableState::Browse) << "Alt+C cancels from the text row";
}

TEST_F(TableFormTest, RowsShowStoredRecordsWhileAdding)
{
    addFees({"Card", "Wire", "Cash"});
    // Each row takes a turn as the current one, because that is the row where the buffer of the
    // new record could wrongly show through.
    for (int current : {0, 1, 2}) {
        SCOPED_TRACE(current);
        FeesWindow w(*dm);
        ASSERT_TRUE(showActive(w));
        dm->FeesTable->setRecNo(current + 1);
        // Read before Add, while the table is browsing, so it is the stored text to compare with
        // later.
        const QString stored = w.gridModel()->data(w.gridModel()->index(current, 1)).toString();
        clickButton(w, w.AddAction());
        ASSERT_EQ(dm->FeesTable->state(), TableState::Insert);
        QTest::keyClicks(w.inspector()->row("Description")->editor(), "Typed");
        ASSERT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "Typed");
        QStringList shown;
        // A record being added has no row of its own yet: the count stays at three and the typed
        // text appears nowhere. This differs from an edit, where the current row does show the
        // buffer.
        for (int row = 0; row < w.gridModel()->rowCount(); ++row)
            shown << w.gridModel()->data(w.gridModel()->index(row, 1)).toString();
        EXPECT_EQ(shown, QStringList({"Card", "Cash", "Wire"}));
        EXPECT_EQ(shown.value(current), stored);
        // What the grid paints, too.
        const QRect cell = w.grid()->visualRect(w.gridModel()->index(current, 1));
        EXPECT_FALSE(cell.isEmpty());
        clickButton(w, w.CancelChange());
    }
}

TEST_F(TableFormTest, ShiftSpaceTogglesTheCurrentRowInMultiSelectGrids)
{
    addFees({"Card", "Wire", "Cash"});
    for (bool multi : {true, false}) {
        SCOPED_TRACE(multi ? "multi-select" : "single-select");
        FeesWindow w(*dm, multi);
        ASSERT_TRUE(showActive(w));
        // Record 2 is grid row 1, the row whose selection is checked below.
        dm->FeesTable->setRecNo(2);
        QItemSelectionModel* selection = w.grid()->selectionModel();
        const QModelIndex current = w.gridModel()->index(1, 0);
        // Starts the multi-select case from nothing selected, so the first press must select the
        // row and the second clear it. In a single-select grid neither press may change anything.
        if (multi)
            selection->clearSelection();
        const bool before = selection->isRowSelected(1, {});
        QTest::keyClick(w.grid(), Qt::Key_Space, Qt::ShiftModifier);
        EXPECT_EQ(selection->isRowSelected(1, {}), multi ? !before : before);
        QTest::keyClick(w.grid(), Qt::Key_Space, Qt::ShiftModifier);
        EXPECT_EQ(selection->isRowSelected(1, {}), before);
        EXPECT_EQ(dm->FeesTable->recNo(), 2) << "the cursor stays";
        Q_UNUSED(current);
    }
}

TEST_F(TableFormTest, TheGuardShowsAStoreErrorAtEveryEntryAndLeavesTheWindowUsable)
{
    addFees({"Apple", "Banana", "Cherry"});
    FeesWindow w(*dm);
    ASSERT_TRUE(showActive(w));
    // Unlike any text the program would show itself, so counting it in the shown boxes counts only
    // this failure.
    const QString injected = QStringLiteral("Injected failure");
    // Fails the next statement whose text starts with the chosen word, once, when the entry runs it (the
    // guard's wait cursor is up; repaints and the idle update read outside it).
    QString failOn;
    // The hook refers to local variables, while the database belongs to the fixture and outlives
    // them. It is therefore taken off on the last line of the test.
    dm->database().setStatementHook([&](const QString& sql, bool) {
        if (!failOn.isEmpty() && QApplication::overrideCursor() &&
            sql.trimmed().startsWith(failOn, Qt::CaseInsensitive)) {
            // Cleared before the throw, so the failure happens once. An empty word afterwards is
            // also the proof that the statement was really reached.
            failOn.clear();
            throw StoreError(StoreErrorCode::Engine, injected);
        }
    });
    // The preparation is kept apart from the tested step so that the failure can be armed between
    // them.
    struct Case
    {
        const char* label;
        std::function<void()> prepare;
        QString failOn;
        std::function<void()> act;
        // A failed save stays in Edit or Insert, so nothing typed is lost; every other failed step
        // ends in Browse.
        TableState stateAfter;
    };
    auto firstRow = [&] { dm->FeesTable->first(); };
    const Case cases[] = {
        {"Edit", firstRow, "SELECT", [&] { clickButton(w, w.EditAction()); }, TableState::Browse},
        {"Save",
         [&] {
             firstRow();
             clickButton(w, w.EditAction());
             QTest::keyClicks(w.inspector()->row("Description")->editor(), "s");
         },
         "UPDATE", [&] { clickButton(w, w.SaveChange()); }, TableState::Edit},
        {"Delete",
         [&] {
             firstRow();
             MessageBox::setNextAnswer(QMessageBox::Yes);
         },
         "DELETE", [&] { clickButton(w, w.DeleteAction()); }, TableState::Browse},
        {"sort", firstRow, "SELECT", [&] { QTest::keyClick(w.sortBox(), Qt::Key_Up); }, TableState::Browse},
        {"search key", firstRow, "SELECT", [&] { QTest::keyClick(w.searchBox(), Qt::Key_C); }, TableState::Browse},
        {"grid click", firstRow, "SELECT",
         [&] {
             QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {},
                               w.grid()->visualRect(w.gridModel()->index(2, 1)).center());
         },
         TableState::Browse},
        {"Alt+letter", firstRow, "SELECT", [&] { QTest::keyClick(w.grid(), Qt::Key_E, Qt::AltModifier); },
         TableState::Browse},
        // Adding reads nothing from the store on this table; its save is where it can fail.
        {"Save of an added record",
         [&] {
             // Typed through the row's editor, as a user would do it, so the later check covers
             // the text the user would otherwise lose.
             clickButton(w, w.AddAction());
             QTest::keyClicks(w.inspector()->row("Description")->editor(), "Fees");
         },
         "INSERT", [&] { clickButton(w, w.SaveChange()); }, TableState::Insert},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.prepare();
        // The preparation may have changed the table state, and the button to be clicked has to be
        // enabled for it.
        w.updateActions();
        const int records = dm->FeesTable->recordCount();
        MessageBox::clearShown();
        // Armed only now; set earlier, the statements of the preparation itself could use up the
        // one failure.
        failOn = c.failOn;
        c.act();
        EXPECT_TRUE(failOn.isEmpty()) << "the failure was reached";
        EXPECT_EQ(MessageBox::shownTexts().count(injected), 1) << "shown once";
        EXPECT_EQ(MessageBox::lastText(), injected);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "no wait cursor left";
        EXPECT_EQ(dm->FeesTable->state(), c.stateAfter);
        EXPECT_EQ(dm->FeesTable->recordCount(), records) << "nothing deleted";
        if (c.stateAfter == TableState::Edit || c.stateAfter == TableState::Insert) {
            // One check serves both kinds of save: the edit turned Apple into Apples, and the
            // added record is called Fees.
            EXPECT_TRUE(dm->FeesTable->value(QStringLiteral("Description")).toString().endsWith('s'))
                << "what was typed is kept";
            EXPECT_TRUE(w.SaveChange()->isEnabled());
            clickButton(w, w.CancelChange());
        }
        // Usable: the same entry works now.
        MessageBox::clearShown();
        w.updateActions();
        ASSERT_TRUE(w.AddAction()->isEnabled());
        clickButton(w, w.AddAction());
        EXPECT_EQ(dm->FeesTable->state(), TableState::Insert);
        clickButton(w, w.CancelChange());
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    }
    // Removes the hook while the variables it refers to still exist; the fixture closes the store
    // later.
    dm->database().setStatementHook({});
}

TEST_F(TableFormTest, ExportWritesTheGridAsShownReadBackByPythonsCsvModule)
{
    // A comma, quotes, a line break and a letter outside ASCII each need care in a CSV file. In
    // description order the index puts the last of them after Zed.
    addFees({"Plain", "Comma, inside", "Quote \"q\" inside", "Line\nbreak", "\u00c4rger", "Zed"});
    FeesWindow w(*dm);
    ASSERT_TRUE(showActive(w));
    const QString path = folder.file(QStringLiteral("fees.csv"));
    // Takes the place of asking for a file name. It is set for the class and not for one window,
    // so it is cleared at the end of the test.
    TableForm::setExportPathForTests(path);
    struct Case
    {
        const char* label;
        std::function<void()> limit;
        QStringList descriptions; // in grid order
    };
    TmeDBISAMTable& fees = *dm->FeesTable;
    const Case cases[] = {
        {"by description",
         [&] { fees.setIndexName(QStringLiteral("Description")); },
         {"Comma, inside", "Line\nbreak", "Plain", "Quote \"q\" inside", "Zed", "\u00c4rger"}},
        {"fee numbers 2 to 5",
         [&] {
             // The index comes first, as the bounds that follow are values of it. Fees 2 to 5,
             // both included, leave out Plain, which is 1, and Zed, which is 6.
             fees.setIndexName(QStringLiteral("FeesTableIndex1"));
             fees.setRange({2}, {5});
         },
         {"Comma, inside", "Quote \"q\" inside", "Line\nbreak", "\u00c4rger"}},
        {"a filter, by description",
         [&] {
             fees.setIndexName(QStringLiteral("Description"));
             // Leaves fees 4, 5 and 6, which the description index then puts in another order than
             // their numbers.
             fees.setFilter(QStringLiteral("FeeIDNum > 3"));
             fees.setFiltered(true);
         },
         {"Line\nbreak", "Zed", "\u00c4rger"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Takes off the range and filter of the case before, so each case limits the full table.
        fees.cancelRange();
        fees.setFiltered(false);
        c.limit();
        clickButton(w, w.ExportAction());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The mark tells a reader that the text is UTF-8. The script below opens the file as
        // utf-8-sig, which removes it, so it does not stick to the first heading.
        EXPECT_TRUE(file.read(3) == QByteArray("\xEF\xBB\xBF")) << "byte-order mark";
        file.close();
        QProcess python;
        // A reader independent of the program parses the file. newline='' hands line breaks to the
        // csv module untouched, so a quoted one stays inside its field.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,json,sys\n"
                                     "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                     "    print(json.dumps(list(csv.reader(f))))\n"),
                      path});
        ASSERT_TRUE(python.waitForFinished(30000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        // One more than the records, for the headings. A line break written without quotes would
        // split its record and make the count too high.
        ASSERT_EQ(rows.size(), c.descriptions.size() + 1);
        EXPECT_EQ(rows[0].toArray().toVariantList(), QVariantList({"Fee #", "Description"}));
        for (int i = 0; i < c.descriptions.size(); ++i) {
            const QJsonArray row = rows[i + 1].toArray();
            EXPECT_EQ(row[1].toString(), c.descriptions[i]);
            // Compares with the text the grid shows, so the file must follow the grid's row order
            // and number format as well.
            EXPECT_EQ(row[0].toString(), w.gridModel()->data(w.gridModel()->index(i, 0)).toString());
        }
    }
    fees.cancelRange();
    fees.setFiltered(false);
    TableForm::setExportPathForTests({});
}

TEST_F(TableFormTest, ACancelledExportLeavesNoFile)
{
    {
        // Puts all 450 inserts into one transaction, with a single commit instead of one for each
        // record.
        StoreTransaction many(dm->database());
        for (int i = 0; i < 450; ++i)
            addRecord(*dm->FeesTable, {{"Description", QStringLiteral("Fee %1").arg(i, 3, 10, QLatin1Char('0'))}});
        many.commit();
    }
    FeesWindow w(*dm);
    ASSERT_TRUE(showActive(w));
    // Far below the 450 records, so the export shows its progress window and there is something to
    // cancel. The last lines put the threshold back to 2000.
    TableForm::setExportProgressFrom(100);
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new file");
        const QString path = folder.file(existing ? QStringLiteral("old.csv") : QStringLiteral("new.csv"));
        if (existing) {
            // Gives the target known contents, which a cancelled export must leave as they were.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("kept");
        }
        TableForm::setExportPathForTests(path);
        bool clicked = false;
        // Has to be set before the click, because clickButton() returns only when the export is
        // over. The timer fires while the export handles events.
        QTimer::singleShot(0, &w, [&] {
            auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
            // A failed assertion leaves only this function, not the test; the check of clicked
            // after the export reports that the cancel never happened.
            ASSERT_NE(progress, nullptr);
            auto* cancel = progress->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), "&Cancel");
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        });
        clickButton(w, w.ExportAction());
        EXPECT_TRUE(clicked);
        if (existing) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), "kept");
        } else {
            EXPECT_FALSE(QFile::exists(path));
        }
        // The second star also finds names with something after .csv, such as a partly written
        // helper file. Only old.csv may be there, and only in the second pass.
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.csv*")}).size(), existing ? 1 : 0)
            << QDir(folder.path()).entryList().join(',').toStdString();
    }
    TableForm::setExportProgressFrom(2000);
    TableForm::setExportPathForTests({});
}

TEST_F(TableFormTest, RequiredRowsAreRedUntilTheyHoldAValue)
{
    FeesWindow w(*dm);
    w.AddExecute();
    InspectorRow* row = w.inspector()->row("Description");
    // Sets the flag on the row again and has the marks worked out anew, so the red caption is
    // checked for an empty record that has just been added.
    row->setRequired(true);
    w.inspector()->refreshRequired();
    EXPECT_TRUE(row->captionLabel()->property("requiredEmpty").toBool());
    EXPECT_EQ(row->captionLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Nothing is saved here: typing a value is enough to take the mark away.
    QTest::keyClicks(row->editor(), "Card");
    EXPECT_FALSE(row->captionLabel()->property("requiredEmpty").toBool());
}

TEST_F(TableFormTest, F12FoldsAndUnfoldsTheSplitterAndThePlacementKeepsIt)
{
    addFees({"Card"});
    // A window made without the snap option, as the counterpart to those below.
    EXPECT_EQ(FeesWindow(*dm).SnapSplitter(), nullptr) << "only windows with a splitter";
    // The inspector is opened before the window is shown, so the splitter has a second part beside
    // the grid to fold against.
    auto shown = [](FeesWindow& w) {
        w.openInspector();
        w.resize(500, 400);
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    };
    FeesWindow w(*dm, false, true);
    ASSERT_TRUE(shown(w));
    // The size of the splitter's first part, kept to compare with the place it unfolds to, in this
    // window and in the restored one.
    const int pos = w.gridSplitter()->sizes().value(0);
    ASSERT_GT(pos, 0);
    QTest::keyClick(w.grid(), Qt::Key_F12);
    EXPECT_TRUE(w.splitterSnapped());
    EXPECT_EQ(w.gridSplitter()->sizes().value(0), 0);

    IniFile ini;
    // Saved while folded, when the first part has size 0. The position written must be the
    // unfolded one, or a restored window could never unfold to it.
    w.SaveFormSettings(ini);
    EXPECT_TRUE(ini.readBool("TFeesForm", "SplitterSnapped", false));
    EXPECT_EQ(ini.readInteger("TFeesForm", "SplitterPos", 0), pos) << "the position it unfolds to";
    EXPECT_TRUE(w.splitterSnapped()) << "saving leaves it folded";

    QTest::keyClick(w.grid(), Qt::Key_F12);
    EXPECT_FALSE(w.splitterSnapped());
    EXPECT_EQ(w.gridSplitter()->sizes().value(0), pos);
    w.hide();

    // Restored as a window opens: before it is shown.
    FeesWindow again(*dm, false, true);
    // At this point the window has no final layout, so the position must be remembered and still
    // hold when F12 unfolds it after showing.
    again.RestoreFormSettings(ini);
    ASSERT_TRUE(shown(again));
    EXPECT_TRUE(again.splitterSnapped());
    QTest::keyClick(again.grid(), Qt::Key_F12);
    EXPECT_EQ(again.gridSplitter()->sizes().value(0), pos);
}

TEST_F(TableFormTest, AddingInAFreshlyOpenedInspectorShowsTheFirstRowWhole)
{
    FeesWindow w(*dm);
    // Twelve more rows make the inspector higher than its share of a 360-pixel window, so it has
    // to scroll.
    for (int i = 0; i < 12; ++i)
        w.inspector()->addRow(QStringLiteral("Fee %1").arg(i), QStringLiteral("BasicFee"));
    w.resize(500, 360);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.AddExecute();
    // Gives any scrolling posted by the opening time to run before the position is read.
    QTest::qWait(50);
    // If nothing could scroll, the position would be 0 in any case and the next check would mean
    // nothing.
    ASSERT_GT(w.inspector()->verticalScrollBar()->maximum(), 0) << "the inspector scrolls";
    EXPECT_EQ(w.inspector()->verticalScrollBar()->value(), 0);
    w.CancelChangeExecute();
}

TEST_F(TableFormTest, EveryActionHasItsOwnIconAndADisabledFormThatIsGreyAndFaded)
{
    FeesWindow w(*dm);
    // Mean saturation and opacity of the drawn pixels of an image.
    auto measure = [](const QImage& image, double& saturation, double& opacity) {
        double s = 0, a = 0;
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Fully transparent pixels are left out; the empty margin of an image would
                // otherwise pull both averages towards 0.
                if (c.alpha() == 0)
                    continue;
                s += c.hsvSaturationF() < 0 ? 0 : c.hsvSaturationF();
                a += c.alphaF();
                ++n;
            }
        // An image without a drawn pixel gives 0 rather than a division by zero, and then fails
        // the saturation check of the enabled form.
        saturation = n ? s / n : 0;
        opacity = n ? a / n : 0;
    };
    QList<QImage> normals;
    for (ImageButton* b : w.buttons()) {
        const QString name = b->defaultAction()->objectName();
        SCOPED_TRACE(name.toStdString());
        const QIcon icon = b->defaultAction()->icon();
        const QImage normal = icon.pixmap(QSize(24, 24), QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
        double normalSaturation, normalOpacity, disabledSaturation, disabledOpacity;
        measure(normal, normalSaturation, normalOpacity);
        measure(disabled, disabledSaturation, disabledOpacity);
        EXPECT_GT(normalSaturation, 0.15) << "enabled images are coloured";
        EXPECT_LT(disabledSaturation, 0.05) << "disabled images are grey";
        // Measured against the same icon's enabled form: with a mean opacity of 0.9 there, the
        // disabled one must stay below 0.54.
        EXPECT_LT(disabledOpacity, normalOpacity * 0.6) << "and faded";
        // Each image is compared with all those before it, so by the end every pair of buttons has
        // been checked.
        for (const QImage& other : std::as_const(normals))
            EXPECT_NE(normal, other) << "each action its own image";
        normals << normal;
    }
    EXPECT_EQ(normals.size(), 10) << "Add, Edit, Delete, Save, Cancel, Prior, Next, Export, Help, Close";
}

TEST_F(TableFormTest, TheGuardShowsTheCoreErrorsAndLetsOthersThrough)
{
    FeesWindow w(*dm);
    struct Case
    {
        const char* label;
        std::function<void()> fail;
        QString shown; // empty: not the core's, passed on
    };
    // The first three are errors of the program's own core, which the guard turns into a message.
    // The money limit is the largest 64-bit integer, 9223372036854775807, in ten-thousandths. A
    // plain std::range_error passes through although the money range failure is shown.
    const Case cases[] = {
        {"store", [] { throw KeyViolation("Fees", "Description", "Duplicate key"); }, "Duplicate key"},
        {"password vault", [] { throw PasswordVaultError("The key file cannot be read"); },
         "The key file cannot be read"},
        {"money range",
         [] {
             Money m;
             Money::fromPlainText(QStringLiteral("99999999999999999"), &m);
         },
         "99999999999999999 is outside the money range of -922337203685477.5808 to 922337203685477.5807"},
        {"another range error", [] { throw std::range_error("index"); }, ""},
        {"a programming error", [] { throw std::logic_error("bug"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        if (c.shown.isEmpty()) {
            EXPECT_ANY_THROW(w.guard(c.fail));
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        } else {
            EXPECT_NO_THROW(w.guard(c.fail));
            EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.shown});
        }
        // Holds for both outcomes: the wait cursor is taken down even when the exception passes on
        // to the caller.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Nested entries run inside the outer one: one message, from the outermost.
        MessageBox::clearShown();
        bool innerReturned = false;
        if (!c.shown.isEmpty()) {
            // The inner guard does not swallow the error but lets it travel to the outer one. The
            // statement after the inner call is therefore skipped, and the outer step cannot go on
            // as if the inner one had worked.
            w.guard([&] {
                w.guard(c.fail);
                innerReturned = true;
            });
            EXPECT_FALSE(innerReturned);
            EXPECT_EQ(MessageBox::shownTexts().size(), 1);
        }
    }
}
