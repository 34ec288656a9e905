#include "forms/textwindow.h"

#include "encoding/bytescan.h"
#include "encoding/utf8.h"
#include "messages/texterrors.h"

#include <algorithm>
#include <cstring>

namespace {

// The text is read this much at a time, at most.
constexpr qsizetype readStep = qsizetype(1) << 20;
// Kept before the next byte to read: what stands before a data URI tells
// what holds it.
constexpr qsizetype lookBehind = 4096;

// Whether the bytes from `p` to `end` start a character that more bytes
// may still complete: a lead byte and only continuation bytes after it.
bool mayGoOn(const char *p, const char *end)
{
    const auto lead = static_cast<unsigned char>(*p);
    const qsizetype needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || end - p >= needed)
        return false;
    return std::all_of(p + 1, end, utf8::isContinuationByte);
}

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
        if (character.length == 1 && !m_end && mayGoOn(data + at, data + m_size))
            break;
        at += character.length;
        ++m_characters;
    }
    m_countedTo = m_base + at;
}

QString TextWindow::describedCharacterAt(qint64 at)
{
    fill(qsizetype(at - position()) + 4);
    return describedCharacter(QByteArrayView(m_buffer).first(m_size), qsizetype(at - m_base), '\'');
}

qint64 TextWindow::characterNumber(qint64 at)
{
    if (at < m_countedTo)
        return m_characters;
    countTo(at);
    // Past `at` when a character holds it: that character's number.
    return m_countedTo > at ? m_characters : m_characters + 1;
}
