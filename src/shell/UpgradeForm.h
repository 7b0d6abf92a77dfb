#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// "&Upgrade...": the update check. No update service is configured for this program, so the window makes no
// network call: after the checking text it says so and names the installed version.
class TUpgradeForm : public QDialog
{
    Q_OBJECT

public:
    explicit TUpgradeForm(QWidget* parent = nullptr);

    static QString checkingText();
    // What the window says once the check is over.
    static QString resultText();

    QLabel* messageLabel() const { return m_message; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void checkDone();

    QLabel* m_message;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    bool m_checked = false;
};
