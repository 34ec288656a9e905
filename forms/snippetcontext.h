#ifndef SNIPPETCONTEXT_H
#define SNIPPETCONTEXT_H

#include "encoding/bytescan.h"
#include "forms/htmlreferences.h"
#include "forms/textstretch.h"
#include "messages/texterrors.h"

#include <QByteArray>
#include <QByteArrayView>

// What holds a data URI in a snippet, known from what stands before its
// "data:", and that context's own reading of the URI's text, the first a
// browser does: where the URI ends, and the escapes and references it
// decodes, each byte read once, as the text comes.
//
// - An HTML attribute: quoted, unquoted, or a srcset's candidate, which
//   whitespace ends; character references as the HTML parser decodes them
//   in an attribute.
// - CSS's url(), unquoted or of a string: CSS's escapes, a backslash before
//   a line break in a string; what CSS would not read as a url() refused.
// - A Markdown link's or image's destination, plain or in <...>, and its
//   title after it; an autolink <data:...>: CommonMark's rules, backslash
//   escapes and entity references.
// - Any other quote, which ends it and decodes nothing (JSON, a script),
//   or nothing: the URI runs to the text's end.
class SnippetContext
{
public:
    // `before` holds the text before "data:"; as much as shows the context.
    SnippetContext(QByteArrayView before, const TextSubject &subject, TextPlaces &places);

    // Reads on in `text`, whose first byte stands at `at` in the text, and
    // hands the URI's bytes after "data:" to `url`; returns how many bytes
    // it read: all, or as far as what closes the context. Throws TextError
    // where a browser would read no such URI.
    qsizetype read(QByteArrayView text, qint64 at, StretchSink &url);
    // Whether what holds the URI is closed; the rest of the text is not its.
    bool closed() const { return m_phase == Phase::Closed; }
    // The text has ended: throws TextError unless the context may end there.
    void finish(StretchSink &url);

private:
    enum class Kind {
        TextEnd,
        Quoted,
        HtmlQuoted,
        HtmlSrcset,
        HtmlUnquoted,
        CssString,
        CssUrl,
        LinkDestination,
        LinkPointy,
        Autolink
    };
    enum class Phase {
        Uri,
        Reference,
        Backslash,
        CssEscape,
        CssHexEscape,
        CssAfterCr,
        CssAfterString,
        CssAfterUrl,
        LinkAfterPointy,
        LinkSpace,
        LinkTitle,
        Closed
    };

    static Kind kindOf(QByteArrayView before, char *quote);
    static ByteSet specialOf(Kind kind, char quote);

    // Reads text[i], which stands at `at`; false when it is to be read anew.
    bool step(QByteArrayView text, qsizetype i, qint64 at, StretchSink &url);
    bool stepUri(QByteArrayView text, qsizetype i, qint64 at, StretchSink &url);
    bool stepLink(QByteArrayView text, qsizetype i, qint64 at);
    void hand(StretchSink &url, const Stretch &stretch);
    void handSrcset(StretchSink &url, const Stretch &stretch);
    void releaseCommas(StretchSink &url);
    // Each true: the byte is read.
    bool beginEscape(qint64 at, Phase phase);
    bool startReference(qint64 at);
    void endReference(StretchSink &url);
    bool handMade(StretchSink &url, QByteArrayView bytes, qint64 at);
    void handCodePoint(StretchSink &url, char32_t codePoint, qint64 at);
    void close();
    [[noreturn]] void refuse(qint64 at);
    [[noreturn]] void throwUnclosed() const;

    const TextSubject &m_subject;
    TextPlaces &m_places;
    // Set with the kind.
    char m_quote = 0;
    Kind m_kind;
    ByteSet m_special;
    Phase m_phase = Phase::Uri;

    ReferenceReader m_reference;
    // Where the escape or reference being read starts.
    qint64 m_escapeAt = 0;
    char32_t m_cssValue = 0;
    int m_cssDigits = 0;

    // A srcset's commas at the URI's end are not its: held, by their number
    // and the place of the first, until something else follows.
    qint64 m_commas = 0;
    qint64 m_commasAt = 0;

    // A Markdown destination's parentheses open, and what follows it.
    int m_depth = 0;
    bool m_spaced = false;
    int m_lineEndings = 0;
    bool m_afterCr = false;
    bool m_titled = false;
    char m_titleEnd = 0;
    bool m_titleEscape = false;
    bool m_blankLine = false;
};

#endif // SNIPPETCONTEXT_H
