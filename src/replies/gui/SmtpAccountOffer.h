#pragma once

class QWidget;
class TDataModule1;

// The offer both sending windows make when the SMTP account list they open is empty: "No SMTP Records, Do you
// want to Add One Now?"; Yes opens Customize on its outgoing-mail tab (the main window's, when it runs).
class SmtpAccountOffer
{
public:
    // Asks and, on Yes, lets the user add accounts; true when the settings window was opened.
    static bool ask(TDataModule1& dm, QWidget* parent);
};
