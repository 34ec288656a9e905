/*
 * Encodes small JPEGs in memory with libjpeg and finds or cuts out the segments of finished ones.
 * jpegFixtures() fills in one JpegRecipe per case, takes marker payloads from exifPayload(),
 * iccSegments() or literals, and hands each recipe to makeJpeg(), which paints a synthetic picture
 * through sampleRow(). Nothing is cached or random, so a recipe encodes to the same bytes on every
 * call within a run. jpegSegments() walks the headers up to the first scan, and withoutSegments()
 * relies on the offsets it returns.
 */
#include "tests/jpegfixtures.h"
#include "tests/picturebuilders.h"

#include <QtEndian>

#include <cstdio>

#include <jpeglib.h>

namespace {

// `v` appended, big-endian as ICC writes it or little-endian as our EXIF.
template <typename T> void put(QByteArray &to, T v, bool little = false)
{
    char b[sizeof(T)];
    little ? qToLittleEndian(v, b) : qToBigEndian(v, b);
    to.append(b, sizeof(T));
}

void put16(QByteArray &to, quint16 v)
{
    put(to, v);
}

void put32(QByteArray &to, quint32 v)
{
    put(to, v);
}

void put16le(QByteArray &to, quint16 v)
{
    put(to, v, true);
}

void put32le(QByteArray &to, quint32 v)
{
    put(to, v, true);
}

// A gradient with a texture, so that every frequency has something to
// code: row `y`, `components` samples a pixel. `noise` carries on from row
// to row.
void sampleRow(const JpegRecipe &recipe, int y, quint32 &noise, QByteArray &row)
{
    row.resize(qsizetype(recipe.width) * recipe.components);
    for (int x = 0; x < recipe.width; ++x) {
        // The unsigned multiply wraps by definition, so the grain is the same sequence everywhere.
        // It advances once a pixel, whatever the number of components.
        noise = noise * 1103515245u + 12345u;
        // Five bits, 0 to 31, shifted to -16 to 15.
        const int grain = int((noise >> 16) & 31) - 16;
        const int wave = ((x / 4 + y / 3) % 2) * 40;
        const int values[4] = {x * 255 / recipe.width + grain, y * 255 / recipe.height + wave,
                               (x * y) % 256 + grain, 255 - x * 2};
        // The clamp matters at the edges: at x = 0 a grain of -16 would otherwise wrap to 240 as a
        // byte.
        for (int c = 0; c < recipe.components; ++c)
            row[qsizetype(x) * recipe.components + c] = char(qBound(0, values[c], 255));
    }
}

} // namespace

// The order of the calls is libjpeg's: error handler, create, destination, input format, defaults,
// overrides, start, markers, rows, finish. jpeg_set_defaults() resets the parameters, so an
// override placed before it would be lost.
QByteArray makeJpeg(const JpegRecipe &recipe)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The project's own pictures: libjpeg's own handler, which ends the
    // suite on a fault, is enough.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and a size of 0 libjpeg allocates the output itself and leaves its
    // release to the caller.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(recipe.width);
    info.image_height = JDIMENSION(recipe.height);
    info.input_components = recipe.components;
    info.in_color_space = recipe.components == 1   ? JCS_GRAYSCALE
                          : recipe.components == 4 ? JCS_CMYK
                                                   : JCS_RGB;
    jpeg_set_defaults(&info);
    // This sets the sampling factors of the components again, so it has to come before the
    // fullChroma step.
    if (recipe.space != JCS_UNKNOWN)
        jpeg_set_colorspace(&info, recipe.space);
    jpeg_set_quality(&info, recipe.quality, TRUE);
    // 4:2:0 comes from component 0 being sampled 2x2 against 1x1 for the chroma; lowering it to
    // 1x1 puts all three on the same grid.
    if (recipe.fullChroma) {
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    info.density_unit = 1;
    info.X_density = 300;
    info.Y_density = 300;
    info.arith_code = recipe.arithmetic ? TRUE : FALSE;
    // A script wins over `progressive`. libjpeg keeps the pointer rather than a copy, so the
    // recipe's vector must stay unchanged until the compression is finished.
    if (!recipe.script.empty()) {
        info.scan_info = recipe.script.data();
        info.num_scans = int(recipe.script.size());
    } else if (recipe.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only between the start and the first row. A payload may hold
    // at most 65533 bytes, as the 16-bit length counts its own two.
    for (const auto &[marker, payload] : recipe.markers) {
        jpeg_write_marker(&info, marker, reinterpret_cast<const JOCTET *>(payload.constData()),
                          unsigned(payload.size()));
    }
    quint32 noise = 12345;
    QByteArray row;
    // jpeg_write_scanlines() advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        sampleRow(recipe, int(info.next_scanline), noise, row);
        JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row.data())};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // `buffer` and `size` are final only after jpeg_finish_compress(). The bytes are copied here,
    // so libjpeg's allocation can be freed.
    QByteArray jpeg(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return jpeg;
}

QByteArray exifPayload(const QList<ExifEntry> &first, const QList<ExifEntry> &exif)
{
    // IFD0, then the EXIF IFD, then the rationals' values.
    const auto ifdSize = [](qsizetype n) { return quint32(2 + 12 * n + 4); };
    // The pointer to the EXIF IFD is an entry of IFD0 too, and has to be counted before any offset
    // is worked out.
    const qsizetype firstCount = first.size() + (exif.isEmpty() ? 0 : 1);
    // Offsets count from the TIFF header, not from "Exif". Three entries in `first` and two in
    // `exif` give IFD0 2 + 12 * 4 + 4 = 54 bytes, so the EXIF IFD is at 62 and the first rational
    // at 62 + 30 = 92.
    const quint32 exifAt = 8 + ifdSize(firstCount);
    quint32 valueAt = exifAt + (exif.isEmpty() ? 0 : ifdSize(exif.size()));
    QByteArray values;
    // `values` and `valueAt` are shared by both calls and advance together, so the EXIF IFD's
    // rationals follow those of IFD0.
    const auto entries = [&](QByteArray &to, const QList<ExifEntry> &list) {
        for (const ExifEntry &entry : list) {
            put16le(to, entry.tag);
            put16le(to, entry.type);
            put32le(to, 1);
            if (entry.type == 5) {
                put32le(to, valueAt);
                put32le(values, entry.value);
                put32le(values, entry.denominator);
                valueAt += 8;
            } else if (entry.type == 3) {
                // A SHORT fills the first two bytes of the four-byte value field; the zeros pad
                // the rest.
                put16le(to, quint16(entry.value));
                put16le(to, 0);
            } else {
                put32le(to, entry.value);
            }
        }
    };
    QByteArray tiff("Exif\0\0II*\0", 10);
    put32le(tiff, 8);
    put16le(tiff, quint16(firstCount));
    QByteArray body;
    entries(body, first);
    tiff += body;
    // TIFF wants the entries of an IFD in ascending order of tag. The pointer goes last, so
    // `first` should be sorted and stay below 0x8769.
    if (!exif.isEmpty()) {
        put16le(tiff, 0x8769);
        put16le(tiff, 4);
        put32le(tiff, 1);
        put32le(tiff, exifAt);
    }
    put32le(tiff, 0);
    if (!exif.isEmpty()) {
        put16le(tiff, quint16(exif.size()));
        QByteArray inner;
        entries(inner, exif);
        tiff += inner;
        put32le(tiff, 0);
    }
    return tiff + values;
}

QList<std::pair<int, QByteArray>> iccSegments(const QByteArray &profile, int parts)
{
    QList<std::pair<int, QByteArray>> segments;
    // Rounded up, so that the parts cover the whole profile: 312 bytes in two parts are 156 each.
    // mid() shortens the last slice where the division is uneven.
    const qsizetype step = (profile.size() + parts - 1) / parts;
    for (int i = 0; i < parts; ++i) {
        QByteArray payload("ICC_PROFILE\0", 12);
        // Parts are numbered from 1, and number and total take one byte each, so `parts` must be 1
        // to 255.
        payload.append(char(i + 1));
        payload.append(char(parts));
        payload += profile.mid(i * step, step);
        segments.append({JPEG_APP0 + 2, payload});
    }
    return segments;
}

QList<OptimizerFixture> jpegFixtures()
{
    QList<OptimizerFixture> fixtures;
    const auto add = [&fixtures](const char *name, const JpegRecipe &recipe, bool smaller = true) {
        // Empty types tell the suites to expect the picture itself back.
        const QByteArray type = smaller ? "jpeg" : "";
        fixtures.append({name, makeJpeg(recipe), type, type});
    };

    JpegRecipe orientation;
    orientation.markers = {{JPEG_APP0 + 1, exifPayload({{0x010F, 2, 0x006D6143}, {0x0112, 3, 6}})}};
    add("EXIF Orientation 6", orientation);

    JpegRecipe resolution;
    // 64 and 48 repeat the recipe's default width and height; change them together.
    resolution.markers = {
        {JPEG_APP0 + 1, exifPayload({{0x011A, 5, 144}, {0x011B, 5, 144}, {0x0128, 3, 2}},
                                    {{0xA002, 3, 64}, {0xA003, 3, 48}})}};
    add("EXIF resolution sets the displayed size", resolution);

    JpegRecipe icc;
    icc.markers = iccSegments(linearIccProfile(), 2);
    add("non-sRGB ICC profile in two parts", icc);

    JpegRecipe cmyk;
    cmyk.components = 4;
    cmyk.space = JCS_CMYK;
    add("CMYK with its Adobe marker", cmyk);
    // The samples handed in stay CMYK; libjpeg converts them to the space written.
    JpegRecipe ycck = cmyk;
    ycck.space = JCS_YCCK;
    add("YCCK with its Adobe marker", ycck);

    JpegRecipe rgb;
    rgb.space = JCS_RGB;
    rgb.fullChroma = true;
    add("RGB samples with an Adobe marker", rgb);

    JpegRecipe metadata;
    // The last two payloads contain NULs, so their lengths are given by hand: 29 + 12 = 41 and 14
    // + 12 = 26. Without them the data would end at the first NUL.
    metadata.markers = {
        {JPEG_COM, "a comment shows nothing"},
        {JPEG_APP0 + 1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)},
        {JPEG_APP0 + 13, QByteArray("Photoshop 3.0\0"
                                    "8BIM\4\4\0\0\0\0\0\0",
                                    26)},
    };
    add("comments, XMP and IPTC to drop", metadata);

    JpegRecipe progressive;
    progressive.progressive = true;
    add("progressive original", progressive);

    JpegRecipe subsampled;
    add("4:2:0 with JFIF density", subsampled);

    JpegRecipe gray;
    gray.components = 1;
    gray.quality = 80;
    add("gray", gray);

    // AC sent only to its second bit: libjpeg, as browsers, smooths what
    // is missing, which a complete rewrite would not. Only the proof keeps
    // it: without its comment, the rewrite is smaller.
    JpegRecipe incomplete;
    incomplete.markers = {{JPEG_COM, QByteArray(2000, 'c')}};
    // A progressive AC scan may carry one component only, hence three scans. Al = 1 holds back the
    // lowest bit, and no later scan refines it.
    for (int c = 0; c < 3; ++c) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = c;
        scan.Ss = 1;
        scan.Se = 63;
        scan.Al = 1;
        incomplete.script.push_back(scan);
    }
    // The zeroed Ss, Se, Ah and Al make this a DC scan at full precision, which may interleave the
    // components.
    jpeg_scan_info dc{};
    dc.comps_in_scan = 3;
    for (int c = 0; c < 3; ++c)
        dc.component_index[c] = c;
    // The DC scan goes in front, as libjpeg rejects a script that sends a component's AC before
    // its DC.
    incomplete.script.insert(incomplete.script.begin(), dc);
    add("progressive with its last bits never sent", incomplete, false);
    return fixtures;
}

// Encodes the whole list on each call; a suite that needs many of them does better to keep the
// list.
QByteArray jpegFixture(const QByteArray &name)
{
    for (const OptimizerFixture &row : jpegFixtures()) {
        if (row.name == name)
            return row.bytes;
    }
    return {};
}

QList<std::pair<qsizetype, int>> jpegSegments(const QByteArray &jpeg)
{
    QList<std::pair<qsizetype, int>> found;
    // Skips the two bytes of the start of image.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const int marker = quint8(jpeg[at + 1]);
        found.append({at, marker});
        if (marker == 0xDA)
            break;
        // The length counts itself but not the marker's two bytes: a segment at 2 stating 16 is
        // followed by one at 20.
        at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
    }
    return found;
}

QByteArray withoutSegments(const QByteArray &jpeg, int marker, int which)
{
    QList<qsizetype> starts;
    for (const auto &[at, found] : jpegSegments(jpeg)) {
        if (found == marker)
            starts << at;
    }
    QByteArray out = jpeg;
    // From the back, so that a removal leaves the earlier offsets valid in `out`. Lengths are read
    // from the untouched `jpeg`. `which` counts from 0 among the segments of this marker; one past
    // the last removes nothing.
    for (qsizetype i = starts.size() - 1; i >= 0; --i) {
        if (which < 0 || i == which)
            out.remove(starts[i], 2 + qFromBigEndian<quint16>(jpeg.constData() + starts[i] + 2));
    }
    return out;
}
