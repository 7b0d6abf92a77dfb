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
    {"01/12/2005 10:11 +05:00", "2005-01-12T10:11:00"}, // the zone's ":" is not a seconds field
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

TEST(MailDateReader, ReadsTheSupportedForms)
{
    for (const DateCase& c : DateCases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> read = MailDateReader::read(QString::fromUtf8(c.text));
        if (!c.expected) {
            EXPECT_FALSE(read.has_value()) << read->toString(Qt::ISODate).toStdString();
            continue;
        }
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), QString::fromUtf8(c.expected));
    }
}

TEST(MailDateReader, ReadsBackTheFallbackText)
{
    const QDateTime when(QDate(2024, 7, 3), QTime(4, 5, 6), Qt::UTC);
    const std::optional<QDateTime> read = MailDateReader::read(when.toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, when);
}

} // namespace
