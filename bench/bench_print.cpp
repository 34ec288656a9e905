// `qorvel-tessaline --print` as a script runs it, against coreutils'
// `base64 -w0`: a file of --mib MiB (100) printed into a new file, the two
// commands in turn, --pairs times (9); the medians and the median of the
// pairs' ratios. Then the peak resident memory of --print on a sparse file
// of 1 GiB, its form sent to /dev/null.
//
//   build/bench/bench_print [--mib 100] [--pairs 9] [--program PATH]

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

// Must directly follow the failed call, since perror reads errno and another library call could
// change it.
[[noreturn]] void die(const char *what)
{
    std::perror(what);
    std::exit(1);
}

struct Result
{
    double seconds;
    // wait4 reports ru_maxrss in KiB on Linux, so no conversion is done here.
    long peakKiB;
};

// Runs `arguments` with standard output written to `output`, a new file.
Result timed(const std::vector<std::string> &arguments, const std::string &output)
{
    // Read before fork, so the time covers process creation, program loading and exit as well as
    // the encoding.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        // O_EXCL makes open fail if the output already exists, so a run cannot overwrite an old
        // file; /dev/null always exists and needs plain O_WRONLY.
        const int flags = output == "/dev/null" ? O_WRONLY : O_WRONLY | O_CREAT | O_EXCL;
        const int fd = open(output.c_str(), flags, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(126);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        // execvp finds a bare name such as base64 through PATH and uses a name with a slash as it
        // is.
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips flushing the stdio buffers copied from the
        // parent, which could otherwise print earlier result lines twice.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child, whereas getrusage with RUSAGE_CHILDREN would give
    // the largest peak among all children so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        die("wait4");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Death by a signal counts as failure too, so a broken run ends the benchmark and never enters
    // the medians.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", arguments[0].c_str());
        std::exit(1);
    }
    return {elapsed.count(), usage.ru_maxrss};
}

void writeRandomFile(const std::string &path, long mib)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        die("open");
    // The fixed seed gives the same bytes on every run of the benchmark.
    std::mt19937_64 random(42);
    std::vector<unsigned long long> block(1 << 17); // 1 MiB
    for (long i = 0; i < mib; ++i) {
        for (auto &word : block)
            word = random();
        if (write(fd, block.data(), block.size() * sizeof block[0]) < 0)
            die("write");
    }
    close(fd);
}

} // namespace

int main(int argc, char *argv[])
{
    std::string program = TESSALINE_PROGRAM;
    long mib = 100;
    int pairs = 9;
    // Options are read as name and value two at a time; an unknown name is skipped with its value,
    // and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--pairs"))
            pairs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--program"))
            program = argv[i + 1];
    }
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/bench_print.XXXXXX";
    if (!mkdtemp(folder))
        die("mkdtemp");
    const std::string dir = folder;
    const std::string picture = dir + "/picture.png";
    writeRandomFile(picture, mib);

    std::vector<double> ours, theirs, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        const std::string first = dir + "/print.out";
        const std::string second = dir + "/base64.out";
        const Result print = timed({program, "--print", picture}, first);
        const Result base64 = timed({"base64", "-w0", picture}, second);
        // Both outputs must go before the next pair, which creates the same names with O_EXCL.
        unlink(first.c_str());
        unlink(second.c_str());
        ours.push_back(print.seconds * 1000);
        theirs.push_back(base64.seconds * 1000);
        // Dividing within a pair compares runs made close together: 150 ms against 120 ms gives
        // 1.25.
        ratios.push_back(print.seconds / base64.seconds);
        std::printf("pair %d: --print %.1f ms (peak %ld KiB), base64 -w0 %.1f ms, ratio %.2f\n",
                    pair + 1, print.seconds * 1000, print.peakKiB, base64.seconds * 1000,
                    print.seconds / base64.seconds);
    }
    std::printf("%ld MiB into a new file, medians of %d: --print %.1f ms, base64 -w0 %.1f ms, "
                "median ratio %.2f\n",
                mib, pairs, median(ours), median(theirs), median(ratios));

    const std::string sparse = dir + "/sparse.png";
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // ftruncate sets the length to 1073741824 bytes without writing data; the file reads as zeros.
    if (fd < 0 || ftruncate(fd, 1L << 30) != 0)
        die("sparse file");
    close(fd);
    const Result huge = timed({program, "--print", sparse}, "/dev/null");
    std::printf("1 GiB sparse file to /dev/null: %.0f ms, peak resident memory %.1f MiB\n",
                huge.seconds * 1000, huge.peakKiB / 1024.0);

    unlink(sparse.c_str());
    unlink(picture.c_str());
    // rmdir removes only an empty directory, so the files are unlinked first.
    rmdir(dir.c_str());
    return 0;
}
