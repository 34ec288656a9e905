/*
 * Checks how pictures are read, turned into Base64 between two framing strings and saved, above
 * all what remains on disk when a step fails. Bytes go from a PictureFile, or another
 * MimeEncoder::Source, through encode() into an EncodedStream and, where one is given, into a
 * FileReplacement, which takes the target's name at commit(). Faults come in through process-wide
 * write and close hooks that a test sets before it writes and cleanup() takes out again. The
 * failure tests compare the full error text, then the earlier content and the folder's listing, so
 * a leftover file fails them too.
 */
#include "encoding/mimeencoder.h"
#include "files/picturefile.h"
#include "files/replacefile.h"
#include "messages/errors.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Gives the message of the FileOpenError that opening the path throws, or an empty string if it
// opens. An exception of another type is not caught here and so fails the test.
QString openFailure(const QString &path)
{
    try {
        PictureFile file(path);
    } catch (const FileOpenError &error) {
        return error.message();
    }
    return QString();
}

// No text can be longer than this, so a test that passes it never meets the encoder's length
// limit.
constexpr qsizetype noLimit = std::numeric_limits<qsizetype>::max();

// Byte i is i * 7 + i / 251 cut to 8 bits: byte 1 is 7, byte 251 is 1757 + 1, cut to 222. Without
// the second term the bytes would repeat every 256; with it they repeat every 32128. A piece that
// lands a power of two bytes from its place therefore shows in a comparison.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Catches PlatformError, the base through which both "Cannot create" and "Cannot write" errors
// arrive here; an empty result means the file was written. The default target is Replaced, so a
// test about links or other names has to pass AsNamed.
QString createFailure(const QByteArray &path, const QByteArray &data,
                      FileReplacement::Target target = FileReplacement::Target::Replaced)
{
    try {
        replaceFile(path, data, target);
    } catch (const PlatformError &error) {
        return error.message();
    }
    return QString();
}

// A write that takes nothing and reports no error.
long writeNothing(int, const void *, unsigned long)
{
    // A loop that simply tries again after a short write would never end on this. errno stays as
    // it was, so the caller has to find a reason by itself: the tests expect "No space left on
    // device".
    return 0;
}

long writeFailsWithIoError(int, const void *, unsigned long)
{
    errno = EIO;
    return -1;
}

// The descriptor is released all the same, as close() does on Linux.
int closeFailsWithIoError(int fd)
{
    ::close(fd);
    // Set after the real close(), which may change errno itself.
    errno = EIO;
    return -1;
}

// Whether, and on which thread, writeUntilFullAndTell() failed.
struct WriteFailure
{
    // Guards the two fields below: the write hook may run on the copy's own thread while the test
    // runs on another.
    std::mutex mutex;
    bool failed = false;
    std::thread::id thread;
};
// Global because the write hook is a plain function, with no argument that could carry a test's
// own state to it.
WriteFailure writeFailure;

// Passes the write on to writeUntilFull() and notes the first and any later failure with the
// thread it happened on. The result and errno reach the caller unchanged.
long writeUntilFullAndTell(int fd, const void *buffer, unsigned long count)
{
    const long done = writeUntilFull(fd, buffer, count);
    if (done < 0) {
        // Kept aside because taking the lock may change errno, from which the caller gets the
        // reason it reports.
        const int error = errno;
        {
            const std::lock_guard lock(writeFailure.mutex);
            writeFailure.failed = true;
            writeFailure.thread = std::this_thread::get_id();
        }
        errno = error;
    }
    return done;
}

// A picture's bytes, whose second piece comes only once the copy's write,
// on the copy's own thread, has failed: the encoder must stop right after.
class PieceAfterFailure final : public MimeEncoder::Source
{
public:
    // The copy is held by reference, so it must outlive this source: declare it first.
    PieceAfterFailure(QByteArray bytes, FileReplacement &copy)
        : m_bytes(std::move(bytes))
        , m_copy(copy)
    {}

    qint64 sizeHint() const override { return m_bytes.size(); }

    // The first call hands out a piece at once. The second waits in drain() until that piece's
    // text has met the failing write, notes how much had been read by then, and still hands out
    // its piece. With pieces of n bytes, m_readAtFailure is n and m_at becomes 2n; a third call
    // would make it 3n.
    qsizetype read(char *buffer, qsizetype size) override
    {
        // True on the second call alone: before it m_at is 0, after it m_readAtFailure is set.
        if (m_at > 0 && m_readAtFailure < 0) {
            // Returns once the write has failed: its first is past the
            // budget.
            m_copy.drain();
            m_readAtFailure = m_at;
        }
        // At the end of the bytes this is 0, which copies nothing and tells the caller there is no
        // more.
        const qsizetype n = std::min(size, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.constData() + m_at, std::size_t(n));
        m_at += n;
        return n;
    }

    // Stays -1 if the encoder never asked for a second piece, which the test's check for a value
    // above 0 catches.
    qsizetype readAtFailure() const { return m_readAtFailure; }
    qsizetype read() const { return m_at; }

private:
    const QByteArray m_bytes;
    FileReplacement &m_copy;
    // Bytes handed out so far, and so the offset of the next piece.
    qsizetype m_at = 0;
    qsizetype m_readAtFailure = -1;
};

} // namespace

// Qt Test runs the private slots in their declared order; a slot whose name ends in _data fills
// the table of rows for the slot named without it, which then runs once for each row.
class TestFiles : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void encodesWholeFile_data();
    void encodesWholeFile();
    void encodesFileReportingNoSize();
    void refusesTooLongTextBeforeReading();
    void growingFileMeetsTheLimit_data();
    void growingFileMeetsTheLimit();
    void encoderWritesCopyAsItGoes_data();
    void encoderWritesCopyAsItGoes();
    void readErrorLeavesNoCopy();
    void refusesWhatIsNotAFile_data();
    void refusesWhatIsNotAFile();
    void refusesFifoWithoutHanging();
    void refusesSocket();

    void writesNewFile();
    void replacesExistingFileWhole();
    void replacesSymlinkInsteadOfWritingThrough();
    void failedWriteKeepsEarlierFile_data();
    void failedWriteKeepsEarlierFile();
    void copyFailingWhilePictureIsEncodedStopsIt();
    void failedCloseKeepsEarlierFile_data();
    void failedCloseKeepsEarlierFile();
    void failures_data();
    void failures();
    void namesUpToTheLongestAreWritten_data();
    void namesUpToTheLongestAreWritten();
    void namesWithANulAreRefused();
    void namedTargets_data();
    void namedTargets();
    void everyNameTheDirectoryTakes_data();
    void everyNameTheDirectoryTakes();
    void killedLeavesNothingBehind_data();
    void killedLeavesNothingBehind();

private:
    // Shared by the tests of reading and opening, so their files stay until the object goes and
    // each test uses file names of its own. Tests that list a folder make a separate
    // QTemporaryDir, where these files cannot disturb the listing.
    QTemporaryDir m_dir;
};

// Qt Test calls this after every test and every data row, also when a check has returned early, so
// a fault set by one cannot reach the next. writeBudget is not reset here: a test that uses
// writeUntilFull() sets it first.
void TestFiles::cleanup()
{
    setWriteCallForTesting(nullptr);
    setCloseCallForTesting(nullptr);
    setUnnamedFilesForTesting(true);
}

void TestFiles::encodesWholeFile_data()
{
    // The sizes cover each remainder modulo 3, which decides the padding: "x" gives "eA==",
    // "foobar" gives "Zm9vYmFy" with none, and 5 MiB + 2 bytes leave a remainder of 1, so two
    // pads.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("empty file") << QByteArray() << QByteArray("<") << QByteArray(">");
    QTest::newRow("one byte, two pads") << QByteArray("x") << QByteArray() << QByteArray();
    // The length is given because the literal starts with a NUL, at which a length taken from the
    // string itself would be 0. The Base64 is "AP+ACg==", which also has a "+" in it.
    QTest::newRow("NUL and high bytes")
        << QByteArray("\0\xff\x80\n", 4) << QByteArray("<") << QByteArray(">");
    QTest::newRow("foobar, framed")
        << QByteArray("foobar") << QByteArray("<img src=\"") << QByteArray("\">");
    // Reads end in the middle of a Base64 group, and the last one is short.
    QTest::newRow("several reads, the last one short")
        << patterned(5 * 1024 * 1024 + 2) << QByteArray("<") << QByteArray(">");
}

void TestFiles::encodesWholeFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString path = m_dir.filePath("whole.bin");
    writeFile(path, content);
    PictureFile file(path);
    MimeEncoder encoder;
    const EncodedStream encoded = encoder.encode(file, before, after, noLimit);
    QVERIFY(!encoded.tooLong);
    // textLength counts the Base64 alone; before and after appear in framed only.
    QCOMPARE(encoded.textLength, content.toBase64().size());
    QVERIFY(encoded.framed == before + content.toBase64() + after);
}

void TestFiles::encodesFileReportingNoSize()
{
    // Files under /proc report a size of 0 and still have content.
    PictureFile file(QStringLiteral("/proc/self/status"));
    const EncodedStream encoded = MimeEncoder().encode(file, "<", ">", noLimit);
    // Takes off the one-character "<" and ">" before decoding. The content is decoded rather than
    // compared with a second read, as this file's text can change between two reads.
    const QByteArray content = QByteArray::fromBase64(encoded.framed.mid(1).chopped(1));
    QVERIFY(content.startsWith("Name:"));
    QVERIFY(content.contains("\nPid:"));
    QCOMPARE(encoded.textLength, encoded.framed.size() - 2);
}

void TestFiles::refusesTooLongTextBeforeReading()
{
    // Sparse: a 3 GiB file costs no disk.
    const QString path = m_dir.filePath("huge.jpg");
    writeFile(path, "first");
    // Growing the file leaves "first" at its start, which the read at the end looks for, and fills
    // the rest with a hole.
    QVERIFY(QFile::resize(path, qint64(3) << 30));
    PictureFile file(path);
    // The text box's limit as shipped, the largest int; its text would take
    // 4 GiB.
    const EncodedStream encoded =
        MimeEncoder().encode(file, "<", ">", std::numeric_limits<int>::max());
    QVERIFY(encoded.tooLong);
    QVERIFY(encoded.framed.isEmpty());
    // 3 GiB divides evenly by 3, so the text is exactly 4 GiB, 4294967296 characters, against a
    // limit of 2147483647. The length is reported even though no text was made.
    QCOMPARE(encoded.textLength, qsizetype(4) << 30);
    // Nothing was read.
    char start[5];
    // A read continues where the last one ended, so getting the file's first bytes here shows that
    // encode() refused on the size alone.
    QCOMPARE(file.read(start, 5), 5);
    QCOMPARE(QByteArray(start, 5), QByteArray("first"));
}

void TestFiles::growingFileMeetsTheLimit_data()
{
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<bool>("tooLong");
    // The 5 bytes seen at the open need 8 characters, well within 1048576. The grown file has
    // 3145733 bytes and needs 4194312, so the limit has to be checked again while reading.
    QTest::newRow("grows past the limit") << qsizetype(1 << 20) << true;
    QTest::newRow("grows within the limit") << noLimit << false;
}

void TestFiles::growingFileMeetsTheLimit()
{
    QFETCH(qsizetype, limit);
    QFETCH(bool, tooLong);
    const QString path = m_dir.filePath("growing.png");
    writeFile(path, "small");
    PictureFile file(path);
    // It grows after the open: its reported size is only a hint.
    const QByteArray content = "small" + patterned(3 * 1024 * 1024);
    // This must write into the same file: one put in its place under the same name would leave the
    // open PictureFile on the old five bytes.
    writeFile(path, content);
    const EncodedStream encoded = MimeEncoder().encode(file, "<", ">", limit);
    QCOMPARE(encoded.tooLong, tooLong);
    if (tooLong) {
        QVERIFY(encoded.framed.isEmpty());
        // Only a lower bound is checked, as encoding may stop at any point past the limit.
        QVERIFY(encoded.textLength > limit);
    } else {
        QVERIFY(encoded.framed == "<" + content.toBase64() + ">");
    }
}

void TestFiles::encoderWritesCopyAsItGoes_data()
{
    // "reported" is the file's size when it is opened, "size" the one it has when it is read.
    QTest::addColumn<qsizetype>("reported");
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("small file, written at the end") << qsizetype(1000) << qsizetype(1000);
    QTest::newRow("large file, written alongside") << qsizetype(12 << 20) << qsizetype(12 << 20);
    // The buffer moves as it grows, while the copy is being written.
    QTest::newRow("large file that grew after the open")
        << qsizetype(6 << 20) << qsizetype(20 << 20);
}

void TestFiles::encoderWritesCopyAsItGoes()
{
    QFETCH(qsizetype, reported);
    QFETCH(qsizetype, size);
    QTemporaryDir dir;
    const QString picture = dir.filePath("picture.png");
    const QByteArray content = patterned(size);
    // Opened with its first part only, then written in full, so that the size known at the open is
    // "reported". Where both sizes are equal the second write changes nothing.
    writeFile(picture, content.left(reported));
    PictureFile file(picture);
    writeFile(picture, content);
    const QByteArray target = QFile::encodeName(dir.filePath("a.htm"));
    writeFile(dir.filePath("a.htm"), "earlier");

    // The size is an estimate and need not be exact: for 1000 bytes it is 1333, while the framed
    // text has 1336 + 11 = 1347. In the last row it is 8 MiB for a text of over 26 MiB.
    FileReplacement copy(target, 4 * reported / 3);
    const EncodedStream encoded = MimeEncoder().encode(file, "<img>", "</img>", noLimit, &copy);
    QVERIFY(encoded.framed == "<img>" + content.toBase64() + "</img>");
    // Nothing takes the name until the copy is committed.
    QCOMPARE(fileContent(dir.filePath("a.htm")), QByteArray("earlier"));
    // encode() hands its text to the copy but does not commit it; that is left to the caller, who
    // can still give up by letting the copy go.
    copy.commit();
    QVERIFY(fileContent(dir.filePath("a.htm")) == encoded.framed);
    QCOMPARE(entriesOf(dir.path()), (QStringList{"a.htm", "picture.png"}));
}

void TestFiles::readErrorLeavesNoCopy()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("a.htm");
    writeFile(target, "earlier");
    // Reading its own memory at offset 0 fails with EIO.
    PictureFile file(QStringLiteral("/proc/self/mem"));
    QString message;
    {
        // The block ends the copy without a commit() before the folder is looked at. An expected
        // size of 16 MiB is past the 4 MiB from which a thread of its own does the writing, so
        // that thread has to be wound up as well.
        FileReplacement copy(QFile::encodeName(target), 16 << 20);
        try {
            MimeEncoder().encode(file, "<", ">", noLimit, &copy);
        } catch (const FileReadError &error) {
            message = error.message();
        }
    }
    QCOMPARE(message, QStringLiteral("Cannot read file \"/proc/self/mem\". Input/output error"));
    QCOMPARE(fileContent(target), QByteArray("earlier"));
    QCOMPARE(entriesOf(dir.path()), QStringList{"a.htm"});
}

void TestFiles::refusesWhatIsNotAFile_data()
{
    // The paths lead to different refusals: some come from the system's own open, while a device
    // opens well and has to be told from a regular file by its kind.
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
    // Passing both to one arg() call fills them in together, so a "%2" within the path would not
    // be taken for the place of the reason.
    QCOMPARE(openFailure(path), QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason));
}

void TestFiles::refusesFifoWithoutHanging()
{
    const QString path = m_dir.filePath("pipe.png");
    // Nobody opens the other end: a plain blocking open for reading would wait for a writer for
    // ever.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QCOMPARE(openFailure(path),
             QStringLiteral("Cannot open file \"%1\". It is a named pipe, not a regular file")
                 .arg(path));
}

void TestFiles::refusesSocket()
{
    const QString path = m_dir.filePath("sock.png");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // Bound by its name within the folder, which fits an address however
    // long the folder's own name is.
    const QString home = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // sun_path holds about a hundred bytes, which a full temporary path could exceed. The name
    // needs nine with its NUL.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "sock.png");
    const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    QVERIFY(QDir::setCurrent(home));
    QCOMPARE(bound, 0);
    QVERIFY(QFileInfo(path).exists());
    // open() refuses it before its kind is looked at.
    QCOMPARE(openFailure(path),
             QStringLiteral("Cannot open file \"%1\". No such device or address").arg(path));
}

void TestFiles::writesNewFile()
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("a.htm"));
    replaceFile(path, "<img>");
    QCOMPARE(fileContent(dir.filePath("a.htm")), QByteArray("<img>"));
    // The new file's temporary form, if it had a name, must be gone as well.
    QCOMPARE(entriesOf(dir.path()), QStringList{"a.htm"});
}

void TestFiles::replacesExistingFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.htm");
    // Longer than the new content, so that writing over it without cutting it would leave a tail
    // of "o" behind.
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
    // With the default target the link itself is replaced. AsNamed, tried in namedTargets(),
    // follows it instead.
    replaceFile(QFile::encodeName(link), "form");
    QCOMPARE(fileContent(target), QByteArray("keep me"));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(fileContent(link), QByteArray("form"));
}

void TestFiles::failedWriteKeepsEarlierFile_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("linked");
    // Under 4 MiB the file is written in one go at the end; from 4 MiB on,
    // on a thread of its own as the bytes come.
    const qsizetype small = 100;
    // Half of this, the budget, is 12 MiB, so the disk fills well after the writing thread has
    // begun and well before the end.
    const qsizetype large = 24 << 20;
    QTest::newRow("small file, the disk fills part-way") << small << "full"
                                                         << "No space left on device" << false;
    QTest::newRow("large file, written alongside, the disk fills part-way")
        << large << "full"
        << "No space left on device" << false;
    QTest::newRow("small file, a write takes nothing and says nothing")
        << small << "nothing"
        << "No space left on device" << false;
    QTest::newRow("large file, written alongside, a write takes nothing and says nothing")
        << large << "nothing"
        << "No space left on device" << false;
    QTest::newRow("small file, the system's own reason") << small << "io"
                                                         << "Input/output error" << false;
    QTest::newRow("large file, written alongside, the system's own reason")
        << large << "io"
        << "Input/output error" << false;
    // Another name keeps the file's identity: it is written over in place,
    // from bytes held beside it until they are whole.
    QTest::newRow("small file with another name, the disk fills while its bytes are held")
        << small << "full"
        << "No space left on device" << true;
    QTest::newRow("large file with another name, the disk fills while its bytes are held")
        << large << "full"
        << "No space left on device" << true;
}

void TestFiles::failedWriteKeepsEarlierFile()
{
    QFETCH(qsizetype, size);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(bool, linked);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.htm");
    writeFile(path, "earlier");
    QStringList entries{"a.htm"};
    if (linked) {
        QVERIFY(::link(QFile::encodeName(path), QFile::encodeName(dir.filePath("other.htm"))) == 0);
        entries << QStringLiteral("other.htm");
    }
    // 50 bytes for the small file and 12 MiB for the large one: the first bytes fit, the rest do
    // not. Only "full" looks at it; the other two faults hit the first write.
    writeBudget = size / 2;
    // Set after the earlier file and its second name are in place, so the fault meets the
    // replacement alone.
    setWriteCallForTesting(fault == "full"      ? writeUntilFull
                           : fault == "nothing" ? writeNothing
                                                : writeFailsWithIoError);
    QCOMPARE(createFailure(QFile::encodeName(path), QByteArray(size, 'n'),
                           linked ? FileReplacement::Target::AsNamed
                                  : FileReplacement::Target::Replaced),
             QStringLiteral("Cannot write file \"%1\". %2").arg(path, reason));
    // With a second name both lead to one file, so this also shows that nothing was written over
    // it before the new bytes were whole.
    for (const QString &entry : entries)
        QCOMPARE(fileContent(dir.filePath(entry)), QByteArray("earlier"));
    QCOMPARE(entriesOf(dir.path()), entries);
}

// The encoding stops at the copy's first failed write: the rest of the
// picture is not read.
void TestFiles::copyFailingWhilePictureIsEncodedStopsIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.htm");
    writeFile(path, "earlier");
    const QByteArray picture = patterned(24 << 20);
    {
        // Cleared here because cleanup() does not do it, and a failure left from another run would
        // let the check below pass wrongly.
        const std::lock_guard lock(writeFailure.mutex);
        writeFailure.failed = false;
    }
    // Must be less than the text of the encoder's first piece. Otherwise drain() would return
    // without a failure and the reading would go on.
    writeBudget = 1 << 20;
    setWriteCallForTesting(writeUntilFullAndTell);
    qsizetype readAtFailure = -1;
    qsizetype read = -1;
    QString message;
    {
        // 24 MiB of picture make 32 MiB of Base64, which is past the 4 MiB where the copy starts a
        // thread of its own. Declared before the source, which refers to it and so has to be
        // destroyed first.
        FileReplacement copy(QFile::encodeName(path),
                             MimeEncoder::framedLength(picture.size(), "<", ">"));
        PieceAfterFailure source(picture, copy);
        try {
            MimeEncoder().encode(source, "<", ">", noLimit, &copy);
        } catch (const FileWriteError &error) {
            message = error.message();
        }
        // Taken out before the block ends, as the source ends with it.
        readAtFailure = source.readAtFailure();
        read = source.read();
    }
    QCOMPARE(message,
             QStringLiteral("Cannot write file \"%1\". No space left on device").arg(path));
    // It failed on the writer's own thread, and one piece more was read,
    // not the rest.
    QVERIFY(writeFailure.failed);
    QVERIFY(writeFailure.thread != std::this_thread::get_id());
    QVERIFY(readAtFailure > 0);
    // One piece before the failure and one after it, both of the same size. A third read would
    // make this three times as much.
    QCOMPARE(read, 2 * readAtFailure);
    QVERIFY(read < picture.size());
    QCOMPARE(fileContent(path), QByteArray("earlier"));
    QCOMPARE(entriesOf(dir.path()), QStringList{"a.htm"});
}

void TestFiles::failedCloseKeepsEarlierFile_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("small file, written at the end") << qsizetype(100);
    QTest::newRow("large file, written alongside") << qsizetype(24 << 20);
}

void TestFiles::failedCloseKeepsEarlierFile()
{
    QFETCH(qsizetype, size);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.htm");
    writeFile(path, "earlier");
    // The bytes themselves are written without error; the failure comes at the very last moment,
    // when a file system may first report that they did not reach the disk. So the name must not
    // be taken before close() has succeeded.
    setCloseCallForTesting(closeFailsWithIoError);
    QCOMPARE(createFailure(QFile::encodeName(path), QByteArray(size, 'n')),
             QStringLiteral("Cannot write file \"%1\". Input/output error").arg(path));
    QCOMPARE(fileContent(path), QByteArray("earlier"));
    QCOMPARE(entriesOf(dir.path()), QStringList{"a.htm"});
}

void TestFiles::failures_data()
{
    // These are refused before any byte is written, which the message shows: "Cannot create", not
    // "Cannot write".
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
        // The folder "gone" is never made.
        path = dir.filePath("gone/a.htm");
    } else {
        writeFile(dir.filePath("plain"), "x");
        // "plain" is a regular file, used here as if it were a folder.
        path = dir.filePath("plain/a.htm");
    }
    QCOMPARE(createFailure(QFile::encodeName(path), "form"),
             QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    if (setup == "directory") {
        QVERIFY(QFileInfo(path).isDir());
        // The folder must still be there under its name, with nothing new beside it.
        QCOMPARE(entriesOf(dir.path()), QStringList{"a.htm"});
    }
}

void TestFiles::namesUpToTheLongestAreWritten_data()
{
    // 255 bytes is the most a Linux file name may have, and a temporary name beside the target has
    // to fit within it too. So a name made by adding to the target's own would fail here.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("248 bytes") << QByteArray(248, 'n') << qsizetype(5);
    QTest::newRow("255 bytes, the longest") << QByteArray(255, 'n') << qsizetype(5);
    // 5 MiB is past the 4 MiB from which the bytes are written as they come, so this row takes the
    // path with a writing thread.
    QTest::newRow("255 bytes, written while made") << QByteArray(255, 'n') << qsizetype(5 << 20);
    // The new file's name repeats part of it, cut inside a character.
    QByteArray chinese;
    // 85 characters of 3 bytes each make exactly 255.
    for (int i = 0; i < 85; ++i)
        chinese += "\xe5\x9b\xbe";
    QTest::newRow("255 bytes of three-byte characters") << chinese << qsizetype(5);
}

void TestFiles::namesUpToTheLongestAreWritten()
{
    QFETCH(QByteArray, name);
    QFETCH(qsizetype, size);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
    const QByteArray data = patterned(size);
    writeRaw(path, "earlier");
    // Uses the steps one by one: the constructor with the expected size, extend() with the bytes,
    // then commit(). Leaving out commit() would keep the earlier content.
    FileReplacement replacement(path, size);
    replacement.extend(data.constData(), size);
    replacement.commit();
    QCOMPARE(readRaw(path), data);
    QCOMPARE(entriesOf(dir.path()), QStringList{QFile::decodeName(name)});
}

// The system would take the name as ending at its NUL, and write or read
// another file than the one named.
void TestFiles::namesWithANulAreRefused()
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // The very file that a name cut at its NUL would lead to, so a write gone astray would show in
    // its content.
    writeFile(dir.filePath("picture."), "earlier");
    // 8 + 1 + 3 bytes. Without the length the array would end at the NUL and the name would be a
    // valid one.
    const QByteArray saved("picture.\0png", 12);
    QCOMPARE(createFailure(folder + saved, "new"),
             QStringLiteral("Cannot create file \"%1picture.<U+0000>png\". A file name cannot "
                            "contain U+0000")
                 .arg(dir.path() + '/'));
    QCOMPARE(fileContent(dir.filePath("picture.")), QByteArray("earlier"));
    QCOMPARE(entriesOf(dir.path()), QStringList{"picture."});

    // 8 + 1 + 4 bytes.
    const QByteArray opened("picture.\0.png", 13);
    QString message;
    try {
        PictureFile file(folder + opened, QFile::decodeName(folder + opened));
    } catch (const FileOpenError &error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("Cannot open file \"%1picture.<U+0000>.png\". A file name "
                                     "cannot contain U+0000")
                          .arg(dir.path() + '/'));
}

void TestFiles::namedTargets_data()
{
    QTest::addColumn<QString>("setup");
    // "{}" stands for the target's path, which is not known until the test has made its folder.
    QTest::addColumn<QString>("error"); // empty: written
    QTest::newRow("a new file") << "new" << QString();
    QTest::newRow("a regular file, replaced whole") << "file" << QString();
    QTest::newRow("a 0600 file keeps its mode") << "private" << QString();
    QTest::newRow("a file of another owner keeps its owner and group, as root")
        << "owned" << QString();
    QTest::newRow("a file with another name is written over in place: both get the bytes")
        << "linked" << QString();
    QTest::newRow("a link to a file stays a link; the file gets the bytes") << "link" << QString();
    QTest::newRow("a link that leads nowhere yet: the file is made where it leads")
        << "dangling" << QString();
    QTest::newRow("a named pipe is written into") << "fifo" << QString();
    QTest::newRow("a link to a named pipe too") << "fifolink" << QString();
    QTest::newRow("a device node is written into, as root") << "device" << QString();
    QTest::newRow("a folder") << "folder"
                              << "Cannot create file \"{}\". Is a directory";
    QTest::newRow("a name ending in a slash") << "slash"
                                              << "Cannot create file \"{}\". Is a directory";
    QTest::newRow("a link to itself")
        << "loop"
        << "Cannot create file \"{}\". Too many levels of symbolic links";
}

// A name a user gave is taken as a shell's ">" takes it: nothing is put
// in the place of what it should write into.
void TestFiles::namedTargets()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);
    const bool root = ::geteuid() == 0;
    if ((setup == "owned" || setup == "device") && !root)
        QSKIP("only root may give a file away or make a device node");
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    QByteArray target = folder + "out.png";
    const QByteArray data = "new picture bytes";
    std::thread reader;
    // Filled by the reader thread and looked at only after join(), so it needs no lock.
    QByteArray readBack;
    if (setup == "file" || setup == "private" || setup == "owned" || setup == "link" ||
        setup == "linked") {
        // 21 bytes against the 17 of the new data: written over without being cut, the file would
        // keep a tail.
        writeRaw(folder + "real.png", "earlier, longer bytes");
        // chmod() is not narrowed by the process's umask, so the mode to be kept is known exactly.
        QVERIFY(::chmod(folder + "real.png", setup == "private" ? 0600 : 0640) == 0);
        if (setup == "owned")
            QVERIFY(::chown(folder + "real.png", 65534, 65534) == 0);
        if (setup == "linked")
            QVERIFY(::link(folder + "real.png", folder + "other.png") == 0);
        // The link's text is relative and is resolved from the folder the link is in. Only this
        // case keeps the target at "out.png"; the others name the file itself.
        if (setup == "link")
            QVERIFY(::symlink("real.png", target.constData()) == 0);
        else
            target = folder + "real.png";
    } else if (setup == "dangling") {
        QVERIFY(::symlink("made.png", target.constData()) == 0);
    } else if (setup == "fifo" || setup == "fifolink") {
        QVERIFY(::mkfifo(folder + "pipe", 0600) == 0);
        if (setup == "fifolink")
            QVERIFY(::symlink("pipe", target.constData()) == 0);
        else
            target = folder + "pipe";
        // A pipe's two ends wait for each other to be opened, so reading has to happen on a second
        // thread or the write below would block. The path is captured by value, as the temporary
        // it comes from ends with this statement.
        reader = std::thread([&readBack, pipe = folder + "pipe"] {
            const int fd = ::open(pipe.constData(), O_RDONLY);
            char buffer[256];
            // Runs until read() gives 0, when the writer has closed its end; a pipe that could not
            // be opened skips the loop.
            for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                readBack.append(buffer, qsizetype(got));
            ::close(fd);
        });
    } else if (setup == "device") {
        // Another /dev/null, whose bytes go nowhere.
        QVERIFY(::mknod(target.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0);
    } else if (setup == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out.png")));
    } else if (setup == "slash") {
        target = folder + "out/";
    } else if (setup == "loop") {
        QVERIFY(::symlink("out.png", target.constData()) == 0);
    }
    // lstat() looks at a link itself, not at what it leads to. For a target that does not exist
    // yet the call fails and the fields stay zero; the checks below use them only where the target
    // was there before.
    struct stat before
    {};
    ::lstat(target.constData(), &before);
    // Taken after the setup, so any difference later comes from replaceFile().
    const QStringList entries = entriesOf(dir.path());

    QString message;
    try {
        replaceFile(target, data, FileReplacement::Target::AsNamed);
    } catch (const PlatformError &failure) {
        message = failure.message();
    }
    // Comes before the checks, which may return: destroying a thread that was not joined ends the
    // whole program.
    if (reader.joinable())
        reader.join();
    // For a row without an error both sides are empty, so this also checks that nothing was
    // thrown.
    QCOMPARE(message, QString(error).replace(QStringLiteral("{}"), QFile::decodeName(target)));
    if (!error.isEmpty()) {
        // A refused name neither adds nor removes anything.
        QCOMPARE(entriesOf(dir.path()), entries);
        return;
    }
    struct stat after
    {};
    QVERIFY(::lstat(target.constData(), &after) == 0);
    if (setup == "new") {
        QCOMPARE(readRaw(target), data);
    } else if (setup == "file" || setup == "private" || setup == "owned") {
        QCOMPARE(readRaw(target), data);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QVERIFY(after.st_ino != before.st_ino); // replaced whole, not written over
    } else if (setup == "linked") {
        QCOMPARE(readRaw(target), data);
        QCOMPARE(readRaw(folder + "other.png"), data);
        // The same inode number: the file was written over in place, which is why its other name
        // shows the new bytes too.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    } else if (setup == "link" || setup == "dangling") {
        // after comes from lstat(), so this holds only if the link is still a link and was not
        // replaced by a file.
        QVERIFY(S_ISLNK(after.st_mode));
        QCOMPARE(readRaw(folder + (setup == "link" ? "real.png" : "made.png")), data);
    } else if (setup == "fifo" || setup == "fifolink") {
        QCOMPARE(readBack, data);
        struct stat pipe
        {};
        // The pipe must remain a pipe, not be replaced by a regular file of the same name.
        QVERIFY(::stat(folder + "pipe", &pipe) == 0 && S_ISFIFO(pipe.st_mode));
    } else if (setup == "device") {
        QVERIFY(S_ISCHR(after.st_mode));
        QCOMPARE(after.st_rdev, before.st_rdev);
    }
    // Nothing else made, nothing left behind.
    QStringList expected = entries;
    if (setup == "new")
        expected << QStringLiteral("out.png");
    if (setup == "dangling")
        expected << QStringLiteral("made.png");
    // A name added above stands last, while the listing is in order: "made.png" has to come before
    // "out.png".
    expected.sort();
    QCOMPARE(entriesOf(dir.path()), expected);
}

void TestFiles::everyNameTheDirectoryTakes_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("the new file made without a name") << true;
    QTest::newRow("the new file named, as where the file system makes none unnamed") << false;
}

// 200 names of 240 to 255 bytes, given with their folder, with "./" and
// alone, each written and replaced: the new file's own name always fits.
void TestFiles::everyNameTheDirectoryTakes()
{
    QFETCH(bool, unnamed);
    setUnnamedFilesForTesting(unnamed);
    QTemporaryDir dir;
    const QString start = QDir::currentPath();
    // Declared after the folder, so it runs first: the process leaves the folder before it is
    // removed, also when a check returns early.
    const auto back = qScopeGuard([&start] { QDir::setCurrent(start); });
    QVERIFY(QDir::setCurrent(dir.path()));
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyz0123456789.-_";
    for (int i = 0; i < 200; ++i) {
        // Lengths go from 240 to 255 and start again every 16 names.
        QByteArray name(240 + i % 16, Qt::Uninitialized);
        // Steps through the 39 characters by 7, which shares no factor with 39, so every one
        // occurs in each name, and the first one changes with i. Letters repeat after 39 names and
        // lengths after 16, together only after 624, so all 200 names differ.
        for (qsizetype at = 0; at < name.size(); ++at)
            name[at] = alphabet[(i * 31 + at * 7) % alphabet.size()];
        // Name 0 is given with its full folder, name 1 with "./", name 2 alone, and so on in turn.
        const QByteArray given = i % 3 == 0 ? folder + name : i % 3 == 1 ? "./" + name : name;
        // The first round makes the file, the second replaces it.
        for (const QByteArray &content : {QByteArray("first"), QByteArray("second")}) {
            QString message;
            try {
                replaceFile(given, content, FileReplacement::Target::AsNamed);
            } catch (const PlatformError &failure) {
                message = failure.message();
            }
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QCOMPARE(readRaw(folder + name), content);
        }
        // Removed before the listing, so whatever is still there would be a leftover of the
        // writing. It also keeps the names from piling up.
        QVERIFY(::unlink(folder + name) == 0);
        QCOMPARE(entriesOf(dir.path()), QStringList());
    }
}

void TestFiles::killedLeavesNothingBehind_data()
{
    // A process can act on SIGINT, SIGTERM and SIGHUP and so remove a named file before it ends.
    // SIGKILL cannot be caught, so only a file that never had a name leaves nothing behind, and
    // that row is paired with unnamed files alone.
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("SIGINT, the new file named") << SIGINT << false;
    QTest::newRow("SIGTERM, the new file named") << SIGTERM << false;
    QTest::newRow("SIGHUP, the new file named") << SIGHUP << false;
    QTest::newRow("SIGKILL, the new file made without a name") << SIGKILL << true;
}

// A program killed while it writes leaves the folder as it was.
void TestFiles::killedLeavesNothingBehind()
{
    QFETCH(int, signal);
    QFETCH(bool, unnamed);
    QTemporaryDir dir;
    const QByteArray target = QFile::encodeName(dir.path()) + "/out.png";
    writeRaw(target, "earlier");
    // The signal has to end a process, so the writing is done in a child. Its block ends in
    // _exit(), which runs no destructors: the child's copy of dir must not remove the folder that
    // the parent still looks at.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // As the program starts: the test framework's own handlers gone.
        for (const int each : {SIGINT, SIGTERM, SIGHUP})
            std::signal(each, SIG_DFL);
        setUnnamedFilesForTesting(unnamed);
        // Never committed: the signal comes when all the bytes are given but the target's name is
        // not yet taken.
        FileReplacement replacement(target, 100, FileReplacement::Target::AsNamed);
        const QByteArray data(100, 'n');
        replacement.extend(data.constData(), data.size());
        replacement.drain();
        ::raise(signal);
        ::_exit(3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The child must die of the signal itself. Code that catches it to clean up has to let it take
    // effect afterwards; an ordinary exit, such as the _exit(3) reached if raise() returns, fails
    // here.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(entriesOf(dir.path()), QStringList{"out.png"});
    QCOMPARE(readRaw(target), QByteArray("earlier"));
}

// Makes a main() without an application object, as no test here needs an event loop. The include
// after it brings in moc's code for the class, needed because Q_OBJECT is used in a .cpp file.
QTEST_APPLESS_MAIN(TestFiles)
#include "tst_files.moc"
