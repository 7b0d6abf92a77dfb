/*
 * Builds a modal dialog around one page, chosen in the constructor, and carries values between
 * that page's boxes and the caller. Only the chosen page's widgets are created, so the pointers of
 * the other two pages stay null, and the functions that fill or read a page test one of them
 * first. A caller fills the page, runs the dialog and reads the answers back from the same object.
 * On the values page setValues sets m_expiryKind, which decides both the enabled expiry box and
 * the one that entries reads.
 */
#include "mailout/gui/KeyGenPromptForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// The date box shows year, day, month; the library gets the date through MakeDate.
const QString DateFormat = u"yyyy.dd.MM"_s;

// Makes a box for up to the given number of digits, which may also stay empty: with 5 the pattern
// becomes \d{0,5}. The validator limits typing only; text put in with setText is not refused. The
// edit owns the validator as its parent.
QLineEdit* digitsEdit(int digits, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"\\d{0,%1}"_s.arg(digits)), edit));
    return edit;
}
} // namespace

TGetKeyGenPromptForm::TGetKeyGenPromptForm(Page page, QWidget* parent) : QDialog(parent), m_page(page)
{
    setObjectName(u"TGetKeyGenPromptForm"_s);
    setWindowTitle(u"Key Generation"_s);
    setModal(true);

    // The page is made before the buttons, and Qt's default tab order follows creation, so Tab
    // runs through the page's boxes, then Save, then Cancel.
    QWidget* content = nullptr;
    switch (page) {
    case Page::Custom:
        content = makeCustomPage();
        break;
    case Page::Certificate:
        content = makeCertificatePage();
        break;
    case Page::Values:
        content = makeValuesPage();
        break;
    }

    m_save = new QPushButton(u"&Save"_s, this);
    m_save->setDefault(true);
    m_save->setAutoDefault(true);
    m_cancel = new QPushButton(u"&Cancel"_s, this);
    // QDialog turns auto-default on for its push buttons. Without it Cancel does not become the
    // default button on getting the focus, so Enter still means Save.
    m_cancel->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(content);
    layout->addLayout(buttons);

    // Each case touches only a widget that its own page has just created; the pointers of the
    // other pages are null here.
    switch (page) {
    case Page::Custom:
        m_commandLine->setFocus();
        break;
    case Page::Certificate:
        m_certificates->setFocus();
        break;
    case Page::Values:
        m_userName->setFocus();
        break;
    }
}

QWidget* TGetKeyGenPromptForm::makeCustomPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"Custom"_s);
    auto* caption = new QLabel(u"Key Generator"_s, page);
    m_generator = new QLabel(page);
    // The path can be marked and copied but not edited; the command line is the one input on this
    // page.
    m_generator->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_commandLine = new QLineEdit(page);
    auto* commandCaption = new QLabel(u"Command Line to Pass"_s, page);
    commandCaption->setBuddy(m_commandLine);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(caption, 0, 0);
    grid->addWidget(m_generator, 0, 1);
    grid->addWidget(commandCaption, 1, 0);
    grid->addWidget(m_commandLine, 1, 1);
    grid->setColumnStretch(1, 1);
    m_commandLine->setMinimumWidth(360);
    return page;
}

QWidget* TGetKeyGenPromptForm::makeCertificatePage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"Armadillo Certificate"_s);
    m_certificates = new QListWidget(page);
    auto* caption = new QLabel(u"Select the Certificate you want to use"_s, page);
    caption->setBuddy(m_certificates);
    // A double click does the same as Save. The first press has already made the item current, so
    // selectedCertificate returns the row that was clicked.
    connect(m_certificates, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption);
    layout->addWidget(m_certificates);
    return page;
}

QWidget* TGetKeyGenPromptForm::makeValuesPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(u"Values"_s);
    m_userName = new QLineEdit(page);
    auto* userCaption = new QLabel(u"User Name"_s, page);
    userCaption->setBuddy(m_userName);

    auto* expires = new QGroupBox(u"Expires"_s, page);
    auto* expiryGrid = new QGridLayout(expires);
    const QString captions[4] = {u"in # Days"_s, u"on or after Date"_s, u"on # Uses"_s, u"on Version or greater"_s};
    m_expiry[0] = digitsEdit(9, expires);
    m_expiry[1] = new QLineEdit(expires);
    // The mask fixes digits and dots only. 2024.31.02 fits it although 31 February does not exist;
    // dateOf turns such a text into an invalid date.
    m_expiry[1]->setInputMask(u"9999.99.99"_s);
    m_expiry[1]->setPlaceholderText(u"YYYY.DD.MM"_s);
    m_expiry[1]->setToolTip(u"YYYY.DD.MM"_s);
    m_expiry[2] = digitsEdit(9, expires);
    m_expiry[3] = new QLineEdit(expires);
    // Two places before the dot and one after it: 99.9 is the highest version the box can hold.
    m_expiry[3]->setInputMask(u"##.#"_s);
    // Row i belongs to expiry kind i + 1, so the captions, the boxes and the kind numbers must
    // keep the same order.
    for (int i = 0; i < 4; ++i) {
        m_expiryLabels[i] = new QLabel(captions[i], expires);
        m_expiryLabels[i]->setBuddy(m_expiry[i]);
        expiryGrid->addWidget(m_expiryLabels[i], i, 0);
        expiryGrid->addWidget(m_expiry[i], i, 1);
    }

    m_copies = digitsEdit(5, page);
    m_copiesLabel = new QLabel(u"Max Computers/Copies"_s, page);
    m_copiesLabel->setBuddy(m_copies);
    m_otherInfo = digitsEdit(5, page);
    auto* otherCaption = new QLabel(u"Other Info"_s, page);
    otherCaption->setBuddy(m_otherInfo);

    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(userCaption, 0, 0);
    grid->addWidget(m_userName, 0, 1);
    grid->addWidget(expires, 1, 0, 1, 2);
    grid->addWidget(m_copiesLabel, 2, 0);
    grid->addWidget(m_copies, 2, 1);
    grid->addWidget(otherCaption, 3, 0);
    grid->addWidget(m_otherInfo, 3, 1);
    grid->setColumnStretch(1, 1);
    m_userName->setMinimumWidth(260);
    // Brings the boxes and m_expiryKind into agreement even if the caller never fills the page. It
    // has to come after all boxes exist, because setValues uses them without testing each one.
    setValues(KeyValuesPage{});
    return page;
}

void TGetKeyGenPromptForm::setCustom(const QString& generatorPath, const QString& commandLine)
{
    // One pointer stands for the whole page: makeCustomPage creates the label together with this
    // box.
    if (!m_commandLine)
        return;
    m_generator->setText(generatorPath);
    m_commandLine->setText(commandLine);
}

QString TGetKeyGenPromptForm::commandLine() const
{
    return m_commandLine ? m_commandLine->text() : QString();
}

void TGetKeyGenPromptForm::setCertificates(const QStringList& names, int selected)
{
    if (!m_certificates)
        return;
    m_certificates->clear();
    m_certificates->addItems(names);
    // An index outside the list, such as -1, is allowed and sets no current row.
    if (selected >= 0 && selected < m_certificates->count())
        m_certificates->setCurrentRow(selected);
}

int TGetKeyGenPromptForm::selectedCertificate() const
{
    return m_certificates ? m_certificates->currentRow() : -1;
}

void TGetKeyGenPromptForm::setValues(const KeyValuesPage& values)
{
    if (!m_userName)
        return;
    m_userName->setText(values.userName);
    m_expiryKind = values.expiryBox;
    // At most one expiry box ends up enabled. With expiryBox 2 the date box is enabled and filled
    // while the other three are disabled and emptied, so nothing from an earlier call stays in
    // them. A value outside 1 to 4 disables all four.
    for (int kind = 1; kind <= 4; ++kind) {
        const bool enabled = kind == m_expiryKind;
        QLineEdit* box = m_expiry[kind - 1];
        box->setEnabled(enabled);
        m_expiryLabels[kind - 1]->setEnabled(enabled);
        if (!enabled)
            box->clear();
        else if (kind == 2)
            box->setText(dateText(values.expiryDate));
        else if (kind == 4)
            box->setText(versionText(values.expiryText));
        else
            box->setText(values.expiryText);
    }
    m_copies->setEnabled(values.copiesEnabled);
    m_copiesLabel->setEnabled(values.copiesEnabled);
    m_copies->setText(values.copiesEnabled ? values.copiesText : QString());
    m_otherInfo->setText(values.otherInfo);
}

KeyValuesEntries TGetKeyGenPromptForm::entries() const
{
    KeyValuesEntries entries;
    if (!m_userName)
        return entries;
    entries.userName = m_userName->text();
    // The date and version boxes need their mask form undone. Kinds 1 and 3 are plain numbers and
    // are only trimmed, and with any other kind both expiry entries stay as they were created.
    if (m_expiryKind == 2)
        entries.expiryDate = dateOf(m_expiry[1]->text());
    else if (m_expiryKind == 4)
        entries.expiryText = versionOf(m_expiry[3]->text());
    else if (m_expiryKind >= 1 && m_expiryKind <= 3)
        entries.expiryText = m_expiry[m_expiryKind - 1]->text().trimmed();
    // A disabled copies box leaves copiesText as it was created, whatever the box shows.
    if (m_copies->isEnabled())
        entries.copiesText = m_copies->text();
    entries.otherInfo = m_otherInfo->text();
    return entries;
}

QLineEdit* TGetKeyGenPromptForm::expiryEdit(int kind) const
{
    // Kinds count from 1 and the array from 0. On the other pages a valid kind gives null too,
    // since the array is never filled there.
    return kind >= 1 && kind <= 4 ? m_expiry[kind - 1] : nullptr;
}

QLabel* TGetKeyGenPromptForm::expiryLabel(int kind) const
{
    return kind >= 1 && kind <= 4 ? m_expiryLabels[kind - 1] : nullptr;
}

QString TGetKeyGenPromptForm::dateText(const QDate& date)
{
    return date.isValid() ? date.toString(DateFormat) : QString();
}

QString TGetKeyGenPromptForm::versionText(const QString& version)
{
    // The mask's digits fill from the left: "2.5" goes in as " 2.5" so that the 2 stands before the dot.
    const QString text = version.trimmed();
    // Without this an empty version would go into the box as two blanks and a dot.
    if (text.isEmpty())
        return {};
    // Only the first dot splits the text, and the result has a dot even when the version has none:
    // "7" becomes " 7.".
    const qsizetype dot = text.indexOf(u'.');
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString tenths = dot < 0 ? QString() : text.mid(dot + 1);
    return whole.rightJustified(2, u' ') + u'.' + tenths;
}

QString TGetKeyGenPromptForm::versionOf(const QString& boxText)
{
    // The mask leaves its dot in a whole version ("12.") and blanks where no digit was typed.
    QString text = boxText;
    // Blanks go first so that a dot with only a blank after it becomes the last character. " 2.5"
    // gives "2.5", and an untouched box, which holds just the dot, gives an empty text.
    text.remove(u' ');
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QDate TGetKeyGenPromptForm::dateOf(const QString& text)
{
    // The middle part is the day: "2024.05.03" is 5 March 2024.
    return QDate::fromString(text.trimmed(), DateFormat);
}
