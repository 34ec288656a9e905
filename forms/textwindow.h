#ifndef TEXTWINDOW_H
#define TEXTWINDOW_H

#include "encoding/mimeencoder.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>

// A text as far as it has been read, in constant memory: the bytes from
// the next one to read on, and a few kilobytes kept before it, which tell
// what holds a data URI. Its characters are counted as it goes, so that
// a message can number the one at any place read or about to be.
class TextWindow
{
public:
    explicit TextWindow(MimeEncoder::Source &text);

    // At least `wanted` bytes from the next one on, unless the text ends
    // first; false when none is left.
    bool fill(qsizetype wanted);
    qsizetype available() const { return m_size - m_at; }
    // From the next byte on, what has been read.
    QByteArrayView ahead() const { return QByteArrayView(m_buffer).sliced(m_at, m_size - m_at); }
    // What is kept before the next byte.
    QByteArrayView behind() const { return QByteArrayView(m_buffer).first(m_at); }
    void skip(qsizetype bytes) { m_at += bytes; }
    // The next byte's place, counted in bytes from the text's start.
    qint64 position() const { return m_base + m_at; }
    bool ended() const { return m_end; }

    // The 1-based number of the character at place `at`, kept or ahead, at
    // or after the last place asked for; an offset inside a character gives
    // that character's number.
    qint64 characterNumber(qint64 at);
    // The character at place `at` as a message names it; reads on as far
    // as it needs, which the bytes in view may not outlive.
    QString describedCharacterAt(qint64 at);
    // The bytes kept before place `at`.
    QByteArrayView keptBefore(qint64 at) const
    {
        const qint64 end = std::clamp<qint64>(at - m_base, 0, m_size);
        return QByteArrayView(m_buffer).first(qsizetype(end));
    }

private:
    void countTo(qint64 to);

    MimeEncoder::Source &m_text;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qsizetype m_size = 0;
    // The place of the buffer's first byte.
    qint64 m_base = 0;
    bool m_end = false;
    // How much is read at a time: small for a short text, which is most.
    qsizetype m_step = qsizetype(4) << 10;
    // The characters before m_countedTo.
    qint64 m_countedTo = 0;
    qint64 m_characters = 0;
};

#endif // TEXTWINDOW_H
