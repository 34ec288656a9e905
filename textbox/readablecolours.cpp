/*
 * Picks text colours that keep enough contrast with a given background and applies them to a
 * palette. Luminance feeds the contrast ratio, which judges each candidate colour in turn: the
 * preferred one, its mirrored lightness, then a blend towards black or white. Nothing is kept
 * between calls, and backgrounds are only read.
 */
#include "textbox/readablecolours.h"

#include <QtMath>

namespace {

// WCAG's relative luminance of an sRGB colour.
qreal luminance(const QColor &colour)
{
    const auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : qPow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}

// An amount of 0 gives `from` and 1 gives `to`; alpha stays that of `from`, so blending towards an
// opaque extreme keeps the text's transparency.
QColor mixed(const QColor &from, const QColor &to, qreal amount)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto mix = [amount](qreal x, qreal y) { return x + (y - x) * amount; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), a.alphaF());
}

} // namespace

qreal contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The order of the arguments does not matter, and the 0.05 keeps a black colour from dividing
    // by zero: white on black is 1.05 / 0.05 = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor readableOn(const QColor &background, const QColor &preferred)
{
    if (contrastRatio(background, preferred) >= readableContrast)
        return preferred;
    // Black or white, whichever stands out more: on any background one of
    // them reaches at least 4.58.
    const QColor extreme =
        contrastRatio(background, Qt::black) >= contrastRatio(background, Qt::white)
            ? QColor(Qt::black)
            : QColor(Qt::white);
    const QColor hsl = preferred.toHsl();
    // A lightness of 0.9 becomes 0.1; a grey has hue -1, which fromHslF accepts.
    const QColor mirrored =
        QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), 1 - hsl.lightnessF(), hsl.alphaF());
    QColor start = contrastRatio(background, mirrored) > contrastRatio(background, preferred)
                       ? mirrored
                       : preferred;
    // A little above the threshold, so that no rounding of a channel takes
    // the colour below it.
    const qreal aimed = readableContrast + 0.1;
    if (contrastRatio(background, start) >= aimed)
        return start.toRgb();
    // The least move towards the extreme that reads.
    qreal low = 0;
    qreal high = 1;
    for (int step = 0; step < 24; ++step) {
        const qreal middle = (low + high) / 2;
        if (contrastRatio(background, mixed(start, extreme, middle)) >= aimed)
            high = middle;
        else
            low = middle;
    }
    // `high` is an amount that passed, or still 1: the extreme itself, which can miss `aimed` yet
    // meets `readableContrast`.
    return mixed(start, extreme, high);
}

QPalette readablePalette(QPalette palette)
{
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(
            group, QPalette::Text,
            readableOn(palette.color(group, QPalette::Base), palette.color(group, QPalette::Text)));
        palette.setColor(group, QPalette::HighlightedText,
                         readableOn(palette.color(group, QPalette::Highlight),
                                    palette.color(group, QPalette::HighlightedText)));
    }
    return palette;
}
