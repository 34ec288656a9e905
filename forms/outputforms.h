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

// The forms a picture's text is given in. The window shows the first
// three; every form is printed, and some are copied from the text box's
// menu (outputFormOf).
enum class OutputForm { Html, Css, Plain, Markdown, Uri, CssRule, Favicon };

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
// picture in the forms that name it (Markdown, the CSS rule).
struct FormFrame
{
    QByteArray before;
    QByteArray after;
};

// A form, all the program says and does of it, in one row of the table in
// outputforms.cpp: a new form is its value above and one row there. The
// command line's list of forms, its help and its refusal, the text box's
// copy entries and the bash completion are made from the table.
struct OutputFormRow
{
    OutputForm form;
    // Its name on the command line: "css-rule".
    const char *name;
    // What --help says of it after its name, or null: "the data URI alone".
    const char *helpNote;
    // Whether it holds a data URI, which --url-encode-svg may then write as
    // an SVG's compact text; the plain form is the Base64 alone.
    bool holdsDataUri;
    // Its frame around the data URI: `opening`, the picture's name as
    // `nameOf` writes it (where the form names the picture), `beforeUri`,
    // the URI, `closing`.
    const char *opening;
    QByteArray (*nameOf)(const QByteArray &fileName);
    const char *beforeUri;
    const char *closing;
    // The text box's menu entry that copies it, in UTF-8, or null.
    const char *copyCaption;
};

// Every form, in the order they are listed.
const OutputFormRow *outputFormsBegin();
const OutputFormRow *outputFormsEnd();
const OutputFormRow &outputFormOf(OutputForm form);
// The form a command line names, in that letter case; null for none.
const OutputFormRow *outputFormNamed(QByteArrayView name);

// Around a picture's Base64 text: the form's markup and the start of its
// data URI. Nothing for the plain form.
FormFrame formFrame(OutputForm form, const QByteArray &imageType, const QByteArray &fileName = {});
// Around a whole data URI. Nothing for the plain form, which holds none.
FormFrame uriFrame(OutputForm form, const QByteArray &fileName = {});
// A form around a whole data URI: an SVG's compact text, say.
QByteArray composeUriForm(OutputForm form, QByteArrayView uri, const QByteArray &fileName = {});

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
