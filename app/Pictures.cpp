/*
 * Paints the program's pictures with QPainter onto transparent pixmaps. The glyph painters work on
 * a square of 18 units and the sheets on one of 32; the caller of each painter, or Sheets itself,
 * sets a scale first, so the same shapes serve any size. GlyphIcon paints a glyph at three sizes
 * and derives a greyed form of each through GreyedPicture. Within a picture the order of drawing
 * matters, because later shapes cover earlier ones.
 */
#include "app/Pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace {

QPixmap Blank(int w, int h)
{
    // A new pixmap's contents are undefined, so it has to be filled before any painting.
    QPixmap p(w, h);
    p.fill(Qt::transparent);
    return p;
}

void PaintExit(QPainter& p)
{
    // A door frame with an arrow leaving through it.
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(235, 235, 225));
    // Coordinates ending in .5 put the centre of a one-unit pen in the middle of a unit, so at 18
    // pixels the straight strokes fill whole pixels and stay crisp.
    p.drawRect(QRectF(2.5, 1.5, 8, 15));
    p.setBrush(QColor(150, 95, 40));
    p.setPen(QPen(QColor(90, 55, 20), 1));
    p.drawPolygon(QPolygonF({QPointF(2.5, 1.5), QPointF(7.5, 3.5), QPointF(7.5, 17.5), QPointF(2.5, 16.5)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 140, 40));
    p.drawPolygon(QPolygonF({QPointF(9, 7.5), QPointF(12.5, 7.5), QPointF(12.5, 4.5), QPointF(17, 9),
                             QPointF(12.5, 13.5), QPointF(12.5, 10.5), QPointF(9, 10.5)}));
}

void PaintOptions(QPainter& p)
{
    // Three sliders.
    const double ys[] = {3.5, 9.5, 15.5};
    const double knobs[] = {5, 12, 8};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(70, 70, 70), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, ys[i]), QPointF(16, ys[i]));
        p.setPen(QPen(QColor(20, 50, 120), 1));
        p.setBrush(QColor(80, 140, 230));
        // Each knob reaches from 2 units left of its value to 3 right: the first, at 5, covers 3
        // to 8.
        p.drawRoundedRect(QRectF(knobs[i] - 2, ys[i] - 3, 5, 6), 1, 1);
    }
}

void PaintFolder(QPainter& p)
{
    p.setPen(QPen(QColor(140, 100, 0), 1));
    p.setBrush(QColor(250, 205, 70));
    QPainterPath path;
    path.moveTo(1.5, 3.5);
    path.lineTo(6.5, 3.5);
    path.lineTo(8.5, 5.5);
    path.lineTo(15.5, 5.5);
    path.lineTo(15.5, 14.5);
    path.lineTo(1.5, 14.5);
    path.closeSubpath();
    p.drawPath(path);
}

void PaintExclude(QPainter& p)
{
    PaintFolder(p);
    // A "no entry" sign over its corner.
    p.setPen(QPen(QColor(200, 20, 20), 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12.5, 12.5), 4.3, 4.3);
    // Each end lies 2.9 units from the centre both ways, about 4.1 along the diagonal, so the
    // bar's line ends inside the radius of 4.3.
    p.drawLine(QPointF(9.6, 15.4), QPointF(15.4, 9.6));
}

void PaintScan(QPainter& p)
{
    // A magnifying glass.
    p.setPen(QPen(QColor(90, 60, 30), 3.2, Qt::SolidLine, Qt::RoundCap));
    // The handle goes first, so the lens painted next covers its round inner end.
    p.drawLine(QPointF(11.5, 11.5), QPointF(16, 16));
    p.setPen(QPen(QColor(50, 50, 60), 1.6));
    p.setBrush(QColor(190, 225, 255));
    p.drawEllipse(QPointF(7.5, 7.5), 5.5, 5.5);
    p.setPen(QPen(Qt::white, 1.3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: this highlight
    // runs from 100 to 170 degrees, at the upper left of the lens.
    p.drawArc(QRectF(4.5, 4.5, 6, 6), 100 * 16, 70 * 16);
}

void PaintAbort(QPainter& p)
{
    // A stop sign with a white bar.
    QPolygonF oct;
    for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees puts flat sides, not corners, at the top, bottom, left and
        // right. The first corner falls at about (16.4, 12.1).
        const double a = (22.5 + 45 * i) * M_PI / 180;
        oct << QPointF(9 + 8 * std::cos(a), 9 + 8 * std::sin(a));
    }
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(215, 30, 30));
    p.drawPolygon(oct);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 7.5, 10, 3));
}

void PaintSave(QPainter& p)
{
    // A floppy disk.
    p.setPen(QPen(QColor(20, 30, 80), 1));
    p.setBrush(QColor(50, 80, 170));
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(14.5, 1.5);
    body.lineTo(16.5, 3.5);
    body.lineTo(16.5, 16.5);
    body.lineTo(1.5, 16.5);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 2, 10, 6));
    p.setBrush(QColor(190, 190, 200));
    p.drawRect(QRectF(4, 11, 10, 5.5));
    // Back in the body's colour, so this bar looks like a hole in the white part.
    p.setBrush(QColor(50, 80, 170));
    p.drawRect(QRectF(10.5, 3, 2, 4));
}

void PaintDelete(QPainter& p)
{
    // A waste bin with a red cross.
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(200, 200, 205));
    p.drawPolygon(QPolygonF({QPointF(3.5, 4.5), QPointF(13.5, 4.5), QPointF(12.5, 16.5), QPointF(4.5, 16.5)}));
    p.drawRect(QRectF(2.5, 2.5, 12, 2));
    p.setPen(QPen(QColor(120, 120, 125), 1));
    for (double x : {6.5, 8.5, 10.5})
        p.drawLine(QPointF(x, 6.5), QPointF(x, 14.5));
    p.setPen(QPen(QColor(210, 20, 20), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 9), QPointF(16.5, 15.5));
    p.drawLine(QPointF(16.5, 9), QPointF(10, 15.5));
}

void PaintBadge(QPainter& p, const QColor& fill, const QString& letter, bool serif)
{
    p.setPen(QPen(fill.darker(160), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.5, 0.5, 17, 17));
    // The letter belongs to the picture, not to the text around it: it is
    // sized in the picture's own units and scales with the picture.
    QFont f(serif ? "Liberation Serif" : "Liberation Sans");
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, letter);
}

QPixmap Sheets(int size)
{
    QPixmap pix = Blank(size, size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    // Draws a sheet 18 units wide and 23 high, its top right corner cut off and a small triangle
    // there as the fold. Pen and brush are set anew on each call, since the previous sheet leaves
    // its own behind.
    auto sheet = [&p](double x, double y, const QColor& lines) {
        QPainterPath path;
        path.moveTo(x, y);
        path.lineTo(x + 13, y);
        path.lineTo(x + 18, y + 5);
        path.lineTo(x + 18, y + 23);
        path.lineTo(x, y + 23);
        path.closeSubpath();
        p.setPen(QPen(QColor(40, 40, 60), 1.2));
        p.setBrush(Qt::white);
        p.drawPath(path);
        p.setBrush(QColor(220, 220, 230));
        p.drawPolygon(QPolygonF({QPointF(x + 13, y), QPointF(x + 13, y + 5), QPointF(x + 18, y + 5)}));
        p.setPen(QPen(lines, 1.6));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(x + 3, y + 9 + 3.5 * i), QPointF(x + 15, y + 9 + 3.5 * i));
    };
    // The rear sheet comes first, and the front one then hides part of it.
    sheet(12.5, 2.5, QColor(40, 110, 210));
    sheet(2.5, 6.5, QColor(40, 110, 210));
    // The mark of a pair: two equal bars.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(225, 120, 0));
    p.drawRoundedRect(QRectF(17, 22, 13, 3.2), 1, 1);
    p.drawRoundedRect(QRectF(17, 27, 13, 3.2), 1, 1);
    return pix;
}

}  // namespace

QPixmap GlyphPicture(TGlyph glyph, int size)
{
    QPixmap pix = Blank(size, size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The painters below draw in units of kGlyphSize, so a size of 36 gives a scale of 2.
    p.scale(double(size) / kGlyphSize, double(size) / kGlyphSize);
    switch (glyph) {
    case TGlyph::Exit:
        PaintExit(p);
        break;
    case TGlyph::Options:
        PaintOptions(p);
        break;
    case TGlyph::Exclude:
        PaintExclude(p);
        break;
    case TGlyph::Scan:
        PaintScan(p);
        break;
    case TGlyph::Abort:
        PaintAbort(p);
        break;
    case TGlyph::Save:
        PaintSave(p);
        break;
    case TGlyph::Delete:
        PaintDelete(p);
        break;
    case TGlyph::Help:
        PaintBadge(p, QColor(30, 90, 200), QStringLiteral("?"), false);
        break;
    case TGlyph::About:
        PaintBadge(p, QColor(0, 130, 120), QStringLiteral("i"), true);
        break;
    }
    return pix;
}

QPixmap GreyedPicture(const QPixmap& normal)
{
    // ARGB32 keeps colour apart from alpha, so a half-transparent edge pixel gives its true
    // brightness; in a premultiplied format it would read as darker.
    const QImage src = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage grey(src.size(), QImage::Format_ARGB32);
    grey.fill(Qt::transparent);
    QImage relief = grey;
    // The relief is one pixel of the designed size, thicker on a larger picture.
    const int d = std::max(1, (std::max(src.width(), src.height()) + kGlyphSize / 2) / kGlyphSize);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const QRgb c = src.pixel(x, y);
            const int a = qAlpha(c);
            if (a == 0)
                continue;
            const int lum = (qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11) / 100;
            // Pulls the brightness towards the middle: black, 0, becomes 69 and white, 255,
            // becomes 170. Alpha is kept, so smoothed edges stay smooth.
            const int g = std::clamp(120 + (lum - 128) * 2 / 5, 0, 255);
            grey.setPixel(x, y, qRgba(g, g, g, a));
            // The shift d is the longer side over 18, rounded: 18 pixels give 1, 36 give 2. Relief
            // that would fall outside is dropped, as setPixel needs coordinates within the image.
            if (x + d < src.width() && y + d < src.height())
                relief.setPixel(x + d, y + d, qRgba(255, 255, 255, a));
        }
    QPixmap out = Blank(src.width(), src.height());
    QPainter p(&out);
    // The relief goes under the grey picture, so it shows only where the grey leaves it uncovered.
    p.drawImage(0, 0, relief);
    p.drawImage(0, 0, grey);
    return out;
}

QIcon GlyphIcon(TGlyph glyph, int size)
{
    QIcon icon;
    // A size of 18 yields pictures of 18, 36 and 54 pixels, each painted afresh and not scaled up
    // from the smallest.
    for (int ratio : {1, 2, 3}) {
        const QPixmap normal = GlyphPicture(glyph, size * ratio);
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(GreyedPicture(normal), QIcon::Disabled);
    }
    return icon;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(Sheets(size));
    return icon;
}

QPixmap ProgramPicture(int size) { return Sheets(size); }

QPixmap CheckPicture(bool checked)
{
    // Without an application object the ratio falls back to 1. At 1.5 the pixmap has 21 by 18
    // pixels, while the painting still uses 14 by 12 units.
    const qreal ratio = qApp ? std::max<qreal>(1, qApp->devicePixelRatio()) : 1;
    QPixmap pix = Blank(qRound(14 * ratio), qRound(12 * ratio));
    pix.setDevicePixelRatio(ratio);
    QPainter p(&pix);
    if (ratio > 1) {
        // Strokes in the picture's units, smoothed: one device pixel would be too thin.
        p.setPen(QPen(Qt::black, 1));
        p.setRenderHint(QPainter::Antialiasing);
        p.drawRect(QRectF(0.5, 0.5, 11, 11));
        if (checked) {
            p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
            p.drawLine(QPointF(2.5, 9.5), QPointF(9.5, 2.5));
        }
        return pix;
    }
    p.setPen(Qt::black);
    // Without smoothing, the outline covers pixels 0 to 11 both ways, which leaves two clear
    // columns at the right.
    p.drawRect(0, 0, 11, 11);
    if (checked) {
        // Two diagonals, two pixels thick.
        p.drawLine(2, 2, 9, 9);
        p.drawLine(3, 2, 9, 8);
        p.drawLine(2, 9, 9, 2);
        p.drawLine(3, 9, 9, 3);
    }
    return pix;
}

QPixmap LockPicture()
{
    // A padlock the size of the check box: a shackle over a filled body.
    QPixmap pix = Blank(14, 12);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 1.4));
    p.setBrush(Qt::NoBrush);
    // The arc is the top half of an ellipse centred at y 4.7, where its ends meet the two legs.
    // The body, painted later, starts at 5.5 and covers the legs' lower ends.
    p.drawArc(QRectF(3, 0.7, 6, 8), 0, 180 * 16);
    p.drawLine(QPointF(3, 4.7), QPointF(3, 6));
    p.drawLine(QPointF(9, 4.7), QPointF(9, 6));
    p.setPen(QPen(QColor(110, 70, 0), 1));
    p.setBrush(QColor(220, 160, 30));
    p.drawRect(QRectF(1.5, 5.5, 9, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 50, 0));
    p.drawRect(QRectF(5.5, 7.5, 1, 2));
    return pix;
}
