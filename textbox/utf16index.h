#ifndef UTF16INDEX_H
#define UTF16INDEX_H

#include <QByteArray>

#include <vector>

// Where the UTF-16 units of a UTF-8 text fall, for those who count in them,
// such as assistive technology. Characters are read as utf8::decodeAt()
// reads them. Found block by block as far as a lookup needs, so that once
// found no lookup walks more than a block; a text known to be ASCII needs
// no walk at all. Positions are byte offsets at the start of a character.
class Utf16Index
{
public:
    // Forgets what was found. `ascii` promises that every byte of the next
    // text is below 0x80.
    void reset(bool ascii);

    qsizetype offsetOf(const QByteArray &text, qsizetype position);
    // The start of the character that holds unit `offset`; the text's end
    // from its length on.
    qsizetype positionOf(const QByteArray &text, qsizetype offset);
    qsizetype length(const QByteArray &text);

private:
    struct Block
    {
        // The first character starting in the block, and the units before it.
        qsizetype start;
        qsizetype units;
    };

    void scanBlock(const QByteArray &text);
    bool complete(const QByteArray &text) const;

    bool m_ascii = true;
    // Up to here every character is one unit a byte, so offsets are positions.
    qsizetype m_sameUpTo = 0;
    std::vector<Block> m_blocks{{0, 0}};
};

#endif // UTF16INDEX_H
