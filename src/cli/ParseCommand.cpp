/*
 * Tries a parser on one mail and gives the values it delivers. The mail comes from a message file
 * or a plain body file. The parser and its rules come either from files, imported into a scratch
 * store and matched by sender and subject, or by name from the program's store. The rules then run
 * over the body, and the JSON is built from the parsed entries, the mail date and, on request, the
 * text. Store errors are turned into CommandError on the way.
 */
#include "cli/ParseCommand.h"

#include "base/ProgramFolder.h"
#include "cli/CommandError.h"
#include "cli/CommandOptions.h"
#include "datamodule/MailStoring.h"
#include "mailin/BodyText.h"
#include "mailin/MailDateReader.h"
#include "mailin/ParseEngine.h"
#include "mailin/ParserFile.h"
#include "mailin/ParserImporter.h"
#include "mailin/ParserMatcher.h"
#include "mailin/ParserTables.h"
#include "mailout/TmsMessage.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <optional>

namespace {

// What the command needs of a mail: the body as the engine reads it, the sender and subject that
// choose among imported parsers, and the date as unread text. A part that was not given is empty.
struct Mail
{
    QString body;
    QString from;
    QString subject;
    QString date;
};

// Also serves as a plain check: run calls it for the parser and rules files and drops the bytes,
// so that an unreadable file is reported under the path the user gave.
QByteArray readBytes(const QString& path, const char* what)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw CommandError(QStringLiteral("cannot read the %1 file %2").arg(QLatin1String(what), path));
    return file.readAll();
}

// Line ends of any kind become the single carriage return the engine counts lines by.
QString withCarriageReturns(QString text)
{
    // Pairs go first. Were single line feeds replaced before them, "a\r\nb" would become "a\r\rb"
    // and count one line too many.
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
}

// The mail as the fetch stores it (no attachment is saved), read back as the engine reads a stored mail.
Mail mailFromMessage(const QByteArray& raw)
{
    TmsMessage message;
    message.setRawData(raw);
    Mail mail;
    mail.body = MailStoring::engineText(MailStoring::content(message, {}, false).body);
    mail.from = message.senderAddress();
    mail.subject = message.subject();
    mail.date = message.dateText();
    return mail;
}

// The JSON key of a data item: its name, qualified by its table when an earlier group offers the same
// name (the registration's "EMail" beside the user's).
QString valueKey(const DataItemKey& item)
{
    // Asks the groups numbered below the item's own. A registration's EMail is found in the user's
    // group, so its key is "Registrations.EMail"; a name no earlier group has stays bare, and so
    // do all names of group 0, for which the loop does not run.
    for (int group = 0; group < static_cast<int>(item.group); ++group)
        if (DataItemCatalogue::find(group, item.name))
            return (item.group == DataItemGroup::Registrations ? QStringLiteral("Registrations.")
                                                               : QStringLiteral("ProductIDs.")) +
                   item.name;
    return item.name;
}

// Reads the parser file (and its rules file) into a fresh store, as the parsers window imports them.
void importParserFiles(StoreDatabase& database, const QString& folder, const QString& empPath, const QString& pitPath)
{
    // Both results are dropped: the reads are there so that a file the reader refuses ends the
    // command with the reader's own message before anything is copied or imported.
    try {
        ParserFile::readParsers(empPath);
        if (!pitPath.isEmpty())
            ParserFile::readRules(pitPath);
    } catch (const ParserFileError& e) {
        throw CommandError(e.message());
    }
    // The import finds the rules file beside the parser file under the same name.
    const QString base = QFileInfo(empPath).completeBaseName();
    // Both copies take the parser file's base name: orders.emp and special.pit become orders.EMP
    // and orders.PIT, which lets a rules file of another name be found too.
    const QString emp = QDir(folder).filePath(base + QStringLiteral(".EMP"));
    if (!QFile::copy(empPath, emp) ||
        (!pitPath.isEmpty() && !QFile::copy(pitPath, QDir(folder).filePath(base + QStringLiteral(".PIT")))))
        throw CommandError(QStringLiteral("cannot copy the parser files into %1").arg(folder));
    Schema::prepareStore(database);
    const ParserImportReport report = ParserImporter::importFiles(database, {emp});
    // The import names the copies it read; the user knows the files given.
    const auto userNamed = [&](QString message) {
        const QList<QPair<QString, QString>> copies{{emp, empPath},
                                                    {QDir(folder).filePath(base + QStringLiteral(".PIT")), pitPath}};
        // A message with the copy's full path gets the full given path, any other just the given
        // file name, so "orders.PIT" turns into "special.pit". Without a rules file there is no
        // name to put in, and that pair is skipped.
        for (const auto& [copy, given] : copies) {
            if (given.isEmpty())
                continue;
            const QFileInfo copyInfo(copy);
            const QFileInfo givenInfo(given);
            const QString copyPath = QDir::toNativeSeparators(copyInfo.absoluteFilePath());
            if (message.contains(copyPath))
                message.replace(copyPath, QDir::toNativeSeparators(givenInfo.absoluteFilePath()));
            else // the store's import errors name the file alone
                message.replace(copyInfo.fileName(), givenInfo.fileName());
        }
        return message;
    };
    if (!report.messages.isEmpty())
        throw CommandError(userNamed(report.messages.first()));
    // Entries the import merely passed over end the command as well, so parsing goes on only after
    // an import with nothing to report.
    if (!report.passedOver.isEmpty())
        throw CommandError(userNamed(report.passedOver.first()));
}

} // namespace

namespace ParseCommand {

// Looks at the raw arguments without checking them, so it can be asked before run and does not
// throw on bad options.
bool needsGui(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--eml"));
}

QByteArray run(const QStringList& arguments)
{
    const CommandOptions options(arguments,
                                 {QStringLiteral("emp"), QStringLiteral("pit"), QStringLiteral("parser"),
                                  QStringLiteral("body"), QStringLiteral("eml"), QStringLiteral("from"),
                                  QStringLiteral("subject"), QStringLiteral("date")},
                                 {QStringLiteral("print-text")});
    const bool fromFiles = options.has(QStringLiteral("emp"));
    // Equal answers mean that both or neither were given, and exactly one is wanted. The test of
    // body and eml below works the same way.
    if (fromFiles == options.has(QStringLiteral("parser")))
        throw CommandError(QStringLiteral("parse needs either --emp FILE or --parser NAME"), CommandError::Usage);
    if (options.has(QStringLiteral("pit")) && !fromFiles)
        throw CommandError(QStringLiteral("--pit goes with --emp"), CommandError::Usage);
    if (options.has(QStringLiteral("body")) == options.has(QStringLiteral("eml")))
        throw CommandError(QStringLiteral("parse needs either --body FILE or --eml FILE"), CommandError::Usage);

    Mail mail;
    if (options.has(QStringLiteral("eml"))) {
        mail = mailFromMessage(readBytes(options.value(QStringLiteral("eml")), "mail"));
    } else {
        // A body file is read as UTF-8 and has no headers, so sender, subject and date stay empty
        // unless their options are given.
        mail.body = withCarriageReturns(QString::fromUtf8(readBytes(options.value(QStringLiteral("body")), "body")));
    }
    // Options given beside a message take the place of its own values.
    for (auto [name, field] : {std::pair{"from", &mail.from}, {"subject", &mail.subject}, {"date", &mail.date}})
        if (options.has(QLatin1String(name)))
            *field = options.value(QLatin1String(name));

    // Declared before the database, so that the database is destroyed first and the folder is
    // removed after it.
    QTemporaryDir scratch;
    StoreDatabase database;
    // Stays empty when no imported parser matches the mail. That is a result, printed as a null
    // parser without values, while an unknown --parser name is an error.
    std::optional<ParserDefinition> parser;
    QList<ParserRule> rules;
    try {
        if (fromFiles) {
            const QString emp = options.value(QStringLiteral("emp"));
            QString pit = options.value(QStringLiteral("pit"));
            readBytes(emp, "parser");
            // Without --pit, a rules file beside the parser file is used if there is one;
            // otherwise pit stays empty and the parser file is imported alone. A rules file that
            // was named must be readable.
            if (pit.isEmpty()) {
                const QString beside = ParserFile::rulesFileFor(emp);
                pit = QFileInfo::exists(beside) ? beside : QString();
            } else {
                readBytes(pit, "rules");
            }
            if (!scratch.isValid())
                throw CommandError(QStringLiteral("cannot make a temporary folder"));
            database.open(QDir(scratch.path()).filePath(QStringLiteral("Data")));
            importParserFiles(database, scratch.path(), emp, pit);
            const QList<ParserDefinition> parsers = ParserTables::readParsers(database);
            // The sender and subject are those left after the options took effect. The match is a
            // pointer and the list ends with this block, so the definition is copied out.
            if (const ParserDefinition* matched = ParserMatcher::match(parsers, mail.from, mail.subject))
                parser = *matched;
        } else {
            const QString name = options.value(QStringLiteral("parser"));
            const QString dataFolder = ProgramFolder::dataFolder();
            if (!QFileInfo::exists(QDir(dataFolder).filePath(StoreDatabase::storeFileName())))
                throw CommandError(QStringLiteral("no store in %1").arg(QDir::toNativeSeparators(dataFolder)));
            database.open(dataFolder);
            parser = ParserTables::findParser(database, name);
            if (!parser)
                throw CommandError(QStringLiteral("no parser named '%1'").arg(name));
        }
        if (parser)
            rules = ParserTables::readRules(database, parser->ParserNum);
    } catch (const StoreError& e) {
        throw CommandError(e.message());
    }

    // Stays an empty object without a parser. When two entries share a key, the later one replaces
    // the earlier.
    QJsonObject values;
    if (parser) {
        const ParsedValues parsed = ParseEngine::runRules(BodyText(mail.body), rules);
        for (const ParsedValues::Entry& entry : parsed.entries())
            values.insert(valueKey(entry.item), entry.value);
    }
    QJsonObject result;
    result.insert(QStringLiteral("parser"), parser ? QJsonValue(parser->Description) : QJsonValue(QJsonValue::Null));
    result.insert(QStringLiteral("values"), values);
    // Null stands both for a mail without a date and for a date text that could not be read.
    const std::optional<QDateTime> date = mail.date.isEmpty() ? std::nullopt : MailDateReader::read(mail.date);
    result.insert(QStringLiteral("mailDate"), date ? QJsonValue(date->toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                                                   : QJsonValue(QJsonValue::Null));
    if (options.has(QStringLiteral("print-text")))
        result.insert(QStringLiteral("text"), mail.body);
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

} // namespace ParseCommand
