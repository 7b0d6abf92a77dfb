/*
 * Shows an order parsed from a mail for checking and correction, then commits it. The dialog works
 * on its own copy, m_order, which is the one place the truth is kept: typing and choosing write
 * into it, the review rules recompute it, and showOrder paints it back into the widgets without
 * setting off their handlers again. Saving goes from the checks through the question about a
 * duplicate to the commit and the optional reply, and closes only if the commit does not ask to
 * stay open. While the dialog is open it may switch the program's active currency, which done
 * switches back on every ordinary way out.
 */
#include "mailwindow/gui/ViewMergedEMailForm.h"

#include "customers/UserRules.h"
#include "datamodule/DataMod.h"
#include "mailout/gui/KeyGenerator.h"
#include "mailwindow/gui/PickRegRecordForm.h"
#include "shell/ChildWindow.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "store/meDBISAMTable.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The buyer's boxes with their captions, and the member of the review each one shows.
const struct
{
    // The key of the box in m_edits; the widget's object name is this with "Edit" added, and the
    // key generator asks for boxes by that longer name.
    const char16_t* name;
    const char16_t* caption;
    // The pointer to member lets one loop build, read and refill the boxes, so a new text box
    // needs just a new row here.
    QString MergedOrder::*member;
} BuyerBoxes[] = {
    {u"LastName", u"Last Name", &MergedOrder::LastName},
    {u"FirstName", u"First Name", &MergedOrder::FirstName},
    {u"MI", u"MI", &MergedOrder::MI},
    {u"Address1", u"Address 1", &MergedOrder::Address1},
    {u"Address2", u"Address 2", &MergedOrder::Address2},
    {u"City", u"City", &MergedOrder::City},
    {u"State", u"State", &MergedOrder::State},
    {u"Zip", u"Zip", &MergedOrder::Zip},
    {u"Phone", u"Phone", &MergedOrder::Phone},
    {u"EMail", u"E-Mail", &MergedOrder::EMail},
};

// The sale page's text boxes and their members.
const struct
{
    const char16_t* name;
    QString MergedOrder::*member;
} SaleTexts[] = {
    {u"RegistrationID", &MergedOrder::registrationId},
    {u"Price", &MergedOrder::price},
    {u"Fees", &MergedOrder::fees},
    {u"Taxes", &MergedOrder::taxes},
    {u"NetIncome", &MergedOrder::netIncome},
};

// The box a commit result names (a member of the review) and the box's name in the window.
QString boxNameOf(const QString& member)
{
    // Translates where the two spellings differ, such as "price" to "Price". Any other name passes
    // through unchanged, which suits the buyer's boxes, whose members are spelled like their
    // boxes.
    static const QHash<QString, QString> names{{u"price"_s, u"Price"_s},
                                               {u"netIncome"_s, u"NetIncome"_s},
                                               {u"fees"_s, u"Fees"_s},
                                               {u"taxes"_s, u"Taxes"_s},
                                               {u"registrationId"_s, u"RegistrationID"_s}};
    return names.value(member, member);
}

void setTextKeepingCursor(QLineEdit* edit, const QString& text)
{
    // Setting a text moves the cursor to the end and clears the box's modified flag, so an equal
    // text is left untouched. Without this test, refreshing the window would disturb the user in
    // the middle of a box.
    if (edit->text() == text)
        return;
    const QSignalBlocker block(edit);
    edit->setText(text);
}

QValidator* limitTo(int length, QObject* parent)
{
    // A length of 2 gives the pattern ^.{0,2}$, so the empty text is allowed and a third typed
    // character is refused.
    return new QRegularExpressionValidator(QRegularExpression(u"^.{0,%1}$"_s.arg(length)), parent);
}

std::unique_ptr<TmeDBISAMTable> openTable(TDataModule1& dm, const QString& fileName, const QString& index)
{
    // Each call opens a new cursor owned by the caller. Walking it or setting a range on it does
    // not move the shared cursors that other windows stand on.
    return TmeDBISAMTable::openCursor(dm.database(), fileName, index);
}

// The customers as the "User ID" list shows them, in number order. Rows are read only as the list shows them
// and a number is found through the key, so a store of hundreds of thousands of customers opens the review at
// once.
class UserListModel : public QAbstractTableModel
{
public:
    UserListModel(TDataModule1& dm, QObject* parent)
        : QAbstractTableModel(parent), m_users(openTable(dm, u"Users.DAT"_s, u"UserTableIndex1"_s))
    {
        // The field positions are looked up once, in column order, because data is called for
        // every visible cell. The captions in headerData must keep the same order.
        for (const QString& field : {u"UserNum"_s, u"LastName"_s, u"FirstName"_s})
            m_fields << m_users->fieldIndex(field);
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A table model has no child rows, so a valid parent reports none.
        return parent.isValid() ? 0 : m_users->recordCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_fields.size());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const QStringList captions{u"User #"_s, u"Last Name"_s, u"First Name"_s};
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return captions.value(section);
        return QVariant();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return QVariant();
        if (role == Qt::DisplayRole) {
            if (index.column() == 0)
                return QString::number(m_users->valueAt(index.row(), m_fields[0]).toInt());
            return m_users->displayTextAt(index.row(), m_fields.value(index.column()));
        }
        // The customer number is offered as row data in the first column, where the combo box
        // looks for it.
        if (role == Qt::UserRole && index.column() == 0)
            return m_users->valueAt(index.row(), m_fields[0]).toInt();
        return QVariant();
    }
    // The row of the customer with the number, -1 for none.
    int rowOf(const QVariant& userNum) const
    {
        // Finds the row through the index, not by scanning. A value that is no number gives -1; a
        // found record number of 5 gives row 4, because records count from 1. The search moves the
        // model's own cursor.
        bool number = false;
        const int num = userNum.toInt(&number);
        return number && m_users->findKey({num}) ? m_users->recNo() - 1 : -1;
    }

private:
    std::unique_ptr<TmeDBISAMTable> m_users;
    QList<int> m_fields;
};
} // namespace

// ---- ReviewList ----

ReviewList::ReviewList(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setModel(new QStandardItemModel(0, 1, this));
    auto* view = new QTableView(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    setView(view);
    // The activated signal also comes when the user picks the entry already shown. Comparing with
    // the remembered text filters that out: with "USD" shown, picking "USD" again does nothing,
    // while "EUR" is remembered and reported once. An empty text is not reported.
    connect(this, &QComboBox::activated, this, [this] {
        const QString text = currentText();
        if (!text.isEmpty() && text != m_textAtDrop) {
            m_textAtDrop = text;
            emit chosenChanged();
        }
    });
}

// This method, addRow and clearRows cast to the standard model set in the constructor, so they
// must not be used on a list that was given another model, as the customer list is.
void ReviewList::setColumns(const QStringList& captions)
{
    auto* items = static_cast<QStandardItemModel*>(model());
    items->setColumnCount(int(captions.size()));
    items->setHorizontalHeaderLabels(captions);
}

void ReviewList::addRow(const QStringList& texts, const QVariant& data)
{
    auto* items = static_cast<QStandardItemModel*>(model());
    QList<QStandardItem*> row;
    for (const QString& text : texts)
        row << new QStandardItem(text);
    // The value goes on the first column, where currentData and findData read it. The row
    // therefore needs at least one text.
    row.first()->setData(data, Qt::UserRole);
    items->appendRow(row);
}

void ReviewList::clearRows()
{
    // Removing rows shifts the current index step by step; blocked, no listener sees these passing
    // states.
    const QSignalBlocker block(this);
    static_cast<QStandardItemModel*>(model())->removeRows(0, model()->rowCount());
    setCurrentIndex(-1);
}

void ReviewList::choose(const QVariant& value)
{
    // Choices made by code are silent, which lets the window refresh its lists without running the
    // rules meant for the user's choices.
    const QSignalBlocker block(this);
    if (!value.isValid())
        setCurrentIndex(-1);
    else
        setCurrentIndex(rowOf ? rowOf(value) : findData(value, Qt::UserRole));
    // The shown text becomes the new point of comparison, so a later pick of the same entry does
    // not count as a change.
    m_textAtDrop = currentText();
}

void ReviewList::showPopup()
{
    // The hook may refill the rows, and may refuse the drop-down by returning false.
    if (opening && !opening())
        return;
    // Taken after the hook, since refilling can change which text is shown.
    m_textAtDrop = currentText();
    QComboBox::showPopup();
}

void ReviewList::hidePopup()
{
    QComboBox::hidePopup();
    if (closed)
        closed();
}

void ReviewList::keyPressEvent(QKeyEvent* event)
{
    // A choice is never cleared from the keyboard.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// ---- TViewMergedEMailForm ----

TViewMergedEMailForm::TViewMergedEMailForm(TDataModule1& dm, const MergedOrder& order, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_review(dm), m_order(order), m_maskCountry(UserRules::Usa)
{
    setWindowTitle(u"Merged EMail Data"_s);
    setObjectName(u"TViewMergedEMailForm"_s);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    auto* userPage = new QWidget(m_pages);
    auto* salePage = new QWidget(m_pages);
    m_mail = new QPlainTextEdit(m_pages);
    m_mail->setReadOnly(true);
    m_pages->addTab(userPage, u"&User"_s);
    m_pages->addTab(salePage, u"&Registrations"_s);
    m_pages->addTab(m_mail, u"&EMail"_s);
    // The sale page's handlers use widgets of both pages, but they run only on user action or on
    // changes from code, so the pages may be built one after the other before any order data is
    // shown.
    buildUserPage(userPage);
    buildSalePage(salePage);
    layout->addWidget(m_pages);
    m_duplicateWarning = new QLabel(this);
    m_duplicateWarning->setObjectName(u"DuplicateWarning"_s);
    m_duplicateWarning->setWordWrap(true);
    m_duplicateWarning->setStyleSheet(u"color: #b00000; font-weight: bold"_s);
    m_duplicateWarning->hide();
    layout->addWidget(m_duplicateWarning);

    auto* options = new QGridLayout;
    m_deleteEmail = new QCheckBox(u"Delete Email on save (moved in reg record)"_s, this);
    m_generateReply = new QCheckBox(u"Generate Email Registration Reply on Save"_s, this);
    m_upgrade = new QCheckBox(u"Is an Upgrade"_s, this);
    m_newUser = new QCheckBox(u"Is a new User"_s, this);
    m_updateUserInfo = new QCheckBox(u"Update User Info"_s, this);
    m_nonBlankOnly = new QCheckBox(u"Non Blank Fields Only"_s, this);
    m_overwriteBlank = new QCheckBox(u"overwrite non blank fields w/blank fields"_s, this);
    m_regIdChoiceLabel = new QLabel(u"Reg ID"_s, this);
    m_regIdChoice = new QComboBox(this);
    // The position in this list is cast to MergedOrder::RegIdChoice and back, so the texts must
    // stay in the order of that enum.
    m_regIdChoice->addItems({u"unused only"_s, u"previous only"_s, u"unused & Previous"_s});
    options->addWidget(m_deleteEmail, 0, 0);
    options->addWidget(m_generateReply, 1, 0);
    options->addWidget(m_upgrade, 0, 1);
    options->addWidget(m_newUser, 1, 1);
    options->addWidget(m_updateUserInfo, 0, 2);
    options->addWidget(m_nonBlankOnly, 1, 2);
    options->addWidget(m_overwriteBlank, 2, 2);
    auto* regIdRow = new QHBoxLayout;
    regIdRow->addWidget(m_regIdChoiceLabel);
    regIdRow->addWidget(m_regIdChoice);
    options->addLayout(regIdRow, 2, 1);
    layout->addLayout(options);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_save = new QPushButton(u"&Save"_s, this);
    m_cancel = new QPushButton(u"&Cancel"_s, this);
    m_help = new QPushButton(u"&Help"_s, this);
    m_save->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_help->setAutoDefault(false);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_help);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &TViewMergedEMailForm::SaveChangesExecute);
    connect(m_cancel, &QPushButton::clicked, this, &TViewMergedEMailForm::CancelChangesExecute);
    connect(m_help, &QPushButton::clicked, this, [this] { HelpWindow::showTopic(this, u"TViewMergedEMailForm"_s); });

    // The options: each click runs its rule over the review, then the boxes show the result.
    auto saleKind = [this](bool MergedOrder::*flag, QCheckBox* box) {
        // Connected to clicked and not to toggled: setChecked does not emit clicked, so
        // showOptions can tick the boxes without running the rule again.
        connect(box, &QCheckBox::clicked, this, [this, flag](bool on) {
            m_order.*flag = on;
            m_review.saleKindClicked(m_order);
            showOrder();
        });
    };
    saleKind(&MergedOrder::isUpgrade, m_upgrade);
    saleKind(&MergedOrder::generateReply, m_generateReply);
    saleKind(&MergedOrder::deleteEmail, m_deleteEmail);
    connect(m_newUser, &QCheckBox::clicked, this, [this](bool on) {
        m_order.isNewUser = on;
        m_order.newUserClicked();
        showOrder();
    });
    connect(m_updateUserInfo, &QCheckBox::clicked, this, [this](bool on) {
        m_order.updateUserInfo = on;
        m_order.updateUserInfoClicked();
        showOrder();
    });
    connect(m_nonBlankOnly, &QCheckBox::clicked, this, [this](bool on) {
        m_order.nonBlankOnly = on;
        m_order.nonBlankOnlyClicked();
        showOrder();
    });
    // This option is merely stored; it changes no other box, so no refresh is needed.
    connect(m_overwriteBlank, &QCheckBox::clicked, this, [this](bool on) { m_order.overwriteBlank = on; });
    // An index of -1, meaning no entry, is taken as the first choice.
    connect(m_regIdChoice, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_order.regIdChoice = MergedOrder::RegIdChoice(qMax(0, index)); });

    m_mail->setPlainText(QString(m_order.mailText).replace(u'\r', u'\n'));
    // The order matters: the lists need their rows before showOrder can choose in them, and
    // layOutIdBoxes sets regIdRecHidden, by which showOrder decides whether the registration ID
    // can be typed.
    fillLists();
    setMasks();
    layOutIdBoxes();
    showOrder();
    showDuplicateWarning();
    resize(720, 520);
}

TViewMergedEMailForm::~TViewMergedEMailForm()
{
    // The lists close their pop-ups while the dialog's widgets are taken down; by then nothing of this window may
    // be called back.
    for (ReviewList* list : findChildren<ReviewList*>()) {
        list->opening = {};
        list->closed = {};
        list->disconnect(this);
    }
}

void TViewMergedEMailForm::buildUserPage(QWidget* page)
{
    auto* form = new QFormLayout(page);
    for (const auto& b : BuyerBoxes) {
        const QString name = QString::fromUtf16(b.name);
        auto* edit = new QLineEdit(page);
        edit->setObjectName(name + u"Edit"_s);
        m_edits.insert(name, edit);
        form->addRow(QString::fromUtf16(b.caption), edit);
        const auto member = b.member;
        // The textEdited signal comes from typing and not from setText, so refilling the box from
        // the order does not write back into it.
        connect(edit, &QLineEdit::textEdited, this, [this, edit, member, name](const QString& text) {
            QString shown = text;
            // State codes are held in capitals: typing "ny" stores and shows "NY".
            if (name == u"State") {
                shown = text.toUpper();
                setTextKeepingCursor(edit, shown);
            }
            m_order.*member = shown;
            if (name == u"Zip" || name == u"Phone")
                checkAddressForms();
        });
    }
    // Typed limits: the parsed texts are kept as they came, only typing is held to the length.
    m_edits[u"MI"_s]->setValidator(limitTo(1, this));
    m_edits[u"State"_s]->setValidator(limitTo(2, this));
    m_edits[u"Zip"_s]->setValidator(limitTo(10, this));
    m_edits[u"Phone"_s]->setValidator(limitTo(12, this));
    m_country = new QComboBox(page);
    m_country->setObjectName(u"CountryEdit"_s);
    m_country->setEditable(true);
    // The combo box must not add typed text by itself; the handler for finished editing below adds
    // new countries and stores them in the settings too.
    m_country->setInsertPolicy(QComboBox::NoInsert);
    form->addRow(u"Country"_s, m_country);
    // Every keystroke reaches the order, but the zip and phone forms follow only in countryChosen,
    // so a half-typed name does not mark those boxes.
    connect(m_country, &QComboBox::editTextChanged, this, [this](const QString& text) { m_order.Country = text; });
    connect(m_country, &QComboBox::activated, this, [this] { countryChosen(m_country->currentText()); });
    connect(m_country->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        const QString typed = m_country->currentText();
        if (typed.trimmed().isEmpty())
            return;
        if (m_dm.settings().countries().contains(typed)) {
            // A listed country typed in full counts as chosen from the list.
            if (typed != m_maskCountry)
                countryChosen(typed);
            return;
        }
        // A new country joins the list that is written with the settings.
        QStringList countries = m_dm.settings().countries();
        countries << typed;
        m_dm.settings().setCountries(countries);
        // Clearing the list empties the edit line, and without the blocker that would also empty
        // the country in the order.
        const QSignalBlocker block(m_country);
        m_country->clear();
        m_country->addItems(m_dm.settings().countries());
        m_country->setCurrentText(typed);
    });
}

void TViewMergedEMailForm::buildSalePage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    int row = 0;
    // Puts a caption and its widget side by side on the current row, which is captured by
    // reference and advanced between the calls. The label is returned for callers that hide it
    // together with its widget.
    auto add = [&](const QString& caption, QWidget* w, int column = 0) {
        auto* label = new QLabel(caption, page);
        label->setBuddy(w);
        grid->addWidget(label, row, column);
        grid->addWidget(w, row, column + 1);
        return label;
    };
    // Registers the box under its name. The loops further down look the boxes up there, so every
    // name they use must have been created by then.
    auto textBox = [&](const QString& name) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(name + u"Edit"_s);
        m_edits.insert(name, edit);
        return edit;
    };
    m_user = new ReviewList(page);
    // Its rows come with the list model (fillLists); sizing the box to them would read every customer.
    m_user->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_user->setMinimumContentsLength(8);
    // A drop-down of a few rows below the box, not a pop-up sized over every row: the style's pop-up form walks
    // all rows to size itself.
    m_user->setStyleSheet(u"QComboBox { combobox-popup: 0; }"_s);
    add(u"User ID"_s, m_user);
    ++row;
    m_product = new ReviewList(page);
    m_product->setColumns({u"Product #"_s, u"Product Name"_s});
    add(u"Product ID"_s, m_product);
    m_productName = new QLineEdit(page);
    m_productName->setReadOnly(true);
    grid->addWidget(m_productName, row, 2, 1, 2);
    ++row;
    m_versionBought = new ReviewList(page);
    m_versionBought->setColumns({u"Version"_s});
    add(u"Version Bought"_s, m_versionBought);
    m_currentVersion = new ReviewList(page);
    m_currentVersion->setColumns({u"Version"_s});
    add(u"Current Version"_s, m_currentVersion, 2);
    ++row;
    m_quantity = new QSpinBox(page);
    // The range is set before the valueChanged handler is connected, so it starts no
    // recalculation.
    m_quantity->setRange(0, 99);
    add(u"Quantity"_s, m_quantity);
    add(u"Date Bought"_s, textBox(u"DateBought"_s), 2);
    ++row;
    m_regIdRec = new ReviewList(page);
    m_regIdRec->setColumns({u"ProductIDNum"_s, u"RegistrationID"_s});
    m_regIdRecLabel = add(u"Reg ID Rec #"_s, m_regIdRec);
    add(u"Registration ID"_s, textBox(u"RegistrationID"_s), 2);
    m_genKey = new QPushButton(u"Gen Key"_s, page);
    m_genKey->setAutoDefault(false);
    grid->addWidget(m_genKey, row, 4);
    ++row;
    add(u"Price"_s, textBox(u"Price"_s));
    m_currency = new ReviewList(page);
    m_currency->setColumns({u"Name"_s, u"Symbol"_s});
    add(u"Currency"_s, m_currency, 2);
    ++row;
    m_fees = new ReviewList(page);
    m_fees->setColumns({u"Fee #"_s, u"Description"_s});
    add(u"Fees ID"_s, m_fees);
    m_feeDescription = new QLabel(page);
    grid->addWidget(m_feeDescription, row, 2, 1, 2);
    ++row;
    add(u"Fees"_s, textBox(u"Fees"_s));
    add(u"Taxes"_s, textBox(u"Taxes"_s), 2);
    ++row;
    add(u"Net Income"_s, textBox(u"NetIncome"_s));
    // The empty row below the last one takes the spare height, so the rows above stay together at
    // the top.
    grid->setRowStretch(row + 1, 1);

    for (const auto& s : SaleTexts) {
        QLineEdit* edit = m_edits.value(QString::fromUtf16(s.name));
        const auto member = s.member;
        connect(edit, &QLineEdit::textEdited, this, [this, member](const QString& text) {
            m_order.*member = text;
            // A key can be generated only into an empty registration ID, so the button follows the
            // box while the user types.
            if (member == &MergedOrder::registrationId)
                m_genKey->setEnabled(m_order.registrationId.isEmpty() && keyGeneratorKind() != 0);
        });
    }
    // Leaving an amount completes it to two decimals; leaving a changed price recalculates.
    for (const QString& name : {u"Price"_s, u"Fees"_s, u"Taxes"_s, u"NetIncome"_s}) {
        QLineEdit* edit = m_edits.value(name);
        // Amounts line up on their decimals, at the right edge.
        edit->setAlignment(Qt::AlignRight);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, name] {
            QString text = edit->text();
            // An emptied price counts as zero; the other amounts go on to completion as they are.
            if (name == u"Price" && text.isEmpty())
                text = u"0.00"_s;
            text = m_dm.formats().completeTypedAmount(text);
            QString MergedOrder::*member = name == u"Price"   ? &MergedOrder::price
                                           : name == u"Fees"  ? &MergedOrder::fees
                                           : name == u"Taxes" ? &MergedOrder::taxes
                                                              : &MergedOrder::netIncome;
            m_order.*member = text;
            // Leaving a box also ends the editing of a price nobody touched. The modified flag
            // tells the cases apart, so that merely tabbing through does not recalculate the
            // amounts.
            if (name == u"Price" && edit->isModified())
                m_review.recalculate(m_order);
            // Cleared by hand because showOrder skips a box whose text already matches, and the
            // flag would then still be set at the next visit.
            edit->setModified(false);
            showOrder();
        });
    }
    // The signal also follows a value set from code, so showOrder blocks it; otherwise the refresh
    // would lead back into this handler.
    connect(m_quantity, &QSpinBox::valueChanged, this, [this](int value) {
        m_order.quantity = value;
        m_review.recalculate(m_order);
        showOrder();
    });
    QLineEdit* date = m_edits.value(u"DateBought"_s);
    connect(date, &QLineEdit::editingFinished, this, [this, date] {
        const QDate typed = m_dm.formats().readShortDate(date->text().trimmed());
        // A date that cannot be read is replaced by today's. The duplicate warning is renewed
        // because it depends on the date.
        m_order.dateBought = typed.isValid() ? typed : QDate::currentDate();
        showOrder();
        showDuplicateWarning();
    });

    connect(m_user, &ReviewList::chosenChanged, this, [this] { m_order.userId = m_user->currentText(); });
    connect(m_product, &ReviewList::chosenChanged, this, &TViewMergedEMailForm::productChosen);
    // While dropped down the list offers just the versions of the chosen product. The closed hook
    // brings back the versions of all products, so that a held number can still be shown if it
    // belongs to another one.
    m_versionBought->opening = [this] {
        fillVersions(m_versionBought, true);
        return true;
    };
    m_currentVersion->opening = [this] {
        fillVersions(m_currentVersion, true);
        return true;
    };
    m_versionBought->closed = [this] { fillVersions(m_versionBought, false); };
    m_currentVersion->closed = [this] { fillVersions(m_currentVersion, false); };
    // Uses activated instead of chosenChanged, so the number is stored even when the picked label
    // reads the same as the one shown before.
    connect(m_versionBought, &QComboBox::activated, this, [this] {
        const QVariant v = m_versionBought->currentData(Qt::UserRole);
        m_order.versionBoughtNum = v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
    });
    connect(m_currentVersion, &QComboBox::activated, this, [this] {
        const QVariant v = m_currentVersion->currentData(Qt::UserRole);
        m_order.currVersionNum = v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
    });
    m_regIdRec->opening = [this] { return regIdRecOpening(); };
    connect(m_regIdRec, &ReviewList::chosenChanged, this, [this] {
        m_order.regIdRecNum = m_regIdRec->currentData(Qt::UserRole).toInt();
        auto* items = static_cast<QStandardItemModel*>(m_regIdRec->model());
        // Column 1 of the row holds the registration ID text; taking it along keeps the record
        // number and the ID in the order together.
        m_order.registrationId = items->item(m_regIdRec->currentIndex(), 1)->text();
        showOrder();
    });
    connect(m_fees, &ReviewList::chosenChanged, this, [this] {
        m_order.feeNum = m_fees->currentData(Qt::UserRole).toInt();
        m_review.recalculate(m_order);
        showOrder();
    });
    connect(m_currency, &ReviewList::chosenChanged, this, [this] {
        const int currencyNum = m_currency->currentData(Qt::UserRole).toInt();
        // The order is converted to the chosen currency first, then the formats switch. The masks
        // come after that because setMasks reads the decimal symbol of the active currency.
        m_review.currencyChosen(m_order, currencyNum);
        m_dm.formats().setActiveCurrency(m_review.currencySymbols(currencyNum));
        setMasks();
        showOrder();
    });
    connect(m_genKey, &QPushButton::clicked, this, &TViewMergedEMailForm::GenKeyExecute);
}

void TViewMergedEMailForm::fillLists()
{
    auto* users = new UserListModel(m_dm, m_user);
    m_user->setModel(users);
    // The raw pointer is good as long as the list is, because the model is its child. With this
    // function a customer is found by key and not by a walk over the rows.
    m_user->rowOf = [users](const QVariant& userNum) { return users->rowOf(userNum); };
    auto products = openTable(m_dm, u"Products.DAT"_s, u"ProductTableIndex1"_s);
    for (products->first(); !products->eof(); products->next()) {
        const QString num = products->fieldByName(u"ProductNum"_s).asString();
        // The row data is the product number as text, the form in which the order keeps productId,
        // and not the ProductIndex that the version records use.
        m_product->addRow({num, products->fieldByName(u"ProductName"_s).asString()}, num);
    }
    auto currencies = openTable(m_dm, u"Currency.DAT"_s, u"Name"_s);
    for (currencies->first(); !currencies->eof(); currencies->next())
        m_currency->addRow(
            {currencies->fieldByName(u"Name"_s).asString(), currencies->fieldByName(u"Symbol"_s).asString()},
            currencies->fieldByName(u"CurrencyNum"_s).asInteger());
    auto fees = openTable(m_dm, u"Fees.DAT"_s, u"FeesTableIndex1"_s);
    for (fees->first(); !fees->eof(); fees->next()) {
        const int num = fees->fieldByName(u"FeeIDNum"_s).asInteger();
        m_fees->addRow({QString::number(num), fees->fieldByName(u"Description"_s).asString()}, num);
    }
    // Filling an empty editable combo box makes its first entry current; unblocked, that would
    // overwrite the country parsed from the mail.
    const QSignalBlocker block(m_country);
    m_country->addItems(m_dm.settings().countries());
    fillVersions(m_versionBought, false);
    fillVersions(m_currentVersion, false);
}

void TViewMergedEMailForm::fillVersions(ReviewList* list, bool productOnly)
{
    // One routine serves both version lists; which list is passed decides whose held number is
    // kept and chosen again after the refill.
    const std::optional<int> held = list == m_versionBought ? m_order.versionBoughtNum : m_order.currVersionNum;
    list->clearRows();
    auto products = openTable(m_dm, u"Products.DAT"_s, u"ProductTableIndex1"_s);
    const bool product = !m_order.productId.isEmpty() && products->findKey({m_order.productId});
    // The version records refer to ProductIndex, so the product number has to be translated first;
    // -1 stands for no product found.
    const int productIndex = product ? products->fieldByName(u"ProductIndex"_s).asInteger() : -1;
    auto versions = openTable(m_dm, u"Versions.DAT"_s, u"VersionsTableIndex1"_s);
    bool heldListed = false;
    for (versions->first(); !versions->eof(); versions->next()) {
        if (productOnly && versions->fieldByName(u"ProductIndex"_s).asInteger() != productIndex)
            continue;
        const int num = versions->fieldByName(u"VersionNum"_s).asInteger();
        // Remembers whether the held version got a row. If 12 is held, no record has 12, and the
        // product itself names 12 with the label "3.1", the row "3.1" is added below the loop. A
        // held number that matches neither leaves the box without a choice.
        heldListed = heldListed || (held && *held == num);
        list->addRow({versions->fieldByName(u"Version"_s).asString()}, num);
    }
    // The product's current version may have no version record: it is shown by the product's own label.
    if (held && !heldListed && product && products->fieldByName(u"VersionNum"_s).asInteger() == *held)
        list->addRow({products->fieldByName(u"Version"_s).asString()}, *held);
    list->choose(held ? QVariant(*held) : QVariant());
}

int TViewMergedEMailForm::keyGeneratorKind() const
{
    // Without a product name the answer is 1, which makes layOutIdBoxes show the record list. For
    // a known product the answer is the kind from its key setup; 0 keeps Gen Key disabled.
    if (m_order.productName.isEmpty())
        return 1;
    return KeyGenerator::productSetup(m_dm, m_order.productId).kind;
}

void TViewMergedEMailForm::layOutIdBoxes()
{
    const int kind = keyGeneratorKind();
    // The record list and the Gen Key button take turns. An order that already holds a record
    // number shows the list whatever the kind; with no number held and a kind of 2 the list is
    // hidden and the button appears.
    m_order.regIdRecHidden = !m_order.regIdRecNum && kind != 1;
    m_regIdRec->setVisible(!m_order.regIdRecHidden);
    m_regIdRecLabel->setVisible(!m_order.regIdRecHidden);
    m_genKey->setVisible(m_order.regIdRecHidden);
    m_genKey->setEnabled(m_order.registrationId.isEmpty() && kind != 0);
}

void TViewMergedEMailForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs at the first showing only; later show events, as after hiding the window, leave the
    // layout alone.
    if (!m_laidOut) {
        m_laidOut = true;
        layOutIdBoxes();
        showOrder();
    }
}

void TViewMergedEMailForm::done(int result)
{
    // The review's currency was active only while it was open.
    m_dm.setActiveCurrency();
    QDialog::done(result);
}

void TViewMergedEMailForm::setMasks()
{
    // The symbol is escaped because it goes into a pattern, where a bare dot would match any
    // character. An empty symbol falls back to the dot.
    const QString decimal = QRegularExpression::escape(m_dm.formats().activeCurrency().decimalSymbol.left(1));
    // Allows up to four digits and, after the decimal symbol, up to two more: with a dot "1234.56"
    // and "12." can be typed, while "12345" and "1.234" cannot.
    const QRegularExpression amount(u"^\\d{0,4}(%1\\d{0,2})?$"_s.arg(decimal.isEmpty() ? u"\\."_s : decimal));
    for (const QString& name : {u"Price"_s, u"Fees"_s, u"Taxes"_s, u"NetIncome"_s}) {
        QLineEdit* edit = m_edits.value(name);
        // The box does not delete a validator when it gets another one, so the old one is removed
        // here; otherwise one would pile up at each change of currency.
        delete edit->validator();
        edit->setValidator(new QRegularExpressionValidator(amount, edit));
    }
}

bool TViewMergedEMailForm::marked(QLineEdit* box) const
{
    // Reads the mark left by checkAddressForms; a box that was never checked has no such property
    // and counts as not marked.
    return box->property("outOfForm").toBool();
}

void TViewMergedEMailForm::checkAddressForms()
{
    const struct
    {
        // The check uses m_maskCountry, the last country actually chosen (USA at the start), and
        // not the country text in the order, which may be half typed.
        QLineEdit* box;
        bool fits;
    } boxes[] = {{m_edits[u"Zip"_s], UserRules::zipFits(m_maskCountry, m_order.Zip)},
                 {m_edits[u"Phone"_s], UserRules::phoneFits(m_maskCountry, m_order.Phone)}};
    for (const auto& b : boxes) {
        b.box->setProperty("outOfForm", !b.fits);
        // Starting from the standard palette takes the red away again once the text fits. The
        // colour is a hint only; it does not keep the user from typing on.
        QPalette palette = b.box->style()->standardPalette();
        if (!b.fits)
            palette.setColor(QPalette::Base, Qt::red);
        b.box->setPalette(palette);
    }
}

void TViewMergedEMailForm::countryChosen(const QString& country)
{
    m_order.Country = country;
    // From here on zip and phone are judged by this country, so both are checked again at once.
    m_maskCountry = country;
    checkAddressForms();
}

void TViewMergedEMailForm::productChosen()
{
    m_order.productId = m_product->currentData(Qt::UserRole).toString();
    // The review rule runs before the layout because the layout depends on the product name and
    // record number in the order.
    m_review.productChosen(m_order);
    // The ID boxes follow the product just chosen: its own numbering, or a key generator.
    layOutIdBoxes();
    showOrder();
    showDuplicateWarning();
}

bool TViewMergedEMailForm::regIdRecOpening()
{
    // Previous IDs are recognised by their owner, so that choice makes no sense until a customer
    // is known.
    if (m_order.isUpgrade && m_order.regIdChoice == MergedOrder::RegIdChoice::PreviousOnly &&
        m_order.userId.trimmed().isEmpty()) {
        MessageBox::information(this, u"You must select the User ID first"_s);
        return false;
    }
    // The product's IDs on a cursor of the window's own: the IDs window's display filter plays no part.
    const QVariant held = m_order.regIdRecNum ? QVariant(*m_order.regIdRecNum) : QVariant();
    const int userNum = m_order.userId.trimmed().toInt();
    m_regIdRec->clearRows();
    auto ids = openTable(m_dm, u"ProductIDs.DAT"_s, u"ProductNum"_s);
    // The same value at both ends limits the cursor to the IDs of this one product.
    ids->setRange({m_order.productId}, {m_order.productId});
    for (ids->first(); !ids->eof(); ids->next()) {
        const TField owner = ids->fieldByName(u"UserNum"_s);
        const bool unused = owner.isNull();
        const bool previous = !unused && owner.asInteger() == userNum;
        // Take ID 31 without an owner, 32 owned by customer 7 and 33 by customer 9, with customer
        // 7 in the order. A new sale lists 31; an upgrade lists 32 for "previous only", 31 and 32
        // for "unused & Previous", and 31 for "unused only". Number 33 is left out each time.
        bool listed = unused;
        if (m_order.isUpgrade && m_order.regIdChoice == MergedOrder::RegIdChoice::PreviousOnly)
            listed = previous;
        else if (m_order.isUpgrade && m_order.regIdChoice == MergedOrder::RegIdChoice::UnusedAndPrevious)
            listed = unused || previous;
        if (!listed)
            continue;
        const int num = ids->fieldByName(u"ProductIDNum"_s).asInteger();
        m_regIdRec->addRow({QString::number(num), ids->fieldByName(u"RegistrationID"_s).asString()}, num);
    }
    m_regIdRec->choose(held);
    // The offer to add an ID is made only when the order holds none and the filter left no row; an
    // order that holds one opens its list even if it is empty.
    if (!m_order.regIdRecNum && m_regIdRec->count() == 0) {
        if (MessageBox::question(this,
                                 u"No Un-Used Registration #'s for this Product, Do you want to Add One Now?"_s) ==
            QMessageBox::Yes) {
            ChildWindows::OpenOptions options;
            options.startAdding = true;
            ChildWindows::open(u"TRegIDForm"_s, options);
        }
        return false;
    }
    return true;
}

void TViewMergedEMailForm::showOrder()
{
    // Copies the whole order into the widgets, so callers change m_order first and then call this.
    // Nothing here may run a handler that writes to the order, hence the signal blockers and the
    // silent choose calls.
    for (const auto& b : BuyerBoxes)
        setTextKeepingCursor(m_edits.value(QString::fromUtf16(b.name)), m_order.*b.member);
    for (const auto& s : SaleTexts)
        setTextKeepingCursor(m_edits.value(QString::fromUtf16(s.name)), m_order.*s.member);
    setTextKeepingCursor(m_edits.value(u"DateBought"_s), m_dm.formats().shortDateText(m_order.dateBought));
    {
        // Setting the text of an editable combo box reports it as edited text, so the signal is
        // blocked.
        const QSignalBlocker block(m_country);
        m_country->setCurrentText(m_order.Country);
    }
    {
        const QSignalBlocker block(m_quantity);
        m_quantity->setValue(m_order.quantity);
    }
    m_productName->setText(m_order.productName);
    // A long name starts at its beginning, and shows in full on hovering.
    m_productName->setCursorPosition(0);
    m_productName->setToolTip(m_order.productName);
    m_user->choose(m_order.userId.isEmpty() ? QVariant() : QVariant(m_order.userId.toInt()));
    m_product->choose(m_order.productId.isEmpty() ? QVariant() : QVariant(m_order.productId));
    if (m_product->currentIndex() < 0 && !m_order.productId.isEmpty()) {
        // A parsed number that names no product stays readable in the box.
        m_product->setPlaceholderText(m_order.productId);
    }
    // Refilled on each refresh because a rule may have changed the product or the held versions.
    fillVersions(m_versionBought, false);
    fillVersions(m_currentVersion, false);
    // The record list gets its rows when it is opened, so a number that came with the order may
    // have no row yet. One is added from the order itself, so that choose can find it.
    if (m_order.regIdRecNum && m_regIdRec->findData(*m_order.regIdRecNum, Qt::UserRole) < 0)
        m_regIdRec->addRow({QString::number(*m_order.regIdRecNum), m_order.registrationId}, *m_order.regIdRecNum);
    m_regIdRec->choose(m_order.regIdRecNum ? QVariant(*m_order.regIdRecNum) : QVariant());
    m_currency->choose(m_order.currencyNum ? QVariant(*m_order.currencyNum) : QVariant());
    m_fees->choose(m_order.feeNum ? QVariant(*m_order.feeNum) : QVariant());
    m_feeDescription->setVisible(m_order.feeNum.has_value());
    if (m_order.feeNum) {
        auto items = static_cast<QStandardItemModel*>(m_fees->model());
        const int row = m_fees->currentIndex();
        m_feeDescription->setText(row >= 0 ? items->item(row, 1)->text() : QString());
    }
    // These lists depend on a known product; the name is empty as long as the number has not led
    // to one.
    const bool product = !m_order.productName.isEmpty();
    m_regIdRec->setEnabled(product);
    m_fees->setEnabled(product);
    m_versionBought->setEnabled(product);
    m_currentVersion->setEnabled(product);
    QLineEdit* registrationId = m_edits.value(u"RegistrationID"_s);
    // The ID can be typed only while the record list is hidden. Otherwise it belongs to the chosen
    // record, and free typing would separate the two.
    registrationId->setReadOnly(!m_order.regIdRecHidden);
    registrationId->setEnabled(m_order.regIdRecHidden);
    checkAddressForms();
    showOptions();
}

void TViewMergedEMailForm::showOptions()
{
    const struct
    {
        QCheckBox* box;
        bool ticked;
        bool enabled;
        bool shown;
    } boxes[] = {
        {m_deleteEmail, m_order.deleteEmail, true, true},
        {m_generateReply, m_order.generateReply, true, true},
        {m_upgrade, m_order.isUpgrade, true, true},
        {m_newUser, m_order.isNewUser, m_order.newUserEnabled(), true},
        {m_updateUserInfo, m_order.updateUserInfo, true, m_order.updateUserInfoShown()},
        {m_nonBlankOnly, m_order.nonBlankOnly, true, m_order.nonBlankOnlyShown()},
        {m_overwriteBlank, m_order.overwriteBlank, true, m_order.overwriteBlankShown()},
    };
    // The state comes entirely from the order and its rule functions, so an option appears, greys
    // out or ticks itself after any change without code of its own.
    for (const auto& b : boxes) {
        b.box->setChecked(b.ticked);
        b.box->setEnabled(b.enabled);
        b.box->setVisible(b.shown);
    }
    m_user->setEnabled(m_order.userIdEnabled());
    m_regIdChoice->setVisible(m_order.regIdChoiceShown());
    m_regIdChoiceLabel->setVisible(m_order.regIdChoiceShown());
    // The index is set even while the list is hidden; the blocker keeps it from being written back
    // into the order.
    const QSignalBlocker block(m_regIdChoice);
    m_regIdChoice->setCurrentIndex(int(m_order.regIdChoice));
}

void TViewMergedEMailForm::focusBox(MergedOrder::Page page, const QString& box)
{
    // The page number is used directly as the tab index, so the tabs must be added in the order of
    // MergedOrder::Page.
    m_pages->setCurrentIndex(int(page));
    const QString name = boxNameOf(box);
    QWidget* target = m_edits.value(name);
    // Text boxes are found by name in m_edits; the lists are not kept there and are matched by
    // their member names. A name known to neither turns the page and leaves the focus alone.
    if (!target) {
        static const QHash<QString, int> lists{
            {u"userId"_s, 0}, {u"productId"_s, 1}, {u"versionBoughtNum"_s, 2}, {u"currVersionNum"_s, 3}};
        const QWidget* all[] = {m_user, m_product, m_versionBought, m_currentVersion};
        if (lists.contains(name))
            target = const_cast<QWidget*>(all[lists.value(name)]);
    }
    if (target)
        target->setFocus();
}

QString TViewMergedEMailForm::showDuplicateWarning()
{
    // Returns the text as well as showing it, so that saving can ask about the same warning. An
    // empty text means no duplicate was found, and the label is hidden.
    const QString warning = DuplicateOrder(m_dm).warning(m_order);
    m_duplicateWarning->setText(warning);
    m_duplicateWarning->setVisible(!warning.isEmpty());
    return warning;
}

void TViewMergedEMailForm::SaveChangesExecute()
{
    // A pick function set from outside takes precedence; without one the user is asked through the
    // registration dialog, which uses the program's date format.
    const OrderCommit::PickRegistration pick = m_pick ? m_pick : [this](TmeDBISAMTable& regs) {
        return TPickRegRecordForm::pick(this, regs, &m_dm.formats());
    };
    OrderCommit committer(m_dm);
    // The checks first, so that the question below is asked only of an order that can be saved.
    if (!committer.check(m_order)) {
        showOrder(); // an empty net income took the price
        // Looked for again: the buyer's address, the product or the date may have changed since the window opened.
        const QString warning = showDuplicateWarning();
        if (!warning.isEmpty() && MessageBox::question(this, DuplicateOrder::question(warning)) != QMessageBox::Yes)
            return;
    }
    // Also reached when the check above found a problem: the duplicate question is then skipped,
    // and the commit's result carries the messages and the box to go to.
    const OrderCommit::Result result = committer.commit(m_order, pick);
    showOrder(); // an empty net income took the price
    for (const QString& message : result.messages)
        MessageBox::warning(this, message);
    // The order needs correcting, so the window stays open on the page and box the result names.
    if (result.status == OrderCommit::Status::StayOpen) {
        focusBox(result.page, result.box);
        return;
    }
    // The reply is made before the window closes, because it uses this window as its parent. It
    // takes a completed save, the ticked option and a hook; a commit with another status makes
    // none.
    if (result.status == OrderCommit::Status::Saved && m_order.generateReply && m_reply)
        m_reply(this, result, m_order.isUpgrade);
    // The dialog's result follows the committed flag and not the status, because the flag is what
    // the caller of review gets back.
    m_committed = result.committed;
    if (m_committed)
        accept();
    else
        reject();
}

void TViewMergedEMailForm::CancelChangesExecute()
{
    m_committed = false;
    reject();
}

void TViewMergedEMailForm::GenKeyExecute()
{
    if (m_order.productId.trimmed().isEmpty()) {
        MessageBox::warning(this, OrderCommit::requiredText());
        focusBox(MergedOrder::Page::Registrations, u"productId"_s);
        return;
    }
    if (!m_order.registrationId.isEmpty()) {
        MessageBox::warning(this, u"To generate new key, field must be empty"_s);
        return;
    }
    KeyGenBuyer buyer;
    // A new customer has no record yet, so the generator gets a function that reads the boxes. An
    // existing customer is passed by number instead.
    if (m_order.isNewUser) {
        // The generator reads the buyer from the boxes, by the box's name ("FirstNameEdit").
        buyer.reviewBox = [this](const QString& boxName) {
            QString name = boxName;
            // Cuts "Edit" off the name, so "FirstNameEdit" looks up "FirstName". The country is
            // answered from the order because its combo box is not in m_edits, and an unknown name
            // gives an empty text.
            name.chop(4);
            if (name == u"Country")
                return m_order.Country;
            const QLineEdit* edit = m_edits.value(name);
            return edit ? edit->text() : QString();
        };
    } else {
        buyer.userNum = m_order.userId.trimmed().toInt();
    }
    const QString key = KeyGenerator::generate(this, m_dm, m_order.productId, buyer);
    // An empty key means none was generated; the order then stays as it was.
    if (!key.isEmpty()) {
        m_order.registrationId = key;
        showOrder();
    }
    // showOrder does not touch this button, so it is set here: a new key disables it, and after an
    // empty result it can be pressed again.
    m_genKey->setEnabled(m_order.registrationId.isEmpty() && keyGeneratorKind() != 0);
    m_edits.value(u"RegistrationID"_s)->setFocus();
}

bool TViewMergedEMailForm::review(QWidget* parent, TDataModule1& dm, const MergedOrder& order, const ReplyHook& reply)
{
    // The dialog copies the order, so corrections do not reach the caller's object. The hook is
    // set before exec because saving happens inside it.
    TViewMergedEMailForm form(dm, order, parent);
    form.setReplyHook(reply);
    form.exec();
    return form.committed();
}

QLineEdit* TViewMergedEMailForm::edit(const QString& name) const
{
    // The name is given without "Edit", as in "Price". An unknown name gives a null pointer, as do
    // the combo boxes and the spin box, which are not registered there.
    return m_edits.value(name);
}
