#include "OrderFixture.h"
#include "OrderWindows.h"

#include "mailout/KeyGenLibrary.h"
#include "mailout/KeyGenPromptDriver.h"
#include "mailout/gui/KeyGenPromptForm.h"
#include "mailout/gui/KeyGenerator.h"
#include "mailwindow/gui/PickRegRecordForm.h"
#include "mailwindow/gui/ViewMergedEMailForm.h"
#include "shell/MessageBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The review window opened on a parsed new order (no product yet) at its sale page, driven only by clicks and
// keys.
class ReviewClicksTest : public OrderFixture, protected OrderWindows
{
protected:
    ReviewClicksTest()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        setProductValue(QStringLiteral("P2"), "Version", QStringLiteral("7.0"));
    }
    ~ReviewClicksTest() override
    {
        form.reset();
        KeyGenerator::releaseLibrary();
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    TViewMergedEMailForm& open()
    {
        form = std::make_unique<TViewMergedEMailForm>(*dm, parsedOrder());
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // The sale page, where the choices below are made.
        QTest::keyClick(form.get(), Qt::Key_R, Qt::AltModifier);
        EXPECT_EQ(form->pages()->currentIndex(), 1);
        return *form;
    }

    // Saves by a click; the window must close with the sale written.
    void save()
    {
        // A stored buyer's second sale of a product on one day is shown as a possible repeat, and "&Save"
        // asks first: these cases mean to save it.
        if (form->duplicateWarning()->isVisible())
            MessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        EXPECT_FALSE(form->isVisible()) << MessageBox::shownTexts().join(u'\n').toStdString() << " at "
                                        << (form->focusWidget() ? form->focusWidget()->objectName().toStdString() : "");
        EXPECT_TRUE(form->committed());
    }

    // The only registration, and the only upgrade when there is one.
    std::unique_ptr<TmeDBISAMTable> onlyRecord(const char* fileName)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName));
        EXPECT_EQ(t->recordCount(), 1) << fileName;
        t->first();
        return t;
    }

    static QString moneyText(TmeDBISAMTable& t, const char* field)
    {
        return t.fieldByName(QLatin1String(field)).asMoney().toPlainText(2);
    }

    std::unique_ptr<TViewMergedEMailForm> form;
};

// Products whose IDs come from a key generator: a custom program (kind 2) that writes its arguments into a
// file, and the stand-in key library (kind 3) that records what it was handed.
class GenKeyTest : public ReviewClicksTest
{
protected:
    GenKeyTest()
    {
        const QString runs = folder.file(QStringLiteral("runs"));
        EXPECT_TRUE(QDir().mkpath(runs));
        runFile = runs + QStringLiteral("/arguments.txt");
        const QString script = runs + QStringLiteral("/generator.sh");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "dir=$(dirname \"$0\")\n"
                   ": > \"$dir/partial\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/partial\"; done\n"
                   "mv \"$dir/partial\" \"$dir/arguments.txt\"\n");
        file.close();
        EXPECT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));
        addProduct(QStringLiteral("C2"), QString(), QString());
        setProductValue(QStringLiteral("C2"), "KeyGenerator", 2);
        setProductValue(QStringLiteral("C2"), "GeneratorPath", script);
        setProductValue(QStringLiteral("C2"), "CommandLine", QStringLiteral("[FirstName] [LastName]"));

        const QString generator = folder.file(QStringLiteral("protect"));
        EXPECT_TRUE(QDir().mkpath(generator + QStringLiteral("/CodeGen")));
        EXPECT_TRUE(QFile::copy(QStringLiteral(QUORVANE_CODEGEN_DIR "/good/CodeGen/libCodeGen.so"),
                                KeyGenLibrary::libraryPath(generator)));
        const QString project = folder.file(QStringLiteral("p.arm"));
        QFile projectFile(project);
        EXPECT_TRUE(projectFile.open(QIODevice::WriteOnly));
        projectFile.write("[Project]\r\nCertificateCount=2\r\n[Project#Certificate0]\r\nName=Basic\r\n"
                          "[Project#Certificate1]\r\nName=Pro\r\nSignatureLevel=4\r\n");
        projectFile.close();
        addProduct(QStringLiteral("C3"), QString(), QString());
        setProductValue(QStringLiteral("C3"), "KeyGenerator", 3);
        setProductValue(QStringLiteral("C3"), "GeneratorPath", generator);
        setProductValue(QStringLiteral("C3"), "Project", project);
        setProductValue(QStringLiteral("C3"), "Certificate", QStringLiteral("Pro"));
        for (const QString& product : {QStringLiteral("C2"), QStringLiteral("C3")}) {
            setProductValue(product, "Price", QVariant::fromValue(money(40)));
            setProductValue(product, "VersionNum", 7);
            setProductValue(product, "Version", QStringLiteral("7.0"));
        }
        recordPath = folder.file(QStringLiteral("codegen-record.txt"));
        qputenv("QUORVANE_CODEGEN_RECORD", recordPath.toUtf8());
    }
    ~GenKeyTest() override { qunsetenv("QUORVANE_CODEGEN_RECORD"); }

    static QStringList lines(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QString runFile;
    QString recordPath;
};

} // namespace

// "Gen Key": the custom program gets the buyer from the review's boxes for a new buyer and from the stored
// customer otherwise, and its key is typed; the library's key fills "Registration ID" itself. Either way
// "&Save" makes it an ID of the product, assigned to the buyer and carried by the sale.
TEST_F(GenKeyTest, GenKeyWithTheCustomProgramAndTheKeyLibrary)
{
    const int stored = addFullUser(); // "Old Stored"
    const struct
    {
        const char* label;
        const char* product;
        bool newBuyer;
        QStringList handed; // the program's arguments, or the library's record
        const char* typed;  // typed into "Registration ID" after the program ran
        QString key;        // the ID stored
    } cases[] = {
        {"custom program, new buyer", "C2", true, {"Jo", "Smith"}, "CUSTOM-1", "CUSTOM-1"},
        {"custom program, stored buyer", "C2", false, {"Old", "Stored"}, "CUSTOM-2", "CUSTOM-2"},
        {"key library, new buyer",
         "C3",
         true,
         {"CreateCode3 level=4 user=\"Jo Smith\" key=null lock=0 kind=0 expiry=0 copies=0 other=null"},
         nullptr,
         "KEY-4-0"},
        {"key library, stored buyer",
         "C3",
         false,
         {"CreateCode3 level=0 user=\"Old Stored\" key=null lock=0 kind=0 expiry=0 copies=0 other=null"},
         nullptr,
         "KEY-0-0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(runFile);
        QFile::remove(recordPath);
        MessageBox::clearShown();
        TViewMergedEMailForm& f = open();
        QLineEdit* id = f.edit(QStringLiteral("RegistrationID"));
        if (!c.newBuyer) {
            // The stored customer as he is: no update of his data on saving.
            click(f.newUserBox());
            click(f.updateUserInfoBox());
            chooseByKeys(f.userList(), QString::number(stored));
        }
        chooseByKeys(f.productList(), QLatin1String(c.product));
        // The key generator's layout: no ID list, the button, an ID that can be typed.
        EXPECT_FALSE(f.regIdRecList()->isVisible());
        ASSERT_TRUE(f.genKeyButton()->isVisible());
        ASSERT_TRUE(f.genKeyButton()->isEnabled());
        EXPECT_FALSE(id->isReadOnly());

        const bool custom = QLatin1String(c.product) == QLatin1String("C2");
        QList<KeyGenPromptDriver::Action> answers;
        if (custom) {
            answers << [](TGetKeyGenPromptForm& p) { QTest::mouseClick(p.saveButton(), Qt::LeftButton); };
        } else {
            // The product's "Pro" stands chosen; the second buyer gets "Basic", one row up (another key).
            const bool basic = !c.newBuyer;
            answers << [basic](TGetKeyGenPromptForm& p) {
                if (basic)
                    QTest::keyClick(p.certificateList(), Qt::Key_Up);
                QTest::keyClick(p.certificateList(), Qt::Key_Return);
            } << [](TGetKeyGenPromptForm& p) { QTest::keyClick(p.userNameEdit(), Qt::Key_S, Qt::AltModifier); };
        }
        KeyGenPromptDriver prompts(answers);
        QTest::mouseClick(f.genKeyButton(), Qt::LeftButton);
        EXPECT_EQ(prompts.count(), answers.size());
        // Back in the review, on "Registration ID" (no window manager here gives the review the focus back).
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        EXPECT_EQ(QApplication::focusWidget(), id);
        if (custom) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(runFile); }, 10000));
            EXPECT_EQ(lines(runFile), c.handed);
            EXPECT_TRUE(id->text().isEmpty());
            EXPECT_TRUE(f.genKeyButton()->isEnabled()) << "the program made no key here yet";
            QTest::keyClicks(id, QLatin1String(c.typed));
        } else {
            EXPECT_EQ(lines(recordPath), c.handed);
            EXPECT_EQ(id->text(), c.key);
            EXPECT_FALSE(f.genKeyButton()->isEnabled()) << "a key is there";
        }
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::shownTexts().join(u'\n').toStdString();
        save();

        auto ids = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("ProductIDs.DAT"),
                                              QStringLiteral("ProductIDsTableIndex1"));
        ASSERT_TRUE(ids->findKey({QLatin1String(c.product), c.key}));
        const int idNum = ids->value(QStringLiteral("ProductIDNum")).toInt();
        auto registrations = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Registrations.DAT"));
        registrations->last();
        EXPECT_EQ(registrations->value(QStringLiteral("ProductID")).toString(), QLatin1String(c.product));
        EXPECT_EQ(registrations->value(QStringLiteral("ProductIDNum")).toInt(), idNum);
        const int buyer = registrations->value(QStringLiteral("UserNum")).toInt();
        EXPECT_EQ(ids->value(QStringLiteral("UserNum")).toInt(), buyer);
        if (!c.newBuyer) {
            EXPECT_EQ(buyer, stored);
        } else {
            EXPECT_NE(buyer, stored);
        }
        form.reset();
    }
}

// A currency chosen in the window converts the list price and recalculates the amounts in it, whichever of
// product and currency comes first; the sale keeps the currency; the default currency is back afterwards.
TEST_F(ReviewClicksTest, CurrencyChosenInTheWindowConvertsThePriceAndIsStoredWithTheSale)
{
    auto currencies = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Currency.DAT"));
    QHash<QString, int> currencyNum;
    for (currencies->first(); !currencies->eof(); currencies->next()) {
        const QString name = currencies->value(QStringLiteral("Name")).toString();
        currencyNum.insert(name, currencies->value(QStringLiteral("CurrencyNum")).toInt());
        const double rate = name == u"Euro" ? 0.9 : name == u"English Pound" ? 0.5 : 1.0;
        currencies->edit();
        currencies->setValue(QStringLiteral("ConvertRate"), rate);
        currencies->post();
    }
    const CurrencySymbols before = dm->formats().activeCurrency();
    const int customer = addFullUser();
    addRegistration(customer, QStringLiteral("P2"));

    enum Step
    {
        Product,
        Currency,
        QuantityUp,
        Upgrade
    };
    const struct
    {
        const char* label;
        QList<Step> steps;
        const char* currency;
        QString priceShown, netShown;
        QString price, netIncome;
        int quantity;
    } cases[] = {
        {"product, two licences, then Euro",
         {Product, QuantityUp, Currency},
         "Euro",
         "36,00",
         "72,00",
         "36.00",
         "72.00",
         2},
        {"Euro, then product", {Currency, Product}, "Euro", "36,00", "36,00", "36.00", "36.00", 1},
        {"upgrade in English Pound", {Product, Upgrade, Currency}, "English Pound", "7.50", "7.50", "7.50", "7.50", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MessageBox::clearShown();
        TViewMergedEMailForm& f = open();
        for (Step step : c.steps) {
            switch (step) {
            case Product:
                chooseByKeys(f.productList(), QStringLiteral("P2"));
                break;
            case Currency:
                chooseByKeys(f.currencyList(), QLatin1String(c.currency));
                break;
            case QuantityUp:
                f.quantityBox()->setFocus();
                QTest::keyClick(f.quantityBox(), Qt::Key_Up);
                break;
            case Upgrade:
                click(f.upgradeBox());
                chooseByKeys(f.userList(), QString::number(customer));
                break;
            }
        }
        EXPECT_EQ(f.edit(QStringLiteral("Price"))->text(), c.priceShown);
        EXPECT_EQ(f.edit(QStringLiteral("NetIncome"))->text(), c.netShown);
        EXPECT_EQ(dm->formats().activeCurrency().decimalSymbol, QString(c.priceShown.at(c.priceShown.size() - 3)));
        save();
        EXPECT_EQ(dm->formats().activeCurrency(), before);

        const bool upgrade = c.steps.contains(Upgrade);
        auto sale = upgrade ? onlyRecord("Upgrades.DAT")
                            : TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Registrations.DAT"));
        if (!upgrade)
            sale->last();
        EXPECT_EQ(sale->value(QStringLiteral("Currency")).toInt(), currencyNum.value(QLatin1String(c.currency)));
        EXPECT_EQ(moneyText(*sale, "Price"), c.price);
        EXPECT_EQ(moneyText(*sale, "NetIncome"), c.netIncome);
        EXPECT_EQ(sale->value(QStringLiteral("Quantity")).toInt(), c.quantity);
        form.reset();
    }
}

// An upgrade of a customer with three registrations of the product: the pick dialog lists them with their
// dates as the program writes dates, and the row clicked is the one upgraded.
TEST_F(ReviewClicksTest, PickDialogListsTheRegistrationsAndTheClickedOneIsUpgraded)
{
    const int customer = addFullUser();
    QList<int> registrations;
    for (const QDate& bought : {QDate(2024, 1, 5), QDate(2024, 2, 10), QDate(2024, 3, 15)})
        registrations << add("Registrations.DAT", {{"UserNum", customer},
                                                   {"ProductID", QStringLiteral("P2")},
                                                   {"DateBought", bought},
                                                   {"NumUpgrades", 0},
                                                   {"ProductIndex", productIndexOf(QStringLiteral("P2"))},
                                                   {"UserName", QStringLiteral("Stored")}});
    TViewMergedEMailForm& f = open();
    chooseByKeys(f.productList(), QStringLiteral("P2"));
    click(f.upgradeBox());
    chooseByKeys(f.userList(), QString::number(customer));

    QStringList dates;
    bool picked = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TPickRegRecordForm*>(QApplication::activeModalWidget());
        if (picked || !dialog || !QTest::qWaitForWindowExposed(dialog))
            return;
        picked = true;
        QTableView* grid = dialog->grid();
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            dates << grid->model()->index(row, 3).data().toString();
        const QRect cell = grid->visualRect(grid->model()->index(2, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    poll.start();
    save();
    poll.stop();
    EXPECT_TRUE(picked);
    EXPECT_EQ(dates,
              (QStringList{QStringLiteral("01/05/2024"), QStringLiteral("02/10/2024"), QStringLiteral("03/15/2024")}));
    auto upgrade = onlyRecord("Upgrades.DAT");
    EXPECT_EQ(upgrade->value(QStringLiteral("RegNum")).toInt(), registrations[2]);
    EXPECT_EQ(numUpgrades(registrations[0]) + numUpgrades(registrations[1]), 0);
    EXPECT_EQ(numUpgrades(registrations[2]), 1);
}
