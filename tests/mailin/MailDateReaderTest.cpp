#include "mailin/MailDateReader.h"

#include <gtest/gtest.h>

namespace {

struct DateCase
{
    const char* text;
    const char* expected; // "yyyy-MM-ddTHH:mm:ss", or nullptr when unsupported
};

const DateCase DateCases[] = {
    {"Wed, 12 Jan 2005 10:11:12 +0000", "2005-01-12T10:11:12"},
    {"Jan 12 10:11:12 2005", "2005-01-12T10:11:12"},
    {"Wed Jan 12 10:11:12 2005", "2005-01-12T10:11:12"},
    {"Jan  2 10:11:12 2005", "2005-01-02T10:11:12"},
    {"2 Jan 2005 10:11:12", "2005-01-02T10:11:12"},
    {"Tue, 1 Feb 2005 8:05:07 -0500", "2005-02-01T08:05:07"},
    {"sat, 31 dec 2005 23:59:59 gmt", "2005-12-31T23:59:59"},
    {"12 Jan 2005 1:2:3", "2005-01-12T01:02:03"},
    // Two-digit years follow RFC 5322.
    {"12 Jan 05 9:05:07 GMT", "2005-01-12T09:05:07"},
    {"12 Jan 49 9:05:07", "2049-01-12T09:05:07"},
    {"12 Jan 50 9:05:07", "1950-01-12T09:05:07"},
    {"12 Jan 99 9:05:07", "1999-01-12T09:05:07"},
    // A time without seconds reads 0 seconds; nothing after the year reads midnight.
    {"Wed, 12 Jan 2005 10:11 +0000", "2005-01-12T10:11:00"},
    {"12 Jan 2005", "2005-01-12T00:00:00"},
    {"12 Jan 2005  ", "2005-01-12T00:00:00"},
    // Slash forms.
    {"01/12/2005 10:11:12", "2005-01-12T10:11:12"},
    {"01/12/2005", "2005-01-12T00:00:00"},
    {"01/12/2005 10:11", "2005-01-12T10:11:00"},
    {"2005/01/12 10:11:12", "2005-01-12T10:11:12"},
    {"1/12/2005 9:05:07", "2005-01-12T09:05:07"},
    {"1/12/05", "2005-01-12T00:00:00"},
    {"1/12/99 23:00:01", "1999-01-12T23:00:01"},
    // Unsupported texts.
    {"Wed 01/12/2005 10:11:12", nullptr}, // the word begins with the blank; its year part is no number
    {"12.01.2005", nullptr},
    {"", nullptr},
    {"yesterday", nullptr},
    {"31 Feb 2005 10:11:12", nullptr},
    {"12 Jan 2005 25:00:00", nullptr},
    {"12 Jan 2005 10:61:00", nullptr},
    {"12 Jan 2005 10:11:60", nullptr},
    {"12 Jan 2005 xx:11:12", nullptr},
    {"Jan", nullptr},
    {"13/01/2005", nullptr},
    {"01/32/2005", nullptr},
    {"/", nullptr},
    {"1/2/2005", nullptr}, // one-digit day: the month is read from fixed positions
    {"0000/01/12", nullptr},
    {"/54M001231705371", nullptr}, // 31 Jan of the year 1231705371: past what a date and time can hold
};

// The seconds of a slash form start after the next ":" past the minute, wherever it stands; a ":" that
// ends the text means none; a seconds part that is no number makes the text unsupported.
const DateCase SlashSecondsCases[] = {
    // m/dd/yy; the hour is "2 " (the character before the ":" and the blank before that), the minute 14.
    {"8/11/92 :14J:2", "1992-08-11T02:14:02"},
    // The word "16/2009" has d 2 and L 1: the year is its 7th character, month and day sit at 6..7, 9..10.
    {"16/2009 17:531:4", "2009-09-17T17:53:04"},
    {"/30/008 19:3:", "2008-08-19T19:03:00"},
    {"01/12/2005 10:11:", "2005-01-12T10:11:00"},
    {"8930/11 14:137:M", nullptr},
    {"01/12/2005 10:11: x", nullptr},
    {"01/12/2005 10:11 :12", "2005-01-12T10:11:12"},
    // A zone after a time without seconds: its ":" is the next one, so its minutes are read as seconds.
    {"01/12/2005 10:11 +05:30", "2005-01-12T10:11:30"},
    {"01/12/2005 10:11 +0500", "2005-01-12T10:11:00"},
    {"01/12/2005 10:11:12 +05:30", "2005-01-12T10:11:12"},
};

void expectRead(const DateCase& c)
{
    SCOPED_TRACE(c.text);
    const std::optional<QDateTime> read = MailDateReader::read(QString::fromUtf8(c.text));
    if (!c.expected) {
        EXPECT_FALSE(read.has_value()) << read->toString(Qt::ISODate).toStdString();
        return;
    }
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), QString::fromUtf8(c.expected));
}

TEST(MailDateReader, ReadsTheSupportedForms)
{
    for (const DateCase& c : DateCases)
        expectRead(c);
}

TEST(MailDateReader, SlashFormSecondsFollowTheNextColonAfterTheMinute)
{
    for (const DateCase& c : SlashSecondsCases)
        expectRead(c);
}

TEST(MailDateReader, ReadsBackTheFallbackText)
{
    const QDateTime when(QDate(2024, 7, 3), QTime(4, 5, 6), Qt::UTC);
    const std::optional<QDateTime> read = MailDateReader::read(when.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, when);
}

} // namespace
