#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include <QByteArray>

#include <cstdint>

// The sizes every benchmark here measures: 1 KiB, 1 MiB, 10 MiB, 100 MiB.
extern const std::int64_t benchmarkSizes[4];

// Random bytes of that size, made once and shared.
const QByteArray &randomBytes(std::int64_t size);

// Google Benchmark's main for programs that need a QApplication; windows
// are drawn off screen unless a platform is chosen.
int runBenchmarksWithApplication(int argc, char **argv);

#endif // BENCHSUPPORT_H
