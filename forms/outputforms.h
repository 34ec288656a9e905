#ifndef OUTPUTFORMS_H
#define OUTPUTFORMS_H

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The picture's type as its file name gives it: the part after the last ".",
// provided no "/" follows that dot; empty otherwise. Letter case is kept.
QByteArray imageTypeOf(const QByteArray &fileName);

// The type as it may stand inside a quoted attribute or CSS string: every
// byte other than an ASCII letter, digit, "-", "+" or "_" becomes "%XX".
QByteArray escapedImageType(const QByteArray &imageType);

// <img src="data:image/TYPE;base64,TEXT">
QByteArray composeHtmlForm(const QByteArray &imageType, QByteArrayView encodedText);

// What comes before and after the encoded text in the HTML form, so that the
// encoder can write the text straight into the form's own buffer.
QByteArray htmlFormStart(const QByteArray &imageType);
constexpr QByteArrayView htmlFormEnd = "\">";

// background-image:url("data:image/TYPE;base64,TEXT")
QByteArray composeCssForm(const QByteArray &imageType, QByteArrayView encodedText);

// The window shows the first three; Markdown is copied and printed.
enum class OutputForm { Html, Css, Plain, Markdown };

// ![NAME](data:image/TYPE;base64,TEXT), for READMEs and notes. NAME is
// markdownAltText(fileName).
// The file name without its folders and its last extension, "\", "[" and
// "]" escaped with "\"; "picture" for a picture that came from no file.
QByteArray markdownAltText(const QByteArray &fileName);

// What stands before and after the Base64 text in a picture's form:
// `fileName` names the picture in the Markdown form only.
struct FormFrame
{
    QByteArray before;
    QByteArray after;
};
FormFrame formFrame(OutputForm form, const QByteArray &imageType, const QByteArray &fileName = {});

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
