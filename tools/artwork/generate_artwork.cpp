// Draws the installer window's pictures: the two backgrounds of the upper area (1300 x 560, shown
// at 650 x 280) and the 64 x 64 icons and 24 x 24 shields. Icons are drawn on a grid that divides
// evenly into the sizes they are shown at (16, 14, 12 and 20 pixels), so strokes land on whole
// pixels after scaling.
//
// Usage: generate_artwork <output folder>

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtMath>

#include <cstdio>

namespace {

const QColor kAccentBlue(0x00, 0x78, 0xFF);
const QColor kViolet(0x7E, 0x84, 0xFF);
const QColor kPurple(0x8C, 0x6A, 0xEC);
// The title is both measured and drawn with this family. Where it is not installed Qt substitutes
// another font, so the title's width, and with it the place of the mark, differs between machines.
const QString kFontFamily = QStringLiteral("Noto Sans CJK SC");

// The fill is needed because a new QImage starts with undefined pixels. The icons rely on the
// transparent start: whatever they do not paint stays see-through.
QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The image must outlive the painting, so callers end the painter, or let it go out of scope,
// before the image is returned or drawn elsewhere.
void begin(QPainter &p, QImage &image)
{
    p.begin(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

bool save(const QImage &image, const QString &folder, const QString &name)
{
    const QString path = folder + QLatin1Char('/') + name;
    // PNG stores colour that is not multiplied by alpha, so the premultiplied pixels are converted
    // before writing. A failure is reported and returned, not fatal, which lets the remaining
    // pictures still be written.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
    return true;
}

// The colour is taken by value, so the shared constants stay unchanged. Alpha runs from 0
// (invisible) to 1 (opaque).
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The product mark: an isometric cube of three faces in the accent gradient.
void drawMark(QPainter &p, const QPointF &centre, qreal size)
{
    // The outline is a regular hexagon with corners r away from the centre, and the centre itself
    // is the corner where all three faces meet. For size 58, r is 29 and dx about 25.1, so the
    // mark is 58 high but only about 50 wide.
    const qreal r = size / 2;
    const qreal dx = r * qCos(qDegreesToRadians(30.0));
    const QPointF top(centre.x(), centre.y() - r);
    const QPointF upRight(centre.x() + dx, centre.y() - r / 2);
    const QPointF downRight(centre.x() + dx, centre.y() + r / 2);
    const QPointF bottom(centre.x(), centre.y() + r);
    const QPointF downLeft(centre.x() - dx, centre.y() + r / 2);
    const QPointF upLeft(centre.x() - dx, centre.y() - r / 2);

    // The gradient runs in image coordinates across the whole cube, so the three faces share one
    // sweep of colour instead of each starting its own.
    QLinearGradient gradient(upLeft, downRight);
    gradient.setColorAt(0, kViolet);
    gradient.setColorAt(1, kPurple);

    QPainterPath topFace;
    topFace.moveTo(top);
    topFace.lineTo(upRight);
    topFace.lineTo(centre);
    topFace.lineTo(upLeft);
    topFace.closeSubpath();
    QPainterPath leftFace;
    leftFace.moveTo(upLeft);
    leftFace.lineTo(centre);
    leftFace.lineTo(bottom);
    leftFace.lineTo(downLeft);
    leftFace.closeSubpath();
    QPainterPath rightFace;
    rightFace.moveTo(centre);
    rightFace.lineTo(upRight);
    rightFace.lineTo(downRight);
    rightFace.lineTo(bottom);
    rightFace.closeSubpath();

    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.setOpacity(1.0);
    p.drawPath(topFace);
    // Only opacity tells the faces apart: top 1.0, right 0.72, left 0.45. It has to return to 1.0
    // before the edges, or they would be dimmed like the left face.
    p.setOpacity(0.72);
    p.drawPath(rightFace);
    p.setOpacity(0.45);
    p.drawPath(leftFace);
    p.setOpacity(1.0);
    QPen edge(withAlpha(Qt::white, 0.55), size * 0.035);
    edge.setJoinStyle(Qt::RoundJoin);
    p.setPen(edge);
    p.setBrush(Qt::NoBrush);
    p.drawLine(upLeft, centre);
    p.drawLine(centre, upRight);
    p.drawLine(centre, bottom);
    p.restore();
}

// Layers are painted back to front, so the order of the steps matters: base, glows, floor, orbit,
// stars, then the title on top. Only the title depends on the argument.
QImage background(const QString &productName)
{
    const int w = 1300;
    const int h = 560;
    QImage image = blank(w, h);
    QPainter p;
    begin(p, image);

    // Base: deep blue-grey, meeting the lower area's #1D2129 at the bottom edge.
    QLinearGradient base(0, 0, 0, h);
    base.setColorAt(0.0, QColor(0x0D, 0x10, 0x17));
    base.setColorAt(0.55, QColor(0x14, 0x17, 0x20));
    base.setColorAt(1.0, QColor(0x1B, 0x1F, 0x27));
    p.fillRect(image.rect(), base);

    // Two soft glows in the accent colours.
    auto glow = [&](const QPointF &centre, qreal radius, QColor colour, qreal alpha) {
        // Beyond its radius the gradient continues with its last stop, which is fully transparent,
        // so filling the whole picture changes nothing outside the glow. The middle stop makes the
        // light drop quickly: a glow of 0.30 is down to 0.105 at half the radius, where a straight
        // fade would give 0.15.
        QRadialGradient g(centre, radius);
        g.setColorAt(0.0, withAlpha(colour, alpha));
        g.setColorAt(0.5, withAlpha(colour, alpha * 0.35));
        g.setColorAt(1.0, withAlpha(colour, 0.0));
        p.fillRect(image.rect(), g);
    };
    glow(QPointF(1000, 40), 700, QColor(0x6C, 0x5C, 0xE7), 0.30);
    glow(QPointF(180, 560), 620, kAccentBlue, 0.20);
    glow(QPointF(650, 150), 420, kViolet, 0.08);

    // A faint perspective floor: the render stage.
    const QPointF vanish(650, 250);
    const qreal horizon = 318;
    // The floor gets its own layer because the fading below cuts the alpha of everything already
    // in the image; done directly on the picture it would erase the base and the glows.
    QImage floor = blank(w, h);
    {
        // The inner block ends this painter before the floor image is drawn into the picture.
        QPainter f;
        begin(f, floor);
        QPen pen(QColor(255, 255, 255, 60), 1.4);
        f.setPen(pen);
        for (int i = -24; i <= 24; ++i) {
            // Each line aims at the vanishing point but starts at the horizon. Here t is 68 / 310,
            // about 0.22, so the line for i = -24 runs from x of about 71 on the horizon to x =
            // -1990 at the bottom edge, where the part outside the image is clipped.
            const qreal bottomX = 650 + i * 110;
            const qreal t = (horizon - vanish.y()) / (h - vanish.y());
            const QPointF start(vanish.x() + (bottomX - vanish.x()) * t, horizon);
            f.drawLine(start, QPointF(bottomX, h));
        }
        for (int k = 0; k < 12; ++k) {
            // The exponent crowds the lines near the horizon, as distance would: k = 0 gives 318,
            // k = 1 about 321, k = 10 about 522 and k = 11 the bottom edge, 560.
            const qreal y = horizon + (h - horizon) * qPow(k / 11.0, 1.8);
            f.drawLine(QPointF(0, y), QPointF(w, y));
        }
        // Fade the floor into the horizon and towards the sides.
        f.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // In this mode only the alpha of the fill counts, not its black: existing alpha is
        // multiplied by it. The two fills therefore combine, leaving full strength only at the
        // bottom centre and about 0.16 of it at the bottom corners.
        QLinearGradient fade(0, horizon, 0, h);
        fade.setColorAt(0.0, QColor(0, 0, 0, 0));
        fade.setColorAt(1.0, QColor(0, 0, 0, 255));
        f.fillRect(floor.rect(), fade);
        QLinearGradient sides(0, 0, w, 0);
        sides.setColorAt(0.0, QColor(0, 0, 0, 40));
        sides.setColorAt(0.5, QColor(0, 0, 0, 255));
        sides.setColorAt(1.0, QColor(0, 0, 0, 40));
        f.fillRect(floor.rect(), sides);
    }
    // With the pen's alpha of 60 / 255, a single line ends up at most about 5 percent opaque.
    p.setOpacity(0.22);
    p.drawImage(0, 0, floor);
    p.setOpacity(1.0);

    // A wide, thin orbit behind the title.
    p.save();
    p.setBrush(Qt::NoBrush);
    // Both ends are transparent and lie just inside the ellipse, which spans x 230 to 1070, so the
    // orbit seems to dissolve at its sides.
    QLinearGradient orbitColour(250, 0, 1050, 0);
    orbitColour.setColorAt(0.0, withAlpha(kViolet, 0.0));
    orbitColour.setColorAt(0.5, withAlpha(kViolet, 0.35));
    orbitColour.setColorAt(1.0, withAlpha(kPurple, 0.0));
    p.setPen(QPen(QBrush(orbitColour), 2.0));
    p.drawEllipse(QRectF(230, 62, 840, 150));
    p.restore();

    // A few quiet stars in the upper half.
    QRandomGenerator stars(20260);
    for (int i = 0; i < 70; ++i) {
        // The fixed seed repeats the same stars on each run and in both backgrounds. Adding or
        // removing a draw in this loop shifts all later stars.
        const QPointF at(stars.bounded(w), stars.bounded(300));
        // The radius falls between 0.8 and 2.4, and the alpha below between 18 and 57 out of 255.
        const qreal radius = 0.8 + stars.bounded(1.6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 18 + stars.bounded(40)));
        p.drawEllipse(at, radius, radius);
    }

    // Product name with the mark, centred above the version line (which sits at y 160-192).
    QFont font(kFontFamily);
    font.setPixelSize(54);
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    const QFontMetricsF metrics(font);
    const qreal markSize = 58;
    const qreal gap = 22;
    const qreal textWidth = metrics.horizontalAdvance(productName);
    const qreal groupWidth = markSize + gap + textWidth;
    // Mark, gap and text are centred as one group. A text 400 wide gives a group of 480, left =
    // 410, the mark's centre at 439 and the text starting at 490.
    const qreal left = (w - groupWidth) / 2;
    const qreal centreY = 114;
    drawMark(p, QPointF(left + markSize / 2, centreY), markSize);
    p.setFont(font);
    // Puts the middle of the font's ascent and descent on centreY. With ascent 50 and descent 14
    // the baseline is 132, and the text spans 82 to 146, around 114.
    const qreal baseline = centreY + (metrics.ascent() - metrics.descent()) / 2;
    // The shadow goes first, two pixels lower, so that the light text covers all but its lower
    // rim.
    p.setPen(withAlpha(QColor(0x00, 0x00, 0x00), 0.35));
    p.drawText(QPointF(left + markSize + gap, baseline + 2), productName);
    p.setPen(QColor(0xF4, 0xF5, 0xFA));
    p.drawText(QPointF(left + markSize + gap, baseline), productName);

    p.end();
    return image;
}

// 64 x 64 icons. `alpha` dims the disabled variants.
QImage minimizeIcon()
{
    QImage image = blank(64, 64);
    QPainter p;
    begin(p, image);
    p.fillRect(QRectF(16, 30, 32, 4), withAlpha(Qt::white, 0.85));
    p.end();
    return image;
}

QImage cancelIcon(qreal alpha)
{
    QImage image = blank(64, 64);
    QPainter p;
    begin(p, image);
    QPen pen(withAlpha(Qt::white, alpha), 4.4, Qt::SolidLine, Qt::SquareCap);
    p.setPen(pen);
    // The square caps carry each stroke 2.2 pixels beyond these end points.
    p.drawLine(QPointF(18, 18), QPointF(46, 46));
    p.drawLine(QPointF(46, 18), QPointF(18, 46));
    p.end();
    return image;
}

// Drawn at 14 x 14: the frame is one shown pixel wide (64 / 14 = 4.6).
QImage checkboxIcon(bool on)
{
    QImage image = blank(64, 64);
    QPainter p;
    begin(p, image);
    // The inset leaves room for the unchecked frame: half its 4.6 pen lies outside the box,
    // reaching 0.2 from the image edge. The checked box has no pen, so it is enlarged by 2 on each
    // side to look about the same size.
    const QRectF box(2.5, 2.5, 59, 59);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccentBlue);
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 10, 10);
        QPen tick(Qt::white, 7.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(15, 33);
        path.lineTo(27, 45);
        path.lineTo(49, 20);
        p.drawPath(path);
    } else {
        p.setPen(QPen(withAlpha(Qt::white, 0.6), 4.6));
        p.setBrush(withAlpha(Qt::white, 0.04));
        p.drawRoundedRect(box, 9, 9);
    }
    p.end();
    return image;
}

// Drawn at 20 x 20 (label_cusicon): 3.2 source pixels make one shown pixel.
QImage chevronIcon(bool up)
{
    QImage image = blank(64, 64);
    QPainter p;
    begin(p, image);
    QPen pen(withAlpha(Qt::white, 0.9), 4.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    if (up) {
        // The two shapes mirror each other about y = 32: 38 becomes 26 and 25 becomes 39.
        path.moveTo(19, 38);
        path.lineTo(32, 25);
        path.lineTo(45, 38);
    } else {
        path.moveTo(19, 26);
        path.lineTo(32, 39);
        path.lineTo(45, 26);
    }
    p.drawPath(path);
    p.end();
    return image;
}

// Three dots, drawn at 16 x 16 inside the 30 x 24 browse buttons.
QImage moreIcon(qreal alpha)
{
    QImage image = blank(64, 64);
    QPainter p;
    begin(p, image);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::white, alpha));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(14 + i * 18, 34), 5, 5);
    p.end();
    return image;
}

// Drawn at 12 x 12.
QImage radioIcon(bool on)
{
    QImage image = blank(64, 64);
    QPainter p;
    begin(p, image);
    if (on) {
        // The pen is centred on the circle, so the ring reaches radius 31 and just fits the 32
        // available. It is switched off before the dot, which would otherwise grow from radius 14
        // to 17.
        p.setPen(QPen(kAccentBlue, 6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(32, 32), 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccentBlue);
        p.drawEllipse(QPointF(32, 32), 14, 14);
    } else {
        p.setPen(QPen(withAlpha(Qt::white, 0.45), 5.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(32, 32), 28, 28);
    }
    p.end();
    return image;
}

// The administrator shield (24 x 24), four fields like a coat of arms, on the blue install button.
QImage shieldIcon(bool enabled)
{
    QImage image = blank(24, 24);
    QPainter p;
    begin(p, image);
    QPainterPath shield;
    // The outline runs clockwise from the top point and is symmetric about x = 12, the line where
    // the coloured fields meet.
    shield.moveTo(12, 2.5);
    shield.cubicTo(15, 4.3, 17.5, 5, 20, 5);
    shield.lineTo(20, 11.5);
    shield.cubicTo(20, 16.5, 16.5, 19.5, 12, 21.5);
    shield.cubicTo(7.5, 19.5, 4, 16.5, 4, 11.5);
    shield.lineTo(4, 5);
    shield.cubicTo(6.5, 5, 9, 4.3, 12, 2.5);
    shield.closeSubpath();

    const QColor gold = enabled ? QColor(0xFF, 0xC8, 0x3D) : QColor(0xC8, 0xC8, 0xC8);
    const QColor blue = enabled ? QColor(0x3C, 0x9B, 0xFF) : QColor(0x9A, 0x9A, 0x9A);
    const qreal alpha = enabled ? 1.0 : 0.45;
    p.setOpacity(alpha);
    // The clip trims four plain squares to the shield. It is lifted before the outline, because it
    // would cut away the outer half of the white stroke. The opacity stays in force, so the
    // disabled outline is dimmed too.
    p.setClipPath(shield);
    p.fillRect(QRectF(0, 0, 12, 12), blue);
    p.fillRect(QRectF(12, 0, 12, 12), gold);
    p.fillRect(QRectF(0, 12, 12, 12), gold);
    p.fillRect(QRectF(12, 12, 12, 12), blue);
    p.setClipping(false);
    p.setPen(QPen(Qt::white, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shield);
    p.end();
    return image;
}

}  // namespace

int main(int argc, char **argv)
{
    // Qt needs the application object before fonts can be measured or text drawn, as the
    // backgrounds do.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate_artwork <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Missing parent folders are created as well, and a folder that already exists counts as
    // success.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    // With &= each save runs even after an earlier one failed, which && would prevent; a single
    // failure still makes the exit code 1.
    ok &= save(background(QStringLiteral("Mirova Render")), folder, QStringLiteral("bg_en.png"));
    ok &= save(background(QStringLiteral("Mirova渲染器")), folder, QStringLiteral("bg_cn.png"));
    ok &= save(minimizeIcon(), folder, QStringLiteral("minimize.png"));
    ok &= save(cancelIcon(0.85), folder, QStringLiteral("cancel.png"));
    ok &= save(cancelIcon(0.25), folder, QStringLiteral("cancel_disabled.png"));
    ok &= save(checkboxIcon(false), folder, QStringLiteral("checkbox_off.png"));
    ok &= save(checkboxIcon(true), folder, QStringLiteral("checkbox_on.png"));
    ok &= save(chevronIcon(false), folder, QStringLiteral("chevron_down.png"));
    ok &= save(chevronIcon(true), folder, QStringLiteral("chevron_up.png"));
    ok &= save(moreIcon(0.8), folder, QStringLiteral("more.png"));
    ok &= save(moreIcon(0.25), folder, QStringLiteral("more_disabled.png"));
    ok &= save(radioIcon(true), folder, QStringLiteral("radio_on.png"));
    ok &= save(radioIcon(false), folder, QStringLiteral("radio_off.png"));
    ok &= save(shieldIcon(true), folder, QStringLiteral("shield.png"));
    ok &= save(shieldIcon(false), folder, QStringLiteral("shield_disable.png"));
    return ok ? 0 : 1;
}
