/*
 * Turns the raw argument bytes into the CommandLine that main acts on before any application
 * object exists. readCommandLine registers the options with Qt's parser, parses, and answers
 * --help or --version; otherwise readMode picks the mode, and readPrint or readDecode checks and
 * fills in what its modes need. These readers share one CommandLine and return a fault text, empty
 * when nothing is wrong. A fault ends in refusal() with status 2, an answer has status 0, and a
 * command to carry out keeps -1. Names cross the parser as Latin-1 text and become bytes again
 * through toLatin1().
 */
#include "shell/commandline.h"

#include "messages/errors.h"
#include "messages/program.h"
#include <QCommandLineOption>
#include <QCommandLineParser>

#include <QFile>

namespace {

// Appended as it stands after the parser's help text, so the line breaks and indents here are
// final. The parser does not know these lines: an option renamed below must be renamed here by
// hand.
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
                   "      What photo.png costs inlined: its data URI's size after gzip.\n"
                   "  qorvel-tessaline -p --smallest --form=css-rule icons/*.png > icons.css\n"
                   "      The same stylesheet from the smallest pictures that show the same.\n"
                   "  qorvel-tessaline --optimize -o small.png photo.png\n"
                   "      Writes photo.png losslessly optimised, proven to show the same.\n");

// The forms' names as --help lists them, each with its note, or as a
// refusal lists them, bare.
QString formChoices(bool withNotes)
{
    // Walks the table of forms, so a form added there shows up in --help and in refusals alike. A
    // row without a note is listed bare in both.
    QStringList choices;
    for (const OutputFormRow *row = outputFormsBegin(); row != outputFormsEnd(); ++row) {
        QString choice = QLatin1String(row->name);
        if (withNotes && row->helpNote)
            choice += QStringLiteral(" (%1)").arg(QLatin1String(row->helpNote));
        choices << choice;
    }
    return alternatives(choices);
}

// The options the program takes, as --help describes them.
struct Options
{
    // Not addHelpOption(): its --help-all would list Qt's own options, which
    // the program does not take.
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version.")};
    const QCommandLineOption print{
        {QStringLiteral("p"), QStringLiteral("print")},
        QStringLiteral("Prints each FILE's form on standard output, one line each, and exits.")};
    // The value name, the last argument, is what makes an option take a value; those without one
    // are plain flags. A closing "--form" with nothing after it therefore fails in parse().
    const QCommandLineOption form{
        QStringLiteral("form"),
        QStringLiteral("The form --print prints: %1.").arg(formChoices(true)),
        QStringLiteral("form")};
    const QCommandLineOption urlEncodeSvg{
        QStringLiteral("url-encode-svg"),
        QStringLiteral("With --print, writes an SVG's data URI as compact URL-encoded text "
                       "instead of Base64; other files stay Base64.")};
    const QCommandLineOption info{
        QStringLiteral("info"),
        QStringLiteral("Prints what each FILE is and what it costs inlined, one JSON object a "
                       "line: its types, size in pixels, bytes, lengths and gzip and Brotli "
                       "sizes.")};
    const QCommandLineOption decode{
        QStringLiteral("decode"),
        QStringLiteral("Writes the picture that FILE's data URI, snippet or Base64 holds.")};
    const QCommandLineOption output{
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("The file --decode or --optimize writes, whole or not at all, instead "
                       "of standard output."),
        QStringLiteral("out")};
    const QCommandLineOption optimize{
        QStringLiteral("optimize"),
        QStringLiteral("Optimises each picture losslessly first, every result proven to show "
                       "as the original: with --print, prints the smaller picture of the same "
                       "type; with --info, adds its facts; alone, writes FILE's to --output.")};
    // Needs no --optimize beside it; when both are given, readMode lets this one win.
    const QCommandLineOption smallest{
        QStringLiteral("smallest"),
        QStringLiteral("With --print, prints the smallest picture that shows the same, of "
                       "whatever type (a PNG may become WebP), in a form that names its type.")};
};

void describe(QCommandLineParser &parser, const Options &options)
{
    // "-platform" is one unknown word, not eight unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Shows a picture's bytes as Base64 text for HTML and CSS, and writes its "
                       "HTML form to \"a.htm\" in the directory the program is started in."));
    // Every option declared above must stand in this list, or the parser refuses it as unknown.
    // The list's order is the order in --help.
    for (const QCommandLineOption *option :
         {&options.help, &options.version, &options.print, &options.form, &options.urlEncodeSvg,
          &options.decode, &options.output, &options.info, &options.optimize, &options.smallest})
        parser.addOption(*option);
    // This only feeds the help text. The parser accepts any number of files, so the counts are
    // checked later, mode by mode.
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A picture to convert; several are converted as a batch. With --print, "
                       "--decode, --info or --optimize, - is standard input."),
        QStringLiteral("[FILE...]"));
}

// Qt's parser sees each byte as one Latin-1 character, so that a name that
// is not UTF-8 comes back byte for byte.
QStringList asLatin1(const QByteArrayList &arguments)
{
    // Latin-1 maps the 256 byte values one to one: byte 0xE9 becomes U+00E9, and toLatin1() makes
    // it 0xE9 again. The program's own name stays in front, since parse() skips the first entry.
    QStringList latin1;
    for (const QByteArray &argument : arguments)
        latin1.append(QString::fromLatin1(argument));
    return latin1;
}

// The program ends at once, printing `text` on standard output.
CommandLine answer(const QString &text)
{
    CommandLine command;
    // main tests the status before the mode, so the mode left at its default here is not acted on.
    command.exitStatus = 0;
    command.message = text;
    return command;
}

// As coreutils refuse a command line: the reason, and where to read more.
CommandLine refusal(const QString &error)
{
    CommandLine command;
    // Differs from 1, which the printing functions return when a file fails, so a script can tell
    // the two apart.
    command.exitStatus = 2;
    command.message = standardErrorLine(error) +
                      QStringLiteral("Try 'qorvel-tessaline --help' for more information.\n");
    return command;
}

// The mode the options ask for; what is wrong, or nothing, when they ask
// for two or give an option of one mode to another.
QString readMode(const QCommandLineParser &parser, const Options &options, CommandLine &command)
{
    const bool print = parser.isSet(options.print);
    const bool decode = parser.isSet(options.decode);
    const bool info = parser.isSet(options.info);
    const bool optimize = parser.isSet(options.optimize);
    const bool smallest = parser.isSet(options.smallest);
    // --optimize is not counted, because it combines with --print or --info. "--print --info" adds
    // up to 2 and is refused; "--print --optimize" gives 1 and passes.
    if (int(print) + int(decode) + int(info) > 1)
        return QStringLiteral("Only one of --print, --decode and --info can be given.");
    if (parser.isSet(options.form) && !print)
        return QStringLiteral("--form is for --print only.");
    if (parser.isSet(options.urlEncodeSvg) && !print)
        return QStringLiteral("--url-encode-svg is for --print only.");
    if (optimize && decode)
        return QStringLiteral("--optimize is for --print, --info or a FILE alone.");
    // Keeps Optimized::Smallest to Print mode; printing facts knows only whether to optimise.
    if (smallest && !print)
        return QStringLiteral("--smallest is for --print only.");
    // --optimize as a mode of its own; together with --decode it was refused above. "--optimize -o
    // small.png a.png" makes this true and --output is accepted; with --print added it is false
    // and --output is refused.
    const bool writesOptimized = optimize && !print && !info;
    if (parser.isSet(options.output) && !decode && !writesOptimized)
        return QStringLiteral("--output is for --decode or --optimize only.");
    // At most one of the first three is set by now, so their order does not matter. Window is what
    // remains for bare files or no arguments.
    command.mode = print             ? CommandLine::Mode::Print
                   : decode          ? CommandLine::Mode::Decode
                   : info            ? CommandLine::Mode::Info
                   : writesOptimized ? CommandLine::Mode::Optimize
                                     : CommandLine::Mode::Window;
    command.optimized = smallest   ? CommandLine::Optimized::Smallest
                        : optimize ? CommandLine::Optimized::SameType
                                   : CommandLine::Optimized::No;
    return {};
}

// --print's form, and whether it writes SVGs as their text; what is wrong,
// or nothing.
QString readPrint(const QCommandLineParser &parser, const Options &options, CommandLine &command)
{
    // There is no fallback to standard input here, unlike in readDecode: "-" has to be given.
    if (command.files.isEmpty())
        return QStringLiteral("--print needs at least one FILE.");
    // Without --form the default, Html, stays and goes through the same checks below.
    if (parser.isSet(options.form)) {
        const QString name = parser.value(options.form);
        const OutputFormRow *row = outputFormNamed(name.toLatin1());
        if (!row) {
            return QStringLiteral("Unknown form '%1': %2.")
                .arg(shownName(name.toLatin1()), formChoices(false));
        }
        command.form = row->form;
    }
    // Whether a file is an SVG is found out only when it is printed, so other files are no fault
    // here.
    command.urlEncodeSvg = parser.isSet(options.urlEncodeSvg);
    const OutputFormRow &form = outputFormOf(command.form);
    if (command.urlEncodeSvg && !form.holdsDataUri) {
        return QStringLiteral("--url-encode-svg needs a form with a data URI, not %1.")
            .arg(QLatin1String(form.name));
    }
    // Bare Base64 names no type, and the smallest may be of another.
    if (command.optimized == CommandLine::Optimized::Smallest && !form.holdsDataUri) {
        return QStringLiteral("--smallest needs a form with a data URI, not %1.")
            .arg(QLatin1String(form.name));
    }
    return {};
}

// --decode's text, or --optimize's picture, and where its picture goes,
// standard input and output unless named; what is wrong, or nothing.
QString readDecode(const QCommandLineParser &parser, const Options &options, CommandLine &command)
{
    // No file at all is accepted: "-" is filled in below, so that main can take files.first() in
    // both modes.
    if (command.files.size() > 1) {
        return command.mode == CommandLine::Mode::Decode
                   ? QStringLiteral("--decode takes one FILE at most.")
                   : QStringLiteral("--optimize without --print or --info takes one FILE at most.");
    }
    // The value is empty both without --output and with "--output=". isSet() tells them apart: the
    // first becomes "-", the second is refused.
    command.output = parser.value(options.output).toLatin1();
    if (parser.isSet(options.output) && command.output.isEmpty())
        return QStringLiteral("--output needs a file name.");
    // "-" names them too.
    if (command.files.isEmpty())
        command.files << "-";
    if (!parser.isSet(options.output))
        command.output = "-";
    return {};
}

} // namespace

CommandLine readCommandLine(const QByteArrayList &arguments)
{
    QCommandLineParser parser;
    const Options options;
    // Has to come before helpText() and parse(), which know only the options added so far.
    describe(parser, options);
    // Read before any application object exists, which Qt would take the
    // program's name from.
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                    QStringLiteral("qorvel-tessaline")) +
                          examples;
    // parse() reports a failure and leaves the ending to main, where process() would exit by
    // itself. An unknown option is refused even beside --help.
    if (!parser.parse(asLatin1(arguments))) {
        // An unknown option is quoted in the parser's message: back to its
        // bytes, and read as the system's names are.
        return refusal(shownName(parser.errorText().toLatin1()));
    }
    // Answered before the modes are checked, so "--help --print" without a file still gets the
    // help. Help also wins over --version.
    if (parser.isSet(options.help))
        return answer(usage);
    if (parser.isSet(options.version))
        return answer(versionText());

    CommandLine command;
    // Words after "--" are included, so "-- -a.png" gives the file "-a.png".
    for (const QString &file : parser.positionalArguments())
        command.files << file.toLatin1();
    // The first fault found is the one reported. The switch relies on the mode set here.
    QString fault = readMode(parser, options, command);
    if (fault.isEmpty()) {
        switch (command.mode) {
        case CommandLine::Mode::Print:
            fault = readPrint(parser, options, command);
            break;
        case CommandLine::Mode::Decode:
        case CommandLine::Mode::Optimize:
            fault = readDecode(parser, options, command);
            break;
        case CommandLine::Mode::Info:
            // As for --print, standard input has to be named with "-".
            if (command.files.isEmpty())
                fault = QStringLiteral("--info needs at least one FILE.");
            break;
        case CommandLine::Mode::Window:
            break;
        }
    }
    // On a fault the half-filled command is dropped, and refusal() builds a fresh one.
    return fault.isEmpty() ? command : refusal(fault);
}
