#include "forms/exif.h"

#include <QtEndian>

namespace {

constexpr quint16 orientationTag = 0x0112;
constexpr quint16 xResolutionTag = 0x011A;
constexpr quint16 yResolutionTag = 0x011B;
constexpr quint16 resolutionUnitTag = 0x0128;
constexpr quint16 exifIfdTag = 0x8769;
constexpr quint16 pixelXDimensionTag = 0xA002;
constexpr quint16 pixelYDimensionTag = 0xA003;

enum Type : quint16 { Short = 3, Long = 4, Rational = 5 };

class TiffReader
{
public:
    explicit TiffReader(QByteArrayView tiff)
        : m_tiff(tiff)
        , m_bigEndian(tiff.startsWith("MM"))
    {}

    bool has(qint64 at, qint64 size) const
    {
        return at >= 0 && size >= 0 && at <= m_tiff.size() && size <= m_tiff.size() - at;
    }
    quint16 u16(qint64 at) const
    {
        const char *p = m_tiff.data() + at;
        return m_bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    }
    quint32 u32(qint64 at) const
    {
        const char *p = m_tiff.data() + at;
        return m_bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }

    // An entry's one value of type SHORT or LONG, stored in the entry.
    std::optional<quint32> integer(qint64 entry) const
    {
        if (u32(entry + 4) != 1)
            return std::nullopt;
        switch (u16(entry + 2)) {
        case Short:
            return u16(entry + 8);
        case Long:
            return u32(entry + 8);
        default:
            return std::nullopt;
        }
    }
    // An entry's one RATIONAL, stored where its offset points.
    std::optional<double> rational(qint64 entry) const
    {
        if (u16(entry + 2) != Rational || u32(entry + 4) != 1)
            return std::nullopt;
        const qint64 at = u32(entry + 8);
        if (!has(at, 8) || u32(at + 4) == 0)
            return std::nullopt;
        return double(u32(at)) / u32(at + 4);
    }

    // Calls `take(tag, entry)` for each entry of the IFD at `at`.
    template <typename Take> void forEachEntry(qint64 at, Take take) const
    {
        if (!has(at, 2))
            return;
        const quint16 count = u16(at);
        for (quint16 i = 0; i < count; ++i) {
            const qint64 entry = at + 2 + qint64(i) * 12;
            if (!has(entry, 12))
                return;
            take(u16(entry), entry);
        }
    }

private:
    QByteArrayView m_tiff;
    bool m_bigEndian;
};

} // namespace

QByteArray ExifFacts::displayedSizeKey() const
{
    QByteArray key;
    const auto add = [&key](const char *name, auto value) {
        if (!value)
            return;
        if (!key.isEmpty())
            key += ' ';
        key += name;
        key += '=';
        key += QByteArray::number(*value);
    };
    add("x", xResolution);
    add("y", yResolution);
    add("unit", resolutionUnit);
    add("w", pixelXDimension);
    add("h", pixelYDimension);
    return key;
}

ExifFacts readExif(QByteArrayView tiff)
{
    ExifFacts facts;
    if (tiff.size() < 8 ||
        !(tiff.startsWith("II*\0") || tiff.startsWith(QByteArrayView("MM\0*", 4))))
        return facts;
    const TiffReader reader(tiff);
    qint64 exifIfd = -1;
    reader.forEachEntry(reader.u32(4), [&](quint16 tag, qint64 entry) {
        switch (tag) {
        case orientationTag:
            if (const auto value = reader.integer(entry); value && *value >= 1 && *value <= 8)
                facts.orientation = int(*value);
            break;
        case xResolutionTag:
            facts.xResolution = reader.rational(entry);
            break;
        case yResolutionTag:
            facts.yResolution = reader.rational(entry);
            break;
        case resolutionUnitTag:
            if (const auto value = reader.integer(entry))
                facts.resolutionUnit = quint16(*value);
            break;
        case exifIfdTag:
            if (const auto value = reader.integer(entry))
                exifIfd = *value;
            break;
        default:
            break;
        }
    });
    if (exifIfd > 0) {
        reader.forEachEntry(exifIfd, [&](quint16 tag, qint64 entry) {
            if (tag == pixelXDimensionTag)
                facts.pixelXDimension = reader.integer(entry);
            else if (tag == pixelYDimensionTag)
                facts.pixelYDimension = reader.integer(entry);
        });
    }
    return facts;
}
