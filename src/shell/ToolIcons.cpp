#include "shell/ToolIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap tile(QColor colour, const QString& glyph, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(1, 1, size - 2, size - 2);
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, colour.lighter(135));
    gradient.setColorAt(1, colour.darker(115));
    painter.setPen(QPen(colour.darker(160), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(frame, size / 6.0, size / 6.0);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(glyph.size() > 1 ? size * 9 / 20 : size * 13 / 20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(frame, Qt::AlignCenter, glyph);
    return pixmap;
}

QIcon tileIcon(QColor colour, const QString& glyph)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(tile(colour, glyph, size));
    return icon;
}

} // namespace

namespace ToolIcons {

QIcon forWindowKind(const QString& kind)
{
    struct Look
    {
        QColor colour;
        QString glyph;
    };
    static const QHash<QString, Look> looks = {
        {QStringLiteral("TProductsForm"), {QColor(0x2e, 0x7d, 0x32), QStringLiteral("P")}},
        {QStringLiteral("TFeesForm"), {QColor(0x8d, 0x6e, 0x00), QStringLiteral("$")}},
        {QStringLiteral("TRegIDForm"), {QColor(0x45, 0x5a, 0x64), QStringLiteral("ID")}},
        {QStringLiteral("TUsersForm"), {QColor(0x15, 0x65, 0xc0), QStringLiteral("U")}},
        {QStringLiteral("TRegistrationForm"), {QColor(0x6a, 0x1b, 0x9a), QStringLiteral("R")}},
        {QStringLiteral("TRegReplysForm"), {QColor(0x00, 0x83, 0x8f), QStringLiteral("\u21a9")}},
        {QStringLiteral("TEMailParserForm"), {QColor(0xad, 0x14, 0x57), QStringLiteral("{}")}},
        {QStringLiteral("TEMailForm"), {QColor(0xe6, 0x51, 0x00), QStringLiteral("\u2709")}},
        {QStringLiteral("TEMailNotesForm"), {QColor(0x5d, 0x40, 0x37), QStringLiteral("N")}},
        {QStringLiteral("TBugForm"), {QColor(0xc6, 0x28, 0x28), QStringLiteral("B")}},
    };
    const Look look = looks.value(kind, {QColor(Qt::gray), QStringLiteral("?")});
    return tileIcon(look.colour, look.glyph);
}

QIcon helpIcon()
{
    return tileIcon(QColor(0x19, 0x76, 0xd2), QStringLiteral("?"));
}

QIcon exitIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal unit = size / 16.0;
        // A door frame with an arrow leaving it.
        painter.setPen(QPen(QColor(0x42, 0x42, 0x42), 1.5 * unit));
        painter.setBrush(QColor(0xcf, 0xd8, 0xdc));
        painter.drawRect(QRectF(2 * unit, 1.5 * unit, 7 * unit, 13 * unit));
        painter.setPen(QPen(QColor(0xc6, 0x28, 0x28), 2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(QPointF(6 * unit, 8 * unit), QPointF(14 * unit, 8 * unit));
        painter.drawLine(QPointF(11 * unit, 5 * unit), QPointF(14 * unit, 8 * unit));
        painter.drawLine(QPointF(11 * unit, 11 * unit), QPointF(14 * unit, 8 * unit));
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon programIcon()
{
    return tileIcon(QColor(0x00, 0x69, 0x5c), QStringLiteral("Q"));
}

} // namespace ToolIcons
