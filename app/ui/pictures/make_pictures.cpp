// make_pictures: draws every picture of the windows at 1x and 2x and writes them, with the Qt
// resource file that lists them, into an output folder. The button captions come from the
// language files, so a corrected translation redraws its buttons on the next build. The
// application's icon is also written as vondrel.svg, for the icon theme's scalable size.
//
// usage: make_pictures OUTPUT_DIR TEXTS_DIR
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/button_images.h"
#include "app/languages.h"
#include "app/text_keys.h"
#include "app/ui/dialog_button_images.h"

namespace {

using Draw = std::function<void(QPainter&)>;

// One output picture. name becomes the file stem, with @2x added for the double size. size is the
// 1x size in pixels. draw paints in 1x coordinates; main scales the painter for the 2x copy, so no
// drawing routine needs to know the scale.
struct Picture {
    QString name;
    QSize size;
    Draw draw;
};

// The shared palette. Batteries, device rings and signal bars all take their status colours from
// kGreen, kYellow and kRed, so they agree.
const QColor kNavy(27, 33, 70);
const QColor kNavyLight(46, 58, 112);
const QColor kAccent(110, 168, 238);
const QColor kBlue(47, 125, 225);
const QColor kCoral(224, 88, 79);
const QColor kGreen(60, 186, 84);
const QColor kYellow(240, 190, 40);
const QColor kRed(226, 64, 52);
const QColor kGrey(150, 156, 168);

// The fonts of one language, its own script's face first.
QStringList Families(const QString& language) {
    // Only "cn" and "jp" get their own CJK face; every other code starts with the KR face. DejaVu
    // Sans is the last fallback for glyphs none of these have.
    const QString cjk = language == "cn"   ? "Noto Sans CJK SC"
                        : language == "jp" ? "Noto Sans CJK JP"
                                           : "Noto Sans CJK KR";
    return {cjk, "Noto Sans CJK KR", "DejaVu Sans"};
}

// pixels is rounded to a whole pixel size, so 17.64 becomes 18. Hinting is switched off so glyphs
// keep their outline shapes instead of snapping to the pixel grid.
QFont CaptionFont(const QString& language, double pixels, int weight = QFont::Bold) {
    QFont font;
    font.setFamilies(Families(language));
    font.setPixelSize(qRound(pixels));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The caption in the largest size up to `pixels` that fits the width.
QFont FittedFont(const QString& language, const QString& text, double pixels, double width) {
    QFont font = CaptionFont(language, pixels);
    // Shrinks one pixel at a time until the measured advance fits, and stops at 8 pixels even if
    // the text is still wider. Example: a 202 x 49 button starts at 17.64 (drawn 18), then tries
    // 16.64 (17), 15.64 (16) and so on, each against a 119.68-pixel width.
    while (pixels > 8 && QFontMetricsF(font).horizontalAdvance(text) > width) {
        pixels -= 1;
        font = CaptionFont(language, pixels);
    }
    return font;
}

// A 43 x 43 battery: a white body with a dark outline, a terminal nub on the right and a level bar
// inside. The bar's full length is 24, so level 100 fills 24 px, 55 fills 13.2 and 20 fills 4.8. A
// level of 0 or less leaves the body empty.
void Battery(QPainter& p, QColor fill, int level) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(5, 11, 30, 21);
    p.setPen(QPen(QColor(70, 76, 90), 2.2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(body, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 76, 90));
    p.drawRoundedRect(QRectF(35.5, 17, 4, 9), 1.5, 1.5);
    if (level > 0) {
        QLinearGradient g(0, 14, 0, 29);
        g.setColorAt(0, fill.lighter(125));
        g.setColorAt(1, fill);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(8, 14, 24.0 * level / 100.0, 15), 2, 2);
    }
}

// Seven points of a bolt on a 9 x 18 grid, each scaled and then offset by at. Scale 1.35 gives a
// bolt about 12 x 24 px whose top-left corner sits at at.
QPainterPath Lightning(QPointF at, double scale) {
    QPainterPath path;
    const QPointF pts[] = {{5, 0}, {0, 10}, {4, 10}, {2, 18}, {9, 7}, {5, 7}, {7, 0}};
    path.moveTo(at + pts[0] * scale);
    for (int i = 1; i < 7; ++i)
        path.lineTo(at + pts[i] * scale);
    path.closeSubpath();
    return path;
}

void DrawLightning(QPainter& p, QPointF at, double scale) {
    p.setPen(QPen(QColor(120, 80, 0), 1.2));
    p.setBrush(QColor(255, 204, 0));
    p.drawPath(Lightning(at, scale));
}

// The diagonal is drawn twice, a 6 px white line under a 3.5 px red one. The red stroke thus gets
// a white edge that separates it from whatever lies beneath.
void CrossOut(QPainter& p, QRectF box) {
    p.setPen(QPen(QColor(255, 255, 255), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.setPen(QPen(kRed, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
}

// A grey plug with two prongs and a curved cable, then crossed out over the 6 to 37 box.
void Plug(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 96, 110));
    p.drawRoundedRect(QRectF(12, 14, 19, 15), 4, 4);
    p.drawRect(QRectF(15, 7, 3, 8));
    p.drawRect(QRectF(25, 7, 3, 8));
    p.setPen(QPen(QColor(90, 96, 110), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath cable;
    cable.moveTo(21.5, 29);
    cable.cubicTo(21.5, 36, 12, 34, 10, 40);
    p.drawPath(cable);
    CrossOut(p, QRectF(6, 6, 31, 31));
}

// The round device of the second model, seen from above, with its coloured ring.
void Device(QPainter& p, QColor ring) {
    // Four concentric discs centred at (21, 21): the coloured ring 38 across, then a light face
    // whose gradient centre sits up and left of the middle, a navy hub and an accent dot.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ring);
    p.drawEllipse(QRectF(2, 2, 38, 38));
    QRadialGradient g(QPointF(17, 15), 18);
    g.setColorAt(0, QColor(250, 251, 253));
    g.setColorAt(1, QColor(205, 211, 222));
    p.setBrush(g);
    p.drawEllipse(QRectF(7, 7, 28, 28));
    p.setBrush(kNavy);
    p.drawEllipse(QRectF(16, 16, 10, 10));
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(19, 19, 4, 4));
}

// A stroked rune inside box: a vertical stem through the box centre and two crossing diagonals
// whose tips lie 0.22 of the box height to either side. For the 15 x 23 box used here they reach
// about 5 px from the stem.
void BluetoothRune(QPainter& p, QRectF box, QColor colour, double width) {
    const double x = box.center().x(), top = box.top(), bottom = box.bottom(), h = box.height();
    const double right = x + h * 0.22, left = x - h * 0.22;
    QPainterPath path;
    path.moveTo(left, top + h * 0.27);
    path.lineTo(right, top + h * 0.73);
    path.lineTo(x, bottom);
    path.lineTo(x, top);
    path.lineTo(right, top + h * 0.27);
    path.lineTo(left, top + h * 0.73);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Four bars 8, 15, 22 and 29 px tall, standing on y = 33 and 8.5 px apart. The first `bars` bars
// are lit in one colour chosen by the count: 3 or 4 gives green, 2 yellow, 1 red. The rest are
// light grey. Example: bars = 2 paints the two shortest yellow.
void Signal(QPainter& p, int bars) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        const double h = 8 + i * 7;
        p.setBrush(i < bars ? (bars >= 3 ? kGreen : bars == 2 ? kYellow : kRed) : QColor(214, 218, 226));
        p.drawRoundedRect(QRectF(6 + i * 8.5, 33 - h, 6, h), 1.5, 1.5);
    }
}

// A button face: `active` draws the accent border and caption, otherwise the greyed form.
void ButtonFace(QPainter& p, QSizeF size, QColor accent, bool active, const QString& language, const QString& caption,
                const Draw& icon, bool filled) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Inset by 1.5 on every side, so the outline pen, up to 3 px wide in the outline form, lies
    // just inside the picture instead of being cut at its edge.
    const QRectF r(1.5, 1.5, size.width() - 3, size.height() - 3);
    const double radius = size.height() * 0.22;
    QColor text;
    // Three looks. The inactive form draws a grey face and grey text whatever filled says. Filled
    // draws an accent gradient with white text. Otherwise the face is white with a 3 px accent
    // border and darker accent text.
    if (!active) {
        p.setPen(QPen(QColor(196, 200, 208), 1.5));
        p.setBrush(QColor(229, 231, 236));
        text = QColor(150, 155, 165);
    } else if (filled) {
        QLinearGradient g(0, 0, 0, size.height());
        g.setColorAt(0, accent.lighter(118));
        g.setColorAt(1, accent.darker(112));
        p.setPen(QPen(accent.darker(140), 1.5));
        p.setBrush(g);
        text = Qt::white;
    } else {
        QLinearGradient g(0, 0, 0, size.height());
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, QColor(238, 242, 248));
        p.setPen(QPen(accent, 3));
        p.setBrush(g);
        text = accent.darker(115);
    }
    p.drawRoundedRect(r, radius, radius);
    // Layout scales with the height: the icon is half of it, the gap 0.18, and the font starts at
    // 0.36. The text may use the width left after icon, gap and one height of margin. Example 420
    // x 70: icon 35, gap 12.6, font up to 25.2 px (drawn 25), text at most 302.4 px wide.
    const double iconSize = size.height() * 0.5;
    const double gap = size.height() * 0.18;
    QFont font = FittedFont(language, caption, size.height() * 0.36, size.width() - iconSize - gap - size.height());
    const double textWidth = QFontMetricsF(font).horizontalAdvance(caption);
    const double total = iconSize + gap + textWidth;
    // Icon and text are centred together as one group, so a short caption pulls the icon towards
    // the middle. With a 100 px caption on the 420 px face the group is 147.6 wide and starts at
    // 136.2.
    const double left = (size.width() - total) / 2;
    // The 24-unit icon grid is scaled to iconSize and centred vertically. save and restore keep
    // that transform and the icon's pen away from the caption drawn after.
    p.save();
    p.translate(left, (size.height() - iconSize) / 2);
    p.scale(iconSize / 24.0, iconSize / 24.0);
    p.setPen(QPen(text, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    icon(p);
    p.restore();
    p.setFont(font);
    p.setPen(text);
    p.drawText(QRectF(left + iconSize + gap, 0, textWidth + 2, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               caption);
}

// Icons on a 24 x 24 grid, in the painter's pen.
void PlusIcon(QPainter& p) {
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.drawLine(QPointF(12, 7), QPointF(12, 17));
    p.drawLine(QPointF(7, 12), QPointF(17, 12));
}
void LinkIcon(QPainter& p) {
    p.drawRoundedRect(QRectF(1, 8, 11, 8), 4, 4);
    p.drawRoundedRect(QRectF(12, 8, 11, 8), 4, 4);
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
}
void UnlinkIcon(QPainter& p) {
    p.drawRoundedRect(QRectF(0, 8, 10, 8), 4, 4);
    p.drawRoundedRect(QRectF(14, 8, 10, 8), 4, 4);
    p.drawLine(QPointF(11, 3), QPointF(13, 6));
    p.drawLine(QPointF(11, 21), QPointF(13, 18));
}
void CheckIcon(QPainter& p) {
    p.drawPolyline(QPolygonF({{4, 12.5}, {10, 18}, {20, 6}}));
}
void CrossIcon(QPainter& p) {
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

// A 255 x 68 logo: the badge with its pulse line on the left, and two lines of text to its right,
// the second smaller and spaced wider.
void Logo(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The mark: a rounded badge with a pulse line.
    QLinearGradient g(0, 6, 0, 62);
    g.setColorAt(0, kAccent);
    g.setColorAt(1, kBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(4, 8, 52, 52), 14, 14);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{11, 36}, {21, 36}, {26, 22}, {33, 48}, {39, 30}, {43, 36}, {49, 36}}));
    QFont font;
    font.setFamilies({"DejaVu Sans"});
    font.setPixelSize(38);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(66, 2, 189, 46), Qt::AlignLeft | Qt::AlignVCenter, "Vondrel");
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(font);
    p.setPen(QColor(190, 206, 236));
    p.drawText(QRectF(68, 44, 187, 20), Qt::AlignLeft | Qt::AlignVCenter, "MORVASET");
}

// Drawn in the window's own coordinates (540 x 620): the picture is stretched to the window.
void Background(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    // These factors map window units onto the picture's own 562 x 650 pixels, about 1.04 and 1.05.
    p.scale(562.0 / 540.0, 650.0 / 620.0);
    // Light page.
    QLinearGradient page(0, 140, 0, 650);
    page.setColorAt(0, QColor(244, 246, 251));
    page.setColorAt(1, QColor(228, 233, 243));
    p.fillRect(QRectF(0, 0, 540, 620), page);
    // Header with a soft wave at its foot.
    QLinearGradient head(0, 0, 540, 150);
    head.setColorAt(0, kNavy);
    head.setColorAt(1, kNavyLight);
    QPainterPath header;
    header.moveTo(0, 0);
    header.lineTo(540, 0);
    header.lineTo(540, 120);
    // A single cubic makes the header's lower edge, running from y = 120 at the right to 146 at
    // the left.
    header.cubicTo(400, 158, 170, 112, 0, 146);
    header.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(head);
    p.drawPath(header);
    // Two nearly transparent white discs (alpha 14), partly outside the picture, lighten parts of
    // the header.
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawEllipse(QRectF(380, -120, 260, 220));
    p.drawEllipse(QRectF(-90, 40, 200, 160));
    // A light disc behind the status picture, so every picture reads on the dark header.
    p.setBrush(QColor(255, 255, 255, 225));
    p.drawEllipse(QPointF(486.5, 31.5), 26, 26);
    // The device card around the registered device's labels.
    p.setBrush(QColor(0, 0, 0, 18));
    p.drawRoundedRect(QRectF(47, 306, 439, 128), 16, 16);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(214, 220, 232), 1));
    p.drawRoundedRect(QRectF(45, 303, 439, 128), 16, 16);
    // A thin rule under the "Bluetooth" heading.
    p.setPen(QPen(QColor(200, 208, 224), 1));
    p.drawLine(QPointF(52, 203), QPointF(470, 203));
}

// A 33 x 33 globe: a faint disc, then an outline circle, a meridian ellipse, the equator, the axis
// and two latitude arcs. drawArc takes angles in sixteenths of a degree, so 200 * 16 starts at 200
// degrees and spans 140.
void Globe(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QRectF(0.5, 0.5, 32, 32));
    p.setPen(QPen(Qt::white, 1.8));
    p.setBrush(Qt::NoBrush);
    const QRectF g(6.5, 6.5, 20, 20);
    p.drawEllipse(g);
    p.drawEllipse(QRectF(12, 6.5, 9, 20));
    p.drawLine(QPointF(6.5, 16.5), QPointF(26.5, 16.5));
    p.drawLine(QPointF(16.5, 6.5), QPointF(16.5, 26.5));
    p.drawArc(QRectF(8, 0, 17, 12), 200 * 16, 140 * 16);
    p.drawArc(QRectF(8, 21, 17, 12), 20 * 16, 140 * 16);
}

// Three list rows on a faint panel, the first marked in the accent colour and the middle one
// shorter. A magnifier lies over them: a ring centred at (68, 62) with a handle to the lower
// right.
void ListSymbol(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 30));
    p.drawRoundedRect(QRectF(4, 4, 89, 83), 16, 16);
    for (int i = 0; i < 3; ++i) {
        const double y = 17 + i * 22;
        p.setBrush(i == 0 ? kAccent : QColor(255, 255, 255, 150));
        p.drawEllipse(QRectF(16, y, 12, 12));
        p.drawRoundedRect(QRectF(34, y + 2, i == 1 ? 36 : 46, 8), 4, 4);
    }
    p.setPen(QPen(kAccent, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(27, 33, 70, 200));
    p.drawEllipse(QRectF(56, 50, 24, 24));
    p.drawLine(QPointF(77, 71), QPointF(88, 82));
}

// The application's icon.
void Icon(QPainter& p, double s) {
    // Every coordinate and the pen width are fractions of s, so one routine gives every PNG size
    // and the SVG. At s = 16 the line is 1.2 px wide and the corner radius 3.52.
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, kNavyLight);
    g.setColorAt(1, kNavy);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.22, s * 0.22);
    p.setPen(QPen(kAccent, s * 0.075, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{s * 0.16, s * 0.56},
                              {s * 0.34, s * 0.56},
                              {s * 0.43, s * 0.30},
                              {s * 0.56, s * 0.78},
                              {s * 0.66, s * 0.46},
                              {s * 0.72, s * 0.56},
                              {s * 0.84, s * 0.56}}));
}

// Texts by key from one language file.
QMap<QString, QString> ReadTexts(const QString& file) {
    QMap<QString, QString> texts;
    QFile in(file);
    // A file that cannot be opened yields an empty map, and Pictures then reports every caption of
    // that language as missing.
    if (!in.open(QIODevice::ReadOnly)) return texts;
    QXmlStreamReader xml(&in);
    while (!xml.atEnd()) {
        // Only item elements with both key and value count, at any depth. A later item with the
        // same key replaces the earlier one. A parse error ends the loop, keeping what was read so
        // far.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("item")) continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.hasAttribute("key") && attributes.hasAttribute("value"))
            texts[attributes.value("key").toString()] = attributes.value("value").toString();
    }
    return texts;
}

std::vector<Picture> Pictures(const QString& textsDir, bool& ok) {
    std::vector<Picture> list;
    auto add = [&](int number, QSize size, Draw draw) { list.push_back({QString::number(number), size, draw}); };
    add(140, {562, 650}, Background);
    add(139, {255, 68}, Logo);
    add(143, {31, 39}, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1, 1, 29, 37), 13, 13);
        BluetoothRune(p, QRectF(8, 8, 15, 23), Qt::white, 2.6);
    });
    add(144, {27, 26}, [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kBlue, 2.4, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 3; ++i) {
            const double r = 5 + i * 6.5;
            p.drawArc(QRectF(6 - r, 20 - r, 2 * r, 2 * r), 0, 90 * 16);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawEllipse(QRectF(3.5, 17.5, 5, 5));
    });
    add(167, {33, 33}, Globe);
    add(194, {43, 43}, [](QPainter& p) { Battery(p, kGreen, 100); });
    add(196, {43, 43}, [](QPainter& p) { Battery(p, kYellow, 55); });
    add(195, {43, 43}, [](QPainter& p) { Battery(p, kRed, 20); });
    add(193, {43, 43}, [](QPainter& p) {
        Battery(p, kGreen, 70);
        DrawLightning(p, QPointF(14, 9), 1.35);
    });
    add(198, {43, 43}, Plug);
    add(249, {42, 42}, [](QPainter& p) { Device(p, kGreen); });
    add(253, {42, 42}, [](QPainter& p) { Device(p, kYellow); });
    add(251, {42, 42}, [](QPainter& p) { Device(p, kRed); });
    add(252, {42, 42}, [](QPainter& p) { Device(p, kGrey); });
    add(238, {42, 42}, [](QPainter& p) {
        Device(p, kAccent);
        DrawLightning(p, QPointF(25, 20), 1.1);
    });
    add(240, {42, 42}, [](QPainter& p) {
        Device(p, QColor(200, 204, 212));
        CrossOut(p, QRectF(7, 7, 28, 28));
    });
    add(138, {97, 91}, ListSymbol);
    add(217, {43, 36}, [](QPainter& p) { Signal(p, 1); });
    add(218, {43, 36}, [](QPainter& p) { Signal(p, 2); });
    add(219, {43, 36}, [](QPainter& p) { Signal(p, 3); });
    add(220, {43, 36}, [](QPainter& p) { Signal(p, 4); });

    using vondrel::Button;
    using vondrel::ButtonImage;
    // One set of button pictures per entry of kDialogButtonImages, each captioned from that
    // language's text file in textsDir.
    for (const vondrel::ui::DialogButtonImages& lang : vondrel::ui::kDialogButtonImages) {
        const std::string_view file = vondrel::LanguageOf(lang.code).textFile;
        const QString fileName = QString::fromUtf8(file.data(), qsizetype(file.size()));
        const QMap<QString, QString> texts = ReadTexts(textsDir + "/" + fileName);
        // A missing or empty caption is reported and clears ok, but the empty text is still
        // returned. The loop goes on, so one run lists every missing key of every language.
        auto caption = [&](const char* key) {
            const QString text = texts.value(key);
            if (text.isEmpty()) {
                std::fprintf(stderr, "make_pictures: %s has no %s\n", qPrintable(fileName), key);
                ok = false;
            }
            return text;
        };
        const QString code = QString::fromUtf8(lang.code.data(), qsizetype(lang.code.size()));
        const QString reg = caption(vondrel::textkey::kButtonRegister), con = caption(vondrel::textkey::kButtonConnect),
                      dis = caption(vondrel::textkey::kButtonDisconnect),
                      addText = caption(vondrel::textkey::kButtonAdd),
                      cancel = caption(vondrel::textkey::kButtonCancel);
        // The drawing lambdas capture by value because they run in main, after this loop and
        // function have ended and texts, code and the captions are gone. Connect and Disconnect
        // get both an active and a greyed picture, chosen by ButtonImage's last argument; the
        // other buttons only have the active form.
        add(ButtonImage(Button::Register, lang.code, true), {420, 70}, [=](QPainter& p) {
            ButtonFace(p, {420, 70}, kBlue, true, code, reg, PlusIcon, true);
        });
        add(ButtonImage(Button::Connect, lang.code, true), {202, 49}, [=](QPainter& p) {
            ButtonFace(p, {202, 49}, kBlue, true, code, con, LinkIcon, false);
        });
        add(ButtonImage(Button::Connect, lang.code, false), {202, 49}, [=](QPainter& p) {
            ButtonFace(p, {202, 49}, kBlue, false, code, con, LinkIcon, false);
        });
        add(ButtonImage(Button::Disconnect, lang.code, true), {202, 49}, [=](QPainter& p) {
            ButtonFace(p, {202, 49}, kCoral, true, code, dis, UnlinkIcon, false);
        });
        add(ButtonImage(Button::Disconnect, lang.code, false), {202, 49}, [=](QPainter& p) {
            ButtonFace(p, {202, 49}, kCoral, false, code, dis, UnlinkIcon, false);
        });
        add(lang.add, {185, 47}, [=](QPainter& p) {
            ButtonFace(p, {185, 47}, kBlue, true, code, addText, CheckIcon, true);
        });
        add(lang.cancel, {185, 47}, [=](QPainter& p) {
            ButtonFace(p, {185, 47}, QColor(120, 128, 146), true, code, cancel, CrossIcon, true);
        });
    }
    // Icon sizes named vondrel-N, the same six sizes ApplicationIcon loads.
    for (const int size : {16, 32, 48, 64, 128, 256})
        list.push_back({QString("vondrel-%1").arg(size), {size, size}, [size](QPainter& p) { Icon(p, size); }});
    return list;
}

// The icon as SVG, drawn by the same code as its PNG sizes.
bool WriteIconSvg(const QString& file) {
    constexpr int kSize = 256;
    QFile svg(file);
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize({kSize, kSize});
    generator.setResolution(96);  // so that its width and height are kSize CSS pixels
    generator.setViewBox(QRect(0, 0, kSize, kSize));
    generator.setTitle("Vondrel");
    QPainter painter;
    // If the painter cannot start on the generator, nothing is drawn and false is returned. The
    // final check catches write errors on the file.
    if (!painter.begin(&generator)) return false;
    Icon(painter, kSize);
    painter.end();
    return svg.error() == QFileDevice::NoError;
}

}  // namespace

int main(int argc, char** argv) {
    // QGuiApplication is created first because fonts and text drawing need a GUI application, even
    // with no window.
    QGuiApplication app(argc, argv);
    // Exit codes: 2 for wrong arguments, 1 for a missing caption or a file that cannot be written,
    // 0 on success.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT_DIR TEXTS_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    bool ok = true;
    const std::vector<Picture> pictures = Pictures(QString::fromLocal8Bit(argv[2]), ok);
    QFile qrc(out + "/pictures.qrc");
    // A missing caption stops the run before the resource list or any picture is written, so no
    // button is ever drawn with empty text.
    if (!ok || !qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream list(&qrc);
    list << "<RCC>\n  <qresource prefix=\"/pictures\">\n";
    for (const Picture& picture : pictures) {
        for (const int scale : {1, 2}) {
            QImage image(picture.size * scale, QImage::Format_ARGB32_Premultiplied);
            // A new QImage's pixels are uninitialised, so the image is cleared to transparent
            // before drawing.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.scale(scale, scale);
            picture.draw(painter);
            // The painter is ended before save, so the image holds all the drawing.
            painter.end();
            const QString file = picture.name + (scale == 2 ? "@2x.png" : ".png");
            if (!image.save(out + "/" + file)) {
                std::fprintf(stderr, "make_pictures: cannot write %s\n", qPrintable(file));
                return 1;
            }
            // Files are listed relative to the .qrc under the /pictures prefix, which gives the
            // :/pictures/... paths that Picture and ApplicationIcon open.
            list << "    <file>" << file << "</file>\n";
        }
    }
    list << "  </qresource>\n</RCC>\n";
    // The SVG is written beside the PNGs but is not listed in pictures.qrc.
    if (!WriteIconSvg(out + "/vondrel.svg")) {
        std::fprintf(stderr, "make_pictures: cannot write vondrel.svg\n");
        return 1;
    }
    return 0;
}
