#include "catalogue/gui/VersionsForm.h"

#include "catalogue/gui/KeyGeneratorRows.h"
#include "catalogue/ProductRules.h"
#include "shell/MessageBox.h"
#include "datamodule/DataMod.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace {
const QList<QStringList>& versionKindRows()
{
    static const QList<QStringList> rows{
        {},
        {QStringLiteral("Reg ID"), QStringLiteral("Password")},
        {QStringLiteral("Generator Path"), QStringLiteral("Command Line")},
        {QStringLiteral("Armadillo Version"), QStringLiteral("Project"), QStringLiteral("Certificate"),
         QStringLiteral("Expire in Key"), QStringLiteral("Copies in Key"), QStringLiteral("Other Info")}};
    return rows;
}
} // namespace

TVersionsForm::TVersionsForm(TDataModule1& dm, QWidget* parent)
    : TableForm(QStringLiteral("TVersionsForm"), dm, *dm.VersionsTable, parent)
{
    setWindowFlag(Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    m_productIndex = dm.ProductTable->value(QStringLiteral("ProductIndex"));
    m_productName = dm.ProductTable->value(QStringLiteral("ProductName")).toString();
    m_oldIndex = m_table.indexName();
    m_table.setIndexName(QStringLiteral("VersionsTableIndex1"));
    m_table.setRange({m_productIndex}, {m_productIndex});
    m_limited = true;

    m_productLabel = new QLabel(m_productName, this);
    QFont bold = m_productLabel->font();
    bold.setBold(true);
    m_productLabel->setFont(bold);
    insertHeaderWidget(m_productLabel);
    setActionNames(QStringLiteral("AddVersion"), QStringLiteral("EditVersion"), QStringLiteral("DeleteVersion"));
    removeDeleteAction();
    setStartingValues([this] { return QHash<QString, QVariant>{{QStringLiteral("ProductIndex"), m_productIndex}}; });
    setRequiredOnAdd({QStringLiteral("Version")});
    setGridColumns({{QStringLiteral("Version"), QStringLiteral("Version"), 16},
                    {QStringLiteral("ReleaseDate"), QStringLiteral("Release Date"), 13},
                    {QStringLiteral("Price"), QStringLiteral("Price"), 10},
                    {QStringLiteral("UpgradePrice"), QStringLiteral("Upgrade"), 10}});
    setDesignedSize(QSize(520, 440));

    DetailInspector& in = *inspector();
    in.addRow(QStringLiteral("Version"), QStringLiteral("Version"));
    in.addRow(QStringLiteral("Released"), QStringLiteral("ReleaseDate"), EditorKind::Date);
    in.addRow(QStringLiteral("Price"), QStringLiteral("Price"));
    in.addRow(QStringLiteral("Upgrade Price"), QStringLiteral("UpgradePrice"));
    InspectorRowSpec kind;
    kind.caption = QStringLiteral("Key Generator");
    kind.field = QStringLiteral("KeyGenerator");
    kind.kind = EditorKind::FixedList;
    kind.items = KeyGeneratorRows::kinds();
    in.addRow(kind);
    in.addRow(QStringLiteral("Reg ID"), QStringLiteral("RegID"), EditorKind::Text, true);
    in.addRow(QStringLiteral("Password"), QStringLiteral("Password"), EditorKind::Text, true);
    in.addRow(QStringLiteral("Generator Path"), QStringLiteral("GeneratorPath"), EditorKind::Text, true);
    in.addRow(QStringLiteral("Command Line"), QStringLiteral("CommandLine"), EditorKind::Text, true);
    in.addRow(QStringLiteral("Armadillo Version"), QStringLiteral("ArmadilloVersion"), EditorKind::Spin, true);
    in.addRow(QStringLiteral("Project"), QStringLiteral("Project"), EditorKind::Text, true);
    KeyGeneratorRows::addKeyDetailRows(in);
    if (auto* edit = qobject_cast<QLineEdit*>(in.row(QStringLiteral("Version"))->editor()))
        edit->setMaxLength(10);
    KeyGeneratorRows::makePriceRow(in, QStringLiteral("Price"), dm.formats(), false);
    KeyGeneratorRows::makePriceRow(in, QStringLiteral("Upgrade Price"), dm.formats(), false);
    KeyGeneratorRows::followKind(in, m_table, [this] { applyKindRows(); });
    setTitleFormat(QStringLiteral("%d Versions"));
    applyKindRows();
    finishSetup();
}

TVersionsForm::~TVersionsForm()
{
    liftLimit();
}

void TVersionsForm::liftLimit()
{
    if (!m_limited || !m_table.active())
        return;
    if (m_table.isEditing())
        m_dm.saveCancel(m_table);
    m_table.cancelRange();
    m_table.setIndexName(m_oldIndex);
    m_limited = false;
}

void TVersionsForm::execute(TDataModule1& dm, QWidget* parent)
{
    QPointer<TVersionsForm> form = new TVersionsForm(dm, parent);
    form->resize(form->designedSize());
    QEventLoop loop;
    connect(form, &QObject::destroyed, &loop, &QEventLoop::quit);
    form->show();
    loop.exec();
}

void TVersionsForm::closeEvent(QCloseEvent* event)
{
    TableForm::closeEvent(event);
    if (event->isAccepted())
        liftLimit();
}

void TVersionsForm::applyKindRows()
{
    if (m_table.active())
        KeyGeneratorRows::applyVisibility(*inspector(), m_table.value(QStringLiteral("KeyGenerator")).toInt(),
                                          versionKindRows());
}

std::optional<CheckFailure> TVersionsForm::checkRecord()
{
    if (m_table.value(QStringLiteral("Version")).toString().isEmpty())
        return CheckFailure{QStringLiteral("Version"), ProductRules::RequiredText};
    return std::nullopt;
}

bool TVersionsForm::saveRecord(const RecordValues&)
{
    const bool inserting = m_table.state() == TableState::Insert;
    const QString label = m_table.value(QStringLiteral("Version")).toString();
    try {
        if (!m_dm.savePost(m_table) || m_table.isEditing())
            return false;
    } catch (const KeyViolation&) {
        m_dm.saveCancel(m_table);
        m_dm.VersionLookupTable->refresh();
        MessageBox::warning(this, label + QStringLiteral(" was already present for ") + m_productName);
        return true;
    }
    if (inserting)
        MessageBox::information(this, label + QStringLiteral(" was added"));
    m_dm.VersionLookupTable->refresh();
    return true;
}
