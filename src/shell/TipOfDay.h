#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class TipOfDay;
}

// The tip of the day: one of the ten tips at a time, and whether tips show at start.
class TipOfDay : public QDialog
{
    Q_OBJECT

public:
    TipOfDay(bool showAtStart, QWidget* parent = nullptr);
    ~TipOfDay() override;

    static const QStringList& tips();
    bool showAtStart() const;
    int currentTip() const { return m_current; }
    void showTip(int index);

private slots:
    void NextTipExecute();

private:
    const std::unique_ptr<Ui::TipOfDay> m_ui;
    int m_current = 0;
};
