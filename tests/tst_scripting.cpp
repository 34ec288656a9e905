#include "forms/outputforms.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const QByteArray gif("GIF89a\1\0\1\0", 10);

QByteArray base64Of(const QByteArray &bytes)
{
    return bytes.toBase64();
}

} // namespace

// The real program as a script runs it: --print and --decode, with no
// display, from a home folder it must leave as it was.
class TestScripting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void printsAndDecodes_data();
    void printsAndDecodes();
    void printsAFileOfAnySizeAsItReadsIt();
    void aClosedPipeEndsItQuietly();
    void aFullDiskIsAnError();
    void loadsNoBrowserEngine();
    void decodesToAFileWholeOrNotAtAll_data();
    void decodesToAFileWholeOrNotAtAll();

private:
    struct Run
    {
        int status = -1;
        bool crashed = false;
        QByteArray out;
        QByteArray err;
    };
    Run run(const QByteArrayList &arguments, const QByteArray &input = {}) const;
    QString path(const char *name) const { return m_work->filePath(QLatin1String(name)); }
    // A PNG's first bytes and then a hole, which costs no disk.
    void makeSparseFile(const char *name, qint64 size) const
    {
        writeFile(path(name), png);
        QVERIFY(QFile::resize(path(name), size));
    }

    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestScripting::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    writeFile(path("a.png"), png);
    writeFile(path("b [1].gif"), gif);
}

void TestScripting::cleanup()
{
    // Nothing under HOME, and nothing but what was asked for where it ran.
    QCOMPARE(entriesOf(m_home->path()), QStringList());
    QVERIFY(!QFile::exists(path("a.htm")));
    m_work.reset();
    m_home.reset();
}

TestScripting::Run TestScripting::run(const QByteArrayList &arguments,
                                      const QByteArray &input) const
{
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->path() + "/.config");
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home->path() + "/.cache");
    process.setProcessEnvironment(environment);
    QStringList latin1;
    for (const QByteArray &argument : arguments)
        latin1 << QString::fromLocal8Bit(argument);
    process.start(QStringLiteral(TESSALINE_PROGRAM), latin1);
    Run result;
    if (!process.waitForStarted())
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return result;
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void TestScripting::printsAndDecodes_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");
    const QByteArray html = composeHtmlForm("png", base64Of(png));
    const QByteArray css = composeCssForm("png", base64Of(png));
    const QByteArray gifHtml = composeHtmlForm("gif", base64Of(gif));

    QTest::newRow("HTML by default, as the window shows it")
        << QByteArrayList{"--print", "a.png"} << QByteArray() << html + '\n'
        << QByteArray() << 0;
    QTest::newRow("CSS") << QByteArrayList{"-p", "--form=css", "a.png"} << QByteArray()
                         << css + '\n'
                         << QByteArray() << 0;
    QTest::newRow("plain") << QByteArrayList{"-p", "--form", "plain", "a.png"} << QByteArray()
                           << base64Of(png) + '\n'
                           << QByteArray() << 0;
    QTest::newRow("Markdown, the name escaped")
        << QByteArrayList{"-p", "--form=markdown", "b [1].gif"} << QByteArray()
        << "![b \\[1\\]](data:image/gif;base64," + base64Of(gif) + ")\n"
        << QByteArray() << 0;
    QTest::newRow("a batch, one line each, in order")
        << QByteArrayList{"-p", "a.png", "b [1].gif", "a.png"} << QByteArray()
        << html + '\n' + gifHtml + '\n' + html + '\n'
        << QByteArray() << 0;
    QTest::newRow("standard input, its type from its bytes")
        << QByteArrayList{"-p", "-"} << gif << gifHtml + '\n'
        << QByteArray() << 0;
    QTest::newRow("standard input of no known type: no type, as a name without extension")
        << QByteArrayList{"-p", "-"} << QByteArray("hello")
        << composeHtmlForm({}, QByteArray("hello").toBase64()) + '\n'
        << QByteArray() << 0;
    QTest::newRow("a missing file among good ones: told, the others printed")
        << QByteArrayList{"-p", "a.png", "missing.png", "b [1].gif"} << QByteArray()
        << html + '\n' + gifHtml + '\n'
        << QByteArray(
               "qorvel-tessaline: Cannot open file \"missing.png\". No such file or directory.\n")
        << 1;
    QTest::newRow("an unknown form")
        << QByteArrayList{"-p", "--form=svg", "a.png"} << QByteArray() << QByteArray()
        << QByteArray("qorvel-tessaline: Unknown form 'svg': html, css, plain, markdown, uri or "
                      "css-rule.\n")
        << 2;
    QTest::newRow("an unknown option")
        << QByteArrayList{"--print", "--bogus", "a.png"} << QByteArray() << QByteArray()
        << QByteArray("qorvel-tessaline: Unknown option 'bogus'.\n") << 2;
    QTest::newRow("--print with no file")
        << QByteArrayList{"--print"} << QByteArray() << QByteArray()
        << QByteArray("qorvel-tessaline: --print needs at "
                      "least one FILE.\n")
        << 2;

    QTest::newRow("decoding the HTML form") << QByteArrayList{"--decode"} << html + '\n'
                                            << png << QByteArray() << 0;
    QTest::newRow("decoding the CSS form from standard input named -")
        << QByteArrayList{"--decode", "-"} << css << png << QByteArray() << 0;
    QTest::newRow("decoding the plain form: bare Base64")
        << QByteArrayList{"--decode"} << base64Of(png) << png << QByteArray() << 0;
    QTest::newRow("decoding a snippet")
        << QByteArrayList{"--decode"}
        << "<p class=\"logo\">\n  <img alt=\"\" src='data:image/gif;base64," + base64Of(gif) +
               "'>\n</p>\n"
        << gif << QByteArray() << 0;
    QTest::newRow("a refused text: the window's message")
        << QByteArrayList{"--decode"} << QByteArray("data:text/plain,hi") << QByteArray()
        << QByteArray("qorvel-tessaline: The data URI's type is text/plain, not a picture.\n") << 1;
    QTest::newRow("a fault late in the Base64: nothing written")
        << QByteArrayList{"--decode"} << "data:image/png;base64," + QByteArray(100000, 'A') + '*'
        << QByteArray()
        << QByteArray("qorvel-tessaline: The pasted text is not Base64: '*' at character "
                      "100,023.\n")
        << 1;
}

void TestScripting::printsAndDecodes()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    const Run result = run(arguments, input);
    QVERIFY(!result.crashed);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, status);
    if (status == 2) {
        // A bad command line is followed by the usage.
        QVERIFY2(result.err.startsWith(err), result.err.constData());
        QVERIFY(result.err.contains("\nUsage: qorvel-tessaline"));
    } else {
        QCOMPARE(result.err, err);
    }
}

// A form is never held whole: peak memory stays far below its size.
void TestScripting::printsAFileOfAnySizeAsItReadsIt()
{
    makeSparseFile("big.png", qint64(1) << 30);
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    process.start(QStringLiteral(TESSALINE_PROGRAM), {"-p", "--form=plain", "big.png"});
    QVERIFY(process.waitForStarted());
    QVERIFY(process.waitForReadyRead(30000));
    qint64 got = process.readAllStandardOutput().size();
    QVERIFY(got > 0);
    qint64 peakKiB = 0;
    while (process.state() == QProcess::Running) {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peakKiB =
                        std::max(peakKiB, line.mid(6).trimmed().split(' ').first().toLongLong());
            }
        }
        process.waitForReadyRead(1000);
        got += process.readAllStandardOutput().size();
    }
    got += process.readAllStandardOutput().size();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(got, qint64(4) * (((qint64(1) << 30) + 2) / 3) + 1);
    QVERIFY2(peakKiB < 64 * 1024, qPrintable(QStringLiteral("peak %1 KiB").arg(peakKiB)));
}

void TestScripting::aClosedPipeEndsItQuietly()
{
    makeSparseFile("big.png", qint64(64) << 20);
    // A shell's pipeline: head leaves after 100 bytes, and the shell waits
    // for both.
    QProcess shell;
    shell.setWorkingDirectory(m_work->path());
    shell.start(QStringLiteral("/bin/sh"),
                {"-c", "\"$0\" --print big.png 2>said.txt | head -c 100 | wc -c",
                 QStringLiteral(TESSALINE_PROGRAM)});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.readAllStandardOutput().trimmed(), QByteArray("100"));
    QCOMPARE(fileContent(path("said.txt")), QByteArray());
}

void TestScripting::aFullDiskIsAnError()
{
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(TESSALINE_PROGRAM), {"--print", "a.png"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(),
             QByteArray("qorvel-tessaline: Cannot write to standard output. No space left on "
                        "device.\n"));
}

// The dynamic loader's own record of what the program loads.
void TestScripting::loadsNoBrowserEngine()
{
    QTemporaryDir logs;
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), logs.filePath(QStringLiteral("ld")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TESSALINE_PROGRAM), {"--print", "a.png"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QByteArray loaded;
    for (const QString &log : entriesOf(logs.path()))
        loaded += fileContent(logs.filePath(log));
    QVERIFY(loaded.contains("libQt6Core.so"));
    QVERIFY(!loaded.contains("qorvel-tessaline-browser"));
    QVERIFY(!loaded.contains("WebEngine"));
}

void TestScripting::decodesToAFileWholeOrNotAtAll_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("written");
    QTest::newRow("a picture: its bytes") << composeHtmlForm("png", base64Of(png)) << true;
    QTest::newRow("a refused text: no file") << QByteArray("data:image/png;base64,QU*JD") << false;
}

void TestScripting::decodesToAFileWholeOrNotAtAll()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, written);
    writeFile(path("page.html"), text);
    const Run result = run({"--decode", "-o", "out.png", "page.html"});
    QCOMPARE(result.status, written ? 0 : 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(fileContent(path("out.png")), written ? png : QByteArray("<missing>"));
    const QStringList expected = written ? QStringList{"a.png", "b [1].gif", "out.png", "page.html"}
                                         : QStringList{"a.png", "b [1].gif", "page.html"};
    QCOMPARE(entriesOf(m_work->path()), expected);
}

QTEST_GUILESS_MAIN(TestScripting)
#include "tst_scripting.moc"
