// The text box's cost to take a new text and show it, and to scroll and
// show again, by the length of its one line. Both should stay flat.

#include "benchsupport.h"
#include "memoview.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWindow>

#include <memory>

#include <random>

namespace {

// A Base64-like line of `size` characters, and a second one that differs
// early on, as two pictures' texts do once past their headers, so that
// every setText() really replaces the text.
std::pair<QByteArray, QByteArray> twoLines(std::int64_t size)
{
    QByteArray first = randomBytes(size).toBase64().left(qsizetype(size));
    QByteArray second = first;
    const qsizetype at = std::min<qsizetype>(100, second.size() - 1);
    second[at] = first[at] == 'A' ? 'B' : 'A';
    return {first, second};
}

// A view of the designed size, on screen, so that repaint() really paints.
std::unique_ptr<MemoView> shownView()
{
    auto view = std::make_unique<MemoView>();
    view->resize(433, 276);
    view->show();
    QElapsedTimer waited;
    waited.start();
    while (!(view->windowHandle() && view->windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return view;
}

void setTextAndPaint(benchmark::State &state)
{
    const auto [first, second] = twoLines(state.range(0));
    const auto view = shownView();
    bool flip = false;
    for (auto _ : state) {
        view->setText(flip ? first : second);
        view->viewport()->repaint();
        flip = !flip;
    }
}

void scrollAndPaint(benchmark::State &state)
{
    const auto [first, second] = twoLines(state.range(0));
    const auto view = shownView();
    view->setText(first);
    QCoreApplication::processEvents();
    QScrollBar *bar = view->horizontalScrollBar();
    std::mt19937 generator(1);
    for (auto _ : state) {
        bar->setValue(std::uniform_int_distribution<int>(0, bar->maximum())(generator));
        view->viewport()->repaint();
    }
}

const bool registered = [] {
    for (const std::int64_t size : benchmarkSizes) {
        benchmark::RegisterBenchmark("MemoView/setText+paint", setTextAndPaint)
            ->Arg(size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("MemoView/scroll+paint", scrollAndPaint)
            ->Arg(size)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarksWithApplication(argc, argv);
}
