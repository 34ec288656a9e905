#ifndef JPEGHEADERS_H
#define JPEGHEADERS_H

// JPEGs as far as their headers go, made by the suites that read a
// picture's size and orientation: segments, EXIF, metadata as phone
// cameras write it, and a frame header.

#include <QByteArray>

inline QByteArray jpegSegment(char marker, const QByteArray &payload)
{
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff") + marker + char(length >> 8) + char(length & 0xff) + payload;
}

// Start of image, the segments, a frame header of that size and the start
// of a scan.
inline QByteArray jpegHeaders(const QByteArray &segments, int width, int height)
{
    QByteArray frame("\x08", 1);
    for (const int value : {height, width})
        frame += char(value >> 8) + QByteArray(1, char(value & 0xff));
    frame += QByteArray("\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 10);
    return QByteArray("\xff\xd8") + segments + jpegSegment('\xc0', frame) +
           QByteArray("\xff\xda\0\x08", 4);
}

// An APP1 segment of EXIF, big-endian, stating that orientation.
inline QByteArray exifSegment(int orientation)
{
    return jpegSegment('\xe1', QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\x01"
                                          "\x01\x12\0\x03\0\0\0\x01\0",
                                          25) +
                                   char(orientation) + QByteArray(6, '\0'));
}

// At least `bytes` of APP2 segments of their largest size.
inline QByteArray jpegMetadata(qsizetype bytes)
{
    QByteArray segments;
    while (segments.size() < bytes)
        segments += jpegSegment('\xe2', QByteArray(65533, 'm'));
    return segments;
}

#endif // JPEGHEADERS_H
