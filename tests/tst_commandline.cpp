/*
 * Hands made-up argument lists to readCommandLine and compares the CommandLine that comes back,
 * one table row for each list. The tables leave out the program's name, and the functions that use
 * them put it in front. An exitStatus of -1 means that the program goes on, and then the files,
 * mode, form, output and switches are compared; 0 or 2 means that it ends, and then its message
 * is. The last test leaves the command line alone and gives printForm a source that fails
 * part-way, with the output caught in memory.
 */
#include "messages/errors.h"
#include "shell/commandline.h"
#include "shell/scripting.h"

#include <QTest>

#include <cstring>

namespace {

// Gives its bytes, then fails, as a disk that goes bad part-way.
class FailingSource final : public MimeEncoder::Source
{
public:
    // An empty array makes the very first read() throw, which stands for a file that opens and
    // cannot be read at all.
    explicit FailingSource(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {}
    // The hint does not match what read() gives: six bytes follow in the test below, and they must
    // come out in full although 0 was announced.
    qint64 sizeHint() const override { return 0; }
    // Takes the bytes off the front, so that the next call goes on where this one stopped. The
    // error comes on the call that finds nothing left, not together with the last bytes: with
    // DEFGHI and a buffer of six or more, the first call returns 6 and the second throws. The end
    // of the data is thus never told by a return of 0.
    qsizetype read(char *buffer, qsizetype size) override
    {
        if (m_bytes.isEmpty())
            throw FileReadError(QStringLiteral("bad.png"), QStringLiteral("Input/output error"));
        // A buffer smaller than what is left gets only as much as it holds, and the rest waits for
        // later calls.
        const qsizetype got = std::min(size, m_bytes.size());
        std::memcpy(buffer, m_bytes.constData(), std::size_t(got));
        m_bytes.remove(0, got);
        return got;
    }

private:
    QByteArray m_bytes;
};

// Joins whatever pieces it is handed, so a test compares the whole output and does not depend on
// where the encoder cuts it. The length is passed on to append(), as the pieces need not end in a
// NUL.
class Collected final : public MimeEncoder::Output
{
public:
    void write(const char *data, qsizetype size) override { text.append(data, size); }
    QByteArray text;
};

} // namespace

// What the program makes of its command line: files to convert, --print,
// --decode, --help, --version, and nothing else.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void files_data();
    void files();
    void answersAndEnds_data();
    void answersAndEnds();
    void modes_data();
    void modes();
    void aFaultPartWayClosesTheForm();
};

// Arguments and expected files are the same list in these rows, save for the one with "--", which
// ends the options and is itself no file. Nothing is made absolute, cleaned up or sorted.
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
    // None of these is valid UTF-8: 0xff never occurs in it, e5 9b are the first two of the three
    // bytes of 图, and 0x80 can only continue a character. A name that went through QString on its
    // way would come back with replacement characters and no longer name the file, hence the byte
    // array columns.
    QTest::newRow("names that are not UTF-8, byte for byte")
        << QByteArrayList{"x\xff.png", "\xe5\x9b.gif", "/tmp/\x80"}
        << QByteArrayList{"x\xff.png", "\xe5\x9b.gif", "/tmp/\x80"};
}

// The status is compared before the files: QCOMPARE leaves the function at the first mismatch, so
// a command line refused by mistake shows up as a wrong status and not as a puzzling empty list.
void TestCommandLine::files()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(QByteArrayList, files);
    const CommandLine command = readCommandLine(QByteArrayList{"qorvel-tessaline"} + arguments);
    QCOMPARE(command.exitStatus, -1);
    QCOMPARE(command.files, files);
}

// Rows for command lines that end the program: status 0 where an answer was asked for, 2 where the
// line is wrong. The message column holds the whole text with its last newline, as it is compared
// character for character.
void TestCommandLine::answersAndEnds_data()
{
    // The help text is repeated here in full, so a change to its wording, its options or its line
    // breaks has to be made in both places.
    const QString usage = QStringLiteral(
        "Usage: qorvel-tessaline [options] [FILE...]\n"
        "Shows a picture's bytes as Base64 text for HTML and CSS, and writes its HTML form to "
        "\"a.htm\" in the directory the program is started in.\n"
        "\n"
        "Options:\n"
        "  -h, --help          Displays this help.\n"
        "  -v, --version       Displays the version.\n"
        "  -p, --print         Prints each FILE's form on standard output, one line\n"
        "                      each, and exits.\n"
        "  --form <form>       The form --print prints: html (the default), css, plain,\n"
        "                      markdown, uri (the data URI alone), css-rule (a rule named\n"
        "                      after the file) or favicon (a <link> that makes it the\n"
        "                      page's icon).\n"
        "  --url-encode-svg    With --print, writes an SVG's data URI as compact\n"
        "                      URL-encoded text instead of Base64; other files stay\n"
        "                      Base64.\n"
        "  --decode            Writes the picture that FILE's data URI, snippet or\n"
        "                      Base64 holds.\n"
        "  -o, --output <out>  The file --decode or --optimize writes, whole or not at\n"
        "                      all, instead of standard output.\n"
        "  --info              Prints what each FILE is and what it costs inlined, one\n"
        "                      JSON object a line: its types, size in pixels, bytes,\n"
        "                      lengths and gzip and Brotli sizes.\n"
        "  --optimize          Optimises each picture losslessly first, every result\n"
        "                      proven to show as the original: with --print, prints the\n"
        "                      smaller picture of the same type; with --info, adds its\n"
        "                      facts; alone, writes FILE's to --output.\n"
        "  --smallest          With --print, prints the smallest picture that shows the\n"
        "                      same, of whatever type (a PNG may become WebP), in a form\n"
        "                      that names its type.\n"
        "\n"
        "Arguments:\n"
        "  FILE                A picture to convert; several are converted as a batch.\n"
        "                      With --print, --decode, --info or --optimize, - is\n"
        "                      standard input.\n"
        "\n"
        "Examples:\n"
        "  qorvel-tessaline photo.png\n"
        "      Converts photo.png in the window.\n"
        "  qorvel-tessaline -p --form=css-rule icons/*.svg > icons.css\n"
        "      Writes a stylesheet of one rule per icon, each named after its file.\n"
        "  qorvel-tessaline -p --form=uri --url-encode-svg logo.svg\n"
        "      Prints logo.svg's data URI as compact text, smaller than Base64.\n"
        "  qorvel-tessaline -p --form=markdown shot.png >> notes.md\n"
        "      Appends a Markdown image of shot.png to notes.md.\n"
        "  qorvel-tessaline --decode -o logo.png page.html\n"
        "      Saves the picture of the one data URI in page.html as logo.png.\n"
        "  qorvel-tessaline --info photo.png | jq .gzip_bytes\n"
        "      What photo.png costs inlined: its data URI's size after gzip.\n"
        "  qorvel-tessaline -p --smallest --form=css-rule icons/*.png > icons.css\n"
        "      The same stylesheet from the smallest pictures that show the same.\n"
        "  qorvel-tessaline --optimize -o small.png photo.png\n"
        "      Writes photo.png losslessly optimised, proven to show the same.\n");
    // A bad command line is told in one line, as coreutils tell it.
    const QString tryHelp = QStringLiteral("Try 'qorvel-tessaline --help' for more information.\n");
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("--help") << QByteArrayList{"--help"} << 0 << usage;
    // Help wins over the conversion: a.png is given as well, yet answersAndEnds() wants the list
    // of files empty.
    QTest::newRow("-h, among files") << QByteArrayList{"a.png", "-h"} << 0 << usage;
    // TESSALINE_VERSION has to expand to a string literal, because it is joined with the literals
    // on either side of it at compile time.
    QTest::newRow("--version") << QByteArrayList{"--version"} << 0
                               << QStringLiteral("qorvel-tessaline " TESSALINE_VERSION "\n");
    QTest::newRow("-v") << QByteArrayList{"-v"} << 0
                        << QStringLiteral("qorvel-tessaline " TESSALINE_VERSION "\n");
    QTest::newRow("an unknown option")
        << QByteArrayList{"--bogus", "a.png"} << 2
        << QStringLiteral("qorvel-tessaline: Unknown option 'bogus'.\n") + tryHelp;
    QTest::newRow("an unknown option in Chinese, read as UTF-8")
        << QByteArrayList{"--图片"} << 2
        << QStringLiteral("qorvel-tessaline: Unknown option '图片'.\n") + tryHelp;
    // A single dash before several letters starts one long name. Otherwise the word would be taken
    // as -p, which exists, followed by more short options, and the message would name a letter
    // instead of 'platform'.
    QTest::newRow("Qt's own options are not taken")
        << QByteArrayList{"-platform", "offscreen"} << 2
        << QStringLiteral("qorvel-tessaline: Unknown option 'platform'.\n") + tryHelp;
    // Puts the program's name before the error and the hint after it, so a row states only the
    // sentence that differs. For "--info needs at least one FILE." the result is two lines, the
    // first beginning with "qorvel-tessaline: ". The hint is captured by reference, which holds
    // because the rows are built before this function returns.
    const auto refused = [&tryHelp](const char *error) {
        return QStringLiteral("qorvel-tessaline: %1\n").arg(QString::fromUtf8(error)) + tryHelp;
    };
    // Printing has no default input, and neither has --info. --decode and --optimize differ:
    // without a FILE they read standard input, as the rows of modes_data() show.
    QTest::newRow("--print with no file")
        << QByteArrayList{"--print"} << 2 << refused("--print needs at least one FILE.");
    QTest::newRow("an unknown form")
        << QByteArrayList{"-p", "--form=gif", "a.png"} << 2
        << refused("Unknown form 'gif': html, css, plain, markdown, uri, css-rule or favicon.");
    QTest::newRow("--form without --print")
        << QByteArrayList{"--form=css", "a.png"} << 2 << refused("--form is for --print only.");
    QTest::newRow("--print and --decode together")
        << QByteArrayList{"--print", "--decode", "a.png"} << 2
        << refused("Only one of --print, --decode and --info can be given.");
    QTest::newRow("--info and --print together")
        << QByteArrayList{"--info", "-p", "a.png"} << 2
        << refused("Only one of --print, --decode and --info can be given.");
    QTest::newRow("--info with no file")
        << QByteArrayList{"--info"} << 2 << refused("--info needs at least one FILE.");
    QTest::newRow("--url-encode-svg without --print")
        << QByteArrayList{"--url-encode-svg", "a.svg"} << 2
        << refused("--url-encode-svg is for --print only.");
    QTest::newRow("--url-encode-svg with the plain form, which holds no data URI")
        << QByteArrayList{"-p", "--form=plain", "--url-encode-svg", "a.svg"} << 2
        << refused("--url-encode-svg needs a form with a data URI, not plain.");
    QTest::newRow("--output without --decode")
        << QByteArrayList{"-o", "x.png", "a.png"} << 2
        << refused("--output is for --decode or --optimize only.");
    // Here --print sets the mode and --optimize only changes which picture is printed, so it does
    // not make --output allowed. Only --optimize alone, or --decode, writes a picture that could
    // go to a file.
    QTest::newRow("--output with --print --optimize")
        << QByteArrayList{"-p", "--optimize", "-o", "x.png", "a.png"} << 2
        << refused("--output is for --decode or --optimize only.");
    QTest::newRow("--smallest without --print")
        << QByteArrayList{"--smallest", "a.png"} << 2 << refused("--smallest is for --print only.");
    QTest::newRow("--smallest with the plain form, which names no type")
        << QByteArrayList{"-p", "--smallest", "--form=plain", "a.png"} << 2
        << refused("--smallest needs a form with a data URI, not plain.");
    QTest::newRow("--optimize with --decode")
        << QByteArrayList{"--decode", "--optimize", "a.txt"} << 2
        << refused("--optimize is for --print, --info or a FILE alone.");
    // Alone, --optimize writes a single picture to a single output, so a second FILE would have no
    // place to go.
    QTest::newRow("--optimize alone with two files")
        << QByteArrayList{"--optimize", "a.png", "b.png"} << 2
        << refused("--optimize without --print or --info takes one FILE at most.");
    QTest::newRow("--decode with two files") << QByteArrayList{"--decode", "a.txt", "b.txt"} << 2
                                             << refused("--decode takes one FILE at most.");
    // --form has to be the last word here. Anything after it would be taken as its value, as "css"
    // is in the row of modes_data() that gives it as a word of its own.
    QTest::newRow("--form with no value") << QByteArrayList{"--print", "a.png", "--form"} << 2
                                          << refused("Missing value after '--form'.");
}

// Rows for command lines that let the program go on, with what each field must then hold. Enum
// values travel as int, and modes() casts the command's own in the same way, so a mismatch is
// printed as two numbers.
void TestCommandLine::modes_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("urlEncodeSvg");
    QTest::addColumn<int>("optimized");
    const int window = int(CommandLine::Mode::Window);
    const int print = int(CommandLine::Mode::Print);
    const int decode = int(CommandLine::Mode::Decode);
    const int html = int(OutputForm::Html);
    const int no = int(CommandLine::Optimized::No);
    // The output stays empty in the window, print and info rows, which write no picture. In the
    // decode and optimize rows it is "-", standard output, unless -o or --output names a file.
    QTest::newRow("files alone: the window")
        << QByteArrayList{"a.png"} << window << html << QByteArrayList{"a.png"} << QByteArray()
        << false << no;
    QTest::newRow("--print: HTML unless told")
        << QByteArrayList{"--print", "a.png", "b.gif"} << print << html
        << QByteArrayList{"a.png", "b.gif"} << QByteArray() << false << no;
    QTest::newRow("-p with each form")
        << QByteArrayList{"-p", "--form=markdown", "a.png"} << print << int(OutputForm::Markdown)
        << QByteArrayList{"a.png"} << QByteArray() << false << no;
    QTest::newRow("--form as a word of its own")
        << QByteArrayList{"--form", "css", "-p", "a.png"} << print << int(OutputForm::Css)
        << QByteArrayList{"a.png"} << QByteArray() << false << no;
    QTest::newRow("plain") << QByteArrayList{"-p", "--form=plain", "-"} << print
                           << int(OutputForm::Plain) << QByteArrayList{"-"} << QByteArray() << false
                           << no;
    QTest::newRow("--decode from standard input to standard output")
        << QByteArrayList{"--decode"} << decode << html << QByteArrayList{"-"} << QByteArray("-")
        << false << no;
    // The default of "-" depends on how many files were given, not on whether the name is empty. A
    // script whose variable is empty thus gets a failure to open a file instead of a program
    // waiting for input.
    QTest::newRow("--decode an empty name: no file, not standard input")
        << QByteArrayList{"--decode", ""} << decode << html << QByteArrayList{""} << QByteArray("-")
        << false << no;
    QTest::newRow("--decode a file into another")
        << QByteArrayList{"--decode", "-o", "logo.png", "page.html"} << decode << html
        << QByteArrayList{"page.html"} << QByteArray("logo.png") << false << no;
    // The value is cut off at the equals sign as bytes, so that 0xff reaches the output name
    // unchanged.
    QTest::newRow("--decode into a name that is not UTF-8")
        << QByteArrayList{"--decode", "--output=x\xff.png", "-"} << decode << html
        << QByteArrayList{"-"} << QByteArray("x\xff.png") << false << no;
    QTest::newRow("the data URI alone")
        << QByteArrayList{"-p", "--form=uri", "a.png"} << print << int(OutputForm::Uri)
        << QByteArrayList{"a.png"} << QByteArray() << false << no;
    QTest::newRow("a CSS rule, SVGs as text")
        << QByteArrayList{"-p", "--form=css-rule", "--url-encode-svg", "a.svg"} << print
        << int(OutputForm::CssRule) << QByteArrayList{"a.svg"} << QByteArray() << true << no;
    QTest::newRow("--info of several files")
        << QByteArrayList{"--info", "a.png", "-"} << int(CommandLine::Mode::Info) << html
        << QByteArrayList{"a.png", "-"} << QByteArray() << false << no;
    // --optimize next to --print or --info keeps their mode and sets only the optimized field. It
    // becomes a mode of its own when it stands alone.
    QTest::newRow("--print --optimize: the same type's")
        << QByteArrayList{"-p", "--optimize", "a.png"} << print << html << QByteArrayList{"a.png"}
        << QByteArray() << false << int(CommandLine::Optimized::SameType);
    // With both switches given, the wider one counts: Smallest replaces SameType and is not
    // refused as a conflict.
    QTest::newRow("--print --smallest, with --optimize too")
        << QByteArrayList{"-p", "--optimize", "--smallest", "--form=uri", "a.png"} << print
        << int(OutputForm::Uri) << QByteArrayList{"a.png"} << QByteArray() << false
        << int(CommandLine::Optimized::Smallest);
    QTest::newRow("--info --optimize")
        << QByteArrayList{"--info", "--optimize", "a.png"} << int(CommandLine::Mode::Info) << html
        << QByteArrayList{"a.png"} << QByteArray() << false
        << int(CommandLine::Optimized::SameType);
    QTest::newRow("--optimize alone writes, standard output unless told")
        << QByteArrayList{"--optimize", "a.png"} << int(CommandLine::Mode::Optimize) << html
        << QByteArrayList{"a.png"} << QByteArray("-") << false
        << int(CommandLine::Optimized::SameType);
    QTest::newRow("--optimize -o, standard input")
        << QByteArrayList{"--optimize", "-o", "small.png"} << int(CommandLine::Mode::Optimize)
        << html << QByteArrayList{"-"} << QByteArray("small.png") << false
        << int(CommandLine::Optimized::SameType);
}

// A refused line already fails at the status, before its other fields are looked at. The rest is
// compared field by field, so the first field that differs is the one reported.
void TestCommandLine::modes()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, mode);
    QFETCH(int, form);
    QFETCH(QByteArrayList, files);
    QFETCH(QByteArray, output);
    QFETCH(bool, urlEncodeSvg);
    QFETCH(int, optimized);
    const CommandLine command = readCommandLine(QByteArrayList{"qorvel-tessaline"} + arguments);
    QCOMPARE(command.exitStatus, -1);
    QCOMPARE(command.urlEncodeSvg, urlEncodeSvg);
    QCOMPARE(int(command.optimized), optimized);
    QCOMPARE(int(command.mode), mode);
    QCOMPARE(int(command.form), form);
    QCOMPARE(command.files, files);
    QCOMPARE(command.output, output);
}

void TestCommandLine::answersAndEnds()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    const CommandLine command = readCommandLine(QByteArrayList{"qorvel-tessaline"} + arguments);
    QCOMPARE(command.exitStatus, status);
    QCOMPARE(command.message, message);
    // Some rows do name files, such as a.png after --bogus. None may be left in the result, so
    // that a line which ends the program offers nothing to convert.
    QVERIFY(command.files.isEmpty());
}

// The line stays one, and whole: an HTML parser reads the next line as the
// next picture.
void TestCommandLine::aFaultPartWayClosesTheForm()
{
    MimeEncoder encoder;
    // ABC is handed to printForm as bytes already read, and the source adds six more before it
    // throws. The nine bytes make twelve Base64 characters without padding: QUJD, REVG and R0hJ.
    FailingSource source("DEFGHI");
    Collected out;
    // The read error must not leave printForm as an exception; it is told by the false result. The
    // closing quote, bracket and newline are still written after the bytes that did arrive.
    QVERIFY(!printForm(encoder, source, "ABC", formFrame(OutputForm::Html, "png"), out));
    QCOMPARE(out.text, QByteArray("<img src=\"data:image/png;base64,QUJDREVGR0hJ\">\n"));
}

// No application object is created, so what is called here has to work without one.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
