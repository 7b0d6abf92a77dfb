/*
 * Prints bug and request records to PDF and checks the result by reading it back as text through
 * the pdftotext program. The fixture seeds one user and sends the output to a temporary folder,
 * where a printed record is found by its kind and issue number. A test adds its issues first, then
 * opens the form, clicks the print action and looks at the files. One table-driven test covers the
 * texts of a record, and two more cover page breaks and printing a selection.
 */
#include "BugFixture.h"

#include "bugs/BugPrintout.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>

namespace {
// The text of pages of a PDF as pdftotext reads it, runs of blanks made one.
QString pdfText(const QString& path, int firstPage = 0, int lastPage = 0)
{
    QStringList args{u"-layout"_s};
    // With firstPage left at 0 no range is passed, so the whole document is read and lastPage is
    // ignored.
    if (firstPage > 0)
        args << u"-f"_s << QString::number(firstPage) << u"-l"_s << QString::number(lastPage);
    // The dash in place of an output file makes pdftotext write to standard output, which is read
    // below.
    args << path << u"-"_s;
    QProcess p;
    p.start(u"pdftotext"_s, args);
    // A program that does not start, runs past 30 seconds or fails gives this marker text. It
    // holds no form feed, so pageCount() returns 0 for it.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return u"<pdftotext failed>"_s;
    // The layout option pads columns with blanks, so runs are cut to one to let "Priority: High"
    // match. Line breaks and form feeds stay, and pageCount() needs the latter.
    return QString::fromUtf8(p.readAllStandardOutput()).replace(QRegularExpression(u"[ \\t]+"_s), u" "_s);
}

// pdftotext ends each page with a form feed, so two pages give a count of 2.
int pageCount(const QString& path)
{
    return int(pdfText(path).count(u'\f'));
}

struct PrintCase
{
    const char* name;
    bool request;
    bool customer;    // reported by the seeded user
    bool userDeleted; // ... who was deleted since
    Values values;
    // Looked for in addition to the company, product and issue number that the test expects of
    // every case.
    QStringList shown;
    QStringList absent;
};

class BugPrintoutTest : public BugFixture, public ::testing::WithParamInterface<PrintCase>
{
protected:
    // The base class is built first, so dm and settings can be used here. The user's number is
    // read from the row the table stands on after the insert.
    BugPrintoutTest()
    {
        settings.company = u"Acme Tools"_s;
        addRecord(*dm->UserTable, {{"FirstName", u"Ann"_s}, {"LastName", u"Lee"_s}, {"EMail", u"ann@example.com"_s}});
        userNum = dm->UserTable->value(u"UserNum"_s).toInt();
        TBugPage::setPrintFolderForTests(out.path());
    }

    // For example, printed(false, 12) is the path of "Bug 12.pdf" in the temporary folder.
    QString printed(bool request, int issue) const
    {
        return QDir(out.path()).filePath(u"%1 %2.pdf"_s.arg(request ? u"Request"_s : u"Bug"_s).arg(issue));
    }
    QStringList printedFiles() const { return QDir(out.path()).entryList({u"*.pdf"_s}, QDir::Files, QDir::Name); }

    // Removed with its contents when the fixture goes. Each test gets a new fixture, so the file
    // counts start from zero.
    QTemporaryDir out;
    int userNum = 0;
};

TEST_P(BugPrintoutTest, PrintsTheRecordsTexts)
{
    const PrintCase& c = GetParam();
    Values values = c.values;
    if (c.customer)
        values << QPair<const char*, QVariant>{"UserNum", userNum};
    const int issue = addIssue(c.request, values);
    // The user goes after the issue was stored and before the form opens, so the issue still
    // carries the number of a missing user. The check on the first row makes sure that the seeded
    // user is the one deleted.
    if (c.userDeleted) {
        dm->UserTable->first();
        ASSERT_EQ(dm->UserTable->value(u"UserNum"_s).toInt(), userNum);
        dm->UserTable->deleteRecord();
    }
    TBugForm& w = open();
    if (c.request)
        QTest::mouseClick(w.requestsButton(), Qt::LeftButton);
    TBugPage& page = *w.shownPage();
    // Cleared just before the click, so that the emptiness check sees only messages raised by
    // printing.
    MessageBox::clearShown();
    // Nothing selected: the current row prints, without a question.
    click(page, page.PrintAction());
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    ASSERT_EQ(printedFiles().size(), 1);
    const QString text = pdfText(printed(c.request, issue));
    EXPECT_EQ(pageCount(printed(c.request, issue)), 1);
    QStringList shown{u"Acme Tools"_s, u"Widget"_s, u"Issue #%1"_s.arg(issue)};
    shown << c.shown;
    for (const QString& s : shown)
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    for (const QString& s : c.absent)
        EXPECT_FALSE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
}

// The case name ends the test name, as in
// Cases/BugPrintoutTest.PrintsTheRecordsTexts/goneCustomer, so it may hold only letters, digits
// and underscores. "Page" is listed as absent because a single page carries no number, and "<>"
// because a missing user must not leave empty address brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, BugPrintoutTest,
    ::testing::Values(PrintCase{"customerBugWithNotes",
                                false,
                                true,
                                false,
                                {{"Description", u"Crash on start"_s},
                                 {"Priority", 3},
                                 {"AffectedVersion", 1},
                                 {"ProblemType", 6},
                                 {"OS", 11},
                                 {"Text", u"<p>Steps: open the <b>file</b></p>"_s},
                                 {"Notes", u"Ask for the log"_s}},
                                {u"Bug Report"_s, u"Description: Crash on start"_s,
                                 u"Reported By: Ann Lee <ann@example.com>"_s, u"Priority: High"_s, u"Bug Type: Setup"_s,
                                 u"Operating System: Windows 98"_s, u"Steps: open the file"_s,
                                 u"Notes: Ask for the log"_s, u"Status: Logged"_s},
                                {u"Page"_s, u"<p>"_s}},
                      PrintCase{"nonCustomerRequestWithoutNotes",
                                true,
                                false,
                                false,
                                {{"Description", u"Dark mode"_s},
                                 {"UserName", u"Bob Stone"_s},
                                 {"Email", u"bob@example.org"_s},
                                 {"RequestType", 7},
                                 {"Text", u"Please add it"_s}},
                                {u"Enhancement Request Report"_s, u"Requested by: Bob Stone <bob@example.org>"_s,
                                 u"Request Type: Install"_s, u"Priority: Low"_s, u"Please add it"_s},
                                {u"Notes:"_s, u"Page"_s, u"Bug Report"_s}},
                      PrintCase{"goneCustomer",
                                false,
                                true,
                                true,
                                {{"Description", u"Old"_s}},
                                {u"Reported By:"_s},
                                {u"Ann"_s, u"<>"_s, u"Notes:"_s}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reuses the set-up for tests without a table. They must not call GetParam(), which has no value
// under TEST_F.
class BugPrintPagesTest : public BugPrintoutTest
{
};

TEST_F(BugPrintPagesTest, PageNumberOnlyFromPageTwo)
{
    QStringList lines;
    for (int i = 1; i <= 160; ++i)
        lines << u"Line %1 of a long report"_s.arg(i);
    const int issue = addIssue(false, {{"Description", u"Long"_s}, {"Text", lines.join(u"\n"_s)}});
    TBugForm& w = open();
    click(*w.bugPage(), w.bugPage()->PrintAction());
    const QString path = printed(false, issue);
    const int pages = pageCount(path);
    // Stops here if the 160 lines fit on one page, since the checks below need a second one.
    ASSERT_GE(pages, 2);
    EXPECT_FALSE(pdfText(path, 1, 1).contains(u"Page"_s));
    for (int p = 2; p <= pages; ++p) {
        const QString page = pdfText(path, p, p);
        EXPECT_TRUE(page.contains(u"Page %1"_s.arg(p))) << page.toStdString();
        // The header comes again on every page.
        EXPECT_TRUE(page.contains(u"Issue #%1"_s.arg(issue)));
    }
    const QString all = pdfText(path);
    EXPECT_TRUE(all.contains(u"Line 1 of"_s));
    EXPECT_TRUE(all.contains(u"Line 160 of"_s));
}

TEST_F(BugPrintPagesTest, ThreeSelectedBugsAskAndPrintThreeJobs)
{
    QList<int> issues;
    for (const char* d : {"First", "Second", "Third"})
        issues << addIssue(false, {{"Description", QString::fromLatin1(d)}});
    TBugForm& w = open();
    TBugPage& bugs = *w.bugPage();
    bugs.grid()->setFocus();
    QTest::keyClick(bugs.grid(), Qt::Key_Down);
    // Noted before Ctrl+A selects all rows, to compare with the current record once printing is
    // over.
    const qint64 current = dm->BugTable->currentRecordId();
    QTest::keyClick(bugs.grid(), Qt::Key_A, Qt::ControlModifier);

    // No: nothing printed.
    MessageBox::setNextAnswer(QMessageBox::No);
    click(bugs, bugs.PrintAction());
    EXPECT_EQ(MessageBox::lastText(), u"Print Selected Records?"_s);
    EXPECT_TRUE(printedFiles().isEmpty());

    MessageBox::setNextAnswer(QMessageBox::Yes);
    click(bugs, bugs.PrintAction());
    // One file for each selected record, not one joint document.
    ASSERT_EQ(printedFiles().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString text = pdfText(printed(false, issues[i]));
        EXPECT_TRUE(text.contains(u"Issue #%1"_s.arg(issues[i])));
        for (int j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_FALSE(text.contains(u"Issue #%1"_s.arg(issues[j])));
            }
        }
    }
    // Printing several records must leave the table on the record it stood on before.
    EXPECT_EQ(dm->BugTable->currentRecordId(), current);
}
} // namespace
