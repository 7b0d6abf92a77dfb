/*
 * Converts delimited text to lists of ParserDefinition and ParserRule and back. Reading loads the
 * whole file and checks its field names in readContent(), then wraps each record in a short-lived
 * RecordReader that finds values by field name and converts them. The first value that cannot be
 * converted ends the read with a ParserFileError, so a caller gets the complete list or nothing.
 * Writing builds the full text before the target is opened, using the same field lists that the
 * reader checks against.
 */
#include "mailin/ParserFile.h"

#include "store/DelimitedText.h"
#include "store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// One record of a file, read by field name; a column the file lacks reads as an empty value.
class RecordReader
{
public:
    // Path, names and values are held as references and must outlive the reader. The read loops
    // ensure this by keeping the content in a local variable for the whole function.
    RecordReader(const QString& path, const QStringList& names, const QStringList& values, int line)
        : m_path(path), m_names(names), m_values(values), m_line(line)
    {}

    QString text(const QString& field) const { return raw(field); }

    // An empty or absent value gives 0, not the initial value in the struct: a rules file without
    // a Match column yields Match 0, although ParserRule starts it at 1. Text such as "12a", or a
    // number too large for an int, throws.
    int integer(const QString& field) const
    {
        const QString t = raw(field).trimmed();
        if (t.isEmpty())
            return 0;
        bool ok = false;
        const int n = t.toInt(&ok);
        if (!ok)
            fail(field, t, "a whole number");
        return n;
    }

    // Letter case and surrounding blanks do not count, so "TRUE" and " t " both give true. A word
    // outside the two lists, such as "yes", throws instead of passing as false.
    bool boolean(const QString& field) const
    {
        const QString t = raw(field).trimmed().toLower();
        if (t.isEmpty())
            return false;
        if (t == u"true" || t == u"t" || t == u"1")
            return true;
        if (t == u"false" || t == u"f" || t == u"0")
            return false;
        // No return follows because fail() is [[noreturn]] and leaves by exception.
        fail(field, t, "a boolean (True/False, T/F, 1/0)");
    }

private:
    // The size check covers a record with fewer values than there are field names: its missing
    // last columns read as empty, just like a column the file does not name.
    QString raw(const QString& field) const
    {
        const qsizetype column = indexOf(field);
        return column >= 0 && column < m_values.size() ? m_values[column] : QString();
    }

    // With a repeated field name the leftmost column wins.
    qsizetype indexOf(const QString& field) const
    {
        for (qsizetype i = 0; i < m_names.size(); ++i)
            if (m_names[i].compare(field, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    [[noreturn]] void fail(const QString& field, const QString& value, const char* kind) const
    {
        throw ParserFileError(QStringLiteral("%1, line %2: '%3' is not %4 for the field %5")
                                  .arg(QDir::toNativeSeparators(m_path))
                                  .arg(m_line)
                                  .arg(value, QLatin1String(kind), field));
    }

    const QString& m_path;
    const QStringList& m_names;
    const QStringList& m_values;
    int m_line;
};

// Loads a file and makes sure it is of the expected kind; kind is only the wording for the error
// message.
DelimitedText::Content readContent(const QString& path, const QStringList& kindFields, const char* kind)
{
    DelimitedText::Content content;
    try {
        content = DelimitedText::readFile(path);
    } catch (const StoreError& e) {
        // Rethrown as ParserFileError so that callers of the read functions have one exception
        // type to handle for a bad file.
        throw ParserFileError(e.message());
    }
    // One familiar field name in any letter case is enough, since columns may be missing. A name
    // that parser files and rules files do not share is what tells the two kinds apart here.
    bool known = false;
    for (const QString& name : std::as_const(content.fieldNames))
        known = known || kindFields.contains(name, Qt::CaseInsensitive);
    if (!known)
        throw ParserFileError(QStringLiteral("%1, line 1: not a %2 (none of its fields is named)")
                                  .arg(QDir::toNativeSeparators(path), QLatin1String(kind)));
    return content;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Opening truncates the file, so the bytes must be complete before this is called.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The flush is checked too: QFile buffers, so write() can report every byte as accepted before
    // the system has taken them.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw ParserFileError(
            QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace

namespace ParserFile {

// ParserNum is left out, so a file carries no parser number and an import depends on the table to
// assign one. parsersText() lists its values in exactly this order.
QStringList parserFields()
{
    return {QStringLiteral("Description"), QStringLiteral("Subject"), QStringLiteral("PartialMatch"),
            QStringLiteral("HasItems"), QStringLiteral("FromEmail")};
}

// ParserItem and ParserNum are left out. ParserImporter::importFiles relies on that: freshly
// imported rules have a null ParserNum, which is how it recognises them. A field added here needs
// its value at the same position in rulesText().
QStringList ruleFields()
{
    return {QStringLiteral("Positioning"),
            QStringLiteral("DataRules"),
            QStringLiteral("Row"),
            QStringLiteral("Col"),
            QStringLiteral("Match"),
            QStringLiteral("Token"),
            QStringLiteral("UntilFound"),
            QStringLiteral("CopyChars"),
            QStringLiteral("DataItem"),
            QStringLiteral("DataItemTable"),
            QStringLiteral("ForwardCopy"),
            QStringLiteral("MatchCaseSensitive"),
            QStringLiteral("MatchWholeWords"),
            QStringLiteral("UntilFoundCaseSensitive"),
            QStringLiteral("UntilFoundWholeWords")};
}

// ParserNum keeps its initial 0 in each result, as the file does not supply it.
QList<ParserDefinition> readParsers(const QString& path)
{
    const DelimitedText::Content content = readContent(path, parserFields(), "parser file");
    QList<ParserDefinition> parsers;
    for (qsizetype r = 0; r < content.records.size(); ++r) {
        // The record's own line number is passed along because it can differ from r + 1, if only
        // for the line of field names.
        const RecordReader in(path, content.fieldNames, content.records[r], content.recordLines[r]);
        ParserDefinition p;
        p.Description = in.text(QStringLiteral("Description"));
        p.Subject = in.text(QStringLiteral("Subject"));
        p.PartialMatch = in.boolean(QStringLiteral("PartialMatch"));
        p.HasItems = in.integer(QStringLiteral("HasItems"));
        p.FromEmail = in.text(QStringLiteral("FromEmail"));
        parsers << p;
    }
    return parsers;
}

// ParserItem and ParserNum stay 0 in the results, and the list keeps the order of the file. Token
// and UntilFound are taken as read; adding the end marker is left to the caller that stores them.
QList<ParserRule> readRules(const QString& path)
{
    const DelimitedText::Content content = readContent(path, ruleFields(), "rules file");
    QList<ParserRule> rules;
    for (qsizetype r = 0; r < content.records.size(); ++r) {
        const RecordReader in(path, content.fieldNames, content.records[r], content.recordLines[r]);
        // An empty value is an empty field, which the store reads as 0 or false.
        ParserRule rule;
        rule.Positioning = in.integer(QStringLiteral("Positioning"));
        rule.DataRules = in.integer(QStringLiteral("DataRules"));
        rule.Row = in.integer(QStringLiteral("Row"));
        rule.Col = in.integer(QStringLiteral("Col"));
        rule.Match = in.integer(QStringLiteral("Match"));
        rule.Token = in.text(QStringLiteral("Token"));
        rule.UntilFound = in.text(QStringLiteral("UntilFound"));
        rule.CopyChars = in.integer(QStringLiteral("CopyChars"));
        rule.DataItem = in.text(QStringLiteral("DataItem"));
        rule.DataItemTable = in.integer(QStringLiteral("DataItemTable"));
        rule.ForwardCopy = in.boolean(QStringLiteral("ForwardCopy"));
        rule.MatchCaseSensitive = in.boolean(QStringLiteral("MatchCaseSensitive"));
        rule.MatchWholeWords = in.boolean(QStringLiteral("MatchWholeWords"));
        rule.UntilFoundCaseSensitive = in.boolean(QStringLiteral("UntilFoundCaseSensitive"));
        rule.UntilFoundWholeWords = in.boolean(QStringLiteral("UntilFoundWholeWords"));
        rules << rule;
    }
    return rules;
}

// Values are matched to field names by position alone, so this list and parserFields() must change
// together.
QByteArray parsersText(const QList<ParserDefinition>& parsers)
{
    QList<QStringList> records;
    for (const ParserDefinition& p : parsers)
        records << QStringList{p.Description, p.Subject, boolText(p.PartialMatch), QString::number(p.HasItems),
                               p.FromEmail};
    return DelimitedText::write(parserFields(), records);
}

// The fifteen values follow ruleFields() one for one; swapping two here would put them under the
// wrong names without an error.
QByteArray rulesText(const QList<ParserRule>& rules)
{
    QList<QStringList> records;
    for (const ParserRule& r : rules)
        records << QStringList{QString::number(r.Positioning),
                               QString::number(r.DataRules),
                               QString::number(r.Row),
                               QString::number(r.Col),
                               QString::number(r.Match),
                               r.Token,
                               r.UntilFound,
                               QString::number(r.CopyChars),
                               r.DataItem,
                               QString::number(r.DataItemTable),
                               boolText(r.ForwardCopy),
                               boolText(r.MatchCaseSensitive),
                               boolText(r.MatchWholeWords),
                               boolText(r.UntilFoundCaseSensitive),
                               boolText(r.UntilFoundWholeWords)};
    return DelimitedText::write(ruleFields(), records);
}

void writeParsers(const QString& path, const QList<ParserDefinition>& parsers)
{
    writeFile(path, parsersText(parsers));
}

void writeRules(const QString& path, const QList<ParserRule>& rules)
{
    writeFile(path, rulesText(rules));
}

// Only the last extension is replaced: "orders.v2.EMP" leads to "orders.v2.PIT". The result may
// name a file that does not exist, so callers have to check.
QString rulesFileFor(const QString& parserFilePath)
{
    const QFileInfo info(parserFilePath);
    const QString base = info.completeBaseName();
    const QString exact = info.dir().filePath(base + QStringLiteral(".PIT"));
    if (QFileInfo::exists(exact))
        return exact;
    // Parser files come from systems whose file names ignore letter case.
    const QStringList files = info.dir().entryList(QDir::Files, QDir::Name);
    // The listing is sorted by name, so if several files differ only in letter case the choice
    // does not depend on directory order.
    for (const QString& name : files)
        if (name.compare(base + QStringLiteral(".PIT"), Qt::CaseInsensitive) == 0)
            return info.dir().filePath(name);
    return exact;
}

} // namespace ParserFile
