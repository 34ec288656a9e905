#include "commandline.h"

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
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("none: the window as always") << QStringList{} << QStringList{};
    QTest::newRow("one, relative to the start-up directory")
        << QStringList{"photo.png"} << QStringList{"/home/u/start/photo.png"};
    QTest::newRow("absolute, kept")
        << QStringList{"/srv/pics/logo.svg"} << QStringList{"/srv/pics/logo.svg"};
    QTest::newRow("several, in order")
        << QStringList{"b.png", "../a.gif", "/c.jpg"}
        << QStringList{"/home/u/start/b.png", "/home/u/start/../a.gif", "/c.jpg"};
    QTest::newRow("a name that starts with a dash, after --")
        << QStringList{"--", "-x.png"} << QStringList{"/home/u/start/-x.png"};
    QTest::newRow("Chinese names")
        << QStringList{"图片.png"} << QStringList{"/home/u/start/图片.png"};
}

void TestCommandLine::files()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    const CommandLine command =
        readCommandLine(QStringList{"qorvel-tessaline"} + arguments, "/home/u/start");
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
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage;
    QTest::newRow("-h, among files") << QStringList{"a.png", "-h"} << 0 << usage;
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringLiteral("qorvel-tessaline 1.0\n");
    QTest::newRow("-v") << QStringList{"-v"} << 0 << QStringLiteral("qorvel-tessaline 1.0\n");
    QTest::newRow("an unknown option")
        << QStringList{"--bogus", "a.png"} << 2
        << QStringLiteral("qorvel-tessaline: Unknown option 'bogus'.\n\n") + usage;
    QTest::newRow("Qt's own options are not taken")
        << QStringList{"-platform", "offscreen"} << 2
        << QStringLiteral("qorvel-tessaline: Unknown option 'platform'.\n\n") + usage;
}

void TestCommandLine::answersAndEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    const CommandLine command =
        readCommandLine(QStringList{"qorvel-tessaline"} + arguments, "/home/u/start");
    QCOMPARE(command.exitStatus, status);
    QCOMPARE(command.message, message);
    QVERIFY(command.files.isEmpty());
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
