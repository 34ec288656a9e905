/*
 * Starts the built program as a child process and compares its output, error text and exit status
 * with expected values taken from literals, from the project's own compose functions and form
 * table, or from outside tools such as gzip and an HTML parser. Qt Test calls init() before a row
 * and cleanup() after it, so a row gets a fresh work folder holding three small pictures and an
 * empty home folder that must still be empty at the end. Plain runs go through run(), and info()
 * parses JSON on top of it; cases that need pipes, devices or descriptors pass the program's path
 * to a shell as $0. Data functions run before init(), when the folders do not exist, so rows carry
 * names and bytes, not paths.
 */
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "forms/svgtext.h"
#include "messages/errors.h"
#include "optimizer/optimizer.h"
#include "tests/jpegheaders.h"
#include "tests/optimizerfixtures.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The length is given because the bytes hold NULs, at which a plain C string would stop: 8 bytes
// of signature, 4 of chunk length and 4 of chunk name make 16. It is enough to be known as a PNG,
// but holds no width or height.
const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// Six bytes of signature, then width 1 and height 1 as little-endian 16-bit numbers. The length is
// explicit here too, since the last byte is a NUL.
const QByteArray gif("GIF89a\1\0\1\0", 10);
// Double quotes, a line break, an indent and a '#' are in here so that the compact text below has
// something to change.
const QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"4\">\n"
                     "  <rect width=\"9\" height=\"4\" fill=\"#0a0\"/>\n</svg>\n");
// What `svg` must become as compact text: the white space between tags is gone, double quotes are
// single ones, a space is %20, '#' is %23 and the last '<' is %3C. It is written out by hand, not
// computed, so a change to the encoder shows up here. Changing `svg` means changing this too.
const QByteArray svgText("data:image/svg+xml,<svg%20xmlns='http://www.w3.org/2000/svg'%20"
                         "width='9'%20height='4'><rect%20width='9'%20height='4'%20"
                         "fill='%230a0'/>%3C/svg>");

// Padded and without line breaks: the 16 bytes of `png` give 24 characters ending in "==".
QByteArray base64Of(const QByteArray &bytes)
{
    return bytes.toBase64();
}

// Debian's html5lib, an HTML parser that reads as browsers do: the elements
// a text makes, each with its tag and attributes, and the text outside
// them, as JSON.
const char *const htmlElements = R"(
import html5lib, json, sys
document = html5lib.parse(sys.stdin.buffer.read(), transport_encoding="utf-8",
                          namespaceHTMLElements=False)
elements = [{"tag": e.tag if isinstance(e.tag, str) else "comment",
             "attributes": dict(e.attrib)}
            for e in document.iter() if e.tag not in ("html", "head", "body")]
print(json.dumps({"elements": elements, "text": "".join(document.itertext()).strip()}))
)";

// The names of the table's forms, in its order.
QStringList formNames()
{
    // Help, completion and the refusal message are compared with this list, and data rows are made
    // from it, so a form added to the table is tested without a change here.
    QStringList names;
    for (const OutputFormRow *row = outputFormsBegin(); row != outputFormsEnd(); ++row)
        names << QLatin1String(row->name);
    return names;
}

} // namespace

// The real program as a script runs it: --print and --decode, with no
// display, from a home folder it must leave as it was.
class TestScripting : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test before each data row, not once per test function, so files written by one
    // row are never seen by the next.
    void init();
    // Called after each row, also after one that failed.
    void cleanup();

    // Qt Test runs private slots in the order declared and pairs a test with its rows by the
    // suffix _data, so the two names must be changed together.
    void printsAndDecodes_data();
    void printsAndDecodes();
    void helpAndCompletionNameTheForms();
    void everyFormPrints_data();
    void everyFormPrints();
    void markupAsAnHtmlParserReadsIt_data();
    void markupAsAnHtmlParserReadsIt();
    void printsAFileOfAnySizeAsItReadsIt();
    void aClosedPipeEndsItQuietly();
    void aFullDiskIsAnError();
    void loadsNoBrowserEngine();
    void decodesToAFileWholeOrNotAtAll_data();
    void decodesToAFileWholeOrNotAtAll();
    void aFaultFoundLate();
    void everyFormComesBack_data();
    void everyFormComesBack();
    void streamsAndStatuses_data();
    void streamsAndStatuses();
    void infoAgreesWithTheTools_data();
    void infoAgreesWithTheTools();
    void infoOfAPictureTooLargeToInline();
    void infoOfAJpeg_data();
    void infoOfAJpeg();
    void optimizedAsProven();

private:
    struct Run
    {
        // Stays -1 when the program could not be started or did not end in time. No expected
        // status is -1, so such a run fails the comparison of statuses.
        int status = -1;
        bool crashed = false;
        QByteArray out;
        QByteArray err;
    };
    // Runs the program once in the work folder and waits for its end. Arguments reach it without a
    // shell, so brackets and spaces in names need no quoting.
    Run run(const QByteArrayList &arguments, const QByteArray &input = {}) const;
    // Needs m_work, so it may be called from a test but not from a _data function.
    QString path(const char *name) const { return m_work->filePath(QLatin1String(name)); }
    // --info of `content`, in a file of that name or, for "-", on standard
    // input: one line of JSON, status 0.
    void info(const QByteArray &name, const QByteArray &content, QJsonObject &facts) const;
    // A PNG's first bytes and then a hole, which costs no disk.
    void makeSparseFile(const char *name, qint64 size) const
    {
        // The signature has to be there before the file grows, since the program tells a picture's
        // content type from its first bytes. What resize() adds reads as zeros.
        writeFile(path(name), png);
        QVERIFY(QFile::resize(path(name), size));
    }

    // Held by pointer so that init() can replace it and cleanup() can delete the folder from disk
    // between rows.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestScripting::init()
{
    // Assigning also deletes a folder left over when a check in cleanup() failed and returned
    // before its reset() calls.
    m_work = std::make_unique<QTemporaryDir>();
    m_home = std::make_unique<QTemporaryDir>();
    // The three names are part of the tests: one is plain, one has a space and brackets that
    // Markdown, CSS and shells treat specially, and one has an extension in capitals. The folder
    // listings in decodesToAFileWholeOrNotAtAll() count on exactly these files.
    writeFile(path("a.png"), png);
    writeFile(path("b [1].gif"), gif);
    writeFile(path("i.SVG"), svg);
}

void TestScripting::cleanup()
{
    // Nothing under HOME, and nothing but what was asked for where it ran.
    QCOMPARE(entriesOf(m_home->path()), QStringList());
    // A check that fails here fails the row that just ran, even if its own checks passed.
    QVERIFY(!QFile::exists(path("a.htm")));
    m_work.reset();
    m_home.reset();
}

TestScripting::Run TestScripting::run(const QByteArrayList &arguments,
                                      const QByteArray &input) const
{
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    // Starts from the real environment, so that PATH and the locale stay as they are, and changes
    // just what could let the program reach a display or the user's own files.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With these three gone the program can neither find a display nor be told to use a platform
    // plugin that does without one, so a run that needs a display fails here.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The two XDG variables are set as well, because they take precedence over HOME and might
    // point outside it. Anything the program writes there is found by cleanup().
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
    // Gives the program its end of input once the bytes are written. Without it a run that reads
    // standard input would wait until the time limit.
    process.closeWriteChannel();
    // QProcess goes on collecting both output streams while it waits, so long output cannot fill a
    // pipe and block the program.
    if (!process.waitForFinished(60000))
        return result;
    // The exit code means nothing after a crash, so tests that could mistake one for a status
    // check this first.
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void TestScripting::info(const QByteArray &name, const QByteArray &content,
                         QJsonObject &facts) const
{
    // "-" stands for standard input, so there is no file to write and the content is passed to
    // run() instead.
    if (name != "-")
        writeFile(path(name.constData()), content);
    const Run result = run({"--info", name}, name == "-" ? content : QByteArray());
    // A QCOMPARE that fails returns from this helper only, not from the test that called it.
    // Callers therefore ask QTest::currentTestFailed() before they use `facts`, and for the same
    // reason the result is an output parameter: these macros need a function that returns void.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.endsWith('\n'));
    // Together with the check before it, this makes the output exactly one ended line, so a script
    // can read --info line by line.
    QCOMPARE(result.out.count('\n'), 1);
    QJsonParseError error;
    facts = QJsonDocument::fromJson(result.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void TestScripting::printsAndDecodes_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");
    // The expected text comes from the project's own compose functions, so the program must print
    // what they make, byte for byte, plus the line break.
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
    // The type comes from the extension and the alternative text from the name without it; the
    // brackets are escaped, since they would otherwise end Markdown's text part early.
    QTest::newRow("Markdown, the name escaped")
        << QByteArrayList{"-p", "--form=markdown", "b [1].gif"} << QByteArray()
        << "![b \\[1\\]](data:image/gif;base64," + base64Of(gif) + ")\n"
        << QByteArray() << 0;
    // The same file is given twice and must be printed twice: repeated names are not merged.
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
    // The message goes to standard error and leaves no empty line in the output, so lines match
    // only the files that could be read. One failure makes the whole run's status 1.
    QTest::newRow("a missing file among good ones: told, the others printed")
        << QByteArrayList{"-p", "a.png", "missing.png", "b [1].gif"} << QByteArray()
        << html + '\n' + gifHtml + '\n'
        << QByteArray(
               "qorvel-tessaline: Cannot open file \"missing.png\". No such file or directory.\n")
        << 1;
    // Status 2 is for a command line that is not understood, and nothing is printed then, not even
    // for the good file named after the option.
    QTest::newRow("an unknown option")
        << QByteArrayList{"--print", "--bogus", "a.png"} << QByteArray() << QByteArray()
        << QByteArray("qorvel-tessaline: Unknown option 'bogus'.\n") << 2;
    QTest::newRow("--print with no file")
        << QByteArrayList{"--print"} << QByteArray() << QByteArray()
        << QByteArray("qorvel-tessaline: --print needs at "
                      "least one FILE.\n")
        << 2;

    QTest::newRow("the data URI alone")
        << QByteArrayList{"-p", "--form=uri", "a.png", "b [1].gif"} << QByteArray()
        << "data:image/png;base64," + base64Of(png) + "\ndata:image/gif;base64," + base64Of(gif) +
               '\n'
        << QByteArray() << 0;
    QTest::newRow("a CSS rule per file, named after it")
        << QByteArrayList{"-p", "--form=css-rule", "a.png", "b [1].gif"} << QByteArray()
        << ".a{background-image:url(\"data:image/png;base64," + base64Of(png) +
               "\")}\n.b\\ \\[1\\]{background-image:url(\"data:image/gif;base64," + base64Of(gif) +
               "\")}\n"
        << QByteArray() << 0;
    QTest::newRow("an SVG as svg+xml, Base64 unless asked")
        << QByteArrayList{"-p", "--form=uri", "i.SVG"} << QByteArray()
        << "data:image/svg+xml;base64," + base64Of(svg) + '\n'
        << QByteArray() << 0;
    QTest::newRow("SVGs as compact text, other files Base64")
        << QByteArrayList{"-p", "--url-encode-svg", "i.SVG", "a.png"} << QByteArray()
        << "<img src=\"" + svgText + "\">\n" + html + '\n'
        << QByteArray() << 0;
    // Six characters of three UTF-8 bytes each. Percent-encoded those 18 bytes take 54 characters,
    // against 24 in Base64. For the whole 84 bytes the Base64 URI has 26 + 112 = 138 characters,
    // while the text has at least 19 + 66 + 54 + 4 = 143, the 4 being what two spaces gain as %20.
    const QByteArray caption =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><text y=\"20\">"
        "\xe5\x9b\xbe\xe7\x89\x87\xe8\xbd\xac\xe6\x8d\xa2\xe5\xb7\xa5\xe5\x85\xb7"
        "</text></svg>";
    QTest::newRow("an SVG whose text would be longer than its Base64: Base64")
        << QByteArrayList{"-p", "--form=uri", "--url-encode-svg", "-"} << caption
        << "data:image/svg+xml;base64," + base64Of(caption) + '\n'
        << QByteArray() << 0;
    // Standard input has no name to take the alternative text from, so "picture" stands in its
    // place.
    QTest::newRow("an SVG from standard input as compact text, in Markdown")
        << QByteArrayList{"-p", "--form=markdown", "--url-encode-svg", "-"} << svg
        << "![picture](" + svgText + ")\n"
        << QByteArray() << 0;

    QTest::newRow("decoding the HTML form") << QByteArrayList{"--decode"} << html + '\n'
                                            << png << QByteArray() << 0;
    QTest::newRow("decoding the CSS form from standard input named -")
        << QByteArrayList{"--decode", "-"} << css << png << QByteArray() << 0;
    // Bare Base64 names no type, and is still taken as a picture's bytes.
    QTest::newRow("decoding the plain form: bare Base64")
        << QByteArrayList{"--decode"} << base64Of(png) << png << QByteArray() << 0;
    // The URI is found inside other markup and between single quotes, though the program's own
    // HTML form uses double ones.
    QTest::newRow("decoding a snippet")
        << QByteArrayList{"--decode"}
        << "<p class=\"logo\">\n  <img alt=\"\" src='data:image/gif;base64," + base64Of(gif) +
               "'>\n</p>\n"
        << gif << QByteArray() << 0;
    QTest::newRow("a refused text: the window's message")
        << QByteArrayList{"--decode"} << QByteArray("data:text/plain,hi") << QByteArray()
        << QByteArray("qorvel-tessaline: The data URI's type is text/plain, not a picture.\n") << 1;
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
    // Output is compared before the status, so that a failure shows the text that differs and not
    // just a number.
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, status);
    if (status == 2) {
        // A bad command line is told in one line, and where to read more.
        QCOMPARE(result.err, err + "Try 'qorvel-tessaline --help' for more information.\n");
    } else {
        QCOMPARE(result.err, err);
    }
}

// The forms --help lists and the bash completion offers after --form are
// the table's, in its order.
void TestScripting::helpAndCompletionNameTheForms()
{
    const Run help = run({"--help"});
    QCOMPARE(help.status, 0);
    // The --form option's lines, its notes in parentheses left out.
    static const QRegularExpression option(
        QStringLiteral("\\n  --form <form> +The form --print prints: ([^.]*)\\.\\n"));
    // The capture may run over several lines of help and stops at the first full stop, so neither
    // the names nor their notes may contain one.
    QString listed = option.match(QString::fromUtf8(help.out)).captured(1);
    listed.replace(QRegularExpression(QStringLiteral(" *\\([^)]*\\)")), QString());
    // Joins lines that the help text wraps, turning each break and its indent into one space, so
    // that the split below works wherever the lines end.
    listed = listed.simplified();
    // Reads a list written as "a, b or c". With a comma before the "or" the last name would come
    // out as "or c" and the comparison would fail.
    const QStringList inHelp =
        listed.split(QRegularExpression(QStringLiteral(", | or ")), Qt::SkipEmptyParts);
    QCOMPARE(inHelp, formNames());

    QProcess bash;
    // The argument after the script becomes bash's $0, here the completion file. The script
    // sources it, sets the variables bash would set for an empty third word after --form, calls
    // the completion function itself and prints its answers one to a line.
    bash.start(QStringLiteral("/bin/bash"),
               {"-c",
                "source \"$0\"; COMP_WORDS=(qorvel-tessaline --form ''); COMP_CWORD=2; "
                "_qorvel_tessaline; printf '%s\\n' \"${COMPREPLY[@]}\"",
                QStringLiteral(TESSALINE_COMPLETION)});
    QVERIFY(bash.waitForFinished(30000));
    QCOMPARE(bash.readAllStandardError(), QByteArray());
    QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             formNames());
}

void TestScripting::everyFormPrints_data()
{
    QTest::addColumn<QByteArray>("name");
    // Known forms come from the table; the three rows after the loop are names it should not have.
    for (const QString &name : formNames())
        QTest::newRow(qPrintable(name)) << name.toLatin1();
    QTest::newRow("an unknown form") << QByteArray("svg");
    QTest::newRow("a form's name in another letter case") << QByteArray("HTML");
    QTest::newRow("no name") << QByteArray();
}

// Each form the table names prints the form it makes, one line each; any
// other name is refused, with the table's names.
void TestScripting::everyFormPrints()
{
    QFETCH(QByteArray, name);
    const Run result = run({"-p", "--form=" + name, "a.png", "b [1].gif"});
    QVERIFY(!result.crashed);
    // The same lookup decides which outcome is expected, so rows need no column for it: a known
    // name must print, any other must be refused before a file is printed.
    const OutputFormRow *row = outputFormNamed(name);
    if (row) {
        QCOMPARE(result.err, QByteArray());
        // Whole file names are passed on, because some forms use them: the second has the space
        // and brackets that need escaping.
        QCOMPARE(result.out, composeForm(row->form, "png", base64Of(png), "a.png") + '\n' +
                                 composeForm(row->form, "gif", base64Of(gif), "b [1].gif") + '\n');
        QCOMPARE(result.status, 0);
    } else {
        QCOMPARE(result.out, QByteArray());
        // The message shows the name as given and then the table's names, so it changes with the
        // table.
        QCOMPARE(QString::fromUtf8(result.err),
                 QStringLiteral("qorvel-tessaline: Unknown form '%1': %2.\n"
                                "Try 'qorvel-tessaline --help' for more information.\n")
                     .arg(shownName(name), alternatives(formNames())));
        QCOMPARE(result.status, 2);
    }
}

void TestScripting::markupAsAnHtmlParserReadsIt_data()
{
    QTest::addColumn<QByteArrayList>("options");
    // The files printed, written with their content; "-" is standard input.
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QByteArrayList>("contents");
    // The element each line is, and the attribute that holds its data URI.
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QJsonObject>("attributes");
    QTest::addColumn<QString>("uriAttribute");
    QTest::addColumn<QByteArrayList>("uris");
    // Holds what could break out of an attribute or be changed in it: both kinds of quotes, angle
    // brackets and character references. If an ampersand were left bare, the parser would read
    // "&amp;" back as "&" and the URI would no longer match.
    const QByteArray markup = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"4\">"
                              "<text y=\"4\">\"q\" &amp; 'a' &lt; b > c</text></svg>";
    const auto rows = [&](const QByteArrayList &options, const QString &tag,
                          const QJsonObject &attributes, const QString &uriAttribute) {
        // Adds one row under the options of the call around it. The options are part of the row's
        // title, so the same case under two forms can be told apart.
        const auto row = [&](const char *name, const QByteArrayList &names,
                             const QByteArrayList &contents, const QByteArrayList &uris) {
            QTest::addRow("%s: %s", options.join(' ').constData(), name)
                << options << names << contents << tag << attributes << uriAttribute << uris;
        };
        // The option changes SVGs only, so the rows for other pictures are left to the calls
        // without it; one PNG stays in a batch to show that it is still Base64.
        if (options.contains("--url-encode-svg")) {
            row("an SVG as its text, quotes, ampersands and angle brackets in it", {"t.svg"},
                {markup}, {svgTextDataUri(markup)});
            row("an SVG as its text, a PNG as Base64", {"t.svg", "a.png"}, {markup, png},
                {svgTextDataUri(markup), "data:image/png;base64," + base64Of(png)});
            return;
        }
        row("a PNG", {"a.png"}, {png}, {"data:image/png;base64," + base64Of(png)});
        row("a batch, an element a line", {"a.png", "b [1].gif"}, {png, gif},
            {"data:image/png;base64," + base64Of(png), "data:image/gif;base64," + base64Of(gif)});
        // The bytes are a PNG's, but a file's type follows its name, and "JPG" is not put in small
        // letters.
        row("a type as its name's extension, case kept", {"photo.JPG"}, {png},
            {"data:image/JPG;base64," + base64Of(png)});
        // The extension is all that follows the last dot, p"'><b>&g. Its quote, apostrophe, angle
        // brackets and ampersand come out as %22, %27, %3E, %3C and %26, so none can end the
        // attribute.
        row("a type that would end the attribute and the tag", {"x.p\"'><b>&g"}, {png},
            {"data:image/p%22%27%3E%3Cb%3E%26g;base64," + base64Of(png)});
        row("standard input, its type from its bytes", {"-"}, {gif},
            {"data:image/gif;base64," + base64Of(gif)});
        row("an SVG as Base64", {"t.svg"}, {markup},
            {"data:image/svg+xml;base64," + base64Of(markup)});
    };
    rows({"--form=html"}, "img", {}, "src");
    rows({"--form=html", "--url-encode-svg"}, "img", {}, "src");
    // Attributes listed here are expected beside the URI; for an img there are none.
    const QJsonObject icon = {{"rel", "icon"}};
    rows({"--form=favicon"}, "link", icon, "href");
    rows({"--form=favicon", "--url-encode-svg"}, "link", icon, "href");
}

// Each line is one element whose attribute is the picture's data URI, as
// an HTML parser reads it, whatever the picture's type and name hold.
void TestScripting::markupAsAnHtmlParserReadsIt()
{
    QFETCH(QByteArrayList, options);
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(QString, tag);
    QFETCH(QJsonObject, attributes);
    QFETCH(QString, uriAttribute);
    QFETCH(QByteArrayList, uris);
    QByteArray input;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i] == "-")
            input = contents[i];
        else
            writeRaw(QFile::encodeName(m_work->path()) + '/' + names[i], contents[i]);
    }
    const Run result = run(QByteArrayList{"-p"} + options + names, input);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    // One line for each file, counted before the parser runs, since a parser does not care how
    // elements are spread over lines.
    QCOMPARE(result.out.count('\n'), names.size());

    QProcess parser;
    // The script is passed with -c because standard input is taken by the markup to be parsed.
    parser.start(QStringLiteral("/usr/bin/python3"), {"-c", htmlElements});
    QVERIFY2(parser.waitForStarted(), "python3 is not installed");
    parser.write(result.out);
    parser.closeWriteChannel();
    QVERIFY(parser.waitForFinished(30000));
    QCOMPARE(parser.readAllStandardError(), QByteArray());
    const QJsonObject read = QJsonDocument::fromJson(parser.readAllStandardOutput()).object();
    QJsonArray expected;
    for (const QByteArray &uri : uris) {
        // Starts from the fixed attributes and adds the URI, so the comparison covers the full
        // set: an attribute too many fails as one missing does.
        QJsonObject element = attributes;
        element.insert(uriAttribute, QString::fromLatin1(uri));
        expected.append(QJsonObject{{"tag", tag}, {"attributes", element}});
    }
    QCOMPARE(read.value("elements").toArray(), expected);
    // Text outside the elements would mean that a part of a URI or name had escaped from its
    // attribute.
    QCOMPARE(read.value("text").toString(), QString());
}

// A form is never held whole: peak memory stays far below its size.
void TestScripting::printsAFileOfAnySizeAsItReadsIt()
{
    makeSparseFile("big.png", qint64(1) << 30);
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    process.start(QStringLiteral(TESSALINE_PROGRAM), {"-p", "--form=plain", "big.png"});
    QVERIFY(process.waitForStarted());
    // Output must begin within 30 seconds, while nearly all of the file is still unread.
    QVERIFY(process.waitForReadyRead(30000));
    qint64 got = process.readAllStandardOutput().size();
    QVERIFY(got > 0);
    qint64 peakKiB = 0;
    // The output is read and dropped as it comes, since just its length is needed. That also keeps
    // the program going: it would stop at a full pipe if nobody read.
    while (process.state() == QProcess::Running) {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                // VmHWM is the kernel's own record of the highest resident memory so far, so a
                // peak between two readings still shows in the next one.
                if (line.startsWith("VmHWM:"))
                    peakKiB =
                        std::max(peakKiB, line.mid(6).trimmed().split(' ').first().toLongLong());
            }
        }
        process.waitForReadyRead(1000);
        got += process.readAllStandardOutput().size();
    }
    // Takes what arrived between the last reading and the end of the program.
    got += process.readAllStandardOutput().size();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Base64 makes 4 characters of every 3 bytes begun. For 1,073,741,824 bytes that is
    // 357,913,942 groups, 1,431,655,768 characters, and one more for the line break.
    QCOMPARE(got, qint64(4) * (((qint64(1) << 30) + 2) / 3) + 1);
    // 64 MiB is a sixteenth of the file, so neither the file nor its form can have been in memory
    // whole.
    QVERIFY2(peakKiB < 64 * 1024, qPrintable(QStringLiteral("peak %1 KiB").arg(peakKiB)));
}

void TestScripting::aClosedPipeEndsItQuietly()
{
    // Far more than a pipe holds, so the program is still writing when head leaves and meets the
    // closed pipe.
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
    // The error stream went to this file, so an empty one means that nothing was said about the
    // pipe.
    QCOMPARE(fileContent(path("said.txt")), QByteArray());
}

void TestScripting::aFullDiskIsAnError()
{
    QProcess process;
    process.setWorkingDirectory(m_work->path());
    // Linux's /dev/full accepts being opened and fails writes with "no space left", which gives a
    // full disk without filling one.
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
    // The loader adds a dot and the process number to this path, so the log's name is not known
    // beforehand; all files in the folder are read instead.
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), logs.filePath(QStringLiteral("ld")));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TESSALINE_PROGRAM), {"--print", "a.png"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QByteArray loaded;
    for (const QString &log : entriesOf(logs.path()))
        loaded += fileContent(logs.filePath(log));
    // Shows that the log was really written. Without this the two checks after it would pass on an
    // empty log.
    QVERIFY(loaded.contains("libQt6Core.so"));
    QVERIFY(!loaded.contains("qorvel-tessaline-browser"));
    QVERIFY(!loaded.contains("WebEngine"));
}

void TestScripting::decodesToAFileWholeOrNotAtAll_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("written");
    QTest::newRow("a picture: its bytes") << composeHtmlForm("png", base64Of(png)) << true;
    // '*' is not in Base64's alphabet, so the text is refused after its type has been accepted.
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
    // fileContent() gives "<missing>" for a file that is not there, which keeps it apart from an
    // empty one: a refused text must leave no file at all.
    QCOMPARE(fileContent(path("out.png")), written ? png : QByteArray("<missing>"));
    // The full listing, in sorted order, so that a temporary file left beside the target would be
    // noticed too.
    const QStringList expected =
        written ? QStringList{"a.png", "b [1].gif", "i.SVG", "out.png", "page.html"}
                : QStringList{"a.png", "b [1].gif", "i.SVG", "page.html"};
    QCOMPARE(entriesOf(m_work->path()), expected);
}

// Base64 that goes wrong near its end: from a file nothing is written; from
// a pipe, what was written before stays, and the fault is told, status 1.
void TestScripting::aFaultFoundLate()
{
    // The URI's head has 22 characters and 400,000 follow, so the '*' is character 400,023,
    // counted from 1 and shown with a comma. It is late enough that a decoder working in pieces
    // has written some before it gets there.
    const QByteArray text = "data:image/png;base64," + QByteArray(400000, 'A') + '*';
    const QByteArray told = ": '*' at character 400,023.\n";
    writeFile(path("page.html"), text);
    Run result = run({"--decode", "page.html"});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, "qorvel-tessaline: The text of \"page.html\" is not Base64" + told);

    result = run({"--decode", "-o", "out.png", "page.html"});
    QCOMPARE(result.status, 1);
    // The output file must not exist, not even empty or cut short.
    QVERIFY(!QFile::exists(path("out.png")));

    result = run({"--decode"}, text);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, "qorvel-tessaline: Standard input is not Base64" + told);
    // 400,000 characters would decode to 300,000 bytes, so less must have come out. The exact
    // number depends on how the program splits its reading and is left open.
    QVERIFY(result.out.size() < 300000);
    // 'A' stands for six zero bits, so whatever was written before the fault has to be zeros.
    QCOMPARE(result.out, QByteArray(result.out.size(), '\0'));
}

void TestScripting::everyFormComesBack_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("compact");
    for (const OutputFormRow *row = outputFormsBegin(); row != outputFormsEnd(); ++row) {
        const QString form = QStringLiteral("--form=%1").arg(QLatin1String(row->name));
        QTest::addRow("%s of a PNG", row->name) << form << "a.png" << false;
        QTest::addRow("%s of an SVG", row->name) << form << "i.SVG" << false;
        // A form without a data URI has no place for an SVG's text, so the third row is made just
        // for those that hold one.
        if (row->holdsDataUri) {
            QTest::addRow("%s of an SVG as text", row->name)
                << form + QStringLiteral(" --url-encode-svg") << "i.SVG" << true;
        }
    }
}

// Every form --print makes, --decode reads back: the picture's bytes, or
// an SVG's compact text.
void TestScripting::everyFormComesBack()
{
    QFETCH(QString, options);
    QFETCH(QString, file);
    QFETCH(bool, compact);
    const QByteArray picture = fileContent(path(qPrintable(file)));
    QProcess shell;
    shell.setWorkingDirectory(m_work->path());
    // Both ends of the pipe are the program itself, so what --decode reads is the stream as
    // --print writes it, final line break included. The file name is quoted, the options are not,
    // as they may be two words.
    shell.start(QStringLiteral("/bin/bash"),
                {"-c", QStringLiteral("\"$0\" -p %1 '%2' | \"$0\" --decode").arg(options, file),
                 QStringLiteral(TESSALINE_PROGRAM)});
    QVERIFY(shell.waitForFinished(60000));
    // Both programs write to this one stream, while the exit code checked below is the second
    // one's alone. An error of --print would show here.
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    // An SVG sent as text comes back in its compact form, not as the original bytes, because the
    // white space and quotes changed on the way are not restored.
    QCOMPARE(shell.readAllStandardOutput(), compact ? compactSvgText(picture) : picture);
    QCOMPARE(shell.exitCode(), 0);
}

void TestScripting::streamsAndStatuses_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");
    const QByteArray html = composeHtmlForm("png", base64Of(png)) + '\n';
    const QByteArray gifHtml = composeHtmlForm("gif", base64Of(gif)) + '\n';
    // A stream whose name gives no type has the one its bytes show, as
    // standard input has; a file keeps its name's.
    QTest::newRow("a pipe by its name /dev/stdin: its type from its bytes")
        << "cat a.png | \"$0\" -p --form=uri /dev/stdin"
        << "data:image/png;base64," + base64Of(png) + '\n'
        << QByteArray() << 0;
    // Bash replaces <(...) with a path such as /dev/fd/63, which has no extension, so the type can
    // come from nowhere but the bytes.
    QTest::newRow("process substitution: its type from its bytes")
        << "\"$0\" -p <(cat a.png)" << html << QByteArray() << 0;
    QTest::newRow("a pipe by its name /dev/fd/N")
        << "\"$0\" -p --form=uri /dev/fd/3 3< <(cat 'b [1].gif')"
        << "data:image/gif;base64," + base64Of(gif) + '\n'
        << QByteArray() << 0;
    QTest::newRow("an SVG through process substitution, as text")
        << "\"$0\" -p --form=uri --url-encode-svg <(cat i.SVG)" << svgText + '\n'
        << QByteArray() << 0;
    // The pattern needs a quote right before "type", so "content_type" does not match it. The
    // status checked is that of grep, the last command.
    QTest::newRow("--info of process substitution and of /dev/stdin")
        << "cat a.png | \"$0\" --info <(cat 'b [1].gif') /dev/stdin | grep -o '\"type\":\"[a-z]*\"'"
        << QByteArray("\"type\":\"gif\"\n\"type\":\"png\"\n") << QByteArray() << 0;
    // The writer runs in the background, because opening a FIFO waits for the other end. PNG bytes
    // under a .gif name come out as gif: having a name with an extension counts, not being a
    // stream.
    QTest::newRow("a FIFO named with an extension keeps its name's type")
        << "mkfifo f.gif; cat a.png > f.gif & \"$0\" -p --form=uri f.gif"
        << "data:image/gif;base64," + base64Of(png) + '\n'
        << QByteArray() << 0;
    QTest::newRow("a file named without an extension keeps no type")
        << "cp a.png picture; \"$0\" -p --form=uri picture"
        << "data:image/;base64," + base64Of(png) + '\n'
        << QByteArray() << 0;
    QTest::newRow("--decode /dev/fd/0 from a pipe")
        << "printf '%s' '" + QString::fromLatin1(html) + "' | \"$0\" --decode /dev/fd/0" << png
        << QByteArray() << 0;
    // /proc/self/mem can be opened, but reading at its start fails. The line of a form must
    // therefore not be begun until a first read has succeeded, or half a line would stand between
    // the two good ones.
    QTest::newRow("a file whose first read fails prints nothing")
        << "\"$0\" -p a.png /proc/self/mem 'b [1].gif'" << html + gifHtml
        << QByteArray("qorvel-tessaline: Cannot read file \"/proc/self/mem\". Input/output "
                      "error.\n")
        << 1;
    QTest::newRow("--help that cannot be written")
        << "\"$0\" --help > /dev/full" << QByteArray()
        << QByteArray("qorvel-tessaline: Cannot write to standard output. No space left on "
                      "device.\n")
        << 1;
    QTest::newRow("--decode of an empty name is no file")
        << "\"$0\" --decode ''" << QByteArray()
        << QByteArray("qorvel-tessaline: Cannot open file \"\". No such file or directory.\n") << 1;
    QTest::newRow("-o a folder, the text good")
        << "mkdir d; \"$0\" -p --form=plain a.png > t.txt; \"$0\" --decode -o d/ t.txt"
        << QByteArray()
        << QByteArray("qorvel-tessaline: Cannot create file \"d/\". Is a directory.\n") << 1;
    // As ">" refuses it, before the text is read.
    QTest::newRow("-o a folder, the text bad")
        << "mkdir d; printf 'data:image/png;base64,QU*JD' > t.txt; \"$0\" --decode -o d/ t.txt"
        << QByteArray()
        << QByteArray("qorvel-tessaline: Cannot create file \"d/\". Is a directory.\n") << 1;
    // Written into, it cannot be taken back: a text from a file is read
    // through first.
    QTest::newRow("-o /dev/stdout, a fault late in a text from a file: nothing written")
        << "printf 'data:image/png;base64,%0400000d*' 0 | tr 0 A > t.txt; "
           "\"$0\" --decode -o /dev/stdout t.txt"
        << QByteArray()
        << QByteArray("qorvel-tessaline: The text of \"t.txt\" is not Base64: '*' at character "
                      "400,023.\n")
        << 1;
    QTest::newRow("-o - is standard output")
        << "\"$0\" -p a.png | \"$0\" --decode -o -" << png << QByteArray() << 0;
    // The byte is made by bash's $'...' quoting, so the command itself stays plain ASCII on its
    // way through QString.
    QTest::newRow("a name's byte that is not UTF-8 shown as \\xFF")
        << "\"$0\" -p $'x\\xff.png'" << QByteArray()
        << QByteArray("qorvel-tessaline: Cannot open file \"x\\xFF.png\". No such file or "
                      "directory.\n")
        << 1;
}

// Pipes and devices are read as streams, and statuses and messages are as
// coreutils give them.
void TestScripting::streamsAndStatuses()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    QProcess shell;
    shell.setWorkingDirectory(m_work->path());
    // Bash, not sh, since several commands use process substitution and $'...'. Each command finds
    // the program as "$0".
    shell.start(QStringLiteral("/bin/bash"), {"-c", command, QStringLiteral(TESSALINE_PROGRAM)});
    QVERIFY(shell.waitForFinished(60000));
    // Errors come first, as they tell most about a command that went wrong.
    QCOMPARE(shell.readAllStandardError(), err);
    QCOMPARE(shell.readAllStandardOutput(), out);
    QCOMPARE(shell.exitCode(), status);
}

void TestScripting::infoAgreesWithTheTools_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QVariant>("contentType");
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");
    // The 16 bytes of `png` and then width and height, four bytes each with the highest first:
    // 0x012C is 300 and 0x10 is 16.
    const QByteArray pngHeader("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\x2c\0\0\0\x10", 24);
    QByteArray photo = pngHeader;
    // Fills the file with digits that vary but are the same on each run: 0, 7919, 5831, 3743 and
    // so on. The compressors get something less regular than zeros, and the size is above both
    // inlining limits, which the other rows stay under.
    for (int i = 0; photo.size() < 20000; ++i)
        photo += QByteArray::number(i * 7919 % 10007);
    // JSON's null becomes a QVariant holding nullptr, so this is what an unknown fact compares
    // equal to; a default QVariant would not do.
    const QVariant none = QVariant::fromValue(nullptr);
    QTest::newRow("a PNG of 20 KB") << QByteArray("photo.png") << photo << QByteArray("png")
                                    << QVariant("png") << QVariant(300) << QVariant(16);
    // A start marker and a frame header. In a JPEG the height comes before the width: 0x0020 is 32
    // and 0x0040 is 64, so mixing them up would fail this row.
    QTest::newRow("a JPEG named .png: both types told")
        << QByteArray("misnamed.png")
        << QByteArray("\xff\xd8\xff\xc0\0\x11\x08\0\x20\0\x40\x03", 12) << QByteArray("png")
        << QVariant("jpeg") << QVariant(64) << QVariant(32);
    QTest::newRow("an SVG, and its compact text's length")
        << QByteArray("i.SVG") << svg << QByteArray("SVG") << QVariant("svg+xml") << QVariant(9)
        << QVariant(4);
    QTest::newRow("no picture, no extension")
        << QByteArray("notes") << QByteArray("hello") << QByteArray() << none << none << none;
    // The name still gives a type, while the content gives none, and no size.
    QTest::newRow("an empty file")
        << QByteArray("empty.gif") << QByteArray() << QByteArray("gif") << none << none << none;
    QTest::newRow("standard input: its type from its bytes")
        << QByteArray("-") << pngHeader << QByteArray("png") << QVariant("png") << QVariant(300)
        << QVariant(16);
}

// Every number against coreutils' base64, gzip -9n and brotli -q 11, each
// run on the data URI in a file of its own.
void TestScripting::infoAgreesWithTheTools()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, type);
    QFETCH(QVariant, contentType);
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);
    QJsonObject facts;
    info(name, content, facts);
    if (QTest::currentTestFailed())
        return;

    // Returns a tool's output, or nothing if it is not installed or hangs. The sizes then compared
    // are 0, so a missing compressor fails the test instead of passing unseen.
    const auto tool = [this](const QString &program, const QStringList &arguments,
                             const QByteArray &input) {
        QProcess process;
        process.setWorkingDirectory(m_work->path());
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        return process.waitForFinished(60000) ? process.readAllStandardOutput() : QByteArray();
    };
    // -w0 turns off the line breaks that base64 otherwise puts in after 76 characters and that
    // would be counted.
    const QByteArray base64 = tool(QStringLiteral("base64"), {QStringLiteral("-w0")}, content);
    const QByteArray uri = "data:image/" + mediaSubtypeOf(type) + ";base64," + base64;
    writeFile(path("uri.txt"), uri);
    // -n leaves out name and time, which are no part of what the data URI costs.
    const qint64 gzip = tool(QStringLiteral("gzip"), {QStringLiteral("-9n")}, uri).size();
    const qint64 brotli =
        tool(QStringLiteral("brotli"), {"-q", "11", "-c", path("uri.txt")}, {}).size();

    QStringList keys = {"file",           "type",        "content_type", "width",
                        "height",         "orientation", "bytes",        "base64_chars",
                        "data_uri_chars", "gzip_bytes",  "brotli_bytes", "vite_inline",
                        "webpack_inline"};
    if (isSvgType(type))
        keys << QStringLiteral("svg_url_encoded_chars");
    // QJsonObject gives its keys sorted. Comparing whole lists means a key added to --info must be
    // added here too.
    keys.sort();
    QCOMPARE(facts.keys(), keys);
    QCOMPARE(facts[QStringLiteral("file")].toString(), QString::fromUtf8(name));
    QCOMPARE(facts[QStringLiteral("type")].toString(), QString::fromUtf8(type));
    // Compared as QVariant so that one column can hold a value or null. Numbers of different types
    // compare by value, so an int matches JSON's number.
    QCOMPARE(facts[QStringLiteral("content_type")].toVariant(), contentType);
    QCOMPARE(facts[QStringLiteral("width")].toVariant(), width);
    QCOMPARE(facts[QStringLiteral("height")].toVariant(), height);
    // Read for a JPEG only, whose orientation browsers apply.
    QCOMPARE(facts[QStringLiteral("orientation")].toVariant(),
             contentType == QVariant("jpeg") ? QVariant(1) : QVariant::fromValue(nullptr));
    QCOMPARE(facts[QStringLiteral("bytes")].toInteger(), content.size());
    QCOMPARE(facts[QStringLiteral("base64_chars")].toInteger(), base64.size());
    QCOMPARE(facts[QStringLiteral("data_uri_chars")].toInteger(), uri.size());
    QCOMPARE(facts[QStringLiteral("gzip_bytes")].toInteger(), gzip);
    QCOMPARE(facts[QStringLiteral("brotli_bytes")].toInteger(), brotli);
    // Both limits are exclusive: a file of exactly 4096 bytes is expected not to be inlined by the
    // first, one of 8096 not by the second.
    QCOMPARE(facts[QStringLiteral("vite_inline")].toBool(), content.size() < 4096);
    QCOMPARE(facts[QStringLiteral("webpack_inline")].toBool(), content.size() < 8096);
    if (isSvgType(type))
        QCOMPARE(facts[QStringLiteral("svg_url_encoded_chars")].toInteger(), svgText.size());
}

// Past 16 MiB nothing is compressed, and the rest is told from the file's
// first bytes and its size, unread.
void TestScripting::infoOfAPictureTooLargeToInline()
{
    makeSparseFile("huge.png", qint64(1) << 30);
    // The missing file stands between two good ones, to show that the batch goes on after it and
    // still ends with status 1.
    const Run result = run({"--info", "huge.png", "missing.png", "a.png"});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err,
             QByteArray("qorvel-tessaline: Cannot open file \"missing.png\". No such file or "
                        "directory.\n"));
    const QList<QByteArray> lines = result.out.split('\n');
    QCOMPARE(lines.size(), 3); // two lines, each ended
    const QJsonObject huge = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(huge[QStringLiteral("bytes")].toInteger(), qint64(1) << 30);
    // Null, not 0 or a missing key: the size was not worked out.
    QVERIFY(huge[QStringLiteral("gzip_bytes")].isNull());
    QVERIFY(huge[QStringLiteral("brotli_bytes")].isNull());
    // The head "data:image/png;base64," has 22 characters and the Base64 1,431,655,768, so
    // 1,431,655,790 in all.
    QCOMPARE(huge[QStringLiteral("data_uri_chars")].toInteger(),
             qint64(22) + 4 * (((qint64(1) << 30) + 2) / 3));
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object()[QStringLiteral("file")].toString(),
             QStringLiteral("a.png"));
}

void TestScripting::infoOfAJpeg_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("orientation");
    // 5 shifted left by 19 is 2,621,440 bytes, which is 2.5 MiB. They stand between the EXIF
    // segment and the frame header, so the size is found only by going past them.
    const QByteArray portrait =
        jpegHeaders(exifSegment(6) + jpegMetadata(qsizetype(5) << 19), 123, 45);
    // Stored 123 wide and 45 high; orientation 6 turns it by a quarter, so 45 wide and 123 high is
    // expected.
    QTest::newRow("EXIF orientation 6: laid out a quarter turned")
        << QByteArray("turned.jpg") << jpegHeaders(exifSegment(6), 123, 45) << 45 << 123 << 6;
    QTest::newRow("a frame header past 2.5 MiB of metadata, in a file")
        << QByteArray("portrait.jpg") << portrait << 45 << 123 << 6;
    // The same bytes through a pipe, where a reader cannot seek over the metadata but has to read
    // through it.
    QTest::newRow("a frame header past 2.5 MiB of metadata, in a stream")
        << QByteArray("-") << portrait << 45 << 123 << 6;
}

// A JPEG's size as browsers lay it out, found past any amount of metadata;
// apart from the tools' test, since past Brotli's window of 1 MiB the
// compressed size is by design not the tool's.
void TestScripting::infoOfAJpeg()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, orientation);
    QJsonObject facts;
    info(name, content, facts);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(facts[QStringLiteral("content_type")].toString(), QStringLiteral("jpeg"));
    QCOMPARE(facts[QStringLiteral("width")].toInt(), width);
    QCOMPARE(facts[QStringLiteral("height")].toInt(), height);
    QCOMPARE(facts[QStringLiteral("orientation")].toInt(), orientation);
}

// Each of the optimiser's fixtures, all in one batch, in each way a script
// asks for it: every line in the order given, the type expected, never
// larger, proven to show as the original by the program's own decoders, the
// written file the printed one, and --info telling the same.
void TestScripting::optimizedAsProven()
{
    // Put in one list so that position i means the same fixture in `files` and in the lines of all
    // three runs.
    const QList<OptimizerFixture> fixtures = pngFixtures() + jpegFixtures() + gifWebpBmpFixtures();
    QByteArrayList files;
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        // Named for its type, so that a picture kept keeps its own.
        const PictureType *type = pictureTypeOf(fixtures[i].bytes);
        QVERIFY(type);
        const QByteArray name = "fixture" + QByteArray::number(i) + '.' + type->extensions[0];
        writeFile(path(name.constData()), fixtures[i].bytes);
        files << name;
    }
    // The three runs get the same files in the same order, which is what lets their lines be
    // compared by position below.
    const Run same = run(QByteArrayList{"-p", "--optimize", "--form=uri"} + files);
    const Run smallest = run(QByteArrayList{"-p", "--smallest", "--form=uri"} + files);
    const Run facts = run(QByteArrayList{"--info", "--optimize"} + files);
    for (const Run *result : {&same, &smallest, &facts}) {
        QCOMPARE(result->err, QByteArray());
        QCOMPARE(result->status, 0);
    }
    const QByteArrayList sameLines = same.out.trimmed().split('\n');
    const QByteArrayList smallestLines = smallest.out.trimmed().split('\n');
    const QByteArrayList factLines = facts.out.trimmed().split('\n');
    // The counts are checked before the loop, which uses the same index in all three lists.
    QCOMPARE(sameLines.size(), fixtures.size());
    QCOMPARE(smallestLines.size(), fixtures.size());
    QCOMPARE(factLines.size(), fixtures.size());
    for (qsizetype i = 0; i < fixtures.size(); ++i) {
        const OptimizerFixture &fixture = fixtures[i];
        // A picture kept is typed by its name, as the design has it.
        const QByteArray original = mediaSubtypeOf(files[i].mid(files[i].lastIndexOf('.') + 1));
        // Empty when the program's decoder cannot read the fixture. There is nothing to compare
        // the result with then, so the two checks of looks are skipped.
        const std::optional<PictureLook> look = decodePicture(fixture.bytes);
        // Filled by dataUriBytes() with the type of the URI it last read: first the line of
        // --optimize, then that of --smallest. The check of smallest_type at the end relies on the
        // second, so another call in between would break it.
        QByteArray type;
        const QByteArray sameBytes = dataUriBytes(sameLines[i], type);
        // An empty sameType in a fixture means that nothing better is expected and the picture is
        // kept, so its type is the one its name gives.
        QVERIFY2(type == (fixture.sameType.isEmpty() ? original : fixture.sameType),
                 fixture.name + ": " + type);
        QVERIFY2(sameBytes.size() <= fixture.bytes.size(), fixture.name);
        if (!fixture.sameType.isEmpty() && look) {
            const std::optional<PictureLook> back = decodePicture(sameBytes);
            QVERIFY2(back && showsTheSame(*look, *back), fixture.name);
        }
        const QByteArray smallestBytes = dataUriBytes(smallestLines[i], type);
        QVERIFY2(type == (fixture.smallestType.isEmpty() ? original : fixture.smallestType),
                 fixture.name + ": " + type);
        // Whole lines are compared, as the type's name counts towards a URI's length too. For an
        // SVG it is also enough that its decoded bytes are no more than those of the other result.
        QVERIFY2(smallestLines[i].size() <= sameLines[i].size() ||
                     (isSvgType(type) && smallestBytes.size() <= sameBytes.size()),
                 fixture.name);
        if (!fixture.smallestType.isEmpty() && look) {
            const std::optional<PictureLook> back = decodePicture(smallestBytes);
            QVERIFY2(back && showsTheSame(*look, *back), fixture.name);
        }
        const QJsonObject info = QJsonDocument::fromJson(factLines[i]).object();
        QCOMPARE(info.value("optimized_bytes").toInteger(), sameBytes.size());
        // The line has lost its line break in the split, so its size is that of the data URI
        // alone.
        QCOMPARE(info.value("optimized_data_uri_chars").toInteger(), sameLines[i].size());
        QCOMPARE(info.value("smallest_data_uri_chars").toInteger(), smallestLines[i].size());
        QCOMPARE(info.value("smallest_type").toString().toUtf8(), type);
        // A reason exactly when nothing smaller of the same type was made.
        QCOMPARE(info.value("kept_reason").isNull(), !fixture.sameType.isEmpty());
    }
    // Written as --decode writes: the same bytes the line holds.
    const Run written = run({"--optimize", "-o", "small", files.first()});
    QCOMPARE(written.status, 0);
    QByteArray type;
    QCOMPARE(fileContent(path("small")), dataUriBytes(sameLines.first(), type));
}

QTEST_GUILESS_MAIN(TestScripting)
#include "tst_scripting.moc"
