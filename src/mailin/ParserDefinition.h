#pragma once

#include "store/EndMarker.h"

#include <QString>

// One e-mail parser as the engine sees it: which mails it applies to. Filled from the
// EMailParsers table or from a parser file; the engine never reads a table itself.
struct ParserDefinition
{
    int ParserNum = 0;
    QString Description;
    QString Subject;
    bool PartialMatch = false;
    QString FromEmail; // empty: any sender
    int HasItems = 0;
};

// One rule of a parser (an EMailParserItems record). `Token` and `UntilFound` hold the stored text,
// possibly with the end marker that protects a trailing blank.
struct ParserRule
{
    int ParserItem = 0;
    int ParserNum = 0;
    int Positioning = 1;
    int DataRules = 2;
    int Row = 0;
    int Col = 0;
    int Match = 1;
    QString Token;
    QString UntilFound;
    int CopyChars = 1;
    QString DataItem;
    int DataItemTable = 0;
    bool ForwardCopy = true;
    bool MatchCaseSensitive = true;
    bool MatchWholeWords = false;
    bool UntilFoundCaseSensitive = true;
    bool UntilFoundWholeWords = false;
};

// Positionings (`Positioning`).
enum class Positioning
{
    LineAndCol = 0,
    MatchNumber = 1,
    MatchBeginOfLine = 2,
    MatchEndOfLine = 3,
    MatchLineColOffset = 4,
    MatchBeginLineOffset = 5,
    MatchEndLineOffset = 6,
};

// Data rules (`DataRules`).
enum class DataRule
{
    NumberOfCharacters = 0,
    UntilFound = 1,
    UntilEndOfLine = 2,
    UntilBeginOfLine = 3,
    FullAddressType1 = 4,
    FullAddressType2 = 5,
    CityStateZipCountry = 6,
    CityStateZip = 7,
};

