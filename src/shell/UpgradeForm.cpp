/*
 * Builds a dialog that starts in a waiting state and turns to its final text shortly after it is
 * first shown. showEvent() queues checkDone() once, and that swaps the message, stops the progress
 * bar and renames the button. The button rejects the dialog in both states.
 */
#include "shell/UpgradeForm.h"

#include "shell/AboutForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

TUpgradeForm::TUpgradeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TUpgradeForm"));
    setWindowTitle(QStringLiteral("Upgrade"));
    m_message = new QLabel(checkingText(), this);
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(360);
    m_progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_progress);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
}

QString TUpgradeForm::checkingText()
{
    return QStringLiteral("Checking for New Version Please Wait.....");
}

QString TUpgradeForm::resultText()
{
    return QStringLiteral("No update service is configured for this copy of Quorvane, so no newer release can "
                          "be looked for.\nInstalled version: %1")
        .arg(AboutForm::versionText());
}

void TUpgradeForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events also arrive when a hidden window is shown again; the flag keeps the answer from
    // being queued twice.
    if (!m_checked) {
        m_checked = true;
        // The check runs once the window is on screen, as a real one would.
        QTimer::singleShot(0, this, &TUpgradeForm::checkDone);
    }
}

void TUpgradeForm::checkDone()
{
    m_message->setText(resultText());
    // A real range with its maximum reached ends the busy animation and leaves a full bar.
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    m_cancel->setText(QStringLiteral("&Close"));
    // The answer runs to more lines than the checking text: the window grows to show all of it.
    layout()->activate();
    // Takes the larger height, so the window never shrinks here.
    resize(width(), std::max(height(), heightForWidth(width())));
}
