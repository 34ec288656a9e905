// Enter to "a.htm" in the real program, as a user meets it, against
// coreutils' `base64 -w0 FILE > new` on the same file, in turns.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_program_conversion \
//       [--program PATH] [--mib N] [--pairs N] [--no-wm] [--hold]
//
// Each pair starts the program (build/qorvel-tessaline unless --program)
// in a new empty directory on the X display, with a window manager
// (openbox) unless --no-wm, and waits until its browser's engine has
// started and gone idle: the program and its helper processes use no CPU
// for half a second. It then opens the file dialog with Enter on
// "打开图片", types the picture's path with xdotool and waits until the
// program is idle again. The clock starts when Enter goes to the X server
// (XTEST, from this process) and stops when "a.htm" takes its place in the
// directory (inotify). The program is then closed, and `base64 -w0 FILE >
// new`, into a file that does not exist yet, is timed through the shell.
// It prints every pair with the program's page faults during the
// conversion (from /proc/PID/stat), the medians of 9 (or --pairs) and the
// median of the ratios.
//
// --hold prints the program's process id before each Enter and waits for a
// line on standard input, so that a profiler can be attached.

#include "bench/median.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef TESSALINE_PROGRAM
#define TESSALINE_PROGRAM "qorvel-tessaline"
#endif

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void sleepMs(int ms)
{
    const timespec t{ms / 1000, long(ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

[[noreturn]] void die(const std::string &why)
{
    std::fprintf(stderr, "bench_program_conversion: %s\n", why.c_str());
    std::exit(1);
}

// Runs `command` through the shell; its standard output, trimmed.
std::string shell(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The process ids under `pid`, itself included.
std::vector<pid_t> processTree(pid_t pid)
{
    std::vector<pid_t> tree{pid};
    for (std::size_t at = 0; at < tree.size(); ++at) {
        std::ifstream children("/proc/" + std::to_string(tree[at]) + "/task/" +
                               std::to_string(tree[at]) + "/children");
        pid_t child;
        while (children >> child)
            tree.push_back(child);
    }
    return tree;
}

// Fields of /proc/PID/stat, counted from 1 as in proc(5).
std::vector<std::string> statFields(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    std::vector<std::string> fields{"", "pid", "comm"};
    if (close == std::string::npos)
        return {};
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    return fields;
}

// Clock ticks of CPU the process tree has used.
long long treeCpu(pid_t pid)
{
    long long ticks = 0;
    for (const pid_t member : processTree(pid)) {
        const std::vector<std::string> fields = statFields(member);
        if (fields.size() > 15)
            ticks += std::stoll(fields[14]) + std::stoll(fields[15]);
    }
    return ticks;
}

// Waits until the tree has used no CPU for `quietMs`; false after `limitMs`.
bool waitIdle(pid_t pid, int quietMs, int limitMs)
{
    const double end = now() + limitMs;
    long long last = treeCpu(pid);
    double quietSince = now();
    while (now() < end) {
        sleepMs(50);
        const long long cpu = treeCpu(pid);
        if (cpu != last) {
            last = cpu;
            quietSince = now();
        } else if (now() - quietSince >= quietMs) {
            return true;
        }
    }
    return false;
}

bool engineStarted(pid_t pid)
{
    for (const pid_t member : processTree(pid)) {
        std::ifstream comm("/proc/" + std::to_string(member) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("QtWebEngineProc", 0) == 0)
            return true;
    }
    return false;
}

// The window manager has taken the screen: the root window names a check
// window that names itself.
bool windowManagerReady()
{
    const std::string root = shell("xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    const std::size_t hash = root.rfind("# ");
    if (hash == std::string::npos)
        return false;
    const std::string check = root.substr(hash + 2);
    const std::string self =
        shell("xprop -id " + check + " -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    return self.size() >= check.size() &&
           self.compare(self.size() - check.size(), check.size(), check) == 0;
}

class Display
{
public:
    Display()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            die("no X display; run under xvfb-run");
        const xcb_query_extension_reply_t *xtest =
            xcb_get_extension_data(m_connection, &xcb_test_id);
        if (!xtest || !xtest->present)
            die("the X server has no XTEST extension");
        m_return = keycodeOf(0xff0d); // XK_Return
        if (m_return == 0)
            die("no key for Return in the keyboard map");
    }
    ~Display() { xcb_disconnect(m_connection); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // Presses and releases Return; the time the press left for the server.
    double pressReturn()
    {
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, m_return, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        const double sent = now();
        xcb_flush(m_connection);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, m_return, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        xcb_flush(m_connection);
        return sent;
    }

private:
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count),
            nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        xcb_keycode_t found = 0;
        for (int code = 0; code < count && found == 0; ++code) {
            for (int column = 0; column < reply->keysyms_per_keycode; ++column) {
                if (syms[code * reply->keysyms_per_keycode + column] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + code);
                    break;
                }
            }
        }
        std::free(reply);
        return found;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_keycode_t m_return = 0;
};

pid_t launch(const std::string &program, const std::string &directory)
{
    const pid_t pid = fork();
    if (pid < 0)
        die("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("QT_QPA_PLATFORM");
        if (geteuid() == 0)
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

void stop(pid_t pid)
{
    kill(-pid, SIGTERM);
    const double end = now() + 10000;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (now() > end) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        sleepMs(20);
    }
    // Helpers that outlive it, in its group.
    kill(-pid, SIGKILL);
}

struct Faults
{
    long long minor = 0;
    long long major = 0;
};

Faults faultsOf(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid);
    if (fields.size() <= 12)
        return {};
    return {std::stoll(fields[10]), std::stoll(fields[12])};
}

// Milliseconds from Enter until "a.htm" takes its place, and the faults the
// program took meanwhile.
struct Sample
{
    double ms = -1;
    Faults faults;
};

Sample convert(Display &display, const std::string &program, const std::string &picture,
               const std::string &directory, bool hold)
{
    const pid_t pid = launch(program, directory);
    const auto window = shell("xdotool search --sync --onlyvisible --name '^Qorvel-Tessaline 1.0$' "
                              "2>/dev/null | head -n 1");
    if (window.empty())
        die("the program's window never came");
    // The engine comes to life once the window is painted, then warms up.
    const double limit = now() + 30000;
    while (!engineStarted(pid) && now() < limit)
        sleepMs(50);
    if (!engineStarted(pid) || !waitIdle(pid, 500, 30000))
        die("the browser's engine did not start and go idle");

    shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
    shell("xdotool key Return");
    const auto dialog =
        shell("xdotool search --sync --onlyvisible --name '^Open$' 2>/dev/null | head -n 1");
    if (dialog.empty())
        die("the file dialog never came");
    shell("xdotool windowactivate --sync " + dialog + " 2>/dev/null");
    shell("xdotool type --delay 2 " + quoted(picture));
    sleepMs(300);
    waitIdle(pid, 300, 10000);

    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, directory.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
        die("cannot watch the start-up directory");
    if (hold) {
        std::printf("program %d is ready; press Enter here to go on\n", int(pid));
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
    }
    Sample sample;
    const Faults before = faultsOf(pid);
    const double enter = display.pressReturn();
    alignas(inotify_event) char events[4096];
    double done = -1;
    while (done < 0) {
        pollfd ready{watch, POLLIN, 0};
        if (::poll(&ready, 1, 60000) <= 0)
            die("a.htm never came");
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->len > 0 && std::strcmp(event->name, "a.htm") == 0) {
                done = now();
                break;
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    const Faults after = faultsOf(pid);
    sample.ms = done - enter;
    sample.faults = {after.minor - before.minor, after.major - before.major};
    ::close(watch);
    stop(pid);
    return sample;
}

double base64IntoNewFile(const std::string &picture, const std::string &out)
{
    unlink(out.c_str());
    sync();
    const std::string command = "base64 -w0 " + quoted(picture) + " > " + quoted(out);
    const double start = now();
    if (std::system(command.c_str()) != 0)
        die("base64 failed");
    return now() - start;
}

void writePicture(const std::string &path, long long bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        die("cannot write " + path);
    std::mt19937_64 random(12345);
    std::vector<std::uint64_t> block(1 << 17);
    for (long long written = 0; written < bytes;) {
        for (auto &word : block)
            word = random();
        const long long n =
            std::min<long long>(bytes - written, static_cast<long long>(block.size() * 8));
        if (std::fwrite(block.data(), 1, std::size_t(n), file) != std::size_t(n))
            die("cannot write " + path);
        written += n;
    }
    std::fclose(file);
}

} // namespace

int main(int argc, char **argv)
{
    std::string program = TESSALINE_PROGRAM;
    long long mib = 100;
    int pairs = 9;
    bool windowManager = true;
    bool hold = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--mib" && i + 1 < argc)
            mib = std::atoll(argv[++i]);
        else if (arg == "--pairs" && i + 1 < argc)
            pairs = std::atoi(argv[++i]);
        else if (arg == "--no-wm")
            windowManager = false;
        else if (arg == "--hold")
            hold = true;
        else
            die("usage: bench_program_conversion [--program PATH] [--mib N] [--pairs N] [--no-wm] "
                "[--hold]");
    }
    std::signal(SIGPIPE, SIG_IGN);
    Display display;

    pid_t manager = 0;
    if (windowManager) {
        manager = fork();
        if (manager == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execlp("openbox", "openbox", static_cast<char *>(nullptr));
            _exit(127);
        }
        const double limit = now() + 30000;
        while (!windowManagerReady() && now() < limit)
            sleepMs(50);
        if (!windowManagerReady())
            die("the window manager never announced itself");
    }

    char scratchName[] = "/tmp/bench-program-XXXXXX";
    if (!mkdtemp(scratchName))
        die("cannot make a scratch directory");
    const std::string scratch = scratchName;
    const std::string picture = scratch + "/picture.jpg";
    writePicture(picture, mib << 20);

    std::printf("Enter -> a.htm in the real program, %lld MiB, against base64 -w0 FILE > new\n",
                mib);
    std::vector<double> programs, base64s, ratios;
    for (int pair = 1; pair <= pairs; ++pair) {
        const std::string directory = scratch + "/start-" + std::to_string(pair);
        mkdir(directory.c_str(), 0755);
        sync();
        const Sample sample = convert(display, program, picture, directory, hold);
        const double base64 = base64IntoNewFile(picture, scratch + "/new-" + std::to_string(pair));
        programs.push_back(sample.ms);
        base64s.push_back(base64);
        ratios.push_back(sample.ms / base64);
        std::printf("pair %d: program %.1f ms (faults: %lld minor, %lld major), base64 %.1f ms, "
                    "ratio %.2f\n",
                    pair, sample.ms, sample.faults.minor, sample.faults.major, base64,
                    ratios.back());
        std::fflush(stdout);
        shell("rm -rf " + quoted(directory) + " " +
              quoted(scratch + "/new-" + std::to_string(pair)));
    }
    std::printf("median: program %.1f ms, base64 %.1f ms, ratio of the pairs %.2f\n",
                median(programs), median(base64s), median(ratios));
    shell("rm -rf " + quoted(scratch));
    if (manager > 0) {
        kill(manager, SIGTERM);
        waitpid(manager, nullptr, 0);
    }
    return 0;
}
