#ifndef SCRIPTING_H
#define SCRIPTING_H

#include "encoding/mimeencoder.h"
#include "forms/outputforms.h"
#include "shell/commandline.h"

#include <QByteArray>
#include <QByteArrayList>

// What the command line does without a window, for scripts: no display is
// needed, no browser engine is loaded, nothing but what is asked for is
// written, and a closed pipe ends the program as quietly as it ends cat.
// Each returns the program's exit status: 0, or 1 when anything failed,
// which is told on standard error in the window's own words.

// One picture's form and a line break, written to `out`, `first` being the
// bytes already read from `source`: so that a file whose first read fails
// prints nothing. A read that fails later closes the form, so that every
// line after it still reads as one, and is told. True if it was whole.
bool printForm(MimeEncoder &encoder, MimeEncoder::Source &source, const QByteArray &first,
               const FormFrame &frame, MimeEncoder::Output &out);

// Prints the help or the version on standard output: 0, or 1, told, when
// it cannot be written, as on a full disk.
int printAnswer(const QString &text);

// Prints each file's form on standard output, in order, one line each,
// byte for byte what the window shows for it; "-" is standard input, whose
// type its first bytes show, and pipes and devices are read as streams. A
// file whose first read fails prints nothing; a fault later closes its
// form, so that each line is still whole. A form is never held whole: a file of any size
// prints in constant memory. A file that cannot be read is told, and the
// others are still printed. With `urlEncodeSvg`, an SVG's data URI is its
// compact text, for which it is read whole.
// Optimised, each picture is read whole and optimised first, on every core,
// and the result asked for is printed, in order: the same type's, or the
// smallest data URI of whatever type (an SVG's text where that is shorter).
int printForms(const QByteArrayList &files, OutputForm form, bool urlEncodeSvg = false,
               CommandLine::Optimized optimized = CommandLine::Optimized::No);

// Prints each file's facts as one line of JSON, in order: its types, size
// in pixels, bytes, lengths, compressed sizes and whether build tools
// inline it. A picture larger than can usefully be inlined is not read
// past its first bytes, where its size is told beforehand. A file that
// cannot be read is told, and the others are still printed. With
// `optimize`, each picture is read whole and optimised first, on every
// core, and the facts of both results follow.
int printFacts(const QByteArrayList &files, bool optimize = false);

// Writes the picture in `file` ("-": standard input) optimised, the same
// type and proven to show the same, or as it is where nothing smaller was
// proven, to `output` as decodeText() writes.
int writeOptimized(const QByteArray &file, const QByteArray &output);

// Writes the picture that a data URI, an HTML, CSS or Markdown snippet
// holding one, or bare Base64 in `file` ("-": standard input) holds, read
// as a paste is and as it comes, in constant memory: to the file `output`,
// whole or not at all, or, for "-", to standard output. A text that is a
// regular file is read through once before anything is written there;
// from a pipe, a fault found after the output began is told, status 1.
int decodeText(const QByteArray &file, const QByteArray &output);

#endif // SCRIPTING_H
