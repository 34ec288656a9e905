// Enter in the file dialog to the picture painted in the preview window, for
// the first picture of a session and the ones after it, as a person uses the
// program: the real windows, made by the program's own start-up, on a real X
// server with no window manager. Each session is a fresh process (this
// program runs itself as a child); "painted" is when the screen shows the
// picture's colour where the preview draws it, read by a thread of its own
// with its own X connection, so that the GUI thread is not disturbed.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_first_preview [options]
//
//   --sessions N      fresh processes to run (default 5)
//   --think MS        a person's pause before each "打开图片" (default 2000)
//   --picture FILE    convert FILE instead of the four small pictures made
//                     for each session; repeat for several, converted in
//                     order; consecutive ones must differ in colour at the
//                     probed point, 92 pixels into the picture
//   --latency         also report the stretches, from Enter to the picture
//                     painted, during which the GUI thread did not answer a
//                     timer due every millisecond for more than 50 ms, with
//                     their start from Enter
//   --close-preview   close the preview window after each picture
//   --verbose         pass on what the sessions print on their error output
//   --write-picture FILE [--mib N] [--colour RRGGBB]
//                     only write a solid-colour PNG, padded after its end
//                     to N MiB, for --picture

#include "bench/median.h"
#include "browser/webbrowser.h"
#include "converter/unit1.h"
#include "preview/unit2.h"
#include "shell/project1.h"
#include "shell/session.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ratio>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Where the preview draws the top left corner of the picture: its page's
// margin inside the browser.
constexpr int pageMargin = 8;
constexpr int probeInPicture = 92;

struct Options
{
    int sessions = 5;
    int thinkMs = 2000;
    QStringList pictures;
    bool latency = false;
    bool closePreview = false;
    bool verbose = false;
    bool session = false;
    QString writePicture;
    int mib = 0;
    QRgb colour = qRgb(40, 80, 220);
};

// Reads one pixel of the screen from a thread of its own until it has the
// expected colour.
class PixelWatch
{
public:
    PixelWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~PixelWatch()
    {
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_connection);
    }
    PixelWatch(const PixelWatch &) = delete;
    PixelWatch &operator=(const PixelWatch &) = delete;

    bool connected() const { return m_root != 0; }

    void start(QPoint at, QRgb colour, Clock::time_point since)
    {
        if (m_thread.joinable())
            m_thread.join();
        m_paintedMs = -1;
        m_thread = std::thread([this, at, colour, since] {
            while (msSince(since) < 60000) {
                if (pixel(at) == (colour & 0xffffff)) {
                    m_paintedMs = msSince(since);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    // Milliseconds from Enter, once painted; negative until then.
    double paintedMs() const { return m_paintedMs; }

private:
    QRgb pixel(QPoint at)
    {
        xcb_get_image_reply_t *reply =
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                                              int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
                                nullptr);
        QRgb value = 0xffffffff;
        if (reply && xcb_get_image_data_length(reply) >= 4) {
            const uint8_t *bytes = xcb_get_image_data(reply);
            value = qRgb(bytes[2], bytes[1], bytes[0]) & 0xffffff;
        }
        std::free(reply);
        return value;
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    std::thread m_thread;
    std::atomic<double> m_paintedMs{-1};
};

// Records how long the GUI thread goes without answering a timer due every
// millisecond.
class LatencyProbe
{
public:
    struct Gap
    {
        double startMs; // from Enter
        double lengthMs;
    };

    void start(Clock::time_point since)
    {
        m_since = since;
        m_last = Clock::now();
        m_gaps.clear();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    void stop()
    {
        tick();
        m_timer.stop();
        m_timer.disconnect();
    }
    const std::vector<Gap> &gaps() const { return m_gaps; }

private:
    void tick()
    {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - m_last).count();
        if (gap > 50) {
            const double start =
                std::chrono::duration<double, std::milli>(m_last - m_since).count();
            m_gaps.push_back({start, gap});
        }
        m_last = now;
    }

    QTimer m_timer;
    Clock::time_point m_since;
    Clock::time_point m_last;
    std::vector<Gap> m_gaps;
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The colour the preview shows at the probe point for this picture file.
std::optional<QRgb> probedColour(const QString &path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(0);
    const QImage image = reader.read();
    if (image.width() <= probeInPicture || image.height() <= probeInPicture)
        return std::nullopt;
    return image.pixel(probeInPicture, probeInPicture) & 0xffffff;
}

bool writeSolidPicture(const QString &path, QRgb colour, qint64 bytes)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(colour);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG"))
        return false;
    // Bytes after the image's end: decoders stop before them, the Base64
    // text and the page still carry them.
    const QByteArray padding(1 << 20, '\0');
    while (file.size() < bytes) {
        const qint64 chunk = std::min<qint64>(padding.size(), bytes - file.size());
        if (file.write(padding.constData(), chunk) != chunk)
            return false;
    }
    return true;
}

// One session, in this process: starts as the program starts, then opens
// each picture through the dialog and prints what it measured.
int runSession(const Options &options, int argc, char *argv[])
{
    keepNothingOnDisk();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qorvel-tessaline"));

    QTemporaryDir start;
    QTemporaryDir made;
    QStringList pictures = options.pictures;
    if (pictures.isEmpty()) {
        const QRgb colours[] = {qRgb(220, 30, 30), qRgb(30, 160, 60), qRgb(40, 80, 220),
                                qRgb(230, 180, 20)};
        for (const QRgb colour : colours) {
            const QString path = made.filePath(QStringLiteral("%1.png").arg(colour, 6, 16));
            writeSolidPicture(path, colour, 0);
            pictures << path;
        }
    }
    std::vector<QRgb> colours;
    for (const QString &path : pictures) {
        const std::optional<QRgb> colour = probedColour(path);
        if (!colour || (!colours.empty() && colours.back() == *colour)) {
            std::printf("error: %s: no colour of its own at %d,%d\n", qPrintable(path),
                        probeInPicture, probeInPicture);
            return 2;
        }
        colours.push_back(*colour);
    }

    PixelWatch watch;
    if (!watch.connected()) {
        std::printf("error: no X display; run under xvfb-run\n");
        return 2;
    }

    QDir::setCurrent(start.path());
    Project1 project;
    project.show();
    auto *open = Form1->findChild<QPushButton *>(QStringLiteral("btn1"));
    const QPoint probe = Form2->geometry().topLeft() +
                         QPoint(pageMargin + probeInPicture, pageMargin + probeInPicture);

    Clock::time_point enter;
    double loadStartedMs = -1;
    QObject::connect(Form2->findChild<WebBrowser *>(QStringLiteral("wb1")),
                     &WebBrowser::loadStarted, [&] { loadStartedMs = msSince(enter); });

    for (std::size_t i = 0; i < std::size_t(pictures.size()); ++i) {
        wait(options.thinkMs);
        // Answers the dialog as a person does: looks, types the name, then
        // presses Enter.
        QTimer answer;
        bool answered = false;
        LatencyProbe probeLoop;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || answered)
                return;
            answered = true;
            wait(300);
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            dialog->activateWindow();
            name->setFocus();
            name->setText(pictures[qsizetype(i)]);
            wait(200);
            if (dialog->selectedFiles() != QStringList{pictures[qsizetype(i)]})
                std::printf("error: the dialog did not take the name typed\n");
            enter = Clock::now();
            loadStartedMs = -1;
            watch.start(probe, colours[i], enter);
            if (options.latency)
                probeLoop.start(enter);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(name, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(name, &release);
        });
        answer.start(10);
        open->click();
        answer.stop();
        const double handledMs = msSince(enter);
        if (!waitUntil([&] { return watch.paintedMs() >= 0; }, 60000)) {
            std::printf("error: picture %zu was never painted\n", i + 1);
            return 1;
        }
        if (options.latency)
            probeLoop.stop();
        std::printf("picture %zu %.1f %.1f %.1f\n", i + 1, watch.paintedMs(), handledMs,
                    loadStartedMs);
        if (options.latency) {
            for (const LatencyProbe::Gap &gap : probeLoop.gaps())
                std::printf("gap %zu %.1f %.1f\n", i + 1, gap.startMs, gap.lengthMs);
        }
        std::fflush(stdout);
        if (options.closePreview)
            Form2->close();
    }
    Form1->close();
    return 0;
}

// Runs the sessions as child processes and sums up what they printed.
int runSessions(const Options &options, const QStringList &arguments)
{
    std::vector<double> firsts, rests;
    const QStringList pictures =
        options.pictures.isEmpty() ? QStringList(4, QStringLiteral("small")) : options.pictures;
    std::printf("Enter -> picture painted in the preview, milliseconds from Enter\n");
    if (options.pictures.isEmpty())
        std::printf("session    first  next three             median next  ratio\n");
    for (int session = 1; session <= options.sessions; ++session) {
        QProcess child;
        // The engine's own messages only with --verbose.
        if (options.verbose)
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), QStringList(arguments.mid(1))
                                                                 << QStringLiteral("--session"));
        const bool finished = child.waitForFinished(600000) && child.exitCode() == 0;
        const QByteArray output = child.readAllStandardOutput();
        if (!finished) {
            for (const QByteArray &line : output.split('\n')) {
                if (line.startsWith("error: "))
                    std::fprintf(stderr, "%s\n", line.constData() + 7);
            }
            std::fprintf(stderr, "session %d failed\n", session);
            return 1;
        }
        std::vector<double> painted;
        QString details, gaps;
        for (const QByteArray &line : output.split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.value(0) == "picture" && fields.size() == 5) {
                painted.push_back(fields[2].toDouble());
                details += QStringLiteral("    picture %1 %2: painted %3 (handler done %4, "
                                          "load started %5)\n")
                               .arg(painted.size())
                               .arg(QFileInfo(pictures[qsizetype(painted.size() - 1)]).fileName())
                               .arg(fields[2].toDouble(), 0, 'f', 1)
                               .arg(fields[3].toDouble(), 0, 'f', 1)
                               .arg(fields[4].toDouble(), 0, 'f', 1);
            } else if (fields.value(0) == "gap" && fields.size() == 4) {
                gaps += QStringLiteral("    picture %1: from +%2 ms, silent for %3 ms\n")
                            .arg(QString::fromLatin1(fields[1]))
                            .arg(fields[2].toDouble(), 0, 'f', 0)
                            .arg(fields[3].toDouble(), 0, 'f', 0);
            }
        }
        if (painted.size() != std::size_t(pictures.size())) {
            std::fprintf(stderr, "session %d measured %zu of %lld pictures\n", session,
                         painted.size(), qlonglong(pictures.size()));
            return 1;
        }
        if (!options.pictures.isEmpty()) {
            // Pictures of the caller's choice: each on its own.
            std::printf("session %d\n%s", session, qPrintable(details));
        } else {
            QString rest;
            for (std::size_t i = 1; i < painted.size(); ++i)
                rest += QStringLiteral(" %1").arg(painted[i], 0, 'f', 1);
            const double restMedian =
                median(std::vector<double>(painted.begin() + 1, painted.end()));
            firsts.push_back(painted[0]);
            rests.push_back(restMedian);
            std::printf("%-8d %7.1f  %-22s %6.1f        %.2f\n", session, painted[0],
                        qPrintable(rest), restMedian, painted[0] / restMedian);
        }
        if (options.latency) {
            std::printf("  GUI thread silent over 50 ms, from Enter:\n%s",
                        gaps.isEmpty() ? "    none\n" : qPrintable(gaps));
        }
        std::fflush(stdout);
    }
    if (!firsts.empty()) {
        std::printf("median over sessions: first %.1f, median of the next three %.1f, "
                    "ratio %.2f (target at most 1.5)\n",
                    median(firsts), median(rests), median(firsts) / median(rests));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    Options options;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--sessions" && hasValue)
            options.sessions = std::max(1, arguments[++i].toInt());
        else if (option == "--think" && hasValue)
            options.thinkMs = std::max(0, arguments[++i].toInt());
        else if (option == "--picture" && hasValue)
            options.pictures << QFileInfo(arguments[++i]).absoluteFilePath();
        else if (option == "--latency")
            options.latency = true;
        else if (option == "--close-preview")
            options.closePreview = true;
        else if (option == "--verbose")
            options.verbose = true;
        else if (option == "--session")
            options.session = true;
        else if (option == "--write-picture" && hasValue)
            options.writePicture = arguments[++i];
        else if (option == "--mib" && hasValue)
            options.mib = std::max(0, arguments[++i].toInt());
        else if (option == "--colour" && hasValue)
            options.colour = arguments[++i].toUInt(nullptr, 16);
        else {
            std::fprintf(stderr,
                         "usage: %s [--sessions N] [--think MS] [--picture FILE]... "
                         "[--latency] [--close-preview] [--verbose]\n"
                         "       %s --write-picture FILE [--mib N] [--colour RRGGBB]\n",
                         argv[0], argv[0]);
            return 2;
        }
    }
    // The browser refuses to start as root with its sandbox on.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!options.writePicture.isEmpty())
        return writeSolidPicture(options.writePicture, options.colour, qint64(options.mib) << 20)
                   ? 0
                   : 1;
    if (options.session)
        return runSession(options, argc, argv);
    QCoreApplication app(argc, argv);
    return runSessions(options, arguments);
}
