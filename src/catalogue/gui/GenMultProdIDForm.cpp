#include "catalogue/gui/GenMultProdIDForm.h"

#include "catalogue/IdPool.h"
#include "datamodule/DataMod.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBox.h"
#include "store/CursorMemory.h"
#include "store/StoreError.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Milliseconds between two rounds of screen events while IDs are made.
constexpr qint64 EventInterval = 10;
} // namespace

TGenMultProdIDForm::TGenMultProdIDForm(TDataModule1& dm, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_idsMemory(std::make_unique<CursorMemory>(*dm.ProductIDTable)),
      m_productsMemory(std::make_unique<CursorMemory>(*dm.ProductTable))
{
    setWindowTitle(u"Generate Multiple Registration IDs"_s);
    setModal(true);
    setObjectName(u"GenMultProdIDForm"_s);

    // One row per product that numbers its own IDs, by name; read on a cursor of its own so that no list
    // behind the dialog moves.
    auto* body = new QWidget;
    auto* form = new QFormLayout(body);
    auto products = TmeDBISAMTable::openCursor(dm.database(), u"Products.DAT"_s, u"ProductName"_s);
    for (products->first(); !products->eof(); products->next()) {
        if (products->fieldByName(u"KeyGenerator"_s).asInteger() != 1)
            continue;
        auto* amount = new QSpinBox(body);
        amount->setRange(0, 9999);
        amount->setValue(0);
        const QString name = products->fieldByName(u"ProductName"_s).asString();
        form->addRow(name, amount);
        m_rows << ProductRow{products->fieldByName(u"ProductNum"_s).asString(), name, amount};
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);

    m_pages = new QTabWidget(this);
    m_amountsPage = scroll;
    m_pages->addTab(m_amountsPage, u"Products"_s);
    m_errors = new QListWidget;
    m_errors->setWordWrap(true);
    m_errors->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_closeErrors = new QAction(u"Close"_s, m_errors);
    m_errors->addAction(m_closeErrors);
    connect(m_closeErrors, &QAction::triggered, this, &TGenMultProdIDForm::hideErrors);

    // The product's name on a line of its own above the bar, so that a long name is not cut short.
    m_progressArea = new QWidget(this);
    auto* progress = new QVBoxLayout(m_progressArea);
    progress->setContentsMargins(0, 0, 0, 0);
    m_active = new QLabel(m_progressArea);
    m_bar = new QProgressBar(m_progressArea);
    m_abort = new QPushButton(u"Abort Process"_s, m_progressArea);
    auto* barRow = new QHBoxLayout;
    barRow->addWidget(m_bar, 1);
    barRow->addWidget(m_abort);
    progress->addWidget(m_active);
    progress->addLayout(barRow);
    m_progressArea->hide();
    connect(m_abort, &QPushButton::clicked, this, &TGenMultProdIDForm::AbortExecute);

    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(u"&Ok"_s, this);
    m_cancel = new QPushButton(u"&Cancel"_s, this);
    m_help = new QPushButton(u"&Help"_s, this);
    m_close = new QPushButton(u"C&lose"_s, this);
    m_ok->setDefault(true);
    buttons->addStretch();
    for (QPushButton* b : {m_ok, m_cancel, m_help, m_close})
        buttons->addWidget(b);
    connect(m_ok, &QPushButton::clicked, this, &TGenMultProdIDForm::OkActionExecute);
    connect(m_cancel, &QPushButton::clicked, this, &TGenMultProdIDForm::reject);
    connect(m_close, &QPushButton::clicked, this, &TGenMultProdIDForm::reject);
    connect(m_help, &QPushButton::clicked, this, [this] { HelpWindow::showTopic(this, u"TGenMultProdIDForm"_s); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_progressArea);
    layout->addLayout(buttons);
    resize(420, 360);
}

TGenMultProdIDForm::~TGenMultProdIDForm()
{
    // The ID cursor's list is read again once, now that the run is over, before its record is looked for.
    if (m_dm.ProductIDTable->active() && !m_dm.ProductIDTable->isEditing())
        m_dm.ProductIDTable->refresh();
    m_idsMemory->restore();
    m_productsMemory->restore();
}

bool TGenMultProdIDForm::errorsShown() const
{
    return m_pages->indexOf(m_errors) >= 0;
}

void TGenMultProdIDForm::showErrors()
{
    if (!errorsShown())
        m_pages->addTab(m_errors, u"Errors"_s);
    m_pages->setCurrentWidget(m_errors);
}

void TGenMultProdIDForm::hideErrors()
{
    const int page = m_pages->indexOf(m_errors);
    if (page >= 0)
        m_pages->removeTab(page);
}

void TGenMultProdIDForm::AbortExecute()
{
    m_abortRequested = true;
    m_abort->setText(u"Aborting..."_s);
    m_abort->setEnabled(false);
}

void TGenMultProdIDForm::OkActionExecute()
{
    if (m_running)
        return;
    QList<IdPool::BulkRequest> requests;
    QList<QSpinBox*> boxes;
    for (const ProductRow& row : std::as_const(m_rows))
        if (row.amount->value() > 0) {
            requests << IdPool::BulkRequest{row.productNum, row.productName, row.amount->value()};
            boxes << row.amount;
        }
    if (requests.isEmpty()) {
        MessageBox::information(this, IdPool::noAmountsMessage());
        return;
    }

    m_running = true;
    m_abortRequested = false;
    m_abort->setText(u"Abort Process"_s);
    m_abort->setEnabled(true);
    m_errors->clear();
    hideErrors();
    for (QPushButton* b : {m_ok, m_cancel, m_close})
        b->setEnabled(false);
    m_progressArea->show();
    m_bar->show();
    m_abort->show();

    int current = -1;
    IdPool::BulkCallbacks callbacks;
    callbacks.productStarted = [&](const IdPool::BulkRequest& product, int amount) {
        // The previous product's row is done.
        if (current >= 0)
            boxes[current]->setValue(0);
        ++current;
        m_active->setText(u"Active = "_s + product.productName);
        m_bar->setRange(0, amount);
        m_bar->setValue(0);
    };
    // The screen follows the run every few milliseconds rather than after every record: as often as it can
    // show anything, and the abort button answers as fast, without the event loop's cost on each record.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    callbacks.recordDone = [&](int done, int amount) {
        if (done == amount || sinceEvents.elapsed() >= EventInterval) {
            // The bar repaints at once when its value changes: it moves with the screen's rounds.
            m_bar->setValue(done);
            QCoreApplication::processEvents();
            sinceEvents.restart();
        }
    };
    callbacks.error = [&](const QString& message) {
        m_errors->addItem(message);
        showErrors();
    };
    callbacks.abortRequested = [&] {
        QCoreApplication::processEvents();
        return m_abortRequested;
    };

    IdPool::BulkResult result;
    try {
        IdPool pool(m_dm);
        result = pool.generateMany(requests, callbacks);
    } catch (const StoreError& error) {
        // A product whose batch could not be written is rolled back whole; the run stops there.
        m_errors->addItem(error.message());
        showErrors();
    }
    if (current >= 0)
        boxes[current]->setValue(0);

    m_bar->hide();
    m_abort->hide();
    m_running = false;
    for (QPushButton* b : {m_ok, m_cancel, m_close})
        b->setEnabled(true);
    if (!errorsShown())
        m_progressArea->hide();
    QString message = IdPool::completionMessage(result);
    if (errorsShown() && result.errors.isEmpty())
        message += u" - there were Errors"_s;
    MessageBox::information(this, message);
}

void TGenMultProdIDForm::reject()
{
    if (m_running)
        return;
    QDialog::reject();
}

void TGenMultProdIDForm::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
