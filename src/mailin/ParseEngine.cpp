#include "mailin/ParseEngine.h"

#include "mailin/AddressSplitter.h"

#include <algorithm>
#include <optional>

namespace {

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

std::optional<Anchor> locateLineAndCol(const BodyText& body, const ParserRule& rule)
{
    if (rule.Row < 1 || rule.Col < 1)
        return std::nullopt;
    const qsizetype line = rule.Row - 1;
    const qsizetype column = rule.Col - 1;
    // The column may be the line's break (one past its last character).
    if (line >= body.lineCount() || column > body.lineLength(line))
        return std::nullopt;
    return Anchor{body.lineStart(line) + column, 0, Positioning::LineAndCol, Family::LineAndCol};
}

std::optional<Anchor> locateByToken(const BodyText& body, const ParserRule& rule, Positioning positioning)
{
    const QStringView token = searchText(rule.Token);
    const BodyText::SearchOptions options = searchOptions(rule);

    qsizetype m = body.findFrom(token, 0, options);
    for (int occurrence = 2; occurrence <= rule.Match && m != BodyText::NotFound; ++occurrence)
        m = body.findFrom(token, m + 1, options);
    if (m == BodyText::NotFound)
        return std::nullopt;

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
        if (line < 0 || line >= body.lineCount())
            return std::nullopt;
        a = body.lineStart(line);
    }
    if (rule.Col != 0) {
        a = body.lineStart(line) + column;
        if (a < 0 || a > body.length())
            return std::nullopt;
        // Only positioning 4 insists that a column offset stays on its line.
        if (positioning == Positioning::MatchLineColOffset && body.lineOf(a) != line)
            return std::nullopt;
    }
    return anchor;
}

std::optional<Anchor> locate(const BodyText& body, const ParserRule& rule)
{
    if (rule.Positioning < 0 || rule.Positioning > 6)
        return std::nullopt;
    const auto positioning = static_cast<Positioning>(rule.Positioning);
    if (positioning == Positioning::LineAndCol)
        return locateLineAndCol(body, rule);
    return locateByToken(body, rule, positioning);
}

bool directionMatters(const Anchor& anchor)
{
    // Begin and end of line anchors always copy forward.
    return anchor.positioning != Positioning::MatchBeginOfLine && anchor.positioning != Positioning::MatchEndOfLine;
}

std::optional<QString> copyCharacters(const BodyText& body, const ParserRule& rule, const Anchor& anchor)
{
    const qsizetype n = rule.CopyChars;
    const qsizetype a = anchor.position;
    if (rule.ForwardCopy || !directionMatters(anchor))
        return body.copy(a, n);
    // Back: fewer than n characters before the start gives the shorter text from the start.
    if (anchor.family == Family::Match)
        return body.copy(anchor.tokenStart - n, n); // the n characters before the token
    return body.copy(a - n + 1, n);                 // the n characters ending with the anchor character
}

std::optional<QString> copyUntilFound(const BodyText& body, const ParserRule& rule, const Anchor& anchor)
{
    const QStringView until = searchText(rule.UntilFound);
    const BodyText::SearchOptions options = searchOptions(rule);
    const qsizetype a = anchor.position;

    if (rule.ForwardCopy) {
        const qsizetype e = body.findFrom(until, a, options);
        if (e == BodyText::NotFound)
            return std::nullopt;
        return body.slice(a, e);
    }

    // The last occurrence lying wholly before the anchor.
    qsizetype last = body.find(until, 0, a, options);
    if (last == BodyText::NotFound)
        return std::nullopt;
    for (;;) {
        const qsizetype next = body.find(until, last + 1, a - last - 1, options);
        if (next == BodyText::NotFound)
            break;
        last = next;
    }
    const qsizetype b = last + until.size();
    switch (anchor.family) {
    case Family::LineAndCol:
        return body.copy(b, a - b + 1); // through the anchor character
    case Family::Match:
        if (anchor.positioning == Positioning::MatchNumber) {
            // Up to the token's start; an occurrence ending inside the token leaves nothing.
            const qsizetype m = anchor.tokenStart;
            return b <= m ? body.slice(b, m) : QString();
        }
        return body.slice(b, a);
    case Family::MatchOffset:
        return body.slice(b, a);
    }
    return std::nullopt;
}

std::optional<QString> copyUntilBeginOfLine(const BodyText& body, const Anchor& anchor)
{
    const qsizetype line = body.lineOf(anchor.position);
    const QStringView text = body.line(line);
    if (anchor.family == Family::LineAndCol) {
        const qsizetype column = anchor.position - body.lineStart(line);
        return text.left(column + 1).toString();
    }
    // The text before the token on the anchor's line; none when the token starts its line (or the
    // text) or when a line offset moved the anchor to another line.
    const qsizetype m = anchor.tokenStart;
    if (m == 0)
        return std::nullopt;
    const qsizetype p = m - 1;
    if (body.lineOf(p) != line)
        return std::nullopt;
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

void deliverAddress(const BodyText& body, DataRule rule, const Anchor& anchor, ParsedValues& values)
{
    const qsizetype first = body.lineOf(anchor.position);
    const qsizetype column = anchor.position - body.lineStart(first);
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

} // namespace

namespace ParseEngine {

bool runRule(const BodyText& body, const ParserRule& rule, ParsedValues& values)
{
    if (rule.DataRules < 0 || rule.DataRules > 7)
        return false;
    const auto dataRule = static_cast<DataRule>(rule.DataRules);
    const std::optional<Anchor> anchor = locate(body, rule);
    if (!anchor)
        return false;

    std::optional<QString> value;
    switch (dataRule) {
    case DataRule::NumberOfCharacters:
        value = copyCharacters(body, rule, *anchor);
        break;
    case DataRule::UntilFound:
        value = copyUntilFound(body, rule, *anchor);
        break;
    case DataRule::UntilEndOfLine: {
        const qsizetype line = body.lineOf(anchor->position);
        value = body.line(line).mid(anchor->position - body.lineStart(line)).toString();
        break;
    }
    case DataRule::UntilBeginOfLine:
        value = copyUntilBeginOfLine(body, *anchor);
        break;
    default:
        // Address rules fill the users' address fields themselves, whatever their data item says.
        deliverAddress(body, dataRule, *anchor, values);
        return true;
    }
    if (!value)
        return false;
    const std::optional<DataItemKey> item = DataItemCatalogue::find(rule.DataItemTable, rule.DataItem);
    if (!item)
        return false;
    values.deliver(*item, *value);
    return true;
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
