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

Script runScript(const QString &folder, const QString &script, const QStringList &variables = {})
{
    QProcess bash;
    bash.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A copy an ordinary user may run, wherever the build lies.
    environment.insert(QStringLiteral("P"), folder + QStringLiteral("/program"));
    for (const QString &variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0),
                           variable.section(QLatin1Char('='), 1));
    bash.setProcessEnvironment(environment);
    bash.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
    Script result;
    if (!bash.waitForFinished(120000))
        return result;
    result.status = bash.exitCode();
    result.out = bash.readAllStandardOutput();
    result.err = bash.readAllStandardError();
    return result;
}

// Mounts a small file system of the suite's own at "fs", unmounted when the
// script ends: a tmpfs, or where it keeps no user extended attributes (as
// before Linux 6.6), an ext4 image of its own.
QString fileSystem(const QString &size)
{
    return QStringLiteral(
               "mkdir -m 777 fs\n"
               "mount -t tmpfs -o size=%1,mode=0777 tmpfs fs\n"
               "trap \"umount -l '$PWD/fs'\" EXIT\n"
               "if ! { : > fs/probe && setfattr -n user.probe -v 1 fs/probe; } 2>/dev/null; then\n"
               "  umount fs; truncate -s 64M fs.img; mkfs.ext4 -q fs.img; mount -o loop fs.img fs\n"
               "  chmod 777 fs\n"
               "fi\n"
               "rm -f fs/probe\n")
        .arg(size);
}

// Runs as nobody, with no groups.
const QString asNobody = QStringLiteral("setpriv --reuid=nobody --regid=nogroup --clear-groups");

} // namespace

// What --decode -o writes into, as a shell's ">" would: run as root in a
// mount namespace of the suite's own (tests/in-mount-namespace), where
// /dev/null can be one of its own and small file systems with ACLs and
// extended attributes are mounted, and as an ordinary user; as root, rows
// run as nobody too.
class TestWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void targets_data();
    void targets();
    void writesAsTheShellDoes_data();
    void writesAsTheShellDoes();
    void aBadTextLeavesAFileWrittenInPlaceUntouched_data();
    void aBadTextLeavesAFileWrittenInPlaceUntouched();
    void aFullDiskStopsTheWriteAtOnce_data();
    void aFullDiskStopsTheWriteAtOnce();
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
    QVERIFY2(!outer.isEmpty(), "run this suite through tests/in-mount-namespace, as CTest does");
    // Root of the machine, not of a user namespace that maps one user as
    // root: that one may neither make devices nor act as nobody.
    const QList<QByteArray> map =
        fileContent(QStringLiteral("/proc/self/uid_map")).simplified().split(' ');
    m_root = ::geteuid() == 0 && map.value(0) == "0" && map.value(1) == "0";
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
    const QString decode = QStringLiteral("\"$P\" --decode -o %1 page.html");
    // A shell that exits 0 only when every check holds.
    QTest::newRow("/dev/null stays the device, as root")
        << true << "mknod null c 1 3 && mount --bind null /dev/null" << decode.arg("/dev/null")
        << "[[ -c /dev/null ]] && [[ $(stat -c %t,%T /dev/null) == 1,3 ]]";
    QTest::newRow("a device node of its own stays, as root")
        << true << "mknod device c 1 3" << decode.arg("device") << "[[ -c device ]]";
    QTest::newRow("a named pipe is written into")
        << false << "mkfifo pipe; cat pipe > read.out & reader=$!" << decode.arg("pipe")
        << "wait $reader; [[ -p pipe ]] && cmp -s read.out expected.png";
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

void TestWrites::writesAsTheShellDoes_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("setup"); // run as root in the folder written into
    QTest::addColumn<QString>("target");
    // "replaced" (a new inode where ">" keeps its own), "in place", "made"
    // or "refused"; all else as ">" has it.
    QTest::addColumn<QString>("written");
    const QString file = QStringLiteral("echo earlier > out.png; ");
    const QString owned = file + QStringLiteral("chown nobody:nogroup out.png; ");
    const QString rootsIn = QStringLiteral("echo earlier > d/out.png; chmod 666 d/out.png; ");
    const struct
    {
        const char *name;
        const char *user;
        QString setup;
        const char *target;
        const char *written;
    } rows[] = {
        {"a file keeps its mode", "root", file + "chmod 600 out.png", "out.png", "replaced"},
        {"another owner's file keeps its owner and group", "root", owned + "chmod 640 out.png",
         "out.png", "replaced"},
        {"its own file keeps its mode", "nobody", owned + "chmod 640 out.png", "out.png",
         "replaced"},
        {"its own 0444 file is refused", "nobody", owned + "chmod 444 out.png", "out.png",
         "refused"},
        {"a 0444 file is written", "root", file + "chmod 444 out.png", "out.png", "replaced"},
        {"another's 0604 file is refused", "nobody", file + "chmod 604 out.png", "out.png",
         "refused"},
        {"an ACL and every extended attribute are kept, the mask no group bits", "root",
         file + "chmod 640 out.png; setfacl -m u:nobody:rw out.png; "
                "setfattr -n user.origin -v camera out.png; "
                "setfattr -n trusted.origin -v scanner out.png; "
                "setfattr -n security.origin -v archive out.png",
         "out.png", "replaced"},
        {"its own file's ACL and extended attributes are kept", "nobody",
         owned + "chmod 640 out.png; setfacl -m u:root:rw out.png; "
                 "setfattr -n user.origin -v camera out.png",
         "out.png", "replaced"},
        {"no ACL is taken from the folder's default", "root",
         "mkdir d; setfacl -d -m u:nobody:rwx d; echo earlier > d/out.png; setfacl -b d/out.png",
         "d/out.png", "replaced"},
        {"an attribute it may not set keeps the file's identity", "nobody",
         owned + "setfattr -n security.origin -v archive out.png", "out.png", "in place"},
        {"other hard links keep the file's identity", "root", file + "ln out.png other.png",
         "out.png", "in place"},
        {"its own file's other hard links keep its identity", "nobody",
         owned + "ln out.png other.png", "out.png", "in place"},
        {"another's 0666 file in a folder it cannot write", "nobody", "mkdir d; " + rootsIn,
         "d/out.png", "in place"},
        {"another's 0666 file in a sticky folder", "nobody", "mkdir -m 1777 d; " + rootsIn,
         "d/out.png", "in place"},
        {"a link to another's 0666 file in a folder it cannot write", "nobody",
         "mkdir d; " + rootsIn + "ln -s d/out.png link.png", "link.png", "in place"},
        {"a link to another's 0666 file in a sticky folder", "nobody",
         "mkdir -m 1777 d; " + rootsIn + "ln -s d/out.png link.png", "link.png", "in place"},
        {"another's 0666 file it could replace keeps its owner", "nobody",
         file + "chmod 666 out.png", "out.png", "in place"},
        {"its own file in a sticky folder", "nobody",
         "mkdir -m 1777 d; echo earlier > d/out.png; chown nobody:nogroup d/out.png", "d/out.png",
         "replaced"},
        {"a new file where it cannot write is refused", "nobody", "mkdir d", "d/out.png",
         "refused"},
        {"a new file", "root", ":", "new.png", "made"},
        {"a new file of its own", "nobody", ":", "new.png", "made"},
    };
    for (const auto &row : rows)
        QTest::addRow("as %s, %s", row.user, row.name)
            << row.user << row.setup << row.target << row.written;
}

// Each row is staged twice, then written by --decode -o and by a shell's
// ">" as the same user: what each did (refused, and why, or written; the
// bytes, the mode, the owner, the ACL, the extended attributes, the other
// names, what is left in the folder) is the same, but for the inode of a
// file replaced whole.
void TestWrites::writesAsTheShellDoes()
{
    QFETCH(QString, user);
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(QString, written);
    if (!m_root)
        QSKIP("needs root, to stage files of other owners and run as nobody");
    writeFile(m_work->filePath(QStringLiteral("expected.png")), png);
    const Script result = runScript(
        m_work->path(),
        fileSystem(QStringLiteral("16m")) +
            QStringLiteral(
                "mkdir -m 777 held\n"
                "outcome() {\n"
                "  status=$1\n"
                "  if [[ $status == 0 ]]; then echo written\n"
                "  else echo \"refused: $(sed -E 's/.*[:.] //; s/\\.$//' \"../../$2.err\")\"; fi\n"
                "  [[ -L $TARGET ]] && echo 'a link'\n"
                "  if [[ -e $TARGET ]]; then\n"
                "    stat -L -c 'mode %a, owner %U:%G, %h names' \"$TARGET\"\n"
                "    cmp -s \"$TARGET\" ../../expected.png && echo 'the new bytes' ||\n"
                "      echo \"other bytes: $(head -c 20 \"$TARGET\")\"\n"
                "    [[ $(stat -L -c %i \"$TARGET\") == $(cat \"../../$2.inode\") ]] &&\n"
                "      echo 'the same inode' || echo 'a new inode'\n"
                "    getfacl -p \"$TARGET\" | grep -v '^#'\n"
                "    getfattr -d -m - \"$TARGET\" | grep -v '^#'\n"
                "  else echo 'no file'; fi\n"
                "  [[ -e other.png ]] && cmp -s other.png ../../expected.png &&\n"
                "    echo 'the other name has the new bytes'\n"
                "  echo \"left: $(find . -mindepth 1 | sort | tr '\\n' ' ')\"\n"
                "  echo \"held: $(ls -A ../../held)\"\n"
                "}\n"
                "for side in program shell; do\n"
                "  mkdir -m 777 fs/$side\n"
                "  (cd fs/$side && eval \"$SETUP\")\n"
                "  stat -L -c %i \"fs/$side/$TARGET\" > $side.inode 2>/dev/null || echo none > "
                "$side.inode\n"
                "done\n"
                "cd fs/program\n"
                "status=0; TMPDIR=$PWD/../../held $AS \"$P\" --decode -o \"$TARGET\" "
                "../../page.html 2> ../../program.err || status=$?\n"
                "outcome $status program > ../../program.outcome\n"
                "cd ../shell\n"
                "status=0; $AS sh -c 'cat ../../expected.png > \"$1\"' sh \"$TARGET\" "
                "2> ../../shell.err || status=$?\n"
                "outcome $status shell > ../../shell.outcome\n"
                "echo done\n"),
        {QStringLiteral("SETUP=") + setup, QStringLiteral("TARGET=") + target,
         QStringLiteral("AS=") + (user == "nobody" ? asNobody : QString())});
    QVERIFY2(result.out == "done\n", result.err.constData());
    QByteArray program = fileContent(m_work->filePath(QStringLiteral("program.outcome")));
    const QByteArray shell = fileContent(m_work->filePath(QStringLiteral("shell.outcome")));
    if (written == "refused") {
        QVERIFY2(shell.startsWith("refused"), shell.constData());
    } else {
        QVERIFY2(shell.startsWith("written"), shell.constData());
        const bool replaced = written == "replaced";
        QVERIFY2(program.contains(replaced || written == "made" ? "a new inode" : "the same inode"),
                 program.constData());
        if (replaced)
            program.replace("a new inode", "the same inode");
    }
    QCOMPARE(program, shell);
}

void TestWrites::aBadTextLeavesAFileWrittenInPlaceUntouched_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("piped");
    const QString linked = QStringLiteral("echo earlier > out.png; ln out.png other.png");
    const QString rootsIn = QStringLiteral("echo earlier > d/out.png; chmod 666 d/out.png");
    QTest::newRow("other hard links, the text from a file")
        << "root" << linked << "out.png" << false;
    QTest::newRow("other hard links, the text from a pipe")
        << "root" << linked << "out.png" << true;
    QTest::newRow("as nobody, a folder it cannot write, its bytes held elsewhere")
        << "nobody"
        << "mkdir d; " + rootsIn << "d/out.png" << true;
    QTest::newRow("as nobody, a sticky folder")
        << "nobody"
        << "mkdir -m 1777 d; " + rootsIn << "d/out.png" << true;
}

// A file that keeps its identity is written only once the whole text is
// read and found good: a fault late in it leaves the file as it was, and
// nothing is left beside it or in the temporary folder.
void TestWrites::aBadTextLeavesAFileWrittenInPlaceUntouched()
{
    QFETCH(QString, user);
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(bool, piped);
    if (!m_root)
        QSKIP("needs root, to stage files of other owners and run as nobody");
    writeFile(m_work->filePath(QStringLiteral("bad.html")),
              "data:image/png;base64," + QByteArray(3000000, 'A') + '*');
    const Script result = runScript(
        m_work->path(),
        QStringLiteral(
            "mkdir -m 777 held w\n"
            "cd w\n"
            "eval \"$SETUP\"\n"
            "before=$(stat -L -c %i \"$TARGET\"); entries=$(find . | sort)\n"
            "status=0\n"
            "if [[ $PIPED == 1 ]]; then\n"
            "  cat ../bad.html | TMPDIR=$PWD/../held $AS \"$P\" --decode -o \"$TARGET\" || "
            "status=$?\n"
            "else\n"
            "  TMPDIR=$PWD/../held $AS \"$P\" --decode -o \"$TARGET\" ../bad.html || status=$?\n"
            "fi\n"
            "echo \"status $status\"\n"
            "[[ $(stat -L -c %i \"$TARGET\") == $before ]] && echo 'the same inode'\n"
            "[[ $(find . | sort) == $entries ]] && echo 'nothing left'\n"
            "[[ -z $(ls -A ../held) ]] && echo 'nothing held'\n"
            "cat \"$TARGET\"\n"
            "[[ -e other.png ]] && cat other.png\n"
            "true\n"),
        {QStringLiteral("SETUP=") + setup, QStringLiteral("TARGET=") + target,
         QStringLiteral("PIPED=") + (piped ? QStringLiteral("1") : QStringLiteral("0")),
         QStringLiteral("AS=") + (user == "nobody" ? asNobody : QString())});
    QByteArray expected = "status 1\nthe same inode\nnothing left\nnothing held\nearlier\n";
    if (setup.contains(QStringLiteral("other.png")))
        expected += "earlier\n";
    QCOMPARE(result.out, expected);
    QVERIFY2(result.err.contains("is not Base64"), result.err.constData());
}

void TestWrites::aFullDiskStopsTheWriteAtOnce_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("megabytes"); // of Base64, a fault after them
    QTest::newRow("a file replaced whole") << "echo earlier > fs/out.png" << 100;
    QTest::newRow("a file written in place, its bytes held beside it")
        << "echo earlier > fs/out.png; ln fs/out.png fs/other.png" << 100;
    // The text whole and good, its bytes held, and no room for them over
    // the file as well.
    QTest::newRow("a file written in place, no room to write it over")
        << "head -c 100000 /dev/zero > fs/out.png; ln fs/out.png fs/other.png" << 1;
}

// On a 1 MiB file system, --decode -o from a pipe: the first failed write
// is told, the rest of the text is not read (its writer is stopped by
// SIGPIPE with most of it unsent, and its fault never reached), and the
// earlier file stays whole.
void TestWrites::aFullDiskStopsTheWriteAtOnce()
{
    QFETCH(QString, setup);
    QFETCH(int, megabytes);
    const Script result = runScript(
        m_work->path(),
        fileSystem(QStringLiteral("1m")) +
            QStringLiteral(
                "eval \"$SETUP\"\n"
                "cp fs/out.png earlier.png\n"
                "produce() {\n"
                "  printf 'data:image/png;base64,'\n"
                "  for i in $(seq $MEGABYTES); do\n"
                "    head -c 1000000 /dev/zero | tr '\\0' A || return\n"
                "    echo $i > sent\n"
                "  done\n"
                "  (( MEGABYTES == 1 )) || printf '*'\n"
                "}\n"
                "echo 0 > sent\n"
                "produce | \"$P\" --decode -o fs/out.png -\n"
                "echo \"status $?, $(cat sent) sent\"\n"
                "cmp -s fs/out.png earlier.png && echo 'the earlier file whole'\n"
                "[[ ! -e fs/other.png ]] || cmp -s fs/other.png earlier.png || echo 'the other "
                "name changed'\n"
                "echo \"left: $(ls -A fs | tr '\\n' ' ')\"\n"),
        {QStringLiteral("SETUP=") + setup,
         QStringLiteral("MEGABYTES=") + QString::number(megabytes)});
    QCOMPARE(result.err,
             QByteArray("qorvel-tessaline: Cannot write file \"fs/out.png\". No space left on "
                        "device.\n"));
    const QList<QByteArray> lines = result.out.split('\n');
    QCOMPARE(lines.size(), 4);
    const QList<QByteArray> told = lines[0].split(' ');
    QCOMPARE(told.value(0) + ' ' + told.value(1), QByteArray("status 1,"));
    const int sent = told.value(2).toInt();
    if (megabytes > 1)
        QVERIFY2(sent < 10, lines[0].constData());
    QCOMPARE(lines[1], QByteArray("the earlier file whole"));
    QCOMPARE(lines[2], setup.contains(QStringLiteral("other.png"))
                           ? QByteArray("left: other.png out.png ")
                           : QByteArray("left: out.png "));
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
