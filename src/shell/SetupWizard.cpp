/*
 * Walks the user through a fixed table of setup pages, where a page can show an input box or a
 * button that opens a table window or a settings tab. m_page is the index into that table; moveBy
 * closes the current page's window, changes the index and has showPage rebuild text, boxes,
 * buttons and focus from it. The company name goes into the shared settings as soon as its box is
 * left, while a currency choice stays in the list until finish stores it. Cancel and Finished both
 * end in finish, which emits closed.
 */
#include "shell/SetupWizard.h"

#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "shell/ChildWindow.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"
#include "store/meDBISAMTable.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
// What a page explains and opens. Going back or forward closes the window a page opened; this is said on every
// page that opens one.
struct PageInfo
{
    // Plain text, escaped by showPage, so the "&" in "Bug & Enhancement Requests" needs no entity.
    // The text field below is HTML and is inserted as it stands.
    const char* title;
    const char* text;
    const char* windowKind; // a table window, or null
    int settingsTab;        // a tab of the settings window, or -1
};

constexpr const char* ClosesNote =
    "<p>Going <b>Back</b> or <b>Next</b> closes the window the wizard opened. Each window has a Help button that "
    "explains it in more detail.</p>";
constexpr const char* SettingsNote =
    "<p>Press <b>Do It</b> to open the settings on this page only. Everything set here can be changed later "
    "through <b>Utility | Customize</b>.</p>";

// Rows stand in the order of the Page enum, because m_page indexes them directly: page 3,
// Products, reads the row with "TProductsForm". A row names a window kind or a settings tab, not
// both; DoItExecute looks at the kind first and would ignore the tab. Strings are read as Latin-1,
// so a character outside that set would come out garbled.
const PageInfo Pages[] = {
    {"Welcome to the Setup Wizard.",
     "<p>This wizard walks you through the things to set up before you start selling: your company, your "
     "currency, your products and fees, registration IDs, reply templates, e-mail parsers and notes, and the "
     "e-mail accounts the program uses.</p><p>Each step explains what to do. Where a step has a <b>Do It</b> "
     "button, it opens the window where that step is done.</p><p>The <b>Next</b> button moves on to the next "
     "step, the <b>Back</b> button returns to the previous one, and the <b>Cancel</b> button leaves the wizard at "
     "any time.</p>",
     nullptr, -1},
    {"Company Name",
     "<p>Type the name of your company in the box below. It is shown in the title of the main window and printed "
     "at the top of the reports.</p><p>You can change it later on the General tab of <b>Utility | "
     "Customize</b>.</p>",
     nullptr, -1},
    {"Base Currency",
     "<p>Choose the currency you work in from the list below. Prices of products and fees are entered in it, "
     "and sales in other currencies are converted from it.</p><p>Press <b>Do It</b> to add or change "
     "currencies: their symbols, conversion rates and separators.</p>",
     nullptr, 7},
    {"Products",
     "<p>Add each software product you sell: its product number (the code your order service uses), name, "
     "current version, prices, and how its registration IDs are made.</p><p>Press <b>Do It</b> to open the "
     "products window.</p>",
     "TProductsForm", -1},
    {"Fees",
     "<p>Add the fees your order services charge, as a fixed amount, a percentage of the price, or both, with "
     "their limits. The program works out the net income of each sale from them.</p><p>Press <b>Do It</b> to "
     "open the fees window.</p>",
     "TFeesForm", -1},
    {"Product Registration IDs",
     "<p>If you hand out pre-made registration IDs or keys, add them to the pool here, one by one or many at "
     "once. Each sale then takes the next unused ID of its product.</p><p>Press <b>Do It</b> to open the "
     "registration IDs window.</p>",
     "TRegIDForm", -1},
    {"Registration Replys",
     "<p>Write the replies your buyers receive after a purchase. A reply template can carry data fields, such "
     "as the buyer's name or registration ID, which are filled in for each sale.</p><p>Press <b>Do It</b> to "
     "open the reply templates window.</p>",
     "TRegReplysForm", -1},
    {"Email Parsers",
     "<p>An e-mail parser picks the order notifications of one order service apart: who bought, what, when and "
     "for how much. Import the parsers you need or build your own.</p><p>Press <b>Do It</b> to open the "
     "parsers window.</p>",
     "TEMailParserForm", -1},
    {"Email Notes",
     "<p>E-mail notes are ready-made messages, a subject and a text each, that you can pick when you write an "
     "e-mail.</p><p>Press <b>Do It</b> to open the e-mail notes window.</p>",
     "TEMailNotesForm", -1},
    {"Users",
     "<p>Your customers are kept as users. If you already have customers, add them here; new ones are added "
     "for you when order mails are merged.</p><p>Press <b>Do It</b> to open the users window.</p>",
     "TUsersForm", -1},
    {"Registrations",
     "<p>Each sale is a registration of a product to a user, with its upgrades. If you have earlier sales, "
     "enter them here.</p><p>Press <b>Do It</b> to open the registrations window.</p>",
     "TRegistrationForm", -1},
    {"Bug & Enhancement Requests",
     "<p>Set up the lists the bug and request tracker uses: statuses, problem and request types, operating "
     "systems, and the defaults of new records.</p>",
     nullptr, 6},
    {"Email Signatures",
     "<p>Write the signatures that are added below the e-mails you send. Each outgoing account can have its "
     "own default signature.</p>",
     nullptr, 3},
    {"Email (Out) SMTP",
     "<p>Add the account your e-mail is sent through: the SMTP server, your user ID and password, the sender's "
     "name and address, and how replies quote the original mail.</p>",
     nullptr, 4},
    {"Email (In) POP3",
     "<p>Add the accounts your order mail arrives in: the POP3 server, your user ID and password, and whether "
     "messages are deleted from the server.</p>",
     nullptr, 5},
    {"Email General",
     "<p>Choose how often mail is checked automatically, what happens when new mail arrives, your mailboxes, "
     "and whether sent mail and attachments are kept.</p>",
     nullptr, 2},
    {"General Options",
     "<p>Choose your countries, the default desktop, what the toolbar shows, automatic backups and the backup "
     "folder.</p>",
     nullptr, 0},
    {"Colors",
     "<p>Choose the colours of the grids, the data views and the data fields in reply templates.</p>", nullptr,
     1},
    {"Finished!",
     "<p>You are ready to go. Press <b>Finished</b> to keep your company name and base currency.</p><p>The "
     "wizard can be run again at any time from <b>Utility | Setup Wizard</b>.</p>",
     nullptr, -1},
};
// Catches a page added to the enum without a row here, or the reverse. It compares counts only, so
// two swapped rows still compile and show the wrong text.
static_assert(std::size(Pages) == TSetupWizardForm::PageCount);
} // namespace

TSetupWizardForm::TSetupWizardForm(Settings& settings, TDataModule1& dm, TMainForm& main, bool firstRun,
                                   QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dm(dm), m_main(main), m_firstRun(firstRun)
{
    setObjectName(QStringLiteral("TSetupWizardForm"));
    setWindowTitle(QStringLiteral("Setup Wizard"));
    m_text = new QTextBrowser(this);
    m_text->setReadOnly(true);
    m_text->setOpenLinks(false);
    m_text->setMinimumSize(460, 260);
    m_company = new QLineEdit(this);
    m_company->setMaxLength(250);
    // Fires on Enter and when the box loses focus, but not on setText, so filling the box from the
    // settings does not write back to them.
    connect(m_company, &QLineEdit::editingFinished, this, &TSetupWizardForm::companyLeft);
    m_currency = new QComboBox(this);
    m_currency->setObjectName(QStringLiteral("DefaultCurrency"));

    m_back = new QPushButton(QStringLiteral("< &Back"), this);
    m_next = new QPushButton(QStringLiteral("&Next >"), this);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_finished = new QPushButton(QStringLiteral("&Finished"), this);
    m_doIt = new QPushButton(QStringLiteral("&Do It"), this);
    m_next->setDefault(true);
    connect(m_back, &QPushButton::clicked, this, &TSetupWizardForm::BackExecute);
    connect(m_next, &QPushButton::clicked, this, &TSetupWizardForm::NextExecute);
    connect(m_cancel, &QPushButton::clicked, this, &TSetupWizardForm::CancelExecute);
    connect(m_finished, &QPushButton::clicked, this, &TSetupWizardForm::FinishedExecute);
    connect(m_doIt, &QPushButton::clicked, this, &TSetupWizardForm::DoItExecute);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    auto* choices = new QHBoxLayout;
    choices->addWidget(m_company, 1);
    choices->addWidget(m_currency, 1);
    choices->addStretch();
    choices->addWidget(m_doIt);
    layout->addLayout(choices);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {m_back, m_next, m_finished, m_cancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    // The filter sits on the children because key events go to the widget that has the focus, not
    // to the wizard itself. A widget added later needs it too, or the Alt letters stop working
    // while that widget has the focus.
    for (QWidget* w : std::initializer_list<QWidget*>{m_text, m_company, m_currency, m_back, m_next, m_cancel,
                                                      m_finished, m_doIt})
        w->installEventFilter(this);

    // Opening: the company and the currency in force, the first page.
    m_company->setText(m_settings.company);
    // The list must be filled before showPage, and showPage comes last because it touches the text
    // area, both boxes and all the buttons.
    fillCurrencyList();
    showPage();
}

QString TSetupWizardForm::pageTitle(int page)
{
    return page >= 0 && page < PageCount ? QString::fromLatin1(Pages[page].title) : QString();
}

// Empty both for a page number out of range and for a page without a table window, so callers need
// only one test.
QString TSetupWizardForm::pageWindowKind(int page)
{
    return page >= 0 && page < PageCount && Pages[page].windowKind ? QString::fromLatin1(Pages[page].windowKind)
                                                                     : QString();
}

// Tab 0 is a real tab, General Options, so callers test for >= 0 and take -1 as none.
int TSetupWizardForm::pageSettingsTab(int page)
{
    return page >= 0 && page < PageCount ? Pages[page].settingsTab : -1;
}

void TSetupWizardForm::fillCurrencyList()
{
    m_currency->clear();
    // With the data closed the list stays empty and its index is -1, which finish reads as no
    // choice and keeps the stored currency.
    if (!m_dm.isOpen())
        return;
    TmeDBISAMTable& t = *m_dm.CurrencyTable;
    const int name = t.fieldIndex(QStringLiteral("Name"));
    const int number = t.fieldIndex(QStringLiteral("CurrencyNum"));
    const int rows = t.recordCount();
    // The name is what the user sees; the currency number travels as item data and is what the
    // settings store.
    for (int r = 0; r < rows; ++r)
        m_currency->addItem(t.valueAt(r, name).toString(), t.valueAt(r, number).toInt());
    // findData gives -1 when the stored currency is not in the table. The list then shows no
    // selection instead of silently picking the first row.
    m_currency->setCurrentIndex(m_currency->findData(m_settings.defaultCurrency));
}

// Finds the button whose "&" letter was pressed with Alt, or null. Alt+N gives "&Next >" on every
// page but the last, where that button is hidden; there Alt+F finds "&Finished" instead.
QPushButton* TSetupWizardForm::buttonForAltLetter(const QKeyEvent* key) const
{
    // The modifiers must be exactly Alt, so Alt+Shift+N or Ctrl+Alt+N passes through to the
    // focused widget.
    if (key->modifiers() != Qt::AltModifier || key->key() < Qt::Key_A || key->key() > Qt::Key_Z)
        return nullptr;
    const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(key->key())));
    for (QPushButton* b : {m_back, m_next, m_cancel, m_finished, m_doIt})
        if (b->isVisible() && b->isEnabled() && QKeySequence::mnemonic(b->text()) == pressed)
            return b;
    return nullptr;
}

bool TSetupWizardForm::eventFilter(QObject* watched, QEvent* event)
{
    // The buttons' letters, as in a dialog: inside the main window's area the window-wide mnemonics do not reach
    // a child window, so the focused box hands them to the button.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        if (QPushButton* b = buttonForAltLetter(static_cast<QKeyEvent*>(event))) {
            // Accepting the ShortcutOverride makes Qt deliver the key as an ordinary KeyPress
            // instead of trying shortcuts. That KeyPress comes through this filter again, and only
            // then is the button clicked, so one stroke gives one click.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                b->animateClick();
            // Swallowed in both cases, so the focused box does not also handle the letter.
            return true;
        }
    }
    // Entering the box shows the setting in force (another window may have changed it).
    if (watched == m_company && event->type() == QEvent::FocusIn)
        m_company->setText(m_settings.company);
    return QWidget::eventFilter(watched, event);
}

void TSetupWizardForm::companyLeft()
{
    // Leaving the box without a change also ends here; the test spares the main window a needless
    // refresh.
    if (m_settings.company == m_company->text())
        return;
    m_settings.company = m_company->text();
    // Updates the running program only. Writing the settings to disk is left to finish.
    m_main.applySettings();
}

// True means the wizard may move on: the page has no table window, none is open, or it has closed.
// Settings pages have an empty kind and so pass at once.
bool TSetupWizardForm::closePageWindow(int page)
{
    const QString kind = pageWindowKind(page);
    if (kind.isEmpty())
        return true;
    ChildWindow* window = ChildWindows::find(kind);
    if (!window)
        return true;
    // The window can refuse, for instance while a record is being edited; moveBy then stays on the
    // page.
    if (!window->closeWindow())
        return false;
    // Let it finish closing, so that its page's "&Do It" opens a fresh one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looks again instead of trusting the close call, so a window still registered under this kind
    // counts as open.
    return ChildWindows::find(kind) == nullptr;
}

void TSetupWizardForm::moveBy(int step)
{
    // The page's controls are hidden before the window is asked to close. Both ways out of this
    // method call showPage, which brings back what the resulting page needs.
    m_doIt->hide();
    m_company->hide();
    m_currency->hide();
    if (step < 0)
        m_finished->hide();
    if (!closePageWindow(m_page)) {
        showPage();
        return;
    }
    // Keeps the index inside the table: Back on page 0 gives -1, clamped to 0, and Next on page 18
    // stays at 18.
    m_page = std::clamp(m_page + step, 0, PageCount - 1);
    showPage();
}

void TSetupWizardForm::showPage()
{
    // The three parts are passed to one arg() call, so a "%" sequence inside a page text is not
    // taken for a placeholder. Table-window pages get the closing note and settings pages the
    // settings note. Base Currency has a tab too but gets neither, since its own text already
    // explains the button.
    m_text->setHtml(QStringLiteral("<h3>%1</h3>%2%3")
                        .arg(pageTitle(m_page).toHtmlEscaped(), QString::fromLatin1(Pages[m_page].text),
                             QString::fromLatin1(!pageWindowKind(m_page).isEmpty() ? ClosesNote
                                                 : pageSettingsTab(m_page) >= 0 && m_page != BaseCurrency
                                                     ? SettingsNote
                                                     : "")));
    m_company->setVisible(m_page == CompanyName);
    m_currency->setVisible(m_page == BaseCurrency);
    m_back->setVisible(m_page != Welcome);
    m_next->setVisible(m_page != Finished);
    m_finished->setVisible(m_page == Finished);
    m_doIt->setVisible(!pageWindowKind(m_page).isEmpty() || pageSettingsTab(m_page) >= 0);
    // Focus is set after the visibility changes, because a hidden widget cannot take it. Focusing
    // the company box also makes eventFilter reload the name from the settings.
    if (m_page == CompanyName)
        m_company->setFocus();
    else if (m_page == BaseCurrency)
        m_currency->setFocus();
    else if (m_page == Finished)
        m_finished->setFocus();
    else
        m_next->setFocus();
}

void TSetupWizardForm::NextExecute()
{
    moveBy(1);
}

void TSetupWizardForm::BackExecute()
{
    moveBy(-1);
}

void TSetupWizardForm::DoItExecute()
{
    const QString kind = pageWindowKind(m_page);
    if (!kind.isEmpty()) {
        ChildWindows::open(kind);
        return;
    }
    const int tab = pageSettingsTab(m_page);
    if (tab < 0)
        return;
    // Taken before the list is refilled, since fillCurrencyList clears it and selects the stored
    // currency. If the stored one is 1 and the user had picked 3 without finishing, 3 is selected
    // again afterwards. With nothing selected, the stored number stands in.
    const int chosen = m_currency->currentData().isValid() ? m_currency->currentData().toInt()
                                                           : m_settings.defaultCurrency;
    m_main.openCustomize(tab);
    if (m_page == BaseCurrency) {
        // Currencies may have been added or removed; keep the choice when it still exists.
        fillCurrencyList();
        const int index = m_currency->findData(chosen);
        if (index >= 0)
            m_currency->setCurrentIndex(index);
    }
}

// Ends the wizard. Finished stores company and currency; Cancel drops the currency choice and, on
// a first run, records only that the wizard ran. A cancelled later run saves nothing here.
void TSetupWizardForm::finish(bool finished)
{
    if (finished) {
        m_settings.wizardRan = true;
        m_settings.company = m_company->text();
        // Must be worked out before the assignment below, after which the two numbers would be
        // equal.
        const bool currencyChanged =
            m_currency->currentIndex() >= 0 && m_currency->currentData().toInt() != m_settings.defaultCurrency;
        if (m_currency->currentIndex() >= 0)
            m_settings.defaultCurrency = m_currency->currentData().toInt();
        m_main.applySettings();
        // A failed save is reported but does not keep the wizard open; the new values stay in
        // force in memory.
        if (!m_settings.save())
            MessageBox::warning(this, m_settings.errorString());
        if (currencyChanged && m_dm.isOpen()) {
            // Runs after defaultCurrency has its new value, and before the signal, so that
            // listeners find the data module already switched.
            m_dm.setActiveCurrency();
            emit m_dm.activeCurrencyChanged();
        }
    } else if (m_firstRun) {
        m_settings.wizardRan = true;
        if (!m_settings.save())
            MessageBox::warning(this, m_settings.errorString());
    }
    // Last statement on purpose: no member is touched after the listeners have run.
    emit closed();
}

void TSetupWizardForm::CancelExecute()
{
    // Pages up to Base Currency open no table window. The result is not used: a window that
    // refuses to close stays open and the wizard ends all the same.
    if (m_page > BaseCurrency)
        closePageWindow(m_page);
    finish(false);
}

void TSetupWizardForm::FinishedExecute()
{
    finish(true);
}
