#pragma once

#include <QColor>

class Settings;

// The display colours of grids and inspectors, taken from the settings ("GridTitleColor" ...). Stored values
// are 0x00BBGGRR numbers; negative ones name a system colour, 0x1FFFFFFF no colour (an invalid QColor).
struct TableFormColours
{
    QColor title;
    QColor grid;
    QColor alternateRow;
    QColor activeRow;
    QColor multiSelect;
    QColor activeSelect;
    QColor inspectorTitle;
    QColor inspectorData;

    static TableFormColours fromSettings(const Settings& settings);
    static QColor fromSetting(int value);
};
