/*
 * Runs a modal window over the shared versions cursor, narrowed to the product that was current
 * when it opened. The constructor remembers the cursor's index, switches to the product index and
 * sets the range; liftLimit undoes this on an accepted close or, failing that, on destruction.
 * Between the two, new records receive the product's index as a starting value, and saving turns a
 * duplicate label into a message.
 */
#include "catalogue/gui/VersionsForm.h"

#include "catalogue/gui/KeyGeneratorRows.h"
#include "catalogue/ProductRules.h"
#include "shell/MessageBox.h"
#include "datamodule/DataMod.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

TVersionsForm::TVersionsForm(TDataModule1& dm, QWidget* parent)
    : TableForm(QStringLiteral("TVersionsForm"), dm, *dm.VersionsTable, parent)
{
    setWindowFlag(Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    // Product index and name are copied once, so the range, new versions and messages keep to this
    // product even if the product cursor moves.
    m_productIndex = dm.ProductTable->value(QStringLiteral("ProductIndex"));
    m_productName = dm.ProductTable->value(QStringLiteral("ProductName")).toString();
    // The old index name must be read before the switch, as liftLimit restores it. The range comes
    // after the switch because its values apply to the index in force: a ProductIndex of 7 limits
    // the list to 7 through 7.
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
    // Without this value a new version would belong to no product and fall outside the range.
    setStartingValues([this] { return QHash<QString, QVariant>{{QStringLiteral("ProductIndex"), m_productIndex}}; });
    setGridColumns({{QStringLiteral("Version"), QStringLiteral("Version"), 16},
                    {QStringLiteral("ReleaseDate"), QStringLiteral("Release Date"), 13},
                    {QStringLiteral("Price"), QStringLiteral("Price"), 10},
                    {QStringLiteral("UpgradePrice"), QStringLiteral("Upgrade"), 10}});
    setDesignedSize(QSize(520, 440));

    // Makes the shownWhen condition for one KeyGenerator number. Kind 1 shows Reg ID and Password,
    // kind 2 the generator path and command line, and kind 3 the Armadillo version and project.
    const auto kind = KeyGeneratorRows::ofKind;
    DetailInspector& in = *inspector();
    in.addRows({
        {.caption = u"Version"_s, .field = u"Version"_s, .required = true},
        {.caption = u"Released"_s, .field = u"ReleaseDate"_s, .kind = EditorKind::Date},
        {.caption = u"Price"_s, .field = u"Price"_s, .kind = EditorKind::Money},
        {.caption = u"Upgrade Price"_s, .field = u"UpgradePrice"_s, .kind = EditorKind::Money},
        {.caption = u"Key Generator"_s,
         .field = u"KeyGenerator"_s,
         .kind = EditorKind::FixedList,
         .items = KeyGeneratorRows::kinds()},
        {.caption = u"Reg ID"_s, .field = u"RegID"_s, .subRow = true, .shownWhen = kind(1)},
        {.caption = u"Password"_s, .field = u"Password"_s, .subRow = true, .shownWhen = kind(1)},
        {.caption = u"Generator Path"_s, .field = u"GeneratorPath"_s, .subRow = true, .shownWhen = kind(2)},
        {.caption = u"Command Line"_s, .field = u"CommandLine"_s, .subRow = true, .shownWhen = kind(2)},
        {.caption = u"Armadillo Version"_s,
         .field = u"ArmadilloVersion"_s,
         .kind = EditorKind::FixedList,
         .subRow = true,
         .items = KeyGeneratorRows::armadilloVersions(),
         .shownWhen = kind(3)},
        {.caption = u"Project"_s, .field = u"Project"_s, .subRow = true, .shownWhen = kind(3)},
    });
    in.addRows(KeyGeneratorRows::keyDetailRows());
    KeyGeneratorRows::clearOnKindChange(in, m_table);
    setTitleFormat(QStringLiteral("%d Versions"));
    finishSetup();
}

// Covers a form destroyed without an accepted close. After a normal close m_limited is already
// false and the call does nothing.
TVersionsForm::~TVersionsForm()
{
    liftLimit();
}

// Gives the shared cursor back as it was found. A pending edit is cancelled first, then the range
// is dropped and the old index set; clearing m_limited last makes a second call harmless.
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

// Blocks in a nested event loop that ends when the form is destroyed, not when it is hidden.
// Closing therefore has to delete the form, or this call would not return.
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
    // The base class decides first whether the window may close. If it refuses, the window stays
    // open and still needs its range.
    TableForm::closeEvent(event);
    if (event->isAccepted())
        liftLimit();
}

std::optional<CheckFailure> TVersionsForm::checkRecord()
{
    if (m_table.value(QStringLiteral("Version")).toString().isEmpty())
        return CheckFailure{QStringLiteral("Version"), ProductRules::RequiredText};
    return std::nullopt;
}

bool TVersionsForm::saveRecord(const RecordValues&)
{
    // State and label are read before posting, because a successful post ends the insert and a
    // cancel discards the label that the message needs.
    const bool inserting = m_table.state() == TableState::Insert;
    const QString label = m_table.value(QStringLiteral("Version")).toString();
    try {
        // False also when the post went through without ending the edit, so the record counts as
        // unsaved.
        if (!m_dm.savePost(m_table) || m_table.isEditing())
            return false;
    } catch (const KeyViolation&) {
        // The cancel drops the duplicate record, so nothing is left to correct. True then tells
        // the caller that the edit is over, although nothing was stored.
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
