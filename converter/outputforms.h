#ifndef OUTPUTFORMS_H
#define OUTPUTFORMS_H

#include <QByteArray>

// The picture's type as its file name gives it: the part after the last ".",
// provided no "/" follows that dot; empty otherwise. Letter case is kept.
QByteArray imageTypeOf(const QByteArray &fileName);

// The type as it may stand inside a quoted attribute or CSS string: every
// byte other than an ASCII letter, digit, "-", "+" or "_" becomes "%XX".
QByteArray escapedImageType(const QByteArray &imageType);

// <img src="data:image/TYPE;base64,TEXT">
QByteArray composeHtmlForm(const QByteArray &imageType, const QByteArray &encodedText);

// background-image:url("data:image/TYPE;base64,TEXT")
QByteArray composeCssForm(const QByteArray &imageType, const QByteArray &encodedText);

#endif // OUTPUTFORMS_H
