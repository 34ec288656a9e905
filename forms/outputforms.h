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

enum class OutputForm { Html, Css, Plain };

// One picture's part of the output.
struct EncodedPicture
{
    QByteArray imageType;
    QByteArray encodedText;
};

// A picture's form of that kind: its text framed as HTML or CSS, or alone.
QByteArray composeForm(OutputForm form, const QByteArray &imageType, QByteArrayView encodedText);
QByteArray composeForm(OutputForm form, const EncodedPicture &picture);

// A batch: one line per picture, in order, joined by "\n".
QByteArray composeForms(OutputForm form, const QList<EncodedPicture> &pictures);

#endif // OUTPUTFORMS_H
