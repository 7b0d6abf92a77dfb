#include "shell/RecordPrinter.h"

#include "shell/MessageBox.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

using namespace Qt::Literals::StringLiterals;

bool RecordPrinter::print(QWidget* parent, const QList<qint64>& ids, const QString& pdfPath,
                          const std::function<std::optional<Page>(qint64 id)>& pageFor)
{
    if (ids.isEmpty())
        return false;
    if (MessageBox::question(parent, ids.size() == 1 ? u"Print Record?"_s : u"Print Selected Records?"_s) !=
        QMessageBox::Yes)
        return false;
    QPrinter printer;
    if (!pdfPath.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
    } else {
        QPrintDialog dialog(&printer, parent);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    QTextDocument document;
    QTextCursor cursor(&document);
    bool first = true;
    for (qint64 id : ids) {
        const std::optional<Page> page = pageFor(id);
        if (!page)
            continue;
        cursor.insertBlock(QTextBlockFormat());
        const int start = cursor.position();
        cursor.insertText(page->heading);
        if (page->formatted)
            cursor.insertHtml(page->text);
        else
            cursor.insertText(page->text);
        // The break goes on the page's first block once it is written: every line break inserted after it would
        // carry the break on, and each line of the record would start a page of its own.
        if (!std::exchange(first, false)) {
            QTextCursor startOfPage(document.findBlock(start));
            QTextBlockFormat breakBefore = startOfPage.blockFormat();
            breakBefore.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            startOfPage.setBlockFormat(breakBefore);
        }
    }
    document.print(&printer);
    return true;
}
