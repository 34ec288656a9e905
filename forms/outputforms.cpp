#include "forms/outputforms.h"

#include "encoding/bigbuffer.h"

#include <cstring>
#include <initializer_list>

namespace {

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
    QByteArray result = uninitializedBuffer(size);
    char *at = result.data();
    for (const QByteArrayView piece : pieces) {
        if (!piece.isEmpty())
            std::memcpy(at, piece.data(), std::size_t(piece.size()));
        at += piece.size();
    }
    return result;
}

} // namespace

QByteArray imageTypeOf(const QByteArray &fileName)
{
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot < 0 || fileName.indexOf('/', dot) >= 0)
        return {};
    return fileName.mid(dot + 1);
}

QByteArray escapedImageType(const QByteArray &imageType)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(imageType.size());
    for (const char c : imageType) {
        if (isPlainTypeByte(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

QByteArray htmlFormStart(const QByteArray &imageType)
{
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
    if (fileName.isEmpty())
        return QByteArrayLiteral("picture");
    QByteArray stem = fileName.mid(fileName.lastIndexOf('/') + 1);
    const qsizetype dot = stem.lastIndexOf('.');
    if (dot >= 0)
        stem.truncate(dot);
    QByteArray escaped;
    escaped.reserve(stem.size());
    for (const char c : stem) {
        if (c == '\\' || c == '[' || c == ']')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

FormFrame formFrame(OutputForm form, const QByteArray &imageType, const QByteArray &fileName)
{
    const QByteArray uri = "data:image/" + escapedImageType(imageType) + ";base64,";
    switch (form) {
    case OutputForm::Html:
        return {"<img src=\"" + uri, htmlFormEnd.toByteArray()};
    case OutputForm::Css:
        return {"background-image:url(\"" + uri, QByteArrayLiteral("\")")};
    case OutputForm::Markdown:
        return {"![" + markdownAltText(fileName) + "](" + uri, QByteArrayLiteral(")")};
    case OutputForm::Plain:
        break;
    }
    return {};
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
    if (form == OutputForm::Plain)
        return picture.encodedText;
    return composeForm(form, picture.imageType, picture.encodedText, picture.fileName);
}

QByteArray composeForms(OutputForm form, const QList<EncodedPicture> &pictures)
{
    QByteArrayList lines;
    lines.reserve(pictures.size());
    for (const EncodedPicture &picture : pictures)
        lines.append(composeForm(form, picture));
    return lines.join('\n');
}
