#include "shell/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>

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
    const bool parsed = parser.parse(latin1);
    if (!parsed) {
        command.exitStatus = 2;
        // An unknown option is quoted in the parser's message: back to its
        // bytes, and read as the system's names are.
        command.message = QStringLiteral("qorvel-tessaline: %1\n\n%2")
                              .arg(QFile::decodeName(parser.errorText().toLatin1()), usage);
    } else if (parser.isSet(help)) {
        command.exitStatus = 0;
        command.message = usage;
    } else if (parser.isSet(version)) {
        command.exitStatus = 0;
        command.message = QStringLiteral("qorvel-tessaline 1.0\n");
    } else {
        for (const QString &file : parser.positionalArguments())
            command.files << file.toLatin1();
    }
    return command;
}
