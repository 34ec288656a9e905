#include "errors.h"
#include "mimeencoder.h"
#include "picturefile.h"
#include "replacefile.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString openFailure(const QString &path)
{
    try {
        PictureFile file(path);
        file.readRemaining();
    } catch (const FileOpenError &error) {
        return error.message();
    }
    return QString();
}

QString createFailure(const QByteArray &path, const QByteArray &data)
{
    try {
        replaceFile(path, data);
    } catch (const FileCreateError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void readsWholeFile_data();
    void readsWholeFile();
    void readsFileReportingNoSize();
    void encoderReadsFromStream();
    void refusesWhatIsNotAFile_data();
    void refusesWhatIsNotAFile();
    void refusesFifoWithoutHanging();
    void refusesSocket();

    void writesNewFile();
    void replacesExistingFileWhole();
    void replacesSymlinkInsteadOfWritingThrough();
    void failedWriteKeepsEarlierFile();
    void failures_data();
    void failures();

private:
    QTemporaryDir m_dir;
};

void TestFiles::cleanup()
{
    setWriteCallForTesting(nullptr);
}

void TestFiles::readsWholeFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("NUL and high bytes") << QByteArray("\0\xff\x80\n", 4);
    QTest::newRow("larger than one read chunk") << QByteArray(200000, 'q');
}

void TestFiles::readsWholeFile()
{
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath("whole.bin");
    writeFile(path, content);
    PictureFile file(path);
    QCOMPARE(file.readRemaining(), content);
}

void TestFiles::readsFileReportingNoSize()
{
    // Files under /proc report a size of 0 and still have content.
    PictureFile file(QStringLiteral("/proc/self/status"));
    const QByteArray content = file.readRemaining();
    QVERIFY(content.startsWith("Name:"));
    QVERIFY(content.contains("\nPid:"));
}

void TestFiles::encoderReadsFromStream()
{
    const QString path = m_dir.filePath("stream.bin");
    writeFile(path, "foobar");
    PictureFile file(path);
    QCOMPARE(MimeEncoder().encode(file), QByteArray("Zm9vYmFy"));
}

void TestFiles::refusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << m_dir.filePath("missing.png") << "No such file or directory";
    QTest::newRow("directory") << m_dir.path() << "Is a directory";
    QTest::newRow("character device") << "/dev/zero"
                                      << "It is a device, not a regular file";
    QTest::newRow("path through a regular file")
        << QStringLiteral("/proc/self/status/x.png") << "Not a directory";
    QTest::newRow("empty name") << ""
                                << "No such file or directory";
}

void TestFiles::refusesWhatIsNotAFile()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QCOMPARE(openFailure(path), QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

void TestFiles::refusesFifoWithoutHanging()
{
    const QString path = m_dir.filePath("pipe.png");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QCOMPARE(openFailure(path),
             QStringLiteral("Cannot open file \"%1\". It is a named pipe, not a regular file")
                 .arg(path));
}

void TestFiles::refusesSocket()
{
    const QString path = m_dir.filePath("sock.png");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= qsizetype(sizeof address.sun_path))
        QSKIP("temporary directory's name is too long for a socket address");
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QString message = openFailure(path);
    ::close(fd);
    QVERIFY2(message.startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(path)),
             qPrintable(message));
}

void TestFiles::writesNewFile()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("a.htm"));
    replaceFile(path, "<img>");
    QCOMPARE(fileContent(dir.filePath("a.htm")), QByteArray("<img>"));
    QCOMPARE(entriesOf(dir.path()), QStringList{"a.htm"});
}

void TestFiles::replacesExistingFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.htm");
    writeFile(path, QByteArray(10000, 'o'));
    replaceFile(QFile::encodeName(path), "new");
    QCOMPARE(fileContent(path), QByteArray("new"));
}

void TestFiles::replacesSymlinkInsteadOfWritingThrough()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("precious.txt");
    writeFile(target, "keep me");
    const QString link = dir.filePath("a.htm");
    QVERIFY(QFile::link(target, link));
    replaceFile(QFile::encodeName(link), "form");
    QCOMPARE(fileContent(target), QByteArray("keep me"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(fileContent(link), QByteArray("form"));
}

void TestFiles::failedWriteKeepsEarlierFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.htm");
    writeFile(path, "earlier");
    writeBudget = 3;
    setWriteCallForTesting(writeUntilFull);
    QCOMPARE(createFailure(QFile::encodeName(path), QByteArray(100, 'n')),
             QStringLiteral("Cannot create file \"%1\". No space left on device").arg(path));
    QCOMPARE(fileContent(path), QByteArray("earlier"));
    QCOMPARE(entriesOf(dir.path()), QStringList{"a.htm"});
}

void TestFiles::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a.htm is a directory") << "directory"
                                          << "Is a directory";
    QTest::newRow("directory is gone") << "gone"
                                       << "No such file or directory";
    QTest::newRow("path through a regular file") << "file"
                                                 << "Not a directory";
}

void TestFiles::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path;
    if (setup == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("a.htm"));
        path = dir.filePath("a.htm");
    } else if (setup == "gone") {
        path = dir.filePath("gone/a.htm");
    } else {
        writeFile(dir.filePath("plain"), "x");
        path = dir.filePath("plain/a.htm");
    }
    QCOMPARE(createFailure(QFile::encodeName(path), "form"),
             QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    if (setup == "directory") {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(entriesOf(dir.path()), QStringList{"a.htm"});
    }
}

QTEST_APPLESS_MAIN(TestFiles)
#include "tst_files.moc"
