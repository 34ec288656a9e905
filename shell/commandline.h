#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "forms/outputforms.h"

#include <QByteArrayList>
#include <QString>

// What the program is started with: picture files to convert once its
// window is on screen (one as if chosen with "打开图片", several as a batch
// of "批量打开图片转换"); --print with files, whose forms are printed with
// no window; --decode with a text, whose picture is written; --info with
// files, whose facts are printed; --optimize alone with a file, whose
// optimised picture is written; or --help or --version. Any other option is an error; "--" ends
// the options, for a file whose name starts with "-".
struct CommandLine
{
    enum class Mode { Window, Print, Decode, Info, Optimize };
    Mode mode = Mode::Window;
    // The files' names as given, byte for byte: a name need not be UTF-8,
    // and a relative one is opened from the start-up directory. With
    // --print, --decode or --info, "-" is standard input.
    QByteArrayList files;
    // Print: the form printed, and whether an SVG's data URI is its
    // URL-encoded text rather than Base64.
    OutputForm form = OutputForm::Html;
    bool urlEncodeSvg = false;
    // Print and Info: each picture optimised first, and which result is
    // printed: the same type's, or the smallest, of whatever type.
    enum class Optimized { No, SameType, Smallest };
    Optimized optimized = Optimized::No;
    // Decode and Optimize: the file written, "-" for standard output. Its
    // FILE is "-" unless one is given.
    QByteArray output;
    // 0 or more: the program ends at once with this status, printing
    // `message` to standard output (0) or standard error.
    int exitStatus = -1;
    QString message;
};

// `arguments` as the system passes them, the program's own name first.
CommandLine readCommandLine(const QByteArrayList &arguments);

#endif // COMMANDLINE_H
