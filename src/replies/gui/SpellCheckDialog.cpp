/*
 * Walks an editor's text from one misspelt word to the next. Two fields carry the state: m_current
 * is the word being shown, m_position the offset where the next search begins. Each button but
 * Close acts on m_current, sets m_position and calls findNext(), which reads the text afresh and
 * fills the boxes. The offsets hold as long as nothing else edits the text in between, which the
 * modal dialog keeps the user from doing.
 */
#include "replies/gui/SpellCheckDialog.h"

#include "shell/MessageBox.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Shared by all checks in the process and kept until it is set again.
QString s_systemFolder;
}

void SpellCheckDialog::setSystemFolderForTests(const QString& folder)
{
    s_systemFolder = folder;
}

void SpellCheckDialog::check(QTextEdit* editor, const QString& programFolder, QWidget* parent)
{
    if (!editor)
        return;
    // The dialog keeps a reference to the checker, so the checker is declared first and outlives
    // it.
    SpellChecker checker(programFolder,
                         s_systemFolder.isEmpty() ? SpellChecker::defaultSystemFolder() : s_systemFolder);
    if (!checker.loaded()) {
        MessageBox::warning(parent, u"Dictionary not found"_s);
        return;
    }
    SpellCheckDialog dialog(editor, checker, parent);
    // The first search runs before the dialog is shown: a text without unknown words brings the
    // closing message alone.
    if (dialog.findNext())
        dialog.exec();
}

SpellCheckDialog::SpellCheckDialog(QTextEdit* editor, SpellChecker& checker, QWidget* parent)
    : QDialog(parent), m_editor(editor), m_checker(checker)
{
    setObjectName(u"SpellCheckDialog"_s);
    setWindowTitle(u"Spelling"_s);
    setModal(true);

    m_word = new QLineEdit(this);
    m_word->setObjectName(u"NotInDictionary"_s);
    m_word->setReadOnly(true);
    m_change = new QLineEdit(this);
    m_change->setObjectName(u"ChangeTo"_s);
    m_suggestions = new QListWidget(this);
    m_suggestions->setObjectName(u"Suggestions"_s);

    auto* ignore = new QPushButton(u"&Ignore"_s, this);
    ignore->setObjectName(u"Ignore"_s);
    auto* ignoreAll = new QPushButton(u"I&gnore All"_s, this);
    ignoreAll->setObjectName(u"IgnoreAll"_s);
    m_changeButton = new QPushButton(u"&Change"_s, this);
    m_changeButton->setObjectName(u"Change"_s);
    auto* add = new QPushButton(u"&Add"_s, this);
    add->setObjectName(u"Add"_s);
    auto* close = new QPushButton(u"C&lose"_s, this);
    close->setObjectName(u"Close"_s);
    // Without auto-default a focused button does not take over Enter, which stays with Change.
    for (QPushButton* b : {ignore, ignoreAll, m_changeButton, add, close})
        b->setAutoDefault(false);
    m_changeButton->setDefault(true);

    auto* boxes = new QFormLayout;
    auto* wordLabel = new QLabel(u"&Not in Dictionary:"_s, this);
    wordLabel->setBuddy(m_word);
    auto* changeLabel = new QLabel(u"C&hange To:"_s, this);
    changeLabel->setBuddy(m_change);
    auto* listLabel = new QLabel(u"&Suggestions:"_s, this);
    listLabel->setBuddy(m_suggestions);
    boxes->addRow(wordLabel, m_word);
    boxes->addRow(changeLabel, m_change);
    boxes->addRow(listLabel, m_suggestions);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {ignore, ignoreAll, m_changeButton, add, close})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QGridLayout(this);
    layout->addLayout(boxes, 0, 0);
    layout->addLayout(buttons, 0, 1);

    connect(m_suggestions, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        // Clearing the list reports an empty text, which must not wipe the word in the box.
        if (!text.isEmpty())
            m_change->setText(text);
    });
    connect(m_suggestions, &QListWidget::itemDoubleClicked, this, [this] { changeWord(); });
    connect(ignore, &QPushButton::clicked, this, &SpellCheckDialog::ignoreOnce);
    connect(ignoreAll, &QPushButton::clicked, this, &SpellCheckDialog::ignoreAll);
    connect(m_changeButton, &QPushButton::clicked, this, &SpellCheckDialog::changeWord);
    connect(add, &QPushButton::clicked, this, &SpellCheckDialog::addWord);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

bool SpellCheckDialog::findNext()
{
    // The plain text has one character for each position in the document, so its offsets serve as
    // cursor positions.
    const QString text = m_editor->document()->toPlainText();
    m_current = m_checker.nextMisspelt(text, m_position);
    if (!m_current.found()) {
        finish();
        return false;
    }
    // The word stands selected in the editor, so the user sees it in its sentence.
    QTextCursor cursor(m_editor->document());
    cursor.setPosition(int(m_current.start));
    cursor.setPosition(int(m_current.start + m_current.length), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    m_editor->ensureCursorVisible();

    const QString word = text.mid(m_current.start, m_current.length);
    m_word->setText(word);
    m_suggestions->clear();
    m_suggestions->addItems(m_checker.suggestions(word));
    // The word goes in first; selecting row 0 then replaces it with the first suggestion through
    // the list's signal. With no suggestions the word itself stays, ready to be edited.
    m_change->setText(word);
    if (m_suggestions->count() > 0)
        m_suggestions->setCurrentRow(0);
    m_change->setFocus();
    m_change->selectAll();
    return true;
}

void SpellCheckDialog::finish()
{
    // When the first search finds nothing the dialog is not on screen yet, so the message belongs
    // to the parent.
    MessageBox::information(isVisible() ? this : parentWidget(), u"The spelling check is complete."_s);
    accept();
}

void SpellCheckDialog::ignoreOnce()
{
    if (!m_current.found())
        return;
    // Steps past this occurrence only: a word at 10 of length 4 resumes at 14, and the same word
    // further on is asked about again.
    m_position = m_current.start + m_current.length;
    findNext();
}

void SpellCheckDialog::ignoreAll()
{
    if (!m_current.found())
        return;
    m_checker.ignoreAll(m_word->text());
    // Resumes at the word itself and relies on the checker now passing over it.
    m_position = m_current.start;
    findNext();
}

void SpellCheckDialog::changeWord()
{
    if (!m_current.found())
        return;
    const QString replacement = m_change->text();
    QTextCursor cursor(m_editor->document());
    // The word is taken from m_current, not from the editor's selection, which may have moved.
    cursor.setPosition(int(m_current.start));
    cursor.setPosition(int(m_current.start + m_current.length), QTextCursor::KeepAnchor);
    // The replacement keeps the word's character format.
    cursor.insertText(replacement);
    // Resumes behind the new text, which is not checked itself: a word at 10 replaced by 3
    // characters resumes at 13. An empty replacement deletes the word and resumes at 10.
    m_position = m_current.start + replacement.size();
    findNext();
}

void SpellCheckDialog::addWord()
{
    if (!m_current.found())
        return;
    QString error;
    if (!m_checker.addWord(m_word->text(), &error)) {
        // The check stays on this word, so the user can still choose another button.
        MessageBox::warning(this, error);
        return;
    }
    m_position = m_current.start;
    findNext();
}
