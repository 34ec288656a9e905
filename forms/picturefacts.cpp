/*
 * Gathers what is known of one picture into a PictureFacts and writes such a record out as JSON.
 * pictureFacts() fills in the part that needs only the first bytes, the length and perhaps an
 * SVG's text, and leaves the compressed sizes and the optimiser's results unset. factsJsonLine()
 * reads the record without changing it, so whatever is to appear must be set before the call. Its
 * strings and numbers go through two local helpers that append to the same buffer.
 */
#include "forms/picturefacts.h"

#include "encoding/base64.h"
#include "encoding/utf8.h"
#include "forms/outputforms.h"
#include "forms/svgtext.h"

#include <cmath>

namespace {

// Appends the text as a quoted JSON string, copying well-formed UTF-8 unchanged and escaping only
// what JSON or a malformed byte demands.
void appendJsonString(QByteArray &out, QByteArrayView text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (qsizetype at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            const utf8::Character character =
                utf8::decodeAt(text.data() + at, text.data() + text.size());
            // A U+FFFD really present in the text takes three bytes, so the length of 1 is what
            // marks a malformed byte.
            if (character.codePoint == utf8::replacementCharacter && character.length == 1) {
                out += "\\\\x";
                out += QByteArray::number(byte, 16).toUpper();
            } else {
                out += text.sliced(at, character.length);
            }
            at += character.length;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += char(byte);
        }
        ++at;
    }
    out += '"';
}

void appendNumber(QByteArray &out, double value)
{
    // The bound keeps the cast within qint64's range. 4096.0 is written 4096, while 0.5 fails the
    // first test and keeps its fraction.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        out += QByteArray::number(qint64(value));
    else
        out += QByteArray::number(value, 'g', 15);
}

} // namespace

// Compares entries of the type table, not spellings: "jpg" and "jpeg" find the same entry and so
// agree. Two names that are both unknown give null twice and agree as well.
bool PictureFacts::typesDiffer() const
{
    return pictureTypeNamed(imageType) != pictureTypeNamed(contentType);
}

PictureFacts pictureFacts(const QByteArray &fileName, const QByteArray &imageType,
                          QByteArrayView firstBytes, qint64 bytes,
                          std::optional<QByteArrayView> svgText, const PictureReadAt &readAt)
{
    PictureFacts facts;
    facts.fileName = fileName;
    facts.imageType = imageType;
    facts.contentType = pictureSubtypeOf(firstBytes);
    const PictureHeader header = pictureHeaderOf(firstBytes, readAt);
    facts.size = header.size;
    facts.orientation = header.orientation;
    facts.bytes = bytes;
    facts.base64Length = qint64(base64::encodedLength(std::size_t(bytes)));
    // The length is summed without building the URI, so the picture's whole data is not needed
    // here.
    facts.dataUriLength = base64UriStart(imageType).size() + facts.base64Length;
    // The type by name decides, not the content, and the URI is built only to be measured.
    if (svgText && isSvgType(imageType))
        facts.svgTextUriLength = svgDataUri(*svgText).size();
    return facts;
}

QByteArray factsJsonLine(const PictureFacts &facts)
{
    QByteArray line = "{\"file\":";
    if (facts.fileName.isEmpty())
        line += "null";
    else
        appendJsonString(line, facts.fileName);
    line += ",\"type\":";
    appendJsonString(line, facts.imageType);
    line += ",\"content_type\":";
    if (facts.contentType.isEmpty())
        line += "null";
    else
        appendJsonString(line, facts.contentType);
    // Counts pass through double too, and appendNumber() writes them as plain integers below 1e15.
    const auto number = [&line](const char *key, std::optional<double> value) {
        line += ",\"";
        line += key;
        line += "\":";
        if (value)
            appendNumber(line, *value);
        else
            line += "null";
    };
    number("width", facts.size ? std::optional<double>(facts.size->width) : std::nullopt);
    number("height", facts.size ? std::optional<double>(facts.size->height) : std::nullopt);
    number("orientation",
           facts.orientation ? std::optional<double>(*facts.orientation) : std::nullopt);
    number("bytes", double(facts.bytes));
    number("base64_chars", double(facts.base64Length));
    number("data_uri_chars", double(facts.dataUriLength));
    // The key is left out for other types, so null here means an SVG whose text was not given.
    if (isSvgType(facts.imageType)) {
        number("svg_url_encoded_chars", facts.svgTextUriLength
                                            ? std::optional<double>(*facts.svgTextUriLength)
                                            : std::nullopt);
    }
    number("gzip_bytes",
           facts.compressed ? std::optional<double>(facts.compressed->gzip) : std::nullopt);
    number("brotli_bytes",
           facts.compressed ? std::optional<double>(facts.compressed->brotli) : std::nullopt);
    // Both flags compare the picture's own bytes, not its Base64 length: at 4,096 bytes the first
    // is already false.
    line += ",\"vite_inline\":";
    line += facts.underViteLimit() ? "true" : "false";
    line += ",\"webpack_inline\":";
    line += facts.underWebpackLimit() ? "true" : "false";
    // These keys appear together or not at all, so one result without the other writes none.
    if (facts.optimized && facts.smallest) {
        const auto result = [&](const char *name, const PictureFacts::Optimized &made) {
            line += ",\"";
            line += name;
            line += "_type\":";
            if (made.type.isEmpty())
                line += "null";
            else
                appendJsonString(line, made.type);
            number((QByteArray(name) + "_bytes").constData(), double(made.bytes));
            number((QByteArray(name) + "_data_uri_chars").constData(), double(made.dataUriLength));
        };
        result("optimized", *facts.optimized);
        result("smallest", *facts.smallest);
        line += ",\"kept_reason\":";
        if (facts.keptReason.isEmpty())
            line += "null";
        else
            appendJsonString(line, facts.keptReason.toUtf8());
    }
    // The only raw newline in the line, since those inside strings are escaped; lines can
    // therefore be joined and split again at newlines.
    line += "}\n";
    return line;
}
