/*
 * Drives the bug and request tracker as a user would, with mouse clicks and keystrokes, and
 * compares what the window shows with the records in the tables. A test usually seeds issues and
 * settings, calls open(), and then reads the fixture's data module, whose table cursors follow the
 * window. Two pages of the same class, one over the bug table and one over the request table,
 * share the window, so several checks ask that work on one leaves the other alone. Message box
 * answers are set in advance and the texts recorded, while hooks catch help topics and opened
 * attachments.
 */
#include "BugFixture.h"

#include "base/IniFile.h"
#include "shell/ChildWindow.h"
#include "shell/DetailInspector.h"
#include "shell/InspectorRow.h"
#include "shell/MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>

namespace {
class BugFormTest : public BugFixture
{
protected:
    // Returns what the inspector row displays, not the stored code: a combo box gives its current
    // text, other editors the text of their line edit. A missing row fails the test and yields an
    // empty string instead of a crash.
    static QString rowText(TBugPage& page, const QString& caption)
    {
        InspectorRow* row = page.inspector()->row(caption);
        EXPECT_TRUE(row) << caption.toStdString();
        if (!row)
            return {};
        if (auto* box = qobject_cast<QComboBox*>(row->editor()))
            return box->currentText();
        return row->lineEdit() ? row->lineEdit()->text() : QString();
    }
    // Returns -1 when the row's editor is no combo box, so that case cannot be taken for an empty
    // list.
    static int listSize(TBugPage& page, const QString& caption)
    {
        auto* box = qobject_cast<QComboBox*>(page.inspector()->row(caption)->editor());
        return box ? box->count() : -1;
    }
    // Needs open() to have run, because it clicks the buttons of the fixture's window.
    void switchTo(bool requests)
    {
        QTest::mouseClick(requests ? window->requestsButton() : window->bugsButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST_F(BugFormTest, FreshStoreListsAndNewRecordDefaults)
{
    TBugForm& w = open();
    EXPECT_EQ(w.productText(), u"Widget"_s);
    EXPECT_EQ(w.windowTitle(), u"0 Bugs & 0 Requests"_s);

    TBugPage& bugs = *w.bugPage();
    // The 15 is the sum over three lists, so this check does not tell how the entries are divided
    // among them.
    EXPECT_EQ(listSize(bugs, u"Status"_s) + listSize(bugs, u"Problem Type"_s) + listSize(bugs, u"Operating System"_s),
              15);
    // The two versions are the fixture's "1.0" and "2.0"; a new bug then takes the product's
    // current one, "2.0".
    EXPECT_EQ(listSize(bugs, u"Bug Version"_s), 2);
    click(bugs, bugs.AddAction());
    ASSERT_EQ(dm->BugTable->state(), TableState::Insert);
    EXPECT_EQ(rowText(bugs, u"Status"_s), u"Logged"_s);
    EXPECT_EQ(rowText(bugs, u"Problem Type"_s), u"Program"_s);
    EXPECT_EQ(rowText(bugs, u"Operating System"_s), u"Win95 or greater"_s);
    EXPECT_EQ(rowText(bugs, u"Priority"_s), u"Low"_s);
    EXPECT_EQ(rowText(bugs, u"Bug Version"_s), u"2.0"_s);
    EXPECT_EQ(dm->BugTable->value(u"ProductIndex"_s).toInt(), productIndex);
    EXPECT_EQ(dm->BugTable->value(u"DateOpened"_s).toDate(), QDate::currentDate());
    // The text is typed while the table is still in Insert, so one save stores the defaults and
    // the text together.
    QTest::keyClicks(bugs.textPane(), u"It crashes"_s);
    click(bugs, bugs.SaveChange());
    EXPECT_EQ(dm->BugTable->state(), TableState::Browse);
    EXPECT_EQ(dm->BugTable->value(u"Text"_s).toString(), u"It crashes"_s);
    // The title follows a save at once, and its wording stays plural even for one record.
    EXPECT_EQ(w.windowTitle(), u"1 Bugs & 0 Requests"_s);

    switchTo(true);
    TBugPage& requests = *w.requestPage();
    EXPECT_EQ(listSize(requests, u"Status"_s) + listSize(requests, u"Request Type"_s), 8);
    click(requests, requests.AddAction());
    ASSERT_EQ(dm->RequestsTable->state(), TableState::Insert);
    EXPECT_EQ(rowText(requests, u"Status"_s), u"Logged"_s);
    EXPECT_EQ(rowText(requests, u"Request Type"_s), u"Program"_s);
    EXPECT_EQ(rowText(requests, u"Priority"_s), u"Low"_s);
    EXPECT_EQ(dm->RequestsTable->value(u"ProductIndex"_s).toInt(), productIndex);
    click(requests, requests.SaveChange());
    EXPECT_EQ(w.windowTitle(), u"1 Bugs & 1 Requests"_s);
}

TEST_F(BugFormTest, WithoutProductsNothingIsAddedAndThePickerOffersOne)
{
    // The fixture's product goes.
    dm->ProductTable->first();
    while (dm->ProductTable->recordCount() > 0)
        dm->ProductTable->deleteRecord();
    TBugForm& w = open();
    QApplication::processEvents();
    // Called directly so that the button state is current without waiting for an update to come
    // round.
    w.bugPage()->updateActions();
    EXPECT_FALSE(w.bugPage()->AddAction()->isEnabled());
    // The answer has to be set before showPopup(), which puts the question itself.
    MessageBox::setNextAnswer(QMessageBox::No);
    w.productPicker()->showPopup();
    EXPECT_EQ(MessageBox::lastText(), u"No Products, Do you want to Add One Now?"_s);
}

// Filter settings of the settings file -> filter expression, rows shown and title.
struct FilterCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique in the list.
    const char* name;
    // Entries for the "TBugForm" section, written before the window opens. Keys left out keep
    // their defaults, which some of the expected filters rely on.
    QList<QPair<const char*, int>> keys;
    // Empty means that the bug table is expected to be unfiltered.
    QString bugFilter;
    QList<int> shownBugs; // positions in the seeded bugs
    QString title;
};

class BugFilterTest : public BugFormTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(BugFilterTest, SettingsGiveFilterRowsAndTitle)
{
    // Bugs: (priority, status, problem type, OS, fixed version)
    const QList<std::tuple<int, int, int, int, int>> seeds{
        {3, 1, 5, 9, 0}, {3, 2, 5, 9, version2}, {1, 1, 6, 10, 0}, {2, 1, 5, 9, 0}, {3, 1, 6, 10, 0}};
    QList<int> issues;
    // A fixed version of 0 is stored as null, because the filter asks for "FixedVersion IS NULL"
    // and a stored 0 would not match.
    for (const auto& [priority, status, type, os, fixed] : seeds)
        issues << addIssue(false, {{"Priority", priority},
                                   {"Status", status},
                                   {"ProblemType", type},
                                   {"OS", os},
                                   {"FixedVersion", fixed ? QVariant(fixed) : QVariant()}});
    // One request with priority 3, which the "requestsOnly" case has to hide.
    addIssue(true, {{"Priority", 3}});
    // The settings must be written before open(), since the window reads them while it is being
    // set up.
    for (const auto& [key, value] : GetParam().keys)
        settings.ini().writeInteger(u"TBugForm"_s, QLatin1String(key), value);

    TBugForm& w = open();
    EXPECT_EQ(dm->BugTable->filter(), GetParam().bugFilter);
    // Both the expression and the switch are checked, as a table can hold a filter text without
    // applying it.
    EXPECT_EQ(dm->BugTable->filtered(), !GetParam().bugFilter.isEmpty());
    QList<int> expected;
    for (int i : GetParam().shownBugs)
        expected << issues[i];
    std::sort(expected.begin(), expected.end(), std::greater<int>()); // "Issue # (Descending)"
    EXPECT_EQ(shownIssues(*w.bugPage()), expected);
    EXPECT_EQ(w.windowTitle(), GetParam().title);
}

// A stored priority filter is a list position, one less than the priority: 1 gives Priority=2, and
// the missing key in "fixedAndHigh" gives 3. There seeds 0, 1 and 4 have priority 3, but seed 1
// has a fixed version, so 0 and 4 remain. In "requestsOnly" position 0 means priority 1, so the
// lone request is hidden while the bugs stay unfiltered.
INSTANTIATE_TEST_SUITE_P(
    Cases, BugFilterTest,
    ::testing::Values(
        FilterCase{"none", {}, u""_s, {0, 1, 2, 3, 4}, u"5 Bugs & 1 Requests"_s},
        FilterCase{"fixedAndHigh",
                   {{"NoShowFixed", 1}, {"BugPriorityFilterAllow", 1}},
                   u"FixedVersion IS NULL AND Priority=3"_s,
                   {0, 4},
                   u"2 Bugs (Filtered) & 1 Requests"_s},
        FilterCase{"typeAndOs",
                   {{"BugTypeFilterAllow", 1}, {"BugTypeFilter", 6}, {"BugOSFilterAllow", 1}, {"BugOSFilter", 10}},
                   u"ProblemType=6 AND OS=10"_s,
                   {2, 4},
                   u"2 Bugs (Filtered) & 1 Requests"_s},
        FilterCase{"mediumAndStatus",
                   {{"BugPriorityFilterAllow", 1}, {"BugPriorityFilter", 1}, {"BugStatusFilterAllow", 1}},
                   u"Priority=2 AND Status=1"_s,
                   {3},
                   u"1 Bugs (Filtered) & 1 Requests"_s},
        FilterCase{"requestsOnly",
                   {{"NoShowImplemented", 1}, {"RequestPriorityFilterAllow", 1}, {"RequestPriorityFilter", 0}},
                   u""_s,
                   {0, 1, 2, 3, 4},
                   u"5 Bugs & 0 Requests (Filtered)"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BugFormTest, FilterPanelAppliesWhenClosedAndKeepsOnlyShownRowsSelected)
{
    const int high = addIssue(false, {{"Priority", 3}});
    addIssue(false, {{"Priority", 1}});
    const int fixed = addIssue(false, {{"Priority", 3}, {"FixedVersion", version1}});
    TBugForm& w = open();
    TBugPage& bugs = *w.bugPage();
    bugs.grid()->setFocus();
    // Selects all three rows, so the later counts show which of them the filter takes out of the
    // selection.
    QTest::keyClick(bugs.grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(bugs.grid()->selectionModel()->selectedRows().size(), 3);

    click(bugs, bugs.FilterAction());
    ASSERT_TRUE(bugs.filterPanel()->isVisible());
    // The click lands five pixels in, on the check mark's square. The middle of a wide check box
    // can lie beyond its label, where a click has no effect.
    QTest::mouseClick(bugs.filterCheck(0), Qt::LeftButton, {}, QPoint(5, bugs.filterCheck(0)->height() / 2));
    EXPECT_EQ(dm->BugTable->filter(), QString()); // not yet: the panel is open
    click(bugs, bugs.FilterAction());
    EXPECT_FALSE(bugs.filterPanel()->isVisible());
    EXPECT_EQ(dm->BugTable->filter(), u"Priority=3"_s);
    EXPECT_EQ(shownIssues(bugs), (QList<int>{fixed, high}));
    // The row with priority 1 has left the list, and the selection drops from three to two with
    // it.
    EXPECT_EQ(bugs.grid()->selectionModel()->selectedRows().size(), 2);

    // The "Do Not Show" box applies at once while the panel is closed.
    QTest::mouseClick(bugs.doNotShowBox(), Qt::LeftButton, {}, QPoint(5, bugs.doNotShowBox()->height() / 2));
    EXPECT_EQ(dm->BugTable->filter(), u"FixedVersion IS NULL AND Priority=3"_s);
    // The other priority 3 bug was fixed in version1, so the added IS NULL condition removes it.
    EXPECT_EQ(shownIssues(bugs), QList<int>{high});
    const QModelIndexList selected = bugs.grid()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toInt(), high);
    EXPECT_EQ(w.windowTitle(), u"1 Bugs (Filtered) & 0 Requests"_s);

    // Closing keeps the panel's values in the settings file and takes the filter off the table.
    ASSERT_TRUE(w.canClose());
    EXPECT_TRUE(settings.ini().readBool(u"TBugForm"_s, u"NoShowFixed"_s, false));
    EXPECT_TRUE(settings.ini().readBool(u"TBugForm"_s, u"BugPriorityFilterAllow"_s, false));
    // The table belongs to the data module and outlives the window, so a filter left on it would
    // still hide records from later users.
    EXPECT_FALSE(dm->BugTable->filtered());
}

TEST_F(BugFormTest, PageSwitchMovesButtonsAndShortcuts)
{
    const int bug1 = addIssue(false, {});
    const int bug2 = addIssue(false, {});
    const int request1 = addIssue(true, {});
    const int request2 = addIssue(true, {});
    TBugForm& w = open();
    TBugPage& bugs = *w.bugPage();
    TBugPage& requests = *w.requestPage();
    // Newest first.
    EXPECT_EQ(dm->BugTable->value(u"IssueNum"_s).toInt(), bug2);
    // Both tables stand on their newest record from the start, including the one whose page is
    // hidden.
    EXPECT_EQ(dm->RequestsTable->value(u"IssueNum"_s).toInt(), request2);

    bugs.grid()->setFocus();
    // Shift+Down moves to the next record, which is the older one because the list runs from
    // newest to oldest.
    QTest::keyClick(bugs.grid(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(dm->BugTable->value(u"IssueNum"_s).toInt(), bug1);

    switchTo(true);
    EXPECT_TRUE(requests.isVisible());
    EXPECT_FALSE(bugs.isVisible());
    // The two pages use the same key combinations. Qt treats a shortcut owned by two enabled
    // actions as ambiguous and triggers neither, so the hidden page has to give its own up.
    EXPECT_TRUE(bugs.DataSetNext()->shortcuts().isEmpty());
    EXPECT_TRUE(bugs.SelectAllAction()->shortcuts().isEmpty());
    EXPECT_TRUE(requests.UnSelectAllAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_U)));
    requests.grid()->setFocus();
    QTest::keyClick(requests.grid(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(dm->RequestsTable->value(u"IssueNum"_s).toInt(), request1);
    // The move on the request page must not shift the bug table's cursor, which still stands where
    // it was left.
    EXPECT_EQ(dm->BugTable->value(u"IssueNum"_s).toInt(), bug1);
    QTest::keyClick(requests.grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(requests.grid()->selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(requests.grid(), Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(requests.grid()->selectionModel()->selectedRows().isEmpty());

    switchTo(false);
    EXPECT_TRUE(requests.DataSetPrior()->shortcuts().isEmpty());
    bugs.grid()->setFocus();
    QTest::keyClick(bugs.grid(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(dm->BugTable->value(u"IssueNum"_s).toInt(), bug2);
    // The same holds the other way round: the request cursor keeps its place while the bug page
    // moves.
    EXPECT_EQ(dm->RequestsTable->value(u"IssueNum"_s).toInt(), request1);
}

TEST_F(BugFormTest, ShownPageAndSortsComeBackFromThePlacementSection)
{
    // 1 stands for the request page and 0 for the bug page, as the saved value further down
    // confirms.
    settings.ini().writeInteger(u"TBugForm"_s, u"ShowWhich"_s, 1);
    // The value is a zero-based place in the sort list: issue, issue descending, priority,
    // priority descending. So 3 selects the last one, and the untouched bug page starts at 1.
    settings.ini().writeInteger(u"TBugForm"_s, u"RequestSort"_s, 3);
    TBugForm& w = open();
    EXPECT_EQ(w.shownPage(), w.requestPage());
    EXPECT_EQ(w.requestPage()->sortList()->currentText(), u"Priority (Descending)"_s);
    EXPECT_EQ(dm->RequestsTable->indexName(), u"PriorityDesc"_s);
    EXPECT_EQ(w.bugPage()->sortList()->currentText(), u"Issue # (Descending)"_s);
    switchTo(false);
    // A new, empty IniFile shows what SaveFormSettings writes itself; a key it leaves out would
    // read back as -1.
    IniFile saved;
    w.SaveFormSettings(saved);
    EXPECT_EQ(saved.readInteger(u"TBugForm"_s, u"ShowWhich"_s, -1), 0);
    EXPECT_EQ(saved.readInteger(u"TBugForm"_s, u"RequestSort"_s, -1), 3);
    EXPECT_EQ(saved.readInteger(u"TBugForm"_s, u"BugSort"_s, -1), 1);
}

TEST_F(BugFormTest, SearchesByIssueAndPriority)
{
    QList<int> issues;
    // Gives positions 0 to 4 the priorities 1, 3, 2, 3, 1, so priority 3 occurs twice and priority
    // 2 once.
    for (int priority : {1, 3, 2, 3, 1})
        issues << addIssue(false, {{"Priority", priority}});
    TBugForm& w = open();
    TBugPage& bugs = *w.bugPage();
    ASSERT_TRUE(waitFor([&] { return bugs.issueBox()->isEnabled(); }));

    // Ascending issue order: typing an issue number goes to it.
    bugs.sortList()->setFocus();
    // Home picks the first entry of the sort list, ascending issue number, in place of the
    // descending order the window opens with.
    QTest::keyClick(bugs.sortList(), Qt::Key_Home);
    EXPECT_EQ(shownIssues(bugs).first(), issues.first());
    QTest::keyClicks(bugs.issueBox(), QString::number(issues[2]));
    EXPECT_EQ(dm->BugTable->value(u"IssueNum"_s).toInt(), issues[2]);

    // A priority order clears the search and swaps the box for the priority list.
    bugs.sortList()->setFocus();
    QTest::keyClick(bugs.sortList(), Qt::Key_Down);
    QTest::keyClick(bugs.sortList(), Qt::Key_Down);
    EXPECT_EQ(bugs.sortList()->currentText(), u"Priority"_s);
    // The number typed for the issue order has no meaning in a priority order, so it must not stay
    // behind.
    EXPECT_TRUE(bugs.issueBox()->text().isEmpty());
    EXPECT_FALSE(bugs.issueBox()->isVisible());
    ASSERT_TRUE(bugs.priorityBox()->isVisible());
    EXPECT_EQ(dm->BugTable->indexName(), u"Priority"_s);
    bugs.priorityBox()->setFocus();
    QTest::keyClick(bugs.priorityBox(), Qt::Key_End);
    EXPECT_EQ(dm->BugTable->value(u"Priority"_s).toInt(), 3);
    // Positions 1 and 3 both have priority 3; the search stops at the first of them in the index,
    // the lower issue number.
    EXPECT_EQ(dm->BugTable->value(u"IssueNum"_s).toInt(), issues[1]);
    QTest::keyClick(bugs.priorityBox(), Qt::Key_Up);
    EXPECT_EQ(dm->BugTable->value(u"IssueNum"_s).toInt(), issues[2]);
    // Still limited to the product.
    EXPECT_EQ(bugs.gridModel()->rowCount(), 5);
}

TEST_F(BugFormTest, DeleteAsksByIssueAndIsRefusedWhileEditing)
{
    addIssue(false, {});
    const int bug = addIssue(false, {});
    const int request = addIssue(true, {});
    TBugForm& w = open();
    TBugPage& bugs = *w.bugPage();
    ASSERT_EQ(dm->BugTable->value(u"IssueNum"_s).toInt(), bug);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click(bugs, bugs.DeleteAction());
    // The question names the record under the cursor, the newest bug, and not its row number.
    EXPECT_EQ(MessageBox::lastText(), u"Delete Issue #%1 Record?"_s.arg(bug));
    EXPECT_EQ(dm->BugTable->recordCount(), 1);
    EXPECT_EQ(w.windowTitle(), u"1 Bugs & 1 Requests"_s);

    // A bug in edit: deleting a request is refused.
    click(bugs, bugs.EditAction());
    ASSERT_EQ(dm->BugTable->state(), TableState::Edit);
    switchTo(true);
    TBugPage& requests = *w.requestPage();
    MessageBox::clearShown();
    click(requests, requests.DeleteAction());
    // The complete list of messages is compared, so the refusal must be the only box: no delete
    // question may come with it.
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Please Save or Cancel your changes first"_s});
    EXPECT_EQ(dm->RequestsTable->recordCount(), 1);
    EXPECT_EQ(dm->RequestsTable->value(u"IssueNum"_s).toInt(), request);

    // Closing with the unchanged edit cancels it silently.
    MessageBox::clearShown();
    // The bug table is still in Edit from the click above, but nothing was typed, so there is
    // nothing to ask about.
    EXPECT_TRUE(w.canClose());
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
}

TEST_F(BugFormTest, ClosingAsksOnceForBothTables)
{
    addIssue(false, {});
    addIssue(true, {});
    TBugForm& w = open();
    TBugPage& bugs = *w.bugPage();
    TBugPage& requests = *w.requestPage();
    bugs.textPane()->setFocus();
    // Typing into the pane is enough to put the table into Edit; no button is clicked first.
    QTest::keyClicks(bugs.textPane(), u"bug text"_s);
    ASSERT_EQ(dm->BugTable->state(), TableState::Edit);
    switchTo(true);
    requests.notesPane()->setFocus();
    QTest::keyClicks(requests.notesPane(), u"note"_s);
    ASSERT_EQ(dm->RequestsTable->state(), TableState::Edit);

    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    EXPECT_TRUE(w.canClose());
    // Exactly one question appears although both tables are in Edit, and the single Yes has to
    // store both texts, as the next two checks show.
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Save Changes?"_s});
    EXPECT_EQ(dm->BugTable->value(u"Text"_s).toString(), u"bug text"_s);
    EXPECT_EQ(dm->RequestsTable->value(u"Notes"_s).toString(), u"note"_s);
}

TEST_F(BugFormTest, DeletedStatusShowsEmpty)
{
    const int bug = addIssue(false, {{"Status", 2}});
    auto categories = TmeDBISAMTable::openCursor(dm->database(), u"BugTrackCustom.DAT"_s, u"Index"_s);
    // The entry is the one behind the bug's status code 2. It is removed before the window opens,
    // so the bug refers to a status that no longer exists.
    ASSERT_TRUE(categories->findKey({1, 2}));
    categories->deleteRecord();

    TBugForm& w = open();
    TBugPage& bugs = *w.bugPage();
    ASSERT_EQ(shownIssues(bugs), QList<int>{bug});
    // Without a matching entry the cell stays blank; neither the bare code nor another status
    // takes its place.
    EXPECT_EQ(bugs.gridModel()->index(0, 2).data().toString(), QString());
    bugs.grid()->setFocus();
    QTest::keyClick(bugs.grid(), Qt::Key_F11);
    ASSERT_TRUE(bugs.inspector()->isVisible());
    EXPECT_EQ(rowText(bugs, u"Status"_s), QString());
    // Showing an empty status must not change the record: the stored code is still 2.
    EXPECT_EQ(dm->BugTable->value(u"Status"_s).toInt(), 2);
}

TEST_F(BugFormTest, OnlyBareNamesInAttachmentsReachTheOpener)
{
    const QDir attachments(ProgramFolder::attachmentsFolder());
    ASSERT_TRUE(attachments.exists());
    for (const char* name : {"report.txt", "trace log.txt"}) {
        QFile f(attachments.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir(folder.path()).mkpath(u"Attachments/sub"_s);
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement. The file exists, so a refusal of its entry must come from the folder in the name.
    QFile(attachments.filePath(u"sub/inner.txt"_s)).open(QIODevice::WriteOnly);
    QFile outside(folder.file(u"secret.txt"_s));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    // The link has a bare name inside the folder but leads outside it, so looking at the name
    // alone would let it through.
    ASSERT_TRUE(QFile::link(folder.file(u"secret.txt"_s), attachments.filePath(u"link.txt"_s)));

    // Of the ten entries just "report.txt" and "trace log.txt" are bare names of real files in the
    // folder. The rest have a path, a drive prefix or "..", or are a link out of the folder or a
    // missing file.
    const QStringList lines{
        u"report.txt"_s, u"../secret.txt"_s, u"sub/inner.txt"_s, u"sub\\inner.txt"_s, folder.file(u"secret.txt"_s),
        u".."_s,         u"C:secret.txt"_s,  u"link.txt"_s,      u"missing.txt"_s,    u"trace log.txt"_s};
    addIssue(false, {{"Attachments", lines.join(u"\r\n"_s)}});
    QList<QUrl> opened;
    // Collects the addresses instead of starting a program. The hook is static and refers to a
    // local list, so the fixture's destructor removes it.
    TBugPage::setAttachmentOpener([&](const QUrl& url) { opened << url; });

    TBugForm& w = open();
    QListWidget* list = w.bugPage()->attachmentList();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), lines.size());
    int refused = 0;
    for (int i = 0; i < list->count(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        MessageBox::clearShown();
        // An entry outside the visible part has no usable place to click, so it is scrolled into
        // view before its rectangle is read.
        list->scrollToItem(list->item(i));
        const QPoint at = list->visualItemRect(list->item(i)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        refused += MessageBox::shownTexts().size();
    }
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(attachments.filePath(u"report.txt"_s)),
                                   QUrl::fromLocalFile(attachments.filePath(u"trace log.txt"_s))}));
    // Ten entries less the two that open leave eight messages, so no refusal is silent.
    EXPECT_EQ(refused, lines.size() - 2);
}
} // namespace

TEST_F(BugFormTest, TheMainWindowsActionOpensTheTrackerWithItsHelpPage)
{
    // This macro declares a function and must not be used inside a namespace, which is why this
    // test stands between the two unnamed ones. It makes sure the help page's resource is
    // registered before it is read.
    Q_INIT_RESOURCE(bugs_help);
    addIssue(false, {});
    addIssue(false, {});
    // The registry is static, so it is emptied here and again at the end to keep window kinds from
    // passing between tests.
    ChildWindows::clearRegistry();
    TBugForm::registerWindowKind(*dm);
    QString topicShown;
    TableForm::setHelpViewer([&](QWidget*, const QString& topic) { topicShown = topic; });
    {
        TMainForm main(settings);
        main.setShowTipsAtStart(false);
        main.show();
        main.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        ASSERT_TRUE(main.action(u"OpenBugRequestAction"_s)->isEnabled());
        // Ctrl+B reaches the main window's action, which creates the tracker; it is then looked up
        // in the registry by its class name.
        QTest::keyClick(&main, Qt::Key_B, Qt::ControlModifier);
        QCoreApplication::processEvents();
        auto* w = dynamic_cast<TBugForm*>(ChildWindows::find(u"TBugForm"_s));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->windowTitle(), u"2 Bugs & 0 Requests"_s);
        // Ctrl+A and Ctrl+U select in the grid, though the main window opens its users window with Ctrl+U.
        QTableView* grid = w->bugPage()->grid();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 2);
        QTest::keyClick(grid, Qt::Key_U, Qt::ControlModifier);
        EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
        QTest::keyClick(w->bugPage()->grid(), Qt::Key_H, Qt::AltModifier);
        EXPECT_EQ(topicShown, u"TBugForm"_s);
        QTest::keyClick(w->bugPage()->grid(), Qt::Key_L, Qt::AltModifier);
        // Plain event processing can leave a deferred deletion pending, so it is forced here. From
        // this point w and grid point to destroyed objects and must not be used.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ChildWindows::find(u"TBugForm"_s), nullptr);
        // Closing also has to release the range that limited the shared table to one product.
        EXPECT_FALSE(dm->BugTable->rangeActive());
        main.close();
    }
    // The hook refers to the local topicShown, so it has to go before the test returns.
    TableForm::setHelpViewer({});
    ChildWindows::clearRegistry();
    QFile page(u":/help/TBugForm.html"_s);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    EXPECT_TRUE(page.readAll().contains("<title>Bugs &amp; Requests"));
}

namespace {
// Without a saved layout the list gets most of the height, also in a small window, beside the report's panes.
TEST_F(BugFormTest, TheListTakesMostOfTheHeightUntilALayoutIsSaved)
{
    for (int i = 0; i < 12; ++i)
        addIssue(false, {{"Text", u"A report"_s}, {"Attachments", u"a.log\r\nb.log"_s}});
    for (const QSize size : {QSize(900, 700), QSize(600, 460)}) {
        SCOPED_TRACE(size.height());
        // Built here and not through open(), which always resizes to 900 by 700.
        window = std::make_unique<TBugForm>(*dm);
        window->RestoreFormSettings(settings.ini());
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        TBugPage& bugs = *window->bugPage();
        QTableView* grid = bugs.grid();
        // The panes beside the list get their final heights only once the attachment list is
        // showing, so nothing is measured before.
        ASSERT_TRUE(waitFor([&] { return bugs.attachmentList()->isVisible(); }));
        // Integer division counts whole rows: a viewport of 130 pixels with rows of 20 gives 6,
        // and the part of a seventh is ignored.
        const int rowsShown = grid->viewport()->height() / grid->rowHeight(0);
        EXPECT_GE(rowsShown, 6);
        EXPECT_GT(grid->height(), bugs.leftSplitter()->height());
        window.reset();
    }
}

// Dates, priorities and status entries are never cut in either grid; the attachment list is as tall as its
// names, five at most, each of those shown whole.
TEST_F(BugFormTest, GridTextsAreWholeAndTheAttachmentListFitsItsNames)
{
    QStringList names;
    for (int i = 0; i < 7; ++i)
        names << u"trace %1.log"_s.arg(i + 1);
    // Seven names exceed the limit of the attachment list, while three and one stay below it.
    const QList<int> counts{7, 3, 1}; // added in this order, listed newest first
    QList<int> issues;
    for (int i = 0; i < counts.size(); ++i)
        issues << addIssue(false, {{"Priority", 2},
                                   {"Status", 1 + i},
                                   {"DateClosed", QDate(2026, 12, 28)},
                                   {"Attachments", names.mid(0, counts[i]).join(u"\r\n"_s)}});
    // This bug has no attachments and no closing date. As the newest record it is where the bug
    // page starts.
    addIssue(false, {{"Status", 4}});
    addIssue(true, {{"Priority", 2}, {"Status", 4}, {"DateClosed", QDate(2026, 12, 28)}});
    TBugForm& w = open();

    for (bool request : {false, true}) {
        SCOPED_TRACE(request ? "requests" : "bugs");
        switchTo(request);
        TBugPage& page = request ? *w.requestPage() : *w.bugPage();
        QTableView* grid = page.grid();
        // Qt's item drawing keeps the focus frame margin plus one pixel free on both sides of a
        // text, so that much of the column width is not available.
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        const QList<GridColumn>& columns = page.gridModel()->columns();
        // Counts the non-empty texts, so that the test cannot pass merely because the cells were
        // blank.
        int checked = 0;
        for (int column = 0; column < columns.size(); ++column) {
            if (columns[column].field != u"DateClosed"_s && columns[column].field != u"Priority"_s &&
                columns[column].field != u"Status"_s)
                continue;
            for (int row = 0; row < page.gridModel()->rowCount(); ++row) {
                const QString text = page.gridModel()->index(row, column).data().toString();
                EXPECT_GE(grid->columnWidth(column) - margin, grid->fontMetrics().horizontalAdvance(text))
                    << text.toStdString();
                checked += !text.isEmpty();
            }
        }
        // Four bugs in three columns make 12 cells, less the one missing closing date, which
        // leaves 11. The single request fills all 3.
        EXPECT_GE(checked, request ? 3 : 11);
    }

    switchTo(false);
    TBugPage& bugs = *w.bugPage();
    QListWidget* list = bugs.attachmentList();
    bugs.grid()->setFocus();
    // Walks from the newest bug to the oldest, so the expected numbers of names are 0, 1, 3 and 7.
    for (int step = 0; step < 4; ++step) {
        const int issue = dm->BugTable->value(u"IssueNum"_s).toInt();
        // The bug without attachments is not in the issues list, so it counts as 0.
        const int count = issues.contains(issue) ? counts[issues.indexOf(issue)] : 0;
        SCOPED_TRACE(count);
        // The visibility has to match in both directions: the list is hidden for a bug without
        // names and shown for the others.
        ASSERT_TRUE(waitFor([&] { return list->isVisible() == (count > 0); }));
        if (count > 0) {
            ASSERT_EQ(list->count(), count);
            // The cast gives std::min two arguments of the same type, which it requires.
            const int shown = std::min(count, int(TBugPage::MaxAttachmentRows));
            for (int i = 0; i < shown; ++i)
                EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(i)))) << i;
            // The viewport must be lower than one row more than is shown: with three names, less
            // than four row heights.
            EXPECT_LT(list->viewport()->height(), (shown + 1) * list->sizeHintForRow(0)) << "no empty rows";
        }
        QTest::keyClick(bugs.grid(), Qt::Key_Down, Qt::ShiftModifier);
    }
}
} // namespace
