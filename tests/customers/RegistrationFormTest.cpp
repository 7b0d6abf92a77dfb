/*
 * Works the registration window with real key presses and mouse clicks and checks both what it
 * shows and what reaches the tables. A test first stores users, sales and IDs, then calls
 * openWindow, which refreshes the registration table and builds the form on the shared data
 * module. From there the form and the test look at the same RegistrationTable and UpgradeTable, so
 * a click in a grid shows up as the table's current record and an edit as its state. Message boxes
 * are answered in advance and their texts read afterwards.
 */
#include "RegistrationWindowFixture.h"

#include "customers/gui/RegistrationForm.h"
#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"
#include "shell/RichTextEditor.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

namespace {
// Compared with the message box word for word, so a changed wording in the form has to be changed
// here as well.
const QString NoUnusedIds = QStringLiteral("No Un-Used Registration #'s for this Product, Do you want to Add One Now?");

class RegistrationFormTest : public RegistrationWindowFixture
{
protected:
    TRegistrationForm& openWindow()
    {
        // Sales may have been written through other cursors since the table was last read, so it
        // is refreshed before the form reads it.
        dm->RegistrationTable->refresh();
        window = std::make_unique<TRegistrationForm>(*dm);
        window->resize(700, 700);
        window->show();
        window->activateWindow();
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    void setDate(int regNum, const QDate& date)
    {
        // Writes past the sale rules through a separate cursor, so a sale can get a date of the
        // test's choosing. Call it before openWindow, whose refresh brings the change into the
        // shared table.
        auto t = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Registrations.DAT"),
                                            QStringLiteral("RegistrationTableIndex1"));
        ASSERT_TRUE(t->findKey({regNum}));
        t->edit();
        t->setValue(QStringLiteral("DateBought"), date);
        t->post();
    }

    void setRegistrationValue(int regNum, const char* field, const QVariant& value)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Registrations.DAT"),
                                            QStringLiteral("RegistrationTableIndex1"));
        // A failed search leaves this helper only, not the calling test, which runs on with the
        // record unchanged.
        ASSERT_TRUE(t->findKey({regNum}));
        t->edit();
        t->setValue(QLatin1String(field), value);
        t->post();
    }

    int count(const char* fileName)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName));
        return t->recordCount();
    }
};

TEST_F(RegistrationFormTest, ActionsFollowTheGridsInspectorsAndEdits)
{
    const int userNum = addUser(QStringLiteral("Smith"));
    const int withUpgrade = saveNewRegistration(userNum, QStringLiteral("P1"), 0, false, QStringLiteral("K-1"));
    saveNewUpgrade(withUpgrade, 0, false);
    const int without = saveNewRegistration(userNum, QStringLiteral("P1"), 0, false, QStringLiteral("K-2"));
    TRegistrationForm& w = openWindow();

    enum class Step
    {
        Browse,
        InspectorOpen,
        EditRegistration,
        UpgradesOpen,
        UpgradesOpenNone,
        UpgradeInspector,
        EditUpgrade
    };
    // The expected states for each step. While a record is edited, just saving and cancelling stay
    // enabled, plus the mail for a registration. With the upgrades open the actions concern the
    // upgrades: a registration without any can add one but has nothing to edit or delete.
    const struct
    {
        const char* name;
        Step step;
        bool add, edit, del, save, email;
        bool detailOpen, registrationInspector, upgradeInspector;
    } cases[] = {
        {"browsing", Step::Browse, true, true, true, false, false, false, false, false},
        {"registration inspector open", Step::InspectorOpen, true, true, true, false, false, false, true, false},
        {"registration edited", Step::EditRegistration, false, false, false, true, true, false, true, false},
        {"upgrades open", Step::UpgradesOpen, true, true, true, false, false, true, false, false},
        {"upgrades open, none there", Step::UpgradesOpenNone, true, false, false, false, false, true, false, false},
        {"upgrade inspector open", Step::UpgradeInspector, true, true, true, false, false, true, false, true},
        {"upgrade edited", Step::EditUpgrade, false, false, false, true, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts browsing with everything closed.
        if (w.detailOpen()) {
            ASSERT_TRUE(w.closeDetail());
        }
        // The upgrades have to be closed before this, since F11 would otherwise reach the upgrade
        // inspector and leave this one open.
        if (w.inspectorOpen())
            QTest::keyClick(&w, Qt::Key_F11);
        const int regNum = c.step == Step::UpgradesOpenNone ? without : withUpgrade;
        clickRegistration(regNum);
        switch (c.step) {
        case Step::Browse:
            break;
        case Step::InspectorOpen:
            QTest::keyClick(&w, Qt::Key_F11);
            break;
        case Step::EditRegistration:
            QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
            break;
        case Step::UpgradesOpen:
        case Step::UpgradesOpenNone:
            // Column 1 of the registration grid holds the button for the upgrades. In the upgrade
            // grid the button for the inspector is in column 0.
            clickExpandButton(w.grid(), w.gridModel()->currentRow(), 1);
            break;
        case Step::UpgradeInspector:
        case Step::EditUpgrade:
            clickExpandButton(w.grid(), w.gridModel()->currentRow(), 1);
            clickExpandButton(w.detailGrid(), 0, 0);
            if (c.step == Step::EditUpgrade)
                QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
            break;
        }
        // Called directly so that the enabled states are current when they are read, without
        // waiting for the form to update them.
        w.updateActions();
        EXPECT_EQ(w.AddAction()->isEnabled(), c.add);
        EXPECT_EQ(w.EditAction()->isEnabled(), c.edit);
        EXPECT_EQ(w.DeleteAction()->isEnabled(), c.del);
        EXPECT_EQ(w.SaveChange()->isEnabled(), c.save);
        EXPECT_EQ(w.CancelChange()->isEnabled(), c.save);
        EXPECT_EQ(w.EMailData()->isEnabled(), c.email);
        // BuildReply has no column of its own in the table: it is expected to be enabled exactly
        // when editing can start.
        EXPECT_EQ(w.BuildReply()->isEnabled(), c.edit);
        EXPECT_EQ(w.detailOpen(), c.detailOpen);
        EXPECT_EQ(!w.inspector()->isHidden(), c.registrationInspector);
        EXPECT_EQ(!w.detailInspector()->isHidden(), c.upgradeInspector);
        // Cancelling ends the edit, so the next case does not begin with an open record and the
        // two checks below hold for all cases.
        if (c.save)
            QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
        EXPECT_FALSE(dm->RegistrationTable->isEditing());
        EXPECT_FALSE(dm->UpgradeTable->isEditing());
    }

    // Opening the registration inspector is F11 on the registrations: with the upgrades open F11 opens the
    // upgrade inspector instead, and opening the upgrades collapses the registration inspector.
    w.closeDetail();
    clickRegistration(withUpgrade);
    QTest::keyClick(&w, Qt::Key_F11);
    ASSERT_TRUE(w.inspectorOpen());
    clickExpandButton(w.grid(), w.gridModel()->currentRow(), 1);
    EXPECT_TRUE(w.detailOpen());
    EXPECT_TRUE(w.inspector()->isHidden());
    // Next and Prior move within the open grid: the upgrades (one) leave the registration where it is.
    const int regBefore = dm->RegistrationTable->value(QStringLiteral("RegNum")).toInt();
    QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("RegNum")).toInt(), regBefore);
    w.closeDetail();
    // Needs a row after the current one, which is why two registrations were saved at the start.
    QTest::keyClick(&w, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_NE(dm->RegistrationTable->value(QStringLiteral("RegNum")).toInt(), regBefore);
}

TEST_F(RegistrationFormTest, DatePickerGoesToTheNearestSaleInTheOrdersDirection)
{
    const int userNum = addUser(QStringLiteral("Smith"));
    // Two sales share a day, and the last entry has to be the latest date, because the row check
    // at the end of each case compares with dates.last().
    const QList<QDate> dates = {QDate(2024, 1, 10), QDate(2024, 1, 10), QDate(2024, 1, 20), QDate(2024, 2, 1)};
    for (const QDate& d : dates) {
        const int regNum = saveNewRegistration(userNum, QStringLiteral("P1"), 0, false);
        setDate(regNum, d);
    }
    TRegistrationForm& w = openWindow();
    EXPECT_TRUE(w.searchDate()->isHidden());

    const struct
    {
        const char* order;
        QDate picked;
        QDate expected;
    } cases[] = {
        {"Date", QDate(2024, 1, 15), QDate(2024, 1, 20)},              // a day without sales: the next one
        {"Date", QDate(2024, 1, 10), QDate(2024, 1, 10)},              // the day itself
        {"Date", QDate(2023, 12, 1), QDate(2024, 1, 10)},              // before the first
        {"Date", QDate(2024, 3, 1), QDate(2024, 2, 1)},                // after the last: the last row
        {"Date (Descending)", QDate(2024, 1, 15), QDate(2024, 1, 10)}, // the one before
        {"Date (Descending)", QDate(2024, 1, 20), QDate(2024, 1, 20)},
        {"Date (Descending)", QDate(2024, 3, 1), QDate(2024, 2, 1)},   // after the last: the first row
        {"Date (Descending)", QDate(2023, 12, 1), QDate(2024, 1, 10)}, // before the first: the last row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.order) + " " + c.picked.toString(Qt::ISODate).toStdString());
        QComboBox* sort = w.sortBox();
        const int item = sort->findText(QLatin1String(c.order));
        ASSERT_GE(item, 0);
        // The order is chosen in the box with the keyboard, as the user does.
        sort->setFocus();
        // Each key press moves one entry, so the loop ends on the wanted order from above or
        // below. When the order is already chosen, no key is sent.
        while (sort->currentIndex() != item)
            QTest::keyClick(sort, sort->currentIndex() < item ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_TRUE(w.searchBox()->isHidden());
        ASSERT_FALSE(w.searchDate()->isHidden());
        // Start far from the expected row: the first row of the order.
        dm->RegistrationTable->first();
        // The fixed format gives each section a known width, whatever the locale of the machine,
        // so the padded digits typed below fill it.
        QDateEdit* picker = w.searchDate();
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        picker->setFocus();
        // Each section is typed over as the user selects and types it.
        for (const auto& [section, value] : {std::pair{QDateTimeEdit::YearSection, c.picked.year()},
                                             std::pair{QDateTimeEdit::MonthSection, c.picked.month()},
                                             std::pair{QDateTimeEdit::DaySection, c.picked.day()}}) {
            picker->setSelectedSection(section);
            // Two digits at least: January is typed as 01, while 2024 stays as it is. The date
            // passes through intermediate values on the way, so the table is compared only after
            // the day has been typed.
            QTest::keyClicks(picker, QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')));
        }
        // Separates a typing problem from a wrong search: if the picker did not take the date, the
        // record below would say nothing about the form.
        ASSERT_EQ(picker->date(), c.picked) << picker->text().toStdString() << " enabled " << picker->isEnabled();
        EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("DateBought")).toDate(), c.expected);
        if (c.picked > dates.last()) {
            // For a date after all sales the row is checked as well as the date. With four sales,
            // 2024-03-01 must end on record 4 in the ascending order and on record 1 in the
            // descending one.
            EXPECT_EQ(dm->RegistrationTable->recNo(),
                      QLatin1String(c.order) == QLatin1String("Date") ? dm->RegistrationTable->recordCount() : 1);
        }
    }
    // Back to a text order: the search box returns.
    QComboBox* sort = w.sortBox();
    while (sort->currentIndex() > 0)
        QTest::keyClick(sort, Qt::Key_Up);
    EXPECT_FALSE(w.searchBox()->isHidden());
    EXPECT_TRUE(w.searchDate()->isHidden());
}

TEST_F(RegistrationFormTest, DoubleClicksOpenTheMailEditOrAdd)
{
    // The cases build on each other: the first stores the sale with its mail, the second uses it
    // again, and the third deletes it to get an empty grid.
    const struct
    {
        const char* name;
        bool sales;
        int column;
        bool mailOpens;
        TableState state;
    } cases[] = {
        {"EMail cell", true, 5, true, TableState::Browse},
        {"Name cell", true, 2, false, TableState::Edit},
        {"empty grid", false, 2, false, TableState::Insert},
    };
    const int userNum = addUser(QStringLiteral("Smith"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old window goes before the sales change. openWindow alone would build the new form
        // first and destroy the old one afterwards, with both alive on the same tables for a
        // moment.
        window.reset();
        if (c.sales && count("Registrations.DAT") == 0) {
            const int regNum = saveNewRegistration(userNum, QStringLiteral("P1"), 0, false);
            setRegistrationValue(regNum, "EMail", QStringLiteral("<p>Order 17 for Smith</p>"));
        }
        // Counts through the registration numbers until the table is empty. The result of each
        // delete is not looked at, so a gap in the numbers does not stop the loop.
        if (!c.sales)
            for (int regNum = 1; count("Registrations.DAT") > 0; ++regNum)
                rules.deleteRegistration(regNum);
        TRegistrationForm& w = openWindow();
        if (c.sales) {
            ASSERT_EQ(w.gridModel()->rowCount(), 1);
            doubleClickCell(w.grid(), 0, c.column);
        } else {
            ASSERT_EQ(w.gridModel()->rowCount(), 0);
            // An empty grid has no cell to aim at, so the double click goes to a point in its
            // viewport.
            QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
        }
        // The dialog pointer may still be null when no mail was opened, which counts as not open.
        EXPECT_EQ(w.mailDialog() != nullptr && w.mailDialog()->isVisible(), c.mailOpens);
        if (c.mailOpens) {
            EXPECT_TRUE(w.mailEditor()->textEdit()->toPlainText().contains(QStringLiteral("Order 17")));
            EXPECT_TRUE(w.mailEditor()->isReadOnly());
        }
        EXPECT_EQ(dm->RegistrationTable->state(), c.state);
        if (c.state == TableState::Insert) {
            EXPECT_TRUE(w.inspector()->rowForField(QStringLiteral("UserNum"))->editor()->hasFocus());
        }
        // Ends the edit or insert that the double click began, so that the next case can replace
        // the window without a record left open.
        if (dm->RegistrationTable->isEditing())
            QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
    }
}

TEST_F(RegistrationFormTest, MailEditedWithARegistrationIsKeptAndAnEmptiedTextClearsIt)
{
    const int userNum = addUser(QStringLiteral("Smith"));
    const int regNum = saveNewRegistration(userNum, QStringLiteral("P1"), 0, false);
    setRegistrationValue(regNum, "EMail", QStringLiteral("<p>Old order</p>"));
    TRegistrationForm& w = openWindow();
    // The edit has to begin before the mail is opened: it is what makes the editor writable, while
    // a mail opened in browse state is read-only.
    QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(dm->RegistrationTable->isEditing());
    QTest::keyClick(&w, Qt::Key_M, Qt::AltModifier);
    ASSERT_NE(w.mailEditor(), nullptr);
    EXPECT_FALSE(w.mailEditor()->isReadOnly());
    QTextEdit* text = w.mailEditor()->textEdit();
    text->setFocus();
    text->selectAll();
    QTest::keyClick(text, Qt::Key_Delete);
    // Sent to the dialog and not to the text, where Return would insert a line break instead of
    // accepting.
    QTest::keyClick(w.mailDialog(), Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(dm->RegistrationTable->isEditing());
    // Read back from the stored file. The field must be null: an emptied QTextEdit still gives
    // HTML with a document frame, so storing that HTML would leave a mail that only looks empty.
    EXPECT_TRUE(valueOf("Registrations.DAT", "RegistrationTableIndex1", regNum, "EMail").isNull());
}

TEST_F(RegistrationFormTest, IdListAsksOrOpensByWhatTheProductHas)
{
    const int userNum = addUser(QStringLiteral("Smith"));
    // The order matters: FREE-1 is added for the last case and stays in the file, so the case
    // without an unused ID has to run before it.
    const struct
    {
        const char* name;
        QString product;
        const char* field;
        bool unusedId;
        QString message;
        bool opens;
    } cases[] = {
        {"versions without a product", QString(), "VersionBoughtNum", false,
         QStringLiteral("You must select a Product first"), false},
        {"no unused ID", QStringLiteral("P2"), "ProductIDNum", false, NoUnusedIds, false},
        {"an unused ID", QStringLiteral("P2"), "ProductIDNum", true, QString(), true},
    };
    TRegistrationForm& w = openWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unusedId)
            addId(QStringLiteral("P2"), QStringLiteral("FREE-1"));
        // An ID added just above went past this table, so without the refresh the list would not
        // offer it.
        dm->ProdIDSLookupTable->refresh();
        MessageBox::clearShown();
        // Set before the click, because a question raised by it has to be answered while the click
        // is still being handled. "No" keeps the form from going on to add an ID.
        MessageBox::setNextAnswer(QMessageBox::No);
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        ASSERT_EQ(dm->RegistrationTable->state(), TableState::Insert);
        // The values go straight into the record and not through the inspector's editors, so the
        // inspector has to be reloaded to show the rows that fit the product.
        dm->RegistrationTable->setValue(QStringLiteral("UserNum"), userNum);
        if (!c.product.isEmpty())
            dm->RegistrationTable->setValue(QStringLiteral("ProductID"), c.product);
        w.inspector()->reload();
        InspectorRow* row = w.inspector()->rowForField(QLatin1String(c.field));
        ASSERT_TRUE(row->isShown());
        auto* box = static_cast<QComboBox*>(row->editor());
        QTest::mouseClick(box, Qt::LeftButton);
        // An empty message means that no box at all may have appeared.
        if (c.message.isEmpty())
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        else
            EXPECT_EQ(MessageBox::lastText(), c.message);
        EXPECT_EQ(box->view()->isVisible(), c.opens);
        if (c.opens) {
            EXPECT_EQ(box->count(), 1);
            EXPECT_EQ(box->itemText(0), QStringLiteral("FREE-1"));
            // The open list is closed first, so that Alt+C goes to a window without a popup in
            // front of it.
            QTest::keyClick(box->view(), Qt::Key_Escape);
        }
        QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
        ASSERT_FALSE(dm->RegistrationTable->isEditing());
    }
}

TEST_F(RegistrationFormTest, ChoiceRowShowsAnAssignedIdsText)
{
    const int userNum = addUser(QStringLiteral("Smith"));
    const int idNum = addId(QStringLiteral("P2"), QStringLiteral("TAKEN-7"));
    const int regNum = saveNewRegistration(userNum, QStringLiteral("P2"), idNum, false);
    // Confirms that saving the sale took the ID. An ID still unused would be offered in the list,
    // and the test would then check the wrong case.
    ASSERT_EQ(idUser(idNum).toInt(), userNum);
    TRegistrationForm& w = openWindow();
    clickRegistration(regNum);
    QTest::keyClick(&w, Qt::Key_F11);
    InspectorRow* choice = w.idChoiceRow(false);
    ASSERT_TRUE(choice->isShown());
    EXPECT_FALSE(w.idEntryRow(false)->isShown());
    auto* box = static_cast<QComboBox*>(choice->editor());
    // Not offered (it is assigned), yet shown and as hint.
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->placeholderText(), QStringLiteral("TAKEN-7"));
    EXPECT_EQ(box->toolTip(), QStringLiteral("TAKEN-7"));
}

TEST_F(RegistrationFormTest, FraudulentSalesAreDrawnInTheirColours)
{
    const int userNum = addUser(QStringLiteral("Smith"));
    const int honest = saveNewRegistration(userNum, QStringLiteral("P1"), 0, false);
    const int fraud = saveNewRegistration(userNum, QStringLiteral("P1"), 0, true);
    // The honest upgrade is saved after the fraudulent one, so the two rows can only differ if
    // each is coloured by its own mark.
    saveNewUpgrade(fraud, 0, true);
    saveNewUpgrade(fraud, 0, false);
    TRegistrationForm& w = openWindow();
    // Taken from the model, so the check follows the grid's configured colour. The upgrade grid is
    // checked against a fixed dark blue below.
    const QColor activeRow = w.gridModel()->colours().activeRow;
    const auto colours = [](TableGridModel* model, int row) {
        const QModelIndex index = model->index(row, 0);
        return std::pair{index.data(Qt::BackgroundRole).value<QColor>(),
                         index.data(Qt::ForegroundRole).value<QColor>()};
    };
    // Finds the row by the number in column 0, so the test does not depend on the grid's order. It
    // gives -1 when the registration is not shown.
    const auto rowOf = [&](int regNum) {
        for (int row = 0; row < w.gridModel()->rowCount(); ++row)
            if (w.gridModel()->data(w.gridModel()->index(row, 0)).toInt() == regNum)
                return row;
        return -1;
    };

    clickRegistration(honest);
    EXPECT_EQ(colours(w.gridModel(), rowOf(fraud)), std::pair(QColor(Qt::red), QColor(Qt::black)));
    EXPECT_NE(colours(w.gridModel(), rowOf(honest)).second, QColor(Qt::red));
    clickRegistration(fraud);
    // The current row keeps its own background, so there the mark moves to the text: red letters
    // instead of a red row. Both forms are checked, as the row becomes current and as it stops
    // being so.
    EXPECT_EQ(colours(w.gridModel(), rowOf(fraud)), std::pair(activeRow, QColor(Qt::red)));
    EXPECT_NE(colours(w.gridModel(), rowOf(honest)).first, QColor(Qt::red));

    clickExpandButton(w.grid(), rowOf(fraud), 1);
    ASSERT_TRUE(w.detailOpen());
    ASSERT_EQ(w.detailModel()->rowCount(), 2);
    clickCell(w.detailGrid(), 0, 1);
    EXPECT_EQ(colours(w.detailModel(), 0), std::pair(QColor(Qt::darkBlue), QColor(Qt::red)));
    EXPECT_NE(colours(w.detailModel(), 1).first, QColor(Qt::red));
    clickCell(w.detailGrid(), 1, 1);
    // Leaving the row turns it back from red on dark blue to black on red.
    EXPECT_EQ(colours(w.detailModel(), 0), std::pair(QColor(Qt::red), QColor(Qt::black)));
}

TEST_F(RegistrationFormTest, SavingAnEnteredDuplicateIdKeepsTheSaleInInsert)
{
    const int userNum = addUser(QStringLiteral("Smith"));
    addId(QStringLiteral("P1"), QStringLiteral("DUP-1"));
    // Both counts are taken after DUP-1 is stored, so any difference later comes from the saves in
    // the window.
    const int ids = count("ProductIDs.DAT");
    const int sales = count("Registrations.DAT");
    TRegistrationForm& w = openWindow();
    QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(dm->RegistrationTable->state(), TableState::Insert);
    dm->RegistrationTable->setValue(QStringLiteral("UserNum"), userNum);
    dm->RegistrationTable->setValue(QStringLiteral("ProductID"), QStringLiteral("P1"));
    w.inspector()->reload();
    InspectorRow* entry = w.idEntryRow(false);
    ASSERT_TRUE(entry->isShown());
    entry->lineEdit()->setFocus();
    QTest::keyClicks(entry->lineEdit(), QStringLiteral("DUP-1"));
    // The focus is still in the entry row here, so saving has to take the typed text without the
    // row being left first.
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);

    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("Duplicate Registration # for this product"));
    EXPECT_EQ(dm->RegistrationTable->state(), TableState::Insert);
    EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("UserNum")).toInt(), userNum);
    // The refused sale has no ID yet: a null ProductIDNum reads as 0. Together with the kept user
    // and text this shows that nothing was half applied, and the two counts show that no ID or
    // sale was written.
    EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("ProductIDNum")).toInt(), 0);
    EXPECT_EQ(entry->lineEdit()->text(), QStringLiteral("DUP-1"));
    EXPECT_EQ(count("ProductIDs.DAT"), ids);
    EXPECT_EQ(count("Registrations.DAT"), sales);

    // A new text goes through: the sale is saved with a new ID assigned to its user, the entry row emptied.
    entry->lineEdit()->setFocus();
    // Selecting all makes the new text replace the old one. Otherwise the keys would be added to
    // DUP-1.
    entry->lineEdit()->selectAll();
    QTest::keyClicks(entry->lineEdit(), QStringLiteral("NEW-2"));
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(dm->RegistrationTable->state(), TableState::Browse);
    EXPECT_EQ(count("ProductIDs.DAT"), ids + 1);
    // Relies on the table standing on the sale just saved. The ID's user is then read from the
    // ID's own record, so both sides of the assignment are checked.
    const int idNum = dm->RegistrationTable->value(QStringLiteral("ProductIDNum")).toInt();
    EXPECT_EQ(idUser(idNum).toInt(), userNum);
    EXPECT_TRUE(entry->lineEdit()->text().isEmpty());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("1 Registrations"));
}
TEST_F(RegistrationFormTest, ExpandButtonsFollowTheirRows)
{
    // One upgrade for the first registration and two for the second, so the number of rows tells
    // whose upgrades are shown.
    const int userNum = addUser(QStringLiteral("Smith"));
    const int first = saveNewRegistration(userNum, QStringLiteral("P1"), 0, false);
    saveNewUpgrade(first, 0, false);
    const int second = saveNewRegistration(userNum, QStringLiteral("P1"), 0, false);
    saveNewUpgrade(second, 0, false);
    saveNewUpgrade(second, 0, false);
    TRegistrationForm& w = openWindow();
    clickRegistration(first);
    const int firstRow = w.gridModel()->currentRow();
    clickExpandButton(w.grid(), firstRow, 1);
    ASSERT_TRUE(w.detailOpen());
    EXPECT_EQ(w.detailModel()->rowCount(), 1);

    // Another registration's button: its upgrades, the grid stays open.
    const int secondRow = firstRow == 0 ? 1 : 0;
    // With two registrations the other row is 1 or 0, whichever order the grid uses. The click has
    // to change the current registration and the upgrades together.
    clickExpandButton(w.grid(), secondRow, 1);
    EXPECT_TRUE(w.detailOpen());
    EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("RegNum")).toInt(), second);
    EXPECT_EQ(w.detailModel()->rowCount(), 2);
    EXPECT_EQ(dm->UpgradeTable->value(QStringLiteral("RegNum")).toInt(), second);

    // The upgrade inspector follows its buttons the same way.
    clickExpandButton(w.detailGrid(), 0, 0);
    ASSERT_FALSE(w.detailInspector()->isHidden());
    const int upgradeOfRow0 = dm->UpgradeTable->value(QStringLiteral("UpgradeNum")).toInt();
    // Three clicks cover the cycle: row 0 opens the inspector, row 1 moves it to another upgrade
    // while it stays open, and row 1 again closes it.
    clickExpandButton(w.detailGrid(), 1, 0);
    EXPECT_FALSE(w.detailInspector()->isHidden());
    EXPECT_NE(dm->UpgradeTable->value(QStringLiteral("UpgradeNum")).toInt(), upgradeOfRow0);
    clickExpandButton(w.detailGrid(), 1, 0);
    EXPECT_TRUE(w.detailInspector()->isHidden());

    // The current registration's button closes the upgrades.
    clickExpandButton(w.grid(), w.gridModel()->currentRow(), 1);
    EXPECT_FALSE(w.detailOpen());
}
TEST_F(RegistrationFormTest, ProductChosenInItsListFillsTheSaleAndCollapsingAsks)
{
    const int userNum = addUser(QStringLiteral("Smith"));
    Money price;
    ASSERT_TRUE(Money::fromPlainText(QStringLiteral("49.95"), &price));
    setProductValue(QStringLiteral("P2"), "Price", QVariant::fromValue(price));
    // The price was changed in the stored product, and the lookup table has to be read again
    // before the form can fill it into the sale.
    dm->ProductLookupTable->refresh();
    TRegistrationForm& w = openWindow();
    QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
    ASSERT_EQ(dm->RegistrationTable->state(), TableState::Insert);
    dm->RegistrationTable->setValue(QStringLiteral("UserNum"), userNum);

    // The product picked from its list with the mouse and the keyboard.
    auto* box = static_cast<QComboBox*>(w.inspector()->rowForField(QStringLiteral("ProductID"))->editor());
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->view()->isVisible());
    int row = -1;
    for (int r = 0; r < box->count(); ++r)
        if (box->itemText(r) == QStringLiteral("Product P2"))
            row = r;
    ASSERT_GE(row, 0);
    // Home puts the list on its first entry, from which row presses of Down reach the product: at
    // position 1 a single press is enough. Return then chooses it as a user would.
    QTest::keyClick(box->view(), Qt::Key_Home);
    for (int r = 0; r < row; ++r)
        QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);

    EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("ProductID")).toString(), QStringLiteral("P2"));
    EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("Price")).value<Money>(), price);
    // The sale has no fee, so the net income equals the full price of 49.95.
    EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("NetIncome")).value<Money>(), price);
    // P2 numbers its own IDs: the choice row is shown, the entry row not.
    EXPECT_TRUE(w.idChoiceRow(false)->isShown());
    EXPECT_FALSE(w.idEntryRow(false)->isShown());

    // Collapsing the changed record asks; "No" cancels it.
    MessageBox::clearShown();
    MessageBox::setNextAnswer(QMessageBox::No);
    // The window is closed to further edits only after the answer: "No" has to leave the table in
    // browse state, hide the inspector and store no sale.
    QTest::keyClick(&w, Qt::Key_F11);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("Save Changes?"));
    EXPECT_EQ(dm->RegistrationTable->state(), TableState::Browse);
    EXPECT_TRUE(w.inspector()->isHidden());
    EXPECT_EQ(count("Registrations.DAT"), 0);
}
} // namespace
