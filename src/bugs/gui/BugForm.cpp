/*
 * Builds the tracker window around two pages over the data module's bug and request tables, and
 * keeps them in step. A chosen product goes through chooseProduct to the data module and to both
 * pages; the radio buttons decide through showPage which page is seen. A short timer calls
 * updateControls, so the enabled states follow the tables without a signal for each change.
 * Closing goes through canClose, which ends open edits, stores the filters, takes them off the
 * shared tables and sets m_closed, after which title and controls are left alone.
 */
#include "bugs/gui/BugForm.h"

#include "base/IniFile.h"
#include "bugs/gui/BugPage.h"
#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// One key for three uses: the window kind, the object name and the section of the settings file.
const QString FormKey = u"TBugForm"_s;

// The product picker: asks before its list opens, so an empty list can offer to add a product instead.
class ProductPicker : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Asked each time the list is about to drop down; when it returns false the list stays closed.
    // Without a function the list opens as usual.
    std::function<bool()> opening;

    void showPopup() override
    {
        if (opening && !opening())
            return;
        QComboBox::showPopup();
    }
};
} // namespace

TBugForm::TBugForm(TDataModule1& dm, QWidget* parent) : QWidget(parent), m_dm(dm)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(FormKey);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* top = new QHBoxLayout;
    auto* productLabel = new QLabel(u"Product"_s, this);
    auto* picker = new ProductPicker(this);
    m_product = picker;
    m_product->setObjectName(u"ProductPicker"_s);
    m_product->setMinimumContentsLength(24);
    auto* view = new QTableView(m_product);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    // Two columns, product name and number. The combo box shows the first one when closed, which
    // is why the name comes first.
    m_product->setModel(new QStandardItemModel(0, 2, m_product));
    m_product->setView(view);
    view->setMinimumWidth(360);
    productLabel->setBuddy(m_product);
    m_showBugs = new QRadioButton(u"Bugs"_s, this);
    m_showRequests = new QRadioButton(u"Requests"_s, this);
    m_showBugs->setObjectName(u"ShowBugs"_s);
    m_showRequests->setObjectName(u"ShowRequests"_s);
    // Checked before toggled is connected below, because showPage() needs the pages, which do not
    // exist yet.
    m_showBugs->setChecked(true);
    top->addWidget(productLabel);
    top->addWidget(m_product, 1);
    top->addSpacing(12);
    top->addWidget(m_showBugs);
    top->addWidget(m_showRequests);
    top->addStretch(0);
    layout->addLayout(top);

    m_pages = new QStackedWidget(this);
    m_bugs = new TBugPage(*this, dm, false, m_pages);
    m_requests = new TBugPage(*this, dm, true, m_pages);
    m_pages->addWidget(m_bugs);
    m_pages->addWidget(m_requests);
    layout->addWidget(m_pages, 1);

    for (TBugPage* page : {m_bugs, m_requests}) {
        // "C&lose" of either page closes the window.
        disconnect(page->ExitForm(), &QAction::triggered, nullptr, nullptr);
        connect(page->ExitForm(), &QAction::triggered, this, [this] { closeTracker(); });
        for (TmeDBISAMTable* t : {dm.BugTable, dm.RequestsTable}) {
            connect(t, &TmeDBISAMTable::dataSetChanged, this, &TBugForm::refreshTitle);
            connect(t, &TmeDBISAMTable::stateChanged, this, &TBugForm::refreshTitle);
        }
    }

    picker->opening = [this] { return productPickerOpening(); };
    // activated comes from the user's choice only, so setting the current index in fillProducts()
    // or chooseProduct() does not choose a product again.
    connect(m_product, &QComboBox::activated, this,
            [this](int item) { shownPage()->guard([&] { chooseProduct(m_product->itemData(item).toInt()); }); });
    connect(m_showRequests, &QRadioButton::toggled, this, [this](bool on) { showPage(on); });

    // The product that is current in the products list, else the first one.
    fillProducts();
    int product = 0;
    if (dm.ProductTable->active() && dm.ProductTable->recordCount() > 0)
        product = dm.ProductTable->value(u"ProductIndex"_s).toInt();
    // With an empty or closed products table product is 0, which no item carries, so the first
    // item is taken if there is one. With no items at all it stays 0, meaning no product.
    if (m_product->findData(product) < 0 && m_product->count() > 0)
        product = m_product->itemData(0).toInt();
    chooseProduct(product);

    // The filters come from the settings file whether or not a desktop opened the window.
    for (TBugPage* page : {m_bugs, m_requests}) {
        page->restoreFilterSettings(dm.settings().ini());
        page->applyFilter();
    }
    showPage(false);

    // Runs until canClose() stops it, so a control can lag behind a change of the tables by about
    // 150 ms.
    m_idle = new QTimer(this);
    m_idle->setInterval(150);
    connect(m_idle, &QTimer::timeout, this, [this] { updateControls(); });
    m_idle->start();
    refreshTitle();
}

TBugForm::~TBugForm()
{
    // Covers a window destroyed without canClose(). The tables belong to the data module and
    // outlive the window, so the filter and range must not stay on them; once the database is
    // closed there is nothing to take off.
    if (!m_closed && m_dm.isOpen()) {
        m_bugs->removeFilter();
        m_requests->removeFilter();
    }
}

void TBugForm::registerWindowKind(TDataModule1& dm)
{
    // The function keeps a reference to the data module, which must live as long as windows can be
    // opened.
    ChildWindows::registerWindowKind(FormKey, [&dm] { return new TBugForm(dm); });
}

QString TBugForm::formKey() const
{
    return FormKey;
}

TBugPage* TBugForm::shownPage() const
{
    return m_showRequests->isChecked() ? m_requests : m_bugs;
}

bool TBugForm::fillProducts()
{
    auto* model = static_cast<QStandardItemModel*>(m_product->model());
    // clear() drops the header labels along with the rows, so they are set again each time. The
    // selection is lost as well and is found again by the product's index at the end.
    model->clear();
    model->setHorizontalHeaderLabels({u"Product Name"_s, u"Product #"_s});
    auto products = TmeDBISAMTable::openCursor(m_dm.database(), u"Products.DAT"_s, u"ProductName"_s);
    const int name = products->fieldIndex(u"ProductName"_s);
    const int number = products->fieldIndex(u"ProductNum"_s);
    const int index = products->fieldIndex(u"ProductIndex"_s);
    for (int row = 0; row < products->recordCount(); ++row) {
        auto* nameItem = new QStandardItem(products->valueAt(row, name).toString());
        // The ProductIndex travels as item data of the name column; findData() and chooseProduct()
        // go by it, and not by the visible product number.
        nameItem->setData(products->valueAt(row, index), Qt::UserRole);
        model->appendRow({nameItem, new QStandardItem(products->valueAt(row, number).toString())});
    }
    m_product->setCurrentIndex(m_product->findData(m_productIndex));
    return model->rowCount() > 0;
}

bool TBugForm::productPickerOpening()
{
    const int chosen = m_productIndex;
    // The list is read anew at each opening, so products added or renamed meanwhile show up.
    if (fillProducts())
        return true;
    Q_UNUSED(chosen);
    if (MessageBox::question(this, u"No Products, Do you want to Add One Now?"_s) == QMessageBox::Yes)
        ChildWindows::open(u"TProductsForm"_s, {.startAdding = true});
    return false;
}

QString TBugForm::productText() const
{
    return m_product->currentIndex() >= 0 ? m_product->currentText() : QString();
}

// Checks the index against the products table before using it. If product 7 was deleted, the scan
// finds nothing and the index becomes 0: the picker then shows no item, the version is 0 and both
// pages are limited to product 0.
void TBugForm::chooseProduct(int productIndex)
{
    int version = 0;
    if (productIndex > 0) {
        auto products = TmeDBISAMTable::openCursor(m_dm.database(), u"Products.DAT"_s, u"ProductName"_s);
        const int index = products->fieldIndex(u"ProductIndex"_s);
        bool found = false;
        for (int row = 0; row < products->recordCount() && !found; ++row)
            if (products->valueAt(row, index).toInt() == productIndex) {
                version = products->valueAt(row, products->fieldIndex(u"VersionNum"_s)).toInt();
                found = true;
            }
        if (!found)
            productIndex = 0;
    }
    m_productIndex = productIndex;
    m_product->setCurrentIndex(m_product->findData(productIndex));
    // Told to the data module before the pages move to the product, so that records added from
    // there on get the matching product and version.
    m_dm.setBugWindowProduct(productIndex, version);
    m_bugs->setProduct(productIndex);
    m_requests->setProduct(productIndex);
    refreshTitle();
}

void TBugForm::showPage(bool requests)
{
    // Changing the button emits toggled, which calls this method once more with the buttons
    // already right. That inner call does the full work, and the steps below then repeat it with
    // the same result.
    if (m_showRequests->isChecked() != requests)
        (requests ? m_showRequests : m_showBugs)->setChecked(true);
    m_pages->setCurrentWidget(requests ? m_requests : m_bugs);
    m_bugs->setShownPage(!requests);
    m_requests->setShownPage(requests);
    updateControls();
}

void TBugForm::refreshTitle()
{
    // Table signals can arrive while a table is closed or after the window has let go of the
    // tables; the counts are not read then.
    if (m_closed || !m_dm.BugTable->active() || !m_dm.RequestsTable->active())
        return;
    const auto filtered = [](TmeDBISAMTable& t) { return t.filtered() ? u" (Filtered)"_s : QString(); };
    // With 12 bugs under a filter and 3 unfiltered requests the title reads "12 Bugs (Filtered) &
    // 3 Requests".
    setWindowTitle(u"%1 Bugs%2 & %3 Requests%4"_s.arg(m_dm.BugTable->recordCount())
                       .arg(filtered(*m_dm.BugTable))
                       .arg(m_dm.RequestsTable->recordCount())
                       .arg(filtered(*m_dm.RequestsTable)));
}

void TBugForm::updateControls()
{
    if (m_closed)
        return;
    // The picker and the switch wait while a record is edited; the picker opens even without products, to
    // offer adding one.
    const bool browsing = m_bugs->browsingNow() && m_requests->browsingNow();
    // Both tables must be browsing, not just that of the shown page, since a new product moves
    // both of them.
    m_product->setEnabled(browsing);
    TBugPage* page = shownPage();
    page->updateActions();
    const bool canAdd = page->AddAction()->isEnabled();
    page->doNotShowBox()->setEnabled(canAdd);
    page->issueBox()->setEnabled(canAdd);
    page->priorityBox()->setEnabled(canAdd);
    page->sortList()->setEnabled(canAdd);
}

// ---- Closing and settings ----

bool TBugForm::canClose()
{
    // Both tables are asked about in one round.
    bool closes = false;
    shownPage()->guard([&] {
        // The pages being edited are collected first, so that one question covers them both and
        // the answer applies to both.
        QList<TBugPage*> edited;
        bool modified = false;
        for (TBugPage* page : {m_bugs, m_requests}) {
            TmeDBISAMTable& t = page->isRequest() ? *m_dm.RequestsTable : *m_dm.BugTable;
            if (t.active() && t.isEditing()) {
                edited << page;
                modified = modified || t.modified();
            }
        }
        const bool save = modified && MessageBox::question(this, u"Save Changes?"_s) == QMessageBox::Yes;
        for (TBugPage* page : std::as_const(edited)) {
            TmeDBISAMTable& t = page->isRequest() ? *m_dm.RequestsTable : *m_dm.BugTable;
            // After "Yes" a record that was opened for editing but not changed is still cancelled,
            // as there is nothing to save. After "No", or without a question, every open edit is
            // cancelled.
            if (save && t.modified())
                page->SaveChangeExecute();
            else
                page->CancelChangeExecute();
        }
        // A table still editing here means that its save or cancel did not go through; the window
        // then stays open with the edit in place.
        closes = !m_dm.BugTable->isEditing() && !m_dm.RequestsTable->isEditing();
    });
    if (closes) {
        // Only a close that goes ahead stores the filter choices. They are read from the controls,
        // which removeFilter() does not touch.
        for (TBugPage* page : {m_bugs, m_requests})
            page->saveFilterSettings(m_dm.settings().ini());
        m_idle->stop();
        m_bugs->removeFilter();
        m_requests->removeFilter();
        m_closed = true;
    }
    return closes;
}

void TBugForm::closeTracker()
{
    // A hosted window is closed through its host, which asks canClose() itself; a free one gets
    // there through closeEvent().
    if (subWindow())
        closeWindow();
    else
        close();
}

void TBugForm::closeEvent(QCloseEvent* event)
{
    // A hosted window was asked by its host already.
    if (!m_closed && !subWindow() && !canClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TBugForm::startAdding()
{
    TBugPage* page = shownPage();
    page->startAdding();
}

void TBugForm::RestoreFormSettings(const IniFile& ini)
{
    ChildWindow::RestoreFormSettings(ini);
    // Any value other than 1, or a missing one, shows the bugs page.
    showPage(ini.readInteger(FormKey, u"ShowWhich"_s, 0) == 1);
    for (TBugPage* page : {m_bugs, m_requests})
        page->restoreLayout(ini, FormKey);
}

void TBugForm::SaveFormSettings(IniFile& ini)
{
    ChildWindow::SaveFormSettings(ini);
    ini.writeInteger(FormKey, u"ShowWhich"_s, m_showRequests->isChecked() ? 1 : 0);
    for (TBugPage* page : {m_bugs, m_requests})
        page->saveLayout(ini, FormKey);
}

void TBugForm::SetUserSettings()
{
    m_bugs->SetUserSettings();
    m_requests->SetUserSettings();
}
