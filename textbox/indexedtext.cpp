/*
 * Answers questions about characters, words, lines and UTF-16 offsets in a UTF-8 text held as
 * bytes. Positions are byte offsets throughout; utf16Offset and positionOfUtf16 convert to and
 * from units. Lines are found on demand: even const methods first scan as far as their answer
 * needs, then read the line starts found so far. What lineCount and longestLine tell therefore
 * depends on how far earlier calls have scanned.
 */
#include "textbox/indexedtext.h"

#include "encoding/utf8.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

// Stands for no cap on the number of lines, so that only the byte limit ends a scan.
constexpr qsizetype allLines = std::numeric_limits<qsizetype>::max();

// Base64, its URL-safe alphabet and padding: a double-click takes a whole
// payload and stops at the quotes, commas and brackets around it. A table,
// because a payload can be a hundred million bytes long.
constexpr auto wordBytes = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[std::size_t(byte)] = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                   (byte >= '0' && byte <= '9') || byte == '+' || byte == '/' ||
                                   byte == '=' || byte == '_' || byte == '-';
    }
    return table;
}();

bool isWordByte(char byte)
{
    // Where char is signed, a byte from 0x80 up would be a negative index without the cast.
    return wordBytes[uchar(byte)];
}

} // namespace

IndexedText::IndexedText()
    : IndexedText(QByteArray(), false)
{}

IndexedText::IndexedText(const QByteArray &bytes, bool ascii)
    : m_bytes(bytes)
{
    m_units.reset(ascii);
    // Costs nothing, and tells an empty text complete.
    m_lines.scan(m_bytes, 0, allLines);
}

// Moves a position inside a character back to its first byte. With a euro sign at 3 to 5, position
// 5 finds the lead at 3, whose length 3 exceeds the distance 2, and gives 3. A stray continuation
// byte is its own start.
qsizetype IndexedText::charStart(qsizetype position) const
{
    const qsizetype size = m_bytes.size();
    position = std::clamp<qsizetype>(position, 0, size);
    const char *const data = m_bytes.constData();
    if (position == size || !utf8::isContinuationByte(data[position]))
        return position;
    // Only a lead byte up to three bytes back can cover this one.
    for (qsizetype lead = position - 1; lead >= 0 && lead >= position - 3; --lead) {
        // The nearest byte that is no continuation decides. In E2 82 z, position 1 finds E2, but
        // that decodes as malformed with length 1, so 1 stays.
        if (!utf8::isContinuationByte(data[lead]))
            return utf8::decodeAt(data + lead, data + size).length > position - lead ? lead
                                                                                     : position;
    }
    return position;
}

qsizetype IndexedText::nextChar(qsizetype position) const
{
    const char *const data = m_bytes.constData();
    if (position >= m_bytes.size())
        return m_bytes.size();
    // A malformed byte has length 1, so the position always advances and loops over it end.
    return position + utf8::decodeAt(data + position, data + m_bytes.size()).length;
}

qsizetype IndexedText::previousChar(qsizetype position) const
{
    return position > 0 ? charStart(position - 1) : 0;
}

bool IndexedText::isWordAt(qsizetype position) const
{
    return position < m_bytes.size() && isWordByte(m_bytes[position]);
}

// Stepping by bytes cannot split a character, since word bytes are all ASCII.
qsizetype IndexedText::wordStart(qsizetype position) const
{
    const char *const data = m_bytes.constData();
    while (position > 0 && isWordByte(data[position - 1]))
        --position;
    return position;
}

qsizetype IndexedText::wordEnd(qsizetype position) const
{
    const char *const data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    while (position < size && isWordByte(data[position]))
        ++position;
    return position;
}

// Leaves the current word, then passes whole characters until a word byte: in "ab, cd", 1 goes to
// 2, 3 and 4.
qsizetype IndexedText::nextWordStart(qsizetype position) const
{
    qsizetype target = wordEnd(position);
    while (target < m_bytes.size() && !isWordByte(m_bytes[target]))
        target = nextChar(target);
    return target;
}

// The reverse order: separators first, then the word before them. In "ab, cd", 4 goes back to 2
// and then to 0.
qsizetype IndexedText::previousWordStart(qsizetype position) const
{
    qsizetype target = position;
    while (target > 0 && !isWordByte(m_bytes[target - 1]))
        target = previousChar(target);
    return wordStart(target);
}

void IndexedText::findLines(qsizetype limit, qsizetype lines) const
{
    m_lines.scan(m_bytes, limit, lines);
}

bool IndexedText::hasLine(qsizetype line) const
{
    m_lines.scan(m_bytes, m_bytes.size(), line + 1);
    return line < lineCount();
}

qsizetype IndexedText::lineOf(qsizetype position) const
{
    m_lines.scan(m_bytes, position, allLines);
    const std::vector<qsizetype> &starts = m_lines.starts;
    // The last start not after the position is its line: with starts 0, 4 and 9, position 4 gives
    // 2 - 1 = 1.
    return qsizetype(std::upper_bound(starts.cbegin(), starts.cend(), position) - starts.cbegin()) -
           1;
}

qsizetype IndexedText::lineEndWithin(qsizetype line, qsizetype limit) const
{
    // The end of a line is known from the start of the next, hence two more than its index. One
    // less than that start leaves out the line break.
    m_lines.scan(m_bytes, limit, line + 2);
    if (line + 1 < lineCount())
        return std::min(lineStart(line + 1) - 1, limit);
    return m_lines.complete ? std::min(m_bytes.size(), limit) : limit;
}

bool IndexedText::endsLine(qsizetype position) const
{
    return position >= m_bytes.size() || m_bytes[position] == '\n';
}

// Gives a line and the position of its end. While scanning is incomplete, the unfinished last line
// may already be the longest; its end is moved back to a character start, as the scan can stop
// inside one.
std::pair<qsizetype, qsizetype> IndexedText::longestLine() const
{
    const qsizetype last = lineCount() - 1;
    if (!m_lines.complete && m_lines.scanned - lineStart(last) > m_lines.longestLength)
        return {last, charStart(m_lines.scanned)};
    return {m_lines.longest, lineStart(m_lines.longest) + m_lines.longestLength};
}

qsizetype IndexedText::utf16Offset(qsizetype position) const
{
    return m_units.offsetOf(m_bytes, position);
}

qsizetype IndexedText::positionOfUtf16(qsizetype offset) const
{
    return m_units.positionOf(m_bytes, offset);
}

qsizetype IndexedText::utf16Length() const
{
    return m_units.length(m_bytes);
}

QString IndexedText::toUtf16(qsizetype from, qsizetype to) const
{
    const char *const data = m_bytes.constData();
    // The text's end goes along so that a character starting before `to` is decoded whole.
    return utf8::decode(data + from, data + to, data + m_bytes.size());
}
