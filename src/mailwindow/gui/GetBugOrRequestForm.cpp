/*
 * Turns one mail into a bug or request of a product through a modal dialog. The static merge call
 * builds the dialog on the stack and runs it; the constructor fills the product list from the
 * store, picks a starting product and from that fills the version list. Saving gathers the widgets
 * into a MailIssue choice and closes the dialog only when the store accepted it. The mail is held
 * by reference and read both while building and while saving, so the caller's cursor has to stay
 * on the same mail until the dialog ends.
 */
#include "mailwindow/gui/GetBugOrRequestForm.h"

#include "datamodule/DataMod.h"
#include "mailwindow/MailIssue.h"
#include "mailwindow/gui/ViewMergedEMailForm.h"
#include "shell/ChildWindow.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "store/meDBISAMTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TGetBugOrRequestForm::TGetBugOrRequestForm(TDataModule1& dm, TmeDBISAMTable& mail, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_mail(mail)
{
    setWindowTitle(u"Bug or Request Merge"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"No Matching Registration EMail Parser found for:"_s, this));
    auto* subject = new QLabel(mail.value(u"Subject"_s).toString(), this);
    // The subject comes from outside; as plain text a subject such as "<b>Hi</b>" shows its tags
    // instead of being rendered by the label.
    subject->setTextFormat(Qt::PlainText);
    layout->addWidget(subject);

    auto* form = new QFormLayout;
    auto* kinds = new QHBoxLayout;
    m_bug = new QRadioButton(u"Bug"_s, this);
    m_request = new QRadioButton(u"Request"_s, this);
    // Checked before the toggled signal is connected, so no handler runs here; the constructor
    // calls kindChanged itself at the end.
    m_bug->setChecked(true);
    auto* group = new QButtonGroup(this);
    group->addButton(m_bug);
    group->addButton(m_request);
    kinds->addWidget(m_bug);
    kinds->addWidget(m_request);
    form->addRow(u"Merge Email as:"_s, kinds);
    m_product = new ReviewList(this);
    m_product->setColumns({u"Product #"_s, u"Product Name"_s});
    form->addRow(u"for Product:"_s, m_product);
    m_version = new QComboBox(this);
    form->addRow(u"Affected Version:"_s, m_version);
    layout->addLayout(form);
    m_deleteEmail = new QCheckBox(u"Delete Email"_s, this);
    m_deleteEmail->setChecked(true);
    layout->addWidget(m_deleteEmail);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_save = new QPushButton(u"&Save"_s, this);
    m_cancel = new QPushButton(u"&Cancel"_s, this);
    m_help = new QPushButton(u"&Help"_s, this);
    for (QPushButton* b : {m_save, m_cancel, m_help}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, &TGetBugOrRequestForm::SaveExecute);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_help, &QPushButton::clicked, this, [this] { HelpWindow::showTopic(this, u"TGetBugOrRequestForm"_s); });
    // The two buttons exclude each other, so the toggling of Bug alone reports a change in either
    // direction.
    connect(m_bug, &QRadioButton::toggled, this, &TGetBugOrRequestForm::kindChanged);
    connect(m_product, &ReviewList::chosenChanged, this, &TGetBugOrRequestForm::productChosen);

    auto products = TmeDBISAMTable::openCursor(dm.database(), u"Products.DAT"_s, u"ProductTableIndex1"_s);
    // The row shows the product number but carries ProductIndex as its data, because that is the
    // key the version records refer to.
    for (products->first(); !products->eof(); products->next())
        m_product->addRow(
            {products->fieldByName(u"ProductNum"_s).asString(), products->fieldByName(u"ProductName"_s).asString()},
            products->fieldByName(u"ProductIndex"_s).asInteger());
    // Runs before the list drops down; returning false keeps it closed. With no products there is
    // nothing to drop, so the user is offered the products window in adding mode instead.
    m_product->opening = [this] {
        if (m_product->count() > 0)
            return true;
        if (MessageBox::question(this, u"No Products, Do you want to Add One Now?"_s) == QMessageBox::Yes) {
            ChildWindows::OpenOptions options;
            options.startAdding = true;
            ChildWindows::open(u"TProductsForm"_s, options);
        }
        return false;
    };
    // The product the products window stands on, when there is one.
    TmeDBISAMTable& current = *dm.ProductTable;
    // Choosing from code emits no chosenChanged, so the versions have to be filled by the explicit
    // call that follows. An invalid value leaves the list without a choice.
    m_product->choose(current.active() && !current.isEmpty() ? current.value(u"ProductIndex"_s) : QVariant());
    productChosen();
    kindChanged();
    resize(460, 240);
}

void TGetBugOrRequestForm::productChosen()
{
    m_version->clear();
    // With no product chosen the data is invalid and the version list stays empty.
    const QVariant product = m_product->currentData(Qt::UserRole);
    if (!product.isValid())
        return;
    auto versions = TmeDBISAMTable::openCursor(m_dm.database(), u"Versions.DAT"_s, u"VersionsTableIndex1"_s);
    for (versions->first(); !versions->eof(); versions->next())
        if (versions->fieldByName(u"ProductIndex"_s).asInteger() == product.toInt())
            m_version->addItem(versions->fieldByName(u"Version"_s).asString(),
                               versions->fieldByName(u"VersionNum"_s).asInteger());
    // The product's current version first.
    auto products = TmeDBISAMTable::openCursor(m_dm.database(), u"Products.DAT"_s, u"ProductTableIndex1"_s);
    for (products->first(); !products->eof(); products->next())
        if (products->fieldByName(u"ProductIndex"_s).asInteger() == product.toInt()) {
            const int currentVersion = products->fieldByName(u"VersionNum"_s).asInteger();
            // A product can name a current version that has no record in Versions.DAT. If it names
            // number 12 with the label "3.1" and no listed row carries 12, a row "3.1" with 12 is
            // added, so the selection below finds it. A null number adds nothing.
            if (m_version->findData(currentVersion) < 0 && !products->fieldByName(u"VersionNum"_s).isNull())
                m_version->addItem(products->fieldByName(u"Version"_s).asString(), currentVersion);
            m_version->setCurrentIndex(m_version->findData(currentVersion));
            break;
        }
}

void TGetBugOrRequestForm::kindChanged()
{
    m_version->setEnabled(m_bug->isChecked());
}

bool TGetBugOrRequestForm::deleteEmail() const
{
    return m_deleteEmail->isChecked();
}

void TGetBugOrRequestForm::SaveExecute()
{
    // A product is the one required entry; a missing version merely leaves affectedVersion unset.
    const QVariant product = m_product->currentData(Qt::UserRole);
    if (!product.isValid()) {
        MessageBox::warning(this, u"This field is required"_s);
        m_product->setFocus();
        return;
    }
    MailIssue::Choice choice;
    choice.kind = m_bug->isChecked() ? MailIssue::Kind::Bug : MailIssue::Kind::Request;
    choice.productIndex = product.toInt();
    const QVariant version = m_version->currentData();
    if (version.isValid())
        choice.affectedVersion = version.toInt();
    const MailIssue::Outcome outcome = MailIssue::save(m_dm, m_mail, choice);
    // A failed save keeps the dialog open with its entries, so the user can try again or cancel.
    if (!outcome.saved()) {
        MessageBox::warning(this, outcome.error);
        return;
    }
    accept();
}

bool TGetBugOrRequestForm::merge(QWidget* parent, TDataModule1& dm, TmeDBISAMTable& mail)
{
    TGetBugOrRequestForm form(dm, mail, parent);
    // False covers two cases: cancelled, and saved with the box unticked. The caller learns from
    // it only whether to delete the mail, not whether an issue was stored.
    return form.exec() == QDialog::Accepted && form.deleteEmail();
}
