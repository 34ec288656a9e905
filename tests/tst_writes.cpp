/*
 * Runs the built program's --decode -o in bash scripts and checks what becomes of the file, link,
 * pipe or device it writes to. Each row gets a fresh temporary folder with a copy of the program
 * and a page holding one data URI. The target rows give a setup, a command and a check, joined
 * into one script that prints ok only when all hold. The other test kills the program in the
 * middle of a long input and compares the folder with what was there before. Rows that need root
 * are skipped for other users.
 */
#include "forms/outputforms.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The length is given because the bytes contain NULs, at which a plain literal would end: 8 + 4 +
// 4 = 16.
const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Runs a bash script in `folder`, the program as "$P"; its output and
// status.
struct Script
{
    // Stays -1 when bash does not start or finish in time, which no real exit status equals.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the script ends, for at most two minutes. Both output streams are read only after
// that, from what QProcess has buffered.
Script runScript(const QString &folder, const QString &script)
{
    QProcess bash;
    bash.setWorkingDirectory(folder);
    // Starts from the suite's own environment, so that the scripts still find mknod, setpriv and
    // the other tools by PATH.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A copy an ordinary user may run, wherever the build lies.
    environment.insert(QStringLiteral("P"), folder + QStringLiteral("/program"));
    bash.setProcessEnvironment(environment);
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
    Script result;
    // On this return the QProcess is destroyed, which kills a bash that is still running.
    if (!bash.waitForFinished(120000))
        return result;
    result.status = bash.exitCode();
    result.out = bash.readAllStandardOutput();
    result.err = bash.readAllStandardError();
    return result;
}

} // namespace

// What --decode -o writes into, as a shell's ">" would: run as root in a
// mount namespace of the suite's own (tests/in-mount-namespace), where
// /dev/null can be one of its own, and as an ordinary user.
class TestWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init and cleanup around each data row, so no row sees the files of another.
    void init();
    void cleanup();
    void targets_data();
    void targets();
    void killedLeavesTheFolderAsItWas_data();
    void killedLeavesTheFolderAsItWas();

private:
    // Owns the row's folder; resetting it removes the folder with all that the script made there.
    std::unique_ptr<QTemporaryDir> m_work;
    bool m_root = false;
};

void TestWrites::initTestCase()
{
    const QByteArray outer = qgetenv("TESSALINE_OUTER_MOUNT_NAMESPACE");
    // Stops the suite before any row could mount over /dev/null outside a namespace of its own.
    QVERIFY2(!outer.isEmpty(), "run this suite through tests/in-mount-namespace, as CTest does");
    m_root = ::geteuid() == 0;
}

void TestWrites::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    // An ordinary user writes here too.
    QFile::setPermissions(m_work->path(), QFileDevice::Permissions(0x7777));
    // The page encodes the same bytes that targets() writes to expected.png, so cmp can compare
    // the decoded output with them.
    writeFile(m_work->filePath(QStringLiteral("page.html")),
              "<p><img src=\"data:image/png;base64," + png.toBase64() + "\"></p>\n");
    QVERIFY(QFile::copy(QStringLiteral(TESSALINE_PROGRAM),
                        m_work->filePath(QStringLiteral("program"))));
}

void TestWrites::cleanup()
{
    m_work.reset();
}

void TestWrites::targets_data()
{
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("check");
    // The %1 stays open here, and each row fills in its own target.
    const QString decode = QStringLiteral("\"$P\" --decode -o %1 page.html");
    // A shell that exits 0 only when every check holds.
    QTest::newRow("/dev/null stays the device, as root")
        << true << "mknod null c 1 3 && mount --bind null /dev/null" << decode.arg("/dev/null")
        << "[[ -c /dev/null ]] && [[ $(stat -c %t,%T /dev/null) == 1,3 ]]";
    QTest::newRow("a device node of its own stays, as root")
        << true << "mknod device c 1 3" << decode.arg("device") << "[[ -c device ]]";
    // Opening a pipe for writing waits for a reader, so cat starts in the background first.
    // Waiting for it before cmp makes sure that read.out is complete.
    QTest::newRow("a named pipe is written into")
        << false << "mkfifo pipe; cat pipe > read.out & reader=$!" << decode.arg("pipe")
        << "wait $reader; [[ -p pipe ]] && cmp -s read.out expected.png";
    // targets() redirects the command's standard output to stdout.out, so that is where the bytes
    // must arrive.
    QTest::newRow("/dev/stdout is standard output")
        << false << "" << decode.arg("/dev/stdout") << "cmp -s stdout.out expected.png";
    QTest::newRow("a link to /dev/stdout too")
        << false << "ln -s /dev/stdout out" << decode.arg("out")
        << "[[ -L out ]] && cmp -s stdout.out expected.png";
    QTest::newRow("- is standard output")
        << false << "" << decode.arg("-") << "cmp -s stdout.out expected.png";
    QTest::newRow("a link to a file stays a link, the file gets the bytes")
        << false << "echo earlier > real.png; ln -s real.png out.png" << decode.arg("out.png")
        << "[[ -L out.png ]] && cmp -s real.png expected.png";
    QTest::newRow("a 0600 file keeps its mode")
        << false << "echo earlier > out.png; chmod 600 out.png" << decode.arg("out.png")
        << "[[ $(stat -c %a out.png) == 600 ]] && cmp -s out.png expected.png";
    QTest::newRow("a file of another owner keeps its owner and group, as root")
        << true << "echo earlier > out.png; chown nobody:nogroup out.png; chmod 640 out.png"
        << decode.arg("out.png")
        << "[[ $(stat -c %U:%G:%a out.png) == nobody:nogroup:640 ]] && cmp -s out.png "
           "expected.png";
    // setpriv applies to the program alone: the shell that runs the setup, the redirection and the
    // check stays root.
    QTest::newRow("as an ordinary user, its own 0640 file keeps its mode")
        << true << "echo earlier > out.png; chown nobody:nogroup out.png; chmod 640 out.png"
        << "setpriv --reuid=nobody --regid=nogroup --clear-groups " + decode.arg("out.png")
        << "[[ $(stat -c %U:%G:%a out.png) == nobody:nogroup:640 ]] && cmp -s out.png "
           "expected.png";
    // Mode 604 lets others only read, so nobody cannot write into root's file. The result has to
    // be a new file in its place, which the folder's open permissions allow, and its owner shows
    // that.
    QTest::newRow("as an ordinary user, root's file: the mode kept, the owner the user's")
        << true << "echo earlier > out.png; chmod 604 out.png"
        << "setpriv --reuid=nobody --regid=nogroup --clear-groups " + decode.arg("out.png")
        << "[[ $(stat -c %U:%a out.png) == nobody:604 ]] && cmp -s out.png expected.png";
}

void TestWrites::targets()
{
    QFETCH(bool, needsRoot);
    QFETCH(QString, setup);
    QFETCH(QString, command);
    QFETCH(QString, check);
    if (needsRoot && !m_root)
        QSKIP("needs root, in a mount namespace of its own");
    // Written here and not in init(), because the kill test compares the full list of names in the
    // folder.
    writeFile(m_work->filePath(QStringLiteral("expected.png")), png);
    // With set -e a failing setup or command ends the script before the check. An empty setup
    // becomes the no-op ":".
    const Script result = runScript(
        m_work->path(), QStringLiteral("set -e; %1\n%2 > stdout.out\n%3 && echo ok")
                            .arg(setup.isEmpty() ? QStringLiteral(":") : setup, command, check));
    QVERIFY2(result.out == "ok\n", result.err.constData());
    QCOMPARE(result.status, 0);
    // Nothing left beside what the row made.
    for (const QString &entry : entriesOf(m_work->path()))
        QVERIFY2(!entry.startsWith(QLatin1Char('.')), qPrintable(entry));
}

void TestWrites::killedLeavesTheFolderAsItWas_data()
{
    // The name without SIG, as kill takes it after the dash.
    QTest::addColumn<QString>("signal");
    QTest::newRow("SIGINT") << "INT";
    QTest::newRow("SIGTERM") << "TERM";
    QTest::newRow("SIGHUP") << "HUP";
    QTest::newRow("SIGKILL") << "KILL";
}

// Killed while it writes tens of megabytes, --decode -o leaves the folder
// as it was: the earlier file whole, nothing beside it.
void TestWrites::killedLeavesTheFolderAsItWas()
{
    QFETCH(QString, signal);
    writeFile(m_work->filePath(QStringLiteral("out.png")), "earlier");
    // The program reads from a named pipe that the shell keeps open as descriptor 3, so its input
    // has not ended when the signal comes. 40,000,000 Base64 characters decode to 30,000,000
    // bytes; the loop polls the program's written-byte count until it passes 20,000,000, for about
    // 200 * 0.05 = 10 seconds at most. Descriptor 3 is closed only after the wait, and the pipe is
    // removed so that it does not show in the list of files.
    const Script result = runScript(
        m_work->path(),
        QStringLiteral(
            // Job control, or a job in the background ignores SIGINT.
            "set -m\n"
            "mkfifo text\n"
            "\"$P\" --decode -o out.png text & program=$!\n"
            "exec 3> text\n"
            "printf 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUg' >&3\n"
            "head -c 40000000 /dev/zero | tr '\\0' A >&3\n"
            // Written into its new file by now; the text not ended yet.
            "for _ in $(seq 200); do\n"
            "  [[ $(awk '/^wchar/ { print $2 }' /proc/$program/io) -gt 20000000 ]] && break\n"
            "  sleep 0.05\n"
            "done\n"
            "kill -%1 $program; wait $program; status=$?\n"
            "exec 3>&-\n"
            "rm text\n"
            "echo $status")
            .arg(signal));
    // The shell reports a process ended by a signal as 128 plus its number, 143 for SIGTERM. An
    // ordinary exit, even with an error, would not match.
    const int number = signal == "INT" ? 2 : signal == "TERM" ? 15 : signal == "HUP" ? 1 : 9;
    QVERIFY2(result.out == QByteArray::number(128 + number) + "\n", result.err.constData());
    // SIGKILL cannot be caught, so a clean-up handler alone could not pass that row.
    QCOMPARE(entriesOf(m_work->path()), (QStringList{"out.png", "page.html", "program"}));
    QCOMPARE(fileContent(m_work->filePath(QStringLiteral("out.png"))), QByteArray("earlier"));
}

QTEST_GUILESS_MAIN(TestWrites)
#include "tst_writes.moc"
