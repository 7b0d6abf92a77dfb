/*
 * Shows one tip at a time and cycles through a fixed list. The constructor picks the starting tip,
 * and both it and the Next button go through showTip(), which also records in a process-wide
 * variable where the next dialog will begin. The check box is only read back through
 * showAtStart(); nothing here stores it.
 */
#include "shell/TipOfDay.h"

#include "ui_TipOfDay.h"

#include <QDateTime>

namespace {
// The next run starts with the tip after the last one shown.
int g_nextTip = -1;
} // namespace

TipOfDay::TipOfDay(bool showAtStart, QWidget* parent) : QDialog(parent), m_ui(new Ui::TipOfDay)
{
    m_ui->setupUi(this);
    QFont heading = m_ui->headingLabel->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    m_ui->headingLabel->setFont(heading);
    m_ui->showAtStartBox->setChecked(showAtStart);
    connect(m_ui->nextButton, &QPushButton::clicked, this, &TipOfDay::NextTipExecute);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    // The first dialog of the process starts from the day number: day 20003 since the epoch,
    // modulo 10 tips, gives index 3. Later dialogs carry on from the stored index.
    if (g_nextTip < 0)
        g_nextTip = int(QDateTime::currentSecsSinceEpoch() / 86400 % tips().size());
    showTip(g_nextTip);
}

// Defined here because the unique_ptr needs the complete Ui::TipOfDay to delete it.
TipOfDay::~TipOfDay() = default;

const QStringList& TipOfDay::tips()
{
    static const QStringList all = {
        QStringLiteral("Ready-made Email parsers can be imported by clicking the Import button on the Email Parsers "
                       "Window"),
        QStringLiteral("There are many Keyboard shortcuts available, read the help file section, Keyboard shortcuts "
                       "for ones without hints"),
        QStringLiteral("You can have data views always expanded when opening a window.  See the Customize|General "
                       "Tab"),
        QStringLiteral("You can send emails as plain text by the options in Customize|Email"),
        QStringLiteral("You add or remove colors the progam will use by editing the colors.txt file in your "
                       "program's directory"),
        QStringLiteral("You can toggle a Splitter bar position using the F12 Key"),
        QStringLiteral("You can toggle (Open/Close) a Data View using the F11 Key"),
        QStringLiteral("Shift-Up Arrow moves to previous record in a Grid (Data View stays Open)"),
        QStringLiteral("Shift-Down Arrow moves to next record in a Grid (Data View stays Open)"),
        QStringLiteral("Space bar toggles Selecting current record in focused Grid that supports multiple "
                       "selection"),
    };
    return all;
}

bool TipOfDay::showAtStart() const
{
    return m_ui->showAtStartBox->isChecked();
}

void TipOfDay::showTip(int index)
{
    // Wraps in both directions. C++ keeps the sign of a remainder, so the size is added: -1
    // becomes 9, and 10 becomes 0.
    m_current = ((index % tips().size()) + tips().size()) % tips().size();
    m_ui->tipLabel->setText(tips().at(m_current));
    g_nextTip = (m_current + 1) % tips().size();
}

void TipOfDay::NextTipExecute()
{
    showTip(m_current + 1);
}
