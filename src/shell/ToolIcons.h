#pragma once

#include <QIcon>
#include <QString>

// The program's own images, drawn rather than loaded: a coloured tile with a glyph per window kind, and a
// picture per table-window action.
namespace ToolIcons {
QIcon forWindowKind(const QString& kind);
QIcon helpIcon();
QIcon exitIcon();
QIcon programIcon();
// The image of a table window's action: "Add", "Edit", "Delete", "Save", "Cancel", "Prior", "Next", "Export",
// "Help", "Close", "Version"; each with its own disabled form, grey and faded.
QIcon forAction(const QString& action);
} // namespace ToolIcons
