#include "messages/errors.h"
#include "optimizer/batchoptimizer.h"

#include <QTest>

#include <atomic>
#include <thread>

namespace {

// An SVG the compact text makes smaller: a result of its own for each.
QByteArray svg(int n)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\">  <!-- " + QByteArray::number(n) +
           " -->  <rect width=\"" + QByteArray::number(n + 1) + "\" height=\"1\"/>  </svg>";
}

} // namespace

// Several pictures optimised at once, taken in the order given, each
// picture's read fault its own, and never read far ahead of the reader.
class TestBatchOptimizer : public QObject
{
    Q_OBJECT

private slots:
    void resultsInOrder();
    void readFaultsStayWithTheirPicture();
    void readsOnlyAFewAhead();
    void cancelledKeepsOriginals();
    void largePicturesAreReadAlone();
};

void TestBatchOptimizer::resultsInOrder()
{
    std::vector<BatchOptimizer::Picture> readers;
    for (int i = 0; i < 40; ++i)
        readers.push_back({-1, [i] { return svg(i); }});
    BatchOptimizer batch(std::move(readers), 4);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Optimization result = batch.take(i);
        QVERIFY(!result.sameType.original);
        QVERIFY(result.sameType.bytes.contains("width='" + QByteArray::number(int(i) + 1) + "'"));
    }
    QCOMPARE(batch.progress(), 1.0);
}

void TestBatchOptimizer::readFaultsStayWithTheirPicture()
{
    std::vector<BatchOptimizer::Picture> readers;
    for (int i = 0; i < 6; ++i) {
        readers.push_back({-1, [i]() -> QByteArray {
                               if (i == 3)
                                   throw FileReadError(QStringLiteral("three.png"),
                                                       QStringLiteral("gone"));
                               return svg(i);
                           }});
    }
    BatchOptimizer batch(std::move(readers), 3);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i == 3) {
            QVERIFY_THROWS_EXCEPTION(FileReadError, batch.take(i));
            continue;
        }
        QVERIFY(!batch.take(i).sameType.original);
    }
}

void TestBatchOptimizer::readsOnlyAFewAhead()
{
    std::atomic<int> read{0};
    std::vector<BatchOptimizer::Picture> readers;
    for (int i = 0; i < 100; ++i) {
        readers.push_back({-1, [i, &read] {
                               ++read;
                               return svg(i);
                           }});
    }
    BatchOptimizer batch(std::move(readers), 2);
    batch.take(0);
    // The workers wait with at most twice their number ahead of the next
    // picture to take.
    QTRY_VERIFY(batch.isReady(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QVERIFY2(read <= 1 + 4, QByteArray::number(read.load()));
}

void TestBatchOptimizer::cancelledKeepsOriginals()
{
    // Each picture is read only once the batch is cancelled, so none is
    // optimised before.
    std::atomic<bool> cancelled{false};
    std::vector<BatchOptimizer::Picture> readers;
    for (int i = 0; i < 8; ++i) {
        readers.push_back({-1, [i, &cancelled] {
                               while (!cancelled)
                                   std::this_thread::yield();
                               return svg(i);
                           }});
    }
    BatchOptimizer batch(std::move(readers), 2);
    batch.cancel();
    cancelled = true;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Optimization result = batch.take(i);
        QVERIFY(result.sameType.original);
        QVERIFY(result.smallest.original);
        QCOMPARE(result.keptReason, KeptReason::Cancelled);
    }
}

// Several pictures of a known large size are never read at once: each
// would be held whole beside the others.
void TestBatchOptimizer::largePicturesAreReadAlone()
{
    std::atomic<int> reading{0};
    std::atomic<int> most{0};
    std::vector<BatchOptimizer::Picture> pictures;
    for (int i = 0; i < 6; ++i) {
        pictures.push_back({qint64(100) << 20, [i, &reading, &most] {
                                const int now = ++reading;
                                most = std::max(most.load(), now);
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                --reading;
                                return svg(i);
                            }});
    }
    BatchOptimizer batch(std::move(pictures), 3);
    for (std::size_t i = 0; i < batch.size(); ++i)
        QVERIFY(!batch.take(i).sameType.original);
    QCOMPARE(most.load(), 1);
}

QTEST_GUILESS_MAIN(TestBatchOptimizer)
#include "tst_batchoptimizer.moc"
