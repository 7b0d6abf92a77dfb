/*
 * Stores sample mails per parser with the values accepted for them, and shows what a changed set
 * of rules would deliver differently. Records pass through fromRecord() and write(), which convert
 * the accepted values from and to JSON text. changes() reruns the rules over each sample's text
 * through ParseEngine and compares the outcome with the accepted values; it writes nothing, and
 * only accept() updates the accepted values of an existing sample.
 */
#include "mailin/ParserSamples.h"

#include "mailin/BodyText.h"
#include "mailin/ParseEngine.h"
#include "store/StoreDatabase.h"
#include "store/meDBISAMTable.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString SamplesFile = u"ParserSamples.DAT"_s;

// The cursor comes back limited to one parser but not positioned; callers must call first() before
// reading or deleting.
std::unique_ptr<TmeDBISAMTable> samplesOfParser(StoreDatabase& database, int parserNum)
{
    auto cursor = TmeDBISAMTable::openCursor(database, SamplesFile, u"ParserNum"_s);
    cursor->setRange({parserNum}, {parserNum});
    return cursor;
}

ParserSamples::Sample fromRecord(TmeDBISAMTable& cursor)
{
    ParserSamples::Sample sample;
    sample.SampleNum = cursor.value(u"SampleNum"_s).toInt();
    sample.ParserNum = cursor.value(u"ParserNum"_s).toInt();
    sample.SenderAddress = cursor.value(u"SenderAddress"_s).toString();
    sample.Subject = cursor.value(u"Subject"_s).toString();
    sample.Text = cursor.value(u"Text"_s).toString();
    sample.Accepted = ParserSamples::decodeValues(cursor.value(u"Accepted"_s).toString());
    return sample;
}

// The parser number is a separate argument so that copyAll() can store a sample under another
// parser. SampleNum is not set, so a copy does not carry over the number of its source.
void write(TmeDBISAMTable& cursor, const ParserSamples::Sample& sample, int parserNum)
{
    cursor.insert();
    cursor.setValue(u"ParserNum"_s, parserNum);
    cursor.setValue(u"SenderAddress"_s, sample.SenderAddress);
    cursor.setValue(u"Subject"_s, sample.Subject);
    cursor.setValue(u"Text"_s, sample.Text);
    cursor.setValue(u"Accepted"_s, ParserSamples::encodeValues(sample.Accepted));
    cursor.post();
}

} // namespace

namespace ParserSamples {

// Each entry becomes an array of group, name and value, for example [[0,"Name","Ann"]]. The group
// is stored as its number, so renumbering DataItemGroup would change the meaning of stored
// samples.
QString encodeValues(const ParsedValues& values)
{
    // JSON keeps any character of a value (line breaks, tabs, quotes) intact.
    QJsonArray all;
    for (const ParsedValues::Entry& entry : values.entries())
        all.append(QJsonArray{int(entry.item.group), entry.item.name, entry.value});
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty result, not an error.
ParsedValues decodeValues(const QString& stored)
{
    ParsedValues values;
    const QJsonArray all = QJsonDocument::fromJson(stored.toUtf8()).array();
    for (const QJsonValue& one : all) {
        const QJsonArray entry = one.toArray();
        // The default of -1 makes a missing or non-numeric group fail the range test below, so the
        // entry is skipped while the rest are kept.
        const int group = entry.at(0).toInt(-1);
        if (entry.size() != 3 || group < 0 || group > 2)
            continue;
        values.deliver({static_cast<DataItemGroup>(group), entry.at(1).toString()}, entry.at(2).toString());
    }
    return values;
}

QList<Sample> samplesOf(StoreDatabase& database, int parserNum)
{
    QList<Sample> samples;
    const auto cursor = samplesOfParser(database, parserNum);
    for (cursor->first(); !cursor->eof(); cursor->next())
        samples.append(fromRecord(*cursor));
    // The cursor runs by ParserNum, which is the same for all of these, so the order by SampleNum
    // is made here.
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.SampleNum < b.SampleNum; });
    return samples;
}

int add(StoreDatabase& database, const Sample& sample)
{
    const auto cursor = TmeDBISAMTable::openCursor(database, SamplesFile);
    write(*cursor, sample, sample.ParserNum);
    // The cursor still stands on the record just posted, which is where its new number is read
    // from.
    return cursor->value(u"SampleNum"_s).toInt();
}

// Does nothing when there is no such sample. The index opened here is what findKey() searches for
// the number.
void accept(StoreDatabase& database, int sampleNum, const ParsedValues& values)
{
    const auto cursor = TmeDBISAMTable::openCursor(database, SamplesFile, u"ParserSamplesTableIndex1"_s);
    if (!cursor->findKey({sampleNum}))
        return;
    cursor->edit();
    cursor->setValue(u"Accepted"_s, encodeValues(values));
    cursor->post();
}

void removeAllOf(StoreDatabase& database, int parserNum)
{
    const auto cursor = samplesOfParser(database, parserNum);
    cursor->first();
    // Deleting moves on to the next record, so the loop has no next().
    while (!cursor->eof())
        cursor->deleteRecord();
}

void copyAll(StoreDatabase& database, int fromParser, int toParser)
{
    // All samples are read before the first is written, so the copies are not themselves copied,
    // even if both parser numbers are equal.
    const QList<Sample> samples = samplesOf(database, fromParser);
    const auto cursor = TmeDBISAMTable::openCursor(database, SamplesFile);
    for (const Sample& sample : samples)
        write(*cursor, sample, toParser);
}

ParsedValues rerun(const Sample& sample, const QList<ParserRule>& rules)
{
    return ParseEngine::runRules(BodyText(sample.Text), rules);
}

// With A=1 and B=2 accepted, and B=3 and an empty C delivered now, the result has three changes: A
// is gone, B went from 2 to 3, and C is new. Equal values produce no entry.
QList<Change> changes(const QList<Sample>& samples, const QList<ParserRule>& rules)
{
    QList<Change> all;
    for (const Sample& sample : samples) {
        const ParsedValues now = rerun(sample, rules);
        // Union of both sides without repeats: accepted items first, then newly delivered ones.
        QList<DataItemKey> items;
        for (const ParsedValues::Entry& entry : sample.Accepted.entries())
            items.append(entry.item);
        for (const ParsedValues::Entry& entry : now.entries())
            if (!items.contains(entry.item))
                items.append(entry.item);
        for (const DataItemKey& item : items) {
            const std::optional<QString> before = sample.Accepted.value(item.group, item.name);
            const std::optional<QString> after = now.value(item.group, item.name);
            // Compares the optionals, so an item delivered as empty text differs from one not
            // delivered at all. The two flags below keep that difference, which value_or() would
            // otherwise lose.
            if (before == after)
                continue;
            all.append({sample.SampleNum, sample.Subject, item, before.value_or(QString()), after.value_or(QString()),
                        before.has_value(), after.has_value()});
        }
    }
    return all;
}

} // namespace ParserSamples
