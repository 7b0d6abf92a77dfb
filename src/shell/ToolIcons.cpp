/*
 * Draws icons at 16, 24, 32 and 48 pixels in two ways. Tiles are rounded squares with a short
 * glyph, and serve window kinds, help, the program and actions that lack a picture. Pictures are
 * functions working in units of a sixteenth of the icon's side, so one set of coordinates fits
 * each size; paintedIcon() runs such a function and adds a disabled form. The lookups by name end
 * in a fallback, so an unknown name still gets an icon.
 */
#include "shell/ToolIcons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// One tile at one size. Glyph, corners and frame are computed from the size, so each size is drawn
// afresh and not scaled from another.
QPixmap tile(QColor colour, const QString& glyph, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents; without this the area outside the rounded corners could
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of one pixel leaves room for the outline, which reaches half a pixel outside the
    // frame.
    const QRectF frame(1, 1, size - 2, size - 2);
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, colour.lighter(135));
    gradient.setColorAt(1, colour.darker(115));
    painter.setPen(QPen(colour.darker(160), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(frame, size / 6.0, size / 6.0);
    QFont font = painter.font();
    font.setBold(true);
    // Two characters need a smaller font to fit the width: at size 32 a single one is 20 pixels
    // high, a pair 14.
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

// The disabled form of an image: grey, faded, so that it cannot be taken for an enabled one.
QPixmap disabledForm(const QPixmap& pixmap)
{
    // This format keeps colour and alpha independent, so the loop can lower the alpha without also
    // scaling the colours, as a premultiplied format would require.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Squeezes brightness into a light band: black becomes 150 and white 235, which keeps
            // some contrast within the picture and cannot exceed 255.
            const int grey = 150 + qGray(line[x]) / 3;
            // Opacity drops to 45 percent, 255 becoming 114. Transparent pixels stay transparent,
            // so the outline of the picture survives.
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 45 / 100);
        }
    }
    return QPixmap::fromImage(image);
}

using Painter = void (*)(QPainter&, qreal unit);

// Round caps and joins keep thick strokes from ending in hard corners at small sizes.
QPen strokePen(QColor colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Coordinates here and in the other paint functions lie on a 16 by 16 grid, with u as the pixels
// per grid unit: 1 at size 16, 3 at size 48.
void paintAdd(QPainter& p, qreal u)
{
    p.setPen(strokePen(QColor(0x1b, 0x5e, 0x20), 1 * u));
    p.setBrush(QColor(0x43, 0xa0, 0x47));
    QPainterPath plus;
    plus.addRect(QRectF(6.5 * u, 2 * u, 3 * u, 12 * u));
    plus.addRect(QRectF(2 * u, 6.5 * u, 12 * u, 3 * u));
    // Merges the two bars into a single outline. Unmerged, their edges would cross the middle, and
    // the default odd-even fill would leave the overlap empty.
    p.drawPath(plus.simplified());
}

void paintEdit(QPainter& p, qreal u)
{
    // A pencil lying from bottom left to top right.
    p.setPen(strokePen(QColor(0x0d, 0x47, 0xa1), 1 * u));
    p.setBrush(QColor(0xff, 0xb3, 0x00));
    QPolygonF body;
    body << QPointF(3 * u, 13 * u) << QPointF(3.5 * u, 10 * u) << QPointF(11 * u, 2.5 * u) << QPointF(13.5 * u, 5 * u)
         << QPointF(6 * u, 12.5 * u);
    p.drawPolygon(body);
    p.setBrush(QColor(0x42, 0x42, 0x42));
    // The dark point shares the corner (3, 13) with the body and has to be drawn after it to stay
    // visible.
    QPolygonF tip;
    tip << QPointF(3 * u, 13 * u) << QPointF(3.3 * u, 11.3 * u) << QPointF(4.7 * u, 12.7 * u);
    p.drawPolygon(tip);
}

void paintDelete(QPainter& p, qreal u)
{
    // A red cross on a sheet.
    p.setPen(strokePen(QColor(0x61, 0x61, 0x61), 0.8 * u));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5 * u, 1.5 * u, 9 * u, 12 * u));
    // The cross comes after the sheet and reaches past its right edge, from 11.5 to 14, so it
    // stands out against the white.
    p.setPen(strokePen(QColor(0xc6, 0x28, 0x28), 2.4 * u));
    p.drawLine(QPointF(7 * u, 7 * u), QPointF(14 * u, 14 * u));
    p.drawLine(QPointF(14 * u, 7 * u), QPointF(7 * u, 14 * u));
}

void paintSave(QPainter& p, qreal u)
{
    p.setPen(strokePen(QColor(0x2e, 0x7d, 0x32), 2.6 * u));
    // The tick is an open line, so it takes no fill.
    p.setBrush(Qt::NoBrush);
    QPolygonF tick;
    tick << QPointF(2.5 * u, 8.5 * u) << QPointF(6.5 * u, 12.5 * u) << QPointF(13.5 * u, 3.5 * u);
    p.drawPolyline(tick);
}

void paintCancel(QPainter& p, qreal u)
{
    // An arrow turning back: the edit is undone (Close is a door).
    p.setPen(strokePen(QColor(0xef, 0x6c, 0x00), 2.2 * u));
    // An open path would still be filled as if closed, so the brush is off for the curve and set
    // again for the arrow head.
    p.setBrush(Qt::NoBrush);
    QPainterPath back;
    back.moveTo(4 * u, 6 * u);
    back.lineTo(10 * u, 6 * u);
    back.cubicTo(15 * u, 6 * u, 15 * u, 13.5 * u, 10 * u, 13.5 * u);
    back.lineTo(6 * u, 13.5 * u);
    p.drawPath(back);
    p.setBrush(QColor(0xef, 0x6c, 0x00));
    p.setPen(strokePen(QColor(0xef, 0x6c, 0x00), 1 * u));
    QPolygonF head;
    head << QPointF(1.5 * u, 6 * u) << QPointF(6 * u, 2 * u) << QPointF(6 * u, 10 * u);
    p.drawPolygon(head);
}

// Both directions share one shape mirrored about the middle, y becoming 16 - y: the tip at 2 for
// up lies at 14 for down. A change to one list of points needs the same change in the other.
void paintArrow(QPainter& p, qreal u, bool up)
{
    p.setPen(strokePen(QColor(0x28, 0x35, 0x93), 1 * u));
    p.setBrush(QColor(0x5c, 0x6b, 0xc0));
    QPolygonF arrow;
    if (up)
        arrow << QPointF(8 * u, 2 * u) << QPointF(14 * u, 10 * u) << QPointF(10.5 * u, 10 * u)
              << QPointF(10.5 * u, 14 * u) << QPointF(5.5 * u, 14 * u) << QPointF(5.5 * u, 10 * u)
              << QPointF(2 * u, 10 * u);
    else
        arrow << QPointF(8 * u, 14 * u) << QPointF(14 * u, 6 * u) << QPointF(10.5 * u, 6 * u)
              << QPointF(10.5 * u, 2 * u) << QPointF(5.5 * u, 2 * u) << QPointF(5.5 * u, 6 * u)
              << QPointF(2 * u, 6 * u);
    p.drawPolygon(arrow);
}

void paintPrior(QPainter& p, qreal u)
{
    paintArrow(p, u, true);
}
void paintNext(QPainter& p, qreal u)
{
    paintArrow(p, u, false);
}

void paintExport(QPainter& p, qreal u)
{
    // A sheet of rows with an arrow leaving it.
    p.setPen(strokePen(QColor(0x61, 0x61, 0x61), 0.8 * u));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5 * u, 1.5 * u, 9 * u, 13 * u));
    p.setPen(strokePen(QColor(0x90, 0xa4, 0xae), 0.8 * u));
    for (qreal y : {4.5, 7.0, 9.5, 12.0})
        p.drawLine(QPointF(3 * u, y * u), QPointF(9 * u, y * u));
    // The arrow is drawn last so that it covers the sheet's rows and its right edge.
    p.setPen(strokePen(QColor(0x00, 0x79, 0x6b), 2 * u));
    p.drawLine(QPointF(7 * u, 8 * u), QPointF(14 * u, 8 * u));
    p.drawLine(QPointF(11 * u, 5 * u), QPointF(14 * u, 8 * u));
    p.drawLine(QPointF(11 * u, 11 * u), QPointF(14 * u, 8 * u));
}

// A disc with a white character, for actions that have no obvious picture. The font follows the
// unit: at size 24 the unit is 1.5 and the character 15 pixels high.
void paintGlyph(QPainter& p, qreal u, QColor colour, const QString& glyph)
{
    const QRectF frame(1 * u, 1 * u, 14 * u, 14 * u);
    p.setPen(strokePen(colour.darker(150), 0.8 * u));
    p.setBrush(colour);
    p.drawEllipse(frame);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(int(10 * u));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(frame, Qt::AlignCenter, glyph);
}

void paintHelp(QPainter& p, qreal u)
{
    paintGlyph(p, u, QColor(0x19, 0x76, 0xd2), QStringLiteral("?"));
}
void paintVersion(QPainter& p, qreal u)
{
    paintGlyph(p, u, QColor(0x6a, 0x1b, 0x9a), QStringLiteral("V"));
}

void paintClose(QPainter& p, qreal u)
{
    // A door frame with an arrow leaving it.
    p.setPen(QPen(QColor(0x42, 0x42, 0x42), 1.5 * u));
    p.setBrush(QColor(0xcf, 0xd8, 0xdc));
    p.drawRect(QRectF(2 * u, 1.5 * u, 7 * u, 13 * u));
    p.setPen(strokePen(QColor(0xc6, 0x28, 0x28), 2 * u));
    p.drawLine(QPointF(6 * u, 8 * u), QPointF(14 * u, 8 * u));
    p.drawLine(QPointF(11 * u, 5 * u), QPointF(14 * u, 8 * u));
    p.drawLine(QPointF(11 * u, 11 * u), QPointF(14 * u, 8 * u));
}

// Runs one paint function for each size and registers the result for the normal, active and
// disabled modes. The disabled form is given explicitly, so Qt does not generate its own from the
// normal picture.
QIcon paintedIcon(Painter paint)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is handed to the icon and
            // converted to an image.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(painter, size / 16.0);
        }
        icon.addPixmap(pixmap, QIcon::Normal);
        icon.addPixmap(pixmap, QIcon::Active);
        icon.addPixmap(disabledForm(pixmap), QIcon::Disabled);
    }
    return icon;
}

} // namespace

namespace ToolIcons {

QIcon forAction(const QString& action)
{
    // Built on the first call and kept. Names must match exactly, including case; "add" would get
    // a tile.
    static const QHash<QString, Painter> painters = {
        {QStringLiteral("Add"), paintAdd},         {QStringLiteral("Edit"), paintEdit},
        {QStringLiteral("Delete"), paintDelete},   {QStringLiteral("Save"), paintSave},
        {QStringLiteral("Cancel"), paintCancel},   {QStringLiteral("Prior"), paintPrior},
        {QStringLiteral("Next"), paintNext},       {QStringLiteral("Export"), paintExport},
        {QStringLiteral("Help"), paintHelp},       {QStringLiteral("Close"), paintClose},
        {QStringLiteral("Version"), paintVersion},
    };
    if (const auto it = painters.constFind(action); it != painters.cend())
        return paintedIcon(*it);
    // An action without a drawing of its own gets a tile with its initial, so that a row of such buttons is
    // never a row of identical pictures.
    QString glyph = action.left(1).toUpper();
    // The search starts after the first letter, which is already in the glyph, and stops at the
    // next capital. "Refresh" has none and stays "R"; an empty name gives a tile without a glyph.
    for (qsizetype i = 1; i < action.size(); ++i)
        if (action.at(i).isUpper()) {
            glyph += action.at(i); // "MailBox" MB, "SelectAll" SA
            break;
        }
    return tileIcon(QColor(0x37, 0x47, 0x4f), glyph);
}

QIcon forWindowKind(const QString& kind)
{
    struct Look
    {
        QColor colour;
        QString glyph;
    };
    // Kinds are told apart by colour as well as glyph, so a new entry should differ from the
    // others in both.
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
    // An unknown kind gets a grey question mark, distinct from the blue one of helpIcon().
    const Look look = looks.value(kind, {QColor(Qt::gray), QStringLiteral("?")});
    return tileIcon(look.colour, look.glyph);
}

QIcon helpIcon()
{
    return tileIcon(QColor(0x19, 0x76, 0xd2), QStringLiteral("?"));
}

// The same door and arrow as paintClose(), with the coordinates repeated here, so a change to one
// picture does not reach the other. Just the normal mode is supplied, which leaves the disabled
// look to Qt.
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
