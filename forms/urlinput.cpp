#include "forms/urlinput.h"

#include "encoding/bytescan.h"
#include "messages/texterrors.h"

#include <algorithm>

namespace {

// A text holds no more in a row; past it, memory would grow with the text.
constexpr std::size_t mostHeldRuns = 4096;

} // namespace

UrlInput::UrlInput(StretchSink &next)
    : m_next(next)
{}

void UrlInput::take(const Stretch &stretch)
{
    static const ByteSet special({'#'}, true);
    const QByteArrayView bytes = stretch.bytes;
    qsizetype from = 0;
    while (from < bytes.size() && !m_inFragment) {
        const qsizetype clean = special.findIn(bytes.sliced(from));
        if (clean > 0) {
            release();
            m_next.take({bytes.sliced(from, clean), stretch.placeOf(from), stretch.copied});
            from += clean;
            continue;
        }
        const char c = bytes[from];
        if (c == '#') {
            release();
            m_inFragment = true;
        } else if (c != '\t' && c != '\n' && c != '\r') {
            hold(c, stretch.placeOf(from));
        }
        ++from;
    }
}

void UrlInput::end()
{
    m_held.clear();
}

void UrlInput::hold(char c, qint64 at)
{
    if (!m_held.empty() && m_held.back().byte == c) {
        ++m_held.back().length;
        return;
    }
    if (m_held.size() == mostHeldRuns)
        throw TextError::tooManyControls(mostHeldRuns);
    m_held.push_back({c, 1, at});
}

// Held bytes that something followed are the URL's: each run goes on as
// made at the place of its first byte, the only one a fault may name.
void UrlInput::release()
{
    for (const Run &run : m_held) {
        constexpr qint64 piece = 64 << 10;
        const QByteArray bytes(qsizetype(std::min(run.length, piece)), run.byte);
        for (qint64 left = run.length; left > 0; left -= piece)
            m_next.take(
                {QByteArrayView(bytes).first(qsizetype(std::min(left, piece))), run.at, false});
    }
    m_held.clear();
}
