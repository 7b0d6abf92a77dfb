/*
 * Checks who ends up on a mailing list, first by asking MailingList directly and then through the
 * window that lets the user choose. Both kinds of test start from one small store, filled by plain
 * SQL, whose users and sales are picked so that each rule changes the result. The window tests
 * click and type as a user would, let pending events run, and then compare the shown lines, count
 * and messages. They also check that the program's shared table cursors are left as they were.
 * Expected lists are written with the four recipient lines defined at the top, and their order
 * matters.
 */
#include "shell/FrameFixture.h"

#include "replies/MailingList.h"
#include "replies/OutgoingMail.h"
#include "replies/gui/GetSendEmailListForm.h"
#include "shell/TableGridModel.h"
#include "store/SqliteStatement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace
// beside QString and not in the unnamed one below. With it a failed comparison prints readable
// text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The exact form the list produces: the quoted name, then the address in angle brackets. Di has no
// constant because her address may not appear in any result.
const QString Ann = u"\"Ann Able\" <ann@example.org>"_s;
const QString Bob = u"\"Bob Baker\" <bob@example.org>"_s;
const QString Cy = u"\"Cy Cole\" <cy@example.org>"_s;
const QString Ed = u"\"Ed Eve\" <ed@example.org>"_s;

// Five users (Bob a fraud, Cy wants no mailings, Di's address is not valid), products P1 with versions 1.0 and
// 2.0 and P2 with its own 1.0, and sales that exercise every rule of the list.
class MailingListStore : public FrameFixture
{
protected:
    MailingListStore() { fill(); }

    void sql(const QString& statement, const QVariantList& binds = {})
    {
        // SQL parameters count from 1 and the list from 0, so binds[0] goes to parameter 1. The
        // statement is stepped until it reports no more rows, which carries it out; rows are
        // ignored.
        SqliteStatement st(dm->database().connection(), statement);
        for (int i = 0; i < binds.size(); ++i)
            st.bindVariant(i + 1, binds[i]);
        while (st.step()) {
        }
    }

    void fill()
    {
        // The last three values are Fraud, ValidEmail and NoSolicit, in the order of the INSERT
        // below. Di is left out because of her stored ValidEmail flag, which the list's filter
        // tests.
        const QList<QVariantList> users = {
            {1, u"Able"_s, u"Ann"_s, u"ann@example.org"_s, false, true, false},
            {2, u"Baker"_s, u"Bob"_s, u"bob@example.org"_s, true, true, false},
            {3, u"Cole"_s, u"Cy"_s, u"cy@example.org"_s, false, true, true},
            {4, u"Dunn"_s, u"Di"_s, u"di@example"_s, false, false, false},
            {5, u"Eve"_s, u"Ed"_s, u"ed@example.org"_s, false, true, false},
        };
        for (const QVariantList& u : users)
            sql(u"INSERT INTO Users (UserNum, LastName, FirstName, EMail, Fraud, ValidEmail, NoSolicit) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
                u);
        // P3 gets neither versions nor sales, which gives the tests a product with an empty
        // version list and no buyers.
        sql(u"INSERT INTO Products (ProductIndex, ProductNum, ProductName) VALUES (1, 'P1', 'One'), "
            "(2, 'P2', 'Two'), (3, 'P3', 'Three')"_s);
        // The label 1.0 exists twice, as version 1 of P1 and version 3 of P2, so a search by label
        // alone would mix the two products.
        sql(u"INSERT INTO Versions (VersionNum, ProductIndex, Version) VALUES (1, 1, '1.0'), (2, 1, '2.0'), "
            "(3, 2, '1.0')"_s);
        // RegNum, UserNum, ProductID, CurrVersionNum, VersionBoughtNum
        const QList<QVariantList> registrations = {
            {1, 1, u"P1"_s, 1, 1}, {2, 1, u"p1"_s, 2, 2}, {3, 2, u"P1"_s, 2, 1}, {4, 3, u"P1"_s, 2, 2},
            {5, 4, u"P1"_s, 2, 2}, {6, 5, u"P1"_s, 1, 1}, {7, 5, u"P2"_s, 3, 3},
        };
        // ProductIndex is 1 for every sale, even sale 7 of P2. The list for P1 expects Ed once,
        // for sale 6, so it holds only if sales are matched by ProductID. Sale 2 is stored as p1,
        // so that match must ignore case.
        for (const QVariantList& r : registrations)
            sql(u"INSERT INTO Registrations (RegNum, UserNum, ProductID, CurrVersionNum, VersionBoughtNum, "
                "ProductIndex) VALUES (?, ?, ?, ?, ?, 1)"_s,
                r);
        // Sale 6 was upgraded twice to 2.0: only its first upgrade counts.
        sql(u"INSERT INTO Upgrades (UpgradeNum, RegNum, UserNum, ProductID, CurrVersionNum, VersionBoughtNum) "
            "VALUES (1, 6, 5, 'P1', 2, 2), (2, 6, 1, 'P1', 2, 2)"_s);
        // The rows were written past the table objects, so the database is told which tables
        // changed before the cursors are used.
        for (const char* table : {"Users", "Products", "Versions", "Registrations", "Upgrades"})
            dm->database().noteChange(QLatin1String(table));
        // Leaves Ann as the current user and P1 as the current product, which the window later
        // takes as its first choices.
        dm->UserTable->first();
        dm->ProductTable->first();
    }
};

// Which fields count depends on the mode: products for ByProduct, product and versions for the two
// version modes, users for PickUsers. The rest stay empty, and the two flags widen the user filter
// in every mode.
struct BuildCase
{
    const char* name;
    int mode;
    QList<qint64> users;
    QStringList products;
    QString product;
    QStringList versions;
    bool frauds;
    bool noSolicits;
    QStringList expected;
};

// Adds nothing to the store; it gives the tests that need no window a suite of their own.
class MailingListBuild : public MailingListStore
{
};

TEST_F(MailingListBuild, ListsByEveryModeThroughTheUserFilter)
{
    // The list has one line per matching sale, not per person. P1 was sold in sales 1 to 6 to
    // users 1, 1, 2, 3, 4 and 5; the filter drops Bob, Cy and Di, which leaves Ann, Ann, Ed. An
    // upgrade adds a second way to match: sale 6 was bought as 1.0 and upgraded to 2.0, so Ed is
    // found under either version, yet once when both are asked for. Were its second upgrade
    // counted, which carries user 1, version 2.0 would list Ann once more.
    const BuildCase cases[] = {
        {"product: a buyer with two sales of it (one typed in other case) twice; fraud, no-solicit, invalid out",
         MailingList::ByProduct,
         {},
         {u"P1"_s},
         {},
         {},
         false,
         false,
         {Ann, Ann, Ed}},
        {"product with both boxes: an address that is not valid still never listed",
         MailingList::ByProduct,
         {},
         {u"P1"_s},
         {},
         {},
         true,
         true,
         {Ann, Ann, Bob, Cy, Ed}},
        {"products in the order they were chosen",
         MailingList::ByProduct,
         {},
         {u"P2"_s, u"P1"_s},
         {},
         {},
         false,
         false,
         {Ed, Ann, Ann, Ed}},
        {"product without sales", MailingList::ByProduct, {}, {u"P3"_s}, {}, {}, false, false, {}},
        {"current version 2.0: sale 6 (1.0) through its first upgrade only, once",
         MailingList::ByCurrVersion,
         {},
         {},
         u"P1"_s,
         {u"2.0"_s},
         false,
         false,
         {Ann, Ed}},
        {"current version 2.0 with both boxes",
         MailingList::ByCurrVersion,
         {},
         {},
         u"P1"_s,
         {u"2.0"_s},
         true,
         true,
         {Ann, Bob, Cy, Ed}},
        {"current version 1.0 of P1, not P2's 1.0 sale",
         MailingList::ByCurrVersion,
         {},
         {},
         u"P1"_s,
         {u"1.0"_s},
         false,
         false,
         {Ann, Ed}},
        {"both versions: each sale once",
         MailingList::ByCurrVersion,
         {},
         {},
         u"P1"_s,
         {u"2.0"_s, u"1.0"_s},
         false,
         false,
         {Ann, Ann, Ed}},
        {"version bought 1.0 with frauds",
         MailingList::ByVersionBought,
         {},
         {},
         u"P1"_s,
         {u"1.0"_s},
         true,
         false,
         {Ann, Bob, Ed}},
        {"version bought 2.0: sale 6 through its upgrade",
         MailingList::ByVersionBought,
         {},
         {},
         u"P1"_s,
         {u"2.0"_s},
         false,
         false,
         {Ann, Ed}},
        {"picked users in the order picked; the invalid address left out",
         MailingList::PickUsers,
         {5, 4, 1},
         {},
         {},
         {},
         true,
         true,
         {Ed, Ann}},
        {"picked fraud hidden by the filter", MailingList::PickUsers, {2, 1}, {}, {}, {}, false, false, {Ann}},
        {"all users in the list's order", MailingList::AllUsers, {}, {}, {}, {}, false, false, {Ann, Ed}},
        {"all users with both boxes", MailingList::AllUsers, {}, {}, {}, {}, true, true, {Ann, Bob, Cy, Ed}},
    };
    // One object answers all the requests, so anything left over from one build would show up in
    // the next case.
    MailingList list(dm->database());
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        MailingList::Request request;
        request.mode = c.mode;
        request.users = c.users;
        request.products = c.products;
        request.product = c.product;
        request.versions = c.versions;
        request.sendToFrauds = c.frauds;
        request.sendToNoSolicits = c.noSolicits;
        // Names the index that sorts the users when all are listed. Picked users keep their own
        // order: 5, 4, 1 gives Ed, then Ann.
        request.userOrder = u"NameIndex"_s;
        EXPECT_EQ(list.build(request), c.expected);
    }
}

TEST_F(MailingListBuild, VersionsNewestFirstAndFilterText)
{
    MailingList list(dm->database());
    // The versions were inserted as 1.0, then 2.0, so the reversed order comes from the list
    // itself. The extra parentheses keep the comma inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(list.versionLabels(1), (QStringList{u"2.0"_s, u"1.0"_s}));
    EXPECT_EQ(list.versionLabels(3), QStringList{});
    // Each ticked box removes its own condition, while the one on ValidEmail stays in all
    // combinations.
    EXPECT_EQ(MailingList::userFilter(false, false),
              u"(ValidEmail = True) and (Fraud = False) and (NoSolicit = False)"_s);
    EXPECT_EQ(MailingList::userFilter(true, false), u"(ValidEmail = True) and (NoSolicit = False)"_s);
    EXPECT_EQ(MailingList::userFilter(true, true), u"(ValidEmail = True)"_s);
}

TEST(MailingListLine, ANameCannotTakeThePlaceOfTheAddress)
{
    const struct
    {
        QString first, last, email;
        QString name;
    } cases[] = {
        {u"Ann"_s, u"Able"_s, u"ann@example.org"_s, u"Ann Able"_s},
        {u"Mal <evil@example.net>"_s, u"Doe"_s, u"mal@example.org"_s, u"Mal evil@example.net Doe"_s},
        {u"Q \"x"_s, u">Z<"_s, u"q@example.org"_s, u"Q x Z"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        const QString line = MailingList::recipientLine(c.first, c.last, c.email);
        const auto parts = OutgoingMail::splitAddressText(line);
        EXPECT_EQ(parts.address, c.email);
        EXPECT_EQ(parts.name, c.name);
    }
}

// Where a cursor stands and what limits it.
struct CursorState
{
    QString index;
    qint64 record;
    bool range;
    QVariantList rangeStart;
    QString filter;
    bool filtered;
    // Compares all the fields, so a field added here takes part in the checks at once and must
    // also be filled in stateOf.
    bool operator==(const CursorState&) const = default;
};

CursorState stateOf(TmeDBISAMTable& t)
{
    // The values are matched to the fields by position, so this order has to follow the
    // declaration.
    return {t.indexName(), t.getBookmark(), t.rangeActive(), t.rangeStartValues(), t.filter(), t.filtered()};
}

class MailingListWindow : public MailingListStore
{
protected:
    // Waits until the window is active, because focus and key presses depend on it, and then lets
    // the first computation run. A failed ASSERT here ends only this helper.
    void openWindow()
    {
        window = std::make_unique<TGetSendEmailListForm>(*dm);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }
    // Changes compute once their events are through.
    static void settle() { QCoreApplication::processEvents(); }

    void clickMode(int mode)
    {
        QAbstractButton* button = window->modeButton(mode);
        // Clicks near the left edge, on the button's indicator, since the middle of a wide button
        // may lie beyond its text, where a click has no effect.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        settle();
    }
    // A plain click makes this row the only one chosen, and Ctrl adds or removes it. The row has
    // to exist: the lookups below return -1 for one that is hidden.
    void clickRow(QTableView* grid, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers,
                          grid->visualRect(grid->model()->index(row, 0)).center());
        settle();
    }
    // Needs no Ctrl: a click on a version switches just that one on or off and leaves the others
    // as they are.
    void clickVersion(int row)
    {
        QListWidget* list = window->versionsList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        settle();
    }
    void clickBox(QCheckBox* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        settle();
    }
    // The row of a user in the users grid by last name, -1 when not shown.
    int userRow(const QString& lastName)
    {
        // Search again after each change of the filter boxes, as hiding or showing users moves the
        // rows.
        QAbstractItemModel* model = window->usersGrid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == lastName)
                return row;
        return -1;
    }
    int productRow(const QString& name)
    {
        QAbstractItemModel* model = window->productsGrid()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == name)
                return row;
        return -1;
    }
    QStringList shownLines() const
    {
        const QString text = window->resultList()->toPlainText();
        // Splitting an empty text would give a list with one empty line, so no text is turned into
        // an empty list here.
        return text.isEmpty() ? QStringList{} : text.split(u'\n');
    }

    std::unique_ptr<TGetSendEmailListForm> window;
};

TEST_F(MailingListWindow, OpensOnProductsWithTheCurrentProductChosen)
{
    openWindow();
    EXPECT_EQ(window->windowTitle(), u"Send To"_s);
    EXPECT_EQ(window->mode(), MailingList::ByProduct);
    EXPECT_TRUE(window->modeButton(2)->isChecked());
    EXPECT_EQ(window->modeButton(2)->text(), u"Users based on &Product"_s);
    EXPECT_TRUE(window->productsGrid()->isVisible());
    EXPECT_FALSE(window->usersGrid()->isVisible());
    EXPECT_FALSE(window->versionsList()->isVisible());
    EXPECT_FALSE(window->fraudsBox()->isChecked());
    EXPECT_FALSE(window->noSolicitsBox()->isChecked());
    // The window opens on the cursor's product P1 with both boxes clear, so this is the same list
    // that build() gives for P1.
    EXPECT_EQ(shownLines(), (QStringList{Ann, Ann, Ed}));
    EXPECT_EQ(window->countLabel()->text(), u"3 Selected"_s);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
}

TEST_F(MailingListWindow, EveryCursorKeepsItsIndexPositionAndLimits)
{
    // The program's cursors as another window might have left them.
    dm->UserTable->setIndexName(u"NameIndex"_s);
    dm->UserTable->last();
    // By name the products run One, Three, Two, so last() stands on Two, which is P2. That is why
    // the window opens below with Ed alone, the buyer in sale 7.
    dm->ProductTable->setIndexName(u"ProductName"_s);
    dm->ProductTable->last();
    dm->RegistrationTable->setIndexName(u"ProductID"_s);
    // Only sale 7 lies in this range. The sales of P1 are still listed below, so the window cannot
    // be reading through this cursor as it stands.
    dm->RegistrationTable->setRange({u"P2"_s}, {u"P2"_s});
    // This filter leaves only upgrade 2 visible, which makes any change to the cursor's limits
    // easy to notice.
    dm->UpgradeTable->setFilter(u"UserNum = 1"_s);
    dm->UpgradeTable->setFiltered(true);
    dm->VersionsTable->setIndexName(u"VersionNum"_s);
    dm->VersionsTable->last();
    // The saved states follow this order, and the loops below count to 5, so a further cursor has
    // to be added in both places.
    TmeDBISAMTable* cursors[] = {dm->UserTable, dm->ProductTable, dm->RegistrationTable, dm->UpgradeTable,
                                 dm->VersionsTable};
    QList<CursorState> before;
    for (TmeDBISAMTable* t : cursors)
        before << stateOf(*t);

    openWindow();
    EXPECT_EQ(shownLines(), QStringList{Ed}) << "P2, the current product, is chosen";
    clickRow(window->productsGrid(), productRow(u"One"_s), Qt::ControlModifier);
    EXPECT_EQ(shownLines(), (QStringList{Ed, Ann, Ann, Ed})) << "then P1";
    clickMode(MailingList::ByCurrVersion);
    clickRow(window->productsGrid(), productRow(u"One"_s));
    clickMode(MailingList::PickUsers);
    clickRow(window->usersGrid(), userRow(u"Eve"_s), Qt::ControlModifier);
    clickBox(window->fraudsBox());
    clickMode(MailingList::AllUsers);
    // The frauds box was ticked on the way, so Bob joins Ann and Ed; Cy stays out because the
    // other box is still clear.
    EXPECT_EQ(shownLines(), (QStringList{Ann, Bob, Ed}));
    // Checked with the window still open as well, since other windows share these cursors and
    // would notice a change that is only undone on closing.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(cursors[i]->tableName().toStdString());
        EXPECT_TRUE(stateOf(*cursors[i]) == before[i]) << "while open";
    }
    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Rejected);
    // Destroys the window before the second comparison, so whatever its destructor does to the
    // cursors is covered too.
    window.reset();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(cursors[i]->tableName().toStdString());
        EXPECT_TRUE(stateOf(*cursors[i]) == before[i]) << "after closing";
    }
    EXPECT_EQ(dm->UserTable->recordCount(), 5) << "the users filter is gone with the window";
}

TEST_F(MailingListWindow, VersionsNewestFirstAndRefusalWithoutOne)
{
    openWindow();
    clickMode(MailingList::ByCurrVersion);
    QListWidget* versions = window->versionsList();
    ASSERT_TRUE(versions->isVisible());
    EXPECT_EQ(window->versionsLabel()->text(), u"Current Version"_s);
    ASSERT_EQ(versions->count(), 2);
    EXPECT_EQ(versions->item(0)->text(), u"2.0"_s);
    // The newest version is chosen from the start, so the list is filled before the user clicks
    // anything.
    EXPECT_TRUE(versions->item(0)->isSelected());
    EXPECT_FALSE(versions->item(1)->isSelected());
    EXPECT_EQ(shownLines(), (QStringList{Ann, Ed})) << "sale 6 through its first upgrade only";

    clickVersion(1);
    // With both versions chosen, sales 1, 2 and 6 match: Ann twice and Ed once, although sale 6
    // fits both.
    EXPECT_EQ(shownLines(), (QStringList{Ann, Ann, Ed}));
    EXPECT_EQ(window->countLabel()->text(), u"3 Selected"_s);

    // Unselecting both: refused, the versions list focused; "&Ok" then says nothing more and stays.
    clickVersion(1);
    // The first of these clicks still leaves 2.0 chosen; this one leaves none, so exactly one
    // refusal is expected.
    clickVersion(0);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"You need to select a Record"_s});
    EXPECT_EQ(window->focusWidget(), versions);
    EXPECT_EQ(shownLines(), QStringList{});
    EXPECT_EQ(window->countLabel()->text(), u"0 Selected"_s);
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    settle();
    // Still the one message from before: the refusal is not repeated and no second text about an
    // empty result follows.
    EXPECT_EQ(MessageBox::shownTexts().size(), 1);
    EXPECT_TRUE(window->isVisible());

    clickMode(MailingList::ByVersionBought);
    EXPECT_EQ(window->versionsLabel()->text(), u"Version Bought"_s);
    // These are the buyers for 2.0, so a change of mode chooses the newest version again after
    // both had been unselected.
    EXPECT_EQ(shownLines(), (QStringList{Ann, Ed}));

    // Another product refills the list with its own versions.
    clickRow(window->productsGrid(), productRow(u"Two"_s));
    // Only P2's own 1.0 is listed, and it leads to sale 7, so Ed is the single recipient.
    ASSERT_EQ(versions->count(), 1);
    EXPECT_EQ(versions->item(0)->text(), u"1.0"_s);
    EXPECT_EQ(shownLines(), QStringList{Ed});
}

TEST_F(MailingListWindow, OkHandsOverTheListOrSaysNothingMatches)
{
    // The summary counts lines and not people: P1 gives 3 records for two buyers, because Ann has
    // two sales.
    const struct
    {
        const char* name;
        int mode;
        QString product; // clicked in the products grid, when given
        bool accepted;
        QString summary;
        QStringList lines;
    } cases[] = {
        {"all users", MailingList::AllUsers, {}, true, u"All Users (2 Records)"_s, {Ann, Ed}},
        {"a product", MailingList::ByProduct, u"One"_s, true, u"Users based on Product (3 Records)"_s, {Ann, Ann, Ed}},
        {"a product nobody bought", MailingList::ByProduct, u"Three"_s, false, {}, {}},
        {"a version",
         MailingList::ByCurrVersion,
         u"One"_s,
         true,
         u"Users based on Product and Curr Version (2 Records)"_s,
         {Ann, Ed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store and the recorded messages last through all the cases, while each case opens a
        // new window, so earlier texts have to go first.
        MessageBox::clearShown();
        openWindow();
        // A window opens in ByProduct, so cases with that mode need no click.
        if (c.mode != window->mode())
            clickMode(c.mode);
        if (!c.product.isEmpty())
            clickRow(window->productsGrid(), productRow(c.product));
        QTest::mouseClick(window->okButton(), Qt::LeftButton);
        settle();
        if (c.accepted) {
            EXPECT_EQ(window->result(), QDialog::Accepted);
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->summary(), c.summary);
            EXPECT_EQ(window->recipientLines(), c.lines);
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        } else {
            // With nothing to hand over, the window stays open so the user can choose again.
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"No Records Match Criteria"_s});
        }
        window.reset();
    }
}

TEST_F(MailingListWindow, PickedUsersFollowTheFilterAndTheKeys)
{
    openWindow();
    clickMode(MailingList::PickUsers);
    QTableView* grid = window->usersGrid();
    ASSERT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->model()->rowCount(), 2) << "Bob (fraud), Cy (no mailings) and Di (address) hidden";
    // Nothing was clicked in the grid yet: the pick comes from the program's user cursor, which
    // fill() left on Ann.
    EXPECT_EQ(shownLines(), QStringList{Ann}) << "the current user is picked";

    clickBox(window->fraudsBox());
    clickBox(window->noSolicitsBox());
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(userRow(u"Dunn"_s), -1) << "an address that is not valid is never shown";

    // Picks in the order made: Eve, then Baker.
    clickRow(grid, userRow(u"Eve"_s));
    clickRow(grid, userRow(u"Baker"_s), Qt::ControlModifier);
    // Baker stands above Eve in the grid, so this order can only come from the order of the picks.
    EXPECT_EQ(shownLines(), (QStringList{Ed, Bob}));
    // This row number holds only while both boxes stay ticked; the checks that use it come before
    // the next change.
    const int bob = userRow(u"Baker"_s);
    const QColor fraudRow = grid->model()->index(bob, 0).data(Qt::BackgroundRole).value<QColor>();
    const QColor fraudText = grid->model()->index(bob, 0).data(Qt::ForegroundRole).value<QColor>();
    // Either a red background or red text will do, so the test does not depend on which of them
    // the grid uses.
    EXPECT_TRUE(fraudRow == QColor(Qt::red) || fraudText == QColor(Qt::red)) << "a fraud is drawn in red";
    const QColor plainRow = grid->model()->index(userRow(u"Cole"_s), 0).data(Qt::BackgroundRole).value<QColor>();
    EXPECT_NE(plainRow, QColor(Qt::red));

    // Unticking "Send to Frauds" hides Bob: he leaves the selection and the list.
    clickBox(window->fraudsBox());
    EXPECT_EQ(userRow(u"Baker"_s), -1);
    EXPECT_EQ(shownLines(), QStringList{Ed});
    // The grid's own selection is checked as well as the list, so a hidden user cannot stay picked
    // unseen.
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
    clickBox(window->fraudsBox());
    EXPECT_EQ(shownLines(), QStringList{Ed}) << "shown again, Bob stays unpicked";
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
    // The frauds box ends up clear and the other one ticked, which leaves Ann, Cy and Ed in the
    // grid. Ctrl+A below therefore picks 3.
    clickBox(window->fraudsBox());

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    settle();
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 3);
    EXPECT_EQ(window->countLabel()->text(), u"3 Selected"_s);

    clickRow(grid, userRow(u"Cole"_s), Qt::ControlModifier); // unselects Cole; he is now the current row
    // The Ctrl+click took Cole out of the selection but left him as the current row, so this key
    // drops Ann and Ed and picks him alone.
    QTest::keyClick(grid, Qt::Key_Space, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(shownLines(), QStringList{Cy}) << "the select-new key keeps the current row only";

    // Ctrl+U leaves nothing picked; the computation picks the current user again.
    QTest::keyClick(grid, Qt::Key_U, Qt::ControlModifier);
    settle();
    // An empty selection does not last: Cole is the current user by now, so he is picked again and
    // not Ann, with whom the window opened.
    EXPECT_EQ(shownLines(), QStringList{Cy});
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
}

TEST_F(MailingListWindow, ProductsRefusalWithoutAnyProduct)
{
    // Only the products go; users and sales stay, so the mode for all users must still work at the
    // end.
    sql(u"DELETE FROM Products"_s);
    dm->database().noteChange(u"Products"_s);
    dm->ProductTable->first();
    openWindow();
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"You need to select a Record"_s});
    // The focus goes to the grid where the missing choice has to be made.
    EXPECT_EQ(window->focusWidget(), window->productsGrid());
    QTest::mouseClick(window->okButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(MessageBox::shownTexts().size(), 1) << "a refused computation is not followed by another message";
    clickMode(MailingList::AllUsers);
    // Changing to a mode that needs no product recovers from the refusal without opening the
    // window again.
    EXPECT_EQ(shownLines(), (QStringList{Ann, Ed}));
}

} // namespace
