#pragma once

#include "replies/SpellChecker.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

// Goes through an editor's text from the start, stopping at each word the dictionary does not know: the word is
// selected in the editor, the suggestions listed, and the user ignores it (once or for the whole check),
// changes it to the chosen or typed word, or adds it to the user's word list.
class SpellCheckDialog : public QDialog
{
    Q_OBJECT

public:
    // Checks the editor's text with the dictionary found for the program folder; "Dictionary not found" when
    // there is none. Modal.
    static void check(QTextEdit* editor, const QString& programFolder, QWidget* parent);
    // Tests: where the system's dictionaries are looked for (empty: the usual place).
    static void setSystemFolderForTests(const QString& folder);

    SpellCheckDialog(QTextEdit* editor, SpellChecker& checker, QWidget* parent = nullptr);

    // Moves to the next unknown word from where the check stands; false (and the dialog accepted) at the end.
    bool findNext();

    QLineEdit* wordBox() const { return m_word; }
    QLineEdit* changeBox() const { return m_change; }
    QListWidget* suggestionList() const { return m_suggestions; }

private:
    void ignoreOnce();
    void ignoreAll();
    void changeWord();
    void addWord();
    void finish();

    QTextEdit* m_editor;
    SpellChecker& m_checker;
    qsizetype m_position = 0;
    SpellChecker::Word m_current;
    QLineEdit* m_word;
    QLineEdit* m_change;
    QListWidget* m_suggestions;
    QPushButton* m_changeButton;
};
