#ifndef READABLECOLOURS_H
#define READABLECOLOURS_H

#include <QColor>
#include <QPalette>

// Colours for text that must stay readable on a background of the design's
// choosing, whatever the desktop's theme: a dark theme's light text on the
// text box's fixed light blue would be all but invisible.

// WCAG's contrast ratio of two opaque colours: 1 (none) to 21 (black on
// white).
qreal contrastRatio(const QColor &a, const QColor &b);

// The contrast ratio WCAG's level AA asks of body text.
constexpr qreal readableContrast = 4.5;

// `preferred` when it reads on `background` at `readableContrast` or
// better. Otherwise the same hue with its lightness mirrored, so that text
// meant to stand out on a dark background stands out as much on a light
// one, and moved further towards black or white only as far as needed.
QColor readableOn(const QColor &background, const QColor &preferred);

// `palette` with its Text readable on its Base and its HighlightedText on
// its Highlight, in every colour group; the caret takes Text.
QPalette readablePalette(QPalette palette);

#endif // READABLECOLOURS_H
