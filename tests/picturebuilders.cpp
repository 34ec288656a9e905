/*
 * Writes GIF and BMP files, an ICC profile and an EXIF block byte by byte, and has libwebp encode
 * or assemble the WebP ones. GifBuilder appends blocks to one buffer in the order of the calls, so
 * loop() belongs before the first frame and control() right before the frame it governs. Its
 * arguments go into the file largely unchecked, which lets a caller write a file that contradicts
 * itself. The WebP functions share WebpPicture for libwebp's memory and losslessConfig() for
 * settings, and return an empty array when the final encoding or assembly fails.
 */
#include "tests/picturebuilders.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

namespace {

// Little-endian, as GIF and BMP are. Higher bits are dropped: 65536 is written as 0.
void put16(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putBig32(QByteArray &out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8));
    out.append(char(value));
}

// The bits a table of `count` colours is stated with: 1 to 8.
int bitsFor(std::size_t count)
{
    // Rounds up to a power of two: 1 or 2 colours give 1, 5 give 3. `count` must not exceed 256,
    // since GIF stores this number less one in three bits.
    int bits = 1;
    while ((std::size_t(1) << bits) < count)
        ++bits;
    return bits;
}

void putTable(QByteArray &out, const Colours &colours)
{
    const std::size_t size = std::size_t(1) << bitsFor(colours.size());
    // The table must have the full size its header states, so five colours are followed by three
    // black entries.
    for (std::size_t i = 0; i < size; ++i) {
        const quint32 c = i < colours.size() ? colours[i] : 0;
        out.append(char(c >> 16)).append(char(c >> 8)).append(char(c));
    }
}

void putSubBlocks(QByteArray &out, const QByteArray &data)
{
    // One length byte limits a block to 255 bytes: 600 bytes become 255, 255 and 90. The zero
    // after them ends the chain, and is all that is written for empty data.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - at);
        out.append(char(n)).append(data.mid(at, n));
    }
    out.append('\0');
}

// Every index as a literal code, a clear code before the table could grow
// a bit wider.
QByteArray lzw(const std::vector<quint8> &indices, int codeSize)
{
    const quint32 clear = 1u << codeSize;
    const int width = codeSize + 1;
    QByteArray packed;
    // 32 bits are enough: fewer than 8 are left over between codes, and a code has at most 12.
    // Codes are packed from the lowest bit up, as GIF wants.
    quint32 buffer = 0;
    int held = 0;
    const auto put = [&](quint32 code) {
        buffer |= code << held;
        held += width;
        while (held >= 8) {
            packed.append(char(buffer & 0xFF));
            buffer >>= 8;
            held -= 8;
        }
    };
    // A reader adds a table entry for each code after the first one following a clear, and widens
    // its codes once the table fills the current width. With a code size of 2 entries start at 6,
    // so two indices add just entry 6, while a third would add 7 and widen the codes. At a code
    // size of 1 the difference is 0, and the minimum of 1 keeps the modulo below valid.
    const std::size_t run = std::max<std::size_t>(1, clear - 2);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % run == 0)
            put(clear);
        // An index must be below `clear`: with a code size of 2, a 4 would be read as the clear
        // code.
        put(indices[i]);
    }
    // The end code is the one after the clear code; the unused high bits of the last byte stay 0.
    put(clear + 1);
    if (held > 0)
        packed.append(char(buffer & 0xFF));
    return packed;
}

} // namespace

GifBuilder::GifBuilder(int width, int height, Colours global, QByteArray version)
{
    out = version;
    put16(out, quint32(width));
    put16(out, quint32(height));
    if (global.empty()) {
        out.append('\0');
    } else {
        const int bits = bitsFor(global.size());
        // The top bit announces a global table, and both the colour resolution and the table size
        // are stored less one: four colours give 0x91.
        out.append(char(0x80 | (bits - 1) << 4 | (bits - 1)));
    }
    // Background index and pixel aspect ratio, both 0.
    out.append('\0').append('\0');
    if (!global.empty())
        putTable(out, global);
    // Kept for frame(), which derives the code size from it when a frame has no palette of its
    // own.
    globalBits = global.empty() ? 0 : bitsFor(global.size());
}

GifBuilder &GifBuilder::loop(quint16 count)
{
    // The length is explicit to match the 3 + 11 + 2 bytes of the block's start. The 3 covers the
    // sub-block's 1 and the two bytes of the count.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
    put16(out, count);
    out.append('\0');
    return *this;
}

GifBuilder &GifBuilder::comment(const QByteArray &text)
{
    out.append("\x21\xFE", 2);
    putSubBlocks(out, text);
    return *this;
}

GifBuilder &GifBuilder::raw(const QByteArray &bytes)
{
    out.append(bytes);
    return *this;
}

GifBuilder &GifBuilder::control(int disposal, int delay, int transparent)
{
    out.append("\x21\xF9\x04", 3);
    // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 2 with a
    // transparent index gives 9. Without one the index byte is written as 0 and the flag tells
    // readers to ignore it.
    out.append(char((disposal & 7) << 2 | (transparent >= 0 ? 1 : 0)));
    put16(out, quint32(delay));
    out.append(char(transparent >= 0 ? transparent : 0)).append('\0');
    return *this;
}

GifBuilder &GifBuilder::frame(int left, int top, int width, int height,
                              const std::vector<quint8> &indices, const Colours &local,
                              bool interlaced, int codeSize)
{
    out.append(char(0x2C));
    put16(out, quint32(left));
    put16(out, quint32(top));
    put16(out, quint32(width));
    put16(out, quint32(height));
    const int bits = local.empty() ? globalBits : bitsFor(local.size());
    out.append(char((local.empty() ? 0 : 0x80 | (bits - 1)) | (interlaced ? 0x40 : 0)));
    if (!local.empty())
        putTable(out, local);
    std::vector<quint8> stored;
    // Rows are stored in four passes: a height of 8 gives 0, 4, 2, 6, 1, 3, 5, 7. This path reads
    // width * height indices, so they must all be there; the other one copies whatever it is
    // given, so a frame may hold too few or too many.
    if (interlaced) {
        const int starts[] = {0, 4, 2, 1};
        const int steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = starts[pass]; y < height; y += steps[pass]) {
                stored.insert(stored.end(), indices.begin() + std::ptrdiff_t(y) * width,
                              indices.begin() + std::ptrdiff_t(y + 1) * width);
            }
        }
    } else {
        stored = indices;
    }
    // GIF allows no code size below 2, even for two colours or no palette at all.
    const int size = codeSize > 0 ? codeSize : std::max(2, bits);
    out.append(char(size));
    // The byte above states the size as asked, but the packing stops at 11, whose 12-bit codes are
    // GIF's widest.
    putSubBlocks(out, lzw(stored, std::min(size, 11)));
    return *this;
}

QByteArray GifBuilder::bytes(bool trailer) const
{
    return trailer ? out + ';' : out;
}

QByteArray bmpBytes(int bits, int width, int height, bool topDown,
                    const std::vector<quint32> &pixels, const Colours &palette, quint32 compression)
{
    // Rows are padded to four bytes: three pixels of 24 bits take 9 bytes and are stored in (72 +
    // 31) / 32 * 4 = 12.
    const int rowBytes = (width * bits + 31) / 32 * 4;
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        // BMP stores the bottom row first unless its height is negative. `pixels` runs from the
        // top either way and must hold width * height values.
        const int source = topDown ? y : height - 1 - y;
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            const quint32 p = pixels[std::size_t(source) * width + x];
            if (bits <= 8) {
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 is shifted by 4 and
                // x = 1 by 0. An index wider than `bits` would spill into its neighbour.
                const int shift = 8 - bits * (1 + x % (8 / bits));
                row[x * bits / 8] = char(uchar(row[x * bits / 8]) | (p << shift));
            } else {
                // Blue first. At least three bytes are written here, so `bits` must be 24 or 32.
                char *q = row.data() + x * (bits / 8);
                q[0] = char(p);
                q[1] = char(p >> 8);
                q[2] = char(p >> 16);
                if (bits == 32)
                    q[3] = char(p >> 24);
            }
        }
        rows.append(row);
    }
    // Where the pixels start: after the 14-byte file header, the 40-byte info header and four
    // bytes a colour, so at 62 for two colours.
    const quint32 offset = 14 + 40 + quint32(palette.size()) * 4;
    QByteArray out("BM");
    put32(out, offset + quint32(rows.size()));
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, quint32(width));
    put32(out, quint32(topDown ? -height : height));
    put16(out, 1);
    put16(out, quint32(bits));
    // Only stated: the rows are packed the same way whatever the value.
    put32(out, compression);
    put32(out, quint32(rows.size()));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, quint32(palette.size()));
    put32(out, 0);
    for (const quint32 c : palette) {
        out.append(char(c)).append(char(c >> 8)).append(char(c >> 16)).append('\0');
    }
    return out + rows;
}

namespace {

// Owns the pixels and the encoded output until it goes out of scope. `picture` points at the
// `writer` beside it and the destructor frees both, so an instance must not be copied or moved.
struct WebpPicture
{
    WebPPicture picture;
    WebPMemoryWriter writer;
    WebpPicture(int width, int height, const QByteArray &rgba)
    {
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
        // Must be set before the import, which otherwise converts to YUV and loses the exact
        // colours. The import also allocates by width and height, and copies `rgba`, which may go
        // afterwards.
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        WebPPictureImportRGBA(&picture, reinterpret_cast<const uint8_t *>(rgba.constData()),
                              width * 4);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;
    }
    ~WebpPicture()
    {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
};

WebPConfig losslessConfig(int level)
{
    WebPConfig config;
    WebPConfigInit(&config);
    WebPConfigLosslessPreset(&config, level);
    // Keeps the colour of fully transparent pixels, which libwebp would otherwise be free to
    // change.
    config.exact = 1;
    return config;
}

// Copies what libwebp allocated and releases it, leaving `data` empty.
QByteArray taken(WebPData &data)
{
    QByteArray bytes(reinterpret_cast<const char *>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    return bytes;
}

} // namespace

QByteArray losslessWebp(int width, int height, const QByteArray &rgba, int level)
{
    WebpPicture picture(width, height, rgba);
    const WebPConfig config = losslessConfig(level);
    if (!WebPEncode(&config, &picture.picture))
        return {};
    // A copy, as the writer's memory goes with `picture` at the return.
    return QByteArray(reinterpret_cast<const char *>(picture.writer.mem),
                      qsizetype(picture.writer.size));
}

QByteArray lossyWebp(int width, int height, const QByteArray &rgba)
{
    WebpPicture picture(width, height, rgba);
    WebPConfig config;
    WebPConfigInit(&config);
    // `lossless` stays at its default of 0, so the encoder converts the imported ARGB to YUV
    // itself.
    config.quality = 80;
    if (!WebPEncode(&config, &picture.picture))
        return {};
    return QByteArray(reinterpret_cast<const char *>(picture.writer.mem),
                      qsizetype(picture.writer.size));
}

QByteArray animatedWebp(int width, int height, const std::vector<QByteArray> &frames,
                        const std::vector<int> &delays, int loops)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    options.anim_params.loop_count = loops;
    const std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder *)> encoder(
        WebPAnimEncoderNew(width, height, &options), WebPAnimEncoderDelete);
    const WebPConfig config = losslessConfig(0);
    int timestamp = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        WebpPicture picture(width, height, frames[i]);
        // The encoder takes the time a frame starts, not how long it lasts: delays of 100 and 200
        // start the frames at 0 and 100. `delays` needs an entry for each frame.
        WebPAnimEncoderAdd(encoder.get(), &picture.picture, timestamp, &config);
        timestamp += delays[i];
    }
    // The null frame closes the animation at the total time, 300 in that example, which gives the
    // last frame its duration.
    WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder.get(), &data))
        return {};
    return taken(data);
}

QByteArray muxedWebp(int width, int height, const std::vector<QByteArray> &frames,
                     const std::vector<int> &delays, int loops)
{
    const std::unique_ptr<WebPMux, void (*)(WebPMux *)> mux(WebPMuxNew(), WebPMuxDelete);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QByteArray still = losslessWebp(width, height, frames[i]);
        WebPMuxFrameInfo frame{};
        frame.bitstream = {reinterpret_cast<const uint8_t *>(still.constData()),
                           std::size_t(still.size())};
        frame.duration = delays[i];
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        // The 1 makes the mux copy the bitstream, as `still` is gone at the end of this round. A
        // frame that failed to encode is empty and is refused here.
        if (WebPMuxPushFrame(mux.get(), &frame, 1) != WEBP_MUX_OK)
            return {};
    }
    WebPMuxAnimParams params{0xFFFFFFFF, loops};
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        return {};
    return taken(assembled);
}

QByteArray withWebpChunk(const QByteArray &webp, const char *fourcc, const QByteArray &chunk)
{
    const WebPData image{reinterpret_cast<const uint8_t *>(webp.constData()),
                         std::size_t(webp.size())};
    const std::unique_ptr<WebPMux, void (*)(WebPMux *)> mux(WebPMuxCreate(&image, 1),
                                                            WebPMuxDelete);
    const WebPData data{reinterpret_cast<const uint8_t *>(chunk.constData()),
                        std::size_t(chunk.size())};
    WebPData assembled;
    WebPDataInit(&assembled);
    // The mux is null if `webp` could not be parsed, so it is tested first. Setting a chunk
    // replaces one of the same name.
    if (!mux || WebPMuxSetChunk(mux.get(), fourcc, &data, 1) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        return {};
    return taken(assembled);
}

QByteArray linearIccProfile()
{
    // ICC's signed 16.16 fixed point. The cast truncates, so half a unit is added away from zero
    // first: 0.9642 becomes 63190.
    const auto fixed = [](double v) { return quint32(qint32(v * 65536.0 + (v < 0 ? -0.5 : 0.5))); };
    const auto xyz = [&](double x, double y, double z) {
        QByteArray tag("XYZ \0\0\0\0", 8);
        putBig32(tag, fixed(x));
        putBig32(tag, fixed(y));
        putBig32(tag, fixed(z));
        return tag;
    };
    // A curve with a single value is a gamma in 8.8 fixed point: 0x0100 is 1.0. The last two NULs
    // pad the tag to a multiple of four.
    const QByteArray curve("curv\0\0\0\0\0\0\0\x01\x01\0\0\0", 16);
    const QByteArray tags[] = {xyz(0.9642, 1.0, 0.8249), xyz(0.4361, 0.2225, 0.0139),
                               xyz(0.3851, 0.7169, 0.0971), xyz(0.1431, 0.0606, 0.7141), curve};
    const char *const names[] = {"wtpt", "rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"};
    // The three channels share one curve, so seven names point at five tags.
    const int tagOf[] = {0, 1, 2, 3, 4, 4, 4};
    // Header, tag count and seven table entries of 12 bytes: the tag data starts at 216, and its
    // 96 bytes bring the profile to 312.
    const quint32 tableEnd = 128 + 4 + 7 * 12;
    QByteArray body;
    std::vector<quint32> offsets;
    for (const QByteArray &tag : tags) {
        offsets.push_back(tableEnd + quint32(body.size()));
        body.append(tag);
    }
    QByteArray header;
    putBig32(header, tableEnd + quint32(body.size()));
    header.append(QByteArray(4, '\0'));
    putBig32(header, 0x02100000);
    header.append("mntrRGB XYZ ");
    header.append(QByteArray(12, '\0'));
    header.append("acsp");
    header.append(QByteArray(24, '\0'));
    putBig32(header, 0);
    putBig32(header, fixed(0.9642));
    putBig32(header, fixed(1.0));
    putBig32(header, fixed(0.8249));
    // 80 bytes are written by now; the rest of the fixed 128 is zero. The tag count must follow at
    // exactly that offset.
    header.append(QByteArray(128 - header.size(), '\0'));
    putBig32(header, 7);
    for (int i = 0; i < 7; ++i) {
        header.append(names[i]);
        putBig32(header, offsets[std::size_t(tagOf[i])]);
        putBig32(header, quint32(tags[tagOf[i]].size()));
    }
    return header + body;
}

QByteArray exifOrientation(int orientation, bool bigEndian)
{
    // Takes the highest byte first for big-endian: 0x0112 in two bytes is 01 12, or 12 01 the
    // other way.
    const auto put = [bigEndian](QByteArray &out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char(value >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    QByteArray tiff = bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    // The IFD follows these 8 bytes at once and has one entry. The result is bare TIFF, without
    // the "Exif" prefix that exifPayload() writes for JPEG.
    put(tiff, 8, 4);
    put(tiff, 1, 2);
    put(tiff, 0x0112, 2);
    put(tiff, 3, 2);
    put(tiff, 1, 4);
    // A SHORT sits in the first two bytes of its four-byte field in either byte order, so the
    // padding comes after it.
    put(tiff, quint32(orientation), 2);
    put(tiff, 0, 2);
    put(tiff, 0, 4);
    return tiff;
}
