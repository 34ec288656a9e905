#ifndef TEXTSTRETCH_H
#define TEXTSTRETCH_H

#include <QByteArrayView>
#include <QString>

// What one stage of reading a snippet hands the next: a stretch of the
// bytes it makes, and where the text holds them, so that a fault found
// stages later is told at its place in the text.
struct Stretch
{
    QByteArrayView bytes;
    // Where the first byte stands in the text, counted in bytes from its start.
    qint64 at = 0;
    // Copied from the text, the n-th byte at `at` + n; or made by an escape or
    // reference that starts at `at`, every byte there.
    bool copied = true;

    qint64 placeOf(qsizetype offset) const { return copied ? at + offset : at; }
};

class StretchSink
{
public:
    virtual void take(const Stretch &stretch) = 0;

protected:
    ~StretchSink() = default;
};

// The text around a place, as the messages of a fault there tell it.
class TextPlaces
{
public:
    // The number a message gives a byte of the text by: its character's, 1
    // for the first. For places that only move forward, each at or after
    // the last asked for.
    virtual qint64 characterNumber(qint64 at) = 0;
    // What the text holds right before place `at`, as much as is kept.
    virtual QByteArrayView textBefore(qint64 at) const = 0;
    // The character at place `at` as a message names it (describedCharacter()),
    // whole though the text read so far cuts it; then done with the text.
    virtual QString describedCharacterAt(qint64 at) = 0;

protected:
    ~TextPlaces() = default;
};

#endif // TEXTSTRETCH_H
