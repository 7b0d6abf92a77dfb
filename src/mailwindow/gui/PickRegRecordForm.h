#pragma once

#include <QDialog>

class DisplayFormats;
class QPushButton;
class QTableView;
class TableGridModel;
class TmeDBISAMTable;

// "Pick Registration Record": the registrations an upgrade may belong to, as the caller limited the cursor.
// "&Ok" leaves the cursor on the row under the grid's cursor; "&Cancel" picks nothing.
class TPickRegRecordForm : public QDialog
{
    Q_OBJECT

public:
    // With formats, "Date Bought" shows in the program's short date format (a cursor of the caller's own shows
    // the stored text otherwise).
    TPickRegRecordForm(TmeDBISAMTable& registrations, QWidget* parent = nullptr,
                       const DisplayFormats* formats = nullptr);

    // Shows the dialog modally; true with the cursor on the picked registration.
    static bool pick(QWidget* parent, TmeDBISAMTable& registrations, const DisplayFormats* formats = nullptr);

    QTableView* grid() const { return m_grid; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    TmeDBISAMTable& m_registrations;
    TableGridModel* m_model;
    QTableView* m_grid;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
