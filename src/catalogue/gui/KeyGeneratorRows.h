#pragma once

#include "shell/InspectorRow.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <functional>

class DetailInspector;
class TmeDBISAMTable;

// What products and versions share in their inspectors: the generator kinds and rules offered, the
// sub-rows of a kind, and the clearing when the kind changes.
namespace KeyGeneratorRows {

QList<QPair<QString, QVariant>> kinds();
// "Reg ID Calc": the three increments (a stored 0 shows an empty box).
QList<QPair<QString, QVariant>> regIdRules();
// "Password Calc": "Use This Value" and the three increments.
QList<QPair<QString, QVariant>> passwordRules();
// "Armadillo Version": only 3.
QList<QPair<QString, QVariant>> armadilloVersions();

// Shown-when of a sub-row: the record's generator is of this kind.
std::function<bool(TmeDBISAMTable&)> ofKind(int kind);
// The kind-3 sub-rows after the project: certificate, expiry, copies, other info.
QList<InspectorRowDef> keyDetailRows();

// The kind was changed during an edit: 2 clears GeneratorPath and CommandLine; 3 sets ArmadilloVersion 3
// and clears CommandLine (GeneratorPath keeps its value: there is no protection system install to read).
void kindChanged(TmeDBISAMTable& table);
// Runs kindChanged whenever a kind is chosen in the inspector.
void clearOnKindChange(DetailInspector& inspector, TmeDBISAMTable& table);

} // namespace KeyGeneratorRows
