#ifndef PLACEDDECODER_H
#define PLACEDDECODER_H

#include "encoding/base64decode.h"
#include "forms/textstretch.h"
#include "messages/texterrors.h"

#include <QByteArray>

// Base64 decoded as its stretches come, each byte's place in the text
// known, so that a fault is told where the text holds it, whatever escapes
// or references made the byte: a "%2A" at the place of its "%".
class PlacedDecoder final : public StretchSink
{
public:
    // The picture's bytes are added to `picture`.
    PlacedDecoder(const TextSubject &subject, TextPlaces &places, QByteArray &picture);

    // Throws TextError at the first fault.
    void take(const Stretch &stretch) override;
    // The Base64 has ended: its last group, or a fault in it.
    void finish();
    // Whether anything but whitespace came.
    bool sawData() const { return m_sawData; }

private:
    [[noreturn]] void fail(const Stretch &stretch, qint64 before);

    const TextSubject &m_subject;
    TextPlaces &m_places;
    QByteArray &m_picture;
    base64::StreamDecoder m_decoder;
    bool m_sawData = false;
    // What a fault found later may name of what came before: the first
    // character of an unfinished group and the padding's first "=", each
    // by its offset in the Base64 and its character number in the text.
    qint64 m_groupStart = -1;
    qint64 m_groupNumber = 0;
    qint64 m_paddingStart = -1;
    qint64 m_paddingNumber = 0;
};

#endif // PLACEDDECODER_H
