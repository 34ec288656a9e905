#ifndef PNGFILTERS_H
#define PNGFILTERS_H

#include "optimizer/pngraster.h"

#include <QByteArray>

// PNG's row filters and the ways of choosing one for each row.

enum class FilterStrategy {
    // The same filter on every row.
    None,
    Sub,
    Up,
    Average,
    Paeth,
    // Per row, the filter whose bytes, taken as signed, sum smallest.
    MinimumSum,
    // Per row, the filter whose bytes have the least entropy.
    Entropy,
    // Per row, the filter whose bytes hold the fewest distinct pairs.
    Bigrams,
    // Per row, the filter that adds least to the stream compressed so far.
    Trials,
};

constexpr FilterStrategy allFilterStrategies[] = {
    FilterStrategy::None,    FilterStrategy::Sub,     FilterStrategy::Up,
    FilterStrategy::Average, FilterStrategy::Paeth,   FilterStrategy::MinimumSum,
    FilterStrategy::Entropy, FilterStrategy::Bigrams, FilterStrategy::Trials,
};

const char *filterStrategyName(FilterStrategy strategy);

// The raster's filtered stream: each row's filter type and its filtered
// bytes. Where a pixel's colour is free (its alpha is 0), it takes the
// colour its row's filter predicts, so that those bytes filter to zero.
QByteArray filterRaster(const PngRaster &raster, FilterStrategy strategy);

#endif // PNGFILTERS_H
