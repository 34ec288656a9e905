/*
 * Decodes Base64 stretch by stretch onto the end of the caller's byte array and turns a decoding
 * fault into a TextError that gives the character and its number in the text. Each take decodes
 * first, then notes where the current group and the padding began, since a later fault may point
 * back there. finish comes after the last take and settles the final group. Both report through
 * fail, which does not return.
 */
#include "forms/placeddecoder.h"

#include "forms/asciibytes.h"

namespace {

// Another data URI where this one's Base64 goes on: "data" right before
// its ":", and no other scheme's byte before that.
bool endsWithScheme(QByteArrayView before)
{
    const qsizetype at = before.size();
    return at >= 4 && before.last(4).compare("data", Qt::CaseInsensitive) == 0 &&
           (at == 4 || !asciibytes::isSchemeByte(before[at - 5]));
}

} // namespace

PlacedDecoder::PlacedDecoder(const TextSubject &subject, TextPlaces &places, QByteArray &picture)
    : m_subject(subject)
    , m_places(places)
    , m_picture(picture)
{}

void PlacedDecoder::take(const Stretch &stretch)
{
    // Read before add moves it on: an offset in the whole Base64 less this is an index into the
    // stretch. With 10 consumed, position 12 is byte 2.
    const qint64 before = m_decoder.consumed();
    const qsizetype had = m_picture.size();
    m_picture.resize(had + base64::StreamDecoder::mostDecoded(stretch.bytes.size()));
    const qsizetype got = m_decoder.add(stretch.bytes, m_picture.data() + had);
    m_picture.truncate(had + got);
    if (m_decoder.failed())
        fail(stretch, before);
    if (!m_sawData) {
        for (const char c : stretch.bytes) {
            if (!asciibytes::isWhitespace(c)) {
                m_sawData = true;
                break;
            }
        }
    }
    // The number is worked out while the stretch holding the character is at hand; a start below
    // `before` was noted by an earlier call.
    const qint64 group = m_decoder.groupStart();
    if (group >= before && group != m_groupStart) {
        m_groupStart = group;
        m_groupNumber = m_places.characterNumber(stretch.placeOf(qsizetype(group - before)));
    }
    const qint64 padding = m_decoder.paddingStart();
    if (padding >= before && padding != m_paddingStart) {
        m_paddingStart = padding;
        m_paddingNumber = m_places.characterNumber(stretch.placeOf(qsizetype(padding - before)));
    }
}

void PlacedDecoder::finish()
{
    // An unfinished group gives at most two bytes: two characters make one, three make two.
    char last[2];
    const qsizetype got = m_decoder.finish(last);
    if (m_decoder.failed())
        fail({}, m_decoder.consumed());
    m_picture.append(last, got);
}

void PlacedDecoder::fail(const Stretch &stretch, qint64 before)
{
    const base64::DecodeError &error = m_decoder.error();
    const bool lone = error.kind == base64::DecodeError::Kind::LoneCharacter;
    if (error.position >= before) {
        const qsizetype offset = qsizetype(error.position - before);
        const qint64 at = stretch.placeOf(offset);
        // Only a ":" the text itself holds counts, not one made by an escape.
        if (stretch.copied && error.byte == ':' && endsWithScheme(m_places.textBefore(at)))
            throw TextError::severalUris(m_subject);
        const qint64 number = m_places.characterNumber(at);
        throw TextError::notBase64(m_subject,
                                   stretch.copied ? m_places.describedCharacterAt(at)
                                                  : describedCharacter(stretch.bytes, offset, '\''),
                                   number, lone);
    }
    // Named from a stretch before: ASCII, as every byte before a fault is.
    const char byte = char(error.byte);
    const qint64 number = error.position == m_paddingStart ? m_paddingNumber : m_groupNumber;
    throw TextError::notBase64(m_subject, describedCharacter(QByteArrayView(&byte, 1), 0, '\''),
                               number, lone);
}
