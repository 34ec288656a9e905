// The text box's cost to take a new text and show it, and to scroll and
// show again, by the length of its one line; and the cost of the calls a
// screen reader makes most. All should stay flat.

#include "bench/benchsupport.h"
#include "textbox/memoview.h"
#include "textbox/memoviewaccessible.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <memory>

#include <cstdint>
#include <random>
#include <string>
#include <utility>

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

// A view the size of the converter window's text box, on screen, so that
// repaint() really paints.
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

// The HTML form of a picture whose Base64 text is `size` bytes long.
QByteArray htmlForm(const QByteArray &type, std::int64_t size)
{
    return "<img src=\"data:image/" + type + ";base64," + twoLines(size).first + "\">";
}

// The calls a screen reader makes on a text box: how long it is, a range,
// the character, word and line at the caret, the caret and the selection
// read and set. Ranges, characters, the caret and the selection halfway
// through, where a walk from the start would cost much and offsets are
// half a block past where the index knows them; words and lines in a
// short last line, since the payload is one word and one line.
enum class Call { Count, Range, Character, Word, Line, Caret, Selection };

void accessibleCall(benchmark::State &state, Call call, bool asciiOnly)
{
    MemoViewAccessible::install();
    const auto view = std::make_unique<MemoView>();
    view->setAsciiOnly(asciiOnly);
    // Without the promise, a character of two bytes before the rest, so
    // that offsets are not bytes.
    const QByteArray text = htmlForm(asciiOnly ? "png" : "\xc3\xa9", state.range(0)) + "\n<br>";
    view->setText(text);
    QAccessibleTextInterface *const accessible =
        QAccessible::queryAccessibleInterface(view.get())->textInterface();
    const int count = accessible->characterCount();
    const int middle = count / 2 + std::min(8000, count / 4);
    int start = 0;
    int end = 0;
    for (auto _ : state) {
        switch (call) {
        case Call::Count:
            benchmark::DoNotOptimize(accessible->characterCount());
            break;
        case Call::Range:
            benchmark::DoNotOptimize(accessible->text(middle, middle + 80));
            break;
        case Call::Character:
            benchmark::DoNotOptimize(
                accessible->textAtOffset(middle, QAccessible::CharBoundary, &start, &end));
            break;
        case Call::Word:
            benchmark::DoNotOptimize(
                accessible->textAtOffset(count - 3, QAccessible::WordBoundary, &start, &end));
            break;
        case Call::Line:
            benchmark::DoNotOptimize(
                accessible->textAtOffset(count - 3, QAccessible::LineBoundary, &start, &end));
            break;
        case Call::Caret:
            accessible->setCursorPosition(middle + int(state.iterations() & 1));
            benchmark::DoNotOptimize(accessible->cursorPosition());
            break;
        case Call::Selection:
            accessible->setSelection(0, middle - 40, middle + int(state.iterations() & 1));
            accessible->selection(0, &start, &end);
            benchmark::DoNotOptimize(end);
            break;
        }
    }
}

// A view with no promise of ASCII finds offsets on the first call that
// needs them: here its length, on each new text.
void firstCountOfNewText(benchmark::State &state)
{
    MemoViewAccessible::install();
    const auto view = std::make_unique<MemoView>();
    const auto [first, second] = twoLines(state.range(0));
    QAccessibleTextInterface *const accessible =
        QAccessible::queryAccessibleInterface(view.get())->textInterface();
    bool flip = false;
    for (auto _ : state) {
        view->setText(flip ? first : second);
        benchmark::DoNotOptimize(accessible->characterCount());
        flip = !flip;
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
    const std::pair<const char *, Call> calls[] = {
        {"characterCount", Call::Count},
        {"text", Call::Range},
        {"character", Call::Character},
        {"word", Call::Word},
        {"line", Call::Line},
        {"caret", Call::Caret},
        {"selection", Call::Selection},
    };
    for (const bool asciiOnly : {true, false}) {
        for (const auto &[name, call] : calls) {
            for (const std::int64_t size : benchmarkSizes) {
                const std::string title =
                    std::string("Accessible/") + (asciiOnly ? "ascii/" : "utf8/") + name;
                benchmark::RegisterBenchmark(title.c_str(), accessibleCall, call, asciiOnly)
                    ->Arg(size)
                    ->Unit(benchmark::kNanosecond);
            }
        }
    }
    for (const std::int64_t size : benchmarkSizes) {
        benchmark::RegisterBenchmark("Accessible/utf8/setText+characterCount", firstCountOfNewText)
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
