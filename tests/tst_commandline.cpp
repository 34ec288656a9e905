#include "shell/commandline.h"

#include <QTest>

// What the program makes of its command line: files to convert, --help,
// --version, and nothing else.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void files_data();
    void files();
    void answersAndEnds_data();
    void answersAndEnds();
};

void TestCommandLine::files_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArrayList>("files");
    QTest::newRow("none: the window as always") << QByteArrayList{} << QByteArrayList{};
    QTest::newRow("one, relative, kept as given")
        << QByteArrayList{"photo.png"} << QByteArrayList{"photo.png"};
    QTest::newRow("absolute, kept")
        << QByteArrayList{"/srv/pics/logo.svg"} << QByteArrayList{"/srv/pics/logo.svg"};
    QTest::newRow("several, in order") << QByteArrayList{"b.png", "../a.gif", "/c.jpg"}
                                       << QByteArrayList{"b.png", "../a.gif", "/c.jpg"};
    QTest::newRow("a name that starts with a dash, after --")
        << QByteArrayList{"--", "-x.png"} << QByteArrayList{"-x.png"};
    QTest::newRow("Chinese names") << QByteArrayList{"图片.png"} << QByteArrayList{"图片.png"};
    QTest::newRow("names that are not UTF-8, byte for byte")
        << QByteArrayList{"x\xff.png", "\xe5\x9b.gif", "/tmp/\x80"}
        << QByteArrayList{"x\xff.png", "\xe5\x9b.gif", "/tmp/\x80"};
}

void TestCommandLine::files()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArrayList, files);
    const CommandLine command = readCommandLine(QByteArrayList{"qorvel-tessaline"} + arguments);
    QCOMPARE(command.exitStatus, -1);
    QCOMPARE(command.files, files);
}

void TestCommandLine::answersAndEnds_data()
{
    const QString usage = QStringLiteral(
        "Usage: qorvel-tessaline [options] [FILE...]\n"
        "Shows a picture's bytes as Base64 text for HTML and CSS, and writes its HTML form to "
        "\"a.htm\" in the directory the program is started in.\n"
        "\n"
        "Options:\n"
        "  -h, --help     Displays this help.\n"
        "  -v, --version  Displays the version.\n"
        "\n"
        "Arguments:\n"
        "  FILE           A picture to convert; several are converted as a batch.\n");
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("--help") << QByteArrayList{"--help"} << 0 << usage;
    QTest::newRow("-h, among files") << QByteArrayList{"a.png", "-h"} << 0 << usage;
    QTest::newRow("--version") << QByteArrayList{"--version"} << 0
                               << QStringLiteral("qorvel-tessaline 1.0\n");
    QTest::newRow("-v") << QByteArrayList{"-v"} << 0 << QStringLiteral("qorvel-tessaline 1.0\n");
    QTest::newRow("an unknown option")
        << QByteArrayList{"--bogus", "a.png"} << 2
        << QStringLiteral("qorvel-tessaline: Unknown option 'bogus'.\n\n") + usage;
    QTest::newRow("an unknown option in Chinese, read as UTF-8")
        << QByteArrayList{"--图片"} << 2
        << QStringLiteral("qorvel-tessaline: Unknown option '图片'.\n\n") + usage;
    QTest::newRow("Qt's own options are not taken")
        << QByteArrayList{"-platform", "offscreen"} << 2
        << QStringLiteral("qorvel-tessaline: Unknown option 'platform'.\n\n") + usage;
}

void TestCommandLine::answersAndEnds()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    const CommandLine command = readCommandLine(QByteArrayList{"qorvel-tessaline"} + arguments);
    QCOMPARE(command.exitStatus, status);
    QCOMPARE(command.message, message);
    QVERIFY(command.files.isEmpty());
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
