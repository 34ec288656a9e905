/*
 * Supplies benchmark input that repeats from run to run, seeded by its size and kept for the life
 * of the process, and a main that settles the platform before QApplication reads it.
 */
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstring>
#include <map>
#include <random>

const std::int64_t benchmarkSizes[4] = {std::int64_t(1) << 10, std::int64_t(1) << 20,
                                        std::int64_t(10) << 20, std::int64_t(100) << 20};

const QByteArray &randomBytes(std::int64_t size)
{
    // A map's elements stay put as others are added, so references handed out earlier remain
    // valid.
    static std::map<std::int64_t, QByteArray> made;
    QByteArray &bytes = made[size];
    if (bytes.isEmpty()) {
        bytes.resize(qsizetype(size));
        std::mt19937_64 generator(static_cast<std::uint64_t>(size));
        for (qsizetype i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = generator();
            std::memcpy(bytes.data() + i, &word, 8);
        }
    }
    return bytes;
}

int runBenchmarksWithApplication(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
