// Colours read from grabbed pixels, for tests that check how text and
// controls look: the relative luminance and contrast ratio of the WCAG 2
// definitions, the colour most of an area shows (its background), and the
// pixel that stands out most from it (the ink of a text).
#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>

namespace sxcolour {

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
inline double luminance(QColor c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

// The contrast ratio of two colours, 1 to 21.
inline double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the image have.
inline QColor dominant(const QImage &image) {
    std::map<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (const auto &[rgb, n] : count)
        if (n > most) {
            most = n;
            best = rgb;
        }
    return QColor(best);
}

// The pixel of the image whose contrast with `background` is highest.
inline QColor standsOut(const QImage &image, QColor background) {
    QColor best = background;
    double ratio = 1.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            const double r = contrast(c, background);
            if (r > ratio) {
                ratio = r;
                best = c;
            }
        }
    return best;
}

}  // namespace sxcolour
