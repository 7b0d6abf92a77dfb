/*
 * Drives the record editors of the customize window the way a user would and checks what they
 * refuse, ask, store and show. A test opens the window, presses an editor's buttons and types into
 * its boxes by name, then compares the widgets, the table behind the editor and the recorded
 * message texts. The tables in dm are shared by the editors, the direct inserts and the checks, so
 * a test can prepare rows without the window or read results behind its back. An answer to a
 * question has to be queued before the press that raises it. A statement hook that simulates a
 * store failure has to be removed before a later step that should succeed.
 */
#include "CustomizeFixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolBar>

#include "shell/RichTextEditor.h"
#include "store/StoreError.h"

namespace {

using Boxes = QList<QPair<QString, QString>>;

// The SMTP boxes of a complete account.
Boxes smtpAccount(const QString& description)
{
    // The order matters to RequiredFieldsPerEditor, which cuts the list from the end: removeLast()
    // drops SMTPName, and mid(0, 4) then leaves out SMTPAddress as well. A new box put in the
    // middle would shift those cases.
    return {{QStringLiteral("SMTPDescription"), description},
            {QStringLiteral("SMTPServer"), QStringLiteral("smtp.example.com")},
            {QStringLiteral("SMTPUserID"), QStringLiteral("me")},
            {QStringLiteral("SMTPPassword"), QStringLiteral("pw")},
            {QStringLiteral("SMTPAddress"), QStringLiteral("me@example.com")},
            {QStringLiteral("SMTPName"), QStringLiteral("Me")}};
}

} // namespace

// Offers two ways to create a record. add() goes through the buttons and so meets the editor's own
// checks, while addRecord() writes to the table directly, for rows that are only a starting point
// of a test.
class RecordEditorFixture : public CustomizeFixture
{
protected:
    // Adds a record through the editor: Insert, the boxes typed, Post.
    void add(const QString& editorName, const Boxes& boxes)
    {
        press(editorName, QStringLiteral("Insert"));
        for (const auto& [name, text] : boxes)
            type(name, text);
        // The result of Post is not checked here, because some tests call add() expecting a
        // refusal. After one, the table is still in Insert, and the caller has to press Cancel or
        // post again.
        press(editorName, QStringLiteral("Post"));
    }

    // Sets columns by their table names, not by box names, so a test can give values such as
    // Permission or UniqueID itself.
    void addRecord(TmeDBISAMTable& t, const QList<QPair<const char*, QVariant>>& values)
    {
        t.insert();
        for (const auto& [name, value] : values)
            t.setValue(QLatin1String(name), value);
        // A failed ASSERT in a helper leaves only the helper. The calling test runs on, with the
        // failure recorded.
        ASSERT_TRUE(dm->savePost(t));
    }

    int numberOf(TmeDBISAMTable& t, const QString& field, const QString& descriptionField, const QString& description)
    {
        for (t.first(); !t.eof(); t.next())
            if (t.value(descriptionField).toString() == description)
                return t.value(field).toInt();
        return -1;
    }
};

// Follows one editor through its states: no records, Insert, Post, then Insert and Cancel. At each
// stage it checks which buttons are enabled and which of the two stacked widgets is on top.
TEST_F(RecordEditorFixture, ListIsEnabledOnlyWithRecordsAndGivesWayToTheDescriptionBox)
{
    // 3 is the index of the Signatures tab, as in the cases of RequiredFieldsPerEditor. The page
    // has to be the one showing, since isVisible() on the tool bar is true only when its parents
    // are visible too.
    open(3);
    RecordEditor* signatures = editor(QStringLiteral("Signatures"));
    // The list and the description box share one stack, reached here through the list's parent.
    // The cast gives null for any other kind of parent, so the ASSERT has to come before the first
    // use of stack.
    auto* stack = qobject_cast<QStackedWidget*>(signatures->list()->parentWidget());
    ASSERT_NE(stack, nullptr);
    EXPECT_FALSE(signatures->list()->isEnabled());
    EXPECT_FALSE(child(QStringLiteral("SignaturesEdit"))->isEnabled());
    EXPECT_FALSE(child(QStringLiteral("SignaturesPost"))->isEnabled());
    EXPECT_TRUE(child<QTextEdit>(QStringLiteral("SignatureText"))->isReadOnly());

    press(QStringLiteral("Signatures"), QStringLiteral("Insert"));
    EXPECT_EQ(stack->currentWidget(), signatures->descriptionBox());
    EXPECT_FALSE(child<QTextEdit>(QStringLiteral("SignatureText"))->isReadOnly());
    auto* signature = child<RichTextEditor>(QStringLiteral("Signature"));
    EXPECT_TRUE(signature->toolBar()->isVisible());
    // Delete has nothing to act on until the new record is posted.
    EXPECT_FALSE(child(QStringLiteral("SignaturesDelete"))->isEnabled());
    type(QStringLiteral("SignaturesDescription"), QStringLiteral("Formal"));
    type(QStringLiteral("SignatureText"), QStringLiteral("Regards"));
    press(QStringLiteral("Signatures"), QStringLiteral("Post"));

    EXPECT_EQ(stack->currentWidget(), signatures->list());
    EXPECT_FALSE(signature->toolBar()->isVisible());
    EXPECT_TRUE(signatures->list()->isEnabled());
    EXPECT_EQ(signatures->list()->currentText(), "Formal");
    // Looks for the word inside the stored value instead of comparing the whole, so markup saved
    // around the text does not matter.
    EXPECT_TRUE(dm->SignatureTable->value(QStringLiteral("Signature")).toString().contains(QStringLiteral("Regards")));

    // Cancel brings the list back on the record shown before.
    press(QStringLiteral("Signatures"), QStringLiteral("Insert"));
    type(QStringLiteral("SignaturesDescription"), QStringLiteral("Dropped"));
    press(QStringLiteral("Signatures"), QStringLiteral("Cancel"));
    EXPECT_EQ(stack->currentWidget(), signatures->list());
    EXPECT_EQ(signatures->list()->currentText(), "Formal");
    // Only Formal was stored; the cancelled Dropped must leave no row behind.
    EXPECT_EQ(dm->SignatureTable->recordCount(), 1);
}

// Post refuses a record with an empty required box: the message, that tab shown, the box focused, still in edit.
TEST_F(RecordEditorFixture, RequiredFieldsPerEditor)
{
    // One refusal: the boxes filled before Post, the box that must then get the focus, and the
    // index of the tab it sits on.
    struct Case
    {
        const char* editor;
        int tab;
        Boxes filled;
        const char* missing;
    };
    // Holds the first five SMTP boxes, with only the name left out.
    Boxes smtpWithoutName = smtpAccount(QStringLiteral("Office"));
    smtpWithoutName.removeLast();
    // Several cases leave more than one required box empty and so fix the order of the checks.
    // With only SMTPDescription filled, the server, user, password, address and name are all
    // missing, and SMTPServer must be the one reported. Likewise a currency with just a
    // description stops at CurrencySymbol.
    const QList<Case> cases = {
        {"MailBoxes", 2, {}, "MailBoxesDescription"},
        {"Signatures", 3, {}, "SignaturesDescription"},
        {"SMTP", 4, {{"SMTPDescription", "Office"}}, "SMTPServer"},
        {"SMTP", 4, {{"SMTPDescription", "Office"}, {"SMTPServer", "s"}}, "SMTPUserID"},
        {"SMTP", 4, {{"SMTPDescription", "Office"}, {"SMTPServer", "s"}, {"SMTPUserID", "u"}}, "SMTPPassword"},
        {"SMTP", 4, smtpWithoutName.mid(0, 4), "SMTPAddress"},
        {"SMTP", 4, smtpWithoutName, "SMTPName"},
        {"Pop3", 5, {{"Pop3Description", "In"}, {"Pop3Server", "s"}, {"Pop3UserID", "u"}}, "Pop3Password"},
        {"Pop3", 5, {{"Pop3Description", "In"}}, "Pop3Server"},
        {"BugCategories", 6, {}, "BugCategoriesDescription"},
        {"RequestCategories", 6, {}, "RequestCategoriesDescription"},
        {"Currency", 7, {{"CurrencyDescription", "Peso"}}, "CurrencySymbol"},
        {"Currency",
         7,
         {{"CurrencyDescription", "Peso"},
          {"CurrencySymbol", "P"},
          {"CurrencyDecimalSymbol", "."},
          {"CurrencyGroupingSymbol", ","}},
         "CurrencyConvertRate"},
        {"Currency",
         7,
         {{"CurrencyDescription", "Peso"}, {"CurrencySymbol", "P"}, {"CurrencyConvertRate", "2"}},
         "CurrencyDecimalSymbol"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.editor) + " " + c.missing);
        const QString name = QLatin1String(c.editor);
        // The previous case left the window on its own tab, so each case starts again from the
        // first one.
        dialog->tabs()->setCurrentIndex(0);
        press(name, QStringLiteral("Insert"));
        for (const auto& [box, text] : c.filled)
            type(box, text);
        // Goes back to tab 0 after the typing, so that the tab check below can pass only if Post
        // itself switches the page.
        dialog->tabs()->setCurrentIndex(0);
        MessageBox::clearShown();
        press(name, QStringLiteral("Post"));
        EXPECT_EQ(MessageBox::lastText(), "This field is required");
        EXPECT_EQ(dialog->tabs()->currentIndex(), c.tab);
        EXPECT_EQ(QApplication::focusWidget(), child(QLatin1String(c.missing)));
        EXPECT_EQ(editor(name)->table().state(), TableState::Insert);
        // Ends the insert before the next case, which often uses the same editor: the five SMTP
        // cases run one after another and each needs a fresh Insert.
        press(name, QStringLiteral("Cancel"));
    }
}

// Covers refusals that come after the required boxes have passed. A duplicate gets a fixed
// message, any other store error its own text, and in both cases the typed record stays in Insert.
TEST_F(RecordEditorFixture, DuplicateDescriptionStaysInEdit)
{
    open();
    add(QStringLiteral("Signatures"), {{QStringLiteral("SignaturesDescription"), QStringLiteral("Formal")}});
    // Each description differs from an existing one only in case: "in" against In, "FORMAL"
    // against the Formal added above, "euro" against Euro. The comparison must therefore ignore
    // case. The currency fills its other required boxes too, or Post would stop at an empty box
    // before looking for duplicates.
    const struct
    {
        const char* editor;
        Boxes boxes;
    } cases[] = {
        {"MailBoxes", {{"MailBoxesDescription", "in"}}},
        {"Signatures", {{"SignaturesDescription", "FORMAL"}}},
        {"Currency",
         {{"CurrencyDescription", "euro"},
          {"CurrencySymbol", "E"},
          {"CurrencyConvertRate", "1"},
          {"CurrencyDecimalSymbol", ","},
          {"CurrencyGroupingSymbol", "."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        const QString name = QLatin1String(c.editor);
        const int before = editor(name)->table().recordCount();
        MessageBox::clearShown();
        add(name, c.boxes);
        EXPECT_EQ(MessageBox::lastText(), "Duplicate Record");
        EXPECT_EQ(editor(name)->table().state(), TableState::Insert);
        press(name, QStringLiteral("Cancel"));
        EXPECT_EQ(editor(name)->table().recordCount(), before);
    }

    // Any other refusal of the store is shown with the store's own message, the record kept in edit.
    const QString injected = QStringLiteral("Injected failure");
    // Fails only writes that name MailBoxes, so reads and other tables go on working. The lambda
    // holds a reference to injected, which has to live until the hook is cleared.
    dm->database().setStatementHook([&injected](const QString& sql, bool writes) {
        if (writes && sql.contains(QLatin1String("MailBoxes"), Qt::CaseInsensitive))
            throw StoreError(StoreErrorCode::Engine, injected);
    });
    add(QStringLiteral("MailBoxes"), {{QStringLiteral("MailBoxesDescription"), QStringLiteral("Orders")}});
    dm->database().setStatementHook({});
    EXPECT_EQ(MessageBox::lastText(), injected);
    EXPECT_EQ(dm->MailBoxTable->state(), TableState::Insert);
    // The refused record is still pending, so a second Post stores it without retyping. The count
    // of 3 is In, Out and Orders.
    press(QStringLiteral("MailBoxes"), QStringLiteral("Post"));
    EXPECT_EQ(dm->MailBoxTable->state(), TableState::Browse);
    EXPECT_EQ(dm->MailBoxTable->recordCount(), 3);
}

// Seeded mailboxes and currencies cannot be deleted; a currency with no permission cannot be altered.
TEST_F(RecordEditorFixture, PermissionRefusals)
{
    // Added before the window opens, so the editor finds the row already in its table. Permission
    // 0 blocks both Edit and Delete, whereas a currency posted through the editor gets 2 and can
    // be deleted, as CurrencyRules shows.
    addRecord(*dm->CurrencyTable, {{"Name", QStringLiteral("Locked")},
                                   {"Symbol", QStringLiteral("L")},
                                   {"ConvertRate", 1.0},
                                   {"DecimalSymbol", QStringLiteral(".")},
                                   {"GroupingSymbol", QStringLiteral(",")},
                                   {"Permission", 0}});
    open();
    const struct
    {
        const char* editor;
        const char* record;
        const char* step;
        const char* message;
    } cases[] = {
        {"MailBoxes", "In", "Delete", "You cannot Delete this Record"},
        {"MailBoxes", "Out", "Delete", "You cannot Delete this Record"},
        {"Currency", "Euro", "Delete", "You cannot Delete this Record"},
        {"Currency", "Locked", "Edit", "You cannot Alter this Record"},
        {"Currency", "Locked", "Delete", "You cannot Delete this Record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.editor) + " " + c.record + " " + c.step);
        const QString name = QLatin1String(c.editor);
        chooseRecord(name, QLatin1String(c.record));
        const int before = editor(name)->table().recordCount();
        MessageBox::clearShown();
        press(name, QLatin1String(c.step));
        // Comparing the whole list of messages, not just the last, shows that the refusal came
        // alone, with no confirmation question before it.
        EXPECT_EQ(MessageBox::shownTexts(), QStringList{QLatin1String(c.message)});
        EXPECT_EQ(editor(name)->table().state(), TableState::Browse);
        EXPECT_EQ(editor(name)->table().recordCount(), before);
    }

    // A seeded currency can be edited: its conversion rate set.
    chooseRecord(QStringLiteral("Currency"), QStringLiteral("Euro"));
    press(QStringLiteral("Currency"), QStringLiteral("Edit"));
    type(QStringLiteral("CurrencyConvertRate"), QStringLiteral("1.25"));
    press(QStringLiteral("Currency"), QStringLiteral("Post"));
    EXPECT_EQ(dm->CurrencyTable->state(), TableState::Browse);
    EXPECT_EQ(dm->CurrencyTable->value(QStringLiteral("Name")).toString(), "Euro");
    EXPECT_DOUBLE_EQ(dm->CurrencyTable->value(QStringLiteral("ConvertRate")).toDouble(), 1.25);
}

// Delete does nothing at all while a record is being edited; in Browse it asks first, and No
// leaves the record in place.
TEST_F(RecordEditorFixture, DeleteAsksOnlyWhileBrowsing)
{
    open();
    add(QStringLiteral("MailBoxes"), {{QStringLiteral("MailBoxesDescription"), QStringLiteral("Orders")}});
    press(QStringLiteral("MailBoxes"), QStringLiteral("Edit"));
    MessageBox::clearShown();
    // Called directly instead of through the button, so that the method's own check of the table
    // state is tested and not just a disabled button.
    editor(QStringLiteral("MailBoxes"))->deleteRecord();
    EXPECT_TRUE(MessageBox::shownTexts().isEmpty());
    EXPECT_EQ(dm->MailBoxTable->recordCount(), 3);
    press(QStringLiteral("MailBoxes"), QStringLiteral("Cancel"));

    MessageBox::setNextAnswer(QMessageBox::No);
    press(QStringLiteral("MailBoxes"), QStringLiteral("Delete"));
    // A mailbox gets a second line of warning in its question, because its mails are affected too.
    // Signatures, categories and currencies are asked about with the first line only.
    EXPECT_EQ(MessageBox::lastText(), "Delete Orders?\nThis will Delete all Emails in the Orders MailBox");
    EXPECT_EQ(dm->MailBoxTable->recordCount(), 3);
}

// A user's mailbox goes with its live mails marked deleted; while the mail window is open nothing happens.
TEST_F(RecordEditorFixture, DeletingAUserMailboxMarksItsMailsDeleted)
{
    open();
    add(QStringLiteral("MailBoxes"), {{QStringLiteral("MailBoxesDescription"), QStringLiteral("Orders")}});
    // After Post the table stands on the new record, so its number can be read straight away.
    const int orders = dm->MailBoxTable->value(QStringLiteral("MailBoxNum")).toInt();
    const QDateTime when(QDate(2024, 5, 1), QTime(9, 0));
    // Three mails lie in Orders. The fourth, d, lies in another mailbox and must stay untouched
    // throughout.
    const struct
    {
        const char* id;
        int box;
    } mails[] = {{"a", orders}, {"b", orders}, {"c", orders}, {"d", 2}};
    for (const auto& m : mails)
        addRecord(*dm->EMailsTable, {{"UniqueID", QLatin1String(m.id)}, {"MailBox", m.box}, {"Date", when}});
    // Reads through a cursor of its own, so neither the position of dm->EMailsTable nor the editor
    // is disturbed. QMap sorts by key, so values() gives the flags in the order a, b, c, d.
    const auto deletedOf = [this] {
        QMap<QString, bool> deleted;
        auto all = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("EMails.DAT"));
        for (all->first(); !all->eof(); all->next())
            deleted.insert(all->value(QStringLiteral("UniqueID")).toString(),
                           all->value(QStringLiteral("Deleted")).toBool());
        return deleted;
    };

    ChildWindows::registerWindowKind(QStringLiteral("TEMailForm"),
                                     [] { return new FakeWindow(QStringLiteral("TEMailForm")); });
    FakeWindow* mailWindow = openFake(QStringLiteral("TEMailForm"));
    ASSERT_NE(mailWindow, nullptr);
    chooseRecord(QStringLiteral("MailBoxes"), QStringLiteral("Orders"));
    // Yes is queued so that, if a question is asked, the mailbox cannot survive merely because the
    // question was declined.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    press(QStringLiteral("MailBoxes"), QStringLiteral("Delete"));
    EXPECT_EQ(MessageBox::lastText(), "Please close the Email Form before attempting this");
    EXPECT_EQ(dm->MailBoxTable->recordCount(), 3);
    EXPECT_EQ(deletedOf().values(), QList<bool>({false, false, false, false}));

    ASSERT_TRUE(mailWindow->closeWindow());
    // Delivers pending deferred deletes now, as no event loop runs here to do it. The window has
    // to be gone from ChildWindows or the next delete would be refused again, and mailWindow must
    // not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(ChildWindows::find(QStringLiteral("TEMailForm")), nullptr);

    // The mails and the mailbox go together or not at all: a refused delete of the mailbox leaves the mails live.
    dm->database().setStatementHook([](const QString& sql, bool writes) {
        // Matches only a DELETE on MailBoxes, so a statement that marks the mails is let through.
        // If the mails are marked before the mailbox delete fails, that marking has to be undone
        // for the check below to hold.
        if (writes && sql.trimmed().startsWith(QLatin1String("DELETE"), Qt::CaseInsensitive) &&
            sql.contains(QLatin1String("MailBoxes"), Qt::CaseInsensitive))
            throw StoreError(StoreErrorCode::Engine, QStringLiteral("Injected failure"));
    });
    MessageBox::setNextAnswer(QMessageBox::Yes);
    press(QStringLiteral("MailBoxes"), QStringLiteral("Delete"));
    dm->database().setStatementHook({});
    EXPECT_EQ(MessageBox::lastText(), "Injected failure");
    EXPECT_EQ(dm->MailBoxTable->recordCount(), 3);
    EXPECT_EQ(deletedOf().values(), QList<bool>({false, false, false, false}));

    // Selects Orders again, so the last attempt does not depend on where the failed one left the
    // list.
    chooseRecord(QStringLiteral("MailBoxes"), QStringLiteral("Orders"));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    press(QStringLiteral("MailBoxes"), QStringLiteral("Delete"));
    EXPECT_EQ(dm->MailBoxTable->recordCount(), 2);
    const QMap<QString, bool> deleted = deletedOf();
    // The mails keep their rows and only change their flag, while the mailbox row itself is
    // removed.
    EXPECT_EQ(deleted, (QMap<QString, bool>{{"a", true}, {"b", true}, {"c", true}, {"d", false}}));
    EXPECT_NE(editor(QStringLiteral("MailBoxes"))->list()->findText(QStringLiteral("In")), -1);
    EXPECT_EQ(editor(QStringLiteral("MailBoxes"))->list()->findText(QStringLiteral("Orders")), -1);
}

// Deleting a signature that two accounts use leaves both without one; the choice of signature moves with the
// account shown and changes only while it is edited.
TEST_F(RecordEditorFixture, SignatureDeleteEmptiesItsAccounts)
{
    open();
    add(QStringLiteral("Signatures"), {{QStringLiteral("SignaturesDescription"), QStringLiteral("Formal")}});
    add(QStringLiteral("Signatures"), {{QStringLiteral("SignaturesDescription"), QStringLiteral("Short")}});
    auto* choice = child<QComboBox>(QStringLiteral("SMTPDefaultSignature"));
    // Office and Home share Formal, the signature to be deleted. Shop uses Short and shows that
    // other accounts keep theirs.
    for (const char* account : {"Office", "Home", "Shop"}) {
        press(QStringLiteral("SMTP"), QStringLiteral("Insert"));
        for (const auto& [box, text] : smtpAccount(QLatin1String(account)))
            type(box, text);
        // The signature can be picked only between Insert and Post; after Post the choice is
        // disabled again, as checked below.
        choose(choice,
               QLatin1String(account) == QLatin1String("Shop") ? QStringLiteral("Short") : QStringLiteral("Formal"));
        press(QStringLiteral("SMTP"), QStringLiteral("Post"));
        ASSERT_EQ(dm->SMTPTable->state(), TableState::Browse);
    }
    EXPECT_FALSE(choice->isEnabled());
    chooseRecord(QStringLiteral("SMTP"), QStringLiteral("Shop"));
    EXPECT_EQ(choice->currentText(), "Short");
    chooseRecord(QStringLiteral("SMTP"), QStringLiteral("Home"));
    EXPECT_EQ(choice->currentText(), "Formal");

    // While an account is being edited its signature cannot be taken from under it.
    chooseRecord(QStringLiteral("Signatures"), QStringLiteral("Formal"));
    // The edit is in the SMTP editor and the delete in the Signatures editor. The refusal
    // therefore has to look at the state of another table than its own, since deleting a signature
    // also changes accounts.
    press(QStringLiteral("SMTP"), QStringLiteral("Edit"));
    MessageBox::clearShown();
    press(QStringLiteral("Signatures"), QStringLiteral("Delete"));
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("Please Save or Cancel your changes first")});
    EXPECT_EQ(dm->SignatureTable->recordCount(), 2);
    press(QStringLiteral("SMTP"), QStringLiteral("Cancel"));

    MessageBox::setNextAnswer(QMessageBox::Yes);
    press(QStringLiteral("Signatures"), QStringLiteral("Delete"));
    EXPECT_EQ(MessageBox::lastText(), "Delete Formal?");
    // Keeps the values as QVariant, because toInt() would turn a null into 0 and hide the
    // difference between no signature and a number.
    QMap<QString, QVariant> signatureOf;
    auto accounts = TmeDBISAMTable::openCursor(dm->database(), QStringLiteral("SMTP.DAT"));
    for (accounts->first(); !accounts->eof(); accounts->next())
        signatureOf.insert(accounts->value(QStringLiteral("Description")).toString(),
                           accounts->value(QStringLiteral("SigNum")));
    EXPECT_TRUE(signatureOf.value(QStringLiteral("Office")).isNull());
    EXPECT_TRUE(signatureOf.value(QStringLiteral("Home")).isNull());
    EXPECT_FALSE(signatureOf.value(QStringLiteral("Shop")).isNull());
    EXPECT_EQ(choice->findText(QStringLiteral("Formal")), -1);
    // Home is still the account shown, and it has just lost Formal, so the choice must go blank
    // and not move on to Short.
    EXPECT_EQ(choice->currentText(), "");
}

// A new category row gets its category's Type; deleting the category's default makes the row shown next the
// default.
TEST_F(RecordEditorFixture, CategoryTypesAndDefaultsMovingOnDelete)
{
    // Ties each editor's category to the Type its rows carry and to the key under which the dialog
    // keeps that category's default.
    const struct
    {
        const char* editor;
        const char* category;
        int type;
        const char* defaultKey;
    } cases[] = {
        {"BugCategories", "Operating System", 3, "BugOS"},
        {"RequestCategories", "Request Type", 2, "RequestType"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        const QString name = QLatin1String(c.editor);
        TmeDBISAMTable& table = editor(name)->table();
        auto* category = child<QComboBox>(name + QStringLiteral("Category"));
        choose(category, QLatin1String(c.category));
        // Choosing a category narrows the table to its rows, so the walk must meet a single Type:
        // 3 for Operating System, 2 for Request Type.
        for (table.first(); !table.eof(); table.next())
            EXPECT_EQ(table.value(QStringLiteral("Type")).toInt(), c.type);

        press(name, QStringLiteral("Insert"));
        // The new row takes its Type from the chosen category, so the category is locked until the
        // insert ends.
        EXPECT_FALSE(category->isEnabled());
        type(name + QStringLiteral("Description"), QStringLiteral("Linux"));
        press(name, QStringLiteral("Post"));
        EXPECT_TRUE(category->isEnabled());
        EXPECT_EQ(table.value(QStringLiteral("Type")).toInt(), c.type);
        const int linux = table.value(QStringLiteral("IndexNum")).toInt();

        // Makes the new row the default first, so that deleting it forces the default to move.
        click(name + QStringLiteral("Default"));
        EXPECT_EQ(dialog->categoryDefault(QLatin1String(c.defaultKey)), linux);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        press(name, QStringLiteral("Delete"));
        EXPECT_EQ(MessageBox::lastText(), "Delete Linux?");
        // The checks below need a row left in the category to take over as default.
        ASSERT_FALSE(table.isEmpty());
        EXPECT_NE(table.value(QStringLiteral("IndexNum")).toInt(), linux);
        EXPECT_EQ(dialog->categoryDefault(QLatin1String(c.defaultKey)),
                  table.value(QStringLiteral("IndexNum")).toInt());
        EXPECT_TRUE(child<QCheckBox>(name + QStringLiteral("Default"))->isChecked());
    }
    click(QStringLiteral("SaveChangeButton"));
    // The saved value is compared with the dialog's own, so this has to come before the dialog is
    // destroyed below.
    EXPECT_EQ(iniValue(QStringLiteral("Customize"), QStringLiteral("BugOS")),
              QString::number(dialog->categoryDefault(QStringLiteral("BugOS"))));
    // The shared category cursors get their whole table back with the window.
    dialog.reset();
    // These cursors belong to dm and outlive the window. A range left active would hide the other
    // categories' rows from whoever uses them next.
    EXPECT_FALSE(dm->BugTrackCustomTable->rangeActive());
    EXPECT_FALSE(dm->RequestTrackCustomTable->rangeActive());
}

// A new currency joins the currency list; deleting the base currency moves the base to the row shown next; a
// currency that a sale was made in cannot be deleted.
TEST_F(RecordEditorFixture, CurrencyRules)
{
    open(7);
    add(QStringLiteral("Currency"), {{QStringLiteral("CurrencyDescription"), QStringLiteral("Peso")},
                                     {QStringLiteral("CurrencySymbol"), QStringLiteral("P")},
                                     {QStringLiteral("CurrencyConvertRate"), QStringLiteral("20")},
                                     {QStringLiteral("CurrencyDecimalSymbol"), QStringLiteral(".")},
                                     {QStringLiteral("CurrencyGroupingSymbol"), QStringLiteral(",")}});
    ASSERT_EQ(dm->CurrencyTable->state(), TableState::Browse);
    const int peso = dm->CurrencyTable->value(QStringLiteral("CurrencyNum")).toInt();
    EXPECT_EQ(dm->CurrencyTable->value(QStringLiteral("Permission")).toInt(), 2);
    // Fetches the list afresh on each call, so the same check works before and after the delete.
    const auto listed = [this](const QString& symbol) {
        const auto& list = dm->formats().currencyList();
        return std::any_of(list.cbegin(), list.cend(), [&](const CurrencySymbols& c) { return c.symbol == symbol; });
    };
    EXPECT_TRUE(listed(QStringLiteral("P")));
    auto* base = child<QComboBox>(QStringLiteral("DefaultCurrency"));
    choose(base, QStringLiteral("Peso"));
    EXPECT_EQ(dialog->defaultCurrency(), peso);

    // A sale refers to its currency by number. This single row is what the "1 Sale(s)" in the
    // refusal counts.
    addRecord(*dm->RegistrationTable, {{"Currency", peso}});
    MessageBox::clearShown();
    press(QStringLiteral("Currency"), QStringLiteral("Delete"));
    EXPECT_EQ(MessageBox::shownTexts(), QStringList{QStringLiteral("This Currency is used by 1 Sale(s)")});
    // Five currencies were there at the start and Peso is the sixth; the successful delete further
    // down brings the count back to 5.
    EXPECT_EQ(dm->CurrencyTable->recordCount(), 6);

    // Takes the sale away again, so that the same delete can now get through. It relies on that
    // sale being the first row of the table.
    dm->RegistrationTable->first();
    dm->RegistrationTable->deleteRecord();
    chooseRecord(QStringLiteral("Currency"), QStringLiteral("Peso"));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    press(QStringLiteral("Currency"), QStringLiteral("Delete"));
    EXPECT_EQ(MessageBox::lastText(), "Delete Peso?");
    EXPECT_EQ(dm->CurrencyTable->recordCount(), 5);
    EXPECT_FALSE(listed(QStringLiteral("P")));
    // Peso was the base, so the base must now be the currency the table stands on after the
    // delete.
    EXPECT_EQ(dialog->defaultCurrency(), dm->CurrencyTable->value(QStringLiteral("CurrencyNum")).toInt());
    EXPECT_EQ(base->findText(QStringLiteral("Peso")), -1);
    // Each entry of the box carries its currency number as data, so this checks that the box and
    // the dialog moved to the same currency.
    EXPECT_EQ(base->currentData().toInt(), dialog->defaultCurrency());
}
