#pragma once

#include <QIcon>
#include <QString>

// The program's own toolbar images, drawn rather than loaded: a coloured tile with a glyph per window kind.
namespace ToolIcons {
QIcon forWindowKind(const QString& kind);
QIcon helpIcon();
QIcon exitIcon();
QIcon programIcon();
} // namespace ToolIcons
