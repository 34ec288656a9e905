#include "forms/textwindow.h"

#include "encoding/bytescan.h"
#include "encoding/utf8.h"

#include <algorithm>
#include <cstring>

namespace {

// The text is read this much at a time, at most.
constexpr qsizetype readStep = qsizetype(1) << 20;
// Kept before the next byte to read: what stands before a data URI tells
// what holds it.
constexpr qsizetype lookBehind = 4096;

} // namespace

TextWindow::TextWindow(MimeEncoder::Source &text)
    : m_text(text)
{
    const qint64 length = text.sizeHint();
    if (length > 0 && length < m_step)
        m_step = qsizetype(length) + 1;
}

bool TextWindow::fill(qsizetype wanted)
{
    if (available() >= wanted || m_end)
        return available() > 0;
    // What goes is counted first.
    const qsizetype keepFrom = std::max<qsizetype>(0, m_at - lookBehind);
    countTo(m_base + keepFrom);
    if (keepFrom > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + keepFrom,
                     std::size_t(m_size - keepFrom));
        m_base += keepFrom;
        m_at -= keepFrom;
        m_size -= keepFrom;
    }
    const qsizetype needed = m_at + std::max(wanted, m_step);
    if (m_buffer.size() < needed)
        m_buffer.resize(needed);
    while (available() < wanted && !m_end) {
        const qsizetype got = m_text.read(m_buffer.data() + m_size, m_buffer.size() - m_size);
        if (got == 0)
            m_end = true;
        m_size += got;
    }
    // A text that fills what is read at a time is read in larger steps.
    if (m_size == m_buffer.size() && m_step < readStep)
        m_step *= 2;
    return available() > 0;
}

// Counts the characters before `to`, or just past it where a character
// holds it, as characterNumberAt() counts them.
void TextWindow::countTo(qint64 to)
{
    const char *const data = m_buffer.constData();
    qsizetype at = qsizetype(m_countedTo - m_base);
    const qsizetype stop = std::min<qsizetype>(qsizetype(to - m_base), m_size);
    while (at < stop) {
        const qsizetype ascii = asciiPrefix(QByteArrayView(data + at, stop - at));
        at += ascii;
        m_characters += ascii;
        if (at == stop)
            break;
        const utf8::Character character = utf8::decodeAt(data + at, data + m_size);
        // A character cut by what is read so far is counted with the rest.
        if (at + 4 > m_size && !m_end && character.length == 1)
            break;
        at += character.length;
        ++m_characters;
    }
    m_countedTo = m_base + at;
}

qint64 TextWindow::characterNumber(qint64 at)
{
    if (at < m_countedTo)
        return m_characters;
    countTo(at);
    // Past `at` when a character holds it: that character's number.
    return m_countedTo > at ? m_characters : m_characters + 1;
}
