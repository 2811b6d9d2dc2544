/*
 * Turns style choices such as a label, a colour and a pressed or lit state into recipes: functions
 * that paint one picture on a given painter at a given size. A recipe copies its arguments when it
 * is made and paints only when it is run, so one recipe can be run at several sizes. The recipes
 * build on shared helpers for faces, insets, lamps, halos and text, which change the painter's
 * pen, brush and font and do not restore them, so each step sets what it needs. The font family is
 * shared by all text and must be set before painting. Desaturation works separately, on a finished
 * image.
 */
#include "draw.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace pal {
// These colours are read when a recipe paints. Several helpers derive lighter, darker or mixed
// shades from them, so changing one here shifts those shades as well.
const QColor navyDeep(10, 15, 28);
const QColor navy(20, 30, 52);
const QColor navyLight(32, 46, 78);
const QColor panelEdge(52, 70, 112);
const QColor accent(74, 111, 224);
const QColor accentLight(132, 151, 233);
const QColor textGrey(150, 156, 170);
// The meter's own zone colours, so that lamps and meters agree.
const QColor ledGreen(0, 210, 30);
const QColor ledYellow(255, 245, 85);
const QColor ledOrange(243, 98, 1);
const QColor ledRed(252, 42, 42);
// The waveform's second colour.
const QColor ledBlue(75, 186, 255);
const QColor ledAmber(255, 176, 32);
// The equaliser graph's band colours, EQ1 to EQ4.
const QColor eqBand[4] = {QColor(209, 0, 9), QColor(189, 152, 0), QColor(0, 179, 0), QColor(124, 2, 181)};
}  // namespace pal

namespace {

// Read each time text is painted, not when a recipe is made: a recipe built before
// draw_setFontFamily still uses the family that is set when it runs. There is no lock, so the
// family must not change while another thread paints.
QString sFamily;

// This is the base shade handed to face(), which lightens and darkens it for the gradient; it is
// seldom seen unchanged.
const QColor kFace(44, 52, 72);    // button face
const QColor kFaceEdge(6, 9, 18);  // dark outline around every face
const QColor kGlyphIdle(205, 210, 222);

// The size is in pixels, so text follows the painter's coordinates and not the screen's
// resolution. Hinting is turned off so that letter shapes are not snapped to the pixel grid. The
// size must be at least 1, which matters to callers that compute it from a picture's height and
// cut it to an integer.
QFont textFont(int px, bool bold = true) {
    QFont f(sFamily);
    f.setPixelSize(px);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Leaves its font and pen on the painter. A shape drawn afterwards is outlined in the text colour
// unless the caller sets the pen again.
void text(QPainter &p, const QRectF &r, const QString &s, const QColor &c, int px, bool bold = true,
          int align = Qt::AlignCenter) {
    p.setFont(textFont(px, bold));
    p.setPen(c);
    p.drawText(r, align, s);
}

// Text of a lit control: a soft halo under the letters.
void litText(QPainter &p, const QRectF &r, const QString &s, const QColor &c, int px) {
    // The four shifted copies overlap under each stroke and add up: one copy covers 70/255, about
    // 27 %, and four together about 72 %. Only the 0.7-pixel fringe around the letters stays
    // faint.
    QColor halo = c;
    halo.setAlpha(70);
    for (const QPointF d : {QPointF(-0.7, 0), QPointF(0.7, 0), QPointF(0, -0.7), QPointF(0, 0.7)})
        text(p, r.translated(d), s, halo, px);
    // The sharp copy goes on last, so that the halo cannot blur the letters' edges.
    text(p, r, s, c.lighter(125), px);
}

// Blends each channel, alpha included: t = 0 gives a and t = 1 gives b. With t = 0.22 a red of 44
// blended towards 0 becomes about 34. t is not clamped, so callers must keep it within 0 to 1, the
// range that fromRgbF accepts.
QColor mix(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A raised face; held faces are darker and lit from below, as a pressed key.
void face(QPainter &p, const QRectF &r, qreal radius, const QColor &base, bool held) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    if (held) {
        // darker(185) divides the brightness by 1.85 and darker(135) by 1.35, so the upper edge is
        // the darker one.
        g.setColorAt(0, base.darker(185));
        g.setColorAt(1, base.darker(135));
    } else {
        g.setColorAt(0, base.lighter(140));
        g.setColorAt(0.5, base);
        g.setColorAt(1, base.darker(130));
    }
    p.setPen(QPen(kFaceEdge, 1));
    p.setBrush(g);
    // A one-pixel pen is centred on its path. Moving the path in by half a pixel keeps the whole
    // stroke inside r and on full pixels; without it the outline would smear over two rows and be
    // cut at the picture's edge.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The gradient has to be cleared here, or the rounded highlight below would fill the face a
    // second time.
    p.setBrush(Qt::NoBrush);
    if (held) {
        p.setPen(QPen(QColor(0, 0, 0, 110), 1));
        // The shadow lies just inside the outline and stops one radius short at both ends, so that
        // it does not cross the rounded corners.
        p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
    } else {
        p.setPen(QPen(QColor(255, 255, 255, 55), 1));
        // The highlight runs one pixel inside the outline, so its radius is one less to keep the
        // corners parallel. The lower bound of 0 covers faces with a radius below 1.
        p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), qMax<qreal>(0, radius - 1), qMax<qreal>(0, radius - 1));
    }
}

// An inset panel (lamps, fields, background groups).
void inset(QPainter &p, const QRectF &r, qreal radius, const QColor &fill, const QColor &edge) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // A dark line under the upper edge makes the panel look sunken, where a raised face has a
    // light one.
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
}

// A soft halo around c: `colour` from `from` (a fraction of the radius)
// outwards, fading to transparent at the rim; no outline. Leaves the pen
// off and the halo's brush set.
void halo(QPainter &p, const QPointF &c, qreal radius, qreal from, const QColor &colour) {
    // The rim has the same red, green and blue with alpha 0, so only the opacity falls off and the
    // hue stays.
    QColor clear = colour;
    clear.setAlpha(0);
    QRadialGradient glow(c, radius);
    // Inside the first stop the gradient keeps its colour flat. With a radius of 10 and `from` 0.7
    // the glow is even up to 7 and fades from 7 to 10. `from` must stay below 1, because the stop
    // at 1 would replace it.
    glow.setColorAt(from, colour);
    glow.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, radius, radius);
}

void led(QPainter &p, const QPointF &c, qreal radius, const QColor &lit, bool on) {
    p.setRenderHint(QPainter::Antialiasing);
    if (on) {
        QColor inner = lit;
        inner.setAlpha(120);
        // The glow is painted first and the body over it. For the usual radius of 3.5 it reaches
        // 7.7 pixels, so a lamp centred at x = 13 glows up to about x = 21 and stays clear of a
        // label that starts at 22.
        halo(p, c, radius * 2.2, 0, inner);
        // The gradient's centre is moved up and to the left, which puts the bright spot where
        // light from above would fall.
        QRadialGradient body(c - QPointF(radius * 0.3, radius * 0.3), radius);
        body.setColorAt(0, lit.lighter(170));
        body.setColorAt(1, lit);
        p.setBrush(body);
    } else {
        // An unlit lamp keeps 22 % of its colour, so that it can still be told which colour it
        // will light in.
        p.setBrush(mix(lit, QColor(20, 20, 24), 0.78));
    }
    // This pen is set after the halo, which turned the pen off, so that lit and unlit lamps get
    // the same outline.
    p.setPen(QPen(kFaceEdge, 0.8));
    p.drawEllipse(c, radius, radius);
}

// Draws a symbol about s wide around c, in one flat colour. An unknown kind draws nothing and
// reports nothing.
void glyph(QPainter &p, const QString &kind, const QPointF &c, qreal s, const QColor &col) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    if (kind == "play") {
        QPolygonF t;
        // The base lies 0.38 s left of c and the tip 0.5 s right of it. Centring the outline's box
        // instead would make the triangle look shifted to the left, since most of its area is near
        // the base.
        t << QPointF(c.x() - s * 0.38, c.y() - s * 0.5) << QPointF(c.x() + s * 0.5, c.y())
          << QPointF(c.x() - s * 0.38, c.y() + s * 0.5);
        p.drawPolygon(t);
    } else if (kind == "stop") {
        p.drawRect(QRectF(c.x() - s * 0.4, c.y() - s * 0.4, s * 0.8, s * 0.8));
    } else if (kind == "top") {
        // The bar ends at -0.34 s and the triangle's tip starts at -0.28 s, which leaves a gap of
        // 0.06 s between them.
        p.drawRect(QRectF(c.x() - s * 0.5, c.y() - s * 0.45, s * 0.16, s * 0.9));
        QPolygonF t;
        t << QPointF(c.x() + s * 0.5, c.y() - s * 0.45) << QPointF(c.x() - s * 0.28, c.y())
          << QPointF(c.x() + s * 0.5, c.y() + s * 0.45);
        p.drawPolygon(t);
    } else if (kind == "rec") {
        p.drawEllipse(c, s * 0.42, s * 0.42);
    }
}

// Backgrounds share one ground and one kind of group panel.
void ground(QPainter &p, const QSizeF &s) {
    // Fills the whole picture with opaque colour, so it has to come before any panel or text.
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, pal::navy);
    g.setColorAt(1, pal::navyDeep);
    p.fillRect(QRectF(QPointF(0, 0), s), g);
    // a faint diagonal sheen, so that large areas are not flat
    QLinearGradient sheen(0, 0, s.width(), s.height());
    // The stops are nearly transparent (alpha 14 and 10 of 255), so the second fill only tints the
    // first one.
    sheen.setColorAt(0, QColor(255, 255, 255, 14));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    sheen.setColorAt(1, QColor(120, 150, 255, 10));
    p.fillRect(QRectF(QPointF(0, 0), s), sheen);
}

void group(QPainter &p, const QRectF &r, const QString &title = QString(),
           const QColor &titleColour = pal::accentLight) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    // Alpha 200 lets some of the ground through, so a panel follows the ground's gradient. It also
    // means that overlapping panels would show a darker or lighter patch where they meet.
    g.setColorAt(0, QColor(36, 52, 88, 200));
    g.setColorAt(1, QColor(18, 26, 46, 200));
    p.setBrush(g);
    p.setPen(QPen(pal::panelEdge, 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    p.drawLine(QPointF(r.left() + 6, r.top() + 1.5), QPointF(r.right() - 6, r.top() + 1.5));
    if (!title.isEmpty())
        text(p, QRectF(r.left() + 10, r.top() + 3, r.width() - 20, 16), title, titleColour, 11, true,
             Qt::AlignLeft | Qt::AlignVCenter);
}

void dropZone(QPainter &p, const QRectF &r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(20, 30, 54, 180));
    QPen pen(pal::panelEdge, 1.2, Qt::DashLine);
    p.setPen(pen);
    // The path is moved in by a full pixel, because the 1.2-pixel pen reaches 0.6 to either side
    // and would otherwise be clipped.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 6, 6);
}

// Vertical bars in the shape of a waveform: the product's emblem.
void waveEmblem(QPainter &p, const QRectF &r, int bars, int alpha) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Each bar gets an equal slot and fills the middle 60 % of it. 72 bars over 540 pixels give
    // slots of 7.5, bars 4.5 wide and gaps of 3.
    const qreal step = r.width() / bars;
    for (int i = 0; i < bars; ++i) {
        // Sampling at the middle of each slot keeps t strictly between 0 and 1.
        const double t = (i + 0.5) / bars;
        // A half sine forms the overall arch, zero at both ends, and the second factor ripples
        // between 0.55 and 1 to make the bars uneven. It uses no random numbers, so the same
        // arguments give the same picture on every run.
        const double env = qSin(t * M_PI) * (0.55 + 0.45 * qAbs(qSin(t * 17.0 + 0.6) * qCos(t * 7.0)));
        // Bars near the ends would almost vanish: the first of 72 has an envelope of about 0.02.
        // The floor of 6 % keeps them visible, at 7.2 pixels of a height of 120.
        const qreal h = r.height() * qMax(0.06, env);
        QColor c = mix(QColor(7, 118, 255), QColor(75, 186, 255), t);
        c.setAlpha(alpha);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(r.left() + i * step + step * 0.2, r.center().y() - h / 2, step * 0.6, h), step * 0.3,
                          step * 0.3);
    }
}

}  // namespace

void draw_setFontFamily(const QString &family) { sFamily = family; }

// Changes the image in place, and may change its pixel format. A null image has no rows and passes
// through untouched.
void draw_desaturate(QImage &img) {
    // In this format each pixel is one QRgb whose colour is not multiplied by alpha. The cast of
    // the scan line below depends on that layout, and the arithmetic depends on the plain colour
    // values.
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            const int a = qAlpha(c);
            // A fully transparent pixel shows no colour, so it is left as it is.
            if (a == 0) continue;
            const double r = qRed(c), g = qGreen(c), b = qBlue(c);
            // The three weights add up to 1, so a pixel that is already grey keeps its level at
            // this step.
            const double grey = 0.299 * r + 0.587 * g + 0.114 * b;
            auto fold = [&](double v) {
                const double d = grey + (v - grey) * 0.15;  // 15 % of the colour is left
                // Halving the value and adding 40 squeezes 0 to 255 into 40 to 167, which dims
                // light parts and lifts dark ones. Pure red (255, 0, 0) has a grey of about 76 and
                // ends as (91, 72, 72).
                return int(qBound(0.0, 40.0 + d * 0.5, 255.0));
            };
            // Alpha is kept, so soft edges and glows blend as they did before.
            line[x] = qRgba(fold(r), fold(g), fold(b), a);
        }
    }
}

// The four face states are two independent facts, lit and held. Held changes the face and moves
// the glyph; lit adds the glow and the colour.
tRecipe draw_transport(const QString &kind, QColor lit, tFace f) {
    return [=](QPainter &p, const QSizeF &s) {
        const bool held = f == tFace::offHeld || f == tFace::onHeld;
        const QRectF r(QPointF(0, 0), s);
        face(p, r, 5, kFace, held);
        // The glyph takes 42 % of the shorter side, so it fits wide and tall buttons alike: a 60
        // by 30 button gets a glyph of 12.6.
        const qreal g = qMin(s.width(), s.height()) * 0.42;
        QPointF c = r.center();
        // The glyph moves down with the pressed face; its glow moves too, since both are drawn
        // around c.
        if (held) c += QPointF(0, 1);
        QColor col = kGlyphIdle;
        if (f == tFace::on || f == tFace::onHeld) {
            QColor inner = lit;
            inner.setAlpha(90);
            halo(p, c, g * 1.3, 0, inner);
            // lighter(100) returns the colour unchanged, so a lit button that is held down shows
            // the plain colour and one that is released a brighter one.
            col = lit.lighter(f == tFace::onHeld ? 100 : 120);
        } else if (f == tFace::offHeld) {
            // Halfway to the lit colour: pressing an unlit button already hints at the state it is
            // about to enter.
            col = mix(kGlyphIdle, lit, 0.5);
        }
        glyph(p, kind, c, g, col);
    };
}

tRecipe draw_stripButton(const QString &label, QColor lit, tFace f) {
    return [=](QPainter &p, const QSizeF &s) {
        const bool held = f == tFace::offHeld || f == tFace::onHeld;
        const bool on = f == tFace::on || f == tFace::onHeld;
        const QRectF r(QPointF(0, 0), s);
        // The face is a pixel smaller on each side than the picture, and a lit button takes on 22
        // % of its lamp's colour.
        face(p, r.adjusted(1, 1, -1, -1), 4, on ? mix(kFace, lit, 0.22) : kFace, held);
        // Lamp and label share this offset, so they move down together while the button is held.
        const qreal dy = held ? 1 : 0;
        led(p, QPointF(13, s.height() / 2 + dy), 3.5, lit, on);
        // The label starts to the right of the lamp and ends 6 pixels before the picture's right
        // edge.
        const QRectF tr(22, dy, s.width() - 28, s.height());
        if (on)
            litText(p, tr, label, lit, 11);
        else
            text(p, tr, label, kGlyphIdle, 11);
    };
}

tRecipe draw_lamp(const QString &label, QColor lit, bool on) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        inset(p, r.adjusted(1, 1, -1, -1), 4, on ? mix(QColor(14, 20, 36), lit, 0.16) : QColor(14, 20, 36),
              on ? lit.darker(130) : pal::panelEdge);
        // The word's area ends at height - 7, exactly where the bar begins, so the two cannot
        // collide.
        const QRectF tr(0, 2, s.width(), s.height() - 9);
        if (on)
            litText(p, tr, label, lit, 12);
        else
            text(p, tr, label, pal::textGrey, 12);
        // the lamp bar under the word
        const QRectF bar(s.width() * 0.2, s.height() - 7, s.width() * 0.6, 3);
        // Drawing the label left its colour in the pen; without this the bar would get an outline.
        p.setPen(Qt::NoPen);
        if (on) {
            // This local colour hides the helper function halo() inside the block, so the helper
            // cannot be called from here.
            QColor halo = lit;
            halo.setAlpha(80);
            p.setBrush(halo);
            p.drawRoundedRect(bar.adjusted(-2, -2, 2, 2), 3, 3);
            p.setBrush(lit.lighter(120));
        } else {
            p.setBrush(mix(lit, QColor(20, 20, 24), 0.8));
        }
        p.drawRoundedRect(bar, 1.5, 1.5);
    };
}

tRecipe draw_bigLamp(const QString &top, const QString &bottom, QColor lit, bool on) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        inset(p, r.adjusted(1, 1, -1, -1), 6, on ? mix(QColor(14, 20, 36), lit, 0.14) : QColor(14, 20, 36),
              on ? lit.darker(130) : pal::panelEdge);
        const qreal ledY = s.height() * 0.3;
        // The lamp's glow reaches 2.2 times its radius, down to about 54 % of the height, and so
        // runs under the upper label, which starts at 45 %. The labels must therefore be drawn
        // after the lamp.
        led(p, QPointF(s.width() / 2, ledY), s.height() * 0.11, lit, on);
        const QRectF tr(0, s.height() * 0.45, s.width(), s.height() * 0.3);
        // The two text areas overlap by 5 % of the height; the words stay apart because each is
        // centred in its own area.
        const QRectF br(0, s.height() * 0.7, s.width(), s.height() * 0.24);
        if (on)
            litText(p, tr, top, lit, 12);
        else
            text(p, tr, top, pal::textGrey, 12);
        text(p, br, bottom, on ? QColor(235, 238, 245) : pal::textGrey.darker(130), 9);
    };
}

tRecipe draw_plainButton(QColor base, QColor edge, bool held, int radius) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        face(p, r, radius, base, held);
        // a one-pixel rim in the given colour, inside the dark outline
        p.setBrush(Qt::NoBrush);
        // The rim follows the same path as the light inner line that face() draws on a raised
        // button, and so covers it when the edge colour is opaque.
        p.setPen(QPen(edge, 1));
        p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), qMax(0, radius - 1), qMax(0, radius - 1));
    };
}

tRecipe draw_setPoint(bool held) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        face(p, r, 5, QColor(38, 50, 84), held);
        // the blue rule along the lower edge marks a set-point key
        QColor rule = held ? pal::ledBlue : pal::accent;
        p.setPen(Qt::NoPen);
        if (held) {
            // The glow under the rule appears only while held; it is 4 pixels high behind a rule
            // of 1.5. The name hides the helper halo() within this block.
            QColor halo = rule;
            halo.setAlpha(70);
            p.setBrush(halo);
            p.drawRoundedRect(QRectF(6, s.height() - 6, s.width() - 12, 4), 2, 2);
        }
        p.setBrush(rule);
        p.drawRoundedRect(QRectF(8, s.height() - 4.5, s.width() - 16, 1.5), 0.75, 0.75);
    };
}

tRecipe draw_zoom(bool plus, bool held) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        face(p, r, 3, kFace, held);
        // The sign moves by half a pixel only, where the larger buttons move theirs by a whole
        // one.
        const QPointF c = r.center() + QPointF(0, held ? 0.5 : 0);
        p.setPen(Qt::NoPen);
        p.setBrush(held ? pal::ledBlue : kGlyphIdle);
        // Both lengths come from the width, so the two strokes of a plus are equal even on a
        // button that is not square. The minimum thickness of 1.4 takes over below a width of
        // about 13; at 16 the stroke is 1.76 thick.
        const qreal a = s.width() * 0.3, t = qMax<qreal>(1.4, s.width() * 0.11);
        p.drawRect(QRectF(c.x() - a, c.y() - t / 2, 2 * a, t));
        // A plus is the minus with an upright stroke added; both are filled in the same opaque
        // colour, so the crossing does not show.
        if (plus) p.drawRect(QRectF(c.x() - t / 2, c.y() - a, t, 2 * a));
    };
}

tRecipe draw_downArrow() {
    return [](QPainter &p, const QSizeF &s) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(170, 172, 180));
        QPolygonF t;
        t << QPointF(0.5, 0.5) << QPointF(s.width() - 0.5, 0.5) << QPointF(s.width() / 2, s.height() - 0.5);
        p.drawPolygon(t);
    };
}

tRecipe draw_checkBox(bool checked) {
    return [=](QPainter &p, const QSizeF &s) {
        // A light frame on the dark windows; ticked, a white tick on the
        // accent colour, so that it reads as ticked and in use (the disabled
        // variant is the desaturated, dimmed copy).
        const QRectF r = QRectF(QPointF(0, 0), s).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 204, 214), 1));
        p.setBrush(checked ? pal::accent : pal::navyDeep);
        p.drawRoundedRect(r, 2, 2);
        if (!checked) return;
        // The stroke is a seventh of the width, 2 pixels for a 14-pixel box, and never thinner
        // than 1.5, which applies below 10.5 pixels.
        QPen tick(QColor(255, 255, 255), std::max(1.5, s.width() / 7.0));
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        const double w = s.width(), h = s.height();
        // The points are fractions of the size, so the tick scales with the box. At 14 by 14 it
        // runs through about (3.1, 7.3), (5.9, 10.1) and (10.9, 3.9).
        p.drawPolyline(QPolygonF() << QPointF(0.22 * w, 0.52 * h) << QPointF(0.42 * w, 0.72 * h)
                                   << QPointF(0.78 * w, 0.28 * h));
    };
}

tRecipe draw_editState(const QString &letter, QColor lit) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        face(p, r.adjusted(0.5, 0.5, -0.5, -0.5), 3, kFace, false);
        // The letter keeps 45 % of the given colour. Its pixel size is cut to an integer: a height
        // of 18 gives 9.9 and so 9.
        text(p, r, letter, mix(lit, kGlyphIdle, 0.55), int(s.height() * 0.55));
    };
}

tRecipe draw_onOffButton(bool on) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        // The face is never drawn as held; only the lamp and the word tell the two states apart.
        face(p, r.adjusted(1, 1, -1, -1), 4, kFace, false);
        led(p, QPointF(14, s.height() / 2), 3.5, pal::ledBlue, on);
        const QRectF tr(22, 0, s.width() - 30, s.height());
        if (on)
            litText(p, tr, "ON", pal::ledBlue, 11);
        else
            text(p, tr, "OFF", kGlyphIdle, 11);
    };
}

tRecipe draw_eqType(const QString &kind, bool on) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        // The selected type is also drawn as a pressed face, so `on` stands for both lit and held
        // here.
        face(p, r.adjusted(1, 1, -1, -1), 4, on ? QColor(40, 58, 104) : kFace, on);
        const QColor col = on ? pal::ledBlue : kGlyphIdle;
        // the response shape of the band type, above its name
        const QRectF g(8, 5, s.width() - 16, s.height() * 0.42);
        QPainterPath path;
        // 40 steps give 41 points, because the loop includes both ends of the curve.
        const int n = 40;
        for (int i = 0; i <= n; ++i) {
            const double x = double(i) / n;
            // y is a fraction of the graph's height and grows downwards, so a smaller value is a
            // higher level. Peak rises from 0.5 to 0.05 in the middle; Shelf falls from 0.25 to
            // 0.75 around x = 0.5; any other kind falls from 0.3 to about 0.95 around x = 0.62.
            // The comparisons are case-sensitive.
            double y;
            if (kind == "Peak")
                y = 0.5 - 0.45 * qExp(-qPow((x - 0.5) / 0.14, 2));
            else if (kind == "Shelf")
                y = 0.25 + 0.5 / (1 + qExp((0.5 - x) * 14));
            else
                y = 0.3 + 0.65 / (1 + qExp((0.62 - x) * 16));
            const QPointF pt(g.left() + x * g.width(), g.top() + y * g.height());
            // A path starts at (0, 0) by default, so the first point must be a move, or a line
            // would run in from the picture's corner.
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p.setRenderHint(QPainter::Antialiasing);
        // With a brush set, the open curve would be filled as if its two ends were joined.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(col, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
        // Falls back in the same way as the curve above: a kind that is neither Peak nor Shelf is
        // labelled LPF. A new kind needs a branch in both places.
        const QString name = kind == "Peak" ? "PEAK" : kind == "Shelf" ? "SHELF" : "LPF";
        text(p, QRectF(0, s.height() * 0.55, s.width(), s.height() * 0.4), name, col, 9);
    };
}

tRecipe draw_field(bool on) {
    return [=](QPainter &p, const QSizeF &s) {
        // Light like a display, so that the field's default dark text reads on it.
        const QRectF r(QPointF(0, 0), s);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, on ? QColor(206, 220, 248) : QColor(146, 150, 160));
        g.setColorAt(1, on ? QColor(232, 240, 255) : QColor(168, 172, 180));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(on ? pal::accent : QColor(70, 74, 86), 1));
        p.setBrush(g);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    };
}

tRecipe draw_dial(bool on) {
    return [=](QPainter &p, const QSizeF &s) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(s.width() / 2, s.height() / 2);
        // scale: -18 dB to +18 dB over 270 degrees, a tick every 3 dB
        for (int k = 0; k <= 12; ++k) {
            // The angle runs from -135 to +135 degrees in steps of 22.5. k = 6 gives 0, the middle
            // of the scale.
            const double th = (-0.75 + 1.5 * k / 12.0) * M_PI;
            // Sine and negated cosine make angle 0 point straight up, since y grows downwards, and
            // positive angles turn clockwise.
            const QPointF dir(qSin(th), -qCos(th));
            // True for k = 0, 6 and 12, that is for -18, 0 and +18 dB; these ticks are longer and
            // thicker.
            const bool major = k % 6 == 0;
            p.setPen(QPen(on ? (major ? pal::ledBlue.lighter(120) : pal::ledBlue) : QColor(96, 102, 118),
                          major ? 1.8 : 1.2, Qt::SolidLine, Qt::RoundCap));
            // The radii are fixed and do not follow the picture's size. The long ticks reach 31
            // plus a round cap of 0.9, so the picture must be about 64 pixels each way, and they
            // start outside the body's radius of 23.
            p.drawLine(c + dir * 26.5, c + dir * (major ? 31.0 : 29.5));
        }
        QRadialGradient body(c - QPointF(6, 8), 30);
        body.setColorAt(0, QColor(92, 100, 120));
        body.setColorAt(0.6, QColor(46, 52, 68));
        body.setColorAt(1, QColor(22, 26, 36));
        p.setPen(QPen(kFaceEdge, 1));
        p.setBrush(body);
        p.drawEllipse(c, 23, 23);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(on ? QColor(75, 186, 255, 150) : QColor(255, 255, 255, 40), 1.2));
        p.drawEllipse(c, 21.5, 21.5);
    };
}

tRecipe draw_dialPoint() {
    return [](QPainter &p, const QSizeF &s) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(s.width() / 2, s.height() / 2);
        // White in the middle, blue at 45 % and fully transparent at the rim, so the dot needs no
        // outline. The gradient's radius comes from the width alone, which suits a square picture.
        QRadialGradient g(c, s.width() / 2);
        g.setColorAt(0, QColor(255, 255, 255));
        g.setColorAt(0.45, pal::ledBlue);
        g.setColorAt(1, QColor(75, 186, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, s.width() / 2, s.height() / 2);
    };
}

tRecipe draw_knob(bool on) {
    return [=](QPainter &p, const QSizeF &s) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(s.width() / 2, s.height() / 2);
        const qreal rad = qMin(s.width(), s.height()) / 2 - 0.5;
        // The glow fills the picture to its edge, and the cap drawn afterwards covers all but a
        // thin ring of it. For 20 pixels the glow is flat up to 7 and fades out at 10, while the
        // cap has a radius of 8.5.
        if (on) halo(p, c, rad + 0.5, 0.7, QColor(75, 186, 255, 160));
        QRadialGradient body(c - QPointF(rad * 0.35, rad * 0.45), rad * 1.4);
        body.setColorAt(0, QColor(235, 238, 245));
        body.setColorAt(0.5, QColor(160, 166, 180));
        body.setColorAt(1, QColor(70, 76, 92));
        p.setPen(QPen(on ? pal::ledBlue.darker(120) : kFaceEdge, 1));
        p.setBrush(body);
        p.drawEllipse(c, rad - 1, rad - 1);
        p.setPen(QPen(on ? pal::accent : QColor(40, 44, 56), 1.2));
        p.drawEllipse(c, rad * 0.28, rad * 0.28);
    };
}

tRecipe draw_modeSwitch(const QString &label, bool multi) {
    return [=](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        // A corner radius of half the height makes the two ends full half circles.
        face(p, r, s.height() / 2, multi ? QColor(40, 58, 104) : kFace, false);
        if (multi)
            litText(p, r, label, pal::ledBlue, 10);
        else
            text(p, r, label, kGlyphIdle, 10);
    };
}

tRecipe draw_powerSwitch(const QString &label, bool on) {
    return [=](QPainter &p, const QSizeF &s) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(s.width() / 2, s.height() / 2);
        const qreal rad = qMin(s.width(), s.height()) / 2 - 2;
        // The fade starts close to the cap's edge, so the light seems to come from behind it. At
        // 100 pixels rad is 48, the glow is flat up to 41 and gone at 50, and the cap ends at
        // about 41.3.
        if (on) halo(p, c, rad + 2, 0.82, QColor(75, 186, 255, 150));
        QRadialGradient body(c - QPointF(rad * 0.3, rad * 0.4), rad * 1.5);
        body.setColorAt(0, on ? QColor(64, 82, 130) : QColor(70, 78, 98));
        body.setColorAt(1, QColor(16, 20, 32));
        p.setPen(QPen(kFaceEdge, 1.5));
        p.setBrush(body);
        p.drawEllipse(c, rad * 0.86, rad * 0.86);
        const QColor col = on ? pal::ledBlue.lighter(115) : QColor(120, 126, 140);
        // The symbol's centre is raised by 0.12 rad to leave room for the label in the lower part
        // of the cap.
        const QPointF gc = c - QPointF(0, rad * 0.12);
        const qreal gr = rad * 0.3;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(col, rad * 0.07, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(gc.x() - gr, gc.y() - gr, 2 * gr, 2 * gr), 120 * 16, -240 * 16);
        p.drawLine(gc - QPointF(0, gr * 1.25), gc - QPointF(0, gr * 0.2));
        // The label's area ends at 0.62 rad below the centre, within the cap's 0.86. The font size
        // is cut to an integer, so a rad of 48 gives 10.
        text(p, QRectF(0, c.y() + rad * 0.32, s.width(), rad * 0.3), label, col, int(rad * 0.22));
    };
}

tRecipe draw_handle(bool grabbed) {
    return [=](QPainter &p, const QSizeF &s) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(s.width() / 2, s.height() / 2);
        // The one-pixel margin leaves room for the outer half of the pen, which is 0.8 at most.
        const qreal rad = s.width() / 2 - 1;
        p.setPen(QPen(grabbed ? QColor(255, 255, 255) : QColor(4, 40, 110), grabbed ? 1.6 : 1));
        p.setBrush(grabbed ? QColor(75, 186, 255) : QColor(7, 118, 255));
        p.drawEllipse(c, rad, rad);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, grabbed ? 255 : 200));
        p.drawEllipse(c, rad * 0.28, rad * 0.28);
    };
}

tRecipe draw_playCursor() {
    return [](QPainter &p, const QSizeF &s) {
        const QColor yellow(255, 222, 40);
        p.setPen(Qt::NoPen);
        p.setBrush(yellow);
        // one pixel wide at 1x, centred under the triangle's point
        const qreal mid = s.width() / 2;
        // The line is drawn before antialiasing is requested below. It starts at y = 8, two pixels
        // above the triangle's point at 10, so the two overlap and leave no gap.
        p.drawRect(QRectF(mid - 0.5, 8, 1, s.height() - 8));
        p.setRenderHint(QPainter::Antialiasing);
        QPolygonF t;
        t << QPointF(0, 0) << QPointF(s.width(), 0) << QPointF(mid, 10);
        p.drawPolygon(t);
    };
}

// State 0 is the dim form, which ignores the colour; 2 is the emphasised form with a white rim and
// a halo; any other value gives the plain coloured form.
tRecipe draw_numberPoint(const QString &number, QColor colour, int state) {
    return [=](QPainter &p, const QSizeF &s) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(s.width() / 2, s.height() / 2);
        const qreal rad = s.width() / 2 - 1.5;
        if (state == 2) halo(p, c, rad + 1.5, 0.75, QColor(255, 255, 255, 150));
        if (state == 0) {
            p.setPen(QPen(QColor(120, 126, 140), 1.2));
            p.setBrush(QColor(34, 40, 56, 230));
        } else {
            QRadialGradient body(c - QPointF(rad * 0.3, rad * 0.4), rad * 1.4);
            body.setColorAt(0, colour.lighter(state == 2 ? 175 : 140));
            // darker(100) leaves the colour unchanged, so in state 2 the rim of the body shows the
            // full colour.
            body.setColorAt(1, colour.darker(state == 2 ? 100 : 120));
            p.setPen(QPen(state == 2 ? QColor(255, 255, 255) : colour.lighter(160), state == 2 ? 1.6 : 1.0));
            p.setBrush(body);
        }
        p.drawEllipse(c, rad, rad);
        text(p, QRectF(QPointF(0, 0), s), number, state == 0 ? QColor(150, 156, 170) : QColor(255, 255, 255),
             int(s.height() * 0.52));
    };
}

tRecipe draw_piano() {
    return [](QPainter &p, const QSizeF &s) {
        // a grand piano seen from above, keyboard towards the bottom
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = s.width(), h = s.height();
        QPainterPath body;
        body.moveTo(3, h - 8);
        body.lineTo(3, 3);
        // The right and lower edges follow the size, but this curve has fixed points. The outline
        // folds over itself unless the width is above 22 and the height above 32, where h - 8 lies
        // below the curve's end at y = 24.
        body.cubicTo(12, 0.5, 18, 4, 19, 12);
        body.cubicTo(20, 18, w - 3, 19, w - 3, 24);
        body.lineTo(w - 3, h - 8);
        body.closeSubpath();
        QLinearGradient g(0, 0, w, 0);
        g.setColorAt(0, QColor(40, 40, 46));
        g.setColorAt(1, QColor(12, 12, 16));
        p.setPen(QPen(QColor(150, 156, 170), 1));
        p.setBrush(g);
        p.drawPath(body);
        p.setPen(QPen(QColor(255, 255, 255, 40), 0.8));
        p.drawLine(QPointF(6, 8), QPointF(6, h - 11));
        // The keyboard is drawn over the body's lower edge and reaches 1.5 pixels from the bottom.
        const QRectF keys(2.5, h - 8, w - 5, 6.5);
        p.setPen(QPen(QColor(60, 60, 66), 0.8));
        p.setBrush(QColor(246, 246, 240));
        p.drawRect(keys);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 24));
        // k counts the borders between nine white keys. Leaving out 3 and 7 puts black keys at 1,
        // 2, 4, 5, 6 and 8: the groups of two and three of an octave, then the start of the next.
        for (int k = 1; k < 9; ++k)
            if (k % 7 != 3 && k % 7 != 0)
                p.drawRect(QRectF(keys.left() + k * keys.width() / 9 - 1, keys.top(), 2, 3.8));
    };
}

tRecipe draw_mic() {
    return [](QPainter &p, const QSizeF &s) {
        // the listening point seen from above: a capsule with its grille
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(s.width() / 2, s.height() / 2);
        QRadialGradient g(c - QPointF(4, 5), 16);
        g.setColorAt(0, QColor(240, 242, 248));
        g.setColorAt(1, QColor(110, 116, 130));
        p.setPen(QPen(QColor(20, 24, 34), 1));
        p.setBrush(g);
        p.drawEllipse(c, 12, 12);
        p.setPen(QPen(QColor(60, 66, 80), 0.8));
        p.setBrush(Qt::NoBrush);
        for (int k = -2; k <= 2; ++k) {
            const qreal d = k * 4.0;
            // Half the length of a chord at distance d from the centre of a circle of radius 10:
            // 10 at d = 0, about 9.2 at 4 and 6 at 8. The grille thus keeps a round outline inside
            // the capsule's radius of 12.
            const qreal half = qSqrt(qMax(0.0, 10.0 * 10.0 - d * d));
            p.drawLine(QPointF(c.x() + d, c.y() - half), QPointF(c.x() + d, c.y() + half));
            p.drawLine(QPointF(c.x() - half, c.y() + d), QPointF(c.x() + half, c.y() + d));
        }
        p.setPen(QPen(pal::ledBlue, 1.4));
        // The outermost ring reaches 14.5 plus half its pen, 15.2 in all, and does not scale, so
        // the picture must be at least 31 pixels each way.
        p.drawEllipse(c, 14.5, 14.5);
    };
}

tRecipe draw_noPhoto() {
    return [](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        inset(p, r, 6, QColor(24, 32, 52), pal::panelEdge);
        p.setRenderHint(QPainter::Antialiasing);
        // a pair of quavers
        const qreal u = s.width() / 128.0;
        // The shapes below are laid out on a grid 128 units wide and scaled by u, so at a width of
        // 64 each unit is half a pixel. The height is not consulted; the caption ends at unit 118.
        const QColor col(96, 110, 148);
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawEllipse(QPointF(46 * u, 78 * u), 11 * u, 8 * u);
        p.drawEllipse(QPointF(84 * u, 70 * u), 11 * u, 8 * u);
        p.drawRect(QRectF(54 * u, 28 * u, 4 * u, 50 * u));
        p.drawRect(QRectF(92 * u, 20 * u, 4 * u, 50 * u));
        QPolygonF beam;
        // The beam rises 8 units from left to right, as do the note heads (78 and 70), so both
        // stems are equally long.
        beam << QPointF(54 * u, 28 * u) << QPointF(96 * u, 20 * u) << QPointF(96 * u, 30 * u)
             << QPointF(54 * u, 38 * u);
        p.drawPolygon(beam);
        text(p, QRectF(0, 96 * u, s.width(), 22 * u), "NO PHOTO", pal::textGrey, int(13 * u));
    };
}

tRecipe draw_overIcon() {
    return [](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, pal::ledRed.lighter(130));
        g.setColorAt(1, pal::ledRed.darker(130));
        p.setPen(QPen(QColor(90, 10, 10), 1));
        p.setBrush(g);
        // The badge leaves 7.5 pixels free above and below whatever the size, so the picture must
        // be higher than 15 pixels.
        p.drawRoundedRect(r.adjusted(1.5, 7.5, -1.5, -7.5), 4, 4);
        text(p, r.adjusted(0, 7, 0, -7), "OVER", QColor(255, 255, 255), int(s.height() * 0.3));
    };
}

// ---------------------------------------------------------------- backgrounds
// Group panels sit under the controls of the forms that show these pictures.

tRecipe draw_mainBack() {
    return [](QPainter &p, const QSizeF &s) {
        ground(p, s);
        // header with the device and rate selectors
        QLinearGradient hg(0, 0, 0, 38);
        // This gradient ends at y = 38, the header's height; the two must change together, along
        // with the rule drawn below the header.
        hg.setColorAt(0, QColor(28, 40, 68));
        hg.setColorAt(1, QColor(14, 20, 36));
        p.fillRect(QRectF(0, 0, s.width(), 38), hg);
        p.fillRect(QRectF(0, 38, s.width(), 1), pal::accent.darker(150));
        p.setFont(textFont(15));
        p.setPen(pal::accentLight);
        p.drawText(QRectF(620, 6, 168, 26), Qt::AlignRight | Qt::AlignVCenter, "Sonvex Editor");
        // The panels have fixed positions, while the ground and header follow the picture's size.
        // A panel has to be moved here whenever its controls move in the form; the layout needs at
        // least 788 by 592 pixels.
        group(p, QRectF(40, 60, 720, 58));    // counter and meter
        group(p, QRectF(40, 132, 720, 256));  // waveform, in and out points
        group(p, QRectF(214, 391, 318, 32));  // set point
        group(p, QRectF(40, 464, 720, 72));   // files and transport
        group(p, QRectF(40, 540, 720, 52));   // file information
    };
}

tRecipe draw_eqBack() {
    return [](QPainter &p, const QSizeF &s) {
        ground(p, s);
        group(p, QRectF(114, 4, 682, 272));  // response graph
        group(p, QRectF(8, 196, 102, 384), "TOTAL");
        static const char *names[4] = {"EQ1", "EQ2", "EQ3", "EQ4"};
        static const qreal left[4] = {112, 286, 458, 628};
        static const qreal right[4] = {284, 456, 626, 796};
        for (int k = 0; k < 4; ++k) {
            // The columns are 168 to 172 pixels wide with gaps of 2, since each `left` lies 2
            // after the previous `right`. They start 8 pixels below the response graph, which ends
            // at y = 276.
            const QRectF col(left[k], 284, right[k] - left[k], 300);
            group(p, col);
            p.setRenderHint(QPainter::Antialiasing);
            // group() leaves its own pen set, which would outline the dot.
            p.setPen(Qt::NoPen);
            // The same index picks the dot, the name and the column, so the order of pal::eqBand
            // must match that of the names.
            p.setBrush(pal::eqBand[k]);
            p.drawEllipse(QPointF(col.left() + 18, col.top() + 22), 5, 5);
            text(p, QRectF(col.left() + 28, col.top() + 12, 80, 20), names[k], pal::eqBand[k].lighter(150), 15, true,
                 Qt::AlignLeft | Qt::AlignVCenter);
            p.fillRect(QRectF(col.left() + 10, col.top() + 40, col.width() - 20, 1), QColor(255, 255, 255, 30));
        }
    };
}

tRecipe draw_splash() {
    return [](QPainter &p, const QSizeF &s) {
        QLinearGradient g(0, 0, s.width(), s.height());
        g.setColorAt(0, QColor(26, 40, 76));
        g.setColorAt(0.6, pal::navy);
        g.setColorAt(1, pal::navyDeep);
        p.fillRect(QRectF(QPointF(0, 0), s), g);
        // Painted at alpha 110, so the background shows through the bars. It takes up y = 180 to
        // 300, below the two lines of text and above the rule.
        waveEmblem(p, QRectF(30, 180, 540, 120), 72, 110);
        text(p, QRectF(40, 70, 520, 60), "Sonvex Editor", QColor(255, 255, 255), 46, true,
             Qt::AlignLeft | Qt::AlignVCenter);
        text(p, QRectF(44, 128, 520, 24), "High-Resolution Audio Player and Converter", pal::accentLight, 16, false,
             Qt::AlignLeft | Qt::AlignVCenter);
        // rule above the version and rights lines (placed by the splash screen)
        p.fillRect(QRectF(264, 322, 300, 1), pal::accent);
        // This strip is tied to the picture's lower edge, unlike the other items here, which have
        // fixed positions.
        p.fillRect(QRectF(0, s.height() - 4, s.width(), 4), pal::accent.darker(130));
    };
}

tRecipe draw_aboutBack() {
    return [](QPainter &p, const QSizeF &s) {
        ground(p, s);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF logo(16, 14, 66, 66);
        QRadialGradient g(logo.center(), 33);
        g.setColorAt(0, QColor(36, 56, 104));
        g.setColorAt(1, QColor(16, 24, 44));
        p.setPen(QPen(pal::accent, 1.5));
        p.setBrush(g);
        p.drawEllipse(logo.adjusted(1, 1, -1, -1));
        // The margins leave 42 by 30 pixels inside the 66-pixel disc, so each of the nine bars is
        // 2.8 wide.
        waveEmblem(p, logo.adjusted(12, 18, -12, -18), 9, 230);
        p.fillRect(QRectF(12, 84, s.width() - 24, 1), pal::panelEdge);
    };
}

tRecipe draw_exportBack() {
    return [](QPainter &p, const QSizeF &s) {
        ground(p, s);
        group(p, QRectF(24, 28, 492, 114));   // original file
        group(p, QRectF(24, 158, 492, 222));  // export to
    };
}

tRecipe draw_combineBack() {
    return [](QPainter &p, const QSizeF &s) {
        ground(p, s);
        // The drop areas are drawn dashed to set them apart from the solid panel below. Their
        // positions are fixed and have to match the places where the form accepts a file.
        dropZone(p, QRectF(28, 16, 484, 90));   // head file, a drop area
        dropZone(p, QRectF(28, 124, 484, 90));  // tail file, a drop area
        group(p, QRectF(24, 234, 492, 104));    // combined file
    };
}

tRecipe draw_faderBack() {
    return [](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        inset(p, r, 4, QColor(16, 22, 38), pal::panelEdge);
        // The knob's centre runs from y = 10 to h - 6 around x = 17.
        const qreal x = 17;
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0));
        // The slot begins 4 pixels above the knob's highest centre position and ends at its
        // lowest.
        p.drawRoundedRect(QRectF(x - 2, 6, 4, s.height() - 12), 2, 2);
        // ticks at +6, 0, -12, -36 and -60 dB of the strips' 141-pixel track
        const qreal ticks[5] = {10, 30, 70, 109, 129};
        for (int k = 0; k < 5; ++k) {
            // The 0 dB tick is drawn longer and brighter than the others.
            const bool unity = k == 1;
            // Left ticks end at x = 12 and right ones start at 22 whatever their length, so both
            // sides keep 3 pixels from the slot, which spans 15 to 19.
            p.fillRect(QRectF(unity ? 3 : 6, ticks[k] - 0.5, unity ? 9 : 6, 1),
                       unity ? pal::accentLight : QColor(120, 128, 148));
            p.fillRect(QRectF(22, ticks[k] - 0.5, unity ? 7 : 4, 1), unity ? pal::accentLight : QColor(120, 128, 148));
        }
    };
}

tRecipe draw_panBack() {
    return [](QPainter &p, const QSizeF &s) {
        const QRectF r(QPointF(0, 0), s);
        inset(p, r, 4, QColor(16, 22, 38), pal::panelEdge);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0));
        // The groove stretches with the width, but the centre marks below stay at x = 32, so they
        // sit at its middle only when the picture is 64 pixels wide.
        p.drawRoundedRect(QRectF(6, s.height() / 2 - 1.5, s.width() - 12, 3), 1.5, 1.5);
        // the centre: pan 0 puts the knob's middle at x = 32 on the 61-pixel track
        p.fillRect(QRectF(31.5, 2, 1, 4), pal::accentLight);
        p.fillRect(QRectF(31.5, s.height() - 6, 1, 4), pal::accentLight);
    };
}
