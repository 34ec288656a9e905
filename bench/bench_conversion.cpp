// The whole conversion as the converter window does it once a file is
// chosen (read, encode, compose the HTML form, set the text box, write
// "a.htm"), next to `base64 -w0 FILE > out` from coreutils on the same
// file, and the conversion's peak memory above the idle program.

#include "benchsupport.h"
#include "unit1.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

QTemporaryDir &workDirectory()
{
    static QTemporaryDir directory;
    return directory;
}

// Two picture files of `size` bytes that differ in their last byte, so
// that converting them in turn always changes the text.
QString pictureFile(std::int64_t size, int which)
{
    static std::map<std::pair<std::int64_t, int>, QString> made;
    QString &path = made[{size, which}];
    if (path.isEmpty()) {
        path = workDirectory().filePath(QStringLiteral("picture-%1-%2.jpg").arg(size).arg(which));
        QByteArray bytes = randomBytes(size);
        bytes[bytes.size() - 1] = char(which);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    return path;
}

// The converter window, started in the work directory, where it writes "a.htm".
std::unique_ptr<TForm1> makeConverter()
{
    const QString home = QDir::currentPath();
    QDir::setCurrent(workDirectory().path());
    auto form = std::make_unique<TForm1>();
    QDir::setCurrent(home);
    return form;
}

void conversion(benchmark::State &state)
{
    const QString files[2] = {pictureFile(state.range(0), 0), pictureFile(state.range(0), 1)};
    const auto form = makeConverter();
    int which = 0;
    for (auto _ : state) {
        form->openPicture(files[which]);
        which = 1 - which;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void coreutilsBase64(benchmark::State &state)
{
    const QString command = QStringLiteral("base64 -w0 '%1' > '%2'")
                                .arg(pictureFile(state.range(0), 0),
                                     workDirectory().filePath(QStringLiteral("base64.out")));
    const QByteArray shell = command.toLocal8Bit();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(shell.constData()) != 0)
            state.SkipWithError("base64 failed");
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name)))
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toLongLong() *
                   1024;
    }
    return -1;
}

// Peak resident memory of one conversion in a fresh window, above the
// window's own before it, as a multiple of the file's size.
void peakMemory(benchmark::State &state)
{
    const QString file = pictureFile(state.range(0), 0);
    for (auto _ : state) {
        const auto form = makeConverter();
        const qint64 idle = statusField("VmRSS:");
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
            state.SkipWithError("cannot reset the peak of resident memory");
            break;
        }
        clear.close();
        form->openPicture(file);
        const qint64 peak = statusField("VmHWM:");
        state.counters["idle_MiB"] = double(idle) / (1 << 20);
        state.counters["peak_above_idle_MiB"] = double(peak - idle) / (1 << 20);
        state.counters["peak_above_idle_per_file_size"] =
            double(peak - idle) / double(state.range(0));
    }
}

const bool registered = [] {
    for (const std::int64_t size : benchmarkSizes) {
        benchmark::RegisterBenchmark("conversion", conversion)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("coreutils base64 -w0", coreutilsBase64)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("peak memory", peakMemory)
        ->Arg(benchmarkSizes[3])
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarksWithApplication(argc, argv);
}
