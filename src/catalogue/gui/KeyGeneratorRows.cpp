#include "catalogue/gui/KeyGeneratorRows.h"

#include "shell/DetailInspector.h"
#include "base/DisplayFormats.h"
#include "store/meDBISAMTable.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QWidget>

namespace KeyGeneratorRows {

QList<QPair<QString, QVariant>> kinds()
{
    return {{QStringLiteral("Manual"), 0}, {QStringLiteral("Quorvane"), 1}, {QStringLiteral("Custom"), 2},
            {QStringLiteral("Armadillo"), 3}};
}

QList<QPair<QString, QVariant>> regIdRules()
{
    return {{QStringLiteral("Use This Value"), 0},
            {QStringLiteral("Inc Last Used, No Case Rollover"), 1},
            {QStringLiteral("Inc Last Used, Lower Case Rollover"), 2},
            {QStringLiteral("Inc Last Used, Upper Case Rollover"), 3}};
}

QList<QPair<QString, QVariant>> passwordRules()
{
    return {{QStringLiteral("Use This Value"), 0},
            {QStringLiteral("Inc Last Used, No Case RollOver"), 1},
            {QStringLiteral("Inc Last Used, Lower Case RollOver"), 2},
            {QStringLiteral("Inc Last Used, Upper Case RollOver"), 3}};
}

void applyVisibility(DetailInspector& inspector, int kind, const QList<QStringList>& kindRows)
{
    for (int k = 0; k < kindRows.size(); ++k)
        for (const QString& caption : kindRows[k])
            if (InspectorRow* row = inspector.row(caption))
                row->setShown(k == kind);
}

void kindChanged(TmeDBISAMTable& table)
{
    if (!table.isEditing())
        return;
    const int kind = table.value(QStringLiteral("KeyGenerator")).toInt();
    if (kind == 2) {
        table.setValue(QStringLiteral("GeneratorPath"), QVariant());
        table.setValue(QStringLiteral("CommandLine"), QVariant());
    } else if (kind == 3) {
        table.setValue(QStringLiteral("ArmadilloVersion"), 3);
        table.setValue(QStringLiteral("CommandLine"), QVariant());
    }
}

void makePriceRow(DetailInspector& inspector, const QString& caption, const DisplayFormats& formats,
                  bool withLimits)
{
    InspectorRow* row = inspector.row(caption);
    if (!row)
        return;
    const DisplayFormats* f = &formats;
    row->readText = [f](const QString& text) -> QVariant {
        if (text.trimmed().isEmpty())
            return {};
        const std::optional<Money> amount = f->readTypedAmount(text);
        return amount ? QVariant::fromValue(*amount) : QVariant();
    };
    row->enterText = [f](const QString& text) { return f->stripTypedAmount(text); };
    row->leaveText = [f](const QString& text) { return f->completeTypedAmount(f->stripTypedAmount(text)); };
    if (withLimits) {
        const QString decimal = QRegularExpression::escape(formats.activeCurrency().decimalSymbol.left(1));
        const QString grouping = QRegularExpression::escape(formats.activeCurrency().groupingSymbol.left(1));
        // The shown money text (with grouping) must still be accepted; typed input is stripped first.
        QString pattern = QStringLiteral("^\\d{0,4}(%1\\d{0,2})?$").arg(decimal);
        if (!grouping.isEmpty())
            pattern = QStringLiteral("^(\\d{0,4}|\\d{1}%2\\d{3})(%1\\d{0,2})?$").arg(decimal, grouping);
        row->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), row->editor()));
    }
}

void addKeyDetailRows(DetailInspector& inspector)
{
    inspector.addRow(QStringLiteral("Certificate"), QStringLiteral("Certificate"), EditorKind::Text, true);
    inspector.addRow(QStringLiteral("Expire in Key"), QStringLiteral("ExpireInKey"), EditorKind::Text, true);
    inspector.addRow(QStringLiteral("Copies in Key"), QStringLiteral("CopiesInKey"), EditorKind::Spin, true);
    inspector.addRow(QStringLiteral("Other Info"), QStringLiteral("OtherInfo"), EditorKind::Spin, true);
}

void followKind(DetailInspector& inspector, TmeDBISAMTable& table, const std::function<void()>& applyRows)
{
    QObject::connect(&inspector, &DetailInspector::fieldEdited, &inspector, [&table, applyRows](const QString& field) {
        if (field == QLatin1String("KeyGenerator"))
            kindChanged(table);
        applyRows();
    });
    QObject::connect(&table, &TmeDBISAMTable::currentChanged, &inspector, applyRows);
}

} // namespace KeyGeneratorRows
