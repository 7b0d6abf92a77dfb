#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

// Every message box of the windows goes through here, so that a test can answer a question before it is
// asked and read the texts that were shown. With test mode on no dialog is ever shown: a question takes the
// next preset answer (No when none is set) and a notice returns at once.
class MessageBox
{
public:
    // A Yes/No question; Yes or No.
    static QMessageBox::StandardButton question(QWidget* parent, const QString& text);
    static void information(QWidget* parent, const QString& text);
    static void warning(QWidget* parent, const QString& text);
    static void critical(QWidget* parent, const QString& text);

    // Tests.
    static void setTestMode(bool on);
    static bool testMode();
    static void setNextAnswer(QMessageBox::StandardButton answer);
    // Every text shown since the last clear, oldest first.
    static const QStringList& shownTexts();
    static QString lastText();
    static void clearShown();

private:
    static QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultAnswer);
};
