#include "FrameFixture.h"

#include "shell/ImageButton.h"
#include "base/IniFile.h"
#include "shell/TableForm.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>

namespace {
// The smallest window on the frame: fees by description, one required row.
class FeesWindow : public TableForm
{
public:
    explicit FeesWindow(TDataModule1& dm, bool multiSelect = false, bool snapSplitter = false)
        : TableForm(QStringLiteral("TFeesForm"), dm, *dm.FeesTable)
    {
        setMultiSelect(multiSelect);
        if (snapSplitter)
            setSnapSplitter(gridSplitter());
        setGridColumns({{QStringLiteral("FeeIDNum"), QStringLiteral("Fee #"), 10},
                        {QStringLiteral("Description"), QStringLiteral("Description"), 30}});
        setSortOrders({{QStringLiteral("Fee #"), QStringLiteral("FeesTableIndex1")},
                       {QStringLiteral("Description"), QStringLiteral("Description")}},
                      1);
        inspector()->addRows({
            {.caption = QStringLiteral("Description"), .field = QStringLiteral("Description")},
            {.caption = QStringLiteral("Basic Fee"), .field = QStringLiteral("BasicFee"), .kind = EditorKind::Money},
        });
        setTitleFormat(QStringLiteral("%d Fees"));
        finishSetup();
    }
    std::optional<CheckFailure> checkRecord() override
    {
        if (m_table.value(QStringLiteral("Description")).toString().isEmpty())
            return CheckFailure{QStringLiteral("Description"), QStringLiteral("This field is required")};
        return std::nullopt;
    }
};

class TableFormTest : public FrameFixture
{
protected:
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
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    addFees({"Zeta", "Alpha", "Mid"});
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Alpha");
    dm->FeesTable->edit();
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Typed"));
    EXPECT_EQ(model.data(model.index(model.currentRow(), 1)).toString(), "Typed") << "the edit buffer is shown";
    dm->saveCancel(*dm->FeesTable);
    dm->FeesTable->setIndexName(QStringLiteral("FeesTableIndex1"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Zeta");
    dm->FeesTable->first();
    dm->FeesTable->deleteRecord();
    EXPECT_EQ(model.rowCount(), 2);
    // Another cursor over the same table posts: the model follows on the next sync.
    addRecord(*dm->FeesLookupTable, {{"Description", "Other"}});
    model.sync();
    EXPECT_EQ(model.rowCount(), 3);
    dm->FeesTable->setRange({2}, {2});
    EXPECT_EQ(model.rowCount(), 1);
    dm->FeesTable->cancelRange();
    EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(TableFormTest, RowsArePaintedInTheSettingsColoursWithAHookPerRow)
{
    addFees({"A", "B", "C", "D"});
    settings.gridColor = 0x0000FF;             // red
    settings.gridAlternateRowColor = 0x00FF00; // green
    settings.gridActiveRowColor = 0xFF0000;    // blue
    settings.gridMultiSelectColor = 0x800080;  // purple
    settings.gridActiveSelectColor = 0x00FFFF; // yellow
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), purple(128, 0, 128), yellow(255, 255, 0),
        hooked(Qt::cyan), none;
    struct Case
    {
        const char* label;
        bool multiSelect;
        QList<int> selected; // the current row is 0
        int row;
        QColor background, text;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FeesWindow w(*dm, c.multiSelect);
        TableGridModel* m = w.gridModel();
        m->setRowColourHook([&](int row) { return row == 2 ? hooked : QColor(); });
        for (int row : c.selected)
            w.grid()->selectionModel()->select(m->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dm->FeesTable->last();
        dm->FeesTable->first();
        EXPECT_EQ(m->data(m->index(c.row, 0), Qt::BackgroundRole).value<QColor>(), c.background);
        EXPECT_EQ(m->data(m->index(c.row, 0), Qt::ForegroundRole).value<QColor>(), c.text);
        // What the grid shows: the model's colour, not the style's highlight.
        w.resize(500, 300);
        w.show();
        QCoreApplication::processEvents();
        const QRect cell = w.grid()->visualRect(m->index(c.row, 1));
        const QImage shown = w.grid()->viewport()->grab().toImage();
        EXPECT_EQ(shown.pixelColor(cell.right() - 4, cell.center().y()), c.background);
    }
}

TEST_F(TableFormTest, SearchFindsTheNearestRecordAndChangingTheOrderClearsIt)
{
    addFees({"Apple", "Banana", "Cherry"});
    FeesWindow w(*dm);
    EXPECT_EQ(w.sortBox()->currentText(), "Description");
    QTest::keyClicks(w.searchBox(), "ba");
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "Banana");
    EXPECT_EQ(w.grid()->currentIndex().row(), 1) << "the grid follows the cursor";
    w.sortBox()->setCurrentIndex(0);
    emit w.sortBox()->activated(0);
    EXPECT_TRUE(w.searchBox()->text().isEmpty());
    EXPECT_EQ(dm->FeesTable->indexName(), "FeesTableIndex1");
}

TEST_F(TableFormTest, ActionsFollowTheTableState)
{
    FeesWindow w(*dm);
    struct Expect
    {
        const char* when;
        bool add, edit, del, save, search;
    };
    auto check = [&](const Expect& e) {
        SCOPED_TRACE(e.when);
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
    w.SaveChangeExecute();
    EXPECT_EQ(MessageBox::lastText(), "This field is required") << "the check stops the save";
    EXPECT_TRUE(dm->FeesTable->isEditing());
    EXPECT_TRUE(w.inspector()->row("Description")->editor()->hasFocus() ||
                QApplication::focusWidget() == nullptr) << "offscreen windows may have no focus";
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Card"));
    w.SaveChangeExecute();
    check({"browsing one record", true, true, true, false, true});
    EXPECT_EQ(w.windowTitle(), "1 Fees");
}

TEST_F(TableFormTest, TypingStartsAnEditOnlyWhileEditingIsAllowed)
{
    addFees({"Card"});
    FeesWindow w(*dm);
    w.openInspector();
    auto* edit = qobject_cast<QLineEdit*>(w.inspector()->row("Description")->editor());
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "X");
    EXPECT_EQ(dm->FeesTable->state(), TableState::Edit) << "automatic editing";
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "CardX");
    w.CancelChangeExecute();
    EXPECT_EQ(edit->text(), "Card");

    dm->FeesTable->first();
    dm->FeesTable->deleteRecord(); // no record: typing may not start anything
    w.updateActions();
    QTest::keyClicks(edit, "Y");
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
            dm->FeesTable->setValue(QStringLiteral("Description"), c.typed.isEmpty() ? QVariant() : QVariant(c.typed));
            MessageBox::setNextAnswer(c.answer);
        }
        w.ViewRecordExecute();
        EXPECT_EQ(MessageBox::shownTexts().contains("Save Changes?"), c.asked);
        EXPECT_EQ(w.inspectorOpen(), c.stays);
        EXPECT_EQ(dm->FeesTable->isEditing(), c.stays);
        if (c.stays) {
            EXPECT_EQ(MessageBox::lastText(), "This field is required");
            w.CancelChangeExecute();
        }
        dm->FeesTable->first();
        EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), c.saved ? "Cash" : "Card");
    }
}

TEST_F(TableFormTest, AMoveToAnotherRowSettlesTheEditAndReopensTheInspector)
{
    addFees({"Card", "Wire"});
    FeesWindow w(*dm);
    dm->FeesTable->first();
    w.EditExecute();
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Cash"));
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
    emit w.grid()->doubleClicked(QModelIndex());
    EXPECT_EQ(dm->FeesTable->state(), TableState::Insert) << "an empty table adds";
    emit w.grid()->doubleClicked(QModelIndex());
    EXPECT_EQ(dm->FeesTable->state(), TableState::Insert) << "nothing while editing";
    dm->FeesTable->setValue(QStringLiteral("Description"), QStringLiteral("Card"));
    w.SaveChangeExecute();
    emit w.grid()->doubleClicked(w.gridModel()->index(0, 1));
    EXPECT_EQ(dm->FeesTable->state(), TableState::Edit);
    w.CancelChangeExecute();

    for (bool on : {true, false}) {
        settings.showBtnCaptions = on;
        w.resize(200, 300);
        w.SetUserSettings();
        for (ImageButton* b : w.buttons())
            EXPECT_EQ(b->captionShown(), on) << b->defaultAction()->objectName().toStdString();
        EXPECT_GE(w.width(), w.minimumSizeHint().width()) << "the window grows to show every button";
    }
}

TEST_F(TableFormTest, RequiredRowsAreRedUntilTheyHoldAValue)
{
    FeesWindow w(*dm);
    w.AddExecute();
    InspectorRow* row = w.inspector()->row("Description");
    row->setRequired(true);
    w.inspector()->refreshRequired();
    EXPECT_TRUE(row->captionLabel()->property("requiredEmpty").toBool());
    EXPECT_EQ(row->captionLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    QTest::keyClicks(row->editor(), "Card");
    EXPECT_FALSE(row->captionLabel()->property("requiredEmpty").toBool());
}

TEST_F(TableFormTest, F12FoldsAndUnfoldsTheSplitterAndThePlacementKeepsIt)
{
    addFees({"Card"});
    EXPECT_EQ(FeesWindow(*dm).SnapSplitter(), nullptr) << "only windows with a splitter";
    auto shown = [](FeesWindow& w) {
        w.openInspector();
        w.resize(500, 400);
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    };
    FeesWindow w(*dm, false, true);
    ASSERT_TRUE(shown(w));
    const int pos = w.gridSplitter()->sizes().value(0);
    ASSERT_GT(pos, 0);
    QTest::keyClick(w.grid(), Qt::Key_F12);
    EXPECT_TRUE(w.splitterSnapped());
    EXPECT_EQ(w.gridSplitter()->sizes().value(0), 0);

    IniFile ini;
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
    again.RestoreFormSettings(ini);
    ASSERT_TRUE(shown(again));
    EXPECT_TRUE(again.splitterSnapped());
    QTest::keyClick(again.grid(), Qt::Key_F12);
    EXPECT_EQ(again.gridSplitter()->sizes().value(0), pos);
}

TEST_F(TableFormTest, AddingInAFreshlyOpenedInspectorShowsTheFirstRowWhole)
{
    FeesWindow w(*dm);
    for (int i = 0; i < 12; ++i)
        w.inspector()->addRow(QStringLiteral("Fee %1").arg(i), QStringLiteral("BasicFee"));
    w.resize(500, 360);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.AddExecute();
    QTest::qWait(50);
    ASSERT_GT(w.inspector()->verticalScrollBar()->maximum(), 0) << "the inspector scrolls";
    EXPECT_EQ(w.inspector()->verticalScrollBar()->value(), 0);
    w.CancelChangeExecute();
}
