/*
 * Turns the bytes of a PNG into decoded pixels and the facts needed to show them: colour,
 * orientation and, for an APNG, its composed frames. readPng walks the chunks once, enforcing
 * their order, and collects the image data, palette and colour information. Pixel decoding goes
 * through decodeAs, which wraps the compressed data in a small PNG built in memory and hands it to
 * libspng. Animations then pass through readFrames, which checks structure and bounds, and
 * composeFrames, which draws on a shared canvas and relies on those checks. Failures come back as
 * an empty optional, from readPng with a reason when the caller asks for one.
 */
#include "optimizer/pngreader.h"

#include "forms/exif.h"
#include "optimizer/iccprofile.h"

#include <libdeflate.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The largest ICC profile taken, decompressed; the largest in use are
// well under a megabyte.
constexpr qsizetype largestProfile = 16 << 20;

// What libspng reads: pieces of the file and of chunks made here, in order.
// The CRCs were checked when the chunks were read, so libspng is told not
// to check them again and the pieces made here carry none.
struct SpngStream
{
    // Views only, so whatever they point at must outlive the decoding. Bytes with no other owner
    // go into `made`, whose elements keep their heap buffers when the vector grows, so earlier
    // views stay valid.
    std::vector<QByteArrayView> pieces;
    std::vector<QByteArray> made;
    // The read position: the index of the current piece and the offset inside it. Both only move
    // forward, so a stream serves one decoding.
    std::size_t piece = 0;
    qsizetype offset = 0;

    void add(QByteArray bytes)
    {
        made.push_back(std::move(bytes));
        pieces.push_back(made.back());
    }
    void addChunk(QByteArrayView type, const std::vector<QByteArrayView> &data)
    {
        // The length field precedes the data, so the sizes are summed first. The data itself is
        // then queued as views and not copied.
        qint64 length = 0;
        for (const QByteArrayView piece : data)
            length += piece.size();
        QByteArray head;
        appendBigEndian32(head, quint32(length));
        head.append(type.data(), 4);
        add(head);
        for (const QByteArrayView piece : data)
            pieces.push_back(piece);
        // Four zero bytes fill the CRC's place, keeping the next chunk where libspng expects it.
        add(QByteArray(4, '\0'));
    }
};

// The read callback for libspng. It fills the whole request or reports the end, crossing pieces as
// needed: with 8 bytes wanted and 3 left in the current piece, it copies 3, moves on and takes 5
// from the next.
int readSpngStream(spng_ctx *, void *user, void *dest, size_t length)
{
    auto *stream = static_cast<SpngStream *>(user);
    auto *out = static_cast<char *>(dest);
    while (length > 0) {
        if (stream->piece == stream->pieces.size())
            return SPNG_IO_EOF;
        const QByteArrayView piece = stream->pieces[stream->piece];
        const std::size_t take = std::min(length, std::size_t(piece.size() - stream->offset));
        std::memcpy(out, piece.data() + stream->offset, take);
        out += take;
        length -= take;
        stream->offset += qsizetype(take);
        // Also steps over an empty piece, such as the data of a zero-length IDAT: `take` is 0
        // there, and without this step the loop would never end.
        if (stream->offset == piece.size()) {
            ++stream->piece;
            stream->offset = 0;
        }
    }
    return 0;
}

struct SpngFree
{
    void operator()(spng_ctx *ctx) const { spng_ctx_free(ctx); }
};

// A zlib stream inflated whole, if it comes to no more than `limit` bytes.
std::optional<QByteArray> inflateBounded(QByteArrayView compressed, qsizetype limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    // The output grows by its own size each round, at least 4096 bytes and never past `limit`:
    // 4096, 8192, 16384 and so on. A small profile thus costs little, and a tiny stream that
    // expands enormously stops at the limit.
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (out.size() >= limit)
            break;
        const qsizetype had = out.size();
        const qsizetype room = std::min<qsizetype>(std::max<qsizetype>(had, 4096), limit - had);
        out.resize(had + room);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + had);
        z.avail_out = uInt(room);
        status = inflate(&z, Z_NO_FLUSH);
        // Trims the buffer to what inflate really wrote, so that out.size() is the true count when
        // the next round starts and when the result is returned.
        out.resize(had + room - qsizetype(z.avail_out));
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    // Only a stream that reached its end marker counts. Truncated or corrupt data, or a stop at
    // the limit, leaves another status and yields nothing.
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Which chunks may appear where, and once only; what no browser would read.
struct ChunkPlaces
{
    // Indices into the file's chunk list, -1 until one is seen. readPng keeps the IDATs
    // consecutive, so first and last describe the whole run.
    qsizetype firstIdat = -1;
    qsizetype lastIdat = -1;
    qsizetype plte = -1;
};

// The chunks that say how samples map to colours. readPng allows each type once, and only before
// PLTE and IDAT.
bool isColourChunk(const PngChunk &chunk)
{
    return chunk.is("gAMA") || chunk.is("cHRM") || chunk.is("sRGB") || chunk.is("iCCP") ||
           chunk.is("cICP");
}

// The decoded pixels of a frame drawn onto the canvas, over what is there
// (blend_op OVER) or in its place (SOURCE).
template <typename Sample>
void drawFrame(QByteArray &canvas, quint32 canvasWidth, const QByteArray &frame, quint32 x,
               quint32 y, quint32 width, quint32 height, bool over)
{
    // The largest sample, 255 or 65535, which stands for full opacity. Both buffers hold straight
    // RGBA, four samples a pixel; the frame must lie within the canvas, as nothing is clipped
    // here.
    constexpr double most = Sample(~Sample(0));
    auto *to = reinterpret_cast<Sample *>(canvas.data());
    const auto *from = reinterpret_cast<const Sample *>(frame.constData());
    for (quint32 row = 0; row < height; ++row) {
        Sample *d = to + (qsizetype(y + row) * canvasWidth + x) * 4;
        const Sample *s = from + qsizetype(row) * width * 4;
        if (!over) {
            std::memcpy(d, s, std::size_t(width) * 4 * sizeof(Sample));
            continue;
        }
        for (quint32 column = 0; column < width; ++column, d += 4, s += 4) {
            // Opaque pixels are copied and fully transparent ones leave the canvas alone. Besides
            // saving work, this ensures `a` is above 0 in the division below.
            if (s[3] == Sample(most)) {
                std::memcpy(d, s, 4 * sizeof(Sample));
                continue;
            }
            if (s[3] == 0)
                continue;
            // Blending on straight alpha: colours are weighted by alpha, then divided by the
            // resulting alpha. With 8-bit samples, a source of 200 at alpha 128 over an opaque 100
            // gives about 150.2, stored as 150; the 0.5 rounds to nearest.
            const double sa = s[3] / most;
            const double da = d[3] / most;
            const double a = sa + da * (1 - sa);
            for (int c = 0; c < 3; ++c)
                d[c] = Sample((s[c] * sa + d[c] * da * (1 - sa)) / a + 0.5);
            d[3] = Sample(a * most + 0.5);
        }
    }
}

// Makes the rectangle transparent black, the APNG meaning of disposing to background. `pixelBytes`
// is a whole pixel, 4 or 8 bytes, not one sample. Bounds are the caller's duty.
void clearRegion(QByteArray &canvas, quint32 canvasWidth, int pixelBytes, quint32 x, quint32 y,
                 quint32 width, quint32 height)
{
    for (quint32 row = 0; row < height; ++row) {
        std::memset(canvas.data() + (qsizetype(y + row) * canvasWidth + x) * pixelBytes, 0,
                    std::size_t(width) * pixelBytes);
    }
}

struct FrameControl
{
    quint32 sequence, width, height, x, y;
    quint16 delayNumerator, delayDenominator;
    quint8 dispose, blend;
};

// Needs 26 bytes and checks nothing itself; readFrames verifies the size before calling, and
// composeFrames sees only the chunks that passed. The values are listed in the order of the
// struct's fields.
FrameControl frameControlOf(QByteArrayView fctl)
{
    const char *b = fctl.data();
    const auto u16 = [b](int at) { return quint16(quint8(b[at]) << 8 | quint8(b[at + 1])); };
    return {readBigEndian32(b),
            readBigEndian32(b + 4),
            readBigEndian32(b + 8),
            readBigEndian32(b + 12),
            readBigEndian32(b + 16),
            u16(20),
            u16(22),
            quint8(b[24]),
            quint8(b[25])};
}

// The frames of an APNG, checked as browsers need them to play it: the
// sequence numbers in order, every frame within the canvas and holding
// data, as many as acTL says.
bool readFrames(PngReading &reading, const ChunkPlaces &places)
{
    const PngFile &file = reading.file;
    // One counter runs through fcTL and fdAT together: an fcTL numbered 0 before IDAT is followed
    // by the next fcTL as 1, its fdAT as 2. A gap or repeat fails the animation.
    quint32 sequence = 0;
    std::vector<QByteArrayView> idat;
    for (qsizetype i = places.firstIdat; i <= places.lastIdat; ++i)
        idat.push_back(file.chunks[std::size_t(i)].data);
    for (std::size_t i = 0; i < file.chunks.size(); ++i) {
        const PngChunk &chunk = file.chunks[i];
        if (chunk.is("fcTL")) {
            if (chunk.data.size() != 26 || readBigEndian32(chunk.data.data()) != sequence++)
                return false;
            const FrameControl control = frameControlOf(chunk.data);
            // An fcTL ahead of the IDATs makes the default image the first frame. Without one,
            // that image is not part of the animation and the frames come from fdAT alone.
            const bool beforeIdat = qsizetype(i) < places.firstIdat;
            // The offset is tested before it is subtracted, as the unsigned subtraction would
            // otherwise wrap. On a canvas 100 wide, x 60 leaves 40, so a width of 50 is refused.
            if (control.width == 0 || control.height == 0 || control.x > file.header.width ||
                control.y > file.header.height || control.width > file.header.width - control.x ||
                control.height > file.header.height - control.y || control.dispose > 2 ||
                control.blend > 1)
                return false;
            if (reading.frames.empty() && (control.x != 0 || control.y != 0))
                return false;
            // Only one fcTL may precede IDAT, and it must cover the full canvas, because the
            // default image has the size given in IHDR.
            if (beforeIdat && (!reading.frames.empty() || control.width != file.header.width ||
                               control.height != file.header.height))
                return false;
            ApngFrame frame;
            frame.control = chunk.data;
            // A frame shares the file's bit depth, colour type and interlacing; only the size
            // differs, so each frame can be decoded as a picture of its own.
            frame.header = file.header;
            frame.header.width = control.width;
            frame.header.height = control.height;
            frame.isDefaultImage = beforeIdat;
            if (beforeIdat)
                frame.data = idat;
            reading.frames.push_back(frame);
        } else if (chunk.is("fdAT")) {
            // Frame data must belong to an fcTL that came after the IDATs; the default image
            // already has its data. The first four bytes are the sequence number, dropped below so
            // that plain compressed data remains.
            if (chunk.data.size() < 4 || readBigEndian32(chunk.data.data()) != sequence++ ||
                reading.frames.empty() || reading.frames.back().isDefaultImage ||
                qsizetype(i) < places.lastIdat)
                return false;
            reading.frames.back().data.push_back(chunk.data.sliced(4));
        }
    }
    const quint32 count = readBigEndian32(reading.animationControl.data());
    if (count == 0 || reading.frames.size() != count)
        return false;
    return std::all_of(reading.frames.begin(), reading.frames.end(),
                       [](const ApngFrame &frame) { return !frame.data.empty(); });
}

// Every frame of an APNG as the canvas shows it once drawn.
bool composeFrames(PngReading &reading, QByteArrayView palette, QByteArrayView transparency)
{
    PictureLook &look = reading.look;
    const int sampleBytes = look.bitsPerSample / 8;
    // The canvas starts transparent black, and each frame builds on what the one before left after
    // its disposal.
    QByteArray canvas(look.pixelCount() * 4 * sampleBytes, '\0');
    look.frames.clear();
    for (std::size_t i = 0; i < reading.frames.size(); ++i) {
        const ApngFrame &frame = reading.frames[i];
        const FrameControl control = frameControlOf(frame.control);
        const std::optional<QByteArray> pixels =
            decodePngImage(frame.header, frame.data, palette, transparency);
        if (!pixels)
            return false;
        // The first frame's PREVIOUS is taken as BACKGROUND.
        const quint8 dispose = i == 0 && control.dispose == 2 ? 1 : control.dispose;
        // Saved before drawing, to be put back afterwards. QByteArray shares its buffer until one
        // side writes, so the real copy is made when drawFrame touches the canvas.
        QByteArray before;
        if (dispose == 2)
            before = canvas;
        const bool over = control.blend == 1;
        if (sampleBytes == 1) {
            drawFrame<quint8>(canvas, look.width, *pixels, control.x, control.y, control.width,
                              control.height, over);
        } else {
            drawFrame<quint16>(canvas, look.width, *pixels, control.x, control.y, control.width,
                               control.height, over);
        }
        // Taken after drawing but before disposal, since disposal affects only what the next frame
        // is drawn on.
        LookFrame shown;
        shown.rgba = canvas;
        shown.delayNumerator = control.delayNumerator;
        // APNG defines a denominator of 0 as 100: a numerator of 5 with denominator 0 lasts 5/100
        // of a second.
        shown.delayDenominator = control.delayDenominator == 0 ? 100 : control.delayDenominator;
        look.frames.push_back(std::move(shown));
        if (dispose == 1) {
            clearRegion(canvas, look.width, 4 * sampleBytes, control.x, control.y, control.width,
                        control.height);
        } else if (dispose == 2) {
            canvas = before;
        }
    }
    return true;
}

} // namespace

// The size of the image data once inflated but still filtered, with one filter-type byte before
// each row. Interlaced pictures have such rows in every pass that isn't empty, so their total is
// larger than the plain one.
qint64 filteredStreamBytes(const PngHeader &header)
{
    if (header.interlace == 0)
        return header.filteredBytes();
    // Adam7's passes: the first column and row of each, and their steps.
    static constexpr quint32 startX[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr quint32 startY[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr quint32 stepX[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr quint32 stepY[7] = {8, 8, 8, 4, 4, 2, 2};
    qint64 total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        // A pass with no columns or no rows has no bytes at all, not even filter bytes. The test
        // also keeps the subtractions below from wrapping.
        if (header.width <= startX[pass] || header.height <= startY[pass])
            continue;
        // Rounds up to count a partly covered step. A 5 by 5 picture has 2 columns and 1 row in
        // the third pass; over all seven passes it comes to 25 pixels in 11 rows, hence 11 filter
        // bytes.
        const quint32 columns = (header.width - startX[pass] + stepX[pass] - 1) / stepX[pass];
        const quint32 rows = (header.height - startY[pass] + stepY[pass] - 1) / stepY[pass];
        total += qint64(rows) * (header.rowBytes(columns) + 1);
    }
    return total;
}

namespace {

std::optional<QByteArray> decodeAs(const PngHeader &header, const std::vector<QByteArrayView> &data,
                                   QByteArrayView palette, QByteArrayView transparency, int format,
                                   int flags, qint64 expected)
{
    // Only the chunks that affect the samples are written, in the order PNG requires: PLTE before
    // tRNS, both before IDAT.
    SpngStream stream;
    stream.pieces.push_back(pngSignature);
    // Kept in a local because the stream holds just a view of it; it must live until decoding is
    // done.
    const QByteArray ihdr = header.bytes();
    stream.addChunk("IHDR", {ihdr});
    if (!palette.isEmpty())
        stream.addChunk("PLTE", {palette});
    if (!transparency.isEmpty())
        stream.addChunk("tRNS", {transparency});
    // Data taken from fdAT is wrapped as IDAT here too, which is how an animation's frame becomes
    // an ordinary PNG.
    for (const QByteArrayView piece : data)
        stream.addChunk("IDAT", {piece});
    stream.addChunk("IEND", {});

    const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (!ctx || spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE) ||
        spng_set_png_stream(ctx.get(), readSpngStream, &stream))
        return std::nullopt;
    std::size_t size = 0;
    // The size libspng reports must match the caller's own arithmetic before anything is
    // allocated, so callers may index the result by their header's dimensions.
    if (spng_decoded_image_size(ctx.get(), format, &size) || qint64(size) != expected)
        return std::nullopt;
    QByteArray pixels(qsizetype(size), Qt::Uninitialized);
    if (spng_decode_image(ctx.get(), pixels.data(), size, format, flags))
        return std::nullopt;
    return pixels;
}

} // namespace

std::optional<QByteArray> decodePngImage(const PngHeader &header,
                                         const std::vector<QByteArrayView> &data,
                                         QByteArrayView palette, QByteArrayView transparency)
{
    // 16-bit pictures keep their full depth and everything else becomes 8-bit RGBA, with tRNS
    // turned into alpha. A 10 by 10 picture thus gives 800 or 400 bytes.
    const bool deep = header.bitDepth == 16;
    return decodeAs(header, data, palette, transparency, deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8,
                    SPNG_DECODE_TRNS, qint64(header.width) * header.height * 4 * (deep ? 2 : 1));
}

// Keeps the picture's own pixel format: samples are not converted, and palette indices stay
// indices.
std::optional<QByteArray> decodePngRows(const PngHeader &header,
                                        const std::vector<QByteArrayView> &data,
                                        QByteArrayView palette, QByteArrayView transparency)
{
    return decodeAs(header, data, palette, transparency, SPNG_FMT_RAW, 0,
                    header.rowBytes(header.width) * header.height);
}

std::optional<QByteArray> inflateImageData(const std::vector<QByteArrayView> &data, qint64 size)
{
    // libdeflate needs its input in one block. A single piece is used in place; several are
    // joined, and `joined` must outlive `stream`, which views it.
    QByteArray joined;
    QByteArrayView stream;
    if (data.size() == 1) {
        stream = data.front();
    } else {
        for (const QByteArrayView piece : data)
            joined.append(piece);
        stream = joined;
    }
    QByteArray out(size, Qt::Uninitialized);
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::size_t used = 0;
    // With a null pointer for the output count, libdeflate succeeds only if the data inflates to
    // exactly `size` bytes; shorter or longer data is a failure.
    if (!d || libdeflate_zlib_decompress_ex(d.get(), stream.data(), std::size_t(stream.size()),
                                            out.data(), std::size_t(size), &used,
                                            nullptr) != LIBDEFLATE_SUCCESS)
        return std::nullopt;
    return out;
}

std::optional<PngReading> readPng(QByteArrayView png, KeptReason *why)
{
    const auto fail = [why](KeptReason reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    std::optional<PngFile> file = readPngChunks(png, why);
    if (!file)
        return std::nullopt;
    PngReading reading;
    reading.file = std::move(*file);
    // References into `reading`, so they are taken after the move has put the file there.
    const std::vector<PngChunk> &chunks = reading.file.chunks;
    const PngHeader &header = reading.file.header;

    ChunkPlaces places;
    QByteArrayView palette;
    QByteArrayView transparency;
    std::vector<QByteArrayView> idat;
    PictureColour &colour = reading.look.colour;
    std::optional<QByteArrayView> exif;
    std::optional<QByteArrayView> iccp;
    std::vector<QByteArrayView> seen;
    // Skips the first and last chunks; an IHDR or IEND found between them is refused. Unknown
    // chunks whose type starts with a lower-case letter, such as tEXt ('t' is 0x74, with bit 0x20
    // set), match no branch and are passed over.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        const PngChunk &chunk = chunks[i];
        const bool once = chunk.is("PLTE") || chunk.is("tRNS") || chunk.is("acTL") ||
                          chunk.is("eXIf") || isColourChunk(chunk);
        if (once) {
            if (std::find(seen.begin(), seen.end(), chunk.type) != seen.end())
                return fail(KeptReason::Unreadable);
            seen.push_back(chunk.type);
        }
        const bool afterIdat = places.firstIdat >= 0;
        if (chunk.is("IDAT")) {
            // The IDATs must follow one another directly; readFrames depends on this when it takes
            // everything from the first to the last as image data.
            if (afterIdat && places.lastIdat != qsizetype(i) - 1)
                return fail(KeptReason::Unreadable);
            if (!afterIdat)
                places.firstIdat = qsizetype(i);
            places.lastIdat = qsizetype(i);
            idat.push_back(chunk.data);
        } else if (chunk.is("PLTE")) {
            // Three bytes an entry, at most 256 entries. Truecolour pictures may carry a palette
            // as a suggestion, grey ones may not.
            if (afterIdat || chunk.data.isEmpty() || chunk.data.size() % 3 != 0 ||
                chunk.data.size() > 3 * 256 ||
                (header.colourType != PngPalette && header.colourType != PngRgb &&
                 header.colourType != PngRgba))
                return fail(KeptReason::Unreadable);
            places.plte = qsizetype(i);
            palette = chunk.data;
        } else if (chunk.is("tRNS")) {
            // Formats with an alpha channel can't have tRNS, and for a palette picture it gives
            // alpha to PLTE's entries, so PLTE must come first.
            if (afterIdat || header.colourType == PngGrayAlpha || header.colourType == PngRgba ||
                (header.colourType == PngPalette && places.plte < 0))
                return fail(KeptReason::Unreadable);
            transparency = chunk.data;
        } else if (isColourChunk(chunk)) {
            // Browsers read them only before PLTE and IDAT.
            if (afterIdat || places.plte >= 0)
                return fail(KeptReason::CannotVerify);
            const QByteArrayView d = chunk.data;
            if (chunk.is("gAMA") && d.size() == 4) {
                colour.gamma = readBigEndian32(d.data());
            } else if (chunk.is("cHRM") && d.size() == 32) {
                colour.chromaticities = d.toByteArray();
            } else if (chunk.is("sRGB") && d.size() == 1) {
                colour.srgbIntent = quint8(d[0]);
            } else if (chunk.is("cICP") && d.size() == 4) {
                colour.cicp = d.toByteArray();
            } else if (chunk.is("iCCP")) {
                iccp = d;
            } else {
                return fail(KeptReason::CannotVerify);
            }
        } else if (chunk.is("acTL")) {
            if (afterIdat || chunk.data.size() != 8)
                return fail(KeptReason::Animation);
            reading.animationControl = chunk.data;
        } else if (chunk.is("eXIf")) {
            exif = chunk.data;
        } else if (chunk.is("IHDR") || chunk.is("IEND") ||
                   (!chunk.is("fcTL") && !chunk.is("fdAT") && (chunk.type[0] & 0x20) == 0)) {
            // A critical chunk no browser knows: it would show nothing.
            return fail(KeptReason::Unreadable);
        }
    }
    if (idat.empty() || (header.colourType == PngPalette && palette.isEmpty()))
        return fail(KeptReason::Unreadable);

    if (iccp) {
        // A name of 1 to 79 bytes, its NUL, the compression method (0).
        const qsizetype nul = iccp->indexOf('\0');
        // A missing NUL gives -1 and fails the first test. The size test ensures the method byte
        // exists before it is read.
        if (nul < 1 || nul > 79 || nul + 2 > iccp->size() || (*iccp)[nul + 1] != 0)
            return fail(KeptReason::Unreadable);
        std::optional<QByteArray> profile = inflateBounded(iccp->sliced(nul + 2), largestProfile);
        if (!profile)
            return fail(KeptReason::Unreadable);
        // Shown as sRGB: said so by the sRGB chunk that replaces it.
        if (const std::optional<quint8> intent = srgbIntentOfProfile(*profile)) {
            // An intent from the file's own sRGB chunk wins over the one derived from the profile.
            if (!colour.srgbIntent)
                colour.srgbIntent = *intent;
        } else {
            colour.iccProfile = std::move(*profile);
        }
    }
    if (exif) {
        const ExifFacts facts = readExif(*exif);
        reading.look.orientation = facts.orientation;
        reading.look.displayedSize = facts.displayedSizeKey();
    }

    PictureLook &look = reading.look;
    look.width = header.width;
    look.height = header.height;
    look.bitsPerSample = header.bitDepth == 16 ? 16 : 8;
    // Decoded for animations too, so a file whose default image is broken is refused even when
    // that image isn't a frame.
    std::optional<QByteArray> still = decodePngImage(header, idat, palette, transparency);
    if (!still)
        return fail(KeptReason::Unreadable);
    // Without acTL the file is a still, and stray fcTL or fdAT chunks are not examined.
    if (reading.animationControl.isEmpty()) {
        look.frames.push_back({std::move(*still), 0, 1});
        return reading;
    }

    look.animated = true;
    look.loopCount = readBigEndian32(reading.animationControl.data() + 4);
    // Frees the still's pixels before composing, which keeps a full canvas for each frame.
    still.reset();
    // The order matters: drawing does no bounds checks, so composeFrames may run only once
    // readFrames has accepted every rectangle.
    if (!readFrames(reading, places) || !composeFrames(reading, palette, transparency))
        return fail(KeptReason::Animation);
    return reading;
}
