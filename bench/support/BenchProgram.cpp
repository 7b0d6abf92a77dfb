#include "BenchProgram.h"

#include "shell/MessageBox.h"

#include <QDir>
#include <QLocale>

BenchProgram::BenchProgram()
    : m_settings(QDir(m_home.path()).filePath(QStringLiteral("quorvane.INI")),
                 QDir(m_home.path()).filePath(QStringLiteral("Data"))),
      m_formats(QLocale(QLocale::English, QLocale::UnitedStates))
{
    // Mail passwords go to a key file in the folder, never to the user's own.
    qputenv("QUORVANE_KEY_FILE", QDir(m_home.path()).filePath(QStringLiteral("vault.key")).toUtf8());
    m_settings.load();
    m_settings.chooseDefaultCurrency(m_formats.locale());
    MessageBox::setTestMode(true);
}
