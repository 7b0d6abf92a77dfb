/*
 * Puts the program's questions and notices through one function, which records the text and then
 * either shows a dialog or, in test mode, returns a prepared answer. Test mode, answers and
 * recorded texts sit in one state shared by the whole process.
 */
#include "shell/MessageBox.h"

#include "shell/WaitCursor.h"

#include <QApplication>
#include <QQueue>

namespace {
struct MessageBoxState
{
    bool testMode = false;
    QQueue<QMessageBox::StandardButton> answers;
    QStringList shown;
};

// Created at first use and kept until the program ends, so there is no dependence on the order of
// static initialisation.
MessageBoxState& state()
{
    static MessageBoxState s;
    return s;
}
} // namespace

QMessageBox::StandardButton MessageBox::show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultAnswer)
{
    MessageBoxState& s = state();
    // Recorded in both modes, before any dialog opens.
    s.shown << text;
    if (s.testMode)
        return s.answers.isEmpty() ? defaultAnswer : s.answers.dequeue();
    // A question asked in the middle of work is answered with the ordinary cursor.
    WaitCursorPause pause;
    QMessageBox box(icon, QApplication::applicationName(), text, buttons, parent);
    // Enter answers Yes in the real dialog; defaultAnswer matters only in test mode when the queue
    // is empty.
    if (buttons & QMessageBox::Yes)
        box.setDefaultButton(QMessageBox::Yes);
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& text)
{
    return show(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

void MessageBox::information(QWidget* parent, const QString& text)
{
    show(parent, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBox::warning(QWidget* parent, const QString& text)
{
    show(parent, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBox::critical(QWidget* parent, const QString& text)
{
    show(parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

// Drops waiting answers whether switching on or off, so set answers after this call. Recorded
// texts stay.
void MessageBox::setTestMode(bool on)
{
    state().testMode = on;
    state().answers.clear();
}

bool MessageBox::testMode()
{
    return state().testMode;
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    state().answers.enqueue(answer);
}

// Refers to the live list, so later messages and clearShown change what the caller sees.
const QStringList& MessageBox::shownTexts()
{
    return state().shown;
}

QString MessageBox::lastText()
{
    return state().shown.isEmpty() ? QString() : state().shown.last();
}

void MessageBox::clearShown()
{
    state().shown.clear();
}
