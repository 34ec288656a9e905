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
};

void TestBatchOptimizer::resultsInOrder()
{
    std::vector<BatchOptimizer::Reader> readers;
    for (int i = 0; i < 40; ++i)
        readers.push_back([i] { return svg(i); });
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
    std::vector<BatchOptimizer::Reader> readers;
    for (int i = 0; i < 6; ++i) {
        readers.push_back([i]() -> QByteArray {
            if (i == 3)
                throw FileReadError(QStringLiteral("three.png"), QStringLiteral("gone"));
            return svg(i);
        });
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
    std::vector<BatchOptimizer::Reader> readers;
    for (int i = 0; i < 100; ++i) {
        readers.push_back([i, &read] {
            ++read;
            return svg(i);
        });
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
    std::vector<BatchOptimizer::Reader> readers;
    for (int i = 0; i < 8; ++i)
        readers.push_back([i] { return svg(i); });
    BatchOptimizer batch(std::move(readers), 2);
    batch.cancel();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Optimization result = batch.take(i);
        if (result.sameType.original)
            QCOMPARE(result.keptReason, KeptReason::Cancelled);
        QCOMPARE(result.smallest.original, result.sameType.original);
    }
}

QTEST_GUILESS_MAIN(TestBatchOptimizer)
#include "tst_batchoptimizer.moc"
