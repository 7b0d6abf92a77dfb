/*
 * Shows the fee records in a grid and inspector, with a panel that tries the current fee on a
 * sample price and amount. TestPriceExecute is the centre: it reads the panel and the fee under
 * the cursor and writes the three result labels. Field edits only set m_feeChanged, and the
 * calculation follows when focus leaves the row. A step of the amount, a changed price, a move to
 * another record or a new currency also leads to it. The sample price and amount are kept in the
 * settings between windows.
 */
#include "catalogue/gui/FeesForm.h"

#include "base/Settings.h"
#include "catalogue/FeeRules.h"
#include "catalogue/SaleAmountsCalculator.h"
#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"
#include "shell/ToolIcons.h"

#include <QAction>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Shared by the typing rule, the entry limits and the removal of the percent sign. Each name needs
// an inspector row, because the loops over this list use the row they look up directly.
const char* const PercentFields[] = {"PercentFee", "PercentDiscount", "PercentTax"};

// The amount box of the test panel: a step up or down (arrow, key, wheel) runs the test at once.
class StepSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;
    // Set by the window. A number typed into the box does not pass through stepBy; it is noticed
    // when the box loses focus.
    std::function<void()> stepped;
    void stepBy(int steps) override
    {
        // The base class steps first, so the callback reads the new value and not the old one.
        QSpinBox::stepBy(steps);
        if (stepped)
            stepped();
    }
};

// QString::at must not be called on an empty string, so an empty currency symbol gives the
// fallback.
QChar firstChar(const QString& s, QChar fallback)
{
    return s.isEmpty() ? fallback : s.at(0);
}
} // namespace

// The order of the set-up matters: the inspector rows must exist before the event filters and
// entry limits look them up, and the panel must exist before the first calculation writes to its
// labels.
TFeesForm::TFeesForm(TDataModule1& dm, QWidget* parent)
    : TableForm(QStringLiteral("TFeesForm"), dm, *dm.FeesTable, parent)
{
    setActionNames(QStringLiteral("AddFee"), QStringLiteral("EditFee"), QStringLiteral("DeleteFee"));
    setGridColumns({{QStringLiteral("FeeIDNum"), QStringLiteral("Fee #"), 10},
                    {QStringLiteral("Description"), QStringLiteral("Description"), 30}});
    setSortOrders({{QStringLiteral("Fee #"), QStringLiteral("FeesTableIndex1")},
                   {QStringLiteral("Description"), QStringLiteral("Description")}},
                  1);
    setDesignedSize(QSize(560, 560));

    // Percent fields are shown "##.##%"; what is typed is read without the "%" in the active decimal symbol.
    // The rule reads the data module's formats, which outlive the window.
    DisplayFormats* formats = &m_dm.formats();
    for (const char* f : PercentFields)
        m_table.setSetTextRule(QLatin1String(f), [formats](TmeDBISAMTable&, const QString& typed) -> QVariant {
            // With a decimal comma, 12,5% is cut to 12,5 and read as 12.5. Empty or unreadable
            // text gives an empty value and not zero. The active currency is looked up at each
            // call, so the rule follows a later change of currency.
            QString text = typed.trimmed();
            text.remove(QLatin1Char('%'));
            if (text.isEmpty())
                return QVariant();
            const QChar decimal = firstChar(formats->activeCurrency().decimalSymbol, QLatin1Char('.'));
            text.replace(decimal, QLatin1Char('.'));
            bool ok = false;
            const double value = text.toDouble(&ok);
            return ok ? QVariant(value) : QVariant();
        });

    const auto money = [](const QString& caption, const QString& field) {
        return InspectorRowDef{.caption = caption, .field = field, .kind = EditorKind::Money, .moneyLimits = true};
    };
    inspector()->addRows({
        {.caption = u"Description"_s, .field = u"Description"_s, .required = true},
        money(u"Basic Fee"_s, u"BasicFee"_s),
        {.caption = u"Percent Fee"_s, .field = u"PercentFee"_s},
        money(u"Minimum Fee"_s, u"MinFee"_s),
        {.caption = u"Percent Discount"_s, .field = u"PercentDiscount"_s},
        money(u"Flat Discount"_s, u"Discount"_s),
        money(u"Charges"_s, u"Charges"_s),
        money(u"Per Order Charge"_s, u"PerOrderCharge"_s),
        {.caption = u"Tax (VAT/Sales)"_s, .field = u"PercentTax"_s},
    });
    for (const auto& row : inspector()->rows())
        row->editor()->installEventFilter(this);
    // Only marks the fee as changed; recalculating at every keystroke would use half-typed values.
    connect(inspector(), &DetailInspector::fieldEdited, this, [this] { m_feeChanged = true; });
    // A browsed percent row that starts an edit by a typed key loses its "%" like one entered in edit mode.
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, [this] {
        if (!m_table.isEditing())
            return;
        for (const char* f : PercentFields)
            if (QLineEdit* line = inspector()->rowForField(QLatin1String(f))->lineEdit(); line->hasFocus()) {
                line->setText(line->text().remove(QLatin1Char('%')));
                // setText drops the selection, so the text is selected again afterwards and the
                // next typed character replaces it.
                line->selectAll();
            }
    });
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, &TFeesForm::currentMaybeMoved);

    // The test panel.
    auto* panel = new QGroupBox(QStringLiteral("Test Calculation"), this);
    auto* grid = new QGridLayout(panel);
    m_priceBox = new QLineEdit(panel);
    m_amountBox = new StepSpinBox(panel);
    // The lower bound of 1 means the test never runs with a quantity of zero.
    m_amountBox->setRange(1, 99999);
    auto* priceLabel = new QLabel(QStringLiteral("Price"), panel);
    priceLabel->setBuddy(m_priceBox);
    auto* amountLabel = new QLabel(QStringLiteral("Amount"), panel);
    amountLabel->setBuddy(m_amountBox);
    m_feeLabel = new QLabel(QStringLiteral("Fee ="), panel);
    m_netLabel = new QLabel(QStringLiteral("Net ="), panel);
    m_taxLabel = new QLabel(QStringLiteral("Tax ="), panel);
    auto* button = new QPushButton(panel);
    grid->addWidget(priceLabel, 0, 0);
    grid->addWidget(m_priceBox, 0, 1);
    grid->addWidget(amountLabel, 1, 0);
    grid->addWidget(m_amountBox, 1, 1);
    grid->addWidget(button, 2, 0, 1, 2);
    grid->addWidget(m_feeLabel, 0, 2);
    grid->addWidget(m_netLabel, 1, 2);
    grid->addWidget(m_taxLabel, 2, 2);
    grid->setColumnStretch(2, 1);
    // The panel goes in just above the last item of the window's layout. Were the layout empty,
    // the index would be -1, which Qt treats as an append.
    if (auto* frameLayout = qobject_cast<QVBoxLayout*>(layout()))
        frameLayout->insertWidget(frameLayout->count() - 1, panel);

    m_testPrice = new QAction(QStringLiteral("Calculate Net Income"), this);
    m_testPrice->setObjectName(QStringLiteral("TestPrice"));
    m_testPrice->setShortcut(QKeySequence(QStringLiteral("Alt+T")));
    // The shortcut answers only while the focus is in this window or one of its children, so
    // several open windows do not compete for Alt+T.
    m_testPrice->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_testPrice);
    connect(m_testPrice, &QAction::triggered, this, [this] { guard([this] { TestPriceExecute(); }); });
    button->setText(m_testPrice->text());
    // The button triggers the action, so a click and the shortcut take the same guarded path.
    connect(button, &QPushButton::clicked, m_testPrice, &QAction::trigger);

    const Settings& settings = m_dm.settings();
    // The spin box clamps a stored quantity to its range of 1 to 99999.
    m_amountBox->setValue(settings.feesTestQuantity);
    m_priceBox->setText(settings.feesTestPrice);
    m_priceBox->installEventFilter(this);
    m_amountBox->installEventFilter(this);
    // The cast holds because the box was created above as a StepSpinBox; the member is declared
    // with a more general type.
    static_cast<StepSpinBox*>(m_amountBox)->stepped = [this] { guard([this] { TestPriceExecute(); }); };

    applyEntryLimits();
    setTitleFormat(QStringLiteral("%d Fees and Other Price Adjustments"));
    connect(&m_dm, &TDataModule1::activeCurrencyChanged, this, &TFeesForm::activeCurrencyChanged);
    finishSetup();
    // Remembers the starting record, so a later currentChanged for the same record does not run
    // the test again.
    m_shownRecord = m_table.currentRecordId();
    if (m_table.recordCount() > 0)
        TestPriceExecute();
}

TFeesForm::~TFeesForm() = default;

void TFeesForm::registerWindowKind(TDataModule1& dm)
{
    // The factory keeps a reference to the data module, which must therefore outlive the
    // registration.
    ChildWindows::registerWindowKind(QStringLiteral("TFeesForm"), [&dm] { return new TFeesForm(dm); });
}

void TFeesForm::applyEntryLimits()
{
    const CurrencySymbols& currency = m_dm.formats().activeCurrency();
    // The symbol is escaped because an unescaped dot in a regular expression would accept any
    // character as the decimal symbol.
    const QString decimal = QRegularExpression::escape(currency.decimalSymbol.left(1));
    const QString grouping = QRegularExpression::escape(currency.groupingSymbol.left(1));
    // The digit count limits the part before the decimal symbol, with at most two digits after it.
    // With a dot active, a limit of 2 accepts 99.99 and, for a percent, 99.99%, while a limit of 3
    // accepts 999.99.
    const auto limit = [&](QLineEdit* line, int integerDigits, bool percent) {
        // The shown text must stay acceptable: a "%" after a percent, the grouping of a money text.
        QString pattern = QStringLiteral("^\\d{0,%1}(%2\\d{0,2})?%3$")
                              .arg(integerDigits)
                              .arg(decimal, percent ? QStringLiteral("%?") : QString());
        if (!percent && !grouping.isEmpty() && integerDigits > 3)
            pattern =
                QStringLiteral("^(\\d{0,%1}|\\d%3\\d{3})(%2\\d{0,2})?$").arg(integerDigits).arg(decimal, grouping);
        line->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), line));
    };
    for (const char* f : {"BasicFee", "MinFee"})
        limit(inspector()->rowForField(QLatin1String(f))->lineEdit(), 2, false);
    for (const char* f : {"Discount", "Charges", "PerOrderCharge"})
        limit(inspector()->rowForField(QLatin1String(f))->lineEdit(), 3, false);
    for (const char* f : PercentFields)
        limit(inspector()->rowForField(QLatin1String(f))->lineEdit(), 2, true);
}

// The price text is rewritten with the new symbols before the test runs, since the test reads it
// back from the box. The inspector is reloaded so that its rows show the new currency as well.
void TFeesForm::activeCurrencyChanged()
{
    guard([this] {
        applyEntryLimits();
        const CurrencySymbols& currency = m_dm.formats().activeCurrency();
        m_priceBox->setText(FeeRules::rewriteTestPrice(m_priceBox->text(),
                                                       firstChar(currency.decimalSymbol, QLatin1Char('.')),
                                                       firstChar(currency.groupingSymbol, QLatin1Char(','))));
        inspector()->reload();
        if (m_table.recordCount() > 0)
            TestPriceExecute();
    });
}

// Each early return leaves the labels and m_feeChanged as they were. An unreadable price therefore
// keeps the last results on show, and leaving a changed row tries again.
void TFeesForm::TestPriceExecute()
{
    if (!m_table.active() || m_table.recordCount() == 0)
        return;
    const QString typed = m_priceBox->text().trimmed();
    if (typed.isEmpty())
        return;
    const std::optional<Money> price = m_dm.formats().readTypedAmount(typed);
    if (!price)
        return;
    // The fee as the cursor holds it: the edit buffer while a record is edited.
    const auto amount = [this](const char* f) { return m_table.fieldByName(QLatin1String(f)).asMoney(); };
    const auto percent = [this](const char* f) { return m_table.fieldByName(QLatin1String(f)).asFloat(); };
    FeeRecord fee;
    fee.BasicFee = amount("BasicFee");
    fee.PercentFee = percent("PercentFee");
    fee.MinFee = amount("MinFee");
    fee.PercentDiscount = percent("PercentDiscount");
    fee.Discount = amount("Discount");
    fee.Charges = amount("Charges");
    fee.PerOrderCharge = amount("PerOrderCharge");
    fee.PercentTax = percent("PercentTax");
    // Uses the calculation that rounds at each step, so the figures shown can differ slightly from
    // what compute gives for the same sale.
    const SaleAmounts result = SaleAmountsCalculator::testCalculation(*price, m_amountBox->value(), fee);
    const DisplayFormats& formats = m_dm.formats();
    m_feeLabel->setText(QStringLiteral("Fee => ") + formats.moneyText(result.FeeAmount, true));
    m_netLabel->setText(QStringLiteral("Net => ") + formats.moneyText(result.NetIncome, true));
    m_taxLabel->setText(QStringLiteral("Tax => ") + formats.moneyText(result.TaxAmount, true));
    // Cleared only after a full calculation, so leaving further rows without a new edit does not
    // repeat it.
    m_feeChanged = false;
}

// The typed price is completed before it is compared. If completion gives back the text the box
// had on entry, the amount has not changed and the test does not run.
void TFeesForm::testPriceLeft()
{
    const QString completed = m_dm.formats().completeTypedAmount(m_priceBox->text().trimmed());
    if (completed != m_priceBox->text())
        m_priceBox->setText(completed);
    if (m_priceBox->text() != m_priceOnEntry)
        TestPriceExecute();
}

// The signal can come without a move to another record, so the record's id decides. While a record
// is being edited nothing happens here, and the edited values are picked up when focus leaves
// their row.
void TFeesForm::currentMaybeMoved()
{
    if (m_table.isEditing() || m_table.currentRecordId() == m_shownRecord)
        return;
    // Stored before the test runs, so a repeated signal for this record is ignored even if the
    // test fails.
    m_shownRecord = m_table.currentRecordId();
    guard([this] { TestPriceExecute(); });
}

// Unlike currentMaybeMoved, this recalculates even when the record is the same one, since its
// values may have changed.
void TFeesForm::recordShown()
{
    m_shownRecord = m_table.currentRecordId();
    TestPriceExecute();
}

// Focus changes caused by a popup are left out for the two panel boxes and for the recalculation,
// because opening a context menu is not leaving the box. The event always goes on to the base
// class, so the editors still handle it.
bool TFeesForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        const bool popup = static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason;
        if (watched == m_priceBox && !popup) {
            // Both panel boxes share m_priceOnEntry. That works because one widget has the focus
            // at a time and each box overwrites the text when it is entered.
            if (type == QEvent::FocusIn)
                m_priceOnEntry = m_priceBox->text();
            else
                guard([this] { testPriceLeft(); });
        } else if (watched == m_amountBox && !popup) {
            if (type == QEvent::FocusIn)
                m_priceOnEntry = QString::number(m_amountBox->value());
            else if (QString::number(m_amountBox->value()) != m_priceOnEntry)
                guard([this] { TestPriceExecute(); });
        } else if (type == QEvent::FocusIn && m_table.isEditing()) {
            // Entering a percent row in edit mode strips its "%".
            for (const char* f : PercentFields)
                if (QLineEdit* line = inspector()->rowForField(QLatin1String(f))->lineEdit(); watched == line)
                    line->setText(line->text().remove(QLatin1Char('%')));
        } else if (type == QEvent::FocusOut && !popup && m_feeChanged) {
            // A row left without an edit does not start a calculation, because m_feeChanged is
            // still false.
            guard([this] { TestPriceExecute(); });
        }
    }
    return TableForm::eventFilter(watched, event);
}

void TFeesForm::closeEvent(QCloseEvent* event)
{
    // The base class decides first whether the window may close. The test values are saved only
    // after it accepts, so a refused close writes nothing.
    TableForm::closeEvent(event);
    if (!event->isAccepted())
        return;
    Settings& settings = m_dm.settings();
    settings.feesTestQuantity = m_amountBox->value();
    settings.feesTestPrice = m_priceBox->text();
    settings.save();
}

std::optional<CheckFailure> TFeesForm::checkRecord()
{
    if (auto f = FeeRules::checkFee(m_table))
        return CheckFailure{f->field, f->message};
    return std::nullopt;
}

// While a sale is being edited the user gets the warning and no question is returned. Otherwise
// the question is built from the fee's description and the sales that use it.
std::optional<QString> TFeesForm::deleteQuestion()
{
    if (FeeRules::salesEditing(m_dm)) {
        MessageBox::warning(this, QStringLiteral("Please Save or Cancel your changes first"));
        return std::nullopt;
    }
    const int fee = m_table.value(QStringLiteral("FeeIDNum")).toInt();
    return FeeRules::deleteQuestion(m_table.value(QStringLiteral("Description")).toString(),
                                    FeeRules::salesOfFee(m_dm, fee));
}

void TFeesForm::deleteRecord()
{
    // The number is taken before the cascade starts, so the delete does not depend on where the
    // cursor stands by then.
    const int fee = m_table.value(QStringLiteral("FeeIDNum")).toInt();
    deleteThroughCascade([&] { FeeRules::deleteFee(m_dm, fee); });
}
