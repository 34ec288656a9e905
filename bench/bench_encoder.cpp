// Encoder throughput next to memcpy of the same input and Qt's own encoder.
// Every benchmark reports input bytes per second.

#include "bench/benchsupport.h"
#include "encoding/base64.h"

#include <benchmark/benchmark.h>
#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

void copy(benchmark::State &state)
{
    const QByteArray &in = randomBytes(state.range(0));
    std::vector<char> out(std::size_t(in.size()), 1); // written once, so warm
    for (auto _ : state) {
        std::memcpy(out.data(), in.constData(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

void encodeWith(benchmark::State &state, base64::EncodeFunction encode)
{
    const QByteArray &in = randomBytes(state.range(0));
    const auto *src = reinterpret_cast<const unsigned char *>(in.constData());
    const std::size_t n = std::size_t(in.size());
    std::vector<char> out(base64::encodedLength(n), 1);
    for (auto _ : state) {
        encode(src, n, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

// Allocates its result on every call; that is what callers of Qt pay.
void qtToBase64(benchmark::State &state)
{
    const QByteArray &in = randomBytes(state.range(0));
    for (auto _ : state) {
        QByteArray text = in.toBase64();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

void withSizes(benchmark::internal::Benchmark *benchmark)
{
    for (std::int64_t size : benchmarkSizes)
        benchmark->Arg(size);
}

// Registered at start-up, as the paths depend on the processor.
const bool registered = [] {
    withSizes(benchmark::RegisterBenchmark("memcpy", copy));
    for (const base64::Path &path : base64::availablePaths())
        withSizes(benchmark::RegisterBenchmark((std::string("encode/") + path.name).c_str(),
                                               encodeWith, path.encode));
    withSizes(benchmark::RegisterBenchmark("QByteArray::toBase64", qtToBase64));
    return true;
}();

} // namespace

BENCHMARK_MAIN();
