/*
 * Checks words against a Hunspell dictionary, together with the user's own words and a set of
 * words to pass over. The constructor picks the dictionary and feeds it the user's word file;
 * nextMisspelt() then walks a text and asks isCorrect() about each word it finds. Words pass
 * between QString and the dictionary's bytes through encode() and decode(), which depend on the
 * encoding read at construction. Without a dictionary every word counts as correct, so a check
 * finds nothing.
 */
#include "replies/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <hunspell/hunspell.hxx>

using namespace Qt::Literals::StringLiterals;

QString SpellChecker::defaultSystemFolder()
{
    return u"/usr/share/hunspell"_s;
}

SpellChecker::SpellChecker(const QString& programFolder, const QString& systemFolder)
    : m_userWordsFile(QDir(programFolder).filePath(u"USERDCT.TXT"_s))
{
    const QList<QPair<QString, QString>> candidates = {
        {QDir(programFolder).filePath(u"English.aff"_s), QDir(programFolder).filePath(u"English.dic"_s)},
        {QDir(systemFolder).filePath(u"en_US.aff"_s), QDir(systemFolder).filePath(u"en_US.dic"_s)},
    };
    for (const auto& [aff, dic] : candidates) {
        // A pair counts only as a whole: "English.aff" without "English.dic" is passed over and
        // the system pair is tried.
        if (!QFileInfo(aff).isFile() || !QFileInfo(dic).isFile())
            continue;
        m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
        m_dictionaryFile = dic;
        break;
    }
    if (!m_hunspell)
        return;
    // Must be set before the user's words are read, because encode() depends on it. An encoding
    // other than UTF-8 is handled as Latin-1.
    m_utf8 = QString::fromStdString(m_hunspell->get_dict_encoding()).compare(u"UTF-8"_s, Qt::CaseInsensitive) == 0;

    QFile userWords(m_userWordsFile);
    // A file that cannot be opened, for instance because no word was ever added, just means no
    // user words.
    if (userWords.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&userWords);
        while (!in.atEnd()) {
            const QString word = in.readLine().trimmed();
            if (!word.isEmpty())
                m_hunspell->add(encode(word));
        }
    }
}

// Defaulted here because the header only declares Hunspell, and unique_ptr needs the complete type
// to delete it.
SpellChecker::~SpellChecker() = default;

std::string SpellChecker::encode(const QString& word) const
{
    return m_utf8 ? word.toStdString() : word.toLatin1().toStdString();
}

QString SpellChecker::decode(const std::string& word) const
{
    return m_utf8 ? QString::fromStdString(word) : QString::fromLatin1(word.data(), qsizetype(word.size()));
}

bool SpellChecker::isCorrect(const QString& word) const
{
    // Ignored words are compared exactly, so ignoring "Foo" does not cover "foo".
    if (!m_hunspell || m_ignored.contains(word))
        return true;
    return m_hunspell->spell(encode(word));
}

QStringList SpellChecker::suggestions(const QString& word) const
{
    QStringList result;
    if (!m_hunspell)
        return result;
    for (const std::string& s : m_hunspell->suggest(encode(word))) {
        if (result.size() == MaxSuggestions)
            break;
        result << decode(s);
    }
    return result;
}

void SpellChecker::ignoreAll(const QString& word)
{
    m_ignored.insert(word);
}

bool SpellChecker::addWord(const QString& word, QString* error)
{
    const QString clean = word.trimmed();
    // The file holds one word per line, so a word with an inner line break would come back as two.
    // It is skipped and still returns true, as no write has failed.
    if (clean.isEmpty() || clean.contains(u'\n') || clean.contains(u'\r'))
        return true;
    QFile userWords(m_userWordsFile);
    if (!userWords.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        if (error)
            *error = u"%1: %2"_s.arg(QDir::toNativeSeparators(m_userWordsFile), userWords.errorString());
        return false;
    }
    QTextStream out(&userWords);
    out << clean << u'\n';
    // The stream buffers its output, so a write error may not show in error() until it is flushed.
    out.flush();
    if (userWords.error() != QFileDevice::NoError) {
        if (error)
            *error = u"%1: %2"_s.arg(QDir::toNativeSeparators(m_userWordsFile), userWords.errorString());
        return false;
    }
    // Done only after the file was written, so a failed write leaves the word unknown. With no
    // dictionary the word is still saved.
    if (m_hunspell)
        m_hunspell->add(encode(clean));
    return true;
}

SpellChecker::Word SpellChecker::nextMisspelt(const QString& text, qsizetype from) const
{
    // "don't" is one word, while "abc123" gives none: the look-ahead rejects "abc" before a digit
    // and shorter pieces before a letter. The Unicode option makes \w cover accented letters too.
    static const QRegularExpression word(u"(?<!\\w)\\p{L}+(?:['\u2019]\\p{L}+)*(?!\\w)"_s,
                                         QRegularExpression::UseUnicodePropertiesOption);
    // The look-behind still sees the text before the offset, so starting inside a word does not
    // report its tail.
    auto matches = word.globalMatch(text, std::max<qsizetype>(from, 0));
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        if (!isCorrect(m.captured()))
            return {m.capturedStart(), m.capturedLength()};
    }
    return {};
}
