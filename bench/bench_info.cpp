// `qorvel-tessaline --info` on a picture of --mib MiB (16) of random
// bytes, as a photo is, against what the same two numbers cost from the
// tools: `gzip -9 -c URI | wc -c` and `brotli -q 11 -c URI | wc -c`, run
// one after the other on the picture's data URI in a file; in turn, --pairs
// times (5), with the medians and the median of the pairs' ratios, and
// --info's peak resident memory. Then --info on a sparse file of 1 GiB,
// which is not compressed.
//
//   build/bench/bench_info [--mib 16] [--pairs 5] [--program PATH]

#include "bench/commandruns.h"
#include "bench/median.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[])
{
    const RunOptions options = readRunOptions(argc, argv, {TESSALINE_PROGRAM, 16, 5});
    const std::string &program = options.program;
    const std::string dir = makeRunFolder("bench_info");
    const std::string picture = dir + "/picture.png";
    const std::string uri = dir + "/uri.txt";
    // The picture, and its data URI beside it, as coreutils' base64 makes it.
    writeRandomFile(picture, options.mib);
    const std::string command =
        "(printf 'data:image/png;base64,'; base64 -w0 '" + picture + "') > '" + uri + "'";
    if (std::system(command.c_str()) != 0)
        die("base64");

    std::vector<double> ours, theirs, ratios;
    long peakKiB = 0;
    for (int pair = 0; pair < options.pairs; ++pair) {
        const Run info = successfulRun({program, "--info", picture});
        const Run gzip = successfulRun({"sh", "-c", "gzip -9 -c \"$0\" | wc -c", uri});
        const Run brotli = successfulRun({"sh", "-c", "brotli -q 11 -c \"$0\" | wc -c", uri});
        const double tools = gzip.seconds + brotli.seconds;
        ours.push_back(info.seconds);
        theirs.push_back(tools);
        ratios.push_back(info.seconds / tools);
        peakKiB = std::max(peakKiB, info.peakKiB);
        std::printf("pair %d: --info %.2f s (peak %.1f MiB); gzip -9 %.2f s + brotli -q 11 %.2f s "
                    "= %.2f s; ratio %.2f\n",
                    pair + 1, info.seconds, info.peakKiB / 1024.0, gzip.seconds, brotli.seconds,
                    tools, info.seconds / tools);
    }
    std::printf("%ld MiB picture, medians of %d: --info %.2f s, gzip + brotli %.2f s, median "
                "ratio %.2f; peak resident memory of --info %.1f MiB\n",
                options.mib, options.pairs, median(ours), median(theirs), median(ratios),
                peakKiB / 1024.0);

    const std::string sparse = dir + "/sparse.png";
    writeSparseFile(sparse, 1L << 30);
    const Run huge = successfulRun({program, "--info", sparse});
    std::printf("1 GiB sparse file: --info %.0f ms, peak resident memory %.1f MiB\n",
                huge.seconds * 1000, huge.peakKiB / 1024.0);

    unlink(sparse.c_str());
    unlink(uri.c_str());
    unlink(picture.c_str());
    rmdir(dir.c_str());
    return 0;
}
