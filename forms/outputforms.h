#ifndef OUTPUTFORMS_H
#define OUTPUTFORMS_H

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The subtype after "image/" that a picture of that type is served as. It
// is the type itself, with one exception: "svg", in any letter case, is
// "svg+xml", the only type under which browsers show an SVG.
QByteArray mediaSubtypeOf(const QByteArray &imageType);

// Whether a picture of that type is an SVG: its media subtype is "svg+xml".
bool isSvgType(const QByteArray &imageType);

// The media subtype as it may stand inside a quoted attribute or CSS
// string: every byte other than an ASCII letter, digit, "-", "+" or "_"
// becomes "%XX".
QByteArray escapedImageType(const QByteArray &imageType);

// "data:image/TYPE;base64,", TYPE escaped.
QByteArray base64UriStart(const QByteArray &imageType);

// <img src="data:image/TYPE;base64,TEXT">
QByteArray composeHtmlForm(const QByteArray &imageType, QByteArrayView encodedText);

// What comes before and after the encoded text in the HTML form, so that the
// encoder can write the text straight into the form's own buffer.
QByteArray htmlFormStart(const QByteArray &imageType);
constexpr QByteArrayView htmlFormEnd = "\">";

// background-image:url("data:image/TYPE;base64,TEXT")
QByteArray composeCssForm(const QByteArray &imageType, QByteArrayView encodedText);

// The window shows the first three; Markdown and the data URI alone are
// copied and printed; a CSS rule is printed.
enum class OutputForm { Html, Css, Plain, Markdown, Uri, CssRule };

// ![NAME](data:image/TYPE;base64,TEXT), for READMEs and notes. NAME is
// markdownAltText(fileName).
// The file name without its folders and its last extension, on one line
// (a line break or other control character a space), each character a
// Markdown parser would read as syntax in a link's text (\ ` * _ [ ] < > !
// & ~) escaped with "\"; "picture" for a picture that came from no file.
QByteArray markdownAltText(const QByteArray &fileName);

// .NAME{background-image:url("data:image/TYPE;base64,TEXT")}, for a
// stylesheet of icons. NAME is cssClassName(fileName).
// The file name without its folders and its last extension, escaped as a
// CSS identifier, so that it selects exactly one class: a leading digit, a
// lone or leading "-" before a digit, and every character other than an
// ASCII letter, digit, "-", "_" or non-ASCII are escaped with "\"; a byte
// that is not UTF-8 by its value. "picture" for a picture that came from
// no file, or whose name leaves nothing.
QByteArray cssClassName(const QByteArray &fileName);

// What stands before and after a text in a form. `fileName` names the
// picture in the Markdown form and the CSS rule only.
struct FormFrame
{
    QByteArray before;
    QByteArray after;
};
// Around a picture's Base64 text: the form's markup and the start of its
// data URI. Nothing for the plain form.
FormFrame formFrame(OutputForm form, const QByteArray &imageType, const QByteArray &fileName = {});
// Around a whole data URI. Nothing for the plain form, which holds none.
FormFrame uriFrame(OutputForm form, const QByteArray &fileName = {});

// One picture's part of the output; `fileName` is empty for a picture that
// came from no file.
struct EncodedPicture
{
    QByteArray imageType;
    QByteArray encodedText;
    QByteArray fileName = {};
};

// A picture's form of that kind: its text framed, or alone.
QByteArray composeForm(OutputForm form, const QByteArray &imageType, QByteArrayView encodedText,
                       const QByteArray &fileName = {});
QByteArray composeForm(OutputForm form, const EncodedPicture &picture);

// A batch: one line per picture, in order, joined by "\n".
QByteArray composeForms(OutputForm form, const QList<EncodedPicture> &pictures);

#endif // OUTPUTFORMS_H
