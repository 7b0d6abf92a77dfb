/*
 * Stores a window's geometry and state in an INI section and brings them back. Restoring takes two
 * steps: restore() sets the geometry and hands back the state, and the caller passes that to
 * showIn().
 */
#include "shell/WindowPlacement.h"

#include "base/IniFile.h"

#include <QWidget>

namespace {
const QString LeftKey = QStringLiteral("Left");
const QString TopKey = QStringLiteral("Top");
const QString WidthKey = QStringLiteral("Width");
const QString HeightKey = QStringLiteral("Height");
const QString StateKey = QStringLiteral("State");
} // namespace

namespace WindowPlacement {

State restore(QWidget* window, const IniFile& ini, const QString& section, QSize designed)
{
    const int left = int(ini.readInteger(section, LeftKey, 0));
    const int top = int(ini.readInteger(section, TopKey, 0));
    const int width = int(ini.readInteger(section, WidthKey, designed.width()));
    const int height = int(ini.readInteger(section, HeightKey, designed.height()));
    // A stored size of zero or less is raised to one pixel.
    window->setGeometry(left, top, qMax(width, 1), qMax(height, 1));
    // A state number outside the known ones counts as normal.
    switch (ini.readInteger(section, StateKey, Normal)) {
    case Minimised:
        return Minimised;
    case Maximised:
        return Maximised;
    default:
        return Normal;
    }
}

void showIn(QWidget* window, State state)
{
    switch (state) {
    case Minimised:
        window->showMinimized();
        break;
    case Maximised:
        window->showMaximized();
        break;
    case Normal:
        window->showNormal();
        break;
    }
}

void save(QWidget* window, IniFile& ini, const QString& section)
{
    // The state has to be noted before showNormal() below changes it.
    State state = Normal;
    if (window->isMinimized())
        state = Minimised;
    else if (window->isMaximized())
        state = Maximised;
    // While maximised, geometry() would give the maximised size. A hidden window is left alone,
    // because showNormal() would make it appear.
    if (state != Normal && window->isVisible())
        window->showNormal();
    const QRect geometry = window->geometry();
    ini.writeInteger(section, LeftKey, geometry.left());
    ini.writeInteger(section, TopKey, geometry.top());
    ini.writeInteger(section, WidthKey, geometry.width());
    ini.writeInteger(section, HeightKey, geometry.height());
    ini.writeInteger(section, StateKey, state);
}

} // namespace WindowPlacement
