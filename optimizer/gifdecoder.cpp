#include "optimizer/gifoptimizer.h"
#include "optimizer/gifreader.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>

// What browsers show of a GIF, read with giflib's record-by-record API so
// that every size is checked before anything is allocated for it. Where
// Chromium and Firefox are known to show a file differently (a first frame
// larger than the screen, which Firefox grows the canvas to; disposal
// values past 3; pixels naming no colour; an ICC profile, which only some
// read), the file is refused rather than guessed at: its result is then
// the original.

namespace {

struct Input
{
    QByteArrayView bytes;
    qsizetype at = 0;
};

int readInput(GifFileType *gif, GifByteType *into, int length)
{
    auto *input = static_cast<Input *>(gif->UserData);
    const qsizetype left = input->bytes.size() - input->at;
    const int n = int(std::min<qsizetype>(left, length));
    if (n > 0)
        std::memcpy(into, input->bytes.data() + input->at, std::size_t(n));
    input->at += n;
    return n;
}

struct CloseGif
{
    void operator()(GifFileType *gif) const { DGifCloseFile(gif, nullptr); }
};

enum class Disposal { Keep, Clear, Restore };

struct Control
{
    int transparent = -1;
    quint16 delay = 0;
    Disposal disposal = Disposal::Keep;
};

// A frame's rows in the order an interlaced frame stores them.
std::vector<int> rowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(std::size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr int starts[] = {0, 4, 2, 1};
    static constexpr int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = starts[pass]; y < height; y += steps[pass])
            rows.push_back(y);
    }
    return rows;
}

// How many frames the file holds, read without decompressing any: the
// canvas each will take is known before the first is allocated. -1 when
// the records cannot be read.
qint64 countFrames(QByteArrayView bytes)
{
    Input input{bytes, 0};
    int error = 0;
    const std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&input, readInput, &error));
    if (!gif)
        return -1;
    qint64 frames = 0;
    for (;;) {
        if (input.at == input.bytes.size() && frames > 0)
            return frames;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return -1;
        GifByteType *block = nullptr;
        if (type == TERMINATE_RECORD_TYPE) {
            return frames;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            int codeSize = 0;
            if (DGifGetImageDesc(gif.get()) != GIF_OK ||
                DGifGetCode(gif.get(), &codeSize, &block) != GIF_OK)
                return -1;
            ++frames;
            while (block) {
                if (DGifGetCodeNext(gif.get(), &block) != GIF_OK)
                    return -1;
            }
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK)
                return -1;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
                    return -1;
            }
        } else {
            return -1;
        }
    }
}

class GifReader
{
public:
    GifReader(QByteArrayView bytes, std::vector<quint32> *paletteOrder)
        : input{bytes, 0}
        , paletteOrder(paletteOrder)
    {}

    std::optional<PictureLook> read(KeptReason *why);

private:
    std::optional<PictureLook> refuse(KeptReason reason, KeptReason *why)
    {
        if (why)
            *why = reason;
        return std::nullopt;
    }
    bool readExtension(int code, GifByteType *first, KeptReason &why);
    bool readFrame(KeptReason &why);

    Input input;
    std::vector<quint32> *paletteOrder;
    std::unique_ptr<GifFileType, CloseGif> gif;
    PictureLook look;
    QByteArray canvas;
    std::optional<Control> pending;
    std::optional<quint16> loops;
    bool gif87 = false;
};

bool GifReader::readExtension(int code, GifByteType *first, KeptReason &why)
{
    const auto next = [this](GifByteType *&block) {
        return DGifGetExtensionNext(gif.get(), &block) == GIF_OK;
    };
    if (code == GRAPHICS_EXT_FUNC_CODE) {
        // Two before one frame: which one counts is each browser's choice.
        if (pending || !first || first[0] < 4) {
            why = KeptReason::CannotVerify;
            return false;
        }
        Control control;
        const int method = (first[1] >> 2) & 7;
        if (method > 3) {
            why = KeptReason::CannotVerify;
            return false;
        }
        control.disposal = method == 2   ? Disposal::Clear
                           : method == 3 ? Disposal::Restore
                                         : Disposal::Keep;
        control.delay = quint16(first[2] | (first[3] << 8));
        if (first[1] & 1)
            control.transparent = first[4];
        pending = control;
    } else if (code == APPLICATION_EXT_FUNC_CODE && first && first[0] == 11) {
        const QByteArrayView name(reinterpret_cast<const char *>(first + 1), 11);
        if (name == "NETSCAPE2.0") {
            // A loop count after the first frame, or twice, is read by some
            // browsers and not by others.
            if (loops || !look.frames.empty()) {
                why = KeptReason::CannotVerify;
                return false;
            }
            GifByteType *block = nullptr;
            if (!next(block))
                return false;
            while (block) {
                if (block[0] >= 3 && block[1] == 1)
                    loops = quint16(block[2] | (block[3] << 8));
                if (!next(block))
                    return false;
            }
            if (!loops) {
                why = KeptReason::CannotVerify;
                return false;
            }
            return true;
        }
        // Colour or a loop count read by some browsers only.
        if (name == "ICCRGBG1012" || name == "ANIMEXTS1.0") {
            why = KeptReason::CannotVerify;
            return false;
        }
    } else if (code == PLAINTEXT_EXT_FUNC_CODE) {
        // It takes the control before it, which browsers then may or may
        // not give the next frame.
        why = KeptReason::CannotVerify;
        return false;
    }
    GifByteType *block = first;
    while (block) {
        if (!next(block))
            return false;
    }
    return true;
}

bool GifReader::readFrame(KeptReason &why)
{
    if (DGifGetImageDesc(gif.get()) != GIF_OK)
        return false;
    // The byte giflib has just read is the frame's LZW code size.
    const int codeSize = input.at > 0 ? quint8(input.bytes[input.at - 1]) : 0;
    const GifImageDesc &desc = gif->Image;
    const qint64 left = desc.Left, top = desc.Top, width = desc.Width, height = desc.Height;
    const bool first = look.frames.empty();
    const bool larger = width > look.width || height > look.height;
    const bool covers = left == 0 && top == 0 && width == look.width && height == look.height;
    // Both clip a frame to the screen, but Firefox grows the canvas to a
    // first frame larger than the screen, and to any first frame of a
    // GIF87a; and gives an empty frame the screen's size.
    if (width == 0 || height == 0 || (first && larger) || (gif87 && first && !covers) ||
        codeSize < 2) {
        why = KeptReason::CannotVerify;
        return false;
    }
    const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) {
        why = KeptReason::CannotVerify;
        return false;
    }
    const Control control = pending.value_or(Control{});
    pending.reset();

    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    std::vector<bool> used(paletteOrder ? 256 : 0);
    const QByteArray before = control.disposal == Disposal::Restore ? canvas : QByteArray();
    char *pixels = canvas.data();
    for (const int y : rowOrder(int(height), desc.Interlace)) {
        if (DGifGetLine(gif.get(), line.data(), int(width)) != GIF_OK) {
            why = KeptReason::Unreadable;
            return false;
        }
        const bool shown = top + y < look.height;
        char *row = shown ? pixels + ((top + y) * qint64(look.width) + left) * 4 : nullptr;
        for (qint64 x = 0; x < width; ++x) {
            const int index = line[std::size_t(x)];
            if (index == control.transparent)
                continue;
            // Browsers differ on a pixel that names no colour.
            if (index >= map->ColorCount) {
                why = KeptReason::CannotVerify;
                return false;
            }
            if (!shown || left + x >= look.width)
                continue;
            if (paletteOrder)
                used[std::size_t(index)] = true;
            const GifColorType &colour = map->Colors[index];
            char *p = row + x * 4;
            p[0] = char(colour.Red);
            p[1] = char(colour.Green);
            p[2] = char(colour.Blue);
            p[3] = char(0xFF);
        }
    }
    for (std::size_t index = 0; index < used.size(); ++index) {
        if (used[index]) {
            const GifColorType &c = map->Colors[index];
            paletteOrder->push_back(0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue);
        }
    }
    LookFrame frame;
    frame.rgba = canvas;
    frame.delayNumerator = control.delay;
    frame.delayDenominator = 100;
    look.frames.push_back(std::move(frame));

    if (control.disposal == Disposal::Restore) {
        canvas = before;
    } else if (control.disposal == Disposal::Clear) {
        // The frame now shares the canvas: write into a copy of its own.
        char *cleared = canvas.data();
        const qint64 bottom = std::min<qint64>(top + height, look.height);
        const qint64 right = std::min<qint64>(left + width, look.width);
        for (qint64 y = top; y < bottom; ++y) {
            if (left < right)
                std::memset(cleared + (y * look.width + left) * 4, 0,
                            std::size_t(right - left) * 4);
        }
    }
    return true;
}

std::optional<PictureLook> GifReader::read(KeptReason *why)
{
    if (input.bytes.size() < 13 || !input.bytes.startsWith("GIF8"))
        return refuse(KeptReason::Unreadable, why);
    gif87 = input.bytes.startsWith("GIF87a");
    int error = 0;
    gif.reset(DGifOpen(&input, readInput, &error));
    if (!gif)
        return refuse(KeptReason::Unreadable, why);
    look.width = quint32(gif->SWidth);
    look.height = quint32(gif->SHeight);
    if (look.width == 0 || look.height == 0)
        return refuse(KeptReason::CannotVerify, why);
    if (look.pixelCount() > largestPixelCount)
        return refuse(KeptReason::TooManyPixels, why);
    const qint64 frames = countFrames(input.bytes);
    if (frames <= 0)
        return refuse(KeptReason::Unreadable, why);
    // Each frame is a whole canvas in the look.
    if (frames * (look.pixelCount() * 4 + 64) > largestDecodedBytes)
        return refuse(KeptReason::TooMuchMemory, why);
    canvas = QByteArray(look.pixelCount() * 4, '\0');

    KeptReason failure = KeptReason::Unreadable;
    for (;;) {
        // A file that ends after a whole frame, with no trailer, shows
        // what it has.
        if (input.at == input.bytes.size() && !look.frames.empty())
            break;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
            return refuse(failure, why);
        if (type == TERMINATE_RECORD_TYPE)
            break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (!readFrame(failure))
                return refuse(failure, why);
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *first = nullptr;
            if (DGifGetExtension(gif.get(), &code, &first) != GIF_OK ||
                !readExtension(code, first, failure))
                return refuse(failure, why);
        } else {
            return refuse(KeptReason::Unreadable, why);
        }
    }
    if (look.frames.empty())
        return refuse(KeptReason::Unreadable, why);
    look.animated = look.frames.size() > 1;
    if (look.animated) {
        // No loop extension plays once; NETSCAPE's 0 forever, n n + 1 times.
        look.loopCount = !loops ? 1 : *loops == 0 ? 0 : quint32(*loops) + 1;
    } else {
        look.frames.front().delayNumerator = 0;
        look.frames.front().delayDenominator = 1;
    }
    if (why)
        *why = KeptReason::None;
    return look;
}

} // namespace

std::optional<PictureLook> readGif(QByteArrayView gif, KeptReason *why,
                                   std::vector<quint32> *paletteOrder)
{
    return GifReader(gif, paletteOrder).read(why);
}

std::optional<PictureLook> decodeGif(QByteArrayView gif, KeptReason *why)
{
    return readGif(gif, why, nullptr);
}
