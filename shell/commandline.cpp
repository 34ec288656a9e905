#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

CommandLine readCommandLine(const QStringList &arguments, const QString &startDirectory)
{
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
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A picture to convert; several are converted as a batch."),
        QStringLiteral("[FILE...]"));

    // Read before any application object exists, which Qt would take the
    // program's name from.
    const QString usage = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                    QStringLiteral("qorvel-tessaline"));
    CommandLine command;
    const bool parsed = parser.parse(arguments);
    if (!parsed) {
        command.exitStatus = 2;
        command.message =
            QStringLiteral("qorvel-tessaline: %1\n\n%2").arg(parser.errorText(), usage);
    } else if (parser.isSet(help)) {
        command.exitStatus = 0;
        command.message = usage;
    } else if (parser.isSet(version)) {
        command.exitStatus = 0;
        command.message = QStringLiteral("qorvel-tessaline 1.0\n");
    } else {
        const QDir start(startDirectory);
        for (const QString &file : parser.positionalArguments())
            command.files << start.absoluteFilePath(file);
    }
    return command;
}
