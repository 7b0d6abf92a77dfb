#include "shell/ImageButton.h"

#include <QAction>

ImageButton::ImageButton(QAction* action, QWidget* parent) : QToolButton(parent)
{
    setDefaultAction(action);
    setAutoRaise(false);
    setIconSize(QSize(24, 24));
    setFocusPolicy(Qt::NoFocus);
    setCaptionShown(false);
}

void ImageButton::setCaptionShown(bool on)
{
    setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    // Wide enough for its own caption, no wider: a row of ten must fit a window of the designed width.
    setMinimumWidth(on ? 48 : 0);
}
