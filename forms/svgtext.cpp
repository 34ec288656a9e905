#include "forms/svgtext.h"

#include <optional>
#include <vector>

namespace {

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isAllXmlSpace(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (!isXmlSpace(c))
            return false;
    }
    return true;
}

// Elements whose text renders, is read out, or is not SVG's at all: what
// lies inside them stays as written.
bool keepsItsText(QByteArrayView name)
{
    for (const char *kept : {"text", "tspan", "textPath", "tref", "altGlyph", "style", "title",
                             "desc", "foreignObject"}) {
        if (name == kept)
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

// What an attribute's value holds once an XML parser has read it: each
// line break, tab or CR LF one space. Character references are left alone,
// since they stand for what they say.
QByteArray normalizedAttributeValue(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (c == '\r' && at + 1 < value.size() && value[at + 1] == '\n')
            continue;
        out += isXmlSpace(c) ? ' ' : c;
    }
    return out;
}

bool isPredefinedEntity(QByteArrayView name)
{
    return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
}

// Reads the SVG once, writing its compact form; gives up on anything it
// does not fully understand.
class Compactor
{
public:
    explicit Compactor(QByteArrayView svg)
        : m_in(svg)
    {}

    std::optional<QByteArray> run();

private:
    bool declaration();
    bool doctype();
    bool startTag();
    bool endTag();
    bool copyUntil(QByteArrayView closing, qsizetype from);
    void text(qsizetype end);
    qsizetype nameEnd(qsizetype from) const;
    void skipSpace()
    {
        while (m_at < m_in.size() && isXmlSpace(m_in[m_at]))
            ++m_at;
    }
    bool keeping() const { return m_keeping > 0; }

    struct Open
    {
        QByteArrayView name;
        bool keeps;
    };

    QByteArrayView m_in;
    qsizetype m_at = 0;
    QByteArray m_out;
    std::vector<Open> m_open;
    int m_keeping = 0;
    bool m_rootSeen = false;
    // Whitespace between elements is dropped unless a style rule could
    // tell it is there.
    bool m_dropsBlankText = true;
};

// Only XML's own entities and character references: any other would
// come from a DTD, whose DOCTYPE is dropped.
bool entitiesAreKnown(QByteArrayView text)
{
    for (qsizetype amp = text.indexOf('&'); amp >= 0; amp = text.indexOf('&', amp + 1)) {
        const qsizetype semicolon = text.indexOf(';', amp);
        if (semicolon < 0)
            return false;
        const QByteArrayView name = text.sliced(amp + 1, semicolon - amp - 1);
        if (!name.startsWith('#') && !isPredefinedEntity(name))
            return false;
    }
    return true;
}

std::optional<QByteArray> Compactor::run()
{
    // No script runs in a picture, but one could read what is dropped.
    if (m_in.contains("<script"))
        return std::nullopt;
    if (m_in.contains(":empty"))
        m_dropsBlankText = false;
    m_out.reserve(m_in.size());
    if (m_in.startsWith("\xEF\xBB\xBF"))
        m_at = 3;
    if (m_in.sliced(m_at).startsWith("<?xml") && !declaration())
        return std::nullopt;
    while (m_at < m_in.size()) {
        const QByteArrayView rest = m_in.sliced(m_at);
        bool understood = true;
        if (rest.startsWith("<!--")) {
            if (keeping()) {
                understood = copyUntil("-->", m_at + 4);
            } else {
                const qsizetype end = m_in.indexOf("-->", m_at + 4);
                understood = end >= 0;
                m_at = end + 3;
            }
        } else if (rest.startsWith("<![CDATA[")) {
            understood = copyUntil("]]>", m_at + 9);
        } else if (rest.startsWith("<!DOCTYPE")) {
            understood = !m_rootSeen && doctype();
        } else if (rest.startsWith("<?")) {
            understood = copyUntil("?>", m_at + 2);
        } else if (rest.startsWith("</")) {
            understood = endTag();
        } else if (rest.startsWith("<")) {
            understood = (m_open.empty() ? !m_rootSeen : true) && startTag();
        } else {
            qsizetype end = m_in.indexOf('<', m_at);
            if (end < 0)
                end = m_in.size();
            // Only whitespace may stand outside the root.
            const QByteArrayView run = m_in.sliced(m_at, end - m_at);
            if ((m_open.empty() && !isAllXmlSpace(run)) || !entitiesAreKnown(run))
                return std::nullopt;
            text(end);
        }
        if (!understood)
            return std::nullopt;
    }
    if (!m_rootSeen || !m_open.empty())
        return std::nullopt;
    return m_out;
}

// The XML declaration of a UTF-8 file of XML 1.0 says nothing a parser
// would not assume; any other stays.
bool Compactor::declaration()
{
    const qsizetype end = m_in.indexOf("?>", m_at);
    if (end < 0)
        return false;
    const QByteArray declared = m_in.sliced(m_at, end - m_at).toByteArray().simplified();
    const bool plain = declared.contains("version=\"1.0\"") || declared.contains("version='1.0'");
    const qsizetype encoding = declared.indexOf("encoding=");
    bool utf8 = encoding < 0;
    if (encoding >= 0) {
        const QByteArray name = declared.mid(encoding + 10, 5).toLower();
        utf8 = name == "utf-8";
    }
    if (plain && utf8) {
        m_at = end + 2;
        return true;
    }
    return copyUntil("?>", m_at + 2);
}

// Without an internal subset a DOCTYPE declares nothing a browser reads.
bool Compactor::doctype()
{
    char quote = 0;
    for (qsizetype at = m_at + 9; at < m_in.size(); ++at) {
        const char c = m_in[at];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            return false;
        } else if (c == '>') {
            m_at = at + 1;
            return true;
        }
    }
    return false;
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

qsizetype Compactor::nameEnd(qsizetype from) const
{
    qsizetype at = from;
    while (at < m_in.size() && !isXmlSpace(m_in[at]) && m_in[at] != '>' && m_in[at] != '/' &&
           m_in[at] != '=' && m_in[at] != '<' && m_in[at] != '"' && m_in[at] != '\'')
        ++at;
    return at;
}

void Compactor::text(qsizetype end)
{
    const QByteArrayView run = m_in.sliced(m_at, end - m_at);
    m_at = end;
    // Between elements that render no text, whitespace is nothing.
    if (!keeping() && m_dropsBlankText && isAllXmlSpace(run))
        return;
    if (m_open.empty())
        return;
    m_out += run;
}

bool Compactor::startTag()
{
    const qsizetype nameStart = m_at + 1;
    const qsizetype end = nameEnd(nameStart);
    if (end == nameStart)
        return false;
    const QByteArrayView name = m_in.sliced(nameStart, end - nameStart);
    m_out += '<';
    m_out += name;
    m_at = end;
    bool keeps = keepsItsText(name);
    const bool numbersAreLists = !keeping();
    for (;;) {
        const qsizetype spaceStart = m_at;
        skipSpace();
        if (m_at >= m_in.size())
            return false;
        if (m_in[m_at] == '>' || m_in.sliced(m_at).startsWith("/>")) {
            const bool empty = m_in[m_at] == '/';
            m_out += empty ? QByteArrayView("/>") : QByteArrayView(">");
            m_at += empty ? 2 : 1;
            m_rootSeen = true;
            if (!empty) {
                m_open.push_back({name, keeps});
                if (keeps)
                    ++m_keeping;
            }
            return true;
        }
        if (m_at == spaceStart)
            return false;
        const qsizetype attributeStart = m_at;
        const qsizetype attributeEnd = nameEnd(attributeStart);
        if (attributeEnd == attributeStart)
            return false;
        const QByteArrayView attribute = m_in.sliced(attributeStart, attributeEnd - attributeStart);
        m_at = attributeEnd;
        skipSpace();
        if (m_at >= m_in.size() || m_in[m_at] != '=')
            return false;
        ++m_at;
        skipSpace();
        if (m_at >= m_in.size() || (m_in[m_at] != '"' && m_in[m_at] != '\''))
            return false;
        const char quote = m_in[m_at];
        const qsizetype valueEnd = m_in.indexOf(quote, m_at + 1);
        if (valueEnd < 0)
            return false;
        const QByteArrayView raw = m_in.sliced(m_at + 1, valueEnd - m_at - 1);
        if (raw.contains('<') || !entitiesAreKnown(raw))
            return false;
        m_at = valueEnd + 1;
        QByteArray value = normalizedAttributeValue(raw);
        if (numbersAreLists) {
            if (attribute == "d" && name == "path")
                value = compactNumberList(value, true);
            else if (attribute == "points" && (name == "polygon" || name == "polyline"))
                value = compactNumberList(value, false);
            else if (attribute == "viewBox")
                value = compactNumberList(value, false);
        }
        if (attribute == "xml:space" && value == "preserve")
            keeps = true;
        // Single quotes need no escape in a URI that sits in double ones.
        const char newQuote = value.contains('\'') ? '"' : '\'';
        m_out += ' ';
        m_out += attribute;
        m_out += '=';
        m_out += newQuote;
        m_out += value;
        m_out += newQuote;
    }
}

bool Compactor::endTag()
{
    const qsizetype nameStart = m_at + 2;
    const qsizetype end = nameEnd(nameStart);
    const QByteArrayView name = m_in.sliced(nameStart, end - nameStart);
    m_at = end;
    skipSpace();
    if (m_at >= m_in.size() || m_in[m_at] != '>' || m_open.empty() || m_open.back().name != name)
        return false;
    ++m_at;
    if (m_open.back().keeps)
        --m_keeping;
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
    Compactor compactor(svg);
    if (std::optional<QByteArray> compact = compactor.run())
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
