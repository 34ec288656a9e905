#include "optimizer/jpegoptimizer.h"

#include "forms/exif.h"
#include "optimizer/jpegreader.h"
#include "optimizer/jpegscansearch.h"
#include "optimizer/jpegwriter.h"

#include <cstring>

namespace {

constexpr QByteArrayView iccMarker = QByteArrayView("ICC_PROFILE\0", 12);
constexpr QByteArrayView adobeMarker = "Adobe";
constexpr QByteArrayView xmpMarker = QByteArrayView("http://ns.adobe.com/xap/1.0/\0", 29);

// A gain map shows the picture otherwise on an HDR screen, and lies in
// what a rewrite drops (the XMP and the second picture after EOI).
bool holdsGainMap(const JpegReader &reader)
{
    for (const QByteArrayView xmp : reader.segments(JPEG_APP0 + 1, xmpMarker)) {
        if (xmp.contains("hdrgm:"))
            return true;
    }
    return !reader.segments(JPEG_APP0 + 2, "urn:iso:std:iso:ts:21496:-1").isEmpty();
}

// What the rewrite carries of the original's markers: what decides how
// it shows, nothing else. libjpeg decides a picture's colour space from
// its JFIF and Adobe markers, else from its component IDs ('R', 'G', 'B'
// is RGB, anything else YCbCr); a CMYK picture is shown inverted where it
// has an Adobe marker.
JpegMarkers markersOf(const JpegReader &reader)
{
    JpegMarkers markers;
    const PictureLook &look = reader.look();
    if (look.orientation != 1 || !look.displayedSize.isEmpty()) {
        // The first APP1, which both Chromium and Firefox read.
        const QByteArrayView exif = reader.segments(JPEG_APP0 + 1, jpegExifMarker).first();
        markers.segments.append(
            {JPEG_APP0 + 1, jpegExifMarker.toByteArray() + browserExif(exif.sliced(6))});
    }
    for (const QByteArrayView part : reader.segments(JPEG_APP0 + 2, iccMarker))
        markers.segments.append({JPEG_APP0 + 2, part.toByteArray()});

    const jpeg_decompress_struct &info = *const_cast<JpegReader &>(reader).info();
    const bool rgbIds = info.num_components == 3 && info.comp_info[0].component_id == 'R' &&
                        info.comp_info[1].component_id == 'G' &&
                        info.comp_info[2].component_id == 'B';
    if (info.num_components == 4 || info.jpeg_color_space == JCS_RGB) {
        for (const QByteArrayView adobe : reader.segments(JPEG_APP0 + 14, adobeMarker))
            markers.segments.append({JPEG_APP0 + 14, adobe.toByteArray()});
    } else if (info.jpeg_color_space == JCS_YCbCr && rgbIds) {
        markers.jfif = true;
    }
    return markers;
}

// Whether `a` and `b` show the same: decoded alike, row by row, their
// samples and what their headers say of colour, orientation and size.
bool showTheSame(QByteArrayView a, QByteArrayView b, const OptimizeControl &control)
{
    JpegReader first(a, &control);
    JpegReader second(b, &control);
    if (!first.readHeader() || !second.readHeader() || !showsTheSame(first.look(), second.look()) ||
        !first.startSamples() || !second.startSamples() || first.rowBytes() != second.rowBytes())
        return false;
    QByteArray rowOfFirst(first.rowBytes(), Qt::Uninitialized);
    QByteArray rowOfSecond(second.rowBytes(), Qt::Uninitialized);
    for (quint32 y = 0; y < first.look().height; ++y) {
        if (!first.readRow(reinterpret_cast<uchar *>(rowOfFirst.data())) ||
            !second.readRow(reinterpret_cast<uchar *>(rowOfSecond.data())) ||
            std::memcmp(rowOfFirst.constData(), rowOfSecond.constData(),
                        std::size_t(rowOfFirst.size())) != 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<PictureLook> decodeJpeg(QByteArrayView jpeg, KeptReason *why)
{
    const auto refuse = [why](KeptReason reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    JpegReader reader(jpeg);
    if (!reader.readHeader())
        return refuse(reader.failure());
    PictureLook look = reader.look();
    const qint64 samples = look.pixelCount() * 4;
    // A progressive picture is decoded from a whole copy of its coefficients.
    const qint64 held = samples + (reader.info()->progressive_mode ? reader.coefficientBytes() : 0);
    if (held > largestDecodedBytes)
        return refuse(KeptReason::TooMuchMemory);
    if (!reader.startSamples())
        return refuse(reader.failure());
    LookFrame frame;
    frame.rgba = QByteArray(samples, Qt::Uninitialized);
    const qsizetype rowBytes = reader.rowBytes();
    for (quint32 y = 0; y < look.height; ++y) {
        if (!reader.readRow(reinterpret_cast<uchar *>(frame.rgba.data()) + y * rowBytes))
            return refuse(reader.failure());
    }
    look.frames.push_back(std::move(frame));
    return look;
}

FormatResult optimizeJpeg(QByteArrayView jpeg, const OptimizeControl &control)
{
    std::optional<QByteArray> best;
    {
        JpegReader reader(jpeg, &control);
        if (!reader.readHeader())
            return FormatResult::kept(reader.failure());
        if (holdsGainMap(reader))
            return FormatResult::kept(KeptReason::CannotVerify);
        // The original's coefficients while it is rewritten, and then, to
        // prove the result, both decoded at once, each of which may take
        // as much when it is progressive.
        if (2 * reader.coefficientBytes() > largestDecodedBytes)
            return FormatResult::kept(KeptReason::TooMuchMemory);
        jvirt_barray_ptr *coefficients = reader.readCoefficients();
        if (!coefficients)
            return FormatResult::kept(reader.failure());
        control.report(0.1);
        best = smallestJpeg(reader, coefficients, markersOf(reader), control.part(0.1, 0.8));
    }
    if (control.isCancelled())
        return FormatResult::kept(KeptReason::Cancelled);
    if (!best || best->size() >= jpeg.size())
        return FormatResult::kept(KeptReason::NotSmaller);
    const bool same = showTheSame(jpeg, *best, control);
    control.report(1);
    if (control.isCancelled())
        return FormatResult::kept(KeptReason::Cancelled);
    if (!same)
        return FormatResult::kept(KeptReason::NotSmaller);
    return FormatResult::made(*std::move(best));
}
