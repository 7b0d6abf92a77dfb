#pragma once

#include <QString>

// A stored `Token` or `UntilFound` that ends in a blank carries this character after the blank,
// because the store drops trailing blanks.
inline constexpr char16_t EndMarker = u'\u00FF';

// The text to search for: the stored text without one trailing end marker.
QString withoutEndMarker(const QString& stored);
// The text to store: a text ending in a blank gets the end marker appended.
QString withEndMarker(const QString& text);
