#pragma once

#include "base/DisplayFormats.h"
#include "base/Settings.h"

#include <QString>
#include <QTemporaryDir>

// A program folder of its own for one benchmark run, removed at the end: its settings loaded as on a first
// start (the default currency chosen for U.S. English formats), its key file inside it, and message boxes
// answered without being shown.
class BenchProgram
{
public:
    BenchProgram();

    QString home() const { return m_home.path(); }
    Settings& settings() { return m_settings; }
    DisplayFormats& formats() { return m_formats; }

private:
    QTemporaryDir m_home;
    Settings m_settings;
    DisplayFormats m_formats;
};
