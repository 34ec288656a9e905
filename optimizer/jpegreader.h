#ifndef JPEGREADER_H
#define JPEGREADER_H

#include "optimizer/optimizecontrol.h"
#include "optimizer/picturelook.h"

#include <QByteArrayView>
#include <QList>

#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg's failures as this program takes them: an error, or a warning
// that data was lost, jumps back into `run` (libjpeg's documented way out;
// nothing may throw through its C frames), and a cancel is seen each time
// libjpeg reports progress. One guard serves one libjpeg object.
class JpegGuard
{
public:
    // `owner` is the object the guard serves, for libjpeg's callbacks.
    JpegGuard(const OptimizeControl *control, void *owner);
    JpegGuard(const JpegGuard &) = delete;
    JpegGuard &operator=(const JpegGuard &) = delete;

    // Set on the object before it is created, as libjpeg asks.
    void attach(j_common_ptr object);
    // After the object is created, which clears its progress monitor.
    void watch(j_common_ptr object);

    // Runs `step`, which calls libjpeg and holds nothing to destroy; false
    // when libjpeg gave up, and the object may then only be destroyed.
    template <typename Step> bool run(Step step)
    {
        if (setjmp(m_jump))
            return false;
        step();
        return true;
    }
    KeptReason failure() const { return m_failure; }
    // Ends the step that runs, for `reason`.
    [[noreturn]] void fail(KeptReason reason);
    // Notes `reason` outside any step; false.
    bool refuse(KeptReason reason)
    {
        m_failure = reason;
        return false;
    }
    void *owner() const { return m_owner; }

private:
    static void errorExit(j_common_ptr object);
    static void emitMessage(j_common_ptr object, int level);
    static void progressed(j_common_ptr object);

    jpeg_error_mgr m_error{};
    jpeg_progress_mgr m_progress{};
    std::jmp_buf m_jump{};
    KeptReason m_failure = KeptReason::Unreadable;
    const OptimizeControl *m_control;
    void *m_owner;
};

// A JPEG in memory as libjpeg reads it: its header and what the header
// says of how it shows, then its DCT coefficients or its samples.
class JpegReader
{
public:
    explicit JpegReader(QByteArrayView jpeg, const OptimizeControl *control = nullptr);
    ~JpegReader();
    JpegReader(const JpegReader &) = delete;
    JpegReader &operator=(const JpegReader &) = delete;

    // Reads up to the first scan, keeping the markers browsers read;
    // false when libjpeg refuses it, it promises more than the limits or
    // what it shows cannot be told (failure() says which).
    bool readHeader();
    KeptReason failure() const { return m_guard.failure(); }

    // What the header says of how it shows: the canvas, the colour, the
    // orientation and the displayed size; no frames.
    const PictureLook &look() const { return m_look; }
    j_decompress_ptr info() { return &m_info; }
    // The APPn segments kept before the first scan whose payload starts
    // with `prefix`, in order.
    QList<QByteArrayView> segments(int marker, QByteArrayView prefix) const;
    // What a whole copy of its coefficients holds, which reading them or
    // decoding a progressive picture takes.
    qint64 coefficientBytes() const;

    // The whole picture's coefficients, valid while the reader lives.
    jvirt_barray_ptr *readCoefficients();

    // Decodes the samples: RGBA for gray and colour pictures (alpha 255),
    // a CMYK or YCCK picture's four samples as CMYK.
    bool startSamples();
    qsizetype rowBytes() const;
    bool readRow(uchar *row);

private:
    JpegGuard m_guard;
    jpeg_decompress_struct m_info{};
    bool m_created = false;
    QByteArrayView m_jpeg;
    PictureLook m_look;
};

#endif // JPEGREADER_H
