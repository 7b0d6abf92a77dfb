/*
 * Checks how a command line with [Field] placeholders becomes the argument list for an external
 * key generator. The line is split into arguments and filled from a record of buyer fields, and an
 * unknown field raises an error with the text for the user. The first two tests use a record made
 * in memory; the last reads one from a real store, then starts a program with the result. The
 * thread through them is that text from a buyer's name stays inside its argument, whatever quotes,
 * blanks or shell signs it holds.
 */
#include "mailout/KeyGenCommandLine.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A record with three fields, of which the first name varies. Fields not listed here, such as MI,
// have no value of their own.
QHash<QString, QString> buyer(const char* firstName)
{
    return {{QStringLiteral("FirstName"), QString::fromUtf8(firstName)},
            {QStringLiteral("LastName"), QStringLiteral("Smith")},
            {QStringLiteral("City"), QStringLiteral("Leeds")}};
}

} // namespace

// Each row builds the arguments, then turns them into display text and splits that again, which
// must give the same list.
TEST(KeyGenCommandLine, BuildsArgumentsFromTheBuyersFields)
{
    struct Case
    {
        const char* label;
        const char* commandLine;
        const char* firstName;
        QStringList expected;
    };
    // Quotes group blanks into one argument, and a doubled quote inside them is one literal quote,
    // so "say ""[FirstName]""" gives say "Ann". An empty value makes an unquoted argument vanish,
    // while a quoted one stays as an empty string. A [ without its ] is dropped and the rest kept:
    // x[y gives xy.
    const Case cases[] = {
        {"names and city", "[FirstName] [City]", "Ann", {QStringLiteral("Ann"), QStringLiteral("Leeds")}},
        {"letter case of the name", "[firstname]", "Ann", {QStringLiteral("Ann")}},
        {"a quote in a name stays inside its argument",
         "[FirstName] [LastName]",
         "Ann\" --evil",
         {QStringLiteral("Ann\" --evil"), QStringLiteral("Smith")}},
        {"blanks in a name stay inside its argument",
         "-n [FirstName]",
         "Ann --evil x",
         {QStringLiteral("-n"), QStringLiteral("Ann --evil x")}},
        {"quotes group",
         "\"/opt/key gen/gen\" --name \"[FirstName] [LastName]\"",
         "Ann",
         {QStringLiteral("/opt/key gen/gen"), QStringLiteral("--name"), QStringLiteral("Ann Smith")}},
        {"two quotes inside quotes are one", "\"say \"\"[FirstName]\"\"\"", "Ann", {QStringLiteral("say \"Ann\"")}},
        {"placeholders inside an argument",
         "--user=[LastName],[FirstName]",
         "Ann",
         {QStringLiteral("--user=Smith,Ann")}},
        {"a [ without ] is dropped",
         "-k [ -u [FirstName] x[y",
         "Ann",
         {QStringLiteral("-k"), QStringLiteral("-u"), QStringLiteral("Ann"), QStringLiteral("xy")}},
        {"an inserted value is not examined again",
         "[FirstName]",
         "[FirstName][Nickname",
         {QStringLiteral("[FirstName][Nickname")}},
        {"an empty value leaves an unquoted argument out",
         "a [MI] b \"[MI]\"",
         "Ann",
         {QStringLiteral("a"), QStringLiteral("b"), QString()}},
        {"a field without a review box reads empty", "[Phone]x", "Ann", {QStringLiteral("x")}},
        {"nothing", "   ", "Ann", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // reviewBoxes() turns the plain record into the field source that build() looks names up
        // in; the test below uses usersRecord() in the same place.
        const QStringList built = KeyGenCommandLine::build(QString::fromUtf8(c.commandLine),
                                                           KeyGenCommandLine::reviewBoxes(buyer(c.firstName)));
        EXPECT_EQ(built, c.expected);
        // The prompt's text gives the same arguments back when split.
        EXPECT_EQ(KeyGenCommandLine::splitArguments(KeyGenCommandLine::displayText(built)), built);
    }
}

// One bad placeholder refuses the whole line, even after a good one. Blanks inside the brackets
// count as part of the name, and a ] with no [ before it is reported as a field with an empty
// name.
TEST(KeyGenCommandLine, RefusesAFieldUsersDoesNotHave)
{
    const struct
    {
        const char* commandLine;
        const char* message;
    } cases[] = {
        {"-u [FirstName] [Nickname]", "Command Line invalid - Field [Nickname] not found"},
        {"\"[ FirstName ]\"", "Command Line invalid - Field [ FirstName ] not found"},
        {"a]b[City]", "Command Line invalid - Field [] not found"},
        {"[RegistrationID]", "Command Line invalid - Field [RegistrationID] not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        try {
            KeyGenCommandLine::build(QString::fromUtf8(c.commandLine), KeyGenCommandLine::reviewBoxes(buyer("Ann")));
            // Reached when build() returned instead of throwing, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const KeyGenCommandLineError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

// Goes the whole way from a stored record to a running program, with a name that a shell would act
// on.
TEST(KeyGenCommandLine, ReadsTheUsersRecordAndStartsWithoutAShell)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Declared before the table, which keeps a pointer to it, so that the table is destroyed
    // first.
    StoreDatabase db;
    db.open(folder.filePath(QStringLiteral("Data")));
    // The folder is new, so the schema is prepared before Users.DAT is opened.
    Schema::prepareStore(db);
    TmeDBISAMTable users;
    users.setDatabase(&db);
    users.setTableName(QStringLiteral("Users.DAT"));
    users.open();
    users.insert();
    users.setValue(QStringLiteral("LastName"), QStringLiteral("Smith"));
    // Shell syntax in a name must reach the program as plain text.
    users.setValue(QStringLiteral("FirstName"), QStringLiteral("Ann\" $(touch x); y"));
    ASSERT_TRUE(users.post());

    // The quotes make both placeholders and the star one argument. The record is the one just
    // posted, and [lastname] finds LastName despite its letter case.
    const QStringList arguments = KeyGenCommandLine::build(QStringLiteral("-c \"[FirstName]*[lastname]\""),
                                                           KeyGenCommandLine::usersRecord(users));
    ASSERT_EQ(arguments, (QStringList{QStringLiteral("-c"), QStringLiteral("Ann\" $(touch x); y*Smith")}));

    try {
        // Nothing has that name in the folder, so the check must throw, with the full path in the
        // message.
        KeyGenCommandLine::checkGenerator(folder.filePath(QStringLiteral("nogen")));
        ADD_FAILURE() << "no error";
    } catch (const KeyGenCommandLineError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Custom Key Generator not found: ") + folder.filePath(QStringLiteral("nogen")));
    }

    // touch gets the built argument as one file name: nothing of it runs.
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    ASSERT_FALSE(touch.isEmpty());
    // Passes by returning: an exception here would fail the test.
    KeyGenCommandLine::checkGenerator(touch);
    // Index 0 is "-c"; index 1 is the filled-in text. It holds quotes, a dollar sign and a star
    // but no slash, so it can serve as a single file name.
    const QString name = arguments[1];
    ASSERT_TRUE(KeyGenCommandLine::start(touch, {folder.filePath(name)}));
    QElapsedTimer timer;
    timer.start();
    // start() does not wait for the program to finish its work, so the file is looked for every 20
    // ms for up to 10 seconds.
    while (!QFile::exists(folder.filePath(name)) && timer.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(folder.filePath(name)));
    // Counts files directly in the folder, not those in subfolders; the one found is the file
    // touch made.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}
