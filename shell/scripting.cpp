#include "shell/scripting.h"

#include "encoding/mimeencoder.h"
#include "files/descriptoroutput.h"
#include "files/descriptorsource.h"
#include "files/errors.h"
#include "files/picturefile.h"
#include "files/replacefile.h"
#include "forms/picturetype.h"
#include "forms/textpicture.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const QString standardInput = QStringLiteral("standard input");

void tell(const QString &message)
{
    const QByteArray line = "qorvel-tessaline: " + errorBoxText(message).toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
}

// A reader that went away is no error to tell: the program ends, as cat
// does, with the signal, or quietly where the signal is ignored.
void prepareForPipes()
{
    std::signal(SIGPIPE, SIG_DFL);
}

bool readerWentAway(const OutputWriteError &error)
{
    return error.error() == EPIPE;
}

QByteArray readWhole(MimeEncoder::Source &source)
{
    QByteArray whole;
    constexpr qsizetype piece = qsizetype(1) << 20;
    for (;;) {
        const qsizetype had = whole.size();
        whole.resize(had + piece);
        const qsizetype got = source.read(whole.data() + had, piece);
        whole.truncate(had + got);
        if (got == 0)
            return whole;
    }
}

void streamForm(MimeEncoder &encoder, MimeEncoder::Source &source, const FormFrame &frame,
                DescriptorOutput &out, bool *begun)
{
    *begun = true;
    encoder.stream(source, frame.before, frame.after, out);
    out.write("\n", 1);
}

// Prints one file's form; true if it was printed whole.
bool printForm(MimeEncoder &encoder, const QByteArray &file, OutputForm form, DescriptorOutput &out)
{
    bool begun = false;
    try {
        if (file == "-") {
            DescriptorSource input(STDIN_FILENO, standardInput);
            const QByteArray type = pictureSubtypeOf(input.peek(pictureSignatureLength));
            streamForm(encoder, input, formFrame(form, type), out, &begun);
        } else {
            PictureFile input(file, QFile::decodeName(file));
            streamForm(encoder, input, formFrame(form, imageTypeOf(file), file), out, &begun);
        }
        return true;
    } catch (const OutputWriteError &) {
        throw;
    } catch (...) {
        tell(currentExceptionMessage());
        // The lines of the files after it stay one each.
        if (begun)
            out.write("\n", 1);
        return false;
    }
}

} // namespace

int printForms(const QByteArrayList &files, OutputForm form)
{
    prepareForPipes();
    DescriptorOutput out(STDOUT_FILENO);
    MimeEncoder encoder;
    int status = 0;
    try {
        for (const QByteArray &file : files) {
            if (!printForm(encoder, file, form, out))
                status = 1;
        }
    } catch (const OutputWriteError &error) {
        if (!readerWentAway(error))
            tell(error.message());
        return 1;
    }
    return status;
}

int decodeText(const QByteArray &file, const QByteArray &output)
{
    prepareForPipes();
    try {
        QByteArray text;
        if (file.isEmpty() || file == "-") {
            DescriptorSource input(STDIN_FILENO, standardInput);
            text = readWhole(input);
        } else {
            PictureFile input(file, QFile::decodeName(file));
            text = readWhole(input);
        }
        // Whole before anything is written: a fault late in the Base64
        // leaves no output behind.
        TextPicture picture(std::move(text));
        const QByteArray bytes = readWhole(picture);
        if (output.isEmpty())
            DescriptorOutput(STDOUT_FILENO).write(bytes.constData(), bytes.size());
        else
            replaceFile(output, bytes);
        return 0;
    } catch (const OutputWriteError &error) {
        if (!readerWentAway(error))
            tell(error.message());
        return 1;
    } catch (...) {
        tell(currentExceptionMessage());
        return 1;
    }
}
