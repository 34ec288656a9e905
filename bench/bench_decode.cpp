// `qorvel-tessaline --decode -o NEW` as a script runs it, against
// coreutils' `base64 -d > NEW`: --mib MiB (150) of bare Base64, then the
// same picture's HTML form inside a page, each decoded into a new file, the
// two commands in turn, --pairs times (9); the medians, the median of the
// pairs' ratios and --decode's peak resident memory. Then --decode from a
// pipe of 1 GiB of Base64, and of NUL bytes, which it refuses at once.
//
//   build/bench/bench_decode [--mib 150] [--pairs 9] [--program PATH]

#include "bench/median.h"

#include <algorithm>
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
    int status;
};

// Runs `arguments` with standard input from `input` and standard output
// into `output`, a new file unless it is /dev/null.
Result timed(const std::vector<std::string> &arguments, const std::string &input,
             const std::string &output)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int flags = output == "/dev/null" ? O_WRONLY : O_WRONLY | O_CREAT | O_EXCL;
        const int out = open(output.c_str(), flags, 0644);
        if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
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
    return {elapsed.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

void writeAll(int fd, const std::string &bytes)
{
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        die("write");
}

// The picture, its bare Base64 and its HTML form in a page.
void writeTexts(const std::string &picture, const std::string &bare, const std::string &page,
                long mib)
{
    const long bytes = mib * 3 / 4 * (1L << 20);
    const int fd = open(picture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        die("open");
    // A PNG's signature, then bytes as random as a photo's.
    std::mt19937_64 random(42);
    std::vector<unsigned long long> block(1 << 17);
    for (long written = 0; written < bytes; written += 1L << 20) {
        for (auto &word : block)
            word = random();
        if (written == 0)
            std::memcpy(block.data(), "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        if (write(fd, block.data(), 1 << 20) < 0)
            die("write");
    }
    close(fd);
    if (std::system(("base64 -w0 '" + picture + "' > '" + bare + "'").c_str()) != 0)
        die("base64");
    const int out = open(page.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        die("open");
    writeAll(out, "<!DOCTYPE html>\n<html><body>\n<p>A picture:</p>\n"
                  "<img alt=\"picture\" src=\"data:image/png;base64,");
    close(out);
    if (std::system(("cat '" + bare + "' >> '" + page + "'").c_str()) != 0)
        die("cat");
    const int tail = open(page.c_str(), O_WRONLY | O_APPEND);
    writeAll(tail, "\">\n</body></html>\n");
    close(tail);
}

void compare(const std::string &program, const std::string &what, const std::string &text,
             const std::string &bare, const std::string &dir, int pairs)
{
    std::vector<double> ours, theirs, ratios;
    long peakKiB = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        const std::string first = dir + "/decoded.out";
        const std::string second = dir + "/base64.out";
        const Result decode =
            timed({program, "--decode", "-o", first, text}, "/dev/null", "/dev/null");
        // base64 -d reads only bare Base64: the page's picture is measured
        // against it decoding the same picture's Base64 alone.
        const Result base64 = timed({"base64", "-d", bare}, "/dev/null", second);
        unlink(first.c_str());
        unlink(second.c_str());
        if (decode.status != 0 || base64.status != 0)
            die("a command failed");
        ours.push_back(decode.seconds * 1000);
        theirs.push_back(base64.seconds * 1000);
        ratios.push_back(decode.seconds / base64.seconds);
        peakKiB = std::max(peakKiB, decode.peakKiB);
        std::printf("%s, pair %d: --decode %.1f ms (peak %.1f MiB), base64 -d %.1f ms, ratio "
                    "%.2f\n",
                    what.c_str(), pair + 1, decode.seconds * 1000, decode.peakKiB / 1024.0,
                    base64.seconds * 1000, decode.seconds / base64.seconds);
    }
    std::printf("%s into a new file, medians of %d: --decode %.1f ms, base64 -d %.1f ms, median "
                "ratio %.2f, peak %.1f MiB\n",
                what.c_str(), pairs, median(ours), median(theirs), median(ratios),
                peakKiB / 1024.0);
}

} // namespace

int main(int argc, char *argv[])
{
    std::string program = TESSALINE_PROGRAM;
    long mib = 150;
    int pairs = 9;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--pairs"))
            pairs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--program"))
            program = argv[i + 1];
    }
    char folder[] = "/tmp/bench_decode.XXXXXX";
    if (!mkdtemp(folder))
        die("mkdtemp");
    const std::string dir = folder;
    const std::string picture = dir + "/picture.png";
    const std::string bare = dir + "/picture.b64";
    const std::string page = dir + "/page.html";
    writeTexts(picture, bare, page, mib);

    compare(program, "bare", bare, bare, dir, pairs);
    compare(program, "page", page, bare, dir, pairs);

    const Result piped =
        timed({"sh", "-c",
               "(printf iVBORw0KGgoAAAANSUhEUg; head -c 1073741824 /dev/zero | tr '\\0' A) | "
               "\"$0\" --decode",
               program},
              "/dev/null", "/dev/null");
    std::printf("1 GiB of Base64 from a pipe to /dev/null: %.0f ms, peak resident memory of the "
                "pipeline's largest %.1f MiB\n",
                piped.seconds * 1000, piped.peakKiB / 1024.0);
    const Result zeros = timed({program, "--decode"}, "/dev/zero", "/dev/null");
    std::printf("--decode < /dev/zero: status %d after %.0f ms, peak %.1f MiB\n", zeros.status,
                zeros.seconds * 1000, zeros.peakKiB / 1024.0);

    unlink(page.c_str());
    unlink(bare.c_str());
    unlink(picture.c_str());
    rmdir(dir.c_str());
    return 0;
}
