#include "mailin/ParseEngine.h"

#include "mailin/AddressSplitter.h"

#include <algorithm>
#include <optional>

namespace {

using ParseEngine::SkipReason;
using Trace = ParseEngine::RuleTrace;

// Notes why a rule was skipped when the run is traced; the plain run passes no trace.
inline void skipBecause(Trace* trace, SkipReason reason)
{
    if (trace)
        trace->reason = reason;
}

// The characters copy(position, n) takes, as a span clipped to the text.
inline void noteCopy(Trace* trace, const BodyText& body, qsizetype position, qsizetype n)
{
    if (!trace)
        return;
    qsizetype from = std::max<qsizetype>(position, 0);
    qsizetype to = n <= 0 ? from : std::min(position + n, body.length());
    from = std::min(from, body.length());
    trace->copyStart = from;
    trace->copyEnd = std::max(from, to);
}

// The three families decide how a copy treats its anchor.
enum class Family
{
    LineAndCol,
    Match,
    MatchOffset
};

struct Anchor
{
    qsizetype position = 0;   // a
    qsizetype tokenStart = 0; // m (token families only)
    Positioning positioning = Positioning::LineAndCol;
    Family family = Family::LineAndCol;
};

Family familyOf(Positioning p)
{
    switch (p) {
    case Positioning::LineAndCol:
        return Family::LineAndCol;
    case Positioning::MatchNumber:
    case Positioning::MatchBeginOfLine:
    case Positioning::MatchEndOfLine:
        return Family::Match;
    default:
        return Family::MatchOffset;
    }
}

// The text a stored token or until-found text searches for, read in place (no copy).
QStringView searchText(const QString& stored)
{
    QStringView text(stored);
    if (text.endsWith(QChar(EndMarker)))
        text.chop(1);
    return text;
}

BodyText::SearchOptions searchOptions(const ParserRule& rule)
{
    // The until-found search uses the token's options as well.
    return {rule.MatchCaseSensitive, rule.MatchWholeWords};
}

std::optional<Anchor> locateLineAndCol(const BodyText& body, const ParserRule& rule, Trace* trace)
{
    if (rule.Row < 1 || rule.Col < 1) {
        skipBecause(trace, rule.Row < 1 ? SkipReason::LineOutOfRange : SkipReason::ColumnOutOfRange);
        return std::nullopt;
    }
    const qsizetype line = rule.Row - 1;
    const qsizetype column = rule.Col - 1;
    // The column may be the line's break (one past its last character).
    if (line >= body.lineCount()) {
        skipBecause(trace, SkipReason::LineOutOfRange);
        return std::nullopt;
    }
    if (column > body.lineLength(line)) {
        skipBecause(trace, SkipReason::ColumnOutOfRange);
        return std::nullopt;
    }
    return Anchor{body.lineStart(line) + column, 0, Positioning::LineAndCol, Family::LineAndCol};
}

std::optional<Anchor> locateByToken(const BodyText& body, const ParserRule& rule, Positioning positioning, Trace* trace)
{
    const QStringView token = searchText(rule.Token);
    const BodyText::SearchOptions options = searchOptions(rule);

    qsizetype m = body.findFrom(token, 0, options);
    int occurrence = 2;
    for (; occurrence <= rule.Match && m != BodyText::NotFound; ++occurrence)
        m = body.findFrom(token, m + 1, options);
    if (m == BodyText::NotFound) {
        // Not even the first occurrence, or fewer than `Match` of them.
        skipBecause(trace, occurrence == 2 ? SkipReason::TokenNotFound : SkipReason::TooFewMatches);
        return std::nullopt;
    }
    if (trace) {
        trace->tokenStart = m;
        trace->tokenEnd = m + token.size();
    }

    Anchor anchor{m + token.size(), m, positioning, familyOf(positioning)};
    qsizetype& a = anchor.position;
    if (positioning == Positioning::MatchBeginOfLine || positioning == Positioning::MatchBeginLineOffset) {
        a = body.lineStart(body.lineOf(a));
    } else if (positioning == Positioning::MatchEndOfLine || positioning == Positioning::MatchEndLineOffset) {
        const qsizetype line = body.lineOf(a);
        a = body.lineStart(line) + body.lineLength(line);
    }

    if (anchor.family != Family::MatchOffset)
        return anchor;

    qsizetype line = body.lineOf(a);
    const qsizetype column = a - body.lineStart(line) + rule.Col;
    line += rule.Row;
    if (rule.Row != 0) {
        // A line offset resets the column to 0 unless a column offset follows.
        if (line < 0 || line >= body.lineCount()) {
            skipBecause(trace, SkipReason::LineOffsetOutOfRange);
            return std::nullopt;
        }
        a = body.lineStart(line);
    }
    if (rule.Col != 0) {
        a = body.lineStart(line) + column;
        // Only positioning 4 insists that a column offset stays on its line.
        if (a < 0 || a > body.length() || (positioning == Positioning::MatchLineColOffset && body.lineOf(a) != line)) {
            skipBecause(trace, SkipReason::ColumnOffsetOffLine);
            return std::nullopt;
        }
    }
    return anchor;
}

std::optional<Anchor> locate(const BodyText& body, const ParserRule& rule, Trace* trace)
{
    if (rule.Positioning < 0 || rule.Positioning > 6) {
        skipBecause(trace, SkipReason::UnknownPositioning);
        return std::nullopt;
    }
    const auto positioning = static_cast<Positioning>(rule.Positioning);
    if (positioning == Positioning::LineAndCol)
        return locateLineAndCol(body, rule, trace);
    return locateByToken(body, rule, positioning, trace);
}

bool directionMatters(const Anchor& anchor)
{
    // Begin and end of line anchors always copy forward.
    return anchor.positioning != Positioning::MatchBeginOfLine && anchor.positioning != Positioning::MatchEndOfLine;
}

std::optional<QString> copyCharacters(const BodyText& body, const ParserRule& rule, const Anchor& anchor, Trace* trace)
{
    const qsizetype n = rule.CopyChars;
    const qsizetype a = anchor.position;
    qsizetype from = a - n + 1; // the n characters ending with the anchor character
    if (rule.ForwardCopy || !directionMatters(anchor))
        from = a;
    else if (anchor.family == Family::Match)
        from = anchor.tokenStart - n; // the n characters before the token
    // Back: fewer than n characters before the start gives the shorter text from the start.
    noteCopy(trace, body, from, n);
    return body.copy(from, n);
}

std::optional<QString> copyUntilFound(const BodyText& body, const ParserRule& rule, const Anchor& anchor, Trace* trace)
{
    const QStringView until = searchText(rule.UntilFound);
    const BodyText::SearchOptions options = searchOptions(rule);
    const qsizetype a = anchor.position;

    if (rule.ForwardCopy) {
        const qsizetype e = body.findFrom(until, a, options);
        if (e == BodyText::NotFound) {
            skipBecause(trace, SkipReason::UntilNotFound);
            return std::nullopt;
        }
        noteCopy(trace, body, a, e - a);
        return body.slice(a, e);
    }

    // The last occurrence lying wholly before the anchor.
    qsizetype last = body.find(until, 0, a, options);
    if (last == BodyText::NotFound) {
        skipBecause(trace, SkipReason::UntilNotFound);
        return std::nullopt;
    }
    for (;;) {
        const qsizetype next = body.find(until, last + 1, a - last - 1, options);
        if (next == BodyText::NotFound)
            break;
        last = next;
    }
    const qsizetype b = last + until.size();
    switch (anchor.family) {
    case Family::LineAndCol:
        noteCopy(trace, body, b, a - b + 1);
        return body.copy(b, a - b + 1); // through the anchor character
    case Family::Match:
        if (anchor.positioning == Positioning::MatchNumber) {
            // Up to the token's start; an occurrence ending inside the token leaves nothing.
            const qsizetype m = anchor.tokenStart;
            noteCopy(trace, body, b, b <= m ? m - b : 0);
            return b <= m ? body.slice(b, m) : QString();
        }
        noteCopy(trace, body, b, a - b);
        return body.slice(b, a);
    case Family::MatchOffset:
        noteCopy(trace, body, b, a - b);
        return body.slice(b, a);
    }
    return std::nullopt;
}

std::optional<QString> copyUntilBeginOfLine(const BodyText& body, const Anchor& anchor, Trace* trace)
{
    const qsizetype line = body.lineOf(anchor.position);
    const QStringView text = body.line(line);
    if (anchor.family == Family::LineAndCol) {
        const qsizetype column = anchor.position - body.lineStart(line);
        noteCopy(trace, body, body.lineStart(line), std::min(column + 1, text.size()));
        return text.left(column + 1).toString();
    }
    // The text before the token on the anchor's line; none when the token starts its line (or the
    // text) or when a line offset moved the anchor to another line.
    const qsizetype m = anchor.tokenStart;
    const qsizetype p = m - 1;
    if (m == 0 || body.lineOf(p) != line) {
        skipBecause(trace, SkipReason::NothingBeforeToken);
        return std::nullopt;
    }
    noteCopy(trace, body, body.lineStart(line), std::min(p - body.lineStart(line) + 1, text.size()));
    return text.left(p - body.lineStart(line) + 1).toString();
}

DataItemKey usersItem(const char16_t* name)
{
    return {DataItemGroup::Users, QString::fromUtf16(name)};
}

void deliverSplit(const AddressLineParts& parts, ParsedValues& values)
{
    values.deliver(usersItem(u"City"), parts.City);
    values.deliver(usersItem(u"State"), parts.State);
    if (parts.Zip)
        values.deliver(usersItem(u"Zip"), *parts.Zip);
    if (parts.Country)
        values.deliver(usersItem(u"Country"), *parts.Country);
}

void deliverAddress(const BodyText& body, DataRule rule, const Anchor& anchor, ParsedValues& values, Trace* trace)
{
    const qsizetype first = body.lineOf(anchor.position);
    const qsizetype column = anchor.position - body.lineStart(first);
    if (trace) {
        // The block: from the anchor to the end of its last line that exists.
        qsizetype blockLines = 1;
        if (rule == DataRule::FullAddressType1)
            blockLines = body.line(first + 4).trimmed().isEmpty() ? 4 : 5;
        else if (rule == DataRule::FullAddressType2)
            blockLines = body.line(first + 3).trimmed().isEmpty() ? 3 : 4;
        const qsizetype last = std::min(first + blockLines, body.lineCount()) - 1;
        noteCopy(trace, body, anchor.position, body.lineStart(last) + body.lineLength(last) - anchor.position);
    }
    // Every line of the block is read from the anchor's column on; lines past the end read empty.
    const auto valueOf = [&](qsizetype line) { return body.line(line).mid(column).toString(); };
    const auto holdsText = [&](qsizetype line) { return !body.line(line).trimmed().isEmpty(); };

    qsizetype line = first;
    switch (rule) {
    case DataRule::FullAddressType1: {
        // Address, optional second address line, "City, State", zip, country.
        const bool fiveLines = holdsText(first + 4);
        values.deliver(usersItem(u"Address1"), valueOf(line++));
        if (fiveLines)
            values.deliver(usersItem(u"Address2"), valueOf(line++));
        deliverSplit(AddressSplitter::split(valueOf(line++), AddressSplitter::Form::CityState), values);
        values.deliver(usersItem(u"Zip"), valueOf(line++));
        values.deliver(usersItem(u"Country"), valueOf(line));
        break;
    }
    case DataRule::FullAddressType2: {
        // Address, optional second address line, "City, State Zip", country.
        const bool fourLines = holdsText(first + 3);
        values.deliver(usersItem(u"Address1"), valueOf(line++));
        if (fourLines)
            values.deliver(usersItem(u"Address2"), valueOf(line++));
        deliverSplit(AddressSplitter::split(valueOf(line++), AddressSplitter::Form::CityStateZip), values);
        values.deliver(usersItem(u"Country"), valueOf(line));
        break;
    }
    case DataRule::CityStateZipCountry:
        deliverSplit(AddressSplitter::split(valueOf(line), AddressSplitter::Form::CityStateZipCountry), values);
        break;
    case DataRule::CityStateZip:
        deliverSplit(AddressSplitter::split(valueOf(line), AddressSplitter::Form::CityStateZip), values);
        break;
    default:
        break;
    }
}

// One rule, plain (no trace) or traced.
bool runOne(const BodyText& body, const ParserRule& rule, ParsedValues& values, Trace* trace)
{
    if (rule.DataRules < 0 || rule.DataRules > 7) {
        skipBecause(trace, SkipReason::UnknownDataRule);
        return false;
    }
    const auto dataRule = static_cast<DataRule>(rule.DataRules);
    const std::optional<Anchor> anchor = locate(body, rule, trace);
    if (!anchor)
        return false;
    if (trace)
        trace->anchor = anchor->position;

    std::optional<QString> value;
    switch (dataRule) {
    case DataRule::NumberOfCharacters:
        value = copyCharacters(body, rule, *anchor, trace);
        break;
    case DataRule::UntilFound:
        value = copyUntilFound(body, rule, *anchor, trace);
        break;
    case DataRule::UntilEndOfLine: {
        const qsizetype line = body.lineOf(anchor->position);
        value = body.line(line).mid(anchor->position - body.lineStart(line)).toString();
        noteCopy(trace, body, anchor->position, value->size());
        break;
    }
    case DataRule::UntilBeginOfLine:
        value = copyUntilBeginOfLine(body, *anchor, trace);
        break;
    default:
        // Address rules fill the users' address fields themselves, whatever their data item says.
        deliverAddress(body, dataRule, *anchor, values, trace);
        return true;
    }
    if (!value)
        return false;
    const std::optional<DataItemKey> item = DataItemCatalogue::find(rule.DataItemTable, rule.DataItem);
    if (!item) {
        skipBecause(trace, SkipReason::UnknownDataItem);
        return false;
    }
    values.deliver(*item, *value);
    return true;
}

} // namespace

namespace ParseEngine {

bool runRule(const BodyText& body, const ParserRule& rule, ParsedValues& values)
{
    return runOne(body, rule, values, nullptr);
}

ParsedValues runRules(const BodyText& body, const QList<ParserRule>& rules)
{
    ParsedValues values;
    // An address rule delivers up to six values.
    values.reserve(rules.size() + 6);
    for (const ParserRule& rule : rules)
        runRule(body, rule, values);
    return values;
}

RuleTrace traceRule(const BodyText& body, const ParserRule& rule, ParsedValues& values)
{
    RuleTrace trace;
    trace.ParserItem = rule.ParserItem;
    // The rule's own deliveries, whatever the values held before.
    ParsedValues own;
    if (runOne(body, rule, own, &trace)) {
        for (const ParsedValues::Entry& entry : own.entries()) {
            trace.delivered.append(entry);
            values.deliver(entry.item, entry.value);
        }
    }
    return trace;
}

QList<RuleTrace> traceRules(const BodyText& body, const QList<ParserRule>& rules, ParsedValues* values)
{
    ParsedValues all;
    QList<RuleTrace> traces;
    traces.reserve(rules.size());
    for (const ParserRule& rule : rules)
        traces.append(traceRule(body, rule, all));
    if (values)
        *values = std::move(all);
    return traces;
}

QString skipReasonText(SkipReason reason)
{
    switch (reason) {
    case SkipReason::None:
        return QStringLiteral("delivered");
    case SkipReason::UnknownPositioning:
        return QStringLiteral("unknown positioning");
    case SkipReason::UnknownDataRule:
        return QStringLiteral("unknown data rule");
    case SkipReason::LineOutOfRange:
        return QStringLiteral("line out of range");
    case SkipReason::ColumnOutOfRange:
        return QStringLiteral("column out of range");
    case SkipReason::TokenNotFound:
        return QStringLiteral("token not found");
    case SkipReason::TooFewMatches:
        return QStringLiteral("fewer occurrences of the token than Match #");
    case SkipReason::LineOffsetOutOfRange:
        return QStringLiteral("line offset leads outside the text");
    case SkipReason::ColumnOffsetOffLine:
        return QStringLiteral("column offset moved the anchor off its line");
    case SkipReason::UntilNotFound:
        return QStringLiteral("until-found text not found in the copy direction");
    case SkipReason::NothingBeforeToken:
        return QStringLiteral("no character before the token on its line");
    case SkipReason::UnknownDataItem:
        return QStringLiteral("unknown data item");
    }
    return {};
}

QList<ParserRule> rulesOf(int parserNum, const QList<ParserRule>& allRules)
{
    QList<ParserRule> rules;
    for (const ParserRule& rule : allRules) {
        if (rule.ParserNum == parserNum)
            rules.append(rule);
    }
    std::stable_sort(rules.begin(), rules.end(),
                     [](const ParserRule& a, const ParserRule& b) { return a.ParserItem < b.ParserItem; });
    return rules;
}

} // namespace ParseEngine
