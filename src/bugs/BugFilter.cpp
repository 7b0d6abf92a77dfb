/*
 * Joins the ticked limits of one tracker page into a filter expression, such as "FixedVersion IS
 * NULL AND Priority=3"; unticked limits add no term.
 */
#include "bugs/BugFilter.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

QString BugFilter::text() const
{
    QStringList terms;
    if (hideClosed)
        terms << (request ? u"ImplementedVersion IS NULL"_s : u"FixedVersion IS NULL"_s);
    // The list position is clamped to 0..2, then shifted to the stored 1..3.
    if (priorityAllow)
        terms << u"Priority=%1"_s.arg(qBound(0, priorityPosition, 2) + 1);
    if (statusAllow)
        terms << u"Status=%1"_s.arg(status);
    if (typeAllow)
        terms << (request ? u"RequestType=%1"_s : u"ProblemType=%1"_s).arg(type);
    if (osAllow && !request)
        terms << u"OS=%1"_s.arg(os);
    return terms.join(u" AND "_s);
}
