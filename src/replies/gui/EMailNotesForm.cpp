/*
 * Sets up the window that lists and edits email notes, on top of RichTextRecordForm. The
 * constructor hands over the table and then declares columns, sort orders and input rows.
 * registerWindowKind() lets ChildWindows create the window by its key, while addModally() makes a
 * separate modal one and waits until it is gone.
 */
#include "replies/gui/EMailNotesForm.h"

#include "datamodule/DataMod.h"

#include <QEventLoop>
#include <QMdiSubWindow>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString FormKey = u"TEMailNotesForm"_s;
}

TEMailNotesForm::TEMailNotesForm(TDataModule1& dm, QWidget* parent)
    : RichTextRecordForm(FormKey, dm, *dm.EMailNotesTable,
                         {.copyAction = u"CopyENote"_s,
                          .textAction = u"ENote"_s,
                          .textCaption = u"&Text"_s,
                          .required = {u"Description"_s, u"Subject"_s}},
                         parent)
{
    setActionNames(u"AddENote"_s, u"EditENote"_s, u"DeleteENote"_s);
    setGridColumns(
        {{u"NoteNum"_s, u"Note #"_s, 8}, {u"Description"_s, u"Description"_s, 30}, {u"Text"_s, u"Text"_s, 6}});
    setSortOrders({{u"Note #"_s, u"EMailNotesTableIndex1"_s}, {u"Description"_s, u"Description"_s}}, 0);
    setDesignedSize(QSize(560, 460));
    inspector()->addRows({
        {.caption = u"Description"_s, .field = u"Description"_s, .required = true},
        {.caption = u"Email Subject"_s, .field = u"Subject"_s, .required = true},
        textRow(),
    });
    setTitleFormat(u"%d Email Notes"_s);
    finishTextSetup();
    finishSetup();
}

TEMailNotesForm::~TEMailNotesForm() = default;

void TEMailNotesForm::registerWindowKind(TDataModule1& dm)
{
    ChildWindows::registerWindowKind(FormKey, [&dm] { return new TEMailNotesForm(dm); });
}

bool TEMailNotesForm::addModally(TDataModule1& dm, QWidget* parent)
{
    if (ChildWindow* open = ChildWindows::find(FormKey)) {
        // While the table is being edited no close is attempted. In that case, or if the window
        // refuses to close, it is opened again by its key and no note is started.
        if (dm.EMailNotesTable->isEditing() || !open->closeWindow()) {
            ChildWindows::open(FormKey);
            return false;
        }
    }
    QPointer<TEMailNotesForm> w = new TEMailNotesForm(dm, parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowFlag(Qt::Window);
    w->setWindowModality(Qt::ApplicationModal);
    w->resize(w->designedSize());
    QEventLoop loop;
    // Closing deletes the window through WA_DeleteOnClose, and its destruction ends the loop.
    connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->show();
    w->startAdding();
    loop.exec();
    // True means the window was shown, not that a note was saved.
    return true;
}
