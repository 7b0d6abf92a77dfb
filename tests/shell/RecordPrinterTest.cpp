/*
 * Prints records through RecordPrinter::print into PDF files in a temporary folder, then reads
 * those files back with the external programs pdfinfo and pdftotext. The fixture switches
 * MessageBox to test mode, so the question is answered by a button set beforehand and its text can
 * be checked afterwards. Records come from a map through pageFor, which counts the lookups. Every
 * case sets the answer and clears the count before it prints, because the cases share one fixture.
 */
#include "shell/RecordPrinter.h"
#include "shell/MessageBox.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

// What a PDF holds: its page count and its text, page by page.
struct PrintedPdf
{
    int pages = 0;
    QStringList pageTexts;
};

PrintedPdf readPdf(const QString& path)
{
    // The early returns hand back what has been read so far: no pages and no texts when pdfinfo
    // cannot be run to its end in 30 seconds, the page count alone when pdftotext cannot. The
    // comparisons in the test then fail with the numbers in view.
    PrintedPdf pdf;
    QProcess info;
    info.start(u"pdfinfo"_s, {path});
    if (!info.waitForFinished(30000))
        return pdf;
    const auto pages = QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(QString::fromUtf8(info.readAllStandardOutput()));
    pdf.pages = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    QProcess text;
    text.start(u"pdftotext"_s, {path, u"-"_s});
    if (!text.waitForFinished(30000))
        return pdf;
    // pdftotext ends every page with a form feed.
    pdf.pageTexts = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    // Splitting "A\fB\f" gives "A", "B" and an empty third part. Only that one tail goes, so a
    // blank page in the middle still counts as a page.
    if (!pdf.pageTexts.isEmpty() && pdf.pageTexts.last().trimmed().isEmpty())
        pdf.pageTexts.removeLast();
    return pdf;
}

class RecordPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
    }
    void TearDown() override { MessageBox::clearShown(); }

    QTemporaryDir m_folder;
    QWidget m_parent;
    // Records 1 to 3 have pages; 1 is plain text that looks like markup, 2 formatted text; 4 is gone.
    std::map<qint64, RecordPrinter::Page> m_records{
        {1, {u"Heading one\n\n"_s, u"Plain <b>one</b>"_s, false}},
        {2, {u"Heading two\n\n"_s, u"<p>Formatted <b>two</b></p>"_s, true}},
        {3, {u"Heading three\n\n"_s, u"Plain three"_s, false}},
    };
    int m_asked = 0;

    std::optional<RecordPrinter::Page> pageFor(qint64 id)
    {
        // Counted before the search, so an id without a record counts as well: the ids 4, 1, 4, 3
        // make four lookups but only two pages.
        ++m_asked;
        const auto it = m_records.find(id);
        if (it == m_records.end())
            return std::nullopt;
        return it->second;
    }
};

TEST_F(RecordPrinterTest, OneRecordAPageAfterTheQuestion)
{
    struct Case
    {
        const char* what;
        QList<qint64> ids;
        QMessageBox::StandardButton answer;
        QString question;
        bool printed;
        QList<QStringList> pages; // each page's texts, in the order they stand on it
        QStringList absent;
    };
    const Case cases[] = {
        {"one record", {3}, QMessageBox::Yes, u"Print Record?"_s, true, {{u"Heading three"_s, u"Plain three"_s}}, {}},
        {"several, in the order given",
         {2, 1},
         QMessageBox::Yes,
         u"Print Selected Records?"_s,
         true,
         {{u"Heading two"_s, u"Formatted two"_s}, {u"Heading one"_s, u"Plain <b>one</b>"_s}},
         {u"<p>"_s}},
        {"a record that is gone gets no page",
         {4, 1, 4, 3},
         QMessageBox::Yes,
         u"Print Selected Records?"_s,
         true,
         {{u"Heading one"_s, u"Plain <b>one</b>"_s}, {u"Heading three"_s, u"Plain three"_s}},
         {}},
        {"declined", {1, 2}, QMessageBox::No, u"Print Selected Records?"_s, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = m_folder.filePath(QString::fromLatin1(c.what) + u".pdf"_s);
        MessageBox::clearShown();
        MessageBox::setNextAnswer(c.answer);
        m_asked = 0;
        const bool printed = RecordPrinter::print(&m_parent, c.ids, path, [this](qint64 id) { return pageFor(id); });
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.question});
        if (!c.printed) {
            EXPECT_EQ(m_asked, 0) << "no record is read for a print that was declined";
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        EXPECT_EQ(m_asked, c.ids.size());
        const PrintedPdf pdf = readPdf(path);
        EXPECT_EQ(pdf.pages, c.pages.size());
        // Stops the test on a wrong number of texts, because the loop below reads pageTexts by the
        // index of the expected page.
        ASSERT_EQ(pdf.pageTexts.size(), c.pages.size()) << pdf.pageTexts.join(u"|"_s).toStdString();
        for (int i = 0; i < c.pages.size(); ++i) {
            const QString& page = pdf.pageTexts.at(i);
            // Each search begins where the previous text was found, so the texts have to stand on
            // the page in the listed order. A miss leaves -1 here, from which indexOf looks at the
            // last character only, so later texts of that page are likely to be reported too.
            qsizetype at = 0;
            for (const QString& text : c.pages.at(i)) {
                at = page.indexOf(text, at);
                EXPECT_GE(at, 0) << "page " << i + 1 << " lacks " << text.toStdString() << ":\n" << page.toStdString();
            }
        }
        for (const QString& text : c.absent)
            EXPECT_FALSE(pdf.pageTexts.join(QString()).contains(text)) << text.toStdString();
    }
}

TEST_F(RecordPrinterTest, NothingSelectedAsksNothing)
{
    const QString path = m_folder.filePath(u"none.pdf"_s);
    EXPECT_FALSE(RecordPrinter::print(&m_parent, {}, path, [this](qint64 id) { return pageFor(id); }));
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_EQ(m_asked, 0);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
