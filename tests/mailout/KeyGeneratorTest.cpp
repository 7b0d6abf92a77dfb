/*
 * Checks how KeyGenerator picks a certificate and makes a key, by running it against files,
 * database records and modal prompts that each test sets up. The KeyGenerator field of a product
 * picks the path: 3 leads through the certificate and values prompts to a loaded library, 2
 * through a command line prompt to a started program, 0 and 1 to nothing. The calls block while a
 * prompt is open, so a KeyGenPromptDriver must live before the call and answers from its timer.
 * Results are read back from the returned key, the messages shown, and the text that the test
 * library or the script leaves in the test folder. The loaded library is shared by all calls, so
 * the fixture releases it after each of its tests.
 */
#include "shell/FrameFixture.h"
#include "shell/MainFormFixture.h"

#include "KeyGenPromptDriver.h"
#include "mailout/KeyGenLibrary.h"
#include "mailout/gui/KeyGenPromptForm.h"
#include "mailout/gui/KeyGenerator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Sets only the number, so generate takes the buyer's names from the user record; the review cases
// fill reviewBox instead.
KeyGenBuyer stored(int userNum)
{
    KeyGenBuyer buyer;
    buyer.userNum = userNum;
    return buyer;
}

// A real click goes through the form's own button handling. If it does not close the prompt, the
// driver reports that after 3 seconds.
void clickSave(TGetKeyGenPromptForm& form)
{
    QTest::mouseClick(form.saveButton(), Qt::LeftButton);
}

// The signature matches the driver's Action, so this can be put in a list of actions without a
// lambda.
void clickCancel(TGetKeyGenPromptForm& form)
{
    QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
}

// The sections are numbered from 0, so the list row and the certificate number agree: Site is row
// 2 and number 2. Basic has no SignatureLevel, while Pro has 4 and Site 6, which lets a test tell
// from the level which one was taken.
const char* const threeCertificates = "[Project]\r\n"
                                      "CertificateCount=3\r\n"
                                      "[Project#Certificate0]\r\n"
                                      "Name=Basic\r\n"
                                      "[Project#Certificate1]\r\n"
                                      "Name=Pro\r\n"
                                      "SignatureLevel=4\r\n"
                                      "[Project#Certificate2]\r\n"
                                      "Name=Site\r\n"
                                      "SignatureLevel=6\r\n";

// Gives each test a record file of its own and the helpers that build generator folders, project
// files, users and products.
class KeyGeneratorTest : public FrameFixture
{
protected:
    KeyGeneratorTest()
    {
        // The path reaches the test library through the environment, so it has to be set before a
        // test makes its first key.
        recordPath = folder.file(QStringLiteral("codegen-record.txt"));
        qputenv("QUORVANE_CODEGEN_RECORD", recordPath.toUtf8());
    }
    ~KeyGeneratorTest() override
    {
        // The library outlives the fixture object. Left loaded, it would make the next test's
        // isLoaded() checks fail and its own variant would not be read. The base class, with the
        // folder, is destroyed only after this body.
        KeyGenerator::releaseLibrary();
        qunsetenv("QUORVANE_CODEGEN_RECORD");
    }

    // The file is closed when the function returns, so the caller can hand the path on at once,
    // even from inside a product's value list.
    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = folder.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // A generator folder holding one variant of the test library.
    QString generatorFolder(const char* variant, const QString& name)
    {
        const QString generator = folder.file(name);
        EXPECT_TRUE(QDir().mkpath(generator + QStringLiteral("/CodeGen")));
        placeLibrary(variant, generator);
        return generator;
    }
    // Also used to swap the library of a generator folder that is already in use.
    static void placeLibrary(const char* variant, const QString& generator)
    {
        const QString source =
            QStringLiteral(QUORVANE_CODEGEN_DIR "/%1/CodeGen/libCodeGen.so").arg(QLatin1String(variant));
        // QFile::copy refuses to write over an existing file, so the old one has to go first.
        // Removing it only unlinks the name: a library already loaded from it stays usable, which
        // the load-once test depends on.
        QFile::remove(KeyGenLibrary::libraryPath(generator));
        EXPECT_TRUE(QFile::copy(source, KeyGenLibrary::libraryPath(generator))) << source.toStdString();
    }

    // A missing file gives an empty list and so stands for "the library was not called". The calls
    // are in the order they were made, one per line; the empty piece after the last line end is
    // skipped.
    QStringList recorded() const
    {
        QFile file(recordPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The record grows over a whole test, so a loop that compares exact calls clears it for each
    // case.
    void clearRecord() const { QFile::remove(recordPath); }

    // Reads the number right after adding, while the table still stands on the new record.
    int addUser(const Values& values)
    {
        addRecord(*dm->UserTable, values);
        return dm->UserTable->value(QStringLiteral("UserNum")).toInt();
    }
    // Fills in the fields a product needs beside the ones under test. The kind is 3 for the
    // library, 2 for the custom program, and 0 or 1 for products that get no key here.
    void addProduct(const QString& num, int kind, const Values& values)
    {
        Values all{{"ProductNum", num},
                   {"ProductName", QStringLiteral("Product ") + num},
                   {"Version", "1.0"},
                   {"RegID", "A-1"},
                   {"KeyGenerator", kind}};
        all += values;
        addRecord(*dm->ProductTable, all);
    }

    QString recordPath;
};

// ---- ChooseCertificate ----

TEST_F(KeyGeneratorTest, ChooseCertificateTakesOrAsksAsTheProjectAndCurrentNameSay)
{
    // Three projects cover the three outcomes: no certificate gives a message, a single one is
    // taken unasked, and several may need the prompt.
    const QString none = writeFile(QStringLiteral("none.arm"), "[Project]\r\nCertificateCount=0\r\n");
    const QString one = writeFile(QStringLiteral("one.arm"), "[Project]\r\nCertificateCount=1\r\n"
                                                             "[Project#Certificate0]\r\nName=Only\r\n");
    const QString three = writeFile(QStringLiteral("three.arm"), threeCertificates);
    // NoPrompt is also an expectation. Should a prompt show all the same, the default branch below
    // cancels it, and the check of driver.shown() then fails.
    enum Act
    {
        NoPrompt,
        DoubleClickThird,
        SaveByEnter,
        Cancel
    };
    const struct
    {
        const char* label;
        QString project;
        // The name is matched with its letter case: "pro" does not find "Pro", so that case asks
        // from row 0 even though keepCurrent is set.
        QString current;
        // Skips the prompt only when the current name is found. Without it a found name merely
        // decides the start row.
        bool keepCurrent;
        Act act;
        // Compared only when a prompt was shown; the -1 in the other cases is a filler.
        int preselected;  // the row the prompt starts on
        QString expected; // empty: nothing taken
        QString message;
    } cases[] = {
        {"no certificates", none, "Basic", false, NoPrompt, -1, "", "There are no Certificates"},
        {"missing project reads as none", folder.file("gone.arm"), "", true, NoPrompt, -1, "",
         "There are no Certificates"},
        {"one, while the product names another", one, "Pro", false, NoPrompt, -1, "Only", ""},
        {"several, keep current found", three, "Site", true, NoPrompt, -1, "Site", ""},
        {"several, current found but not kept: asked, starting on it", three, "Pro", false, SaveByEnter, 1, "Pro", ""},
        {"several, keep current not found: asked from the first", three, "pro", true, DoubleClickThird, 0, "Site", ""},
        {"several, cancelled", three, "Pro", false, Cancel, 1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Shown messages add up across calls, so each case has to start from an empty list to
        // compare it whole.
        MessageBox::clearShown();
        // No case expects -2, so a start row that was not read cannot pass for a right one.
        int startRow = -2;
        QStringList listed;
        KeyGenPromptDriver driver([&](TGetKeyGenPromptForm& form) {
            // Must be read before the clicks below, which move the selection.
            startRow = form.selectedCertificate();
            for (int i = 0; i < form.certificateList()->count(); ++i)
                listed << form.certificateList()->item(i)->text();
            QListWidget* list = form.certificateList();
            switch (c.act) {
            case DoubleClickThird: {
                // visualItemRect gives viewport coordinates, and an item view takes its mouse
                // events there, so both clicks go to the viewport and not to the list itself. Row
                // 2 is Site.
                const QPoint at = list->visualItemRect(list->item(2)).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
                break;
            }
            case SaveByEnter:
                // Return is pressed without touching the selection, so what it takes is the row
                // the prompt started on: row 1, Pro.
                QTest::keyClick(list, Qt::Key_Return);
                break;
            default:
                clickCancel(form);
            }
        });
        // The driver above is already polling, since this call does not return while the prompt is
        // open.
        const std::optional<CertificateRecord> chosen =
            KeyGenerator::chooseCertificate(nullptr, c.project, c.current, c.keepCurrent);
        EXPECT_EQ(driver.shown(), c.act != NoPrompt);
        if (driver.shown()) {
            EXPECT_EQ(driver.pages(), QList{TGetKeyGenPromptForm::Page::Certificate});
            EXPECT_EQ(startRow, c.preselected);
            EXPECT_EQ(listed, (QStringList{"Basic", "Pro", "Site"}));
        }
        // No choice becomes a null QString, which compares equal to the empty expected text.
        EXPECT_EQ(chosen ? chosen->name : QString(), c.expected);
        EXPECT_EQ(MessageBox::shownTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    // The record comes with the certificate's values.
    const auto site = KeyGenerator::chooseCertificate(nullptr, three, QStringLiteral("Site"), true);
    // Stops here if nothing was chosen, because the lines below dereference the optional.
    ASSERT_TRUE(site);
    EXPECT_EQ(site->signatureLevel, 6);
    EXPECT_EQ(site->number, 2);
}

TEST_F(KeyGeneratorTest, PromptPagesShowTheirCaptionsAndFocus)
{
    // The labels are those a page must have; further labels on the form do not fail the test.
    const struct
    {
        TGetKeyGenPromptForm::Page page;
        QStringList labels;
    } cases[] = {
        {TGetKeyGenPromptForm::Page::Custom, {"Key Generator", "Command Line to Pass"}},
        {TGetKeyGenPromptForm::Page::Certificate, {"Select the Certificate you want to use"}},
        {TGetKeyGenPromptForm::Page::Values,
         {"User Name", "in # Days", "on or after Date", "on # Uses", "on Version or greater", "Max Computers/Copies",
          "Other Info"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.page));
        TGetKeyGenPromptForm form(c.page);
        form.show();
        // Qt gives keyboard focus only within the active window, so the focus check below would
        // mean nothing before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Key Generation"));
        EXPECT_TRUE(form.isModal());
        EXPECT_EQ(form.saveButton()->text(), QStringLiteral("&Save"));
        EXPECT_TRUE(form.saveButton()->isDefault());
        EXPECT_EQ(form.cancelButton()->text(), QStringLiteral("&Cancel"));
        QStringList shown;
        // findChildren searches all levels, so the test does not depend on how the labels are
        // nested in layouts or containers.
        for (QLabel* label : form.findChildren<QLabel*>())
            shown << label->text();
        for (const QString& label : c.labels)
            EXPECT_TRUE(shown.contains(label)) << label.toStdString();
        // The user name box is the starting guess and holds for the Values page; the other two
        // pages replace it.
        QWidget* focus = form.userNameEdit();
        if (c.page == TGetKeyGenPromptForm::Page::Custom)
            focus = form.commandLineEdit();
        else if (c.page == TGetKeyGenPromptForm::Page::Certificate)
            focus = form.certificateList();
        // Focus can arrive a few events after the window becomes active, so it is waited for
        // instead of read once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focus; }));
    }
}

// ---- The values page and what the library is handed ----

struct ValuesCase
{
    const char* label;
    // The part before the bar goes into [Project#Certificate0], the part after it into its
    // ExpireType section. Each part has to end with a line end, because the next section header is
    // joined on directly.
    QByteArray certificate; // the keys of the certificate's two sections, "|" between them
    Values product;         // ExpireInKey, CopiesInKey, OtherInfo
    // 1 is days, 2 the date, 3 uses and 4 the version. The library's record shows the same number
    // as kind when a value is handed over.
    int enabledBox;         // the expiry box enabled, 0 none
    // Holds the dots of the input mask when there are digits, as in "12.", and is empty when the
    // box has dots only.
    QString prefill;        // its text
    bool copiesEnabled;
    QString copiesText;
    QString otherText;
    // Left empty, the case saves the page just as it was pre-filled.
    std::function<void(TGetKeyGenPromptForm&)> typing; // what the user types before Save
    // Holds whole lines in call order, so a date needs MakeDate first and CreateCode3 with its
    // result after it.
    QStringList handed;                                // the library's record
};

TEST_F(KeyGeneratorTest, ValuesPageEnablesTheCertificatesBoxesAndHandsOverOnlyWhatIsSet)
{
    const QString generator = generatorFolder("good", QStringLiteral("protect"));
    const int user = addUser({{"FirstName", "Ann"}, {"LastName", "Lee"}});
    // Works through keys so that the input mask applies. Backspace over the whole selection
    // empties the box, and the digits then fill the mask from its start: "20283101" becomes year
    // 2028, day 31, month 01.
    const auto type = [](QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    };
    // The expected values follow a few rules. Versions go over in tenths: "2.5" gives 25, "12"
    // gives 120 and "12.3" gives 123. A certificate with its own Number, such as 30 days, opens no
    // box and hands over kind 0, while Number 0 leaves the box open. Copies count only with
    // StoreCopiesInKey: the product's 7 wins over the certificate's 5, and a product value of 0
    // falls back to 5. An OtherInfo of 0 shows as empty and is handed over as null.
    const ValuesCase cases[] = {
        {"VERS with Number 0: only the version box, pre-filled",
         "SignatureLevel=4\r\nKey=k\r\n|ExpireType=VERS\r\nNumber=0\r\n",
         {{"ExpireInKey", "2.5"}},
         4,
         "2.5",
         false,
         "",
         "",
         {},
         {"CreateCode3 level=4 user=\"Ann Lee\" key=\"k\" lock=0 kind=4 expiry=25 copies=0 other=null"}},
        {"a fixed expiry: no box, none handed over",
         "HardwareLock=1\r\n|ExpireType=DAYS\r\nNumber=30\r\n",
         {{"ExpireInKey", "10"}},
         0,
         "",
         false,
         "",
         "",
         {},
         {"CreateCode3 level=0 user=\"Ann Lee\" key=null lock=1 kind=0 expiry=0 copies=0 other=null"}},
        {"DATE: shown year, day, month; handed through MakeDate",
         "|ExpireType=DATE\r\n",
         {{"ExpireInKey", "2027.03.14"}},
         2,
         "2027.14.03",
         false,
         "",
         "",
         {},
         {"MakeDate 2027 3 14", "CreateCode3 level=0 user=\"Ann Lee\" key=null lock=0 kind=2 expiry=20270314 "
                                "copies=0 other=null"}},
        {"DAYS with a version that does not fit: empty, nothing handed",
         "|ExpireType=DAYS\r\n",
         {{"ExpireInKey", "2.5"}},
         1,
         "",
         false,
         "",
         "",
         {},
         {"CreateCode3 level=0 user=\"Ann Lee\" key=null lock=0 kind=0 expiry=0 copies=0 other=null"}},
        {"USES typed over the pre-fill, copies stored with the product's copies, other info",
         "StoreCopiesInKey=true\r\nNetCopies=5\r\n|ExpireType=USES\r\n",
         {{"ExpireInKey", "12"}, {"CopiesInKey", 7}, {"OtherInfo", 42}},
         3,
         "12",
         true,
         "7",
         "42",
         [&](TGetKeyGenPromptForm& form) { type(form.expiryEdit(3), QStringLiteral("40")); },
         {"CreateCode3 level=0 user=\"Ann Lee\" key=null lock=0 kind=3 expiry=40 copies=7 other=\"42\""}},
        {"copies stored, the certificate's own; a typed user name is taken",
         "StoreCopiesInKey=true\r\nNetCopies=5\r\n|ExpireType=NONE\r\n",
         {{"CopiesInKey", 0}, {"OtherInfo", 0}},
         0,
         "",
         true,
         "5",
         "",
         [&](TGetKeyGenPromptForm& form) { type(form.userNameEdit(), QStringLiteral("Ann B. Lee")); },
         {"CreateCode3 level=0 user=\"Ann B. Lee\" key=null lock=0 kind=0 expiry=0 copies=5 other=null"}},
        {"copies not stored: box off, nothing handed even with product copies",
         "NetCopies=5\r\n|ExpireType=VERS\r\n",
         {{"CopiesInKey", 9}, {"ExpireInKey", "2026.12.31"}},
         4,
         "",
         false,
         "",
         "",
         [&](TGetKeyGenPromptForm& form) { type(form.expiryEdit(4), QStringLiteral("12.3")); },
         {"CreateCode3 level=0 user=\"Ann Lee\" key=null lock=0 kind=4 expiry=123 copies=0 other=null"}},
        {"a whole version pre-filled and handed in tenths",
         "|ExpireType=VERS\r\n",
         {{"ExpireInKey", "12"}},
         4,
         "12.",
         false,
         "",
         "",
         {},
         {"CreateCode3 level=0 user=\"Ann Lee\" key=null lock=0 kind=4 expiry=120 copies=0 other=null"}},
        {"date typed into an empty date box",
         "|ExpireType=DATE\r\n",
         {},
         2,
         "",
         false,
         "",
         "",
         [&](TGetKeyGenPromptForm& form) { type(form.expiryEdit(2), QStringLiteral("20283101")); },
         {"MakeDate 2028 1 31", "CreateCode3 level=0 user=\"Ann Lee\" key=null lock=0 kind=2 expiry=20280131 "
                                "copies=0 other=null"}},
    };
    int n = 0;
    for (const ValuesCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A certificate text that begins with the bar gives an empty first part, leaving the
        // certificate with its name only. value(1) yields an empty array where an index would be
        // out of range.
        const QList<QByteArray> parts = c.certificate.split('|');
        const QByteArray project = "[Project]\r\nCertificateCount=1\r\n[Project#Certificate0]\r\nName=Cert\r\n" +
                                   parts[0] + "[Project#Certificate0#ExpireType]\r\n" + parts.value(1);
        // The number makes both the product and its project file unique to the case, as V1 and
        // V1.arm.
        const QString num = QStringLiteral("V%1").arg(++n);
        // The product names "Other" while the project holds only "Cert". A single certificate is
        // taken whatever the product says, so the values page is the one prompt to answer.
        Values product{{"GeneratorPath", generator},
                       {"Project", writeFile(num + QStringLiteral(".arm"), project)},
                       {"Certificate", "Other"}};
        product += c.product;
        addProduct(num, 3, product);
        clearRecord();
        MessageBox::clearShown();

        // The checks inside the action run only if the prompt appears; this flag keeps a missing
        // prompt from passing unnoticed.
        bool checked = false;
        KeyGenPromptDriver driver([&](TGetKeyGenPromptForm& form) {
            EXPECT_EQ(form.page(), TGetKeyGenPromptForm::Page::Values);
            EXPECT_EQ(form.userNameEdit()->text(), QStringLiteral("Ann Lee"));
            EXPECT_EQ(QApplication::focusWidget(), form.userNameEdit());
            // Checks all four boxes, so a case with enabledBox 0 proves that each of them is off.
            for (int kind = 1; kind <= 4; ++kind) {
                SCOPED_TRACE(kind);
                EXPECT_EQ(form.expiryEdit(kind)->isEnabled(), kind == c.enabledBox);
                EXPECT_EQ(form.expiryLabel(kind)->isEnabled(), kind == c.enabledBox);
                if (kind == c.enabledBox) {
                    // An empty masked box still holds its dots.
                    const QString text = form.expiryEdit(kind)->text().trimmed();
                    EXPECT_EQ(QString(text).remove(u'.').isEmpty() ? QString() : text, c.prefill);
                }
            }
            EXPECT_EQ(form.copiesEdit()->isEnabled(), c.copiesEnabled);
            EXPECT_EQ(form.copiesLabel()->isEnabled(), c.copiesEnabled);
            EXPECT_EQ(form.copiesEdit()->text(), c.copiesText);
            EXPECT_EQ(form.otherInfoEdit()->text(), c.otherText);
            // Calling an empty std::function would throw, and several cases type nothing.
            if (c.typing)
                c.typing(form);
            checked = true;
            // Comes last because it accepts the page: generate goes on with the values as they
            // stand at this click.
            clickSave(form);
        });
        const QString key = KeyGenerator::generate(nullptr, *dm, num, stored(user));
        EXPECT_TRUE(checked);
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::lastText().toStdString();
        EXPECT_EQ(recorded(), c.handed);
        // Only the prefix is compared here; the values that went into the key are already checked
        // through the record.
        EXPECT_TRUE(key.startsWith(QStringLiteral("KEY-"))) << key.toStdString();
    }
}

TEST_F(KeyGeneratorTest, LibraryKeyIsReturnedAndNothingIsMadeOnCancel)
{
    const QString generator = generatorFolder("good", QStringLiteral("protect"));
    const QString project = writeFile(QStringLiteral("p.arm"), threeCertificates);
    // Although the product names Pro, the project has three certificates, so generate asks for one
    // each time and starts on Pro.
    addProduct(QStringLiteral("P1"), 3, {{"GeneratorPath", generator}, {"Project", project}, {"Certificate", "Pro"}});
    const int user = addUser({{"FirstName", "Ann"}, {"LastName", "Lee"}});

    // Cancel on the certificate page, then on the values page: no key, nothing handed, no message.
    for (int cancelAt = 0; cancelAt < 2; ++cancelAt) {
        SCOPED_TRACE(cancelAt);
        // With cancelAt 0 the first prompt is cancelled and the second action stays unused. With 1
        // the certificate is saved and the values page cancelled. The number of prompts is
        // therefore cancelAt + 1.
        KeyGenPromptDriver driver(
            {[&](TGetKeyGenPromptForm& form) { cancelAt == 0 ? clickCancel(form) : clickSave(form); }, clickCancel});
        EXPECT_TRUE(KeyGenerator::generate(nullptr, *dm, QStringLiteral("P1"), stored(user)).isEmpty());
        EXPECT_EQ(driver.count(), cancelAt + 1);
        EXPECT_TRUE(recorded().isEmpty());
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
        EXPECT_FALSE(KeyGenerator::library().isLoaded()) << "the library loads only on Save";
    }

    // From review: the review window's names, "Pro" (the product's) taken by Enter, Alt+S on the values page.
    KeyGenBuyer review;
    // Answers by the name of an edit box. Other boxes read as empty, and no user number is set, so
    // the names can come only from here.
    review.reviewBox = [](const QString& box) {
        return box == QLatin1String("FirstNameEdit")  ? QStringLiteral("Bo")
               : box == QLatin1String("LastNameEdit") ? QStringLiteral("Dahl")
                                                      : QString();
    };
    // The drivers of the loop are gone by now. Two living at once would both act on the same
    // prompt, as each keeps its own note of the last dialog it handled.
    KeyGenPromptDriver driver(
        {[](TGetKeyGenPromptForm& form) { QTest::keyClick(form.certificateList(), Qt::Key_Return); },
         [](TGetKeyGenPromptForm& form) {
             EXPECT_EQ(form.userNameEdit()->text(), QStringLiteral("Bo Dahl"));
             // Alt+S is the mnemonic in "&Save", so it has to press the button even while a text
             // box has the focus.
             QTest::keyClick(form.userNameEdit(), Qt::Key_S, Qt::AltModifier);
         }});
    const QString key = KeyGenerator::generate(nullptr, *dm, QStringLiteral("P1"), review);
    EXPECT_EQ(driver.pages(), (QList{TGetKeyGenPromptForm::Page::Certificate, TGetKeyGenPromptForm::Page::Values}));
    // The 4 is the signature level of Pro, which shows that Return took the preselected
    // certificate.
    EXPECT_EQ(key, QStringLiteral("KEY-4-0"));
    EXPECT_EQ(recorded(), (QStringList{"CreateCode3 level=4 user=\"Bo Dahl\" key=null lock=0 kind=0 expiry=0 "
                                       "copies=0 other=null"}));
}

TEST_F(KeyGeneratorTest, LibraryFileChecksAndLoadFailuresStopWithTheirMessages)
{
    const QString project = writeFile(QStringLiteral("one.arm"), "[Project]\r\nCertificateCount=1\r\n"
                                                                 "[Project#Certificate0]\r\nName=Only\r\n");
    // The folder exists but has no CodeGen inside, so the check has to name the full library path
    // and not only the folder.
    const QString empty = folder.file(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString good = generatorFolder("good", QStringLiteral("good"));
    // The cases follow the order of the checks. Both files are looked for before any prompt, while
    // the library is loaded only after Save on the values page, so valuesShown tells how far
    // generate got. Each missing function gives a message of its own, hence two in the last case.
    // A missing project stops here with "not found", unlike chooseCertificate alone, which reads
    // it as having no certificates.
    const struct
    {
        const char* label;
        QString generator;
        QString project;
        bool valuesShown;
        QStringList messages;
    } cases[] = {
        {"no library file",
         empty,
         project,
         false,
         {QStringLiteral("Armadillo Key Generator not found: ") + empty + QStringLiteral("/CodeGen/libCodeGen.so")}},
        {"no project file",
         good,
         folder.file("gone.arm"),
         false,
         {QStringLiteral("Armadillo Project file not found: ") + folder.file("gone.arm")}},
        {"CreateCode3 missing",
         generatorFolder("no-createcode3", QStringLiteral("nc")),
         project,
         true,
         {"Cannot Load Armadillo DLL CreateCode3 function missing"}},
        {"MakeDate missing",
         generatorFolder("no-makedate", QStringLiteral("nm")),
         project,
         true,
         {"Cannot Load Armadillo DLL MakeDate function missing"}},
        {"both missing",
         generatorFolder("none", QStringLiteral("nn")),
         project,
         true,
         {"Cannot Load Armadillo DLL CreateCode3 function missing",
          "Cannot Load Armadillo DLL MakeDate function missing"}},
    };
    const int user = addUser({{"FirstName", "Ann"}, {"LastName", "Lee"}});
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString num = QStringLiteral("F%1").arg(++n);
        addProduct(num, 3, {{"GeneratorPath", c.generator}, {"Project", c.project}});
        MessageBox::clearShown();
        // The driver does not demand that its action is used, so the same one serves the cases
        // that stop before the page.
        KeyGenPromptDriver values([](TGetKeyGenPromptForm& form) { clickSave(form); });
        EXPECT_TRUE(KeyGenerator::generate(nullptr, *dm, num, stored(user)).isEmpty());
        EXPECT_EQ(values.shown(), c.valuesShown);
        EXPECT_EQ(MessageBox::shownTexts(), c.messages);
        // A failed load must leave nothing behind; otherwise the next case would run with this
        // library instead of its own variant.
        EXPECT_FALSE(KeyGenerator::library().isLoaded());
    }
    // The record is not cleared between the cases, so one look at the end covers them all.
    EXPECT_TRUE(recorded().isEmpty());
}

TEST_F(KeyGeneratorTest, LibraryIsLoadedOnceRetriedAfterAFailureAndReleased)
{
    const QString generator = generatorFolder("none", QStringLiteral("protect"));
    const QString project = writeFile(QStringLiteral("one.arm"), "[Project]\r\nCertificateCount=1\r\n"
                                                                 "[Project#Certificate0]\r\nName=Only\r\n"
                                                                 "SignatureLevel=2\r\n");
    addProduct(QStringLiteral("P1"), 3, {{"GeneratorPath", generator}, {"Project", project}});
    const int user = addUser({{"FirstName", "Ann"}, {"LastName", "Lee"}});
    // The driver lives for one call only, so each key gets a fresh one and no two are ever polling
    // together.
    const auto makeKey = [&] {
        KeyGenPromptDriver values([](TGetKeyGenPromptForm& form) { clickSave(form); });
        return KeyGenerator::generate(nullptr, *dm, QStringLiteral("P1"), stored(user));
    };

    EXPECT_TRUE(makeKey().isEmpty());
    // The "none" variant lacks both functions, and each is reported separately.
    EXPECT_EQ(MessageBox::shownTexts().size(), 2);

    // The library is mended in place: the next use loads it again.
    placeLibrary("good", generator);
    MessageBox::clearShown();
    // The 2 is the certificate's SignatureLevel, so this key was made by the newly placed library.
    EXPECT_EQ(makeKey(), QStringLiteral("KEY-2-0"));
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_TRUE(KeyGenerator::library().isLoaded());

    // Loaded once: the file is replaced by a broken one, and keys are still made by the loaded library.
    placeLibrary("none", generator);
    EXPECT_EQ(makeKey(), QStringLiteral("KEY-2-0"));
    // One line for each of the two keys made. The failed first attempt wrote none, and without a
    // date there is no MakeDate line.
    EXPECT_EQ(recorded().size(), 2);

    // Released (the main window closing): the next use reads the file again, which is broken now.
    KeyGenerator::releaseLibrary();
    EXPECT_FALSE(KeyGenerator::library().isLoaded());
    MessageBox::clearShown();
    EXPECT_TRUE(makeKey().isEmpty());
    // The same two messages as at the start show that the file was really read again and not
    // served from the released library.
    EXPECT_EQ(MessageBox::shownTexts().size(), 2);
}

// ---- The custom generator ----

// A generator program (a script) that writes its arguments, one per line, into run<N>.txt beside it.
class CustomGeneratorTest : public KeyGeneratorTest
{
protected:
    // The script gets a folder of its own, because it numbers its runs by counting the files there
    // whose names begin with "run".
    CustomGeneratorTest()
    {
        runs = folder.file(QStringLiteral("runs"));
        EXPECT_TRUE(QDir().mkpath(runs));
        script = runs + QStringLiteral("/generator.sh");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The number is the count of earlier runs plus one, so the first run writes run1.txt. The
        // arguments are gathered in "partial", which is created even when there are none, and then
        // renamed. A test that waits for the run file therefore never reads it half written. Runs
        // must not overlap, since they would share "partial" and the number; the tests wait for
        // one run before they start the next.
        file.write("#!/bin/sh\n"
                   "dir=$(dirname \"$0\")\n"
                   "n=$(ls \"$dir\" | grep -c '^run')\n"
                   "n=$((n + 1))\n"
                   ": > \"$dir/partial\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$dir/partial\"; done\n"
                   "mv \"$dir/partial\" \"$dir/run$n.txt\"\n");
        file.close();
        // A newly written file has no execute permission, and without it the program could not be
        // started.
        EXPECT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }

    // The pattern leaves out the script itself and a "partial" still being written.
    QStringList runFiles() const { return QDir(runs).entryList({QStringLiteral("run*.txt")}, QDir::Files, QDir::Name); }
    // The arguments of run n, once its file is there.
    QStringList waitForRun(int n) const
    {
        const QString path = runs + QStringLiteral("/run%1.txt").arg(n);
        // The program runs on its own after generate returns, so its file may come later. After 10
        // seconds the marker text is returned, which equals no expected argument list and names
        // the missing run in the failure.
        if (!QTest::qWaitFor([&] { return QFile::exists(path); }, 10000))
            return {QStringLiteral("<no run %1>").arg(n)};
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Each argument ends with a line end, so "LS1" and "ab" split into three pieces, the last
        // one empty. An empty file gives a single empty piece, and removing it leaves the right
        // answer for a run without arguments: an empty list.
        lines.removeLast(); // after the last line's end
        return lines;
    }

    QString runs;
    QString script;
};

TEST_F(CustomGeneratorTest, StartsTheProgramWithTheConfirmedArgumentsAndNoShell)
{
    // The values are chosen to go wrong if handled carelessly: quotes, text a shell would act on,
    // and a city that contains "[Zip]", which must not be filled in a second time.
    const int ann = addUser(
        {{"FirstName", "Ann \"Jo\""}, {"LastName", "O'Neil; rm -rf ~"}, {"City", "Leeds [Zip]"}, {"Zip", "LS1"}});
    enum Act
    {
        Save,
        SaveByEnter,
        TypeThenSave,
        Cancel
    };
    const struct
    {
        const char* label;
        QString commandLine;
        Act act;
        // The command line after filling. A value with spaces gets quotes and its own quotes are
        // doubled, so Ann "Jo" shows as "Ann ""Jo""" and splits back into one argument; LS1 stands
        // bare. Inside quotes already there only the doubling happens. A [ without its ] is
        // dropped, so a[b becomes ab.
        QString shown;         // on the "Custom" page
        QStringList arguments; // the program got; empty list with Cancel: not started
    } cases[] = {
        {"first name and city",
         "[FirstName] [City]",
         Save,
         "\"Ann \"\"Jo\"\"\" \"Leeds [Zip]\"",
         {"Ann \"Jo\"", "Leeds [Zip]"}},
        {"quoted argument with a name, any letter case, a [ without ]",
         "\"[lastname], [FIRSTNAME]\" --x=[zip] a[b",
         SaveByEnter,
         "\"O'Neil; rm -rf ~, Ann \"\"Jo\"\"\" --x=LS1 ab",
         {"O'Neil; rm -rf ~, Ann \"Jo\"", "--x=LS1", "ab"}},
        {"typed text is split again but not filled", "[Zip]", TypeThenSave, "LS1", {"LS1", "[City]", "two words"}},
        {"cancelled", "[Zip]", Cancel, "LS1", {}},
    };
    // Counts the confirmed runs, which gives the number of the file to wait for; a cancelled case
    // must not raise it.
    int started = 0;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString num = QStringLiteral("C%1").arg(++n);
        addProduct(num, 2, {{"GeneratorPath", script}, {"CommandLine", c.commandLine}});
        MessageBox::clearShown();
        QString shown;
        QString generatorShown;
        KeyGenPromptDriver driver([&](TGetKeyGenPromptForm& form) {
            shown = form.commandLineEdit()->text();
            generatorShown = form.generatorLabel()->text();
            EXPECT_EQ(QApplication::focusWidget(), form.commandLineEdit());
            switch (c.act) {
            case Save:
                clickSave(form);
                break;
            case SaveByEnter:
                QTest::keyClick(form.commandLineEdit(), Qt::Key_Return);
                break;
            case TypeThenSave:
                // End drops a selection, so the typed text is added after LS1 and does not replace
                // it. The whole line is then split once more, but "[City]" stays as typed.
                QTest::keyClick(form.commandLineEdit(), Qt::Key_End);
                QTest::keyClicks(form.commandLineEdit(), QStringLiteral(" [City] \"two words\""));
                clickSave(form);
                break;
            case Cancel:
                clickCancel(form);
                break;
            }
        });
        // The key is empty even when the program starts, since this path hands no key back;
        // success shows only in the run file.
        EXPECT_TRUE(KeyGenerator::generate(nullptr, *dm, num, stored(ann)).isEmpty());
        EXPECT_TRUE(driver.shown());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(generatorShown, script);
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty()) << MessageBox::lastText().toStdString();
        if (c.act != Cancel) {
            // Waiting here also keeps the runs apart, so the next one counts this file.
            EXPECT_EQ(waitForRun(++started), c.arguments);
        }
    }
    // Nothing more was started than the confirmed runs (the cancelled one came before a last run).
    addProduct(QStringLiteral("LAST"), 2, {{"GeneratorPath", script}, {"CommandLine", ""}});
    KeyGenPromptDriver none([](TGetKeyGenPromptForm& form) { clickCancel(form); });
    KeyGenerator::generate(nullptr, *dm, QStringLiteral("LAST"), stored(ann));
    EXPECT_FALSE(none.shown()) << "an empty command line starts the program without asking";
    EXPECT_EQ(waitForRun(started + 1), QStringList());
    EXPECT_EQ(runFiles().size(), started + 1);
}

TEST_F(CustomGeneratorTest, ReviewBoxesFillThePlaceholders)
{
    addProduct(QStringLiteral("R1"), 2, {{"GeneratorPath", script}, {"CommandLine", "[FirstName] [UserNum] [EMail]"}});
    KeyGenBuyer review;
    // The placeholder [FirstName] is answered by the box FirstNameEdit and [EMail] by EMailEdit.
    // Other names give an empty text.
    review.reviewBox = [](const QString& box) {
        return box == QLatin1String("FirstNameEdit") ? QStringLiteral("Bo Dahl")
               : box == QLatin1String("EMailEdit")   ? QStringLiteral("bo@example.com")
                                                     : QString();
    };
    // Save without typing, so the arguments come from the filled placeholders alone.
    KeyGenPromptDriver driver([](TGetKeyGenPromptForm& form) { clickSave(form); });
    KeyGenerator::generate(nullptr, *dm, QStringLiteral("R1"), review);
    EXPECT_TRUE(driver.shown());
    // The user number has no box in the review: its placeholder is empty and, unquoted, leaves no argument.
    EXPECT_EQ(waitForRun(1), (QStringList{"Bo Dahl", "bo@example.com"}));
}

TEST_F(CustomGeneratorTest, FailuresStopWithTheirMessageAndStartNothing)
{
    const int ann = addUser({{"FirstName", "Ann"}});
    // Written without execute permission, so the file is found but starting it fails.
    const QString plain = writeFile(QStringLiteral("not-a-program.txt"), "text\n");
    const struct
    {
        const char* label;
        QString generator;
        QString commandLine;
        // An unknown field or a missing generator is reported before the prompt; a failed start
        // can only show after Save.
        bool prompt;
        QString message;
    } cases[] = {
        {"no such field", script, "[FirstName] [Nickname]", false, "Command Line invalid - Field [Nickname] not found"},
        {"empty name", script, "x []", false, "Command Line invalid - Field [] not found"},
        {"no generator", folder.file("gone"), "[FirstName]", false,
         QStringLiteral("Custom Key Generator not found: ") + folder.file("gone")},
        {"a file that cannot be started", plain, "[FirstName]", true,
         QStringLiteral("Custom Key Generator could not be started: ") + plain},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString num = QStringLiteral("E%1").arg(++n);
        addProduct(num, 2, {{"GeneratorPath", c.generator}, {"CommandLine", c.commandLine}});
        MessageBox::clearShown();
        KeyGenPromptDriver driver([](TGetKeyGenPromptForm& form) { clickSave(form); });
        EXPECT_TRUE(KeyGenerator::generate(nullptr, *dm, num, stored(ann)).isEmpty());
        EXPECT_EQ(driver.shown(), c.prompt);
        // Comparing the whole list also proves that no second message follows the first.
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{c.message});
    }
    // The script itself works: its first run is the one started here, so none of the above started it.
    addProduct(QStringLiteral("OK"), 2, {{"GeneratorPath", script}, {"CommandLine", "[FirstName]"}});
    KeyGenPromptDriver driver([](TGetKeyGenPromptForm& form) { clickSave(form); });
    KeyGenerator::generate(nullptr, *dm, QStringLiteral("OK"), stored(ann));
    // Numbering goes by the files present, so this can be run 1 only if no earlier case got as far
    // as starting the script.
    EXPECT_EQ(waitForRun(1), QStringList{"Ann"});
    EXPECT_EQ(runFiles(), QStringList{"run1.txt"});
}

TEST_F(KeyGeneratorTest, ManualAndOwnNumberingMakeNothing)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        const QString num = QStringLiteral("K%1").arg(kind);
        // The generator path and command line are filled in as for a custom generator, so the kind
        // alone can be what stops it.
        addProduct(num, kind, {{"GeneratorPath", "/bin/true"}, {"CommandLine", "x"}});
        // Not expected to act. If a prompt did open, it would be cancelled instead of blocking the
        // test, and the check below would fail.
        KeyGenPromptDriver driver([](TGetKeyGenPromptForm& form) { clickCancel(form); });
        EXPECT_TRUE(KeyGenerator::generate(nullptr, *dm, num, stored(1)).isEmpty());
        EXPECT_FALSE(driver.shown());
        EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    }
}

} // namespace

namespace {
using KeyGenMainFormTest = MainFormFixture;
} // namespace

TEST_F(KeyGenMainFormTest, TheLibraryIsReleasedWhenTheMainWindowCloses)
{
    const QString generator = folder.file(QStringLiteral("protect"));
    ASSERT_TRUE(QDir().mkpath(generator + QStringLiteral("/CodeGen")));
    // An ASSERT, because without the file the load below could not succeed and the rest would test
    // nothing.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_CODEGEN_DIR "/good/CodeGen/libCodeGen.so"),
                            KeyGenLibrary::libraryPath(generator)));
    // Loads the shared library directly, so the test needs no product, project or prompt to have
    // something to release.
    ASSERT_TRUE(KeyGenerator::library().load(generator));
    form->show();

    // Leaves a new product unsaved, which makes the main window refuse to close.
    dm->ProductTable->insert();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(KeyGenerator::library().isLoaded()) << "a refused close keeps it";

    // Ends the unsaved insert, so the second close goes through, and with it the release.
    dm->saveCancel(*dm->ProductTable);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(KeyGenerator::library().isLoaded());
}
