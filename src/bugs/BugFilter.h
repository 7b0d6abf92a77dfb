#pragma once

#include <QString>

// The filter panel of one tracker page as values: which check boxes are ticked and what they chose. The
// status, type and OS values are IndexNum numbers of the category lists, the priority a list position
// (0 "Low", 1 "Medium", 2 "High").
struct BugFilter
{
    bool request = false;
    bool hideClosed = false; // "Do Not Show Fixed Items" / "Do Not Show Implemented Items"
    bool priorityAllow = false;
    int priorityPosition = 2;
    bool statusAllow = false;
    int status = 0;
    bool typeAllow = false;
    int type = 0;
    bool osAllow = false; // bugs only
    int os = 0;

    // The filter expression, terms joined with " AND "; empty when nothing limits the table.
    QString text() const;
};
