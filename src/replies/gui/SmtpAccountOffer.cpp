/*
 * Asks whether to add an SMTP account and, on Yes, opens Customize through the running main window
 * or, without one, in a dialog of its own; true does not promise that an account was added.
 */
#include "replies/gui/SmtpAccountOffer.h"

#include "datamodule/DataMod.h"
#include "shell/CustomizeForm.h"
#include "shell/MainForm.h"
#include "shell/MessageBox.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// The Customize tab of the outgoing-mail accounts.
constexpr int OutgoingMailTab = 4;
} // namespace

bool SmtpAccountOffer::ask(TDataModule1& dm, QWidget* parent)
{
    if (MessageBox::question(parent, u"No SMTP Records, Do you want to Add One Now?"_s) != QMessageBox::Yes)
        return false;
    if (TMainForm* main = TMainForm::instance()) {
        main->openCustomize(OutgoingMailTab);
    } else {
        TCustomizeForm customize(dm.settings(), dm, OutgoingMailTab, parent);
        customize.exec();
    }
    return true;
}
