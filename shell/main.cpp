#include "shell/commandline.h"
#include "shell/project1.h"
#include "shell/scripting.h"
#include "shell/session.h"

#include <QApplication>
#include <QByteArrayList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QByteArrayList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    QCoreApplication::setApplicationName(QStringLiteral("qorvel-tessaline"));
    // Read before the application object: --help answers without a display.
    const CommandLine command = readCommandLine(arguments);
    if (command.exitStatus == 0)
        return printAnswer(command.message);
    if (command.exitStatus > 0) {
        std::fprintf(stderr, "%s", command.message.toLocal8Bit().constData());
        return command.exitStatus;
    }
    // For scripts: no application object, no display, no window.
    switch (command.mode) {
    case CommandLine::Mode::Print:
        return printForms(command.files, command.form, command.urlEncodeSvg, command.optimized);
    case CommandLine::Mode::Info:
        return printFacts(command.files, command.optimized != CommandLine::Optimized::No);
    case CommandLine::Mode::Optimize:
        return writeOptimized(command.files.first(), command.output);
    case CommandLine::Mode::Decode:
        return decodeText(command.files.first(), command.output);
    case CommandLine::Mode::Window:
        break;
    }

    keepNothingOnDisk();
    // Qt is given no word of the command line: every one of them is a file.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Project1 project(command.files);
    project.show();
    return QApplication::exec();
}
