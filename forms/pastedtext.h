#ifndef PASTEDTEXT_H
#define PASTEDTEXT_H

#include "files/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Where the picture is in a pasted or dropped text: one data URI, alone or in
// an HTML or CSS snippet, read as browsers read data: URLs; or, when the text
// holds no data URI, the whole text as bare Base64. The Base64 itself is left
// to the decoder: its place in the text is handed over, not a copy.
// A text with several data URIs, or one that is not a picture, not well
// formed or holds no data, is refused with a PastedTextError saying why.

// What a pasted text offers.
struct PastedPicture
{
    // The subtype after "image/" as written, letter case kept, its %XX escapes
    // decoded, so that the program's own forms come back byte for byte (a
    // picture without a type, "image/" alone, too); empty for bare Base64,
    // whose type comes from its bytes.
    QByteArray imageType;
    // True: the data is Base64 text, for the caller to decode. False: `bytes`
    // are the picture's own bytes, percent-decoded.
    bool isBase64 = true;
    // The data's place in the pasted text, [dataStart, dataEnd), whatever its
    // encoding. The Base64 text is read from there unless `percentDecoded`,
    // in which case `bytes` holds it after percent-decoding.
    qsizetype dataStart = 0;
    qsizetype dataEnd = 0;
    bool percentDecoded = false;
    QByteArray bytes;
    // No data URI: the whole text is Base64, whose type comes from its bytes.
    bool isBare = true;
};

// A pasted text that offers no single picture; its message says why.
class PastedTextError : public PlatformError
{
public:
    explicit PastedTextError(const QString &message);
};

// Throws PastedTextError.
PastedPicture readPastedText(QByteArrayView text);

// The 1-based number of the character (UTF-8 code point; a byte that starts
// no well-formed sequence counts as one) that starts at byte `offset` of
// `text`; an offset inside a character gives that character's number.
qsizetype characterNumberAt(QByteArrayView text, qsizetype offset);

// The character starting at byte `at` of `text` as a message names it: in
// `quote`s when it can be seen, "a space", by its code point (U+202E) when
// it cannot (isInvisible()), by its value when it is a stray byte.
QString describedCharacter(QByteArrayView text, qsizetype at, char quote);

// Picture data pasted from another program, refused when it is empty: the
// program it came from may have gone before handing it over.
// Throws PastedTextError.
void checkPastedPictureData(QByteArrayView bytes);

#endif // PASTEDTEXT_H
