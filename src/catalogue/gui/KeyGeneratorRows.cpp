/*
 * Supplies the choice lists and conditional sub-rows for the key generator part of an inspector,
 * and adjusts dependent fields when another kind is chosen. The numbers listed in kinds() are
 * compared with the KeyGenerator field in ofKind() and kindChanged(), so a renumbering has to be
 * made in all of them together.
 */
#include "catalogue/gui/KeyGeneratorRows.h"

#include "shell/DetailInspector.h"
#include "store/meDBISAMTable.h"

using namespace Qt::Literals::StringLiterals;

namespace KeyGeneratorRows {

QList<QPair<QString, QVariant>> kinds()
{
    return {{u"Manual"_s, 0}, {u"Quorvane"_s, 1}, {u"Custom"_s, 2}, {u"Armadillo"_s, 3}};
}

QList<QPair<QString, QVariant>> regIdRules()
{
    return {{u"Inc Last Used, No Case Rollover"_s, 1},
            {u"Inc Last Used, Lower Case Rollover"_s, 2},
            {u"Inc Last Used, Upper Case Rollover"_s, 3}};
}

QList<QPair<QString, QVariant>> passwordRules()
{
    return {{u"Use This Value"_s, 0},
            {u"Inc Last Used, No Case RollOver"_s, 1},
            {u"Inc Last Used, Lower Case RollOver"_s, 2},
            {u"Inc Last Used, Upper Case RollOver"_s, 3}};
}

QList<QPair<QString, QVariant>> armadilloVersions()
{
    return {{u"3"_s, 3}};
}

std::function<bool(TmeDBISAMTable&)> ofKind(int kind)
{
    // A null KeyGenerator matches no kind. Without the null test toInt() would turn it into 0 and
    // the record would pass for "Manual".
    return [kind](TmeDBISAMTable& t) {
        const QVariant v = t.value(u"KeyGenerator"_s);
        return !v.isNull() && v.toInt() == kind;
    };
}

QList<InspectorRowDef> keyDetailRows()
{
    return {
        {.caption = u"Certificate"_s, .field = u"Certificate"_s, .subRow = true, .shownWhen = ofKind(3)},
        {.caption = u"Expire in Key"_s, .field = u"ExpireInKey"_s, .subRow = true, .shownWhen = ofKind(3)},
        {.caption = u"Copies in Key"_s,
         .field = u"CopiesInKey"_s,
         .kind = EditorKind::Spin,
         .subRow = true,
         .shownWhen = ofKind(3)},
        {.caption = u"Other Info"_s,
         .field = u"OtherInfo"_s,
         .kind = EditorKind::Spin,
         .subRow = true,
         .shownWhen = ofKind(3)},
    };
}

void kindChanged(TmeDBISAMTable& table)
{
    if (!table.isEditing())
        return;
    // A null kind reads as 0 here. Kinds 0 and 1 match neither branch, so changing to them leaves
    // the other generator fields as they were.
    const int kind = table.value(u"KeyGenerator"_s).toInt();
    if (kind == 2) {
        table.setValue(u"GeneratorPath"_s, QVariant());
        table.setValue(u"CommandLine"_s, QVariant());
    } else if (kind == 3) {
        table.setValue(u"ArmadilloVersion"_s, 3);
        table.setValue(u"CommandLine"_s, QVariant());
    }
}

void clearOnKindChange(DetailInspector& inspector, TmeDBISAMTable& table)
{
    // The lambda holds the table by reference, so the table has to outlive the inspector. With the
    // inspector as context object, the connection ends when the inspector is destroyed.
    QObject::connect(&inspector, &DetailInspector::fieldEdited, &inspector, [&table](const QString& field) {
        if (field == QLatin1String("KeyGenerator"))
            kindChanged(table);
    });
}

} // namespace KeyGeneratorRows
