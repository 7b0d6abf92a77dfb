#include "catalogue/IdSuccessor.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

TEST(IdSuccessor, StepsUnderEachRule)
{
    struct Case
    {
        int rule;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {1, "ABC100", "ABC101"},
        {1, "ABC0999", "ABC1000"},
        {1, "ABC999", "ABC1000"},
        {1, "9", "10"},
        {1, "12-AB-09X", "12-AB-10X"}, // the last run of digits, wherever it stands
        {1, "A9Z9", "A9Z10"},
        {1, "azZ", "azZ"}, // nothing to count
        {1, "", ""},
        {2, "ab12", "ab13"},
        {2, "ab19", "ab20"},
        {2, "ab99", "ac00"},
        {2, "az99", "ba00"},
        {2, "zz", "aaa"},
        {2, "99", "100"},
        {2, "ABC999", "ABC1000"}, // upper-case letters do not count under rule 2
        {2, "x-9", "y-0"},        // the carry passes over other characters
        {2, "z-9", "aa-0"},
        {2, "Key-z9", "Kez-a0"},
        {2, "--", "--"},
        {3, "AB99", "AC00"},
        {3, "ZZ9", "AAA0"},
        {3, "ab9", "ab10"}, // lower-case letters do not count under rule 3
        {3, "K-Z", "L-A"},
        {3, "Z-Z", "AA-A"},
        {0, "ABC1", "ABC1"},
        {4, "ABC1", "ABC1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << c.rule << " " << c.value);
        EXPECT_EQ(IdSuccessor::next(QString::fromUtf8(c.value), c.rule), QString::fromUtf8(c.expected));
    }
}

TEST(IdSuccessor, SequencesNeverRepeat)
{
    for (int rule = 1; rule <= 3; ++rule) {
        SCOPED_TRACE(rule);
        QString value = rule == 3 ? QStringLiteral("X-Y8") : QStringLiteral("x-y8");
        QSet<QString> seen{value};
        for (int i = 0; i < 2000; ++i) {
            value = IdSuccessor::next(value, rule);
            ASSERT_FALSE(seen.contains(value)) << value.toStdString();
            seen.insert(value);
        }
    }
}

TEST(IdSuccessor, NextIdAndPasswordOfAProduct)
{
    IdSuccessor::ProductIdRules product{QStringLiteral("ABC100"), QStringLiteral("pw1"), 1, 1};

    // The first ID of a product is its first ID itself.
    IdSuccessor::NextId next = IdSuccessor::nextIdAndPassword(product, {});
    EXPECT_EQ(next.RegistrationID, QStringLiteral("ABC100"));
    EXPECT_EQ(next.InstallPassword, QStringLiteral("pw1"));

    // Then the newest ID and the newest non-empty password advance.
    const QList<IdSuccessor::ExistingId> existing = {{QStringLiteral("ABC100"), QStringLiteral("pw1")},
                                                     {QStringLiteral("ABC105"), QStringLiteral("pw7")},
                                                     {QStringLiteral("ABC101"), QString()}};
    next = IdSuccessor::nextIdAndPassword(product, existing);
    EXPECT_EQ(next.RegistrationID, QStringLiteral("ABC102"));
    EXPECT_EQ(next.InstallPassword, QStringLiteral("pw8"));

    // No password anywhere: the first password advances.
    next = IdSuccessor::nextIdAndPassword(product, {{QStringLiteral("ABC100"), QString()}});
    EXPECT_EQ(next.InstallPassword, QStringLiteral("pw2"));

    // Rule 0 keeps the first values.
    product.RegIDAddRule = 0;
    product.PasswordAddRule = 0;
    next = IdSuccessor::nextIdAndPassword(product, existing);
    EXPECT_EQ(next.RegistrationID, QStringLiteral("ABC100"));
    EXPECT_EQ(next.InstallPassword, QStringLiteral("pw1"));

    // An empty first ID gives an empty code.
    product = {QString(), QString(), 1, 1};
    EXPECT_EQ(IdSuccessor::nextIdAndPassword(product, {}).RegistrationID, QString());
}

} // namespace
