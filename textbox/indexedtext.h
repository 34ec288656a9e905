#ifndef INDEXEDTEXT_H
#define INDEXEDTEXT_H

#include "textbox/lineindex.h"
#include "textbox/utf16index.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <utility>

// The text box's text: UTF-8 bytes, where its lines start and where its
// UTF-16 units fall, and where its characters, words and lines begin and
// end. Positions are byte offsets. Characters are read as utf8::decodeAt()
// reads them, so every byte belongs to exactly one. A word is a run of
// Base64 bytes, padding and URL-safe ones included, so that a payload is one
// word. Lines and UTF-16 offsets are found only as far as a lookup needs
// them: lookups are const and may search on, so that a text of hundreds of
// megabytes costs nothing until it is looked into.
class IndexedText
{
public:
    IndexedText();
    // `ascii` promises that every byte is below 0x80, so that UTF-16 offsets
    // are byte offsets and are never searched for. Unchecked.
    IndexedText(const QByteArray &bytes, bool ascii);

    const QByteArray &bytes() const { return m_bytes; }
    qsizetype size() const { return m_bytes.size(); }

    // The start of the character that holds the byte at `position`, which
    // is first clamped to the text.
    qsizetype charStart(qsizetype position) const;
    // From a character's start to the next one's; both stop at the ends.
    qsizetype nextChar(qsizetype position) const;
    qsizetype previousChar(qsizetype position) const;

    bool isWordAt(qsizetype position) const;
    // The ends of the run of word bytes around `position`; `position` itself
    // when there is none on that side.
    qsizetype wordStart(qsizetype position) const;
    qsizetype wordEnd(qsizetype position) const;
    // Where a step by words lands: the start of the next word, or of the
    // word before; the text's ends when there is none.
    qsizetype nextWordStart(qsizetype position) const;
    qsizetype previousWordStart(qsizetype position) const;

    // Searches on for line breaks up to byte `limit`, or until `lines` lines
    // are known.
    void findLines(qsizetype limit, qsizetype lines) const;
    // True once the whole text has been searched.
    bool isLineIndexComplete() const { return m_lines.complete; }
    // How far the text has been searched.
    qsizetype linesFoundUpTo() const { return m_lines.scanned; }
    // The lines found so far: all of them once the index is complete.
    qsizetype lineCount() const { return qsizetype(m_lines.starts.size()); }
    // Searches on until `line` is found or the text ends.
    bool hasLine(qsizetype line) const;
    qsizetype lineOf(qsizetype position) const;
    // Of a line already found.
    qsizetype lineStart(qsizetype line) const
    {
        Q_ASSERT(line >= 0 && line < lineCount());
        return m_lines.starts[std::size_t(line)];
    }
    // Where a found line's break or the text is, or `limit` when the line
    // goes on past it.
    qsizetype lineEnd(qsizetype line) const { return lineEndWithin(line, size()); }
    qsizetype lineEndWithin(qsizetype line, qsizetype limit) const;
    bool endsLine(qsizetype position) const;
    // The longest line found so far and where it ends; the last line found
    // can go on past the bytes searched.
    std::pair<qsizetype, qsizetype> longestLine() const;

    qsizetype utf16Offset(qsizetype position) const;
    // The start of the character that holds UTF-16 unit `offset`; the
    // text's end from its length on.
    qsizetype positionOfUtf16(qsizetype offset) const;
    qsizetype utf16Length() const;
    // The characters that start in [from, to), as UTF-16; `from` must
    // start one.
    QString toUtf16(qsizetype from, qsizetype to) const;

private:
    QByteArray m_bytes;
    mutable LineIndex m_lines;
    mutable Utf16Index m_units;
};

#endif // INDEXEDTEXT_H
