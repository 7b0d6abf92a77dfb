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
};
