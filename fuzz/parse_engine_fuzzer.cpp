// Builds one parser rule from the fuzz input (positioning, data rule, row, column, match, copy count,
// direction, search options, token and until-found texts, data item) and runs it over a body made of
// the rest of the input. Checks that every delivered value is a piece of the body and that the body's
// search agrees with a plain reference search. Then matches a few parsers made from the input
// against a sender and subject.

#include "mailin/BodyText.h"
#include "mailin/DataItemCatalogue.h"
#include "mailin/ParseEngine.h"
#include "mailin/ParserMatcher.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString textOf(const std::string& bytes, bool utf8)
{
    const auto size = static_cast<qsizetype>(bytes.size());
    return utf8 ? QString::fromUtf8(bytes.data(), size) : QString::fromLatin1(bytes.data(), size);
}

// A row, column, match or count: usually small, sometimes anything a parser file could carry.
int number(FuzzedDataProvider& in, int low, int high)
{
    return in.ConsumeBool() ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange<int>(low, high);
}

bool isWordCharacter(const QString& text, qsizetype i)
{
    return i >= 0 && i < text.size() && (text[i].isLetter() || text[i].isDigit());
}

// The search as the rules define it, one position after the other.
qsizetype referenceFind(const QString& text, const QString& needle, qsizetype start, qsizetype span,
                        BodyText::SearchOptions options)
{
    if (needle.isEmpty() || span <= 0)
        return BodyText::NotFound;
    if (start < 0) {
        span += start;
        start = 0;
    }
    const qsizetype end = std::min(text.size(), start + span);
    for (qsizetype q = start; q + needle.size() <= end; ++q) {
        bool same = true;
        for (qsizetype i = 0; same && i < needle.size(); ++i)
            same = options.caseSensitive ? text[q + i] == needle[i]
                                         : text[q + i].toCaseFolded() == needle[i].toCaseFolded();
        if (same &&
            (!options.wholeWords || (!isWordCharacter(text, q - 1) && !isWordCharacter(text, q + needle.size()))))
            return q;
    }
    return BodyText::NotFound;
}

ParserRule ruleFrom(FuzzedDataProvider& in, bool utf8)
{
    ParserRule rule;
    rule.Positioning = in.ConsumeIntegralInRange<int>(-1, 7);
    rule.DataRules = in.ConsumeIntegralInRange<int>(-1, 8);
    rule.Row = number(in, -4, 8);
    rule.Col = number(in, -8, 24);
    rule.Match = number(in, 0, 4);
    rule.CopyChars = number(in, -2, 40);
    rule.ForwardCopy = in.ConsumeBool();
    rule.MatchCaseSensitive = in.ConsumeBool();
    rule.MatchWholeWords = in.ConsumeBool();
    rule.UntilFoundCaseSensitive = in.ConsumeBool();
    rule.UntilFoundWholeWords = in.ConsumeBool();
    rule.DataItemTable = in.ConsumeIntegralInRange<int>(-1, 3);
    const bool tokenMarker = in.ConsumeBool();
    const bool untilMarker = in.ConsumeBool();
    const bool catalogueName = in.ConsumeBool();
    const int nameIndex = in.ConsumeIntegralInRange<int>(0, 20);

    rule.Token = textOf(in.ConsumeRandomLengthString(24), utf8);
    if (tokenMarker)
        rule.Token += QChar(EndMarker);
    rule.UntilFound = textOf(in.ConsumeRandomLengthString(12), utf8);
    if (untilMarker)
        rule.UntilFound += QChar(EndMarker);
    const QStringList names = rule.DataItemTable >= 0 && rule.DataItemTable <= 2
                                  ? DataItemCatalogue::names(static_cast<DataItemGroup>(rule.DataItemTable))
                                  : QStringList();
    if (catalogueName && !names.isEmpty())
        rule.DataItem = names[nameIndex % names.size()].toLower();
    else
        rule.DataItem = textOf(in.ConsumeRandomLengthString(12), utf8);
    return rule;
}

// start and span are taken around the body's length: a little before, inside, a little past.
void checkSearch(const BodyText& body, const ParserRule& rule, std::int16_t startChoice, std::int16_t spanChoice)
{
    const QString needle = withoutEndMarker(rule.Token);
    const BodyText::SearchOptions options{rule.MatchCaseSensitive, rule.MatchWholeWords};
    const qsizetype start = startChoice % (body.length() + 8) - 4;
    const qsizetype span = spanChoice % (body.length() + 8) - 2;
    if (body.find(needle, start, span, options) != referenceFind(body.text(), needle, start, span, options))
        std::abort();
    if (body.findFrom(needle, 0, options) != referenceFind(body.text(), needle, 0, body.length(), options))
        std::abort();
}

void checkMatching(FuzzedDataProvider& in, bool utf8)
{
    QList<ParserDefinition> parsers;
    const int count = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < count; ++i) {
        ParserDefinition p;
        p.ParserNum = in.ConsumeIntegralInRange<int>(0, 9);
        p.PartialMatch = in.ConsumeBool();
        p.FromEmail = textOf(in.ConsumeRandomLengthString(8), utf8);
        p.Subject = textOf(in.ConsumeRandomLengthString(8), utf8);
        parsers << p;
    }
    const QString sender = textOf(in.ConsumeRandomLengthString(8), utf8);
    const QString subject = textOf(in.ConsumeRandomLengthString(16), utf8);

    const ParserDefinition* found = ParserMatcher::match(parsers, sender, subject);
    if (!found)
        return;
    if (found < parsers.constData() || found >= parsers.constData() + parsers.size())
        std::abort();
    if (!ParserMatcher::subjectMatches(*found, subject))
        std::abort();
    // A parser that names the sender keeps the others out.
    const bool named = std::any_of(parsers.cbegin(), parsers.cend(), [&](const ParserDefinition& p) {
        return p.FromEmail.compare(sender, Qt::CaseInsensitive) == 0;
    });
    if (named && found->FromEmail.compare(sender, Qt::CaseInsensitive) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool utf8 = in.ConsumeBool();
    const ParserRule rule = ruleFrom(in, utf8);
    const auto startChoice = in.ConsumeIntegral<std::int16_t>();
    const auto spanChoice = in.ConsumeIntegral<std::int16_t>();
    checkMatching(in, utf8);
    const BodyText body(textOf(in.ConsumeRemainingBytesAsString(), utf8));
    checkSearch(body, rule, startChoice, spanChoice);

    ParsedValues values;
    ParseEngine::runRule(body, rule, values);
    for (const ParsedValues::Entry& entry : values.entries()) {
        if (!entry.value.isEmpty() && !body.text().contains(entry.value))
            std::abort();
    }
    // Running the rule twice delivers the same values once more, replacing the first ones.
    const ParsedValues again = ParseEngine::runRules(body, {rule, rule});
    if (again.entries().size() != values.entries().size())
        std::abort();
    for (qsizetype i = 0; i < values.entries().size(); ++i) {
        if (!(again.entries()[i].item == values.entries()[i].item) ||
            again.entries()[i].value != values.entries()[i].value)
            std::abort();
    }
    return 0;
}
