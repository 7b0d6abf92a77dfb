#pragma once

#include "shell/TableForm.h"

class QComboBox;
class QLineEdit;

// The users window: the customers with their address rows, the zip and phone forms of the country (a text
// that does not fit is drawn red and refused on saving), the countries list that grows by what is typed, the
// e-mail flags, fraudulent users marked in the grid, and deleting a user with every sale.
class TUsersForm : public TableForm
{
    Q_OBJECT

public:
    explicit TUsersForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TUsersForm() override;

    // The window registry opens it on this data module.
    static void registerWindowKind(TDataModule1& dm);

    QComboBox* countryBox() const { return m_country; }
    // True while the row's text does not fit the form of the record's country (drawn red).
    bool textFlagged(const QString& field) const;
    // The colour a fraudulent user's row is drawn in.
    static QColor fraudColour() { return QColor(Qt::red); }

protected:
    std::optional<CheckFailure> checkRecord() override;
    bool saveRecord(const RecordValues& before) override;
    std::optional<QString> deleteQuestion() override;
    void deleteRecord() override;
    void recordShown() override;

private:
    // The forms of the record's country set on the zip and state rows, and the zip and phone texts checked again.
    void applyCountry();
    void checkTexts();
    void showCountry();
    void countryTyped();
    void fieldEdited(const QString& field);
    bool fraudAt(int row) const;

    QComboBox* m_country;
    QLineEdit* m_zip;
    QLineEdit* m_phone;
    QLineEdit* m_state;
    int m_fraudField = -1;
    // The country box holds text the user typed that is not yet taken.
    bool m_countryEdited = false;
};
