#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class DetailInspector;
class DisplayFormats;
class TmeDBISAMTable;

// What products and versions share in their inspectors: the generator kinds, the sub-rows each kind
// shows, the clearing when the kind changes, and price rows in the active currency.
namespace KeyGeneratorRows {

QList<QPair<QString, QVariant>> kinds();
QList<QPair<QString, QVariant>> regIdRules();
QList<QPair<QString, QVariant>> passwordRules();

// Shows the sub-rows (by caption) of the record's kind and hides the others. kindRows[k] lists kind k's.
void applyVisibility(DetailInspector& inspector, int kind, const QList<QStringList>& kindRows);
// The kind was changed during an edit: 2 clears GeneratorPath and CommandLine; 3 sets ArmadilloVersion 3
// and clears CommandLine (GeneratorPath keeps its value: there is no protection system install to read).
void kindChanged(TmeDBISAMTable& table);
// A price row: the typed text is read in the active currency; entering it strips the text of symbols
// and grouping, leaving it completes two decimals. withLimits: at most four integer digits, two decimals.
void makePriceRow(DetailInspector& inspector, const QString& caption, const DisplayFormats& formats,
                  bool withLimits);
// The sub-rows every generator kind may use after the project: certificate, expiry, copies, other info.
void addKeyDetailRows(DetailInspector& inspector);
// Keeps the inspector in step with the kind: a kind typed during an edit runs kindChanged, and every edit
// and every move of the cursor shows the kind's rows again (applyRows).
void followKind(DetailInspector& inspector, TmeDBISAMTable& table, const std::function<void()>& applyRows);

} // namespace KeyGeneratorRows
