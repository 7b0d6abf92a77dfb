/*
 * Builds the modal settings dialog and moves values between its widgets, the shared Settings
 * object and the database tables. The constructor builds the tabs, whose builders register widgets
 * in m_controls and record editors in m_editorsByName; fill() then loads them, so it has to run
 * last. Plain values wait in widgets or members such as m_colours and m_defaultCurrency until
 * save() copies them to Settings. Table records follow another path: a RecordEditor posts them
 * under per-table rules, independently of the Save button. save() writes and applies the settings
 * first, then posts records still being edited, and closes only if that succeeds.
 */
#include "shell/CustomizeForm.h"

#include "base/Settings.h"
#include "datamodule/DataMod.h"
#include "mailout/MailServerSettings.h"
#include "shell/HelpWindow.h"
#include "shell/ImageButton.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"
#include "shell/RecordEditor.h"
#include "shell/RichTextEditor.h"
#include "shell/TableFormColours.h"
#include "shell/ToolIcons.h"
#include "shell/WaitCursor.h"
#include "store/StoreError.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using S = Settings;

// Shared by the prompts and by the rules given to the record editors, where a returned text means
// refusal and std::nullopt means the action may go on.
const QString SaveChangesText = QStringLiteral("Save Changes?");
const QString EditingText = QStringLiteral("Please Save or Cancel your changes first");
const QString CannotDeleteText = QStringLiteral("You cannot Delete this Record");
const QString CannotAlterText = QStringLiteral("You cannot Alter this Record");
const QString CloseMailText = QStringLiteral("Please close the Email Form before attempting this");
// Larger than any packed RGB value, whose maximum is 0xFFFFFF, so it cannot collide with a colour
// picked in the dialog.
constexpr int NoColour = 0x1FFFFFFF;
// Negative because the top bit is set: -2147483633 is 0x8000000F, and WindowColour below is
// 0x80000005. Both lie outside the 24-bit range that the colour picker produces, so they stay
// distinct from picked colours.
constexpr int ButtonFace = -2147483633;
constexpr int WindowColour = -2147483643;

// The check boxes: key, member, caption, tab.
struct BoolKey
{
    // Serves both as the object name and as the lookup key in m_controls, so it has to be unique
    // across the three tables and the other controls registered there. A duplicate would replace
    // the earlier widget in the map.
    const char* key;
    // A pointer to the Settings field lets the same loops fill, compare and save each row: a new
    // row in one of the tables needs no further code in fill(), valuesChanged() or save().
    bool S::*member;
    const char* caption;
};
// The ShowBtnCaptions row has to stay, because buildGeneralTab() and updateButtonCaptions() look
// its box up by key and use the result without a null check.
const BoolKey GeneralChecks[] = {
    {"ShowBtnCaptions", &S::showBtnCaptions, "Always Show Button Captions"},
    {"ShowMainToolBar", &S::showMainToolBar, "Show Main Window Toolbar"},
    {"ShowTips", &S::showTips, "Show Tips on Startup"},
    {"ShowDeskTopList", &S::showDeskTopList, "Show Desktop List on Toolbar"},
    {"AutoZipOnClose", &S::autoZipOnClose, "Auto Backup Data on Exit"},
    {"AutoOpenDataInsp", &S::autoOpenDataInsp, "Auto Open Data Views"},
    {"NewUpgradeRegIDBlank", &S::newUpgradeRegIDBlank, "New Upgrade Reg ID Blank"},
};
// The AutoPlaySound row is likewise looked up by key, to enable the sound buttons and to guard the
// sound actions.
const BoolKey AlertChecks[] = {
    {"AutoShowAlert", &S::autoShowAlert, "Show Alert Dialog"},
    {"AutoRestoreMin", &S::autoRestoreMin, "Restore Minimized Window"},
    {"AutoPlaySound", &S::autoPlaySound, "Play Sound"},
};
const BoolKey MailChecks[] = {
    {"SaveToOutMailBox", &S::saveToOutMailBox, "Save Emails Sent into the Out MailBox"},
    {"SaveAttachments", &S::saveAttachments, "Save Attachments"},
    {"SendPlainText", &S::sendPlainText, "Send as Plain Text"},
};

// Describes one colour button: where its value is stored, what it is called and what each of the
// two reset buttons puts there. The key prefix also picks the group box, since keys starting with
// "Grid" go under Grids and the others under Data Views.
struct ColourKey
{
    const char* key;
    // Colours are ints with red in the lowest byte, then green, then blue. 16711680 is 0xFF0000
    // and therefore blue, 65280 is green, and 42495 (0x00A5FF) is red 255 with green 165, an
    // orange.
    int S::*member;
    const char* caption;
    int programDefault; // 0: the tooltip background
    int windowsDefault;
};
// The eight display colours; the token colour is kept apart (it does not count as a display change).
const ColourKey DisplayColours[] = {
    {"GridTitleColor", &S::gridTitleColor, "Title Row", 12639424, ButtonFace},
    {"GridColor", &S::gridColor, "Odd Rows", Settings::TooltipBackgroundColour, WindowColour},
    {"GridAlternateRowColor", &S::gridAlternateRowColor, "Even Rows", 10930928, NoColour},
    {"GridActiveRowColor", &S::gridActiveRowColor, "Active Row", 16711680, NoColour},
    {"GridMultiSelectColor", &S::gridMultiSelectColor, "Multiple Select", 65280, NoColour},
    {"GridActiveSelectColor", &S::gridActiveSelectColor, "Select & Active", 42495, NoColour},
    {"InspTitleColor", &S::inspTitleColor, "Titles", 10930928, ButtonFace},
    {"InspDataColor", &S::inspDataColor, "Data", 12639424, ButtonFace},
};
// Kept in m_colours and m_controls like the display colours but outside their table, so loops over
// DisplayColours skip it and it has to be handled by name.
const QString TokenColourKey = QStringLiteral("ReplyDelimiterColor");

// Each item is exactly four characters: start mark, two spaces, end mark. fill() rebuilds this
// form to find the item and save() cuts out positions 0 and 3, so the spacing must not change.
const char* const DelimiterItems[] = {"[  ]", "{  }", "<  >", "(  )"};

// The first index is 0 for bugs and 1 for requests, the second is the category's position in its
// combo box. Requests have only two categories, so the last slot is null and has to be checked or
// kept out of reach by the loop bound.
const char* const CategoryKeys[2][3] = {{"BugStatus", "BugType", "BugOS"}, {"RequestStatus", "RequestType", nullptr}};
// Has to stay parallel to CategoryKeys and to the captions passed in buildBugsTab(): position i in
// all three means the same category, stored in the records as Type i + 1.
int S::*const CategoryMembers[2][3] = {{&S::bugStatus, &S::bugType, &S::bugOS},
                                       {&S::requestStatus, &S::requestType, nullptr}};

// The row order is the tab order and has to match the switch in the constructor, which builds the
// page for each index. The topic doubles as the page's object name and as the help topic that
// helpTopic() returns.
struct TabInfo
{
    const char* caption;
    const char* topic;
};
const TabInfo Tabs[TCustomizeForm::TabCount] = {
    {"&General", "customize_general"},  {"Colo&rs", "customize_colors"},
    {"&Email", "customize_email"},      {"Sign&atures", "customize_signatures"},
    {"Email (&Out)", "customize_smtp"}, {"Email (&In)", "customize_pop3"},
    {"&Bugs", "customize_bugs"},        {"Currenc&y", "customize_currency"},
};

// The tables hold plain char literals; this turns them into the QString form used for object
// names, map keys and captions.
QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Sets the object name for lookups and the accessible name for screen readers. The box is not
// entered in m_controls here; callers do that only for values that belong to Settings, not for
// fields bound to a record editor.
QLineEdit* lineEdit(const QString& name, const QString& caption, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    return box;
}

// The range has to be set before any value is loaded, because QSpinBox clamps values to the range
// it has at that moment, which is 0 to 99 by default.
QSpinBox* spinBox(const QString& name, const QString& caption, int low, int high, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    box->setRange(low, high);
    return box;
}

QComboBox* comboBox(const QString& name, const QString& caption, const QStringList& items, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    box->addItems(items);
    return box;
}

// The button is found again by this name: updateSoundButtons() looks for "PickSound" to switch it
// on and off.
QToolButton* ellipsis(const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(QStringLiteral("..."));
    button->setAccessibleName(QStringLiteral("..."));
    return button;
}

// A row of a form layout whose caption names the box for screen readers and mnemonics.
void addRow(QFormLayout* form, const QString& caption, QWidget* field)
{
    // The label takes the field's parent, so the field must already have been created with one.
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    // Composite rows are plain container widgets with no accessible name, so they get the caption
    // here, while a box that already has a name keeps it.
    if (field->accessibleName().isEmpty())
        field->setAccessibleName(caption);
    form->addRow(label, field);
}

// Wraps a box and a unit label in one widget, so that the pair can be used as a single form field.
// Callers keep their pointer to the box itself for reading and writing the value.
QWidget* withUnit(QWidget* box, const QString& unit)
{
    // The box's old parent becomes the parent of the new row, so it has to be read before the box
    // is moved into that row.
    auto* row = new QWidget(box->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    box->setParent(row);
    layout->addWidget(box);
    layout->addWidget(new QLabel(unit, row));
    layout->addStretch();
    return row;
}

// Tells a blank number from a real 0, which toInt() cannot do because it returns 0 for both.
bool isEmptyNumber(const QVariant& v)
{
    return !v.isValid() || v.isNull() || v.toString().isEmpty();
}

// Sales that a currency's amounts belong to.
int salesInCurrency(TDataModule1& dm, int currencyNum)
{
    // Adds up matches from both sales files: 3 registrations and 2 upgrades in the currency give
    // 5. Cursors opened just for this count are used, so the form's own tables keep their
    // position, index and range.
    int count = 0;
    for (const QString& file : {QStringLiteral("Registrations.DAT"), QStringLiteral("Upgrades.DAT")}) {
        auto cursor = TmeDBISAMTable::openCursor(dm.database(), file);
        cursor->setOnFilterRecord(
            [currencyNum](TmeDBISAMTable& t) { return t.value(QStringLiteral("Currency")).toInt() == currencyNum; });
        // The filter function is in place before filtering is switched on, and the count is read
        // only after that.
        cursor->setFiltered(true);
        count += cursor->recordCount();
    }
    return count;
}

} // namespace

TCustomizeForm::TCustomizeForm(Settings& settings, TDataModule1& dm, int tabIndex, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_dm(dm), m_main(TMainForm::instance()), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("CustomizeForm"));
    setWindowTitle(QStringLiteral("Customize Program"));
    setModal(true);

    // The window's own buttons above the tabs.
    auto* buttons = new QHBoxLayout;
    // One row per button: object name, caption, icon name and the member function to run.
    // SaveChange, for example, becomes an action of that name and a button called
    // SaveChangeButton.
    const struct
    {
        const char* name;
        const char* caption;
        const char* image;
        void (TCustomizeForm::*run)();
    } actions[] = {{"SaveChange", "&Save", "Save", &TCustomizeForm::SaveChangeExecute},
                   {"CancelChange", "&Cancel", "Cancel", &TCustomizeForm::CancelChangeExecute},
                   {"Help", "&Help", "Help", &TCustomizeForm::HelpExecute},
                   {"ExitForm", "C&lose", "Close", &TCustomizeForm::ExitFormExecute}};
    for (const auto& a : actions) {
        auto* action = new QAction(ToolIcons::forAction(key(a.image)), key(a.caption), this);
        action->setObjectName(key(a.name));
        // The member pointer is copied into the lambda because the actions array is local and gone
        // once the constructor returns. Running it through guard() turns exceptions into a message
        // box, since they must not escape into Qt's event loop.
        connect(action, &QAction::triggered, this, [this, run = a.run] { guard([this, run] { (this->*run)(); }); });
        m_actions.insert(key(a.name), action);
        auto* button = new ImageButton(action, this);
        button->setObjectName(key(a.name) + QStringLiteral("Button"));
        buttons->addWidget(button);
    }
    buttons->addStretch();

    m_tabs->setObjectName(QStringLiteral("PageControl"));
    // The case numbers are positions in Tabs; the default branch builds the last one, Currency.
    const auto buildTab = [this](int tab) -> QWidget* {
        switch (tab) {
        case 0:
            return buildGeneralTab();
        case 1:
            return buildColorsTab();
        case 2:
            return buildEmailTab();
        case 3:
            return buildSignaturesTab();
        case 4:
            return buildSmtpTab();
        case 5:
            return buildPop3Tab();
        case 6:
            return buildBugsTab();
        default:
            return buildCurrencyTab();
        }
    };
    // All pages are built even when only one will be shown, because fill(), valuesChanged() and
    // save() work on the controls of every tab and would find null pointers for missing ones.
    for (int i = 0; i < TabCount; ++i) {
        QWidget* page = buildTab(i);
        page->setObjectName(QString::fromLatin1(Tabs[i].topic));
        m_tabs->addTab(page, QString::fromLatin1(Tabs[i].caption));
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_tabs);
    resize(640, 500);

    // Needs every page in place: it looks controls up by key and editors by name.
    fill();
    // A valid index opens the dialog on that one tab and hides the rest; a value outside the
    // range, such as -1, leaves all tabs visible. A hidden tab can come back later, when
    // postEditors() has to show a record on it.
    if (tabIndex >= 0 && tabIndex < TabCount) {
        for (int i = 0; i < TabCount; ++i)
            m_tabs->setTabVisible(i, i == tabIndex);
        m_tabs->setCurrentIndex(tabIndex);
    }
}

// Runs before the child widgets are destroyed by the base class, so the editor pointers are still
// valid here. Edits are cancelled first and ranges lifted after that.
TCustomizeForm::~TCustomizeForm()
{
    // No record is left half edited behind the window, and the category cursors, shared with the bugs window, get
    // their whole table back.
    for (RecordEditor* e : std::as_const(m_editors)) {
        // The table itself is asked rather than the editor, and only if it is open, because it
        // belongs to the data module and outlives this dialog.
        if (e->table().active() && e->table().isEditing())
            m_dm.saveCancel(e->table());
    }
    for (const CategoryState& c : m_categories) {
        if (c.editor && c.editor->table().active())
            c.editor->table().cancelRange();
    }
}

// Returns null for an unknown name. The names are the ones the tab builders insert: MailBoxes,
// Signatures, SMTP, Pop3, BugCategories, RequestCategories and Currency.
RecordEditor* TCustomizeForm::editor(const QString& name) const
{
    return m_editorsByName.value(name);
}

// Maps a settings key such as "BugType" to the default currently chosen in the dialog, which may
// not be saved yet. In this case which is 0 and i is 1. An unknown key, or a category without a
// stored default, gives 0.
int TCustomizeForm::categoryDefault(const QString& k) const
{
    for (int which = 0; which < 2; ++which)
        for (int i = 0; i < 3; ++i)
            if (CategoryKeys[which][i] && k == key(CategoryKeys[which][i]))
                return m_categories[which].defaults.value(i);
    return 0;
}

// Runs the work and reports what it throws. Nothing is undone: steps finished before the exception
// stay done, and the dialog stays open unless the work had already closed it.
void TCustomizeForm::guard(const std::function<void()>& work)
{
    try {
        work();
    } catch (const StoreError& e) {
        MessageBox::critical(this, e.message());
    } catch (const std::exception& e) {
        MessageBox::critical(this, QString::fromUtf8(e.what()));
    }
}

// ---- Building ----

QCheckBox* TCustomizeForm::addCheck(const QString& k, const QString& caption, QWidget* parent)
{
    // The key given here is the one the BoolKey loops later use to fetch the box, with an
    // unchecked cast to QCheckBox.
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(k);
    box->setAccessibleName(caption);
    m_controls.insert(k, box);
    return box;
}

QWidget* TCustomizeForm::buildGeneralTab()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    auto* company = lineEdit(QStringLiteral("Company"), QStringLiteral("Company Name"), page);
    m_controls.insert(QStringLiteral("Company"), company);
    addRow(form, QStringLiteral("Company Name"), company);

    auto* countries = new QWidget(page);
    auto* countriesLayout = new QHBoxLayout(countries);
    countriesLayout->setContentsMargins(0, 0, 0, 0);
    m_countries = new QPlainTextEdit(countries);
    m_countries->setObjectName(QStringLiteral("Countries"));
    m_countries->setAccessibleName(QStringLiteral("Countries"));
    m_countries->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_countries->setMaximumHeight(110);
    // Repaints the highlight after each change of text, because editing can add, remove or move
    // the line that holds the default country.
    connect(m_countries, &QPlainTextEdit::textChanged, this, &TCustomizeForm::paintCountryDefault);
    auto* newDefault = new QPushButton(QStringLiteral("New Default"), countries);
    newDefault->setObjectName(QStringLiteral("NewDefault"));
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter pressed in a line
    // edit could trigger this one. The other push buttons on the tabs switch it off for the same
    // reason.
    newDefault->setAutoDefault(false);
    connect(newDefault, &QPushButton::clicked, this, [this] { NewDefaultCountryExecute(); });
    countriesLayout->addWidget(m_countries);
    countriesLayout->addWidget(newDefault, 0, Qt::AlignTop);
    addRow(form, QStringLiteral("Countries"), countries);
    m_countries->setAccessibleName(QStringLiteral("Countries"));

    auto* desktop =
        comboBox(QStringLiteral("DefaultDeskTop"), QStringLiteral("Default Desktop"), m_settings.desktops(), page);
    // Saved by its text rather than by position, so the desktop list may change order without
    // altering the setting.
    m_controls.insert(QStringLiteral("DefaultDeskTop"), desktop);
    addRow(form, QStringLiteral("Default Desktop"), desktop);

    for (const BoolKey& b : GeneralChecks)
        form->addRow(addCheck(key(b.key), key(b.caption), page));
    // Gives a live preview: captions appear or vanish as the box is toggled, before anything is
    // saved. The signal fires only on a change, which is why fill() also calls
    // updateButtonCaptions() itself.
    connect(static_cast<QCheckBox*>(m_controls.value(QStringLiteral("ShowBtnCaptions"))), &QCheckBox::toggled, this,
            &TCustomizeForm::updateButtonCaptions);

    auto* backup = new QWidget(page);
    auto* backupLayout = new QHBoxLayout(backup);
    backupLayout->setContentsMargins(0, 0, 0, 0);
    auto* dir = lineEdit(QStringLiteral("BackUpDir"), QStringLiteral("BackUp Directory"), backup);
    // Read-only, so that the path comes either from the settings or from PickBackUpDirExecute(),
    // which makes sure it ends in a separator.
    dir->setReadOnly(true);
    m_controls.insert(QStringLiteral("BackUpDir"), dir);
    auto* pick = ellipsis(QStringLiteral("PickBackUpDir"), backup);
    connect(pick, &QToolButton::clicked, this, [this] { PickBackUpDirExecute(); });
    backupLayout->addWidget(dir);
    backupLayout->addWidget(pick);
    addRow(form, QStringLiteral("BackUp Directory"), backup);
    dir->setAccessibleName(QStringLiteral("BackUp Directory"));
    return page;
}

// The button only displays a colour; the value itself lives in m_colours under the same key. A new
// choice goes through setColour(), which updates both.
QWidget* TCustomizeForm::colourButton(const QString& k, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(k);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);
    button->setIconSize(QSize(48, 14));
    button->setMinimumWidth(70);
    m_controls.insert(k, button);
    // Key and caption are captured by value because the references passed in do not outlive this
    // call, while the click comes much later.
    connect(button, &QPushButton::clicked, this, [this, k, caption] {
        QColorDialog dialog(TableFormColours::fromSetting(m_colours.value(k)), this);
        dialog.setObjectName(QStringLiteral("ColorDialog"));
        dialog.setWindowTitle(caption);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QColor c = dialog.selectedColor();
        // Packs the colour with red lowest. Red 240, green 202 and blue 166 give 240 + 51712 +
        // 10878976 = 10930928, the same number the table lists as program default for Even Rows.
        setColour(k, c.red() | (c.green() << 8) | (c.blue() << 16));
    });
    return button;
}

QWidget* TCustomizeForm::buildColorsTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    auto* merge = new QGroupBox(QStringLiteral("Mail Merge"), page);
    auto* mergeForm = new QFormLayout(merge);
    // Combo positions follow DelimiterItems, but fill() and save() work with the item text, so
    // only the four-character form matters.
    QStringList items;
    for (const char* item : DelimiterItems)
        items << key(item);
    m_delimiters = comboBox(QStringLiteral("TokenDelimeter"), QStringLiteral("Token Delimeter"), items, merge);
    addRow(mergeForm, QStringLiteral("Token Delimeter"), m_delimiters);
    addRow(mergeForm, QStringLiteral("Token Color"),
           colourButton(TokenColourKey, QStringLiteral("Token Color"), merge));
    layout->addWidget(merge);

    auto* grids = new QGroupBox(QStringLiteral("Grids"), page);
    auto* gridForm = new QFormLayout(grids);
    auto* views = new QGroupBox(QStringLiteral("Data Views"), page);
    auto* viewForm = new QFormLayout(views);
    // Creates the buttons in table order. The unescaped caption goes to the button as accessible
    // name and dialog title, where a single "&" is wanted, while the row label needs it doubled.
    for (const ColourKey& c : DisplayColours) {
        const bool grid = QLatin1String(c.key).startsWith(QLatin1String("Grid"));
        QGroupBox* box = grid ? grids : views;
        // "Select & Active" is a caption, not a mnemonic.
        addRow(grid ? gridForm : viewForm, key(c.caption).replace(QLatin1Char('&'), QStringLiteral("&&")),
               colourButton(key(c.key), key(c.caption), box));
    }
    auto* row = new QHBoxLayout;
    row->addWidget(grids);
    row->addWidget(views, 0, Qt::AlignTop);
    layout->addLayout(row);

    auto* resets = new QHBoxLayout;
    auto* program = new QPushButton(QStringLiteral("Reset Colors (Program Default)"), page);
    program->setObjectName(QStringLiteral("ResetProgramColors"));
    program->setAutoDefault(false);
    connect(program, &QPushButton::clicked, this, [this] { ResetProgramColorsExecute(); });
    auto* windows = new QPushButton(QStringLiteral("Reset Colors (Windows Default)"), page);
    windows->setObjectName(QStringLiteral("ResetWindowsColors"));
    windows->setAutoDefault(false);
    connect(windows, &QPushButton::clicked, this, [this] { ResetWindowsColorsExecute(); });
    resets->addWidget(program);
    resets->addWidget(windows);
    layout->addLayout(resets);
    layout->addStretch();
    return page;
}

QWidget* TCustomizeForm::buildEmailTab()
{
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    auto* interval =
        spinBox(QStringLiteral("AutoGetEmailTime"), QStringLiteral("Auto Check for Email every"), 0, 60, page);
    // The spin box goes into m_controls, not the row that withUnit() wraps around it, because
    // fill() and save() cast this entry to QSpinBox.
    m_controls.insert(QStringLiteral("AutoGetEmailTime"), interval);
    addRow(form, QStringLiteral("Auto Check for Email every"), withUnit(interval, QStringLiteral("Minute(s)")));
    interval->setAccessibleName(QStringLiteral("Auto Check for Email every"));

    auto* alerts = new QGroupBox(QStringLiteral("with Auto Check:"), page);
    auto* alertLayout = new QVBoxLayout(alerts);
    for (const BoolKey& b : AlertChecks)
        alertLayout->addWidget(addCheck(key(b.key), key(b.caption), alerts));
    // Keeps the two sound buttons in step with the check box while the user works; the starting
    // state is set by fill().
    connect(static_cast<QCheckBox*>(m_controls.value(QStringLiteral("AutoPlaySound"))), &QCheckBox::toggled, this,
            &TCustomizeForm::updateSoundButtons);
    auto* sound = new QWidget(alerts);
    auto* soundLayout = new QHBoxLayout(sound);
    soundLayout->setContentsMargins(0, 0, 0, 0);
    soundLayout->addWidget(new QLabel(QStringLiteral("Pick Sound"), sound));
    auto* file = lineEdit(QStringLiteral("AutoAltPlaySound"), QStringLiteral("Pick Sound"), sound);
    // The path is changed only with the pick and default buttons, which are themselves tied to the
    // Play Sound box.
    file->setReadOnly(true);
    m_controls.insert(QStringLiteral("AutoAltPlaySound"), file);
    auto* pick = ellipsis(QStringLiteral("PickSound"), sound);
    connect(pick, &QToolButton::clicked, this, [this] { PickSoundExecute(); });
    auto* useDefault = new QPushButton(QStringLiteral("use Default"), sound);
    useDefault->setObjectName(QStringLiteral("DefaultSound"));
    useDefault->setAutoDefault(false);
    connect(useDefault, &QPushButton::clicked, this, [this] { DefaultSoundExecute(); });
    soundLayout->addWidget(file);
    soundLayout->addWidget(pick);
    soundLayout->addWidget(useDefault);
    alertLayout->addWidget(sound);
    form->addRow(alerts);

    auto* boxes = new QGroupBox(QStringLiteral("MailBoxes"), page);
    auto* boxesLayout = new QVBoxLayout(boxes);
    auto* mailboxes = new RecordEditor(m_dm, *m_dm.MailBoxTable, QStringLiteral("MailBoxes"), boxes);
    boxesLayout->addWidget(mailboxes);
    form->addRow(boxes);

    auto* timeout = spinBox(QStringLiteral("ConnectionTimeOut"), QStringLiteral("Internet Connection Attempt TimeOut"),
                            1, 60, page);
    m_controls.insert(QStringLiteral("ConnectionTimeOut"), timeout);
    addRow(form, QStringLiteral("Internet Connection Attempt TimeOut"), withUnit(timeout, QStringLiteral("Second(s)")));
    timeout->setAccessibleName(QStringLiteral("Internet Connection Attempt TimeOut"));
    for (const BoolKey& b : MailChecks)
        form->addRow(addCheck(key(b.key), key(b.caption), page));

    auto* ca = new QWidget(page);
    auto* caLayout = new QHBoxLayout(ca);
    caLayout->setContentsMargins(0, 0, 0, 0);
    auto* caFile = lineEdit(QStringLiteral("TrustedCAFile"), QStringLiteral("Trusted CA File"), ca);
    m_controls.insert(QStringLiteral("TrustedCAFile"), caFile);
    auto* caPick = ellipsis(QStringLiteral("PickTrustedCAFile"), ca);
    connect(caPick, &QToolButton::clicked, this, [this] { PickTrustedCAFileExecute(); });
    caLayout->addWidget(caFile);
    caLayout->addWidget(caPick);
    addRow(form, QStringLiteral("Trusted CA File"), ca);
    caFile->setAccessibleName(QStringLiteral("Trusted CA File"));

    // Mailboxes: the seeded "In" and "Out" stay; a user's mailbox goes with its mails marked deleted.
    RecordEditor::Rules rules;
    // Only a Permission above 1 allows deletion. A missing value reads as 0 and is therefore
    // refused.
    rules.refuseDelete = [](TmeDBISAMTable& t) -> std::optional<QString> {
        if (t.value(QStringLiteral("Permission")).toInt() > 1)
            return std::nullopt;
        return CannotDeleteText;
    };
    rules.deleteQuestion = [](TmeDBISAMTable& t) {
        const QString name = t.value(QStringLiteral("Description")).toString();
        return QStringLiteral("Delete %1?\nThis will Delete all Emails in the %1 MailBox").arg(name);
    };
    // Separate from refuseDelete: here the check concerns the state of the program, not the
    // record. beforeDelete works on the data module's own EMailsTable, changing its index, range
    // and position.
    rules.refuseAfterQuestion = [this](TmeDBISAMTable&) -> std::optional<QString> {
        if (TMainForm::mailWindowOpen())
            return CloseMailText;
        return std::nullopt;
    };
    // Marks the mails of the mailbox as deleted rather than removing them. It borrows the shared
    // EMailsTable, so its index and range are noted first and put back at the end.
    rules.beforeDelete = [this](TmeDBISAMTable& t) {
        const int box = t.value(QStringLiteral("MailBoxNum")).toInt();
        TmeDBISAMTable& mails = *m_dm.EMailsTable;
        const QString index = mails.indexName();
        const bool ranged = mails.rangeActive();
        const QVariantList start = mails.rangeStartValues();
        const QVariantList end = mails.rangeEndValues();
        mails.setIndexName(QStringLiteral("Date"));
        // Start and end are the same pair, so the range holds exactly the entries whose leading
        // index values are false and this mailbox number.
        mails.setRange({false, box}, {false, box});
        // The bookmarks are collected before the first edit, because setting Deleted can take a
        // mail out of the range being walked and upset next().
        std::vector<qint64> ids;
        for (mails.first(); !mails.eof(); mails.next())
            ids.push_back(mails.getBookmark());
        for (qint64 id : ids) {
            // A mail that can no longer be found is passed over rather than stopping the rest.
            if (!mails.gotoBookmark(id))
                continue;
            mails.edit();
            mails.setValue(QStringLiteral("Deleted"), true);
            try {
                m_dm.savePost(mails);
            } catch (const StoreError&) {
                // One mail that cannot be stored does not stop the others: its edit is dropped and
                // the loop goes on.
                m_dm.saveCancel(mails);
            }
            // Covers a post that returns without an exception but leaves the record in edit mode;
            // the next gotoBookmark() and edit() must start from a table that is not editing.
            if (mails.isEditing())
                m_dm.saveCancel(mails);
        }
        // The index comes back before the range, because range values are only meaningful for the
        // index they were set on.
        mails.setIndexName(index);
        if (ranged)
            mails.setRange(start, end);
        else
            mails.cancelRange();
    };
    mailboxes->setRules(rules);
    m_editorsByName.insert(QStringLiteral("MailBoxes"), mailboxes);
    return page;
}

QWidget* TCustomizeForm::buildSignaturesTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("Signatures"), page);
    auto* form = new QVBoxLayout(group);
    auto* signatures = new RecordEditor(m_dm, *m_dm.SignatureTable, QStringLiteral("Signatures"), group);
    form->addWidget(signatures);
    form->addWidget(new QLabel(QStringLiteral("Signature"), group));
    // The text lives in the Signature field as HTML; the callbacks passed to bindCustom() below
    // convert between that field and the editor.
    auto* text = new RichTextEditor(group);
    text->setObjectName(QStringLiteral("Signature"));
    text->setAccessibleName(QStringLiteral("Signature"));
    text->textEdit()->setObjectName(QStringLiteral("SignatureText"));
    text->textEdit()->setAccessibleName(QStringLiteral("Signature"));
    text->setCustomColours(RichTextEditor::coloursFromLines(m_dm.customColors()));
    // The formatting bar shows only while a signature is being edited.
    text->setToolBarVisible(false);
    form->addWidget(text);
    layout->addWidget(group);
    // The callbacks load the record into the editor, store it back, report whether it is empty and
    // react to the start and end of editing. Both the text box and its toolbar follow that last
    // one, so text can be typed only while a record is edited.
    signatures->bindCustom(
        text, [text](TmeDBISAMTable& t) { text->setHtml(t.value(QStringLiteral("Signature")).toString()); },
        [text](TmeDBISAMTable& t) { t.setValue(QStringLiteral("Signature"), text->html()); },
        [text] { return text->isEmpty(); }, false,
        [text](bool editing) {
            text->setReadOnly(!editing);
            text->setToolBarVisible(editing);
        });

    RecordEditor::Rules rules;
    rules.refuseDelete = [this](TmeDBISAMTable&) -> std::optional<QString> {
        // The accounts are emptied of the signature: one of them half edited would keep or lose it by chance.
        if (m_dm.SMTPTable->isEditing())
            return EditingText;
        return std::nullopt;
    };
    // Clears the signature from the accounts that use it, so that no SMTP account keeps a number
    // whose signature is gone. The accounts table returns to the record it was on, if that still
    // exists.
    rules.beforeDelete = [this](TmeDBISAMTable& t) {
        const QVariant sig = t.value(QStringLiteral("SigNum"));
        TmeDBISAMTable& accounts = *m_dm.SMTPTable;
        const auto mark = accounts.getBookmark();
        std::vector<qint64> ids;
        // Matches are listed first and changed afterwards, so that posting cannot disturb the
        // walk. The blank test comes before the comparison because a blank SigNum would read as 0
        // and could match a signature numbered 0.
        for (accounts.first(); !accounts.eof(); accounts.next())
            if (!isEmptyNumber(accounts.value(QStringLiteral("SigNum"))) &&
                accounts.value(QStringLiteral("SigNum")).toInt() == sig.toInt())
                ids.push_back(accounts.getBookmark());
        for (qint64 id : ids) {
            accounts.gotoBookmark(id);
            accounts.edit();
            // An invalid QVariant stores a blank, which the account page shows as the empty first
            // item of its signature list.
            accounts.setValue(QStringLiteral("SigNum"), QVariant());
            m_dm.savePost(accounts);
        }
        if (accounts.bookmarkValid(mark))
            accounts.gotoBookmark(mark);
    };
    rules.afterPost = [this](TmeDBISAMTable&) { fillSignatureChoice(); };
    // The choice list has to lose the deleted entry, and the SMTP page must be read again because
    // its current account may just have lost its signature.
    rules.afterDelete = [this](TmeDBISAMTable&, const QVariantMap&) {
        fillSignatureChoice();
        // Looked up when the rule runs, not when it is made, because the SMTP tab is built after
        // this one and the editor does not exist yet at this point.
        if (RecordEditor* smtp = editor(QStringLiteral("SMTP")))
            smtp->reload();
    };
    signatures->setRules(rules);
    m_editorsByName.insert(QStringLiteral("Signatures"), signatures);
    return page;
}

// Builds the security combo box with its warning label and binds it to the Security field of the
// given account editor. The prefix keeps object names apart, as in SMTPSecurity and Pop3Security,
// since both mail tabs use this.
QWidget* TCustomizeForm::securityChoice(RecordEditor* accounts, const QString& prefix)
{
    auto* row = new QWidget(accounts->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QStringList names;
    // Items are added in number order, so the combo position is the stored number. Load and save
    // rely on this, casting between the position and MailSecurity directly.
    for (int i = 0; i <= 3; ++i)
        names << mailSecurityName(mailSecurityFromNumber(i));
    auto* choice = comboBox(prefix + QStringLiteral("Security"), QStringLiteral("Connection Security"), names, row);
    auto* warning = new QLabel(QStringLiteral("Warning: the password and mail may cross the network unencrypted"), row);
    warning->setObjectName(prefix + QStringLiteral("SecurityWarning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #b00000"));
    warning->setVisible(false);
    layout->addWidget(choice);
    layout->addWidget(warning, 1);
    // Warns for None and also for StartTlsIfOffered, because with that choice the connection stays
    // unencrypted when the server does not offer TLS.
    const auto showWarning = [choice, warning] {
        const int i = choice->currentIndex();
        warning->setVisible(i == int(MailSecurity::StartTlsIfOffered) || i == int(MailSecurity::None));
    };
    connect(choice, &QComboBox::currentIndexChanged, row, showWarning);
    accounts->bindCustom(
        choice,
        [choice, showWarning](TmeDBISAMTable& t) {
            choice->setCurrentIndex(int(mailSecurityFromNumber(t.value(QStringLiteral("Security")).toInt())));
            // Called explicitly because currentIndexChanged stays silent when the next account has
            // the same setting as the one before, or when the index is the one the box started
            // with.
            showWarning();
        },
        [choice](TmeDBISAMTable& t) { t.setValue(QStringLiteral("Security"), choice->currentIndex()); });
    return row;
}

QWidget* TCustomizeForm::buildSmtpTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("SMTP (out)"), page);
    auto* form = new QFormLayout(group);
    auto* smtp = new RecordEditor(m_dm, *m_dm.SMTPTable, QStringLiteral("SMTP"), group);
    form->addRow(smtp);
    const struct
    {
        const char* field;
        const char* caption;
    } boxes[] = {{"Server", "Server"},
                 {"UserID", "User ID"},
                 {"Password", "Password"},
                 {"Address", "Sender Address"},
                 {"Name", "Sender Name"}};
    // The field name serves twice: as the table column and, after the prefix, as the object name,
    // so Server becomes SMTPServer. Password is picked out by name and bound through its own
    // function.
    for (const auto& b : boxes) {
        auto* box = lineEdit(QStringLiteral("SMTP") + key(b.field), key(b.caption), group);
        addRow(form, key(b.caption), box);
        if (key(b.field) == QLatin1String("Password"))
            smtp->bindPassword(box, key(b.field), true);
        else
            smtp->bindLineEdit(box, key(b.field), true);
    }
    auto* port = spinBox(QStringLiteral("SMTPPort"), QStringLiteral("Port #"), 1, 99999, group);
    addRow(form, QStringLiteral("Port #"), port);
    smtp->bindSpinBox(port, QStringLiteral("Port"));
    addRow(form, QStringLiteral("Connection Security"), securityChoice(smtp, QStringLiteral("SMTP")));
    const QStringList marks{QStringLiteral(">"),  QStringLiteral("<"), QStringLiteral("#"), QStringLiteral("|"),
                            QStringLiteral("\\"), QStringLiteral("/"), QStringLiteral("_"), QStringLiteral("-"),
                            QStringLiteral("="),  QStringLiteral("+"), QStringLiteral("*"), QStringLiteral("^"),
                            QStringLiteral("~"),  QStringLiteral("`")};
    auto* delimiter = comboBox(QStringLiteral("SMTPReplyDelimeter"), QStringLiteral("Reply Delimeter"), marks, group);
    addRow(form, QStringLiteral("Reply Delimeter"), delimiter);
    // Bound by text, unlike the delete choice on the POP3 page, so the order of the marks can
    // change without affecting stored accounts.
    smtp->bindComboText(delimiter, QStringLiteral("ReplyDelimeter"));
    auto* copy = new QCheckBox(QStringLiteral("Copy Original Text on Reply"), group);
    copy->setObjectName(QStringLiteral("SMTPCopyOrigOnReply"));
    form->addRow(copy);
    smtp->bindCheckBox(copy, QStringLiteral("CopyOrigOnReply"));

    // The account's signature: changed only while the account is edited.
    m_signatureChoice =
        comboBox(QStringLiteral("SMTPDefaultSignature"), QStringLiteral("Default Signature"), {}, group);
    addRow(form, QStringLiteral("Default Signature"), m_signatureChoice);
    // Item 0 is the blank one and carries no data; the others carry their SigNum. A blank field,
    // or a number no longer in the list (findData() gives -1), shows as item 0, and choosing item
    // 0 stores a blank again.
    smtp->bindCustom(
        m_signatureChoice,
        [this](TmeDBISAMTable& t) {
            const QVariant sig = t.value(QStringLiteral("SigNum"));
            const int i = isEmptyNumber(sig) ? 0 : m_signatureChoice->findData(sig.toInt());
            m_signatureChoice->setCurrentIndex(std::max(i, 0));
        },
        [this](TmeDBISAMTable& t) {
            const QVariant sig = m_signatureChoice->currentData();
            t.setValue(QStringLiteral("SigNum"), sig.isValid() ? sig : QVariant());
        });
    layout->addWidget(group);

    RecordEditor::Rules rules;
    smtp->setRules(rules);
    m_editorsByName.insert(QStringLiteral("SMTP"), smtp);
    return page;
}

QWidget* TCustomizeForm::buildPop3Tab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("POP3 (in)"), page);
    auto* form = new QFormLayout(group);
    auto* pop = new RecordEditor(m_dm, *m_dm.Pop3Table, QStringLiteral("Pop3"), group);
    form->addRow(pop);
    const struct
    {
        const char* field;
        const char* caption;
    } boxes[] = {{"Server", "Server"}, {"UserID", "User ID"}, {"Password", "Password"}};
    // Same scheme as the SMTP page, with "Pop3" as prefix.
    for (const auto& b : boxes) {
        auto* box = lineEdit(QStringLiteral("Pop3") + key(b.field), key(b.caption), group);
        addRow(form, key(b.caption), box);
        if (key(b.field) == QLatin1String("Password"))
            pop->bindPassword(box, key(b.field), true);
        else
            pop->bindLineEdit(box, key(b.field), true);
    }
    auto* port = spinBox(QStringLiteral("Pop3Port"), QStringLiteral("Port #"), 1, 99999, group);
    addRow(form, QStringLiteral("Port #"), port);
    pop->bindSpinBox(port, QStringLiteral("Port"));
    addRow(form, QStringLiteral("Connection Security"), securityChoice(pop, QStringLiteral("Pop3")));
    auto* match = new QCheckBox(QStringLiteral("Retrieve only EMails that match an EMail Parser Subject Line"), group);
    match->setObjectName(QStringLiteral("Pop3RetrieveMatchParserOnly"));
    form->addRow(match);
    pop->bindCheckBox(match, QStringLiteral("RetrieveMatchParserOnly"));
    auto* del =
        comboBox(QStringLiteral("Pop3DeleteFromServer"), QStringLiteral("Delete Messages from Server"),
                 {QStringLiteral("Never"), QStringLiteral("After Retrieved"), QStringLiteral("After Deleted")}, group);
    addRow(form, QStringLiteral("Delete Messages from Server"), del);
    // Bound by position, so the order of the three items is part of the stored data: Never is 0,
    // After Retrieved 1 and After Deleted 2.
    pop->bindComboIndex(del, QStringLiteral("DeleteFromServer"));
    auto* check = new QCheckBox(QStringLiteral("Check Email"), group);
    check->setObjectName(QStringLiteral("Pop3CheckEmail"));
    form->addRow(check);
    pop->bindCheckBox(check, QStringLiteral("CheckEmail"));
    layout->addWidget(group);
    layout->addStretch();
    m_editorsByName.insert(QStringLiteral("Pop3"), pop);
    return page;
}

// Builds one of the two category groups, 0 for bugs and 1 for requests. One table holds all
// categories of a group, told apart by Type; the combo box chooses which Type the editor shows,
// and the check box marks the record used as default for new entries.
QWidget* TCustomizeForm::buildCategoryGroup(int which, const QString& title, const QStringList& categories,
                                            const QString& defaultCaption)
{
    const QString name = which == 0 ? QStringLiteral("BugCategories") : QStringLiteral("RequestCategories");
    TmeDBISAMTable& table = which == 0 ? *m_dm.BugTrackCustomTable : *m_dm.RequestTrackCustomTable;
    // Created without a parent; buildBugsTab() puts it on the page.
    auto* group = new QGroupBox(title);
    auto* form = new QFormLayout(group);
    // Lives in the m_categories member, and the lambdas below capture only the number and look the
    // state up again when they run.
    CategoryState& state = m_categories[which];
    state.category = comboBox(name + QStringLiteral("Category"), QStringLiteral("Category"), categories, group);
    addRow(form, QStringLiteral("Category"), state.category);
    state.editor = new RecordEditor(m_dm, table, name, group);
    form->addRow(state.editor);
    state.isDefault = new QCheckBox(defaultCaption, group);
    state.isDefault->setObjectName(name + QStringLiteral("Default"));
    form->addRow(state.isDefault);
    // Copies the saved defaults into the dialog, one per category, so the list ends up with 3
    // entries for bugs and 2 for requests. Later loops use its size as their bound, so this may
    // run only once per dialog.
    for (int i = 0; i < categories.size(); ++i)
        state.defaults << m_settings.*CategoryMembers[which][i];

    // activated fires only for a choice made by the user, so the setCurrentIndex() inside
    // chooseCategory() does not call back here. guard() is needed because moving the table can
    // throw.
    connect(state.category, &QComboBox::activated, this,
            [this, which](int index) { guard([this, which, index] { chooseCategory(which, index); }); });
    // clicked, unlike toggled, does not fire when showCategoryDefault() sets the box from code, so
    // there is no loop.
    connect(state.isDefault, &QCheckBox::clicked, this, [this, which](bool on) {
        CategoryState& c = m_categories[which];
        TmeDBISAMTable& t = c.editor->table();
        // A default is replaced by choosing another record, never left empty.
        if (on && !t.isEmpty() && !t.isEditing())
            c.defaults[c.category->currentIndex()] = t.value(QStringLiteral("IndexNum")).toInt();
        // Also runs after the user unticks the box: the default is unchanged, so the tick comes
        // straight back.
        showCategoryDefault(which);
    });
    connect(state.editor, &RecordEditor::recordShown, this, [this, which] { showCategoryDefault(which); });
    // The category is locked during an edit, because switching it would move the table's range
    // away from the unfinished record.
    connect(state.editor, &RecordEditor::editingChanged, this, [this, which](bool editing) {
        m_categories[which].category->setEnabled(!editing);
        showCategoryDefault(which);
    });

    RecordEditor::Rules rules;
    rules.afterInsert = [this, which](TmeDBISAMTable& t) {
        // Types count from 1 and combo positions from 0. Without this a new record would fall
        // outside the range set by chooseCategory() and would not appear in its own category.
        t.setValue(QStringLiteral("Type"), m_categories[which].category->currentIndex() + 1);
    };
    // If the deleted record was the default, the record now current takes over, or 0 if the
    // category is empty. With Type 2 and default 7, deleting record 7 while 9 becomes current sets
    // defaults[1] to 9.
    rules.afterDelete = [this, which](TmeDBISAMTable& t, const QVariantMap& deleted) {
        CategoryState& c = m_categories[which];
        const int type = deleted.value(QStringLiteral("Type")).toInt();
        // A missing or unknown Type reads as 0 or lies beyond the list, and must not be used as an
        // index.
        if (type >= 1 && type <= c.defaults.size() &&
            c.defaults[type - 1] == deleted.value(QStringLiteral("IndexNum")).toInt())
            c.defaults[type - 1] = t.isEmpty() ? 0 : t.value(QStringLiteral("IndexNum")).toInt();
        showCategoryDefault(which);
    };
    state.editor->setRules(rules);
    m_editorsByName.insert(name, state.editor);
    return group;
}

QWidget* TCustomizeForm::buildBugsTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // The order of the captions fixes the Type numbers: Bug Status is 1, Problem Type 2 and
    // Operating System 3. Reordering them would attach existing records to the wrong category.
    QWidget* bugs = buildCategoryGroup(
        0, QStringLiteral("Bug Tracking Customize"),
        {QStringLiteral("Bug Status"), QStringLiteral("Problem Type"), QStringLiteral("Operating System")},
        QStringLiteral("Add New Bug Default"));
    QWidget* requests = buildCategoryGroup(1, QStringLiteral("Request Tracking Customize"),
                                           {QStringLiteral("Request Status"), QStringLiteral("Request Type")},
                                           QStringLiteral("Add New Request Default"));
    bugs->setParent(page);
    requests->setParent(page);
    layout->addWidget(bugs);
    layout->addWidget(requests);
    layout->addStretch();
    return page;
}

QWidget* TCustomizeForm::buildCurrencyTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("Currency"), page);
    auto* form = new QFormLayout(group);
    auto* currency = new RecordEditor(m_dm, *m_dm.CurrencyTable, QStringLiteral("Currency"), group);
    form->addRow(currency);
    auto* symbol = lineEdit(QStringLiteral("CurrencySymbol"), QStringLiteral("Symbol"), group);
    addRow(form, QStringLiteral("Symbol"), symbol);
    currency->bindLineEdit(symbol, QStringLiteral("Symbol"), true);
    auto* rate = lineEdit(QStringLiteral("CurrencyConvertRate"), QStringLiteral("Conversion Rate"), group);
    addRow(form, QStringLiteral("Conversion Rate"), rate);
    currency->bindNumber(rate, QStringLiteral("ConvertRate"), true);
    auto* decimal = lineEdit(QStringLiteral("CurrencyDecimalSymbol"), QStringLiteral("Decimal Symbol"), group);
    addRow(form, QStringLiteral("Decimal Symbol"), decimal);
    currency->bindLineEdit(decimal, QStringLiteral("DecimalSymbol"), true);
    auto* grouping = lineEdit(QStringLiteral("CurrencyGroupingSymbol"), QStringLiteral("Grouping Symbol"), group);
    addRow(form, QStringLiteral("Grouping Symbol"), grouping);
    currency->bindLineEdit(grouping, QStringLiteral("GroupingSymbol"), true);
    layout->addWidget(group);

    m_baseCurrency = comboBox(QStringLiteral("DefaultCurrency"), QStringLiteral("Base Currency"), {}, page);
    auto* baseForm = new QFormLayout;
    addRow(baseForm, QStringLiteral("Base Currency"), m_baseCurrency);
    layout->addLayout(baseForm);
    layout->addStretch();
    // Only remembers the choice; it reaches the settings and the data module in save().
    connect(m_baseCurrency, &QComboBox::activated, this,
            [this](int index) { m_defaultCurrency = m_baseCurrency->itemData(index).toInt(); });

    RecordEditor::Rules rules;
    // Currency records are named by Name, where the other tables used here have a Description
    // field.
    rules.descriptionField = QStringLiteral("Name");
    // Permission works in steps: 0 can be neither changed nor deleted, 1 can be changed but not
    // deleted, and 2 or more allows both, subject to the sales check below.
    rules.refuseEdit = [](TmeDBISAMTable& t) -> std::optional<QString> {
        if (t.value(QStringLiteral("Permission")).toInt() == 0)
            return CannotAlterText;
        return std::nullopt;
    };
    rules.refuseDelete = [this](TmeDBISAMTable& t) -> std::optional<QString> {
        if (t.value(QStringLiteral("Permission")).toInt() <= 1)
            return CannotDeleteText;
        // A sale's amounts mean nothing without their currency.
        if (const int used = salesInCurrency(m_dm, t.value(QStringLiteral("CurrencyNum")).toInt()); used > 0)
            return QStringLiteral("This Currency is used by %1 Sale(s)").arg(used);
        return std::nullopt;
    };
    // A post can add or rename a currency, so both the data module's list and the base currency
    // box are rebuilt.
    rules.afterPost = [this](TmeDBISAMTable&) {
        m_dm.rebuildCurrencyList();
        fillCurrencyChoice();
    };
    // When the base currency itself was deleted, the record now current becomes the new base. That
    // has to happen before fillCurrencyChoice(), which selects its entry by m_defaultCurrency.
    rules.afterDelete = [this](TmeDBISAMTable& t, const QVariantMap& deleted) {
        if (deleted.value(QStringLiteral("CurrencyNum")).toInt() == m_defaultCurrency && !t.isEmpty())
            m_defaultCurrency = t.value(QStringLiteral("CurrencyNum")).toInt();
        m_dm.rebuildCurrencyList();
        fillCurrencyChoice();
    };
    currency->setRules(rules);
    m_editorsByName.insert(QStringLiteral("Currency"), currency);
    return page;
}

// ---- Filling ----

void TCustomizeForm::fill()
{
    // Generic because the three check box tables are arrays of different lengths.
    const auto fillChecks = [this](const auto& table) {
        for (const BoolKey& b : table)
            static_cast<QCheckBox*>(m_controls.value(key(b.key)))->setChecked(m_settings.*b.member);
    };
    fillChecks(GeneralChecks);
    fillChecks(AlertChecks);
    fillChecks(MailChecks);
    static_cast<QLineEdit*>(m_controls.value(QStringLiteral("Company")))->setText(m_settings.company);
    static_cast<QLineEdit*>(m_controls.value(QStringLiteral("BackUpDir")))->setText(m_settings.backUpDir);
    static_cast<QLineEdit*>(m_controls.value(QStringLiteral("AutoAltPlaySound")))->setText(m_settings.autoAltPlaySound);
    static_cast<QLineEdit*>(m_controls.value(QStringLiteral("TrustedCAFile")))->setText(m_settings.trustedCAFile);
    static_cast<QSpinBox*>(m_controls.value(QStringLiteral("AutoGetEmailTime")))->setValue(m_settings.autoGetEmailTime);
    static_cast<QSpinBox*>(m_controls.value(QStringLiteral("ConnectionTimeOut")))
        ->setValue(m_settings.connectionTimeOut);
    auto* desktop = static_cast<QComboBox*>(m_controls.value(QStringLiteral("DefaultDeskTop")));
    // The saved name is matched without regard to case. If it is not in the list, findText() gives
    // -1 and the first desktop is selected instead.
    desktop->setCurrentIndex(std::max(0, desktop->findText(m_settings.defaultDeskTop, Qt::MatchFixedString)));

    for (const ColourKey& c : DisplayColours)
        setColour(key(c.key), m_settings.*c.member);
    setColour(TokenColourKey, m_settings.replyDelimiterColor);
    // Builds the same form as DelimiterItems: "{" and "}" give "{  }", which is item 1. An unknown
    // pair falls back to the first item.
    const QString delimiter = m_settings.replyStartDelimiter + QStringLiteral("  ") + m_settings.replyEndDelimiter;
    m_delimiters->setCurrentIndex(std::max(0, m_delimiters->findText(delimiter)));

    // Set before the text, because setPlainText() triggers textChanged and with it the repaint
    // that looks for this name.
    m_defaultCountry = m_settings.defaultCountry;
    m_countries->setPlainText(m_settings.countries().join(QLatin1Char('\n')));
    paintCountryDefault();
    // Set before fillCurrencyChoice() runs further down, which needs it to select the right entry.
    m_defaultCurrency = m_settings.defaultCurrency;
    updateButtonCaptions();
    updateSoundButtons();

    // The editors: the first record, the accounts in use, each category list on its first category.
    for (const char* name : {"MailBoxes", "Signatures", "Currency"}) {
        TmeDBISAMTable& t = editor(key(name))->table();
        // These tables belong to the data module; one already in edit mode is left on its record,
        // since moving would disturb the edit.
        if (!t.isEditing())
            t.first();
    }
    // The choice has to be filled before the SMTP editor loads a record, because loading looks the
    // account's SigNum up in this list.
    fillSignatureChoice();
    fillCurrencyChoice();
    const QString accounts[][2] = {{QStringLiteral("SMTP"), m_settings.smtpDescription},
                                   {QStringLiteral("Pop3"), m_settings.pop3Description}};
    // The saved description says which account is in use. An empty one means no choice was saved,
    // and the table stays where it is.
    for (const auto& [name, description] : accounts) {
        RecordEditor* e = editor(name);
        e->reload();
        if (!description.isEmpty())
            e->showRecord(description);
    }
    for (int which = 0; which < 2; ++which)
        chooseCategory(which, 0);
    // Also the order in which postEditors() posts. Until this line runs the list is empty, so
    // anyEditorEditing() would report false.
    m_editors = {editor(QStringLiteral("MailBoxes")),     editor(QStringLiteral("SMTP")),
                 editor(QStringLiteral("Pop3")),          editor(QStringLiteral("Signatures")),
                 editor(QStringLiteral("BugCategories")), editor(QStringLiteral("RequestCategories")),
                 editor(QStringLiteral("Currency"))};
    for (RecordEditor* e : m_editors)
        e->reload();
}

// Rebuilds the list of signatures while keeping the current choice by its number, so renaming or
// adding a signature does not change it. If the chosen signature is gone, the blank item is
// selected.
void TCustomizeForm::fillSignatureChoice()
{
    const QVariant chosen = m_signatureChoice->currentData();
    // Clearing and refilling would otherwise send index changes as if the choice had been altered.
    // The earlier blocking state is restored at the end instead of simply being switched off.
    const bool blocked = m_signatureChoice->blockSignals(true);
    m_signatureChoice->clear();
    m_signatureChoice->addItem(QString());
    TmeDBISAMTable& t = *m_dm.SignatureTable;
    const int description = t.fieldIndex(QStringLiteral("Description"));
    const int number = t.fieldIndex(QStringLiteral("SigNum"));
    const int rows = t.recordCount();
    for (int r = 0; r < rows; ++r)
        m_signatureChoice->addItem(t.valueAt(r, description).toString(), t.valueAt(r, number).toInt());
    m_signatureChoice->setCurrentIndex(std::max(0, m_signatureChoice->findData(chosen)));
    m_signatureChoice->blockSignals(blocked);
}

// Unlike the signature list, this needs no signal blocking, because only activated is connected
// and that ignores changes made from code.
void TCustomizeForm::fillCurrencyChoice()
{
    TmeDBISAMTable& t = *m_dm.CurrencyTable;
    m_baseCurrency->clear();
    const int name = t.fieldIndex(QStringLiteral("Name"));
    const int number = t.fieldIndex(QStringLiteral("CurrencyNum"));
    const int rows = t.recordCount();
    for (int r = 0; r < rows; ++r)
        m_baseCurrency->addItem(t.valueAt(r, name).toString(), t.valueAt(r, number).toInt());
    // With a base currency that is not in the table, findData() gives -1 and the box shows no
    // selection; m_defaultCurrency keeps its value.
    m_baseCurrency->setCurrentIndex(m_baseCurrency->findData(m_defaultCurrency));
}

// Limits the table to one category and moves to its default record. For category 1 with default 7
// the range is Type 2 to Type 2 and the key looked up is {2, 7}.
void TCustomizeForm::chooseCategory(int which, int category)
{
    CategoryState& c = m_categories[which];
    TmeDBISAMTable& t = c.editor->table();
    // Changing index or range would disturb an unfinished record, so nothing happens during an
    // edit.
    if (t.isEditing())
        return;
    // Does nothing new when the user made the choice, but is needed when fill() calls this
    // directly.
    c.category->setCurrentIndex(category);
    t.setIndexName(QStringLiteral("Index"));
    // The index has to be set first: the range and the key below refer to its leading fields, the
    // type and then the record number.
    t.setRange({category + 1}, {category + 1});
    // The category's default is the record shown.
    if (!t.findKey({category + 1, c.defaults.value(category)}))
        t.first();
    c.editor->reload();
}

// Brings the check box in line with the record on show. It is ticked only for the default of the
// chosen category, and is disabled when there is no record or one is being edited, as an unposted
// record cannot become the default.
void TCustomizeForm::showCategoryDefault(int which)
{
    CategoryState& c = m_categories[which];
    TmeDBISAMTable& t = c.editor->table();
    const bool shown = t.active() && !t.isEmpty() && !t.isEditing();
    c.isDefault->setEnabled(shown);
    c.isDefault->setChecked(shown && t.value(QStringLiteral("IndexNum")).toInt() ==
                                         c.defaults.value(c.category->currentIndex()));
}

// Highlights the first line that equals the default country, ignoring case and surrounding spaces.
// Extra selections are drawn over the text without changing the document, so this can run from
// textChanged without triggering it again.
void TCustomizeForm::paintCountryDefault()
{
    QList<QTextEdit::ExtraSelection> marks;
    for (QTextBlock block = m_countries->document()->begin(); block.isValid(); block = block.next()) {
        if (!m_defaultCountry.isEmpty() && block.text().trimmed().compare(m_defaultCountry, Qt::CaseInsensitive) == 0) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(block);
            mark.format.setBackground(palette().color(QPalette::Highlight));
            mark.format.setForeground(palette().color(QPalette::HighlightedText));
            // Extends the highlight over the whole width of the line instead of only the
            // characters in it.
            mark.format.setProperty(QTextFormat::FullWidthSelection, true);
            marks << mark;
            break;
        }
    }
    m_countries->setExtraSelections(marks);
}

// The one place that writes to m_colours, so the stored value and the swatch cannot drift apart.
void TCustomizeForm::setColour(const QString& k, int value)
{
    m_colours.insert(k, value);
    paintColour(k);
}

void TCustomizeForm::paintColour(const QString& k)
{
    auto* button = qobject_cast<QPushButton*>(m_controls.value(k));
    // The cast gives null both for a missing key and for a control that is not a push button.
    if (!button)
        return;
    const QColor c = TableFormColours::fromSetting(m_colours.value(k));
    QPixmap swatch(button->iconSize());
    // A setting that does not convert to a valid colour gets an empty swatch with the word None
    // instead of a misleading black one.
    swatch.fill(c.isValid() ? c : QColor(Qt::transparent));
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // icon is made from it.
        QPainter painter(&swatch);
        painter.setPen(palette().color(QPalette::WindowText));
        // drawRect() with a one-pixel pen draws its right and bottom edges just outside the
        // rectangle, so it is shrunk by one to keep the frame inside the pixmap.
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
        if (!c.isValid())
            painter.drawText(swatch.rect(), Qt::AlignCenter, QStringLiteral("None"));
    }
    button->setIcon(QIcon(swatch));
}

// Reads the check box, not the setting, so the buttons show the choice not yet saved. The search
// covers image buttons at any depth, including ones inside child widgets.
void TCustomizeForm::updateButtonCaptions()
{
    const bool on = static_cast<QCheckBox*>(m_controls.value(QStringLiteral("ShowBtnCaptions")))->isChecked();
    for (ImageButton* b : findChildren<ImageButton*>())
        b->setCaptionShown(on);
}

// Finds the two buttons by object name; renaming them where they are built would leave them
// enabled without any error.
void TCustomizeForm::updateSoundButtons()
{
    const bool on = static_cast<QCheckBox*>(m_controls.value(QStringLiteral("AutoPlaySound")))->isChecked();
    for (const char* name : {"PickSound", "DefaultSound"})
        if (auto* w = findChild<QWidget*>(key(name)))
            w->setEnabled(on);
}

QString TCustomizeForm::helpTopic(int tab)
{
    // QTabWidget gives -1 when no tab is current; that and other values outside the range lead to
    // the general page.
    return tab >= 0 && tab < TabCount ? QString::fromLatin1(Tabs[tab].topic) : QStringLiteral("customize_general");
}

// ---- Small actions ----

void TCustomizeForm::ResetProgramColorsExecute()
{
    // Resets change only the dialog's own colours and swatches; the settings follow on save, and
    // Cancel discards them.
    for (const ColourKey& c : DisplayColours)
        setColour(key(c.key), c.programDefault);
    // Red, since red is the lowest byte: 255 is 0x0000FF.
    setColour(TokenColourKey, 255);
}

// Touches the display colours only; the token colour keeps its value, because it is not in the
// table and has no Windows default.
void TCustomizeForm::ResetWindowsColorsExecute()
{
    for (const ColourKey& c : DisplayColours)
        setColour(key(c.key), c.windowsDefault);
}

void TCustomizeForm::NewDefaultCountryExecute()
{
    // The line holding the text cursor is taken as the new default, and a blank line is ignored so
    // that an existing default is not wiped by accident.
    const QString line = m_countries->textCursor().block().text().trimmed();
    if (line.isEmpty())
        return;
    m_defaultCountry = line;
    paintCountryDefault();
}

void TCustomizeForm::PickBackUpDirExecute()
{
    auto* box = static_cast<QLineEdit*>(m_controls.value(QStringLiteral("BackUpDir")));
    QFileDialog dialog(this, QStringLiteral("Select BackUp Directory"), box->text());
    dialog.setObjectName(QStringLiteral("BackUpDirDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The dialog reports paths with forward slashes; the stored form uses the platform's
    // separator.
    QString folder = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    // The stored folder ends in exactly one separator: "C:\Data" becomes "C:\Data\", while a root
    // such as "C:\" already has it and is left alone.
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    box->setText(folder);
}

void TCustomizeForm::PickSoundExecute()
{
    // Repeats the condition that enables the button, so the action is harmless if called some
    // other way.
    if (!static_cast<QCheckBox*>(m_controls.value(QStringLiteral("AutoPlaySound")))->isChecked())
        return;
    auto* box = static_cast<QLineEdit*>(m_controls.value(QStringLiteral("AutoAltPlaySound")));
    // Opens in the folder of the present sound file, so another one beside it is quick to choose.
    QFileDialog dialog(this, QStringLiteral("Pick Sound"), QFileInfo(box->text()).absolutePath());
    dialog.setObjectName(QStringLiteral("SoundDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Both spellings of the extension: names are matched with their case here.
    dialog.setNameFilter(QStringLiteral("wave files (*.wav *.WAV)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        box->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void TCustomizeForm::DefaultSoundExecute()
{
    // Choosing the default means storing an empty path; no file name is filled in here.
    if (static_cast<QCheckBox*>(m_controls.value(QStringLiteral("AutoPlaySound")))->isChecked())
        static_cast<QLineEdit*>(m_controls.value(QStringLiteral("AutoAltPlaySound")))->clear();
}

void TCustomizeForm::PickTrustedCAFileExecute()
{
    // This box can also be typed in, unlike the sound and backup paths, and save() trims what it
    // finds there.
    auto* box = static_cast<QLineEdit*>(m_controls.value(QStringLiteral("TrustedCAFile")));
    QFileDialog dialog(this, QStringLiteral("Trusted CA File"), QFileInfo(box->text()).absolutePath());
    dialog.setObjectName(QStringLiteral("TrustedCAFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("PEM files (*.pem *.crt)"), QStringLiteral("All files (*)")});
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        box->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

void TCustomizeForm::HelpExecute()
{
    HelpWindow::showTopic(this, helpTopic(m_tabs->currentIndex()));
}

// ---- Save, cancel, close ----

bool TCustomizeForm::anyEditorEditing() const
{
    for (RecordEditor* e : m_editors)
        if (e->isEditing())
            return true;
    return false;
}

// Compares the controls with the settings, which stay untouched until save(), so a value changed
// and then changed back counts as unchanged. CancelChangeExecute() uses the result to decide
// whether to ask about saving.
bool TCustomizeForm::valuesChanged() const
{
    const auto check = [this](const char* k) { return static_cast<QCheckBox*>(m_controls.value(key(k)))->isChecked(); };
    const auto text = [this](const char* k) { return static_cast<QLineEdit*>(m_controls.value(key(k)))->text(); };
    const auto number = [this](const char* k) { return static_cast<QSpinBox*>(m_controls.value(key(k)))->value(); };
    const auto checksDiffer = [this, &check](const auto& table) {
        for (const BoolKey& b : table)
            if (check(b.key) != m_settings.*b.member)
                return true;
        return false;
    };
    if (checksDiffer(GeneralChecks) || checksDiffer(AlertChecks) || checksDiffer(MailChecks))
        return true;
    if (text("Company") != m_settings.company || text("BackUpDir") != m_settings.backUpDir ||
        text("AutoAltPlaySound") != m_settings.autoAltPlaySound)
        return true;
    if (number("AutoGetEmailTime") != m_settings.autoGetEmailTime ||
        number("ConnectionTimeOut") != m_settings.connectionTimeOut)
        return true;
    if (static_cast<QComboBox*>(m_controls.value(QStringLiteral("DefaultDeskTop")))->currentText() !=
        m_settings.defaultDeskTop)
        return true;
    for (const ColourKey& c : DisplayColours)
        if (m_colours.value(key(c.key)) != m_settings.*c.member)
            return true;
    // The dialog's category defaults can differ even if the user ticked nothing, because deleting
    // the default record moves the default to another one.
    for (int which = 0; which < 2; ++which)
        for (int i = 0; i < m_categories[which].defaults.size(); ++i)
            if (m_categories[which].defaults[i] != m_settings.*CategoryMembers[which][i])
                return true;
    return m_defaultCurrency != m_settings.defaultCurrency;
}

// Posts the records still being edited, one after another. Returns false at the first one that
// refuses to leave edit mode; the ones before it are already posted and stay so.
bool TCustomizeForm::postEditors()
{
    for (RecordEditor* e : m_editors) {
        if (!e->isEditing())
            continue;
        try {
            e->postRecord();
        } catch (const std::exception& error) {
            // Not a refusal the user can mend here: the record is dropped and the save goes on.
            MessageBox::critical(this, QString::fromUtf8(error.what()));
            e->cancelRecord();
        }
        // Still editing without an exception means the post was refused, for example by a rule the
        // user can satisfy. The record is kept so that it can be corrected.
        if (e->isEditing()) {
            for (int i = 0; i < m_tabs->count(); ++i)
                if (m_tabs->widget(i)->isAncestorOf(e)) {
                    // Its tab may be hidden when the dialog was opened for a single tab, and a
                    // hidden tab could not be shown to the user.
                    m_tabs->setTabVisible(i, true);
                    m_tabs->setCurrentIndex(i);
                }
            return false;
        }
    }
    return true;
}

// cancelRecord() is called on every editor in the list, including those not editing.
void TCustomizeForm::cancelEditors()
{
    for (RecordEditor* e : m_editors)
        e->cancelRecord();
}

// Returns true only when the dialog has closed with everything posted. On false the settings are
// already stored and applied, and the dialog stays open for the record that could not be posted.
bool TCustomizeForm::save()
{
    Settings& s = m_settings;
    // 1. Every value into the settings the main window runs on.
    const bool captionsBefore = s.showBtnCaptions;
    int coloursBefore[std::size(DisplayColours)];
    for (size_t i = 0; i < std::size(DisplayColours); ++i)
        coloursBefore[i] = s.*DisplayColours[i].member;
    const auto fromChecks = [this, &s](const auto& table) {
        for (const BoolKey& b : table)
            s.*b.member = static_cast<QCheckBox*>(m_controls.value(key(b.key)))->isChecked();
    };
    fromChecks(GeneralChecks);
    fromChecks(AlertChecks);
    fromChecks(MailChecks);
    s.company = static_cast<QLineEdit*>(m_controls.value(QStringLiteral("Company")))->text();
    s.backUpDir = static_cast<QLineEdit*>(m_controls.value(QStringLiteral("BackUpDir")))->text();
    s.autoAltPlaySound = static_cast<QLineEdit*>(m_controls.value(QStringLiteral("AutoAltPlaySound")))->text();
    // Trimmed because it can be typed or pasted, where stray spaces are easily picked up.
    s.trustedCAFile = static_cast<QLineEdit*>(m_controls.value(QStringLiteral("TrustedCAFile")))->text().trimmed();
    s.autoGetEmailTime = static_cast<QSpinBox*>(m_controls.value(QStringLiteral("AutoGetEmailTime")))->value();
    s.connectionTimeOut = static_cast<QSpinBox*>(m_controls.value(QStringLiteral("ConnectionTimeOut")))->value();
    s.defaultDeskTop = static_cast<QComboBox*>(m_controls.value(QStringLiteral("DefaultDeskTop")))->currentText();
    for (const ColourKey& c : DisplayColours)
        s.*c.member = m_colours.value(key(c.key));
    s.replyDelimiterColor = m_colours.value(TokenColourKey);
    const QString delimiters = m_delimiters->currentText();
    // For "<  >", left(1) gives "<" and mid(3, 1) gives ">"; the two spaces at positions 1 and 2
    // are dropped.
    s.replyStartDelimiter = delimiters.left(1);
    s.replyEndDelimiter = delimiters.mid(3, 1);
    for (const auto& [name, member] : {std::pair{QStringLiteral("SMTP"), &S::smtpDescription},
                                       std::pair{QStringLiteral("Pop3"), &S::pop3Description}}) {
        TmeDBISAMTable& t = editor(name)->table();
        // The account shown on each mail tab becomes the one in use. During an edit the old name
        // is kept, because the description in the record is not final; with no accounts the name
        // is emptied.
        if (!t.isEditing())
            s.*member = t.isEmpty() ? QString() : t.value(QStringLiteral("Description")).toString();
    }
    for (int which = 0; which < 2; ++which)
        for (int i = 0; i < m_categories[which].defaults.size(); ++i)
            s.*CategoryMembers[which][i] = m_categories[which].defaults[i];
    s.defaultCurrency = m_defaultCurrency;
    s.setCountries(m_countries->toPlainText().split(QLatin1Char('\n')));
    s.defaultCountry = m_defaultCountry;
    // Tells whether the look of the main program changed: a change of the caption setting counts
    // as well as one of the display colours.
    m_colorsChanged = captionsBefore != s.showBtnCaptions;
    for (size_t i = 0; i < std::size(DisplayColours); ++i)
        m_colorsChanged = m_colorsChanged || coloursBefore[i] != s.*DisplayColours[i].member;
    // Has to come after all fields are set, because the main window reads the shared settings as a
    // whole. There may be no main window, hence the check.
    if (m_main)
        m_main->applySettings();

    // 2. and 4. Section "Customize", the countries, the file.
    s.writeCountries();
    // A failed write is reported but does not stop the save: the values are already in force for
    // this session.
    if (!s.save())
        MessageBox::warning(this, s.errorString());

    // 3. The mail window checks on the new interval.
    if (m_main && TMainForm::mailWindowOpen())
        emit m_main->autoCheckIntervalChanged(s.autoGetEmailTime);

    // 5. Records still being edited.
    if (!postEditors())
        return false;

    // 6. The currency in force, and the windows that show money.
    m_dm.setActiveCurrency();
    emit m_dm.activeCurrencyChanged();
    accept();
    return true;
}

// The result of save() needs no handling here: on success the dialog has closed itself, and on
// failure it simply stays open.
void TCustomizeForm::SaveChangeExecute()
{
    WaitCursor wait;
    save();
}

// The window's own Close button saves too. Leaving without saving goes through Cancel, Escape or
// the close box.
void TCustomizeForm::ExitFormExecute()
{
    SaveChangeExecute();
}

// Asks only if there is something to lose. Without changes, or with an answer other than Yes, open
// edits are dropped and the dialog closes as rejected.
void TCustomizeForm::CancelChangeExecute()
{
    if (valuesChanged() || anyEditorEditing()) {
        if (MessageBox::question(this, SaveChangesText) == QMessageBox::Yes) {
            if (!save())
                return;
            // Nothing is left to do after a successful save, because it has already closed the
            // dialog with accept(); going on would reject it as well.
            return;
        }
    }
    // Edits are cancelled before closing so that no table stays in edit mode. The base class is
    // called directly, without the check made in this class's own reject().
    cancelEditors();
    QDialog::reject();
}

void TCustomizeForm::reject()
{
    // Escape and the close box: refused while a record is being edited, else closed without saving.
    if (anyEditorEditing())
        return;
    QDialog::reject();
}

void TCustomizeForm::closeEvent(QCloseEvent* event)
{
    if (anyEditorEditing()) {
        // Ignoring the event is what keeps the window open; the user first has to save or cancel
        // the record.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
