/*
 * Ties the settings and display formats to one object that registers itself for current(). Call
 * start() before using the settings and close() at the end, as neither constructor nor destructor
 * loads or saves.
 */
#include "base/ProgramState.h"

#include "base/ProgramFolder.h"

namespace {
ProgramState* liveInstance = nullptr;
}

namespace {
// The C locale (no language set on the machine) follows the conventions of U.S. English.
QLocale usableLocale(const QLocale& locale)
{
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}
} // namespace

ProgramState::ProgramState(const QLocale& locale)
    : m_settings(ProgramFolder::settingsFile(), ProgramFolder::dataFolder()), m_formats(usableLocale(locale))
{
    liveInstance = this;
}

ProgramState::~ProgramState()
{
    // An older instance must not clear the pointer of a newer one.
    if (liveInstance == this)
        liveInstance = nullptr;
}

ProgramState* ProgramState::current()
{
    return liveInstance;
}

bool ProgramState::start()
{
    const bool read = m_settings.load();
    // Must follow load(), which would overwrite the choice.
    m_settings.chooseDefaultCurrency(m_formats.locale());
    return read;
}

bool ProgramState::close()
{
    m_formats.restoreLocaleCurrency();
    return m_settings.save();
}
