#include "mailout/gui/KeyGenerator.h"

// Placeholder until the generator windows land: no kind makes a key yet.
QString KeyGenerator::generate(QWidget*, DataMod&, const QString&, const KeyGenBuyer&)
{
    return {};
}
