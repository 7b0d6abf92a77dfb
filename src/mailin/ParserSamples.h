#pragma once

#include "mailin/ParsedValues.h"
#include "mailin/ParserDefinition.h"

#include <QList>
#include <QString>

class StoreDatabase;

// Test mails kept with a parser (the ParserSamples table): sender, subject and the engine's text of a
// mail, with the values the user accepted for it. They do not depend on the mail, which may be purged,
// and they go with their parser: deleted and copied with it.
namespace ParserSamples {

struct Sample
{
    int SampleNum = 0;
    int ParserNum = 0;
    QString SenderAddress;
    QString Subject;
    QString Text;
    ParsedValues Accepted;
};

// One value that a re-run of the rules gives differently from the accepted one (an empty side: the
// item was not delivered there).
struct Change
{
    int SampleNum = 0;
    QString Subject;
    DataItemKey item;
    QString before;
    QString after;
    bool hadBefore = false;
    bool hasAfter = false;
};

QList<Sample> samplesOf(StoreDatabase& database, int parserNum);
// Stores a new sample; returns its number.
int add(StoreDatabase& database, const Sample& sample);
// Makes values the accepted ones of a sample.
void accept(StoreDatabase& database, int sampleNum, const ParsedValues& values);
void removeAllOf(StoreDatabase& database, int parserNum);
// Copies the samples of one parser to another (same texts and accepted values).
void copyAll(StoreDatabase& database, int fromParser, int toParser);

// Runs rules over each sample and lists the values that differ from the accepted ones, sample by sample,
// items in the order the accepted values and then the new ones name them.
QList<Change> changes(const QList<Sample>& samples, const QList<ParserRule>& rules);
// The values the rules now give for a sample.
ParsedValues rerun(const Sample& sample, const QList<ParserRule>& rules);

// The stored form of accepted values and back; values may hold any characters.
QString encodeValues(const ParsedValues& values);
ParsedValues decodeValues(const QString& stored);

} // namespace ParserSamples
