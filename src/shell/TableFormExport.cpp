/*
 * Exports the window's own grid in two stages. ExportExecute settles on a path, from the test
 * override or a file dialog, and hands it to exportTo, which writes the header and the rows
 * through a CsvWriter into a QSaveFile. The target file is replaced only by the commit at the end,
 * so a cancel or a failed write leaves an existing file as it was.
 */
#include "shell/TableForm.h"

#include "base/CsvWriter.h"
#include "base/DisplayFormats.h"
#include "shell/MessageBox.h"

#include <QAction>
#include <QFileDialog>
#include <QProgressDialog>
#include <QSaveFile>
#include <memory>

// "E&xport...": the rows as the grid shows them, to a CSV file that is only there once it is complete.

namespace {
QString& exportPathForTests()
{
    static QString path;
    return path;
}

int& exportProgressFrom()
{
    static int rows = 2000;
    return rows;
}
} // namespace

void TableForm::setExportPathForTests(const QString& path)
{
    exportPathForTests() = path;
}

void TableForm::setExportProgressFrom(int rows)
{
    exportProgressFrom() = rows;
}

void TableForm::ExportExecute()
{
    if (!m_model || !browsing())
        return;
    QString path = exportPathForTests();
    if (path.isEmpty()) {
        // Named after what the window lists ("Products"), not its title with the count.
        QString name = QString(m_titleFormat).remove(QStringLiteral("%d")).trimmed();
        // A title format that is empty or only "%d" leaves nothing to name the file after.
        if (name.isEmpty())
            name = m_formKey;
        path = QFileDialog::getSaveFileName(this, captionWithoutAccelerator(m_export->text()),
                                            name + QStringLiteral(".csv"),
                                            QStringLiteral("CSV files (*.csv);;All files (*)"));
    }
    // Still empty here means the dialog was dismissed.
    if (path.isEmpty())
        return;
    // The result can be dropped because exportTo shows its own error messages.
    exportTo(path);
}

bool TableForm::exportTo(const QString& path)
{
    if (!m_model)
        return false;
    m_model->sync();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        MessageBox::warning(this, file.errorString());
        return false;
    }
    CsvWriter writer(file);
    writer.writeByteOrderMark();
    const int columns = m_model->columnCount();
    QStringList fields;
    for (int c = 0; c < columns; ++c)
        fields << m_model->headerData(c, Qt::Horizontal).toString();
    bool ok = writer.writeRow(fields);
    const int rows = m_model->rowCount();
    std::unique_ptr<QProgressDialog> progress;
    // With the default of 2000, 1999 rows export without a dialog and 2000 with one.
    if (rows >= exportProgressFrom()) {
        progress = std::make_unique<QProgressDialog>(captionWithoutAccelerator(m_export->text()),
                                                     QStringLiteral("&Cancel"), 0, rows, this);
        progress->setObjectName(QStringLiteral("ExportProgress"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->show();
    }
    for (int r = 0; ok && r < rows; ++r) {
        // setValue on a modal dialog also processes events, which lets a click on "&Cancel"
        // arrive. Doing this at rows 0, 100, 200 and so on keeps the cost low.
        if (progress && r % 100 == 0) {
            progress->setValue(r);
            if (progress->wasCanceled()) {
                file.cancelWriting();
                return false;
            }
        }
        fields.clear();
        for (int c = 0; c < columns; ++c)
            fields << m_model->data(m_model->index(r, c)).toString();
        ok = writer.writeRow(fields);
    }
    if (progress)
        progress->setValue(rows);
    // After a failed row the commit is skipped by the short circuit, so a partial file never
    // reaches the target.
    if (!ok || !file.commit()) {
        file.cancelWriting();
        MessageBox::warning(this, file.errorString());
        return false;
    }
    return true;
}
