#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class Hunspell;

// Checks words against a Hunspell dictionary: "English.aff" and "English.dic" in the program's folder when both
// are there, else the system's en_US dictionary. Words the user added live in "USERDCT.TXT" in the program's
// folder, one per line, and count as correct from the next check on.
class SpellChecker
{
public:
    static constexpr int MaxSuggestions = 10;

    // Where the system keeps its Hunspell dictionaries.
    static QString defaultSystemFolder();

    explicit SpellChecker(const QString& programFolder, const QString& systemFolder = defaultSystemFolder());
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // False when neither dictionary was found.
    bool loaded() const { return m_hunspell != nullptr; }
    // The ".dic" file in use; empty when none was found.
    QString dictionaryFile() const { return m_dictionaryFile; }
    QString userWordsFile() const { return m_userWordsFile; }

    bool isCorrect(const QString& word) const;
    // At most MaxSuggestions replacements, the likeliest first.
    QStringList suggestions(const QString& word) const;
    // Passes the word for the rest of this check.
    void ignoreAll(const QString& word);
    // Adds the word to the user's word list and passes it from now on; false with the reason when the list
    // cannot be written.
    bool addWord(const QString& word, QString* error);

    // A word of a text: where it starts and how long it is (start -1: none).
    struct Word
    {
        qsizetype start = -1;
        qsizetype length = 0;
        bool found() const { return start >= 0; }
    };
    // The first word at or after `from` that is neither correct nor ignored. Words are runs of letters, with
    // apostrophes inside; a run touching a digit or an underscore (a code, a name) is not checked.
    Word nextMisspelt(const QString& text, qsizetype from) const;

private:
    std::string encode(const QString& word) const;
    QString decode(const std::string& word) const;

    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;
    QString m_dictionaryFile;
    QString m_userWordsFile;
    QSet<QString> m_ignored;
};
