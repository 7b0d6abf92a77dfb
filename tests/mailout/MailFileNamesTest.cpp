/*
 * Checks how file names taken from mail are turned into names for a local folder. A table of
 * inputs tests the cleaning of one name, a second test the numbering when a name is taken, and the
 * last one saves attachments through a message, so that cleaning and target folder are tried
 * together on the disk.
 */
#include "mailout/MailFileNames.h"
#include "mailout/TmsMessage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
TEST(MailFileNamesTest, NamesFromMailBecomeBareSafeNames)
{
    // A path is reduced to what follows its last slash or backslash, and characters such as the
    // colon are dropped: "C:\evil.exe" gives evil.exe, but "C:evil.exe" has no separator to cut at
    // and gives Cevil.exe. In the long name 196 letters and the four characters of ".pdf" make
    // 200, so the extension survives the cut.
    const QList<std::pair<QString, QString>> cases = {
        {u"order.txt"_s, u"order.txt"_s},
        {u"../../x.txt"_s, u"x.txt"_s},
        {u"C:\\evil.exe"_s, u"evil.exe"_s},
        {u"C:evil.exe"_s, u"Cevil.exe"_s},
        {u"/etc/passwd"_s, u"passwd"_s},
        {u"..\\..\\Windows\\win.ini"_s, u"win.ini"_s},
        {u".."_s, u"attachment"_s},
        {u""_s, u"attachment"_s},
        {u"dir/"_s, u"attachment"_s},
        {u".bashrc"_s, u"bashrc"_s},
        {u"name. . "_s, u"name"_s},
        {u"bad\r\nname\t.txt"_s, u"badname.txt"_s},
        {u"invoice\u202Etxt.exe"_s, u"invoicetxt.exe"_s},
        {u"a<b>c:d\"e|f?g*.pdf"_s, u"abcdefg.pdf"_s},
        {u"NUL.txt"_s, u"_NUL.txt"_s},
        {u"Grüße.pdf"_s, u"Grüße.pdf"_s},
        {QString(300, u'a') + u".pdf"_s, QString(196, u'a') + u".pdf"_s},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(MailFileNames::safeFileName(input), expected);
    }
}

TEST(MailFileNamesTest, UniqueNameCountsUpFromOne)
{
    QTemporaryDir folder;
    EXPECT_EQ(MailFileNames::uniqueFileName(folder.path(), u"order.txt"_s), u"order.txt"_s);
    for (const QString& name : {u"order.txt"_s, u"order1.txt"_s})
        QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
    // order.txt and order1.txt are both taken, so the next free number is 2.
    EXPECT_EQ(MailFileNames::uniqueFileName(folder.path(), u"order.txt"_s), u"order2.txt"_s);
}

TEST(MailFileNamesTest, AttachmentsWithHostileNamesLandInTheTargetFolder)
{
    QTemporaryDir root;
    // Not created here: saveAttachment() has to make the folder.
    const QString target = root.filePath(u"Attachments"_s);
    TmsMessage message;
    for (const QString& name : {u"../../x.txt"_s, u"C:\\evil.exe"_s, u"/tmp/abs.txt"_s})
        message.addAttachment(TmsAttachment{name, u"text/plain"_s, {}, name.toUtf8()});
    // Same order as the names above, because the loop pairs them by index. Each attachment's
    // content is its own original name, so swapped files would show.
    const QStringList expected = {u"x.txt"_s, u"evil.exe"_s, u"abs.txt"_s};
    for (qsizetype i = 0; i < message.attachmentCount(); ++i) {
        SCOPED_TRACE(i);
        const QString path = message.saveAttachment(i, target);
        EXPECT_EQ(path, QDir(target).filePath(expected.at(i)));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), message.attachment(i).data);
    }
    // Nothing was written outside the target folder.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"Attachments"_s});
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 3);
}
} // namespace
