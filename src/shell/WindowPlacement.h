#pragma once

#include <QSize>
#include <QString>

class IniFile;
class QWidget;

// Placement of a window in a section of an INI file: "Left", "Top", "Width", "Height" and "State"
// (0 normal, 1 minimised, 2 maximised). The saved geometry is always the normal-size one.
namespace WindowPlacement {
enum State
{
    Normal = 0,
    Minimised = 1,
    Maximised = 2
};

// Sets the geometry from the section and returns the stored state, which showIn() applies; a missing
// section leaves the window at the top left corner with its designed size, in normal state. Call before
// the window is shown.
State restore(QWidget* window, const IniFile& ini, const QString& section, QSize designed);
// Shows the window in the state.
void showIn(QWidget* window, State state);
// Remembers the state, switches the window to normal (it stays normal), writes the normal geometry and
// the remembered state.
void save(QWidget* window, IniFile& ini, const QString& section);
} // namespace WindowPlacement
