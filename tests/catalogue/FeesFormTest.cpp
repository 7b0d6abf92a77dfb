/*
 * Drives the fee form as a user would, with focus, keys and triggered actions, and compares the
 * row texts, the values in FeesTable, the three result labels and the messages shown. The form
 * works on the same dm, settings and formats as the test, so records and settings are prepared
 * before the form is built and can be read back behind it. Focus decides when a row shows, limits
 * and hands over its text, so tests that type first make the window active.
 */
#include "shell/FrameFixture.h"

#include "catalogue/gui/FeesForm.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
Money money(const char* text)
{
    Money m;
    EXPECT_TRUE(Money::fromPlainText(QLatin1String(text), &m)) << text;
    return m;
}

// Money is not a type QVariant knows by itself, so it is wrapped before it can stand in a Values
// list.
QVariant moneyValue(const char* text)
{
    return QVariant::fromValue(money(text));
}

class FeesFormTest : public FrameFixture
{
protected:
    // Returns whether the window became active in time. Callers assert on it, since setFocus() in
    // an inactive window brings no focus change, and the rows and test boxes depend on those
    // changes.
    bool showActive(QWidget& w)
    {
        w.resize(560, 640);
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    }
    // The field must have a row with a line edit in the inspector, as the lookup result is used
    // directly.
    QLineEdit* line(TFeesForm& w, const char* field)
    {
        return w.inspector()->rowForField(QLatin1String(field))->lineEdit();
    }
    // Types into a row as the user does: focus by a click, then the keys, then Tab out.
    void typeInto(QLineEdit* box, const QString& text, bool replace = true)
    {
        box->setFocus(Qt::MouseFocusReason);
        // Lets the row react to the focus first, as it may change its text on entry; the selection
        // below must cover the text that is then shown.
        QCoreApplication::processEvents();
        if (replace) {
            // The old text has to go before the keys arrive, or the limit on digits would count it
            // and refuse the new ones.
            box->selectAll();
            QTest::keyClick(box, Qt::Key_Backspace);
        }
        QTest::keyClicks(box, text);
        // Leaving the row is part of the entry: the tests read the completed text and the stored
        // value after this Tab.
        QTest::keyClick(box, Qt::Key_Tab);
        QCoreApplication::processEvents();
    }
    // Relies on addRecord leaving the table on the record just added, whose number is then read.
    int addFee(const Values& values)
    {
        addRecord(*dm->FeesTable, values);
        return dm->FeesTable->value(QStringLiteral("FeeIDNum")).toInt();
    }
    // Joins the three labels into one text, so that a single comparison catches a change in any of
    // them.
    static QString results(TFeesForm& w)
    {
        return w.feeResult()->text() + u" | "_qs + w.netResult()->text() + u" | "_qs + w.taxResult()->text();
    }
};
} // namespace

TEST_F(FeesFormTest, RowsTakeTheirEntryLimitsAndPercentRowsDropTheirSign)
{
    // The description and the percent fee satisfy the save checks, so the cases below can be saved
    // one after another on this record.
    addFee({{"Description", "Shop"}, {"PercentFee", 5.0}});
    TFeesForm w(*dm);
    ASSERT_TRUE(showActive(w));
    const struct
    {
        const char* field;
        // Sent key by key, so a refused key is skipped and the later ones still count. For
        // BasicFee "123.456" the 3 is refused as a third integer digit and the 6 as a third
        // decimal, which leaves 12.45. Discount takes three integer digits: "1234.5" loses the 4
        // and is completed to 123.50. Percent rows are not completed, so 7.5 stays 7.5.
        const char* typed;
        // Read after Tab has left the row but before the save, while the table is still in Edit.
        QString shownWhileEditing;
        QVariant stored;
        QString shownAfterSave;
    } cases[] = {
        {"BasicFee", "123.456", "12.45", moneyValue("12.45"), "12.45"},
        {"MinFee", "99.99", "99.99", moneyValue("99.99"), "99.99"},
        {"Discount", "1234.5", "123.50", moneyValue("123.5"), "123.50"},
        {"Charges", "999.999", "999.99", moneyValue("999.99"), "999.99"},
        {"PerOrderCharge", "5", "5.00", moneyValue("5"), "5.00"},
        {"PercentFee", "123.456", "12.45", 12.45, "12.45%"},
        {"PercentTax", "7.5", "7.5", 7.5, "7.5%"},
        {"PercentTax", "7.5%", "7.5%", 7.5, "7.5%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " typed " + c.typed);
        typeInto(line(w, c.field), QLatin1String(c.typed));
        ASSERT_EQ(dm->FeesTable->state(), TableState::Edit) << "typing into a browsed record starts the edit";
        EXPECT_EQ(line(w, c.field)->text(), c.shownWhileEditing);
        // The type of the expected value tells the kind of row: a double marks a percent, compared
        // with a tolerance, and the others hold Money, compared exactly.
        if (c.stored.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(dm->FeesTable->value(QLatin1String(c.field)).toDouble(), c.stored.toDouble());
        else
            EXPECT_EQ(dm->FeesTable->value(QLatin1String(c.field)).value<Money>(), c.stored.value<Money>());
        // Each case is saved, so that the next one again types into a browsed record. The values
        // add up on the one record, which passes the discount check because no case fills
        // PercentDiscount beside Discount.
        w.SaveChange()->trigger();
        ASSERT_EQ(dm->FeesTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        EXPECT_EQ(line(w, c.field)->text(), c.shownAfterSave);
    }

    // Entering a percent row of a record in edit shows the number alone.
    w.EditExecute();
    ASSERT_EQ(dm->FeesTable->state(), TableState::Edit);
    line(w, "PercentFee")->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // This is the value saved by the PercentFee case above, which was shown there as "12.45%".
    EXPECT_EQ(line(w, "PercentFee")->text(), "12.45");
    w.CancelChange()->trigger();
}

TEST_F(FeesFormTest, SaveRunsTheThreeChecksInOrder)
{
    const struct
    {
        const char* label;
        // The first case breaks both the description and the discount rule, and must report the
        // description.
        Values values;
        const char* focused; // nullptr: saved
        const char* message;
    } cases[] = {
        {"no description",
         {{"PercentFee", 5.0}, {"Discount", moneyValue("1")}, {"PercentDiscount", 3.0}},
         "Description",
         "This field is required"},
        {"no amount", {{"Description", "Shop"}}, nullptr, "At least 1 of these Money Fields must be entered"},
        {"both discounts",
         {{"Description", "Shop"}, {"Discount", moneyValue("1")}, {"PercentDiscount", 3.0}},
         "Discount",
         "Both Percent and Flat Discount can not be entered"},
        {"a zero amount counts as entered", {{"Description", "Zero"}, {"MinFee", moneyValue("0")}}, nullptr, nullptr},
    };
    TFeesForm w(*dm);
    ASSERT_TRUE(showActive(w));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Shown texts pile up across cases, and the passing case expects none at all.
        MessageBox::clearShown();
        w.AddExecute();
        ASSERT_EQ(dm->FeesTable->state(), TableState::Insert);
        // A new record has no description yet, so its caption must be marked at once, before a
        // save is tried.
        EXPECT_TRUE(w.inspector()->row(u"Description"_qs)->captionLabel()->property("requiredEmpty").toBool());
        // The values go straight into the table and not through the rows, so this test depends on
        // the save checks alone and not on the entry limits.
        for (const auto& [f, v] : c.values)
            dm->FeesTable->setValue(QLatin1String(f), v);
        w.SaveChange()->trigger();
        QCoreApplication::processEvents();
        // The message decides whether a save is expected, not the focused field: the case without
        // an amount names no row to focus, yet it is refused.
        if (!c.message) {
            EXPECT_EQ(dm->FeesTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
            EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
            continue;
        }
        // A refused save keeps the record in Insert, so nothing the user entered is lost.
        EXPECT_EQ(dm->FeesTable->state(), TableState::Insert);
        EXPECT_EQ(MessageBox::lastText(), QLatin1String(c.message));
        if (c.focused) {
            EXPECT_EQ(QApplication::focusWidget(), line(w, c.focused));
        }
        // Drops the refused record, so that the next AddExecute starts from Browse.
        w.CancelChange()->trigger();
    }
    // Of the four cases only the last was saved, hence a count of 1.
    EXPECT_EQ(w.windowTitle(), "1 Fees and Other Price Adjustments");
}

TEST_F(FeesFormTest, TestCalculationFollowsEveryTrigger)
{
    // 19.99 with a 0.50 basic fee and 5 %: fee 0.50 + 0.9995, net 19.99 - 1.4995.
    addFee({{"Description", "Beta"}, {"PerOrderCharge", moneyValue("2")}, {"PercentTax", 10.0}});
    // Added second but shown first, because the form orders the fees by description.
    addFee({{"Description", "Alpha"}, {"BasicFee", moneyValue("0.5")}, {"PercentFee", 5.0}});
    // Set before the form is built, which takes its test price and amount from the settings.
    settings.feesTestPrice = u"19.99"_qs;
    settings.feesTestQuantity = 1;
    TFeesForm w(*dm);
    ASSERT_TRUE(showActive(w));
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "Alpha");
    // The fee of 1.4995 is shown as 1.50 and the net of 18.4905 as 18.49; rounding happens for
    // display, on the exact amounts.
    EXPECT_EQ(results(w), "Fee => $1.50 | Net => $18.49 | Tax => $0.00") << "calculated on opening";

    const struct
    {
        const char* label;
        // The steps build on each other: each starts with the price, amount and fee record left by
        // the one before, so they cannot be reordered or dropped singly.
        std::function<void()> act;
        const char* expected;
    } steps[] = {
        {"amount stepped up by key",
         [&] {
             w.testAmountBox()->setFocus(Qt::TabFocusReason);
             QTest::keyClick(w.testAmountBox(), Qt::Key_Up);
         },
         // 39.98: fee 0.50 + 1.999
         "Fee => $2.50 | Net => $37.48 | Tax => $0.00"},
        {"test price typed and left, completed to two decimals",
         [&] {
             // The amount is still 2 from the step before, so the sum is 20: the fee is 0.50 +
             // 1.00 and the net 18.50. With the basic fee of 1 typed in the next step, the fee
             // becomes 2.00 and the net 18.00.
             typeInto(w.testPriceBox(), u"10"_qs);
             EXPECT_EQ(w.testPriceBox()->text(), "10.00");
         },
         "Fee => $1.50 | Net => $18.50 | Tax => $0.00"},
        {"an unsaved edit of the fee row, once left", [&] { typeInto(line(w, "BasicFee"), u"1"_qs); },
         "Fee => $2.00 | Net => $18.00 | Tax => $0.00"},
        {"cancel goes back to the stored fee", [&] { w.CancelChange()->trigger(); },
         "Fee => $1.50 | Net => $18.50 | Tax => $0.00"},
        {"moving to another fee row", [&] { w.DataSetNext()->trigger(); },
         // S = 2 x 10 + 2 = 22, tax 2.20, no fee.
         "Fee => $0.00 | Net => $22.00 | Tax => $2.20"},
        {"a price that is no number leaves the results",
         [&] {
             // setText() enters the letters without key presses, and Alt+T then asks for a
             // calculation that cannot be made; the former results must stand.
             w.testPriceBox()->setText(u"abc"_qs);
             QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
         },
         "Fee => $0.00 | Net => $22.00 | Tax => $2.20"},
        {"the button (Alt+T) after a price set without leaving the box",
         [&] {
             // The box is not left here, so the button must read its present text. With the amount
             // still 2 the sum is 2 x 5 + 2 = 12, and the tax 1.20.
             w.testPriceBox()->setText(u"5.00"_qs);
             QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
         },
         "Fee => $0.00 | Net => $12.00 | Tax => $1.20"},
        {"amount typed and left",
         [&] {
             w.testAmountBox()->setFocus(Qt::MouseFocusReason);
             // Selects the old amount, so that the 3 replaces it and is not added to its digits.
             QTest::keyClick(w.testAmountBox(), Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(w.testAmountBox(), "3");
             QTest::keyClick(w.testAmountBox(), Qt::Key_Tab);
         },
         // S = 3 x 5 + 2 = 17, tax 1.70.
         "Fee => $0.00 | Net => $17.00 | Tax => $1.70"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        s.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(results(w), QLatin1String(s.expected));
    }
    EXPECT_EQ(w.testPriceBox()->text(), "5.00");
    EXPECT_EQ(w.testAmountBox()->value(), 3);
    w.close();
    // A second Settings object on the same INI shows that price and amount reached the file, and
    // not just the settings object in memory.
    Settings reread(folder.file(QStringLiteral("quorvane.INI")), folder.dataFolder());
    reread.load();
    EXPECT_EQ(reread.feesTestPrice, "5.00");
    EXPECT_EQ(reread.feesTestQuantity, 3);
}

TEST_F(FeesFormTest, ResultsReadFeeUntilTheFirstCalculation)
{
    // The table is empty here. The labels then end in "=" without an amount, and asking for a
    // calculation does not change them.
    TFeesForm w(*dm);
    EXPECT_EQ(results(w), "Fee = | Net = | Tax =") << "no fee record: nothing to calculate";
    w.TestPrice()->trigger();
    EXPECT_EQ(results(w), "Fee = | Net = | Tax =");
}

TEST_F(FeesFormTest, DeletingAFeeRewritesItsSalesAfterTheQuestion)
{
    const int fee = addFee({{"Description", "Shop"}, {"PercentFee", 5.0}});
    const int kept = addFee({{"Description", "Other"}, {"PercentFee", 3.0}});
    const auto sale = [&](TmeDBISAMTable& t, int feeNum, const char* price, int quantity) {
        addRecord(t, {{"FeeNum", feeNum},
                      {"Price", moneyValue(price)},
                      {"Quantity", quantity},
                      {"NetIncome", moneyValue("1.11")},
                      {"FeeAmount", moneyValue("2.22")},
                      {"TaxAmount", moneyValue("3.33")}});
    };
    sale(*dm->RegistrationTable, fee, "19.99", 3);
    sale(*dm->RegistrationTable, fee, "0.3333", 7);
    sale(*dm->RegistrationTable, kept, "50", 1);
    sale(*dm->UpgradeTable, fee, "5.5", 2);

    TFeesForm w(*dm);
    // "Other" sorts before "Shop", so one step forward reaches the fee to be deleted.
    w.DataSetNext()->trigger();
    ASSERT_EQ(dm->FeesTable->value(QStringLiteral("FeeIDNum")).toInt(), fee) << "ordered by description";

    // Refused, without a question, while a registration or an upgrade is being edited or added.
    for (TmeDBISAMTable* sales : {dm->RegistrationTable, dm->UpgradeTable})
        for (bool adding : {false, true}) {
            SCOPED_TRACE(sales->tableName().toStdString() + (adding ? " added" : " edited"));
            MessageBox::clearShown();
            // edit() needs a current record, so the cursor is put on the first sale.
            sales->first();
            adding ? sales->insert() : sales->edit();
            w.DeleteAction()->trigger();
            // Comparing the whole list proves that the refusal was the one message and no delete
            // question came with it.
            EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"Please Save or Cancel your changes first"_qs});
            // Ends the edit or insert; left open, it would also block the delete in the following
            // rounds.
            dm->saveCancel(*sales);
            EXPECT_EQ(dm->FeesTable->recordCount(), 2);
        }

    // "No" keeps everything.
    MessageBox::clearShown();
    // Has to be set before the action is triggered, because the question is asked and answered
    // inside trigger().
    MessageBox::setNextAnswer(QMessageBox::No);
    w.DeleteAction()->trigger();
    const QString question = u"Delete Shop?\rThis will alter 2 Registration Record Net Price(s)!\rThis will alter 1 "
                             u"Upgrade Record Net Price(s)!"_qs;
    EXPECT_EQ(MessageBox::lastText(), question);
    EXPECT_EQ(dm->FeesTable->recordCount(), 2);

    MessageBox::setNextAnswer(QMessageBox::Yes);
    w.DeleteAction()->trigger();
    EXPECT_EQ(MessageBox::lastText(), question);
    EXPECT_EQ(dm->FeesTable->recordCount(), 1);
    EXPECT_EQ(dm->FeesTable->value(QStringLiteral("Description")).toString(), "Other");
    EXPECT_EQ(w.windowTitle(), "1 Fees and Other Price Adjustments");

    const struct
    {
        TmeDBISAMTable* table;
        // Serves as the key for finding the sale again, which works because no price occurs twice
        // within a table.
        double price;
        QVariant feeNum;
        const char* net;
    } after[] = {
        {dm->RegistrationTable, 19.99, QVariant(), "59.97"},
        {dm->RegistrationTable, 0.3333, QVariant(), "2.3331"},
        {dm->RegistrationTable, 50, kept, "1.11"},
        {dm->UpgradeTable, 5.5, QVariant(), "11"},
    };
    for (const auto& a : after) {
        SCOPED_TRACE(a.price);
        a.table->refresh();
        bool found = false;
        // Once found is set the loop ends, but next() has run by then, so the cursor is already
        // past the sale. The comparisons therefore stand inside the loop.
        for (a.table->first(); !a.table->eof() && !found; a.table->next())
            if (a.table->value(u"Price"_qs).value<Money>() == Money::fromDouble(a.price)) {
                found = true;
                // Compares whether a fee is linked, not which one: the deleted fee leaves a null
                // and the sale of the other fee keeps a number.
                EXPECT_EQ(a.table->value(u"FeeNum"_qs).isNull(), a.feeNum.isNull());
                EXPECT_EQ(a.table->value(u"NetIncome"_qs).value<Money>(), money(a.net));
                EXPECT_EQ(a.table->value(u"FeeAmount"_qs).value<Money>(), money("2.22"));
                EXPECT_EQ(a.table->value(u"TaxAmount"_qs).value<Money>(), money("3.33"));
            }
        // Without this, a sale that is missing altogether would pass, since no comparison would
        // have run.
        EXPECT_TRUE(found);
    }
}

TEST_F(FeesFormTest, ACurrencyChangeRewritesTheTestPriceAndTheLimits)
{
    addFee({{"Description", "Alpha"}, {"BasicFee", moneyValue("0.5")}, {"PercentFee", 5.0}});
    const CurrencySymbols dollar = formats.activeCurrency();
    // The order is currency sign, decimal symbol, grouping symbol.
    const CurrencySymbols euro{u"€"_qs, u","_qs, u"."_qs};
    const struct
    {
        const char* price;
        const char* rewritten;
        // For 1,019.99 the fee is 0.50 + 50.9995 = 51.4995, shown as 51,50. A grouping symbol
        // misread as a decimal one would give a far smaller fee, so this also proves that the
        // rewritten price is understood.
        const char* fee; // 0.50 + 5 % of the price, in the new symbols
    } prices[] = {
        {"19.99", "19,99", "Fee => €1,50"},
        {"1,019.99", "1.019,99", "Fee => €51,50"},
        {"20", "20", "Fee => €1,50"},
    };
    for (const auto& p : prices) {
        SCOPED_TRACE(p.price);
        // The round before left the euro active; each form has to open under the dollar for its
        // price to be read with the old symbols.
        formats.setActiveCurrency(dollar);
        settings.feesTestPrice = QLatin1String(p.price);
        TFeesForm shown(*dm);
        formats.setActiveCurrency(euro);
        // The form is told after the formats have changed, as it rewrites its price with the
        // symbols then active.
        shown.activeCurrencyChanged();
        // Rewriting swaps symbols and does not complete the price, so "20" stays "20" here, while
        // the same text typed further down becomes "20,00".
        EXPECT_EQ(shown.testPriceBox()->text(), QLatin1String(p.rewritten));
        EXPECT_EQ(shown.feeResult()->text(), QString::fromUtf8(p.fee));
    }

    // The euro is still active from the last round, so this form starts with the new symbols.
    TFeesForm w(*dm);
    ASSERT_TRUE(showActive(w));

    typeInto(w.testPriceBox(), u"19,99"_qs);
    EXPECT_EQ(w.testPriceBox()->text(), "19,99");
    typeInto(w.testPriceBox(), u"20"_qs);
    EXPECT_EQ(w.testPriceBox()->text(), "20,00") << "completed with the new decimal symbol";

    // The rows take the new decimal symbol and refuse the old one.
    typeInto(line(w, "MinFee"), u"12.5"_qs);
    EXPECT_EQ(dm->FeesTable->value(u"MinFee"_qs).value<Money>(), money("12"))
        << "the point is no decimal symbol now and is refused, and so is a third integer digit";
    typeInto(line(w, "MinFee"), u"1,25"_qs);
    EXPECT_EQ(dm->FeesTable->value(u"MinFee"_qs).value<Money>(), money("1.25"));
    typeInto(line(w, "PercentTax"), u"7,5"_qs);
    EXPECT_DOUBLE_EQ(dm->FeesTable->value(u"PercentTax"_qs).toDouble(), 7.5);
    // The typing above put the fee record into edit; this ends it without a save.
    w.CancelChange()->trigger();
}
