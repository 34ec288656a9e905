/*
 * Finds where a data URI embedded in a larger text ends, judging by what stands before it, and
 * hands its bytes to a sink with the text's own escapes undone. The constructor picks the context
 * once, from the bytes before the URI; read then runs a state machine over the text, and finish
 * settles what is still open when the text is over. The phase and any half-read escape live in
 * members, so the text may come in pieces cut anywhere. Bytes reach the sink through hand, with
 * their place in the text and whether they are copied from it or made by an escape. Characters the
 * context forbids, and a missing closer, are thrown as TextError.
 */
#include "forms/snippetcontext.h"

#include "forms/asciibytes.h"

#include <cstring>

namespace {

bool isAsciiPunctuation(char c)
{
    // strchr also finds the string's own terminator, so NUL has to be ruled out first.
    return c != '\0' && std::strchr("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", c) != nullptr;
}

// "url(" right after one of these ends another CSS function's name.
bool isCssNameByte(char c)
{
    return asciibytes::isAlphanumeric(c) || c == '-' || c == '_' || c == '\\' || uchar(c) >= 0x80;
}

// What CSS never reads in an unquoted url(): its non-printable characters.
bool isCssNonPrintable(char c)
{
    // NUL is left out, as stepUri replaces it; tab, line feed, form feed and carriage return are
    // left out as whitespace.
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x01 && byte <= 0x08) || byte == 0x0B || (byte >= 0x0E && byte <= 0x1F) ||
           byte == 0x7F;
}

// Whether `before` ends with "url(" that names CSS's function.
bool endsWithUrl(QByteArrayView before)
{
    // Where "url(" would start, negative when fewer than four bytes stand before. "a:url(" passes,
    // "image-url(" does not, because of its "-".
    const qsizetype name = before.size() - 4;
    return name >= 0 && asciibytes::equalsIgnoringCase(before.sliced(name, 4), "url(") &&
           (name == 0 || !isCssNameByte(before[name - 1]));
}

QByteArrayView withoutTrailingWhitespace(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && asciibytes::isWhitespace(bytes.back()))
        bytes.chop(1);
    return bytes;
}

constexpr char replacement[] = "\xEF\xBF\xBD";

// CommonMark's deepest nesting of a destination's parentheses, as cmark reads it.
constexpr int deepestParentheses = 32;

} // namespace

// Decides by the last byte before the URI that is not whitespace, then by what stands outside it:
// src=" gives HtmlQuoted, url(" CssString, a quote after anything else Quoted. `quote` is written
// only for the kinds that a quote opens.
SnippetContext::Kind SnippetContext::kindOf(QByteArrayView before, char *quote)
{
    before = withoutTrailingWhitespace(before);
    if (before.isEmpty())
        return Kind::TextEnd;
    const char opener = before.back();
    before.chop(1);
    if (opener == '"' || opener == '\'') {
        *quote = opener;
        const QByteArrayView outside = withoutTrailingWhitespace(before);
        if (outside.endsWith('=')) {
            // srcset="data:... 1x": its descriptors end the URI.
            const QByteArrayView name = withoutTrailingWhitespace(outside.chopped(1));
            // The "srcset" must be a whole name or follow a byte that is no letter or digit, as in
            // "data-srcset"; the "e" lets "imagesrcset" through. name[at - 7] is read only when a
            // seventh byte exists.
            const qsizetype at = name.size();
            const bool srcset =
                at >= 6 && asciibytes::equalsIgnoringCase(name.last(6), "srcset") &&
                (at == 6 || !asciibytes::isAlphanumeric(name[at - 7]) || name[at - 7] == 'e');
            return srcset ? Kind::HtmlSrcset : Kind::HtmlQuoted;
        }
        return endsWithUrl(outside) ? Kind::CssString : Kind::Quoted;
    }
    if (opener == '(') {
        // The "(" was chopped off above; one byte more of the same data takes it back in for the
        // comparison.
        if (endsWithUrl(QByteArrayView(before.data(), before.size() + 1)))
            return Kind::CssUrl;
        if (before.endsWith(']'))
            return Kind::LinkDestination;
        return Kind::TextEnd;
    }
    if (opener == '<') {
        // Whitespace may stand between "](" and "<", so "]( <" is still a link's destination.
        const QByteArrayView outside = withoutTrailingWhitespace(before);
        if (outside.endsWith("]("))
            return Kind::LinkPointy;
        return Kind::Autolink;
    }
    if (opener == '=')
        return Kind::HtmlUnquoted;
    return Kind::TextEnd;
}

// The bytes a context must see one by one; it hands on the rest unread.
ByteSet SnippetContext::specialOf(Kind kind, char quote)
{
    switch (kind) {
    case Kind::TextEnd:
        return ByteSet({});
    case Kind::Quoted:
        return ByteSet({quote});
    case Kind::HtmlQuoted:
        return ByteSet({quote, '&', '\0'});
    case Kind::HtmlSrcset:
        return ByteSet({quote, '&', ','}, true);
    case Kind::HtmlUnquoted:
        return ByteSet({'&', '>'}, true);
    case Kind::CssString:
        return ByteSet({quote, '\\', '\n', '\r', '\f', '\0'});
    case Kind::CssUrl:
        return ByteSet({')', '\\', '"', '\'', '(', '\x7F'}, true);
    case Kind::LinkDestination:
        return ByteSet({'(', ')', '\\', '&', '\x7F'}, true);
    case Kind::LinkPointy:
        return ByteSet({'>', '<', '\\', '&', '\n', '\r', '\0'});
    case Kind::Autolink:
        return ByteSet({'>', '<', '&', '\x7F'}, true);
    }
    return ByteSet({});
}

// Members are initialised in the order of their declaration, and specialOf needs the kind and the
// quote that kindOf finds, so m_kind must be declared before m_special and m_reference.
SnippetContext::SnippetContext(QByteArrayView before, const TextSubject &subject,
                               TextPlaces &places)
    : m_subject(subject)
    , m_places(places)
    , m_kind(kindOf(before, &m_quote))
    , m_special(specialOf(m_kind, m_quote))
    , m_reference(m_kind == Kind::HtmlQuoted || m_kind == Kind::HtmlSrcset ||
                          m_kind == Kind::HtmlUnquoted
                      ? ReferenceReader::Rules::HtmlAttribute
                      : ReferenceReader::Rules::CommonMark)
{}

// Returns how many bytes were used, the closing one included; fewer than given means the URI has
// closed. `at` is the place of the text's first byte, and each piece handed on is placed by adding
// its index.
qsizetype SnippetContext::read(QByteArrayView text, qint64 at, StretchSink &url)
{
    qsizetype i = 0;
    while (i < text.size() && m_phase != Phase::Closed) {
        if (m_phase == Phase::Uri) {
            const qsizetype plain = m_special.findIn(text.sliced(i));
            if (plain > 0) {
                hand(url, {text.sliced(i, plain), at + i, true});
                i += plain;
                continue;
            }
        }
        // False means the byte only ended a phase: it stays and is read again under the new one.
        // Each such return must change the phase, or this loop would not end.
        if (step(text, i, at + i, url))
            ++i;
    }
    return i;
}

bool SnippetContext::step(QByteArrayView text, qsizetype i, qint64 at, StretchSink &url)
{
    const char c = text[i];
    switch (m_phase) {
    case Phase::Uri:
        return stepUri(text, i, at, url);
    case Phase::Reference: {
        const ReferenceReader::Step taken = m_reference.take(c);
        if (taken == ReferenceReader::Step::More)
            return true;
        // The byte that shows the reference is over may not belong to it. Then it is read again as
        // the URI's, where it may be the closing quote.
        endReference(url);
        return taken == ReferenceReader::Step::DecidedWithIt;
    }
    case Phase::Backslash:
        m_phase = Phase::Uri;
        // In Markdown, a backslash escapes only ASCII punctuation: "\)" gives ")" placed at the
        // backslash. Before any other character the backslash stands for itself, and that
        // character is read again.
        if (isAsciiPunctuation(c)) {
            handMade(url, QByteArrayView(&c, 1), m_escapeAt);
            return true;
        }
        hand(url, {"\\", m_escapeAt, true});
        return false;
    case Phase::CssEscape:
        if (asciibytes::hexValue(c) >= 0) {
            m_cssValue = char32_t(asciibytes::hexValue(c));
            m_cssDigits = 1;
            m_phase = Phase::CssHexEscape;
            return true;
        }
        if (c == '\n' || c == '\r' || c == '\f') {
            // In a string, the line goes on; in url() it is no escape.
            if (m_kind == Kind::CssUrl)
                refuse(at);
            m_phase = c == '\r' ? Phase::CssAfterCr : Phase::Uri;
            return true;
        }
        m_phase = Phase::Uri;
        if (c == '\0')
            handMade(url, replacement, m_escapeAt);
        else
            handMade(url, QByteArrayView(&c, 1), m_escapeAt);
        return true;
    case Phase::CssHexEscape:
        // At most six digits count, so the value stays within 0xFFFFFF and cannot overflow. "\2B "
        // goes 0x2, then 0x2 * 16 + 0xB = 0x2B, a "+", and its space is swallowed; a seventh digit
        // is read again as plain text.
        if ((asciibytes::hexValue(c) >= 0) && m_cssDigits < 6) {
            m_cssValue = m_cssValue * 16 + char32_t(asciibytes::hexValue(c));
            ++m_cssDigits;
            return true;
        }
        handCodePoint(url, m_cssValue, m_escapeAt);
        // One whitespace after the digits is the escape's; CR LF is one.
        if (c == '\r') {
            m_phase = Phase::CssAfterCr;
            return true;
        }
        m_phase = Phase::Uri;
        return c == ' ' || c == '\t' || c == '\n' || c == '\f';
    case Phase::CssAfterCr:
        // Uses up a line feed that completes CR LF; any other byte is read again as the URI's.
        m_phase = Phase::Uri;
        return c == '\n';
    case Phase::CssAfterString:
    case Phase::CssAfterUrl:
        // Once the string has closed or whitespace has come in an unquoted url(), only more
        // whitespace may stand before the ")".
        if (c == ')') {
            close();
            return true;
        }
        if (!asciibytes::isWhitespace(c))
            refuse(at);
        return true;
    case Phase::LinkAfterPointy:
    case Phase::LinkSpace:
    case Phase::LinkTitle:
        return stepLink(text, i, at);
    case Phase::Closed:
        break;
    }
    return true;
}

// Applies the context's rules to one byte outside any escape. A case that leaves the switch by
// break hands the byte on as it stands; the returns have dealt with it or put it back.
bool SnippetContext::stepUri(QByteArrayView text, qsizetype i, qint64 at, StretchSink &url)
{
    const char c = text[i];
    switch (m_kind) {
    case Kind::TextEnd:
        break;
    case Kind::Quoted:
        if (c == m_quote) {
            close();
            return true;
        }
        break;
    case Kind::HtmlQuoted:
    case Kind::HtmlSrcset:
    case Kind::HtmlUnquoted:
        // The condition chooses between two tests: an unquoted value ends at ">" or whitespace, a
        // quoted one only at its own quote, so the other kind of quote passes through.
        if (m_kind == Kind::HtmlUnquoted ? c == '>' || asciibytes::isWhitespace(c) : c == m_quote) {
            close();
            return true;
        }
        if (c == '&')
            return startReference(at);
        if (c == '\0')
            return handMade(url, replacement, at);
        break;
    case Kind::CssString:
        if (c == m_quote) {
            // The quote ends the string but not url(), so the context stays open until the ")".
            m_phase = Phase::CssAfterString;
            return true;
        }
        if (c == '\\')
            return beginEscape(at, Phase::CssEscape);
        if (c == '\n' || c == '\r' || c == '\f')
            refuse(at);
        if (c == '\0')
            return handMade(url, replacement, at);
        break;
    case Kind::CssUrl:
        if (c == ')') {
            close();
            return true;
        }
        if (c == '\\')
            return beginEscape(at, Phase::CssEscape);
        // Whitespace ends the URL but may only lead up to the ")": "url(data:x )" is read,
        // "url(data:x y)" is refused.
        if (asciibytes::isWhitespace(c)) {
            m_phase = Phase::CssAfterUrl;
            return true;
        }
        if (c == '\0')
            return handMade(url, replacement, at);
        if (c == '"' || c == '\'' || c == '(' || isCssNonPrintable(c))
            refuse(at);
        break;
    case Kind::LinkDestination:
        if (c == '(') {
            // Balanced parentheses belong to the URI. In "a(b)c)" the "(" raises the depth to 1,
            // the first ")" lowers it to 0 and both are handed on; the last ")" finds 0 and
            // closes.
            if (++m_depth > deepestParentheses)
                refuse(at);
        } else if (c == ')') {
            if (m_depth == 0) {
                close();
                return true;
            }
            --m_depth;
        } else if (c == '\\')
            return beginEscape(at, Phase::Backslash);
        else if (c == '&')
            return startReference(at);
        else if (uchar(c) <= 0x20 || c == '\x7F') {
            // Whitespace ends the destination; a title may follow.
            if (m_depth > 0 || (c != ' ' && c != '\t' && c != '\n' && c != '\r'))
                refuse(at);
            // The whitespace is put back so that stepLink counts it itself, as a space or as a
            // line ending.
            m_phase = Phase::LinkSpace;
            return false;
        }
        break;
    case Kind::LinkPointy:
        if (c == '>') {
            m_phase = Phase::LinkAfterPointy;
            return true;
        }
        if (c == '\\')
            return beginEscape(at, Phase::Backslash);
        if (c == '&')
            return startReference(at);
        if (c == '<' || c == '\n' || c == '\r')
            refuse(at);
        if (c == '\0')
            return handMade(url, replacement, at);
        break;
    case Kind::Autolink:
        // A backslash has no rule here and goes on as an ordinary byte.
        if (c == '>') {
            close();
            return true;
        }
        if (c == '&')
            return startReference(at);
        if (c == '<' || uchar(c) <= 0x20 || c == '\x7F')
            refuse(at);
        break;
    }
    hand(url, {text.sliced(i, 1), at, true});
    return true;
}

// After a Markdown destination: spaces and tabs and a line ending at most,
// before and after a title in quotes or parentheses, then ")".
bool SnippetContext::stepLink(QByteArrayView text, qsizetype i, qint64 at)
{
    const char c = text[i];
    if (m_phase == Phase::LinkAfterPointy) {
        // The byte after ">" is only checked here, then read again as part of the space:
        // "<data:x>y" is refused.
        if (c != ')' && c != ' ' && c != '\t' && c != '\n' && c != '\r')
            refuse(at);
        m_phase = Phase::LinkSpace;
        return false;
    }
    if (m_phase == Phase::LinkTitle) {
        // An escaped character cannot close the title or count as a stray "(", but still goes
        // through the blank line check below.
        if (m_titleEscape) {
            m_titleEscape = false;
        } else if (c == '\\') {
            m_titleEscape = true;
        } else if (c == m_titleEnd) {
            m_phase = Phase::LinkSpace;
            m_titled = true;
            m_spaced = false;
            // The line ending allowed before the title does not use up the one allowed after it.
            m_lineEndings = 0;
            return true;
        } else if (m_titleEnd == ')' && c == '(') {
            refuse(at);
        }
        // A title may run over lines, but not over a blank one.
        if (c == '\n' || c == '\r') {
            // m_blankLine holds while only spaces and tabs have come since the last line ending.
            // In "a\n \nb" the first line feed sets it, the space keeps it and the second is
            // refused. The line feed of a CR LF is no second ending.
            if (m_blankLine && !(c == '\n' && m_afterCr))
                refuse(at);
            m_blankLine = true;
        } else if (c != ' ' && c != '\t') {
            m_blankLine = false;
        }
        m_afterCr = c == '\r';
        return true;
    }
    if (c == ' ' || c == '\t') {
        m_spaced = true;
        m_afterCr = false;
        return true;
    }
    if (c == '\n' || c == '\r') {
        // The order of the tests matters: the line feed of a CR LF must not reach the increment.
        // CR counts 1, its LF nothing, and a further LF makes 2 and is refused.
        if (!(c == '\n' && m_afterCr) && ++m_lineEndings > 1)
            refuse(at);
        m_spaced = true;
        m_afterCr = c == '\r';
        return true;
    }
    m_afterCr = false;
    if (c == ')') {
        close();
        return true;
    }
    // A title needs whitespace before it and may come only once; one opened by "(" ends at ")".
    if ((c == '"' || c == '\'' || c == '(') && m_spaced && !m_titled) {
        m_titleEnd = c == '(' ? ')' : c;
        m_phase = Phase::LinkTitle;
        m_blankLine = false;
        return true;
    }
    refuse(at);
}

// The URI's bytes, to the URL parser; in a srcset, after the attribute's
// references are decoded, whitespace ends the URI and its last commas are
// not its own.
void SnippetContext::hand(StretchSink &url, const Stretch &stretch)
{
    if (m_kind == Kind::HtmlSrcset)
        handSrcset(url, stretch);
    else
        url.take(stretch);
}

// Commas are held back until it is known what follows them. In "AA,,B" the "B" releases both; in
// "AA,, 1x" the space closes the context and both are dropped.
void SnippetContext::handSrcset(StretchSink &url, const Stretch &stretch)
{
    static const ByteSet ends({','}, true);
    const QByteArrayView bytes = stretch.bytes;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype plain = ends.findIn(bytes.sliced(from));
        if (plain > 0) {
            releaseCommas(url);
            url.take({bytes.sliced(from, plain), stretch.placeOf(from), stretch.copied});
            from += plain;
            continue;
        }
        const char c = bytes[from];
        if (asciibytes::isWhitespace(c)) {
            close();
            return;
        }
        if (c == ',') {
            // Only the first comma's place is kept, so a run of them is released with that one
            // place and not marked as copied.
            if (m_commas++ == 0)
                m_commasAt = stretch.placeOf(from);
        } else {
            releaseCommas(url);
            url.take({bytes.sliced(from, 1), stretch.placeOf(from), stretch.copied});
        }
        ++from;
    }
}

void SnippetContext::releaseCommas(StretchSink &url)
{
    for (; m_commas > 0; --m_commas)
        url.take({",", m_commasAt, false});
}

// Keeps the place of the backslash or "&", so that what the escape makes is placed where the text
// holds it. Returns true, as the opening byte is used.
bool SnippetContext::beginEscape(qint64 at, Phase phase)
{
    m_escapeAt = at;
    m_phase = phase;
    return true;
}

bool SnippetContext::startReference(qint64 at)
{
    m_reference.start();
    return beginEscape(at, Phase::Reference);
}

// What the reference decided: the characters it stands for, then what it
// read that stands for itself, each at its place.
void SnippetContext::endReference(StretchSink &url)
{
    // Set before anything is handed on: in a srcset a reference to a space closes the context
    // within hand, and setting the phase afterwards would open it again.
    m_phase = Phase::Uri;
    const QByteArrayView held = m_reference.held();
    const qsizetype taken = m_reference.taken();
    if (taken > 0)
        handMade(url, m_reference.characters(), m_escapeAt);
    // The held bytes begin with the "&" at m_escapeAt, so the rest starts `taken` bytes on. It
    // goes straight to hand, not through stepUri again.
    if (taken < held.size())
        hand(url, {held.sliced(taken), m_escapeAt + taken, true});
}

bool SnippetContext::handMade(StretchSink &url, QByteArrayView bytes, qint64 at)
{
    hand(url, {bytes, at, false});
    return true;
}

void SnippetContext::handCodePoint(StretchSink &url, char32_t codePoint, qint64 at)
{
    // NUL, surrogates and values past Unicode's end become U+FFFD: "\110000" has six digits but
    // names no character.
    if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    QByteArray bytes;
    appendUtf8(bytes, codePoint);
    handMade(url, bytes, at);
}

void SnippetContext::close()
{
    m_phase = Phase::Closed;
    // Commas still held at the end are not the URI's, so they are dropped rather than released.
    m_commas = 0;
}

// To be called when the text is over. What an open escape holds is handed on before the check for
// a closer, so a fault the sink throws for it comes ahead of the missing closer's.
void SnippetContext::finish(StretchSink &url)
{
    switch (m_phase) {
    case Phase::Uri:
        break;
    case Phase::Reference:
        m_reference.finish();
        endReference(url);
        break;
    case Phase::Backslash:
        hand(url, {"\\", m_escapeAt, true});
        m_phase = Phase::Uri;
        break;
    case Phase::CssHexEscape:
        handCodePoint(url, m_cssValue, m_escapeAt);
        m_phase = Phase::Uri;
        break;
    case Phase::CssEscape:
        // A string's last backslash is nothing; url() is not closed anyway.
    case Phase::CssAfterCr:
        m_phase = Phase::Uri;
        break;
    case Phase::Closed:
        return;
    // The phases left are those after the URI itself, where a ")" is still awaited.
    default:
        throwUnclosed();
    }
    // Only these two kinds may end with the text; the others need their closer.
    if (m_kind != Kind::TextEnd && m_kind != Kind::HtmlUnquoted)
        throwUnclosed();
    close();
}

// Each branch throws, so callers rely on nothing after it being run. The default serves the two
// link kinds.
void SnippetContext::refuse(qint64 at)
{
    const qint64 number = m_places.characterNumber(at);
    const QString described = m_places.describedCharacterAt(at);
    switch (m_kind) {
    case Kind::CssString:
    case Kind::CssUrl:
        throw TextError::unreadableCssUrl(described, number);
    case Kind::Autolink:
        throw TextError::unreadableAutolink(described, number);
    default:
        throw TextError::unreadableLink(described, number);
    }
}

void SnippetContext::throwUnclosed() const
{
    switch (m_kind) {
    case Kind::Quoted:
    case Kind::HtmlQuoted:
    case Kind::HtmlSrcset:
    case Kind::CssString:
        // The phase tells what is missing from a CSS string: its quote, or, once that has come,
        // the ")" of url().
        if (m_phase != Phase::CssAfterString)
            throw TextError::noClosingQuote(m_quote);
        throw TextError::noClosingCssParenthesis();
    case Kind::CssUrl:
        throw TextError::noClosingCssParenthesis();
    case Kind::LinkDestination:
    case Kind::LinkPointy:
        throw TextError::noClosingLinkParenthesis();
    case Kind::Autolink:
        throw TextError::noClosingAngleBracket();
    // finish lets these two end with the text and does not come here for them.
    case Kind::TextEnd:
    case Kind::HtmlUnquoted:
        break;
    }
    throw TextError::noComma();
}
