#include "catalogue/gui/ProductsForm.h"

#include "catalogue/gui/KeyGeneratorRows.h"
#include "catalogue/ProductRules.h"
#include "catalogue/gui/VersionsForm.h"
#include "shell/MessageBox.h"
#include "datamodule/DataMod.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStyle>

namespace {
const QList<QStringList>& productKindRows()
{
    static const QList<QStringList> rows{
        {},
        {QStringLiteral("First Reg ID"), QStringLiteral("Reg ID Calc"), QStringLiteral("First Password"),
         QStringLiteral("Password Calc")},
        {QStringLiteral("Generator Path"), QStringLiteral("Command Line")},
        {QStringLiteral("Armadillo Version"), QStringLiteral("Project"), QStringLiteral("Certificate"),
         QStringLiteral("Expire in Key"), QStringLiteral("Copies in Key"), QStringLiteral("Other Info")}};
    return rows;
}
} // namespace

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
    setDesignedSize(QSize(560, 460));

    const QString symbol = dm.formats().activeCurrency().symbol;
    DetailInspector& in = *inspector();
    in.addRow(QStringLiteral("Product #"), QStringLiteral("ProductNum"));
    in.addRow(QStringLiteral("Product Name"), QStringLiteral("ProductName"));
    InspectorRowSpec version;
    version.caption = QStringLiteral("Current Version");
    version.field = QStringLiteral("Version");
    version.ellipsis = [this] { OpenVersionsExecute(); };
    in.addRow(version);
    in.addRow(QStringLiteral("Release Date"), QStringLiteral("ReleaseDate"), EditorKind::Date);
    in.addRow(QStringLiteral("Price"), QStringLiteral("Price"))->setCaption(QStringLiteral("Price ") + symbol);
    in.addRow(QStringLiteral("Upgrade Price"), QStringLiteral("UpgradePrice"))
        ->setCaption(QStringLiteral("Upgrade Price ") + symbol);
    InspectorRowSpec kind;
    kind.caption = QStringLiteral("Key Generator");
    kind.field = QStringLiteral("KeyGenerator");
    kind.kind = EditorKind::FixedList;
    kind.items = KeyGeneratorRows::kinds();
    in.addRow(kind);
    in.addRow(QStringLiteral("First Reg ID"), QStringLiteral("RegID"), EditorKind::Text, true);
    InspectorRowSpec rule;
    rule.kind = EditorKind::FixedList;
    rule.subRow = true;
    rule.caption = QStringLiteral("Reg ID Calc");
    rule.field = QStringLiteral("RegIDAddRule");
    rule.items = KeyGeneratorRows::regIdRules();
    in.addRow(rule);
    in.addRow(QStringLiteral("First Password"), QStringLiteral("Password"), EditorKind::Text, true);
    rule.caption = QStringLiteral("Password Calc");
    rule.field = QStringLiteral("PasswordAddRule");
    rule.items = KeyGeneratorRows::passwordRules();
    in.addRow(rule);
    InspectorRowSpec path;
    path.caption = QStringLiteral("Generator Path");
    path.field = QStringLiteral("GeneratorPath");
    path.subRow = true;
    path.ellipsis = [this] { pickFile(QStringLiteral("GeneratorPath"), QStringLiteral("any files (*.*)"), QString()); };
    in.addRow(path);
    in.addRow(QStringLiteral("Command Line"), QStringLiteral("CommandLine"), EditorKind::Text, true);
    in.addRow(QStringLiteral("Armadillo Version"), QStringLiteral("ArmadilloVersion"), EditorKind::Spin, true);
    InspectorRowSpec project;
    project.caption = QStringLiteral("Project");
    project.field = QStringLiteral("Project");
    project.subRow = true;
    project.ellipsis = [this] {
        const QString generator = m_table.value(QStringLiteral("GeneratorPath")).toString();
        pickFile(QStringLiteral("Project"), QStringLiteral("Armadillo project files (*.arm)"),
                 generator.isEmpty() ? QString() : QFileInfo(generator).absolutePath());
    };
    in.addRow(project);
    KeyGeneratorRows::addKeyDetailRows(in);
    for (const char* f : {"ProductNum", "ProductName", "Version", "ExpireInKey"})
        if (auto* edit = qobject_cast<QLineEdit*>(in.rowForField(QLatin1String(f))->editor()))
            edit->setMaxLength(m_table.fieldDef(m_table.fieldIndex(QLatin1String(f))).size);
    KeyGeneratorRows::makePriceRow(in, QStringLiteral("Price"), dm.formats(), true);
    KeyGeneratorRows::makePriceRow(in, QStringLiteral("Upgrade Price"), dm.formats(), true);

    KeyGeneratorRows::followKind(in, m_table, [this] { applyKindRows(); });

    m_openVersions = addWindowAction(QStringLiteral("OpenVersions"), QStringLiteral("&Version"),
                                     style()->standardIcon(QStyle::SP_FileDialogListView),
                                     [this] { OpenVersionsExecute(); });
    setTitleFormat(QStringLiteral("%d Products"));
    applyKindRows();
    finishSetup();
}

void TProductsForm::registerWindowKind()
{
    ChildWindows::registerWindowKind(QStringLiteral("TProductsForm"), [] { return new TProductsForm; });
}

void TProductsForm::applyKindRows()
{
    if (m_table.active())
        KeyGeneratorRows::applyVisibility(*inspector(), m_table.value(QStringLiteral("KeyGenerator")).toInt(),
                                          productKindRows());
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

void TProductsForm::AddExecute()
{
    TableForm::AddExecute();
    if (m_table.state() != TableState::Insert)
        return;
    for (const char* f : {"ProductNum", "ProductName", "RegID"})
        inspector()->rowForField(QLatin1String(f))->setRequired(true);
    inspector()->refreshRequired();
    applyKindRows();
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
    applyKindRows();
}

void TProductsForm::CancelChangeExecute()
{
    TableForm::CancelChangeExecute();
    applyKindRows();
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

void TProductsForm::pickFile(const QString& field, const QString& filter, const QString& startFolder)
{
    const QString current = m_table.value(field).toString();
    const QString start = current.isEmpty() ? startFolder : current;
    const QString file = QFileDialog::getOpenFileName(this, QString(), start, filter);
    if (file.isEmpty())
        return;
    if (!m_table.isEditing()) {
        if (!autoEditAllowed())
            return;
        EditExecute();
    }
    if (m_table.isEditing())
        m_table.setValue(field, file);
}
