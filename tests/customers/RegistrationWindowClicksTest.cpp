#include "RegistrationWindowFixture.h"

#include "customers/gui/RegistrationForm.h"
#include "datamodule/DataMod.h"
#include "mailout/KeyGenLibrary.h"
#include "mailout/KeyGenPromptDriver.h"
#include "mailout/gui/KeyGenPromptForm.h"
#include "mailout/gui/KeyGenerator.h"
#include "shell/MessageBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

// The registrations window driven as a user drives it: lists opened with the mouse and picked with the keys,
// prices typed and left with Tab, the key generator's ellipsis clicked and its prompt answered.
namespace {

Money amount(const char* text)
{
    Money m;
    EXPECT_TRUE(Money::fromPlainText(QLatin1String(text), &m)) << text;
    return m;
}

std::string plain(const QVariant& value)
{
    return value.isNull() ? std::string("null") : value.value<Money>().toPlainText(2).toStdString();
}

constexpr int Dollar = 1;
constexpr int Euro = 5;

class RegistrationWindowClicksTest : public RegistrationWindowFixture
{
protected:
    ~RegistrationWindowClicksTest() override
    {
        window.reset();
        KeyGenerator::releaseLibrary();
    }

    TRegistrationForm& openWindow()
    {
        for (TmeDBISAMTable* t : {dm->RegistrationTable, dm->UserLookupTable, dm->ProductLookupTable,
                                  dm->FeesLookupTable, dm->CurrencyTable, dm->ProdIDSLookupTable})
            t->refresh();
        window = std::make_unique<TRegistrationForm>(*dm);
        window->resize(760, 900);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    void setRate(int currencyNum, double rate)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Currency.DAT"));
        for (t->first(); !t->eof(); t->next())
            if (t->value(QStringLiteral("CurrencyNum")).toInt() == currencyNum) {
                t->edit();
                t->setValue(QStringLiteral("ConvertRate"), rate);
                t->post();
                return;
            }
        ADD_FAILURE() << "no currency " << currencyNum;
    }

    // Opens a lookup row's list with the mouse and picks the entry with that text by the keys.
    static void pick(InspectorRow* row, const QString& text)
    {
        auto* box = qobject_cast<QComboBox*>(row->editor());
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_TRUE(box->view()->isVisible()) << "the list of " << row->def().caption.toStdString() << " stayed shut";
        int target = -1;
        for (int r = 0; r < box->count(); ++r)
            if (box->itemText(r) == text)
                target = r;
        ASSERT_GE(target, 0) << text.toStdString() << " is not offered";
        // Up to the top (the open list starts on the current entry), then down to the entry.
        for (int r = 0; r < box->count(); ++r)
            QTest::keyClick(box->view(), Qt::Key_Up);
        for (int r = 0; r < target; ++r)
            QTest::keyClick(box->view(), Qt::Key_Down);
        QTest::keyClick(box->view(), Qt::Key_Return);
        ASSERT_EQ(box->currentText().toStdString(), text.toStdString());
    }

    // Clicks into a line edit, types the text over what it holds and leaves it with Tab.
    static void typeAndLeave(QLineEdit* line, const QString& text)
    {
        QTest::mouseClick(line, Qt::LeftButton);
        ASSERT_TRUE(line->hasFocus());
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(line, text);
        QTest::keyClick(line, Qt::Key_Tab);
    }

    // The registration's upgrades opened by the expand button of its "Upgrade" cell.
    void openUpgrades(int regNum)
    {
        if (window->detailOpen())
            window->closeDetail();
        clickRegistration(regNum);
        clickExpandButton(window->grid(), window->gridModel()->currentRow(), 1);
        ASSERT_TRUE(window->detailOpen());
    }

    QString idTextOf(int idNum) { return valueOf("ProductIDs.DAT", "ProdIDS", idNum, "RegistrationID").toString(); }
};

// ---- The key generator's ellipsis ----

class KeyGeneratorEllipsisTest : public RegistrationWindowClicksTest
{
protected:
    KeyGeneratorEllipsisTest()
    {
        // Kind 3: the stand-in key library in <generator>/CodeGen, and a project with one certificate.
        const QString generator = folder.file(QStringLiteral("protect"));
        EXPECT_TRUE(QDir().mkpath(generator + QStringLiteral("/CodeGen")));
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVANE_CODEGEN_GOOD), KeyGenLibrary::libraryPath(generator)));
        const QString project = folder.file(QStringLiteral("p.arm"));
        QFile file(project);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Project]\r\nCertificateCount=1\r\n[Project#Certificate0]\r\nName=Only\r\nSignatureLevel=2\r\n");
        file.close();
        add("Products.DAT", {{"ProductNum", "K3"},
                             {"ProductName", "Keyed Three"},
                             {"RegID", "A-1"},
                             {"KeyGenerator", 3},
                             {"GeneratorPath", generator},
                             {"Project", project}});
        // Kind 2: a program that writes its arguments, one a line, into args.txt beside it.
        script = folder.file(QStringLiteral("gen.sh"));
        QFile gen(script);
        EXPECT_TRUE(gen.open(QIODevice::WriteOnly));
        gen.write("#!/bin/sh\n"
                  "dir=$(dirname \"$0\")\n"
                  ": > \"$dir/partial\"\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/partial\"; done\n"
                  "mv \"$dir/partial\" \"$dir/args.txt\"\n");
        gen.close();
        EXPECT_TRUE(gen.setPermissions(gen.permissions() | QFile::ExeOwner));
        add("Products.DAT", {{"ProductNum", "K2"},
                             {"ProductName", "Keyed Two"},
                             {"RegID", "A-1"},
                             {"KeyGenerator", 2},
                             {"GeneratorPath", script},
                             {"CommandLine", "[LastName] [FirstName]"}});
    }

    QString script;
};

TEST_F(KeyGeneratorEllipsisTest, EachKindShowsItsRowAndTheChecksComeFirst)
{
    const int smith = addUser(QStringLiteral("Smith"), QStringLiteral("Ann"));
    const int idsBefore = countOf("ProductIDs.DAT");
    enum class Act
    {
        None,
        Save,
        Cancel
    };
    const struct
    {
        const char* name;
        QString productName; // picked in the "Product" list
        bool user;           // picked in the "User" list
        QString typed;       // typed into the entry row first
        bool ellipsis;       // the entry row has the generator's ellipsis
        Act act;             // the answer to the prompt
        QString message;
        QString filled; // the entry row afterwards
    } cases[] = {
        {"manual: plain entry row", QStringLiteral("Product P1"), true, {}, false, Act::None, {}, {}},
        {"library, no user",
         QStringLiteral("Keyed Three"),
         false,
         {},
         true,
         Act::None,
         QStringLiteral("You must select a User first"),
         {}},
        {"library, row not empty", QStringLiteral("Keyed Three"), true, QStringLiteral("TYPED"), true, Act::None,
         QStringLiteral("To generate new key, field must be empty"), QStringLiteral("TYPED")},
        {"library, values page cancelled", QStringLiteral("Keyed Three"), true, {}, true, Act::Cancel, {}, {}},
        {"library, key made", QStringLiteral("Keyed Three"), true, {}, true, Act::Save, {}, QStringLiteral("KEY-2-0")},
        {"custom program: started, nothing comes back", QStringLiteral("Keyed Two"), true, {}, true, Act::Save, {}, {}},
    };
    TRegistrationForm& w = openWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBox::clearShown();
        QFile::remove(folder.file(QStringLiteral("args.txt")));
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        ASSERT_EQ(dm->RegistrationTable->state(), TableState::Insert);
        if (c.user)
            pick(w.inspector()->rowForField(QStringLiteral("UserNum")), QStringLiteral("Smith"));
        pick(w.inspector()->rowForField(QStringLiteral("ProductID")), c.productName);
        InspectorRow* entry = w.idEntryRow(false);
        ASSERT_TRUE(entry->isShown());
        EXPECT_FALSE(w.idChoiceRow(false)->isShown());
        EXPECT_EQ(entry->ellipsisButton() != nullptr, c.ellipsis);
        if (!c.typed.isEmpty()) {
            QTest::mouseClick(entry->lineEdit(), Qt::LeftButton);
            QTest::keyClicks(entry->lineEdit(), c.typed);
        }
        if (c.ellipsis) {
            KeyGenPromptDriver answerer(KeyGenPromptDriver::EveryPrompt{}, [&](TGetKeyGenPromptForm& form) {
                QTest::mouseClick(c.act == Act::Cancel ? form.cancelButton() : form.saveButton(), Qt::LeftButton);
            });
            QTest::mouseClick(entry->ellipsisButton(), Qt::LeftButton);
            EXPECT_EQ(answerer.pages().size(), c.act == Act::None ? 0 : 1);
        }
        EXPECT_EQ(MessageBox::shownTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(entry->lineEdit()->text(), c.filled);
        EXPECT_EQ(dm->RegistrationTable->state(), TableState::Insert);
        EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("ProductIDNum")).toInt(), 0);
        if (QLatin1String(c.name).startsWith(QLatin1String("custom"))) {
            const QString args = folder.file(QStringLiteral("args.txt"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(args); }, 10000));
            QFile file(args);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("Smith\nAnn\n"));
        }
        if (c.filled == QLatin1String("KEY-2-0")) {
            // Saved: the key is a new ID of the product, assigned to the buyer.
            QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
            ASSERT_EQ(dm->RegistrationTable->state(), TableState::Browse);
            const int idNum = dm->RegistrationTable->value(QStringLiteral("ProductIDNum")).toInt();
            EXPECT_EQ(idTextOf(idNum), QStringLiteral("KEY-2-0"));
            EXPECT_EQ(idUser(idNum).toInt(), smith);
            EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", idNum, "ProductNum").toString(), QStringLiteral("K3"));
            EXPECT_TRUE(entry->lineEdit()->text().isEmpty());
            EXPECT_TRUE(w.idChoiceRow(false)->isShown());
        } else {
            QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
            ASSERT_EQ(dm->RegistrationTable->state(), TableState::Browse);
        }
    }
    EXPECT_EQ(countOf("ProductIDs.DAT"), idsBefore + 1);
}

TEST_F(KeyGeneratorEllipsisTest, BrowsedSaleTakesTheKeyIntoAnEditAndCancelLeavesItAsItWas)
{
    const int smith = addUser(QStringLiteral("Smith"), QStringLiteral("Ann"));
    const int regNum = saveNewRegistration(smith, QStringLiteral("K3"), 0, false);
    const std::string before = snapshot();
    TRegistrationForm& w = openWindow();

    // The registration's row while it browses, then an upgrade's (the upgrade row needs no product check of
    // its own: it is its registration's).
    for (const bool upgrade : {false, true}) {
        SCOPED_TRACE(upgrade ? "upgrade" : "registration");
        if (upgrade) {
            openUpgrades(regNum);
            QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
            ASSERT_EQ(dm->UpgradeTable->state(), TableState::Insert);
        } else {
            clickRegistration(regNum);
            QTest::keyClick(&w, Qt::Key_F11);
            ASSERT_TRUE(w.inspectorOpen());
        }
        TmeDBISAMTable& sale = upgrade ? *dm->UpgradeTable : *dm->RegistrationTable;
        const TableState state = sale.state();
        InspectorRow* entry = w.idEntryRow(upgrade);
        ASSERT_TRUE(entry->isShown());
        ASSERT_NE(entry->ellipsisButton(), nullptr);

        // Cancelled on the values page: nothing is changed, not even the record's state.
        {
            KeyGenPromptDriver cancel(KeyGenPromptDriver::EveryPrompt{}, [](TGetKeyGenPromptForm& form) {
                QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
            });
            QTest::mouseClick(entry->ellipsisButton(), Qt::LeftButton);
            EXPECT_EQ(cancel.pages(), QList{TGetKeyGenPromptForm::Page::Values});
        }
        EXPECT_EQ(sale.state(), state);
        EXPECT_TRUE(entry->lineEdit()->text().isEmpty());
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        if (!upgrade) {
            EXPECT_EQ(snapshot(), before);
        }

        // Saved: the key is filled in, a browsed record is put into edit, and the save makes the ID.
        {
            KeyGenPromptDriver save(KeyGenPromptDriver::EveryPrompt{}, [](TGetKeyGenPromptForm& form) {
                QTest::mouseClick(form.saveButton(), Qt::LeftButton);
            });
            QTest::mouseClick(entry->ellipsisButton(), Qt::LeftButton);
        }
        EXPECT_EQ(entry->lineEdit()->text(), QStringLiteral("KEY-2-0"));
        EXPECT_TRUE(sale.isEditing());
        if (upgrade) {
            // The key library makes the same key for the same buyer: the product has it already.
            QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
            EXPECT_EQ(MessageBox::lastText(), SaleRules::duplicateIdText());
            EXPECT_EQ(sale.state(), TableState::Insert);
            EXPECT_EQ(entry->lineEdit()->text(), QStringLiteral("KEY-2-0"));
            QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
            EXPECT_EQ(numUpgrades(regNum), 0);
        } else {
            QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
            ASSERT_EQ(sale.state(), TableState::Browse);
            const int idNum = valueOf("Registrations.DAT", "RegistrationTableIndex1", regNum, "ProductIDNum").toInt();
            EXPECT_EQ(idTextOf(idNum), QStringLiteral("KEY-2-0"));
            EXPECT_EQ(idUser(idNum).toInt(), smith);
            // The sale has an ID now: the choice row, showing the key.
            EXPECT_TRUE(w.idChoiceRow(false)->isShown());
            EXPECT_EQ(static_cast<QComboBox*>(w.idChoiceRow(false)->editor())->placeholderText(),
                      QStringLiteral("KEY-2-0"));
        }
    }
}

// ---- Prices and amounts ----

// Product "PA" lists 100 and upgrades for 40; the fee takes 10 % and adds 20 % tax; the Euro buys 0.9.
class SaleAmountsClicksTest : public RegistrationWindowClicksTest
{
protected:
    SaleAmountsClicksTest()
    {
        add("Products.DAT", {{"ProductNum", "PA"},
                             {"ProductName", "Priced"},
                             {"RegID", "A-1"},
                             {"KeyGenerator", 0},
                             {"Price", QVariant::fromValue(amount("100"))},
                             {"UpgradePrice", QVariant::fromValue(amount("40"))}});
        add("Products.DAT", {{"ProductNum", "PB"},
                             {"ProductName", "Budget"},
                             {"RegID", "B-1"},
                             {"KeyGenerator", 0},
                             {"Price", QVariant::fromValue(amount("50"))}});
        add("Fees.DAT", {{"Description", "Shop"}, {"PercentFee", 10.0}, {"PercentTax", 20.0}});
        setRate(Euro, 0.9);
        setRate(Dollar, 1.0);
        smith = addUser(QStringLiteral("Smith"));
    }

    // The texts the amount rows show (read with the focus elsewhere) and the values the record holds.
    // Price, net, fee and tax as "p|n|f|t" (the blank a locale puts before a symbol left out).
    std::string shown(DetailInspector* inspector)
    {
        QTest::mouseClick(inspector->rowForField(QStringLiteral("Quantity"))->editor(), Qt::LeftButton);
        QStringList texts;
        for (const char* f : amountFields)
            texts << inspector->rowForField(QLatin1String(f))->lineEdit()->text().trimmed();
        return texts.join(QLatin1Char('|')).toStdString();
    }
    static std::string joined(const QStringList& texts) { return texts.join(QLatin1Char('|')).toStdString(); }
    static void expectStored(const char* what, const std::function<QVariant(const char*)>& value,
                             const char* const (&expected)[4])
    {
        SCOPED_TRACE(what);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(plain(value(amountFields[i])), expected[i]) << amountFields[i];
    }
    // The amounts of the sale just saved, read back from its file.
    void expectSaved(const char* fileName, const char* index, int key, const char* const (&expected)[4])
    {
        expectStored(
            "after save", [&](const char* f) { return valueOf(fileName, index, key, f); }, expected);
    }
    // Enters the price row and leaves it with Tab without typing.
    static void tabThroughPrice(DetailInspector* inspector)
    {
        QLineEdit* price = inspector->rowForField(QStringLiteral("Price"))->lineEdit();
        QTest::mouseClick(price, Qt::LeftButton);
        QTest::keyClick(price, Qt::Key_Tab);
    }

    // Price, net, fee and tax: the amount rows and fields in the order the cases give them.
    static constexpr const char* amountFields[4] = {"Price", "NetIncome", "FeeAmount", "TaxAmount"};

    int smith = 0;
};

TEST_F(SaleAmountsClicksTest, RegistrationRecalculatesOnEachChoiceAndStoresWhatItShows)
{
    enum Step
    {
        Currency,
        Fee,
        QuantityUp,
        Price,
        Product
    };
    const struct
    {
        const char* name;
        QList<std::pair<Step, QString>> steps;
        QStringList shownTexts;      // price, net, fee, tax as shown in the sale's currency
        const char* const stored[4]; // price, net, fee, tax
    } cases[] = {
        {"the product alone", {}, {"100.00", "100.00", "0.00", "0.00"}, {"100.00", "100.00", "0.00", "0.00"}},
        {"Euro converts at 0.9",
         {{Currency, "Euro"}},
         {"90,00", "90,00", "0,00", "0,00"},
         {"90.00", "90.00", "0.00", "0.00"}},
        // S 100, T 20, G 120, A 12, N 88
        {"a fee", {{Fee, "Shop"}}, {"100.00", "88.00", "12.00", "20.00"}, {"100.00", "88.00", "12.00", "20.00"}},
        // Q 2: S 200, T 40, G 240, A 24, N 176
        {"fee then quantity up",
         {{Fee, "Shop"}, {QuantityUp, {}}},
         {"100.00", "176.00", "24.00", "40.00"},
         {"100.00", "176.00", "24.00", "40.00"}},
        // 12,50 in Euro: S 12.5, T 2.5, G 15, A 1.5, N 11
        {"Euro, fee, typed price with a comma",
         {{Currency, "Euro"}, {Fee, "Shop"}, {Price, "12,50"}},
         {"12,50", "11,00", "1,50", "2,50"},
         {"12.50", "11.00", "1.50", "2.50"}},
        // 1234,5 in Euro × 2: S 2469, T 493.8, G 2962.8, A 296.28, N 2172.72; grouping shown with points
        {"Euro, typed thousands, fee, quantity",
         {{Currency, "Euro"}, {Price, "1234,5"}, {Fee, "Shop"}, {QuantityUp, {}}},
         {"1.234,50", "2.172,72", "296,28", "493,80"},
         {"1234.50", "2172.72", "296.28", "493.80"}},
        // Back to the dollar: the price is converted again from the list price and the amounts follow
        {"Euro then dollar",
         {{Currency, "Euro"}, {Fee, "Shop"}, {Currency, "U.S. Dollar"}},
         {"100.00", "88.00", "12.00", "20.00"},
         {"100.00", "88.00", "12.00", "20.00"}},
        // Another product: its price converted into the sale's currency, the fee kept. 45: S 45, T 9, G 54,
        // A 5.4, N 39.6
        {"Euro, fee, another product",
         {{Currency, "Euro"}, {Fee, "Shop"}, {Product, "Budget"}},
         {"45,00", "39,60", "5,40", "9,00"},
         {"45.00", "39.60", "5.40", "9.00"}},
        {"typed price in dollars",
         {{Price, "79.9"}},
         {"79.90", "79.90", "0.00", "0.00"},
         {"79.90", "79.90", "0.00", "0.00"}},
    };
    TRegistrationForm& w = openWindow();
    DetailInspector* insp = w.inspector();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        ASSERT_EQ(dm->RegistrationTable->state(), TableState::Insert);
        pick(insp->rowForField(QStringLiteral("UserNum")), QStringLiteral("Smith"));
        pick(insp->rowForField(QStringLiteral("ProductID")), QStringLiteral("Priced"));
        for (const auto& [step, text] : c.steps) {
            switch (step) {
            case Currency:
                pick(insp->rowForField(QStringLiteral("Currency")), text);
                break;
            case Fee:
                pick(insp->rowForField(QStringLiteral("FeeNum")), text);
                break;
            case QuantityUp: {
                auto* spin = static_cast<QSpinBox*>(insp->rowForField(QStringLiteral("Quantity"))->editor());
                QTest::mouseClick(spin, Qt::LeftButton);
                QTest::keyClick(spin, Qt::Key_Up);
                ASSERT_EQ(spin->value(), 2);
                break;
            }
            case Price:
                typeAndLeave(insp->rowForField(QStringLiteral("Price"))->lineEdit(), text);
                break;
            case Product:
                pick(insp->rowForField(QStringLiteral("ProductID")), text);
                break;
            }
        }
        EXPECT_EQ(shown(insp), joined(c.shownTexts));
        TmeDBISAMTable& reg = *dm->RegistrationTable;
        expectStored(
            "in the record", [&](const char* f) { return reg.value(QLatin1String(f)); }, c.stored);
        // Tabbing through the price (entered and left without typing) changes nothing.
        tabThroughPrice(insp);
        QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
        ASSERT_EQ(reg.state(), TableState::Browse) << MessageBox::lastText().toStdString();
        expectSaved("Registrations.DAT", "RegistrationTableIndex1", reg.value(QStringLiteral("RegNum")).toInt(),
                    c.stored);
        // The saved sale shows the same texts when the inspector opens on it again.
        if (w.inspectorOpen())
            QTest::keyClick(&w, Qt::Key_F11);
        QTest::keyClick(&w, Qt::Key_F11);
        ASSERT_TRUE(w.inspectorOpen());
        EXPECT_EQ(shown(insp), joined(c.shownTexts));
        QTest::keyClick(&w, Qt::Key_F11);
    }
}

TEST_F(SaleAmountsClicksTest, UpgradeConvertsItsUpgradePriceAndRecalculates)
{
    const int regNum = saveNewRegistration(smith, QStringLiteral("PA"), 0, false, QStringLiteral("R-1"));
    TRegistrationForm& w = openWindow();
    DetailInspector* insp = w.detailInspector();
    const struct
    {
        const char* name;
        QString currency; // picked, when not empty
        bool fee;
        QString typedPrice;
        QStringList shownTexts;
        const char* const stored[4];
    } cases[] = {
        // A new upgrade starts with the upgrade price unconverted; its amounts are worked out when it is saved
        // as it is.
        {"as inserted", {}, false, {}, {"40.00", "", "", ""}, {"40.00", "40.00", "0.00", "0.00"}},
        {"Euro",
         QStringLiteral("Euro"),
         false,
         {},
         {"36,00", "36,00", "0,00", "0,00"},
         {"36.00", "36.00", "0.00", "0.00"}},
        // S 36, T 7.2, G 43.2, A 4.32, N 31.68
        {"Euro with the fee",
         QStringLiteral("Euro"),
         true,
         {},
         {"36,00", "31,68", "4,32", "7,20"},
         {"36.00", "31.68", "4.32", "7.20"}},
        // 20,00 typed: S 20, T 4, G 24, A 2.4, N 17.6
        {"Euro, fee, typed price",
         QStringLiteral("Euro"),
         true,
         QStringLiteral("20"),
         {"20,00", "17,60", "2,40", "4,00"},
         {"20.00", "17.60", "2.40", "4.00"}},
    };
    int upgrades = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openUpgrades(regNum);
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        ASSERT_EQ(dm->UpgradeTable->state(), TableState::Insert);
        ASSERT_FALSE(insp->isHidden());
        if (!c.currency.isEmpty())
            pick(insp->rowForField(QStringLiteral("Currency")), c.currency);
        if (c.fee)
            pick(insp->rowForField(QStringLiteral("FeeNum")), QStringLiteral("Shop"));
        if (!c.typedPrice.isEmpty())
            typeAndLeave(insp->rowForField(QStringLiteral("Price"))->lineEdit(), c.typedPrice);
        EXPECT_EQ(shown(insp), joined(c.shownTexts));
        QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
        ASSERT_EQ(dm->UpgradeTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        ++upgrades;
        expectSaved("Upgrades.DAT", "UpgradeTableIndex1", dm->UpgradeTable->value(QStringLiteral("UpgradeNum")).toInt(),
                    c.stored);
        EXPECT_EQ(numUpgrades(regNum), upgrades);
    }
}

// The same window under a German locale: the Euro is the active currency, a dollar sale is shown and read
// with its own points and commas.
class GermanAmountsClicksTest : public SaleAmountsClicksTest
{
protected:
    GermanAmountsClicksTest()
    {
        dm.reset();
        formats.setLocale(QLocale(QLocale::German, QLocale::Germany));
        settings.defaultCurrency = Euro;
        open();
        setRate(Dollar, 1.1);
        setRate(Euro, 1.0);
    }
};

TEST_F(GermanAmountsClicksTest, EachSaleIsShownAndReadInItsOwnCurrency)
{
    const struct
    {
        const char* name;
        QString currency;
        QString typedPrice;
        QStringList shownTexts;
        const char* const stored[4];
    } cases[] = {
        {"Euro, the default", {}, {}, {"100,00", "88,00", "12,00", "20,00"}, {"100.00", "88.00", "12.00", "20.00"}},
        {"Euro, typed",
         {},
         QStringLiteral("1.250,5"),
         {"1.250,50", "1.100,44", "150,06", "250,10"},
         {"1250.50", "1100.44", "150.06", "250.10"}},
        // 110 dollars: S 110, T 22, G 132, A 13.2, N 96.8
        {"dollar at 1.1",
         QStringLiteral("U.S. Dollar"),
         {},
         {"110.00", "96.80", "13.20", "22.00"},
         {"110.00", "96.80", "13.20", "22.00"}},
        {"dollar, typed",
         QStringLiteral("U.S. Dollar"),
         QStringLiteral("1,250.5"),
         {"1,250.50", "1,100.44", "150.06", "250.10"},
         {"1250.50", "1100.44", "150.06", "250.10"}},
    };
    TRegistrationForm& w = openWindow();
    DetailInspector* insp = w.inspector();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        ASSERT_EQ(dm->RegistrationTable->state(), TableState::Insert);
        EXPECT_EQ(dm->RegistrationTable->value(QStringLiteral("Currency")).toInt(), Euro);
        pick(insp->rowForField(QStringLiteral("UserNum")), QStringLiteral("Smith"));
        pick(insp->rowForField(QStringLiteral("ProductID")), QStringLiteral("Priced"));
        if (!c.currency.isEmpty())
            pick(insp->rowForField(QStringLiteral("Currency")), c.currency);
        pick(insp->rowForField(QStringLiteral("FeeNum")), QStringLiteral("Shop"));
        if (!c.typedPrice.isEmpty())
            typeAndLeave(insp->rowForField(QStringLiteral("Price"))->lineEdit(), c.typedPrice);
        // Entered and left again without typing.
        tabThroughPrice(insp);
        EXPECT_EQ(shown(insp), joined(c.shownTexts));
        QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
        ASSERT_EQ(dm->RegistrationTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        expectSaved("Registrations.DAT", "RegistrationTableIndex1",
                    dm->RegistrationTable->value(QStringLiteral("RegNum")).toInt(), c.stored);
    }
}

// ---- The inherited ID ----

TEST_F(RegistrationWindowClicksTest, InheritedIdStaysAssignedWhileAnySaleCarriesIt)
{
    settings.newUpgradeRegIDBlank = false;
    const int smith = addUser(QStringLiteral("Smith"));
    enum class Change
    {
        UpgradeToB,      // the upgrade's choice changed from the inherited A to B
        RegistrationToB, // the registration changed from A to B, its upgrade keeps A
        DeleteUpgrade,   // the upgrade deleted, the registration keeps A
        DeleteRegistration,
        ClearUpgradeChoice // Delete on the upgrade's choice: no ID, the entry row is shown
    };
    const struct
    {
        const char* name;
        Change change;
        bool aAssigned; // after the change
        bool bAssigned;
        int upgradesLeft;
    } cases[] = {
        {"upgrade changed to B", Change::UpgradeToB, true, true, 1},
        {"registration changed to B", Change::RegistrationToB, true, true, 1},
        {"upgrade deleted", Change::DeleteUpgrade, true, false, 0},
        {"upgrade's choice cleared", Change::ClearUpgradeChoice, true, false, 1},
        {"registration deleted with its upgrade", Change::DeleteRegistration, false, false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        window.reset();
        // P1 takes typed IDs: a sale without an ID shows the entry row.
        const int idA = addId(QStringLiteral("P1"), QStringLiteral("A-%1").arg(n));
        const int idB = addId(QStringLiteral("P1"), QStringLiteral("B-%1").arg(n));
        const int regNum = saveNewRegistration(smith, QStringLiteral("P1"), idA, true);
        TRegistrationForm& w = openWindow();

        // A new upgrade takes the registration's ID, shown by its text in the choice row.
        openUpgrades(regNum);
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        ASSERT_EQ(dm->UpgradeTable->state(), TableState::Insert);
        EXPECT_EQ(dm->UpgradeTable->value(QStringLiteral("ProductIDNum")).toInt(), idA);
        InspectorRow* upgradeChoice = w.idChoiceRow(true);
        ASSERT_TRUE(upgradeChoice->isShown());
        EXPECT_EQ(static_cast<QComboBox*>(upgradeChoice->editor())->placeholderText(), QStringLiteral("A-%1").arg(n));
        // Marked as fraud like its registration, with a click on the box.
        QWidget* fraudBox = w.detailInspector()->rowForField(QStringLiteral("Fraud"))->editor();
        QTest::mouseClick(fraudBox, Qt::LeftButton, {}, QPoint(8, fraudBox->height() / 2));
        ASSERT_TRUE(dm->UpgradeTable->value(QStringLiteral("Fraud")).toBool());
        QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
        ASSERT_EQ(dm->UpgradeTable->state(), TableState::Browse) << MessageBox::lastText().toStdString();
        const int upgradeNum = dm->UpgradeTable->value(QStringLiteral("UpgradeNum")).toInt();
        EXPECT_EQ(numUpgrades(regNum), 1);
        EXPECT_EQ(idUser(idA).toInt(), smith);
        EXPECT_TRUE(idFraud(idA));
        EXPECT_EQ(valueOf("Upgrades.DAT", "UpgradeTableIndex1", upgradeNum, "ProductIDNum").toInt(), idA);

        MessageBox::clearShown();
        switch (c.change) {
        case Change::UpgradeToB:
            if (w.detailInspector()->isHidden())
                clickExpandButton(w.detailGrid(), 0, 0);
            pick(upgradeChoice, QStringLiteral("B-%1").arg(n));
            QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
            break;
        case Change::ClearUpgradeChoice:
            if (w.detailInspector()->isHidden())
                clickExpandButton(w.detailGrid(), 0, 0);
            QTest::mouseClick(upgradeChoice->editor(), Qt::LeftButton);
            if (auto* box = static_cast<QComboBox*>(upgradeChoice->editor()); box->view()->isVisible())
                QTest::keyClick(box->view(), Qt::Key_Escape);
            QTest::keyClick(upgradeChoice->editor(), Qt::Key_Delete);
            EXPECT_EQ(dm->UpgradeTable->value(QStringLiteral("ProductIDNum")).toInt(), 0);
            EXPECT_TRUE(w.idEntryRow(true)->isShown());
            EXPECT_FALSE(upgradeChoice->isShown());
            QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
            break;
        case Change::RegistrationToB:
            w.closeDetail();
            clickRegistration(regNum);
            QTest::keyClick(&w, Qt::Key_F11);
            ASSERT_TRUE(w.inspectorOpen());
            pick(w.idChoiceRow(false), QStringLiteral("B-%1").arg(n));
            QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
            break;
        case Change::DeleteUpgrade:
            MessageBox::setNextAnswer(QMessageBox::Yes);
            QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
            EXPECT_EQ(MessageBox::lastText(), SaleRules::upgradeDeleteQuestion(regNum));
            break;
        case Change::DeleteRegistration:
            w.closeDetail();
            clickRegistration(regNum);
            MessageBox::setNextAnswer(QMessageBox::Yes);
            QTest::keyClick(&w, Qt::Key_D, Qt::AltModifier);
            EXPECT_EQ(MessageBox::lastText(), SaleRules::registrationDeleteQuestion(regNum, 1));
            break;
        }
        EXPECT_FALSE(dm->RegistrationTable->isEditing());
        EXPECT_FALSE(dm->UpgradeTable->isEditing());
        for (const auto& [label, idNum, assigned] :
             {std::tuple{"A", idA, c.aAssigned}, std::tuple{"B", idB, c.bAssigned}}) {
            SCOPED_TRACE(label);
            EXPECT_EQ(idUser(idNum).isNull(), !assigned);
            if (assigned) {
                EXPECT_EQ(idUser(idNum).toInt(), smith);
            } else {
                EXPECT_FALSE(idFraud(idNum)) << "a released ID is no longer marked";
            }
        }
        EXPECT_EQ(countOf("ProductIDs.DAT"), 2 * n);
        if (c.change != Change::DeleteRegistration) {
            EXPECT_EQ(numUpgrades(regNum), c.upgradesLeft);
        } else {
            EXPECT_FALSE(valueOf("Registrations.DAT", "RegistrationTableIndex1", regNum, "RegNum").isValid());
        }
        EXPECT_EQ(valueOf("Upgrades.DAT", "UpgradeTableIndex1", upgradeNum, "UpgradeNum").isValid(),
                  c.upgradesLeft == 1);
        // Whatever is left: the ID each remaining sale carries is assigned to its user.
        if (c.upgradesLeft == 1) {
            const int carried = valueOf("Upgrades.DAT", "UpgradeTableIndex1", upgradeNum, "ProductIDNum").toInt();
            if (carried > 0) {
                EXPECT_EQ(idUser(carried).toInt(), smith);
            }
        }
    }
}

} // namespace
