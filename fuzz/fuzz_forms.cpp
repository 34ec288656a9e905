// Fuzzes every encoder path and the three output forms. The input is a
// picture's type up to the first NUL byte, then the picture's bytes. The
// whole input is also pasted text for every decoder path and for the
// reader of pasted text and picture signatures, and the picture's bytes go
// through the encoder and back, and through their own forms and back.

#include "encoding/base64.h"
#include "encoding/base64decode.h"
#include "encoding/mimeencoder.h"
#include "forms/outputforms.h"
#include "forms/picturetype.h"
#include "forms/svgtext.h"
#include "forms/textpicture.h"
#include "tests/textreading.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_forms: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

bool isTypeByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '+' || c == '_' || c == '%';
}

// The type as it stands in a form, which must never end the attribute or
// the CSS string it sits in.
void checkFramedType(const QByteArray &form, const QByteArray &start, const QByteArray &type)
{
    check(form.startsWith(start), "form does not start as it should");
    const qsizetype end = form.indexOf(";base64,", start.size());
    check(end >= 0, "form has no ;base64,");
    const QByteArray escaped = form.mid(start.size(), end - start.size());
    for (const char c : escaped)
        check(isTypeByte(c), "a byte of the type could end its string");
    check(QByteArray::fromPercentEncoding(escaped) == mediaSubtypeOf(type),
          "escaped type does not decode back");
}

bool sameError(const base64::DecodeError &a, const base64::DecodeError &b)
{
    return a.kind == b.kind && a.position == b.position && a.byte == b.byte;
}

bool isAlphabet(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Every decoder path reads the text as the scalar one does, whole and in
// pieces of a size the input picks, and an error names a byte of the text
// that could be wrong there.
void checkDecoder(QByteArrayView text)
{
    const std::vector<base64::DecodePath> paths = base64::availableDecodePaths();
    base64::DecodeError expectedError;
    const QByteArray expected = base64::decode(text, &expectedError, paths.front());
    const qint64 length = base64::decodedLength(text, paths.front());
    if (expectedError.kind == base64::DecodeError::Kind::None) {
        check(expected.size() == length, "decoded length differs from the bytes decoded");
    } else {
        check(expected.isEmpty(), "bytes returned with an error");
        check(expectedError.position >= 0 && expectedError.position < text.size(),
              "error outside the text");
        const auto byte = static_cast<unsigned char>(text[expectedError.position]);
        check(expectedError.byte == byte, "error names another byte than the one at its place");
        check(isAlphabet(byte) == (expectedError.kind == base64::DecodeError::Kind::LoneCharacter),
              "lone character not in the alphabet, or invalid character in it");
    }
    const qsizetype room = text.isEmpty() ? 3 : 3 + static_cast<unsigned char>(text[0]) % 61;
    QByteArray piece(room, Qt::Uninitialized);
    for (const base64::DecodePath &path : paths) {
        base64::DecodeError error;
        check(base64::decode(text, &error, path) == expected, path.name);
        check(sameError(error, expectedError), path.name);
        check(base64::decodedLength(text, path) == length, path.name);

        base64::Decoder decoder(text, path);
        QByteArray pieces;
        while (const qsizetype n = decoder.read(piece.data(), room)) {
            check(n > 0 && n <= room, "read passes its room");
            pieces.append(piece.constData(), n);
        }
        check(sameError(decoder.error(), expectedError), "pieces end with another error");
        if (expectedError.kind == base64::DecodeError::Kind::None)
            check(pieces == expected, "pieces differ from the whole");
        else
            check(expected.isEmpty() && pieces.size() <= length, "pieces pass the decoded length");

        // Exactly the room given, so that the sanitizer sees any stray write.
        QByteArray out(room, Qt::Uninitialized);
        const base64::DecodedGroups groups =
            path.decodeGroups(text.data(), text.size(), out.data(), room);
        const base64::DecodedGroups scalar =
            paths.front().decodeGroups(text.data(), text.size(), piece.data(), room);
        check(groups.read == scalar.read && groups.written == scalar.written, path.name);
        check(std::memcmp(out.constData(), piece.constData(), std::size_t(groups.written)) == 0,
              path.name);
    }
}

// Says which paths this processor runs, so that a run that could not reach
// the vector paths shows it.
void tellPaths()
{
    const char *const names[] = {"scalar", "avx2", "avx512vbmi"};
    const std::vector<base64::Path> encoders = base64::availablePaths();
    const std::vector<base64::DecodePath> decoders = base64::availableDecodePaths();
    for (const char *name : names) {
        const auto named = [name](const auto &path) { return std::strcmp(path.name, name) == 0; };
        const bool encodes = std::any_of(encoders.begin(), encoders.end(), named);
        const bool decodes = std::any_of(decoders.begin(), decoders.end(), named);
        std::fprintf(stderr, "fuzz_forms: path %s: encoder %s, decoder %s\n", name,
                     encodes ? "fuzzed" : "not run here, not fuzzed",
                     decodes ? "fuzzed" : "not run here, not fuzzed");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tellPaths();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto *text = reinterpret_cast<const char *>(data);
    const auto *nul = static_cast<const char *>(std::memchr(text, 0, size));
    const QByteArray type = nul ? QByteArray(text, nul - text) : QByteArray();
    const QByteArray bytes = nul ? QByteArray(nul + 1, qsizetype(size) - (nul - text) - 1)
                                 : QByteArray(text, qsizetype(size));
    const std::size_t n = std::size_t(bytes.size());
    const std::size_t length = (n + 2) / 3 * 4;
    check(base64::encodedLength(n) == length, "wrong encoded length");

    QByteArray reference;
    for (const base64::Path &path : base64::availablePaths()) {
        // Exactly the encoded size, so that the sanitizer sees any stray write.
        QByteArray out(qsizetype(length), Qt::Uninitialized);
        path.encode(reinterpret_cast<const unsigned char *>(bytes.constData()), n, out.data());
        if (reference.isNull())
            reference = out;
        check(out == reference, path.name);
        const auto decoded =
            QByteArray::fromBase64Encoding(out, QByteArray::AbortOnBase64DecodingErrors);
        check(decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok,
              "output is not Base64");
        check(decoded.decoded == bytes, "output does not decode to the input");
    }
    if (reference.isNull())
        fail("no encoder path");

    const QByteArray plain = MimeEncoder().encode(bytes);
    check(plain == reference, "encoder differs from its paths");
    checkDecoder(QByteArrayView(text, qsizetype(size)));
    for (const base64::DecodePath &path : base64::availableDecodePaths()) {
        base64::DecodeError error;
        check(base64::decode(plain, &error, path) == bytes, "encoded bytes do not decode back");
        check(error.kind == base64::DecodeError::Kind::None, "encoded bytes give an error");
    }
    const QByteArray html = composeHtmlForm(type, plain);
    const QByteArray framed = MimeEncoder().encode(bytes, htmlFormStart(type), htmlFormEnd);
    check(html == framed, "HTML form built two ways differs");
    checkFramedType(html, "<img src=\"data:image/", type);
    check(html.endsWith(";base64," + plain + "\">"), "HTML form ends wrongly");
    check(html.count('"') == 2 && html.count('<') == 1 && html.count('>') == 1,
          "HTML form has markup of its own");

    const QByteArray css = composeCssForm(type, plain);
    checkFramedType(css, "background-image:url(\"data:image/", type);
    check(css.endsWith(";base64," + plain + "\")"), "CSS form ends wrongly");
    check(css.count('"') == 2 && css.count('(') == 1 && css.count(')') == 1,
          "CSS form has syntax of its own");

    // Any text: read or refused, never more; the same whole, streamed, and
    // with the reader's first buffer ending at a byte the input picks.
    const QByteArray whole(text, qsizetype(size));
    const TextRead held = readText(whole, whole.size() + 1);
    const TextRead streamed = readText(whole, 3);
    Trickle cut(whole, whole.size() + 1, 1 + qsizetype(size > 1 ? data[size - 1] : 0));
    const TextRead edged = readText(cut);
    // What came before a refusal depends on the pieces; the refusal not.
    for (const TextRead *other : {&streamed, &edged}) {
        check(held.error == other->error &&
                  (held.refused() || (held.type == other->type && held.bytes == other->bytes)),
              "a text read in pieces reads otherwise");
    }
    pictureSubtypeOf(QByteArrayView(text, qsizetype(size)));
    pictureSubtypeOf(bytes);
    pictureHeaderOf(QByteArrayView(text, qsizetype(size)));
    // A header read on past a few first bytes reads only within the
    // picture, and a JPEG's is the one its bytes whole give.
    const PictureHeader header = pictureHeaderOf(bytes);
    const PictureReadAt readAt = [&bytes](qint64 offset, char *buffer, qsizetype most) {
        check(offset >= 0 && most > 0, "a header read at no place");
        const qsizetype got =
            offset >= bytes.size() ? 0 : qsizetype(std::min<qint64>(most, bytes.size() - offset));
        std::memcpy(buffer, bytes.constData() + offset, std::size_t(got));
        return got;
    };
    const PictureHeader readOn =
        pictureHeaderOf(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 8)), readAt);
    if (pictureSubtypeOf(bytes) == "jpeg") {
        check(readOn.orientation == header.orientation &&
                  readOn.size.has_value() == header.size.has_value() &&
                  (!header.size || (readOn.size->width == header.size->width &&
                                    readOn.size->height == header.size->height)),
              "a JPEG's header read on is not its header");
    }

    // An SVG as compact text: nothing in it ends the places a URI is put,
    // and the program's own reader gives back the compact text.
    if (!bytes.isEmpty()) {
        const QByteArray uri = svgTextDataUri(bytes);
        for (const char c : uri) {
            check(uchar(c) > 0x20 && uchar(c) < 0x7F && c != '"' && c != '#' && c != '\\' &&
                      c != '&',
                  "compact SVG text holds a byte it must escape");
        }
        const TextRead back = readText(uri, 1 << 20);
        check(!back.refused() && back.type == "svg+xml", "compact SVG text not read back as one");
        check(back.bytes == compactSvgText(bytes), "compact SVG text does not come back");
        const qsizetype base64Uri = composeForm(OutputForm::Uri, "svg", bytes.toBase64()).size();
        check(svgDataUri(bytes).size() <= base64Uri, "an SVG given as text costs more than Base64");
    }

    // The program's own forms come back: the type and the bytes. An empty
    // picture's form is refused instead: a data URI with no data.
    for (const QByteArray &form : {html, css}) {
        const TextRead back = readText(form, 1 << 20);
        if (bytes.isEmpty()) {
            check(back.refused() && back.error == QLatin1String("The data URI's data is empty"),
                  "own form of an empty picture not refused as empty");
            continue;
        }
        check(!back.refused(), "own form not read back");
        check(back.type == mediaSubtypeOf(type), "own form's type does not come back");
        check(back.bytes == bytes, "own form's bytes do not come back");
    }
    return 0;
}
