/*
 * Turns one stored e-mail into a bug or a request through the dialog, using real key and mouse
 * events, and checks the rows left in Bugs.DAT or Requests.DAT. The fixture stores the mail and
 * two versions of product P2, then passes a cursor on that mail to each dialog it opens. One test
 * walks through four combinations of kind and sender; the other makes saving fail twice before it
 * succeeds. Message boxes run in test mode, so their texts can be compared.
 */
#include "OrderFixture.h"

#include "mailwindow/gui/GetBugOrRequestForm.h"
#include "mailwindow/gui/ViewMergedEMailForm.h"
#include "shell/MessageBox.h"
#include "store/StoreError.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {
class BugOrRequestTest : public OrderFixture
{
protected:
    BugOrRequestTest()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        // The subject has 15 + 160 = 175 characters, more than the 150 expected in the saved
        // description. The address differs in case from the customer's, so the lookup must ignore
        // case.
        add("EMails.DAT", {{"Deleted", false},
                           {"UniqueID", QStringLiteral("uid-1")},
                           {"Subject", QString(QStringLiteral("Crash on start ") + QString(160, u'x'))},
                           {"Sender", QStringLiteral("Pat Doe")},
                           {"SenderAddress", QStringLiteral("PAT@Example.com")},
                           {"PopNum", 0},
                           {"MailBox", 2},
                           {"Body", QStringLiteral("It crashes.")},
                           {"Attachments", QStringLiteral("log.txt")}});
        mail = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMails.DAT"));
        mail->first();
        p2Index = productIndexOf(QStringLiteral("P2"));
        v1 = add("Versions.DAT", {{"ProductIndex", p2Index}, {"Version", QStringLiteral("1.0")}});
        v2 = add("Versions.DAT", {{"ProductIndex", p2Index}, {"Version", QStringLiteral("2.0")}});
        setProductValue(QStringLiteral("P2"), "VersionNum", v2);
        // The products window stands on the first product.
        dm->ProductTable->refresh();
        dm->ProductTable->first();
    }
    ~BugOrRequestTest() override
    {
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    std::unique_ptr<TGetBugOrRequestForm> open()
    {
        auto form = std::make_unique<TGetBugOrRequestForm>(*dm, *mail);
        form->show();
        // Wait until the window is on screen before sending it input. EXPECT is used because a
        // fatal gtest assertion cannot stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    // Reads the last row through a fresh cursor, so it sees what was stored and not what the
    // dialog holds. Earlier cases leave their rows behind: the second bug case must read the
    // second bug.
    QVariant issueField(const char* table, const char* field)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(table));
        t->last();
        return t->value(QLatin1String(field));
    }

    std::unique_ptr<TmeDBISAMTable> mail;
    int p2Index = 0;
    int v1 = 0;
    int v2 = 0;
};
} // namespace

TEST_F(BugOrRequestTest, SavesABugOrARequestForACustomerOrANonCustomer)
{
    const struct
    {
        const char* label;
        bool request;
        bool customer;
        // Expected state of the box when saving; it starts ticked, so the test clicks it just for
        // false.
        bool deleteEmail;
    } cases[] = {
        {"bug from a customer", false, true, true},
        {"bug from a non-customer", false, false, false},
        {"request from a customer", true, true, true},
        {"request from a non-customer", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        int user = 0;
        if (c.customer)
            user =
                add("Users.DAT", {{"LastName", QStringLiteral("Doe")}, {"EMail", QStringLiteral("pat@example.COM")}});
        auto form = open();
        // The products window stands on P1; another product, a version changed, and the version is that
        // product's current one again.
        ASSERT_EQ(form->productList()->currentText(), QStringLiteral("P1"));
        form->productList()->setFocus();
        QTest::keyClick(form->productList(), Qt::Key_Down);
        ASSERT_EQ(form->productList()->currentText(), QStringLiteral("P2"));
        EXPECT_EQ(form->versionList()->currentData().toInt(), v2);
        // Clicks 6 pixels from the left edge at half height, on the indicator, because the centre
        // of a stretched button can lie outside its clickable area.
        if (c.request)
            QTest::mouseClick(form->requestButton(), Qt::LeftButton, {},
                              QPoint(6, form->requestButton()->height() / 2));
        EXPECT_EQ(form->versionList()->isEnabled(), !c.request);
        if (!c.deleteEmail)
            QTest::mouseClick(form->deleteEmailBox(), Qt::LeftButton, {},
                              QPoint(6, form->deleteEmailBox()->height() / 2));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(form->deleteEmail(), c.deleteEmail);
        const char* table = c.request ? "Requests.DAT" : "Bugs.DAT";
        EXPECT_EQ(issueField(table, "ProductIndex").toInt(), p2Index);
        EXPECT_EQ(issueField(table, "Description").toString().size(), 150);
        EXPECT_EQ(issueField(table, "Text").toString(), QStringLiteral("It crashes."));
        EXPECT_EQ(issueField(table, "Attachments").toString(), QStringLiteral("log.txt"));
        EXPECT_EQ(issueField(table, "Priority").toInt(), 1);
        if (!c.request) {
            EXPECT_EQ(issueField(table, "AffectedVersion").toInt(), v2);
        }
        if (c.customer) {
            EXPECT_EQ(issueField(table, "UserNum").toInt(), user);
            EXPECT_TRUE(issueField(table, "UserName").toString().isEmpty());
        } else {
            EXPECT_TRUE(issueField(table, "UserNum").isNull());
            EXPECT_EQ(issueField(table, "UserName").toString(), QStringLiteral("Pat Doe"));
            EXPECT_EQ(issueField(table, "Email").toString(), QStringLiteral("PAT@Example.com"));
        }
        // The cases share one database. Without this, the next case would find a customer with the
        // sender's address and not be a non-customer. The ASSERT keeps deleteRecord() from running
        // on another row.
        if (c.customer) {
            auto users = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Users.DAT"),
                                                    QStringLiteral("UserTableIndex1"));
            ASSERT_TRUE(users->findKey({user}));
            users->deleteRecord();
        }
    }
}

TEST_F(BugOrRequestTest, NoProductAndAStoreErrorKeepTheDialogOpen)
{
    dm->ProductTable->setFilter(QStringLiteral("ProductNum = 'none'"));
    dm->ProductTable->setFiltered(true);
    auto form = open();
    // The filter leaves nothing selected, yet the list still has entries, since the Down key below
    // picks one.
    EXPECT_EQ(form->productList()->currentIndex(), -1);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("This field is required")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(countOf("Bugs.DAT"), 0);

    MessageBox::clearShown();
    form->productList()->setFocus();
    QTest::keyClick(form->productList(), Qt::Key_Down);
    // Fails just the INSERT statements, whatever their case or leading blanks; the hook lets other
    // SQL pass.
    dm->database().setStatementHook([](const QString& sql, bool) {
        if (sql.trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive))
            throw StoreError(StoreErrorCode::Engine, QStringLiteral("disk full"));
    });
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    dm->database().setStatementHook({});
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("disk full")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(countOf("Bugs.DAT"), 0);
    // The failed insert must leave the table out of edit mode: the same dialog saves again below
    // and has to add exactly one row.
    EXPECT_FALSE(dm->BugTable->isEditing());
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(countOf("Bugs.DAT"), 1);
}
