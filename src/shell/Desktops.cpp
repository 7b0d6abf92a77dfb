/*
 * Runs one dialog in two roles, fixed at construction: entering a name to save under, or picking
 * entries to delete. Saving accepts the dialog only once SaveExecute finds the name usable, and
 * the caller then reads name() and makeDefault(); nothing is stored here. Deleting goes through
 * the deleter callback and keeps the dialog open for the next pick, with deletedAny() telling
 * afterwards whether any entry went.
 */
#include "shell/Desktops.h"

#include "ui_Desktops.h"

#include "shell/MessageBox.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"

#include <QFileInfo>

TDeskTopForm::TDeskTopForm(Mode mode, const QStringList& desktops, QWidget* parent,
                           std::function<bool(const QString&)> deleter)
    : QDialog(parent), m_ui(new Ui::TDeskTopForm), m_desktops(desktops), m_deleter(std::move(deleter))
{
    m_ui->setupUi(this);
    const bool saving = mode == SaveMode;
    m_ui->messageLine->setText(saving ? QStringLiteral("Enter the Name to Save as")
                                      : QStringLiteral("Pick the Desktop to Delete"));
    m_ui->nameEdit->setVisible(saving);
    m_ui->makeDefault->setVisible(saving);
    m_ui->desktopBox->setVisible(!saving);
    // "No Desktop" stands for having none: there is nothing to delete behind it.
    QStringList deletable = desktops;
    deletable.removeAll(Settings::NoDesktop);
    m_ui->desktopBox->addItems(deletable);
    m_ui->deleteButton->setVisible(!saving);
    m_ui->saveButton->setEnabled(saving);
    // Each deletion takes effect at once, so delete mode has nothing for Cancel to undo; Escape
    // still closes the dialog.
    m_ui->cancelButton->setEnabled(saving);
    m_ui->saveButton->setDefault(saving);
    m_ui->deleteButton->setDefault(!saving);
    connect(m_ui->saveButton, &QPushButton::clicked, this, &TDeskTopForm::SaveExecute);
    connect(m_ui->deleteButton, &QPushButton::clicked, this, &TDeskTopForm::DeleteExecute);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(300);
}

// Defined here, where Ui::TDeskTopForm is a complete type; the unique_ptr could not delete it from
// the header's forward declaration.
TDeskTopForm::~TDeskTopForm() = default;

QString TDeskTopForm::name() const
{
    return m_ui->nameEdit->text().trimmed();
}

bool TDeskTopForm::makeDefault() const
{
    return m_ui->makeDefault->isChecked();
}

// An empty name passes these checks, so SaveExecute must turn it away first.
QString TDeskTopForm::nameProblem(const QString& name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    const bool badCharacter = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() < 32 || forbidden.contains(c);
    });
    if (badCharacter || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.endsWith(QLatin1Char('.')) || name != name.trimmed()) {
        return QStringLiteral("\"%1\" is not a valid file name, so it cannot name a desktop. A desktop name may "
                              "not contain any of \\ / : * ? \" < > | and may not end in a dot.")
            .arg(name);
    }
    // Only the last suffix is dropped: a settings file "app.ini" reserves the name "app", in any
    // case.
    const QString settingsName = QFileInfo(ProgramFolder::settingsFile()).completeBaseName();
    if (name.compare(settingsName, Qt::CaseInsensitive) == 0) {
        return QStringLiteral("\"%1\" is the name of the program's settings file, so it cannot name a desktop.")
            .arg(name);
    }
    if (name.compare(Settings::NoDesktop, Qt::CaseInsensitive) == 0)
        return QStringLiteral("\"%1\" stands for no desktop, so it cannot name one.").arg(name);
    return {};
}

void TDeskTopForm::SaveExecute()
{
    const QString name = this->name();
    if (name.isEmpty()) {
        MessageBox::warning(this, QStringLiteral("This field is required"));
        m_ui->nameEdit->setFocus();
        return;
    }
    const QString problem = nameProblem(name);
    if (!problem.isEmpty()) {
        MessageBox::warning(this, problem);
        m_ui->nameEdit->setFocus();
        return;
    }
    // Case is ignored, so saving "work" asks before replacing "Work".
    if (m_desktops.contains(name, Qt::CaseInsensitive) &&
        MessageBox::question(this, name + QStringLiteral(" exists, Overwrite it?")) != QMessageBox::Yes) {
        m_ui->nameEdit->setFocus();
        return;
    }
    accept();
}

void TDeskTopForm::DeleteExecute()
{
    const int index = m_ui->desktopBox->currentIndex();
    const QString name = m_ui->desktopBox->currentText();
    // The deleter runs last, only for a real selection; index is -1 once the list is empty.
    if (index < 0 || name == Settings::NoDesktop || !m_deleter || !m_deleter(name))
        return;
    m_deletedAny = true;
    m_ui->desktopBox->removeItem(index);
    // The next entry moves into the freed place. Removing index 2 of 3 selects 1, and removing the
    // last one left gives -1.
    m_ui->desktopBox->setCurrentIndex(qMin(index, m_ui->desktopBox->count() - 1));
}
