/*
 * Walks the TIFF structure inside EXIF, picks out the few tags that affect how a picture is shown,
 * and can write a smaller TIFF holding just those. Both readExif() and browserExif() first let
 * isTiff() check the header, then have locate() walk the first IFD and, if that one points to it,
 * the EXIF IFD. locate() returns the values together with the offsets of their entries, and
 * browserExif() uses the offsets to copy the entries from the input. The reader keeps a view, not
 * a copy, so the input bytes must outlive it.
 */
#include "forms/exif.h"

#include <QList>
#include <QtEndian>

namespace {

constexpr quint16 orientationTag = 0x0112;
constexpr quint16 xResolutionTag = 0x011A;
constexpr quint16 yResolutionTag = 0x011B;
constexpr quint16 resolutionUnitTag = 0x0128;
// The value of this entry is the offset of the EXIF IFD, and the two pixel dimensions below are
// looked for only there.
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

    // Subtracts rather than adding `at` and `size`, so that large values cannot overflow. u16()
    // and u32() check nothing themselves: their callers must have established the range, here or
    // through isTiff().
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
            // A SHORT fills the first two bytes of the four-byte value field in either byte order,
            // so it is read at the same offset as a LONG.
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
        // The offset comes from the input and may point anywhere, so all eight bytes are checked
        // before the denominator is read. A zero denominator counts as no value.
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
            // An IFD cut short still gives the entries that are whole.
            if (!has(entry, 12))
                return;
            take(u16(entry), entry);
        }
    }

    QByteArrayView bytes() const { return m_tiff; }
    bool bigEndian() const { return m_bigEndian; }

private:
    QByteArrayView m_tiff;
    bool m_bigEndian;
};

// Where the entries browsers read stand, the last of each tag as it is the
// one that counts, and what they state.
struct Located
{
    ExifFacts facts;
    qint64 orientation = -1;
    qint64 xResolution = -1;
    qint64 yResolution = -1;
    qint64 resolutionUnit = -1;
    qint64 pixelXDimension = -1;
    qint64 pixelYDimension = -1;
};

// Needs a header that isTiff() accepted, as the first IFD's offset is read from bytes 4 to 7
// unchecked. Each IFD is walked once and no link to a next one is followed, so offsets that point
// back cannot cause a loop.
Located locate(const TiffReader &reader)
{
    Located found;
    ExifFacts &facts = found.facts;
    qint64 exifIfd = -1;
    reader.forEachEntry(reader.u32(4), [&](quint16 tag, qint64 entry) {
        switch (tag) {
        case orientationTag:
            if (const auto value = reader.integer(entry); value && *value >= 1 && *value <= 8) {
                facts.orientation = int(*value);
                found.orientation = entry;
            }
            break;
        case xResolutionTag:
            // Assigned even when unreadable, so a later bad duplicate clears an earlier value. An
            // unreadable orientation or unit leaves the earlier one standing.
            facts.xResolution = reader.rational(entry);
            found.xResolution = entry;
            break;
        case yResolutionTag:
            facts.yResolution = reader.rational(entry);
            found.yResolution = entry;
            break;
        case resolutionUnitTag:
            if (const auto value = reader.integer(entry)) {
                facts.resolutionUnit = quint16(*value);
                found.resolutionUnit = entry;
            }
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
            if (tag == pixelXDimensionTag) {
                facts.pixelXDimension = reader.integer(entry);
                found.pixelXDimension = entry;
            } else if (tag == pixelYDimensionTag) {
                facts.pixelYDimension = reader.integer(entry);
                found.pixelYDimension = entry;
            }
        });
    }
    return found;
}

bool isTiff(QByteArrayView tiff)
{
    // The explicit length keeps the NUL inside the mark, where the view of a bare literal would
    // end.
    return tiff.size() >= 8 &&
           (tiff.startsWith("II*\0") || tiff.startsWith(QByteArrayView("MM\0*", 4)));
}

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
    if (!isTiff(tiff))
        return {};
    return locate(TiffReader(tiff)).facts;
}

QByteArray browserExif(QByteArrayView tiff)
{
    if (!isTiff(tiff))
        return {};
    const TiffReader reader(tiff);
    const Located found = locate(reader);
    const ExifFacts &facts = found.facts;
    // Each entry as stated, a RATIONAL's value moved after the IFDs.
    QList<qint64> first;
    // Entries are added in ascending tag order, as TIFF requires, and the EXIF pointer, whose tag
    // is the highest, follows them.
    if (facts.orientation != 1)
        first << found.orientation;
    if (facts.xResolution)
        first << found.xResolution;
    if (facts.yResolution)
        first << found.yResolution;
    if (facts.resolutionUnit)
        first << found.resolutionUnit;
    QList<qint64> exif;
    if (facts.pixelXDimension)
        exif << found.pixelXDimension;
    if (facts.pixelYDimension)
        exif << found.pixelYDimension;
    if (first.isEmpty() && exif.isEmpty())
        return {};

    const bool big = reader.bigEndian();
    const auto put16 = [big](QByteArray &to, quint16 v) {
        char b[2];
        big ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        to.append(b, 2);
    };
    const auto put32 = [big](QByteArray &to, quint32 v) {
        char b[4];
        big ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        to.append(b, 4);
    };
    // An IFD is a two-byte count, twelve bytes an entry and a four-byte link to the next. With
    // both resolutions, a unit and both pixel dimensions, the first IFD has 4 entries and takes 54
    // bytes, so the EXIF IFD starts at 62, takes 30, and the values start at 92.
    const auto ifdSize = [](qsizetype entries) { return 2 + 12 * entries + 4; };
    const qsizetype firstCount = first.size() + (exif.isEmpty() ? 0 : 1);
    const quint32 exifAt = quint32(8 + ifdSize(firstCount));
    quint32 valueAt = exifAt + quint32(exif.isEmpty() ? 0 : ifdSize(exif.size()));
    QByteArray values;
    const auto putEntries = [&](QByteArray &to, const QList<qint64> &entries) {
        for (const qint64 entry : entries) {
            const QByteArrayView stated = reader.bytes().sliced(entry, 12);
            if (reader.u16(entry + 2) == Rational) {
                to.append(stated.first(8));
                put32(to, valueAt);
                // In range because rational() checked these eight bytes: a resolution is listed
                // only when it has a value.
                values.append(reader.bytes().sliced(reader.u32(entry + 8), 8));
                valueAt += 8;
            } else {
                to.append(stated);
            }
        }
    };

    // Keeps the byte-order mark and the number after it, so copied entries need no conversion. The
    // first IFD then follows directly, at offset 8.
    QByteArray out = tiff.first(4).toByteArray();
    put32(out, 8);
    put16(out, quint16(firstCount));
    putEntries(out, first);
    if (!exif.isEmpty()) {
        put16(out, exifIfdTag);
        put16(out, Long);
        put32(out, 1);
        put32(out, exifAt);
    }
    put32(out, 0);
    if (!exif.isEmpty()) {
        put16(out, quint16(exif.size()));
        putEntries(out, exif);
        put32(out, 0);
    }
    return out + values;
}
