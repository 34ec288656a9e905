#include "shell/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

namespace {

const QStringList formNames = {QStringLiteral("html"), QStringLiteral("css"),
                               QStringLiteral("plain"), QStringLiteral("markdown")};
const OutputForm forms[] = {OutputForm::Html, OutputForm::Css, OutputForm::Plain,
                            OutputForm::Markdown};

const QString examples =
    QStringLiteral("\n"
                   "Examples:\n"
                   "  qorvel-tessaline photo.png\n"
                   "      Converts photo.png in the window.\n"
                   "  qorvel-tessaline --print --form=css icons/*.svg >> icons.css\n"
                   "      Appends each icon's CSS declaration to icons.css, one line each.\n"
                   "  qorvel-tessaline -p --form=markdown shot.png >> notes.md\n"
                   "      Appends a Markdown image of shot.png to notes.md.\n"
                   "  qorvel-tessaline --decode -o logo.png page.html\n"
                   "      Saves the picture of the one data URI in page.html as logo.png.\n");

} // namespace

CommandLine readCommandLine(const QByteArrayList &arguments)
{
    // Qt's parser sees each byte as one Latin-1 character, so that a name
    // that is not UTF-8 comes back byte for byte.
    QStringList latin1;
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
        QStringLiteral("The form --print prints: html (the default), css, plain or markdown."),
        QStringLiteral("form"));
    const QCommandLineOption decode(
        QStringLiteral("decode"),
        QStringLiteral("Writes the picture that FILE's data URI, snippet or Base64 holds."));
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral(
            "The file --decode writes, whole or not at all, instead of standard output."),
        QStringLiteral("out"));
    for (const QCommandLineOption &option : {help, version, print, form, decode, output})
        parser.addOption(option);
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A picture to convert; several are converted as a batch. With --print or "
                       "--decode, - is standard input."),
        QStringLiteral("[FILE...]"));

    // Read before any application object exists, which Qt would take the
    // program's name from.
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                    QStringLiteral("qorvel-tessaline")) +
                          examples;
    CommandLine command;
    const auto refuse = [&command, &usage](const QString &error) {
        command.exitStatus = 2;
        command.message = QStringLiteral("qorvel-tessaline: %1\n\n%2").arg(error, usage);
        command.files.clear();
        return command;
    };
    if (!parser.parse(latin1)) {
        // An unknown option is quoted in the parser's message: back to its
        // bytes, and read as the system's names are.
        return refuse(QFile::decodeName(parser.errorText().toLatin1()));
    }
    if (parser.isSet(help)) {
        command.exitStatus = 0;
        command.message = usage;
        return command;
    }
    if (parser.isSet(version)) {
        command.exitStatus = 0;
        command.message = QStringLiteral("qorvel-tessaline 1.0\n");
        return command;
    }
    for (const QString &file : parser.positionalArguments())
        command.files << file.toLatin1();
    if (parser.isSet(print) && parser.isSet(decode))
        return refuse(QStringLiteral("--print and --decode cannot be given together."));
    if (parser.isSet(form) && !parser.isSet(print))
        return refuse(QStringLiteral("--form is for --print only."));
    if (parser.isSet(output) && !parser.isSet(decode))
        return refuse(QStringLiteral("--output is for --decode only."));
    if (parser.isSet(print)) {
        command.mode = CommandLine::Mode::Print;
        if (command.files.isEmpty())
            return refuse(QStringLiteral("--print needs at least one FILE."));
        if (parser.isSet(form)) {
            const qsizetype at = formNames.indexOf(parser.value(form));
            if (at < 0) {
                return refuse(QStringLiteral("Unknown form '%1': html, css, plain or markdown.")
                                  .arg(QFile::decodeName(parser.value(form).toLatin1())));
            }
            command.form = forms[at];
        }
    } else if (parser.isSet(decode)) {
        command.mode = CommandLine::Mode::Decode;
        if (command.files.size() > 1)
            return refuse(QStringLiteral("--decode takes one FILE at most."));
        command.output = parser.value(output).toLatin1();
        if (parser.isSet(output) && command.output.isEmpty())
            return refuse(QStringLiteral("--output needs a file name."));
    }
    return command;
}
