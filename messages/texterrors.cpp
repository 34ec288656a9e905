/*
 * Words the refusals of a text that was to give a picture. TextSubject names where the text came
 * from, in lower case so that the phrase fits inside a sentence, and capitalized() raises it where
 * it opens one. The static functions of TextError return the finished error and leave throwing it
 * to the caller. Types are quoted through shown() and positions through place();
 * describedCharacter() and characterNumberAt() turn a byte offset into the description and number
 * such a position consists of.
 */
#include "messages/texterrors.h"

#include "encoding/utf8.h"

#include <QLocale>

namespace {

// Changes the first letter alone, so a file name later in the phrase keeps its case.
QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// A type quoted in a message: a text may put megabytes before a comma,
// and anything in it.
QString shown(QByteArrayView bytes)
{
    constexpr qsizetype longest = 60;
    if (bytes.size() <= longest)
        return visibleText(shownName(bytes));
    // bytes[cut] is the first byte left out. If it continues a character, the cut moves back to
    // that character's start: one filling bytes 58 to 60 is dropped whole and 58 bytes stay. The
    // limit counts raw bytes, so the escaped text can be longer than 60 characters.
    qsizetype cut = longest;
    while (cut > 0 && utf8::isContinuationByte(bytes[cut]))
        --cut;
    return visibleText(shownName(bytes.first(cut))) + QChar(0x2026);
}

// "'*' at character 1,024"
QString place(const QString &character, qint64 number)
{
    // The fixed locale keeps the digit grouping the same whatever the system's settings.
    return QStringLiteral("%1 at character %2")
        .arg(character, QLocale(QLocale::English).toString(qlonglong(number)));
}

} // namespace

QString TextSubject::text() const
{
    // Pasted leaves the switch for the last return. Without a default, compilers can warn of a
    // kind that has no case; base64() below is built alike and needs the same cases.
    switch (kind) {
    case Kind::Pasted:
        break;
    case Kind::Dropped:
        return QStringLiteral("the dropped text");
    case Kind::File:
        return QStringLiteral("the text of \"%1\"").arg(visibleText(fileName));
    case Kind::StandardInput:
        return QStringLiteral("standard input");
    }
    return QStringLiteral("the pasted text");
}

QString TextSubject::base64() const
{
    switch (kind) {
    case Kind::Pasted:
        break;
    case Kind::Dropped:
        return QStringLiteral("the dropped Base64");
    case Kind::File:
        return QStringLiteral("the Base64 in \"%1\"").arg(visibleText(fileName));
    case Kind::StandardInput:
        return QStringLiteral("the Base64 on standard input");
    }
    return QStringLiteral("the pasted Base64");
}

TextError::TextError(const QString &message)
    : PlatformError(message)
{}

TextError TextError::emptyText(const TextSubject &subject)
{
    return TextError(capitalized(subject.text()) + QStringLiteral(" is empty"));
}

TextError TextError::emptyPictureData(const TextSubject &subject)
{
    return TextError(subject.kind == TextSubject::Kind::Dropped
                         ? QStringLiteral("The dropped picture data is empty")
                         : QStringLiteral("The pasted picture data is empty"));
}

TextError TextError::unknownPicture(const TextSubject &subject, const QString &knownTypes)
{
    return TextError(QStringLiteral("%1 is not a picture of a known type: %2")
                         .arg(capitalized(subject.base64()), knownTypes));
}

TextError TextError::severalUris(const TextSubject &subject)
{
    return TextError(QStringLiteral("Several data URIs in %1").arg(subject.text()));
}

TextError TextError::notBase64(const TextSubject &subject, const QString &character, qint64 number,
                               bool lone)
{
    const QString where = place(character, number);
    const QString text = capitalized(subject.text());
    // One Base64 character carries 6 bits, too few for a byte. Five valid characters are thus
    // refused: a group of four, then one left alone.
    if (lone) {
        return TextError(
            QStringLiteral("%1 is not Base64: it ends with a group of one character, %2")
                .arg(text, where));
    }
    return TextError(QStringLiteral("%1 is not Base64: %2").arg(text, where));
}

TextError TextError::notAPicture(QByteArrayView essence)
{
    // Browsers take a data URI without a type as text.
    const QString type = essence.isEmpty() ? QStringLiteral("text/plain") : shown(essence);
    return TextError(QStringLiteral("The data URI's type is %1, not a picture").arg(type));
}

TextError TextError::noSubtype(QByteArrayView essence)
{
    return TextError(QStringLiteral("The data URI's type %1 has no subtype").arg(shown(essence)));
}

// `at` counts within the subtype, not the essence: for "image/a<b" the subtype is "a<b" and `at`
// is 1. The character is therefore still named when shown() cuts a long type before it.
TextError TextError::forbiddenInType(QByteArrayView essence, QByteArrayView subtype, qsizetype at)
{
    return TextError(QStringLiteral("The data URI's type %1 contains %2, which no type may contain")
                         .arg(shown(essence), describedCharacter(subtype, at, '"')));
}

TextError TextError::base64NotLast()
{
    return TextError(
        QStringLiteral("The data URI's ;base64 must come last, right before its comma"));
}

TextError TextError::noComma()
{
    return TextError(QStringLiteral("The data URI has no comma between its type and its data"));
}

// Browsers would show nothing; the program would replace its picture with
// an empty one.
TextError TextError::emptyData()
{
    return TextError(QStringLiteral("The data URI's data is empty"));
}

TextError TextError::noClosingQuote(char quote)
{
    return TextError(
        QStringLiteral("The data URI has no closing quote (%1)").arg(QLatin1Char(quote)));
}

TextError TextError::noClosingCssParenthesis()
{
    return TextError(QStringLiteral("The url( before the data URI has no closing parenthesis"));
}

TextError TextError::noClosingLinkParenthesis()
{
    return TextError(
        QStringLiteral("The Markdown link around the data URI has no closing parenthesis"));
}

TextError TextError::noClosingAngleBracket()
{
    return TextError(QStringLiteral("The < before the data URI has no closing >"));
}

// Here, as in the two functions that follow, `character` goes in as it stands, so an invisible one
// must already have been put into words, as describedCharacter() does.
TextError TextError::unreadableCssUrl(const QString &character, qint64 number)
{
    return TextError(QStringLiteral("The url( around the data URI is not one a browser reads: %1")
                         .arg(place(character, number)));
}

TextError TextError::unreadableLink(const QString &character, qint64 number)
{
    return TextError(
        QStringLiteral("The Markdown link around the data URI is not one CommonMark reads: %1")
            .arg(place(character, number)));
}

TextError TextError::unreadableAutolink(const QString &character, qint64 number)
{
    return TextError(
        QStringLiteral("The autolink around the data URI is not one CommonMark reads: %1")
            .arg(place(character, number)));
}

// `runs` is the limit that was passed, not the number found.
TextError TextError::tooManyControls(qint64 runs)
{
    return TextError(
        QStringLiteral(
            "The data URI holds more than %1 runs of spaces and control characters in a row")
            .arg(QLocale(QLocale::English).toString(qlonglong(runs))));
}

// Counts from 1, and an offset inside a character gives that character's number. In "aéb", whose é
// fills bytes 1 and 2, offsets 0 to 3 give 1, 2, 2 and 3. An offset past the end gives one more
// than the number of characters.
qsizetype characterNumberAt(QByteArrayView text, qsizetype offset)
{
    qsizetype number = 1;
    for (qsizetype at = 0; at < offset && at < text.size(); ++number) {
        if (uchar(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const utf8::Character character =
            utf8::decodeAt(text.data() + at, text.data() + text.size());
        // Leaving here skips the loop's ++number, which the `continue` above still runs.
        if (at + character.length > offset)
            break;
        at += character.length;
    }
    return number;
}

// `at` must lie inside the text, since the byte there is read.
QString describedCharacter(QByteArrayView text, qsizetype at, char quote)
{
    const utf8::Character character = utf8::decodeAt(text.data() + at, text.data() + text.size());
    if (character.codePoint == ' ')
        return QStringLiteral("a space");
    // Tested before the character is quoted, or a malformed byte would appear as U+FFFD and its
    // value be lost.
    if (character.codePoint == utf8::replacementCharacter && character.length == 1)
        return QStringLiteral("the byte 0x%1").arg(uchar(text[at]), 2, 16, QLatin1Char('0'));
    if (isInvisible(character.codePoint))
        return codePointName(character.codePoint);
    // fromUcs4() would drop a leading U+FEFF, but isInvisible() has already caught that one as a
    // format character.
    return QLatin1Char(quote) + QString::fromUcs4(&character.codePoint, 1) + QLatin1Char(quote);
}
