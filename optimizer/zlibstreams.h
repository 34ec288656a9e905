#ifndef ZLIBSTREAMS_H
#define ZLIBSTREAMS_H

#include "optimizer/optimizecontrol.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// zlib streams as PNG holds them, made by libdeflate, quickly and at its
// strongest, and by zopfli, slowly and smaller still.

// `data` as a zlib stream by libdeflate at `level`, 1 to 12.
QByteArray libdeflateZlib(QByteArrayView data, int level);

// The bytes libdeflate at `level` compresses `data` to, for comparing ways
// of writing the same picture.
qsizetype libdeflateSize(QByteArrayView data, int level);

// `data` as a zlib stream by zopfli with `iterations`, in parts of a
// megabyte; none when `control` is cancelled, or when it has taken more
// than `cpuSeconds` of this thread's time with parts still to go.
std::optional<QByteArray> zopfliZlib(QByteArrayView data, int iterations,
                                     const OptimizeControl &control, double cpuSeconds);

// The CPU time this thread has taken, in seconds.
double threadCpuSeconds();

#endif // ZLIBSTREAMS_H
