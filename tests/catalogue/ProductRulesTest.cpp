/*
 * Checks the product rules directly on an inserted record of the product table. The first test
 * builds an acceptable record, spoils it per case and compares the field and message that
 * checkProduct reports. The second gives expireInKeyValid a text and a decimal symbol, with no
 * record at all. No case posts its record, so the cases stay independent of each other.
 */
#include "support/ProgramFixture.h"

#include "catalogue/ProductRules.h"
#include "datamodule/DataMod.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <memory>

namespace {
// A data module on a fresh program folder; the rules run on its cursors without a window.
using ProductRulesTest = ProgramFixture;

TEST_F(ProductRulesTest, ProductChecksNameTheFirstFailingFieldWithItsMessage)
{
    const QString required = ProductRules::RequiredText;
    const QString bad = ProductRules::BadExpireText;
    // The case values are written over these, so a null there removes one field from an otherwise
    // acceptable record. Price and UpgradePrice are not listed: the accepted cases pass without
    // them only if a new insert already holds a value in both.
    const Values complete{{"ProductNum", "P1"}, {"ProductName", "Widget"}, {"Version", "1.0"}, {"RegID", "A-1"}};
    struct Case
    {
        const char* label;
        int kind;
        Values values;
        QString failedField; // empty: accepted
        QString message;
        QChar decimal = QLatin1Char('.');
    };
    // "no name before no version" spoils two fields at once to pin the order of the checks. The
    // last case shows that the expiry text is judged by kind: 30d is refused for kind 3 but passes
    // for kind 2.
    const Case cases[] = {
        {"no product #", 1, {{"ProductNum", QVariant()}}, "ProductNum", required},
        {"empty product # text", 1, {{"ProductNum", ""}}, "ProductNum", required},
        {"no name", 1, {{"ProductName", QVariant()}}, "ProductName", required},
        {"no version", 1, {{"Version", QVariant()}}, "Version", required},
        {"no name before no version",
         1,
         {{"ProductName", QVariant()}, {"Version", QVariant()}},
         "ProductName",
         required},
        {"kind 1 without first reg ID", 1, {{"RegID", QVariant()}}, "RegID", required},
        {"kind 0 without first reg ID", 0, {{"RegID", QVariant()}}, "", ""},
        {"no price", 0, {{"Price", QVariant()}}, "Price", required},
        {"no upgrade price", 0, {{"UpgradePrice", QVariant()}}, "UpgradePrice", required},
        {"kind 3 without project", 3, {{"Project", QVariant()}}, "Project", required},
        {"expire 30", 3, {{"Project", "p.arm"}, {"ExpireInKey", "30"}}, "", ""},
        {"expire 2.5", 3, {{"Project", "p.arm"}, {"ExpireInKey", "2.5"}}, "", ""},
        {"expire 2.5 with a decimal comma",
         3,
         {{"Project", "p.arm"}, {"ExpireInKey", "2.5"}},
         "",
         "",
         QLatin1Char(',')},
        {"expire 2026.12.31", 3, {{"Project", "p.arm"}, {"ExpireInKey", "2026.12.31"}}, "", ""},
        {"expire 2026.1.5", 3, {{"Project", "p.arm"}, {"ExpireInKey", "2026.1.5"}}, "ExpireInKey", bad},
        {"expire 1.2.3.4", 3, {{"Project", "p.arm"}, {"ExpireInKey", "1.2.3.4"}}, "ExpireInKey", bad},
        {"expire 30d", 3, {{"Project", "p.arm"}, {"ExpireInKey", "30d"}}, "ExpireInKey", bad},
        {"expire 2026.02.30", 3, {{"Project", "p.arm"}, {"ExpireInKey", "2026.02.30"}}, "ExpireInKey", bad},
        {"expire 30d with kind 2", 2, {{"ExpireInKey", "30d"}}, "", ""},
    };
    TmeDBISAMTable& p = *dm->ProductTable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        p.insert();
        for (const auto& [f, v] : complete)
            p.setValue(QLatin1String(f), v);
        p.setValue(QStringLiteral("KeyGenerator"), c.kind);
        for (const auto& [f, v] : c.values)
            p.setValue(QLatin1String(f), v);
        const std::optional<ProductRules::Failure> failure = ProductRules::checkProduct(p, c.decimal);
        if (c.failedField.isEmpty()) {
            // The streamed part is evaluated only when the expectation fails, so the optional is
            // read only while it holds a failure.
            EXPECT_FALSE(failure.has_value()) << failure->field.toStdString();
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->field, c.failedField);
            EXPECT_EQ(failure->message, c.message);
        }
        // Ends the insert without storing it, so the next case starts from a new record.
        dm->saveCancel(p);
    }
}

TEST_F(ProductRulesTest, ExpireInKeyFormsFollowTheDecimalSymbol)
{
    struct Case
    {
        const char* text;
        QChar decimal;
        bool valid;
    };
    // 2.5 is accepted under either decimal symbol. 2026.13.01 has the shape of a date but no such
    // month exists, 3.0. ends in a stray dot, and the last text is a digit outside ASCII, which
    // does not count as a number here.
    const Case cases[] = {{"30", QLatin1Char('.'), true},          {"2.5", QLatin1Char('.'), true},
                          {"2.5", QLatin1Char(','), true},         {"2026.12.31", QLatin1Char('.'), true},
                          {"2026.13.01", QLatin1Char('.'), false}, {"", QLatin1Char('.'), false},
                          {"3.0.", QLatin1Char('.'), false},       {"\u0663", QLatin1Char('.'), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProductRules::expireInKeyValid(QString::fromUtf8(c.text), c.decimal), c.valid);
    }
}
} // namespace
