/*
 * Searches for line breaks in steps, each scan resuming at `scanned`, and measures a line as soon
 * as its end is known.
 */
#include "textbox/lineindex.h"

#include <algorithm>
#include <cstring>

void LineIndex::scan(const QByteArray &text, qsizetype limit, qsizetype lines)
{
    const char *const begin = text.constData();
    const qsizetype size = text.size();
    limit = std::min(limit, size);
    while (scanned < limit && qsizetype(starts.size()) < lines) {
        const auto *const found = static_cast<const char *>(
            std::memchr(begin + scanned, '\n', std::size_t(limit - scanned)));
        if (!found) {
            scanned = limit;
            break;
        }
        const qsizetype end = found - begin;
        endLine(end);
        starts.push_back(end + 1);
        scanned = end + 1;
    }
    // No break ends the last line, so it is measured here, once: "ab\n" has starts 0 and 3, the
    // second line being empty.
    if (scanned == size && !complete) {
        endLine(size);
        complete = true;
    }
}

void LineIndex::endLine(qsizetype end)
{
    if (end - starts.back() > longestLength) {
        longestLength = end - starts.back();
        longest = qsizetype(starts.size()) - 1;
    }
}
