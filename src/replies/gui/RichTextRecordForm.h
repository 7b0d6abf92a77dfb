#pragma once

#include "shell/TableForm.h"

#include <QStringList>

class QAction;
class QDialog;
class RichTextEditor;

// The frame of the two windows over records that carry a description and a rich text: reply templates and
// e-mail notes. It supplies what they share: the required fields checked in order, "Delete %s?", "Cop&y"
// (a new record with the current one's values and "(copy) " before the description), the text action that
// opens the rich-text editor (read-only unless the record is in edit; OK with an empty text stores null),
// the "Email Text" row shown as "Yes" or "Empty", and a double-click on the "Text" column opening the editor.
class RichTextRecordForm : public TableForm
{
    Q_OBJECT

public:
    // The field names and captions a window hands over.
    struct Names
    {
        QString copyAction;   // "CopyRegReply"
        QString textAction;   // "ReplyData"
        QString textCaption;  // "&Reply"
        QStringList required; // the fields checked on save, in this order
    };

    RichTextRecordForm(const QString& formKey, TDataModule1& dm, TmeDBISAMTable& table, Names names,
                       QWidget* parent = nullptr);
    ~RichTextRecordForm() override;

    QAction* CopyAction() const { return m_copy; }
    QAction* TextAction() const { return m_textAction; }

    // Starts adding a record that carries the current one's values, its description after "(copy) ".
    void CopyExecute();
    // Opens the rich-text editor on the current record's text.
    void TextExecute();
    // The editor dialog while it is open (tests drive it), else nullptr.
    QDialog* textDialog() const { return m_dialog; }

    // "(copy) " and the description, cut to the field's 30 characters.
    static QString copyDescription(const QString& description);

protected:
    // Adds the "Email Text" row (read-only, "Yes" or "Empty", the ellipsis opens the editor).
    InspectorRowDef textRow() const;
    // A window's editor extras (the templates' "Data Fields").
    virtual void prepareEditor(RichTextEditor&) {}
    // A window's own check after the required fields.
    virtual std::optional<CheckFailure> extraCheck() { return std::nullopt; }
    // Called from the frame's last setup step by the windows.
    void finishTextSetup();

    std::optional<CheckFailure> checkRecord() override;
    std::optional<QString> deleteQuestion() override;
    void recordShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool textEnabled() const;
    void showTextRow();

    Names m_names;
    QAction* m_copy = nullptr;
    QAction* m_textAction = nullptr;
    QDialog* m_dialog = nullptr;
    QHash<QString, QVariant> m_copyValues;
    int m_textColumn = -1;
};
