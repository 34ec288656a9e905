/*
 * Runs the whole program inside the test process: each test that needs windows builds a Project1,
 * which sets up the converter window Form1 and the hidden preview window Form2, and then drives
 * them through the event loop. The preview page a.htm goes to the current directory, so every test
 * gets a temporary one of its own before Project1 is built. Much of the checking is about order:
 * the browser engine starts only after the first paint or when a picture needs it, and the preview
 * appears only when its page starts to load.
 */
#include "browser/webbrowser.h"
#include "converter/unit1.h"
#include "preview/unit2.h"
#include "shell/project1.h"
#include "tests/testsupport.h"
#include "textbox/memoview.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <unistd.h>

// Qt Test calls init() and cleanup() around every test function, and around every row of those
// with a table, so no a.htm is carried over from one to the next.
class TestProject1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithConverterOnly();
    void textBoxReachesAssistiveTechnology();
    void browserStartsAfterFirstPaintOutOfSight();
    void pictureChosenAsTheBrowserStarts_data();
    void pictureChosenAsTheBrowserStarts();
    void closingWindows_data();
    void closingWindows();
    void startedWithFiles_data();
    void startedWithFiles();
    void startedWithAMissingFileGoesOn_data();
    void startedWithAMissingFileGoesOn();
    void browserRefusesRootWithItsSandboxOn_data();
    void browserRefusesRootWithItsSandboxOn();

private:
    // The start-up directory, where the preview file goes; empty until a
    // picture is converted.
    std::unique_ptr<QTemporaryDir> m_start;
    // The directory the process was in before the test, which cleanup() goes back to.
    QString m_home;
};

namespace {
// Looks the browser up by object name inside Form2, so a Project1 must exist by then.
WebBrowser *wb1()
{
    return Form2->findChild<WebBrowser *>(QStringLiteral("wb1"));
}
} // namespace

void TestProject1::init()
{
    m_start = std::make_unique<QTemporaryDir>();
    // Remembered before the change of directory, or cleanup() would return to the temporary one.
    m_home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_start->path()));
}

void TestProject1::cleanup()
{
    // Leaves the directory before it is deleted. Otherwise the process would stand in a place that
    // is gone, and the next init() would have no valid path to remember.
    QVERIFY(QDir::setCurrent(m_home));
    m_start.reset();
}

void TestProject1::startsWithConverterOnly()
{
    Project1 project;
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    for (const int side : {16, 32, 48})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    // Both windows exist as soon as Project1 is built, before show(), which is why tests can reach
    // their children at once.
    QVERIFY(Form1);
    QVERIFY(Form2);
    project.show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Qorvel-Tessaline " TESSALINE_VERSION));
    QCOMPARE(Form2->windowTitle(), QStringLiteral("浏览窗口"));
    QVERIFY(!Form2->isVisible());
}

// The start-up gives the text box its own accessible interface: Qt's
// default for a scroll area has no text to read.
void TestProject1::textBoxReachesAssistiveTechnology()
{
    Project1 project;
    auto *const memo = Form1->findChild<MemoView *>(QStringLiteral("mmo1"));
    QVERIFY(memo);
    memo->setText("<b>\nx");

    QAccessibleInterface *const iface = QAccessible::queryAccessibleInterface(memo);
    QVERIFY(iface);
    QAccessibleTextInterface *const text = iface->textInterface();
    QVERIFY(text);
    // The line break counts as one character: three for the tag, the break and the x make 5. The
    // end position given to text() is not included, so 0 to 3 is the tag alone.
    QCOMPARE(text->characterCount(), 5);
    QCOMPARE(text->text(0, 3), QStringLiteral("<b>"));
}

void TestProject1::browserStartsAfterFirstPaintOutOfSight()
{
    Project1 project;
    project.show();
    // Form2 exists, hidden, before the event loop runs; its engine does not.
    QVERIFY(Form2 && !Form2->isVisible());
    QVERIFY(!wb1()->isStarted());
    // The spies are attached before the event loop first runs, so no signal of the start can slip
    // past them.
    QSignalSpy warmedUp(wb1(), &WebBrowser::warmedUp);
    QSignalSpy loads(wb1(), &WebBrowser::loadStarted);
    QSignalSpy navigations(wb1(), &WebBrowser::navigateRequested);
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QTRY_VERIFY_WITH_TIMEOUT(wb1()->isStarted(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(warmedUp.size(), 1, 30000);
    QVERIFY(!Form2->isVisible());
    // Warming up must leave no trace: it announces no load and no navigation, keeps the preview
    // hidden and writes nothing to the start-up directory.
    QCOMPARE(loads.size(), 0);
    QCOMPARE(navigations.size(), 0);
    QCOMPARE(entriesOf(m_start->path()), QStringList());
}

void TestProject1::pictureChosenAsTheBrowserStarts_data()
{
    QTest::addColumn<QString>("when");
    // How often the engine warms up: not at all when the page came first.
    QTest::addColumn<int>("warmUps");
    // The three rows cover the moments a picture can arrive: before the engine starts, between
    // start and warm-up, and after both. In each the page must load exactly once.
    QTest::newRow("before the first paint, with no browser yet") << "before paint" << 0;
    QTest::newRow("as soon as the browser lives, while it warms up") << "started" << 1;
    QTest::newRow("once the browser has warmed up") << "warmed up" << 1;
}

void TestProject1::pictureChosenAsTheBrowserStarts()
{
    QFETCH(QString, when);
    QFETCH(int, warmUps);
    const QTemporaryDir pictures;
    const QString path = pictures.filePath(QStringLiteral("x.png"));
    // Not a real picture. The page carries the file's bytes in base64 whatever they are, so a
    // short text that is easy to find again will do.
    const QByteArray bytes("\x89PNG picture chosen early");
    writeFile(path, bytes);
    Project1 project;
    project.show();
    QSignalSpy warmedUp(wb1(), &WebBrowser::warmedUp);
    QSignalSpy loads(wb1(), &WebBrowser::loadStarted);
    QSignalSpy navigations(wb1(), &WebBrowser::navigateRequested);
    if (when == "before paint") {
        QVERIFY(!wb1()->isStarted());
    } else {
        // Caught as soon as it lives: the warm-up's page takes a renderer
        // process to start, far longer than one turn of the event loop.
        QVERIFY(QTest::qWaitFor([] { return wb1()->isStarted(); }, 30000));
        if (when == "started")
            QCOMPARE(warmedUp.size(), 0);
        else
            QTRY_COMPARE_WITH_TIMEOUT(warmedUp.size(), 1, 30000);
    }

    Form1->openPicture(path);
    // Checked without going back to the event loop: with no engine yet, openPicture has to start
    // it itself instead of waiting for the first paint. The preview file and the navigation
    // request below must be there just as promptly.
    QVERIFY(wb1()->isStarted());
    // Makes sure the picture really came during the warm-up; if it had ended already, this row
    // would only repeat the third.
    if (when == "started")
        QCOMPARE(warmedUp.size(), 0);
    QCOMPARE(fileContent(QDir(m_start->path()).filePath(QStringLiteral("a.htm"))),
             "<img src=\"data:image/png;base64," + bytes.toBase64() + "\">");
    QCOMPARE(navigations.size(), 1);
    // Shown by the page's load start, not by asking for it.
    QVERIFY(!Form2->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(loads.size(), 1, 30000);
    QVERIFY(Form2->isVisible());
    // Reads the page back from the browser, as a load that has started does not yet prove that
    // this content arrived.
    QTRY_VERIFY_WITH_TIMEOUT(pageHtml(wb1()).contains(QString::fromLatin1(bytes.toBase64())),
                             30000);
    // Once: neither the warm-up nor the start after the first paint, which
    // has run by now, loads the page again.
    QCOMPARE(loads.size(), 1);
    QCOMPARE(navigations.size(), 1);
    // In the first row the picture's page takes the place of the warm-up, so the count stays 0. In
    // the others the warm-up finishes once, even when the picture came in the middle of it.
    QCOMPARE(warmedUp.size(), warmUps);
}

void TestProject1::closingWindows_data()
{
    QTest::addColumn<bool>("previewShown");
    QTest::addColumn<bool>("closePreviewFirst");
    QTest::newRow("converter alone") << false << false;
    QTest::newRow("preview closed, then converter") << true << true;
    // The row that matters most: with the preview still open, closing the converter must end the
    // program all the same.
    QTest::newRow("converter closed while preview is shown") << true << false;
}

void TestProject1::closingWindows()
{
    QFETCH(bool, previewShown);
    QFETCH(bool, closePreviewFirst);
    Project1 project;
    project.show();
    // Starts as true because only one row closes the preview by itself; the others must pass the
    // last check without setting it.
    bool previewHiddenOnly = true;
    bool timedOut = false;
    // A timer of 0 fires once exec() is running. Closing the windows before that would ask a loop
    // to end that had not begun.
    QTimer::singleShot(0, [&] {
        if (previewShown)
            Form2->show();
        if (closePreviewFirst) {
            Form2->close();
            // Closing the preview only hides it, and the converter must stay open.
            previewHiddenOnly = !Form2->isVisible() && Form1->isVisible();
        }
        Form1->close();
    });
    QTimer guard;
    guard.setSingleShot(true);
    // If the program fails to end by itself, exec() would block for good. After 20 seconds this
    // ends it with code 1, which the comparison with 0 below turns into a failure.
    connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    guard.start(20000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!timedOut);
    QVERIFY(previewHiddenOnly);
}

void TestProject1::startedWithFiles_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QByteArray>("form");
    // The files hold their own name up to the dot, so "one.png" contains "one", which is b25l in
    // base64. The type after image/ is the file's extension as it stands, hence image/jpg in the
    // next row.
    QTest::newRow("one file: as chosen in the dialog")
        << QByteArrayList{"one.png"} << false
        << QByteArray("<img src=\"data:image/png;base64,b25l\">");
    QTest::newRow("two files: as a batch, one line each")
        << QByteArrayList{"a.gif", "b.jpg"} << false
        << QByteArray("<img src=\"data:image/gif;base64,YQ==\">\n"
                      "<img src=\"data:image/jpg;base64,Yg==\">");
    QTest::newRow("one file named from the start-up directory")
        << QByteArrayList{"one.png"} << true
        << QByteArray("<img src=\"data:image/png;base64,b25l\">");
    // The byte 0xFF never occurs in UTF-8. The file holds the two bytes 78 FF, which are eP8= in
    // base64, so the result also shows that the right file was opened.
    QTest::newRow("a name that is not UTF-8")
        << QByteArrayList{"x\xff.png"} << false
        << QByteArray("<img src=\"data:image/png;base64,eP8=\">");
    QTest::newRow("a batch with a name that is not UTF-8, named from the start-up directory")
        << QByteArrayList{"a.gif", "\xe5\x9b.bmp"} << true
        << QByteArray("<img src=\"data:image/gif;base64,YQ==\">\n"
                      "<img src=\"data:image/bmp;base64,5Zs=\">");
}

// Files given at start convert once the window is on screen, exactly as
// the window's own buttons would have them, whatever bytes name them.
void TestProject1::startedWithFiles()
{
    QFETCH(QByteArrayList, names);
    QFETCH(bool, relative);
    QFETCH(QByteArray, form);
    QTemporaryDir pictures;
    // Kept as raw bytes, since a name that is not UTF-8 might not survive a trip through QString.
    // Relative rows put the files in the start-up directory and pass only the bare names.
    const QByteArray folder = QFile::encodeName(relative ? m_start->path() : pictures.path()) + '/';
    QByteArrayList files;
    for (const QByteArray &name : names) {
        files << (relative ? name : folder + name);
        // Every name in the table must contain a dot, as first() needs a valid length.
        writeRaw(folder + name, name.first(name.indexOf('.')));
    }
    // Removed by their bytes too.
    const auto removeByBytes = qScopeGuard([&] {
        // Runs on every way out, including a failed check. The guard is declared after the
        // temporary directory and so goes first, while the folder is still there; removal by
        // QString might miss such names.
        for (const QByteArray &name : names)
            ::unlink((folder + name).constData());
    });
    Project1 project(files);
    project.show();
    const QString preview = QDir(m_start->path()).filePath(QStringLiteral("a.htm"));
    // The conversion waits for the window to be on screen, so the file appears only after the
    // event loop has turned for a while.
    QTRY_COMPARE_WITH_TIMEOUT(fileContent(preview), form, 10000);
    auto *const memo = Form1->findChild<MemoView *>(QStringLiteral("mmo1"));
    QCOMPARE(memo->text(), form);
    // The dialog opens on the first of them next time.
    QString selectedOnOpen;
    ModalDriver driver;
    // The handler must be in place before the click, which returns only once the dialog is closed.
    // The reject is queued so that the dialog closes after the handler has returned, not
    // underneath it.
    driver.add([&](QWidget *modal) {
        selectedOnOpen = qobject_cast<QFileDialog *>(modal)->selectedFiles().value(0);
        QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
    Form1->findChild<QPushButton *>(QStringLiteral("btn1"))->click();
    QVERIFY(driver.finished());
    // The dialog reports a QString, so the expected path is decoded the same way before the two
    // are compared.
    QCOMPARE(selectedOnOpen, QFile::decodeName(folder + names.first()));
}

void TestProject1::startedWithAMissingFileGoesOn_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("named in full") << false;
    QTest::newRow("named from the start-up directory") << true;
}

void TestProject1::startedWithAMissingFileGoesOn()
{
    QFETCH(bool, relative);
    const QString missing = QDir(m_start->path()).filePath(QStringLiteral("missing.png"));
    ModalDriver driver;
    // Set up before the program starts, because the error box is modal and would wait for someone
    // to close it.
    driver.acknowledgeError();
    // Named in full in the message either way.
    Project1 project({relative ? QByteArray("missing.png") : QFile::encodeName(missing)});
    project.show();
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), 10000);
    QCOMPARE(driver.errors, QStringList{QStringLiteral("Cannot open file \"%1\". No such file or "
                                                       "directory.")
                                            .arg(missing)});
    QVERIFY(Form1->isVisible());
    // A file that cannot be opened leaves no preview behind, not even an empty one, while the
    // converter window stays open.
    QVERIFY(!QFile::exists(QDir(m_start->path()).filePath(QStringLiteral("a.htm"))));
}

void TestProject1::browserRefusesRootWithItsSandboxOn_data()
{
    QTest::addColumn<bool>("root");
    QTest::addColumn<bool>("switchSet");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<bool>("refused");
    // Refusal needs all three: root, the switch not set, and no --no-sandbox among the flags.
    QTest::newRow("an ordinary user") << false << false << QByteArray() << false;
    QTest::newRow("root") << true << false << QByteArray() << true;
    QTest::newRow("root, sandbox switched off") << true << true << QByteArray() << false;
    QTest::newRow("root, the engine's own flag")
        << true << false << QByteArray("--no-sandbox") << false;
    QTest::newRow("root, the flag among others")
        << true << false << QByteArray("--disable-gpu --no-sandbox --lang=zh") << false;
    // The flag must match as a whole word. A plain search for the text would find it inside
    // --no-sandboxes and wrongly let the browser start.
    QTest::newRow("root, a flag that only looks like it")
        << true << false << QByteArray("--no-sandboxes") << true;
}

void TestProject1::browserRefusesRootWithItsSandboxOn()
{
    QFETCH(bool, root);
    QFETCH(bool, switchSet);
    QFETCH(QByteArray, flags);
    QFETCH(bool, refused);
    // User, switch and flags are passed in as values, so the test need not run as root or change
    // the environment. An empty string means the browser may run.
    QCOMPARE(WebBrowser::refusalAsRoot(root, switchSet, flags),
             refused ? QStringLiteral(
                           "the browser cannot run as root without QTWEBENGINE_DISABLE_SANDBOX=1")
                     : QString());
}

// Creates the QApplication that the windows, dialogs and timers above depend on, and shares it
// among all tests.
QTEST_MAIN(TestProject1)
#include "tst_project1.moc"
