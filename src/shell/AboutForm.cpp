/*
 * Fills the generated form and then adapts it to the requested mode; both input handlers end in
 * accept(), which closes the window.
 */
#include "shell/AboutForm.h"

#include "ui_AboutForm.h"

#include "shell/ToolIcons.h"

#include <QKeyEvent>

AboutForm::AboutForm(Mode mode, QWidget* parent) : QDialog(parent), m_ui(new Ui::AboutForm)
{
    m_ui->setupUi(this);
    m_ui->iconLabel->setPixmap(ToolIcons::programIcon().pixmap(48, 48));
    // Starting from the label's own font keeps its family; a 9-point label becomes 18-point bold.
    QFont productFont = m_ui->productLabel->font();
    productFont.setPointSizeF(productFont.pointSizeF() * 2);
    productFont.setBold(true);
    m_ui->productLabel->setFont(productFont);
    m_ui->versionLabel->setText(versionText());
    m_ui->webLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(webAddress()));
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    if (mode == Splash) {
        m_ui->okButton->hide();
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
        setModal(false);
        // The splash deletes itself on closing, so it must be created with new.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    // Measured after the button may have been hidden, so the splash reserves no room for it. A
    // hint of 300 by 200 gives 340 by 200.
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));
}

// Defined here because unique_ptr needs the complete Ui::AboutForm, which the header only
// declares.
AboutForm::~AboutForm() = default;

QString AboutForm::versionText()
{
    return QStringLiteral("Version 1.1");
}

QString AboutForm::webAddress()
{
    return QStringLiteral("https://www.marvett.example/");
}

void AboutForm::mousePressEvent(QMouseEvent* event)
{
    QDialog::mousePressEvent(event);
    accept();
}

void AboutForm::keyPressEvent(QKeyEvent* event)
{
    // The base handler is not called, so Escape accepts the dialog too instead of rejecting it.
    Q_UNUSED(event);
    accept();
}
