/*
 * Puts the reply templates into a table window built on RichTextRecordForm, which supplies copying
 * and the text dialog. The code here adds the product list, the attachment kind and the choice of
 * its file. The constructor adds the inspector rows before it looks them up for the product
 * filter, the text set-up and the file button. The attachment kind steers the rest: it decides
 * whether a file may be picked, whether a stored file name is dropped, and whether a record
 * without one passes the check.
 */
#include "replies/gui/RegReplysForm.h"

#include "datamodule/DataMod.h"
#include "mailout/gui/GetMergeFieldsForm.h"
#include "shell/InspectorRow.h"
#include "shell/MessageBox.h"
#include "shell/RichTextEditor.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString FormKey = u"TRegReplysForm"_s;
const QString KindField = u"EMailAttachment"_s;
const QString FileField = u"EMailAttachmentFile"_s;
constexpr int StaticKind = 1;

// Shared by the setter and BrowseFileExecute. The path stays in force for later picks until it is
// set again; an empty one means the file dialog asks.
QString& pickedFileForTests()
{
    static QString path;
    return path;
}
} // namespace

TRegReplysForm::TRegReplysForm(TDataModule1& dm, QWidget* parent)
    : RichTextRecordForm(FormKey, dm, *dm.RegReplysTable,
                         {.copyAction = u"CopyRegReply"_s,
                          .textAction = u"ReplyData"_s,
                          .textCaption = u"&Reply"_s,
                          .required = {u"ProductNum"_s, u"Description"_s, u"EMailSubject"_s}},
                         parent)
{
    setActionNames(u"AddRegReply"_s, u"EditRegReply"_s, u"DeleteRegReply"_s);
    setGridColumns({{u"ReplyNum"_s, u"Reply #"_s, 8},
                    {u"ProductNum"_s, u"Product #"_s, 10},
                    {u"Description"_s, u"Description"_s, 30},
                    {u"Text"_s, u"Text"_s, 6}});
    setSortOrders({{u"Reply #"_s, u"RegReplysTableIndex1"_s},
                   {u"Product #"_s, u"ByProdNum"_s},
                   {u"Description"_s, u"Description"_s}},
                  2);
    setDesignedSize(QSize(600, 520));

    // The row's ellipsis goes through this action, so disabling the action also stops a pick
    // started from the row.
    m_browseFile = new QAction(u"..."_s, this);
    m_browseFile->setObjectName(u"BrowseFile"_s);
    addAction(m_browseFile);
    connect(m_browseFile, &QAction::triggered, this, [this] { guard([this] { BrowseFileExecute(); }); });

    inspector()->addRows({
        {.caption = u"Product #"_s,
         .field = u"ProductNum"_s,
         .kind = EditorKind::Lookup,
         .required = true,
         .lookupTable = dm.ProductLookupTable,
         .lookupKeyField = u"ProductNum"_s,
         .lookupColumns = {u"ProductName"_s, u"ProductNum"_s}},
        {.caption = u"Description"_s, .field = u"Description"_s, .required = true},
        {.caption = u"Email Subject"_s, .field = u"EMailSubject"_s, .required = true},
        {.caption = u"Email Attachment"_s,
         .field = KindField,
         .kind = EditorKind::FixedList,
         .items = {{u"None"_s, 0}, {u"Static"_s, 1}, {u"Dynamic"_s, 2}}},
        {.caption = u"Email Attachment File"_s,
         .field = FileField,
         .readOnly = true,
         .ellipsis = [this] { m_browseFile->trigger(); }},
        textRow(),
    });
    // Kept so that eventFilter can tell this editor from the widgets the base class watches.
    m_productList = inspector()->row(u"Product #"_s)->editor();
    m_productList->installEventFilter(this);
    // After an edit of the kind the stale file name goes first, then the button is set from the
    // record as it now stands.
    connect(inspector(), &DetailInspector::fieldEdited, this, [this](const QString& field) {
        if (field == KindField)
            guard([this] { attachmentKindEdited(); });
        updateFileButton();
    });
    // Entering or leaving an edit and moving to another record change the button's state without
    // any field being edited.
    connect(&m_table, &TmeDBISAMTable::stateChanged, this, &TRegReplysForm::updateFileButton);
    connect(&m_table, &TmeDBISAMTable::currentChanged, this, &TRegReplysForm::updateFileButton);

    setTitleFormat(u"%d Registration Replys"_s);
    finishTextSetup();
    updateFileButton();
    finishSetup();
}

TRegReplysForm::~TRegReplysForm() = default;

void TRegReplysForm::registerWindowKind(TDataModule1& dm)
{
    // The factory keeps a reference to dm, so the data module must outlive the registration.
    ChildWindows::registerWindowKind(FormKey, [&dm] { return new TRegReplysForm(dm); });
}

void TRegReplysForm::setPickedFileForTests(const QString& path)
{
    pickedFileForTests() = path;
}

bool TRegReplysForm::staticKindEditing() const
{
    // A kind that is null reads as 0, the same as "None".
    return editing() && m_table.value(KindField).toInt() == StaticKind;
}

void TRegReplysForm::updateFileButton()
{
    // The field is read only once the table is known to be active.
    const bool on = m_table.active() && staticKindEditing();
    m_browseFile->setEnabled(on);
    if (QToolButton* button = inspector()->rowForField(FileField)->ellipsisButton())
        button->setEnabled(on);
}

// Changing the kind from 1 to 2 while a file is stored sets the file to null and reloads the rows.
// With kind 1, or with no file stored, the record is left untouched.
void TRegReplysForm::attachmentKindEdited()
{
    // Only a static attachment names a file.
    if (!editing() || m_table.value(KindField).toInt() == StaticKind || m_table.value(FileField).isNull())
        return;
    m_table.setValue(FileField, QVariant());
    inspector()->reload();
}

void TRegReplysForm::BrowseFileExecute()
{
    // Tested again here because the method is public and can be called without the action.
    if (!staticKindEditing())
        return;
    QString file = pickedFileForTests();
    if (file.isEmpty())
        file = QFileDialog::getOpenFileName(this, QString(), m_table.value(FileField).toString());
    // A cancelled dialog gives an empty path. That, a folder or a path that does not exist leaves
    // the stored name as it was.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    m_table.setValue(FileField, file);
    inspector()->reload();
}

void TRegReplysForm::prepareEditor(RichTextEditor& editor)
{
    // The handler holds the editor by reference and is stored in that same editor. TextExecute
    // calls this only for a record being edited, so a text opened for reading gets no merge fields
    // from here.
    editor.setDataFieldsHandler([this, &editor](QTextEdit* target) {
        TGetMergeFieldsForm::getMergeField(&editor, m_dm.settings(), false, target);
    });
}

// Runs after the required fields have passed, so a missing product, description or subject is
// reported first. Kind 1 without a file fails and names the file field; kinds 0 and 2 pass without
// one.
std::optional<CheckFailure> TRegReplysForm::extraCheck()
{
    if (m_table.value(KindField).toInt() == StaticKind && m_table.value(FileField).toString().isEmpty())
        return CheckFailure{FileField, u"This field is required"_s};
    return std::nullopt;
}

void TRegReplysForm::recordShown()
{
    RichTextRecordForm::recordShown();
    // The reply window reads the templates through the lookup copy.
    if (m_dm.RegReplysLookupTable->active() && browsing())
        m_dm.RegReplysLookupTable->refresh();
    updateFileButton();
}

// A closed product table counts as an empty one. The answer to the question only decides whether
// the products window opens; the drop-down is refused either way.
bool TRegReplysForm::refuseEmptyProducts()
{
    TmeDBISAMTable* list = m_dm.ProductLookupTable;
    if (list->active() && list->recordCount() > 0) {
        // Products added since the window opened join the list now.
        InspectorRow* row = inspector()->row(u"Product #"_s);
        // The number of entries is compared with the number of records: 3 entries against 4
        // products refills the list, equal numbers leave it alone.
        if (auto* box = qobject_cast<QComboBox*>(row->editor()); box && box->count() != list->recordCount()) {
            row->refillLookup();
            inspector()->reload();
        }
        return false;
    }
    if (MessageBox::question(this, u"No Products, Do you want to Add One Now?"_s) == QMessageBox::Yes)
        ChildWindows::open(u"TProductsForm"_s);
    return true;
}

bool TRegReplysForm::eventFilter(QObject* watched, QEvent* event)
{
    // The frame filters its own widgets' events before the rows exist.
    if (watched && watched == m_productList) {
        // A mouse press, F4, Alt+Down and Alt+Up count as opening the list. Down or Up without Alt
        // goes on to the base class.
        bool opens = event->type() == QEvent::MouseButtonPress;
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            opens = key->key() == Qt::Key_F4 ||
                    ((key->modifiers() & Qt::AltModifier) && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up));
        }
        if (opens) {
            bool refused = false;
            guard([&] { refused = refuseEmptyProducts(); });
            // Returning true swallows the event, so the combo box never sees it and does not drop
            // down.
            if (refused)
                return true;
        }
    }
    return RichTextRecordForm::eventFilter(watched, event);
}
