/*
 * Writes DCT coefficients that a JpegReader has already read back out as a JPEG in memory, without
 * decoding them to pixels. writeJpeg makes its libjpeg calls inside one guarded run of a
 * JpegCompressor. While libjpeg writes, the three destination callbacks find that compressor
 * through client_data and grow its buffer. The size is set only by endBuffer, when
 * jpeg_finish_compress ends the output, so the bytes may be taken only after a run that succeeded.
 */
#include "optimizer/jpegwriter.h"

#include <cstdlib>

namespace {

// A libjpeg compressor writing into a buffer of its own. libjpeg's memory
// destination is not used: until it ends well, it does not say where it
// moved its buffer, which a failure would then leak.
class JpegCompressor
{
public:
    explicit JpegCompressor(const OptimizeControl *control)
        : m_guard(control, this)
    {
        m_guard.attach(reinterpret_cast<j_common_ptr>(&m_info));
        m_destination.init_destination = startBuffer;
        m_destination.empty_output_buffer = growBuffer;
        m_destination.term_destination = endBuffer;
    }
    ~JpegCompressor()
    {
        // Sound even if start never ran: m_info is zeroed, and libjpeg skips the teardown when no
        // memory manager was made.
        jpeg_destroy_compress(&m_info);
        std::free(m_buffer);
    }
    // A copy would free the same buffer twice, and libjpeg would still point at the first object's
    // fields.
    JpegCompressor(const JpegCompressor &) = delete;
    JpegCompressor &operator=(const JpegCompressor &) = delete;

    template <typename Step> bool run(Step step) { return m_guard.run(step); }
    // Inside run.
    void start()
    {
        jpeg_create_compress(&m_info);
        m_guard.watch(reinterpret_cast<j_common_ptr>(&m_info));
        m_info.dest = &m_destination;
    }
    j_compress_ptr info() { return &m_info; }
    QByteArray bytes() const
    {
        return QByteArray(reinterpret_cast<const char *>(m_buffer), qsizetype(m_size));
    }

private:
    static JpegCompressor *of(j_compress_ptr info)
    {
        return static_cast<JpegCompressor *>(static_cast<JpegGuard *>(info->client_data)->owner());
    }
    void resize(std::size_t capacity)
    {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated, and the destructor still needs m_buffer to free it.
        auto *grown = static_cast<unsigned char *>(std::realloc(m_buffer, capacity));
        if (!grown)
            m_guard.fail(KeptReason::TooMuchMemory);
        m_buffer = grown;
        // m_capacity is still the old capacity here. libjpeg asks for more only when the buffer is
        // full, so writing resumes at its old end: growing from 65536 to 131072 continues at
        // offset 65536 with 65536 bytes free.
        m_destination.next_output_byte = m_buffer + m_capacity;
        m_destination.free_in_buffer = capacity - m_capacity;
        m_capacity = capacity;
    }
    static void startBuffer(j_compress_ptr info) { of(info)->resize(1 << 16); }
    static boolean growBuffer(j_compress_ptr info)
    {
        JpegCompressor *self = of(info);
        self->resize(self->m_capacity * 2);
        return TRUE;
    }
    static void endBuffer(j_compress_ptr info)
    {
        JpegCompressor *self = of(info);
        self->m_size = self->m_capacity - self->m_destination.free_in_buffer;
    }

    JpegGuard m_guard;
    jpeg_compress_struct m_info{};
    jpeg_destination_mgr m_destination{};
    unsigned char *m_buffer = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_size = 0;
};

} // namespace

std::optional<QByteArray> writeJpeg(JpegReader &source, jvirt_barray_ptr *coefficients,
                                    const JpegScans &scans, const JpegMarkers &markers,
                                    const OptimizeControl *control)
{
    JpegCompressor compressor(control);
    const bool written = compressor.run([&] {
        compressor.start();
        j_compress_ptr info = compressor.info();
        // Must come before the settings below: it calls jpeg_set_defaults, which would reset the
        // coding, marker and scan choices.
        jpeg_copy_critical_parameters(source.info(), info);
        info->optimize_coding = TRUE;
        // libjpeg would write a JFIF marker for gray and YCbCr and an
        // Adobe one for RGB and CMYK; which of them a picture needs is
        // decided by the caller.
        info->write_JFIF_header = markers.jfif ? TRUE : FALSE;
        info->JFIF_major_version = 1;
        info->JFIF_minor_version = 1;
        info->density_unit = 0;
        info->X_density = 1;
        info->Y_density = 1;
        info->write_Adobe_marker = FALSE;
        if (!scans.script.empty()) {
            // Borrowed, not copied: the script has to live until jpeg_finish_compress.
            info->scan_info = scans.script.data();
            info->num_scans = int(scans.script.size());
        } else if (scans.libjpegProgression) {
            jpeg_simple_progression(info);
        }
        // Writes SOI and the JFIF marker if asked for, but holds back the frame and scan headers,
        // so the segments below land ahead of them. The coefficients are only coded in
        // jpeg_finish_compress, so their arrays must stay valid until then.
        jpeg_write_coefficients(info, coefficients);
        for (const auto &[marker, payload] : markers.segments) {
            jpeg_write_marker(info, marker, reinterpret_cast<const JOCTET *>(payload.constData()),
                              unsigned(payload.size()));
        }
        jpeg_finish_compress(info);
    });
    if (!written)
        return std::nullopt;
    return compressor.bytes();
}
