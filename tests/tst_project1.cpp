#include "project1.h"
#include "unit1.h"
#include "unit2.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

class TestProject1 : public QObject
{
    Q_OBJECT

private slots:
    void startsWithConverterOnly();
    void closingWindows_data();
    void closingWindows();
};

void TestProject1::startsWithConverterOnly()
{
    Project1 project;
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (const int side : {16, 32, 48})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    QVERIFY(Form1);
    QVERIFY(Form2);
    project.show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Qorvel-Tessaline 1.0"));
    QCOMPARE(Form2->windowTitle(), QStringLiteral("浏览窗口"));
    QVERIFY(!Form2->isVisible());
}

void TestProject1::closingWindows_data()
{
    QTest::addColumn<bool>("previewShown");
    QTest::addColumn<bool>("closePreviewFirst");
    QTest::newRow("converter alone") << false << false;
    QTest::newRow("preview closed, then converter") << true << true;
    QTest::newRow("converter closed while preview is shown") << true << false;
}

void TestProject1::closingWindows()
{
    QFETCH(bool, previewShown);
    QFETCH(bool, closePreviewFirst);
    Project1 project;
    project.show();
    bool previewHiddenOnly = true;
    bool timedOut = false;
    QTimer::singleShot(0, [&] {
        if (previewShown)
            Form2->show();
        if (closePreviewFirst) {
            Form2->close();
            previewHiddenOnly = !Form2->isVisible() && Form1->isVisible();
        }
        Form1->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    guard.start(20000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!timedOut);
    QVERIFY(previewHiddenOnly);
}

QTEST_MAIN(TestProject1)
#include "tst_project1.moc"
