/*
 * Opens the reply window on registrations and upgrades in a small store and follows a reply from
 * template through merging, printing and sending to closing. The fixture fills the tables and
 * leaves the data module on the registration and mail account that the window is to use. runWindow
 * starts a timer, opens the window, plays a test's steps inside its modal loop and closes it;
 * results needed later are copied out of the steps. Records written through a separate cursor
 * reach the data module's tables after a refresh, so tests refresh before opening the window. What
 * came of a send is read from the mail servers, the queue and copy tables and the recorded
 * messages.
 */
#include "shell/FrameFixture.h"

#include "base/InternetConnection.h"
#include "customers/gui/RegistrationForm.h"
#include "mailout/MailTestServers.h"
#include "replies/gui/RegReplysForm.h"
#include "replies/gui/ViewReplyForm.h"
#include "shell/ChildWindow.h"
#include "shell/CustomizeForm.h"
#include "shell/HelpWindow.h"
#include "store/StoreError.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMdiArea>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <cctype>
#include <functional>
#include <optional>

using namespace Qt::Literals::StringLiterals;

// Has to stand in the global namespace, outside the unnamed one: gtest finds PrintTo through the
// namespace of the argument's type, and QString's is the global one.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
// Ann's registration turns this into "Dear Ann Buyer, your ID is QV-7788", Bob's upgrade into
// "Dear Bob Other, your ID is QV-9900". The tests spell these results out, so they change together
// with the template.
const QString Template = u"<p>Dear [FirstName] [LastName], your ID is [RegistrationID]</p>"_s;
const QString Subject = u"Your key for [FirstName]"_s;
const QString Signature = u"<p>Sam from Vendor</p>"_s;

// A product "QV1" with two reply templates (one filed as "qv1"), a template of another product, a registration
// of Ann (its product typed "qv1") with an upgrade bought by Bob, each with its own registration ID, and two SMTP
// accounts: "Main" with a signature, current, and "Other" without.
class ViewReplyFormTest : public FrameFixture
{
protected:
    // Records are added in the order of their links: customers first, then the IDs that name a
    // customer, then the registrations and upgrades that name both. Each link is the key that
    // add() returned.
    ViewReplyFormTest()
    {
        add("Products.DAT", {{"ProductNum", u"QV1"_s}, {"ProductName", u"Quill"_s}});
        add("Products.DAT", {{"ProductNum", u"P9"_s}, {"ProductName", u"Nine"_s}});
        ann =
            add("Users.DAT", {{"LastName", u"Buyer"_s}, {"FirstName", u"Ann"_s}, {"EMail", u"ann@customer.example"_s}});
        const int bob =
            add("Users.DAT", {{"LastName", u"Other"_s}, {"FirstName", u"Bob"_s}, {"EMail", u"bob@customer.example"_s}});
        const int annId = add("ProductIDs.DAT", {{"ProductNum", u"QV1"_s},
                                                 {"RegistrationID", u"QV-7788"_s},
                                                 {"InstallPassword", u"pw1"_s},
                                                 {"UserNum", ann}});
        const int bobId = add("ProductIDs.DAT", {{"ProductNum", u"QV1"_s},
                                                 {"RegistrationID", u"QV-9900"_s},
                                                 {"InstallPassword", u"pw2"_s},
                                                 {"UserNum", bob}});
        // An unused ID, so that the filter on unused IDs shows something when it is put back.
        add("ProductIDs.DAT", {{"ProductNum", u"QV1"_s}, {"RegistrationID", u"QV-0001"_s}});
        reg = add("Registrations.DAT", {{"UserNum", ann},
                                        {"ProductID", u"qv1"_s},
                                        {"ProductIDNum", annId},
                                        {"UserName", u"Buyer"_s},
                                        {"ProductName", u"Quill"_s},
                                        {"Quantity", 1},
                                        {"NumUpgrades", 1}});
        // Product P9 has no template, so a reply to this registration leads to the question
        // whether to create one.
        otherReg = add("Registrations.DAT", {{"UserNum", ann},
                                             {"ProductID", u"P9"_s},
                                             {"UserName", u"Buyer"_s},
                                             {"ProductName", u"Nine"_s},
                                             {"Quantity", 1}});
        // Buyer and ID both differ from those of the registration it belongs to, so a merge that
        // read the registration instead would show Ann and QV-7788.
        add("Upgrades.DAT", {{"RegNum", reg}, {"UserNum", bob}, {"ProductID", u"qv1"_s}, {"ProductIDNum", bobId}});
        addTemplate(u"QV1"_s, u"Thanks"_s, Subject, Template);
        addTemplate(u"qv1"_s, u"Second"_s, u"Second subject"_s, u"<p>Second [LastName]</p>"_s);
        // Has to stay out of the window's list, which is expected to hold "Thanks" and "Second"
        // alone.
        addTemplate(u"ZZ"_s, u"Elsewhere"_s, u"Not this"_s, u"<p>Not this</p>"_s);
        const int sig = add("Signatures.DAT", {{"Description", u"Sam"_s}, {"Signature", Signature}});
        addAccount(u"Main"_s, sig);
        addAccount(u"Other"_s, 0);

        // These tables are open already, and most of the records above were written through other
        // cursors, so they are read again before the window relies on them.
        for (TmeDBISAMTable* t : {dm->RegistrationTable, dm->UpgradeTable, dm->ProductIDTable, dm->SMTPTable,
                                  dm->RegReplysLookupTable, dm->UserTable})
            t->refresh();
        // The window takes its sender from the record this table stands on, and the inserts above
        // moved it.
        EXPECT_TRUE(dm->SMTPTable->findKey({u"Main"_s}));
        standOn(reg);
    }
    // These settings are static and would reach into the next test: a canned online state, a print
    // path, picked files or a hook that throws.
    ~ViewReplyFormTest() override
    {
        InternetConnection::setAnswer(std::nullopt);
        TViewReplyForm::setPrintPathForTests(QString());
        TViewReplyForm::clearPickedFilesForTests();
        TViewReplyForm::setBeforeShowForTests({});
    }

    // Works in a cursor of its own, so the data module's tables keep their positions. Gives the
    // new record's auto-increment key, or 0 for a table that has no such field.
    int add(const char* fileName, const Values& values)
    {
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName));
        t->insert();
        put(*t, values);
        t->post();
        const int autoInc = t->definition().autoIncField();
        return autoInc < 0 ? 0 : t->field(autoInc).asInteger();
    }
    // Attachment kind 0 means none; the send cases below switch the "Thanks" template to kind 1 or
    // 2.
    void addTemplate(const QString& product, const QString& description, const QString& subject, const QString& text)
    {
        add("RegistrationReplys.DAT", {{"ProductNum", product},
                                       {"Description", description},
                                       {"EMailSubject", subject},
                                       {"Text", text},
                                       {"EMailAttachment", 0}});
    }
    void addAccount(const QString& description, int sigNum)
    {
        TmeDBISAMTable& smtp = *dm->SMTPTable;
        smtp.insert();
        put(smtp, {{"Description", description},
                   {"Server", u"127.0.0.1"_s},
                   {"Port", 25},
                   {"UserID", u"nobody"_s},
                   {"Address", description.toLower() + u"@vendor.example"_s},
                   {"Name", u"Sam Seller"_s},
                   {"SigNum", sigNum}});
        smtp.fieldByName(u"Password"_s).setText(u"unused"_s);
        ASSERT_TRUE(dm->savePost(smtp));
    }
    // Places both tables that an opening reads: the registration by its key, and the first
    // upgrade, which is the one answered when the window is opened for an upgrade.
    void standOn(int regNum)
    {
        ASSERT_TRUE(dm->RegistrationTable->findKey({regNum}));
        dm->UpgradeTable->first();
    }
    // Changes fields of a record found by its key in a cursor of its own.
    void change(const char* fileName, const char* index, const QVariant& key, const Values& values)
    {
        // The key is looked up in the named index, so the two must fit: "Thanks" goes with
        // "Description", a customer's number with "UserTableIndex1". A key that is not found ends
        // the helper before the edit starts.
        auto t = TmeDBISAMTable::openCursor(dm->database(), QLatin1String(fileName), QLatin1String(index));
        ASSERT_TRUE(t->findKey({key}));
        t->edit();
        put(*t, values);
        t->post();
    }
    // The "Main" SMTP account pointed at a server, as the sends below use it.
    void pointSmtpAt(const QString& server, int port, const QString& user)
    {
        change("SMTP.DAT", "SMTPTableIndex1", u"Main"_s, {{"Server", server}, {"Port", port}, {"UserID", user}});
        // The change was made through another cursor; without this the window could still work
        // with the old server and port.
        dm->SMTPTable->refresh();
    }
    // Its password, saved through the data module's table.
    void setSmtpPassword(const QString& password)
    {
        // Finding the account also leaves it current, so the window opened next sends from "Main".
        ASSERT_TRUE(dm->SMTPTable->findKey({u"Main"_s}));
        dm->SMTPTable->edit();
        dm->SMTPTable->fieldByName(u"Password"_s).setText(password);
        ASSERT_TRUE(dm->savePost(*dm->SMTPTable));
    }

    // The state the window must leave as it found it.
    struct Surroundings
    {
        QString account;
        QString idIndex;
        QString idFilter;
        bool idFiltered;
        int idCount;
        QString replyIndex;
        bool replyRange;
        int replyCount;
        // Defaulted, so a member added to the struct is compared without further work.
        bool operator==(const Surroundings&) const = default;
    };
    // Taken before and after an opening and compared as a whole. The record counts stand beside
    // the names and flags so that a filter or range which is set again but shows other records is
    // noticed too.
    Surroundings surroundings()
    {
        return {dm->SMTPTable->value(u"Description"_s).toString(),
                dm->ProductIDTable->indexName(),
                dm->ProductIDTable->filter(),
                dm->ProductIDTable->filtered(),
                dm->ProductIDTable->recordCount(),
                dm->RegReplysLookupTable->indexName(),
                dm->RegReplysLookupTable->rangeActive(),
                dm->RegReplysLookupTable->recordCount()};
    }

    // Opens the window with open(), runs the steps in it once it is up and closes it with "C&lose". Whether the
    // window came up; openFor's result in *result.
    bool runWindow(const std::function<bool()>& open, const std::function<void(TViewReplyForm&)>& steps,
                   bool* result = nullptr)
    {
        // Still false after open() returns when the window did not come up, because the store
        // failed or the product had no template.
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* w = qobject_cast<TViewReplyForm*>(QApplication::activeModalWidget());
            if (!w || !w->isVisible())
                return;
            // Must come before the steps. They run the event loop, for instance while waiting for
            // activation, and a further tick would start them again in the same window.
            poll.stop();
            seen = true;
            // The offscreen platform may not activate the window by itself, and the focus checks
            // and key presses in the steps need it active.
            w->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            steps(*w);
            QTest::mouseClick(w->closeButton(), Qt::LeftButton);
            // A window that refuses to close would keep open() from returning. Ending it here
            // turns a hang into a failure.
            if (w->isVisible()) {
                ADD_FAILURE() << "C&lose left the window open";
                w->done(QDialog::Rejected);
            }
        });
        poll.start();
        // Blocks for as long as the window is modal; the timer above fires from inside this call.
        const bool opened = open();
        if (result)
            *result = opened;
        return seen;
    }
    bool runWindow(bool upgrade, const std::function<void(TViewReplyForm&)>& steps, bool* result = nullptr)
    {
        // `upgrade` picks the record answered: the current upgrade, or else the current
        // registration.
        return runWindow([this, upgrade] { return TViewReplyForm::openFor(*dm, upgrade, nullptr); }, steps, result);
    }

    static QStringList gridDescriptions(TViewReplyForm& w)
    {
        QStringList texts;
        // Column 2 of the grid holds the description; clickRow aims at the same column.
        for (int row = 0; row < w.grid()->model()->rowCount(); ++row)
            texts << w.grid()->model()->index(row, 2).data().toString();
        return texts;
    }
    // Chooses an account in the list that "&From" opens, by a click on its entry.
    static void chooseAccount(TViewReplyForm& w, const QString& description)
    {
        // Queued before the click below, because that click returns only when the menu has closed
        // again. The timer fires inside the menu's own event loop, where the entry can be clicked.
        QTimer::singleShot(0, [description] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (QAction* a : menu->actions())
                if (a->data().toString() == description) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return;
                }
            // Without an entry to click the menu would stay open and the click that opened it
            // would not return.
            menu->close();
            ADD_FAILURE() << "no entry " << description.toStdString();
        });
        QTest::mouseClick(w.fromButton(), Qt::LeftButton);
        // The offscreen platform leaves no window active after a pop-up closed.
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // The click goes to the viewport, since an item view receives its mouse events there and
    // visualRect counts in viewport coordinates.
    static void clickRow(TViewReplyForm& w, int row)
    {
        const QRect cell = w.grid()->visualRect(w.grid()->model()->index(row, 2));
        QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // The "-" sends the extracted text to standard output. When the program is missing or takes
    // longer than 30 seconds the result is empty, so a check for some text in it fails.
    static QString pdfText(const QString& path)
    {
        QProcess pdftotext;
        pdftotext.start(u"pdftotext"_s, {path, u"-"_s});
        if (!pdftotext.waitForFinished(30000))
            return {};
        // Line breaks and runs of blanks become single blanks, so a sentence wrapped on the page
        // still matches.
        return QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
    }

    int ann = 0;
    int reg = 0;
    int otherReg = 0;
};
} // namespace

TEST_F(ViewReplyFormTest, OpeningsShowTheProductsTemplatesAndPutEverythingBack)
{
    QMdiArea area;
    // The templates window opened by answering Yes becomes a child of this area, and its kind has
    // to be registered to be opened by name. The area is a local, so the pointer is taken back
    // before the test ends.
    ChildWindows::setArea(&area);
    TRegReplysForm::registerWindowKind(*dm);
    const QString pdf = folder.file(u"reply.pdf"_s);
    // Sends the print-out to a file whose text can be read back.
    TViewReplyForm::setPrintPathForTests(pdf);

    const struct Case
    {
        const char* label;
        bool upgrade;
        bool otherProduct;
        bool injectError;
        bool opens;
        QString merged; // the work copy's text after "&Merge"
    } cases[] = {
        {"registration, product number in another case", false, false, false, true,
         u"Dear Ann Buyer, your ID is QV-7788"_s},
        {"upgrade: the upgrade's buyer and ID", true, false, false, true, u"Dear Bob Other, your ID is QV-9900"_s},
        {"no templates: the question, then the templates window", false, true, false, false, QString()},
        {"an error while opening", false, false, true, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        standOn(c.otherProduct ? otherReg : reg);
        MessageBox::clearShown();
        // Read after standOn, so that the comparison covers what the opening itself changes.
        const Surroundings before = surroundings();
        // The hook throws when the window is ready but not yet shown, at which point the tables
        // may already be switched over. The opening has to report the message, give false and
        // still put everything back.
        if (c.injectError)
            TViewReplyForm::setBeforeShowForTests(
                [](TViewReplyForm&) { throw StoreError(1, u"The store failed while the window opened"_s); });
        if (c.otherProduct)
            MessageBox::setNextAnswer(QMessageBox::Yes);
        // Otherwise the text read after printing could be that of the row before.
        QFile::remove(pdf);

        bool result = false;
        const bool seen = runWindow(
            c.upgrade,
            [&](TViewReplyForm& w) {
                EXPECT_EQ(gridDescriptions(w), (QStringList{u"Thanks"_s, u"Second"_s}));
                EXPECT_EQ(w.windowTitle(), u"Reply using Main"_s);
                EXPECT_TRUE(w.signaturePreview()->isVisible());
                EXPECT_EQ(w.signaturePreview()->toPlainText(), u"Sam from Vendor"_s);
                EXPECT_EQ(w.templateText()->toPlainText(),
                          u"Dear [FirstName] [LastName], your ID is [RegistrationID]"_s);

                // Choosing an account moves the data module's own SMTP table, which is why it must
                // stand on "Main" again once the window has closed.
                chooseAccount(w, u"Other"_s);
                EXPECT_EQ(w.windowTitle(), u"Reply using Other"_s);
                EXPECT_FALSE(w.signaturePreview()->isVisible());
                EXPECT_EQ(dm->SMTPTable->value(u"Description"_s).toString(), u"Other"_s);

                QTest::mouseClick(w.mergeButton(), Qt::LeftButton);
                EXPECT_TRUE(w.workCopyShown());
                EXPECT_FALSE(w.templateText()->isVisible());
                EXPECT_EQ(w.workCopy()->toPlainText(), c.merged);
                // A merge that filled every field leaves the caret at the start, ready for
                // editing.
                EXPECT_EQ(w.workCopy()->textCursor().position(), 0);
                EXPECT_TRUE(w.workCopy()->hasFocus());
                EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::lastText().toStdString();

                QTest::mouseClick(w.printButton(), Qt::LeftButton);
                const QString printed = pdfText(pdf);
                EXPECT_TRUE(printed.contains(c.merged)) << printed.toStdString();
                EXPECT_FALSE(printed.contains(u"[FirstName]"_s)) << printed.toStdString();

                // Another template shows its own text again, unmerged.
                clickRow(w, 1);
                EXPECT_FALSE(w.workCopyShown());
                EXPECT_EQ(w.templateText()->toPlainText(), u"Second [LastName]"_s);
            },
            &result);
        EXPECT_EQ(seen, c.opens);
        EXPECT_EQ(result, c.opens);
        // Checked for each row, including those whose window did not open: a question or an error
        // on the way must not leave an index, filter or account switched.
        EXPECT_EQ(surroundings(), before);
        EXPECT_EQ(dm->SMTPTable->value(u"Description"_s).toString(), u"Main"_s);
        if (c.otherProduct) {
            EXPECT_EQ(MessageBox::shownTexts(),
                      QStringList{u"You need to create a Reply for Product #P9, Do you want to Add One Now?"_s});
            ASSERT_NE(ChildWindows::find(u"TRegReplysForm"_s), nullptr);
            // Answering Yes starts a new template at once. Closing the window has to abandon it,
            // which the Browse state checked after the loop confirms.
            EXPECT_EQ(dm->RegReplysTable->state(), TableState::Insert);
            ChildWindows::find(u"TRegReplysForm"_s)->closeWindow();
            QCoreApplication::processEvents();
        } else if (c.injectError) {
            EXPECT_EQ(MessageBox::shownTexts(), QStringList{u"The store failed while the window opened"_s});
            // Removed at once, so that a row added behind this one would open normally.
            TViewReplyForm::setBeforeShowForTests({});
        }
    }
    EXPECT_EQ(dm->RegReplysTable->state(), TableState::Browse);
    ChildWindows::setArea(nullptr);
    ChildWindows::clearRegistry();
}

TEST_F(ViewReplyFormTest, MergeFillsVersionsAndIdsOrStopsWithItsMessage)
{
    // The registration stores the version's key, not its label, so the merge has to look the
    // number up to arrive at "2.5".
    const int version = add("Versions.DAT", {{"ProductIndex", 1}, {"Version", u"2.5"_s}});
    change("Registrations.DAT", "RegistrationTableIndex1", reg, {{"CurrVersionNum", version}});
    dm->RegistrationTable->refresh();
    // Refreshing may move the table, and the window answers the record it stands on.
    standOn(reg);
    const struct
    {
        const char* label;
        QString text;
        QString message;
        QString shown;
        // Where the caret ends up. With an unknown field it stands at that field: in "Hi Ann
        // [Nickname] [LastName]" the bracket is character 7, counted in the text already merged up
        // to there. The fields behind it stay unfilled.
        int caret;
    } cases[] = {
        {"version label, password, buyer's address", u"<p>[CurrVersion] [installpassword] [EMail]</p>"_s, QString(),
         u"2.5 pw1 ann@customer.example"_s, 0},
        {"no fields", u"<p>Thank you</p>"_s, u"No Tokens Found"_s, u"Thank you"_s, 0},
        {"unknown field", u"<p>Hi [FirstName] [Nickname] [LastName]</p>"_s, u"This Token not found"_s,
         u"Hi Ann [Nickname] [LastName]"_s, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // All rows rewrite the same template. "Thanks" is the one selected when the window opens,
        // so no row has to be clicked.
        change("RegistrationReplys.DAT", "Description", u"Thanks"_s, {{"Text", c.text}});
        dm->RegReplysLookupTable->refresh();
        MessageBox::clearShown();
        EXPECT_TRUE(runWindow(false, [&](TViewReplyForm& w) {
            QTest::mouseClick(w.mergeButton(), Qt::LeftButton);
            // An empty message in the row means that none may be shown.
            EXPECT_EQ(MessageBox::shownTexts(), c.message.isEmpty() ? QStringList{} : QStringList{c.message});
            EXPECT_EQ(w.workCopy()->toPlainText(), c.shown);
            EXPECT_EQ(w.workCopy()->textCursor().position(), c.caret);
        }));
    }
}

TEST_F(ViewReplyFormTest, PlacementIsKept)
{
    EXPECT_TRUE(runWindow(false, [](TViewReplyForm& w) {
        w.resize(700, 640);
        w.splitter()->setSizes({120, 400});
        // Lets the new size reach the layout before the window closes and its placement is stored.
        QCoreApplication::processEvents();
    }));
    const IniFile& ini = settings.ini();
    EXPECT_EQ(ini.readInteger(u"TViewReplyForm"_s, u"Width"_s, 0), 700);
    EXPECT_EQ(ini.readInteger(u"TViewReplyForm"_s, u"Height"_s, 0), 640);
    const int pos = int(ini.readInteger(u"TViewReplyForm"_s, u"SplitterPos"_s, 0));
    // Compared with the number that was set, so the second opening below is measured against a
    // known position.
    EXPECT_EQ(pos, 120);
    EXPECT_TRUE(runWindow(false, [pos](TViewReplyForm& w) {
        EXPECT_EQ(w.size(), QSize(700, 640));
        EXPECT_EQ(w.splitter()->sizes().value(0), pos);
    }));
}

TEST_F(ViewReplyFormTest, HelpShowsTheWindowsPage)
{
    // Registers the help pages by hand: when resources are linked in from a static library, the
    // linker may drop their automatic registration.
    Q_INIT_RESOURCE(replies_help);
    EXPECT_TRUE(runWindow(false, [](TViewReplyForm& w) {
        QTest::mouseClick(w.helpButton(), Qt::LeftButton);
        // Inside the steps a failed ASSERT leaves just this lambda, so runWindow still closes the
        // reply window. The checks below it use the pointer and need it to be set.
        ASSERT_TRUE(QTest::qWaitFor([] { return HelpWindow::current() && HelpWindow::current()->isVisible(); }));
        EXPECT_EQ(HelpWindow::current()->browser()->source(), QUrl(u"qrc:/help/TViewReplyForm.html"_s));
        EXPECT_EQ(HelpWindow::current()->browser()->documentTitle(), u"Reply"_s);
    }));
    HelpWindow::closeAll();
}

namespace {
// Where the attachment comes from: a file named in the template (static) or one picked while
// sending (dynamic), each once with a file and once without.
enum class Attach
{
    None,
    StaticFile,
    StaticMissing,
    DynamicPicked,
    DynamicNone
};
// Sent reaches the server and leaves a copy in EMails.DAT. Queued reaches no server and leaves a
// record in EmailsToSend.DAT. Refused leaves neither.
enum class Outcome
{
    Sent,
    Queued,
    Refused
};
// The defaults describe a send that succeeds, unmerged, as HTML and without attachment, so a row
// names just what differs. Designated initialisers must keep the order of these members.
struct SendCase
{
    const char* label;
    bool merge = false;
    bool plain = false;
    Attach attach = Attach::None;
    bool buyerAddress = true;
    bool server = true;
    bool online = true;
    bool rightPassword = true;
    bool tlsServer = true;
    Outcome outcome = Outcome::Sent;
    // The texts shown: "%1" stands for the missing file's path; "a*b" for a text starting with a and holding b.
    QStringList messages{};
    // Left empty, the exact text is not compared; the signature is still looked for.
    QString bodyText{}; // the text part or the HTML part's text, signature included
};

// Shares the unnamed namespace with SendCase, where gtest looks for it; failures then name the
// case instead of dumping its bytes.
void PrintTo(const SendCase& c, std::ostream* os)
{
    *os << c.label;
}

const QString Offline = u"You are Offline, Email(s) Queued for future send from Email Screen."_s;

// Being offline and a refused log-in both queue the reply, the latter with two messages in this
// order: the server's answer, then the offline text. A server without STARTTLS counts as a refusal
// instead, and nothing is queued.
const SendCase SendCases[] = {
    {.label = "merged, HTML", .merge = true, .bodyText = u"Dear Ann Buyer, your ID is QV-7788\n\n\nSam from Vendor"_s},
    {.label = "unmerged, plain text",
     .plain = true,
     .bodyText = u"Dear [FirstName] [LastName], your ID is [RegistrationID]\n\n\nSam from Vendor"_s},
    {.label = "static attachment", .merge = true, .plain = true, .attach = Attach::StaticFile},
    {.label = "dynamic attachment", .merge = true, .attach = Attach::DynamicPicked},
    {.label = "missing static file",
     .attach = Attach::StaticMissing,
     .outcome = Outcome::Refused,
     .messages = {u"Attachment %1 not found"_s}},
    {.label = "no dynamic file picked",
     .attach = Attach::DynamicNone,
     .outcome = Outcome::Refused,
     .messages = {u"No attachment was picked"_s}},
    {.label = "buyer without address",
     .buyerAddress = false,
     .outcome = Outcome::Refused,
     .messages = {u"No Send To Email Address is Present"_s}},
    {.label = "account without server",
     .server = false,
     .outcome = Outcome::Refused,
     .messages = {u"No SMTP Outgoing Email Server has been defined"_s}},
    {.label = "offline",
     .merge = true,
     .attach = Attach::StaticFile,
     .online = false,
     .outcome = Outcome::Queued,
     .messages = {Offline}},
    {.label = "wrong password",
     .merge = true,
     .rightPassword = false,
     .outcome = Outcome::Queued,
     .messages = {u"Main => *credentials invalid"_s, Offline}},
    {.label = "server without STARTTLS: shown, not queued",
     .merge = true,
     .tlsServer = false,
     .outcome = Outcome::Refused,
     .messages = {u"*does not offer STARTTLS"_s}},
};

class ViewReplySendTest : public ViewReplyFormTest, public ::testing::WithParamInterface<SendCase>
{
};
} // namespace

TEST_P(ViewReplySendTest, SendsOrQueuesOrRefuses)
{
    REQUIRE_MAIL_SERVERS(servers);
    const SendCase& c = GetParam();
    // The test server's certificate is made known as trusted, so that the TLS connection to it can
    // be verified.
    settings.trustedCAFile = servers->certificate();
    settings.sendPlainText = c.plain;
    // Needed for the count of copies in EMails.DAT that is checked after a send.
    settings.saveToOutMailBox = true;
    InternetConnection::setAnswer(c.online);

    // An empty host stands for an account without server. The second port belongs to the server
    // that does not offer STARTTLS.
    pointSmtpAt(c.server ? servers->host() : QString(), c.tlsServer ? servers->smtpPort() : servers->smtpHeloPort(),
                servers->user());
    // The ASSERTs inside the helper end the helper alone; this wrapper makes them end the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(setSmtpPassword(c.rightPassword ? servers->password() : u"not-it"_s));
    if (!c.buyerAddress)
        change("Users.DAT", "UserTableIndex1", ann, {{"EMail", QVariant()}});

    // A file of every byte value, so that any change on the way shows.
    const QString file = folder.file(u"licence pack.bin"_s);
    // 512 bytes run through 0 to 255 twice, so NUL, CR and LF are among them and would reveal any
    // treatment as text.
    QByteArray bytes;
    for (int i = 0; i < 512; ++i)
        bytes.append(char(i % 256));
    {
        // The block closes the file, and with that writes it out, before the send reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const QString missing = folder.file(u"gone.bin"_s);
    // The kind as the template stores it: 0 for none, 1 for a file named in the template, 2 for
    // one picked while sending. Both dynamic cases are kind 2 and differ in what the picker
    // returns.
    const int kind = c.attach == Attach::StaticFile || c.attach == Attach::StaticMissing ? 1
                     : c.attach == Attach::None                                          ? 0
                                                                                         : 2;
    change("RegistrationReplys.DAT", "Description", u"Thanks"_s,
           {{"EMailAttachment", kind},
            {"EMailAttachmentFile", c.attach == Attach::StaticFile      ? file
                                    : c.attach == Attach::StaticMissing ? missing
                                                                        : QString()}});
    // Stands in for the file dialog. An empty list is set on purpose in the other case: it plays a
    // dialog left without a choice.
    if (c.attach == Attach::DynamicPicked)
        TViewReplyForm::setPickedFilesForTests({file});
    else if (c.attach == Attach::DynamicNone)
        TViewReplyForm::setPickedFilesForTests({});
    dm->RegReplysLookupTable->refresh();

    // Messages from earlier tests may be there already, so the new ones are counted from this
    // number.
    const qsizetype receivedBefore = servers->received().size();
    const QString transcript = folder.path() + u"/Logs/SMTPEmailLog.txt"_s;
    // Whatever transcript exists after the send then belongs to this send.
    QFile::remove(transcript);
    bool sendEnabledAfter = false;
    QString textAfter;
    EXPECT_TRUE(runWindow(false, [&](TViewReplyForm& w) {
        if (c.merge)
            QTest::mouseClick(w.mergeButton(), Qt::LeftButton);
        // Cleared after the merge, so that the messages compared below are those of the send.
        MessageBox::clearShown();
        QTest::mouseClick(w.sendButton(), Qt::LeftButton);
        // Read while the window is still up. Both buttons must work again after a failure as well
        // as after a success.
        sendEnabledAfter = w.sendButton()->isEnabled() && w.closeButton()->isEnabled();
        // Without a merge no work copy exists on screen, and the template itself is what was sent.
        // In both cases the text must be as it was, without the signature that goes into the mail.
        textAfter = w.workCopyShown() ? w.workCopy()->toPlainText() : w.templateText()->toPlainText();
    }));
    EXPECT_TRUE(sendEnabledAfter);
    EXPECT_EQ(textAfter, c.merge ? u"Dear Ann Buyer, your ID is QV-7788"_s
                                 : u"Dear [FirstName] [LastName], your ID is [RegistrationID]"_s);

    const QList<QJsonObject> received = servers->received();
    auto queued = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s);
    auto copies = TmeDBISAMTable::openCursor(dm->database(), u"EMails.DAT"_s);
    // Ends the test on a wrong count, because the checks below read the last message received.
    ASSERT_EQ(received.size(), receivedBefore + (c.outcome == Outcome::Sent ? 1 : 0));
    EXPECT_EQ(queued->recordCount(), c.outcome == Outcome::Queued ? 1 : 0);
    EXPECT_EQ(copies->recordCount(), c.outcome == Outcome::Sent ? 1 : 0);
    // A queued message leaves no transcript; a refusal before any connection has none to write.
    if (c.tlsServer) {
        EXPECT_EQ(QFile::exists(transcript), c.outcome == Outcome::Sent);
    }

    const QStringList shown = MessageBox::shownTexts();
    // The loop below indexes both lists together, so their lengths have to agree first.
    ASSERT_EQ(shown.size(), c.messages.size()) << shown.join(u" | "_s).toStdString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // "Main => *credentials invalid" is split at the star, position 8: the text must start
        // with "Main => " and hold "credentials invalid". With the star in front the first half is
        // empty and matches any text.
        if (const qsizetype star = c.messages[i].indexOf(u'*'); star >= 0) {
            EXPECT_TRUE(shown[i].startsWith(c.messages[i].left(star))) << shown[i].toStdString();
            EXPECT_TRUE(shown[i].contains(c.messages[i].mid(star + 1))) << shown[i].toStdString();
        } else {
            // arg() is called just for texts with a placeholder, since Qt prints a warning when
            // there is none to replace.
            EXPECT_EQ(shown[i], c.messages[i].contains(u"%1"_s) ? c.messages[i].arg(missing) : c.messages[i]);
        }
    }

    const QStringList attachments =
        c.attach == Attach::StaticFile || c.attach == Attach::DynamicPicked ? QStringList{file} : QStringList{};
    if (c.outcome == Outcome::Sent) {
        const QJsonObject got = received.last();
        EXPECT_EQ(got[u"to"_s].toString(), u"Ann Buyer <ann@customer.example>"_s);
        EXPECT_EQ(got[u"from"_s].toString(), u"Sam Seller <main@vendor.example>"_s);
        EXPECT_EQ(got[u"subject"_s].toString(), Subject);
        QString text;
        QList<QByteArray> files;
        QStringList types;
        for (const QJsonValue p : got[u"parts"_s].toArray()) {
            const QByteArray data = servers->receivedFile(p[u"file"_s].toString());
            // A part with a file name is an attachment; the others are forms of the body. The name
            // must arrive with its blank and without the folder it came from.
            if (!p[u"filename"_s].toString().isEmpty()) {
                files << data;
                EXPECT_EQ(p[u"filename"_s].toString(), u"licence pack.bin"_s);
                continue;
            }
            // HTML goes out with a plain alternative beside it.
            const QString type = p[u"content_type"_s].toString();
            types << type;
            // An HTML reply is judged by its HTML part; its plain alternative is skipped so that
            // it cannot replace the text already read. A plain reply loses the CR of its mail line
            // ends before the comparison.
            QTextDocument document;
            if (type == u"text/html"_s)
                document.setHtml(QString::fromUtf8(data));
            else if (c.plain)
                document.setPlainText(QString::fromUtf8(data).remove(u'\r'));
            else
                continue;
            text = document.toPlainText();
        }
        EXPECT_EQ(types.contains(u"text/html"_s), !c.plain) << types.join(u' ').toStdString();
        if (!c.bodyText.isEmpty()) {
            EXPECT_EQ(text.trimmed(), c.bodyText);
        }
        EXPECT_TRUE(text.contains(u"Sam from Vendor"_s)) << text.toStdString();
        // Byte for byte, and exactly one file: a second or missing part would fail too.
        EXPECT_EQ(files, attachments.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{bytes});
    }
    if (c.outcome == Outcome::Queued) {
        queued->first();
        EXPECT_EQ(queued->value(u"SMTPDescription"_s).toString(), u"Main"_s);
        EXPECT_EQ(queued->value(u"ToName"_s).toString(), u"Ann Buyer"_s);
        EXPECT_EQ(queued->value(u"ToAddress"_s).toString(), u"ann@customer.example"_s);
        EXPECT_EQ(queued->value(u"SenderAddress"_s).toString(), u"main@vendor.example"_s);
        EXPECT_EQ(queued->value(u"Subject"_s).toString(), Subject);
        // The queue keeps the path of the file, not its contents, with one path to a line.
        EXPECT_EQ(queued->value(u"Attached"_s).toString(), attachments.join(u'\n'));
        QTextDocument document;
        document.setHtml(queued->value(u"Text"_s).toString());
        // Fixed text rather than the row's, because both rows that queue are merged and sent as
        // HTML. The signature is part of what is queued.
        EXPECT_EQ(document.toPlainText(), u"Dear Ann Buyer, your ID is QV-7788\n\n\nSam from Vendor"_s);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewReplySendTest, ::testing::ValuesIn(SendCases),
                         [](const ::testing::TestParamInfo<SendCase>& info) {
                             // Test names may hold letters, digits and underscores. "merged, HTML"
                             // becomes "merged__HTML", so two labels that differ in punctuation
                             // alone would clash.
                             std::string name = info.param.label;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// During a send "C&lose", a click on it and Escape all wait: checked from inside the SMTP exchange (the transport
// runs the event loop while it waits for the server), for a send and for a refused log-in that queues.
TEST_F(ViewReplyFormTest, CloseWaitsWhileTheReplyIsSent)
{
    REQUIRE_MAIL_SERVERS(servers);
    settings.trustedCAFile = servers->certificate();
    InternetConnection::setAnswer(true);
    pointSmtpAt(servers->host(), servers->smtpPort(), servers->user());

    const struct Case
    {
        const char* label;
        bool rightPassword;
        int received;
        int queued;
    } cases[] = {
        {"sent", true, 1, 0},
        {"log-in refused: queued", false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NO_FATAL_FAILURE(setSmtpPassword(c.rightPassword ? servers->password() : u"not-it"_s));
        // The rows share one store and one server, so both counts are taken anew for each row.
        const int queuedBefore = TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s)->recordCount();
        const qsizetype receivedBefore = servers->received().size();

        // These four start with the values that fail, so a send that finishes before the timer has
        // looked inside does not pass unnoticed.
        bool checkedInside = false;
        bool closeEnabledInside = true;
        bool openAfterCloseInside = false;
        bool closeEnabledAfter = false;
        EXPECT_TRUE(runWindow(false, [&](TViewReplyForm& w) {
            QTest::mouseClick(w.mergeButton(), Qt::LeftButton);
            QTimer during;
            // Fires whenever the event loop has nothing else to do, which gives it a turn during
            // even a short exchange.
            during.setInterval(0);
            QObject::connect(&during, &QTimer::timeout, [&] {
                // Only once the send has begun.
                if (w.sendButton()->isEnabled())
                    return;
                // One look is enough, and stopping first keeps the timer from firing again out of
                // the click or key press below.
                during.stop();
                checkedInside = true;
                closeEnabledInside = w.closeButton()->isEnabled();
                QTest::mouseClick(w.closeButton(), Qt::LeftButton);
                // Tried separately from the button: a dialog rejects itself on Escape by default,
                // even when its close button is disabled.
                QTest::keyClick(&w, Qt::Key_Escape);
                openAfterCloseInside = w.isVisible();
            });
            // Has to run before the click on Send, which does not return until the exchange is
            // over.
            during.start();
            QTest::mouseClick(w.sendButton(), Qt::LeftButton);
            during.stop();
            // Runs after the exchange. Closing must be possible again, or runWindow's own click on
            // the button would fail.
            closeEnabledAfter = w.closeButton()->isEnabled() && w.sendButton()->isEnabled();
        }));
        EXPECT_TRUE(checkedInside);
        EXPECT_FALSE(closeEnabledInside);
        EXPECT_TRUE(openAfterCloseInside);
        EXPECT_TRUE(closeEnabledAfter);
        EXPECT_EQ(servers->received().size(), receivedBefore + c.received);
        EXPECT_EQ(TmeDBISAMTable::openCursor(dm->database(), u"EmailsToSend.DAT"_s)->recordCount(),
                  queuedBefore + c.queued);
    }
}

// "&From" with no SMTP account asks to add one and never opens an empty list: No leaves everything as it was;
// Yes opens Customize on its outgoing-mail tab alone, and an account added there is the one the window uses.
TEST_F(ViewReplyFormTest, FromWithoutAccountsOffersToAddOne)
{
    {
        // The fixture's two accounts are removed through a separate cursor, and the block closes
        // it before the data module's table is refreshed.
        auto accounts = TmeDBISAMTable::openCursor(dm->database(), u"SMTP.DAT"_s);
        while (!accounts->isEmpty()) {
            // Goes back to the first record for each deletion, so the loop does not depend on
            // where a deletion leaves the cursor.
            accounts->first();
            accounts->deleteRecord();
        }
    }
    dm->SMTPTable->refresh();
    const int sig = add("Signatures.DAT", {{"Description", u"New one"_s}, {"Signature", u"<p>Added later</p>"_s}});

    // The order of the rows counts: Yes adds an account that stays in the store, so the row that
    // answers No has to come first.
    const struct Case
    {
        const char* label;
        QMessageBox::StandardButton answer;
        bool customizeOpens;
        QString title;
        bool signature;
    } cases[] = {
        {"No", QMessageBox::No, false, u"Reply"_s, false},
        {"Yes, an account added", QMessageBox::Yes, true, u"Reply using Added"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<bool> visibleTabs;
        bool menuOpened = false;
        QString title;
        bool signature = false;
        QStringList shown;
        EXPECT_TRUE(runWindow(false, [&](TViewReplyForm& w) {
            EXPECT_EQ(w.windowTitle(), u"Reply"_s);
            EXPECT_FALSE(w.signaturePreview()->isVisible());
            // Customize comes up modal above the reply window; the account is added through the cursor it edits.
            QTimer poll;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                // Noted on each tick before anything else, since an account list that opens here,
                // even briefly, would be wrong.
                if (QApplication::activePopupWidget())
                    menuOpened = true;
                auto* customize = qobject_cast<TCustomizeForm*>(QApplication::activeModalWidget());
                // Until Customize appears, the modal window found is the reply window itself, and
                // the timer keeps waiting.
                if (!customize)
                    return;
                poll.stop();
                for (int i = 0; i < customize->tabs()->count(); ++i)
                    visibleTabs << customize->tabs()->isTabVisible(i);
                // Adding it through this table leaves the new account current, and the reply
                // window must take it up when Customize closes.
                TmeDBISAMTable& smtp = *dm->SMTPTable;
                smtp.insert();
                put(smtp, {{"Description", u"Added"_s},
                           {"Server", u"smtp.vendor.invalid"_s},
                           {"Address", u"added@vendor.example"_s},
                           {"Name", u"Sam Seller"_s},
                           {"SigNum", sig}});
                EXPECT_TRUE(dm->savePost(smtp));
                QTest::keyClick(customize, Qt::Key_Escape);
                // A Customize window that ignored Escape would hold up the click on "&From";
                // ending it here lets the test go on and fail.
                if (customize->isVisible()) {
                    ADD_FAILURE() << "Customize stayed open";
                    customize->done(QDialog::Rejected);
                }
            });
            poll.start();
            MessageBox::clearShown();
            MessageBox::setNextAnswer(c.answer);
            QTest::mouseClick(w.fromButton(), Qt::LeftButton);
            // With the answer No Customize does not appear, so the timer is still running at this
            // point.
            poll.stop();
            if (QApplication::activePopupWidget()) {
                menuOpened = true;
                QApplication::activePopupWidget()->close();
            }
            // Title and preview are copied while the window is open; after runWindow returns it is
            // gone.
            shown = MessageBox::shownTexts();
            title = w.windowTitle();
            signature = w.signaturePreview()->isVisible();
        }));
        EXPECT_EQ(shown, QStringList{u"No SMTP Records, Do you want to Add One Now?"_s});
        EXPECT_FALSE(menuOpened);
        // The list is filled inside Customize alone, so an empty one means that it did not open.
        EXPECT_EQ(!visibleTabs.isEmpty(), c.customizeOpens);
        if (c.customizeOpens) {
            // Eight tabs, of which just the fifth, index 4, may be visible.
            EXPECT_EQ(visibleTabs, (QList<bool>{false, false, false, false, true, false, false, false}));
        }
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(signature, c.signature);
    }
}

// "Repl&y" in the registrations window: the reply to the registration, merged, arrives at the server.
TEST_F(ViewReplyFormTest, ReplyFromTheRegistrationsWindowArrives)
{
    REQUIRE_MAIL_SERVERS(servers);
    settings.trustedCAFile = servers->certificate();
    InternetConnection::setAnswer(true);
    pointSmtpAt(servers->host(), servers->smtpPort(), servers->user());
    ASSERT_NO_FATAL_FAILURE(setSmtpPassword(servers->password()));

    TRegistrationForm window(*dm);
    window.resize(700, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The reply goes to the record the table stands on. It is placed after the window is up, so
    // that opening the window cannot move it away again.
    ASSERT_TRUE(dm->RegistrationTable->findKey({reg}));
    // A disabled button would ignore the shortcut, and the steps below would simply not run.
    ASSERT_TRUE(window.BuildReply()->isEnabled());

    const qsizetype before = servers->received().size();
    EXPECT_TRUE(runWindow(
        [&] {
            // Alt+Y is the shortcut in "Repl&y". The key press returns once the reply window has
            // closed, so runWindow's timer plays the steps during it. The true that follows is not
            // looked at, as no result pointer is passed.
            QTest::keyClick(&window, Qt::Key_Y, Qt::AltModifier);
            return true;
        },
        [&](TViewReplyForm& w) {
            EXPECT_FALSE(w.windowTitle().isEmpty());
            QTest::mouseClick(w.mergeButton(), Qt::LeftButton);
            QTest::mouseClick(w.sendButton(), Qt::LeftButton);
        }));
    const QList<QJsonObject> received = servers->received();
    // Ends the test when nothing arrived, before last() is called on the list; the recorded
    // messages are printed to tell why.
    ASSERT_EQ(received.size(), before + 1) << MessageBox::shownTexts().join(u" | "_s).toStdString();
    EXPECT_EQ(received.last()[u"to"_s].toString(), u"Ann Buyer <ann@customer.example>"_s);
    QByteArray html;
    // Joins the contents of all parts, so the ID is found whether it stands in the plain or the
    // HTML form.
    for (const QJsonValue p : received.last()[u"parts"_s].toArray())
        html += servers->receivedFile(p[u"file"_s].toString());
    EXPECT_TRUE(html.contains("QV-7788")) << html.toStdString();
}
