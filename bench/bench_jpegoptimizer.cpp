// The JPEG optimiser against jpegtran from Debian, run as a black box on
// copies, on the files given (bench/jpeg-set fetches real ones): per file
// and in total, our same-type result, jpegtran's with -copy all and with
// -copy none (both -optimize -progressive), and the best of the two, each
// output decoded with our decoder and counted as the original where it
// shows otherwise or is not smaller. Our CPU time beside jpegtran's
// wall time. With --peak FILE, only our optimisation of FILE and the
// process's peak memory; with --peak-made WIDTH HEIGHT, the same for a
// photo-like 4:2:0 picture of that size made as the suites make theirs.

#include "bench/commandruns.h"
#include "forms/picturetype.h"
#include "optimizer/jpegoptimizer.h"
#include "optimizer/optimizer.h"
#include "tests/jpegfixtures.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

QByteArray readAll(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        die(path.c_str());
    return file.readAll();
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Our optimisation of `original` alone, and the process's peak memory.
void peak(const char *name, const QByteArray &original)
{
    const double start = cpuSeconds();
    const FormatResult result = optimizeJpeg(original, {});
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %lld -> %lld bytes, %.2f s CPU, peak %ld MiB\n", name, qint64(original.size()),
                qint64(result.bytes ? result.bytes->size() : original.size()), cpuSeconds() - start,
                usage.ru_maxrss / 1024);
}

// What a tool's output counts as: its size where it shows as the original
// does and is smaller, else the original's.
qint64 counted(const QByteArray &original, const std::optional<PictureLook> &look,
               const QByteArray &output, bool *changed)
{
    const std::optional<PictureLook> back = decodeJpeg(output);
    *changed = !look || !back || !showsTheSame(*look, *back);
    if (*changed || output.size() >= original.size())
        return original.size();
    return output.size();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::string(argv[1]) == "--peak") {
        peak(argv[2], readAll(argv[2]));
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--peak-made") {
        JpegRecipe recipe;
        recipe.width = std::atoi(argv[2]);
        recipe.height = std::atoi(argv[3]);
        recipe.quality = 88;
        const QByteArray made = makeJpeg(recipe);
        peak((std::string(argv[2]) + " x " + argv[3]).c_str(), made);
        return 0;
    }
    const std::string folder = makeRunFolder("bench_jpegoptimizer");
    qint64 originals = 0, ours = 0, all = 0, none = 0, best = 0;
    double ourCpu = 0, allWall = 0, noneWall = 0;
    int changedAll = 0, changedNone = 0, oursBehind = 0, notJpeg = 0;
    std::printf("%-44s %10s %10s %10s %10s %10s  %s\n", "file", "original", "ours", "copy all",
                "copy none", "best tool", "ours kept");
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        const QByteArray original = readAll(path);
        // Documentation names a PNG .jpg now and then.
        if (pictureSubtypeOf(original) != "jpeg") {
            std::printf("%s: not a JPEG, left out\n", path.c_str());
            ++notJpeg;
            continue;
        }
        const std::optional<PictureLook> look = decodeJpeg(original);

        const double start = cpuSeconds();
        const FormatResult result = optimizeJpeg(original, {});
        ourCpu += cpuSeconds() - start;
        const QByteArray our = result.bytes ? *result.bytes : original;
        bool ourChanged = false;
        const qint64 ourSize = counted(original, look, our, &ourChanged);
        if (result.bytes && ourChanged) {
            std::fprintf(stderr, "%s: our result shows otherwise\n", path.c_str());
            return 1;
        }

        qint64 tools[2] = {};
        for (int copy = 0; copy < 2; ++copy) {
            const std::string out = folder + "/" + std::to_string(i) + (copy ? "-none" : "-all");
            const Run run = successfulRun(
                {"jpegtran", "-copy", copy ? "none" : "all", "-optimize", "-progressive", path},
                "/dev/null", out);
            bool changed = false;
            tools[copy] = counted(original, look, readAll(out), &changed);
            (copy ? noneWall : allWall) += run.seconds;
            (copy ? changedNone : changedAll) += changed;
            std::remove(out.c_str());
        }
        const qint64 bestTool = std::min(tools[0], tools[1]);
        originals += original.size();
        ours += ourSize;
        all += tools[0];
        none += tools[1];
        best += bestTool;
        oursBehind += ourSize > bestTool;
        const QString name = QFileInfo(QString::fromStdString(path)).fileName();
        std::printf("%-44s %10lld %10lld %10lld %10lld %10lld  %s%s\n", qPrintable(name.left(44)),
                    qint64(original.size()), ourSize, tools[0], tools[1], bestTool,
                    qPrintable(keptReasonText(result.reason)),
                    ourSize > bestTool ? "  BEHIND" : "");
    }
    rmdir(folder.c_str());
    const auto share = [originals](qint64 total) {
        return 100.0 * double(total) / double(originals);
    };
    std::printf("\n%d files, %lld bytes\n", argc - 1 - notJpeg, originals);
    std::printf("ours       %10lld  %6.2f %%  %.2f s CPU\n", ours, share(ours), ourCpu);
    std::printf("copy all   %10lld  %6.2f %%  %.2f s wall, %d shown otherwise\n", all, share(all),
                allWall, changedAll);
    std::printf("copy none  %10lld  %6.2f %%  %.2f s wall, %d shown otherwise\n", none, share(none),
                noneWall, changedNone);
    std::printf("best tool  %10lld  %6.2f %%\n", best, share(best));
    std::printf("files where ours is larger than the best tool's: %d\n", oursBehind);
    return 0;
}
