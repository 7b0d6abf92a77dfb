#pragma once

#include "replies/gui/RichTextRecordForm.h"

class QAction;

// The reply templates window: per product any number of templates, each a subject, a rich text with merge
// fields and an attachment rule (none, a fixed file, or files picked at each send).
class TRegReplysForm : public RichTextRecordForm
{
    Q_OBJECT

public:
    explicit TRegReplysForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TRegReplysForm() override;

    static void registerWindowKind(TDataModule1& dm);

    QAction* BrowseFile() const { return m_browseFile; }
    // Picks the static attachment (tests may set the answer the file dialog would give).
    void BrowseFileExecute();
    static void setPickedFileForTests(const QString& path);

protected:
    void prepareEditor(RichTextEditor& editor) override;
    std::optional<CheckFailure> extraCheck() override;
    void recordShown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool staticKindEditing() const;
    void updateFileButton();
    void attachmentKindEdited();
    // The "Product #" drop-down refuses to open on an empty product list; true when it refused.
    bool refuseEmptyProducts();

    QAction* m_browseFile;
    QWidget* m_productList = nullptr;
};
