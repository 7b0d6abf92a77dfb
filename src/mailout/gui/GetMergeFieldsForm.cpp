/*
 * Builds a modal dialog with one list of field names per tab and delivers the field picked by
 * button or double-click. Both ways of picking end in the same method, which either inserts the
 * delimited name into the target editor or stores the tab digit and name for the caller. The
 * static entry point creates the dialog, waits for it to close and returns the stored choice. The
 * tab index links captions, groups, lists and the returned digit, so their order must stay the
 * same.
 */
#include "mailout/gui/GetMergeFieldsForm.h"

#include "base/Settings.h"
#include "mailin/DataItemCatalogue.h"
#include "shell/HelpWindow.h"
#include "shell/TableFormColours.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

// The help page lives in this library's own resource file; a static library needs it registered by name.
static void loadMergeFieldsHelp()
{
    // The static initialiser runs the registration once, however many dialogs are opened.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(mailout_help);
        return true;
    }();
    Q_UNUSED(loaded);
}

TGetMergeFieldsForm::TGetMergeFieldsForm(const Settings& settings, bool usersOnly, QTextEdit* target, QWidget* parent)
    : QDialog(parent), m_startDelimiter(settings.replyStartDelimiter), m_endDelimiter(settings.replyEndDelimiter),
      m_delimiterColour(TableFormColours::fromSetting(settings.replyDelimiterColor)), m_target(target)
{
    loadMergeFieldsHelp();
    setObjectName(QStringLiteral("TGetMergeFieldsForm"));
    setWindowTitle(QStringLiteral("Merge Fields"));
    setModal(true);

    m_tabs = new QTabWidget(this);
    const QString captions[3] = {QStringLiteral("&User"), QStringLiteral("&Registrations"),
                                 QStringLiteral("Registration &ID's")};
    const DataItemGroup groups[3] = {DataItemGroup::Users, DataItemGroup::Registrations,
                                     DataItemGroup::RegistrationIds};
    for (int i = 0; i < 3; ++i) {
        auto* list = new QListWidget;
        list->addItems(DataItemCatalogue::names(groups[i]));
        // Preselecting the first row lets the Add button work at once, since adding does nothing
        // without a current item.
        if (list->count() > 0)
            list->setCurrentRow(0);
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { AddExecute(); });
        m_lists[i] = list;
        m_tabs->addTab(list, captions[i]);
    }
    // The tabs are hidden rather than removed, so the indexes still match the list array.
    if (usersOnly) {
        m_tabs->setTabVisible(1, false);
        m_tabs->setTabVisible(2, false);
    }
    // Connected after the tabs are filled, because adding the first tab already changes the
    // current index.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (QListWidget* l = list(index))
            l->setFocus();
    });

    m_add = new QPushButton(QStringLiteral("&Add"));
    m_add->setDefault(true);
    m_close = new QPushButton(QStringLiteral("C&lose"));
    m_help = new QPushButton(QStringLiteral("&Help"));
    connect(m_add, &QPushButton::clicked, this, [this] { AddExecute(); });
    // Closing by Escape bypasses this handler, but the choice is empty then too, as it is set only
    // just before the dialog is accepted.
    connect(m_close, &QPushButton::clicked, this, [this] {
        m_chosen.clear();
        reject();
    });
    connect(m_help, &QPushButton::clicked, this,
            [this] { HelpWindow::showTopic(this, QStringLiteral("TGetMergeFieldsForm")); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_add);
    buttons->addWidget(m_close);
    buttons->addWidget(m_help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(buttons);

    m_lists[0]->setFocus();
}

QListWidget* TGetMergeFieldsForm::list(int tab) const
{
    // A tab widget without a current tab reports -1, which gives a null list here instead of an
    // access outside the array.
    return tab >= 0 && tab < 3 ? m_lists[tab] : nullptr;
}

void TGetMergeFieldsForm::AddExecute()
{
    const int tab = m_tabs->currentIndex();
    QListWidget* l = list(tab);
    QListWidgetItem* item = l ? l->currentItem() : nullptr;
    if (!item)
        return;
    const QString name = item->text();
    if (!m_target) {
        // Picking "Code" on the third tab gives "2Code". With three tabs the index is one digit,
        // so the caller can split it off as the first character.
        m_chosen = QString::number(tab) + name;
        accept();
        return;
    }
    // The field goes in at the caret (over a selection) in the delimiter colour; what is typed next keeps
    // the colour that was in use before.
    const QTextCharFormat typing = m_target->currentCharFormat();
    // Starting from the current format keeps the font and size of the surrounding text; only the
    // foreground changes, and only if the setting gave a valid colour.
    QTextCharFormat field = typing;
    if (m_delimiterColour.isValid())
        field.setForeground(m_delimiterColour);
    // The editor returns a copy of its cursor, so the moved copy has to be set back to place the
    // caret behind the inserted field.
    QTextCursor cursor = m_target->textCursor();
    cursor.insertText(m_startDelimiter + name + m_endDelimiter, field);
    m_target->setTextCursor(cursor);
    // This must come after the cursor is set, because moving the caret makes the editor take over
    // the format of the text beside it, here the delimiter colour.
    m_target->setCurrentCharFormat(typing);
    m_chosen.clear();
    accept();
}

QString TGetMergeFieldsForm::getMergeField(QWidget* parent, const Settings& settings, bool usersOnly, QTextEdit* target)
{
    TGetMergeFieldsForm form(settings, usersOnly, target, parent);
    // Blocks until the dialog closes; the choice is then copied into the return value before the
    // local dialog is destroyed.
    form.exec();
    return form.chosen();
}
