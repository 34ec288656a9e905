/*
 * Converts between byte positions in a UTF-8 text and offsets in UTF-16 units. Checkpoints pairing
 * a byte start with the units before it are added only as far as a query needs, and a query then
 * walks on from the nearest one. They describe one text, so a changed text needs a reset before
 * the next query.
 */
#include "textbox/utf16index.h"

#include "encoding/utf8.h"

#include <algorithm>
#include <iterator>

namespace {

// Short enough to walk within a few microseconds, long enough that the
// blocks of a 2 GB text take 2 MB.
constexpr qsizetype blockBytes = qsizetype(16) << 10;

} // namespace

void Utf16Index::reset(bool ascii)
{
    m_ascii = ascii;
    m_sameUpTo = 0;
    // The entry for the start of the text is what lets back() and the searches below work without
    // a check for empty.
    m_blocks.assign(1, {0, 0});
}

bool Utf16Index::complete(const QByteArray &text) const
{
    return m_blocks.back().start >= text.size();
}

void Utf16Index::scanBlock(const QByteArray &text)
{
    const Block last = m_blocks.back();
    const char *const data = text.constData();
    // Ends at the next multiple of `blockBytes`, so a start of 16385 still aims for 32768 and
    // blocks do not drift.
    const qsizetype blockEnd = std::min(text.size(), (last.start / blockBytes + 1) * blockBytes);
    const utf8::Walk walk = utf8::walkUnits(data + last.start, data + blockEnd, data + text.size());
    const Block next{walk.stop - data, last.units + qsizetype(walk.units)};
    // No character has more units than bytes, so equal totals here mean both counts agreed all the
    // way.
    if (next.units == next.start)
        m_sameUpTo = next.start;
    m_blocks.push_back(next);
}

qsizetype Utf16Index::offsetOf(const QByteArray &text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (m_ascii || position <= m_sameUpTo)
        return position;
    while (!complete(text) && m_blocks.back().start <= position)
        scanBlock(text);
    // The last block starting at or before the position.
    const auto block = std::prev(
        std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), position,
                         [](qsizetype value, const Block &block) { return value < block.start; }));
    const char *const data = text.constData();
    return block->units +
           qsizetype(
               utf8::walkUnits(data + block->start, data + position, data + text.size()).units);
}

qsizetype Utf16Index::positionOf(const QByteArray &text, qsizetype offset)
{
    offset = std::max<qsizetype>(offset, 0);
    if (m_ascii || offset <= m_sameUpTo)
        return std::min(offset, text.size());
    // Stops once a checkpoint lies past the offset, or at the end of the text.
    while (!complete(text) && m_blocks.back().units <= offset)
        scanBlock(text);
    const auto block = std::prev(
        std::upper_bound(m_blocks.cbegin(), m_blocks.cend(), offset,
                         [](qsizetype value, const Block &block) { return value < block.units; }));
    const char *const data = text.constData();
    return utf8::walkToUnit(data + block->start, data + text.size(), offset - block->units).stop -
           data;
}

qsizetype Utf16Index::length(const QByteArray &text)
{
    if (m_ascii)
        return text.size();
    while (!complete(text))
        scanBlock(text);
    return m_blocks.back().units;
}
