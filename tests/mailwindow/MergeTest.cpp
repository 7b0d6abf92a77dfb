/*
 * Merges selected order mails into customers and registrations, from the key press in the mail
 * window to the stored rows. The fixture sets up two parsers by sender address, one with four
 * rules and one with none, and addOrderMail() writes bodies that fit those rules. A test adds its
 * mails, opens the window, arms answerReviews() if reviews are expected, and then calls merge().
 * That order matters because a review is modal: the timer that answers it must be running before
 * it appears.
 */
#include "OrderFixture.h"
#include "OrderWindows.h"

#include "mailwindow/gui/EMailForm.h"
#include "mailwindow/gui/ViewMergedEMailForm.h"
#include "shell/MessageBox.h"

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {
class MergeTest : public OrderFixture, protected OrderWindows
{
protected:
    MergeTest()
    {
        MessageBox::setTestMode(true);
        MessageBox::clearShown();
        settings.autoGetEmailTime = 0;
        // Each rule ties a label in the mail body to a field of a table group: "Last:Alpha" fills
        // LastName with Alpha.
        addParser(QStringLiteral("Shop"), QStringLiteral("shop@example.com"),
                  {{"Last:", DataItemGroup::Users, "LastName"},
                   {"First:", DataItemGroup::Users, "FirstName"},
                   {"Mail:", DataItemGroup::Users, "EMail"},
                   {"Product:", DataItemGroup::Registrations, "ProductID"}});
        addParser(QStringLiteral("Empty"), QStringLiteral("empty@example.com"), {});
    }
    // The window goes first, while hooks and message boxes are still in their test state. The
    // hooks are static and may refer to locals of a finished test, so they must not outlive it.
    ~MergeTest() override
    {
        window.reset();
        TEMailForm::setMergeHooks({});
        MessageBox::setTestMode(false);
        MessageBox::clearShown();
    }

    // An order mail in the "In" mailbox for the buyer; its subject.
    QString addOrderMail(const QString& lastName, const QString& sender = QStringLiteral("shop@example.com"),
                         const QString& uniqueId = {}, bool deleted = false)
    {
        // Keeps counting across tests in one run, so generated ids stay unique. The day is serial
        // % 28 + 1, from 1 to 28 and valid in March: serial 27 gives 28, serial 28 gives 1.
        static int serial = 0;
        ++serial;
        add("EMails.DAT", {{"Deleted", deleted},
                           {"UniqueID", uniqueId.isEmpty() ? QStringLiteral("uid-%1").arg(serial) : uniqueId},
                           {"Subject", QStringLiteral("Order %1").arg(lastName)},
                           {"Sender", QStringLiteral("Shop")},
                           {"SenderAddress", sender},
                           {"Date", QDateTime(QDate(2025, 3, serial % 28 + 1), QTime(9, 0))},
                           {"New", false},
                           {"PopNum", 0},
                           {"MailBox", 2},
                           {"Body", QStringLiteral("Order\nLast:%1\nFirst:Ann\nMail:%2@example.com\nProduct:P2\n")
                                        .arg(lastName, lastName.toLower())}});
        return QStringLiteral("Order %1").arg(lastName);
    }

    TEMailForm& openWindow() { return showMailWindow(window, *dm); }

    // Answers each review as it opens: true saves it, false cancels it. The subjects' last names seen.
    void answerReviews(QList<bool> answers)
    {
        // merge() does not return while a review is open, so the answers come from a timer that
        // fires inside the dialog's own event loop. The window owns the timer and must therefore
        // exist before this call.
        auto* timer = new QTimer(window.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, answers]() mutable {
            auto* review = qobject_cast<TViewMergedEMailForm*>(QApplication::activeModalWidget());
            if (!review || !review->isVisible())
                return;
            reviewed << review->order().LastName;
            const bool save = answers.isEmpty() ? false : answers.takeFirst();
            QTest::mouseClick(save ? review->saveButton() : review->cancelButton(), Qt::LeftButton);
            // Stops after the last answer, so the list needs one entry for each review expected; a
            // further one would stay open and block merge().
            if (answers.isEmpty())
                timer->stop();
        });
        timer->start();
    }

    void merge()
    {
        QTest::keyClick(window->grid(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window.get(), Qt::Key_M, Qt::AltModifier);
    }

    // Looks in the table and not in the grid, because a deleted mail leaves the grid while its row
    // stays. A missing subject is reported as a failure, so the false returned cannot pass for
    // "not deleted".
    bool deleted(const QString& subject)
    {
        auto mails = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMails.DAT"));
        for (mails->first(); !mails->eof(); mails->next())
            if (mails->value(QStringLiteral("Subject")).toString() == subject)
                return mails->value(QStringLiteral("Deleted")).toBool();
        ADD_FAILURE() << "no mail " << subject.toStdString();
        return false;
    }

    QStringList lastNames()
    {
        QStringList names;
        auto users = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("Users.DAT"));
        for (users->first(); !users->eof(); users->next())
            names << users->value(QStringLiteral("LastName")).toString();
        return names;
    }

    std::unique_ptr<TEMailForm> window;
    QStringList reviewed;
};
} // namespace

TEST_F(MergeTest, ThreeMailsWithTheSecondReviewCancelled)
{
    const QString first = addOrderMail(QStringLiteral("Alpha"));
    const QString second = addOrderMail(QStringLiteral("Bravo"));
    const QString third = addOrderMail(QStringLiteral("Charlie"));
    openWindow();
    answerReviews({true, false, true});
    merge();
    EXPECT_EQ(reviewed, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    EXPECT_EQ(lastNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Charlie")}));
    EXPECT_EQ(countOf("Registrations.DAT"), 2);
    EXPECT_TRUE(deleted(first));
    EXPECT_FALSE(deleted(second));
    EXPECT_TRUE(deleted(third));
    // Three mails less the two saved ones: just the cancelled Bravo is still listed.
    EXPECT_EQ(window->grid()->model()->rowCount(), 1);
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::shownTexts().join(u'\n').toStdString();
}

TEST_F(MergeTest, AParserWithoutRulesAndAMailNoParserMatches)
{
    const QString noRules = addOrderMail(QStringLiteral("Delta"), QStringLiteral("empty@example.com"));
    const QString unknown = addOrderMail(QStringLiteral("Echo"), QStringLiteral("someone@example.com"));
    // False has to come first: it deletes nothing, so both mails are still there for the second
    // pass. After true, Echo would be gone.
    for (bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "bug or request saved with Delete Email" : "bug or request not saved");
        MessageBox::clearShown();
        QStringList offered;
        // Stands in for the bug or request dialog, offered for a mail that no parser matches.
        // Returning true makes the merge delete that mail.
        TEMailForm::setMergeHooks({{}, [&](QWidget*, TmeDBISAMTable& mail) {
                                       offered << mail.value(QStringLiteral("Subject")).toString();
                                       return saved;
                                   }});
        openWindow();
        merge();
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("No Rules defined for \"Empty\" Parser")});
        EXPECT_EQ(offered, QStringList{QStringLiteral("Order Echo")});
        EXPECT_FALSE(deleted(noRules));
        EXPECT_EQ(deleted(unknown), saved);
        EXPECT_EQ(countOf("Users.DAT"), 0);
    }
}

TEST_F(MergeTest, AMailThatCannotBecomeATombstoneStaysAndTheOthersGoOn)
{
    // A tombstone of the same server message is kept already: the second one is refused.
    addOrderMail(QStringLiteral("Old"), QStringLiteral("shop@example.com"), QStringLiteral("same-uid"), true);
    const QString blocked =
        addOrderMail(QStringLiteral("Foxtrot"), QStringLiteral("shop@example.com"), QStringLiteral("same-uid"));
    const QString free = addOrderMail(QStringLiteral("Golf"));
    openWindow();
    answerReviews({true, true});
    merge();
    // Old is not reviewed although it was stored first: a mail already deleted is not part of the
    // selection.
    EXPECT_EQ(reviewed, (QStringList{QStringLiteral("Foxtrot"), QStringLiteral("Golf")}));
    EXPECT_FALSE(deleted(blocked));
    EXPECT_TRUE(deleted(free));
    // Foxtrot's sale stays even though its mail could not be marked deleted, so a refused
    // tombstone does not undo the saved order.
    EXPECT_EQ(countOf("Registrations.DAT"), 2) << "both sales were committed";
    EXPECT_EQ(window->grid()->model()->rowCount(), 1);
    EXPECT_FALSE(dm->EMailsTable->isEditing());
}
