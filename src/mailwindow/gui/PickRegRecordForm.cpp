/*
 * Lets the user point at one registration in a modal grid laid over the caller's cursor. Grid and
 * cursor are kept on the same record: the grid starts on the cursor's record, and each row change
 * moves the cursor at once. The result is therefore the cursor's position, and the return value of
 * pick tells whether the user confirmed it.
 */
#include "mailwindow/gui/PickRegRecordForm.h"

#include "base/DisplayFormats.h"
#include "shell/TableGridModel.h"
#include "store/meDBISAMTable.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TPickRegRecordForm::TPickRegRecordForm(TmeDBISAMTable& registrations, QWidget* parent, const DisplayFormats* formats)
    : QDialog(parent), m_registrations(registrations)
{
    setWindowTitle(u"Pick Registration Record"_s);
    // The rule is set on the caller's cursor and keeps the pointer, so the formats must live as
    // long as the rule can still be called. An empty or unreadable date shows as blank text.
    if (formats)
        registrations.setGetTextRule(u"DateBought"_s, [formats](TmeDBISAMTable&, const QVariant& v) {
            const QDate date = v.toDate();
            return date.isValid() ? formats->shortDateText(date) : QString();
        });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"Select the Registration Record this upgrade is for"_s, this));
    m_model = new TableGridModel(registrations,
                                 {{QStringLiteral("RegNum"), u"Reg #"_s, 7},
                                  {QStringLiteral("ProductID"), u"Product ID"_s, 9},
                                  {QStringLiteral("ProductName"), u"Product Name"_s, 24},
                                  {QStringLiteral("DateBought"), u"Date Bought"_s, 11},
                                  {QStringLiteral("Quantity"), u"Quantity"_s, 8},
                                  {QStringLiteral("NumUpgrades"), u"Upgrades"_s, 8},
                                  {QStringLiteral("UserName"), u"User Name"_s, 16}},
                                 this);
    m_grid = new QTableView(this);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    layout->addWidget(m_grid);
    // The grid's cursor is the registrations cursor: moving in the grid moves the record.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Records count from 1 and grid rows from 0, so row 4 is record 5. The comparison
                // leaves a cursor alone that already stands there.
                if (current.isValid() && m_registrations.recNo() != current.row() + 1)
                    m_registrations.setRecNo(current.row() + 1);
            });
    // Record 3 selects row 2. The change handler is already connected, but it finds the cursor in
    // place and does not move it. A record number of 0 gives row -1 and leaves the grid without a
    // current row.
    const int row = registrations.recNo() - 1;
    if (row >= 0)
        m_grid->setCurrentIndex(m_model->index(row, 0));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(u"&Ok"_s, this);
    m_cancel = new QPushButton(u"&Cancel"_s, this);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click first makes its row current, which moves the cursor, and then confirms like
    // Ok.
    connect(m_grid, &QTableView::doubleClicked, this, &QDialog::accept);
    // Every column as wide as its caption and values, and the dialog wide enough to show them all.
    m_grid->resizeColumnsToContents();
    const int gridWidth = m_grid->horizontalHeader()->length() + 2 * m_grid->frameWidth() +
                          m_grid->verticalScrollBar()->sizeHint().width();
    const QMargins margins = layout->contentsMargins();
    // The width follows the content between 640 and 1000 pixels: a grid of 700 with margins of 11
    // on both sides gives 722, one of 400 gives 640 and one of 1200 gives 1000, where the grid
    // scrolls.
    resize(qBound(640, gridWidth + margins.left() + margins.right(), 1000), 260);
}

bool TPickRegRecordForm::pick(QWidget* parent, TmeDBISAMTable& registrations, const DisplayFormats* formats)
{
    TPickRegRecordForm form(registrations, parent, formats);
    // On Cancel the cursor is not put back: it stays where the user last moved in the grid, so
    // after false the caller must not take its record as picked.
    return form.exec() == QDialog::Accepted;
}
