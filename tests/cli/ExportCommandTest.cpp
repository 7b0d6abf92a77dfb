/*
 * Fills tables of a temporary store, closes it and lets the export command of quorvane-cli write
 * them as CSV, then reads the result back and compares it with what was stored. Python's csv
 * module does the reading, so quoting and encoding are judged by an independent reader and not by
 * the program's own code. The fixture gives each test a fresh store. Each test closes it before
 * exportTable starts the command, which opens the same folder from another process.
 */
#include "base/Money.h"
#include "store/Schema.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using Rows = QList<QStringList>;

// Output is kept as raw bytes, since it may be CSV, a JSON summary or the JSON printed by Python.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Serves both the command under test and Python. A timeout or a failed start is recorded as a
// failure and leaves exitCode at -1, and so does a crash.
Outcome run(const QString& program, const QStringList& arguments, const QString& home = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty())
        env.insert(QStringLiteral("QUORVANE_HOME"), home);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

Outcome exportTable(const QString& home, const QStringList& arguments)
{
    return run(QStringLiteral(QUORVANE_CLI), QStringList{QStringLiteral("export")} + arguments, home);
}

// The file as Python's csv module reads it (UTF-8 with its byte-order mark, RFC 4180 quoting).
Rows readWithPython(const QString& path)
{
    // newline='' keeps the line breaks inside quoted fields as they are, utf-8-sig drops the
    // byte-order mark so that it does not stick to the first header, and strict=True makes bad
    // quoting an error instead of a guess.
    const QString script = QStringLiteral("import csv, json, sys\n"
                                          "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                          "    print(json.dumps(list(csv.reader(f, strict=True))))\n");
    const Outcome o = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    // Does not stop on failure: without valid JSON the rows stay empty, and the row count asserted
    // by the caller then ends the test.
    EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
    Rows rows;
    // csv.reader delivers every field as a string, so toString() loses nothing, and an empty field
    // stays an empty string.
    for (const QJsonValue& row : QJsonDocument::fromJson(o.out).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A value of each field type and the text the export gives it.
QPair<QVariant, QString> sample(const FieldDef& f)
{
    switch (f.type) {
    case FieldType::String: {
        // The comma and the quotes force the export to quote the field. The text is cut to the
        // field's size, so City with a size of 5 would be stored, and expected, as "City,".
        const QString text = (f.name + QStringLiteral(", \"x\"")).left(f.size);
        return {text, text};
    }
    case FieldType::Integer:
        return {-42, QStringLiteral("-42")};
    case FieldType::Word:
        // The largest unsigned 16-bit value; read as signed it would come out as -1.
        return {65535, QStringLiteral("65535")};
    case FieldType::Boolean:
        return {true, QStringLiteral("True")};
    case FieldType::Money:
        // A Money unit is one ten-thousandth, so -1234567 units are -123.4567.
        return {QVariant::fromValue(Money::fromUnits(-1234567)), QStringLiteral("-123.4567")};
    case FieldType::Float:
        // A default conversion of so small a number would use an exponent; the export has to write
        // plain decimals.
        return {1e-7, QStringLiteral("0.0000001")};
    case FieldType::Date:
        return {QDate(2026, 9, 15), QStringLiteral("2026-09-15")};
    case FieldType::DateTime:
        return {QDateTime(QDate(2026, 9, 15), QTime(8, 9, 10)), QStringLiteral("2026-09-15T08:09:10")};
    case FieldType::Memo:
        return {QStringLiteral("one\r\ntwo"), QStringLiteral("one\r\ntwo")};
    case FieldType::RichMemo:
        return {QStringLiteral("{\\rtf1 Ärger}"), QStringLiteral("{\\rtf1 Ärger}")};
    case FieldType::Blob:
        // The length is given because the first byte is zero and would otherwise end the literal.
        // The bytes 00 01 FE become AAH+ in Base64.
        return {QByteArray("\x00\x01\xfe", 3), QStringLiteral("AAH+")};
    case FieldType::AutoInc:
        // The table assigns this number itself, so there is no sample; the test fills in the text
        // after post().
        break;
    }
    return {};
}

// Every table of the schema, in a store of a program folder, holding one record with a value in every field.
class ExportCommand : public testing::Test
{
protected:
    void SetUp() override
    {
        m_db.open(m_home.dataFolder());
        Schema::prepareStore(m_db);
    }

    // Declared before m_db and therefore destroyed after it, so the store object is gone before
    // its folder is.
    TempFolder m_home;
    StoreDatabase m_db;
};

TEST_F(ExportCommand, EveryTableOfTheSchemaInItsPrimaryOrder)
{
    QHash<QString, QStringList> expected;
    // Counts are read from the cursor and not taken to be one, and the new row is looked for
    // anywhere below the header, so records already in a table do not disturb the test.
    QHash<QString, int> counts;
    for (const Schema::TableSpec& table : Schema::tables()) {
        const auto cursor = TmeDBISAMTable::openCursor(m_db, table.def.fileName);
        cursor->insert();
        QStringList texts;
        for (const FieldDef& f : table.def.fields) {
            const auto [value, text] = sample(f);
            if (f.type != FieldType::AutoInc)
                cursor->setValue(f.name, value);
            // Added for the AutoInc field too, as an empty placeholder, so that positions in texts
            // match those in the field list.
            texts << text;
        }
        ASSERT_TRUE(cursor->post()) << table.def.fileName.toStdString();
        // Only after post() is the number read back and put in place of the placeholder; a
        // negative position means the table has no such field.
        if (const int autoInc = table.def.autoIncField(); autoInc >= 0)
            texts[autoInc] = QString::number(cursor->value(table.def.fields[autoInc].name).toInt());
        expected.insert(table.def.fileName, texts);
        counts.insert(table.def.fileName, cursor->recordCount());
    }
    m_db.close();

    for (const Schema::TableSpec& table : Schema::tables()) {
        const QString name = QFileInfo(table.def.fileName).completeBaseName();
        SCOPED_TRACE(name.toStdString());
        const QString path = m_home.file(name + QStringLiteral(".csv"));
        const Outcome o = exportTable(m_home.path(), {name, QStringLiteral("--out"), path});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        const QJsonObject summary = QJsonDocument::fromJson(o.out).object();
        EXPECT_EQ(summary.value(QStringLiteral("rows")).toInt(), counts.value(table.def.fileName));
        // Without --index the summary has to name the primary index as the order used.
        EXPECT_EQ(summary.value(QStringLiteral("index")).toString(), table.def.primaryIndex()->name);

        const QByteArray bytes = readFile(path);
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        // The last row ends with CRLF as well, so the file does not stop in the middle of a
        // record.
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        const Rows rows = readWithPython(path);
        // One row more than there are records, for the header.
        ASSERT_EQ(rows.size(), counts.value(table.def.fileName) + 1);
        QStringList header;
        for (const FieldDef& f : table.def.fields)
            header << f.name;
        EXPECT_EQ(rows.first(), header);
        EXPECT_TRUE(rows.mid(1).contains(expected.value(table.def.fileName)))
            << expected.value(table.def.fileName).join(u'|').toStdString();
    }

    // Without --out the same bytes go to standard output; the name may carry the file extension.
    const Outcome toStdout = exportTable(m_home.path(), {QStringLiteral("pop3.dat")});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
    // Compares with the file the loop wrote for Pop3. The table was asked for as pop3.dat, so
    // letter case does not matter either.
    EXPECT_EQ(toStdout.out, readFile(m_home.file(QStringLiteral("Pop3.csv"))));
    EXPECT_TRUE(toStdout.err.isEmpty());
}

TEST_F(ExportCommand, QuotesAndOrdersTheRowsOfAnIndex)
{
    struct Product
    {
        const char* number;
        const char* name;
        const char* price; // nullptr: empty
        const char* priceText;
        QDate released;
    };
    // The names hold what CSV makes difficult: a comma, quotes, both kinds of line break and
    // blanks at the ends. P2 has no date and P3 no price, and both must come out as empty fields.
    const Product products[] = {
        {"P1", "Zeta, Inc.", "19.95", "19.9500", QDate(2026, 9, 15)},
        {"P2", "Ärger", "0.00025", "0.0002", QDate()},
        {"P3", "Say \"hi\"", nullptr, "", QDate(1999, 12, 31)},
        {"P4", "Line one\r\nline two\nthree", "-5", "-5.0000", QDate(2000, 2, 29)},
        {"P5", " padded ", "1234567.8", "1234567.8000", QDate(2026, 1, 2)},
    };
    {
        const auto cursor = TmeDBISAMTable::openCursor(m_db, QStringLiteral("Products.DAT"));
        for (const Product& p : products) {
            cursor->insert();
            cursor->setValue(QStringLiteral("ProductNum"), QString::fromUtf8(p.number));
            cursor->setValue(QStringLiteral("ProductName"), QString::fromUtf8(p.name));
            // Price is left untouched when there is none, so the record holds an empty value and
            // not zero, which would be exported as 0.0000.
            if (p.price)
                cursor->fieldByName(QStringLiteral("Price")).setText(QString::fromUtf8(p.price));
            cursor->setValue(QStringLiteral("ReleaseDate"), p.released);
            ASSERT_TRUE(cursor->post());
        }
    }
    m_db.close();

    struct Case
    {
        const char* label;
        QStringList options;
        QStringList numbers; // the expected order
    };
    // By name, the leading blank of P5 sorts first and the Ä of P2 after Z, so a language-aware
    // order would fail here. The index name is given in small letters on purpose of the row: case
    // is ignored.
    const Case cases[] = {
        {"primary index", {}, {"P1", "P2", "P3", "P4", "P5"}},
        {"by name", {QStringLiteral("--index"), QStringLiteral("productname")}, {"P5", "P4", "P3", "P1", "P2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both cases use the same path, so the second one also needs the export to replace an
        // existing file.
        const QString path = m_home.file(QStringLiteral("products.csv"));
        const Outcome o = exportTable(m_home.path(), QStringList{QStringLiteral("Products")} + c.options +
                                                         QStringList{QStringLiteral("--out"), path});
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        const Rows rows = readWithPython(path);
        // Five products and the header. The line breaks inside the name of P4 must not add rows.
        ASSERT_EQ(rows.size(), 6);
        const QStringList header = rows.first();
        // Columns are found by their header, so the checks do not depend on the order of the
        // fields in the table.
        const auto column = [&](const char* field) { return header.indexOf(QString::fromUtf8(field)); };
        for (qsizetype r = 1; r < rows.size(); ++r) {
            const QString number = c.numbers.at(r - 1);
            // Turns the number into a position: P3 gives 3 - 1 = 2. The products must therefore
            // stay numbered from P1 in array order.
            const Product& p = products[number.mid(1).toInt() - 1];
            SCOPED_TRACE(p.number);
            EXPECT_EQ(rows[r].at(column("ProductNum")), number);
            EXPECT_EQ(rows[r].at(column("ProductName")), QString::fromUtf8(p.name));
            EXPECT_EQ(rows[r].at(column("Price")), QString::fromUtf8(p.priceText));
            EXPECT_EQ(rows[r].at(column("ReleaseDate")), p.released.toString(Qt::ISODate));
            // RegID was never set, and an unset field is exported as empty text.
            EXPECT_EQ(rows[r].at(column("RegID")), QString());
        }
    }
}

TEST_F(ExportCommand, BadTableOrIndexExitsWithOneLine)
{
    m_db.close();
    TempFolder empty;
    const QString out = m_home.file(QStringLiteral("never.csv"));
    struct Case
    {
        const char* label;
        QStringList arguments;
        QString home;
        // In these rows 2 stands for a command line that is wrong in itself, and 1 for a valid one
        // that fails on the table, the index, the store or the output file.
        int exitCode;
        QString message; // the start of the line after "quorvane-cli: "
    };
    const Case cases[] = {
        {"unknown table",
         {QStringLiteral("Customers"), QStringLiteral("--out"), out},
         m_home.path(),
         1,
         QStringLiteral("no table named 'Customers'")},
        {"index of another table",
         {QStringLiteral("Users"), QStringLiteral("--index"), QStringLiteral("ProductName")},
         m_home.path(),
         1,
         QStringLiteral("table Users has no index 'ProductName'")},
        {"no table given",
         {QStringLiteral("--index"), QStringLiteral("NameIndex")},
         m_home.path(),
         2,
         QStringLiteral("export needs a table name")},
        {"unknown option",
         {QStringLiteral("Users"), QStringLiteral("--sort"), QStringLiteral("x")},
         m_home.path(),
         2,
         QStringLiteral("unknown option --sort")},
        {"no store",
         {QStringLiteral("Users"), QStringLiteral("--out"), out},
         empty.path(),
         1,
         QStringLiteral("no store in ")},
        {"unwritable file",
         {QStringLiteral("Users"), QStringLiteral("--out"), m_home.file(QStringLiteral("no/such.csv"))},
         m_home.path(),
         1,
         QStringLiteral("cannot write ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome o = exportTable(c.home, c.arguments);
        EXPECT_EQ(o.exitCode, c.exitCode);
        // Holds for the rows without --out too: no header or partial CSV may reach standard output
        // before the error is found.
        EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
        EXPECT_TRUE(QString::fromUtf8(o.err).startsWith(QStringLiteral("quorvane-cli: ") + c.message))
            << o.err.toStdString();
        EXPECT_EQ(o.err.count('\n'), 1) << o.err.toStdString();
        // A refused export must not leave a file behind. The path is shared by the rows, so a file
        // left by one of them would show up here at once.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

} // namespace
