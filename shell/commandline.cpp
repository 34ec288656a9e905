/*
 * Turns the raw argument bytes into a CommandLine that either names a mode with its files and
 * settings or carries an exit status and a message to end with. The options are declared first,
 * because the help text is built from them; then come parsing, --help, --version, the checks on
 * combinations and the settings of the chosen mode. The first step that settles the outcome
 * returns, so their order decides which answer the user gets. Words travel through the parser as
 * Latin-1 text, and each one kept as a file name must leave it through toLatin1().
 */
#include "shell/commandline.h"

#include "messages/errors.h"
#include "messages/program.h"
#include <QCommandLineOption>
#include <QCommandLineParser>

#include <QFile>

namespace {

// Matched with `forms` by position: "markdown" is at index 3, and forms[3] is
// OutputForm::Markdown. A new form goes at the same place in both, and into the help of --form and
// the "Unknown form" message, which spell the names out.
const QStringList formNames = {QStringLiteral("html"),  QStringLiteral("css"),
                               QStringLiteral("plain"), QStringLiteral("markdown"),
                               QStringLiteral("uri"),   QStringLiteral("css-rule")};
const OutputForm forms[] = {OutputForm::Html,     OutputForm::Css, OutputForm::Plain,
                            OutputForm::Markdown, OutputForm::Uri, OutputForm::CssRule};

const QString examples =
    QStringLiteral("\n"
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
                   "      What photo.png costs inlined: its data URI's size after gzip.\n");

} // namespace

CommandLine readCommandLine(const QByteArrayList &arguments)
{
    // Qt's parser sees each byte as one Latin-1 character, so that a name
    // that is not UTF-8 comes back byte for byte.
    QStringList latin1;
    // A lone byte 0xE9 becomes U+00E9 here and 0xE9 again in toLatin1(); decoding it as UTF-8
    // would lose it to U+FFFD.
    for (const QByteArray &argument : arguments)
        latin1.append(QString::fromLatin1(argument));

    QCommandLineParser parser;
    // "-platform" is one unknown word, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Shows a picture's bytes as Base64 text for HTML and CSS, and writes its "
                       "HTML form to \"a.htm\" in the directory the program is started in."));
    // Not addHelpOption(): its --help-all would list Qt's own options, which
    // the program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version."));
    const QCommandLineOption print(
        {QStringLiteral("p"), QStringLiteral("print")},
        QStringLiteral("Prints each FILE's form on standard output, one line each, and exits."));
    const QCommandLineOption form(
        QStringLiteral("form"),
        QStringLiteral("The form --print prints: html (the default), css, plain, markdown, uri "
                       "(the data URI alone) or css-rule (a rule named after the file)."),
        QStringLiteral("form"));
    const QCommandLineOption urlEncodeSvg(
        QStringLiteral("url-encode-svg"),
        QStringLiteral("With --print, writes an SVG's data URI as compact URL-encoded text "
                       "instead of Base64; other files stay Base64."));
    const QCommandLineOption info(
        QStringLiteral("info"),
        QStringLiteral("Prints what each FILE is and what it costs inlined, one JSON object a "
                       "line: its types, size in pixels, bytes, lengths and gzip and Brotli "
                       "sizes."));
    const QCommandLineOption decode(
        QStringLiteral("decode"),
        QStringLiteral("Writes the picture that FILE's data URI, snippet or Base64 holds."));
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral(
            "The file --decode writes, whole or not at all, instead of standard output."),
        QStringLiteral("out"));
    for (const QCommandLineOption &option :
         {help, version, print, form, urlEncodeSvg, decode, output, info})
        parser.addOption(option);
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A picture to convert; several are converted as a batch. With --print, "
                       "--decode or --info, - is standard input."),
        QStringLiteral("[FILE...]"));

    // Read before any application object exists, which Qt would take the
    // program's name from.
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                    QStringLiteral("qorvel-tessaline")) +
                          examples;
    // Starts with Mode::Window and exitStatus -1, which together mean "open the window"; the steps
    // below change only what the options ask for.
    CommandLine command;
    // As coreutils refuse one: the reason, and where to read more.
    const auto refuse = [&command](const QString &error) {
        // Any status above 0 makes main() print the message to standard error and end with that
        // status.
        command.exitStatus = 2;
        command.message = standardErrorLine(error) +
                          QStringLiteral("Try 'qorvel-tessaline --help' for more information.\n");
        // Some refusals come after the files were collected or the mode was set. The files are
        // dropped here; the mode may stay set, but main() looks at exitStatus first.
        command.files.clear();
        return command;
    };
    // parse() only reports failure, where process() would print and exit by itself. As it runs
    // before the --help check, an unknown option is refused even next to --help.
    if (!parser.parse(latin1)) {
        // An unknown option is quoted in the parser's message: back to its
        // bytes, and read as the system's names are.
        return refuse(shownName(parser.errorText().toLatin1()));
    }
    // Answered ahead of the combination checks, so "--print --help" shows the help instead of
    // complaining about a missing FILE. With --version given as well, --help wins.
    if (parser.isSet(help)) {
        command.exitStatus = 0;
        command.message = usage;
        return command;
    }
    if (parser.isSet(version)) {
        command.exitStatus = 0;
        command.message = versionText();
        return command;
    }
    // The program's own name, first in the list, is not among the positional arguments. Without
    // --print, --decode or --info these files go to the window, and there may be none.
    for (const QString &file : parser.positionalArguments())
        command.files << file.toLatin1();
    // Each option counts as 0 or 1: --print with --info makes 2 and is refused, while 0 leaves the
    // window mode.
    if (int(parser.isSet(print)) + int(parser.isSet(decode)) + int(parser.isSet(info)) > 1)
        return refuse(QStringLiteral("Only one of --print, --decode and --info can be given."));
    // An option that would have no effect without its mode is refused rather than ignored, here
    // and in the next two checks: "--form=css a.png" ends with status 2.
    if (parser.isSet(form) && !parser.isSet(print))
        return refuse(QStringLiteral("--form is for --print only."));
    if (parser.isSet(urlEncodeSvg) && !parser.isSet(print))
        return refuse(QStringLiteral("--url-encode-svg is for --print only."));
    if (parser.isSet(output) && !parser.isSet(decode))
        return refuse(QStringLiteral("--output is for --decode only."));
    // At most one of the three modes is set by now, so the order of these branches does not
    // matter. Info and Print insist on a FILE, and "-" has to be written out for them; only Decode
    // falls back to it.
    if (parser.isSet(info)) {
        command.mode = CommandLine::Mode::Info;
        if (command.files.isEmpty())
            return refuse(QStringLiteral("--info needs at least one FILE."));
    } else if (parser.isSet(print)) {
        command.mode = CommandLine::Mode::Print;
        if (command.files.isEmpty())
            return refuse(QStringLiteral("--print needs at least one FILE."));
        if (parser.isSet(form)) {
            // The match is exact and case-sensitive, so "HTML" gives -1 and is refused. If --form
            // is repeated, value() returns the last one given.
            const qsizetype at = formNames.indexOf(parser.value(form));
            if (at < 0) {
                return refuse(QStringLiteral("Unknown form '%1': html, css, plain, markdown, uri "
                                             "or css-rule.")
                                  .arg(shownName(parser.value(form).toLatin1())));
            }
            // `at` is a valid index here, since the arrays are equally long. Without --form, the
            // default Html from the struct stays.
            command.form = forms[at];
        }
        // Set after the form is known, because the check below needs both. Without --form the form
        // is Html, which passes.
        command.urlEncodeSvg = parser.isSet(urlEncodeSvg);
        // The plain form is Base64 and nothing else.
        if (command.urlEncodeSvg && command.form == OutputForm::Plain)
            return refuse(QStringLiteral("--url-encode-svg needs a form with a data URI, not "
                                         "plain."));
    } else if (parser.isSet(decode)) {
        command.mode = CommandLine::Mode::Decode;
        // No FILE is fine here, as the default is filled in further down.
        if (command.files.size() > 1)
            return refuse(QStringLiteral("--decode takes one FILE at most."));
        // value() is empty both for "--output=" and when the option is absent; isSet() tells the
        // two apart, so only the first is refused.
        command.output = parser.value(output).toLatin1();
        if (parser.isSet(output) && command.output.isEmpty())
            return refuse(QStringLiteral("--output needs a file name."));
        // Standard input and output unless named; "-" names them too.
        if (command.files.isEmpty())
            command.files << "-";
        // Comes after the check for an empty name, so that the default cannot hide "--output=".
        // "--decode -o logo.png page.html" ends with files {page.html} and output "logo.png"; a
        // bare "--decode" has "-" for both.
        if (!parser.isSet(output))
            command.output = "-";
    }
    return command;
}
