/*
 * Runs the dialog that makes registration IDs for several products at once and checks its rows,
 * messages, progress, errors and abort, and how it treats the window behind it. The fixture seeds
 * the products; a test sets amounts, clicks "&Ok", and compares the message with the IDs stored in
 * ProductIDs.DAT. The whole run takes place inside that click, so handlers on the progress bar
 * watch or disturb it from within. Menus and the modal dialog are served by a polling timer,
 * started before the key or click that opens them.
 */
#include "catalogue/PoolFixture.h"

#include "catalogue/gui/GenMultProdIDForm.h"
#include "catalogue/gui/RegIDForm.h"
#include "shell/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

// Stands in the global namespace, where QString is declared, because GoogleTest finds it by
// argument-dependent lookup.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
class GenMultProdIDFormTest : public PoolFixture
{
protected:
    GenMultProdIDFormTest()
    {
        // Test mode and the list of shown texts belong to MessageBox as a whole and not to one
        // test, so the destructor sets both back for the tests that follow.
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        // Kind 1 products, added out of name order; a kind 0 product has no row.
        addNamed(u"P2"_s, u"Beta"_s, u"B-100"_s, 1);
        addNamed(u"P1"_s, u"Alpha"_s, u"A-100"_s, 1);
        addNamed(u"P9"_s, u"Manual"_s, QString(), 0);
        addNamed(u"P3"_s, u"Gamma"_s, u"G-100"_s, 1);
    }
    ~GenMultProdIDFormTest() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }
    // The kind decides whether the dialog offers the product: 1 gets a row, 0 gets none. Both add
    // rules are 1, which counts up the code of the ID made before.
    void addNamed(const QString& productNum, const QString& name, const QString& regId, int kind)
    {
        add("Products.DAT", {{"ProductNum", productNum},
                             {"ProductName", name},
                             {"KeyGenerator", kind},
                             {"RegID", regId},
                             {"Password", u"pw1"_s},
                             {"RegIDAddRule", 1},
                             {"PasswordAddRule", 1}});
    }
    // Shown and not executed, so the test keeps control. The returned pointer owns the dialog even
    // when a parent is given, so it must be released before the parent is destroyed.
    std::unique_ptr<TGenMultProdIDForm> openDialog(QWidget* parent = nullptr)
    {
        auto d = std::make_unique<TGenMultProdIDForm>(*dm, parent);
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d.get()));
        return d;
    }
    // Types an amount into a product's box, as a user does.
    static void setAmount(TGenMultProdIDForm& d, int row, int amount)
    {
        // Rows are in order of product name: 0 is Alpha, 1 is Beta, 2 is Gamma, until a test adds
        // another product.
        QSpinBox* box = d.productRows().at(row).amount;
        box->setFocus(Qt::MouseFocusReason);
        // The digits replace the old amount; without the selection they would be added to it.
        box->selectAll();
        QTest::keyClicks(box, QString::number(amount));
        QTest::keyClick(box, Qt::Key_Tab);
    }
    int idsOf(const QString& productNum)
    {
        // Counts through a cursor of its own, so the order, range and record of dm->ProductIDTable
        // stay as the test set them. The ProductNum index is needed for the range on that field.
        auto t = TmeDBISAMTable::openCursor(dm->database(), u"ProductIDs.DAT"_s, u"ProductNum"_s);
        t->setRange({productNum}, {productNum});
        return t->recordCount();
    }
};
} // namespace

TEST_F(GenMultProdIDFormTest, RowsAmountsAndButtons)
{
    auto d = openDialog();
    EXPECT_EQ(d->windowTitle(), u"Generate Multiple Registration IDs"_s);
    QStringList names;
    for (const auto& row : d->productRows()) {
        names << row.productName;
        EXPECT_EQ(row.amount->value(), 0);
        EXPECT_EQ(row.amount->minimum(), 0);
        EXPECT_EQ(row.amount->maximum(), 9999);
    }
    // Sorted by name although Beta was added first, and without Manual, which is of kind 0.
    EXPECT_EQ(names, (QStringList{u"Alpha"_s, u"Beta"_s, u"Gamma"_s}));
    QStringList captions;
    for (QPushButton* b : {d->okButton(), d->cancelButton(), d->helpButton(), d->closeButton()})
        captions << b->text();
    EXPECT_EQ(captions, (QStringList{u"&Ok"_s, u"&Cancel"_s, u"&Help"_s, u"C&lose"_s}));
    setAmount(*d, 0, 12345);
    EXPECT_LE(d->productRows().at(0).amount->value(), 9999) << "the box stops at 9999";

    // Nothing asked for: said so, nothing made.
    setAmount(*d, 0, 0);
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"No Amounts were set"_s});
    EXPECT_EQ(countOf("ProductIDs.DAT"), 0);
    EXPECT_FALSE(d->progressArea()->isVisible());
}

TEST_F(GenMultProdIDFormTest, MakesTheAmountsAndReports)
{
    auto d = openDialog();
    setAmount(*d, 0, 5);
    setAmount(*d, 2, 3);
    // What the user sees while it runs, read from inside the run.
    QStringList activeTexts;
    // Has to be connected before the click, which returns only after the run is over.
    QObject::connect(d->progressBar(), &QProgressBar::valueChanged, d.get(), [&] {
        // The signal comes many times per product, so each text is noted once; the list then gives
        // the products in the order they were worked on.
        if (!activeTexts.contains(d->activeLabel()->text()))
            activeTexts << d->activeLabel()->text();
        EXPECT_TRUE(d->progressArea()->isVisible());
    });
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    // 5 + 3 = 8 IDs. Beta was left at 0 and is not counted as a product.
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList{u"Process Complete, 8 Registration ID(s) Created for 2 Product(s)"_s});
    EXPECT_EQ(activeTexts, (QStringList{u"Active = Alpha"_s, u"Active = Gamma"_s}));
    EXPECT_EQ(idsOf(u"P1"_s), 5);
    EXPECT_EQ(idsOf(u"P2"_s), 0);
    EXPECT_EQ(idsOf(u"P3"_s), 3);
    for (const auto& row : d->productRows())
        EXPECT_EQ(row.amount->value(), 0) << "each row is set back";
    EXPECT_FALSE(d->progressArea()->isVisible());
    EXPECT_FALSE(d->errorsShown());
}

TEST_F(GenMultProdIDFormTest, RepeatedCodeMakesOneIdThenListsErrors)
{
    // "ABC" has nothing to count under rule 1: every later ID repeats it.
    addNamed(u"P4"_s, u"Delta"_s, u"ABC"_s, 1);
    auto d = openDialog();
    // Delta sorts between Beta and Gamma, which makes it row 2 in this test.
    ASSERT_EQ(d->productRows().at(2).productName, u"Delta"_s);
    setAmount(*d, 2, 3);
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    // Of the three IDs asked for, the first is stored as ABC and the other two would repeat it, so
    // one is created and two go to the error list.
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList{u"Process Complete, 1 Registration ID(s) Created for 1 Product(s) - there were Errors"_s});
    EXPECT_EQ(idsOf(u"P4"_s), 1);
    ASSERT_TRUE(d->errorsShown());
    EXPECT_EQ(d->pages()->currentWidget(), d->errorList());
    EXPECT_EQ(d->errorList()->count(), 2);
    EXPECT_TRUE(d->progressArea()->isVisible()) << "stays up with the errors";
    EXPECT_FALSE(d->progressBar()->isVisible());

    // The list's pop-up "Close" hides the page.
    QListWidget* list = d->errorList();
    QStringList entries;
    QTimer poll;
    poll.setInterval(10);
    // The right click may not return while the menu is open, so the menu is read and clicked from
    // a timer.
    QObject::connect(&poll, &QTimer::timeout, list, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup || !popup->isVisible())
            return;
        // Stopped before the click, so that the handler cannot run again on the same menu; the
        // stopped timer is also the sign the test waits for.
        poll.stop();
        for (QAction* a : popup->actions())
            entries << a->text();
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(popup->actions().first()).center());
    });
    poll.start();
    // Through the window, as the platform delivers it, so that the press opens the context menu.
    const QPoint inDialog = list->viewport()->mapTo(d.get(), list->viewport()->rect().center());
    QTest::mouseClick(d->windowHandle(), Qt::RightButton, {}, inDialog);
    // Covers both ways the menu can work, whether the click above waits for it or returns at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }));
    EXPECT_EQ(entries, QStringList{u"Close"_s});
    EXPECT_FALSE(d->errorsShown());
}

TEST_F(GenMultProdIDFormTest, AbortIsNoticedBeforeTheNextProduct)
{
    auto d = openDialog();
    // Large enough for the run to go through several screen rounds, which gives the abort click a
    // chance to arrive during the first product.
    setAmount(*d, 0, 3000);
    setAmount(*d, 1, 3000);
    // The abort is clicked at the first screen round of the run: while the first product is being made (or,
    // on a machine that makes it within one round, as it ends).
    bool clicked = false;
    QObject::connect(d->progressBar(), &QProgressBar::valueChanged, d.get(), [&](int value) {
        // The bar also signals when it is set to 0, before any ID is made, and it signals again
        // after the click; both are passed over.
        if (clicked || value <= 0)
            return;
        clicked = true;
        // The click waits for the next round of events and so arrives as a user's would, not from
        // inside the progress signal.
        QTimer::singleShot(0, d.get(), [&] {
            QTest::mouseClick(d->abortButton(), Qt::LeftButton);
            // The button answers at once, although the product under way still has to be finished.
            EXPECT_EQ(d->abortButton()->text(), u"Aborting..."_s);
            EXPECT_FALSE(d->abortButton()->isEnabled());
        });
    });
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(idsOf(u"P1"_s), 3000) << "the product under way is finished";
    EXPECT_EQ(idsOf(u"P2"_s), 0) << "the next one is not started";
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList{u"Process Complete, 3000 Registration ID(s) Created for 1 Product(s)"_s});
}

TEST_F(GenMultProdIDFormTest, CursorsBehindAreFrozenAndPutBackOnClose)
{
    // P1 gets X1, X3 and X5, and P2 gets X0, X2 and X4. The 4 is passed for X0 and X3, and null
    // for the others.
    for (int i = 0; i < 6; ++i)
        addId(i % 2 ? u"P1"_s : u"P2"_s, u"X%1"_s.arg(i), {}, i % 3 ? QVariant() : QVariant(4));
    TRegIDForm window(*dm);
    window.show();
    TmeDBISAMTable& ids = *dm->ProductIDTable;
    TmeDBISAMTable& products = *dm->ProductTable;
    // A state the window behind could have: another order, a range, the used-only filter, a record.
    ids.setIndexName(u"ProductNum"_s);
    ids.setRange({u"P1"_s}, {u"P1"_s});
    ids.setFilter(u"UserNum = NULL"_s);
    ids.setFiltered(true);
    ids.last();
    // Record numbers are kept for the comparison, as a position in the list would shift with the
    // new IDs.
    const qint64 idRecord = ids.currentRecordId();
    const int shownIds = ids.recordCount();
    products.setIndexName(u"ProductName"_s);
    ASSERT_TRUE(products.findKey({u"Beta"_s}));
    const qint64 productRecord = products.currentRecordId();
    int listChanges = 0;
    QObject::connect(&ids, &TmeDBISAMTable::dataSetChanged, &window, [&] { ++listChanges; });
    {
        auto d = openDialog(&window);
        setAmount(*d, 0, 30);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        // The three IDs added above plus the 30 just made.
        ASSERT_EQ(idsOf(u"P1"_s), 33);
        // Checked before the dialog is closed, so that signals from putting the cursors back are
        // not counted.
        EXPECT_EQ(listChanges, 0) << "the grid behind is not told per record";
        QTest::mouseClick(d->closeButton(), Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
    }
    EXPECT_EQ(ids.indexName(), u"ProductNum"_s);
    EXPECT_TRUE(ids.rangeActive());
    EXPECT_EQ(ids.rangeStartValues(), QVariantList{u"P1"_s});
    EXPECT_TRUE(ids.filtered());
    EXPECT_EQ(ids.filter(), u"UserNum = NULL"_s);
    EXPECT_EQ(ids.currentRecordId(), idRecord);
    // The range keeps P1 and the filter keeps IDs whose UserNum is null. The new IDs meet both, so
    // the list grows by all 30.
    EXPECT_EQ(ids.recordCount(), shownIds + 30) << "the new free IDs of P1 are in the list";
    EXPECT_EQ(products.indexName(), u"ProductName"_s);
    EXPECT_EQ(products.currentRecordId(), productRecord);
    // Each disabling must have been matched by an enabling, or the grids of the window behind
    // would stay frozen.
    EXPECT_FALSE(ids.controlsDisabled());
    EXPECT_FALSE(products.controlsDisabled());
}

TEST_F(GenMultProdIDFormTest, TheIdsWindowOpensItModalAndShowsTheNewIds)
{
    TRegIDForm window(*dm);
    window.resize(640, 620);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // A shortcut does nothing while its action is disabled, so the test waits before it sends
    // Alt+M.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.GenerateMulti()->isEnabled(); }));
    EXPECT_EQ(window.windowTitle(), u"0 Product Registration ID's"_s);

    // Once the dialog is up: 4 IDs for the first product, "&Ok", then "C&lose".
    bool wasModal = false;
    QTimer poll;
    poll.setInterval(10);
    // The key press below does not return while the modal dialog is open, so the dialog is found,
    // filled in and closed from this timer.
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        auto* d = qobject_cast<TGenMultProdIDForm*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        // Stopped first, because "&Ok" processes events during its run and the timer would
        // otherwise call this handler again in the middle.
        poll.stop();
        wasModal = d->isModal();
        setAmount(*d, 0, 4);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        QTest::mouseClick(d->closeButton(), Qt::LeftButton);
    });
    poll.start();
    QTest::keyClick(window.grid(), Qt::Key_M, Qt::AltModifier);
    // A stopped timer proves that the dialog did appear and was dealt with before the key press
    // returned.
    EXPECT_FALSE(poll.isActive());
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(MessageBox::shownTexts(),
              QStringList{u"Process Complete, 4 Registration ID(s) Created for 1 Product(s)"_s});
    EXPECT_EQ(idsOf(u"P1"_s), 4);
    // Title and grid both went from 0 to 4 without a refresh by the test, so the window itself
    // took in the new IDs.
    EXPECT_EQ(window.windowTitle(), u"4 Product Registration ID's"_s);
    EXPECT_EQ(window.gridModel()->rowCount(), 4);
}
