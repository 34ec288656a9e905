#ifndef PASTEDTEXT_H
#define PASTEDTEXT_H

#include "encoding/base64decode.h"
#include "messages/errors.h"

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
    enum class Kind {
        // No data URI: the whole text, [dataStart, dataEnd), is Base64, whose
        // type comes from its bytes.
        BareBase64,
        // A data URI's Base64, read where it stands, at [dataStart, dataEnd).
        Base64,
        // A data URI's Base64 with %-escapes: `bytes` holds it with them
        // decoded, and no longer lines up with the text.
        EscapedBase64,
        // A data URI without ";base64": `bytes` are the picture's own bytes,
        // its %-escapes decoded.
        PercentEncoded,
    };
    Kind kind = Kind::BareBase64;
    // The subtype after "image/" as written, letter case kept, its %XX escapes
    // decoded, so that the program's own forms come back byte for byte (a
    // picture without a type, "image/" alone, too); empty for bare Base64.
    QByteArray imageType;
    // The data's place in the pasted text, whatever its encoding.
    qsizetype dataStart = 0;
    qsizetype dataEnd = 0;
    QByteArray bytes;
};

// A pasted or dropped text, or pasted picture data, that offers no single
// picture; its message says why. Every such message is built in
// pastedtext.cpp.
class PastedTextError : public PlatformError
{
public:
    explicit PastedTextError(const QString &message);

    // "The pasted text is empty"
    static PastedTextError emptyText();
    // "The pasted picture data is empty": the program it came from may have
    // gone before handing it over.
    static PastedTextError emptyPictureData();
    // "The pasted Base64 is not a picture of a known type: PNG, ..."
    static PastedTextError unknownPicture();
    // "The pasted text is not Base64: '*' at character 1,024", for a fault
    // at byte `error.position` of Base64 that starts at byte `offset` of
    // `whole`: the pasted text, or, `unescaped`, a data URI's data with its
    // %-escapes decoded.
    static PastedTextError notBase64(QByteArrayView whole, qsizetype offset,
                                     const base64::DecodeError &error, bool unescaped);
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

#endif // PASTEDTEXT_H
