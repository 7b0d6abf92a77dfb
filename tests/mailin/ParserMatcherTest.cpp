/*
 * Feeds a table of parser lists and mails to ParserMatcher::match and compares the number of the
 * parser it picks. Each row is one rule of the choice: the sender narrows the candidates first,
 * then the subject is tested on them in order. No files or store are needed, since the parsers are
 * built in memory.
 */
#include "mailin/ParserMatcher.h"

#include <gtest/gtest.h>

namespace {

ParserDefinition parser(int number, const char* from, const char* subject, bool partial)
{
    ParserDefinition p;
    p.ParserNum = number;
    p.Description = QStringLiteral("P") + QString::number(number);
    p.FromEmail = QString::fromUtf8(from);
    p.Subject = QString::fromUtf8(subject);
    p.PartialMatch = partial;
    return p;
}

struct MatchCase
{
    const char* label;
    QList<ParserDefinition> parsers;
    const char* sender;
    const char* subject;
    // As 0 stands for no match, no row may give a parser the number 0.
    int expected; // ParserNum, 0 for none
};

TEST(ParserMatcher, ChoosesByAddressThenSubject)
{
    const QList<ParserDefinition> senderAndFallback = {parser(1, "sales@shop.example", "Sale", false),
                                                       parser(2, "", "Sale", false)};
    // A stranger gets a fallback only if some parser has an empty sender. With a@x alone, mail
    // from b@x finds nothing; once an empty-sender parser exists, the one naming a@x is a
    // candidate too, but after it. List order does not count: 7, 3, 5 with equal senders gives 3.
    const MatchCase cases[] = {
        {"partial subject", {parser(1, "a@x", "order", true)}, "a@x", "Order 1234 from Shop", 1},
        {"exact subject refuses a part", {parser(1, "a@x", "order", false)}, "a@x", "Order 1234 from Shop", 0},
        {"exact subject ignores case",
         {parser(1, "a@x", "order 1234 from shop", false)},
         "a@x",
         "ORDER 1234 FROM SHOP",
         1},
        {"empty subject never matches partially", {parser(1, "a@x", "", true)}, "a@x", "Anything", 0},
        {"empty subject matches an empty subject exactly", {parser(1, "a@x", "", false)}, "a@x", "", 1},
        {"named sender, any letter case", senderAndFallback, "SALES@Shop.Example", "sale", 1},
        {"other sender falls back", senderAndFallback, "other@x", "Sale", 2},
        {"named sender, no fallback to others", senderAndFallback, "sales@shop.example", "Refund", 0},
        {"no parser without sender: nothing for strangers", {parser(1, "a@x", "Sale", false)}, "b@x", "Sale", 0},
        {"fallback candidates include parsers naming other senders",
         {parser(1, "a@x", "Refund", false), parser(2, "", "Sale", false)},
         "b@x",
         "Refund",
         1},
        {"fallback tries the empty sender first",
         {parser(1, "a@x", "Sale", false), parser(2, "", "Sale", false)},
         "b@x",
         "Sale",
         2},
        {"same sender in ParserNum order",
         {parser(7, "a@x", "Sale", true), parser(3, "A@X", "Sale", true), parser(5, "a@x", "Sale", true)},
         "a@x",
         "Sale 1",
         3},
        {"first passing candidate wins",
         {parser(3, "a@x", "Other", true), parser(5, "a@x", "Sale", true)},
         "a@x",
         "Sale 1",
         5},
        {"no parsers", {}, "a@x", "Sale", 0},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The result is a plain pointer that is null when nothing matches, so it is tested before
        // ParserNum is read.
        const ParserDefinition* found =
            ParserMatcher::match(c.parsers, QString::fromUtf8(c.sender), QString::fromUtf8(c.subject));
        EXPECT_EQ(found ? found->ParserNum : 0, c.expected);
    }
}

} // namespace
