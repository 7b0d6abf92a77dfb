#pragma once

#include "replies/gui/RichTextRecordForm.h"

// The e-mail notes window: canned messages, a subject and a rich text each, that the compose window fills in.
class TEMailNotesForm : public RichTextRecordForm
{
    Q_OBJECT

public:
    explicit TEMailNotesForm(TDataModule1& dm, QWidget* parent = nullptr);
    ~TEMailNotesForm() override;

    static void registerWindowKind(TDataModule1& dm);

    // The compose window found no notes: a window of its own, modal, that starts adding at once. An open
    // notes window that is browsing is closed first; one with a note in edit is brought to the front instead
    // (both would work on the same cursor), and false is returned.
    static bool addModally(TDataModule1& dm, QWidget* parent);
};
