/*
 * Test support for code that handles users and their sales. The constructor prepares the products,
 * and the save helpers then work on the data module's own main cursors, so the record left current
 * by one call is what the next call or the code under test meets. New and edited sales pass
 * through the one SaleRules object held here. A refused new sale is recorded as a test failure,
 * cancelled and answered with 0, while a refused edit is handed back to the caller. The small
 * readers at the end look values up by table, index and key.
 */
#pragma once

#include "catalogue/PoolFixture.h"

#include "customers/SaleRules.h"

#include <QDate>

// A data module with two products (P1 takes entered IDs, P2 numbers its own), users and sales stored through
// the rules, as the windows and the commit of parsed mail store them.
class SalesFixture : public PoolFixture
{
protected:
    // The base class is constructed first and has to have set dm by then, because it is
    // dereferenced here and again by the calls in the body.
    SalesFixture() : rules(*dm)
    {
        addProduct(QStringLiteral("P1"), QStringLiteral("ABC100"), QString());
        addProduct(QStringLiteral("P2"), QStringLiteral("XYZ100"), QString());
        // P2 is not changed and keeps the KeyGenerator that addProduct left it with.
        setProductValue(QStringLiteral("P1"), "KeyGenerator", 0);
    }

    void setProductValue(const QString& productNum, const char* field, const QVariant& value)
    {
        auto products = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Products.DAT"),
                                                   QStringLiteral("ProductTableIndex1"));
        // A failed assertion leaves just this helper, which is why it returns void; the caller
        // goes on with the failure recorded.
        ASSERT_TRUE(products->findKey({productNum}));
        products->edit();
        products->setValue(QLatin1String(field), value);
        products->post();
    }

    // Callers use the result as the UserNum. The country is fixed, so a zip or phone typed into
    // this user later has to fit the U.S.A. forms.
    int addUser(const QString& lastName, const QString& firstName = QStringLiteral("Ann"))
    {
        return add("Users.DAT",
                   {{"LastName", lastName}, {"FirstName", firstName}, {"Country", QStringLiteral("U.S.A.")}});
    }

    // Tells the writes that change records from other statements, so a test can count them and
    // fail a chosen one. Leading blanks and letter case do not matter.
    static bool isDataWrite(const QString& sql)
    {
        const QString s = sql.trimmed().toUpper();
        return s.startsWith(QLatin1String("INSERT")) || s.startsWith(QLatin1String("UPDATE")) ||
               s.startsWith(QLatin1String("DELETE"));
    }

    // A registration inserted in the main cursor and saved through the rules; its RegNum, 0 when refused.
    int saveNewRegistration(int userNum, const QString& product, int idNum, bool fraud, const QString& enteredId = {})
    {
        TmeDBISAMTable& reg = *dm->RegistrationTable;
        reg.insert();
        put(reg, {{"UserNum", userNum}, {"ProductID", product}, {"Fraud", fraud}});
        // With 0 the field is left untouched and the sale reaches the rules without an ID.
        if (idNum > 0)
            reg.setValue(QStringLiteral("ProductIDNum"), idNum);
        // A filled result means refused. ADD_FAILURE is used because an ASSERT cannot return from
        // a function with a result, and the cancel ends the insert so that the cursor is free for
        // the next sale.
        if (const auto failure = rules.save(SaleRules::Kind::Registration, reg, enteredId)) {
            ADD_FAILURE() << failure->message.toStdString();
            dm->saveCancel(reg);
            return 0;
        }
        return reg.value(QStringLiteral("RegNum")).toInt();
    }

    // An upgrade of the registration inserted under it in the main cursors and saved; its UpgradeNum.
    int saveNewUpgrade(int regNum, int idNum, bool fraud, const QString& enteredId = {})
    {
        // The parent has to be current before the insert, since regNum is not handed to the
        // upgrade in any other way.
        EXPECT_TRUE(dm->RegistrationTable->findKey({regNum}));
        TmeDBISAMTable& upgrade = *dm->UpgradeTable;
        upgrade.insert();
        upgrade.setValue(QStringLiteral("Fraud"), fraud);
        // Unlike in saveNewRegistration, 0 writes a null here, and a negative number leaves the
        // field as the insert set it.
        if (idNum >= 0)
            upgrade.setValue(QStringLiteral("ProductIDNum"), idNum > 0 ? QVariant(idNum) : QVariant());
        if (const auto failure = rules.save(SaleRules::Kind::Upgrade, upgrade, enteredId)) {
            ADD_FAILURE() << failure->message.toStdString();
            dm->saveCancel(upgrade);
            return 0;
        }
        return upgrade.value(QStringLiteral("UpgradeNum")).toInt();
    }

    // Edits a saved sale in its main cursor: a new ID (-1 keeps it, 0 clears it) and fraud mark.
    std::optional<SaleRules::Failure> editSale(SaleRules::Kind kind, int number, int idNum, bool fraud,
                                               const QString& enteredId = {})
    {
        TmeDBISAMTable& sale = kind == SaleRules::Kind::Registration ? *dm->RegistrationTable : *dm->UpgradeTable;
        if (kind == SaleRules::Kind::Upgrade) {
            // The stored upgrade tells which registration it belongs to. That one is made current
            // first, then the upgrade cursor is walked until the number matches.
            const int regNum = valueOf("Upgrades.DAT", "UpgradeTableIndex1", number, "RegNum").toInt();
            EXPECT_TRUE(dm->RegistrationTable->findKey({regNum}));
            for (sale.first(); !sale.eof() && sale.value(QStringLiteral("UpgradeNum")).toInt() != number;)
                sale.next();
        } else {
            EXPECT_TRUE(sale.findKey({number}));
        }
        // The search loop also stops when the number is not found, and this is where that shows.
        EXPECT_FALSE(sale.eof());
        sale.edit();
        if (idNum >= 0)
            sale.setValue(QStringLiteral("ProductIDNum"), idNum > 0 ? QVariant(idNum) : QVariant());
        sale.setValue(QStringLiteral("Fraud"), fraud);
        // A refusal is not cancelled here; the caller has to end the edit.
        return rules.save(kind, sale, enteredId);
    }

    // Returns -1 for an unknown product. A cursor of its own is used, so the lookup does not
    // depend on where other cursors stand.
    int productIndexOf(const QString& productNum)
    {
        auto products = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Products.DAT"),
                                                   QStringLiteral("ProductTableIndex1"));
        return products->findKey({productNum}) ? products->value(QStringLiteral("ProductIndex")).toInt() : -1;
    }

    // A null result stands for an ID that no user holds.
    QVariant idUser(int idNum) { return valueOf("ProductIDs.DAT", "ProdIDS", idNum, "UserNum"); }
    bool idFraud(int idNum) { return valueOf("ProductIDs.DAT", "ProdIDS", idNum, "Fraud").toBool(); }
    bool userFraud(int userNum) { return valueOf("Users.DAT", "UserTableIndex1", userNum, "Fraud").toBool(); }
    int numUpgrades(int regNum)
    {
        return valueOf("Registrations.DAT", "RegistrationTableIndex1", regNum, "NumUpgrades").toInt();
    }

    SaleRules rules;
};
