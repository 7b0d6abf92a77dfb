#pragma once

#include "mailin/ParserDefinition.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

// A parser file or rules file that cannot be read: the message names the file and, where it applies,
// the line.
class ParserFileError : public std::runtime_error
{
public:
    explicit ParserFileError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Parser files (".EMP", parser records) and rules files (".PIT", the rules of one parser) in the table
// engine's delimited text format: Windows-1252, the byte 0xFE between fields, a line of field names first.
// The reader accepts what the engine's delimited export writes: quoted texts, booleans as True/False, T/F
// or 1/0, empty values (a field's default), columns in any order, unknown columns ignored.
namespace ParserFile {

// The fields each kind of file carries, in the order the writer puts them.
QStringList parserFields();
QStringList ruleFields();

// Throw ParserFileError for a missing or malformed file, or one that names none of the kind's fields.
QList<ParserDefinition> readParsers(const QString& path);
QList<ParserRule> readRules(const QString& path);

QByteArray parsersText(const QList<ParserDefinition>& parsers);
QByteArray rulesText(const QList<ParserRule>& rules);
// Throw ParserFileError when the file cannot be written.
void writeParsers(const QString& path, const QList<ParserDefinition>& parsers);
void writeRules(const QString& path, const QList<ParserRule>& rules);

// The rules file that goes with a parser file: the same path with the extension ".PIT", found in any
// letter case when such a file exists beside it.
QString rulesFileFor(const QString& parserFilePath);

} // namespace ParserFile
