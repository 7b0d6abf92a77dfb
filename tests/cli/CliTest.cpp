/*
 * Starts quorvane-cli as a separate process and checks its exit code, its JSON on standard output
 * and its messages on standard error. The parse tests feed it parser files, rules files and mail
 * bodies from the fixtures or from a temporary folder, or a parser imported into a store
 * beforehand; the amounts test passes prices and fees as options. runCli carries each call and
 * returns an Outcome that the tests compare. Input files and stores have to be complete before
 * runCli is called, since the command reads them from disk.
 */
#include "mailin/ParserFile.h"
#include "mailin/ParserImporter.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct Outcome
{
    // Stays -1 when the command did not finish in time, could not be started or crashed, so it
    // differs from the exit codes the tests expect.
    int exitCode = -1;
    QJsonObject json;
    QByteArray out;
    QByteArray err;
};

// The child inherits the environment of the test run. QUORVANE_HOME is replaced only when home is
// given, so a test that depends on a store must pass its own folder.
Outcome runCli(const QStringList& arguments, const QString& home = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty())
        env.insert(QStringLiteral("QUORVANE_HOME"), home);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUORVANE_CLI), arguments);
    Outcome outcome;
    // A program that cannot be started also ends here, because waitForFinished then returns false.
    // The failure is recorded with ADD_FAILURE because the ASSERT macros need a function returning
    // void.
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "quorvane-cli did not finish";
        process.kill();
        // kill() does not wait for the process to end, so this second wait lets it go before the
        // QProcess is destroyed.
        process.waitForFinished();
        return outcome;
    }
    // QProcess gives a meaningful exit code only after a normal exit; a crash is mapped to -1.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    // Output that is not a JSON object leaves json empty rather than failing here. Tests of
    // failing commands therefore look at out and err, and the others assert the exit code first.
    outcome.json = QJsonDocument::fromJson(outcome.out).object();
    return outcome;
}

QString fixture(const char* name)
{
    return QStringLiteral(QUORVANE_FIXTURES "/cli/") + QString::fromUtf8(name);
}

// An unreadable fixture gives an empty array, which the caller has to check for itself.
QByteArray readFixture(const char* name)
{
    QFile f(fixture(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE leaves only this helper, not the calling test. The QFile is closed when the function
// returns, so the bytes are on disk before the command is started.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What the Shop parser of the fixtures delivers from the order mail: untrimmed values, the address rule's
// parts, the later LastName rule replacing the earlier one, the registration's EMail under its own key.
const QJsonObject ShopValues{
    {QStringLiteral("LastName"), QStringLiteral("Smi")},
    {QStringLiteral("FirstName"), QStringLiteral(" Ann")},
    {QStringLiteral("ProductID"), QStringLiteral("QV-01")},
    {QStringLiteral("Quantity"), QStringLiteral("2")},
    {QStringLiteral("Price"), QStringLiteral("19.95")},
    {QStringLiteral("EMail"), QStringLiteral("ann@example.org")},
    {QStringLiteral("Registrations.EMail"), QStringLiteral("1234")},
    {QStringLiteral("Address1"), QStringLiteral("1 High Street")},
    {QStringLiteral("City"), QStringLiteral("Springfield")},
    {QStringLiteral("State"), QStringLiteral("IL ")},
    {QStringLiteral("Zip"), QStringLiteral("62704")},
    {QStringLiteral("Country"), QStringLiteral("USA")},
};

} // namespace

TEST(Cli, ParseWithParserFilesOverEveryKindOfLineEnd)
{
    TempFolder folder;
    const QByteArray body = readFixture("order.txt");
    ASSERT_FALSE(body.isEmpty());
    // The fixture has to use plain LF for these variants to be right: a CRLF already in it would
    // turn into CR CR LF here and no longer be a single line end.
    QByteArray crlf = body;
    crlf.replace("\n", "\r\n");
    QByteArray cr = body;
    cr.replace('\n', '\r');
    const QList<QPair<const char*, QByteArray>> bodies{{"LF", body}, {"CRLF", crlf}, {"CR", cr}};
    for (const auto& [label, bytes] : bodies) {
        SCOPED_TRACE(label);
        const QString path = folder.file(QString::fromUtf8(label) + QStringLiteral(".txt"));
        writeFile(path, bytes);
        // The sender is in capitals here and in small letters in the next test, and Shop is found
        // both times. The date is read month first: 01/12/2005 is the 12th of January.
        const Outcome o =
            runCli({QStringLiteral("parse"), QStringLiteral("--emp"), fixture("Shop.EMP"), QStringLiteral("--body"),
                    path, QStringLiteral("--from"), QStringLiteral("SALES@shop.example"), QStringLiteral("--subject"),
                    QStringLiteral("Your order 1234"), QStringLiteral("--date"), QStringLiteral("01/12/2005 10:11")});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        EXPECT_EQ(o.json.value(QStringLiteral("parser")).toString(), QStringLiteral("Shop"));
        // The whole object is compared, so an extra key fails as well as a missing one. The blanks
        // in " Ann" and "IL " have to survive.
        EXPECT_EQ(o.json.value(QStringLiteral("values")).toObject(), ShopValues) << o.out.toStdString();
        EXPECT_EQ(o.json.value(QStringLiteral("mailDate")).toString(), QStringLiteral("2005-01-12T10:11:00"));
    }
}

TEST(Cli, ParseMatchesBySenderAndSubject)
{
    struct Case
    {
        const char* label;
        const char* from;
        const char* subject;
        // Finding no parser is a result and not an error: the command still exits with 0 and
        // reports null.
        const char* parser; // nullptr: none
        bool values;
    };
    const Case cases[] = {
        // "Other Shop" matches but has no rules: the rules file goes to the parser read last.
        {"parser without rules", "other@shop.example", "Order", "Other Shop", false},
        {"exact subject refuses more", "other@shop.example", "Order 5", nullptr, false},
        {"partial subject", "sales@shop.example", "Re: order", "Shop", true},
        {"no parser for a stranger", "someone@else.example", "Order", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome o =
            runCli({QStringLiteral("parse"), QStringLiteral("--emp"), fixture("Shop.EMP"), QStringLiteral("--body"),
                    fixture("order.txt"), QStringLiteral("--from"), QString::fromUtf8(c.from),
                    QStringLiteral("--subject"), QString::fromUtf8(c.subject)});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        if (c.parser)
            EXPECT_EQ(o.json.value(QStringLiteral("parser")).toString(), QString::fromUtf8(c.parser));
        else
            EXPECT_TRUE(o.json.value(QStringLiteral("parser")).isNull()) << o.out.toStdString();
        // For a matched parser without rules and for no match at all, values is empty; the parser
        // field tells the two apart.
        EXPECT_EQ(o.json.value(QStringLiteral("values")).toObject().isEmpty(), !c.values);
        // These calls pass a body file without --date, so there is no date to report.
        EXPECT_TRUE(o.json.value(QStringLiteral("mailDate")).isNull());
    }
}

TEST(Cli, ParseTakesARulesFileOfAnotherNameAndARawMessage)
{
    TempFolder folder;
    // A parser file alone, and rules under another name: only LastName and the address.
    ParserDefinition p;
    p.Description = QStringLiteral("Lone");
    p.Subject = QStringLiteral("Order");
    // With PartialMatch the subject only needs to contain "Order", which lets the same parser
    // serve the message and the plain body further down.
    p.PartialMatch = true;
    ParserFile::writeParsers(folder.file(QStringLiteral("Lone.EMP")), {p});
    ParserRule r;
    // The token is passed through withEndMarker before it is written, as in the other test that
    // builds rules; the rule stores what follows "Name: " under LastName.
    r.Token = withEndMarker(QStringLiteral("Name: "));
    r.DataItem = QStringLiteral("LastName");
    ParserFile::writeRules(folder.file(QStringLiteral("rules.PIT")), {r});

    // The rules file does not share the parser file's name, so --pit has to point to it. The
    // message given with --eml takes the place of --body, --from, --subject and --date.
    const Outcome o = runCli({QStringLiteral("parse"), QStringLiteral("--emp"), folder.file(QStringLiteral("Lone.EMP")),
                              QStringLiteral("--pit"), folder.file(QStringLiteral("rules.PIT")),
                              QStringLiteral("--eml"), fixture("order.eml")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.json.value(QStringLiteral("parser")).toString(), QStringLiteral("Lone"));
    EXPECT_EQ(o.json.value(QStringLiteral("values")).toObject(),
              (QJsonObject{{QStringLiteral("LastName"), QStringLiteral("Smith")}}));
    // Sender, subject and date came from the message.
    EXPECT_EQ(o.json.value(QStringLiteral("mailDate")).toString(), QStringLiteral("2005-01-12T10:11:12"));

    // Without --pit and no rules file beside it, the parser runs without rules.
    const Outcome bare =
        runCli({QStringLiteral("parse"), QStringLiteral("--emp"), folder.file(QStringLiteral("Lone.EMP")),
                QStringLiteral("--body"), fixture("order.txt"), QStringLiteral("--subject"), QStringLiteral("Order")});
    ASSERT_EQ(bare.exitCode, 0) << bare.err.toStdString();
    EXPECT_EQ(bare.json.value(QStringLiteral("parser")).toString(), QStringLiteral("Lone"));
    // The parser is still matched and the command succeeds; only the values are missing, because
    // rules.PIT is not picked up without --pit although it lies in the same folder.
    EXPECT_TRUE(bare.json.value(QStringLiteral("values")).toObject().isEmpty());
}

// Generated UTF-8 mail whose quoted-printable soft break and base64 line ends fall inside characters: the
// values come out as sent.
TEST(Cli, ParseReadsUtf8PartsWithLineBreaksInsideCharacters)
{
    TempFolder folder;
    ParserDefinition p;
    p.Description = QStringLiteral("Soft");
    p.Subject = QStringLiteral("Order");
    p.PartialMatch = true;
    ParserFile::writeParsers(folder.file(QStringLiteral("Soft.EMP")), {p});
    QList<ParserRule> rules;
    // Only the first element spells out std::pair: the element type is deduced from it, and the
    // other braces convert to it. LastName, Address1 and City merely carry three values and have
    // nothing to do with their tokens.
    for (const auto& [token, item] :
         {std::pair{"Customer: ", "LastName"}, {"Order ID: ", "Address1"}, {"Reference: ", "City"}}) {
        ParserRule r;
        r.Token = withEndMarker(QString::fromUtf8(token));
        r.DataItem = QString::fromUtf8(item);
        rules << r;
    }
    ParserFile::writeRules(folder.file(QStringLiteral("Soft.PIT")), rules);

    const Outcome o = runCli({QStringLiteral("parse"), QStringLiteral("--emp"), folder.file(QStringLiteral("Soft.EMP")),
                              QStringLiteral("--eml"), fixture("utf8-soft-breaks.eml")});
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.json.value(QStringLiteral("parser")).toString(), QStringLiteral("Soft"));
    // Characters of two, three and four bytes would show replacement marks here if each line were
    // decoded alone; the bytes of a part have to be joined before they are read as UTF-8.
    EXPECT_EQ(o.json.value(QStringLiteral("values")).toObject(),
              (QJsonObject{{QStringLiteral("LastName"), QStringLiteral("ΩÅšaß9文ZéšY中日řŁb")},
                           {QStringLiteral("Address1"), QStringLiteral("Zř8bXЖ")},
                           {QStringLiteral("City"), QStringLiteral("Grüße aus 日本, Zř8bXЖ")}}))
        << o.out.toStdString();
}

TEST(Cli, ParseWithAParserFromTheStoreInTheProgramFolder)
{
    TempFolder home;
    {
        // The inner block ends the life of db before the command opens the same store from its own
        // process.
        StoreDatabase db;
        db.open(home.dataFolder());
        Schema::prepareStore(db);
        const ParserImportReport report = ParserImporter::importFiles(db, {fixture("Shop.EMP")});
        // The rest of the test depends on this parser being in the store, so a failed import stops
        // it here.
        ASSERT_EQ(report.imported, 1);
    }
    // Named in any letter case; matching is not consulted, so sender and subject may be anything.
    const Outcome o = runCli({QStringLiteral("parse"), QStringLiteral("--parser"), QStringLiteral("sHoP"),
                              QStringLiteral("--body"), fixture("order.txt")},
                             home.path());
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.json.value(QStringLiteral("parser")).toString(), QStringLiteral("Shop"));
    EXPECT_EQ(o.json.value(QStringLiteral("values")).toObject(), ShopValues);

    const Outcome unknown = runCli({QStringLiteral("parse"), QStringLiteral("--parser"), QStringLiteral("Nope"),
                                    QStringLiteral("--body"), fixture("order.txt")},
                                   home.path());
    EXPECT_EQ(unknown.exitCode, 1);
    // The name is echoed as the user typed it, and the message is compared in full, line end
    // included.
    EXPECT_EQ(unknown.err, QByteArray("quorvane-cli: no parser named 'Nope'\n"));

    // This folder never had a store. Only the start of the message is compared, because the path
    // that follows differs from run to run.
    TempFolder empty;
    const Outcome noStore = runCli({QStringLiteral("parse"), QStringLiteral("--parser"), QStringLiteral("Shop"),
                                    QStringLiteral("--body"), fixture("order.txt")},
                                   empty.path());
    EXPECT_NE(noStore.exitCode, 0);
    EXPECT_TRUE(noStore.err.startsWith("quorvane-cli: no store in ")) << noStore.err.toStdString();
}

TEST(Cli, Amounts)
{
    struct Case
    {
        QStringList arguments;
        const char* net;
        const char* fee;
        const char* tax;
    };
    // Splits at each single blank, so an option value in these rows cannot contain one, and a
    // double blank would produce an empty argument.
    const auto args = [](const char* text) { return QString::fromUtf8(text).split(QLatin1Char(' ')); };
    // In the fourth row a fee of 10 exceeds the price of 5, and the net stops at zero instead of
    // going to -5. In the last two rows both ways arrive at the same text: the stored fee is half
    // of 0.00045, 0.000225, and the test fee half of 0.0004, 0.0002.
    const Case cases[] = {
        {args("--price 20 --quantity 1 --percent-fee 10"), "18.0000", "2.0000", "0.0000"},
        {args("--price 10 --quantity 2 --basic-fee 0.50 --percent-fee 5 --min-fee 2"), "18.0000", "2.0000", "0.0000"},
        {args("--price 100 --quantity 1 --percent-tax 20 --percent-fee 10"), "88.0000", "12.0000", "20.0000"},
        {args("--price 5 --quantity 1 --basic-fee 10"), "0.0000", "10.0000", "0.0000"},
        {args("--price 7.5 --quantity 3"), "22.5000", "0.0000", "0.0000"},
        // The stored computation rounds only its results; the test calculation rounds each step. Each rounds
        // a double by its exact binary value: 19.99 x 12.5 / 100 lies just below 2.49875, and the discount
        // 0.0005 x 10 / 100 just above 0.00005, so the test takes 0.0001 off the price.
        {args("--price 19.99 --quantity 1 --percent-fee 12.5"), "17.4912", "2.4987", "0.0000"},
        {args("--price 19.99 --quantity 1 --percent-fee 12.5 --test"), "17.4913", "2.4987", "0.0000"},
        {args("--price 0.0005 --quantity 1 --percent-discount 10 --percent-fee 50"), "0.0002", "0.0002", "0.0000"},
        {args("--price 0.0005 --quantity 1 --percent-discount 10 --percent-fee 50 --test"), "0.0002", "0.0002",
         "0.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome o = runCli(QStringList{QStringLiteral("amounts")} + c.arguments);
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        // The amounts are JSON strings with four decimals, not numbers; a number such as 18 would
        // not equal "18.0000".
        EXPECT_EQ(o.json, (QJsonObject{{QStringLiteral("net"), QString::fromUtf8(c.net)},
                                       {QStringLiteral("fee"), QString::fromUtf8(c.fee)},
                                       {QStringLiteral("tax"), QString::fromUtf8(c.tax)}}));
    }
}

TEST(Cli, ImportFailuresNameTheFilesGiven)
{
    // The command imports copies of the files in a folder of its own; its messages name the user's files.
    TempFolder folder;
    ParserDefinition shop;
    shop.Description = QStringLiteral("Shop");
    shop.Subject = QStringLiteral("Order");
    ParserDefinition again = shop;
    // The two descriptions differ only in letter case, and that is enough to count as a duplicate,
    // in line with the lookup by name that ignores case.
    again.Description = QStringLiteral("SHOP");
    const QString duplicate = folder.file(QStringLiteral("Twice.emp"));
    ParserFile::writeParsers(duplicate, {shop, again});
    const QString none = folder.file(QStringLiteral("None.EMP"));
    // An empty list still gives a readable parser file, so the refusal is about its content and
    // not about a missing file.
    ParserFile::writeParsers(none, {});
    struct Case
    {
        const char* label;
        QString file;
        QString message;
    };
    const Case cases[] = {
        {"duplicate parser", duplicate,
         QStringLiteral("duplicate Parser, can't import %1").arg(QDir::toNativeSeparators(duplicate))},
        {"no parser", none, QStringLiteral("%1 holds no parser").arg(QDir::toNativeSeparators(none))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome o = runCli(
            {QStringLiteral("parse"), QStringLiteral("--emp"), c.file, QStringLiteral("--body"), fixture("order.txt")});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.out.isEmpty());
        // Standard error is compared as a whole, so the path must appear in native form and
        // nothing may follow the line.
        EXPECT_EQ(o.err.toStdString(), (QStringLiteral("quorvane-cli: ") + c.message + u'\n').toStdString());
    }
}

TEST(Cli, BadInputExitsWithOneLine)
{
    TempFolder folder;
    const QString malformed = folder.file(QStringLiteral("Bad.EMP"));
    // 0xFE separates the fields and the first line names them. The literals work because H and m
    // are not hexadecimal digits; a letter from A to F right after \xFE would be taken into the
    // escape.
    writeFile(malformed, "Description\xFEHasItems\r\nShop\xFEmany\r\n");
    struct Case
    {
        QStringList arguments;
        // The path of the malformed file is known only at run time, so its row holds %1, which the
        // loop replaces before comparing.
        const char* message; // the start of the line after "quorvane-cli: "
    };
    const QString body = fixture("order.txt");
    const QString missing = folder.file(QStringLiteral("missing.txt"));
    // The rows cover files that cannot be read or parsed, missing or unknown options, values of
    // the wrong kind and amounts out of range. 900000000000 x 100000 gives the 90000000000000000
    // named in two of the messages, with and without --test.
    const Case cases[] = {
        {{QStringLiteral("parse"), QStringLiteral("--emp"), fixture("Shop.EMP"), QStringLiteral("--body"), missing},
         "cannot read the body file "},
        {{QStringLiteral("parse"), QStringLiteral("--emp"), missing, QStringLiteral("--body"), body},
         "cannot read the parser file "},
        {{QStringLiteral("parse"), QStringLiteral("--emp"), malformed, QStringLiteral("--body"), body},
         "%1, line 2: 'many' is not a whole number"},
        {{QStringLiteral("parse"), QStringLiteral("--emp"), fixture("Shop.EMP"), QStringLiteral("--pit"), missing,
          QStringLiteral("--body"), body},
         "cannot read the rules file "},
        {{QStringLiteral("parse"), QStringLiteral("--body"), body}, "parse needs either --emp FILE or --parser NAME"},
        {{QStringLiteral("amounts"), QStringLiteral("--price"), QStringLiteral("ten"), QStringLiteral("--quantity"),
          QStringLiteral("1")},
         "--price: 'ten' is not an amount"},
        {{QStringLiteral("amounts"), QStringLiteral("--price"), QStringLiteral("10"), QStringLiteral("--quantity"),
          QStringLiteral("1.5")},
         "--quantity: '1.5' is not a whole number"},
        {{QStringLiteral("amounts"), QStringLiteral("--price"), QStringLiteral("10"), QStringLiteral("--quantity"),
          QStringLiteral("1"), QStringLiteral("--percent-tax"), QStringLiteral("x")},
         "--percent-tax: 'x' is not a number"},
        {{QStringLiteral("amounts"), QStringLiteral("--quantity"), QStringLiteral("1")}, "amounts needs --price"},
        {{QStringLiteral("amounts"), QStringLiteral("--price"), QStringLiteral("1"), QStringLiteral("--bogus")},
         "unknown option --bogus"},
        {{QStringLiteral("frobnicate")}, "unknown command 'frobnicate'"},
        // A net past the 64-bit count of ten-thousandths, and a price that cannot be held at all.
        {{QStringLiteral("amounts"), QStringLiteral("--price"), QStringLiteral("900000000000"),
          QStringLiteral("--quantity"), QStringLiteral("100000")},
         "90000000000000000 is outside the money range of -922337203685477.5808 to 922337203685477.5807"},
        {{QStringLiteral("amounts"), QStringLiteral("--price"), QStringLiteral("900000000000"),
          QStringLiteral("--quantity"), QStringLiteral("100000"), QStringLiteral("--percent-fee"), QStringLiteral("1"),
          QStringLiteral("--test")},
         "90000000000000000 is outside the money range of -922337203685477.5808 to 922337203685477.5807"},
        {{QStringLiteral("amounts"), QStringLiteral("--price"), QStringLiteral("99999999999999999"),
          QStringLiteral("--quantity"), QStringLiteral("1")},
         "--price: 99999999999999999 is outside the money range of -922337203685477.5808 to 922337203685477.5807"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome o = runCli(c.arguments);
        EXPECT_NE(o.exitCode, 0);
        // -1 is also non-zero, so it is ruled out separately: a crash or a timeout must not pass
        // for a refusal.
        EXPECT_NE(o.exitCode, -1);
        EXPECT_TRUE(o.out.isEmpty());
        QString message = QString::fromUtf8(c.message);
        message.replace(QStringLiteral("%1"), malformed);
        const QString expected = QStringLiteral("quorvane-cli: ") + message;
        EXPECT_TRUE(QString::fromUtf8(o.err).startsWith(expected)) << o.err.toStdString();
        // One line end means one line: a usage text or a second message after the expected start
        // would fail here.
        EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
    }
}
