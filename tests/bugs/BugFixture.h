/*
 * Gives tracker tests a temporary program folder, a product with two versions, and helpers that
 * add issues, open the window and click its buttons. The constructor fills the tables before a
 * window exists; a test then adds its own issues and settings and calls open(), which restores the
 * form settings before showing. Records go in through the data module inherited from FrameFixture,
 * the same one the window works on.
 */
#pragma once

#include "shell/FrameFixture.h"

#include "base/ProgramFolder.h"
#include "bugs/gui/BugForm.h"
#include "bugs/gui/BugPage.h"
#include "shell/ImageButton.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of QString.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// A program folder with one product "Widget" whose current version is "2.0" (after "1.0"), and a way to
// open the tracker over it.
class BugFixture : public FrameFixture
{
protected:
    BugFixture()
    {
        ProgramFolder::setOverride(folder.path());
        productIndex = addProduct(u"Widget"_s, u"W1"_s);
        version1 = addVersion(productIndex, u"1.0"_s);
        version2 = addVersion(productIndex, u"2.0"_s);
        dm->ProductTable->edit();
        dm->ProductTable->setValue(u"VersionNum"_s, version2);
        dm->ProductTable->setValue(u"Version"_s, u"2.0"_s);
        EXPECT_TRUE(dm->savePost(*dm->ProductTable));
    }
    ~BugFixture() override
    {
        // The window is destroyed first, while the program folder and the static hooks it may use
        // are still in place.
        window.reset();
        TBugPage::setPrintFolderForTests(QString());
        TBugPage::setAttachmentOpener({});
        ProgramFolder::setOverride(QString());
    }

    int addProduct(const QString& name, const QString& number)
    {
        addRecord(*dm->ProductTable, {{"ProductNum", number}, {"ProductName", name}});
        // Relies on addRecord leaving the table on the new record.
        return dm->ProductTable->value(u"ProductIndex"_s).toInt();
    }
    int addVersion(int product, const QString& label)
    {
        addRecord(*dm->VersionsTable, {{"ProductIndex", product}, {"Version", label}});
        return dm->VersionsTable->value(u"VersionNum"_s).toInt();
    }
    // A bug or request of the product; returns its issue number.
    int addIssue(bool request, const Values& values)
    {
        TmeDBISAMTable& t = request ? *dm->RequestsTable : *dm->BugTable;
        // The defaults come first and the caller's values are appended, so a Priority of 3 from a
        // test wins over the 1 here.
        Values all{{"ProductIndex", productIndex}, {"Priority", 1}, {"Status", 1}, {"DateOpened", QDate(2026, 3, 4)}};
        all << values;
        addRecord(t, all);
        return t.value(u"IssueNum"_s).toInt();
    }

    TBugForm& open()
    {
        window = std::make_unique<TBugForm>(*dm);
        window->RestoreFormSettings(settings.ini());
        window->resize(900, 700);
        window->show();
        window->activateWindow();
        // Simulated keys and shortcuts need an active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

    // Clicks the page's button of an action once it is enabled.
    static void click(TBugPage& page, QAction* action)
    {
        ImageButton* button = nullptr;
        for (ImageButton* b : page.buttons())
            if (b->defaultAction() == action)
                button = b;
        ASSERT_TRUE(button) << action->objectName().toStdString();
        // Waits because a button may become enabled only after events have been handled.
        ASSERT_TRUE(waitFor([&] { return button->isEnabled(); })) << action->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
    }

    // The issue numbers of the grid's rows, top to bottom.
    static QList<int> shownIssues(TBugPage& page)
    {
        QList<int> issues;
        // Column 0 holds the issue number.
        for (int row = 0; row < page.gridModel()->rowCount(); ++row)
            issues << page.gridModel()->index(row, 0).data().toInt();
        return issues;
    }

    int productIndex = 0;
    int version1 = 0;
    int version2 = 0;
    std::unique_ptr<TBugForm> window;
};
