/*
 * Shows the product table as a grid with an inspector, and hands the checks, saving and deleting
 * of a product to ProductRules. The inspector's generator rows depend on the record's KeyGenerator
 * value, with lists and shared rows taken from KeyGeneratorRows. The command line and certificate
 * pickers both write through storePick(), which brings the record into edit before storing. The
 * versions window opens on the same data module and needs a product that is already saved.
 */
#include "catalogue/gui/ProductsForm.h"

#include "catalogue/ProductRules.h"
#include "catalogue/gui/KeyGeneratorRows.h"
#include "catalogue/gui/VersionsForm.h"
#include "datamodule/DataMod.h"
#include "mailout/gui/GetMergeFieldsForm.h"
#include "mailout/gui/KeyGenerator.h"
#include "shell/MessageBox.h"
#include "shell/ToolIcons.h"
#include "shell/WaitCursor.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>

using namespace Qt::Literals::StringLiterals;

TProductsForm::TProductsForm(TDataModule1& dm, QWidget* parent)
    : TableForm(QStringLiteral("TProductsForm"), dm, *dm.ProductTable, parent)
{
    setActionNames(QStringLiteral("AddProduct"), QStringLiteral("EditProduct"), QStringLiteral("DeleteProduct"));
    setGridColumns({{QStringLiteral("ProductNum"), QStringLiteral("Product #"), 10},
                    {QStringLiteral("ProductName"), QStringLiteral("Product Name"), 50}});
    setSortOrders({{QStringLiteral("Product #"), QStringLiteral("ProductTableIndex1")},
                   {QStringLiteral("Product Name"), QStringLiteral("ProductName")}},
                  1);
    setDesignedSize(QSize(560, 500));

    const auto kind = KeyGeneratorRows::ofKind;
    // Gives the folder part of GeneratorPath as the start folder for picking a project:
    // /opt/gen/make yields /opt/gen. An empty path yields an empty string.
    const auto generatorFolder = [](TmeDBISAMTable& t) {
        const QString generator = t.value(u"GeneratorPath"_s).toString();
        return generator.isEmpty() ? QString() : QFileInfo(generator).absolutePath();
    };
    DetailInspector& in = *inspector();
    // The sub-rows of kinds 1, 2 and 3 are all added once, and shownWhen selects among them by the
    // current record. Kind 0 has no sub-rows.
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
        {.caption = u"Command Line"_s,
         .field = u"CommandLine"_s,
         .subRow = true,
         .ellipsis = [this] { CommandLineExecute(); },
         .shownWhen = kind(2)},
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
    // The shared rows come without a certificate button, since its picker is a method of this
    // window. The button is set on this local list before it goes to addRows, and the rows land
    // after "Project", the last of the rows above.
    QList<InspectorRowDef> keyRows = KeyGeneratorRows::keyDetailRows();
    for (InspectorRowDef& def : keyRows)
        if (def.field == u"Certificate"_s)
            def.ellipsis = [this] { CertificateExecute(); };
    in.addRows(keyRows);
    KeyGeneratorRows::clearOnKindChange(in, m_table);

    m_openVersions = addWindowAction(
        QStringLiteral("OpenVersions"), QStringLiteral("&Version"), ToolIcons::forAction(QStringLiteral("Version")),
        [this] { OpenVersionsExecute(); }, [this] { return canEdit(); });
    setTitleFormat(QStringLiteral("%d Products"));
    connect(&m_dm, &TDataModule1::activeCurrencyChanged, this, &TProductsForm::rebuildPriceMasks);
    finishSetup();
}

void TProductsForm::registerWindowKind(TDataModule1& dm)
{
    ChildWindows::registerWindowKind(QStringLiteral("TProductsForm"), [&dm] { return new TProductsForm(dm); });
}

std::optional<CheckFailure> TProductsForm::checkRecord()
{
    // Only the first character of the active currency's decimal symbol is passed on, and a
    // currency with an empty symbol falls back to a dot.
    const QString decimal = m_dm.formats().activeCurrency().decimalSymbol;
    if (auto f = ProductRules::checkProduct(m_table, decimal.isEmpty() ? QLatin1Char('.') : decimal.at(0)))
        return CheckFailure{f->field, f->message};
    return std::nullopt;
}

bool TProductsForm::saveRecord(const RecordValues& before)
{
    // The product name from before the edit is passed along, because the table itself may already
    // hold a new one.
    return ProductRules::saveProduct(m_dm, before.value(QStringLiteral("ProductName")).toString());
}

std::optional<QString> TProductsForm::deleteQuestion()
{
    // Tested before anything is counted: while dependent records are being edited, the user gets a
    // warning and no question text is returned.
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
    // A return inside the lambda leaves only the lambda, so the outcome travels through this flag.
    // It stays false unless the body runs to its end.
    bool opened = false;
    guard([&] {
        // A product still being inserted, or an empty table, offers no saved record to open
        // versions for.
        if (m_table.state() == TableState::Insert || m_table.recordCount() == 0) {
            MessageBox::information(this, QStringLiteral("Save a New Record before doing this"));
            return;
        }
        {
            // The inner braces end the pause as soon as the versions window returns, before the
            // inspector is reopened.
            WaitCursorPause pause;
            TVersionsForm::execute(m_dm, this);
        }
        // The inspector is reopened only in Browse state; this step is skipped for a product that
        // is in the middle of an edit.
        if (m_table.state() == TableState::Browse)
            openInspector();
        opened = true;
    });
    return opened;
}

// Writes a picked value into the current record, starting an edit first if none is open. It
// returns true only when the value was stored, so a caller can tell whether to carry on.
bool TProductsForm::storePick(const QString& field, const QString& text)
{
    bool stored = false;
    guard([&] {
        if (!m_table.isEditing()) {
            if (!canEdit())
                return;
            EditExecute();
            // EditExecute() reports nothing back, so the table's state is asked again; without
            // this the code below could write to a record that never entered edit.
            if (!m_table.isEditing())
                return;
        }
        // A field with an inspector row is stored through that row, and one without a row is set
        // directly on the table. The reload afterwards makes the inspector show the new value.
        InspectorRow* row = inspector()->rowForField(field);
        if (row)
            row->store(m_table, text);
        else
            m_table.setValue(field, text);
        inspector()->reload();
        stored = true;
    });
    return stored;
}

void TProductsForm::CommandLineExecute()
{
    InspectorRow* row = inspector()->rowForField(u"CommandLine"_s);
    // An empty table is accepted only while editing, which covers the very first product before it
    // is saved.
    if (!row || !row->lineEdit() || (m_table.recordCount() == 0 && !m_table.isEditing()))
        return;
    QLineEdit* line = row->lineEdit();
    // The caret (or the selection it replaces) is taken before the picker takes the focus.
    const qsizetype start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
    // A length of 0 makes the later replace a plain insertion at the caret, while a selection is
    // overwritten by the picked field.
    const qsizetype length = line->hasSelectedText() ? line->selectedText().size() : 0;
    QString chosen;
    {
        WaitCursorPause pause;
        chosen = TGetMergeFieldsForm::getMergeField(this, m_dm.settings(), true);
    }
    // Return mode gives the tab's digit and the name; the generator's placeholders always use brackets.
    if (chosen.size() < 2)
        return;
    // A returned "1Email" loses its first character and becomes "[Email]".
    const QString field = u"["_s + chosen.mid(1) + u"]"_s;
    QString text = m_table.value(u"CommandLine"_s).toString();
    // The position comes from the edit box but the text from the record, and the two can differ in
    // length. With start 12 and a stored text of 10 characters, at becomes 10 and the length to
    // replace is cut to 0, so the field is appended.
    const qsizetype at = std::min(start, text.size());
    text.replace(at, std::min(length, text.size() - at), field);
    // Checked before storing, so a result that is too long leaves the record and its edit state
    // unchanged.
    if (line->maxLength() > 0 && text.size() > line->maxLength()) {
        MessageBox::warning(this, u"The Command Line cannot hold more than %1 characters"_s.arg(line->maxLength()));
        return;
    }
    if (!storePick(u"CommandLine"_s, text))
        return;
    line->setFocus();
    // Puts the caret right behind the inserted field: "[Email]" at position 6 leaves it at 13. The
    // line edit fetched at the start is used again here, so this relies on the reload in
    // storePick() keeping the same editor.
    line->setCursorPosition(int(at + field.size()));
}

void TProductsForm::CertificateExecute()
{
    if (m_table.recordCount() == 0 && !m_table.isEditing())
        return;
    // The chooser below is given the project, so an empty one ends here with a message.
    const QString project = m_table.value(u"Project"_s).toString();
    if (project.isEmpty()) {
        MessageBox::information(this, u"You need to select a project first"_s);
        return;
    }
    const QString current = m_table.value(u"Certificate"_s).toString();
    std::optional<CertificateRecord> chosen;
    {
        WaitCursorPause pause;
        chosen = KeyGenerator::chooseCertificate(this, project, current, true);
    }
    // The current certificate kept is no change: a browsed record stays browsed.
    if (!chosen || chosen->name == current)
        return;
    // The edit starts only at this point, so cancelling the chooser never puts a browsed product
    // into edit.
    storePick(u"Certificate"_s, chosen->name);
}

void TProductsForm::rebuildPriceMasks()
{
    // The rows are used without a null test because the constructor adds both; renaming or
    // removing either field there has to be matched here. Each row is prepared again with the
    // current formats before the reload shows the values.
    for (const char* field : {"Price", "UpgradePrice"})
        inspector()->rowForField(QLatin1String(field))->prepare(m_table, &m_dm.formats());
    inspector()->reload();
}
