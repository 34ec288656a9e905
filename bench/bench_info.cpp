// `qorvel-tessaline --info` on a picture of --mib MiB (16) of random
// bytes, as a photo is, against what the same two numbers cost from the
// tools: `gzip -9 -c URI | wc -c` and `brotli -q 11 -c URI | wc -c`, run
// one after the other on the picture's data URI in a file; in turn, --pairs
// times (5), with the medians and the median of the pairs' ratios, and
// --info's peak resident memory. Then --info on a sparse file of 1 GiB,
// which is not compressed.
//
//   build/bench/bench_info [--mib 16] [--pairs 5] [--program PATH]

#include "bench/median.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void die(const char *what)
{
    std::perror(what);
    std::exit(1);
}

struct Result
{
    double seconds;
    long peakKiB;
};

// Runs `arguments`, its output thrown away, and waits for it.
Result timed(const std::vector<std::string> &arguments)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        const int fd = open("/dev/null", O_WRONLY);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(126);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        die("wait4");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", arguments[0].c_str());
        std::exit(1);
    }
    return {elapsed.count(), usage.ru_maxrss};
}

void writeAll(int fd, const void *data, std::size_t size)
{
    if (write(fd, data, size) != ssize_t(size))
        die("write");
}

// The picture, and its data URI beside it, as coreutils' base64 makes it.
void writePicture(const std::string &path, const std::string &uri, long mib)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        die("open");
    std::mt19937_64 random(42);
    std::vector<unsigned long long> block(1 << 17); // 1 MiB
    for (long i = 0; i < mib; ++i) {
        for (auto &word : block)
            word = random();
        writeAll(fd, block.data(), block.size() * sizeof block[0]);
    }
    close(fd);
    const std::string command =
        "(printf 'data:image/png;base64,'; base64 -w0 '" + path + "') > '" + uri + "'";
    if (std::system(command.c_str()) != 0)
        die("base64");
}

} // namespace

int main(int argc, char *argv[])
{
    std::string program = TESSALINE_PROGRAM;
    long mib = 16;
    int pairs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--pairs"))
            pairs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--program"))
            program = argv[i + 1];
    }
    char folder[] = "/tmp/bench_info.XXXXXX";
    if (!mkdtemp(folder))
        die("mkdtemp");
    const std::string dir = folder;
    const std::string picture = dir + "/picture.png";
    const std::string uri = dir + "/uri.txt";
    writePicture(picture, uri, mib);

    std::vector<double> ours, theirs, ratios;
    long peakKiB = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        const Result info = timed({program, "--info", picture});
        const Result gzip = timed({"sh", "-c", "gzip -9 -c \"$0\" | wc -c", uri});
        const Result brotli = timed({"sh", "-c", "brotli -q 11 -c \"$0\" | wc -c", uri});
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
                mib, pairs, median(ours), median(theirs), median(ratios), peakKiB / 1024.0);

    const std::string sparse = dir + "/sparse.png";
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, 1L << 30) != 0)
        die("sparse file");
    close(fd);
    const Result huge = timed({program, "--info", sparse});
    std::printf("1 GiB sparse file: --info %.0f ms, peak resident memory %.1f MiB\n",
                huge.seconds * 1000, huge.peakKiB / 1024.0);

    unlink(sparse.c_str());
    unlink(uri.c_str());
    unlink(picture.c_str());
    rmdir(dir.c_str());
    return 0;
}
