#include "optimizer/webpoptimizer.h"
#include "optimizer/webpparts.h"

#include "forms/exif.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

// What browsers show of a WebP: a still picture decoded whole, an
// animation composed frame by frame by libwebp's own WebPAnimDecoder (on a
// transparent canvas: browsers ignore the stated background), the ICC
// profile of its chunk.
//
// EXIF: neither Chromium's nor Firefox's WebP decoder reads it, but a
// result that dropped an orientation or a size some other reader applies
// would be a guess; the look keeps what EXIF states, so that only a WebP
// that carries the same EXIF facts can stand for one.

namespace {

struct DeleteDemuxer
{
    void operator()(WebPDemuxer *demuxer) const { WebPDemuxDelete(demuxer); }
};

struct DeleteAnimDecoder
{
    void operator()(WebPAnimDecoder *decoder) const { WebPAnimDecoderDelete(decoder); }
};

std::nullopt_t refuse(KeptReason reason, KeptReason *why)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

// Whether every frame is lossless (VP8L); a VP8 frame, with or without
// its ALPH chunk, is lossy.
bool allLossless(const WebPDemuxer *demuxer)
{
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demuxer, 1, &frame))
        return false;
    bool lossless = true;
    do {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &features) !=
                VP8_STATUS_OK ||
            features.format != 2)
            lossless = false;
    } while (lossless && WebPDemuxNextFrame(&frame));
    WebPDemuxReleaseIterator(&frame);
    return lossless;
}

std::optional<QByteArray> chunk(const WebPDemuxer *demuxer, const char *fourcc)
{
    WebPChunkIterator found;
    if (!WebPDemuxGetChunk(demuxer, fourcc, 1, &found))
        return std::nullopt;
    QByteArray bytes(reinterpret_cast<const char *>(found.chunk.bytes),
                     qsizetype(found.chunk.size));
    WebPDemuxReleaseChunkIterator(&found);
    return bytes;
}

quint32 le24(QByteArrayView bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16;
}

// The pixels the first chunk's header states (VP8X's canvas, VP8L's or
// VP8's frame), read before libwebp is given the file: it reads no further
// than a header either, and tells less of it. 0 when it states none.
qint64 promisedPixels(QByteArrayView webp)
{
    if (webp.size() < 25 || !webp.startsWith("RIFF") || webp.sliced(8, 4) != "WEBP")
        return 0;
    const QByteArrayView chunk = webp.sliced(12, 4);
    if (chunk == "VP8L" && uchar(webp[20]) == 0x2F) {
        const quint32 bits = le24(webp, 21) | quint32(uchar(webp[24])) << 24;
        return qint64((bits & 0x3FFF) + 1) * (((bits >> 14) & 0x3FFF) + 1);
    }
    if (webp.size() < 30)
        return 0;
    if (chunk == "VP8X")
        return (qint64(le24(webp, 24)) + 1) * (qint64(le24(webp, 27)) + 1);
    if (chunk == "VP8 ")
        return qint64(le24(webp, 26) & 0x3FFF) * (le24(webp, 28) & 0x3FFF);
    return 0;
}

} // namespace

std::optional<WebpFile> readWebp(QByteArrayView webp, KeptReason *why, bool losslessOnly)
{
    const WebPData data{reinterpret_cast<const uint8_t *>(webp.data()), std::size_t(webp.size())};
    // The header's promise first, whether or not the rest is there.
    if (promisedPixels(webp) > largestPixelCount)
        return refuse(KeptReason::TooManyPixels, why);
    // A file cut short is refused, not shown in part.
    const std::unique_ptr<WebPDemuxer, DeleteDemuxer> demuxer(WebPDemux(&data));
    if (!demuxer)
        return refuse(KeptReason::Unreadable, why);
    WebpFile file;
    PictureLook &look = file.look;
    look.width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
    look.height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
    look.premultiplied = PictureLook::Premultiplied::ByLibwebp;
    const quint32 flags = WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS);
    const quint32 frames = WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT);
    if (look.width == 0 || look.height == 0 || frames == 0) {
        return refuse(KeptReason::Unreadable, why);
    }
    if (look.pixelCount() > largestPixelCount) {
        return refuse(KeptReason::TooManyPixels, why);
    }
    if (look.pixelCount() * 4 * frames > largestDecodedBytes) {
        return refuse(KeptReason::TooMuchMemory, why);
    }
    file.lossless = allLossless(demuxer.get());
    if (losslessOnly && !file.lossless)
        return refuse(KeptReason::Lossy, why);
    file.iccProfile = chunk(demuxer.get(), "ICCP");
    file.exif = chunk(demuxer.get(), "EXIF");
    // libwebp's demuxer, as browsers call it, gives the profile only where
    // the flags say it is there.
    look.colour.iccProfile = file.iccProfile;
    if (file.exif) {
        const ExifFacts facts = readExif(*file.exif);
        look.orientation = facts.orientation;
        look.displayedSize = facts.displayedSizeKey();
    }

    if (!(flags & ANIMATION_FLAG)) {
        WebPDecoderConfig config;
        if (!WebPInitDecoderConfig(&config)) {
            return refuse(KeptReason::Unreadable, why);
        }
        QByteArray rgba(look.pixelCount() * 4, Qt::Uninitialized);
        config.output.colorspace = MODE_RGBA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = reinterpret_cast<uint8_t *>(rgba.data());
        config.output.u.RGBA.stride = int(look.width) * 4;
        config.output.u.RGBA.size = std::size_t(rgba.size());
        const VP8StatusCode status = WebPDecode(data.bytes, data.size, &config);
        WebPFreeDecBuffer(&config.output);
        if (status != VP8_STATUS_OK || config.input.width != int(look.width) ||
            config.input.height != int(look.height)) {
            return refuse(KeptReason::Unreadable, why);
        }
        look.frames.push_back({rgba, 0, 1});
        if (why)
            *why = KeptReason::None;
        return file;
    }

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return refuse(KeptReason::Unreadable, why);
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, DeleteAnimDecoder> decoder(
        WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
        return refuse(KeptReason::Unreadable, why);
    }
    file.background = info.bgcolor;
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t *canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || timestamp < previous) {
            return refuse(KeptReason::Unreadable, why);
        }
        LookFrame frame;
        frame.rgba = QByteArray(reinterpret_cast<const char *>(canvas), look.pixelCount() * 4);
        frame.delayNumerator = quint32(timestamp - previous);
        frame.delayDenominator = 1000;
        look.frames.push_back(std::move(frame));
        previous = timestamp;
    }
    if (look.frames.size() != frames) {
        return refuse(KeptReason::Unreadable, why);
    }
    // One frame shows as a still picture, however it is stored.
    look.animated = frames > 1;
    if (look.animated) {
        look.loopCount = info.loop_count;
    } else {
        look.frames.front().delayNumerator = 0;
        look.frames.front().delayDenominator = 1;
    }
    if (why)
        *why = KeptReason::None;
    return file;
}

std::optional<PictureLook> decodeWebp(QByteArrayView webp, KeptReason *why)
{
    std::optional<WebpFile> file = readWebp(webp, why);
    if (!file)
        return std::nullopt;
    return std::move(file->look);
}
