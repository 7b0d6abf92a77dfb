/*
 * Drives the settings window with real key and mouse events and checks what reaches the settings
 * file, the tables and the other open windows. Most tests open the window through the fixture,
 * change controls by name, press Save or Cancel, and then look at the dialog result and the stored
 * values. Modal windows block the call that opens them, so the answer to one is arranged before
 * the click or key that brings it up. Each call of open() replaces the window before it, so
 * references to the old one end there.
 */
#include "CustomizeFixture.h"

#include "shell/ImageButton.h"
#include "store/StoreError.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QSet>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

namespace {

// Types a path into a file dialog's name box and presses Return.
void answerFileDialog(QWidget* modal, const QString& path)
{
    // A failed ASSERT leaves only this helper and not the test that arranged it; the test then
    // fails on the values it checks later.
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // The Open button serves both uses of this helper, picking the sound file and picking the
    // backup folder.
    QPushButton* accept = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
}

} // namespace

// Every control is written to its key by Save and shown again from the file.
TEST_F(CustomizeFixture, EveryControlRoundTripsThroughTheSettingsFile)
{
    // Both targets must exist before the window opens, as the file dialogs are to select them.
    const QString backup = folder.path() + QStringLiteral("/backups");
    ASSERT_TRUE(QDir().mkpath(backup));
    const QString sound = folder.path() + QStringLiteral("/ding.wav");
    {
        // The inner block closes the file at once. Nothing is written to it, as it only has to
        // exist to be picked.
        QFile wav(sound);
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    }
    open();

    struct Case
    {
        // control names the row in a failure trace, and change() does the work. keys and expected
        // run in parallel, so keys[i] must hold expected[i]; one control may write several keys,
        // as the delimiter box does.
        const char* control;
        std::function<void()> change;
        QStringList keys;
        QStringList expected;
    };
    // Returns a click to be done later, when the row's turn comes. The expected value is the
    // opposite of the initial state: ShowTips starts on and ends as 0, ShowBtnCaptions starts off
    // and ends as 1.
    const auto toggle = [this](const char* name) { return [this, name] { click(QLatin1String(name)); }; };
    // The order of the rows matters: AutoPlaySound has to be clicked before PickSound, whose
    // button is disabled until then.
    const QList<Case> cases = {
        {"Company", [this] { type(QStringLiteral("Company"), QStringLiteral("Acme Ltd")); }, {"Company"}, {"Acme Ltd"}},
        {"ShowBtnCaptions", toggle("ShowBtnCaptions"), {"ShowBtnCaptions"}, {"1"}},
        {"ShowMainToolBar", toggle("ShowMainToolBar"), {"ShowMainToolBar"}, {"0"}},
        {"ShowTips", toggle("ShowTips"), {"ShowTips"}, {"0"}},
        {"ShowDeskTopList", toggle("ShowDeskTopList"), {"ShowDeskTopList"}, {"0"}},
        {"AutoZipOnClose", toggle("AutoZipOnClose"), {"AutoZipOnClose"}, {"1"}},
        {"AutoOpenDataInsp", toggle("AutoOpenDataInsp"), {"AutoOpenDataInsp"}, {"1"}},
        {"NewUpgradeRegIDBlank", toggle("NewUpgradeRegIDBlank"), {"NewUpgradeRegIDBlank"}, {"0"}},
        {"AutoShowAlert", toggle("AutoShowAlert"), {"AutoShowAlert"}, {"1"}},
        {"AutoRestoreMin", toggle("AutoRestoreMin"), {"AutoRestoreMin"}, {"1"}},
        {"AutoPlaySound", toggle("AutoPlaySound"), {"AutoPlaySound"}, {"1"}},
        {"PickSound",
         [this, sound] {
             // Arranged before the click, which does not return until the file dialog is closed.
             whenModal([sound](QWidget* modal) { answerFileDialog(modal, sound); });
             click(QStringLiteral("PickSound"));
         },
         {"AutoAltPlaySound"},
         {QDir::toNativeSeparators(sound)}},
        {"SaveToOutMailBox", toggle("SaveToOutMailBox"), {"SaveToOutMailBox"}, {"1"}},
        {"SaveAttachments", toggle("SaveAttachments"), {"SaveAttachments"}, {"1"}},
        {"SendPlainText", toggle("SendPlainText"), {"SendPlainText"}, {"1"}},
        {"AutoGetEmailTime",
         [this] { type(QStringLiteral("AutoGetEmailTime"), QStringLiteral("15")); },
         {"AutoGetEmailTime"},
         {"15"}},
        {"ConnectionTimeOut",
         [this] { type(QStringLiteral("ConnectionTimeOut"), QStringLiteral("30")); },
         {"ConnectionTimeOut"},
         {"30"}},
        {"TrustedCAFile",
         [this] { type(QStringLiteral("TrustedCAFile"), QStringLiteral("/etc/ca.pem")); },
         {"TrustedCAFile"},
         {"/etc/ca.pem"}},
        {"PickBackUpDir",
         [this, backup] {
             // The chosen path has no separator at its end, but the saved folder is expected to
             // have one.
             whenModal([backup](QWidget* modal) { answerFileDialog(modal, backup); });
             click(QStringLiteral("PickBackUpDir"));
         },
         {"BackUpDir"},
         {QDir::toNativeSeparators(backup) + QDir::separator()}},
        {"TokenDelimeter",
         [this] { choose(child<QComboBox>(QStringLiteral("TokenDelimeter")), QStringLiteral("{  }")); },
         {"ReplyStartDelimiter", "ReplyEndDelimiter"},
         {"{", "}"}},
        {"ReplyDelimiterColor",
         [this] {
             // The saved number holds red in the lowest byte, then green, then blue: 1, 2 and 3
             // give 1 + 512 + 196608 = 197121. Three different values would show up any swap of
             // the channels.
             whenModal([](QWidget* modal) {
                 auto* colours = qobject_cast<QColorDialog*>(modal);
                 ASSERT_NE(colours, nullptr);
                 colours->setCurrentColor(QColor(1, 2, 3));
                 QTest::keyClick(colours, Qt::Key_Return);
             });
             click(QStringLiteral("ReplyDelimiterColor"));
         },
         {"ReplyDelimiterColor"},
         {QString::number(1 | (2 << 8) | (3 << 16))}},
        {"ResetWindowsColors",
         toggle("ResetWindowsColors"),
         {"GridTitleColor", "GridColor", "GridAlternateRowColor", "GridActiveRowColor", "GridMultiSelectColor",
          "GridActiveSelectColor", "InspTitleColor", "InspDataColor"},
         {"-2147483633", "-2147483643", "536870911", "536870911", "536870911", "536870911", "-2147483633",
          "-2147483633"}},
        {"DefaultCurrency",
         [this] { choose(child<QComboBox>(QStringLiteral("DefaultCurrency")), QStringLiteral("Euro")); },
         {"DefaultCurrency"},
         {"5"}},
        {"BugCategoriesDefault",
         [this] {
             // The button makes the selected record the default, so the record is chosen first.
             // The key stores its number, 3, and not its text.
             chooseRecord(QStringLiteral("BugCategories"), QStringLiteral("Testing"));
             click(QStringLiteral("BugCategoriesDefault"));
         },
         {"BugStatus"},
         {"3"}},
        {"Countries",
         [this] {
             // Typing leaves two lines, Canada and Mexico, with the cursor on the second. Key_Up
             // moves it back to the first, so that NewDefault takes Canada.
             type(QStringLiteral("Countries"), QStringLiteral("Canada"));
             auto* box = child<QPlainTextEdit>(QStringLiteral("Countries"));
             QTest::keyClick(box, Qt::Key_Return);
             QTest::keyClicks(box, QStringLiteral("Mexico"));
             QTest::keyClick(box, Qt::Key_Up);
             click(QStringLiteral("NewDefault"));
         },
         {"DefaultCountry"},
         {"Canada"}},
    };
    // All changes are made in one window and saved together, so one row must not disturb another.
    // ResetWindowsColors, for example, comes after the reply colour is picked and has to leave
    // that colour alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        c.change();
    }
    click(QStringLiteral("SaveChangeButton"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // Reads the file itself and not the settings in memory, so a value that was never written is
    // noticed.
    const IniFile ini = readIni(state->settings().fileName());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        for (int i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(ini.readString(QStringLiteral("Customize"), c.keys[i]), c.expected[i]) << qPrintable(c.keys[i]);
    }
    // The countries are the keys of a section of their own, in the order of the lines typed.
    EXPECT_EQ(ini.keys(QStringLiteral("Countries")), QStringList({"Canada", "Mexico"}));
    // The main window takes the new company name on Save, without a restart.
    EXPECT_EQ(form->windowTitle(), TMainForm::titleFor(QStringLiteral("Acme Ltd")));

    // Read back from the file, the window shows the same values.
    Settings reread(state->settings().fileName(), folder.dataFolder());
    ASSERT_TRUE(reread.load());
    TCustomizeForm again(reread, *dm, -1, form.get());
    // The casts below are unchecked, so each name has to belong to a control of the class it is
    // cast to.
    const auto find = [&again](const char* name) { return again.findChild<QWidget*>(QLatin1String(name)); };
    EXPECT_EQ(static_cast<QLineEdit*>(find("Company"))->text(), "Acme Ltd");
    EXPECT_TRUE(static_cast<QCheckBox*>(find("ShowBtnCaptions"))->isChecked());
    EXPECT_FALSE(static_cast<QCheckBox*>(find("ShowMainToolBar"))->isChecked());
    EXPECT_EQ(static_cast<QSpinBox*>(find("AutoGetEmailTime"))->value(), 15);
    EXPECT_EQ(static_cast<QLineEdit*>(find("BackUpDir"))->text(), QDir::toNativeSeparators(backup) + QDir::separator());
    EXPECT_EQ(static_cast<QComboBox*>(find("TokenDelimeter"))->currentText(), "{  }");
    EXPECT_EQ(static_cast<QComboBox*>(find("DefaultCurrency"))->currentText(), "Euro");
    EXPECT_EQ(again.colour(QStringLiteral("ReplyDelimiterColor")), 1 | (2 << 8) | (3 << 16));
    EXPECT_EQ(again.categoryDefault(QStringLiteral("BugStatus")), 3);
    EXPECT_EQ(again.defaultCountry(), "Canada");
}

// Saving with a single tab visible must also write the settings whose controls sit on the hidden
// tabs.
TEST_F(CustomizeFixture, OneTabShownAloneStillSavesEverySetting)
{
    // Changed in memory before the window is built, so the hidden company box has to pick it up
    // and write it back on Save.
    state->settings().company = QStringLiteral("Set Elsewhere");
    TCustomizeForm& window = open(4);
    for (int i = 0; i < TCustomizeForm::TabCount; ++i)
        EXPECT_EQ(window.tabs()->isTabVisible(i), i == 4) << i;
    EXPECT_EQ(window.tabs()->currentIndex(), 4);
    EXPECT_EQ(window.tabs()->tabText(4), "Email (&Out)");
    click(QStringLiteral("SaveChangeButton"));
    EXPECT_EQ(iniValue(QStringLiteral("Customize"), QStringLiteral("Company")), "Set Elsewhere");
    EXPECT_EQ(iniValue(QStringLiteral("Customize"), QStringLiteral("GridTitleColor")), "12639424");

    // Without a tab number the window shows all tabs again. This also destroys the window that the
    // first reference points to.
    TCustomizeForm& all = open();
    for (int i = 0; i < TCustomizeForm::TabCount; ++i)
        EXPECT_TRUE(all.tabs()->isTabVisible(i)) << i;
}

// Which changes make Cancel ask "Save Changes?"; answering No leaves the settings as they were.
TEST_F(CustomizeFixture, CancelAsksOnlyForTheListedChanges)
{
    struct Case
    {
        // asks tells whether Cancel has to put the question after this change; a row with false
        // expects the window to close without one.
        const char* what;
        std::function<void()> change;
        bool asks;
    };
    const QList<Case> cases = {
        {"company", [this] { type(QStringLiteral("Company"), QStringLiteral("Other")); }, true},
        {"tips", [this] { click(QStringLiteral("ShowTips")); }, true},
        {"captions", [this] { click(QStringLiteral("ShowBtnCaptions")); }, true},
        {"time-out", [this] { type(QStringLiteral("ConnectionTimeOut"), QStringLiteral("9")); }, true},
        {"check interval", [this] { type(QStringLiteral("AutoGetEmailTime"), QStringLiteral("5")); }, true},
        {"play sound", [this] { click(QStringLiteral("AutoPlaySound")); }, true},
        {"grid colours", [this] { click(QStringLiteral("ResetWindowsColors")); }, true},
        {"base currency",
         [this] { choose(child<QComboBox>(QStringLiteral("DefaultCurrency")), QStringLiteral("Euro")); }, true},
        {"request default",
         [this] {
             // The record must be selected first, as the default button acts on the selection.
             chooseRecord(QStringLiteral("RequestCategories"), QStringLiteral("Working"));
             click(QStringLiteral("RequestCategoriesDefault"));
         },
         true},
        {"mailbox being added", [this] { press(QStringLiteral("MailBoxes"), QStringLiteral("Insert")); }, true},
        {"token colour",
         [this] {
             // Prepared before the click, because the colour dialog blocks it. This colour is not
             // among the changes that make Cancel ask.
             whenModal([](QWidget* modal) {
                 auto* colours = qobject_cast<QColorDialog*>(modal);
                 ASSERT_NE(colours, nullptr);
                 colours->setCurrentColor(QColor(9, 9, 9));
                 QTest::keyClick(colours, Qt::Key_Return);
             });
             click(QStringLiteral("ReplyDelimiterColor"));
         },
         false},
        {"delimiters", [this] { choose(child<QComboBox>(QStringLiteral("TokenDelimeter")), QStringLiteral("<  >")); },
         false},
        {"countries", [this] { type(QStringLiteral("Countries"), QStringLiteral("Peru")); }, false},
        {"default country", [this] { click(QStringLiteral("NewDefault")); }, false},
        {"trusted CA file", [this] { type(QStringLiteral("TrustedCAFile"), QStringLiteral("/x.pem")); }, false},
        {"nothing", [] {}, false},
    };
    const QString before = state->settings().company;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window for each row, so an earlier change cannot be what makes Cancel ask.
        open();
        c.change();
        // Drops messages that the change itself may have caused, so only those of Cancel are
        // checked.
        MessageBox::clearShown();
        MessageBox::setNextAnswer(QMessageBox::No);
        click(QStringLiteral("CancelChangeButton"));
        EXPECT_EQ(MessageBox::shownTexts().contains(QStringLiteral("Save Changes?")), c.asks);
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
        // Matters for the row that starts a new mailbox: answering No has to end the insert as
        // well as close the window.
        EXPECT_FALSE(dm->MailBoxTable->isEditing());
        EXPECT_EQ(state->settings().company, before);
        MessageBox::clearShown();
        MessageBox::setNextAnswer(QMessageBox::No); // an unused answer must not leak into the next case
        // Asks a throwaway question that uses up the answer. Setting No once more just before
        // gives it one in either case, whether or not Cancel asked.
        MessageBox::question(nullptr, QStringLiteral("drain"));
    }
}

// Yes must do the same as the Save button: write the settings and close with Accepted.
TEST_F(CustomizeFixture, CancelAnsweredYesSaves)
{
    open();
    type(QStringLiteral("Company"), QStringLiteral("Kept"));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click(QStringLiteral("CancelChangeButton"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(iniValue(QStringLiteral("Customize"), QStringLiteral("Company")), "Kept");
}

// Save stops at the first editor still in edit, in the save order: the SMTP account lacks its server, so the
// POP3 account after it is not posted and the window stays open on the SMTP tab.
TEST_F(CustomizeFixture, SaveStopsAtTheFirstRecordStillInEdit)
{
    open();
    // Only the description is filled in for SMTP, while the POP3 account below is complete. If
    // POP3 is still unposted afterwards, that is because the save stopped and not because its own
    // data is lacking.
    press(QStringLiteral("SMTP"), QStringLiteral("Insert"));
    type(QStringLiteral("SMTPDescription"), QStringLiteral("Office"));
    press(QStringLiteral("Pop3"), QStringLiteral("Insert"));
    type(QStringLiteral("Pop3Description"), QStringLiteral("Inbox"));
    type(QStringLiteral("Pop3Server"), QStringLiteral("pop.example.com"));
    type(QStringLiteral("Pop3UserID"), QStringLiteral("me"));
    type(QStringLiteral("Pop3Password"), QStringLiteral("secret"));
    type(QStringLiteral("Company"), QStringLiteral("Written"));
    // Moves away from the SMTP tab, so that finding tab 4 in front later proves the save switched
    // to it.
    dialog->tabs()->setCurrentIndex(0);

    click(QStringLiteral("SaveChangeButton"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->tabs()->currentIndex(), 4);
    EXPECT_EQ(MessageBox::lastText(), "This field is required");
    // The cursor has to land in the very box that is missing its value.
    EXPECT_EQ(QApplication::focusWidget(), child(QStringLiteral("SMTPServer")));
    EXPECT_EQ(dm->SMTPTable->state(), TableState::Insert);
    EXPECT_EQ(dm->Pop3Table->state(), TableState::Insert);
    // The new POP3 record is still only in the edit buffer, so the table holds no row yet.
    EXPECT_TRUE(dm->Pop3Table->isEmpty());
    // The settings of steps 1 to 4 are written all the same.
    EXPECT_EQ(iniValue(QStringLiteral("Customize"), QStringLiteral("Company")), "Written");

    // The close box is refused meanwhile.
    dialog->close();
    // A record in edit keeps the window open, so the entries typed so far are not lost.
    EXPECT_TRUE(dialog->isVisible());

    // Mended, the save posts both in order and closes.
    type(QStringLiteral("SMTPServer"), QStringLiteral("smtp.example.com"));
    // These boxes complete the SMTP account. POP3 is not touched again, so its record in the table
    // below comes from the second Save alone.
    type(QStringLiteral("SMTPUserID"), QStringLiteral("me"));
    type(QStringLiteral("SMTPPassword"), QStringLiteral("secret"));
    type(QStringLiteral("SMTPAddress"), QStringLiteral("me@example.com"));
    type(QStringLiteral("SMTPName"), QStringLiteral("Me"));
    click(QStringLiteral("SaveChangeButton"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dm->SMTPTable->recordCount(), 1);
    EXPECT_EQ(dm->Pop3Table->recordCount(), 1);
}

// A mixed-case password is stored encrypted, shown as asterisks and reads back exactly.
TEST_F(CustomizeFixture, MixedCasePasswordIsStoredEncryptedAndReadsBack)
{
    open(4);
    press(QStringLiteral("SMTP"), QStringLiteral("Insert"));
    // A list of name and text pairs, typed in this order into the record just inserted.
    const QList<QPair<const char*, const char*>> boxes = {
        {"SMTPDescription", "Office"},   {"SMTPServer", "smtp.example.com"}, {"SMTPUserID", "Me"},
        {"SMTPPassword", "MiXeD-Case9"}, {"SMTPAddress", "me@example.com"},  {"SMTPName", "Me"}};
    for (const auto& [name, text] : boxes)
        type(QLatin1String(name), QLatin1String(text));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("SMTPPassword"))->echoMode(), QLineEdit::Password);
    press(QStringLiteral("SMTP"), QStringLiteral("Post"));
    // Back in Browse means the post was accepted; with the record still in Insert there would be
    // nothing stored to look at.
    ASSERT_EQ(dm->SMTPTable->state(), TableState::Browse);

    // A second cursor on the same table reads the stored column directly, without going through
    // the data module's own table object.
    auto raw = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("SMTP.DAT"));
    raw->first();
    const QString stored = raw->value(QStringLiteral("Password")).toString();
    // Compared without regard to case, so a readable copy that merely changed its case would fail
    // too.
    EXPECT_FALSE(stored.contains(QStringLiteral("MiXeD-Case9"), Qt::CaseInsensitive));
    // The exact comparison shows that the case of the letters survives the way there and back.
    EXPECT_EQ(dm->clearPassword(stored), "MiXeD-Case9");

    // An edit that leaves the password alone keeps it; a reopened window shows it again.
    press(QStringLiteral("SMTP"), QStringLiteral("Edit"));
    // Only the name changes here. Posting must not encrypt the stored password a second time or
    // replace it with the asterisks.
    type(QStringLiteral("SMTPName"), QStringLiteral("Someone"));
    press(QStringLiteral("SMTP"), QStringLiteral("Post"));
    click(QStringLiteral("SaveChangeButton"));
    open();
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("SMTPPassword"))->text(), "MiXeD-Case9");
    EXPECT_EQ(dm->clearPassword(dm->SMTPTable->value(QStringLiteral("Password")).toString()), "MiXeD-Case9");
    // Besides the table record, the settings hold the description of the SMTP account.
    EXPECT_EQ(state->settings().smtpDescription, "Office");
}

// Steps through the four security choices and expects the warning for the last two only, then
// posts one of these to see which number is stored.
TEST_F(CustomizeFixture, ConnectionSecurityWarnsForTheTwoWeakerChoices)
{
    // The POP3 tab must be in front, since isVisible() is false for a label on a hidden tab,
    // whatever its own state.
    open(5);
    press(QStringLiteral("Pop3"), QStringLiteral("Insert"));
    auto* choice = child<QComboBox>(QStringLiteral("Pop3Security"));
    auto* warning = child<QLabel>(QStringLiteral("Pop3SecurityWarning"));
    // Indexed by the position of the choice in the drop-down.
    const bool warns[] = {false, false, true, true};
    // Goes from the last choice to the first, so the warning has to appear first and then
    // disappear again at index 1.
    for (int i = 3; i >= 0; --i) {
        SCOPED_TRACE(i);
        choose(choice, choice->itemText(i));
        EXPECT_EQ(warning->isVisible(), warns[i]);
    }
    choose(choice, QStringLiteral("STARTTLS if offered"));
    // The other boxes are filled in so that the post is not held up by an empty required field.
    for (const auto& [name, text] : QList<QPair<const char*, const char*>>{{"Pop3Description", "In"},
                                                                           {"Pop3Server", "pop.example.com"},
                                                                           {"Pop3UserID", "me"},
                                                                           {"Pop3Password", "pw"}})
        type(QLatin1String(name), QLatin1String(text));
    press(QStringLiteral("Pop3"), QStringLiteral("Post"));
    // The choice is stored as a number and not as the text shown.
    EXPECT_EQ(dm->Pop3Table->value(QStringLiteral("Security")).toInt(), 2);
}

// Help opens at the page of the tab in front, and the second half checks that the tabs do not
// share pages.
TEST_F(CustomizeFixture, HelpShowsTheVisibleTabsPage)
{
    open(6);
    click(QStringLiteral("HelpButton"));
    ASSERT_NE(HelpWindow::current(), nullptr);
    EXPECT_EQ(HelpWindow::current()->browser()->documentTitle(), "Customize: Bugs");
    // A set drops duplicates, so reaching TabCount entries proves that no two tabs lead to the
    // same page. The last check makes sure that none of them is the contents page.
    QSet<QUrl> pages;
    for (int tab = 0; tab < TCustomizeForm::TabCount; ++tab)
        pages.insert(HelpWindow::pageFor(TCustomizeForm::helpTopic(tab)));
    EXPECT_EQ(pages.size(), TCustomizeForm::TabCount);
    EXPECT_FALSE(pages.contains(HelpWindow::pageFor(QStringLiteral("contents"))));
}

// Two boxes act while the window is open, before anything is saved: captions appear on the
// window's own buttons, and the sound buttons become available.
TEST_F(CustomizeFixture, ButtonsFollowTheirBoxesAtOnce)
{
    open();
    const QStringList buttons = {"SaveChangeButton", "CancelChangeButton", "HelpButton", "ExitFormButton"};
    // Checked before the click too, so the captions seen afterwards must come from it.
    for (const QString& name : buttons)
        EXPECT_FALSE(child<ImageButton>(name)->captionShown()) << qPrintable(name);
    click(QStringLiteral("ShowBtnCaptions"));
    for (const QString& name : buttons)
        EXPECT_TRUE(child<ImageButton>(name)->captionShown()) << qPrintable(name);

    // Both sound buttons stay disabled as long as AutoPlaySound is off, which is how a fresh
    // program folder starts.
    EXPECT_FALSE(child(QStringLiteral("PickSound"))->isEnabled());
    EXPECT_FALSE(child(QStringLiteral("DefaultSound"))->isEnabled());
    click(QStringLiteral("AutoPlaySound"));
    EXPECT_TRUE(child(QStringLiteral("PickSound"))->isEnabled());
    EXPECT_TRUE(child(QStringLiteral("DefaultSound"))->isEnabled());
}

TEST_F(CustomizeFixture, ProgramColourResetTouchesNoSettingUntilSave)
{
    // Start values that differ from the program colours, so the reset has something to change in
    // both fields.
    state->settings().gridTitleColor = 1;
    state->settings().replyDelimiterColor = 2;
    open();
    click(QStringLiteral("ResetProgramColors"));
    // The window shows the new colours at once, while the settings keep 1 until Save.
    EXPECT_EQ(dialog->colour(QStringLiteral("GridTitleColor")), 12639424);
    EXPECT_EQ(dialog->colour(QStringLiteral("ReplyDelimiterColor")), 255);
    EXPECT_EQ(dialog->colour(QStringLiteral("GridColor")), Settings::TooltipBackgroundColour);
    EXPECT_EQ(state->settings().gridTitleColor, 1);
    click(QStringLiteral("SaveChangeButton"));
    EXPECT_EQ(state->settings().gridTitleColor, 12639424);
    EXPECT_EQ(state->settings().replyDelimiterColor, 255);
    // Still true after Save, so the code that opened the window can ask whether colours changed.
    EXPECT_TRUE(dialog->colorsChanged());
}

// Ctrl+C opens the settings window, except in a focused text box, which copies.
TEST_F(CustomizeFixture, CtrlCCopiesInATextBoxAndOpensCustomizeElsewhere)
{
    form->show();
    // A plain child window serves as the parent of the text boxes made below.
    FakeWindow* window = openFake(QStringLiteral("TUsersForm"));
    ASSERT_NE(window, nullptr);
    form->activateWindow();
    // Focus and shortcuts need an active window, so the key presses would prove nothing without
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Counts how often the shortcut reaches the action: it must stay 0 for the text boxes and
    // become 1 for the MDI area.
    int triggered = 0;
    QObject::connect(form->action(QStringLiteral("Customize")), &QAction::triggered, form.get(),
                     [&triggered] { ++triggered; });
    // Whatever modal window the key opens is noted and closed, so that a wrong outcome fails instead of waiting.
    QStringList opened;
    const auto closeAnyModal = [&opened] {
        // Runs in the event loop of the modal window if the key opened one, otherwise in the next
        // processEvents().
        QTimer::singleShot(0, [&opened] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened << modal->windowTitle();
                modal->close();
            }
        });
    };

    const struct
    {
        const char* kind;
        // make builds a box with all its text selected, since Ctrl+C has nothing to copy without a
        // selection. copied is the text expected on the clipboard.
        std::function<QWidget*(QWidget*)> make;
        const char* copied;
    } boxes[] = {
        {"line edit",
         [](QWidget* parent) {
             auto* box = new QLineEdit(QStringLiteral("copied text"), parent);
             box->selectAll();
             return box;
         },
         "copied text"},
        {"text edit",
         [](QWidget* parent) {
             auto* box = new QPlainTextEdit(QStringLiteral("several words"), parent);
             box->selectAll();
             return box;
         },
         "several words"},
        {"spin box",
         [](QWidget* parent) {
             auto* box = new QSpinBox(parent);
             box->setRange(0, 9999);
             box->setValue(1234);
             box->selectAll();
             return box;
         },
         "1234"},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.kind);
        QWidget* box = b.make(window);
        box->show();
        box->setFocus();
        // Emptied for each box, so text left from the box before cannot pass for a copy.
        QApplication::clipboard()->clear();
        closeAnyModal();
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        // Runs the timer that is still waiting when no modal window came up, so it cannot go off
        // later in the next round.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::clipboard()->text(), QLatin1String(b.copied));
        EXPECT_EQ(triggered, 0);
        EXPECT_TRUE(opened.isEmpty());
        // Removed before the next box is made, so the window holds one box at a time.
        delete box;
    }

    // The MDI area is no text box, so here the same keys have to reach the action.
    form->mdiArea()->setFocus();
    closeAnyModal();
    QTest::keyClick(form->mdiArea(), Qt::Key_C, Qt::ControlModifier);
    // keyClick() returns only after the timer has closed the settings window, so the count and the
    // title are final here.
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(opened, QStringList{QStringLiteral("Customize Program")});
}

// Opened from the main window, OK runs ChangeColorAction (every open window takes the display settings again)
// only when the button captions or a display colour changed; the category ranges are lifted on close.
TEST_F(CustomizeFixture, OkAppliesDisplaySettingsOnlyWhenCaptionsOrColoursChanged)
{
    struct Case
    {
        const char* what;
        // Null means that nothing is changed and the window is only saved.
        const char* control;
        bool applied;
    };
    const Case cases[] = {
        {"captions", "ShowBtnCaptions", true},
        {"grid colours", "ResetWindowsColors", true},
        {"tips only", "ShowTips", false},
        {"nothing", nullptr, false},
    };
    FakeWindow* users = openFake(QStringLiteral("TUsersForm"));
    ASSERT_NE(users, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter runs on through all rows, so each row compares it with its value at the
        // start and not with a fixed number.
        const int before = users->userSettingsApplied;
        // Set up before openCustomize(), which returns only when the window is closed. The
        // fixture's click() cannot be used, because it looks in dialog and this window is opened
        // by the main form.
        whenModal([&c](QWidget* modal) {
            ASSERT_NE(qobject_cast<TCustomizeForm*>(modal), nullptr);
            if (c.control) {
                auto* control = modal->findChild<QAbstractButton*>(QLatin1String(c.control));
                ASSERT_NE(control, nullptr);
                // A check box reacts near its left edge only, so it is clicked 6 pixels in; other
                // buttons are clicked in the middle.
                const QPoint where =
                    qobject_cast<QCheckBox*>(control) ? QPoint(6, control->height() / 2) : control->rect().center();
                QTest::mouseClick(control, Qt::LeftButton, {}, where);
            }
            QTest::mouseClick(modal->findChild<QAbstractButton*>(QStringLiteral("SaveChangeButton")), Qt::LeftButton);
        });
        EXPECT_EQ(form->openCustomize(), QDialog::Accepted);
        EXPECT_EQ(users->userSettingsApplied > before, c.applied);
        EXPECT_FALSE(dm->BugTrackCustomTable->rangeActive());
    }
    // Captions were switched on in the first row and not touched after it, so the menu action must
    // still show them as on.
    EXPECT_TRUE(form->action(QStringLiteral("ToggleBtnCaptions"))->isChecked());
}

// Save tells an open mail window the check interval (0 stops the checks) and the money windows the currency.
TEST_F(CustomizeFixture, SaveTellsTheMailAndMoneyWindows)
{
    ChildWindows::registerWindowKind(QStringLiteral("TEMailForm"),
                                     [] { return new FakeWindow(QStringLiteral("TEMailForm")); });
    // Collects the intervals over all rows without being cleared, so heard lists everything up to
    // that row: the third expects {5, 0} and not just {0}.
    QList<int> intervals;
    QObject::connect(form.get(), &TMainForm::autoCheckIntervalChanged, form.get(),
                     [&intervals](int m) { intervals << m; });
    // Counts the notices of all saves, including those that leave the currency as it was.
    int currencyNotices = 0;
    QObject::connect(dm.get(), &TDataModule1::activeCurrencyChanged, dm.get(),
                     [&currencyNotices] { ++currencyNotices; });

    const struct
    {
        const char* interval;
        bool mailWindowOpen;
        QList<int> heard;
    } cases[] = {
        {"5", false, {}},
        {"5", true, {5}},
        {"0", true, {5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + (c.mailWindowOpen ? " open" : " closed"));
        // Opened once, in the second row, and left open for the third. In the first row there is
        // no mail window, so the interval is saved but not announced.
        if (c.mailWindowOpen && !TMainForm::mailWindowOpen()) {
            ASSERT_NE(openFake(QStringLiteral("TEMailForm")), nullptr);
        }
        open();
        type(QStringLiteral("AutoGetEmailTime"), QLatin1String(c.interval));
        click(QStringLiteral("SaveChangeButton"));
        EXPECT_EQ(intervals, c.heard);
    }
    // Three saves gave three notices although no row changed the currency.
    EXPECT_EQ(currencyNotices, 3);

    open(7);
    // Now the currency does change, and the notice count goes up by one as before. The active
    // currency must already be the euro after Save, without reopening anything.
    choose(child<QComboBox>(QStringLiteral("DefaultCurrency")), QStringLiteral("Euro"));
    click(QStringLiteral("SaveChangeButton"));
    EXPECT_EQ(dm->formats().activeCurrency().symbol, QString(QChar(0x20AC)));
    EXPECT_EQ(currencyNotices, 4);
}
