#include "shell/scripting.h"

#include "encoding/memorysource.h"
#include "encoding/mimeencoder.h"
#include "files/descriptoroutput.h"
#include "files/descriptorsource.h"
#include "files/picturefile.h"
#include "files/replacefile.h"
#include "forms/compressedsizes.h"
#include "forms/outputforms.h"
#include "forms/picturefacts.h"
#include "forms/picturetype.h"
#include "forms/svgtext.h"
#include "forms/textpicture.h"
#include "messages/errors.h"
#include "optimizer/batchoptimizer.h"
#include "optimizer/optimizer.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// Standard input, as read errors name it.
const QString standardInput;

void tell(const QString &message)
{
    std::fprintf(stderr, "%s", standardErrorLine(message).toLocal8Bit().constData());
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

// Up to `most` bytes, fewer only at the source's end.
QByteArray readUpTo(MimeEncoder::Source &source, qint64 most)
{
    QByteArray read;
    constexpr qsizetype piece = qsizetype(1) << 20;
    while (read.size() < most) {
        const qsizetype had = read.size();
        const qsizetype wanted = qsizetype(std::min<qint64>(piece, most - had));
        read.resize(had + wanted);
        const qsizetype got = source.read(read.data() + had, wanted);
        read.truncate(had + got);
        if (got == 0)
            break;
    }
    return read;
}

QByteArray readWhole(MimeEncoder::Source &source)
{
    return readUpTo(source, std::numeric_limits<qint64>::max());
}

// Bytes already read, then the rest of a source.
class ReadOnSource final : public MimeEncoder::Source
{
public:
    ReadOnSource(const QByteArray &read, MimeEncoder::Source &rest, qint64 size)
        : m_read(read)
        , m_rest(rest)
        , m_size(size)
    {}
    qint64 sizeHint() const override { return m_size; }
    qsizetype read(char *buffer, qsizetype size) override
    {
        if (m_at < m_read.size()) {
            const qsizetype got = std::min(size, m_read.size() - m_at);
            std::memcpy(buffer, m_read.constData() + m_at, std::size_t(got));
            m_at += got;
            return got;
        }
        return m_rest.read(buffer, size);
    }

private:
    const QByteArray &m_read;
    MimeEncoder::Source &m_rest;
    qint64 m_size;
    qsizetype m_at = 0;
};

// Hands the encoded text on to both compressions, counting it.
class CompressedOutput final : public MimeEncoder::Output
{
public:
    explicit CompressedOutput(CompressedSizes &sizes)
        : m_sizes(sizes)
    {}
    void write(const char *data, qsizetype size) override { m_sizes.add({data, size}); }

private:
    CompressedSizes &m_sizes;
};

// Whether a picture's type is the one its bytes show rather than its name
// gives: for standard input, and for a stream whose name has no extension
// (/dev/stdin, /dev/fd/N, a shell's <(...)), as for "-". A regular file
// keeps the type its name gives, as the design has it.
std::optional<QByteArray> typeByName(const QByteArray &file, const PictureFile &input)
{
    const QByteArray type = imageTypeOf(file);
    if (!input.isRegular() && type.isEmpty())
        return std::nullopt;
    return type;
}

// A picture read as far as its facts need: its first bytes, all of it
// where that is held, and its length.
struct FactsReading
{
    QByteArray first;
    // `first` is all of it.
    bool whole = false;
    qint64 size = 0;
};

// Reads what a picture's facts are told from. A picture that ends within
// its first bytes is held whole, and so is a stream up to the largest size
// compressed, since its length is known only by reading it; a larger one
// is counted to its end, its first bytes kept for its header. A regular
// file's length is told beforehand (`knownSize`, -1 when not), and it is
// read no further than its first bytes here.
FactsReading readForFacts(MimeEncoder::Source &source, qint64 knownSize)
{
    FactsReading read;
    read.first = readUpTo(source, pictureHeaderLength);
    read.size = read.first.size();
    read.whole = read.first.size() < pictureHeaderLength;
    if (read.whole)
        return read;
    if (knownSize >= 0) {
        read.size = knownSize;
        return read;
    }
    read.first += readUpTo(source, largestCompressedPicture + 1 - read.first.size());
    read.size = read.first.size();
    read.whole = read.size <= largestCompressedPicture;
    char discard[1 << 16];
    while (!read.whole) {
        const qsizetype got = source.read(discard, sizeof discard);
        if (got == 0)
            break;
        read.size += got;
    }
    return read;
}

// The data URI's sizes after gzip and Brotli, made as it is encoded: from
// the picture held, or read on from a regular file's first bytes.
std::optional<CompressedSizes::Sizes> compressedSizesOf(MimeEncoder &encoder,
                                                        const FactsReading &read,
                                                        MimeEncoder::Source &rest,
                                                        const QByteArray &imageType)
{
    const QByteArray start = base64UriStart(imageType);
    CompressedSizes compression(MimeEncoder::framedLength(read.size, start, {}));
    CompressedOutput out(compression);
    if (read.whole) {
        MemorySource bytes(read.first);
        encoder.stream(bytes, start, {}, out);
    } else {
        ReadOnSource bytes(read.first, rest, read.size);
        encoder.stream(bytes, start, {}, out);
    }
    return compression.finish();
}

// A picture's facts, read once: its first bytes, then, for a picture small
// enough to be inlined, the rest through both compressions as its data URI
// is made, an SVG's held for its compact text. A regular file larger than
// that is not read past its first bytes; its header, if it lies further
// on, is read through `readAt`. Its type is `typeByName`, or else the one
// its bytes show.
PictureFacts readFacts(MimeEncoder &encoder, MimeEncoder::Source &source, qint64 knownSize,
                       const PictureReadAt &readAt, const QByteArray &fileName,
                       const std::optional<QByteArray> &typeByName)
{
    FactsReading read = readForFacts(source, knownSize);
    const QByteArray imageType = typeByName ? *typeByName : pictureSubtypeOf(read.first);
    const bool compressible = read.size <= largestCompressedPicture;
    const bool svg = isSvgType(imageType);
    if (compressible && svg && !read.whole) {
        read.first += readWhole(source);
        read.size = read.first.size();
        read.whole = true;
    }
    std::optional<CompressedSizes::Sizes> sizes;
    if (compressible)
        sizes = compressedSizesOf(encoder, read, source, imageType);
    PictureFacts facts = pictureFacts(
        fileName, imageType, read.first, read.size,
        svg && read.whole ? std::optional<QByteArrayView>(read.first) : std::nullopt, readAt);
    facts.compressed = sizes;
    return facts;
}

// An SVG's form around its data URI as text (or as Base64 where that is
// shorter), which needs the whole picture.
void printSvgText(const QByteArray &svg, OutputForm form, const QByteArray &fileName,
                  DescriptorOutput &out)
{
    const QByteArray line = composeUriForm(form, svgDataUri(svg), fileName) + '\n';
    out.write(line.constData(), line.size());
}

} // namespace

bool printForm(MimeEncoder &encoder, MimeEncoder::Source &source, const QByteArray &first,
               const FormFrame &frame, MimeEncoder::Output &out)
{
    ReadOnSource picture(first, source, source.sizeHint());
    try {
        encoder.stream(picture, frame.before, frame.after, out);
        out.write("\n", 1);
        return true;
    } catch (const OutputWriteError &) {
        throw;
    } catch (...) {
        const QString message = currentExceptionMessage();
        out.write(frame.after.constData(), frame.after.size());
        out.write("\n", 1);
        tell(message);
        return false;
    }
}

namespace {

// Prints the form of a picture whose type is `typeByName`, or else the one
// its first bytes show; true if it was printed whole.
bool printPicture(MimeEncoder &encoder, MimeEncoder::Source &input,
                  const std::optional<QByteArray> &typeByName, const QByteArray &fileName,
                  OutputForm form, bool urlEncodeSvg, DescriptorOutput &out)
{
    const QByteArray first = readUpTo(input, pictureSignatureLength);
    const QByteArray type = typeByName ? *typeByName : pictureSubtypeOf(first);
    if (urlEncodeSvg && isSvgType(type)) {
        printSvgText(first + readWhole(input), form, fileName, out);
        return true;
    }
    return printForm(encoder, input, first, formFrame(form, type, fileName), out);
}

// Prints one file's form; true if it was printed whole.
bool printFile(MimeEncoder &encoder, const QByteArray &file, OutputForm form, bool urlEncodeSvg,
               DescriptorOutput &out)
{
    if (file == "-") {
        DescriptorSource input(STDIN_FILENO, standardInput);
        return printPicture(encoder, input, std::nullopt, {}, form, urlEncodeSvg, out);
    }
    PictureFile input(file, shownName(file), PictureFile::Accepts::Streams);
    return printPicture(encoder, input, typeByName(file, input), file, form, urlEncodeSvg, out);
}

// Prints one file's facts.
bool printFileFacts(MimeEncoder &encoder, const QByteArray &file, DescriptorOutput &out)
{
    PictureFacts facts;
    if (file == "-") {
        DescriptorSource input(STDIN_FILENO, standardInput);
        facts = readFacts(encoder, input, -1, {}, file, std::nullopt);
    } else {
        PictureFile input(file, shownName(file), PictureFile::Accepts::Streams);
        // A file under /proc says 0 and has more.
        const qint64 size = input.sizeHint() > 0 ? input.sizeHint() : -1;
        PictureReadAt readAt;
        if (input.isRegular()) {
            readAt = [&input](qint64 offset, char *buffer, qsizetype size) {
                return input.readAt(offset, buffer, size);
            };
        }
        facts = readFacts(encoder, input, size, readAt, file, typeByName(file, input));
    }
    const QByteArray line = factsJsonLine(facts);
    out.write(line.constData(), line.size());
    return true;
}

// Runs `printOne` on each file in turn, into standard output. A file that
// fails is told and the others still printed: status 1. Output that
// cannot be written ends it all, quietly when its reader went away.
template <typename PrintOne> int printEach(const QByteArrayList &files, PrintOne printOne)
{
    prepareForPipes();
    DescriptorOutput out(STDOUT_FILENO);
    MimeEncoder encoder;
    int status = 0;
    try {
        for (const QByteArray &file : files) {
            try {
                if (!printOne(encoder, file, out))
                    status = 1;
            } catch (const OutputWriteError &) {
                throw;
            } catch (...) {
                tell(currentExceptionMessage());
                status = 1;
            }
        }
    } catch (const OutputWriteError &error) {
        if (!readerWentAway(error))
            tell(error.message());
        return 1;
    }
    return status;
}

// A picture read whole, for the optimiser, and its type as printing takes
// it: as `typeByName` says, or else as its bytes show.
struct WholePicture
{
    QByteArray bytes;
    QByteArray type;
};

WholePicture readWholePicture(const QByteArray &file)
{
    if (file == "-") {
        DescriptorSource input(STDIN_FILENO, standardInput);
        QByteArray bytes = readWhole(input);
        QByteArray type = pictureSubtypeOf(bytes);
        return {std::move(bytes), std::move(type)};
    }
    PictureFile input(file, shownName(file), PictureFile::Accepts::Streams);
    const std::optional<QByteArray> byName = typeByName(file, input);
    QByteArray bytes = readWhole(input);
    QByteArray type = byName ? *byName : pictureSubtypeOf(bytes);
    return {std::move(bytes), std::move(type)};
}

// Optimises each file on every core, reading each on the worker that
// optimises it, and hands each picture and its optimisation to `printOne`,
// in order, into standard output, as printEach() does.
template <typename PrintOne> int printEachOptimized(const QByteArrayList &files, PrintOne printOne)
{
    // Each worker keeps what it read for the printing, which takes it in
    // order, after the result it waits for.
    const auto pictures = std::make_shared<std::vector<WholePicture>>(files.size());
    std::vector<BatchOptimizer::Picture> readers;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // A regular file's size is known before it is read.
        const QFileInfo info(QFile::decodeName(files[i]));
        readers.push_back(
            {files[i] != "-" && info.isFile() ? info.size() : -1, [pictures, i, file = files[i]] {
                 (*pictures)[std::size_t(i)] = readWholePicture(file);
                 return (*pictures)[std::size_t(i)].bytes;
             }});
    }
    BatchOptimizer batch(std::move(readers));
    qsizetype next = 0;
    return printEach(files,
                     [&](MimeEncoder &encoder, const QByteArray &file, DescriptorOutput &out) {
                         const std::size_t index = std::size_t(next++);
                         const Optimization result = batch.take(index);
                         const WholePicture picture = std::exchange((*pictures)[index], {});
                         return printOne(encoder, file, picture, result, out);
                     });
}

// One picture's line, its result as asked: printed as printPicture prints.
bool printOptimizedPicture(MimeEncoder &encoder, const QByteArray &file,
                           const WholePicture &picture, const Optimization &result, OutputForm form,
                           bool urlEncodeSvg, CommandLine::Optimized optimized,
                           DescriptorOutput &out)
{
    const QByteArray fileName = file == "-" ? QByteArray() : file;
    if (optimized == CommandLine::Optimized::Smallest) {
        const QByteArray line =
            composeUriForm(form, smallestDataUri(result, picture.bytes, picture.type), fileName) +
            '\n';
        out.write(line.constData(), line.size());
        return true;
    }
    const OptimizedPicture &same = result.sameType;
    const QByteArray &bytes = same.original ? picture.bytes : same.bytes;
    const QByteArray &type = same.original ? picture.type : same.subtype;
    if (urlEncodeSvg && isSvgType(type)) {
        printSvgText(bytes, form, fileName, out);
        return true;
    }
    MemorySource source(bytes);
    return printForm(encoder, source, {}, formFrame(form, type, fileName), out);
}

// The facts of a picture held whole and of what the optimiser made of it.
bool printOptimizedFacts(MimeEncoder &encoder, const QByteArray &file, const WholePicture &picture,
                         const Optimization &result, DescriptorOutput &out)
{
    MemorySource source(picture.bytes);
    const PictureReadAt readAt = [&picture](qint64 offset, char *buffer, qsizetype size) {
        const qsizetype got = qsizetype(std::clamp<qint64>(picture.bytes.size() - offset, 0, size));
        std::memcpy(buffer, picture.bytes.constData() + offset, std::size_t(got));
        return got;
    };
    PictureFacts facts = readFacts(encoder, source, picture.bytes.size(), readAt,
                                   file == "-" ? QByteArray() : file, picture.type);
    addOptimizationFacts(facts, result);
    const QByteArray line = factsJsonLine(facts);
    out.write(line.constData(), line.size());
    return true;
}

// Standard output, or a file written as ">" writes it, for --decode.
class DecodedOutput
{
public:
    // A file that cannot be written is told at once, as ">" tells it,
    // before the text is read.
    explicit DecodedOutput(const QByteArray &name)
    {
        if (name != "-") {
            m_file.emplace(name, 0, FileReplacement::Target::AsNamed);
            m_file->throwFailure();
        }
    }
    // Whether what is written cannot be taken back.
    bool writesDirectly() const { return !m_file || m_file->writesDirectly(); }
    void write(const char *data, qsizetype size)
    {
        if (m_file)
            m_file->write(data, size);
        else
            m_out.write(data, size);
    }
    void commit()
    {
        if (m_file)
            m_file->commit();
    }

private:
    DescriptorOutput m_out{STDOUT_FILENO};
    std::optional<FileReplacement> m_file;
};

// The text's picture, a piece at a time, into `out` if given; its length.
qint64 decodeInto(MimeEncoder::Source &text, const TextSubject &subject, DecodedOutput *out)
{
    TextPicture picture(text, subject);
    QByteArray piece(qsizetype(1) << 20, Qt::Uninitialized);
    qint64 length = 0;
    while (const qsizetype got = picture.read(piece.data(), piece.size())) {
        if (out)
            out->write(piece.constData(), got);
        length += got;
    }
    return length;
}

} // namespace

int printAnswer(const QString &text)
{
    try {
        const QByteArray bytes = text.toLocal8Bit();
        DescriptorOutput(STDOUT_FILENO).write(bytes.constData(), bytes.size());
        return 0;
    } catch (const OutputWriteError &error) {
        tell(error.message());
        return 1;
    }
}

int printForms(const QByteArrayList &files, OutputForm form, bool urlEncodeSvg,
               CommandLine::Optimized optimized)
{
    if (optimized != CommandLine::Optimized::No) {
        return printEachOptimized(files, [&](MimeEncoder &encoder, const QByteArray &file,
                                             const WholePicture &picture,
                                             const Optimization &result, DescriptorOutput &out) {
            return printOptimizedPicture(encoder, file, picture, result, form, urlEncodeSvg,
                                         optimized, out);
        });
    }
    return printEach(files, [form, urlEncodeSvg](MimeEncoder &encoder, const QByteArray &file,
                                                 DescriptorOutput &out) {
        return printFile(encoder, file, form, urlEncodeSvg, out);
    });
}

int printFacts(const QByteArrayList &files, bool optimize)
{
    if (optimize)
        return printEachOptimized(files, printOptimizedFacts);
    return printEach(files, printFileFacts);
}

int writeOptimized(const QByteArray &file, const QByteArray &output)
{
    prepareForPipes();
    try {
        DecodedOutput out(output);
        const WholePicture picture = readWholePicture(file);
        const Optimization result = optimizePicture(picture.bytes);
        const QByteArray &bytes = result.sameType.original ? picture.bytes : result.sameType.bytes;
        out.write(bytes.constData(), bytes.size());
        out.commit();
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

int decodeText(const QByteArray &file, const QByteArray &output)
{
    prepareForPipes();
    try {
        DecodedOutput out(output);
        if (file == "-") {
            DescriptorSource input(STDIN_FILENO, standardInput);
            decodeInto(input, TextSubject::standardInput(), &out);
        } else {
            const TextSubject subject = TextSubject::file(shownName(file));
            std::optional<PictureFile> input;
            input.emplace(file, shownName(file), PictureFile::Accepts::Streams);
            // A text that can be read twice is read whole before anything is
            // written where it could not be taken back.
            if (out.writesDirectly() && input->isRegular()) {
                decodeInto(*input, subject, nullptr);
                input.emplace(file, shownName(file), PictureFile::Accepts::Streams);
            }
            decodeInto(*input, subject, &out);
        }
        out.commit();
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
