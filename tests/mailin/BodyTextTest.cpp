/*
 * Pins down how a mail body is cut into lines, copied from and searched, with positions counted in
 * characters from the start of the whole text. The search tests go from hand-picked rows to
 * generated bodies whose results are compared with a plain scan. Each test builds its own bodies,
 * so they share no state and can run in any order.
 */
#include "mailin/BodyText.h"

#include <gtest/gtest.h>

namespace {

QString qs(const char16_t* s)
{
    // Without a length argument the text is read up to its terminating zero, so a literal with a
    // zero inside would be cut there.
    return QString::fromUtf16(s);
}

} // namespace

TEST(BodyText, SplitsLinesAtEveryCarriageReturn)
{
    const BodyText body(qs(u"ab\r\rcd\n e\r"));
    ASSERT_EQ(body.lineCount(), 4);
    EXPECT_EQ(body.line(0).toString(), qs(u"ab"));
    EXPECT_EQ(body.line(1).toString(), QString());
    EXPECT_EQ(body.line(2).toString(), qs(u"cd\n e")); // a line feed is an ordinary character
    EXPECT_EQ(body.line(3).toString(), QString());     // a body ending in CR has a last, empty line
    EXPECT_EQ(body.line(4).toString(), QString());
    EXPECT_EQ(body.line(-1).toString(), QString());
    // The breaks are at 2, 3 and 9, so the lines start at 0, 3, 4 and 10; the last start equals
    // the text length.
    EXPECT_EQ(body.lineStart(2), 4);
    EXPECT_EQ(body.lineStart(3), 10);

    const BodyText empty{QString()};
    EXPECT_EQ(empty.lineCount(), 1);
    EXPECT_EQ(empty.lineOf(0), 0);
}

TEST(BodyText, LineOfPositionPutsABreakOnTheLineItEnds)
{
    const BodyText body(qs(u"ab\rcd\r"));
    const qsizetype expected[] = {0, 0, 0, 1, 1, 1, 2};
    for (qsizetype p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(body.lineOf(p), expected[p]);
    }
    const BodyText noFinalBreak(qs(u"ab\rcd"));
    EXPECT_EQ(noFinalBreak.lineOf(5), 1); // the position after the last character
}

TEST(BodyText, CopyIsClippedToTheText)
{
    const BodyText body(qs(u"ab\rcd"));
    EXPECT_EQ(body.copy(1, 3), qs(u"b\rc"));
    EXPECT_EQ(body.copy(3, 10), qs(u"cd"));
    EXPECT_EQ(body.copy(5, 2), QString());
    // A start before the text uses up part of the count: of the positions -2..0 only 0 holds a
    // character.
    EXPECT_EQ(body.copy(-2, 3), qs(u"a"));
    EXPECT_EQ(body.copy(0, 0), QString());
    // slice takes an end position, not a count; read as a count, the 1 would give "c" here.
    EXPECT_EQ(body.slice(3, 1), QString());
}

TEST(BodyText, FindHonoursSpanCaseAndWholeWords)
{
    //                        0123456789012345678901234567
    const BodyText body(qs(u"Cat concat CAT cat9 cat \u00C4rger"));
    struct Case
    {
        const char16_t* needle;
        qsizetype start;
        // Characters from start on that an occurrence must fit into completely. A start of -5 with
        // span 8 leaves 0..2, just enough for the "Cat" at 0.
        qsizetype span;
        bool caseSensitive;
        bool wholeWords;
        qsizetype expected;
    };
    const Case cases[] = {
        {u"cat", 0, 100, true, false, 7},         {u"cat", 0, 100, false, false, 0},
        {u"cat", 1, 100, false, false, 7},        {u"cat", 1, 100, false, true, 11},
        {u"cat", 0, 100, true, true, 20}, // "cat9" is no whole word
        {u"cat", 0, 9, true, false, -1},  // the occurrence at 7 ends outside the span
        {u"cat", 0, 10, true, false, 7},          {u"cat", 7, 3, true, false, 7},
        {u"cat", 8, 100, true, false, 15},        {u"CAT", 0, 100, true, false, 11},
        {u"\u00E4rger", 0, 100, false, true, 24}, {u"\u00E4rger", 0, 100, true, false, -1},
        {u"", 0, 100, false, false, -1}, // an empty text is never found
        {u"cat", 40, 100, false, false, -1},      {u"cat", 0, 0, false, false, -1},
        {u"cat", -5, 8, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << QString::fromUtf16(c.needle).toStdString() << " from " << c.start << " span "
                                        << c.span << " cs " << c.caseSensitive << " ww " << c.wholeWords);
        EXPECT_EQ(body.find(QString::fromUtf16(c.needle), c.start, c.span, {c.caseSensitive, c.wholeWords}),
                  c.expected);
    }
}

TEST(BodyText, WholeWordsLooksAtTheCharactersAroundTheOccurrenceEvenOutsideTheSpan)
{
    const BodyText body(qs(u"xab ab"));
    EXPECT_EQ(body.find(qs(u"ab"), 1, 2, {true, true}), BodyText::NotFound);
    EXPECT_EQ(body.find(qs(u"ab"), 0, 6, {true, true}), 4);
}

// The search scans several characters at a time: long bodies, with matches on both sides of every block
// boundary, must give what a one-position-at-a-time search gives.
TEST(BodyText, LongBodiesFindWhatAPlainScanFinds)
{
    // U+212A, the Kelvin sign, case-folds to k, and the two umlauts fold to each other, so folding
    // has to work beyond ASCII.
    const char16_t alphabet[] = {u'a', u'b', u'A', u'B', u'\r', u' ', u'\u00E4', u'\u00C4', u'\u212A', u'k'};
    quint32 seed = 12345;
    auto next = [&seed](quint32 n) {
        // The fixed seed and the wrapping 32-bit arithmetic give the same 300 rounds in each run.
        // The shift drops the low bits, which repeat in short cycles in such a generator.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto folded = [](QChar c) { return c.toCaseFolded(); };
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = 1 + int(next(200));
        for (int i = 0; i < length; ++i)
            text += QChar(alphabet[next(std::size(alphabet))]);
        const BodyText body(text);
        QString needle;
        const int needleLength = 1 + int(next(5));
        for (int i = 0; i < needleLength; ++i)
            needle += QChar(alphabet[next(std::size(alphabet))]);
        const bool caseSensitive = next(2) == 0;
        const qsizetype start = qsizetype(next(quint32(length)));
        // The start stays inside the text, while the span may be 0 or run past the end, so
        // clipping is covered too.
        const qsizetype span = qsizetype(next(quint32(length + 5)));

        qsizetype expected = BodyText::NotFound;
        const qsizetype end = std::min<qsizetype>(length, start + span);
        // The loop goes on only while expected is negative, so NotFound has to be below 0 and the
        // first match wins.
        for (qsizetype q = start; q + needle.size() <= end && expected < 0; ++q) {
            bool same = true;
            for (qsizetype k = 0; k < needle.size() && same; ++k)
                same = caseSensitive ? text[q + k] == needle[k] : folded(text[q + k]) == folded(needle[k]);
            if (same)
                expected = q;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " start " << start << " span " << span);
        EXPECT_EQ(body.find(needle, start, span, {caseSensitive, false}), expected);
    }
}
