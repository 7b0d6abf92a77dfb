/*
 * Delivers an order mail to a test mail server, fetches and merges it in the mail window by key
 * presses and clicks, and checks the customer, sale, ID and reply that result. SetUp() prepares
 * the account, parser, template and IDs; deliver() and get() bring the mail in. The merge opens
 * modal windows, so answerWindows() must start its timers before the merge key is pressed. The
 * merge hook keeps the commit's result in saved, and the test finds the records by its numbers.
 * The whole path is run for each entry of orderMails.
 */
#include "MailTestServers.h"
#include "OrderFixture.h"
#include "OrderWindows.h"

#include "base/InternetConnection.h"
#include "mailin/DataItemCatalogue.h"
#include "mailwindow/gui/EMailForm.h"
#include "mailwindow/gui/ViewMergedEMailForm.h"
#include "replies/gui/ViewReplyForm.h"
#include "shell/MessageBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

// One order mail as the shop sends it, and what the store holds once it went through the mail window.
struct OrderMail
{
    const char* label;
    QByteArray contentHeaders; // Content-Type and Content-Transfer-Encoding lines
    QByteArray body;           // as sent, in the transfer encoding
    bool upgrade;              // the user makes it an upgrade of the stored customer in the review
    bool idInMail;             // the mail names the ID; otherwise the user picks it from "Reg ID Rec #"
    QString lastName, firstName, eMail;
    int quantity;
    // Compared as text with two decimals, so the zeros have to be written out.
    QString price, netIncome;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a parameter, where
// it would otherwise print the bytes of the struct.
void PrintTo(const OrderMail& m, std::ostream* os)
{
    *os << m.label;
}

// The same letter arrives in different forms: =C3=BC is a UTF-8 ü in two bytes, \xe7 a Latin-1 ç
// in one. The literal is split after \xe9 because the e that follows would be read as part of the
// escape. No mail states an amount, yet a sale is expected at 40.00 and an upgrade at 15.00; with
// Qty:2 the price stays 40.00 and the net income becomes 80.00.
const OrderMail orderMails[] = {
    {"plain text, new customer, ID in the mail",
     "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n",
     "Thank you for your order 1001.\r\n\r\nLast:Smith\r\nFirst:Jo\r\nMail:jo@example.com\r\nProduct:P2\r\n"
     "Key:FREE-1\r\n",
     false, true, "Smith", "Jo", "jo@example.com", 1, "40.00", "40.00"},
    {"HTML only, new customer, two licences",
     "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n",
     "<html><body><h1>Order 1002</h1><p>Last:O&#39;Brien<br>First:Ann<br>Mail:ann@example.com<br>"
     "Product:P2<br>Qty:2</p><p>Thank you!</p></body></html>\r\n",
     false, false, "O'Brien", "Ann", "ann@example.com", 2, "40.00", "80.00"},
    {"quoted-printable UTF-8, soft line breaks",
     "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n",
     "Order 1003, paid in full; this line is long enough to be broken by the shop's =\r\nmail program =3D fine.\r\n"
     "Last:M=C3=BCller\r\nFirst:J=C3=BCrgen\r\nMail:juergen@example.com\r\nProduct:P2\r\nKey:FREE-1\r\n",
     false, true, "M\u00fcller", "J\u00fcrgen", "juergen@example.com", 1, "40.00", "40.00"},
    {"ISO-8859-1 8bit, new customer",
     "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n",
     "Order 1004\r\nLast:Fran\xe7ois\r\nFirst:Ren\xe9"
     "e\r\nMail:renee@example.com\r\nProduct:P2\r\n",
     false, false, "Fran\u00e7ois", "Ren\u00e9e", "renee@example.com", 1, "40.00", "40.00"},
    {"ISO-8859-1 quoted-printable, upgrade of a stored customer",
     "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n",
     "Upgrade order 1005\r\nLast:Stored\r\nFirst:Ol=E9\r\nMail:ole@example.com\r\nProduct:P2\r\n", true, false,
     "Stored", "Ol\u00e9", "ole@example.com", 1, "15.00", "15.00"},
};

// A fresh program folder whose POP3 account is the test account on the local Dovecot, a parser for the
// shop's order mails, a reply template for the product and two unused IDs for it.
class OrderEndToEndTest : public OrderFixture, protected OrderWindows, public ::testing::WithParamInterface<OrderMail>
{
protected:
    void SetUp() override
    {
        servers = MailTestServers::find(&whyNot);
        // TearDown() still runs after a skip, with servers null, which is why it tests the pointer
        // before clearing the mailbox.
        if (!servers)
            GTEST_SKIP() << whyNot.toStdString();
        servers->clearMailbox();
        MessageBox::setTestMode(true);
        // The test later expects that no message was shown, so texts from an earlier test have to
        // go.
        MessageBox::clearShown();
        InternetConnection::setAnswer(true);
        settings.autoGetEmailTime = 0;
        settings.trustedCAFile = servers->certificate();
        settings.connectionTimeOut = 7;
        // The mails name no version, and an order without one is refused, so the product is given
        // one.
        setProductValue(QStringLiteral("P2"), "Version", QStringLiteral("7.0"));

        TmeDBISAMTable& account = *dm->Pop3Table;
        account.insert();
        put(account, {{"Description", QStringLiteral("Shop")},
                      {"Server", servers->host()},
                      {"Port", servers->pop3Port()},
                      {"UserID", servers->user()},
                      {"CheckEmail", true},
                      {"DeleteFromServer", 0}});
        account.fieldByName(QStringLiteral("Password")).setText(servers->password());
        ASSERT_TRUE(dm->savePost(account));

        // The address is the one deliver() writes in the From line. Each entry ties a label in the
        // mail text to the field that takes the value after it.
        addParser(QStringLiteral("Shop"), QStringLiteral("shop@example.com"),
                  {{"Last:", DataItemGroup::Users, "LastName"},
                   {"First:", DataItemGroup::Users, "FirstName"},
                   {"Mail:", DataItemGroup::Users, "EMail"},
                   {"Product:", DataItemGroup::Registrations, "ProductID"},
                   {"Qty:", DataItemGroup::Registrations, "Quantity"},
                   {"Key:", DataItemGroup::RegistrationIds, "RegistrationID"}});
        add("RegistrationReplys.DAT", {{"ProductNum", QStringLiteral("P2")},
                                       {"Description", QStringLiteral("Thanks")},
                                       {"EMailSubject", QStringLiteral("Your key")},
                                       {"Text", QStringLiteral("<p>[FirstName] [LastName] [RegistrationID]</p>")}});
        // Brings the template just added into the lookup table.
        dm->RegReplysLookupTable->refresh();
        // FREE-1 goes in before FREE-2, so it is the first unused ID in the list and FREE-2 has
        // the next number. Both ways of giving the ID therefore lead to freeId.
        freeId = addId(QStringLiteral("P2"), QStringLiteral("FREE-1"));
        addId(QStringLiteral("P2"), QStringLiteral("FREE-2"));

        // What the program does after a commit (src/app/main.cpp), with the saved sale noted for the checks.
        TEMailForm::setMergeHooks({[this](QWidget* parent, const OrderCommit::Result& result, bool upgrade) {
                                       saved = result;
                                       TmeDBISAMTable& registrations = *dm->RegistrationTable;
                                       TmeDBISAMTable& upgrades = *dm->UpgradeTable;
                                       // The reply window works on the tables' current records, so
                                       // these are moved to the saved sale and put back
                                       // afterwards. A negative ID means there was no current
                                       // record to return to.
                                       const qint64 registrationBack = registrations.currentRecordId();
                                       const qint64 upgradeBack = upgrades.currentRecordId();
                                       // An upgrade needs both tables on their records; for a
                                       // plain registration the upgrades table is not moved.
                                       if (registrations.gotoBookmark(result.regNum) &&
                                           (!upgrade || upgrades.gotoBookmark(result.upgradeNum)))
                                           TViewReplyForm::openFor(*dm, upgrade, parent);
                                       if (registrationBack >= 0)
                                           registrations.gotoBookmark(registrationBack);
                                       if (upgradeBack >= 0)
                                           upgrades.gotoBookmark(upgradeBack);
                                   },
                                   {}});
    }
    void TearDown() override
    {
        // Goes first, while the store and the hook still exist, and takes along the timers it
        // owns.
        window.reset();
        // The hook holds a pointer to this fixture and is set for the whole class, so it must not
        // outlive the test.
        TEMailForm::setMergeHooks({});
        InternetConnection::setAnswer(std::nullopt);
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
        if (servers)
            servers->clearMailbox();
    }

    void deliver(const OrderMail& m)
    {
        // The content headers end with their own line break, so the one added after them makes the
        // blank line that closes the header. The Date line is where the sale's expected 12 March
        // 2025 comes from.
        servers->deliver("From: Web Shop <shop@example.com>\r\nTo: sales@example.com\r\nSubject: Order received\r\n"
                         "Date: Wed, 12 Mar 2025 12:00:00 +0000\r\nMessage-ID: <order-1@shop.example.com>\r\n"
                         "MIME-Version: 1.0\r\n" +
                         m.contentHeaders + "\r\n" + m.body);
    }

    TEMailForm& openWindow() { return showMailWindow(window, *dm); }

    // "&Get" by its key; the number of mails the run stored.
    int get()
    {
        // Starts at -1, since 0 is a proper result when there is nothing new. It is also what the
        // caller gets if the fetch has not finished within 20 seconds.
        int stored = -1;
        const auto connection = QObject::connect(window.get(), &TEMailForm::fetchFinished, [&](int n) { stored = n; });
        QTest::keyClick(window.get(), Qt::Key_G, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return stored >= 0; }, 20000));
        // The slot refers to a local variable, so it must not stay connected after the return.
        QObject::disconnect(connection);
        return stored;
    }

    // Answers the windows the merge opens, as a user would: the review completed and saved, then the reply
    // window merged (its text noted) and closed. A timer does not fire again while its own handler runs, and
    // the reply window opens inside the review's "&Save": each window has a timer of its own.
    void answerWindows(const OrderMail& m, int customer)
    {
        // Timer 0 answers the review and timer 1 the reply window; each leaves the other's window
        // alone.
        for (int kind = 0; kind < 2; ++kind) {
            auto* timer = new QTimer(window.get());
            timer->setInterval(10);
            // The lambda runs after this method has returned, so it takes copies of the mail and
            // the customer number.
            QObject::connect(timer, &QTimer::timeout, timer, [this, m, customer, kind] {
                QWidget* modal = QApplication::activeModalWidget();
                // The timers fire every 10 ms while a window is open, so each window is answered
                // once. It is noted before it is answered, because the clicks and waits run the
                // event loop again.
                if (!modal || !modal->isVisible() || handled.contains(modal))
                    return;
                auto* review = qobject_cast<TViewMergedEMailForm*>(modal);
                auto* reply = qobject_cast<TViewReplyForm*>(modal);
                if (!review && !reply) {
                    handled << modal;
                    ADD_FAILURE() << "unexpected window " << modal->metaObject()->className();
                    // Closed so that the test fails and goes on; an unanswered modal window would
                    // hold up the merge.
                    modal->close();
                } else if (kind == 0 && review) {
                    handled << modal;
                    ++reviews;
                    answerReview(*review, m, customer);
                } else if (kind == 1 && reply) {
                    handled << modal;
                    if (!QTest::qWaitForWindowExposed(reply))
                        ADD_FAILURE() << "the reply window was not shown";
                    QTest::mouseClick(reply->mergeButton(), Qt::LeftButton);
                    // Read between the merge and the close, as the window may be gone after that.
                    replyText = reply->workCopy()->toPlainText();
                    QTest::mouseClick(reply->closeButton(), Qt::LeftButton);
                }
            });
            timer->start();
        }
    }

    void answerReview(TViewMergedEMailForm& review, const OrderMail& m, int customer)
    {
        if (!QTest::qWaitForWindowExposed(&review)) {
            ADD_FAILURE() << "the review was not shown";
            review.close();
            return;
        }
        // Read before anything is changed, so it shows what the parser took from the mail.
        reviewedLastName = review.edit(QStringLiteral("LastName"))->text();
        if (m.upgrade) {
            QCheckBox* upgrade = review.upgradeBox();
            // Clicks on the box at the left edge, because the middle of a wide check box can miss
            // the part that reacts.
            QTest::mouseClick(upgrade, Qt::LeftButton, {}, QPoint(6, upgrade->height() / 2));
            chooseByKeys(review.userList(), QString::number(customer));
        }
        if (!m.idInMail) {
            // The first unused ID of the product, picked in the open list.
            review.regIdRecList()->setFocus();
            QTest::keyClick(review.regIdRecList(), Qt::Key_F4);
            QTest::keyClick(review.regIdRecList()->view(), Qt::Key_Return);
        }
        QTest::mouseClick(review.saveButton(), Qt::LeftButton);
        // By now the click has run the commit and the reply window. A review still visible means
        // the commit was refused, and it is closed so that the merge can return.
        if (review.isVisible()) {
            ADD_FAILURE() << "the review stayed open: " << MessageBox::shownTexts().join(u'\n').toStdString();
            review.close();
        }
    }

    // Returns a cursor of its own standing on the record. A missing record is reported as a
    // failure, but the cursor is still returned.
    std::unique_ptr<TmeDBISAMTable> record(const char* fileName, const char* index, int number)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName), QLatin1String(index));
        EXPECT_TRUE(t->findKey({number})) << fileName << " " << number;
        return t;
    }

    QString whyNot;
    const MailTestServers* servers = nullptr;
    std::unique_ptr<TEMailForm> window;
    // QPointer turns null when a window is deleted, so a later window at the same address is not
    // taken for one already answered.
    QList<QPointer<QWidget>> handled;
    int freeId = 0;
    int reviews = 0;
    QString reviewedLastName;
    QString replyText;
    OrderCommit::Result saved;
};

} // namespace

TEST_P(OrderEndToEndTest, OrderMailBecomesCustomerSaleAndAssignedIdThroughTheMailWindow)
{
    const OrderMail& m = GetParam();
    int customer = 0, registration = 0;
    // An upgrade needs a stored customer with one registration for the product; a single one is
    // found without a question to the user.
    if (m.upgrade) {
        customer = addFullUser();
        registration = addRegistration(customer, QStringLiteral("P2"));
    }
    deliver(m);
    TEMailForm& w = openWindow();
    ASSERT_EQ(get(), 1);
    ASSERT_EQ(w.windowTitle(), QStringLiteral("[In] 1 Emails - 0 Selected"));
    // Kept to recognise the mail's row at the end.
    const QString uniqueId = dm->EMailsTable->value(QStringLiteral("UniqueID")).toString();

    // Comes before the merge key, since that key press does not return until the windows it opens
    // are closed.
    answerWindows(m, customer);
    QTest::keyClick(w.grid(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&w, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(reviews, 1);
    EXPECT_EQ(reviewedLastName, m.lastName);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::shownTexts().join(u'\n').toStdString();

    // The customer: new, or the stored one updated with the mail's non-blank values.
    ASSERT_GT(saved.userNum, 0);
    // One user in either case: a new order adds the first, and an upgrade must change the stored
    // one without adding a second.
    EXPECT_EQ(countOf("Users.DAT"), 1);
    if (m.upgrade) {
        EXPECT_EQ(saved.userNum, customer);
    }
    {
        auto user = record("Users.DAT", "UserTableIndex1", saved.userNum);
        EXPECT_EQ(user->value(QStringLiteral("LastName")).toString(), m.lastName);
        EXPECT_EQ(user->value(QStringLiteral("FirstName")).toString(), m.firstName);
        EXPECT_EQ(user->value(QStringLiteral("EMail")).toString(), m.eMail);
        EXPECT_TRUE(user->value(QStringLiteral("ValidEmail")).toBool());
        // No mail gives a phone number. The stored one must survive the upgrade, and a new
        // customer has none.
        EXPECT_EQ(user->value(QStringLiteral("Phone")).toString(), m.upgrade ? QStringLiteral("555-1234") : QString());
    }

    // The sale, with the ID handed over.
    const int idNum = freeId;
    EXPECT_EQ(saved.productIdNum, idNum);
    EXPECT_EQ(countOf("Registrations.DAT"), 1);
    EXPECT_EQ(countOf("Upgrades.DAT"), m.upgrade ? 1 : 0);
    std::unique_ptr<TmeDBISAMTable> sale;
    if (m.upgrade) {
        EXPECT_EQ(saved.regNum, registration);
        EXPECT_EQ(numUpgrades(registration), 1);
        sale = record("Upgrades.DAT", "UpgradeTableIndex1", saved.upgradeNum);
        EXPECT_EQ(sale->value(QStringLiteral("RegNum")).toInt(), registration);
    } else {
        sale = record("Registrations.DAT", "RegistrationTableIndex1", saved.regNum);
        EXPECT_EQ(sale->value(QStringLiteral("UserNum")).toInt(), saved.userNum);
        EXPECT_EQ(sale->value(QStringLiteral("ProductID")).toString(), QStringLiteral("P2"));
        EXPECT_EQ(sale->value(QStringLiteral("UserName")).toString(), m.lastName);
    }
    EXPECT_EQ(sale->value(QStringLiteral("ProductIDNum")).toInt(), idNum);
    EXPECT_EQ(sale->value(QStringLiteral("DateBought")).toDate(), QDate(2025, 3, 12));
    EXPECT_EQ(sale->value(QStringLiteral("Quantity")).toInt(), m.quantity);
    // Price and net income differ only for the order of two licences, which shows that the
    // quantity goes into one and not into the other.
    EXPECT_EQ(sale->fieldByName(QStringLiteral("Price")).asMoney().toPlainText(2), m.price);
    EXPECT_EQ(sale->fieldByName(QStringLiteral("NetIncome")).asMoney().toPlainText(2), m.netIncome);
    EXPECT_TRUE(sale->value(QStringLiteral("EMail")).toString().contains(QStringLiteral("Mail:") + m.eMail));
    EXPECT_EQ(idUser(idNum).toInt(), saved.userNum);
    EXPECT_FALSE(idFraud(idNum));
    EXPECT_EQ(valueOf("ProductIDs.DAT", "ProdIDS", idNum, "RegistrationID").toString(), QStringLiteral("FREE-1"));
    EXPECT_FALSE(idUser(idNum + 1).isValid() && idUser(idNum + 1).toInt() > 0) << "the other ID stays unused";

    // The reply window opened on that sale: its buyer and its ID.
    EXPECT_EQ(replyText, m.firstName + u' ' + m.lastName + QStringLiteral(" FREE-1"));

    // The mail is a tombstone, and the next "&Get" fetches nothing.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 0 Emails - 0 Selected"));
    {
        auto mails = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMails.DAT"));
        // The row stays in the table, marked as deleted and with its UniqueID, so a later fetch
        // can still recognise the mail.
        ASSERT_EQ(mails->recordCount(), 1);
        mails->first();
        EXPECT_TRUE(mails->value(QStringLiteral("Deleted")).toBool());
        EXPECT_EQ(mails->value(QStringLiteral("UniqueID")).toString(), uniqueId);
    }
    EXPECT_EQ(get(), 0);
    EXPECT_EQ(countOf("EMails.DAT"), 1);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[In] 0 Emails - 0 Selected"));
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::shownTexts().join(u'\n').toStdString();
}

// A further form of mail needs only another entry in orderMails.
INSTANTIATE_TEST_SUITE_P(Shapes, OrderEndToEndTest, ::testing::ValuesIn(orderMails));
