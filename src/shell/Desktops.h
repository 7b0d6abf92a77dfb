#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace Ui {
class TDeskTopForm;
}

// The "Desktop" dialog: asks for the name to save a desktop as (with "Make Default"), or offers the
// desktops to delete one after another.
class TDeskTopForm : public QDialog
{
    Q_OBJECT

public:
    enum Mode
    {
        SaveMode,
        DeleteMode
    };
    // desktops: the desktop list; deleter (delete mode): deletes the named desktop after asking, true
    // when it was deleted.
    TDeskTopForm(Mode mode, const QStringList& desktops, QWidget* parent = nullptr,
                 std::function<bool(const QString&)> deleter = {});
    ~TDeskTopForm() override;

    QString name() const;
    bool makeDefault() const;
    bool deletedAny() const { return m_deletedAny; }

    // Why a name cannot name a desktop (it must be a valid file name, not the settings file's own name,
    // not "No Desktop"); empty when it can.
    static QString nameProblem(const QString& name);

private slots:
    void SaveExecute();
    void DeleteExecute();

private:
    const std::unique_ptr<Ui::TDeskTopForm> m_ui;
    QStringList m_desktops;
    std::function<bool(const QString&)> m_deleter;
    bool m_deletedAny = false;
};
