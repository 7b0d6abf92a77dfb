/*
 * Turns the colour numbers held in the settings into QColor values, with fromSettings passing each
 * field through fromSetting.
 */
#include "shell/TableFormColours.h"

#include "base/Settings.h"

#include <QApplication>
#include <QPalette>

QColor TableFormColours::fromSetting(int value)
{
    constexpr int noColour = 0x1FFFFFFF;
    // Tested before the byte split below, which would otherwise turn this positive number into
    // white.
    if (value == noColour)
        return QColor();
    if (value < 0) {
        // System colours by their index in the low byte.
        const QPalette palette = QApplication::palette();
        // For example -16777211 is 0xFF000005, whose low byte 5 gives the palette's Base colour.
        switch (value & 0xFF) {
        case 5: // window
            return palette.color(QPalette::Base);
        case 8: // window text
            return palette.color(QPalette::Text);
        case 13: // highlight
            return palette.color(QPalette::Highlight);
        case 24: // tooltip background
            return palette.color(QPalette::ToolTipBase);
        default: // button face and anything else
            return palette.color(QPalette::Button);
        }
    }
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. Bits above the
    // third byte are dropped.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TableFormColours TableFormColours::fromSettings(const Settings& s)
{
    TableFormColours c;
    c.title = fromSetting(s.gridTitleColor);
    c.grid = fromSetting(s.gridColor);
    c.alternateRow = fromSetting(s.gridAlternateRowColor);
    c.activeRow = fromSetting(s.gridActiveRowColor);
    c.multiSelect = fromSetting(s.gridMultiSelectColor);
    c.activeSelect = fromSetting(s.gridActiveSelectColor);
    c.inspectorTitle = fromSetting(s.inspTitleColor);
    c.inspectorData = fromSetting(s.inspDataColor);
    return c;
}
