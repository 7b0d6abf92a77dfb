/*
 * Drives the products window, the versions dialog and the two picker dialogs against a real store,
 * then checks table states, message texts and stored rows. Most steps go through the window's own
 * actions, while the tests type values straight into the table cursors that the window shares
 * through the data module. Message boxes take an answer set beforehand and keep their texts for
 * checking. Failures are produced by a statement hook on the store that throws, or in a child
 * process kills it, at a chosen write; a text dump of the tables before and after shows whether
 * anything stayed behind. Real keys and clicks are used where focus, carets or modal dialogs
 * matter.
 */
#include "shell/FrameFixture.h"

#include "catalogue/ProductRules.h"
#include "catalogue/gui/ProductsForm.h"
#include "catalogue/gui/VersionsForm.h"
#include "mailout/gui/GetMergeFieldsForm.h"
#include "mailout/gui/KeyGenPromptForm.h"
#include "shell/ChildWindow.h"
#include "base/IniFile.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTableView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <functional>
#include <sqlite3.h>

namespace {
// Works on the cursors of the fixture's data module, so a cursor moved or left in edit by one
// helper is what the next step and the window see.
class ProductsFormTest : public FrameFixture
{
protected:
    // A saved product through the window.
    void addProduct(TProductsForm& w, const QString& num, const QString& name, const QString& version = "1.0")
    {
        // An ASSERT in a helper leaves only the helper, so a failed save is reported here while
        // the calling test goes on. After a success the product cursor stands on the new product,
        // which later edits rely on.
        w.AddExecute();
        ASSERT_EQ(dm->ProductTable->state(), TableState::Insert);
        for (const auto& [f, v] : Values{{"ProductNum", num}, {"ProductName", name}, {"Version", version},
                                          {"RegID", "ID-1000"}})
            dm->ProductTable->setValue(QLatin1String(f), v);
        w.SaveChange()->trigger();
        ASSERT_EQ(dm->ProductTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
    }
    int count(TmeDBISAMTable& t)
    {
        // The filter is lifted only for the count and then restored. A range or a master link
        // still applies, so the result is the number of records the cursor can reach, not always
        // the whole table.
        const bool filtered = t.filtered();
        t.setFiltered(false);
        const int n = t.recordCount();
        t.setFiltered(filtered);
        return n;
    }
    void addRegistrations(const QString& num, const QString& name, int n)
    {
        // User numbers start at 1 on each call, so registrations of two products share them: after
        // 3 for P1 and 1 for P2, user 1 occurs twice.
        for (int i = 0; i < n; ++i)
            addRecord(*dm->RegistrationTable, {{"ProductID", num}, {"ProductName", name}, {"UserNum", i + 1}});
    }
};

// One product typed into the window and the outcome of saving it. The values are laid over a
// complete record, as in the rules test.
struct CheckCase
{
    const char* label;
    int kind;
    Values values;
    QString failedField; // empty: accepted
    QString message;
};
} // namespace

TEST_F(ProductsFormTest, ProductChecksFocusTheFirstFailingRowWithItsMessage)
{
    const QString required = ProductRules::RequiredText;
    const QString bad = ProductRules::BadExpireText;
    const Values complete{{"ProductNum", "P1"}, {"ProductName", "Widget"}, {"Version", "1.0"}, {"RegID", "A-1"}};
    const CheckCase cases[] = {
        // The window's part: the row focused and shown, the message, the record kept in insert. Every
        // rule case is in ProductRulesTest.
        {"no product #", 1, {{"ProductNum", QVariant()}}, "ProductNum", required},
        {"kind 0 without first reg ID", 0, {{"RegID", QVariant()}}, "", ""},
        {"expire 30d", 3, {{"Project", "p.arm"}, {"ExpireInKey", "30d"}}, "ExpireInKey", bad},
    };
    // One window serves all the cases, so each case must bring the table back to browse before the
    // next AddExecute.
    TProductsForm w(*dm);
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        w.AddExecute();
        ASSERT_EQ(dm->ProductTable->state(), TableState::Insert);
        for (const auto& [f, v] : complete)
            dm->ProductTable->setValue(QLatin1String(f), v);
        // The kind comes before the case's own values because it decides which fields are
        // required: a missing RegID is accepted for kind 0.
        dm->ProductTable->setValue(QStringLiteral("KeyGenerator"), c.kind);
        for (const auto& [f, v] : c.values)
            dm->ProductTable->setValue(QLatin1String(f), v);
        w.SaveChange()->trigger();
        if (c.failedField.isEmpty()) {
            EXPECT_EQ(dm->ProductTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
            // The accepted product has to go before the next case, which inserts the same name
            // again.
            dm->ProductTable->findKey({"Widget"});
            dm->ProductTable->deleteRecord();
            dm->VersionsTable->first();
            while (dm->VersionsTable->recordCount() > 0) // the mirrored version goes too
                dm->VersionsTable->deleteRecord();
        } else {
            EXPECT_EQ(dm->ProductTable->state(), TableState::Insert);
            EXPECT_EQ(MessageBox::lastText(), c.message);
            InspectorRow* row = w.inspector()->rowForField(c.failedField);
            ASSERT_NE(row, nullptr);
            // focusWidget gives the child that would have the focus if the window were active, so
            // this holds although the window is never shown.
            EXPECT_EQ(w.focusWidget(), row->editor());
            EXPECT_TRUE(row->isShown());
            // A refused record stays in insert as typed. Cancelling it lets the next case begin.
            w.CancelChangeExecute();
        }
    }
}

TEST_F(ProductsFormTest, AnInsertedProductGetsItsVersionAndAChangedVersionAddsOne)
{
    TProductsForm w(*dm);
    addProduct(w, "P1", "Widget", "1.0");
    EXPECT_EQ(w.windowTitle(), "1 Products");
    // The lookups below pass a product index and a version text, so the versions cursor needs the
    // index ordered by these two fields.
    dm->VersionsTable->setIndexName(QStringLiteral("VersionsTableIndex1"));
    const QVariant productIndex = dm->ProductTable->value(QStringLiteral("ProductIndex"));
    ASSERT_TRUE(dm->VersionsTable->findKey({productIndex, "1.0"}));
    const QVariant first = dm->VersionsTable->value(QStringLiteral("VersionNum"));
    // The product carries the number of its current version, which ties the two tables together.
    // The version in turn has taken over the product's RegID.
    EXPECT_EQ(dm->ProductTable->value(QStringLiteral("VersionNum")), first);
    EXPECT_EQ(dm->VersionsTable->value(QStringLiteral("RegID")).toString(), "ID-1000");

    w.EditExecute();
    // Changing the version text of a saved product adds a version record instead of rewriting the
    // old one. The product then points to the new record, and the price typed in the same edit is
    // copied there too.
    dm->ProductTable->setValue(QStringLiteral("Version"), QStringLiteral("2.0"));
    dm->ProductTable->setValue(QStringLiteral("Price"), QVariant::fromValue(Money::fromDouble(49.5)));
    w.SaveChange()->trigger();
    ASSERT_EQ(dm->ProductTable->state(), TableState::Browse);
    ASSERT_TRUE(dm->VersionsTable->findKey({productIndex, "2.0"}));
    EXPECT_EQ(dm->ProductTable->value(QStringLiteral("VersionNum")), dm->VersionsTable->value(QStringLiteral("VersionNum")));
    EXPECT_EQ(dm->VersionsTable->value(QStringLiteral("Price")).value<Money>(), Money::fromDouble(49.5));
    EXPECT_TRUE(dm->VersionsTable->findKey({productIndex, "1.0"})) << "the old version stays";

    // A duplicate product name is the store's message, and the record stays in edit.
    addProduct(w, "P2", "Gadget");
    // The cursor is on Gadget, just added, so this edit tries to give Gadget a name that differs
    // from Widget only in case. The refusal shows that product names are unique regardless of
    // case.
    w.EditExecute();
    dm->ProductTable->setValue(QStringLiteral("ProductName"), QStringLiteral("widget"));
    w.SaveChange()->trigger();
    EXPECT_EQ(dm->ProductTable->state(), TableState::Edit);
    EXPECT_TRUE(MessageBox::lastText().contains("Duplicate")) << MessageBox::lastText().toStdString();
    w.CancelChangeExecute();
}

TEST_F(ProductsFormTest, RenameRewritesEveryRegistrationAlsoWhenOnlyTheCaseChanges)
{
    TProductsForm w(*dm);
    addProduct(w, "P1", "Widget");
    addProduct(w, "P2", "Other");
    addRegistrations("P1", "Widget", 3);
    addRegistrations("P2", "Other", 1);
    // WIDGET differs from the stored name only in case, so a rename that compared names without
    // case would leave the registrations untouched. Gadget is the plain rename.
    for (const QString& name : {QStringLiteral("WIDGET"), QStringLiteral("Gadget")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(dm->ProductTable->findKey({"Widget"}));
        w.EditExecute();
        dm->ProductTable->setValue(QStringLiteral("ProductName"), name);
        w.SaveChange()->trigger();
        ASSERT_EQ(dm->ProductTable->state(), TableState::Browse);
        QStringList names;
        // Reads by row number so that the registration cursor is not moved. With three
        // registrations for P1 and one for P2, the new name must occur 3 times and Other once.
        for (int row = 0; row < dm->RegistrationTable->recordCount(); ++row)
            names << dm->RegistrationTable->valueAt(row, dm->RegistrationTable->fieldIndex("ProductName")).toString();
        EXPECT_EQ(names.count(name), 3) << names.join(',').toStdString();
        EXPECT_EQ(names.count("Other"), 1);
        // The rename must leave no trace on the shared registration cursor: a range or index left
        // behind would hide or reorder records for other users of that cursor.
        EXPECT_FALSE(dm->RegistrationTable->rangeActive());
        EXPECT_EQ(dm->RegistrationTable->indexName(), QString()) << "the order is put back";
        // Renames the product back, since the next pass looks it up as Widget again.
        ASSERT_TRUE(dm->ProductTable->findKey({name}));
        w.EditExecute();
        dm->ProductTable->setValue(QStringLiteral("ProductName"), QStringLiteral("Widget"));
        w.SaveChange()->trigger();
    }
}

TEST_F(ProductsFormTest, DeleteAsksWithTheCountsAndRemovesEveryDependant)
{
    TProductsForm w(*dm);
    addProduct(w, "P1", "Widget");
    addProduct(w, "P2", "Other");
    addRegistrations("P1", "Widget", 3);
    addRegistrations("P2", "Other", 1);
    // Puts the registration cursor on a P1 record before upgrades are added, because the upgrade
    // table is linked to a master. The loop ends because three P1 registrations were added just
    // above.
    dm->RegistrationTable->first();
    while (dm->RegistrationTable->value(QStringLiteral("ProductID")).toString() != "P1")
        dm->RegistrationTable->next();
    for (int i = 0; i < 2; ++i)
        addRecord(*dm->UpgradeTable, {{"ProductID", "P1"}});
    // Gives IDs R0 to R4, the first two taken by users 1 and 2 and the other three without a user.
    // The single ID X of P2 must survive the delete.
    for (int i = 0; i < 5; ++i)
        addRecord(*dm->ProductIDTable, {{"ProductNum", "P1"}, {"RegistrationID", QString("R%1").arg(i)},
                                        {"UserNum", i < 2 ? QVariant(i + 1) : QVariant()}});
    addRecord(*dm->ProductIDTable, {{"ProductNum", "P2"}, {"RegistrationID", "X"}});
    ASSERT_EQ(count(*dm->UpgradeTable), 2);

    // Refused while an upgrade is being edited.
    dm->UpgradeTable->first();
    // An open edit on a dependent table blocks the delete before any question is asked, so both
    // products remain.
    dm->UpgradeTable->edit();
    ASSERT_TRUE(dm->ProductTable->findKey({"Widget"}));
    w.DeleteAction()->trigger();
    EXPECT_EQ(MessageBox::lastText(), "Please Save or Cancel your changes first");
    EXPECT_EQ(dm->ProductTable->recordCount(), 2);
    dm->saveCancel(*dm->UpgradeTable);

    // Answered No: nothing goes, every cursor is as it was, a range of its own included.
    dm->ProductIDTable->setIndexName(QStringLiteral("RegistrationID"));
    dm->ProductIDTable->setRange({"R3"}, {"X"});
    ASSERT_EQ(count(*dm->ProductIDTable), 3);
    // Checks the bounds as well as the count, since a lost range and a range with other limits
    // could both show a plausible number of records.
    auto expectOwnRange = [&](int records) {
        EXPECT_TRUE(dm->ProductIDTable->rangeActive());
        EXPECT_EQ(dm->ProductIDTable->rangeStartValues(), QVariantList{"R3"});
        EXPECT_EQ(dm->ProductIDTable->rangeEndValues(), QVariantList{"X"});
        EXPECT_EQ(count(*dm->ProductIDTable), records);
    };
    // The answer has to be set before the trigger, because the question is asked and answered
    // inside it.
    MessageBox::setNextAnswer(QMessageBox::No);
    w.DeleteAction()->trigger();
    // The question counts 5 product IDs although the cursor's range reaches only R3 and R4 of
    // them, so the count must not be taken through that range. Upgrades are removed as well but
    // are not mentioned.
    EXPECT_EQ(MessageBox::lastText(), "Delete Widget?\rThis will Delete 3 Registration Record(s)!"
                                      "\rThis will Delete 5 Product Registration ID Record(s)!");
    EXPECT_EQ(dm->RegistrationTable->recordCount(), 4);
    EXPECT_EQ(dm->ProductIDTable->indexName(), "RegistrationID");
    EXPECT_TRUE(dm->ProductIDTable->filtered());
    expectOwnRange(3);

    MessageBox::setNextAnswer(QMessageBox::Yes);
    w.DeleteAction()->trigger();
    EXPECT_EQ(dm->ProductTable->recordCount(), 1);
    EXPECT_EQ(w.windowTitle(), "1 Products");
    EXPECT_EQ(dm->RegistrationTable->recordCount(), 1);
    dm->RegistrationTable->cancelRange();
    TmeDBISAMTable& upgrades = *dm->UpgradeTable;
    // The upgrade table is detached from its master and its range dropped before counting.
    // Otherwise 0 could merely mean that the current registration has no upgrades.
    upgrades.setMasterSource(nullptr, {});
    upgrades.cancelRange();
    EXPECT_EQ(upgrades.recordCount(), 0);
    // R3 and R4 are gone, so the same range now holds X alone.
    expectOwnRange(1);
    EXPECT_EQ(dm->ProductIDTable->indexName(), "RegistrationID");
    EXPECT_TRUE(dm->ProductIDTable->filtered());
    // The remaining product is current after the delete. Every version left must carry its index,
    // and the count below rules out an extra one.
    const QVariant other = dm->ProductTable->value(QStringLiteral("ProductIndex"));
    for (int row = 0; row < dm->VersionsTable->recordCount(); ++row)
        EXPECT_EQ(dm->VersionsTable->valueAt(row, dm->VersionsTable->fieldIndex("ProductIndex")), other);
    EXPECT_EQ(dm->VersionsTable->recordCount(), 1);
}

TEST_F(ProductsFormTest, CloseAndCollapseAskSaveChangesAndAFailedCheckKeepsTheWindow)
{
    // Created with new because the window deletes itself after closing. The QPointer turns null
    // when that happens, so the test can tell a refused close from a real one.
    auto* w = new TProductsForm(*dm);
    QPointer<TProductsForm> alive(w);
    addProduct(*w, "P1", "Widget");
    w->EditExecute();
    dm->ProductTable->setValue(QStringLiteral("ProductName"), QVariant());
    // Yes to saving leads to the product check, which fails on the empty name. The close is then
    // refused, and both texts appear in that order.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    EXPECT_FALSE(w->close());
    EXPECT_EQ(MessageBox::shownTexts().mid(0, 2), QStringList({"Save Changes?", "This field is required"}));
    EXPECT_TRUE(alive);
    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    // Collapsing the inspector follows the same path as closing: Yes with a failing check keeps it
    // open, No drops the edit and lets it close.
    w->ViewRecordExecute();
    EXPECT_TRUE(w->inspectorOpen()) << "a failed check keeps the inspector open";
    MessageBox::setNextAnswer(QMessageBox::No);
    w->ViewRecordExecute();
    EXPECT_FALSE(w->inspectorOpen());
    EXPECT_EQ(dm->ProductTable->value(QStringLiteral("ProductName")).toString(), "Widget") << "No cancels";
    // This edit changes nothing, so closing must neither ask nor show a message.
    w->EditExecute();
    MessageBox::clearShown();
    EXPECT_TRUE(w->close()) << "not modified: cancelled silently";
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    // Deferred deletes are normally handled by a running event loop. None runs here, so they are
    // delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST_F(ProductsFormTest, KindChoosesTheSubRowsAndAChangeClearsTheGeneratorFields)
{
    TProductsForm w(*dm);
    addProduct(w, "P1", "Widget");
    w.EditExecute();
    // Both fields are filled first, so that switching to kind 2 can show them being cleared
    // although that kind displays them.
    dm->ProductTable->setValue(QStringLiteral("GeneratorPath"), QStringLiteral("/opt/gen"));
    dm->ProductTable->setValue(QStringLiteral("CommandLine"), QStringLiteral("-k"));
    struct Case
    {
        int kind;
        QStringList shown, hidden;
    };
    // The order matters: kind 2 clears the starting values, then kind 3 has to clear the command
    // line typed again after it. Each case names rows that must show and rows that must not.
    const Case cases[] = {{2, {"Generator Path", "Command Line"}, {"First Reg ID", "Project"}},
                          {3, {"Project", "Expire in Key", "Other Info"}, {"Generator Path", "Reg ID Calc"}},
                          {1, {"First Reg ID", "Password Calc"}, {"Command Line", "Certificate"}},
                          {0, {}, {"First Reg ID", "Generator Path", "Project"}}};
    auto* kindBox = qobject_cast<QComboBox*>(w.inspector()->row("Key Generator")->editor());
    ASSERT_NE(kindBox, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        kindBox->setCurrentIndex(c.kind);
        // Setting the index from code does not send activated, which Qt keeps for a user's choice,
        // so it is sent by hand. The box index and the kind are the same number.
        emit kindBox->activated(c.kind);
        EXPECT_EQ(dm->ProductTable->value(QStringLiteral("KeyGenerator")).toInt(), c.kind);
        for (const QString& s : c.shown)
            EXPECT_TRUE(w.inspector()->row(s)->isShown()) << s.toStdString();
        for (const QString& h : c.hidden)
            EXPECT_FALSE(w.inspector()->row(h)->isShown()) << h.toStdString();
        if (c.kind == 2) {
            EXPECT_TRUE(dm->ProductTable->value(QStringLiteral("GeneratorPath")).isNull());
            EXPECT_TRUE(dm->ProductTable->value(QStringLiteral("CommandLine")).isNull());
            // Typed again so that the move from kind 2 to kind 3 has something to clear.
            dm->ProductTable->setValue(QStringLiteral("CommandLine"), QStringLiteral("-k"));
        }
        if (c.kind == 3) {
            EXPECT_EQ(dm->ProductTable->value(QStringLiteral("ArmadilloVersion")).toInt(), 3);
            EXPECT_TRUE(dm->ProductTable->value(QStringLiteral("CommandLine")).isNull());
        }
    }
    w.CancelChangeExecute();
    EXPECT_EQ(w.inspector()->row("Price")->captionLabel()->text(), "Price $");
}

TEST_F(ProductsFormTest, VersionsDialogAddsRefusesADuplicateAndLiftsItsLimit)
{
    TProductsForm products(*dm);
    addProduct(products, "P1", "Widget", "1.0");
    addProduct(products, "P2", "Other", "9.0");
    // The dialog works on the current product, so Widget must be current before it is built. The
    // last product added was Other.
    ASSERT_TRUE(dm->ProductTable->findKey({"Widget"}));
    {
        TVersionsForm v(*dm);
        // The tester watches the grid's model through every insert, cancel and post below and
        // aborts on the first inconsistent signal or index.
        QAbstractItemModelTester tester(v.gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(v.windowTitle(), "1 Versions");
        EXPECT_EQ(v.productLabel()->text(), "Widget");
        // The only version of a product cannot be deleted.
        EXPECT_EQ(v.DeleteAction()->isEnabled(), false);
        v.AddExecute();
        dm->VersionsTable->setValue(QStringLiteral("Version"), QStringLiteral("1.0"));
        ASSERT_EQ(dm->VersionsTable->state(), TableState::Insert);
        v.SaveChange()->trigger();
        EXPECT_EQ(MessageBox::shownTexts().join('|'), "1.0 was already present for Widget");
        // A duplicate label ends the insert, whereas the empty label tried next keeps it open.
        // That is why 1.1 can then be typed without another AddExecute.
        EXPECT_EQ(dm->VersionsTable->state(), TableState::Browse);
        EXPECT_EQ(dm->VersionsTable->recordCount(), 1) << "no record left";
        v.AddExecute();
        v.SaveChange()->trigger();
        EXPECT_EQ(MessageBox::lastText(), "This field is required");
        dm->VersionsTable->setValue(QStringLiteral("Version"), QStringLiteral("1.1"));
        v.SaveChange()->trigger();
        EXPECT_EQ(MessageBox::lastText(), "1.1 was added");
        EXPECT_EQ(v.windowTitle(), "2 Versions");
        EXPECT_EQ(dm->ProductTable->value(QStringLiteral("Version")).toString(), "1.0")
            << "the product's current version stays";
    }
    // The dialog limits the versions cursor to one product while it lives and lifts the limit when
    // it goes. The 3 records are Widget 1.0 and 1.1 and Other 9.0.
    EXPECT_FALSE(dm->VersionsTable->rangeActive());
    EXPECT_EQ(dm->VersionsTable->recordCount(), 3);
}

TEST_F(ProductsFormTest, ProductsGridPassesTheModelTesterAndTheRegistryOpensOneWindow)
{
    // The registry and the area are shared by the whole process, so both are cleared before and
    // after. The area is a local object, and its pointer must not outlive this test.
    ChildWindows::clearRegistry();
    TProductsForm::registerWindowKind(*dm);
    QMdiArea area;
    ChildWindows::setArea(&area);
    QWidget* first = ChildWindows::open(QStringLiteral("TProductsForm"));
    ASSERT_NE(first, nullptr);
    auto* w = qobject_cast<TProductsForm*>(first);
    ASSERT_NE(w, nullptr);
    QAbstractItemModelTester tester(w->gridModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    addProduct(*w, "P1", "Widget");
    addProduct(*w, "P2", "Alpha");
    w->sortBox()->setCurrentIndex(0);
    // As with the kind box, activated is sent by hand to stand for a user's choice. Sorting then
    // runs under the model tester with two rows in the grid.
    emit w->sortBox()->activated(0);
    EXPECT_EQ(ChildWindows::open(QStringLiteral("TProductsForm")), first) << "one window per kind";
    EXPECT_EQ(area.subWindowList().size(), 1);
    IniFile placement;
    w->SaveFormSettings(placement);
    // The fallback of -1 differs from the expected 0, so a sort entry that was never written
    // cannot pass.
    EXPECT_EQ(placement.readInteger("TProductsForm", "Sort", -1), 0) << "the sort box is saved with it";
    ASSERT_TRUE(w->closeWindow());
    // The registry must no longer find the window once its deferred deletion has been carried out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ChildWindows::find(QStringLiteral("TProductsForm")), nullptr);
    ChildWindows::setArea(nullptr);
    ChildWindows::clearRegistry();
}

namespace {
// Every table of the store, row by row, as text.
QStringList dumpStore(StoreDatabase& database)
{
    sqlite3* db = database.connection();
    QStringList tables;
    sqlite3_stmt* list = nullptr;
    // The names are read in full and the statement is finalized before any table is opened.
    // Ordering by name here and by rowid below makes two dumps of the same content equal line by
    // line.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    QStringList dump;
    for (const QString& table : std::as_const(tables)) {
        sqlite3_stmt* rows = nullptr;
        const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &rows, nullptr) != SQLITE_OK)
            continue;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            QStringList values{table};
            for (int c = 0; c < sqlite3_column_count(rows); ++c)
                values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rows, c)));
            // The table name leads each line, so equal rows of two tables stay apart. A NULL
            // column gives a null pointer, which becomes an empty part.
            dump << values.join(QLatin1Char('|'));
        }
        sqlite3_finalize(rows);
    }
    return dump;
}

// Tells writes to rows from the other statements the hook sees, such as BEGIN, COMMIT or SELECT,
// so that a write number means the same place on every run. Leading blanks and letter case do not
// matter.
bool isDataWrite(const QString& sql)
{
    const QString s = sql.trimmed().toUpper();
    return s.startsWith(QLatin1String("INSERT")) || s.startsWith(QLatin1String("UPDATE")) ||
           s.startsWith(QLatin1String("DELETE"));
}
} // namespace

TEST_F(ProductsFormTest, AChangeFailingAtAnyWriteLeavesEveryTableAsBeforeAndTheRecordAsTyped)
{
    TProductsForm w(*dm);
    addProduct(w, "P1", "Widget");
    addProduct(w, "P2", "Other");
    addRegistrations("P1", "Widget", 3);
    // The upgrades added next need a current registration, and at this point every registration
    // belongs to P1.
    dm->RegistrationTable->first();
    for (int i = 0; i < 2; ++i)
        addRecord(*dm->UpgradeTable, {{"ProductID", "P1"}});
    for (int i = 0; i < 5; ++i)
        addRecord(*dm->ProductIDTable, {{"ProductNum", "P1"}, {"RegistrationID", QString("R%1").arg(i)}});
    // Typing and storing are kept apart so that the fault is armed for the storing step only.
    struct Change
    {
        const char* label;
        std::function<void()> begin; // leaves the record typed, in edit or insert (or asks to delete)
        std::function<void()> run;
        TableState stateAfterFailure;
        QString name; // the typed name kept after a failure
    };
    const Change changes[] = {
        {"product insert",
         [&] {
             w.AddAction()->trigger();
             for (const auto& [f, v] :
                  Values{{"ProductNum", "P3"}, {"ProductName", "Gizmo"}, {"Version", "3.0"}, {"RegID", "ID-1"}})
                 dm->ProductTable->setValue(QLatin1String(f), v);
         },
         [&] { w.SaveChange()->trigger(); }, TableState::Insert, "Gizmo"},
        {"rename over 3 registrations",
         [&] {
             ASSERT_TRUE(dm->ProductTable->findKey({"Widget"}));
             w.EditAction()->trigger();
             dm->ProductTable->setValue(QStringLiteral("ProductName"), QStringLiteral("Gadget"));
             // The changed version adds one write before the product itself, so failing at the
             // product or later must also take back version 1.5.
             dm->ProductTable->setValue(QStringLiteral("Version"), QStringLiteral("1.5"));
         },
         [&] { w.SaveChange()->trigger(); }, TableState::Edit, "Gadget"},
        {"delete with dependants",
         [&] {
             ASSERT_TRUE(dm->ProductTable->findKey({"Widget"}));
             MessageBox::setNextAnswer(QMessageBox::Yes);
         },
         [&] { w.DeleteAction()->trigger(); }, TableState::Browse, "Widget"},
    };
    int failAt = 0;
    int writes = 0;
    bool failed = false;
    dm->database().setStatementHook([&](const QString& sql, bool) {
        // The tests are ordered so that the counter moves only while a fault is armed and only for
        // row writes. It passes failAt once, so a change fails a single time and any clean-up
        // writes go through.
        if (failAt > 0 && isDataWrite(sql) && ++writes == failAt) {
            failed = true;
            throw StoreError(StoreErrorCode::Engine, QStringLiteral("Write %1 failed").arg(failAt));
        }
    });
    // Writes: the insert posts the product (1), its version (2), the product again (3); the rename stores
    // version 1.5 (1), the product (2), the three registrations (3-5); the delete removes 3 registrations,
    // 2 upgrades, 5 IDs, 1 version and the product (12).
    struct Case
    {
        int change;
        int failAt;
    };
    // The delete is cut at its first registration (1), first upgrade (4), third ID (8), the
    // version (11) and the product (12). The pair {0, 2} is left out because that failure is
    // absorbed, and it is tried after the loop.
    const Case cases[] = {{0, 1}, {0, 3}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 1}, {2, 4}, {2, 8}, {2, 11}, {2, 12}};
    for (const Case& c : cases) {
        const Change& change = changes[c.change];
        SCOPED_TRACE(change.label);
        SCOPED_TRACE(c.failAt);
        // Taken before anything is typed: an open insert or edit lives in the cursor, so it must
        // not show in the later dump either.
        const QStringList before = dumpStore(dm->database());
        MessageBox::clearShown();
        change.begin();
        // Reset after begin, so only writes made by run are counted.
        writes = 0;
        failed = false;
        failAt = c.failAt;
        change.run();
        // Disarmed before the checks, so that nothing they or the cancel execute can fail.
        failAt = 0;
        EXPECT_TRUE(failed) << "the change reached write " << c.failAt;
        EXPECT_EQ(MessageBox::lastText(), QStringLiteral("Write %1 failed").arg(c.failAt));
        EXPECT_EQ(dumpStore(dm->database()), before) << "every table as before";
        EXPECT_EQ(dm->ProductTable->state(), change.stateAfterFailure);
        EXPECT_EQ(dm->ProductTable->value(QStringLiteral("ProductName")).toString(), change.name);
        // A failed insert or edit is still open with its typed values and has to be cancelled. The
        // delete never left browse.
        if (change.stateAfterFailure != TableState::Browse)
            w.CancelChange()->trigger();
        EXPECT_EQ(dm->ProductTable->state(), TableState::Browse);
        // Any wait cursor set during the change must be removed on the failing path too.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // The version's failure is absorbed alone: the product is stored, without the version.
    const int versions = count(*dm->VersionsTable);
    changes[0].begin();
    writes = 0;
    // Write 2 of the insert is the version. Gizmo is free to use because the earlier inserts of it
    // were rolled back.
    failAt = 2;
    MessageBox::clearShown();
    changes[0].run();
    failAt = 0;
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_EQ(dm->ProductTable->state(), TableState::Browse);
    EXPECT_TRUE(dm->ProductTable->findKey({"Gizmo"}));
    EXPECT_EQ(count(*dm->VersionsTable), versions);
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope.
    dm->database().setStatementHook({});
}

TEST_F(ProductsFormTest, AnEditedProductRefusedAsDuplicateLeavesNoVersionBehind)
{
    TProductsForm w(*dm);
    addProduct(w, "P1", "Widget", "1.0");
    addProduct(w, "P2", "Gadget", "1.0");
    const int versions = count(*dm->VersionsTable);
    // The cursor is on Gadget. An edit stores the new version before the product, so version 7.0
    // is already written when the name is refused and must be taken back with it.
    w.EditAction()->trigger();
    dm->ProductTable->setValue(QStringLiteral("ProductName"), QStringLiteral("widget"));
    dm->ProductTable->setValue(QStringLiteral("Version"), QStringLiteral("7.0"));
    w.SaveChange()->trigger();
    EXPECT_TRUE(MessageBox::lastText().contains("Duplicate")) << MessageBox::lastText().toStdString();
    EXPECT_EQ(dm->ProductTable->state(), TableState::Edit);
    EXPECT_EQ(dm->ProductTable->value(QStringLiteral("Version")).toString(), "7.0") << "what was typed stays";
    EXPECT_EQ(count(*dm->VersionsTable), versions) << "no version 7.0 left behind";
    w.CancelChange()->trigger();
}

namespace {
// The child's side of the kill test: the products window deletes "Widget" from the program folder it is given
// and kills itself at the chosen write (0: at the commit), as a power cut or a crash would end it.
TEST(ProductsFormChild, DeletesAndKillsItselfAtAWrite)
{
    const QString folder = qEnvironmentVariable("QUORVANE_CHILD_FOLDER");
    // In a normal run the variable is not set and the test skips itself. The parent test sets it
    // when it starts this executable again.
    if (folder.isEmpty())
        GTEST_SKIP() << "run by the kill test only";
    const int killAt = qEnvironmentVariableIntValue("QUORVANE_KILL_AT");
    // Builds the program by hand on the folder it is given instead of using the fixture. The
    // settings are loaded before the data module is made, and the store is opened before the
    // window needs its tables.
    Settings settings(folder + QStringLiteral("/quorvane.INI"), folder + QStringLiteral("/Data"));
    DisplayFormats formats(QLocale(QLocale::English, QLocale::UnitedStates));
    settings.load();
    settings.chooseDefaultCurrency(formats.locale());
    TDataModule1 dm(settings, formats, folder);
    dm.openStore();
    MessageBox::setTestMode(true);
    TProductsForm w(dm);
    ASSERT_TRUE(dm.ProductTable->findKey({"Widget"}));
    int writes = 0;
    dm.database().setStatementHook([&](const QString& sql, bool) {
        // With killAt 0 no write is counted and the process ends at the COMMIT, when all 12
        // removals have been made but not made final.
        const bool commit = sql.trimmed().toUpper().startsWith(QLatin1String("COMMIT"));
        if ((killAt > 0 && isDataWrite(sql) && ++writes == killAt) || (killAt == 0 && commit))
            ::raise(SIGKILL);
    });
    MessageBox::setNextAnswer(QMessageBox::Yes);
    w.DeleteAction()->trigger();
    // Reached only if the chosen statement never came. The process then ends normally, which the
    // parent also reports.
    ADD_FAILURE() << "still alive after the delete";
}
} // namespace

TEST_F(ProductsFormTest, AProcessKilledDuringTheDeleteChangesNothing)
{
    {
        TProductsForm w(*dm);
        addProduct(w, "P1", "Widget");
        addProduct(w, "P2", "Other");
        addRegistrations("P1", "Widget", 3);
        dm->RegistrationTable->first();
        for (int i = 0; i < 2; ++i)
            addRecord(*dm->UpgradeTable, {{"ProductID", "P1"}});
        for (int i = 0; i < 5; ++i)
            addRecord(*dm->ProductIDTable, {{"ProductNum", "P1"}, {"RegistrationID", QString("R%1").arg(i)}});
    }
    const QStringList before = dumpStore(dm->database());
    // The child reads its settings from the program folder, so they must be on disk first. The
    // store is then closed so that the file is complete and this process holds it no longer while
    // the child works.
    settings.save();
    dm->closeStore();
    dm.reset();
    const QString store = folder.dataFolder() + QStringLiteral("/") + StoreDatabase::storeFileName();
    QFile original(store);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // An image of the store before the delete. Each pass starts from it, whatever the previous
    // child left in the file.
    const QByteArray bytes = original.readAll();
    original.close();

    // 12 writes: the first, one in the middle, the last, and the commit.
    for (int killAt : {1, 6, 12, 0}) {
        SCOPED_TRACE(killAt);
        {
            // The block closes the file, and so flushes it, before the child opens it.
            QFile reset(store);
            ASSERT_TRUE(reset.open(QIODevice::WriteOnly | QIODevice::Truncate));
            reset.write(bytes);
        }
        // A journal left by the last killed child belongs to that child's file. SQLite would apply
        // it to the restored store on opening, so it is removed together with the file's old
        // content.
        QFile::remove(store + QStringLiteral("-journal"));
        QFile::remove(store + QStringLiteral("-wal"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVANE_CHILD_FOLDER"), folder.path());
        env.insert(QStringLiteral("QUORVANE_KILL_AT"), QString::number(killAt));
        // The child needs no display and opens no window on the user's screen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ProductsFormChild.DeletesAndKillsItselfAtAWrite")});
        ASSERT_TRUE(child.waitForFinished(60000));
        // A child that skipped, failed or outlived the delete exits normally, so only a death by
        // signal counts as the kill having happened.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();

        StoreDatabase reopened;
        // Opening and reading the store lets SQLite undo the unfinished transaction from the
        // journal the child left. The checks below therefore see the recovered state.
        reopened.open(folder.dataFolder());
        sqlite3_stmt* check = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(reopened.connection(), "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
        EXPECT_EQ(dumpStore(reopened), before) << "the tables as before";
    }
}

TEST_F(ProductsFormTest, AltLettersOfTheWindowWinOverTheMainMenusLetters)
{
    QMainWindow main;
    QMenu* view = main.menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("Nothing"));
    QMenu* help = main.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Nothing"));
    auto* area = new QMdiArea;
    // The main window takes ownership of the area, and the area in turn of the subwindow that
    // holds the products window, so none of them is deleted here.
    main.setCentralWidget(area);
    auto* w = new TProductsForm(*dm);
    addProduct(*w, "P1", "Widget");
    area->addSubWindow(w)->show();
    main.resize(900, 700);
    main.show();
    // Mnemonics are delivered only in the active window, so the keys below would do nothing before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    w->grid()->setFocus();
    int helpShown = 0;
    // Replaces the help display by a counter. The viewer is shared by all table windows and refers
    // to a local variable, so it is taken out again at the end.
    TableForm::setHelpViewer([&](QWidget*, const QString&) { ++helpShown; });
    // Both the Help menu and the window claim H. The count shows that the window's action ran, and
    // the hidden menu shows that the main window did not take the key.
    QTest::keyClick(w->grid(), Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(helpShown, 1) << "Alt+H is the window's Help";
    EXPECT_FALSE(help->isVisible());
    QTest::keyClick(w->grid(), Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(dm->ProductTable->state(), TableState::Edit);
    QTest::keyClick(w->grid(), Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(dm->ProductTable->state(), TableState::Browse);
    TableForm::setHelpViewer({});
}

TEST_F(ProductsFormTest, VersionsDialogSaysAlreadyPresentOnlyForADuplicate)
{
    TProductsForm products(*dm);
    addProduct(products, "P1", "Widget", "1.0");
    struct Case
    {
        const char* label;
        QString typed;
        bool inject; // a store failure that is not a duplicate
        QString message;
        TableState stateAfter;
        int versions;
    };
    // The cases build on each other: the second must leave no 2.0 behind, or the third would be
    // refused as a duplicate. Version 1.0 exists from the start, so the counts run 1, 1, 2.
    const Case cases[] = {
        {"duplicate label", "1.0", false, "1.0 was already present for Widget", TableState::Browse, 1},
        {"another store failure", "2.0", true, "Disk I/O failed", TableState::Insert, 1},
        {"a new label", "2.0", false, "2.0 was added", TableState::Browse, 2},
    };
    TVersionsForm v(*dm);
    bool armed = false;
    dm->database().setStatementHook([&](const QString& sql, bool) {
        if (armed && sql.trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive)) {
            // Disarms itself before throwing, so exactly one INSERT fails and later ones go
            // through.
            armed = false;
            throw StoreError(StoreErrorCode::Engine, QStringLiteral("Disk I/O failed"));
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        v.AddVersion()->trigger();
        ASSERT_EQ(dm->VersionsTable->state(), TableState::Insert);
        dm->VersionsTable->setValue(QStringLiteral("Version"), c.typed);
        // Armed after the insert has begun, so the fault meets the save and nothing before it.
        armed = c.inject;
        v.SaveChange()->trigger();
        // Compares the whole list, so a second message, such as "already present" beside the
        // store's own text, would fail as well.
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.message});
        EXPECT_EQ(dm->VersionsTable->state(), c.stateAfter);
        if (c.stateAfter == TableState::Insert) {
            EXPECT_EQ(dm->VersionsTable->value(QStringLiteral("Version")).toString(), c.typed) << "kept as typed";
            // After a failure other than a duplicate, the record must still belong to the product,
            // so that the user can simply save again.
            EXPECT_EQ(dm->VersionsTable->value(QStringLiteral("ProductIndex")),
                      dm->ProductTable->value(QStringLiteral("ProductIndex")));
            v.CancelChange()->trigger();
        }
        EXPECT_EQ(dm->VersionsTable->recordCount(), c.versions);
    }
    dm->database().setStatementHook({});
}

namespace {
// Runs an action on the first modal dialog of type T once it is active, with real keys and clicks; a dialog
// the action leaves open is closed, so that a failing test never hangs in the modal loop.
template <class T> class ModalDriver
{
public:
    explicit ModalDriver(std::function<void(T&)> action) : m_action(std::move(action))
    {
        m_timer.setInterval(5);
        // The timer is a member and dies with the driver, so the captured pointer cannot be used
        // after that.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool shown() const { return m_shown; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // No dialog yet: the timer goes on and looks again 5 ms later.
        if (!modal)
            return;
        // Stopped before anything else, since the waits below process events and would otherwise
        // enter poll again. It also limits the action to the first dialog.
        m_timer.stop();
        auto* dialog = qobject_cast<T*>(modal);
        // A dialog of another type, or one that never becomes active, is closed so that the
        // blocked caller gets control back, and the test fails with its class name.
        if (!dialog || !QTest::qWaitForWindowActive(dialog)) {
            ADD_FAILURE() << "unexpected dialog: " << modal->metaObject()->className();
            modal->close();
            return;
        }
        m_shown = true;
        m_action(*dialog);
        // The action may only have asked the dialog to close, so it gets up to 3 seconds before it
        // is rejected and reported.
        if (!QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 3000)) {
            ADD_FAILURE() << "the dialog stayed open";
            dialog->reject();
        }
    }

    std::function<void(T&)> m_action;
    QTimer m_timer;
    bool m_shown = false;
};

// A shown products window on one product of the given kind, its inspector open.
class ProductButtonsTest : public ProductsFormTest
{
protected:
    void openOn(int kind, const Values& values)
    {
        Values all{{"ProductNum", "P1"}, {"ProductName", "Widget"}, {"Version", "1.0"}, {"KeyGenerator", kind}};
        all += values;
        // Written straight to the table before the window exists, so the window's own product
        // checks do not apply and a test can start from values they would refuse.
        addRecord(*dm->ProductTable, all);
        w = std::make_unique<TProductsForm>(*dm);
        w->resize(600, 560);
        w->show();
        // Later steps send real keys and clicks, which depend on an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        w->openInspector();
        ASSERT_EQ(dm->ProductTable->state(), TableState::Browse);
    }
    QString field(const char* name) { return dm->ProductTable->value(QLatin1String(name)).toString(); }

    std::unique_ptr<TProductsForm> w;
};
} // namespace

TEST_F(ProductButtonsTest, CommandLinePutsTheChosenUsersFieldInBracketsAtTheCaret)
{
    // The text is "gen --name= end". Caret 11 is just after the equals sign, so [City], 6
    // characters, ends at 17. Caret 12 with 3 more selected covers "end", so [LastName], 10
    // characters, replaces it and ends at 22.
    const struct
    {
        const char* label;
        bool editFirst;
        int caret;      // Home, then this many Right presses
        int selectMore; // then this many Shift+Right presses
        int row;        // the users list row to choose; -1 closes the picker
        QString expected;
        int caretAfter;
    } cases[] = {
        {"browsing, caret in the middle: the pick starts the edit", false, 11, 0, 5, "gen --name=[City] end", 17},
        {"editing, a selection is replaced", true, 12, 3, 0, "gen --name= [LastName]", 22},
        {"closed without a pick: browsing stays", false, 0, 0, -1, "gen --name= end", 0},
    };
    openOn(2, {{"GeneratorPath", "/opt/gen"}, {"CommandLine", "gen --name= end"}});
    InspectorRow* row = w->inspector()->rowForField(QStringLiteral("CommandLine"));
    ASSERT_TRUE(row->isShown());
    ASSERT_NE(row->ellipsisButton(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.editFirst)
            w->EditExecute();
        QLineEdit* line = row->lineEdit();
        line->setFocus();
        // Home gives a known start, since focusing the field or the previous case may have left
        // the caret or a selection elsewhere.
        QTest::keyClick(line, Qt::Key_Home);
        for (int i = 0; i < c.caret; ++i)
            QTest::keyClick(line, Qt::Key_Right);
        for (int i = 0; i < c.selectMore; ++i)
            QTest::keyClick(line, Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_EQ(dm->ProductTable->isEditing(), c.editFirst) << "moving the caret starts no edit";
        bool usersOnly = false;
        ModalDriver<TGetMergeFieldsForm> picker([&](TGetMergeFieldsForm& form) {
            // Recorded here and checked after the click, because the tabs can be read only while
            // the dialog exists.
            usersOnly = form.tabs()->isTabVisible(0) && !form.tabs()->isTabVisible(1) && !form.tabs()->isTabVisible(2);
            QListWidget* list = form.list(0);
            // A mnemonic reaches the active window only, and under a loaded run the window behind can take the
            // activation back for a moment after the picker showed.
            const auto pickerActive = [&form] { return QApplication::activeWindow() == &form; };
            if (c.row < 0) {
                ASSERT_TRUE(QTest::qWaitFor(pickerActive));
                QTest::keyClick(list, Qt::Key_L, Qt::AltModifier);
                return;
            }
            list->setFocus();
            // Home and then Down presses choose the row by keyboard, so the list must have the
            // focus first. Row 5 is City and row 0 is LastName.
            QTest::keyClick(list, Qt::Key_Home);
            for (int i = 0; i < c.row; ++i)
                QTest::keyClick(list, Qt::Key_Down);
            ASSERT_TRUE(QTest::qWaitFor(pickerActive));
            QTest::keyClick(list, Qt::Key_A, Qt::AltModifier);
        });
        // Returns only after the driver has closed the picker, so the results can be checked
        // straight away.
        QTest::mouseClick(row->ellipsisButton(), Qt::LeftButton);
        EXPECT_TRUE(picker.shown());
        EXPECT_TRUE(usersOnly);
        EXPECT_EQ(field("CommandLine"), c.expected);
        EXPECT_EQ(line->text(), c.expected);
        // A pick leaves the record in edit even when it was being browsed before. Closing the
        // picker without one must not start an edit.
        EXPECT_EQ(dm->ProductTable->isEditing(), c.row >= 0 || c.editFirst);
        if (c.row >= 0) {
            EXPECT_EQ(line->cursorPosition(), c.caretAfter);
            w->SaveChange()->trigger();
            ASSERT_EQ(dm->ProductTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
            // The pick was saved above to show that it can be stored. The reset goes through the
            // table and not the window, so the inspector is told to reload.
            dm->ProductTable->edit(); // back to the starting text for the next case
            dm->ProductTable->setValue(QStringLiteral("CommandLine"), QStringLiteral("gen --name= end"));
            ASSERT_TRUE(dm->savePost(*dm->ProductTable));
            w->inspector()->reload();
        }
    }
}

TEST_F(ProductButtonsTest, CertificateAsksForAProjectAndKeepsTheCurrentOne)
{
    // Writes a small project file into the program folder and gives its path. The file is closed
    // when the lambda returns, before the window reads it.
    const auto project = [this](const QString& name, const QByteArray& text) {
        const QString path = folder.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    };
    // The count in the first section says how many numbered sections follow, starting at 0, so the
    // third certificate, Site, is number 2.
    const QByteArray three = "[Project]\r\nCertificateCount=3\r\n[Project#Certificate0]\r\nName=Basic\r\n"
                             "[Project#Certificate1]\r\nName=Pro\r\n[Project#Certificate2]\r\nName=Site\r\n";
    enum Act
    {
        NoPrompt,
        DoubleClickThird,
        Cancel
    };
    const struct
    {
        const char* label;
        QString project;
        QString current;
        Act act;
        QString expected;
        bool editing;
        QStringList messages;
    } cases[] = {
        {"no project", "", "Pro", NoPrompt, "Pro", false, {"You need to select a project first"}},
        {"no certificates",
         project("none.arm", "[Project]\r\nCertificateCount=0\r\n"),
         "Pro",
         NoPrompt,
         "Pro",
         false,
         {"There are no Certificates"}},
        {"current kept without asking", project("three.arm", three), "Pro", NoPrompt, "Pro", false, {}},
        {"current not in the project: picked, the edit starts",
         folder.file("three.arm"),
         "Gone",
         DoubleClickThird,
         "Site",
         true,
         {}},
        {"cancelled", folder.file("three.arm"), "Gone", Cancel, "Gone", false, {}},
    };
    openOn(3, {{"GeneratorPath", "/opt/protect"}, {"ArmadilloVersion", 3}});
    InspectorRow* row = w->inspector()->rowForField(QStringLiteral("Certificate"));
    ASSERT_TRUE(row->isShown());
    ASSERT_NE(row->ellipsisButton(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Stored through the data module, because saving through the window would refuse kind 3
        // with an empty project.
        dm->ProductTable->edit();
        dm->ProductTable->setValue(QStringLiteral("Project"), c.project);
        dm->ProductTable->setValue(QStringLiteral("Certificate"), c.current);
        ASSERT_TRUE(dm->savePost(*dm->ProductTable));
        w->inspector()->reload();
        MessageBox::clearShown();
        // In the cases without a prompt the driver never finds a dialog and simply ends with the
        // pass, with shown still false.
        ModalDriver<TGetKeyGenPromptForm> prompt([&](TGetKeyGenPromptForm& form) {
            QListWidget* list = form.certificateList();
            if (c.act == Cancel) {
                QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
                return;
            }
            // The position is taken from the item's own rectangle, in viewport coordinates, so the
            // clicks go to the viewport and not to the list.
            const QPoint at = list->visualItemRect(list->item(2)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        });
        QTest::mouseClick(row->ellipsisButton(), Qt::LeftButton);
        EXPECT_EQ(prompt.shown(), c.act != NoPrompt);
        EXPECT_EQ(MessageBox::shownTexts(), c.messages);
        EXPECT_EQ(field("Certificate"), c.expected);
        EXPECT_EQ(row->lineEdit()->text(), c.expected);
        // Only a pick starts an edit. A message, a kept certificate or a cancelled prompt leaves
        // the product in browse.
        EXPECT_EQ(dm->ProductTable->isEditing(), c.editing);
        // Drops the pick, so the next case can open its own edit from browse.
        if (dm->ProductTable->isEditing())
            w->CancelChangeExecute();
    }
}
