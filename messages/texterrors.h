#ifndef TEXTERRORS_H
#define TEXTERRORS_H

#include "messages/errors.h"

#include <QByteArrayView>
#include <QString>

// What a text that should hold a picture is, as its messages name it: a
// text pasted or dropped onto the window, or read by --decode from a file
// or standard input.
struct TextSubject
{
    enum class Kind { Pasted, Dropped, File, StandardInput };
    Kind kind = Kind::Pasted;
    // A file's name as messages show it (shownName()).
    QString fileName = {};

    static TextSubject pasted() { return {Kind::Pasted}; }
    static TextSubject dropped() { return {Kind::Dropped}; }
    static TextSubject file(const QString &shown) { return {Kind::File, shown}; }
    static TextSubject standardInput() { return {Kind::StandardInput}; }

    // "the pasted text", "the dropped text", "the text of "page.html"",
    // "standard input".
    QString text() const;
    // "the pasted Base64", ..., "the Base64 in "page.html"", "the Base64 on
    // standard input".
    QString base64() const;
};

// A text, or picture data, that offers no single picture; its message
// says why and, for Base64, where. Every such message is built here.
class TextError : public PlatformError
{
public:
    // "The pasted text is empty"
    static TextError emptyText(const TextSubject &subject);
    // "The pasted picture data is empty", or dropped: the program it came
    // from may have gone before handing it over.
    static TextError emptyPictureData(const TextSubject &subject);
    // "The pasted Base64 is not a picture of a known type: PNG, ..."
    static TextError unknownPicture(const TextSubject &subject, const QString &knownTypes);
    // "Several data URIs in the pasted text"
    static TextError severalUris(const TextSubject &subject);
    // "The pasted text is not Base64: '*' at character 1,024": the fault
    // `character`, a described character, is the `number`th of the text,
    // or an escape or reference there stands for it; `lone` when it is a
    // last group's only character.
    static TextError notBase64(const TextSubject &subject, const QString &character, qint64 number,
                               bool lone);

    // The data URI's own faults, whatever holds it.
    // "The data URI's type is text/plain, not a picture"; an empty essence
    // is text/plain, as browsers take it.
    static TextError notAPicture(QByteArrayView essence);
    // "The data URI's type image has no subtype"
    static TextError noSubtype(QByteArrayView essence);
    // "... contains "@", which no type may contain", the character at
    // `at` of `subtype`.
    static TextError forbiddenInType(QByteArrayView essence, QByteArrayView subtype, qsizetype at);
    static TextError base64NotLast();
    static TextError noComma();
    static TextError emptyData();
    // What was before the URI is not closed after it: a quote, url(, a
    // Markdown link's "(", an autolink's "<".
    static TextError noClosingQuote(char quote);
    static TextError noClosingCssParenthesis();
    static TextError noClosingLinkParenthesis();
    static TextError noClosingAngleBracket();
    // What holds the URI is not what a browser or CommonMark reads as one,
    // for the described character that is the `number`th of the text:
    // "The url( around the data URI is not one a browser reads: '"' at
    // character 40".
    static TextError unreadableCssUrl(const QString &character, qint64 number);
    static TextError unreadableLink(const QString &character, qint64 number);
    static TextError unreadableAutolink(const QString &character, qint64 number);
    // More than `runs` runs of spaces and control characters in a row, a
    // text's reading would hold them all.
    static TextError tooManyControls(qint64 runs);

private:
    explicit TextError(const QString &message);
};

// The 1-based number of the character (UTF-8 code point; a byte that starts
// no well-formed sequence counts as one) that starts at byte `offset` of
// `text`; an offset inside a character gives that character's number.
qsizetype characterNumberAt(QByteArrayView text, qsizetype offset);

// The character starting at byte `at` of `text` as a message names it: in
// `quote`s when it can be seen, "a space", by its code point (U+202E) when
// it cannot (isInvisible()), by its value when it is a stray byte.
QString describedCharacter(QByteArrayView text, qsizetype at, char quote);

#endif // TEXTERRORS_H
