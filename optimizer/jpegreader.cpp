/*
 * Turns libjpeg's error, warning and progress callbacks into a KeptReason and a jump back, and
 * reads a JPEG through them. A JpegReader goes from readHeader, which enforces the limits and
 * collects what decides how the picture shows, to either readCoefficients, or startSamples and
 * then readRow row by row. These libjpeg calls run as steps of JpegGuard::run, so a failure comes
 * back as false or null, with its reason in failure().
 */
#include "optimizer/jpegreader.h"

#include "forms/exif.h"

#include <cstdlib>

JpegGuard::JpegGuard(const OptimizeControl *control, void *owner)
    : m_control(control)
    , m_owner(owner)
{
    // Fills in the whole handler table, so the replacements below must come after it.
    jpeg_std_error(&m_error);
    m_error.error_exit = errorExit;
    m_error.emit_message = emitMessage;
    m_progress.progress_monitor = progressed;
}

void JpegGuard::attach(j_common_ptr object)
{
    object->err = &m_error;
    // The callbacks get the libjpeg object alone and find the guard through this field. Creating
    // the object clears its other fields but keeps err and client_data.
    object->client_data = this;
}

void JpegGuard::watch(j_common_ptr object)
{
    object->progress = &m_progress;
    // What one picture may hold, told to libjpeg too: past it, it fails
    // rather than allocates.
    object->mem->max_memory_to_use = long(largestDecodedBytes);
}

// Valid only while a run is on the stack, since m_jump refers to that call's frame. The jump skips
// destructors on its way.
void JpegGuard::fail(KeptReason reason)
{
    m_failure = reason;
    std::longjmp(m_jump, 1);
}

void JpegGuard::errorExit(j_common_ptr object)
{
    auto *guard = static_cast<JpegGuard *>(object->client_data);
    switch (object->err->msg_code) {
    case JERR_SOF_UNSUPPORTED:
    case JERR_BAD_PRECISION:
        guard->fail(KeptReason::UnsupportedType);
    // Over 65,500 a side.
    case JERR_IMAGE_TOO_BIG:
        guard->fail(KeptReason::TooManyPixels);
    case JERR_OUT_OF_MEMORY:
    // Arrays that outgrow the limit set in watch() make libjpeg ask for temporary storage; a build
    // that has none reports this.
    case JERR_NO_BACKING_STORE:
        guard->fail(KeptReason::TooMuchMemory);
    default:
        guard->fail(KeptReason::Unreadable);
    }
}

void JpegGuard::emitMessage(j_common_ptr object, int level)
{
    // Trace messages say nothing of the picture.
    if (level >= 0)
        return;
    ++object->err->num_warnings;
    auto *guard = static_cast<JpegGuard *>(object->client_data);
    switch (object->err->msg_code) {
    // Bytes between a scan's end and the next marker, which every decoder
    // skips as it looks for the marker; a JFIF version it does not know,
    // which it reads as any other.
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
        return;
    // Read, but not as every browser may read it.
    case JWRN_BOGUS_ICC:
    case JWRN_ADOBE_XFORM:
        guard->fail(KeptReason::CannotVerify);
    // The rest says data was lost or made up: truncated, corrupt.
    default:
        guard->fail(KeptReason::Unreadable);
    }
}

void JpegGuard::progressed(j_common_ptr object)
{
    auto *guard = static_cast<JpegGuard *>(object->client_data);
    if (guard->m_control && guard->m_control->isCancelled())
        guard->fail(KeptReason::Cancelled);
}

JpegReader::JpegReader(QByteArrayView jpeg, const OptimizeControl *control)
    : m_guard(control, this)
    , m_jpeg(jpeg)
{
    m_guard.attach(reinterpret_cast<j_common_ptr>(&m_info));
    m_created = m_guard.run([this] { jpeg_create_decompress(&m_info); });
    if (m_created)
        m_guard.watch(reinterpret_cast<j_common_ptr>(&m_info));
}

JpegReader::~JpegReader()
{
    if (m_created)
        jpeg_destroy_decompress(&m_info);
}

namespace {

bool startsWith(const jpeg_saved_marker_ptr marker, QByteArrayView prefix)
{
    return QByteArrayView(marker->data, marker->data_length).startsWith(prefix);
}

} // namespace

bool JpegReader::readHeader()
{
    if (!m_created)
        return false;
    bool readable = m_guard.run([this] {
        // The bytes are not copied, so the caller's buffer must outlive the reader. Empty input
        // raises an error and ends as Unreadable.
        jpeg_mem_src(&m_info, reinterpret_cast<const unsigned char *>(m_jpeg.data()),
                     static_cast<unsigned long>(m_jpeg.size()));
        // Must come before jpeg_read_header, which skips markers it was not told to save. A
        // segment's payload is at most 65,533 bytes, so this limit cuts none short.
        for (const int app : {1, 2, 14})
            jpeg_save_markers(&m_info, JPEG_APP0 + app, 0xFFFF);
        jpeg_read_header(&m_info, TRUE);
    });
    if (!readable)
        return false;

    m_look = {};
    m_look.width = m_info.image_width;
    m_look.height = m_info.image_height;
    // Browsers decode no arithmetic coding: what they show of it is kept
    // by leaving it as it is.
    if (m_info.arith_code)
        return m_guard.refuse(KeptReason::UnsupportedType);
    if (m_look.pixelCount() > largestPixelCount)
        return m_guard.refuse(KeptReason::TooManyPixels);
    const J_COLOR_SPACE space = m_info.jpeg_color_space;
    const int components = m_info.num_components;
    // startSamples has a conversion for these spaces alone. A picture of two components, for one,
    // is JCS_UNKNOWN and stops here.
    const bool known = (components == 1 && space == JCS_GRAYSCALE) ||
                       (components == 3 && (space == JCS_YCbCr || space == JCS_RGB)) ||
                       (components == 4 && (space == JCS_CMYK || space == JCS_YCCK));
    if (!known)
        return m_guard.refuse(KeptReason::Unreadable);
    if (coefficientBytes() > largestDecodedBytes)
        return m_guard.refuse(KeptReason::TooMuchMemory);

    JOCTET *icc = nullptr;
    unsigned int iccSize = 0;
    readable = m_guard.run([&] { jpeg_read_icc_profile(&m_info, &icc, &iccSize); });
    // The buffer is malloc'ed by libjpeg and ours to free. Without a profile it stays null and the
    // step still succeeds; parts that do not fit together raise JWRN_BOGUS_ICC.
    if (icc) {
        m_look.colour.iccProfile = QByteArray(reinterpret_cast<const char *>(icc), int(iccSize));
        std::free(icc);
    }
    if (!readable)
        return false;
    // A CMYK picture's samples are shown inverted where the marker is.
    if (components == 4 && m_info.saw_Adobe_marker)
        m_look.colour.adobeTransform = m_info.Adobe_transform;

    // Chromium reads the first APP1 that is EXIF, Firefox the first APP1:
    // where those differ and it matters, what shows cannot be told.
    bool first = true;
    for (jpeg_saved_marker_ptr marker = m_info.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1)
            continue;
        const bool exif = startsWith(marker, jpegExifMarker);
        if (exif) {
            const ExifFacts facts =
                readExif(QByteArrayView(marker->data, marker->data_length).sliced(6));
            const QByteArray size = facts.displayedSizeKey();
            // With XMP first and then EXIF of orientation 6, the two browsers would differ, so it
            // is refused; with orientation 1 and no displayed size, nothing is lost by ignoring
            // it.
            if (!first && (facts.orientation != 1 || !size.isEmpty()))
                return m_guard.refuse(KeptReason::CannotVerify);
            // Set from the first APP1 alone: markersOf relies on this when it takes the first EXIF
            // segment without checking that there is one.
            if (first) {
                m_look.orientation = facts.orientation;
                m_look.displayedSize = size;
            }
            break;
        }
        first = false;
    }
    return true;
}

// The views point into libjpeg's memory and end with the reader. Only APP1, APP2 and APP14 are
// saved, so other markers find nothing.
QList<QByteArrayView> JpegReader::segments(int marker, QByteArrayView prefix) const
{
    QList<QByteArrayView> found;
    for (jpeg_saved_marker_ptr saved = m_info.marker_list; saved; saved = saved->next) {
        if (saved->marker == marker && startsWith(saved, prefix))
            found << QByteArrayView(saved->data, saved->data_length);
    }
    return found;
}

qint64 JpegReader::coefficientBytes() const
{
    // Sides are padded to whole sampling units, as libjpeg allocates them. A 100 x 100 YCbCr
    // picture with halved chroma has 13 x 13 luma blocks, padded to 14 x 14 = 196, and 7 x 7 = 49
    // per chroma component: 294 blocks of 128 bytes, 37,632 in all.
    qint64 blocks = 0;
    for (int c = 0; c < m_info.num_components; ++c) {
        const jpeg_component_info &component = m_info.comp_info[c];
        const auto roundUp = [](qint64 n, qint64 to) { return (n + to - 1) / to * to; };
        blocks += roundUp(component.width_in_blocks, component.h_samp_factor) *
                  roundUp(component.height_in_blocks, component.v_samp_factor);
    }
    return blocks * qint64(sizeof(JBLOCK));
}

jvirt_barray_ptr *JpegReader::readCoefficients()
{
    jvirt_barray_ptr *coefficients = nullptr;
    // Reads through to the end of the picture, so a reader gives coefficients or samples, not
    // both; showTheSame opens new readers.
    if (!m_guard.run([&] { coefficients = jpeg_read_coefficients(&m_info); }))
        return nullptr;
    return coefficients;
}

bool JpegReader::startSamples()
{
    const bool cmyk = m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK;
    // Set after readHeader, which resets it, and before decompression starts. Either choice gives
    // four bytes a pixel, the size decodeJpeg allocates for.
    m_info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    return m_guard.run([this] { jpeg_start_decompress(&m_info); });
}

qsizetype JpegReader::rowBytes() const
{
    // Both factors are set by startSamples, so call that first.
    return qsizetype(m_info.output_width) * m_info.output_components;
}

bool JpegReader::readRow(uchar *row)
{
    return m_guard.run([&] {
        JSAMPROW rows[1] = {row};
        // Rows come top to bottom. Truncated data or a call past the last row raises a warning,
        // which emitMessage turns into Unreadable.
        if (jpeg_read_scanlines(&m_info, rows, 1) != 1)
            m_guard.fail(KeptReason::Unreadable);
    });
}
