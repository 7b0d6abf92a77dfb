/*
 * Runs a backup, restore or repair of the data tables behind a modal progress dialog. The static
 * start() refuses while a table is being edited, then blocks in exec(); the first show event
 * queues run(), which calls work() and decides how the dialog ends. work() closes the store, lets
 * DataTablesWork do the job while its listener ticks boxes and moves the meter, then reopens the
 * store unless the program is exiting. Error lines collect in the form, and their presence decides
 * whether it closes by itself or stays open.
 */
#include "shell/DataTablesWorkForm.h"

#include "datamodule/DataMod.h"
#include "shell/ChildWindow.h"
#include "shell/MessageBox.h"
#include "store/CursorMemory.h"
#include "store/DataTablesWork.h"
#include "store/StoreError.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Set at the first show, not at construction; QPointer turns null by itself once the form is
// destroyed, so current() cannot return a dangling pointer.
QPointer<TDataTablesWorkForm> g_current;

QString captionOf(TDataTablesWorkForm::Kind kind)
{
    switch (kind) {
    case TDataTablesWorkForm::Kind::Restore:
        return u"UnZip Data"_s;
    case TDataTablesWorkForm::Kind::Repair:
        return u"Repair Data"_s;
    default:
        return u"Zip Data"_s;
    }
}
} // namespace

// False means only that an edit was in progress. True means the dialog was shown and has closed,
// even if the job reported errors or gave up early.
bool TDataTablesWorkForm::start(TDataModule1& dm, Kind kind, QWidget* parent)
{
    if (dm.isOpen() && dm.anyTableEditing()) {
        MessageBox::warning(parent, u"Please Save or Cancel your changes first"_s);
        return false;
    }
    TDataTablesWorkForm form(dm, kind, parent);
    form.exec();
    return true;
}

TDataTablesWorkForm* TDataTablesWorkForm::current()
{
    return g_current;
}

TDataTablesWorkForm::TDataTablesWorkForm(TDataModule1& dm, Kind kind, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_kind(kind), m_pages(new QTabWidget(this)), m_meter(new QProgressBar(this)),
      m_text(new QLabel(this)), m_errors(new QListWidget(this)), m_close(new QPushButton(u"&Close"_s, this))
{
    setObjectName(u"DataTablesWorkForm"_s);
    setWindowTitle(captionOf(kind));
    setModal(true);
    // Wide enough for an error line with a file name and its reason.
    setMinimumWidth(560);

    auto* tables = new QWidget(m_pages);
    auto* grid = new QGridLayout(tables);
    const QStringList& captions = DataTablesWork::tableCaptions();
    // Rounds up so that two columns hold every box: 7 captions give 4 rows, with indexes 0 to 3 on
    // the left and 4 to 6 on the right, and the meter goes in row 4 below them.
    const int perColumn = int((captions.size() + 1) / 2);
    for (int i = 0; i < captions.size(); ++i) {
        auto* box = new QCheckBox(captions[i], tables);
        // Captions, file names and m_boxes share one index, which is also the table number that
        // tableDone receives, so their orders must match.
        box->setObjectName(DataTablesWork::tableFileNames()[i]);
        // Read-only: the run ticks the boxes, the user cannot.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(box, i % perColumn, i / perColumn);
        m_boxes << box;
    }
    m_meter->setObjectName(u"ProgressMeter"_s);
    m_meter->setRange(0, 100);
    m_meter->setValue(0);
    grid->addWidget(m_meter, perColumn, 0, 1, 2);
    m_text->setObjectName(u"ProgressText"_s);
    m_text->setVisible(kind == Kind::Repair);
    grid->addWidget(m_text, perColumn + 1, 0, 1, 2);
    m_pages->addTab(tables, u"Tables"_s);

    m_errors->setObjectName(u"ErrorList"_s);
    m_errors->hide(); // the error page is added at the first error
    m_close->setObjectName(u"CloseButton"_s);
    m_close->setEnabled(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(m_close, 0, Qt::AlignRight);
}

void TDataTablesWorkForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        g_current = this;
        // Queued because the show event arrives before exec() enters its event loop; run() may
        // call accept() or reject(), which must find that loop running. m_started keeps a later
        // show from starting a second run.
        QMetaObject::invokeMethod(this, &TDataTablesWorkForm::run, Qt::QueuedConnection);
    }
}

void TDataTablesWorkForm::addError(const QString& line)
{
    if (m_errorLines.isEmpty()) {
        m_pages->addTab(m_errors, u"Errors"_s);
    }
    m_errorLines << line;
    m_errors->addItem(line);
}

void TDataTablesWorkForm::run()
{
    if (!work()) {
        reject(); // not run: the message was shown, or a window stayed open
        return;
    }
    m_close->setEnabled(true);
    if (!m_errorLines.isEmpty()) {
        m_pages->setCurrentWidget(m_errors);
        MessageBox::warning(this, u"Process Complete, there were errors"_s);
        return; // open on the error page until the user closes it
    }
    if (m_kind != Kind::BackupOnExit)
        MessageBox::information(this, u"Process Complete"_s);
    accept();
}

// False makes run() close the dialog without a completion message; true means the job was
// attempted, and failures are then found in m_errorLines.
bool TDataTablesWorkForm::work()
{
    const QString dataFolder = m_dm.database().directory();
    const QString backupFolder = m_dm.settings().backUpDir.isEmpty() ? dataFolder : m_dm.settings().backUpDir;
    DataTablesWork run(dataFolder, backupFolder);
    DataTablesWork::Listener listener;
    listener.tableDone = [this](int table) {
        m_boxes[table]->setChecked(true);
        // repaint() draws at once, while update() would wait for the event loop, which does not
        // regain control until work() returns.
        m_boxes[table]->repaint();
    };
    listener.archiveProgress = [this](int percent) {
        m_meter->setValue(percent);
        m_meter->repaint();
    };
    listener.repairProgress = [this](int percent, const QString& text) {
        m_meter->setValue(percent);
        m_text->setText(text);
        m_meter->repaint();
        m_text->repaint();
    };
    listener.error = [this](const QString& line) { addError(line); };
    run.setListener(listener);

    // Checked before windows or store are touched, so a missing archive leaves both as they were.
    if (m_kind == Kind::Restore && !QFile::exists(run.archivePath())) {
        MessageBox::warning(this, DataTablesWork::archiveName() + u" not found"_s);
        return false;
    }
    // Restore and repair work under the windows' records: the windows go first, while the store is open.
    if ((m_kind == Kind::Restore || m_kind == Kind::Repair) && !ChildWindows::closeAll())
        return false;

    // A backup puts every cursor back on its record, masters before their details.
    std::vector<std::pair<TmeDBISAMTable*, std::unique_ptr<CursorMemory>>> places;
    if (m_kind == Kind::Backup) {
        for (TmeDBISAMTable* table : m_dm.allCursors())
            if (table->active())
                places.emplace_back(table, std::make_unique<CursorMemory>(*table));
        // Cursors without a master source move to the front and each group keeps its order: detail
        // A, master B, detail C becomes B, A, C.
        std::stable_partition(places.begin(), places.end(), [](const auto& p) { return !p.first->masterSource(); });
    }

    try {
        m_dm.closeStore();
    } catch (const StoreError& e) {
        addError(e.message());
        // Returns true so that run() shows the error page; the job itself is skipped because the
        // store did not close.
        return true;
    }
    switch (m_kind) {
    case Kind::Backup:
    case Kind::BackupOnExit:
        run.backup();
        break;
    case Kind::Restore:
        run.restore();
        break;
    case Kind::Repair:
        run.repair();
        break;
    }
    if (m_kind == Kind::BackupOnExit)
        return true; // the program is ending; the store stays closed
    try {
        m_dm.openStore();
    } catch (const StoreError& e) {
        addError(e.message());
    }
    // Empty for every kind but Backup, so the loop then does nothing.
    for (auto& [table, memory] : places)
        memory->restore();
    return true;
}
