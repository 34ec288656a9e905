#include "browser/webbrowser.h"
#include "converter/unit1.h"
#include "files/replacefile.h"
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "preview/unit2.h"
#include "tests/testsupport.h"
#include "textbox/memoview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMimeData>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes the process holds in memory now.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// The files mapped into this process, libraries among them.
QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// The mount namespace this process is in.
QByteArray mountNamespace()
{
    char name[64];
    const ssize_t length = ::readlink("/proc/self/ns/mnt", name, sizeof name);
    return length > 0 ? QByteArray(name, length) : QByteArray();
}

} // namespace

// Faults of the file system and of the chosen file, staged for real and
// driven through the converter window: each must end in a clear error box,
// leave "a.htm" either complete and new or exactly as it was, and leave the
// program able to go on.
class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    // First, while no browser engine has ever run in this process.
    void soak();
    void chosenFileFaults_data();
    void chosenFileFaults();
    void fileUnderProcConverts();
    void previewFileFaults_data();
    void previewFileFaults();
    void saveToAFullDiskKeepsTheEarlierPicture_data();
    void saveToAFullDiskKeepsTheEarlierPicture();
    void oddNames_data();
    void oddNames();
    void browserThatCannotStartIsToldOnce();

private:
    // A 256 KiB file system at m_mountPoint.
    void mountSmallFileSystem();
    // A first conversion whose results the fault must not disturb.
    void convertFirstPicture(ModalDriver &driver);
    // A further conversion works: the program went on.
    void convertAgain(ModalDriver &driver);

    std::unique_ptr<ConverterWindows> w;
    QString m_mountPoint;
};

void TestFaults::cleanup()
{
    setWriteCallForTesting(nullptr);
    w.reset();
    if (!m_mountPoint.isEmpty()) {
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
        QDir(m_mountPoint).removeRecursively();
        m_mountPoint.clear();
    }
}

void TestFaults::mountSmallFileSystem()
{
    // Mounted where nothing else sees it: tests/in-mount-namespace gives
    // this suite a mount namespace of its own, where it may mount.
    const QByteArray outer = qgetenv("TESSALINE_OUTER_MOUNT_NAMESPACE");
    const QByteArray own = mountNamespace();
    QVERIFY2(!outer.isEmpty() && !own.isEmpty() && own != outer,
             "not in a mount namespace of its own: run this suite through "
             "tests/in-mount-namespace, as CTest does");
    QTemporaryDir base;
    const QByteArray point = QFile::encodeName(base.path());
    const int mounted = ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=256k");
    const int error = errno;
    QVERIFY2(mounted == 0, qPrintable(QStringLiteral("cannot mount a small file system: %1")
                                          .arg(QString::fromLocal8Bit(strerror(error)))));
    // Unmounted and removed by cleanup().
    base.setAutoRemove(false);
    m_mountPoint = base.path();
}

void TestFaults::convertFirstPicture(ModalDriver &driver)
{
    driver.chooseFile(w->picture(QStringLiteral("first.png"), "first picture"));
    w->open(driver);
    QCOMPARE(fileContent(w->previewPath()), w->mmo1()->text());
}

void TestFaults::convertAgain(ModalDriver &driver)
{
    driver.chooseFile(w->picture(QStringLiteral("again.gif"), "again"));
    w->open(driver);
    QCOMPARE(w->mmo1()->text(), composeHtmlForm("gif", QByteArray("again").toBase64()));
}

void TestFaults::chosenFileFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("picture removed between the dialog and the open") << "vanish"
                                                                     << "No such file or directory";
    QTest::newRow("directory dropped onto the window") << "directory"
                                                       << "Is a directory";
    QTest::newRow("device chosen") << "device"
                                   << "It is a device, not a regular file";
}

void TestFaults::chosenFileFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    w = std::make_unique<ConverterWindows>();
    ModalDriver driver;
    convertFirstPicture(driver);
    const QByteArray textBefore = w->mmo1()->text();
    const QByteArray typeBefore = ImageType;

    QString path = w->picture(QStringLiteral("chosen.jpg"), "chosen");
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    if (fault == "directory") {
        // The dialog itself opens any folder typed into it; a drop does not.
        path = w->picturesPath();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        driver.acknowledgeError();
        QVERIFY(dragAndDrop(w->form1(), data));
        QTRY_VERIFY(driver.finished());
    } else {
        if (fault == "device")
            path = QStringLiteral("/dev/zero");
        driver.chooseFile(path, [path, fault] {
            if (fault == "vanish")
                QVERIFY(QFile::remove(path));
        });
        driver.acknowledgeError();
        w->open(driver);
    }

    QCOMPARE(driver.errors,
             QStringList{QStringLiteral("Cannot open file \"%1\". %2.").arg(path, reason)});
    QCOMPARE(w->mmo1()->text(), textBefore);
    QCOMPARE(ImageType, typeBefore);
    QCOMPARE(fileContent(w->previewPath()), textBefore);
    QCOMPARE(navigations.size(), 0);
    convertAgain(driver);
}

void TestFaults::fileUnderProcConverts()
{
    // It reports a size of 0 and has content all the same.
    const QString path = QStringLiteral("/proc/version");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(!content.isEmpty());
    w = std::make_unique<ConverterWindows>();
    ModalDriver driver;
    driver.chooseFile(path);
    w->open(driver);
    QCOMPARE(w->mmo1()->text(), composeHtmlForm(QByteArray(), content.toBase64()));
    QCOMPARE(fileContent(w->previewPath()), w->mmo1()->text());
}

void TestFaults::previewFileFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qsizetype>("size");
    // Larger than the small file system; under 4 MiB, "a.htm" is written
    // once the picture is encoded, from 4 MiB on alongside, on a thread.
    const qsizetype small = 300 * 1024;
    const qsizetype large = 6 << 20;
    QTest::newRow("symbolic link planted as a.htm is replaced, its target kept") << "symlink"
                                                                                 << "" << small;
    QTest::newRow("start-up directory removed after start") << "removed"
                                                            << "No such file or directory" << small;
    QTest::newRow("file system full") << "full"
                                      << "No space left on device" << small;
    QTest::newRow("write fails part-way") << "injected"
                                          << "No space left on device" << small;
    QTest::newRow("write fails part-way while a large picture is encoded")
        << "injected"
        << "No space left on device" << large;
}

void TestFaults::previewFileFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(qsizetype, size);
    QByteArray start;
    if (fault == "full") {
        mountSmallFileSystem();
        start = QFile::encodeName(m_mountPoint);
    }
    w = std::make_unique<ConverterWindows>(start);
    ModalDriver driver;
    convertFirstPicture(driver);
    const QByteArray fileBefore = fileContent(w->previewPath());
    const QString precious = QDir(w->picturesPath()).filePath(QStringLiteral("precious.htm"));

    const QByteArray bytes(size, 'p');
    const QByteArray newText = composeHtmlForm("png", bytes.toBase64());
    if (fault == "symlink") {
        writeFile(precious, "keep me");
        QVERIFY(QFile::remove(w->previewPath()));
        QVERIFY(QFile::link(precious, w->previewPath()));
    } else if (fault == "removed") {
        QVERIFY(QDir(w->startPath()).removeRecursively());
    } else if (fault == "injected") {
        writeBudget = 4096;
        setWriteCallForTesting(writeUntilFull);
    }
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);
    driver.chooseFile(w->picture(QStringLiteral("big.png"), bytes));
    if (!reason.isEmpty())
        driver.acknowledgeError();
    w->open(driver);

    // A write that fails while the picture is encoded stops the encoding:
    // the text box keeps what it showed. A picture under 4 MiB is encoded
    // before "a.htm" is written.
    const bool stopped = fault == "injected" && size >= 4 << 20;
    QCOMPARE(w->mmo1()->text(), stopped ? fileBefore : newText);
    if (fault == "symlink") {
        QVERIFY(driver.errors.isEmpty());
        QVERIFY(!QFileInfo(w->previewPath()).isSymLink());
        QCOMPARE(fileContent(w->previewPath()), newText);
        QCOMPARE(fileContent(precious), QByteArray("keep me"));
        QCOMPARE(navigations.size(), 1);
        return;
    }
    // A file that could not be made, or whose bytes could not be written.
    const QString verb = fault == "removed" ? QStringLiteral("create") : QStringLiteral("write");
    QCOMPARE(driver.errors,
             QStringList{
                 QStringLiteral("Cannot %1 file \"%2\". %3.").arg(verb, w->previewPath(), reason)});
    QCOMPARE(navigations.size(), 0);
    if (fault != "removed") {
        QCOMPARE(fileContent(w->previewPath()), fileBefore);
        QCOMPARE(entriesOf(w->startPath()), QStringList{QStringLiteral("a.htm")});
    }
    setWriteCallForTesting(nullptr);
    if (fault == "removed")
        QVERIFY(QDir().mkpath(w->startPath()));
    convertAgain(driver);
}

void TestFaults::saveToAFullDiskKeepsTheEarlierPicture_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("a picture replaced whole") << false;
    QTest::newRow("a picture with another name, its bytes held beside it") << true;
}

// "保存图片…" of a picture larger than the file system: the write's own
// message, the earlier picture whole, nothing left beside it.
void TestFaults::saveToAFullDiskKeepsTheEarlierPicture()
{
    QFETCH(bool, linked);
    mountSmallFileSystem();
    const QDir folder(m_mountPoint);
    const QString saved = folder.filePath(QStringLiteral("saved.png"));
    writeFile(saved, "earlier");
    QStringList entries{QStringLiteral("saved.png")};
    if (linked) {
        QVERIFY(::link(QFile::encodeName(saved), QFile::encodeName(folder.filePath("other.png"))) ==
                0);
        entries.prepend(QStringLiteral("other.png"));
    }
    w = std::make_unique<ConverterWindows>();
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("big.png"), QByteArray(400 * 1024, 'p')));
    w->open(driver);
    QAction *save = nullptr;
    for (QAction *action : w->form1()->findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("保存图片…"))
            save = action;
    }
    QVERIFY(save);
    driver.saveAs(saved);
    driver.answer(QMessageBox::Yes);
    driver.acknowledgeError();
    save->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(driver.errors,
             QStringList{
                 QStringLiteral("Cannot write file \"%1\". No space left on device.").arg(saved)});
    QCOMPARE(entriesOf(m_mountPoint), entries);
    for (const QString &entry : entries)
        QCOMPARE(fileContent(folder.filePath(entry)), QByteArray("earlier"));
}

namespace {

// Files and folders named by raw bytes, as the system takes them.
void makeDirectory(const QByteArray &path)
{
    QVERIFY2(::mkdir(path.constData(), 0700) == 0, path.constData());
}

} // namespace

void TestFaults::oddNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("inUrl");
    QTest::addColumn<QString>("place");
    // Each name as a file URL must spell it: every byte but letters, digits
    // and "-._~" as upper-case "%XX".
    struct OddName
    {
        const char *label;
        QByteArray name;
        QByteArray inUrl;
    };
    const OddName names[] = {
        {"spaces", "my holiday picture", "my%20holiday%20picture"},
        {"quotes", "say \"cheese\" it's", "say%20%22cheese%22%20it%27s"},
        {"markup and entities", "<b>&amp; <script>", "%3Cb%3E%26amp%3B%20%3Cscript%3E"},
        {"percent and hash", "100% #1 %41", "100%25%20%231%20%2541"},
        {"newline", "first\nsecond", "first%0Asecond"},
        {"non-ASCII letters", "图片 Ünïcödé", "%E5%9B%BE%E7%89%87%20%C3%9Cn%C3%AFc%C3%B6d%C3%A9"},
        {"longest name", QByteArray(251, 'n'), QByteArray(251, 'n')},
        {"bytes that are not UTF-8", "bad \xff\xfe bytes", "bad%20%FF%FE%20bytes"},
    };
    for (const OddName &odd : names) {
        for (const char *place : {"picture", "folder", "start-up directory"})
            QTest::addRow("%s in the %s", odd.label, place)
                << odd.name << odd.inUrl << QString::fromLatin1(place);
    }
}

// Each name either converts correctly, with the forms escaped, the preview
// file in place and the browser pointed at it, or fails with a clear message
// and changes nothing.
void TestFaults::oddNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, inUrl);
    QFETCH(QString, place);
    QTemporaryDir base;
    const QByteArray root = QFile::encodeName(base.path()) + '/';
    QByteArray start;
    QByteArray picture = root + "p.png";
    if (place == "picture") {
        picture = root + name + ".png";
    } else if (place == "folder") {
        makeDirectory(root + name);
        picture = root + name + "/p.png";
    } else {
        start = root + name;
        makeDirectory(start);
    }
    // Removed by their bytes: QTemporaryDir cannot remove a name that is
    // not UTF-8.
    const auto removeByBytes = qScopeGuard([&] {
        ::unlink(picture.constData());
        if (place == "folder")
            ::rmdir((root + name).constData());
        if (!start.isEmpty()) {
            ::unlink((start + "/a.htm").constData());
            ::rmdir(start.constData());
        }
    });
    const QByteArray bytes("odd name \x01\x02\x03");
    writeRaw(picture, bytes);
    w = std::make_unique<ConverterWindows>(start);
    QSignalSpy navigations(w->wb1(), &WebBrowser::navigateRequested);

    // The dialog names files by text: a name that is not UTF-8 shows with
    // replacement characters and cannot be opened through it; a person can
    // only type what they see.
    const bool nameable = QFile::encodeName(QFile::decodeName(picture)) == picture;
    const QString shown = QFile::decodeName(picture);
    ModalDriver driver;
    if (nameable) {
        driver.pickFile(shown);
    } else {
        driver.chooseFile(shown);
        driver.acknowledgeError();
    }
    w->open(driver);
    const QByteArray preview = w->form1()->previewFile();
    if (!nameable) {
        // What was typed names no file: the bytes it stands for are others.
        QCOMPARE(
            driver.errors,
            QStringList{
                QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(shown)});
        QVERIFY(w->mmo1()->text().isEmpty());
        QCOMPARE(readRaw(preview), QByteArray("<missing>"));
        QCOMPARE(navigations.size(), 0);
        return;
    }
    QVERIFY(driver.errors.isEmpty());
    const QByteArray form = composeHtmlForm(imageTypeOf(picture), bytes.toBase64());
    QCOMPARE(w->mmo1()->text(), form);
    const QByteArray startDirectory = start.isEmpty() ? QFile::encodeName(w->startPath()) : start;
    QCOMPARE(preview, startDirectory + "/a.htm");
    QCOMPARE(readRaw(preview), form);
    QCOMPARE(navigations.size(), 1);
    // The temporary folders' own names need no escaping in a URL.
    const QByteArray folders = start.isEmpty() ? startDirectory : root;
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9/._-]+$"))
                 .match(QString::fromLatin1(folders))
                 .hasMatch(),
             folders.constData());
    const QByteArray url = "file://" + (start.isEmpty() ? startDirectory : root + inUrl) + "/a.htm";
    QCOMPARE(navigations.first().first().toUrl().toEncoded(), url);
    if (!start.isEmpty()) {
        // The browser finds the file behind that address.
        QTRY_VERIFY_WITH_TIMEOUT(pageHtml(w->wb1()).contains(QString::fromLatin1(bytes.toBase64())),
                                 30000);
    }
}

// Hundreds of conversions of different sizes in one process, switching
// forms between them: memory comes back to where it was, and "a.htm" holds
// the last HTML form. The converter's own memory: no preview is asked for,
// and no browser engine, whose memory moves by itself, has run in this
// process.
void TestFaults::soak()
{
    const QByteArray module("qorvel-tessaline-browser.so");
    const QByteArray mapped = mappedFiles();
    QVERIFY(mapped.contains("libQt6Core"));
    QVERIFY2(!mapped.contains(module), "a browser engine ran before the soak");
    w = std::make_unique<ConverterWindows>();
    w->form1()->setPreviewWindow(nullptr);
    ModalDriver driver;
    QRandomGenerator generator(20261215);
    QByteArray lastHtml;
    qint64 settled = 0;
    constexpr int conversions = 300;
    constexpr int warmUp = 30;
    for (int i = 0; i < conversions; ++i) {
        if (i == warmUp)
            settled = residentBytes();
        const qsizetype size = qsizetype(generator.bounded(i % 5 == 0 ? 2 << 20 : 64 << 10));
        QByteArray bytes(size, Qt::Uninitialized);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        const QString path = w->picture(QStringLiteral("soak-%1.png").arg(i % 7), bytes);
        if (i % 25 == 0) {
            driver.chooseFile(path);
            w->open(driver);
        } else {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            QVERIFY(dragAndDrop(w->form1(), data));
        }
        lastHtml = composeHtmlForm("png", bytes.toBase64());
        QTRY_COMPARE(w->mmo1()->text(), lastHtml);
        w->radio(i % 3 == 0 ? "rb2" : "rb3")->setChecked(true);
        w->radio("rb1")->setChecked(true);
        QCoreApplication::processEvents();
    }
    QVERIFY(driver.errors.isEmpty());
    QCOMPARE(fileContent(w->previewPath()), lastHtml);
    const qint64 grown = residentBytes() - settled;
    qInfo("resident memory after %d more conversions: %+lld KiB", conversions - warmUp,
          grown / 1024);
    QVERIFY(!w->wb1()->isStarted());
    QVERIFY(!mappedFiles().contains(module));
    QVERIFY2(grown < 32 << 20, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown / 1024)));
}

// As root with its sandbox on, the browser would end the program at its
// start: it never starts, and the first preview says why, once.
void TestFaults::browserThatCannotStartIsToldOnce()
{
    if (::geteuid() != 0)
        QSKIP("the browser refuses to start only as root");
    const QByteArray sandboxOff = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const auto restore = qScopeGuard([&] { qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandboxOff); });
    w = std::make_unique<ConverterWindows>();
    ModalDriver driver;
    driver.chooseFile(w->picture(QStringLiteral("first.png"), "first"));
    driver.acknowledgeError();
    w->open(driver);
    QVERIFY(driver.finished());
    QCOMPARE(driver.errors,
             QStringList{QStringLiteral("The preview is not available: the browser cannot run as "
                                        "root without QTWEBENGINE_DISABLE_SANDBOX=1.")});
    QCOMPARE(fileContent(w->previewPath()),
             "<img src=\"data:image/png;base64," + QByteArray("first").toBase64() + "\">");

    driver.chooseFile(w->picture(QStringLiteral("second.png"), "second"));
    w->open(driver);
    QVERIFY(driver.finished());
    QCOMPARE(driver.errors.size(), 1);
    QCOMPARE(fileContent(w->previewPath()),
             "<img src=\"data:image/png;base64," + QByteArray("second").toBase64() + "\">");
    QVERIFY(!w->wb1()->isStarted());
    QVERIFY(!w->form2()->isVisible());
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
