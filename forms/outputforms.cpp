/*
 * Wraps a picture's encoded text in the markup of each output form, driven by one table of forms.
 * uriFrame() builds what surrounds a whole data URI from a form's row, formFrame() adds the URI's
 * own start to that, and the compose functions join frame and text in a single allocation. The
 * names that some forms carry come from the file name, escaped for Markdown or CSS through the
 * row's function pointer. The plain form holds no data URI, so its frame is empty and its text
 * goes out unchanged.
 */
#include "forms/outputforms.h"

#include "encoding/bigbuffer.h"
#include "encoding/utf8.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

// Quotes, parentheses, backslashes and "%" are left out, so a type cannot end the attribute or CSS
// string around it, and a "%" of its own becomes "%25".
bool isPlainTypeByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '+' || c == '_';
}

// Joins the pieces into one buffer of its final size: the encoded text is
// most of it and is copied once.
QByteArray concatenate(std::initializer_list<QByteArrayView> pieces)
{
    std::size_t size = 0;
    for (const QByteArrayView piece : pieces)
        size += std::size_t(piece.size());
    // The buffer's bytes have no value yet. The loop below must fill exactly `size` of them, so
    // both loops have to count the same pieces.
    QByteArray result = uninitializedBuffer(size);
    char *at = result.data();
    for (const QByteArrayView piece : pieces) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!piece.isEmpty())
            std::memcpy(at, piece.data(), std::size_t(piece.size()));
        at += piece.size();
    }
    return result;
}

QByteArray fileStem(const QByteArray &fileName)
{
    // Without a "/" lastIndexOf gives -1, and the + 1 makes that the start of the name.
    // "icons/arrow.left.svg" gives "arrow.left"; ".png" gives an empty stem.
    QByteArray stem = fileName.mid(fileName.lastIndexOf('/') + 1);
    const qsizetype dot = stem.lastIndexOf('.');
    if (dot >= 0)
        stem.truncate(dot);
    return stem;
}

void appendCssHexEscape(QByteArray &out, uint value)
{
    out += '\\';
    out += QByteArray::number(value, 16);
    // The space ends the escape and is not part of the name. Without it "1a" would become "\31a",
    // which CSS reads as the one character U+031A instead of "1" and "a".
    out += ' ';
}

} // namespace

QByteArray mediaSubtypeOf(const QByteArray &imageType)
{
    if (imageType.compare("svg", Qt::CaseInsensitive) == 0)
        return QByteArrayLiteral("svg+xml");
    return imageType;
}

bool isSvgType(const QByteArray &imageType)
{
    // The mapping comes first, so "SVG" and "Svg+Xml" both count.
    return mediaSubtypeOf(imageType).compare("svg+xml", Qt::CaseInsensitive) == 0;
}

QByteArray escapedImageType(const QByteArray &imageType)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray subtype = mediaSubtypeOf(imageType);
    QByteArray out;
    out.reserve(subtype.size());
    for (const char c : subtype) {
        if (isPlainTypeByte(c)) {
            out += c;
        } else {
            // Unsigned, because a negative char would index `hex` before its start. A space, 0x20,
            // becomes "%20".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

QByteArray base64UriStart(const QByteArray &imageType)
{
    return "data:image/" + escapedImageType(imageType) + ";base64,";
}

QByteArray htmlFormStart(const QByteArray &imageType)
{
    // Taken from the same frame that composeHtmlForm() uses, so this start, the text and
    // htmlFormEnd together equal that form byte for byte.
    return formFrame(OutputForm::Html, imageType).before;
}

QByteArray composeHtmlForm(const QByteArray &imageType, QByteArrayView encodedText)
{
    return composeForm(OutputForm::Html, imageType, encodedText);
}

QByteArray composeCssForm(const QByteArray &imageType, QByteArrayView encodedText)
{
    return composeForm(OutputForm::Css, imageType, encodedText);
}

QByteArray markdownAltText(const QByteArray &fileName)
{
    // Only an empty file name gives "picture" here; ".png" has an empty stem and gives an empty
    // text. "a_b.png" gives "a\_b".
    if (fileName.isEmpty())
        return QByteArrayLiteral("picture");
    const QByteArray stem = fileStem(fileName);
    QByteArray escaped;
    escaped.reserve(stem.size());
    // Bytes from 0x80 up are copied as they are, so UTF-8 stays whole. The uchar cast below keeps
    // them from counting as control characters where char is signed.
    for (const char c : stem) {
        // One line: a line break or other control would end the image or
        // split it.
        if ((uchar(c) < 0x20 && c != '\t') || c == 0x7F) {
            escaped += ' ';
            continue;
        }
        // What CommonMark reads in a link's text: escapes, code spans,
        // emphasis, brackets, images, HTML, autolinks and entities.
        if (std::strchr("\\`*_[]<>!&~", c) && c != '\0')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

QByteArray cssClassName(const QByteArray &fileName)
{
    const QByteArray stem = fileStem(fileName);
    if (stem.isEmpty())
        return QByteArrayLiteral("picture");
    QByteArray name;
    name.reserve(stem.size());
    for (qsizetype at = 0; at < stem.size();) {
        const char c = stem[at];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const utf8::Character character =
                utf8::decodeAt(stem.constData() + at, stem.constData() + stem.size());
            // The length tells a stray byte from a real U+FFFD, which takes three bytes and is
            // copied like any other character. A stray 0xFF becomes "\ff ".
            if (character.codePoint == utf8::replacementCharacter && character.length == 1)
                appendCssHexEscape(name, byte);
            else
                name += stem.mid(at, character.length);
            at += character.length;
            continue;
        }
        const bool digit = c >= '0' && c <= '9';
        // A CSS identifier cannot start with a digit, or with "-" and a digit, so "-1" becomes
        // "-\31 ". A backslash alone will not do for these: before a digit it starts a hex escape,
        // and before a line break it is no escape at all.
        if (byte < 0x20 || byte == 0x7F || (digit && at == 0) ||
            (digit && at == 1 && stem[0] == '-')) {
            appendCssHexEscape(name, byte);
        } else if (digit || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                   (c == '-' && stem.size() > 1)) {
            name += c;
        } else {
            // No hex digit or line break gets this far, so the backslash makes the next character
            // stand for itself. A lone "-" comes here too.
            name += '\\';
            name += c;
        }
        ++at;
    }
    return name;
}

namespace {

// The table. Its order is the order the forms are listed in. A row: the
// form, its name, its note in --help, whether it holds a data URI, its
// frame (opening, the name, before the URI, closing), its copy entry.
const OutputFormRow forms[] = {
    {OutputForm::Html, "html", "the default", true, "", nullptr, "<img src=\"", htmlFormEnd.data(),
     nullptr},
    {OutputForm::Css, "css", nullptr, true, "", nullptr, "background-image:url(\"", "\")", nullptr},
    {OutputForm::Plain, "plain", nullptr, false, "", nullptr, "", "", nullptr},
    {OutputForm::Markdown, "markdown", nullptr, true, "![", markdownAltText, "](", ")",
     "复制为 Markdown"},
    {OutputForm::Uri, "uri", "the data URI alone", true, "", nullptr, "", "", "复制为数据 URI"},
    {OutputForm::CssRule, "css-rule", "a rule named after the file", true, ".", cssClassName,
     "{background-image:url(\"", "\")}", nullptr},
    {OutputForm::Favicon, "favicon", "a <link> that makes it the page's icon", true, "", nullptr,
     "<link rel=\"icon\" href=\"", "\">", "复制为网站图标代码"},
};

} // namespace

const OutputFormRow *outputFormsBegin()
{
    return std::begin(forms);
}

const OutputFormRow *outputFormsEnd()
{
    return std::end(forms);
}

const OutputFormRow &outputFormOf(OutputForm form)
{
    const auto row = std::find_if(std::begin(forms), std::end(forms),
                                  [form](const OutputFormRow &row) { return row.form == form; });
    // The assertion is gone from release builds, where a value without a row would read past the
    // table. Each OutputForm value therefore needs its row.
    Q_ASSERT(row != std::end(forms));
    return *row;
}

const OutputFormRow *outputFormNamed(QByteArrayView name)
{
    for (const OutputFormRow &row : forms) {
        if (name == QByteArrayView(row.name))
            return &row;
    }
    return nullptr;
}

FormFrame uriFrame(OutputForm form, const QByteArray &fileName)
{
    const OutputFormRow &row = outputFormOf(form);
    QByteArray before = row.opening;
    // Null in the rows of forms that do not name the picture. For Markdown "icons/star.svg" gives
    // "![star](" before the URI and ")" after it.
    if (row.nameOf)
        before += row.nameOf(fileName);
    before += row.beforeUri;
    // `closing` is read up to its terminating zero. The HTML row points it at htmlFormEnd's data,
    // so that view must go on covering a whole literal.
    return {before, row.closing};
}

QByteArray composeUriForm(OutputForm form, QByteArrayView uri, const QByteArray &fileName)
{
    const FormFrame frame = uriFrame(form, fileName);
    // For the plain form both sides are empty, and the result is a copy of the URI alone.
    return concatenate({frame.before, uri, frame.after});
}

FormFrame formFrame(OutputForm form, const QByteArray &imageType, const QByteArray &fileName)
{
    // An empty frame, with no "data:" start either, makes composeForm() return the plain form's
    // text by itself.
    if (!outputFormOf(form).holdsDataUri)
        return {};
    const FormFrame around = uriFrame(form, fileName);
    // For CSS and "png" the part before ends in url("data:image/png;base64, and the part after is
    // the closing quote and parenthesis.
    return {around.before + base64UriStart(imageType), around.after};
}

QByteArray composeForm(OutputForm form, const QByteArray &imageType, QByteArrayView encodedText,
                       const QByteArray &fileName)
{
    const FormFrame frame = formFrame(form, imageType, fileName);
    return concatenate({frame.before, encodedText, frame.after});
}

QByteArray composeForm(OutputForm form, const EncodedPicture &picture)
{
    // The plain form is the text itself, shared.
    if (!outputFormOf(form).holdsDataUri)
        return picture.encodedText;
    return composeForm(form, picture.imageType, picture.encodedText, picture.fileName);
}

QByteArray composeForms(OutputForm form, const QList<EncodedPicture> &pictures)
{
    QByteArrayList lines;
    lines.reserve(pictures.size());
    for (const EncodedPicture &picture : pictures)
        lines.append(composeForm(form, picture));
    // The line break goes only between pictures: none follows the last, and an empty list gives an
    // empty result.
    return lines.join('\n');
}
