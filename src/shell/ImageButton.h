#pragma once

#include <QToolButton>

class QAction;

// A button of a table window's button row bound to an action: its image, and its caption under the image
// when captions are on ("ShowBtnCaptions"); the caption is always the tool tip.
class ImageButton : public QToolButton
{
    Q_OBJECT

public:
    ImageButton(QAction* action, QWidget* parent = nullptr);
    void setCaptionShown(bool on);
    bool captionShown() const { return toolButtonStyle() == Qt::ToolButtonTextUnderIcon; }
};
