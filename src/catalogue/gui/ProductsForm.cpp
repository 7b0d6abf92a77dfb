#include "catalogue/gui/ProductsForm.h"

#include "catalogue/ProductRules.h"
#include "catalogue/gui/KeyGeneratorRows.h"
#include "catalogue/gui/VersionsForm.h"
#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"
#include "shell/ToolIcons.h"
#include "shell/WaitCursor.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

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

TProductsForm::TProductsForm(TDataModule1& dm, QWidget* parent)
    : TableForm(QStringLiteral("TProductsForm"), dm, *dm.ProductTable, parent)
{
    setActionNames(QStringLiteral("AddProduct"), QStringLiteral("EditProduct"), QStringLiteral("DeleteProduct"));
    setRequiredOnAdd({QStringLiteral("ProductNum"), QStringLiteral("ProductName"), QStringLiteral("RegID")});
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

    m_openVersions = addWindowAction(
        QStringLiteral("OpenVersions"), QStringLiteral("&Version"), ToolIcons::forAction(QStringLiteral("Version")),
        [this] { OpenVersionsExecute(); }, [this] { return canEdit(); });
    setTitleFormat(QStringLiteral("%d Products"));
    applyKindRows();
    finishSetup();
}

void TProductsForm::registerWindowKind(TDataModule1& dm)
{
    ChildWindows::registerWindowKind(QStringLiteral("TProductsForm"), [&dm] { return new TProductsForm(dm); });
}

void TProductsForm::applyKindRows()
{
    if (m_table.active())
        KeyGeneratorRows::applyVisibility(*inspector(), m_table.value(QStringLiteral("KeyGenerator")).toInt(),
                                          productKindRows());
}

std::optional<CheckFailure> TProductsForm::checkRecord()
{
    const QString decimal = m_dm.formats().activeCurrency().decimalSymbol;
    if (auto f = ProductRules::checkProduct(m_table, decimal.isEmpty() ? QLatin1Char('.') : decimal.at(0)))
        return CheckFailure{f->field, f->message};
    return std::nullopt;
}

bool TProductsForm::saveRecord(const RecordValues& before)
{
    return ProductRules::saveProduct(m_dm, before.value(QStringLiteral("ProductName")).toString());
}

std::optional<QString> TProductsForm::deleteQuestion()
{
    if (ProductRules::dependantsEditing(m_dm)) {
        MessageBox::warning(this, ProductRules::EditingText);
        return std::nullopt;
    }
    const ProductRules::DependantCounts counts = ProductRules::countDependants(m_dm);
    return ProductRules::deleteQuestion(m_table.value(QStringLiteral("ProductName")).toString(), counts);
}

void TProductsForm::deleteRecord()
{
    ProductRules::deleteProduct(m_dm);
}

bool TProductsForm::OpenVersionsExecute()
{
    bool opened = false;
    guard([&] {
        if (m_table.state() == TableState::Insert || m_table.recordCount() == 0) {
            MessageBox::information(this, QStringLiteral("Save a New Record before doing this"));
            return;
        }
        {
            WaitCursorPause pause;
            TVersionsForm::execute(m_dm, this);
        }
        if (m_table.state() == TableState::Browse)
            openInspector();
        opened = true;
    });
    return opened;
}

void TProductsForm::pickFile(const QString& field, const QString& filter, const QString& startFolder)
{
    const QString current = m_table.value(field).toString();
    const QString start = current.isEmpty() ? startFolder : current;
    const QString file = QFileDialog::getOpenFileName(this, QString(), start, filter);
    if (file.isEmpty())
        return;
    guard([&] {
        if (!m_table.isEditing()) {
            if (!autoEditAllowed())
                return;
            EditExecute();
        }
        if (m_table.isEditing())
            m_table.setValue(field, file);
    });
}
