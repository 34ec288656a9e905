#include "forms/svgtext.h"

#include "encoding/base64.h"
#include "encoding/utf8.h"
#include "forms/asciibytes.h"
#include "forms/outputforms.h"
#include "forms/xmlsyntax.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

bool isAllXmlSpace(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (!xml::isSpace(c))
            return false;
    }
    return true;
}

// Every character one XML allows, in well-formed UTF-8: a parser refuses
// the whole file for one that is not, even in a comment that is dropped.
bool isXmlText(QByteArrayView text)
{
    const char *const end = text.data() + text.size();
    for (const char *p = text.data(); p < end;) {
        const auto byte = uchar(*p);
        if (byte < 0x80) {
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
                return false;
            ++p;
            continue;
        }
        const utf8::Character character = utf8::decodeAt(p, end);
        if ((character.codePoint == utf8::replacementCharacter && character.length == 1) ||
            character.codePoint == 0xFFFE || character.codePoint == 0xFFFF)
            return false;
        p += character.length;
    }
    return true;
}

// SVG's elements whose text renders or is read out, and foreignObject,
// whose content is another document's: what lies inside them stays as
// written.
bool keepsItsText(QByteArrayView svgElement)
{
    for (const char *kept : {"text", "tspan", "textPath", "tref", "altGlyph", "style", "title",
                             "desc", "foreignObject"}) {
        if (svgElement == kept)
            return true;
    }
    return false;
}

bool isPathCommand(char c)
{
    switch (c) {
    case 'M':
    case 'm':
    case 'Z':
    case 'z':
    case 'L':
    case 'l':
    case 'H':
    case 'h':
    case 'V':
    case 'v':
    case 'C':
    case 'c':
    case 'S':
    case 's':
    case 'Q':
    case 'q':
    case 'T':
    case 't':
    case 'A':
    case 'a':
        return true;
    default:
        return false;
    }
}

bool isNumberListByte(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-' ||
           c == ',' || c == ' ';
}

// A list of numbers (path data when `commands`) whose grammar takes a comma
// wherever it takes whitespace between two numbers, and nothing next to a
// command letter or a comma: "M 2 7 L 10 5" becomes "M2,7L10,5". In path
// data a sign after a digit starts the next number by itself: "0 -8" is
// "0-8". A value holding anything else stays as it is.
QByteArray compactNumberList(const QByteArray &value, bool commands)
{
    for (const char c : value) {
        if (!isNumberListByte(c) && !(commands && isPathCommand(c)))
            return value;
    }
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype at = 0; at < value.size();) {
        const char c = value[at];
        if (c != ' ' && c != ',') {
            out += c;
            ++at;
            continue;
        }
        // A separator: spaces and commas between two tokens.
        qsizetype end = at;
        int commas = 0;
        while (end < value.size() && (value[end] == ' ' || value[end] == ',')) {
            commas += value[end] == ',';
            ++end;
        }
        const bool edge = out.isEmpty() || end == value.size();
        if (edge || commas > 1) {
            // Not between two numbers: only the spaces are nothing.
            for (int i = 0; i < commas; ++i)
                out += ',';
        } else {
            const char before = out.back();
            const char next = value[end];
            const bool nextToCommand = commands && (isPathCommand(before) || isPathCommand(next));
            const bool digitBefore = (before >= '0' && before <= '9') || before == '.';
            const bool signStarts = commands && digitBefore && (next == '-' || next == '+');
            // A comma next to a command letter is kept: the path data is
            // wrong there, and stays wrong in the same place.
            const bool needed =
                commas == 1 ? nextToCommand || !signStarts : !(nextToCommand || signStarts);
            if (needed)
                out += ',';
        }
        at = end;
    }
    return out;
}

// An attribute's value as written, each tab, line break or CR LF one space,
// as a parser reads them. References stay written out: they stand for what
// they say, and one resolved could end the value or the URI.
QByteArray normalizedAttributeValue(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (c == '\r' && at + 1 < value.size() && value[at + 1] == '\n')
            continue;
        out += xml::isSpace(c) ? ' ' : c;
    }
    return out;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// A CSS identifier at `at` as CSS reads it, escapes resolved and ASCII
// letters lower case (as pseudo-classes and at-rules are matched), a
// character beyond ASCII as "?"; `at` is moved past it.
QByteArray cssIdentifier(QByteArrayView css, qsizetype &at)
{
    QByteArray name;
    while (at < css.size()) {
        const char c = css[at];
        if (c == '\\' && at + 1 < css.size() && css[at + 1] != '\n') {
            ++at;
            if (asciibytes::hexValue(css[at]) < 0) {
                name += asciiLower(css[at++]);
                continue;
            }
            uint value = 0;
            for (int digits = 0;
                 digits < 6 && at < css.size() && asciibytes::hexValue(css[at]) >= 0; ++digits)
                value = value * 16 + uint(asciibytes::hexValue(css[at++]));
            if (at < css.size() && (xml::isSpace(css[at]) || css[at] == '\f'))
                ++at;
            name += value < 0x80 ? asciiLower(char(value)) : '?';
        } else if (isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                   uchar(c) >= 0x80) {
            name += asciiLower(c);
            ++at;
        } else {
            break;
        }
    }
    return name;
}

void skipCssComments(QByteArrayView css, qsizetype &at)
{
    while (css.sliced(at).startsWith("/*")) {
        const qsizetype end = css.indexOf("*/", at + 2);
        at = end < 0 ? css.size() : end + 2;
    }
}

// Whether a style sheet could tell whitespace between elements is there:
// by :empty, in any letter case or escaped, or by a sheet it imports.
bool cssCouldSeeBlankText(QByteArrayView css)
{
    for (qsizetype at = 0; at < css.size();) {
        const char c = css[at];
        if (css.sliced(at).startsWith("/*")) {
            skipCssComments(css, at);
        } else if (c == '"' || c == '\'') {
            for (++at; at < css.size() && css[at] != c && css[at] != '\n'; ++at) {
                if (css[at] == '\\')
                    ++at;
            }
            ++at;
        } else if (c == '\\') {
            at += 2;
        } else if (c == ':' || c == '@') {
            ++at;
            skipCssComments(css, at);
            const QByteArray name = cssIdentifier(css, at);
            if (name == (c == ':' ? "empty" : "import"))
                return true;
        } else {
            ++at;
        }
    }
    return false;
}

// Moves `at` past whitespace; whether there was any.
bool skipSpace(QByteArrayView text, qsizetype &at)
{
    const qsizetype from = at;
    at = xml::spaceEnd(text, at);
    return at > from;
}

// Reads the SVG once, as an XML parser with namespaces would, writing its
// compact form; gives up on anything it does not fully understand.
class Compactor
{
public:
    // Whitespace between elements is dropped when `dropsBlankText`.
    Compactor(QByteArrayView svg, bool dropsBlankText)
        : m_in(svg)
        , m_dropsBlankText(dropsBlankText)
    {}

    std::optional<QByteArray> run();
    // A style sheet in it could tell dropped whitespace was there.
    bool stylesCouldSeeBlankText() const
    {
        return m_linksStyleSheet || cssCouldSeeBlankText(m_styleText);
    }

private:
    bool declaration();
    bool comment();
    bool doctype();
    bool processingInstruction();
    bool startTag();
    bool endTag();
    bool text(qsizetype end);
    bool copyUntil(QByteArrayView closing, qsizetype from);
    std::optional<QByteArrayView> namespaceOf(QByteArrayView prefix) const;
    bool keeping() const { return m_keeping > 0; }
    bool inStyle() const { return !m_open.empty() && m_open.back().isStyle; }

    struct Open
    {
        QByteArrayView name;
        bool keeps;
        bool isStyle;
        // How many namespace bindings were in force before it.
        std::size_t bindingsBefore;
    };

    QByteArrayView m_in;
    qsizetype m_at = 0;
    QByteArray m_out;
    std::vector<Open> m_open;
    // Prefixes ("" the default) and the namespaces they stand for, the
    // innermost last.
    std::vector<std::pair<QByteArrayView, QByteArrayView>> m_bindings;
    int m_keeping = 0;
    bool m_rootSeen = false;
    bool m_doctypeSeen = false;
    bool m_dropsBlankText;
    // The text of its style elements, as CSS reads it, and whether it
    // names a style sheet of elsewhere.
    QByteArray m_styleText;
    bool m_linksStyleSheet = false;
};

std::optional<QByteArray> Compactor::run()
{
    if (!isXmlText(m_in))
        return std::nullopt;
    m_out.reserve(m_in.size());
    if (m_in.startsWith("\xEF\xBB\xBF"))
        m_at = 3;
    const QByteArrayView start = m_in.sliced(m_at);
    if (start.startsWith("<?xml") && start.size() > 5 &&
        (xml::isSpace(start[5]) || start[5] == '?') && !declaration())
        return std::nullopt;
    while (m_at < m_in.size()) {
        const QByteArrayView rest = m_in.sliced(m_at);
        bool understood = true;
        if (rest.startsWith("<!--")) {
            understood = comment();
        } else if (rest.startsWith("<![CDATA[")) {
            if (m_open.empty())
                return std::nullopt;
            const qsizetype content = m_at + 9;
            understood = copyUntil("]]>", content);
            if (understood && inStyle())
                m_styleText += m_in.sliced(content, m_at - 3 - content);
        } else if (rest.startsWith("<!DOCTYPE")) {
            understood = doctype();
        } else if (rest.startsWith("<?")) {
            understood = processingInstruction();
        } else if (rest.startsWith("</")) {
            understood = endTag();
        } else if (rest.startsWith("<")) {
            understood = startTag();
        } else {
            qsizetype end = m_in.indexOf('<', m_at);
            understood = text(end < 0 ? m_in.size() : end);
        }
        if (!understood)
            return std::nullopt;
    }
    if (!m_rootSeen || !m_open.empty())
        return std::nullopt;
    return m_out;
}

// The XML declaration: dropped when it says what a parser assumes, XML
// 1.0 in UTF-8; a file of another version or encoding is not understood.
bool Compactor::declaration()
{
    qsizetype at = m_at + 5;
    // ` name = 'value'`, with its quotes; none when it is not there.
    const auto pseudoAttribute = [&](QByteArrayView name) -> std::optional<QByteArrayView> {
        const qsizetype from = at;
        if (!skipSpace(m_in, at) || !m_in.sliced(at).startsWith(name)) {
            at = from;
            return std::nullopt;
        }
        at += name.size();
        skipSpace(m_in, at);
        if (at >= m_in.size() || m_in[at] != '=') {
            at = from;
            return std::nullopt;
        }
        ++at;
        skipSpace(m_in, at);
        if (at >= m_in.size() || (m_in[at] != '"' && m_in[at] != '\'')) {
            at = from;
            return std::nullopt;
        }
        const qsizetype end = m_in.indexOf(m_in[at], at + 1);
        if (end < 0) {
            at = from;
            return std::nullopt;
        }
        const QByteArrayView value = m_in.sliced(at + 1, end - at - 1);
        at = end + 1;
        return value;
    };
    const std::optional<QByteArrayView> version = pseudoAttribute("version");
    if (version != QByteArrayView("1.0"))
        return false;
    if (const std::optional<QByteArrayView> encoding = pseudoAttribute("encoding")) {
        if (encoding->compare("utf-8", Qt::CaseInsensitive) != 0 &&
            encoding->compare("utf8", Qt::CaseInsensitive) != 0)
            return false;
    }
    if (const std::optional<QByteArrayView> standalone = pseudoAttribute("standalone")) {
        if (*standalone != "yes" && *standalone != "no")
            return false;
    }
    skipSpace(m_in, at);
    if (!m_in.sliced(at).startsWith("?>"))
        return false;
    m_at = at + 2;
    return true;
}

// A comment holds no "--" and does not end in "-"; one outside a text
// that is kept is dropped.
bool Compactor::comment()
{
    const qsizetype content = m_at + 4;
    const qsizetype end = m_in.indexOf("-->", content);
    if (end < 0)
        return false;
    const QByteArrayView said = m_in.sliced(content, end - content);
    if (said.contains("--") || said.endsWith('-'))
        return false;
    if (keeping())
        m_out += m_in.sliced(m_at, end + 3 - m_at);
    m_at = end + 3;
    return true;
}

// A DOCTYPE without an internal subset declares nothing a browser reads,
// and goes; one is allowed, before the root.
bool Compactor::doctype()
{
    if (m_rootSeen || m_doctypeSeen)
        return false;
    m_doctypeSeen = true;
    qsizetype at = m_at + 9;
    const auto literal = [&](bool pubid) {
        if (at >= m_in.size() || (m_in[at] != '"' && m_in[at] != '\''))
            return false;
        const qsizetype end = m_in.indexOf(m_in[at], at + 1);
        if (end < 0)
            return false;
        if (pubid) {
            static const QByteArrayView others = " \r\n-'()+,./:=?;!*#@$_%";
            for (const char c : m_in.sliced(at + 1, end - at - 1)) {
                if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && !others.contains(c))
                    return false;
            }
        }
        at = end + 1;
        return true;
    };
    if (!skipSpace(m_in, at))
        return false;
    const qsizetype nameStart = at;
    at = xml::nameEnd(m_in, nameStart);
    if (at == nameStart)
        return false;
    if (skipSpace(m_in, at)) {
        if (m_in.sliced(at).startsWith("SYSTEM")) {
            at += 6;
            if (!skipSpace(m_in, at) || !literal(false))
                return false;
        } else if (m_in.sliced(at).startsWith("PUBLIC")) {
            at += 6;
            if (!skipSpace(m_in, at) || !literal(true) || !skipSpace(m_in, at) || !literal(false))
                return false;
        }
        skipSpace(m_in, at);
    }
    if (at >= m_in.size() || m_in[at] != '>')
        return false;
    m_at = at + 1;
    return true;
}

// Kept as written; "xml" in any letter case names only the declaration,
// which stands at the very start.
bool Compactor::processingInstruction()
{
    const qsizetype targetStart = m_at + 2;
    const qsizetype targetEnd = xml::nameEnd(m_in, targetStart);
    const QByteArrayView target = m_in.sliced(targetStart, targetEnd - targetStart);
    if (target.isEmpty() || target.compare("xml", Qt::CaseInsensitive) == 0)
        return false;
    if (!m_in.sliced(targetEnd).startsWith("?>") &&
        (targetEnd >= m_in.size() || !xml::isSpace(m_in[targetEnd])))
        return false;
    if (target == "xml-stylesheet")
        m_linksStyleSheet = true;
    return copyUntil("?>", targetEnd);
}

bool Compactor::copyUntil(QByteArrayView closing, qsizetype from)
{
    const qsizetype end = m_in.indexOf(closing, from);
    if (end < 0)
        return false;
    m_out += m_in.sliced(m_at, end + closing.size() - m_at);
    m_at = end + closing.size();
    return true;
}

std::optional<QByteArrayView> Compactor::namespaceOf(QByteArrayView prefix) const
{
    if (prefix == "xml")
        return QByteArrayView("http://www.w3.org/XML/1998/namespace");
    for (auto binding = m_bindings.rbegin(); binding != m_bindings.rend(); ++binding) {
        if (binding->first == prefix)
            return binding->second;
    }
    if (prefix.isEmpty())
        return QByteArrayView();
    return std::nullopt;
}

bool Compactor::text(qsizetype end)
{
    const QByteArrayView run = m_in.sliced(m_at, end - m_at);
    m_at = end;
    // Only whitespace may stand outside the root.
    const bool blank = isAllXmlSpace(run);
    if (m_open.empty())
        return blank;
    const std::optional<QByteArray> said = xml::resolvedReferences(run);
    if (!said || run.contains("]]>"))
        return false;
    if (inStyle())
        m_styleText += *said;
    // Between elements that render no text, whitespace is nothing.
    if (!(blank && !keeping() && m_dropsBlankText))
        m_out += run;
    return true;
}

bool Compactor::startTag()
{
    if (m_open.empty() && m_rootSeen)
        return false;
    const std::optional<xml::StartTag> tag = xml::readStartTag(m_in, m_at);
    if (!tag)
        return false;
    const std::size_t bindingsBefore = m_bindings.size();
    for (const xml::Attribute &attribute : tag->attributes) {
        const bool isDefault = attribute.name == "xmlns";
        if (!isDefault && xml::prefixOf(attribute.name) != "xmlns")
            continue;
        const QByteArrayView prefix =
            isDefault ? QByteArrayView() : xml::localNameOf(attribute.name);
        // A namespace written with a reference, or a prefix bound to
        // nothing, xml or xmlns, is no plain reading.
        if (attribute.value.contains('&') || prefix == "xml" || prefix == "xmlns" ||
            (!isDefault && attribute.value.isEmpty()))
            return false;
        m_bindings.emplace_back(prefix, attribute.value);
    }
    const std::optional<QByteArrayView> space = namespaceOf(xml::prefixOf(tag->name));
    if (!space)
        return false;
    const bool svg = *space == xml::svgNamespace;
    const QByteArrayView local = xml::localNameOf(tag->name);
    // The root is SVG's, or it is no picture. No script runs in a picture,
    // but one could read what is dropped.
    if ((m_open.empty() && !(svg && local == "svg")) || local == "script")
        return false;
    // A style element of any namespace is read for its rules; another
    // document's link may bring a sheet in.
    const bool isStyle = local == "style";
    if (local == "link" && !svg)
        m_linksStyleSheet = true;
    bool keeps = isStyle || (svg && keepsItsText(local));
    const bool numbersAreLists = svg && !keeping();

    m_out += '<';
    m_out += tag->name;
    for (const xml::Attribute &attribute : tag->attributes) {
        const QByteArrayView prefix = xml::prefixOf(attribute.name);
        if (!prefix.isEmpty() && prefix != "xmlns" && !namespaceOf(prefix))
            return false;
        if (prefix.isEmpty() && attribute.name.startsWith("on"))
            return false;
        if (!xml::resolvedReferences(attribute.value))
            return false;
        QByteArray value = normalizedAttributeValue(attribute.value);
        if (numbersAreLists) {
            if (attribute.name == "d" && local == "path")
                value = compactNumberList(value, true);
            else if (attribute.name == "points" && (local == "polygon" || local == "polyline"))
                value = compactNumberList(value, false);
            else if (attribute.name == "viewBox")
                value = compactNumberList(value, false);
        }
        if (attribute.name == "xml:space" && value == "preserve")
            keeps = true;
        // Single quotes need no escape in a URI that sits in double ones.
        const char quote = value.contains('\'') ? '"' : '\'';
        m_out += ' ';
        m_out += attribute.name;
        m_out += '=';
        m_out += quote;
        m_out += value;
        m_out += quote;
    }
    m_out += tag->empty ? QByteArrayView("/>") : QByteArrayView(">");
    m_at = tag->end;
    m_rootSeen = true;
    if (tag->empty) {
        m_bindings.resize(bindingsBefore);
    } else {
        m_open.push_back({tag->name, keeps, isStyle, bindingsBefore});
        if (keeps)
            ++m_keeping;
    }
    return true;
}

bool Compactor::endTag()
{
    const qsizetype nameStart = m_at + 2;
    const qsizetype nameEnd = xml::nameEnd(m_in, nameStart);
    const QByteArrayView name = m_in.sliced(nameStart, nameEnd - nameStart);
    const qsizetype at = xml::spaceEnd(m_in, nameEnd);
    if (at >= m_in.size() || m_in[at] != '>' || m_open.empty() || m_open.back().name != name)
        return false;
    m_at = at + 1;
    if (m_open.back().keeps)
        --m_keeping;
    m_bindings.resize(m_open.back().bindingsBefore);
    m_open.pop_back();
    m_out += "</";
    m_out += name;
    m_out += '>';
    return true;
}

// Parentheses balance when no prefix closes more than it opens and all
// are closed: a Markdown link takes them as they are.
bool parenthesesBalance(QByteArrayView text)
{
    qsizetype depth = 0;
    for (const char c : text) {
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            return false;
    }
    return depth == 0;
}

} // namespace

QByteArray compactSvgText(QByteArrayView svg)
{
    Compactor compactor(svg, true);
    std::optional<QByteArray> compact = compactor.run();
    if (compact && compactor.stylesCouldSeeBlankText())
        compact = Compactor(svg, false).run();
    if (compact)
        return *std::move(compact);
    return svg.toByteArray();
}

QByteArray percentEncodedSvgText(QByteArrayView text)
{
    static const char hex[] = "0123456789ABCDEF";
    const bool escapeParentheses = !parenthesesBalance(text);
    QByteArray out;
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        bool escaped = byte <= 0x20 || byte >= 0x7F;
        switch (c) {
        case '"':
        case '#':
        case '%':
        case '&':
        case '\\':
        case '`':
            escaped = true;
            break;
        case '(':
        case ')':
            escaped = escapeParentheses;
            break;
        case '<':
            // "</style" or "</script" would end the element of a page that
            // holds the URI in a rule or a script: "</svg" too, in any case.
            escaped = text.sliced(at + 1).startsWith("/s") || text.sliced(at + 1).startsWith("/S");
            break;
        default:
            break;
        }
        if (escaped) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray svgTextDataUri(QByteArrayView svg)
{
    return svgTextUriStart.toByteArray() + percentEncodedSvgText(compactSvgText(svg));
}

QByteArray svgDataUri(QByteArrayView svg)
{
    QByteArray text = svgTextDataUri(svg);
    const QByteArray base64Start = base64UriStart("svg+xml");
    if (text.size() <=
        base64Start.size() + qsizetype(base64::encodedLength(std::size_t(svg.size()))))
        return text;
    return base64Start + base64::encode(svg.toByteArray());
}
