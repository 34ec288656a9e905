/*
 * Takes XML apart by hand over a caller's bytes: readStartTag steps through a tag with nameEnd and
 * spaceEnd and gathers its parts in a StartTag, whose lookups then search the attributes found.
 * Names and values are views into that text, so they hold only while its bytes do. Values stay as
 * written, references included, until attributeValue or resolvedReferences, both through
 * resolved(), builds new bytes from them. Nothing is kept between calls, and whatever cannot be
 * read gives nullopt rather than a partial result.
 */
#include "forms/xmlsyntax.h"

#include "forms/asciibytes.h"

namespace xml {

namespace {

// A colon counts as a name byte, so "svg:text" is read as one name and split only later, by
// prefixOf and localNameOf.
bool isNameStartByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           uchar(c) >= 0x80;
}

bool isNameByte(char c)
{
    return isNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Leaves out zero and the surrogates 0xD800 to 0xDFFF, so appendUtf8 is never handed one by
// resolved().
bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The lead byte carries the top bits and each further byte six more: 0x20AC becomes E2 82 AC.
void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The character a reference's name ("#38", "#x26", "amp") stands for.
std::optional<char32_t> referencedCharacter(QByteArrayView name)
{
    static const std::pair<const char *, char> predefined[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &[entity, character] : predefined) {
        if (name == entity)
            return char32_t(character);
    }
    if (!name.startsWith('#'))
        return std::nullopt;
    // Only a lowercase "x" marks hexadecimal; in "#X26" the "X" is taken as a decimal digit and
    // refused.
    const bool hex = name.startsWith("#x");
    const QByteArrayView digits = name.sliced(hex ? 2 : 1);
    if (digits.isEmpty())
        return std::nullopt;
    char32_t value = 0;
    for (const char c : digits) {
        const int digit = asciibytes::hexValue(c);
        if (digit < 0 || (!hex && digit > 9))
            return std::nullopt;
        value = value * (hex ? 16 : 10) + char32_t(digit);
        // Tested after each digit, so the next multiplication starts from 0x10FFFF at most and
        // cannot overflow 32 bits, however many digits follow.
        if (value > 0x10FFFF)
            return std::nullopt;
    }
    if (!isXmlCharacter(value))
        return std::nullopt;
    return value;
}

// `raw` with its references resolved; a literal whitespace character
// becomes a space when `normalized`, as in an attribute's value.
std::optional<QByteArray> resolved(QByteArrayView raw, bool normalized)
{
    QByteArray out;
    // Enough for the whole result: a reference takes at least four bytes and yields at most four.
    out.reserve(raw.size());
    for (qsizetype at = 0; at < raw.size(); ++at) {
        const char c = raw[at];
        if (c == '&') {
            const qsizetype semicolon = raw.indexOf(';', at);
            if (semicolon < 0)
                return std::nullopt;
            const std::optional<char32_t> character =
                referencedCharacter(raw.sliced(at + 1, semicolon - at - 1));
            if (!character)
                return std::nullopt;
            // Appended directly, past the whitespace branch below, so a line feed written "&#10;"
            // survives normalization.
            appendUtf8(out, *character);
            at = semicolon;
        } else if (normalized && c == '\r' && at + 1 < raw.size() && raw[at + 1] == '\n') {
            // Drops the CR alone; the LF after it then becomes the pair's single space.
            continue;
        } else {
            out += normalized && isSpace(c) ? ' ' : c;
        }
    }
    return out;
}

} // namespace

qsizetype spaceEnd(QByteArrayView text, qsizetype from)
{
    while (from < text.size() && isSpace(text[from]))
        ++from;
    return from;
}

qsizetype nameEnd(QByteArrayView text, qsizetype from)
{
    if (from >= text.size() || !isNameStartByte(text[from]))
        return from;
    qsizetype at = from + 1;
    while (at < text.size() && isNameByte(text[at]))
        ++at;
    return at;
}

QByteArrayView prefixOf(QByteArrayView name)
{
    const qsizetype colon = name.indexOf(':');
    return colon < 0 ? QByteArrayView() : name.first(colon);
}

QByteArrayView localNameOf(QByteArrayView name)
{
    // Without a colon indexOf gives -1, so the slice starts at 0 and the whole name is returned.
    return name.sliced(name.indexOf(':') + 1);
}

std::optional<QByteArrayView> StartTag::value(QByteArrayView name) const
{
    for (const Attribute &attribute : attributes) {
        if (attribute.name == name)
            return attribute.value;
    }
    return std::nullopt;
}

// An empty value, from xmlns="", differs from nullopt: the first is a declaration made here, the
// second leaves the question to the elements around. The value is returned with its references
// unresolved.
std::optional<QByteArrayView> StartTag::declaredNamespace(QByteArrayView prefix) const
{
    for (const Attribute &attribute : attributes) {
        const bool declares = prefix.isEmpty() ? attribute.name == "xmlns"
                                               : prefixOf(attribute.name) == "xmlns" &&
                                                     localNameOf(attribute.name) == prefix;
        if (declares)
            return attribute.value;
    }
    return std::nullopt;
}

std::optional<StartTag> readStartTag(QByteArrayView text, qsizetype at)
{
    StartTag tag;
    // The byte at `at` is taken to be "<" without a look; the caller must have found it. "</a>"
    // and "<!--" fail at the name.
    const qsizetype nameStart = at + 1;
    qsizetype next = nameEnd(text, nameStart);
    if (next == nameStart)
        return std::nullopt;
    tag.name = text.sliced(nameStart, next - nameStart);
    for (;;) {
        const qsizetype spaceStart = next;
        next = spaceEnd(text, next);
        if (next >= text.size())
            return std::nullopt;
        // Tested before whitespace is demanded, since a tag may end right after a name or value.
        // For "<a/>" at 0, `next` is 2 and `end` becomes 4. A "/" without ">" falls through and
        // fails as an attribute name.
        if (text[next] == '>' || text.sliced(next).startsWith("/>")) {
            tag.empty = text[next] == '/';
            tag.end = next + (tag.empty ? 2 : 1);
            return tag;
        }
        // Refuses attributes that touch, as in a="1"b="2".
        if (next == spaceStart)
            return std::nullopt;
        const qsizetype attributeStart = next;
        next = nameEnd(text, attributeStart);
        if (next == attributeStart)
            return std::nullopt;
        const QByteArrayView name = text.sliced(attributeStart, next - attributeStart);
        next = spaceEnd(text, next);
        if (next >= text.size() || text[next] != '=')
            return std::nullopt;
        next = spaceEnd(text, next + 1);
        if (next >= text.size() || (text[next] != '"' && text[next] != '\''))
            return std::nullopt;
        // Looks for the same quote that opened the value, so the other kind may stand inside it.
        const qsizetype valueEnd = text.indexOf(text[next], next + 1);
        if (valueEnd < 0)
            return std::nullopt;
        const QByteArrayView value = text.sliced(next + 1, valueEnd - next - 1);
        if (value.contains('<') || tag.value(name))
            return std::nullopt;
        tag.attributes.push_back({name, value});
        next = valueEnd + 1;
    }
}

std::optional<QByteArray> resolvedReferences(QByteArrayView raw)
{
    return resolved(raw, false);
}

std::optional<QByteArray> attributeValue(QByteArrayView raw)
{
    return resolved(raw, true);
}

} // namespace xml
