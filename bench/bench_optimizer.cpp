// The optimiser on a set of real pictures (bench/picture-set), beside the
// field's tools run as black boxes on copies: optipng -o7, zopflipng -m,
// advpng -z4, jpegtran, gifsicle -O3 and cwebp -lossless -exact -z 9. Each
// tool's output is decoded with the optimiser's own decoders and counted as
// the original where it does not show the same or is not smaller. Prints,
// per type, the totals of our two results beside each tool's and the best
// per file, the CPU times, and the set's make-up.
//
//   bench_optimizer [--set DIR] [--files] [--no-tools]
//   bench_optimizer --peak FILE     (the peak memory of one picture)
//   bench_optimizer --one-core FILE (the smallest result's wall time)

#include "bench/commandruns.h"
#include "forms/picturetype.h"
#include "optimizer/gifoptimizer.h"
#include "optimizer/jpegoptimizer.h"
#include "optimizer/optimizer.h"
#include "optimizer/pngoptimizer.h"
#include "optimizer/webpoptimizer.h"
#include "optimizer/zlibstreams.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>
#include <sched.h>

namespace {

// A path that cannot be opened goes to die() as its message, so the callers do no error handling
// of their own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        die(qPrintable(path));
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The destructor closes the file and so flushes it before runTool starts a command on it.
    QFile file(path);
    // A failed write returns -1 and a short one a smaller count; comparing with the full size
    // catches both.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        die(qPrintable(path));
}

// Decodes by what the bytes are, not by the file's name. It serves both the original and a tool's
// output, so runTool compares two looks made by the same decoders. An unsupported type gives
// nullopt, as a picture without a look.
std::optional<PictureLook> lookOf(const QByteArray &bytes)
{
    const QByteArray type = pictureSubtypeOf(bytes);
    if (type == "png")
        return decodePng(bytes);
    if (type == "jpeg")
        return decodeJpeg(bytes);
    if (type == "gif")
        return decodeGif(bytes);
    if (type == "webp")
        return decodeWebp(bytes);
    return std::nullopt;
}

// Optimises within the given type, which the caller has already detected from the same bytes. Any
// other type comes back as kept, and measureSet then counts the original's size where the result
// holds no bytes.
FormatResult sameTypeOf(const QByteArray &bytes, const QByteArray &type)
{
    const OptimizeControl control;
    if (type == "png")
        return optimizePng(bytes, control);
    if (type == "jpeg")
        return optimizeJpeg(bytes, control);
    if (type == "gif")
        return optimizeGif(bytes, control);
    if (type == "webp")
        return optimizeWebp(bytes, control);
    return FormatResult::kept(KeptReason::UnsupportedType);
}

struct Tool
{
    // Also the key of the per-tool maps in Totals, so two rows with one name would be added
    // together.
    const char *name;
    // The types it is run on, and whether its output keeps the type.
    std::vector<QByteArray> types;
    // False keeps the tool out of the best same-type figure; it still competes in the best of all
    // tools.
    bool sameType;
    // Its command line, IN and OUT standing for the files.
    std::vector<std::string> command;
    // Whether it rewrites IN in place rather than writing OUT.
    bool inPlace = false;
};

const std::vector<Tool> &tools()
{
    // Built once, on the first call. Rows that leave out the last value write OUT; only advpng's
    // sets inPlace.
    static const std::vector<Tool> all = {
        {"optipng -o7", {"png"}, true, {"optipng", "-quiet", "-o7", "-out", "OUT", "IN"}},
        {"zopflipng -m", {"png"}, true, {"zopflipng", "-m", "-y", "IN", "OUT"}},
        {"advpng -z4", {"png"}, true, {"advpng", "-q", "-z", "-4", "IN"}, true},
        {"jpegtran",
         {"jpeg"},
         true,
         {"jpegtran", "-copy", "all", "-optimize", "-progressive", "-outfile", "OUT", "IN"}},
        {"gifsicle -O3", {"gif"}, true, {"gifsicle", "-O3", "IN", "-o", "OUT"}},
        {"cwebp -lossless -exact -z 9",
         {"png", "gif", "webp"},
         false,
         {"cwebp", "-quiet", "-lossless", "-exact", "-z", "9", "IN", "-o", "OUT"}},
    };
    return all;
}

struct ToolResult
{
    // The size to count, which is the original's unless the tool's output was proven.
    qint64 bytes = 0;
    double cpu = 0;
    bool ran = false;
    // Set only where the output was smaller and showed the same as the original.
    bool proven = false;
};

// The tool on a copy; its output's bytes where it shows as the original
// does and is smaller, else the original's.
ToolResult runTool(const Tool &tool, const QString &path, const QByteArray &bytes,
                   const std::optional<PictureLook> &look, const QString &scratch)
{
    ToolResult result;
    // Starting from the original's size makes each early return below count as no gain: a
    // 1000-byte picture that a tool turns into 1200 bytes still counts as 1000.
    result.bytes = bytes.size();
    const QString in = scratch + "/in." + QFileInfo(path).suffix();
    const QString out = scratch + "/out";
    QFile::remove(in);
    // The name is shared by all tools and pictures. A leftover from an earlier run would pass the
    // existence check below and be taken for this tool's output.
    QFile::remove(out);
    // The tool gets a copy, so one that rewrites its input leaves the picture set as it was.
    writeFile(in, bytes);
    std::vector<std::string> arguments;
    // IN and OUT are replaced only where they are a whole argument, not inside a longer one.
    for (const std::string &argument : tool.command) {
        arguments.push_back(argument == "IN"    ? in.toStdString()
                            : argument == "OUT" ? out.toStdString()
                                                : argument);
    }
    const Run run = timedRun(arguments);
    result.ran = true;
    // Stored before the checks, so the time of a run whose output is rejected still counts.
    result.cpu = run.cpuSeconds;
    const QString made = tool.inPlace ? in : out;
    if (run.status != 0 || !QFileInfo::exists(made))
        return result;
    const QByteArray output = readFile(made);
    // The cheap size test comes before the decoding. Without a look of the original nothing can be
    // proven, so its size stands.
    if (output.size() >= bytes.size() || !look)
        return result;
    const std::optional<PictureLook> back = lookOf(output);
    if (back && showsTheSame(*look, *back)) {
        result.bytes = output.size();
        result.proven = true;
    }
    return result;
}

// The sums for one detected type. A result that saves nothing is added at the original's size, so
// each byte total covers the same files as `original` and can be divided by it.
struct Totals
{
    int files = 0;
    qint64 original = 0;
    qint64 sameType = 0;
    qint64 smallest = 0;
    double sameTypeCpu = 0;
    double wholeCpu = 0;
    qint64 bestSameTypeTool = 0;
    qint64 bestAnyTool = 0;
    // This map and the next two gain their keys together in measureSet; printTotals relies on
    // that.
    std::map<std::string, qint64> toolBytes;
    std::map<std::string, double> toolCpu;
    std::map<std::string, int> toolProven;
    std::map<std::string, int> kept;
    std::map<QString, int> categories;
    int animated = 0;
    int colourStated = 0;
    int oriented = 0;
};

void printTotals(const QByteArray &type, const Totals &t)
{
    // The part of the original bytes that is left, so lower is better: 750 of 1000 bytes prints as
    // 0.7500.
    const auto share = [&](qint64 bytes) { return double(bytes) / double(t.original); };
    std::printf("\n== %s: %d files, %lld bytes\n", type.constData(), t.files,
                (long long)t.original);
    std::printf("   set:");
    for (const auto &[category, count] : t.categories)
        std::printf(" %s %d", qPrintable(category), count);
    std::printf("; animated %d, colour stated %d, EXIF orientation %d\n", t.animated,
                t.colourStated, t.oriented);
    std::printf("   %-34s %10s %7s %9s\n", "", "bytes", "share", "CPU s");
    std::printf("   %-34s %10lld %7.4f %9.2f\n", "ours, same type", (long long)t.sameType,
                share(t.sameType), t.sameTypeCpu);
    std::printf("   %-34s %10lld %7.4f %9.2f\n", "ours, smallest", (long long)t.smallest,
                share(t.smallest), t.wholeCpu);
    for (const auto &[name, bytes] : t.toolBytes) {
        // at() throws on a missing key, which cannot happen while the three tool maps are filled
        // side by side.
        std::printf("   %-34s %10lld %7.4f %9.2f  (%d proven)\n", name.c_str(), (long long)bytes,
                    share(bytes), t.toolCpu.at(name), t.toolProven.at(name));
    }
    // Where no tool ran on this type, the best figures are just the original's total, so their
    // rows are left out.
    if (!t.toolBytes.empty()) {
        std::printf("   %-34s %10lld %7.4f\n", "best same-type tool per file",
                    (long long)t.bestSameTypeTool, share(t.bestSameTypeTool));
        std::printf("   %-34s %10lld %7.4f\n", "best of all tools per file",
                    (long long)t.bestAnyTool, share(t.bestAnyTool));
    }
    std::printf("   kept:");
    for (const auto &[reason, count] : t.kept)
        std::printf(" \"%s\" %d", reason.c_str(), count);
    std::printf("\n");
}

// Walks the set once, measuring each picture with our optimiser and then with the tools for its
// type, and gathers the sums by type. The tables are printed only after the last picture.
int measureSet(const QString &setDir, bool perFile, bool withTools)
{
    QStringList paths;
    QDirIterator it(setDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // QDirIterator promises no order; sorting keeps the --files rows comparable between runs.
    paths.sort();
    const QString scratch = QString::fromStdString(makeRunFolder("bench_optimizer"));
    std::map<QByteArray, Totals> byType;
    for (const QString &path : paths) {
        // The category is the folder directly holding the file: DIR/photos/a.png counts under
        // "photos", and a file directly in DIR under DIR's own name.
        const QString category = QFileInfo(path).dir().dirName();
        if (category == "large" || category == "one-core")
            continue;
        const QByteArray bytes = readFile(path);
        const QByteArray type = pictureSubtypeOf(bytes);
        // Creates the type's totals on first sight. A std::map keeps its elements in place, so the
        // reference holds for the whole pass.
        Totals &t = byType[type];
        ++t.files;
        ++t.categories[category];
        t.original += bytes.size();
        const std::optional<PictureLook> look = lookOf(bytes);
        // A picture that does not decode still counts in files and bytes, but not in these three
        // traits.
        if (look) {
            t.animated += look->animated;
            t.colourStated += !look->colour.isSrgb();
            t.oriented += look->orientation != 1;
        }

        // Both CPU times come from this one starting reading, so nothing else costly should go
        // between the two optimiser calls.
        const double start = threadCpuSeconds();
        const FormatResult same = sameTypeOf(bytes, type);
        const double sameCpu = threadCpuSeconds() - start;
        const Optimization whole = optimizePicture(bytes);
        // Taking off the first share leaves the second call's: with a start of 10 s, a same-type
        // time of 2 s and a reading of 15 s now, it is 3 s.
        const double wholeCpu = threadCpuSeconds() - start - sameCpu;
        const qint64 sameBytes = same.bytes ? same.bytes->size() : bytes.size();
        t.sameType += sameBytes;
        t.smallest += whole.smallest.bytes.size();
        t.sameTypeCpu += sameCpu;
        t.wholeCpu += wholeCpu;
        ++t.kept[keptReasonText(whole.keptReason).toStdString()];

        // The original is itself a candidate, so a best figure never exceeds it.
        qint64 bestSame = bytes.size();
        qint64 bestAny = bytes.size();
        if (withTools) {
            for (const Tool &tool : tools()) {
                if (std::find(tool.types.begin(), tool.types.end(), type) == tool.types.end())
                    continue;
                const ToolResult r = runTool(tool, path, bytes, look, scratch);
                t.toolBytes[tool.name] += r.bytes;
                t.toolCpu[tool.name] += r.cpu;
                t.toolProven[tool.name] += r.proven;
                if (tool.sameType)
                    bestSame = std::min(bestSame, r.bytes);
                // Takes in the same-type tools too, so bestAny is never above bestSame.
                bestAny = std::min(bestAny, r.bytes);
            }
        }
        // The best is chosen per picture before summing, so it can beat every single tool: with
        // sizes 60 and 90 from one and 80 and 70 from another, each totals 150 but the best totals
        // 130.
        t.bestSameTypeTool += bestSame;
        t.bestAnyTool += bestAny;
        if (perFile) {
            // The reason at the end of the row is the same-type result's, while the totals count
            // the reasons of the whole optimisation.
            std::printf("%-70s %9lld same %9lld smallest %9lld (%s) tools %9lld %9lld %6.2fs %s\n",
                        qPrintable(QDir(setDir).relativeFilePath(path)), (long long)bytes.size(),
                        (long long)sameBytes, (long long)whole.smallest.bytes.size(),
                        whole.smallest.subtype.isEmpty() ? "original"
                                                         : whole.smallest.subtype.constData(),
                        (long long)bestSame, (long long)bestAny, sameCpu,
                        qPrintable(keptReasonText(same.reason)));
            // Shows each row at once, even when the output goes to a pipe or a file.
            std::fflush(stdout);
        }
    }
    for (const auto &[type, totals] : byType)
        printTotals(type, totals);
    QDir(scratch).removeRecursively();
    return 0;
}

// One picture's optimisation in this process, alone, for the peak memory
// its parent reads.
int optimizeOne(const QString &path)
{
    const QByteArray bytes = readFile(path);
    const Optimization result = optimizePicture(bytes);
    std::printf("%lld -> %lld (%s)\n", (long long)bytes.size(),
                (long long)result.smallest.bytes.size(),
                qPrintable(keptReasonText(result.keptReason)));
    return 0;
}

// Runs this program again with --optimize-one, so the peak is that of a process which handles one
// picture and none of the set. The child's status becomes the exit status.
int peakMemory(const char *self, const QString &path)
{
    const Run run = timedRun({self, "--optimize-one", path.toStdString()});
    // The peak arrives in KiB; 51200 prints as 50.0 MiB.
    std::printf("%s: %lld bytes, peak %.1f MiB, %.2f s wall, %.2f s CPU\n", qPrintable(path),
                (long long)QFileInfo(path).size(), double(run.peakKiB) / 1024, run.seconds,
                run.cpuSeconds);
    return run.status;
}

// The smallest result's wall time on one core, the median of five.
int oneCore(const QString &path)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    // Process id 0 means the caller. Threads started later inherit the mask, so this must come
    // before the first optimisation.
    sched_setaffinity(0, sizeof one, &one);
    // Read once, outside the timed part, so the clock covers the optimisation alone.
    const QByteArray bytes = readFile(path);
    std::vector<double> times;
    qint64 smallest = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        smallest = optimizePicture(bytes).smallest.bytes.size();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Index 2 is the middle of the five sorted times and must follow the loop's count. Times of
    // 0.9, 1.0, 1.1, 1.3 and 4.0 give 1.1, so one slow run does not shift it.
    std::printf("%s: %lld -> %lld bytes, median %.3f s on one core\n", qPrintable(path),
                (long long)bytes.size(), (long long)smallest, times[2]);
    return 0;
}

} // namespace

// The single-picture modes run as soon as they are met, so options after them are not read.
// Unknown arguments are passed over.
int main(int argc, char *argv[])
{
    QString setDir = "/tmp/tessaline-pictures";
    bool perFile = false;
    bool withTools = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        // Empty after the last argument, so an option that lacks its value is ignored and a
        // trailing --set keeps the default folder.
        const QString next = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        if (argument == "--set" && !next.isEmpty()) {
            setDir = next;
            // Steps over the folder's name so that it is not read as an option.
            ++i;
        } else if (argument == "--files") {
            perFile = true;
        } else if (argument == "--no-tools") {
            withTools = false;
        } else if (argument == "--peak" && !next.isEmpty()) {
            return peakMemory(argv[0], next);
        } else if (argument == "--optimize-one" && !next.isEmpty()) {
            // The mode peakMemory starts in its child process.
            return optimizeOne(next);
        } else if (argument == "--one-core" && !next.isEmpty()) {
            return oneCore(next);
        }
    }
    return measureSet(setDir, perFile, withTools);
}
