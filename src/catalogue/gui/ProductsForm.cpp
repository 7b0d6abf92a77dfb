#include "catalogue/gui/ProductsForm.h"

#include "catalogue/gui/KeyGeneratorRows.h"
#include "catalogue/ProductRules.h"
#include "catalogue/gui/VersionsForm.h"
#include "shell/MessageBox.h"
#include "datamodule/DataMod.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

// The help pages live in the GUI library's resources, which a static library must load explicitly.
static void initHelp()
{
    Q_INIT_RESOURCE(catalogue_help);
}

TProductsForm::TProductsForm() : TProductsForm(*TDataModule1::instance()) {}

TProductsForm::TProductsForm(TDataModule1& dm, QWidget* parent)
    : TableForm(QStringLiteral("TProductsForm"), dm, *dm.ProductTable, parent)
{
    initHelp();
    setActionNames(QStringLiteral("AddProduct"), QStringLiteral("EditProduct"), QStringLiteral("DeleteProduct"));
    setGridColumns({{QStringLiteral("ProductNum"), QStringLiteral("Product #"), 10},
                    {QStringLiteral("ProductName"), QStringLiteral("Product Name"), 50}});
    setSortOrders({{QStringLiteral("Product #"), QStringLiteral("ProductTableIndex1")},
                   {QStringLiteral("Product Name"), QStringLiteral("ProductName")}},
                  1);
    setDesignedSize(QSize(560, 500));

    const auto kind = KeyGeneratorRows::ofKind;
    const auto generatorFolder = [](TmeDBISAMTable& t) {
        const QString generator = t.value(u"GeneratorPath"_s).toString();
        return generator.isEmpty() ? QString() : QFileInfo(generator).absolutePath();
    };
    DetailInspector& in = *inspector();
    in.addRows({
        {.caption = u"Product #"_s, .field = u"ProductNum"_s, .required = true},
        {.caption = u"Product Name"_s, .field = u"ProductName"_s, .required = true},
        {.caption = u"Current Version"_s, .field = u"Version"_s, .ellipsis = [this] { OpenVersionsExecute(); }},
        {.caption = u"Release Date"_s, .field = u"ReleaseDate"_s, .kind = EditorKind::Date},
        {.caption = u"Price"_s,
         .field = u"Price"_s,
         .kind = EditorKind::Money,
         .moneyLimits = true,
         .symbolCaption = true},
        {.caption = u"Upgrade Price"_s,
         .field = u"UpgradePrice"_s,
         .kind = EditorKind::Money,
         .moneyLimits = true,
         .symbolCaption = true},
        {.caption = u"Key Generator"_s,
         .field = u"KeyGenerator"_s,
         .kind = EditorKind::FixedList,
         .items = KeyGeneratorRows::kinds()},
        {.caption = u"First Reg ID"_s, .field = u"RegID"_s, .subRow = true, .required = true, .shownWhen = kind(1)},
        {.caption = u"Reg ID Calc"_s,
         .field = u"RegIDAddRule"_s,
         .kind = EditorKind::FixedList,
         .subRow = true,
         .items = KeyGeneratorRows::regIdRules(),
         .shownWhen = kind(1)},
        {.caption = u"First Password"_s, .field = u"Password"_s, .subRow = true, .shownWhen = kind(1)},
        {.caption = u"Password Calc"_s,
         .field = u"PasswordAddRule"_s,
         .kind = EditorKind::FixedList,
         .subRow = true,
         .items = KeyGeneratorRows::passwordRules(),
         .shownWhen = kind(1)},
        {.caption = u"Generator Path"_s,
         .field = u"GeneratorPath"_s,
         .subRow = true,
         .fileFilter = u"any files (*)"_s,
         .shownWhen = kind(2)},
        {.caption = u"Command Line"_s, .field = u"CommandLine"_s, .subRow = true, .shownWhen = kind(2)},
        {.caption = u"Armadillo Version"_s,
         .field = u"ArmadilloVersion"_s,
         .kind = EditorKind::FixedList,
         .subRow = true,
         .items = KeyGeneratorRows::armadilloVersions(),
         .shownWhen = kind(3)},
        {.caption = u"Project"_s,
         .field = u"Project"_s,
         .subRow = true,
         .fileFilter = u"Armadillo project files (*.arm)"_s,
         .fileStartFolder = generatorFolder,
         .shownWhen = kind(3)},
    });
    in.addRows(KeyGeneratorRows::keyDetailRows());
    KeyGeneratorRows::clearOnKindChange(in, m_table);

    m_openVersions = addWindowAction(QStringLiteral("OpenVersions"), QStringLiteral("&Version"),
                                     style()->standardIcon(QStyle::SP_FileDialogListView),
                                     [this] { OpenVersionsExecute(); });
    setTitleFormat(QStringLiteral("%d Products"));
    finishSetup();
}

void TProductsForm::registerWindowKind()
{
    ChildWindows::registerWindowKind(QStringLiteral("TProductsForm"), [] { return new TProductsForm; });
}

void TProductsForm::updateActions()
{
    TableForm::updateActions();
    m_openVersions->setEnabled(EditAction()->isEnabled());
}

std::optional<CheckFailure> TProductsForm::checkRecord()
{
    const QString decimal = m_dm.formats().activeCurrency().decimalSymbol;
    if (auto f = ProductRules::checkProduct(m_table, decimal.isEmpty() ? QLatin1Char('.') : decimal.at(0)))
        return CheckFailure{f->field, f->message};
    return std::nullopt;
}

void TProductsForm::EditExecute()
{
    if (!autoEditAllowed())
        return;
    m_nameBeforeEdit = m_table.value(QStringLiteral("ProductName")).toString();
    TableForm::EditExecute();
}

void TProductsForm::SaveChangeExecute()
{
    if (!m_table.isEditing() || !checksPass())
        return;
    const bool editing = m_table.state() == TableState::Edit;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::optional<QString> error = ProductRules::saveProduct(m_dm);
    QApplication::restoreOverrideCursor();
    if (error) {
        if (!error->isEmpty())
            MessageBox::warning(this, *error);
        return;
    }
    inspector()->clearRequired();
    refreshTitle();
    const QString newName = m_table.value(QStringLiteral("ProductName")).toString();
    if (editing && newName != m_nameBeforeEdit) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ProductRules::renameInRegistrations(m_dm, m_nameBeforeEdit, newName);
        QApplication::restoreOverrideCursor();
    }
}

void TProductsForm::DeleteExecute()
{
    if (!EditAction()->isEnabled())
        return;
    if (ProductRules::dependantsEditing(m_dm)) {
        MessageBox::warning(this, ProductRules::EditingText);
        return;
    }
    const ProductRules::DependantCounts counts = ProductRules::countDependants(m_dm);
    const QString question =
        ProductRules::deleteQuestion(m_table.value(QStringLiteral("ProductName")).toString(), counts);
    if (MessageBox::question(this, question) != QMessageBox::Yes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        ProductRules::deleteProduct(m_dm);
    } catch (const StoreError& e) {
        QApplication::restoreOverrideCursor();
        MessageBox::warning(this, e.message());
        return;
    }
    QApplication::restoreOverrideCursor();
    refreshTitle();
}

bool TProductsForm::OpenVersionsExecute()
{
    if (m_table.state() == TableState::Insert || m_table.recordCount() == 0) {
        MessageBox::information(this, QStringLiteral("Save a New Record before doing this"));
        return false;
    }
    TVersionsForm::execute(m_dm, this);
    if (m_table.state() == TableState::Browse)
        openInspector();
    return true;
}
