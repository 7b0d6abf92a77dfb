#pragma once

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>

class QListWidget;
class QPushButton;
class QTabWidget;
class QTextEdit;
class Settings;

// The merge-field picker: the catalogue's field names on three tabs (users, registrations, registration
// IDs). With a target editor it puts the chosen field, between the reply delimiters and in the delimiter
// colour, at the editor's caret; without one it hands the choice back as the tab's digit and the name
// ("0LastName"), or an empty text when closed without a choice.
class TGetMergeFieldsForm : public QDialog
{
    Q_OBJECT

public:
    // usersOnly hides the registrations and registration ID tabs.
    TGetMergeFieldsForm(const Settings& settings, bool usersOnly, QTextEdit* target, QWidget* parent = nullptr);

    // Shows the picker modally. Return mode (no target): the chosen entry, or an empty text. Insert mode:
    // always an empty text; the field is in the editor.
    static QString getMergeField(QWidget* parent, const Settings& settings, bool usersOnly,
                                 QTextEdit* target = nullptr);

    // The chosen entry in return mode ("0LastName"); empty after "C&lose" and in insert mode.
    const QString& chosen() const { return m_chosen; }

    QTabWidget* tabs() const { return m_tabs; }
    QListWidget* list(int tab) const;
    QPushButton* addButton() const { return m_add; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* helpButton() const { return m_help; }

    void AddExecute();

private:
    QString m_startDelimiter;
    QString m_endDelimiter;
    QColor m_delimiterColour;
    QPointer<QTextEdit> m_target;
    QString m_chosen;
    QTabWidget* m_tabs;
    QListWidget* m_lists[3];
    QPushButton* m_add;
    QPushButton* m_close;
    QPushButton* m_help;
};
