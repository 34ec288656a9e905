#include "memoview.h"
#include "outputforms.h"
#include "project1.h"
#include "replacefile.h"
#include "testsupport.h"
#include "unit1.h"
#include "unit2.h"
#include "webbrowser.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

// Lets `budget` bytes through, then fails as a full disk does.
qint64 writeBudget = 0;
long writeUntilFull(int fd, const void *buffer, unsigned long count)
{
    if (writeBudget <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const auto n = std::min<unsigned long>(count, static_cast<unsigned long>(writeBudget));
    const long done = ::write(fd, buffer, n);
    writeBudget -= done;
    return done;
}

// Bytes the process holds in memory now.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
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
    void initTestCase();
    void cleanup();

    void chosenFileFaults_data();
    void chosenFileFaults();
    void fileUnderProcConverts();
    void previewFileFaults_data();
    void previewFileFaults();

private:
    // A first conversion whose results the fault must not disturb.
    void convertFirstPicture(ModalDriver &driver);
    // A further conversion works: the program went on.
    void convertAgain(ModalDriver &driver);

    std::unique_ptr<ConverterWindows> w;
    QString m_mountPoint;
};

void TestFaults::initTestCase()
{
    QApplication::setApplicationDisplayName(applicationTitle);
}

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
    QTest::newRow("directory put in the picture's place") << "directory"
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
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->form1(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        driver.acknowledgeError();
        QApplication::sendEvent(w->form1(), &drop);
        QVERIFY(driver.finished());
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
    QTest::newRow("symbolic link planted as a.htm is replaced, its target kept") << "symlink"
                                                                                 << "";
    QTest::newRow("start-up directory removed after start") << "removed"
                                                            << "No such file or directory";
    QTest::newRow("file system full") << "full"
                                      << "No space left on device";
    QTest::newRow("write fails part-way") << "injected"
                                          << "No space left on device";
}

void TestFaults::previewFileFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QByteArray start;
    if (fault == "full") {
        QTemporaryDir base;
        base.setAutoRemove(false);
        m_mountPoint = base.path();
        const QByteArray point = QFile::encodeName(m_mountPoint);
        if (::mount("tmpfs", point.constData(), "tmpfs", 0, "size=256k") != 0) {
            const int error = errno;
            QDir(m_mountPoint).removeRecursively();
            m_mountPoint.clear();
            QSKIP(qPrintable(QStringLiteral("cannot mount a small file system here: %1")
                                 .arg(QString::fromLocal8Bit(strerror(error)))));
        }
        start = point;
    }
    w = std::make_unique<ConverterWindows>(start);
    ModalDriver driver;
    convertFirstPicture(driver);
    const QByteArray fileBefore = fileContent(w->previewPath());
    const QString precious = QDir(w->picturesPath()).filePath(QStringLiteral("precious.htm"));

    // Large enough to overflow the small file system.
    const QByteArray bytes(300 * 1024, 'p');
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

    QCOMPARE(w->mmo1()->text(), newText);
    if (fault == "symlink") {
        QVERIFY(driver.errors.isEmpty());
        QVERIFY(!QFileInfo(w->previewPath()).isSymLink());
        QCOMPARE(fileContent(w->previewPath()), newText);
        QCOMPARE(fileContent(precious), QByteArray("keep me"));
        QCOMPARE(navigations.size(), 1);
        return;
    }
    QCOMPARE(driver.errors,
             QStringList{
                 QStringLiteral("Cannot create file \"%1\". %2.").arg(w->previewPath(), reason)});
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

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
