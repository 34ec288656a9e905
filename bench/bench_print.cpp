// `qorvel-tessaline --print` as a script runs it, against coreutils'
// `base64 -w0`: a file of --mib MiB (100) printed into a new file, the two
// commands in turn, --pairs times (9); the medians and the median of the
// pairs' ratios. Then the peak resident memory of --print on a sparse file
// of 1 GiB, its form sent to /dev/null.
//
//   build/bench/bench_print [--mib 100] [--pairs 9] [--program PATH]

#include "bench/commandruns.h"
#include "bench/median.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char *argv[])
{
    const RunOptions options = readRunOptions(argc, argv, {TESSALINE_PROGRAM, 100, 9});
    const std::string &program = options.program;
    const std::string dir = makeRunFolder("bench_print");
    const std::string picture = dir + "/picture.png";
    writeRandomFile(picture, options.mib);

    std::vector<double> ours, theirs, ratios;
    for (int pair = 0; pair < options.pairs; ++pair) {
        const std::string first = dir + "/print.out";
        const std::string second = dir + "/base64.out";
        const Run print = successfulRun({program, "--print", picture}, "/dev/null", first);
        const Run base64 = successfulRun({"base64", "-w0", picture}, "/dev/null", second);
        unlink(first.c_str());
        unlink(second.c_str());
        ours.push_back(print.seconds * 1000);
        theirs.push_back(base64.seconds * 1000);
        ratios.push_back(print.seconds / base64.seconds);
        std::printf("pair %d: --print %.1f ms (peak %ld KiB), base64 -w0 %.1f ms, ratio %.2f\n",
                    pair + 1, print.seconds * 1000, print.peakKiB, base64.seconds * 1000,
                    print.seconds / base64.seconds);
    }
    std::printf("%ld MiB into a new file, medians of %d: --print %.1f ms, base64 -w0 %.1f ms, "
                "median ratio %.2f\n",
                options.mib, options.pairs, median(ours), median(theirs), median(ratios));

    const std::string sparse = dir + "/sparse.png";
    writeSparseFile(sparse, 1L << 30);
    const Run huge = successfulRun({program, "--print", sparse});
    std::printf("1 GiB sparse file to /dev/null: %.0f ms, peak resident memory %.1f MiB\n",
                huge.seconds * 1000, huge.peakKiB / 1024.0);

    unlink(sparse.c_str());
    unlink(picture.c_str());
    rmdir(dir.c_str());
    return 0;
}
