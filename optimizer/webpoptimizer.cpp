#include "optimizer/webpoptimizer.h"

#include "optimizer/webpparts.h"

#include <QElapsedTimer>

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

// Lossless WebP through libwebp's advanced API: `exact`, so that not even
// a transparent pixel's colour is changed, at the effort the picture's size
// allows. The ICC profile goes into its chunk by libwebpmux, and so does
// EXIF where it states an orientation or a size; nothing else is carried.

namespace {

// WebP's limit on a side.
constexpr quint32 largestSide = 16383;

int keepGoing(int, const WebPPicture *picture)
{
    const auto *control = static_cast<const OptimizeControl *>(picture->user_data);
    return control->isCancelled() ? 0 : 1;
}

struct Picture
{
    WebPPicture picture;
    Picture() { WebPPictureInit(&picture); }
    ~Picture() { WebPPictureFree(&picture); }
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
};

struct Memory
{
    WebPMemoryWriter writer;
    Memory() { WebPMemoryWriterInit(&writer); }
    ~Memory() { WebPMemoryWriterClear(&writer); }
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;
};

struct DeleteMux
{
    void operator()(WebPMux *mux) const { WebPMuxDelete(mux); }
};

struct DeleteAnimEncoder
{
    void operator()(WebPAnimEncoder *encoder) const { WebPAnimEncoderDelete(encoder); }
};

// libwebp's lossless levels, 0 to 9 as cwebp's -z: 9 the smallest and
// slowest. A large picture takes a lower one, so that a batch of
// screenshots stays a matter of seconds.
int levelFor(qint64 pixels)
{
    if (pixels <= 512 * 512)
        return 9;
    if (pixels <= 2048 * 2048)
        return 7;
    return 5;
}

bool configure(WebPConfig &config, int level)
{
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, level))
        return false;
    config.exact = 1;
    return WebPValidateConfig(&config) != 0;
}

bool importFrame(WebPPicture &picture, const PictureLook &look, const QByteArray &rgba,
                 const OptimizeControl &control)
{
    picture.use_argb = 1;
    picture.width = int(look.width);
    picture.height = int(look.height);
    picture.progress_hook = keepGoing;
    picture.user_data = const_cast<OptimizeControl *>(&control);
    return WebPPictureImportRGBA(&picture, reinterpret_cast<const uint8_t *>(rgba.constData()),
                                 int(look.width) * 4) != 0;
}

std::optional<QByteArray> encodeStill(const PictureLook &look, int level,
                                      const OptimizeControl &control)
{
    WebPConfig config;
    Picture picture;
    Memory memory;
    if (!configure(config, level) ||
        !importFrame(picture.picture, look, look.frames.front().rgba, control))
        return std::nullopt;
    picture.picture.writer = WebPMemoryWrite;
    picture.picture.custom_ptr = &memory.writer;
    if (!WebPEncode(&config, &picture.picture))
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(memory.writer.mem),
                      qsizetype(memory.writer.size));
}

std::optional<QByteArray> encodeAnimation(const PictureLook &look, quint32 background, int level,
                                          const OptimizeControl &control)
{
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !configure(config, level))
        return std::nullopt;
    options.anim_params.loop_count = int(look.loopCount);
    options.anim_params.bgcolor = background;
    options.minimize_size = 1;
    options.allow_mixed = 0;
    const std::unique_ptr<WebPAnimEncoder, DeleteAnimEncoder> encoder(
        WebPAnimEncoderNew(int(look.width), int(look.height), &options));
    if (!encoder)
        return std::nullopt;
    qint64 timestamp = 0;
    for (std::size_t i = 0; i < look.frames.size(); ++i) {
        const LookFrame &frame = look.frames[i];
        if (control.isCancelled() || frame.delayDenominator != 1000)
            return std::nullopt;
        Picture picture;
        if (!importFrame(picture.picture, look, frame.rgba, control) ||
            !WebPAnimEncoderAdd(encoder.get(), &picture.picture, int(timestamp), &config))
            return std::nullopt;
        timestamp += frame.delayNumerator;
        if (timestamp > std::numeric_limits<int>::max())
            return std::nullopt;
        control.report(double(i + 1) / double(look.frames.size()));
    }
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, int(timestamp), nullptr))
        return std::nullopt;
    WebPData assembled;
    WebPDataInit(&assembled);
    if (!WebPAnimEncoderAssemble(encoder.get(), &assembled))
        return std::nullopt;
    QByteArray bytes(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return bytes;
}

// `webp` with the chunks that decide how it shows.
std::optional<QByteArray> withChunks(const QByteArray &webp, const std::optional<QByteArray> &icc,
                                     const std::optional<QByteArray> &exif)
{
    if (!icc && !exif)
        return webp;
    const WebPData data{reinterpret_cast<const uint8_t *>(webp.constData()),
                        std::size_t(webp.size())};
    const std::unique_ptr<WebPMux, DeleteMux> mux(WebPMuxCreate(&data, 1));
    if (!mux)
        return std::nullopt;
    for (const auto &[fourcc, bytes] : {std::pair("ICCP", &icc), std::pair("EXIF", &exif)}) {
        if (!*bytes)
            continue;
        const WebPData chunk{reinterpret_cast<const uint8_t *>((*bytes)->constData()),
                             std::size_t((*bytes)->size())};
        if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK)
            return std::nullopt;
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
        return std::nullopt;
    QByteArray bytes(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return bytes;
}

// The look with every fully transparent pixel's colour made black: it
// shows nowhere, and one colour compresses better than many. None when
// there is no such pixel.
std::optional<PictureLook> clearedLook(const PictureLook &look)
{
    PictureLook cleared = look;
    bool changed = false;
    for (LookFrame &frame : cleared.frames) {
        const char *p = frame.rgba.constData();
        const qsizetype size = frame.rgba.size();
        for (qsizetype at = 0; at < size; at += 4) {
            if (p[at + 3] == 0 && (p[at] || p[at + 1] || p[at + 2])) {
                char *q = frame.rgba.data();
                for (; at < size; at += 4) {
                    if (q[at + 3] == 0)
                        q[at] = q[at + 1] = q[at + 2] = 0;
                }
                changed = true;
                break;
            }
        }
    }
    if (!changed)
        return std::nullopt;
    return cleared;
}

// A picture past the strongest level's size is given it too when the
// level it takes ran quickly: level 9 halves some screenshots and
// wallpapers against 7 for a second's work, and costs a photograph eight to
// ten times its level 7's time (bench/README.md).
constexpr qint64 strongestTriedUpTo = qint64(16) << 20;
constexpr qint64 strongestBudgetMs = 4000;
constexpr int strongestSlowdown = 10;

std::optional<QByteArray> encodeStillSmallest(const PictureLook &look,
                                              const OptimizeControl &control)
{
    const int level = levelFor(look.pixelCount());
    QElapsedTimer timer;
    timer.start();
    std::optional<QByteArray> best = encodeStill(look, level, control);
    if (!best || level == 9 || control.isCancelled() || look.pixelCount() > strongestTriedUpTo ||
        timer.elapsed() * strongestSlowdown > strongestBudgetMs)
        return best;
    const std::optional<QByteArray> strongest = encodeStill(look, 9, control);
    if (strongest && strongest->size() < best->size())
        best = strongest;
    return best;
}

// The levels tried: a small picture can afford a second, which now and
// then beats the strongest.
std::vector<int> levelsFor(qint64 pixels)
{
    if (pixels <= 512 * 512)
        return {9, 6};
    return {levelFor(pixels)};
}

bool fitsWebp(const PictureLook &look)
{
    return look.width > 0 && look.height > 0 && look.width <= largestSide &&
           look.height <= largestSide && look.bitsPerSample == 8 && !look.frames.empty();
}

} // namespace

FormatResult optimizeWebp(QByteArrayView webp, const OptimizeControl &control)
{
    KeptReason why = KeptReason::None;
    std::optional<WebpFile> file = readWebp(webp, &why, true);
    if (!file)
        return FormatResult::kept(why);
    PictureLook &look = file->look;
    if (!fitsWebp(look))
        return FormatResult::kept(KeptReason::CannotVerify);
    // EXIF that states nothing a reader lays the picture out by shows nothing.
    const bool exifShows = look.orientation != 1 || !look.displayedSize.isEmpty();
    const std::optional<QByteArray> exif = exifShows ? file->exif : std::nullopt;

    const qint64 pixels = look.pixelCount() * qint64(look.frames.size());
    const std::optional<PictureLook> cleared = clearedLook(look);
    std::vector<const PictureLook *> looks{&look};
    if (cleared)
        looks.push_back(&*cleared);
    const bool animation = look.frames.size() > 1;
    // An animation's frames take long enough at one level.
    const std::vector<int> levels =
        animation ? std::vector<int>{levelFor(pixels)} : levelsFor(pixels);
    std::optional<QByteArray> best;
    bool anyProven = false;
    std::size_t tried = 0;
    const std::size_t trials = looks.size() * levels.size();
    // An animation's frames tell their progress within the trial's share.
    OptimizeControl step = control;
    if (control.progress) {
        step.progress = [&control, &tried, trials](double done) {
            control.report((double(tried) + done) / double(trials));
        };
    }
    for (const PictureLook *trial : looks) {
        for (const int level : levels) {
            const std::optional<QByteArray> encoded =
                animation ? encodeAnimation(*trial, file->background, level, step)
                          : encodeStill(*trial, level, step);
            if (control.isCancelled())
                return FormatResult::kept(KeptReason::Cancelled);
            control.report(double(++tried) / double(trials));
            const std::optional<QByteArray> made =
                encoded ? withChunks(*encoded, file->iccProfile, exif) : std::nullopt;
            if (!made)
                continue;
            const std::optional<PictureLook> back = decodeWebp(*made);
            if (!back || !showsTheSame(look, *back))
                continue;
            anyProven = true;
            if (made->size() < webp.size() && (!best || made->size() < best->size()))
                best = made;
        }
    }
    if (best)
        return FormatResult::made(*best);
    // An animation none of whose encodings showed the same is left whole.
    return FormatResult::kept(animation && !anyProven ? KeptReason::Animation
                                                      : KeptReason::NotSmaller);
}

std::optional<QByteArray> encodeLosslessWebp(const PictureLook &original,
                                             const OptimizeControl &control)
{
    PictureLook look = original;
    look.reduceExactDepth();
    if (look.animated || look.frames.size() != 1 || !fitsWebp(look))
        return std::nullopt;
    // WebP applies no orientation and no EXIF size, and states colour only
    // as an ICC profile; a PNG's sRGB chunk beside a profile is read first
    // by some browsers and last by others.
    const PictureColour &colour = look.colour;
    const bool colourFits = !colour.gamma && !colour.chromaticities && !colour.cicp &&
                            !colour.adobeTransform && !(colour.iccProfile && colour.srgbIntent);
    if (!colourFits || look.orientation != 1 || !look.displayedSize.isEmpty())
        return std::nullopt;
    // A WebP's partly transparent pixels are premultiplied otherwise than
    // another type's: such a picture would not draw alike.
    if (look.premultiplied != PictureLook::Premultiplied::ByLibwebp && look.hasPartialAlpha())
        return std::nullopt;
    const std::optional<PictureLook> cleared = clearedLook(look);
    const std::optional<QByteArray> encoded =
        encodeStillSmallest(cleared ? *cleared : look, control);
    if (!encoded || control.isCancelled())
        return std::nullopt;
    return withChunks(*encoded, colour.iccProfile, std::nullopt);
}
