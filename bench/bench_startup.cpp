// Launch to first paint: the converter against a minimal Qt Widgets window
// (bench/minimal_window.cpp), measured from outside the programs. An X
// client of its own watches the root window for the new top-level window
// with the expected title and takes the first damage to it after it is
// mapped as its first paint. The two start in turns, A B A B ..., each in a
// fresh process of its own, so that both meet the same load.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_startup [--runs N]
//
// It needs an X display with no window manager: a manager would reparent
// the windows into frames of its own.

#include "bench/median.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Program
{
    std::string label;
    std::string path;
    std::string title;
};

struct Times
{
    double mapped = 0; // milliseconds from launch
    double painted = 0;
};

template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> own(Reply *reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

class Watcher
{
public:
    Watcher()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            std::fprintf(stderr, "no X display; run under xvfb-run\n");
            std::exit(2);
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_query_extension_reply_t *damage =
            xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present) {
            std::fprintf(stderr, "the X server has no DAMAGE extension\n");
            std::exit(2);
        }
        m_damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;
        own(xcb_damage_query_version_reply(m_connection,
                                           xcb_damage_query_version(m_connection, 1, 1), nullptr));
        m_netWmName = atom("_NET_WM_NAME");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Watcher() { xcb_disconnect(m_connection); }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    // Starts `program` and waits for its window's first paint; the program
    // and everything it started are gone again when this returns.
    std::optional<Times> run(const Program &program, bool verbose)
    {
        drain();
        const double start = now();
        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            if (chdir(m_directory.c_str()) != 0)
                _exit(127);
            if (!verbose) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            char *const argv[] = {const_cast<char *>(program.path.c_str()), nullptr};
            execv(argv[0], argv);
            _exit(127);
        }
        setpgid(child, child);

        std::optional<Times> times = watch(program.title, start);
        stop(child);
        return times;
    }

    void setDirectory(std::string directory) { m_directory = std::move(directory); }

private:
    xcb_atom_t atom(const char *name)
    {
        auto reply = own(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : XCB_ATOM_NONE;
    }

    std::string title(xcb_window_t window)
    {
        for (const xcb_atom_t property : {m_netWmName, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            auto reply =
                own(xcb_get_property_reply(m_connection,
                                           xcb_get_property(m_connection, 0, window, property,
                                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                           nullptr));
            if (reply && xcb_get_property_value_length(reply.get()) > 0)
                return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                   std::size_t(xcb_get_property_value_length(reply.get())));
        }
        return {};
    }

    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    std::optional<Times> watch(const std::string &wanted, double start)
    {
        // Every new top-level window gets a damage object as soon as it is
        // created, before it can be mapped and painted.
        std::map<xcb_window_t, double> mappedAt;
        xcb_window_t target = XCB_NONE;
        Times times;
        const int fd = xcb_get_file_descriptor(m_connection);
        while (now() - start < 60000) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
            if (!event) {
                if (xcb_connection_has_error(m_connection))
                    return std::nullopt;
                pollfd readable{fd, POLLIN, 0};
                poll(&readable, 1, 100);
                continue;
            }
            const double at = now() - start;
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (created->parent == m_root) {
                    xcb_damage_create(m_connection, xcb_generate_id(m_connection), created->window,
                                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(m_connection);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                mappedAt[mapped->window] = at;
                if (target == XCB_NONE && title(mapped->window) == wanted) {
                    target = mapped->window;
                    times.mapped = at;
                }
            } else if (type == m_damageNotify) {
                const auto *damaged = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                if (damaged->drawable == target && target != XCB_NONE) {
                    times.painted = at;
                    std::free(event);
                    return times;
                }
                // Damage to a window before it is known to be ours: its title
                // is checked when its map is.
                if (target == XCB_NONE && mappedAt.count(damaged->drawable) &&
                    title(damaged->drawable) == wanted) {
                    target = damaged->drawable;
                    times.mapped = mappedAt[target];
                    times.painted = at;
                    std::free(event);
                    return times;
                }
            }
            std::free(event);
        }
        return std::nullopt;
    }

    // Ends the program with everything it started (the browser's helper
    // processes share its process group) and waits until they are gone.
    static void stop(pid_t child)
    {
        kill(-child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        const double deadline = now() + 10000;
        while (kill(-child, 0) == 0 && now() < deadline)
            usleep(10000);
        if (kill(-child, 0) == 0) {
            kill(-child, SIGKILL);
            while (kill(-child, 0) == 0)
                usleep(10000);
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    uint8_t m_damageNotify = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    std::string m_directory = "/";
};

} // namespace

int main(int argc, char *argv[])
{
    int runs = 10;
    bool verbose = false;
    Program converter{"converter", TESSALINE_PROGRAM, "Qorvel-Tessaline 1.0"};
    Program minimal{"minimal", TESSALINE_MINIMAL_WINDOW, "Minimal Qt window"};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (option == "--program" && i + 1 < argc)
            converter.path = argv[++i];
        else if (option == "--minimal" && i + 1 < argc)
            minimal.path = argv[++i];
        else if (option == "--verbose")
            verbose = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--program PATH] [--minimal PATH] [--verbose]\n",
                         argv[0]);
            return 2;
        }
    }
    // The browser refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);

    char directory[] = "/tmp/bench_startup.XXXXXX";
    if (!mkdtemp(directory)) {
        std::perror("mkdtemp");
        return 1;
    }
    Watcher watcher;
    watcher.setDirectory(directory);

    std::printf("launch -> window painted (mapped), milliseconds\n");
    std::printf("%-4s %-20s %-20s\n", "run", converter.label.c_str(), minimal.label.c_str());
    std::vector<double> painted[2], mapped[2];
    for (int run = 1; run <= runs; ++run) {
        std::string line;
        for (int which = 0; which < 2; ++which) {
            const Program &program = which == 0 ? converter : minimal;
            const std::optional<Times> times = watcher.run(program, verbose);
            if (!times) {
                std::fprintf(stderr, "%s: no window titled \"%s\" was painted\n",
                             program.path.c_str(), program.title.c_str());
                rmdir(directory);
                return 1;
            }
            painted[which].push_back(times->painted);
            mapped[which].push_back(times->mapped);
            char cell[64];
            std::snprintf(cell, sizeof cell, "%7.1f (%7.1f)", times->painted, times->mapped);
            line += std::string(" ") + cell + "     ";
            // Lets the helper processes' exit and the X server settle.
            usleep(300000);
        }
        std::printf("%-4d%s\n", run, line.c_str());
        std::fflush(stdout);
    }
    rmdir(directory);
    const double ratio = median(painted[0]) / median(painted[1]);
    std::printf("median %7.1f (%7.1f)      %7.1f (%7.1f)\n", median(painted[0]), median(mapped[0]),
                median(painted[1]), median(mapped[1]));
    std::printf("ratio of medians, converter / minimal, painted: %.2f (target at most 1.3)\n",
                ratio);
    return 0;
}
