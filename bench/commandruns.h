#ifndef COMMANDRUNS_H
#define COMMANDRUNS_H

// What the measuring programs that time whole commands against the
// system's tools share (bench_print, bench_decode, bench_info): their
// options, their files, and a command run and timed. Header only and
// without Qt, as median.h.

#include <chrono>
#include <cstddef>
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

[[noreturn]] inline void die(const char *what)
{
    std::perror(what);
    std::exit(1);
}

// --mib, --pairs and --program, each over the default given.
struct RunOptions
{
    std::string program;
    long mib;
    int pairs;
};

inline RunOptions readRunOptions(int argc, char *argv[], RunOptions options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mib"))
            options.mib = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--pairs"))
            options.pairs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--program"))
            options.program = argv[i + 1];
    }
    return options;
}

// A new folder for the files a run makes: /tmp/NAME.XXXXXX.
inline std::string makeRunFolder(const std::string &name)
{
    std::string folder = "/tmp/" + name + ".XXXXXX";
    if (!mkdtemp(folder.data()))
        die("mkdtemp");
    return folder;
}

// `mib` MiB as random as a photo's bytes, the same on every run, the first
// of them `header`'s.
inline void writeRandomFile(const std::string &path, long mib, const std::string &header = {})
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        die("open");
    std::mt19937_64 random(42);
    std::vector<unsigned long long> block(1 << 17); // 1 MiB
    const std::size_t blockSize = block.size() * sizeof block[0];
    for (long i = 0; i < mib; ++i) {
        for (auto &word : block)
            word = random();
        if (i == 0)
            std::memcpy(block.data(), header.data(), header.size());
        if (write(fd, block.data(), blockSize) != ssize_t(blockSize))
            die("write");
    }
    close(fd);
}

// A file of `bytes` that takes no room on disk.
inline void writeSparseFile(const std::string &path, long bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, bytes) != 0)
        die("sparse file");
    close(fd);
}

struct Run
{
    double seconds;
    long peakKiB;
    // User and system time.
    double cpuSeconds;
    // Its exit status; -1 when a signal ended it.
    int status;
};

// Runs `arguments` with standard input from `input` and standard output
// into `output`, a new file unless it is /dev/null, and waits for it.
inline Run timedRun(const std::vector<std::string> &arguments,
                    const std::string &input = "/dev/null", const std::string &output = "/dev/null")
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
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {elapsed.count(), usage.ru_maxrss, cpu, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The same for a command that must succeed: the measuring stops when it
// does not.
inline Run successfulRun(const std::vector<std::string> &arguments,
                         const std::string &input = "/dev/null",
                         const std::string &output = "/dev/null")
{
    const Run run = timedRun(arguments, input, output);
    if (run.status != 0) {
        std::fprintf(stderr, "%s failed\n", arguments[0].c_str());
        std::exit(1);
    }
    return run;
}

#endif // COMMANDRUNS_H
