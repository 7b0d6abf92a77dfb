#include "customers/gui/UsersForm.h"

#include "base/Settings.h"
#include "customers/UserRules.h"
#include "datamodule/DataMod.h"
#include "shell/MessageBox.h"
#include "store/StoreError.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QValidator>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {
// Upper-cases what is typed while its condition holds; it refuses nothing, so a text that does not fit can
// still be left and is flagged instead.
class UpperCaseValidator : public QValidator
{
public:
    UpperCaseValidator(std::function<bool()> active, QObject* parent) : QValidator(parent), m_active(std::move(active))
    {}
    State validate(QString& input, int&) const override
    {
        if (!m_active || m_active())
            input = input.toUpper();
        return Acceptable;
    }

private:
    std::function<bool()> m_active;
};
} // namespace

TUsersForm::TUsersForm(TDataModule1& dm, QWidget* parent) : TableForm(u"TUsersForm"_s, dm, *dm.UserTable, parent)
{
    setActionNames(u"AddUser"_s, u"EditUser"_s, u"DeleteUser"_s);
    setGridColumns(
        {{u"UserNum"_s, u"User #"_s, 8}, {u"LastName"_s, u"Last Name"_s, 20}, {u"FirstName"_s, u"First Name"_s, 20}});
    setSortOrders(
        {{u"User #"_s, u"UserTableIndex1"_s}, {u"Last Name"_s, u"NameIndex"_s}, {u"EMail"_s, u"EmailIndex"_s}}, 1);
    setDesignedSize(QSize(560, 560));

    QList<QPair<QString, QVariant>> countries;
    for (const QString& c : m_dm.settings().countries())
        countries.append({c, c});
    inspector()->addRows({
        {.caption = u"Last Name"_s, .field = u"LastName"_s, .required = true},
        {.caption = u"First Name"_s, .field = u"FirstName"_s},
        {.caption = u"MI"_s, .field = u"MI"_s},
        {.caption = u"Country"_s, .field = u"Country"_s, .kind = EditorKind::FixedList, .items = countries},
        {.caption = u"Address1"_s, .field = u"Address1"_s},
        {.caption = u"Address2"_s, .field = u"Address2"_s},
        {.caption = u"City"_s, .field = u"City"_s},
        {.caption = u"State"_s, .field = u"State"_s},
        {.caption = u"Zip"_s, .field = u"Zip"_s},
        {.caption = u"Phone"_s, .field = u"Phone"_s},
        {.caption = u"EMail"_s, .field = u"EMail"_s},
        {.caption = u"Valid Email"_s, .field = u"ValidEmail"_s, .kind = EditorKind::Check},
        {.caption = u"No Solicit"_s, .field = u"NoSolicit"_s, .kind = EditorKind::Check},
    });
    m_country = static_cast<QComboBox*>(inspector()->rowForField(u"Country"_s)->editor());
    m_zip = inspector()->rowForField(u"Zip"_s)->lineEdit();
    m_phone = inspector()->rowForField(u"Phone"_s)->lineEdit();
    m_state = inspector()->rowForField(u"State"_s)->lineEdit();

    // A country not in the list may be typed; the list then grows by it (below), never by the box itself.
    m_country->setEditable(true);
    m_country->setInsertPolicy(QComboBox::NoInsert);
    m_country->lineEdit()->setMaxLength(m_table.fieldDef(m_table.fieldIndex(u"Country"_s)).size);
    connect(m_country->lineEdit(), &QLineEdit::editingFinished, this, [this] { guard([this] { countryTyped(); }); });
    connect(m_country->lineEdit(), &QLineEdit::textEdited, this, [this] { m_countryEdited = true; });
    // Loading a record whose country the list does not hold empties the box; the stored name is shown again
    // once the load is over (a text the user emptied stays empty: textEdited follows textChanged).
    connect(m_country->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty() && !m_countryEdited)
            QTimer::singleShot(0, this, [this] {
                if (!m_countryEdited && m_country->currentIndex() < 0 && m_country->currentText().isEmpty())
                    showCountry();
            });
    });

    m_state->setValidator(new UpperCaseValidator({}, m_state));
    m_zip->setValidator(
        new UpperCaseValidator([this] { return m_table.value(u"Country"_s).toString() == UserRules::Canada; }, m_zip));

    connect(inspector(), &DetailInspector::fieldEdited, this,
            [this](const QString& field) { guard([this, field] { fieldEdited(field); }); });
    // After the inspector has loaded the record (its connections come first).
    for (auto signal : {&TmeDBISAMTable::currentChanged, &TmeDBISAMTable::stateChanged})
        connect(&m_table, signal, this, [this] {
            m_countryEdited = false;
            showCountry();
            checkTexts();
        });

    m_fraudField = m_table.fieldIndex(u"Fraud"_s);
    // A row drawn in the active-row colour gets red text; otherwise the red background keeps black text.
    gridModel()->setRowStyleHook([this](int row, bool) -> std::optional<TableGridModel::RowStyle> {
        if (!fraudAt(row))
            return std::nullopt;
        return TableGridModel::RowStyle{fraudColour(), QColor(Qt::black), QColor(), fraudColour()};
    });

    setTitleFormat(u"%d Users"_s);
    showCountry();
    checkTexts();
    finishSetup();
}

TUsersForm::~TUsersForm()
{
    // The country box loses its focus while the widgets are taken down, after this window is gone: it must not
    // call back into it then.
    m_country->lineEdit()->disconnect(this);
}

void TUsersForm::registerWindowKind(TDataModule1& dm)
{
    ChildWindows::registerWindowKind(u"TUsersForm"_s, [&dm] { return new TUsersForm(dm); });
}

bool TUsersForm::fraudAt(int row) const
{
    if (m_fraudField < 0 || !m_table.active())
        return false;
    try {
        return m_table.valueAt(row, m_fraudField).toBool();
    } catch (const StoreError&) {
        return false; // painting must not throw; the next repaint reads it again
    }
}

bool TUsersForm::textFlagged(const QString& field) const
{
    const InspectorRow* row = inspector()->rowForField(field);
    return row && row->editor()->property("notFitting").toBool();
}

void TUsersForm::showCountry()
{
    // A stored country the list does not hold (from parsed mail, say) is still shown.
    if (!m_table.active())
        return;
    const int index = m_country->currentIndex();
    const QString shown = index >= 0 ? m_country->itemText(index) : m_table.value(u"Country"_s).toString();
    if (m_country->currentText() == shown)
        return;
    const bool blocked = m_country->blockSignals(true);
    m_country->setEditText(shown);
    m_country->blockSignals(blocked);
}

void TUsersForm::checkTexts()
{
    if (!m_table.active())
        return;
    const QString country = m_table.value(u"Country"_s).toString();
    const QColor normal = palette().color(QPalette::Text);
    const auto paint = [&](QLineEdit* line, bool fits) {
        QPalette p = line->palette();
        p.setColor(QPalette::Text, fits ? normal : QColor(Qt::red));
        line->setPalette(p);
        line->setProperty("notFitting", !fits);
    };
    paint(m_zip, UserRules::zipFits(country, m_zip->text()));
    paint(m_phone, UserRules::phoneFits(country, m_phone->text()));
}

void TUsersForm::applyCountry()
{
    // The zip is put back under the new country's form (Canadian letters upper-cased) and both texts checked.
    if (m_table.isEditing()) {
        const QString country = m_table.value(u"Country"_s).toString();
        const QString zip = m_table.value(u"Zip"_s).toString();
        if (const QString kept = UserRules::zipText(country, zip); kept != zip) {
            m_table.setValue(u"Zip"_s, kept);
            const bool blocked = m_zip->blockSignals(true);
            m_zip->setText(kept);
            m_zip->blockSignals(blocked);
        }
    }
    checkTexts();
}

void TUsersForm::countryTyped()
{
    if (!m_table.active())
        return;
    // Only a text the user typed is taken; what a load left in the box is never written back.
    const bool edited = std::exchange(m_countryEdited, false);
    const QString typed = m_country->currentText().trimmed();
    const auto showStored = [this] {
        InspectorRow* row = inspector()->rowForField(u"Country"_s);
        const bool blocked = m_country->blockSignals(true);
        row->load(m_table, &m_dm.formats());
        m_country->blockSignals(blocked);
        showCountry();
    };
    if (!edited || typed == m_table.value(u"Country"_s).toString()) {
        showStored();
        return;
    }
    if (!m_table.isEditing()) {
        if (!canEdit()) {
            showStored();
            return;
        }
        EditExecute();
        if (!m_table.isEditing())
            return;
    }
    if (!typed.isEmpty() && m_country->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        // A new country joins the list (written with the settings) and the box, in the list's order.
        Settings& settings = m_dm.settings();
        settings.addCountry(typed);
        const QString added = settings.countries().contains(typed) ? typed : QString();
        if (!added.isEmpty() && m_country->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
            const bool blocked = m_country->blockSignals(true);
            m_country->insertItem(int(settings.countries().indexOf(typed)), typed, typed);
            m_country->blockSignals(blocked);
        }
    }
    m_table.setValue(u"Country"_s, typed);
    const bool blocked = m_country->blockSignals(true);
    const int index = m_country->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_country->setCurrentIndex(index);
    if (index < 0)
        m_country->setEditText(typed);
    m_country->blockSignals(blocked);
    applyCountry();
}

void TUsersForm::fieldEdited(const QString& field)
{
    const auto reloadRow = [this](const QString& f) {
        InspectorRow* row = inspector()->rowForField(f);
        const bool blocked = row->editor()->blockSignals(true);
        row->load(m_table, &m_dm.formats());
        row->editor()->blockSignals(blocked);
    };
    if (field == u"Country"_s) {
        applyCountry();
    } else if (field == u"Zip"_s || field == u"Phone"_s) {
        checkTexts();
    } else if (field == u"ValidEmail"_s || field == u"NoSolicit"_s) {
        if (UserRules::flagClicked(m_table))
            reloadRow(u"ValidEmail"_s);
    } else if (field == u"EMail"_s) {
        if (UserRules::emailChanged(m_table))
            reloadRow(u"ValidEmail"_s);
    }
}

std::optional<CheckFailure> TUsersForm::checkRecord()
{
    if (auto f = UserRules::check(m_table))
        return CheckFailure{f->field, f->message};
    return std::nullopt;
}

bool TUsersForm::saveRecord(const RecordValues&)
{
    const std::optional<UserRules::Failure> failure = UserRules::save(m_dm, m_table);
    if (!failure)
        return true;
    if (!failure->message.isEmpty()) {
        if (InspectorRow* row = inspector()->rowForField(failure->field))
            inspector()->focusRow(row);
        MessageBox::warning(this, failure->message);
    }
    return false;
}

void TUsersForm::recordShown()
{
    showCountry();
    checkTexts();
}

std::optional<QString> TUsersForm::deleteQuestion()
{
    if (UserRules::deleteBlocked(m_dm)) {
        MessageBox::warning(this, UserRules::EditingText);
        return std::nullopt;
    }
    const int user = m_table.value(u"UserNum"_s).toInt();
    return UserRules::deleteQuestion(m_table.value(u"FirstName"_s).toString(), m_table.value(u"LastName"_s).toString(),
                                     UserRules::registrationCount(m_dm, user));
}

void TUsersForm::deleteRecord()
{
    const int user = m_table.value(u"UserNum"_s).toInt();
    deleteThroughCascade([&] { UserRules::deleteUser(m_dm, user); });
}
