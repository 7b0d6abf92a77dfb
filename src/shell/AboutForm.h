#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AboutForm;
}

// The About window: purpose, product name, version and the maker's web address (a link). As a dialog it
// closes on "OK", a click anywhere or any key; as the start-up splash it has no "OK" button and is not
// modal.
class AboutForm : public QDialog
{
    Q_OBJECT

public:
    enum Mode
    {
        Dialog,
        Splash
    };
    explicit AboutForm(Mode mode, QWidget* parent = nullptr);
    ~AboutForm() override;

    static QString versionText();
    static QString webAddress();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const std::unique_ptr<Ui::AboutForm> m_ui;
};
