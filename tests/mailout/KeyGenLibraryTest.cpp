/*
 * Tests the loading and calling of a key generator library from a generator folder. The fixture
 * copies a variant of a test library into place, and that library notes the calls it receives in a
 * text file, which a test reads back to see exactly what was handed over. Loading comes first: it
 * reports missing functions by message, and a key can be asked for once it has succeeded. A loaded
 * library is kept until it is released, while a failed load can be repeated.
 */
#include "mailout/KeyGenLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A generator folder holding one variant of the test library at <folder>/CodeGen/libCodeGen.so.
class KeyGenLibraryTest : public ::testing::Test
{
protected:
    // Names the record file in the environment before a test loads a library, so that the library
    // can find it from its first call.
    KeyGenLibraryTest()
    {
        recordPath = dir.filePath(QStringLiteral("record.txt"));
        qputenv("QUORVANE_CODEGEN_RECORD", recordPath.toUtf8());
    }
    // Removes the variable, so that code run later in this process does not see a path into a
    // deleted folder.
    ~KeyGenLibraryTest() override { qunsetenv("QUORVANE_CODEGEN_RECORD"); }

    // Copies a variant into a generator folder of its own; the folder.
    QString generator(const char* variant, const QString& name = {})
    {
        // Without a name the folder is called after the variant, which keeps several variants
        // apart within one test.
        const QString folder = dir.filePath(name.isEmpty() ? QLatin1String(variant) : name);
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/CodeGen")));
        place(variant, folder);
        return folder;
    }
    // Puts a variant where the loader looks for it. The CodeGen subfolder must already exist,
    // since copying does not create it.
    static void place(const char* variant, const QString& folder)
    {
        const QString source =
            QStringLiteral(QUORVANE_CODEGEN_DIR "/%1/CodeGen/libCodeGen.so").arg(QLatin1String(variant));
        const QString target = KeyGenLibrary::libraryPath(folder);
        // QFile::copy() does not overwrite, so an earlier library at this path has to go first.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
    }
    // The recorded calls, one line each and in order. Empty if nothing has been recorded yet; the
    // line end after the last call adds no empty entry.
    QStringList recorded() const
    {
        QFile file(recordPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString recordPath;
};
} // namespace

// A slash at the end of the folder must not be doubled in the path.
TEST_F(KeyGenLibraryTest, PathAndNotFoundMessageKeepTheFullPath)
{
    EXPECT_EQ(KeyGenLibrary::libraryPath(QStringLiteral("/opt/protect")),
              QStringLiteral("/opt/protect/CodeGen/libCodeGen.so"));
    EXPECT_EQ(KeyGenLibrary::libraryPath(QStringLiteral("/opt/protect/")),
              QStringLiteral("/opt/protect/CodeGen/libCodeGen.so"));
    EXPECT_EQ(KeyGenLibrary::notFoundMessage(QStringLiteral("/opt/protect")),
              QStringLiteral("Armadillo Key Generator not found: /opt/protect/CodeGen/libCodeGen.so"));
}

// The second function is looked up even when the first is missing, so the "none" variant yields
// two messages, in that order. A library that lacks either one does not count as loaded.
TEST_F(KeyGenLibraryTest, EachMissingFunctionIsReported)
{
    const struct
    {
        const char* variant;
        bool loads;
        QStringList messages;
    } cases[] = {
        {"good", true, {}},
        {"no-createcode3", false, {QStringLiteral("Cannot Load Armadillo DLL CreateCode3 function missing")}},
        {"no-makedate", false, {QStringLiteral("Cannot Load Armadillo DLL MakeDate function missing")}},
        {"none",
         false,
         {QStringLiteral("Cannot Load Armadillo DLL CreateCode3 function missing"),
          QStringLiteral("Cannot Load Armadillo DLL MakeDate function missing")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // A new object for each variant, because one that has loaded a library keeps it.
        KeyGenLibrary library;
        QStringList messages;
        EXPECT_EQ(library.load(generator(c.variant), &messages), c.loads);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(library.isLoaded(), c.loads);
    }
    KeyGenLibrary library;
    QStringList messages;
    // With no file at all there is one general message and none about functions.
    EXPECT_FALSE(library.load(dir.filePath(QStringLiteral("nowhere")), &messages));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Cannot Load Armadillo DLL")});
}

// Unset texts must arrive as null and unset numbers as 0, not as empty texts. The returned key
// shows the level and the expiry: level 3 with 14 March 2027 gives KEY-3-20270314.
TEST_F(KeyGenLibraryTest, HandsOverOnlyWhatIsSet)
{
    KeyGenLibrary library;
    ASSERT_TRUE(library.load(generator("good")));
    KeyRequest request;
    request.signatureLevel = 3;
    request.userName = QStringLiteral("Ann Lee");
    request.certificateKey = QStringLiteral("cert key");
    request.hardwareLock = 1;
    // A date expiry passes through the library's MakeDate first, which turns 2027, 3, 14 into
    // 20270314; that number is then the expiry of the key call.
    request.expireKind = CodeGenExpireDate;
    request.expireDate = QDate(2027, 3, 14);
    request.copies = 5;
    EXPECT_EQ(library.createCode(request), QStringLiteral("KEY-3-20270314"));

    KeyRequest bare;
    bare.expireKind = CodeGenExpireDays; // a kind without a value hands no expiry over
    EXPECT_EQ(library.createCode(bare), QStringLiteral("KEY-0-0"));
    // The same request again, now with a value: the kind set above is handed over as 1 with expiry
    // 30, where the call before recorded kind 0.
    bare.expireValue = 30;
    bare.otherInfo = QStringLiteral("site 7");
    EXPECT_EQ(library.createCode(bare), QStringLiteral("KEY-0-30"));

    // Three keys give four lines, because the dated one calls MakeDate before CreateCode3. The
    // order is checked along with the values.
    EXPECT_EQ(recorded(), (QStringList{
                              QStringLiteral("MakeDate 2027 3 14"),
                              QStringLiteral("CreateCode3 level=3 user=\"Ann Lee\" key=\"cert key\" lock=1 kind=2 "
                                             "expiry=20270314 copies=5 other=null"),
                              QStringLiteral("CreateCode3 level=0 user=null key=null lock=0 kind=0 expiry=0 copies=0 "
                                             "other=null"),
                              QStringLiteral("CreateCode3 level=0 user=null key=null lock=0 kind=1 expiry=30 copies=0 "
                                             "other=\"site 7\""),
                          }));
}

// Uses one object throughout, so each step depends on the state the one before it left.
TEST_F(KeyGenLibraryTest, LoadedOnceAndRetriedAfterAFailure)
{
    KeyGenLibrary library;
    const QString folder = dir.filePath(QStringLiteral("gen"));
    // Creates the folder without a library in it, so that the first load fails on the missing file
    // alone.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/CodeGen")));
    QStringList messages;
    EXPECT_FALSE(library.load(folder, &messages)) << "no library yet";
    EXPECT_EQ(messages, QStringList{QStringLiteral("Cannot Load Armadillo DLL")});

    place("good", folder);
    // Drops the message of the first attempt; otherwise the check for no messages could not pass.
    messages.clear();
    EXPECT_TRUE(library.load(folder, &messages)) << "a failed load is tried again";
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(library.loadedPath(), KeyGenLibrary::libraryPath(folder));

    // Loaded once: later uses do not go back to the file.
    ASSERT_TRUE(QFile::remove(KeyGenLibrary::libraryPath(folder)));
    // With the file gone, a load that opened it again would fail. The key call after it shows that
    // the library in memory still works.
    EXPECT_TRUE(library.load(folder));
    EXPECT_EQ(library.createCode(KeyRequest{}), QStringLiteral("KEY-0-0"));

    // After the release the object must turn to the file again, and as that was removed above, the
    // next load fails.
    library.release();
    EXPECT_FALSE(library.isLoaded());
    EXPECT_FALSE(library.load(folder)) << "released: the next use loads the file again";
}
