#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QByteArrayList>
#include <QString>

// What the program is started with: picture files to convert once its
// window is on screen (one as if chosen with "打开图片", several as a batch
// of "批量打开图片转换"), or --help or --version. Any other option is an
// error; "--" ends the options, for a file whose name starts with "-".
struct CommandLine
{
    // The files' names as given, byte for byte: a name need not be UTF-8,
    // and a relative one is opened from the start-up directory.
    QByteArrayList files;
    // 0 or more: the program ends at once with this status, printing
    // `message` to standard output (0) or standard error.
    int exitStatus = -1;
    QString message;
};

// `arguments` as the system passes them, the program's own name first.
CommandLine readCommandLine(const QByteArrayList &arguments);

#endif // COMMANDLINE_H
