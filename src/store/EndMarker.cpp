/*
 * Puts a marker after a final blank before storing and takes one off again afterwards.
 */
#include "store/EndMarker.h"

QString withoutEndMarker(const QString& stored)
{
    if (stored.endsWith(QChar(EndMarker)))
        return stored.chopped(1);
    return stored;
}

QString withEndMarker(const QString& text)
{
    if (text.endsWith(u' '))
        return text + QChar(EndMarker);
    return text;
}
