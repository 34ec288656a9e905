// Decoder throughput next to memcpy of the same text and Qt's own decoder,
// on about 100 MiB of Base64 text in one line, in MIME's lines (76
// characters and CRLF) and in PEM's (64 and LF). Every benchmark reports
// text bytes per second.

#include "bench/benchsupport.h"
#include "encoding/base64.h"
#include "encoding/base64decode.h"

#include <benchmark/benchmark.h>
#include <QByteArray>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Layout
{
    const char *name;
    qsizetype width; // 0: one line
    const char *lineEnd;
};

const Layout layouts[] = {{"one line", 0, ""}, {"MIME", 76, "\r\n"}, {"PEM", 64, "\n"}};

constexpr qsizetype textSize = qsizetype(100) << 20;

// Whole lines of random bytes' text, up to 100 MiB; made once per layout.
const QByteArray &text(int layout)
{
    static QByteArray made[std::size(layouts)];
    QByteArray &t = made[layout];
    if (!t.isEmpty())
        return t;
    const Layout &l = layouts[layout];
    const qsizetype lineEnd = qsizetype(std::strlen(l.lineEnd));
    const qsizetype lines = l.width ? textSize / (l.width + lineEnd) : 1;
    const qsizetype bytes = l.width ? lines * (l.width / 4 * 3) : textSize / 4 * 3;
    const QByteArray encoded = base64::encode(randomBytes(bytes));
    if (!l.width)
        return t = encoded;
    t.reserve(lines * (l.width + lineEnd));
    for (qsizetype i = 0; i < encoded.size(); i += l.width) {
        t.append(encoded.constData() + i, l.width);
        t.append(l.lineEnd, lineEnd);
    }
    return t;
}

void copy(benchmark::State &state, int layout)
{
    const QByteArray &in = text(layout);
    std::vector<char> out(std::size_t(in.size()), 1); // written once, so warm
    for (auto _ : state) {
        std::memcpy(out.data(), in.constData(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

void count(benchmark::State &state, base64::DecodePath path, int layout)
{
    const QByteArray &in = text(layout);
    for (auto _ : state)
        benchmark::DoNotOptimize(base64::decodedLength(in, path));
    state.SetBytesProcessed(state.iterations() * in.size());
}

// Into a reused buffer of the decoded size, or through a reused piece of
// `room` bytes as a caller writing a file does.
void decodeWith(benchmark::State &state, base64::DecodePath path, int layout, qsizetype room)
{
    const QByteArray &in = text(layout);
    const qsizetype size = room ? room : qsizetype(base64::decodedLength(in)) + 3;
    std::vector<char> out(std::size_t(size), 1);
    for (auto _ : state) {
        base64::Decoder decoder(in, path);
        while (decoder.read(out.data(), size) > 0)
            benchmark::ClobberMemory();
        if (decoder.error().kind != base64::DecodeError::Kind::None)
            state.SkipWithError("the text does not decode");
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

// Both allocate their result on every call; that is what their callers pay.
void wholeDecode(benchmark::State &state, int layout)
{
    const QByteArray &in = text(layout);
    for (auto _ : state) {
        base64::DecodeError error;
        QByteArray bytes = base64::decode(in, &error);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

void qtFromBase64(benchmark::State &state, int layout)
{
    const QByteArray &in = text(layout);
    for (auto _ : state) {
        QByteArray bytes = QByteArray::fromBase64(in);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * in.size());
}

// Registered at start-up, as the paths depend on the processor.
const bool registered = [] {
    constexpr qsizetype piece = qsizetype(3) << 19; // the converter's 1.5 MiB
    for (int l = 0; l < int(std::size(layouts)); ++l) {
        const std::string layout = std::string("/") + layouts[l].name;
        benchmark::RegisterBenchmark(("memcpy" + layout).c_str(), copy, l);
        for (const base64::DecodePath &path : base64::availableDecodePaths()) {
            const std::string name = std::string("/") + path.name + layout;
            benchmark::RegisterBenchmark(("decodedLength" + name).c_str(), count, path, l);
            benchmark::RegisterBenchmark(("decode" + name).c_str(), decodeWith, path, l, 0);
            benchmark::RegisterBenchmark(("read 1.5 MiB" + name).c_str(), decodeWith, path, l,
                                         piece);
        }
        benchmark::RegisterBenchmark(("base64::decode" + layout).c_str(), wholeDecode, l);
        benchmark::RegisterBenchmark(("QByteArray::fromBase64" + layout).c_str(), qtFromBase64, l);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
