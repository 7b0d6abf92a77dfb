// The parse engine over generated order mails, against a plain std::string_view::find loop that looks
// for the same texts in the same bodies. Prints MB/s per rule pass, the whole parser's MB/s and each
// ratio to the plain loop.
// Usage: engines_bench [mails=10000] [repeats=5]

#include "mailin/BodyText.h"
#include "mailin/ParseEngine.h"

#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A small deterministic generator, so every run parses the same mails.
class Random
{
public:
    // Steps a linear congruential generator whose 64-bit state wraps around by unsigned
    // arithmetic. The top 31 bits are used because the low bits of such a generator repeat after
    // short periods. The result lies in 0 to bound - 1, and bound must not be 0.
    unsigned next(unsigned bound)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(m_state >> 33) % bound;
    }
    // The array's length is deduced, so a list can grow without a count to keep in step; the
    // reference points into the array itself.
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) { return items[next(N)]; }

private:
    unsigned long long m_state = 0x5eed;
};

const char* const FirstNames[] = {"Ann", "John", "Maria", "Peter", "Olga", "Ken", "Lucia", "Tom"};
const char* const LastNames[] = {"Smith", "Jones", "Garcia", "Novak", "Berg", "Tanaka", "Rossi", "Okafor"};
const char* const Cities[] = {"Springfield", "Riverton", "Lakeside", "Fairview", "Greenville", "Madison"};
const char* const States[] = {"IL", "WA", "NY", "TX", "OR", "MA"};
const char* const Products[] = {"QV-01", "QV-02", "QV-PRO", "QV-SITE", "QV-UPG"};
const char* const Filler[] = {
    "Thank you for shopping with us. Your order has been received and is being processed by our team.",
    "Please keep this message for your records; you will need the order number for any question.",
    "If you did not place this order, contact our support desk within fourteen days of purchase.",
    "Downloads are available for twelve months from the date of purchase at the address below.",
    "Our customer service is open Monday to Friday, nine to five, except on public holidays.",
};

// One order notification of about 2 KB, lines ending in CR as the engine reads a body.
std::string orderMail(Random& r, int number)
{
    // The labels written here are the tokens orderParser() searches for, so a change to one needs
    // the same change there. The e-mail and country labels differ from their rules in letter case,
    // which those two rules ignore.
    std::string m;
    auto line = [&m](const std::string& text) { m += text + '\r'; };
    line("Dear merchant,");
    line("");
    for (int i = 0; i < 3; ++i)
        line(r.pick(Filler));
    line("");
    line("Order Number: " + std::to_string(100000 + number));
    line("Order Date: " + std::to_string(1 + r.next(12)) + "/" + std::to_string(1 + r.next(28)) + "/2005");
    line("Last Name: " + std::string(r.pick(LastNames)));
    line("First Name: " + std::string(r.pick(FirstNames)));
    line("E-Mail: buyer" + std::to_string(number) + "@example.org");
    // The number has 7 digits whatever is drawn, which makes the phone text 14 characters long,
    // the length its rule copies.
    line("Phone: +1 555 " + std::to_string(1000000 + r.next(8999999)));
    line("");
    line("Ship To:");
    line(std::to_string(1 + r.next(999)) + " Main Street");
    if (r.next(2) == 0)
        line("Suite " + std::to_string(1 + r.next(99)));
    line(std::string(r.pick(Cities)) + ", " + r.pick(States) + " " + std::to_string(10000 + r.next(89999)));
    line("USA");
    line("");
    for (int i = 0; i < 4; ++i)
        line(r.pick(Filler));
    line("");
    const int items = 1 + static_cast<int>(r.next(3));
    for (int i = 0; i < items; ++i)
        line("Item " + std::to_string(i + 1) + ": product ID: " + r.pick(Products) +
             " quantity: " + std::to_string(1 + r.next(5)) + " price: " + std::to_string(10 + r.next(90)) + ".95 USD");
    line("Total: " + std::to_string(20 + r.next(300)) + ".85 USD");
    line("Registration Code");
    line("RC-" + std::to_string(r.next(999999)) + "-" + std::to_string(r.next(999999)));
    line("");
    // Pads the body to at least 1900 characters before the country line goes on, so the search for
    // that last label has to cross nearly the whole mail.
    while (m.size() < 1900)
        line(r.pick(Filler));
    line("Country of sale: USA");
    return m;
}

// Sets only what the rules have in common; a rule that needs a row, a column, a length or an
// until-found text gets it from orderParser() afterwards, and the remaining fields keep the
// defaults of ParserRule.
ParserRule rule(int positioning, int dataRules, const char* token, const char* item, int group)
{
    ParserRule r;
    r.Positioning = positioning;
    r.DataRules = dataRules;
    r.Token = withEndMarker(QString::fromLatin1(token));
    r.DataItem = QString::fromLatin1(item);
    r.DataItemTable = group;
    return r;
}

// The 12 rules of a typical order parser: most positionings and data rules, both search options.
QList<ParserRule> orderParser()
{
    // The order matters beyond parsing: main() pairs these rules with the plain searches by index
    // and changes the tokens at 4 (e-mail) and 11 (country).
    QList<ParserRule> rules;
    rules << rule(1, 2, "Order Number: ", "RegistrationID", 2);
    rules << rule(1, 2, "Order Date: ", "DateBought", 1);
    rules << rule(1, 2, "Last Name: ", "LastName", 0);
    ParserRule first = rule(1, 1, "First Name: ", "FirstName", 0);
    first.UntilFound = QStringLiteral("\r");
    rules << first;
    ParserRule mail = rule(1, 2, "e-mail: ", "EMail", 0);
    mail.MatchCaseSensitive = false;
    rules << mail;
    ParserRule phone = rule(1, 0, "Phone: ", "Phone", 0);
    phone.CopyChars = 14;
    rules << phone;
    ParserRule address = rule(5, 5, "Ship To:", "Full Address (Type 2)", 0);
    address.Row = 1;
    rules << address;
    ParserRule product = rule(1, 1, "product ID: ", "ProductID", 1);
    product.UntilFound = QStringLiteral(" ");
    rules << product;
    ParserRule quantity = rule(4, 0, "quantity", "Quantity", 1);
    // The token stops before the colon, so two characters, ": ", lie between it and the number.
    // Quantities run from 1 to 5, so one character holds them.
    quantity.Col = 2;
    quantity.CopyChars = 1;
    rules << quantity;
    ParserRule price = rule(1, 1, "USD", "Price", 1);
    // The price stands before its token: in "price: 42.95 USD" the search finds "USD" and goes
    // back to "price: ".
    price.ForwardCopy = false;
    price.UntilFound = QStringLiteral("price: ");
    rules << price;
    ParserRule code = rule(6, 2, "Registration Code", "InstallPassword", 2);
    // The code stands on the line after the heading, not behind the token.
    code.Row = 1;
    rules << code;
    ParserRule country = rule(1, 0, "country of sale:", "Country", 0);
    country.MatchCaseSensitive = false;
    country.MatchWholeWords = true;
    // The token has no space at its end, so the four characters are the space and "USA".
    country.CopyChars = 4;
    rules << country;
    return rules;
}

// The plain loop's work for one rule: find the token Match times, then the until-found text.
struct PlainSearch
{
    std::string token;
    std::string until;
    int match = 1;
    bool forward = true;
};

// The values fill PlainSearch by position, so they must stay in the order of its fields. The end
// markers come off because the plain loop searches for the bare text.
PlainSearch plainSearchOf(const ParserRule& rule)
{
    return {withoutEndMarker(rule.Token).toStdString(), withoutEndMarker(rule.UntilFound).toStdString(), rule.Match,
            rule.ForwardCopy};
}

// Only finds texts and copies nothing, so the engine's ratio also carries its work of taking out
// the values. The sum of positions gives the searches a result that is used.
std::size_t plainPass(const std::vector<std::string>& bodies, const PlainSearch& s)
{
    std::size_t sink = 0;
    for (const std::string& b : bodies) {
        const std::string_view body(b);
        std::size_t m = body.find(s.token);
        // The first find was match 1, so counting starts at 2: for Match 3 two more searches run.
        // The npos test has to come before the next search, as npos + 1 wraps to 0 and would start
        // over at the beginning of the body.
        for (int i = 2; i <= s.match && m != std::string_view::npos; ++i)
            m = body.find(s.token, m + 1);
        if (m == std::string_view::npos)
            continue;
        sink += m;
        // Forward, the search starts behind the token; backward, it starts at the token and goes
        // towards the beginning. A text not found adds npos, which merely wraps the unsigned sum.
        if (!s.until.empty())
            sink += s.forward ? body.find(s.until, m + s.token.size()) : body.rfind(s.until, m);
    }
    return sink;
}

// The best of repeats runs, in seconds.
template <typename Pass> double best(int repeats, Pass pass)
{
    // Starts at the largest double so that the first run replaces it; repeats must be at least 1
    // for a real time to come back.
    double fastest = std::numeric_limits<double>::max();
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        pass();
        fastest = std::min(fastest, double(timer.nsecsElapsed()) / 1e9);
    }
    return fastest;
}

// Being volatile, it has to be written, which keeps the compiler from dropping passes whose
// results nobody reads.
volatile std::size_t g_sink = 0;

} // namespace

// Makes the mails once, then times the plain run of the whole parser, the traced run, the plain
// loop, the building of the body model and finally each rule on its own. Every speed divides the
// same mail size by the best time, so the ratios are ratios of times, and above 1 means slower
// than the base.
int main(int argc, char** argv)
{
    const int mails = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;

    // One generator serves all mails in turn, so a larger count adds mails at the end and leaves
    // the earlier ones as they were.
    Random random;
    std::vector<std::string> plainBodies;
    std::size_t totalBytes = 0;
    for (int i = 0; i < mails; ++i) {
        plainBodies.push_back(orderMail(random, i));
        totalBytes += plainBodies.back().size();
    }
    QStringList texts;
    for (const std::string& b : plainBodies)
        texts << QString::fromLatin1(b.data(), static_cast<qsizetype>(b.size()));
    // Counted in the bytes of the plain bodies for both sides, although the engine reads the same
    // characters as QString with two bytes each.
    const double mb = double(totalBytes) / 1e6;
    std::printf("%d mails, %.1f MB, %.0f bytes a mail on average, best of %d runs\n", mails, mb,
                double(totalBytes) / mails, repeats);

    const QList<ParserRule> rules = orderParser();

    // Whole parser, as a mail is parsed: the body model is built, then the 12 rules run.
    std::size_t delivered = 0;
    const double parser = best(repeats, [&] {
        // Reset in every repeat, so the printed count is that of one pass over the mails.
        delivered = 0;
        for (const QString& text : texts) {
            const BodyText body(text);
            delivered += static_cast<std::size_t>(ParseEngine::runRules(body, rules).entries().size());
        }
    });
    // The traced run (the rules editor's test bench) beside the plain one: the plain run must not pay for it.
    std::size_t traced = 0;
    const double tracedParser = best(repeats, [&] {
        traced = 0;
        for (const QString& text : texts) {
            const BodyText body(text);
            ParsedValues values;
            ParseEngine::traceRules(body, rules, &values);
            traced += static_cast<std::size_t>(values.entries().size());
        }
    });
    std::printf("%-34s %9.1f MB/s  plain run %9.1f MB/s  traced/plain %5.2f  (%zu values, plain %zu)\n",
                "traced run (12 rules)", mb / tracedParser, mb / parser, tracedParser / parser, traced, delivered);

    std::vector<PlainSearch> plain;
    for (const ParserRule& r : rules)
        plain.push_back(plainSearchOf(r));
    // The plain loop has no letter-case option: it looks for those tokens as the mails write them.
    plain[4].token = "E-Mail: ";
    // These indexes follow the order of orderParser(). Without the two replacements the
    // case-sensitive find would miss both labels, scan each body to its end and skip the
    // until-found step.
    plain[11].token = "Country of sale:";
    // Takes one rule through all the bodies before the next, while the engine above runs all its
    // rules on one mail at a time.
    const double plainParser = best(repeats, [&] {
        for (const PlainSearch& s : plain)
            g_sink = g_sink + plainPass(plainBodies, s);
    });
    std::printf("%-34s %9.1f MB/s  plain %9.1f MB/s  ratio %5.2f  (%zu values delivered)\n", "whole parser (12 rules)",
                mb / parser, mb / plainParser, parser / plainParser, delivered);

    // Each rule on its own over bodies built beforehand (letter-case folding already done).
    std::vector<BodyText> bodies;
    bodies.reserve(texts.size());
    for (const QString& text : texts)
        bodies.emplace_back(text);
    const double build = best(repeats, [&] {
        // Reading the line count into the sink keeps each freshly built model from being optimised
        // away.
        for (const QString& text : texts)
            g_sink = g_sink + static_cast<std::size_t>(BodyText(text).lineCount());
    });
    std::printf("%-34s %9.1f MB/s\n", "body model (line starts)", mb / build);

    double worst = 0;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const ParserRule& r = rules[i];
        int hits = 0;
        const double engine = best(repeats, [&] {
            hits = 0;
            // The bodies are only read here, so every rule and every repeat works on the same
            // prebuilt models; the values object is new for each body and collects nothing from
            // earlier ones.
            for (const BodyText& body : bodies) {
                ParsedValues values;
                hits += ParseEngine::runRule(body, r, values) ? 1 : 0;
            }
        });
        // plain was filled from rules in order, so index i names the same rule on both sides.
        const double base =
            best(repeats, [&] { g_sink = g_sink + plainPass(plainBodies, plain[static_cast<std::size_t>(i)]); });
        worst = std::max(worst, engine / base);
        // The rule number is padded to two places and the token cut to 12 characters, so the first
        // label reads "rule  1 (pos 1, data 2) Order Number" and the columns stay aligned.
        const QString label = QStringLiteral("rule %1 (pos %2, data %3) %4")
                                  .arg(i + 1, 2)
                                  .arg(r.Positioning)
                                  .arg(r.DataRules)
                                  .arg(withoutEndMarker(r.Token).trimmed().left(12));
        std::printf("%-34s %9.1f MB/s  plain %9.1f MB/s  ratio %5.2f  (%d of %d delivered)\n",
                    label.toLatin1().constData(), mb / engine, mb / base, engine / base, hits, mails);
    }
    // The goal is only printed; the exit code is 0 whatever the ratios are.
    std::printf("worst rule ratio %.2f, whole parser ratio %.2f (goal: within 4)\n", worst, parser / plainParser);
    return 0;
}
