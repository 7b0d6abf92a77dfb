#pragma once

#include "base/DisplayFormats.h"
#include "base/Settings.h"

#include <QLocale>

// What start-up prepares before the data module opens and what closing puts away: the settings file
// of the program folder and the display formats of the locale. One instance lives for the run;
// current() finds it.
class ProgramState
{
public:
    explicit ProgramState(const QLocale& locale = QLocale::system());
    ~ProgramState();
    ProgramState(const ProgramState&) = delete;
    ProgramState& operator=(const ProgramState&) = delete;

    // The live instance, or null.
    static ProgramState* current();

    // Date formats from the locale (done on construction), the settings file read, "DefaultCurrency"
    // chosen from the locale when it is 0, the countries and desktop lists built. False with
    // errorString() when the settings file exists but cannot be read (the defaults are then in force).
    bool start();
    // The locale's currency symbols put back; the countries list (when changed) and the settings file
    // written. False with errorString() when the file cannot be written.
    bool close();
    QString errorString() const { return m_settings.errorString(); }

    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }
    DisplayFormats& formats() { return m_formats; }
    const DisplayFormats& formats() const { return m_formats; }

private:
    Settings m_settings;
    DisplayFormats m_formats;
};
