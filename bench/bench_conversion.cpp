// The whole conversion as the converter window does it once a file is
// chosen (read, encode, compose the HTML form, set the text box, write
// "a.htm"), next to `base64 -w0 FILE > out` from coreutils on the same
// file; measured both in a warm loop and, as a user meets it, in a fresh
// process, with the steps it is made of and its peak memory.
//
// For the fresh-process figures the program runs itself as a child:
//   bench_conversion --convert-once PICTURE DIRECTORY
//   bench_conversion --steps PICTURE DIRECTORY
//   bench_conversion --paste-once TEXTFILE DIRECTORY

#include "bench/benchsupport.h"
#include "bench/median.h"
#include "converter/unit1.h"
#include "encoding/base64.h"
#include "encoding/bigbuffer.h"
#include "files/picturefile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <ratio>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

QTemporaryDir &workDirectory()
{
    static QTemporaryDir directory;
    return directory;
}

// Two picture files of `size` bytes that differ in their last byte, so
// that converting them in turn always changes the text.
QString pictureFile(std::int64_t size, int which)
{
    static std::map<std::pair<std::int64_t, int>, QString> made;
    QString &path = made[{size, which}];
    if (path.isEmpty()) {
        path = workDirectory().filePath(QStringLiteral("picture-%1-%2.jpg").arg(size).arg(which));
        QByteArray bytes = randomBytes(size);
        bytes[bytes.size() - 1] = char(which);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    return path;
}

// Random bytes behind a PNG's signature, which is all a bare Base64 text's
// type is found by; `which` is the last byte.
QByteArray pngLike(std::int64_t size, int which)
{
    QByteArray bytes = randomBytes(size);
    bytes.replace(0, 8, QByteArrayView("\x89PNG\r\n\x1a\n", 8));
    bytes[bytes.size() - 1] = char(which);
    return bytes;
}

// The converter window, started in `directory`, where it writes "a.htm".
std::unique_ptr<TForm1> makeConverter(const QString &directory)
{
    const QString home = QDir::currentPath();
    QDir::setCurrent(directory);
    auto form = std::make_unique<TForm1>();
    QDir::setCurrent(home);
    return form;
}

void conversion(benchmark::State &state)
{
    const QString files[2] = {pictureFile(state.range(0), 0), pictureFile(state.range(0), 1)};
    const auto form = makeConverter(workDirectory().path());
    int which = 0;
    for (auto _ : state) {
        form->openPicture(files[which]);
        which = 1 - which;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

double runShell(const QByteArray &command)
{
    const auto start = Clock::now();
    if (std::system(command.constData()) != 0)
        return -1;
    return millisecondsSince(start);
}

void coreutilsBase64(benchmark::State &state)
{
    const QString command = QStringLiteral("base64 -w0 '%1' > '%2'")
                                .arg(pictureFile(state.range(0), 0),
                                     workDirectory().filePath(QStringLiteral("base64.out")));
    for (auto _ : state) {
        const double milliseconds = runShell(command.toLocal8Bit());
        if (milliseconds < 0)
            state.SkipWithError("base64 failed");
        state.SetIterationTime(milliseconds / 1e3);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

qint64 statusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name)))
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toLongLong() *
                   1024;
    }
    return -1;
}

bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Child: one conversion as a user makes it in a new session. The dialog is
// answered at once; from its Enter until "a.htm" takes its place (seen
// through inotify, from another thread), and the peak of resident memory
// above the idle window.
int convertOnce(const QString &picture, const QString &directory)
{
    const auto form = makeConverter(directory);
    form->show();
    QElapsedTimer waited;
    waited.start();
    while (!(form->windowHandle() && form->windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();

    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(directory).constData(),
                                       IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
        return 1;
    std::atomic<Clock::rep> replaced{0};
    std::atomic<bool> stop{false};
    std::thread watcher([watch, &replaced, &stop] {
        alignas(inotify_event) char events[4096];
        while (!stop) {
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0)
                continue;
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                if (event->len > 0 && std::strcmp(event->name, "a.htm") == 0) {
                    replaced = Clock::now().time_since_epoch().count();
                    return;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    });

    const qint64 idle = statusField("VmRSS:");
    if (!resetPeakMemory())
        return 1;
    Clock::time_point enter;
    Clock::time_point refused;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            refused = Clock::now();
            answer.stop();
            std::printf("error=%s\n", qPrintable(box->text()));
            box->accept();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(picture);
            enter = Clock::now();
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        }
    });
    answer.start(1);
    form->findChild<QPushButton *>(QStringLiteral("btn1"))->click();
    const qint64 peak = statusField("VmHWM:");
    // Refused, no file comes; converted, the watcher ends once it has seen it.
    stop = refused != Clock::time_point();
    watcher.join();
    if (stop) {
        std::printf("enter_to_refusal_ms=%.3f\n", millisecondsSince(enter, refused));
    } else {
        const Clock::time_point done{Clock::duration(replaced.load())};
        std::printf("enter_to_file_ms=%.3f\n", millisecondsSince(enter, done));
    }
    std::printf("peak_above_idle_bytes=%lld\n", peak - idle);
    ::close(watch);
    return 0;
}

// Child: a paste of the Base64 text in TEXTFILE, as a new session makes it,
// its time and the peak of resident memory above the window with the text
// already in memory, as the clipboard holds it.
int pasteOnce(const QString &textFile, const QString &directory)
{
    QFile file(textFile);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray text = file.readAll();
    const auto form = makeConverter(directory);
    const qint64 idle = statusField("VmRSS:");
    if (!resetPeakMemory())
        return 1;
    const auto start = Clock::now();
    form->openText(text);
    const double milliseconds = millisecondsSince(start);
    const qint64 peak = statusField("VmHWM:");
    std::printf("paste_ms=%.3f\npeak_above_text_bytes=%lld\n", milliseconds, peak - idle);
    return 0;
}

// Child: the steps a conversion is made of, one after another, each timed
// on its own in a new process: reading the file through the small buffer,
// faulting in the form's buffer, encoding (read and encode, less the read),
// writing the form to a new file, and renaming that over an existing one.
int steps(const QString &picture, const QString &directory)
{
    const qsizetype chunk = 3 << 19;
    std::vector<char> input(static_cast<std::size_t>(chunk));
    const auto readAll = [&](char *out) {
        PictureFile file(picture);
        qint64 at = 0;
        for (;;) {
            const qsizetype got = file.read(input.data(), chunk);
            if (got == 0)
                break;
            if (out)
                base64::encode(reinterpret_cast<const unsigned char *>(input.data()),
                               std::size_t(got), out + at);
            at += qint64(base64::encodedLength(std::size_t(got)));
        }
        return at;
    };
    auto start = Clock::now();
    const qint64 textLength = readAll(nullptr);
    const double read = millisecondsSince(start);

    start = Clock::now();
    QByteArray form = uninitializedBuffer(std::size_t(textLength));
    faultIn(form.data(), std::size_t(form.size()));
    const double fault = millisecondsSince(start);

    start = Clock::now();
    readAll(form.data());
    const double encode = millisecondsSince(start) - read;

    const QByteArray target = QFile::encodeName(QDir(directory).filePath(QStringLiteral("a.htm")));
    const QByteArray fresh = QFile::encodeName(QDir(directory).filePath(QStringLiteral(".new")));
    start = Clock::now();
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (qint64 at = 0; at < form.size();) {
        const ssize_t done = ::write(fd, form.constData() + at, std::size_t(form.size() - at));
        if (done <= 0)
            return 1;
        at += done;
    }
    ::close(fd);
    const double write = millisecondsSince(start);

    start = Clock::now();
    if (::rename(fresh.constData(), target.constData()) != 0)
        return 1;
    const double rename = millisecondsSince(start);
    std::printf("read_ms=%.3f\nfault_in_ms=%.3f\nencode_ms=%.3f\nwrite_ms=%.3f\nrename_ms=%.3f\n",
                read, fault, encode, write, rename);
    return 0;
}

// What a child printed, as name=value pairs.
std::map<QByteArray, double> runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    std::map<QByteArray, double> values;
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return values;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values[line.left(equals)] = line.mid(equals + 1).toDouble();
    }
    return values;
}

// A directory where "a.htm" already exists, as after an earlier session.
QString sessionDirectory()
{
    const QString directory = workDirectory().filePath(QStringLiteral("session"));
    QDir().mkpath(directory);
    QFile earlier(QDir(directory).filePath(QStringLiteral("a.htm")));
    if (earlier.open(QIODevice::WriteOnly | QIODevice::Truncate))
        earlier.write("<img src=\"data:image/png;base64,\">");
    ::sync(); // the earlier session's file is on disk, not still being written
    return directory;
}

// In turns: a new session's conversion, then base64 into a new file.
void freshConversionAgainstBase64(benchmark::State &state)
{
    const QString picture = pictureFile(state.range(0), 0);
    const QString out = workDirectory().filePath(QStringLiteral("base64-new.out"));
    std::vector<double> conversions, base64s, ratios, peaks;
    for (auto _ : state) {
        const auto values =
            runChild({QStringLiteral("--convert-once"), picture, sessionDirectory()});
        if (values.count("enter_to_file_ms") == 0) {
            state.SkipWithError("the child failed");
            break;
        }
        QFile::remove(out);
        ::sync();
        const double base64 =
            runShell(QStringLiteral("base64 -w0 '%1' > '%2'").arg(picture, out).toLocal8Bit());
        conversions.push_back(values.at("enter_to_file_ms"));
        base64s.push_back(base64);
        ratios.push_back(conversions.back() / base64);
        peaks.push_back(values.at("peak_above_idle_bytes") / double(state.range(0)));
        state.SetIterationTime(conversions.back() / 1e3);
    }
    state.counters["enter_to_a.htm_ms"] = median(conversions);
    state.counters["base64_new_file_ms"] = median(base64s);
    state.counters["ratio"] = median(ratios);
    state.counters["peak_above_idle_per_file_size"] = median(peaks);
}

// A sparse file whose text could never fit the text box: refused before it
// is read, in bounded memory.
void freshRefusal(benchmark::State &state)
{
    const QString picture = workDirectory().filePath(QStringLiteral("oversized.jpg"));
    QFile file(picture);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(state.range(0))) {
        state.SkipWithError("cannot make the sparse file");
        return;
    }
    file.close();
    std::vector<double> times, peaks;
    for (auto _ : state) {
        const auto values =
            runChild({QStringLiteral("--convert-once"), picture, sessionDirectory()});
        if (values.count("enter_to_refusal_ms") == 0) {
            state.SkipWithError("the child was not refused");
            break;
        }
        times.push_back(values.at("enter_to_refusal_ms"));
        peaks.push_back(values.at("peak_above_idle_bytes") / double(1 << 20));
        state.SetIterationTime(times.back() / 1e3);
    }
    state.counters["enter_to_refusal_ms"] = median(times);
    state.counters["peak_above_idle_MiB"] = median(peaks);
}

// A 100 MiB picture's Base64 pasted in a new session: its time, and its
// peak memory beyond the text itself, per byte of text.
void freshPaste(benchmark::State &state)
{
    const QString textFile = workDirectory().filePath(QStringLiteral("pasted.txt"));
    QFile file(textFile);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(base64::encode(pngLike(state.range(0), 0))) < 0) {
        state.SkipWithError("cannot write the text");
        return;
    }
    file.close();
    std::vector<double> times, peaks;
    for (auto _ : state) {
        const auto values =
            runChild({QStringLiteral("--paste-once"), textFile, sessionDirectory()});
        if (values.count("paste_ms") == 0) {
            state.SkipWithError("the child failed");
            break;
        }
        times.push_back(values.at("paste_ms"));
        peaks.push_back(values.at("peak_above_text_bytes") / double(file.size()));
        state.SetIterationTime(times.back() / 1e3);
    }
    state.counters["paste_ms"] = median(times);
    state.counters["peak_above_text_per_text_size"] = median(peaks);
}

void freshSteps(benchmark::State &state)
{
    const QString picture = pictureFile(state.range(0), 0);
    std::map<QByteArray, std::vector<double>> all;
    for (auto _ : state) {
        const auto values = runChild({QStringLiteral("--steps"), picture, sessionDirectory()});
        if (values.empty()) {
            state.SkipWithError("the child failed");
            break;
        }
        double total = 0;
        for (const auto &[name, value] : values) {
            all[name].push_back(value);
            total += value;
        }
        state.SetIterationTime(total / 1e3);
    }
    for (const auto &[name, list] : all)
        state.counters[name.toStdString()] = median(list);
}

// A picture's Base64 pasted as text, against opening the same picture as a
// file: one line, or wrapped as MIME does (76 columns, CRLF). Two texts that
// differ in their last picture byte, in turn.
void pastedText(benchmark::State &state)
{
    const bool wrapped = state.range(1) != 0;
    QByteArray texts[2];
    for (int which = 0; which < 2; ++which) {
        const QByteArray text = base64::encode(pngLike(state.range(0), which));
        if (!wrapped) {
            texts[which] = text;
            continue;
        }
        texts[which].reserve(text.size() + text.size() / 76 * 2 + 2);
        for (qsizetype at = 0; at < text.size(); at += 76)
            texts[which] += text.mid(at, 76) + "\r\n";
    }
    const auto form = makeConverter(workDirectory().path());
    int which = 0;
    for (auto _ : state) {
        form->openText(texts[which]);
        which = 1 - which;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

const bool registered = [] {
    for (const std::int64_t size : benchmarkSizes) {
        benchmark::RegisterBenchmark("conversion", conversion)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("coreutils base64 -w0", coreutilsBase64)
            ->Arg(size)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const std::int64_t size : benchmarkSizes) {
        benchmark::RegisterBenchmark("paste of its Base64", pastedText)
            ->Args({size, 0})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("paste of its Base64, MIME lines", pastedText)
            ->Args({size, 1})
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("fresh process: Enter to a.htm, against base64",
                                 freshConversionAgainstBase64)
        ->Arg(benchmarkSizes[3])
        ->Iterations(9)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fresh process: 3 GiB refused", freshRefusal)
        ->Arg(std::int64_t(3) << 30)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fresh process: 100 MiB paste", freshPaste)
        ->Arg(benchmarkSizes[3])
        ->Iterations(7)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("fresh process: steps one by one", freshSteps)
        ->Arg(benchmarkSizes[3])
        ->Iterations(7)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 &&
        (std::strcmp(argv[1], "--convert-once") == 0 || std::strcmp(argv[1], "--steps") == 0 ||
         std::strcmp(argv[1], "--paste-once") == 0)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QString picture = QString::fromLocal8Bit(argv[2]);
        const QString directory = QString::fromLocal8Bit(argv[3]);
        if (std::strcmp(argv[1], "--steps") == 0)
            return steps(picture, directory);
        if (std::strcmp(argv[1], "--paste-once") == 0)
            return pasteOnce(picture, directory);
        return convertOnce(picture, directory);
    }
    return runBenchmarksWithApplication(argc, argv);
}
